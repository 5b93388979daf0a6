// The SQL mode as a user meets it: the real ridovar at a UTF-8 terminal,
// statements run by a real zarvo-appserver on the demo database.
#include <gtest/gtest.h>

#include <string>

#include "shell_fixture.h"

namespace {

// Text filled on the left to Width characters (not bytes) of UTF-8.
std::string Pad(const std::string& Utf8, size_t Width) {
  size_t chars = 0;
  for (unsigned char c : Utf8)
    if ((c & 0xC0) != 0x80) ++chars;
  return std::string(Width > chars ? Width - chars : 0, ' ') + Utf8 + "  ";
}

// The demo database's client names, by their ID.
std::string ClientName(int Id) {
  static const char* const first[] = {"Иван", "Пётр", "Анна", "Мария", "Сергей", "Ольга"};
  static const char* const last[] = {"Иванов", "Петров", "Сидоров", "Смирнов", "Кузнецов"};
  const int i = Id - 1;
  std::string surname = last[(i / 6) % 5];
  if (i % 6 == 2 || i % 6 == 3 || i % 6 == 5) surname += "а";
  return surname + " " + first[i % 6];
}

class ShellSqlEndToEnd : public ShellAtServer {
 protected:
  void SetUp() override {
    ShellAtServer::SetUp();
    // The application's tables live in the server's data file.
    PtyProcess demo({ZARVO_DEMO_DB, FServer.DatabaseFile() + ".data"});
    ASSERT_EQ(demo.Wait(), 0) << demo.Output();
    LogIn(FShell);
    FShell.Expect("Connected to Zarvo Application Server ");
    FShell.Expect("\r\n>");
    FShell.SendLine("sql");
    FShell.Expect("SQL>");
  }
  // Types Statement at "SQL>" and reads up to and including Until.
  std::string Run(const std::string& Statement, const std::string& Until) {
    FShell.SendLine(Statement);
    return FShell.Expect(Until);
  }

  PtyProcess FShell{{ZARVO_RIDOVAR}};
};

const char* const kQuestion = "N - next; A - all; X - exit\r\n>";

TEST_F(ShellSqlEndToEnd, TwentyThreeRowsPauseAfter22AndNShowsTheHeaderAgain) {
  const std::string header =
      Pad("ID", 11) + Pad("NAME", 40) + "\r\n" + std::string(55, '-') + "\r\n";
  auto row = [](int id) { return Pad(std::to_string(id), 11) + Pad(ClientName(id), 40) + "\r\n"; };
  std::string page;
  for (int id = 1; id <= 22; ++id) page += row(id);
  const std::string statement = "select ID, NAME from DEMO_CLIENTS where ID <= 23 order by ID";
  // The names are Cyrillic: they reach the UTF-8 terminal intact and in their columns.
  EXPECT_EQ(Run(statement, kQuestion), statement + "\r\n" + header + page + kQuestion);
  EXPECT_EQ(Run("N", "SQL>"), "N\r\n" + header + row(23) + "SQL>");
  // X ends the listing at once.
  EXPECT_EQ(Run(statement, kQuestion), statement + "\r\n" + header + page + kQuestion);
  EXPECT_EQ(Run("x", "SQL>"), "x\r\nSQL>");
}

TEST_F(ShellSqlEndToEnd, BlobsShowAsBlobAndValuesAsTheirFieldsText) {
  const std::string out =
      Run("select ID, TITLE, AMOUNT, CREATED, BODY from DEMO_DOCUMENTS where ID <= 2 order by ID",
          "SQL>");
  EXPECT_NE(out.find(Pad("BODY", 30) + "\r\n-"), std::string::npos) << out;
  EXPECT_NE(out.find(Pad("Договор № 100", 60)), std::string::npos) << out;
  EXPECT_NE(out.find("12500,5  "), std::string::npos) << out;
  EXPECT_NE(out.find("25000,5  "), std::string::npos) << out;
  EXPECT_NE(out.find("10.01.2026 10:00:00  "), std::string::npos) << out;
  EXPECT_NE(out.find("11.02.2026 10:05:00  "), std::string::npos) << out;
  size_t blobs = 0;
  for (size_t at = out.find(Pad("[blob]", 30) + "\r\n"); at != std::string::npos;
       at = out.find(Pad("[blob]", 30) + "\r\n", at + 1))
    ++blobs;
  EXPECT_EQ(blobs, 2u) << out;
}

TEST_F(ShellSqlEndToEnd, ErrorsAndCountsAreTheServersWordsAndTheModeGoesOn) {
  EXPECT_EQ(Run("select * from NO_SUCH_TABLE", "SQL>"),
            "select * from NO_SUCH_TABLE\r\nno such table: NO_SUCH_TABLE\r\nSQL>");
  // A leading blank makes " exit" a statement.
  EXPECT_EQ(Run(" exit", "SQL>"), " exit\r\nnear \"exit\": syntax error\r\nSQL>");
  const std::string update = "update DEMO_CLIENTS set NAME = 'Ёлкина Юлия' where ID = 5";
  EXPECT_EQ(Run(update, "SQL>"), update + "\r\n(1 row(s) affected)\r\nSQL>");
  const std::string name = Run("select NAME from DEMO_CLIENTS where ID = 5", "SQL>");
  EXPECT_NE(name.find(Pad("Ёлкина Юлия", 40) + "\r\nSQL>"), std::string::npos) << name;
  EXPECT_EQ(Run("Exit", ">"), "Exit\r\n>");
  FShell.SendLine("exit");
  EXPECT_EQ(FShell.Wait(), 0) << FShell.Output();
}

// The end of input at the page question acts as X, at "SQL>" it returns to
// ">", and the shell reads on after each.
TEST_F(ShellSqlEndToEnd, EndOfInputAtThePageQuestionAndAtSqlLeavesTheShellUsable) {
  const std::string statement = "select ID from DEMO_CLIENTS order by ID";
  Run(statement, kQuestion);
  FShell.SendEof();
  EXPECT_EQ(FShell.Expect("SQL>"), "\r\nSQL>");
  FShell.SendEof();
  FShell.Expect(">");
  FShell.SendLine("xco");
  FShell.Expect("\"XCO\" command and file format is unsupported, use \"XCF\" instead\r\n>");
  FShell.SendLine("sql");
  FShell.Expect("SQL>");
  // The SQL mode works again after the end of input.
  EXPECT_NE(Run("select count(*) from DEMO_CLIENTS", "SQL>").find("30  \r\n"), std::string::npos);
  FShell.SendLine("exit");
  FShell.Expect(">");
  FShell.SendLine("exit");
  EXPECT_EQ(FShell.Wait(), 0) << FShell.Output();
}

// An arrow key's escape sequence typed into a statement reaches neither the
// server nor the terminal raw.
TEST_F(ShellSqlEndToEnd, TypedEscapeSequencesShowAsQuestionMarks) {
  // (The terminal itself echoes the key as "^[[A".)
  const std::string reply = Run("select 1\x1b[A", "SQL>");
  EXPECT_NE(reply.find("\r\nnear \"?\": syntax error\r\nSQL>"), std::string::npos) << reply;
  FShell.SendLine("exit");
  FShell.Expect(">");
  FShell.SendLine("\x1b[B");
  EXPECT_NE(FShell.Expect("\r\n>").find("Unknown command: ?[B\r\n"), std::string::npos);
  FShell.SendLine("exit");
  EXPECT_EQ(FShell.Wait(), 0) << FShell.Output();
}

}  // namespace
