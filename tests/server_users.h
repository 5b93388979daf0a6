#pragma once
// Adds users to a zarvo-appserver database the way an administrator does:
// the program's --add-user command, the password on its standard input.
#include <memory>
#include <string>
#include <vector>

class TJ3Session;

// extraArgs: "--full-name", "...", "--super-admin", ... (UTF-8).
void AddUserToServer(const std::string& databaseFile, const std::string& login,
                     const std::string& password, const std::vector<std::string>& extraArgs = {});

// zarvo-doc-fixture on a server's data file (its --db file + ".data"); raises when it fails.
void RunDocFixture(const std::string& dataFile, const std::vector<std::string>& extraArgs = {});

// A loopback port that nothing listens on (bound once, then let go).
int UnusedLoopbackPort();

// A session logged in to the server on the loopback port as the command
// shell logs in, naming the application appCode.
std::unique_ptr<TJ3Session> LogInToServer(int port, const std::string& user, const std::string& password,
                                          const std::string& appCode = "DEMO");
