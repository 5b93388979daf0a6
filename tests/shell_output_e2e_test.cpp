// What the SQL mode prints, byte for byte, and what the shell loads at
// start: the real ridovar at a UTF-8 terminal and a real zarvo-appserver.
//
// The fixed table's listing is compared with tests/data/sql_mode_listing.txt,
// the listing as the shell printed it before its printing was made to keep
// only the rows of the packet at hand: more rows than one packet, paged
// with "N" across a packet's end, then "A" for the rest.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "shell_fixture.h"

namespace {

constexpr int kRows = 1050;  // one packet holds 1000

// Cyrillic text of every width, padding to be trimmed, nulls, dates and
// time stamps, decimals of both signs, floats, flags, a memo and a blob.
std::string FixedTableSql() {
  static const char* const kNames[] = {"Иванов Иван", "  Пётр  ", "Анна-Мария Смирнова-Кузнецова", "x", ""};
  std::string sql =
      "BEGIN;"
      "CREATE TABLE LISTING(ID INTEGER PRIMARY KEY, NAME VARCHAR(40), CODE CHAR(3), BORN DATE,"
      " CREATED TIMESTAMP, AMOUNT DECIMAL(14,2), RATE FLOAT, ACTIVE BOOLEAN, QTY SMALLINT, BIG BIGINT,"
      " NOTE TEXT, BODY BLOB);";
  char row[512];
  for (int i = 1; i <= kRows; ++i) {
    const std::string name = i % 11 == 0 ? "NULL" : "'" + std::string(kNames[i % 5]) + "'";
    const std::string born = i % 13 == 0 ? "NULL" : [&] {
      char d[32];
      std::snprintf(d, sizeof d, "'%04d-%02d-%02d'", 1900 + i % 150, 1 + i % 12, 1 + i % 28);
      return std::string(d);
    }();
    std::snprintf(row, sizeof row,
                  "INSERT INTO LISTING VALUES(%d,%s,'K%02d',%s,'2026-%02d-%02d %02d:%02d:%02d',%s%d.%02d,%s,%d,%d,"
                  "%lld,'memo %d',X'00FF%02X');",
                  i, name.c_str(), i % 100, born.c_str(), 1 + i % 12, 1 + i % 28, i % 24, i % 60, (i * 7) % 60,
                  i % 3 == 0 ? "-" : "", (i * 7919) % 100000, i % 100,
                  i % 17 == 0 ? "NULL" : std::to_string(i * 0.125 - 40).c_str(), i % 2, (i * 31) % 30000 - 15000,
                  static_cast<long long>(i) * 3000000007LL, i, i % 256);
    sql += row;
  }
  return sql + "COMMIT;";
}

class ShellOutput : public ShellAtServer {
 protected:
  void SetUp() override {
    ShellAtServer::SetUp();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((FServer.DatabaseFile() + ".data").c_str(), &db), SQLITE_OK);
    const int rc = sqlite3_exec(db, FixedTableSql().c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK);
  }
  // Logs the shell in and takes it into the SQL mode.
  void EnterSqlMode(PtyProcess& shell) {
    LogIn(shell);
    shell.Expect("Connected to Zarvo Application Server ");
    shell.Expect("\r\n>");
    shell.SendLine("sql");
    shell.Expect("SQL>");
  }
  // Out of the SQL mode and the shell, which must end well.
  void LeaveSqlMode(PtyProcess& shell) {
    shell.SendLine("exit");
    shell.Expect("\r\n>");
    shell.SendLine("exit");
    EXPECT_EQ(shell.Wait(), 0);
  }
};

std::string ReadFile(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST_F(ShellOutput, SqlModeListingIsByteForByteAsBefore) {
  PtyProcess shell({ZARVO_RIDOVAR});
  EnterSqlMode(shell);
  std::string listing;
  const char* const question = "N - next; A - all; X - exit\r\n>";
  shell.SendLine("select * from LISTING order by ID");
  listing += shell.Expect(question);
  // Page 46 holds rows 991 to 1012: the question comes before the first
  // packet's end, the next page after it.
  for (int page = 0; page < 46; ++page) {
    shell.SendLine("N");
    listing += shell.Expect(question);
  }
  shell.SendLine("A");
  listing += shell.Expect("SQL>");
  // A result without rows shows its header alone.
  shell.SendLine("select ID, NAME from LISTING where ID < 0");
  listing += shell.Expect("SQL>");
  LeaveSqlMode(shell);

  const std::string expected = ReadFile(std::string(ZARVO_E2E_DATA) + "/sql_mode_listing.txt");
  if (listing != expected) {
    const std::string actual = ::testing::TempDir() + "sql_mode_listing.actual.txt";
    std::ofstream(actual, std::ios::binary) << listing;
    size_t at = 0;
    while (at < listing.size() && at < expected.size() && listing[at] == expected[at]) ++at;
    ADD_FAILURE() << "the listing differs from byte " << at << " on (the whole listing is in " << actual
                  << "):\n"
                  << listing.substr(at > 200 ? at - 200 : 0, 400);
  }
}

// "A" at the first question: the rows of the packets after the first are
// asked for while the ones before them print, and come all, in order, each
// once, as they would one packet after the other.
TEST_F(ShellOutput, AllRowsOfManyPacketsPrintInOrderWhenReadAhead) {
  PtyProcess shell({ZARVO_RIDOVAR});
  EnterSqlMode(shell);
  shell.SendLine("select a.ID, b.ID from LISTING a, LISTING b where b.ID <= 3 order by a.ID, b.ID");
  std::string listing = shell.Expect("N - next; A - all; X - exit\r\n>");
  shell.SendLine("A");
  listing += shell.Expect("SQL>");
  LeaveSqlMode(shell);

  std::istringstream lines(listing);
  int expected = 0;
  for (std::string line; std::getline(lines, line);) {
    int a = 0, b = 0;
    char end = 0;
    if (std::sscanf(line.c_str(), " %d %d %c", &a, &b, &end) != 2) continue;  // headers, questions
    const int want = expected++;
    ASSERT_EQ(a, want / 3 + 1) << line;
    ASSERT_EQ(b, want % 3 + 1) << line;
  }
  EXPECT_EQ(expected, kRows * 3);  // four packets
}

// A packet read ahead that the server cannot make (a value that does not
// convert) fails the listing once the rows before it are printed, and the
// shell goes on: the next statement lists as it should.
TEST_F(ShellOutput, AFailedPacketReadAheadEndsTheListingAfterTheRowsBeforeIt) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((FServer.DatabaseFile() + ".data").c_str(), &db), SQLITE_OK);
  const int rc = sqlite3_exec(db,
                              "CREATE TABLE BAD(ID INTEGER PRIMARY KEY, AMOUNT DECIMAL(10,2));"
                              "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3500)"
                              " INSERT INTO BAD SELECT i, CASE i WHEN 2600 THEN 'five' ELSE i / 4.0 END FROM n;",
                              nullptr, nullptr, nullptr);
  sqlite3_close(db);
  ASSERT_EQ(rc, SQLITE_OK);
  PtyProcess shell({ZARVO_RIDOVAR});
  EnterSqlMode(shell);
  shell.SendLine("select * from BAD order by ID");
  std::string listing = shell.Expect("N - next; A - all; X - exit\r\n>");
  shell.SendLine("A");
  listing += shell.Expect("Column AMOUNT");
  listing += shell.Expect("\r\n>");
  int rows = 0, last = 0;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    int id = 0;
    char amount[32], end = 0;
    if (std::sscanf(line.c_str(), " %d %31s %c", &id, amount, &end) != 2) continue;
    ++rows;
    last = id;
  }
  // The first two packets, whole; the third holds the bad value.
  EXPECT_EQ(rows, 2000);
  EXPECT_EQ(last, 2000);
  shell.SendLine("sql");
  shell.Expect("SQL>");
  shell.SendLine("select ID from BAD where ID = 3500");
  EXPECT_NE(shell.Expect("SQL>").find("3500"), std::string::npos);
  LeaveSqlMode(shell);
}

// The HTTP library is loaded by the first web connection only: a shell that
// started and logged in over a socket has not mapped it.
TEST_F(ShellOutput, TheShellStartsWithoutTheHttpLibrary) {
  PtyProcess shell({ZARVO_RIDOVAR});
  LogIn(shell);
  shell.Expect("Connected to Zarvo Application Server ");
  shell.Expect("\r\n>");
  const std::string maps = ReadFile("/proc/" + std::to_string(shell.Pid()) + "/maps");
  ASSERT_NE(maps.find("libc"), std::string::npos) << maps;
  EXPECT_EQ(maps.find("libcurl"), std::string::npos) << maps;
  shell.SendLine("exit");
  EXPECT_EQ(shell.Wait(), 0);
}

}  // namespace
