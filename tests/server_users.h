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

// A loopback port that is bound and never listened on, held while the
// object lives: no other process can take it, and connecting to it is
// refused.
class TDeadLoopbackPort {
 public:
  TDeadLoopbackPort();
  ~TDeadLoopbackPort();
  TDeadLoopbackPort(const TDeadLoopbackPort&) = delete;
  TDeadLoopbackPort& operator=(const TDeadLoopbackPort&) = delete;
  int Port() const { return FPort; }

 private:
  int FFd = -1;
  int FPort = 0;
};

// A session logged in to the server on the loopback port as the command
// shell logs in, naming the application appCode.
std::unique_ptr<TJ3Session> LogInToServer(int port, const std::string& user, const std::string& password,
                                          const std::string& appCode = "DEMO");
