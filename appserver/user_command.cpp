/*
 * Adds a server user from the command line. IsUserCommand tells whether the arguments ask for
 * this; RunUserCommand then gathers them into a user record, reads the password from standard
 * input and stores both through AddServerUser. Names and password are turned from UTF-8 into
 * Windows-1251 on the way in, and messages back on the way out. A failure reported by exception
 * ends in one line on stderr and exit code 2.
 */
#include "appserver/user_command.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "appserver/login_methods.h"
#include "appserver/server_database.h"
#include "platform/exceptions.h"
#include "platform/number_format.h"
#include "platform/text.h"

namespace {

// Command-line and terminal text is UTF-8; ours is Windows-1251.
std::string FromUtf8(const std::string& text, const char* what) {
  std::string out;
  if (!TryUtf8ToAnsi(text, out))
    throw EConvertError(std::string(what) + " holds characters that Windows-1251 cannot hold");
  return out;
}

// Reads byte by byte, so nothing after the line end is consumed. End of input also ends the line,
// and an empty line gives an empty password.
std::string ReadPasswordLine() {
  std::string line;
  char c;
  for (;;) {
    ssize_t n = read(STDIN_FILENO, &c, 1);
    if (n < 0) throw EInOutError("Cannot read the password from standard input");
    if (n == 0 || c == '\n') break;
    if (line.size() >= 4096) throw EConvertError("The password is too long");
    line += c;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace

bool IsUserCommand(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--add-user") == 0) return true;
  return false;
}

int RunUserCommand(int argc, char** argv) {
  try {
    std::string db;
    TServerUser user;
    for (int i = 1; i < argc; ++i) {
      std::string a = argv[i];
      // Moves i on to the value, so the loop does not take it for the next argument.
      auto value = [&]() -> std::string {
        if (i + 1 >= argc) throw EConvertError("missing value after " + a);
        return argv[++i];
      };
      if (a == "--db")
        db = value();
      else if (a == "--add-user")
        user.Login = FromUtf8(value(), "The login");
      else if (a == "--user-id")
        user.UserId = FromUtf8(value(), "The user id");
      else if (a == "--full-name")
        user.FullName = FromUtf8(value(), "The full name");
      else if (a == "--super-admin")
        user.SuperAdmin = true;
      else if (a == "--super-user")
        user.SuperUser = true;
      else if (a == "--auditor")
        user.Auditor = true;
      else if (a == "--read-only")
        user.ReadOnly = true;
      else if (a == "--rights") {
        std::string v = value();
        if (!TryReadDecimal(v, user.Rights))
          throw EConvertError("invalid --rights " + v);
      } else {
        throw EConvertError("unknown argument " + a);
      }
    }
    if (db.empty()) throw EConvertError("--db is required");
    // Read only after the arguments have passed, so a mistake in them is reported without waiting
    // for input.
    const std::string password = FromUtf8(ReadPasswordLine(), "The password");
    TServerDatabase database(db);
    AddServerUser(database, user, password);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zarvo-appserver: %s\n", AnsiToUtf8(e.what()).c_str());
    return 2;
  }
}
