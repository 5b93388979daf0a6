#pragma once
// A real zarvo-appserver with the user "demo", and the answers to the
// shell's questions of an interactive start.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pty_process.h"
#include "server_process.h"
#include "server_users.h"

class ShellAtServer : public ::testing::Test {
 protected:
  ShellAtServer() = default;
  // A server started with these arguments.
  explicit ShellAtServer(std::vector<std::string> serverArgs) : FServer(std::move(serverArgs)) {}
  void SetUp() override {
    AddUserToServer(FServer.DatabaseFile(), "demo", kPassword,
                    {"--full-name", "Демо Пользователь"});
  }
  std::string Host() const { return "127.0.0.1:" + std::to_string(FServer.Port()); }
  // Answers the four questions of an interactive start.
  void LogIn(PtyProcess& shell, const std::string& password = kPassword) {
    shell.Expect("Host:");
    shell.SendLine(Host());
    shell.Expect("Application:");
    shell.SendLine("demoapp");
    shell.Expect("User:");
    shell.SendLine("demo");
    shell.Expect("Password:");
    shell.SendLine(password);
  }

  static constexpr const char* kPassword = "s3cret-pw";
  ServerProcess FServer;
};
