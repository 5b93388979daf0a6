// The loopback server against hostile clients: a logged-in user without
// rights cannot reach past the application's data with SQL, and clients
// that open connections and stall inside a block cost no payload memory, meet
// the connection cap and are cut off by the block timeout.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "logged_in_session.h"
#include "transport/block_format.h"

namespace {

const char kOutside[] =
    "ATTACH, DETACH and VACUUM INTO are not allowed: a session's SQL reaches only the "
    "application's data";

// Every user's row of the server's users table, as text.
std::vector<std::string> UserRows(const std::string& databaseFile) {
  sqlite3* db = nullptr;
  std::vector<std::string> rows;
  if (sqlite3_open_v2(databaseFile.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT login || '|' || digest || '|' || super_admin || '|' || super_user"
                       " || '|' || rights FROM users ORDER BY login",
                       -1, &st, nullptr);
    while (st && sqlite3_step(st) == SQLITE_ROW)
      rows.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return rows;
}

class NoRightsSql : public LoggedInSession {
 protected:
  void SetUp() override {
    AddUserToServer(Server.DatabaseFile(), "admin", kPassword, {"--super-admin"});
    AddUserToServer(Server.DatabaseFile(), "nobody", "pw-nobody");
    Session = std::make_unique<TJ3Session>(nullptr);
    Session->SetFixedWorkDate(false);
    Login("nobody", "pw-nobody");
  }
};

TEST_F(NoRightsSql, StatementsThatReachOtherFilesAreRefusedAndTheUsersStayAsTheyWere) {
  const std::vector<std::string> users = UserRows(Server.DatabaseFile());
  ASSERT_EQ(users.size(), 2u);
  const std::string copy =
      std::filesystem::path(Server.DatabaseFile()).parent_path().string() + "/copy.db";
  const struct {
    std::string Sql;
    int Code;
    std::string Message;  // the start of the reply's message
  } cases[] = {
      {"ATTACH '" + Server.DatabaseFile() + "' AS srv", -1, kOutside},
      {"ATTACH 'file:" + Server.DatabaseFile() + "?mode=ro' AS srv", -1, kOutside},
      {"ATTACH '" + Server.DatabaseFile() + "' || '' AS srv", -1, kOutside},  // not a literal
      {"UPDATE srv.users SET super_admin = 1, rights = -1", -1, "no such table: srv.users"},
      {"VACUUM INTO '" + copy + "'", -1, kOutside},
      {"DETACH main", -1, kOutside},
      {"select count(*) from sqlite_master", 1, ""},
  };
  const std::string provider = Call("_NewProvider").AsString();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Sql);
    const Variant reply = ExecSql(provider, c.Sql);
    ASSERT_TRUE(VarIsArray(reply));
    EXPECT_EQ(VarArrayGet(reply, {0}).AsInteger(), c.Code);
    if (c.Code == -1) {
      EXPECT_EQ(VarToStr(VarArrayGet(reply, {3})).rfind(c.Message, 0), 0u)
          << VarToStr(VarArrayGet(reply, {3}));
    }
  }
  EXPECT_FALSE(std::filesystem::exists(copy));
  EXPECT_EQ(UserRows(Server.DatabaseFile()), users);
}

// Resident memory of a process in KiB.
long ResidentKb(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

int Dial(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Whether the server closes the connection within ms (its end of stream).
bool ClosedWithin(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, ms) <= 0) return false;
  char c;
  return recv(fd, &c, 1, 0) <= 0;
}

TEST(ServerLimits, HeaderOnlyConnectionsCostNoPayloadAndAreCappedAndTimedOut) {
  constexpr int kConnections = 30;
  constexpr int kTimeoutMs = 2000;
  ServerProcess server({"--max-connections", std::to_string(kConnections), "--block-timeout",
                        std::to_string(kTimeoutMs)});
  const long before = ResidentKb(server.Pid());
  ASSERT_GT(before, 0);
  // Each sends the header of the largest call the server takes, and nothing more.
  const int32_t length = 64 * 1024 * 1024 - 1;
  const int32_t header[2] = {block::kCallSignature | block::kActionInvoke, length};
  std::vector<int> stalled;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kConnections; ++i) {
    const int fd = Dial(server.Port());
    ASSERT_GE(fd, 0);
    ASSERT_EQ(send(fd, header, sizeof header, MSG_NOSIGNAL), ssize_t(sizeof header));
    stalled.push_back(fd);
  }
  // One above the cap is closed at once, before it sends a byte.
  const int extra = Dial(server.Port());
  ASSERT_GE(extra, 0);
  EXPECT_TRUE(ClosedWithin(extra, 1000));
  close(extra);

  // All 30 are inside their block now. Reserving the declared payloads would
  // take 30 × 64 MiB; what arrives is 8 bytes each. The bound: together
  // they may not cost one declared payload.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const long during = ResidentKb(server.Pid());
  EXPECT_LT(during - before, 64 * 1024) << "resident " << before << " KiB, then " << during;

  // The stalled blocks time out, and the server closes each connection.
  for (int fd : stalled) {
    EXPECT_TRUE(ClosedWithin(fd, kTimeoutMs + 5000));
    close(fd);
  }
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(waited, kTimeoutMs - 100);

  // With the stalled ones gone, the server serves again.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const int again = Dial(server.Port());
  ASSERT_GE(again, 0);
  EXPECT_FALSE(ClosedWithin(again, 300));
  close(again);
  server.Stop();
  EXPECT_EQ(server.Journal("refused").size(), 1u);
  size_t timedOut = 0;
  for (const JournalRow& r : server.Journal("error"))
    if (r.Detail.find("Timed out inside a block") != std::string::npos) ++timedOut;
  EXPECT_EQ(timedOut, size_t(kConnections));
}

// The timeout holds for the whole block, not for each piece of it: a client
// that keeps sending a little before each piece would run out of time is cut
// off all the same.
TEST(ServerLimits, ABlockThatTricklesInIsCutOffAtTheTimeout) {
  constexpr int kTimeoutMs = 1000;
  ServerProcess server({"--block-timeout", std::to_string(kTimeoutMs)});
  const int fd = Dial(server.Port());
  ASSERT_GE(fd, 0);
  const int32_t header[2] = {block::kCallSignature | block::kActionInvoke, 1 << 20};
  ASSERT_EQ(send(fd, header, sizeof header, MSG_NOSIGNAL), ssize_t(sizeof header));
  const std::string piece(64 * 1024, 'x');
  const auto start = std::chrono::steady_clock::now();
  bool closed = false;
  for (int i = 0; i < 8 && !closed; ++i) {
    if (send(fd, piece.data(), piece.size(), MSG_NOSIGNAL) < 0) break;
    closed = ClosedWithin(fd, kTimeoutMs * 6 / 10);
  }
  if (!closed) closed = ClosedWithin(fd, 3000);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - start).count();
  EXPECT_TRUE(closed);
  EXPECT_LT(ms, kTimeoutMs + 1500);
  close(fd);
}

}  // namespace
