// fsrun: compiles a script file (or loads its intermediate form) and runs
// one of its functions.
//   fsrun [--syntax NAME] [--il] [--dump-il] [--session HOST:PORT --app APP --user LOGIN]
//         FILE [FUNC [ARG...]]
// The grammar comes from --syntax, else a "#language" first line, else
// PascalScript. --il reads FILE as intermediate XML; --dump-il prints the
// intermediate form. Arguments are literals (42, 1.5, 'text'); the result
// is printed. Files are Windows-1251; output goes through the console.
// FILE runs in a fresh script under the global script of a session, which
// holds everything the script library publishes; with --session the
// session first connects and logs in (the password is the first line of
// standard input), else it stays unconnected.
// Exit codes: 0 done, 1 compile error (unit, position, message), 2 a
// script error (message and location), 3 usage, file or connection errors.
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/exceptions.h"
#include "platform/file_bytes.h"
#include "platform/streams.h"
#include "platform/text.h"
#include "platform/variant_array.h"
#include "platform/version.h"
#include "documents/script_host.h"
#include "script_engine/script_interpreter_statements.h"
#include "script_engine/script_object.h"
#include "script_engine/script_tools.h"
#include "script_engine/script_xml.h"
#include "session/connection_params.h"
#include "session/session.h"
#include "shell/startup.h"
#include "transport/login_response.h"
#include "transport/wire_constants.h"

namespace {

int Usage(TConsole& Con) {
  Con.WriteLn(
      "usage: fsrun [--syntax NAME] [--il] [--dump-il] [--session HOST:PORT --app APP --user LOGIN] FILE "
      "[FUNC [ARG...]]");
  return 3;
}

// A command-line text in Windows-1251; false when it cannot be held.
bool ArgText(const char* Arg, std::string& Out) { return TryConsoleToAnsi(Arg, Out); }

// Connects Session to Address ("HOST:PORT") and logs in as the shell does.
void LogIn(TJ3Session& Session, const std::string& Address, const std::string& App, const std::string& User,
           const std::string& Password) {
  TJ3ConnectionParams p;
  const size_t colon = Address.rfind(':');
  p.Host = colon == std::string::npos ? Address : Address.substr(0, colon);
  if (colon != std::string::npos) p.Port = Address.substr(colon + 1);
  p.AppCode = App;
  p.UserName = User;
  Session.SetFixedWorkDate(false);
  Session.Connect(p, false);
  Variant reply = Session.PreLoginStep(Variant(User), Variant("fsrun"), Variant(App), false, wire::kClientAppId);
  if (VarIsArray(reply)) reply = VarArrayGet(reply, {VarArrayLowBound(reply, 1)});
  Session.LoginStep(Variant(User), MakeLoginResponse(VarToStr(reply), Password, false), Variant("fsrun"),
                    Variant(ZARVO_VERSION_TEXT), false);
  Session.CheckConnected();
  Session.EnsureSessionInfo();
}

int Run(TConsole& Con, int argc, char** argv) {
  std::string syntax;
  std::string address, app, user;
  bool il = false, dump = false;
  int i = 1;
  for (; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--syntax" && i + 1 < argc)
      syntax = argv[++i];
    else if ((a == "--session" || a == "--app" || a == "--user") && i + 1 < argc) {
      std::string& target = a == "--session" ? address : a == "--app" ? app : user;
      if (!ArgText(argv[++i], target)) return Usage(Con);
    }
    else if (a == "--il")
      il = true;
    else if (a == "--dump-il")
      dump = true;
    else if (a.compare(0, 2, "--") == 0)
      return Usage(Con);
    else
      break;
  }
  if (i >= argc) return Usage(Con);
  if (!address.empty() && (app.empty() || user.empty())) return Usage(Con);
  if (address.empty() && (!app.empty() || !user.empty())) return Usage(Con);
  std::string file = argv[i++];
  std::string text;
  if (!ReadFileBytes(file, text)) {
    Con.WriteLn("fsrun: cannot read " + file);
    return 3;
  }
  TJ3Session session(nullptr);
  if (!address.empty()) {
    std::string password;
    if (!Con.ReadPassword(password)) password.clear();
    try {
      LogIn(session, address, app, user, password);
    } catch (const Exception& e) {
      Con.WriteLn("fsrun: cannot connect: " + e.Message());
      return 3;
    }
  }
  TJ3Script script(nullptr);
  script.SetSession(&session);
  TfsXMLDocument doc;
  doc.IndentOutput = true;
  bool ok;
  if (il) {
    TStringStream stream(text);
    ok = script.SetILCode(&stream);
    if (ok && dump) doc.LoadFromString(text);
  } else {
    if (!syntax.empty()) script.SyntaxType = syntax;
    script.Lines()->SetText(text);
    ok = script.Compile(false, &doc);
  }
  if (dump && doc.Root()->Count() > 0) {
    std::string out = doc.SaveToString();
    Con.Write(out);
  }
  if (!ok) {
    std::string unit = script.ErrorUnit.empty() ? file : script.ErrorUnit;
    Con.WriteLn(unit + ": " + script.ErrorPos + ": " + script.ErrorMsg);
    return 1;
  }
  if (i >= argc) return 0;
  std::string func = argv[i++];
  std::vector<Variant> args;
  for (; i < argc; ++i) args.push_back(LiteralToVariant(argv[i]));
  Variant params = VarArrayOf(args);
  bool found = false;
  Variant result = script.CallFunctionIfExists(func, params, found);
  if (!found) {
    Con.WriteLn("fsrun: no routine " + func);
    return 3;
  }
  Con.WriteLn(VarToStr(result));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  TConsole con(std::cin, std::cout, STDIN_FILENO, STDOUT_FILENO);
  StartShell();
  int rc;
  try {
    rc = Run(con, argc, argv);
  } catch (const EFSError& e) {
    con.WriteLn(e.Message());
    if (!e.Location.empty()) con.WriteLn(e.Location);
    rc = 2;
  } catch (const Exception& e) {
    con.WriteLn(e.Message());
    rc = 2;
  }
  con.Flush();
  EndShell();
  return rc;
}
