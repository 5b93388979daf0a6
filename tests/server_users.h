#pragma once
// Adds users to a zarvo-appserver database the way an administrator does:
// the program's --add-user command, the password on its standard input.
#include <string>
#include <vector>

// extraArgs: "--full-name", "...", "--super-admin", ... (UTF-8).
void AddUserToServer(const std::string& databaseFile, const std::string& login,
                     const std::string& password, const std::vector<std::string>& extraArgs = {});

// A loopback port that nothing listens on (bound once, then let go).
int UnusedLoopbackPort();
