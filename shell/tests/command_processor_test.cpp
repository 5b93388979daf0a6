/*
 * Drives the command shell as a user at a terminal would and compares what it prints, mostly
 * character by character. The ShellTest fixture puts a console over string streams, and its
 * processor gets FakeStatement objects in place of a server connection. A test sets the reply and
 * rows in FServer, supplies the typed lines through Start, runs CommandLoop, Prompt or ExecSQL,
 * and reads Output. Commands, SQL lines and paging answers all come from the one input stream, in
 * the order they are asked for. The plain TEST cases check the start-up helpers for locale,
 * arguments and host without a console.
 */
#include "shell/command_processor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

#include "platform/console.h"
#include "platform/exceptions.h"
#include "platform/db/field_kinds.h"
#include "platform/os.h"
#include "platform/text.h"
#include "platform/db/tests/memory_dataset.h"
#include "platform/variant_array.h"
#include "session/connection_params.h"
#include "session/operation_manager.h"
#include "shell/startup.h"

namespace {

// Compared as a whole wherever help is expected, so a change to the shell's help text has to be
// repeated here to the letter.
const std::string kHelp =
    "Process zarvo.rdf file:\n"
    "  ridovar.exe -Host -Application -Login -Password [-OnlyLog (Y|N)]\n"
    "\n"
    "Commands:\n"
    "  con  - reconnect to server\n"
    "  xcf  - load XCF file\n"
    "  sql  - enter in SQL interactive mode, type \"exit\" to return\n"
    "  exit - exit program\n"
    "\n";

// What the fake server answers, and what it was asked.
struct FakeServer {
  // Element 0 is the reply code and element 3 the message. As the tests use them, code 1 opens the
  // result, -1 and 0 print the message, and 2 prints nothing; a reply that is no array opens the
  // result too.
  Variant Reply;
  // Owned here and not by a statement, so the same rows can be printed by several ExecSQL calls in
  // one test.
  TMemDataSet Result{nullptr};
  std::vector<std::string> Statements;
  bool Fail = false;
  // More rows served after the first ones, in batches of Batch rows with
  // the IDs NextId, NextId + 1, ...
  int Batch = 0, More = 0, NextId = 0;
  // Times the statement was told that every row will be read.
  int ReadAheads = 0;
};

// Keeps no state of its own: everything goes to the server object, which the test can still
// inspect after the shell has dropped the statement.
class FakeStatement : public IShellStatement {
 public:
  explicit FakeStatement(FakeServer& Server) : FServer(Server) {}
  // A request is an array of "EXECSQL", the statement text and a null. The checks are EXPECT
  // because ASSERT works only in functions returning void.
  Variant DataRequest(const Variant& Request) override {
    EXPECT_EQ(VarToStr(VarArrayGet(Request, {0})), "EXECSQL");
    EXPECT_TRUE(VarIsNull(VarArrayGet(Request, {2})));
    // Recorded before the failure is thrown, so a failed statement is listed as well.
    FServer.Statements.push_back(VarToStr(VarArrayGet(Request, {1})));
    if (FServer.Fail) throw Exception("connection lost");
    return FServer.Reply;
  }
  TDataSet* Open() override {
    FServer.Result.Open();
    return &FServer.Result;
  }
  // Replaces the rows in place, as a server sending the next portion would, and returns false when
  // none are left. With Batch 7 and More 53, seven full batches leave 4; the eighth serves those 4
  // and takes More to -3, which is why the test is for <= 0.
  bool NextRows() override {
    TMemDataSet& result = FServer.Result;
    if (FServer.More <= 0) return false;
    result.Rows().clear();
    for (int i = 0; i < std::min(FServer.Batch, FServer.More); ++i) result.AppendRecord({Variant(FServer.NextId++)});
    // Lowered only after the loop, whose bound depends on More.
    FServer.More -= FServer.Batch;
    // The shell reads on from the cursor, so it has to stand on the first of the new rows.
    result.First();
    return true;
  }
  void ReadAhead() override { ++FServer.ReadAheads; }

 private:
  FakeServer& FServer;
};

class ShellTest : public ::testing::Test {
 protected:
  // Fixes the console's encoding, so the expected UTF-8 texts do not depend on the locale the
  // tests run under.
  void SetUp() override { SetConsoleCodeset("UTF-8"); }
  void TearDown() override {
    SetConsole(FPrevious);
    SetConsoleCodeset("");
  }
  // Installs a console reading Input (UTF-8) and a processor on it.
  TJ3CommandProcessor& Start(const std::string& Input) {
    // str() replaces the text but leaves the stream's end-of-file flag set. A test that has read
    // to the end must call FIn.clear() before it supplies more input.
    FIn.str(Input);
    FConsole = std::make_unique<TConsole>(FIn, FOut);
    FPrevious = SetConsole(FConsole.get());
    FProcessor = std::make_unique<TJ3CommandProcessor>();
    // The session is ignored, so no connection is needed. The lambda refers to the fixture's
    // FServer, so settings changed after Start still reach the next statement.
    FProcessor->SetStatementFactory(
        [this](TJ3Session&) { return std::make_unique<FakeStatement>(FServer); });
    return *FProcessor;
  }
  std::string Output() const { return FOut.str(); }
  // A result of one integer column ID with Count rows 1..Count.
  void Numbers(int Count) {
    // Code 1 makes ExecSQL open the result and print its rows.
    FServer.Reply = VarArrayOf({Variant(1)});
    FServer.Result.AddColumn("ID", ftInteger);
    FServer.Result.Open();
    for (int i = 1; i <= Count; ++i) FServer.Result.AppendRecord({Variant(i)});
  }
  // An integer column is 11 wide and is followed by two blanks: Row(23) is nine blanks, "23", two
  // blanks. An int never prints longer than 11 characters, so the subtraction cannot wrap.
  static std::string Row(int i) {
    return std::string(11 - std::to_string(i).size(), ' ') + std::to_string(i) + "  \n";
  }
  static std::string Header() { return "         ID  \n-------------\n"; }

  // Members are destroyed in reverse order: the processor first, then the console, the streams,
  // and last the server they refer to. Keep this order when adding members.
  FakeServer FServer;
  std::istringstream FIn;
  std::ostringstream FOut;
  std::unique_ptr<TConsole> FConsole;
  TConsole* FPrevious = nullptr;
  std::unique_ptr<TJ3CommandProcessor> FProcessor;
};

// Blanks are kept, so " foo" is reported as " FOO" and does not match as a trimmed word. An empty
// answer at "XCF file:" goes back to the prompt, and the line after exit stays unread. The working
// directory must hold no zarvo.rdf, since Rdf is expected to report it as not found.
TEST_F(ShellTest, CommandLoopDispatchesUpperCasedWholeLines) {
  Start("xco\n foo\n\nhelp\n?\nxcf\n\nRdf\nexit\nnever read\n").CommandLoop();
  EXPECT_EQ(Output(),
            ">\"XCO\" command and file format is unsupported, use \"XCF\" instead\n"
            ">Unknown command:  FOO\n"
            ">Unknown command: \n" +
                (">" + kHelp) + (">" + kHelp) +
                ">XCF file:>File \"" + GetCurrentDir() + "/zarvo.rdf\" NOT FOUND!!!\n"
                ">");
}

TEST_F(ShellTest, TypedControlCharactersShowAndTravelAsQuestionMarks) {
  // An arrow key sends ESC [ A; a tab stays, being a blank to SQL.
  FServer.Reply = VarArrayOf({Variant(2)});
  // ESC, BEL and DEL each become one question mark, while the printable rest of an arrow key's
  // sequence, such as [A, stays. The first line is also upper-cased, being a command; the SQL line
  // keeps its case.
  Start("\x1b[Ax\x07\nsql\nselect\t1\x1b[D\x7f\nexit\nexit\n").CommandLoop();
  EXPECT_EQ(Output(), ">Unknown command: ?[AX?\n>SQL>SQL>>");
  ASSERT_EQ(FServer.Statements.size(), 1u);
  EXPECT_EQ(FServer.Statements[0], "select\t1?[D?");
  EXPECT_EQ(Output().find('\x1b'), std::string::npos);
}

// End of input at a prompt prints a line break to finish the prompt's line. The stream is left at
// its end, so Connect meets the same condition at its first question and gives up.
TEST_F(ShellTest, EndOfInputEndsTheLoopAndTheConnect) {
  Start("").CommandLoop();
  EXPECT_EQ(Output(), ">\n");
  FOut.str("");
  EXPECT_FALSE(FProcessor->Connect());
  EXPECT_EQ(Output(), "Host:\n");
}

TEST_F(ShellTest, PromptAsksAgainForEmptyHelpAndRefusedInput) {
  auto& shell = Start("\n?\n\xE4\xB8\xAD\nvalue\n");  // the third line holds a CJK character
  std::string value;
  ASSERT_TRUE(shell.Prompt("Host:", true, value));
  EXPECT_EQ(value, "value");
  const std::string out = Output();
  const std::string asked = "Host:value required\nHost:" + kHelp + "Host:";
  // Must be an ASSERT: the substr that follows throws if the output is shorter than the expected
  // start.
  ASSERT_EQ(out.substr(0, asked.size()), asked);
  // The refused line gets one message line, then the question again.
  const std::string refusal = out.substr(asked.size());
  // The wording of the refusal is left open. Seven characters are at least one of message plus the
  // six of "\nHost:", and the first line break must be the one before the question, so the message
  // takes exactly one line.
  ASSERT_GE(refusal.size(), 7u);
  EXPECT_EQ(refusal.substr(refusal.size() - 6), "\nHost:");
  EXPECT_EQ(refusal.find('\n'), refusal.size() - 6);
}

// Blanks at both ends of an answer survive. The answer comes back in the program's own encoding,
// hence RU around the expected text.
TEST_F(ShellTest, PromptKeepsTheLineAsTypedAndHintReplacesHelp) {
  auto& shell = Start(" Привет \n?\nx\n");
  std::string value;
  ASSERT_TRUE(shell.Prompt("", false, value));
  EXPECT_EQ(value, RU(" Привет "));
  ASSERT_TRUE(shell.Prompt("Q:", false, value, "the hint"));
  EXPECT_EQ(Output(), "Q:the hint\nQ:");
}

// Resolved is the codeset the C library settled on, the others are environment values. The first
// non-empty one of LC_ALL, LC_CTYPE and LANG decides; "UTF-8" comes back only if that one names
// UTF-8 and Resolved is something else. In the second case the empty LC_ALL is passed over and
// "utf8@euro" still counts, despite its spelling and modifier.
TEST(ShellStart, ALocaleNamedUtf8ThatIsNotInstalledStillGivesAUtf8Console) {
  const struct {
    const char *Resolved, *LcAll, *LcCtype, *Lang, *Want;
  } cases[] = {
      {"ANSI_X3.4-1968", nullptr, nullptr, "ru_RU.UTF-8", "UTF-8"},  // not installed
      {"ANSI_X3.4-1968", "", "de_DE.utf8@euro", "C", "UTF-8"},     // LC_CTYPE before LANG
      {"ANSI_X3.4-1968", "C", nullptr, "ru_RU.UTF-8", ""},         // LC_ALL wins: plain C
      {"UTF-8", nullptr, nullptr, "C.UTF-8", ""},                  // installed: nothing to do
      {"ANSI_X3.4-1968", nullptr, nullptr, "ru_RU.KOI8-R", ""},
      {"ANSI_X3.4-1968", nullptr, nullptr, nullptr, ""},
      {"ANSI_X3.4-1968", nullptr, nullptr, "UTF-8", ""},  // no codeset part
  };
  for (const auto& c : cases)
    EXPECT_EQ(UnresolvedUtf8Locale(c.Resolved, c.LcAll, c.LcCtype, c.Lang), c.Want)
        << (c.Lang ? c.Lang : "-") << " " << (c.LcCtype ? c.LcCtype : "-");
}

TEST(ShellStart, TheConsoleIsUtf8ForALocaleNamedUtf8AndLeftAloneOtherwise) {
  const char* names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
  // The flag tells an unset variable from an empty one, so both can be put back as they were. The
  // value is copied, because the pointer from getenv may not outlive a later setenv.
  std::vector<std::pair<std::string, bool>> saved;
  for (const char* n : names) {
    const char* v = std::getenv(n);
    saved.emplace_back(v ? v : "", v != nullptr);
  }
  const struct {
    const char *LcAll, *LcCtype, *Lang, *Want;
  } cases[] = {
      {"xx_NOWHERE.UTF-8", nullptr, nullptr, "UTF-8"},  // not installed
      {nullptr, nullptr, "C.utf8", "UTF-8"},            // installed
      {"", "de_DE.utf8@euro", "C", "UTF-8"},
      {"C", nullptr, "ru_RU.UTF-8", "IBM866"},  // LC_ALL wins: left as it was
      {nullptr, nullptr, "ru_RU.KOI8-R", "IBM866"},
  };
  for (const auto& c : cases) {
    // Set anew for each case as a marker: if IBM866 is still there afterwards,
    // ChooseConsoleCodeset left the console alone.
    SetConsoleCodeset("IBM866");
    const char* values[] = {c.LcAll, c.LcCtype, c.Lang};
    for (int i = 0; i < 3; ++i)
      if (values[i])
        setenv(names[i], values[i], 1);
      else
        unsetenv(names[i]);
    ChooseConsoleCodeset();
    // EXPECT and not ASSERT, so a failing case still reaches the restoring loop below and the
    // changed environment does not leak into later tests.
    EXPECT_EQ(ConsoleCodeset(), c.Want) << (c.LcAll ? c.LcAll : "-") << " " << (c.Lang ? c.Lang : "-");
  }
  for (int i = 0; i < 3; ++i)
    if (saved[i].second)
      setenv(names[i], saved[i].first.c_str(), 1);
    else
      unsetenv(names[i]);
  SetConsoleCodeset("");
}

TEST(ShellStart, TheBatchPasswordIsBlankedInTheArgumentList) {
  // Writable arrays rather than literals, because the function overwrites the argument in place.
  char prog[] = "ridovar", host[] = "-h", app[] = "-a", user[] = "-u", pass[] = "-secret";
  char* argv[] = {prog, host, app, user, pass, nullptr};
  BlankBatchPassword(5, argv);
  // Compared with an explicit length, so all seven characters of "-secret" must be zero; a C
  // string comparison would stop at the first.
  EXPECT_EQ(std::string(pass, sizeof pass - 1), std::string(sizeof pass - 1, '\0'));
  EXPECT_STREQ(user, "-u");
  char empty[] = "", other[] = "-x";
  char* interactive[] = {prog, empty, app, user, other, nullptr};
  BlankBatchPassword(5, interactive);  // not batch mode: left alone
  EXPECT_STREQ(other, "-x");
}

// The first character goes whatever it is, then blanks at the ends are trimmed, then the rest is
// cut to 100: "- spaced " becomes " spaced " and then "spaced". An empty argument stays empty.
TEST(ShellArguments, BatchArgumentsDropTheirFirstCharacterAndAreCut) {
  EXPECT_EQ(BatchArgument("-host"), "host");
  EXPECT_EQ(BatchArgument("xhost"), "host");
  EXPECT_EQ(BatchArgument("- spaced "), "spaced");
  EXPECT_EQ(BatchArgument("-"), "");
  EXPECT_EQ(BatchArgument(""), "");
  EXPECT_EQ(BatchArgument("-" + std::string(120, 'a')), std::string(100, 'a'));
}

// The last colon splits the answer, and only with text before it and nothing but digits after it,
// at least one. "a:b:5" gives host "a:b" and port "5"; "host:40a" stays whole as the host.
TEST(ShellArguments, HostAnswerMayCarryAPort) {
  struct Case {
    std::string Answer, Host, Port;
  } cases[] = {
      {"localhost", "localhost", "211"}, {"127.0.0.1:4000", "127.0.0.1", "4000"},
      {"host:", "host:", "211"},         {":4000", ":4000", "211"},
      {"host:40a", "host:40a", "211"},   {"a:b:5", "a:b", "5"},
  };
  for (const Case& c : cases) {
    // Made new for each case, so a port split off earlier cannot show up in a later one.
    TJ3ConnectionParams params;
    SplitHostPort(c.Answer, params);
    EXPECT_EQ(params.Host, c.Host) << c.Answer;
    EXPECT_EQ(params.Port, c.Port) << c.Answer;
  }
}

// Only the bare word in any case leaves the mode: " exit" with its leading blank is sent as a
// statement, and so is the empty line. Three statements thus make four SQL> prompts before "Exit"
// returns to ">".
TEST_F(ShellTest, SqlModeSendsLinesAsTypedUntilExit) {
  FServer.Reply = VarArrayOf({Variant(2)});
  Start("sql\n exit\nselect 1\n\nExit\nsql\nEXIT\nexit\n").CommandLoop();
  EXPECT_EQ(FServer.Statements, (std::vector<std::string>{" exit", "select 1", ""}));
  EXPECT_EQ(Output(), ">SQL>SQL>SQL>SQL>>SQL>>");
}

// An exception prints its message and leaves SQL mode but not the command loop, so the second
// "sql" is read as a command again. Then the input ends, and both the SQL> and the > prompt finish
// with a line break.
TEST_F(ShellTest, SqlModeEndsAtEndOfInputAndOnAnException) {
  auto& shell = Start("sql\nselect\nsql\n");
  FServer.Fail = true;
  shell.CommandLoop();
  EXPECT_EQ(Output(), ">SQL>connection lost\n>SQL>\n>\n");
}

TEST_F(ShellTest, ServerMessagesByReplyCode) {
  struct Case {
    Variant Reply;
    std::string Shown;
  } cases[] = {
      {VarArrayOf({Variant(-1), Variant(), Variant(), Variant(RU("Ошибка синтаксиса"))}),
       "Ошибка синтаксиса\n"},
      {VarArrayOf({Variant(0), Variant(), Variant(), Variant("3 rows affected")}),
       "3 rows affected\n"},
      {VarArrayOf({Variant(2), Variant(), Variant(), Variant("hidden")}), ""},
  };
  for (const Case& c : cases) {
    FOut.str("");
    FServer.Reply = c.Reply;
    // One processor serves all the cases; only the reply and the collected output change between
    // them.
    if (!FProcessor) Start("");
    FProcessor->ExecSQL("x");
    EXPECT_EQ(Output(), c.Shown);
  }
}

// The dashes cover the whole header: 6 for NAME, 30 for the blob and two blanks after each make
// 40.
TEST_F(ShellTest, ResultWithoutRowsPrintsHeaderOnlyAndNonArrayReplyOpens) {
  FServer.Reply = Variant("not an array");
  FServer.Result.AddColumn("NAME", ftString, 6);
  FServer.Result.AddColumn("DOC", ftBlob);
  Start("").ExecSQL("select");
  EXPECT_EQ(Output(), "  NAME                             DOC  \n" + std::string(40, '-') + "\n");
}

// Each kind's column is as wide as its field shows; blobs and memos 30.
TEST_F(ShellTest, ColumnsTakeTheFieldsDisplayWidth) {
  // Size is the length of a string and the scale of a ftBCD, whose width follows Precision: 12
  // digits give 13, as 8 give 9 in the next test.
  struct Case {
    TFieldType Type;
    Integer Size, Precision;
    int Width;
  } cases[] = {
      {ftString, 12, 0, 12}, {ftInteger, 0, 0, 11}, {ftSmallint, 0, 0, 6},
      {ftLargeint, 0, 0, 15}, {ftFloat, 0, 0, 10}, {ftBCD, 2, 12, 13},
      {ftDate, 0, 0, 10},     {ftDateTime, 0, 0, 18}, {ftBlob, 0, 0, 30},
      {ftMemo, 0, 0, 30},     {ftGraphic, 0, 0, 30},
  };
  for (const Case& c : cases) {
    TMemDataSet ds(nullptr);
    ds.AddColumn("X", c.Type, c.Size).Precision = c.Precision;
    ds.Open();
    EXPECT_EQ(ShellColumnWidth(*ds.Fields()->Fields(0)), c.Width) << int(c.Type);
  }
}

// A text longer than its column pushes the rest of the line to the right: "Longer name" takes 11
// places in a column of 6. A memo prints as [blob] even when null, other nulls print as blanks. A
// tab becomes a question mark here, though it is kept in typed SQL.
TEST_F(ShellTest, RowsAreRightAlignedTrimmedAndNeverCut) {
  FServer.Reply = VarArrayOf({Variant(1)});
  TMemDataSet& ds = FServer.Result;
  ds.AddColumn("NAME", ftString, 20);
  ds.AddColumn("DOC", ftMemo);
  ds.AddColumn("N", ftSmallint);
  ds.AddColumn("BORN", ftDate);
  ds.AddColumn("SUM", ftBCD, 2).Precision = 8;
  ds.Open();
  ds.AppendRecord({Variant(RU(" Иван ")), Variant("text"), Variant(7), Variant(TDateTime(45000)),
                   Variant(12.5)});
  ds.AppendRecord({Variant("Longer name"), Variant::Null(), Variant::Null(), Variant::Null(),
                   Variant::Null()});
  ds.AppendRecord({Variant("a\x1b[2J\tb"), Variant::Null(), Variant(-3), Variant::Null(),
                   Variant::Null()});
  // Narrows the column from 20 to 6, so that two of the names overflow it.
  ds.FieldByName("NAME")->SetDisplayWidth(6);
  Start("").ExecSQL("select");
  const std::string header = "  NAME                             DOC       N        BORN        SUM  ";
  EXPECT_EQ(Output(), header + "\n" + std::string(header.size(), '-') + "\n" +
                          "  Иван                          [blob]       7  15.03.2023       12,5  \n"
                          "Longer name                          [blob]                                 \n"
                          // control characters are not passed to the terminal
                          "a?[2J?b                          [blob]      -3                         \n");
}

// Each kind's edge values as cells: big, small and negative numbers and
// decimals, the ends of the calendar, times, Cyrillic and control
// characters, and a row of nulls (empty cells).
TEST_F(ShellTest, EveryKindsEdgeValuesPrintAsTheirTexts) {
  // Each pair is the text assigned to the field and the text expected in the cell. They differ
  // where printing changes the value: F2 takes 123456789012345678 and shows 1,23456789012346E17,
  // rounded to 15 digits.
  struct Column {
    const char* Name;
    TFieldType Type;
    Integer Size, Precision;
    // What is written (Russian settings) and what the cell shows, per row.
    std::pair<const char*, const char*> Rows[2];
  } columns[] = {
      {"S", ftString, 20, 0, {{" Ёлка и ель ", "Ёлка и ель"}, {"x\x7f\ty", "x??y"}}},
      // Blanks and control characters at the ends are trimmed; a full cell.
      {"S2", ftString, 6, 0, {{"\t ab\x01", "ab"}, {"abcdef", "abcdef"}}},
      {"S3", ftString, 3, 0, {{"   ", ""}, {"\x01x ", "x"}}},
      {"I", ftInteger, 0, 0, {{"-2147483648", "-2147483648"}, {"0", "0"}}},
      {"L", ftLargeint, 0, 0, {{"9223372036854775807", "9223372036854775807"}, {"-1", "-1"}}},
      {"F", ftFloat, 0, 0, {{"0,25", "0,25"}, {"-1E-5", "-1E-5"}}},
      {"F2", ftFloat, 0, 0, {{"123456789012345678", "1,23456789012346E17"}, {"0,1", "0,1"}}},
      {"F3", ftFloat, 0, 0, {{"1E20", "1E20"}, {"-7919,01", "-7919,01"}}},
      {"C", ftCurrency, 0, 0, {{"922337203685477", "922337203685477"}, {"-0,0001", "-0,0001"}}},
      {"B", ftBoolean, 0, 0, {{"True", "True"}, {"False", "False"}}},
      {"D", ftDate, 0, 0, {{"01.01.0001", "01.01.0001"}, {"31.12.9999", "31.12.9999"}}},
      {"T", ftTime, 0, 0, {{"0:00:00", "0:00:00"}, {"23:59:59", "23:59:59"}}},
      {"DT", ftDateTime, 0, 0, {{"02.02.2026 1:01:07", "02.02.2026 1:01:07"}, {"29.02.2000", "29.02.2000"}}},
      {"N", ftBCD, 2, 14, {{"999999999999,99", "999999999999,99"}, {"-0,01", "-0,01"}}},
      {"N4", ftBCD, 4, 18, {{"-99999999999999,9999", "-99999999999999,9999"}, {"0,5", "0,5"}}},
      {"X", ftFMTBcd, 6, 20, {{"-12345678901234,123456", "-12345678901234,123456"}, {"0,000001", "0,000001"}}},
      {"M", ftMemo, 0, 0, {{"memo", "[blob]"}, {"", "[blob]"}}},
  };
  FServer.Reply = VarArrayOf({Variant(1)});
  TMemDataSet& ds = FServer.Result;
  for (const Column& c : columns) ds.AddColumn(c.Name, c.Type, c.Size).Precision = c.Precision;
  ds.Open();
  // The third record is posted without assigning a field, which makes it the row of nulls.
  for (int row = 0; row < 3; ++row) {
    ds.Append();
    if (row < 2)
      for (const Column& c : columns) ds.FieldByName(c.Name)->SetAsString(RU(c.Rows[row].first));
    ds.Post();
  }
  Start("").ExecSQL("select");
  std::string expected;
  for (int row = 0; row < 3; ++row) {
    std::string line;
    for (const Column& c : columns) {
      const std::string text = row < 2 ? RU(c.Rows[row].second) : c.Type == ftMemo ? "[blob]" : "";
      // Taken from the function under test, so this test checks the texts and their alignment; the
      // widths have their own test above.
      const int width = ShellColumnWidth(*ds.FieldByName(c.Name));
      // The max keeps the unsigned subtraction from wrapping when the text is wider than its
      // column: 9223372036854775807 has 19 characters in a column of 15, so the padding is 19 - 19
      // = 0.
      line += std::string(std::max<size_t>(size_t(width), text.size()) - text.size(), ' ') + text + "  ";
    }
    // Converted only after padding: a Cyrillic letter takes two bytes in UTF-8, so padding counted
    // on the converted text would come out short.
    expected += AnsiToUtf8(line) + "\n";
  }
  const std::string output = Output();
  // Skips two line breaks, the header's and the dashes', so only the data rows are compared.
  const size_t rows = output.find('\n', output.find('\n') + 1) + 1;
  EXPECT_EQ(output.substr(rows), expected);
}

// With 23 rows the question comes after the 22nd, and N starts a new page with its own header. The
// second run finds the input used up; it prints from row 1 again and stops at the question with a
// line break.
TEST_F(ShellTest, PagingAfter22Rows) {
  std::string page;
  for (int i = 1; i <= 22; ++i) page += Row(i);
  const std::string question = "N - next; A - all; X - exit\n>";

  Numbers(23);
  Start("N\n").ExecSQL("select");
  EXPECT_EQ(Output(), Header() + page + question + Header() + Row(23));

  FOut.str("");
  FProcessor->ExecSQL("again");  // X stops at once; so does the end of input
  EXPECT_EQ(Output(), Header() + page + question + "\n");
  EXPECT_EQ(FServer.ReadAheads, 0);
}

TEST_F(ShellTest, PagingAnswers) {
  std::string page;
  for (int i = 1; i <= 22; ++i) page += Row(i);
  const std::string question = "N - next; A - all; X - exit\n>";
  Numbers(50);
  // The first run uses up two empty answers and the lower-case x, leaving A for the second.
  // Neither a single extra row nor the rest after A gets a new header.
  auto& shell = Start("\n\nx\nA\n");
  shell.ExecSQL("other");  // any other answer shows one more row and asks again
  EXPECT_EQ(Output(), Header() + page + question + Row(23) + question + Row(24) + question);

  FOut.str("");
  shell.ExecSQL("all");
  std::string rest;
  for (int i = 23; i <= 50; ++i) rest += Row(i);
  EXPECT_EQ(Output(), Header() + page + question + rest);
  // Only "A" lets the statement fetch before the rows are due.
  EXPECT_EQ(FServer.ReadAheads, 1);
}

// Rows that come in batches after the first ones print as if they had all
// been there: page ends fall where they did, whether a batch ends before,
// at or after them.
TEST_F(ShellTest, RowsInBatchesPrintAsOneResult) {
  // The unbatched run of 60 rows is the reference for all the batch sizes.
  const std::string answers = "N\n\nN\nA\n";
  Numbers(60);
  Start(answers).ExecSQL("whole");
  const std::string whole = Output();
  // 1 asks for more after each row, 11 fills a page with two batches, 22 ends exactly at the page
  // end, 23 one row past it, and 59 leaves a single row for the second batch.
  for (int batch : {1, 7, 11, 22, 23, 59}) {
    SCOPED_TRACE(batch);
    // The run before left its last batch in the data set, so the first rows have to be laid out
    // again.
    FServer.Result.Rows().clear();
    for (int i = 1; i <= batch; ++i) FServer.Result.AppendRecord({Variant(i)});
    FServer.Batch = batch;
    FServer.More = 60 - batch;
    FServer.NextId = batch + 1;
    FOut.str("");
    // Resets the stream's state flags, which str() does not touch, before the same answers are
    // supplied again.
    FIn.clear();
    FIn.str(answers);
    FProcessor->ExecSQL("batched");
    EXPECT_EQ(Output(), whole);
  }
}

// The question depends on a 23rd row existing, not on 22 having been printed. With no input given,
// a needless question would show up in the output.
TEST_F(ShellTest, Exactly22RowsNeedNoQuestion) {
  Numbers(22);
  Start("").ExecSQL("select");
  std::string page;
  for (int i = 1; i <= 22; ++i) page += Row(i);
  EXPECT_EQ(Output(), Header() + page);
}

// A step with true adds a dot, one with false does not. An empty comment leaves the dots on the
// caption's line, a new comment starts a line of its own, and repeating it only adds a dot, hence
// "part..". Stop ends the line.
TEST_F(ShellTest, ProgressShowsCaptionCommentsAndDots) {
  Start("");
  TJ3OperationManager& manager = OperationManager();
  manager.Start("A", 3, false, false, 0, "", "");
  manager.Step("", true);
  manager.Step("", true);
  manager.Step("", true);
  manager.Stop(0);
  manager.Start(RU("Импорт"), 3, false, false, 0, "", "");
  manager.Step("part", true);
  manager.Step("part", true);
  manager.Step("two", false);
  manager.Stop(0);
  EXPECT_EQ(Output(), "A...\nИмпорт\npart..\ntwo\n");
}

}  // namespace

namespace {

// The batch list of a scratch directory, worked through at ">".
TEST_F(ShellTest, RdfReportsOtherKindsAndTheEndOfInputAtTheChoiceRunsNothing) {
  const std::string previous = GetCurrentDir();
  // mkdtemp writes the chosen name over the X characters, so this has to be a writable array.
  char tmpl[] = "/tmp/zarvo-rdf-XXXXXX";
  ASSERT_TRUE(mkdtemp(tmpl));
  const std::string dir = tmpl;
  ASSERT_TRUE(SetCurrentDir(dir));
  std::ofstream(dir + "/zarvo.rdf") << "c.txt\nb.sql\n";
  std::ofstream(dir + "/c.txt") << "x";
  std::ofstream(dir + "/b.sql") << "select 1";
  std::ofstream(dir + "/a.xcf") << "x";
  Start("rdf\n").CommandLoop();
  // The first loop read to the end of input; without this the second Start would find its lines
  // unreadable.
  FIn.clear();
  Start("xcf\n" + dir + "/a.xcf\n").CommandLoop();
  EXPECT_EQ(Output(), ">RDF FileName: " + dir + "/zarvo.rdf\nUnsupported file format \"TXT\"\nOnlyLog (Y/N):\n>\n" +
                          ">XCF file:OnlyLog (Y/N):\n>\n");
  // No .rep file next to the scripts is taken as the sign that nothing was run, although b.sql and
  // a.xcf are supported kinds.
  EXPECT_FALSE(FileExists(dir + "/b.rep"));
  EXPECT_FALSE(FileExists(dir + "/a.rep"));
  // Leaves the scratch directory before it is deleted, so later tests do not run in a directory
  // that is gone.
  SetCurrentDir(previous);
  std::filesystem::remove_all(dir);
}

}  // namespace
