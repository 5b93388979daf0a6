#pragma once
// The server program's user administration:
//   zarvo-appserver --db FILE --add-user LOGIN [--user-id ID] [--full-name TEXT]
//                   [--super-admin] [--super-user] [--auditor] [--rights N]
// stores the user with the digest of the password read from the first line
// of standard input (never from the command line, where others could see
// it) and ends.

// Whether the arguments ask for it.
bool IsUserCommand(int argc, char** argv);
// Runs it; the program's exit code.
int RunUserCommand(int argc, char** argv);
