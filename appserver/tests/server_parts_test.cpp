// The server's parts on their own: its OpenSSL cipher and key agreement
// against the client's code, its packing, fault switches, listen address
// rules, database file permissions and method table.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "appserver/app_server.h"
#include "appserver/journal.h"
#include "appserver/journal_mark.h"
#include "appserver/server_database.h"
#include "appserver/server_crypto.h"
#include "appserver/server_object.h"
#include "appserver/server_session.h"
#include "appserver/server_packing.h"
#include "platform/text.h"
#include "transport/blowfish.h"
#include "transport/key_agreement.h"
#include "transport/payload_packing.h"
#include "transport/tcp_socket.h"
#include "transport/wire_constants.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

std::string Bytes(size_t n, uint8_t seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = char(uint8_t(seed + i * 7));
  return s;
}

TEST(ServerCipher, KeepsTheSameChainAsTheClientInBothDirections) {
  const std::string key = "123456789012345678901234567890";  // padded to 56 with the filler
  TDCP_blowfish client;
  client.SetKeyText(key);
  TServerCipher server(key);
  for (size_t n : {21u, 8u, 1u, 16u, 7u, 8200u}) {
    SCOPED_TRACE(n);
    std::string plain = Bytes(n, uint8_t(n)), c = plain, s;
    client.EncryptCBC(c.data(), c.data(), n);  // request
    s = c;
    server.Decrypt(reinterpret_cast<uint8_t*>(s.data()), n);
    EXPECT_EQ(s, plain);
    server.Encrypt(reinterpret_cast<uint8_t*>(s.data()), n);  // answer
    client.DecryptCBC(s.data(), s.data(), n);
    EXPECT_EQ(s, plain);
    EXPECT_EQ(0, std::memcmp(client.ChainingValue(), server.SaveChain().Value, 8));
  }
}

TEST(ServerKeyAgreement, AgreesWithTheClientAndRefusesValuesOutOfRange) {
  TServerKeyAgreement server;
  TKeyAgreement client;
  std::string clientPublic = client.MakeKeyPair();
  std::string serverSecret = server.SharedSecret(clientPublic);
  EXPECT_EQ(client.ComputeSharedSecret(server.PublicValue()), serverSecret);
  EXPECT_NE(TServerKeyAgreement().PublicValue(), server.PublicValue());

  std::string p = wire::kDhModulus, pMinus1 = p;
  pMinus1.back() = char(pMinus1.back() - 1);  // p ends in 9
  for (std::string bad : {std::string("0"), std::string("1"), pMinus1, p, std::string(""),
                          std::string("12a"), std::string("-5")})
    EXPECT_THROW(server.SharedSecret(bad), EServerCryptoError) << bad;
  EXPECT_NO_THROW(server.SharedSecret("2"));
}

TEST(ServerPacking, MirrorsTheClientsPacking) {
  std::string key = "shared secret";
  std::string clientKey = key;
  TPayloadPacker client;
  client.SetKey(clientKey);
  TServerCipher server(key);
  std::string payload = Bytes(1000, 3);
  // Server to client.
  std::string packed = server_packing::Pack(payload, &server);
  auto block = TDataBlock::Create();
  block->SetSignature(0xDB02);
  block->Append(packed.data(), int32_t(packed.size()));
  client.UnpackPayload(*block);
  ASSERT_EQ(block->Signature(), 0xDB02);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(block->Buffer() + 8), size_t(block->PayloadSize())),
            payload);
  // Client to server.
  client.PackPayload(*block);
  std::string wire(reinterpret_cast<char*>(block->Buffer() + 8), size_t(block->PayloadSize()));
  auto back = server_packing::Unpack(0xDA02, wire, &server, 1 << 20);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, payload);
  // What travels as it is, and what does not unpack.
  EXPECT_FALSE(server_packing::TravelsPacked(0xDB15, payload));
  EXPECT_FALSE(server_packing::TravelsPacked(0xDB02, ""));
  EXPECT_EQ(server_packing::Unpack(0xDA02, "abc", nullptr, 100), std::optional<std::string>("abc"));
  std::string plainPacked = server_packing::Pack(payload, nullptr);
  plainPacked[plainPacked.size() / 2] ^= 1;
  EXPECT_FALSE(server_packing::Unpack(0xDA02, plainPacked, nullptr, 1 << 20).has_value());
  EXPECT_FALSE(server_packing::Unpack(0xDA02, server_packing::Pack(payload, nullptr), nullptr, 999)
                   .has_value());  // longer than allowed
}

TEST(FaultSwitches, ParseAndClaim) {
  TFault f = ParseFault("damage:3:22");
  EXPECT_EQ(f.Kind, TFaultKind::Damage);
  EXPECT_EQ(f.Request, 3);
  EXPECT_EQ(f.Count, 22);
  f = ParseFault("delay:2:500");
  EXPECT_EQ(f.Kind, TFaultKind::Delay);
  EXPECT_EQ(f.DelayMs, 500);
  EXPECT_EQ(ParseFault("resend:4").Count, 1);
  EXPECT_EQ(ParseFault("damage:3").At, -1);  // the middle of the compressed bytes
  f = ParseFault("damage:3:1:17");
  EXPECT_EQ(f.Count, 1);
  EXPECT_EQ(f.At, 17);
  EXPECT_EQ(ParseFault("damage:3:1:0").At, 0);
  for (const char* bad : {"drop", "drop:0", "drop:x", "drop:1:2", "delay:2", "explode:1",
                          "damage:1:0", "damage:3:1:x", "damage:3:1:-1", "damage:3:1:2:4", "resend:3:1:2", ""})
    EXPECT_THROW(ParseFault(bad), EConvertError) << bad;

  TFaultSwitches s;
  s.Add(ParseFault("drop:2"));
  EXPECT_TRUE(s.Claim(1, 1).empty());
  EXPECT_EQ(s.Claim(1, 2).size(), 1u);
  EXPECT_TRUE(s.Claim(2, 2).empty());  // taken by the first connection
}

TEST(ListenAddress, LoopbackOnly) {
  std::string host;
  int port;
  ParseListenAddress("127.0.0.1:0", host, port);
  EXPECT_EQ(host, "127.0.0.1");
  EXPECT_EQ(port, 0);
  ParseListenAddress("[::1]:211", host, port);
  EXPECT_EQ(host, "::1");
  EXPECT_EQ(port, 211);
  for (const char* bad : {"127.0.0.1", ":80", "127.0.0.1:", "127.0.0.1:70000", "h:-1"})
    EXPECT_THROW(ParseListenAddress(bad, host, port), EConvertError) << bad;
  for (const char* ok : {"127.0.0.1", "127.8.9.10", "localhost", "::1"})
    EXPECT_TRUE(IsLoopbackHost(ok)) << ok;
  for (const char* no : {"0.0.0.0", "192.168.1.1", "10.0.0.1", "::", "example.test", ""})
    EXPECT_FALSE(IsLoopbackHost(no)) << no;
}

class ScratchFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zarvo-appserver-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    FDir = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(FDir); }
  static unsigned Mode(const std::string& f) {
    struct stat st {};
    stat(f.c_str(), &st);
    return st.st_mode & 0777;
  }
  std::string FDir;
};

TEST_F(ScratchFolder, ServerRefusesToListenBeyondLoopback) {
  TAppServerOptions o;
  o.DatabaseFile = FDir + "/db";
  o.Host = "0.0.0.0";
  TAppServer server(o);
  EXPECT_THROW(server.Start(), ESocketConnectionError);
}

TEST_F(ScratchFolder, DatabaseFileIsForItsOwnerOnly) {
  std::string fresh = FDir + "/fresh.db";
  {
    TServerDatabase db(fresh);
    TServerJournal journal(db);
    journal.Record(7, "invoke", "Echo", "args=1");
    auto e = journal.Entries();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].Connection, 7);
    EXPECT_EQ(e[0].Name, "Echo");
  }
  EXPECT_EQ(Mode(fresh), 0600u);
  std::string open = FDir + "/open.db";
  std::ofstream(open).close();
  chmod(open.c_str(), 0644);
  { TServerDatabase db(open); }
  EXPECT_EQ(Mode(open), 0600u);
  EXPECT_THROW(TServerDatabase(FDir + "/no/such/folder.db"), EServerDatabaseError);
}

// The WAL's pages reach the database file while the server runs: a commit
// of a few megabytes sets the checkpoints off, and the file grows to hold it
// without the handle being closed.
TEST_F(ScratchFolder, DatabaseCheckpointsTheWalWhileOpen) {
  const std::string file = FDir + "/wal.db";
  TServerDatabase db(file);
  db.Query(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 64) "
      "INSERT INTO journal(connection, kind, detail) SELECT i, 'big', hex(zeroblob(32768)) FROM n");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::filesystem::file_size(file) < 4u << 20 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_GE(std::filesystem::file_size(file), 4u << 20);
}

// Rows put in through statements of several rows at a time land as they do
// one at a time: the same row ids, order and values, whatever the count
// leaves over for the smaller statements; a row that fails takes its whole
// batch back; the list must end with a statement of one row.
TEST_F(ScratchFolder, DatabaseRunsRowsSeveralAtATimeAsOneByOne) {
  auto insert = [](size_t rows) {
    std::string sql = "INSERT INTO t(a, b) VALUES(?, ?)";
    for (size_t i = 1; i < rows; ++i) sql += ", (?, ?)";
    return TServerDatabase::TRowsStatement{sql, rows, 2};
  };
  const std::vector<TServerDatabase::TRowsStatement> many = {insert(16), insert(4), insert(1)}, one = {insert(1)};
  // Texts bound in place stay live until their row has run.
  std::vector<std::string> texts;
  for (size_t i = 0; i < 100; ++i) texts.push_back("r" + std::to_string(i));
  auto bind = [&texts](size_t row, TServerDatabase::TRowBinder& b) {
    b.Int64(1, int64_t(row) * 7);
    b.Text(2, texts[row]);
  };
  int n = 0;
  for (size_t count : {0, 1, 3, 4, 5, 15, 16, 17, 20, 21, 37, 85}) {
    SCOPED_TRACE(count);
    auto run = [&](const std::vector<TServerDatabase::TRowsStatement>& statements) {
      TServerDatabase db(FDir + "/rows" + std::to_string(n++) + ".db");
      db.ExecScript("CREATE TABLE t(id INTEGER PRIMARY KEY, a INTEGER NOT NULL, b TEXT NOT NULL)");
      db.Query("INSERT INTO t(id, a, b) VALUES(40, -1, 'before')");
      const int64_t last = db.RunRows(statements, count, bind);
      std::vector<std::string> out{std::to_string(last)};
      for (const auto& row : db.Query("SELECT id, a, b FROM t ORDER BY id"))
        out.push_back(row[0].AsString() + "|" + row[1].AsString() + "|" + row[2].AsString());
      return out;
    };
    const auto expected = run(one);
    EXPECT_EQ(expected.size(), count + 2);
    EXPECT_EQ(run(many), expected);
  }
  TServerDatabase db(FDir + "/fails.db");
  db.ExecScript("CREATE TABLE t(id INTEGER PRIMARY KEY, a INTEGER NOT NULL CHECK(a >= 0), b TEXT NOT NULL)");
  // Row 18 breaks the check: the second statement of 16 fails, the first is taken back.
  EXPECT_THROW(db.RunRows(many, 40,
                          [&](size_t row, TServerDatabase::TRowBinder& b) {
                            bind(row, b);
                            if (row == 18) b.Int64(1, -1);
                          }),
               EServerDatabaseError);
  EXPECT_EQ(db.Query("SELECT COUNT(*) FROM t")[0][0].AsInt64(), 0);
  EXPECT_EQ(db.RunRows(many, 2, bind), 2);
  EXPECT_THROW(db.RunRows({insert(4)}, 4, bind), EServerDatabaseError);
  EXPECT_EQ(db.Query("SELECT COUNT(*) FROM t")[0][0].AsInt64(), 2);
}

// Text is bound as it is when every byte is ASCII and as UTF-8 otherwise:
// a letter above ASCII at every place of texts of every length around the
// word the test reads at a time, and texts without one.
TEST_F(ScratchFolder, DatabaseBindsTextAsUtf8WhereverALetterAboveAsciiLies) {
  TServerDatabase db(FDir + "/ascii.db");
  db.ExecScript("CREATE TABLE t(id INTEGER PRIMARY KEY, b TEXT NOT NULL)");
  std::vector<std::string> texts;
  for (size_t length = 0; length <= 19; ++length) {
    texts.emplace_back(length, 'a');
    for (size_t at = 0; at < length; ++at) {
      std::string text(length, 'a');
      text[at] = RU("ж")[0];
      texts.push_back(text);
    }
  }
  db.RunRows("INSERT INTO t(b) VALUES(?)", texts.size(),
             [&](size_t row, TServerDatabase::TRowBinder& b) { b.Text(1, texts[row]); });
  const auto rows = db.Query("SELECT hex(b) FROM t ORDER BY id");
  ASSERT_EQ(rows.size(), texts.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    const std::string utf8 = AnsiToUtf8(texts[i]);
    std::string hex;
    for (unsigned char c : utf8) {
      static const char* digits = "0123456789ABCDEF";
      hex += digits[c >> 4];
      hex += digits[c & 15];
    }
    EXPECT_EQ(rows[i][0].AsString(), hex) << i;
  }
}

// Rows from many threads go in batches; after the journal is done with
// (a clean stop) the table holds every one in the order recorded by each
// thread, at most the row cap of them, the newest kept.
TEST_F(ScratchFolder, JournalWritesInBoundedBatchesAndKeepsEveryRowToTheCap) {
  const std::string file = FDir + "/journal.db";
  constexpr int kThreads = 8, kRows = 400;  // 3200 rows: several full batches
  {
    TServerDatabase db(file);
    TServerJournal journal(db);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&journal, t] {
        for (int i = 0; i < kRows; ++i) {
          journal.Record(t, "invoke", "Echo", std::to_string(i));
          if (i % 100 == 99) journal.Sync();  // between the writer's groups
        }
      });
    for (auto& th : threads) th.join();
    journal.Record(99, "disconnect", "");  // left for the end
  }
  {
    TServerDatabase db(file);
    TServerJournal journal(db);
    const auto e = journal.Entries();
    ASSERT_EQ(e.size(), size_t(kThreads * kRows + 1));
    std::vector<int> next(kThreads, 0);
    for (const auto& row : e)
      if (row.Connection < kThreads) {
        EXPECT_EQ(row.Detail, std::to_string(next[size_t(row.Connection)]++));
      }
    EXPECT_EQ(e.back().Kind, "disconnect");
  }
  {
    TServerDatabase db(FDir + "/capped.db");
    TServerJournal journal(db, 100);
    for (int i = 0; i < 1000; ++i) journal.Record(1, "invoke", "Echo", std::to_string(i));
    const auto e = journal.Entries();
    ASSERT_EQ(e.size(), 100u);
    EXPECT_EQ(e.front().Detail, "900");
    EXPECT_EQ(e.back().Detail, "999");
  }
}

// A row's texts reach the file as UTF-8 and come back as they were recorded:
// plain ASCII, Windows-1251 letters, a zero byte, nothing at all.
TEST_F(ScratchFolder, JournalKeepsEveryTextOfARowAsRecorded) {
  TServerDatabase db(FDir + "/texts.db");
  TServerJournal journal(db);
  const std::string cyrillic = RU("Счёт №5");
  const std::string zero("a\0b", 3);
  journal.Record(7, "invoke", cyrillic, zero);
  journal.Record(8, "names", "Echo", cyrillic + " " + std::string(40, 'x'));
  journal.Record(9, "free", "");
  const auto e = journal.Entries();
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[0].Connection, 7);
  EXPECT_EQ(e[0].Kind, "invoke");
  EXPECT_EQ(e[0].Name, cyrillic);
  EXPECT_EQ(e[0].Detail, zero);
  EXPECT_EQ(e[1].Detail, cyrillic + " " + std::string(40, 'x'));
  EXPECT_EQ(e[2].Name, "");
  EXPECT_EQ(e[2].Detail, "");
  const auto stored = db.Query("SELECT hex(name), hex(detail) FROM journal ORDER BY seq");
  EXPECT_EQ(stored[0][0].AsString(), "D0A1D187D191D18220E2849635");  // UTF-8
  EXPECT_EQ(stored[0][1].AsString(), "610062");
  // Rows recorded after a batch was written take its rows' memory: each is
  // as recorded, shorter or longer than the row before it in that memory,
  // beyond the memory a row keeps too.
  const std::string texts[] = {"x", "", std::string(300, 'y'), "names", std::string(20, 'z')};
  for (int round = 0; round < 3; ++round) {
    for (size_t i = 0; i < std::size(texts); ++i)
      journal.Record(int64_t(i), texts[(i + size_t(round)) % std::size(texts)], texts[i],
                     texts[(i + 2 * size_t(round)) % std::size(texts)]);
    const auto written = journal.Entries();
    ASSERT_EQ(written.size(), 3 + (size_t(round) + 1) * std::size(texts));
    for (size_t i = 0; i < std::size(texts); ++i) {
      const TJournalEntry& row = written[written.size() - std::size(texts) + i];
      EXPECT_EQ(row.Connection, int64_t(i));
      EXPECT_EQ(row.Kind, texts[(i + size_t(round)) % std::size(texts)]) << round << " " << i;
      EXPECT_EQ(row.Name, texts[i]) << round << " " << i;
      EXPECT_EQ(row.Detail, texts[(i + 2 * size_t(round)) % std::size(texts)]) << round << " " << i;
    }
  }
}

// A row's moment is the clock's reading when it was recorded, in UTC to the
// millisecond, however much later its group is written.
TEST_F(ScratchFolder, JournalRowsCarryTheMomentTheyWereRecorded) {
  using namespace std::chrono;
  auto text = [](system_clock::time_point t) {
    const std::time_t seconds = system_clock::to_time_t(t);
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    char out[96];
    std::snprintf(out, sizeof out, "%04d-%02d-%02d %02d:%02d:%02d.%03d", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  int(duration_cast<milliseconds>(t.time_since_epoch()).count() % 1000));
    return std::string(out);
  };
  TServerDatabase db(FDir + "/moments.db");
  TServerJournal journal(db, TServerJournal::kDefaultMaxRows, 3600 * 1000);  // written at the Sync only
  std::vector<std::pair<std::string, std::string>> spans;  // clock text before and after each Record
  for (int i = 0; i < 3; ++i) {
    const auto before = system_clock::now();
    journal.Record(1, "invoke", "Row" + std::to_string(i));
    spans.emplace_back(text(before), text(system_clock::now()));
    std::this_thread::sleep_for(milliseconds(30));
  }
  journal.Sync();
  const auto at = db.Query("SELECT at FROM journal ORDER BY seq");
  ASSERT_EQ(at.size(), spans.size());
  for (size_t i = 0; i < at.size(); ++i) {
    SCOPED_TRACE(i);
    const std::string moment = at[i][0].AsString();
    EXPECT_EQ(moment.size(), 23u) << moment;
    EXPECT_LE(spans[i].first, moment);
    EXPECT_LE(moment, spans[i].second);
  }
}

// The cap holds whatever the table held before: rows beyond it from an
// earlier run go with the first batch, and a row id that runs ahead of the
// rows written (a row put in by hand) still trims to the cap.
TEST_F(ScratchFolder, JournalCapHoldsOverRowsFromBefore) {
  const std::string file = FDir + "/before.db";
  auto details = [](const std::vector<TJournalEntry>& e) {
    std::vector<std::string> out;
    for (const auto& row : e) out.push_back(row.Detail);
    return out;
  };
  {
    TServerDatabase db(file);
    TServerJournal unbounded(db, 0);
    for (int i = 0; i < 150; ++i) unbounded.Record(1, "invoke", "Echo", std::to_string(i));
  }
  {
    TServerDatabase db(file);
    TServerJournal journal(db, 100);
    journal.Record(1, "invoke", "Echo", "new");
    const auto e = journal.Entries();
    ASSERT_EQ(e.size(), 100u);
    EXPECT_EQ(e.front().Detail, "51");
    EXPECT_EQ(e.back().Detail, "new");
  }
  {
    TServerDatabase db(FDir + "/ahead.db");
    TServerJournal journal(db, 100);
    for (int i = 0; i < 10; ++i) journal.Record(1, "invoke", "Echo", std::to_string(i));
    journal.Sync();
    db.Query("INSERT INTO journal(seq, connection, kind, detail) VALUES(1000, 0, 'x', 'by hand')");
    journal.Record(1, "invoke", "Echo", "after");
    EXPECT_EQ(details(journal.Entries()), (std::vector<std::string>{"by hand", "after"}));
  }
}

// The mark tells a reader in another process whether every row recorded
// so far is in the table: a wait ends at once without a mark or once the
// rows are written, and runs out while one waits.
// When rows are in the table, one case per line of the journal's rule. The
// journal gathers its groups for an hour here, unless a case says not, so
// only the rule's other moments write; a second handle reads the table.
TEST_F(ScratchFolder, JournalWritesRowsAtTheMomentsOfItsRule) {
  constexpr int kHour = 3600 * 1000;
  struct Case {
    const char* moment;
    int groupMs;
    size_t rows;
    // What happens once the rows are recorded; true when the rows must be
    // in the table already, false when they come in time (read once the
    // mark says so).
    std::function<bool(TServerJournal&, const std::string& file)> then;
  };
  const Case cases[] = {
      {"a group's time runs out", 5, 3, [](TServerJournal&, const std::string&) { return false; }},
      {"a full batch", kHour, TServerJournal::kBatchRows,
       [](TServerJournal&, const std::string&) { return false; }},
      {"a reader waits on the mark", 5, 1,
       [](TServerJournal&, const std::string& file) { return WaitForJournal(file); }},
      {"Sync", kHour, 2, [](TServerJournal& j, const std::string&) { return j.Sync(), true; }},
      {"Entries", kHour, 2, [](TServerJournal& j, const std::string&) { return j.Entries().size() == 2; }},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.moment);
    const std::string file = FDir + "/rule" + std::to_string(n++) + ".db";
    TServerDatabase db(file), reader(file);
    auto inTable = [&reader] { return size_t(reader.Query("SELECT COUNT(*) FROM journal")[0][0].AsInt64()); };
    TServerJournal journal(db, TServerJournal::kDefaultMaxRows, c.groupMs);
    EXPECT_TRUE(WaitForJournal(file, 0));  // nothing recorded, nothing to wait for
    for (size_t i = 0; i < c.rows; ++i) journal.Record(1, "invoke", "Echo", std::to_string(i));
    if (c.groupMs == kHour && c.rows < TServerJournal::kBatchRows) {
      EXPECT_FALSE(WaitForJournal(file, 0));  // the mark counts the rows waiting
      EXPECT_EQ(inTable(), 0u);
    }
    if (c.then(journal, file)) {
      EXPECT_EQ(inTable(), c.rows);
    } else {
      EXPECT_TRUE(WaitForJournal(file));
      EXPECT_EQ(inTable(), c.rows);
    }
  }
  // A clean stop: the journal destroyed writes what waits.
  const std::string file = FDir + "/stop.db";
  {
    TServerDatabase db(file);
    TServerJournal journal(db, TServerJournal::kDefaultMaxRows, kHour);
    for (int i = 0; i < 3; ++i) journal.Record(1, "invoke", "Echo", std::to_string(i));
  }
  TServerDatabase db(file);
  EXPECT_EQ(db.Query("SELECT COUNT(*) FROM journal")[0][0].AsInt64(), 3);
  EXPECT_TRUE(WaitForJournal(file, 0));  // the mark of a stopped journal waits for nothing
}

// A reader in another thread that waits on the mark while rows keep coming
// sees at least every row recorded before its wait began.
TEST_F(ScratchFolder, JournalReaderThatWaitsSeesEveryRowRecordedBefore) {
  const std::string file = FDir + "/busy.db";
  TServerDatabase db(file), reader(file);
  TServerJournal journal(db);
  std::atomic<int64_t> recorded{0};
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    while (!stop) {
      journal.Record(1, "invoke", "Echo");
      ++recorded;
      if (recorded % 64 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  for (int i = 0; i < 20; ++i) {
    const int64_t before = recorded;
    ASSERT_TRUE(WaitForJournal(file));
    EXPECT_GE(reader.Query("SELECT COUNT(*) FROM journal")[0][0].AsInt64(), before);
  }
  stop = true;
  writer.join();
}

TEST(MethodTable, IdentifiersAndNames) {
  TServerMethodTable t;
  t.Register("Echo", [](TServerCall&) { return Variant(1); });
  t.Register("Login", [](TServerCall&) { return Variant(2); });
  t.Register("ECHO", [](TServerCall&) { return Variant(3); });  // replaces, keeps the id
  EXPECT_EQ(t.DispIdOf("echo"), TServerMethodTable::kFirstDispId);
  EXPECT_EQ(t.DispIdOf("LOGIN"), TServerMethodTable::kFirstDispId + 1);
  EXPECT_EQ(t.DispIdOf("Other"), -1);
  std::string name;
  ASSERT_NE(t.Find(TServerMethodTable::kFirstDispId, &name), nullptr);
  EXPECT_EQ(name, "Echo");
  EXPECT_EQ(t.Find(2), nullptr);
  EXPECT_THAT(t.Names(), ElementsAre("Echo", "Login"));
}

// A names request answers from the method table every time: the same name
// again, a name a method added later takes, and in both modes.
TEST_F(ScratchFolder, NamesAreLookedUpInTheTableAsItStands) {
  for (bool nameMode : {false, true}) {
    TAppServerOptions o;
    o.DatabaseFile = FDir + (nameMode ? "/n.db" : "/c.db");
    o.NameMode = nameMode;
    TServerContext ctx(o);
    TServerSession session(ctx, 1);
    TAppServerObject object(session);
    auto lookUp = [&](const std::u16string& name, int32_t expectStatus, int32_t expectId) {
      std::vector<TDispId> ids;
      EXPECT_EQ(object.GetIDsOfNames({name}, ids), expectStatus) << WideToAnsi(name);
      ASSERT_EQ(ids.size(), 1u);
      EXPECT_EQ(ids[0], expectId) << WideToAnsi(name);
      EXPECT_EQ(session.LastLookup, WideToAnsi(name));
      EXPECT_EQ(session.LastLookupResult, expectStatus == S_OK ? "id=" + std::to_string(expectId) : "unknown");
    };
    const int32_t echo = ctx.Methods.DispIdOf("Echo");
    auto id = [&](int32_t own) { return nameMode ? TAppServerObject::kNameModeDispId : own; };
    for (int i = 0; i < 2; ++i) lookUp(u"Echo", S_OK, id(echo));
    lookUp(u"ECHO", S_OK, id(echo));
    for (int i = 0; i < 2; ++i) lookUp(u"Позже", DISP_E_UNKNOWNNAME, DISPID_UNKNOWN);
    ctx.Methods.Register(RU("Позже"), [](TServerCall&) { return Variant(7); });
    lookUp(u"Позже", S_OK, id(ctx.Methods.DispIdOf(RU("Позже"))));
    lookUp(u"Echo", S_OK, id(echo));
    if (nameMode) {  // the call by name goes to the method looked up last
      std::vector<Variant> args{Variant(7)};
      Variant result;
      TDispExcepInfo excep;
      ASSERT_EQ(object.Invoke(TAppServerObject::kNameModeDispId, DISPATCH_METHOD, args, {}, &result, &excep), S_OK);
      EXPECT_EQ(result.AsInteger(), 7);
    }
    std::vector<TDispId> ids;
    EXPECT_EQ(object.GetIDsOfNames({u"Echo", u"Login"}, ids), E_NOTIMPL);
  }
}

}  // namespace
