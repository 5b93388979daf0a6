/*
 * Runs a zarvo-appserver child on a loopback port over a temporary database and reads its files
 * back through SQLite. The first line of the child's stdout carries the port, so a constructed
 * ServerProcess is ready to dial. Closing the child's stdin asks it to stop. The folder stays
 * until the destructor, so the journal can still be read after Stop.
 */
#include "server_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "appserver/journal_mark.h"

extern char** environ;

ScratchDir::ScratchDir() {
  char tmpl[] = "/tmp/zarvo-e2e-XXXXXX";
  if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
  FPath = tmpl;
}

ScratchDir::~ScratchDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(FPath, ec);
}

namespace {

// One deadline covers the whole line, so output arriving in pieces does not extend the wait. A
// poll that times out or is interrupted loops back to the deadline check.
std::string ReadFirstLine(int fd, int timeoutMs) {
  std::string line;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (line.find('\n') == std::string::npos) {
    int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(
                       deadline - std::chrono::steady_clock::now())
                       .count());
    if (left <= 0) throw std::runtime_error("zarvo-appserver printed no port in time");
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, left) <= 0) continue;
    char buf[256];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) throw std::runtime_error("zarvo-appserver ended before printing its port: " + line);
    line.append(buf, size_t(n));
  }
  return line.substr(0, line.find('\n'));
}

}  // namespace

ServerProcess::ServerProcess(std::vector<std::string> extraArgs) {
  char tmpl[] = "/tmp/zarvo-appserver-XXXXXX";
  if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
  FDir = tmpl;
  FDb = FDir + "/server.db";
  // Port 0 lets the system pick a free port, which is why it has to be read back.
  std::vector<std::string> args = {ZARVO_APPSERVER, "--listen", "127.0.0.1:0", "--db", FDb,
                                   "--stop-on-eof"};
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  std::vector<char*> argv;
  // argv points into the strings of args, so args must not change before the spawn.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  // Close-on-exec keeps the child from inheriting the write end of its own stdin, which would hide
  // the end of file that stops it. The dup2 copies on 0 and 1 stay open.
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  int rc = posix_spawn(&FPid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  close(in[0]);
  // With this end still open here, a child that died early would never show as end of file in
  // ReadFirstLine.
  close(out[1]);
  FStdin = in[1];
  if (rc != 0) {
    close(out[0]);
    throw std::runtime_error("cannot start zarvo-appserver");
  }
  std::string line;
  // The destructor does not run when a constructor throws, so the child is stopped here.
  try {
    line = ReadFirstLine(out[0], 20000);
  } catch (...) {
    close(out[0]);
    Stop();
    throw;
  }
  close(out[0]);
  FPort = std::stoi(line.substr(line.rfind(':') + 1));
}

ServerProcess::~ServerProcess() {
  Stop();
  std::error_code ec;
  std::filesystem::remove_all(FDir, ec);
}

// Allows 200 waits of 50 ms, about 10 seconds, before SIGKILL. Both members are reset to -1, so a
// second call does nothing.
void ServerProcess::Stop() {
  if (FStdin >= 0) {
    close(FStdin);
    FStdin = -1;
  }
  if (FPid <= 0) return;
  for (int i = 0; i < 200; ++i) {
    if (waitpid(FPid, nullptr, WNOHANG) == FPid) {
      FPid = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill(FPid, SIGKILL);
  waitpid(FPid, nullptr, 0);
  FPid = -1;
}

std::vector<JournalRow> ServerProcess::Journal() const {
  if (!WaitForJournal(FDb)) throw std::runtime_error("the server's journal was not written in time");
  sqlite3* db = nullptr;
  std::vector<JournalRow> rows;
  if (sqlite3_open_v2(FDb.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    // SQLite usually hands out a handle even when opening fails, and it must be closed.
    sqlite3_close(db);
    throw std::runtime_error("cannot open the server's database");
  }
  sqlite3_busy_timeout(db, 5000);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "SELECT connection, kind, name, detail FROM journal ORDER BY seq", -1,
                     &st, nullptr);
  auto text = [&](int c) {
    auto* p = sqlite3_column_text(st, c);
    return std::string(p ? reinterpret_cast<const char*>(p) : "");
  };
  while (st && sqlite3_step(st) == SQLITE_ROW)
    rows.push_back({sqlite3_column_int64(st, 0), text(1), text(2), text(3)});
  sqlite3_finalize(st);
  sqlite3_close(db);
  return rows;
}

// An empty name matches every row of the kind.
std::vector<JournalRow> ServerProcess::Journal(const std::string& kind,
                                               const std::string& name) const {
  std::vector<JournalRow> out;
  for (auto& r : Journal())
    if (r.Kind == kind && (name.empty() || r.Name == name)) out.push_back(r);
  return out;
}

// Gives the first column of the first row, "NULL" for an SQL null, and "(none)" when there is no
// row or the query fails.
std::string ServerProcess::DataValue(const std::string& sql) const {
  sqlite3* db = nullptr;
  std::string out = "(none)";
  if (sqlite3_open_v2((FDb + ".data").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) {
      auto* t = sqlite3_column_text(st, 0);
      out = t ? reinterpret_cast<const char*>(t) : "NULL";
    }
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return out;
}
