/*
 * Sets up what a test needs around a running server: users, document data, a port that refuses
 * connections and a logged-in session. The two functions that run a program build an argument
 * list, spawn it, wait for its end and throw unless it exits with 0, so its work is done when they
 * return. AddUserToServer has to come before LogInToServer for the same user, because the login
 * answers the server's challenge with that user's password.
 */
#include "server_users.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "platform/variant_array.h"
#include "platform/version.h"
#include "session/session.h"
#include "transport/login_response.h"
#include "transport/wire_constants.h"

extern char** environ;

void AddUserToServer(const std::string& databaseFile, const std::string& login,
                     const std::string& password, const std::vector<std::string>& extraArgs) {
  std::vector<std::string> args = {ZARVO_APPSERVER, "--db", databaseFile, "--add-user", login};
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  std::vector<char*> argv;
  // argv points into the strings of args, so args must not change or go away before the spawn.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int in[2];
  // Close-on-exec keeps the child from inheriting the write end, which would hold its own input
  // open; the copy made on descriptor 0 does survive the exec.
  if (pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  close(in[0]);
  if (rc != 0) {
    close(in[1]);
    throw std::runtime_error("cannot start zarvo-appserver --add-user");
  }
  const std::string line = password + "\n";
  ssize_t written = write(in[1], line.data(), line.size());
  // Closed before the wait, so that a child reading to the end of its input can finish.
  close(in[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (written != ssize_t(line.size()) || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error("zarvo-appserver --add-user failed");
}

// Port 0 in the zeroed address lets the system choose, and getsockname tells which port it was.
// The destructor does not run when a constructor throws, so the failure path closes the socket
// itself.
TDeadLoopbackPort::TDeadLoopbackPort() : FFd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (FFd < 0 || bind(FFd, reinterpret_cast<sockaddr*>(&a), len) != 0 ||
      getsockname(FFd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    if (FFd >= 0) close(FFd);
    throw std::runtime_error("cannot find a free port");
  }
  FPort = ntohs(a.sin_port);
}

TDeadLoopbackPort::~TDeadLoopbackPort() { close(FFd); }

std::unique_ptr<TJ3Session> LogInToServer(int port, const std::string& user, const std::string& password,
                                          const std::string& appCode) {
  TJ3ConnectionParams p;
  p.Host = "127.0.0.1";
  p.Port = std::to_string(port);
  p.AppCode = appCode;
  p.UserName = user;
  auto s = std::make_unique<TJ3Session>(nullptr);
  s->Connect(p, false);
  const Variant reply = s->PreLoginStep(Variant(user), Variant("pc"), Variant(appCode), false, wire::kClientAppId);
  // The reply is either the challenge itself or an array with the challenge first.
  const Variant challenge = VarIsArray(reply) ? VarArrayGet(reply, {0}) : reply;
  s->LoginStep(Variant(user), MakeLoginResponse(VarToStr(challenge), password, false), Variant("pc"),
               Variant(ZARVO_VERSION_TEXT), false);
  return s;
}

void RunDocFixture(const std::string& dataFile, const std::vector<std::string>& extraArgs) {
  std::vector<std::string> args = {ZARVO_DOC_FIXTURE, dataFile};
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
    throw std::runtime_error("cannot start zarvo-doc-fixture");
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("zarvo-doc-fixture failed");
}
