// fsrun: compiles a script file (or loads its intermediate form) and runs
// one of its functions.
//   fsrun [--syntax NAME] [--il] [--dump-il] FILE [FUNC [ARG...]]
// The grammar comes from --syntax, else a "#language" first line, else
// PascalScript. --il reads FILE as intermediate XML; --dump-il prints the
// intermediate form. Arguments are literals (42, 1.5, 'text'); the result
// is printed. Files are Windows-1251; output goes through the console.
// Exit codes: 0 done, 1 compile error (unit, position, message), 2 a
// script error (message and location), 3 usage or file errors.
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/exceptions.h"
#include "platform/file_bytes.h"
#include "platform/streams.h"
#include "platform/variant_array.h"
#include "script_engine/script_interpreter_statements.h"
#include "script_engine/script_object.h"
#include "script_engine/script_tools.h"
#include "script_engine/script_xml.h"

namespace {

int Usage(TConsole& Con) {
  Con.WriteLn("usage: fsrun [--syntax NAME] [--il] [--dump-il] FILE [FUNC [ARG...]]");
  return 3;
}

int Run(TConsole& Con, int argc, char** argv) {
  std::string syntax;
  bool il = false, dump = false;
  int i = 1;
  for (; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--syntax" && i + 1 < argc)
      syntax = argv[++i];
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
  std::string file = argv[i++];
  std::string text;
  if (!ReadFileBytes(file, text)) {
    Con.WriteLn("fsrun: cannot read " + file);
    return 3;
  }
  TfsScript script(nullptr);
  script.Parent = GetGlobalScript();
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
  StartScriptEngine();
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
  EndScriptEngine();
  return rc;
}
