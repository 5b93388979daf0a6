// End-to-end: the configuration import against a real zarvo-appserver. The
// script runner sends "METASCRIPTEXECUTE2" with its token and logs every
// answer; the real ridovar, in a pseudo-terminal, imports the builder's
// sample exchange file ("xcf") and works through batch lists in batch mode.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "logged_in_session.h"
#include "packet_engine/blob_codec.h"
#include "packet_engine/data_stream_format.h"
#include "platform/base64.h"
#include "platform/text.h"
#include "pty_process.h"
#include "session/operation_manager.h"
#include "session/session_datasets.h"
#include "shell/config_importer.h"
#include "shell/metadata_compare.h"
#include "shell/ddl_script.h"
#include "shell_fixture.h"

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const std::string& p) {
  // Binary mode keeps CR and LF as stored, which the checks on line ends rest on. A file that
  // cannot be opened reads as an empty string, just like an empty file.
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const std::string& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

void BuildSample(const std::string& out) {
  const std::string cmd = std::string(ZARVO_XCF_BUILD) + " " + ZARVO_E2E_DATA + "/xcf/sample_modules.xml " + out;
  // A failed ASSERT returns from this helper alone; the calling test goes on with its next
  // statement.
  ASSERT_EQ(std::system(cmd.c_str()), 0);
}

// Statements on the server's data file, beside the server.
void DataSql(const ServerProcess& server, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((server.DatabaseFile() + ".data").c_str(), &db), SQLITE_OK);
  // The running server may hold a lock on the same file, so wait up to five seconds for it instead
  // of failing at once as busy.
  sqlite3_busy_timeout(db, 5000);
  char* error = nullptr;
  // One call runs a whole list of statements separated by semicolons and stops at the first that
  // fails.
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
  EXPECT_EQ(rc, SQLITE_OK) << (error ? error : "");
  // sqlite3_free takes a null pointer, so success and failure share this path.
  sqlite3_free(error);
  sqlite3_close(db);
}

std::vector<std::string> LogLines(TConfigImporter& I) {
  std::vector<std::string> lines;
  // Entries keep their order, so line i of the result belongs to GetKind(i) of the same log.
  for (Integer i = 0; i < I.OperationLog().Count(); ++i) lines.push_back(I.OperationLog().GetText(i));
  return lines;
}

// ---- the script runner --------------------------------------------------------------------

class ImportRunner : public LoggedInSession {
 protected:
  // Gives each statement six lines: a comment frame of three, the statement, a GO that ends it,
  // and an empty line. The middle line of the frame has the caption kind, which the runner is
  // expected to drop before sending.
  TDDLLines Script(const std::vector<std::string>& statements) {
    TDDLLines lines;
    for (const std::string& s : statements) {
      lines.push_back({"/*****", lkComment});
      lines.push_back({"caption", lkCaption});
      lines.push_back({"*****/", lkComment});
      lines.push_back({s, lkStatement});
      lines.push_back({"GO", lkStatement});
      lines.push_back({"", lkStatement});
    }
    return lines;
  }
};

TEST_F(ImportRunner, ModeOneSendsEveryStatementWithTheTokenAndLogsEachAnswer) {
  // The rows in SS_SWITCHES steer the answers of the test server. As the log below shows, the
  // statement on ALERT_ME is answered with an alert, and the one on SILENT is logged as a plain
  // "Error".
  Session->ExecSQLScript("create table if not exists SS_SWITCHES(NAME VARCHAR(40) PRIMARY KEY, VALUE VARCHAR(200))\r\nGO\r\n"
                         "insert into SS_SWITCHES values('METASCRIPT_ALERT', 'ALERT_ME')\r\nGO\r\n"
                         "insert into SS_SWITCHES values('METASCRIPT_NOREPLY', 'SILENT')");
  TConfigImporter importer(Session.get());
  TAdminCDS ds(nullptr, Session.get());
  std::vector<std::string> steps;
  // The hook refers to the local steps, so it is taken off again right after the run, before steps
  // goes away. A "." at the end of an entry marks a call with StepIt set.
  OperationManager().OnStep = [&](TObject*, const std::string& Comment, bool StepIt) {
    steps.push_back(Comment + (StepIt ? "." : ""));
  };
  importer.RunScript(&ds, Script({"create table [DEMO_A] (OID int)", "select * from NO_SUCH_TABLE",
                                  "create table ALERT_ME (X int)", "create table SILENT (X int)",
                                  "insert into [DEMO_A] values (7)"}),
                     1);
  OperationManager().OnStep = nullptr;
  // A statement keeps its comment frame; the captions are gone; "[" stays.
  const std::string frame = "/*****\r\n*****/\r\n";
  // The log alternates statement and answer, so the answer to statement k, counted from zero, is
  // entry 2k + 1. The refused select is k = 1 and its answer is entry 3, the alert is entry 5 and
  // the silent one is entry 7. A refusal does not stop the run: the last insert is still sent and
  // answered with OK.
  EXPECT_EQ(LogLines(importer),
            (std::vector<std::string>{frame + "create table [DEMO_A] (OID int)", "OK", frame + "select * from NO_SUCH_TABLE",
                                      "no such table: NO_SUCH_TABLE", frame + "create table ALERT_ME (X int)",
                                      "ALERT: ALERT_ME", frame + "create table SILENT (X int)", "Error",
                                      frame + "insert into [DEMO_A] values (7)", "OK"}));
  EXPECT_EQ(importer.OperationLog().GetKind(3), okError);
  EXPECT_EQ(importer.OperationLog().GetKind(5), okAlert);
  EXPECT_EQ(importer.OperationLog().GetKind(7), okError);
  // Entries 3 and 7 make two errors. The alert at entry 5 counts as a warning and not as an error.
  EXPECT_EQ(importer.ErrorCount(), 2);
  EXPECT_EQ(importer.WarningCount(), 1);
  // The total in the text is one more than the five statements, and five steps are reported, each
  // with StepIt set.
  EXPECT_EQ(steps, (std::vector<std::string>{RU("Изменение структуры (1 из 6)."), RU("Изменение структуры (2 из 6)."),
                                             RU("Изменение структуры (3 из 6)."), RU("Изменение структуры (4 из 6)."),
                                             RU("Изменение структуры (5 из 6).")}));
  const auto journal = Server.Journal("metascript");
  // The journal holds a row for each statement sent, refused ones included. The size is asserted
  // first because the next lines index into it.
  ASSERT_EQ(journal.size(), 5u);
  EXPECT_EQ(journal[0].Name, frame + "create table [DEMO_A] (OID int)");
  EXPECT_EQ(journal[0].Detail, wire::kMetaScriptTokenDefault);
  EXPECT_EQ(DataValue("select OID from DEMO_A"), "7");
  // An alert means the statement was not carried out, so its table must not exist.
  EXPECT_EQ(DataValue("select count(*) from sqlite_master where name = 'ALERT_ME'"), "0");
}

TEST_F(ImportRunner, AWrongTokenIsRefusedAndRunsNothing) {
  // The provider is a real one, so in the first request the token alone can be the cause of the
  // refusal. The second request turns this round: a good token with an unknown provider.
  const Variant provider = Call("_NewProvider");
  EXPECT_ANY_THROW(Call("AS_DataRequest", {provider, VarArrayOf({Variant("METASCRIPTEXECUTE2"),
                                                                 Variant("create table SNEAKY (X int)"),
                                                                 Variant("000000000000")})}));
  // The right token through a provider the session does not have is refused too.
  EXPECT_ANY_THROW(Call("AS_DataRequest", {Variant(AnsiToWide("NO_SUCH_PROVIDER")),
                                           VarArrayOf({Variant("METASCRIPTEXECUTE2"), Variant("create table SNEAKY (X int)"),
                                                       Variant(wire::MetaScriptToken())})}));
  // An exception alone would not show that the statement was held back, so the data file is asked
  // as well.
  EXPECT_EQ(DataValue("select count(*) from sqlite_master where name = 'SNEAKY'"), "0");
}

TEST_F(ImportRunner, SqlScriptsGoThroughExecSqlAndLogOnlySendsNothing) {
  TConfigImporter importer(Session.get());
  // The text mixes CR LF and LF on purpose; both must end a line, and the GO lines must be found
  // after either.
  const TDDLLines lines = TConfigImporter::TextLines("create table DEMO_S (X int)\r\nGO\r\ninsert into DEMO_S values (1)\nGO\n");
  // Mode 3 writes to the log without running anything, while mode 1 runs the statements. The log
  // gets four entries here: two statements and their two GO lines.
  importer.RunScriptFile(lines, 3);
  EXPECT_EQ(DataValue("select count(*) from sqlite_master where name = 'DEMO_S'"), "0");
  EXPECT_EQ(importer.OperationLog().Count(), 4);
  importer.RunScriptFile(lines, 1);
  EXPECT_EQ(DataValue("select X from DEMO_S"), "1");
  // A refused statement raises; the ones before it stay done.
  EXPECT_ANY_THROW(importer.RunScriptFile(
      TConfigImporter::TextLines("insert into DEMO_S values (2)\nGO\ninsert into NOPE values (1)\nGO\ninsert into DEMO_S values (3)"), 1));
  // The rows are 1 from the run above and 2 from before the refused statement. The insert of 3
  // comes after the refusal and is not reached.
  EXPECT_EQ(DataValue("select count(*) from DEMO_S"), "2");
  // Not an Oracle server: nothing to recompile.
  TConfigImporter other(Session.get());
  // A new importer starts with an empty log, so a count of zero shows that this call added
  // nothing.
  other.CompileAllOracle(3);
  EXPECT_EQ(other.OperationLog().Count(), 0);
}

TEST_F(ImportRunner, OnOracleTheRecompileScriptIsLoggedInLogOnlyMode) {
  Session->ExecSQLScript("create table if not exists SS_SWITCHES(NAME VARCHAR(40) PRIMARY KEY, VALUE VARCHAR(200))\r\nGO\r\n"
                         "insert into SS_SWITCHES values('DIALECT', '1')");
  // The switch is written through an open session, so a second login follows it. The assert on the
  // server type stops the test here if the dialect did not change, since the rest would then prove
  // nothing.
  Login();
  ASSERT_EQ(Session->ServerType(), dstOracle);
  TConfigImporter importer(Session.get());
  importer.CompileAllOracle(3);
  // The recompile call is listed three times, each with its GO. The empty journal below shows that
  // none of them went to the server.
  EXPECT_EQ(LogLines(importer), (std::vector<std::string>{"begin s_compileall; end;", "GO", "begin s_compileall; end;", "GO",
                                                          "begin s_compileall; end;", "GO"}));
  EXPECT_TRUE(Server.Journal("metascript").empty());
}

TEST_F(ImportRunner, ModuleBuildsComeFromDefModules) {
  // The number after "#" is matched with the OID column. A module without a row has build 0, as
  // the second check shows.
  DataSql(Server, "create table DEF_MODULES (OID integer, VERSION integer); insert into DEF_MODULES values (1000001, 9)");
  EXPECT_EQ(Session->ModuleVer("#1000001", false), 9);
  EXPECT_EQ(Session->ModuleVer("#1000002", false), 0);
}

// ---- part I: the structure ------------------------------------------------------------------

// A statement without the comment lines and empty lines of its header.
std::string WithoutFrame(const std::string& Statement) {
  size_t at = 0;
  while (at < Statement.size() && (Statement.compare(at, 2, "/*") == 0 || Statement.compare(at, 2, "\r\n") == 0)) {
    const size_t end = Statement.find("\r\n", at);
    if (end == std::string::npos) return {};
    at = end + 2;
  }
  return Statement.substr(at);
}

class StructureImport : public ImportRunner {
 protected:
  // READMETAONE names and statements, in the order the server saw them.
  std::vector<std::string> Requests(size_t From = 0) {
    std::vector<std::string> out;
    const auto journal = Server.Journal();
    // From is the size of the journal noted before an import, so a test sees just the rows added
    // since then.
    for (size_t i = From; i < journal.size(); ++i) {
      const JournalRow& row = journal[i];
      // Structure reads and sent scripts go into one list so that a test can check their order.
      // Rows of other kinds are passed over.
      if (row.Kind == "readmetaone") out.push_back("READMETAONE " + row.Name);
      else if (row.Kind == "metascript") out.push_back(WithoutFrame(row.Name));
    }
    return out;
  }
  // Imports one sample and returns the log texts. Errors and Warnings are the counts the caller
  // expects; by default an import must end with neither.
  std::vector<std::string> Import(Integer Mode, const std::string& Sample = "sample", Integer Errors = 0,
                                  Integer Warnings = 0) {
    const std::string file = Dir.Path() + "/" + Sample + ".xcf";
    // The sample is built on first use and kept in the scratch folder, so a repeated import in one
    // test reads the same file.
    if (!fs::exists(file)) {
      const std::string cmd = std::string(ZARVO_XCF_BUILD) + " " + ZARVO_E2E_DATA + "/xcf/" + Sample + "_modules.xml " + file;
      EXPECT_EQ(std::system(cmd.c_str()), 0);
    }
    TConfigImporter importer(Session.get());
    importer.ImportFile(file, Mode, nullptr, 1);
    EXPECT_EQ(importer.ErrorCount(), Errors) << Sample;
    EXPECT_EQ(importer.WarningCount(), Warnings) << Sample;
    // Refilled by each import, with Kinds[i] belonging to line i of the returned list. A second
    // import replaces the kinds of the first.
    Kinds.clear();
    for (Integer i = 0; i < importer.OperationLog().Count(); ++i) Kinds.push_back(importer.OperationLog().GetKind(i));
    return LogLines(importer);
  }
  std::vector<Byte> Kinds;
  ScratchDir Dir;
};

TEST_F(StructureImport, TheSampleIsAppliedAndASecondImportSendsNothing) {
  const auto report = Import(1);
  // The order matters as much as the text: a table is read first, then created, and its key or
  // index follows because it needs the table.
  EXPECT_EQ(Requests(),
            (std::vector<std::string>{"READMETAONE DEMO_CITIES",
                                      "create table dbo.DEMO_CITIES (\r\nOID                     int  identity \r\n"
                                      ",NAME                    varchar(100)  not null  default '-' \r\n)",
                                      "alter table DEMO_CITIES add constraint PK_DEMO_CITIES primary key clustered \r\n (OID)",
                                      "READMETAONE DEMO_STREETS",
                                      "create table dbo.DEMO_STREETS (\r\nOID                     int  not null \r\n"
                                      ",CITY_OID                int  null \r\n)",
                                      "create index IX_DEMO_STREETS_CITY on DEMO_STREETS\r\n (CITY_OID)"}));
  int oks = 0;
  for (const std::string& l : report) oks += l == "OK";
  // One OK for each of the four statements sent: two tables, one key and one index.
  EXPECT_EQ(oks, 4);
  // SQLite hands back the declared type. The type with "identity" comes back as written, while a
  // plain int is shown as INT in the check below.
  EXPECT_EQ(DataValue("select group_concat(name || ' ' || type || ' ' || \"notnull\" || ' ' || ifnull(dflt_value, '-'), '; ') "
                      "from pragma_table_info('DEMO_CITIES')"),
            "OID int  identity 0 -; NAME varchar(100) 1 '-'");
  EXPECT_EQ(DataValue("select group_concat(name || ' ' || type || ' ' || \"notnull\", '; ') "
                      "from pragma_table_info('DEMO_STREETS')"),
            "OID INT 1; CITY_OID INT 0");
  EXPECT_EQ(DataValue("select KIND || ' ' || TABLE_NAME || ' ' || FIELDS from ss_objects where NAME = 'PK_DEMO_CITIES'"),
            "PK DEMO_CITIES OID");
  EXPECT_EQ(DataValue("select count(*) from pragma_index_list('DEMO_CITIES') where name = 'PK_DEMO_CITIES' and \"unique\" = 1"),
            "1");
  // The names are loaded into a list kept outside this test, so it is emptied and filled again to
  // take in the tables just made.
  ServerObjectNames().Clear();
  LoadServerObjectNames(Session.get());
  EXPECT_EQ(ServerObjectKind("DEMO_CITIES", nullptr), 1);
  EXPECT_EQ(ServerObjectKind("DEMO_STREETS", nullptr), 1);
  EXPECT_EQ(ServerObjectKind("SS_OBJECTS", nullptr), 0);

  const size_t seen = Server.Journal().size();
  Import(1);
  // With nothing left to change, the second import still reads both tables to compare them but
  // sends no statement.
  EXPECT_EQ(Requests(seen), (std::vector<std::string>{"READMETAONE DEMO_CITIES", "READMETAONE DEMO_STREETS"}));
}

TEST_F(StructureImport, ChangesAlertsRefusalsViewsAndProcedures) {
  // Brings the tables to the state of the first sample, so that the second one finds something to
  // alter.
  Import(1);
  size_t seen = Server.Journal().size();
  // The widened NAME cannot be done here: an alert, and the items after it still go.
  // The summary lines count themselves: one error and one alert of the items.
  const auto report = Import(1, "sample2", 2, 2);
  const auto sent = Requests(seen);
  // Guards the fixed indexes below; a shorter list would be read past its end.
  ASSERT_GE(sent.size(), 4u);
  EXPECT_EQ(sent[0], "READMETAONE DEMO_CITIES");
  EXPECT_EQ(sent[1].rfind("alter table DEMO_CITIES alter column NAME ", 0), 0u) << sent[1];
  EXPECT_EQ(sent[2], "alter table DEMO_CITIES add CODE                    varchar(10)  null ");
  auto answerOf = [&](const std::string& start) -> std::pair<std::string, int> {
    // The answer is the log entry right after its statement, so the loop stops one short of the
    // end. Matching is by the start of the statement, without its header. A statement that was not
    // logged gives kind -1, which no expected pair uses.
    for (size_t i = 0; i + 1 < report.size(); ++i)
      if (WithoutFrame(report[i]).rfind(start, 0) == 0) return {report[i + 1], Kinds[i + 1]};
    return {"(not sent)", -1};
  };
  EXPECT_EQ(answerOf("alter table DEMO_CITIES alter column"),
            std::make_pair(std::string("This server cannot do \"alter column\" on a table"), int(okAlert)));
  EXPECT_EQ(answerOf("alter table DEMO_CITIES add CODE"), std::make_pair(std::string("OK"), 0));
  EXPECT_EQ(answerOf("update NO_SUCH_TABLE"), std::make_pair(std::string("no such table: NO_SUCH_TABLE"), int(okError)));
  EXPECT_EQ(DataValue("select group_concat(name, ',') from pragma_table_info('DEMO_STREETS')"), "OID,CITY_OID,STREET");
  EXPECT_EQ(DataValue("select group_concat(name, ',') from pragma_table_info('DEMO_CITIES')"), "OID,NAME,CODE");
  EXPECT_EQ(DataValue("select count(*) from pragma_index_list('DEMO_CITIES') where name = 'IX_DEMO_CITIES_CODE'"), "1");
  EXPECT_EQ(DataValue("select group_concat(name, ',') from pragma_table_info('DEMO_V')"), "OID,NAME");
  // The procedure is looked up in ss_objects, where its body is also checked after the next
  // import.
  EXPECT_EQ(DataValue("select KIND from ss_objects where NAME = 'P_DEMO'"), "P");

  seen = Server.Journal().size();
  Import(1, "sample3");
  // The changed view goes as ALTER VIEW between the SET statements, with its information comment.
  const auto third = Requests(seen);
  auto view = std::find_if(third.begin(), third.end(), [](const std::string& l) { return l.rfind("ALTER view DEMO_V ", 0) == 0; });
  ASSERT_NE(view, third.end());
  // The two SET statements are read by stepping back from the view, so it must have at least two
  // entries before it.
  ASSERT_GE(view - third.begin(), 2);
  EXPECT_EQ(*(view - 2), "SET QUOTED_IDENTIFIER OFF");
  EXPECT_EQ(*(view - 1), "SET ANSI_NULLS OFF");
  EXPECT_NE(view->find("/*ZARVO INFO: "), std::string::npos);
  EXPECT_EQ(*(view + 1), "SET QUOTED_IDENTIFIER ON");
  EXPECT_NE(std::find_if(third.begin(), third.end(), [](const std::string& l) { return l.rfind("ALTER procedure [dbo].[P_DEMO] ", 0) == 0; }),
            third.end());
  // The new body must be stored, not just sent: the text from the third sample has to be found in
  // it.
  EXPECT_NE(DataValue("select BODY from ss_objects where NAME = 'P_DEMO'").find("select 2"), std::string::npos);
  EXPECT_EQ(DataValue("select group_concat(name, ',') from pragma_table_info('DEMO_V')"), "OID,NAME,CODE");
  seen = Server.Journal().size();
  Import(1, "sample3");
  // rfind with position 0 tests whether the line starts with the text. Anything but a structure
  // read here would mean that the comparison still sees a difference after the change was applied.
  for (const std::string& l : Requests(seen)) EXPECT_EQ(l.rfind("READMETAONE ", 0), 0u) << l;
}

TEST_F(StructureImport, OnDialectOneLogOnlyListsTheOtherDDLAndTheRecompilations) {
  Session->ExecSQLScript("create table if not exists SS_SWITCHES(NAME VARCHAR(40) PRIMARY KEY, VALUE VARCHAR(200))\r\nGO\r\n"
                         "insert into SS_SWITCHES values('DIALECT', '1')");
  Login();
  ASSERT_EQ(Session->ServerType(), dstOracle);
  const auto report = Import(3);
  // In this dialect the index name carries the owner "dbo.", unlike the statement sent on the
  // default dialect. Log-only mode also splits the DDL into separate lines, so this one ends
  // before the column list.
  EXPECT_NE(std::find(report.begin(), report.end(), "create index dbo.IX_DEMO_STREETS_CITY on DEMO_STREETS"), report.end());
  EXPECT_EQ(std::count(report.begin(), report.end(), "begin s_compileall; end;"), 3);
  EXPECT_TRUE(Server.Journal("metascript").empty());
  // Nothing of that dialect runs here, even when sent.
  TConfigImporter importer(Session.get());
  TAdminCDS ds(nullptr, Session.get());
  // The script goes out in mode 1 this time. The server refuses it, which counts as one error, and
  // the table is not made.
  importer.RunScript(&ds, Script({"create table DEMO_O (X NUMBER(12,0))"}), 1);
  EXPECT_EQ(importer.ErrorCount(), 1);
  EXPECT_EQ(DataValue("select count(*) from sqlite_master where name = 'DEMO_O'"), "0");
}

TEST_F(StructureImport, LogOnlyChangesNothing) {
  // What the structure update could touch (the server makes its own tables as it goes).
  const std::string dump = "select count(*) || ' ' || ifnull(group_concat(type || ' ' || name, '; '), '') from sqlite_master "
                           "where name like 'DEMO%' or name = 'ss_objects'";
  // group_concat over no rows is null, and null joined to text is null. The ifnull in the query
  // keeps the count, so an empty file reads as "0 " with a blank at the end.
  const std::string before = DataValue(dump);
  const auto report = Import(3);
  EXPECT_EQ(DataValue(dump), before);
  EXPECT_EQ(before, "0 ");
  EXPECT_NE(std::find(report.begin(), report.end(), "create table dbo.DEMO_CITIES ("), report.end());
  // Log-only mode still has to read the structure to know what it would change, so the reads
  // appear while no script does.
  EXPECT_EQ(Requests(), (std::vector<std::string>{"READMETAONE DEMO_CITIES", "READMETAONE DEMO_STREETS"}));
  EXPECT_EQ(DataValue("select count(*) from sqlite_master where name like 'DEMO%'"), "0");
}

// ---- the shell --------------------------------------------------------------------------------

// A server with its configuration tables and the sample's city table as
// an earlier build left it: without its key, with a city to rename and one
// of the system's.
class ShellImport : public ShellAtServer {
 protected:
  ShellImport() : ShellAtServer({"--config-tables"}) {}
  void SetUp() override {
    ShellAtServer::SetUp();
    BuildSample(Dir.Path() + "/sample.xcf");
    // The sample has Alpha for 1000001 and a new city 1000002, Beta. With these two rows an import
    // therefore changes one record, adds one and deletes none; Capital, with OID 1, stays.
    DataSql(FServer, "create table DEMO_CITIES (OID int  identity, NAME varchar(100) not null default '-');"
                     "insert into DEMO_CITIES values (1, 'Capital'), (1000001, 'Alfa')");
  }
  // ridovar in batch mode, started in Dir.
  std::unique_ptr<PtyProcess> Batch(const std::string& onlyLog = "") {
    // ridovar starts in Dir, where the list and the samples lie. exec puts it in the shell's
    // place, so Wait reports its own exit code.
    std::string cmd = "cd '" + Dir.Path() + "' && exec '" + ZARVO_RIDOVAR + "' '-" + Host() + "' -demoapp -demo -" + kPassword;
    // The case of the letter counts: "-Y" asks for log only, while "-y" and "-N" both apply the
    // files. With no option at all the files are applied too.
    if (!onlyLog.empty()) cmd += " " + onlyLog;
    return std::make_unique<PtyProcess>(std::vector<std::string>{"/bin/sh", "-c", cmd});
  }
  // The batch list always goes under this name, since the command line does not mention it.
  void List(const std::string& text) { WriteFile(Dir.Path() + "/zarvo.rdf", text); }
  std::string At(const std::string& name) const { return Dir.Path() + "/" + name; }
  // The server's build of the customer module is 9; the sample's is 5.
  void ExistingDatabase() { DataSql(FServer, "insert into DEF_MODULES (OID, VERSION) values (1000001, 9)"); }
  ScratchDir Dir;
};

TEST_F(ShellImport, XcfOfTheSampleWritesTheReport) {
  PtyProcess shell({ZARVO_RIDOVAR});
  LogIn(shell);
  shell.Expect("Connected to Zarvo Application Server ");
  shell.Expect(">");
  shell.SendLine("xcf");
  shell.Expect("XCF file:");
  shell.SendLine(At("sample.xcf"));
  shell.Expect("OnlyLog (Y/N):");
  shell.SendLine("y");
  // Waiting for the next prompt at the start of a line makes sure the import is over before "exit"
  // is sent and the report is read.
  const std::string out = shell.Expect("\r\n>");
  EXPECT_NE(out.find("Processing update"), std::string::npos) << out;
  shell.SendLine("exit");
  EXPECT_EQ(shell.Wait(), 0);

  const std::string report = ReadFile(At("sample.rep"));
  std::vector<std::string> lines;
  // Splits on CR LF alone. A last line without its line end fails the assert, so a report that was
  // cut short is caught as well.
  for (size_t at = 0; at < report.size();) {
    const size_t end = report.find("\r\n", at);
    ASSERT_NE(end, std::string::npos) << "every line ends with CR LF";
    lines.push_back(report.substr(at, end - at));
    at = end + 2;
  }
  // The fixed indexes below go up to 10, so a report that is too short must stop the test here
  // with its text shown.
  ASSERT_GE(lines.size(), 14u) << report;
  EXPECT_EQ(lines[0], "CONFIGURATION UPDATE");
  EXPECT_EQ(lines[1], "  ");
  EXPECT_EQ(lines[2].rfind("  Application: = ", 0), 0u) << lines[2];
  EXPECT_NE(lines[2].find("(demoapp)  AppHost = " + Host() + " SPVer =Zarvo loopback application server"),
            std::string::npos)
      << lines[2];
  EXPECT_EQ(lines[3].rfind("  Z3 Ovodudaz ", 0), 0u) << lines[3];
  EXPECT_EQ(lines[4].rfind("  demo (", 0), 0u) << lines[4];
  EXPECT_EQ(lines[5], "  MSSQL");
  // The time stands after two blanks, so 19 characters make a line of 21. The first "." is at 2 +
  // 2 = 4 and the first "-" at 2 + 13 = 15. Layout is checked rather than the value, which differs
  // on each run.
  EXPECT_EQ(lines[6].size(), 2 + std::string("DD.MM.YYYY HH-NN-SS").size()) << lines[6];
  EXPECT_EQ(lines[6][4], '.') << lines[6];
  EXPECT_EQ(lines[6][15], '-') << lines[6];
  EXPECT_EQ(lines[7], "  Single organization configuration");
  EXPECT_EQ(lines[9], "  " + At("sample.xcf"));
  EXPECT_EQ(lines[10], "  " + std::to_string(fs::file_size(At("sample.xcf"))));
  // Part I lists the sample's DDL.
  EXPECT_NE(report.find("  create table dbo.DEMO_STREETS ("), std::string::npos) << report;
  // The last line must be the closing one, so nothing may follow it but its own line end.
  EXPECT_EQ(lines.back(), "  *** Done. ") << report;
}

// Occurrences of Text in Report.
size_t Occurrences(const std::string& Report, const std::string& Text) {
  size_t n = 0;
  // The search goes on one character after each hit, so overlapping hits would count too.
  for (size_t at = Report.find(Text); at != std::string::npos; at = Report.find(Text, at + 1)) ++n;
  return n;
}

TEST_F(ShellImport, TheSampleInLogOnlyModeThenAppliedThenAgain) {
  List("sample.xcf\r\n");
  // What the import may touch in the data file.
  const std::string state =
      "select (select group_concat(type || ' ' || name, ',') from (select * from sqlite_master where name like 'DEMO%' "
      "order by name)) || ' | ' || (select count(*) from DEF_ENUM) || ' ' || "
      "(select count(*) from DEF_ENUM_V) || ' ' || (select count(*) from DEF_METADATA) || ' ' || "
      "(select count(*) from DEF_DATA) || ' ' || (select count(*) from SS_UPDATE_LOG) || ' | ' || "
      "(select group_concat(OID || ':' || NAME, ',') from (select * from DEMO_CITIES order by OID))";
  // The state is one string made of the DEMO objects, the row counts of the configuration tables
  // and the city rows. Comparing it before and after the log-only run checks all of them at once.
  const std::string before = FServer.DataValue(state);
  const std::string sample = ReadFile(At("sample.xcf"));
  auto logOnly = Batch("-Y");
  EXPECT_EQ(logOnly->Wait(60000), 0) << logOnly->Output();
  std::string report = ReadFile(At("sample.rep"));
  EXPECT_EQ(FServer.DataValue(state), before);
  // The import must leave its input file as it found it.
  EXPECT_EQ(ReadFile(At("sample.xcf")), sample);
  EXPECT_NE(report.find("  create table dbo.DEMO_STREETS ("), std::string::npos) << report;
  EXPECT_NE(report.find("  alter table DEMO_CITIES add constraint PK_DEMO_CITIES primary key"), std::string::npos) << report;
  EXPECT_NE(report.find(RU("  New перечисление: \"City kind\"; Label=\"demo_city_kind\"; OID=\"1000100\"\r\n"
                           "   OID = \"1000100\"\r\n   LABEL = \"demo_city_kind\"\r\n")),
            std::string::npos)
      << report;
  EXPECT_NE(report.find(RU("  New описание метаданных: \"DEMO_STREETS\"")), std::string::npos) << report;
  EXPECT_NE(report.find(RU("  (Изменений:1)")), std::string::npos) << report;
  // These counts come from comparing the sample with the two cities from SetUp: Alfa is renamed,
  // Beta is new. Log-only mode reports them as if they had been applied.
  EXPECT_NE(report.find(RU("  Изменено записей в DEMO_CITIES: 1\r\n")), std::string::npos) << report;
  EXPECT_NE(report.find(RU("  Добавлено записей в DEMO_CITIES: 1\r\n")), std::string::npos) << report;
  EXPECT_NE(report.find(RU("  Удалено записей: 0\r\n")), std::string::npos) << report;
  // The lines about saving belong to the run that applies the file; their absence here is the
  // counterpart of the check after "-N".
  EXPECT_EQ(report.find(RU("Сохранение изменений")), std::string::npos) << report;
  EXPECT_NE(report.find("  *** Done. \r\n"), std::string::npos) << report;

  // The same list is run again and overwrites sample.rep, so the report is read anew.
  auto apply = Batch("-N");
  EXPECT_EQ(apply->Wait(60000), 0) << apply->Output();
  report = ReadFile(At("sample.rep"));
  EXPECT_NE(report.find("  *** Done. \r\n"), std::string::npos) << report;
  EXPECT_EQ(report.find("ERROR"), std::string::npos) << report;
  EXPECT_NE(report.find(RU("  Сохранение изменений в таблицу \"DEF_ENUM\"   OK")), std::string::npos) << report;
  EXPECT_EQ(FServer.DataValue("select count(*) from sqlite_master where name in ('DEMO_CITIES', 'DEMO_STREETS')"), "2");
  // The imported record is stamped with the OID of its module and with build 5, the build of the
  // sample.
  EXPECT_EQ(FServer.DataValue("select NAME || ' ' || MODULE_OID || ' ' || VERSION from DEF_ENUM"), "City kind 1000001 5");
  EXPECT_EQ(FServer.DataValue("select group_concat(CODE || ' ' || ENUM_TEXT || ' ' || ENUM_OID, ', ') from "
                              "(select * from DEF_ENUM_V order by CODE)"),
            "1 Capital 1000100, 2 Town 1000100");
  // Capital has kept its row, so a record of the system survives although other rows of the table
  // are updated.
  EXPECT_EQ(FServer.DataValue("select group_concat(OID || ':' || NAME, ',') from (select * from DEMO_CITIES order by OID)"),
            "1:Capital,1000001:Alpha,1000002:Beta");
  // A saved document of the class "ss_update_log" (DEF_DOC 950).
  EXPECT_EQ(FServer.DataValue("select FILE_TYPE || ' ' || SUCCESS || ' ' || DOC_OID from SS_UPDATE_LOG"), "XCF 1 950");
  // The old version is empty but not null: a null would turn its whole entry into null, and
  // group_concat leaves nulls out. The nine items are eight descriptions and one enumeration,
  // ordered by OID so that the text is stable.
  EXPECT_EQ(FServer.DataValue("select group_concat(ACTION || ' ' || CLASS_LABEL || ' ' || ITEM_OID || ' ' || "
                              "OLD_VERSION || '>' || NEW_VERSION, ', ') from (select * from SS_UPDATE_LOG_ITEM order by ITEM_OID)"),
            "2 ss_meta 1000010 >5, 2 ss_meta 1000011 >5, 2 ss_meta 1000012 >5, 2 ss_meta 1000013 >5, "
            "2 ss_meta 1000020 >5, 2 ss_meta 1000021 >5, 2 ss_meta 1000022 >5, 2 ss_meta 1000023 >5, "
            "2 ss_enum 1000100 >5");

  auto again = Batch("-N");
  EXPECT_EQ(again->Wait(60000), 0) << again->Output();
  report = ReadFile(At("sample.rep"));
  EXPECT_GE(Occurrences(report, RU("(Изменений:0)")), 4u) << report;
  // All change counts that appear must be the zero ones: if some other number were shown, the left
  // side would be larger than the right. The check before it makes sure there are such lines at
  // all.
  EXPECT_EQ(Occurrences(report, RU("(Изменений:")), Occurrences(report, RU("(Изменений:0)"))) << report;
  EXPECT_EQ(report.find("  New "), std::string::npos) << report;
  EXPECT_NE(report.find(RU("  Изменено записей в DEMO_CITIES: 0\r\n")), std::string::npos) << report;
  EXPECT_NE(report.find("  *** Done. \r\n"), std::string::npos) << report;
}

TEST_F(ShellImport, BatchListRunsEveryKindInOrderAndAsksOnce) {
  WriteFile(At("b.sql"), "create table DEMO_B (X int)\r\nGO\r\ninsert into DEMO_B values (1)\r\nGO\r\n");
  WriteFile(At("c.txt"), "text");
  fs::copy_file(At("sample.xcf"), At("a.xcf"));
  fs::copy_file(At("sample.xcf"), At("d.xcf"));
  // The unsupported file stands before d.xcf, so the report of d.xcf shows that the run goes on
  // after it. The exit code stays 0.
  List("a.xcf\r\nb.sql\r\nc.txt\r\nd.xcf\r\n");
  auto shell = Batch("-y");
  const int code = shell->Wait(60000);
  const std::string& out = shell->Output();
  EXPECT_EQ(code, 0) << out;
  EXPECT_NE(out.find("RDF FileName: " + At("zarvo.rdf") + "\r\n"), std::string::npos) << out;
  const size_t first = out.find("OnlyLog (Y/N): N\r\n");
  EXPECT_NE(first, std::string::npos) << out;
  // One answer holds for the whole list, so the question may be printed a single time for the four
  // entries.
  EXPECT_EQ(out.find("OnlyLog (Y/N)", first + 1), std::string::npos) << out;
  EXPECT_NE(out.find("Unsupported file format \"TXT\""), std::string::npos) << out;
  EXPECT_TRUE(fs::exists(At("a.rep")));
  EXPECT_TRUE(fs::exists(At("d.rep")));
  // An SQL file that is applied without a refusal leaves an empty report. The text file gets no
  // report at all.
  EXPECT_EQ(ReadFile(At("b.rep")), "");
  EXPECT_FALSE(fs::exists(At("c.rep")));
  EXPECT_EQ(FServer.DataValue("select X from DEMO_B"), "1");
}

TEST_F(ShellImport, LogOnlyBatchLogsTheSqlFileAndChangesNothing) {
  WriteFile(At("b.sql"), "create table DEMO_B (X int)\r\nGO\r\n");
  // The last entry has no line end here and must still be taken.
  List("b.sql");
  auto shell = Batch("-Y");
  EXPECT_EQ(shell->Wait(60000), 0) << shell->Output();
  EXPECT_NE(shell->Output().find("OnlyLog (Y/N): Y"), std::string::npos);
  // Report lines are indented by two blanks, and the GO lines are listed like the statements.
  EXPECT_EQ(ReadFile(At("b.rep")), "  create table DEMO_B (X int)\r\n  GO\r\n");
  EXPECT_EQ(FServer.DataValue("select count(*) from sqlite_master where name = 'DEMO_B'"), "0");
}

// Lists and SQL files written on any system: CR, LF and CR LF each end a
// line, and a name written with "\\" finds its file in a sub folder.
TEST_F(ShellImport, BatchListsAndSqlFilesOfEveryLineEnd) {
  fs::create_directory(At("sub"));
  DataSql(FServer, "create table DEMO_R (N int)");
  int rows = 0;
  for (const std::string eol : {"\r", "\n", "\r\n"}) {
    SCOPED_TRACE(eol == "\r" ? "CR" : eol == "\n" ? "LF" : "CR LF");
    // The separators are written "go" and " GO ", so case and blanks around the word must not
    // matter either.
    WriteFile(At("sub/b.sql"), "insert into DEMO_R values (1)" + eol + "go" + eol + "insert into DEMO_R values (2)" + eol +
                                   " GO " + eol);
    // Reports from the round before are removed, so a run that writes none cannot pass on an old
    // one.
    fs::remove(At("sub/b.rep"));
    fs::remove(At("a.rep"));
    fs::copy_file(At("sample.xcf"), At("a.xcf"), fs::copy_options::overwrite_existing);
    List("sub\\b.sql" + eol + "a.xcf" + eol);
    auto shell = Batch("-y");
    EXPECT_EQ(shell->Wait(60000), 0) << shell->Output();
    EXPECT_EQ(shell->Output().find("NOT FOUND"), std::string::npos) << shell->Output();
    // Two statements, each on its own.
    rows += 2;
    EXPECT_EQ(FServer.DataValue("select count(*) from DEMO_R"), std::to_string(rows));
    EXPECT_EQ(ReadFile(At("sub/b.rep")), "");
    EXPECT_NE(ReadFile(At("a.rep")).find("  *** Done. \r\n"), std::string::npos) << ReadFile(At("a.rep"));
  }
  // In log-only mode the report shows the file's lines one by one.
  WriteFile(At("sub/b.sql"), "insert into DEMO_R values (3)\rGO\r");
  List("sub\\b.sql\r");
  auto logOnly = Batch("-Y");
  EXPECT_EQ(logOnly->Wait(60000), 0) << logOnly->Output();
  EXPECT_EQ(ReadFile(At("sub/b.rep")), "  insert into DEMO_R values (3)\r\n  GO\r\n");
  // The third insert was logged but not run, so the count is still 6.
  EXPECT_EQ(FServer.DataValue("select count(*) from DEMO_R"), std::to_string(rows));
}

TEST_F(ShellImport, MissingEntriesAndFailingStatementsEndTheRun) {
  struct Case {
    const char* list;
    // An empty line in the middle of the list is taken as an entry with an empty name, so the path
    // reported as missing is the folder itself with its slash.
    std::string notFound;
  } cases[] = {{"b.sql\nmissing.xcf\nc.sql\n", At("missing.xcf")}, {"b.sql\n\nc.sql\n", At("")}};
  WriteFile(At("b.sql"), "select 1\r\n");
  WriteFile(At("c.sql"), "create table DEMO_C (X int)\r\n");
  for (const Case& c : cases) {
    List(c.list);
    auto shell = Batch();
    // A missing entry ends the run with code 3, and c.sql after it is not reached. A missing list,
    // tested below, ends the same way.
    EXPECT_EQ(shell->Wait(60000), 3) << shell->Output();
    EXPECT_NE(shell->Output().find("File \"" + c.notFound + "\" NOT FOUND!!!"), std::string::npos) << shell->Output();
    EXPECT_EQ(FServer.DataValue("select count(*) from sqlite_master where name = 'DEMO_C'"), "0");
  }
  fs::remove(At("zarvo.rdf"));
  auto none = Batch();
  EXPECT_EQ(none->Wait(60000), 3);
  EXPECT_NE(none->Output().find("File \"" + At("zarvo.rdf") + "\" NOT FOUND!!!"), std::string::npos);

  // A report left by the runs above would spoil the check that a failing file leaves none.
  fs::remove(At("b.rep"));
  WriteFile(At("b.sql"), "create table DEMO_E (X int)\nGO\ninsert into NOPE values (1)\nGO\ncreate table DEMO_F (X int)\n");
  List("b.sql\nc.sql\n");
  auto failing = Batch();
  // A refused statement gives code 1, unlike the 3 for a missing file. What ran before it stays:
  // DEMO_E exists, while DEMO_F and the next file of the list are not reached.
  EXPECT_EQ(failing->Wait(60000), 1) << failing->Output();
  EXPECT_NE(failing->Output().find("no such table: NOPE"), std::string::npos) << failing->Output();
  EXPECT_FALSE(fs::exists(At("b.rep")));
  EXPECT_EQ(FServer.DataValue("select count(*) from sqlite_master where name = 'DEMO_E'"), "1");
  EXPECT_EQ(FServer.DataValue("select count(*) from sqlite_master where name = 'DEMO_F'"), "0");
  EXPECT_EQ(FServer.DataValue("select count(*) from sqlite_master where name = 'DEMO_C'"), "0");
}

TEST_F(ShellImport, AnOlderBuildIsAskedInBatchModeAndNoCancels) {
  // Build 9 on the server is newer than build 5 in the sample, which makes the shell ask even
  // though it runs from a list.
  ExistingDatabase();
  List("sample.xcf\n");
  for (const char* answer : {"n", ""}) {
    auto shell = Batch();
    // Waits for the question, so that the answer is not sent before the shell is reading.
    shell->Expect("(Y/N):");
    // The empty string stands for end of input, which must count as a no just like "n".
    if (*answer) shell->SendLine(answer);
    else shell->SendEof();
    EXPECT_EQ(shell->Wait(60000), 3) << shell->Output();
    const std::string report = ReadFile(At("sample.rep"));
    EXPECT_NE(report.find("  *** Canceled. \r\n"), std::string::npos) << report;
    EXPECT_EQ(report.find("*** Done"), std::string::npos) << report;
  }
}

TEST_F(ShellImport, AFileThatIsNoPacketLeavesTheCriticalError) {
  WriteFile(At("bad.xcf"), "this is no packet");
  List("bad.xcf\nsample.xcf\n");
  auto shell = Batch();
  EXPECT_EQ(shell->Wait(60000), 1) << shell->Output();
  const std::string report = ReadFile(At("bad.rep"));
  // The error is the very first line, since the file could not be read far enough for the usual
  // heading. The run ends with code 1 and does not go on to sample.xcf.
  EXPECT_EQ(report.rfind("  ERROR: CRITICAL ERROR: ", 0), 0u) << report;
  EXPECT_EQ(report.find("CONFIGURATION UPDATE"), std::string::npos) << report;
  EXPECT_FALSE(fs::exists(At("sample.rep")));
}

// A damaged table blob (a bad check value, a packet of version 5) after the
// structure part and the first tables stops the import before anything
// reached the server: the report ends with the critical error that names the
// table and the module, in both modes.
TEST_F(ShellImport, ADamagedLaterTableLeavesTheServerUntouched) {
  const std::string data = std::string(ZARVO_E2E_DATA) + "/xcf/";
  // The rewritten modules file is built from the scratch folder, so the files it refers to with
  // "@" are copied beside it. sample_enum_v.xml is not among them because its reference is
  // replaced by the damaged bytes.
  for (const char* name : {"sample_metadata.xml", "sample_enum.xml", "sample_data.xml", "sample_cities.xml"})
    if (fs::exists(data + name)) fs::copy_file(data + name, At(name), fs::copy_options::overwrite_existing);
  // Both errors must name the place in the same words, so the text is shared by the two cases.
  const std::string where = RU("(таблица DEF_ENUM_V, модуль Customer (OID 1000001)): ");
  // DEF_ENUM_V as the file stores it, damaged.
  struct Case {
    const char* name;
    std::string stored, error;
  } cases[] = {
      {"bad zlib check", [&] {
         std::string z = CompressBlob(ReadFile(data + "sample_enum_v.xml"));
         // The stream ends with its check value. An exclusive or with a number other than zero
         // always changes the byte, so the data still unpacks and the check at the end fails.
         z.back() ^= 0x5A;
         return z;
       }(), RU("Сжатые данные повреждены ") + where + "zlib: incorrect data check"},
      {"version 5", CompressBlob(std::string(dsstream::kHeaderText) + std::string("\x05\0\0\0\0\0", 6)),
       RU("Пакет данных не читается ") + where + "Mismatch in datapacket"},
  };
  const std::string state =
      "select (select group_concat(name, ',') from (select * from sqlite_master where name like 'DEMO%' order by name)) "
      "|| ' | ' || (select count(*) from DEF_ENUM) || ' ' || (select count(*) from DEF_METADATA) || ' ' || "
      "(select count(*) from DEF_DATA) || ' ' || (select count(*) from SS_UPDATE_LOG)";
  const std::string before = FServer.DataValue(state);
  for (const Case& c : cases) {
    std::string modules = ReadFile(data + "sample_modules.xml");
    const std::string ref = "\"@sample_enum_v.xml\"";
    ASSERT_NE(modules.find(ref), std::string::npos);
    // The damaged bytes get one more, intact layer of compression and Base64. The builder can
    // therefore pack them as usual, and the damage shows up when the import unpacks the stored
    // blob.
    modules.replace(modules.find(ref), ref.size(), "\"" + Base64Encode(CompressBlob(c.stored)) + "\"");
    WriteFile(At("damaged_modules.xml"), modules);
    const std::string cmd = std::string(ZARVO_XCF_BUILD) + " " + At("damaged_modules.xml") + " " + At("damaged.xcf");
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    List("damaged.xcf\r\n");
    // Log-only mode must find the damage as well, so both modes have to give the same exit code
    // and the same last line.
    for (const char* onlyLog : {"-Y", ""}) {
      SCOPED_TRACE(std::string(c.name) + (*onlyLog ? ", log only" : ", applied"));
      auto shell = Batch(onlyLog);
      EXPECT_EQ(shell->Wait(60000), 1) << shell->Output();
      const std::string report = ReadFile(At("damaged.rep"));
      // The report ends with the critical error (and the blank line after it).
      const std::string last = "\r\n  ERROR: CRITICAL ERROR: " + c.error;
      // Trailing line ends and blanks are cut so that the error can be compared with the very end
      // of the text. An all-blank report becomes empty and fails the length check that follows.
      const std::string text = report.substr(0, report.find_last_not_of("\r\n ") + 1);
      ASSERT_GE(text.size(), last.size()) << report;
      EXPECT_EQ(text.substr(text.size() - last.size()), last) << report;
      // The text "I. " is also contained in "II. " and "III. ", so this one search rules out those
      // headings too.
      EXPECT_EQ(report.find("I. "), std::string::npos) << report;
      EXPECT_EQ(FServer.DataValue(state), before);
    }
  }
  // The file undamaged changes what the state reads.
  List("sample.xcf\r\n");
  EXPECT_EQ(Batch()->Wait(60000), 0);
  EXPECT_NE(FServer.DataValue(state), before);
}

}  // namespace
