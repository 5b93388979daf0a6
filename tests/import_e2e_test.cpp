// End-to-end: the configuration import against a real zarvo-appserver. The
// script runner sends "METASCRIPTEXECUTE2" with its token and logs every
// answer; the real ridovar, in a pseudo-terminal, imports the builder's
// sample exchange file ("xcf") and works through batch lists in batch mode.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "logged_in_session.h"
#include "platform/text.h"
#include "pty_process.h"
#include "session/operation_manager.h"
#include "session/session_datasets.h"
#include "shell/config_importer.h"
#include "shell/ddl_script.h"
#include "shell_fixture.h"

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const std::string& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

void BuildSample(const std::string& out) {
  const std::string cmd = std::string(ZARVO_XCF_BUILD) + " " + ZARVO_E2E_DATA + "/xcf/sample_modules.xml " + out;
  ASSERT_EQ(std::system(cmd.c_str()), 0);
}

// Statements on the server's data file, beside the server.
void DataSql(const ServerProcess& server, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((server.DatabaseFile() + ".data").c_str(), &db), SQLITE_OK);
  sqlite3_busy_timeout(db, 5000);
  char* error = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
  EXPECT_EQ(rc, SQLITE_OK) << (error ? error : "");
  sqlite3_free(error);
  sqlite3_close(db);
}

std::vector<std::string> LogLines(TConfigImporter& I) {
  std::vector<std::string> lines;
  for (Integer i = 0; i < I.OperationLog().Count(); ++i) lines.push_back(I.OperationLog().GetText(i));
  return lines;
}

// ---- the script runner --------------------------------------------------------------------

class ImportRunner : public LoggedInSession {
 protected:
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
  Session->ExecSQLScript("create table if not exists SS_SWITCHES(NAME VARCHAR(40) PRIMARY KEY, VALUE VARCHAR(200))\r\nGO\r\n"
                         "insert into SS_SWITCHES values('METASCRIPT_ALERT', 'ALERT_ME')\r\nGO\r\n"
                         "insert into SS_SWITCHES values('METASCRIPT_NOREPLY', 'SILENT')");
  TConfigImporter importer(Session.get());
  TAdminCDS ds(nullptr, Session.get());
  std::vector<std::string> steps;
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
  EXPECT_EQ(LogLines(importer),
            (std::vector<std::string>{frame + "create table [DEMO_A] (OID int)", "OK", frame + "select * from NO_SUCH_TABLE",
                                      "no such table: NO_SUCH_TABLE", frame + "create table ALERT_ME (X int)",
                                      "ALERT: ALERT_ME", frame + "create table SILENT (X int)", "Error",
                                      frame + "insert into [DEMO_A] values (7)", "OK"}));
  EXPECT_EQ(importer.OperationLog().GetKind(3), okError);
  EXPECT_EQ(importer.OperationLog().GetKind(5), okAlert);
  EXPECT_EQ(importer.OperationLog().GetKind(7), okError);
  EXPECT_EQ(importer.ErrorCount(), 2);
  EXPECT_EQ(importer.WarningCount(), 1);
  EXPECT_EQ(steps, (std::vector<std::string>{RU("Изменение структуры (1 из 6)."), RU("Изменение структуры (2 из 6)."),
                                             RU("Изменение структуры (3 из 6)."), RU("Изменение структуры (4 из 6)."),
                                             RU("Изменение структуры (5 из 6).")}));
  const auto journal = Server.Journal("metascript");
  ASSERT_EQ(journal.size(), 5u);
  EXPECT_EQ(journal[0].Name, frame + "create table [DEMO_A] (OID int)");
  EXPECT_EQ(journal[0].Detail, wire::kMetaScriptTokenDefault);
  EXPECT_EQ(DataValue("select OID from DEMO_A"), "7");
  EXPECT_EQ(DataValue("select count(*) from sqlite_master where name = 'ALERT_ME'"), "0");
}

TEST_F(ImportRunner, AWrongTokenIsRefusedAndRunsNothing) {
  const Variant provider = Call("_NewProvider");
  EXPECT_ANY_THROW(Call("AS_DataRequest", {provider, VarArrayOf({Variant("METASCRIPTEXECUTE2"),
                                                                 Variant("create table SNEAKY (X int)"),
                                                                 Variant("000000000000")})}));
  // The right token through a provider the session does not have is refused too.
  EXPECT_ANY_THROW(Call("AS_DataRequest", {Variant(AnsiToWide("NO_SUCH_PROVIDER")),
                                           VarArrayOf({Variant("METASCRIPTEXECUTE2"), Variant("create table SNEAKY (X int)"),
                                                       Variant(wire::MetaScriptToken())})}));
  EXPECT_EQ(DataValue("select count(*) from sqlite_master where name = 'SNEAKY'"), "0");
}

TEST_F(ImportRunner, SqlScriptsGoThroughExecSqlAndLogOnlySendsNothing) {
  TConfigImporter importer(Session.get());
  const TDDLLines lines = TConfigImporter::TextLines("create table DEMO_S (X int)\r\nGO\r\ninsert into DEMO_S values (1)\nGO\n");
  importer.RunScriptFile(lines, 3);
  EXPECT_EQ(DataValue("select count(*) from sqlite_master where name = 'DEMO_S'"), "0");
  EXPECT_EQ(importer.OperationLog().Count(), 4);
  importer.RunScriptFile(lines, 1);
  EXPECT_EQ(DataValue("select X from DEMO_S"), "1");
  // A refused statement raises; the ones before it stay done.
  EXPECT_ANY_THROW(importer.RunScriptFile(
      TConfigImporter::TextLines("insert into DEMO_S values (2)\nGO\ninsert into NOPE values (1)\nGO\ninsert into DEMO_S values (3)"), 1));
  EXPECT_EQ(DataValue("select count(*) from DEMO_S"), "2");
  // Not an Oracle server: nothing to recompile.
  TConfigImporter other(Session.get());
  other.CompileAllOracle(3);
  EXPECT_EQ(other.OperationLog().Count(), 0);
}

TEST_F(ImportRunner, OnOracleTheRecompileScriptIsLoggedInLogOnlyMode) {
  Session->ExecSQLScript("create table if not exists SS_SWITCHES(NAME VARCHAR(40) PRIMARY KEY, VALUE VARCHAR(200))\r\nGO\r\n"
                         "insert into SS_SWITCHES values('DIALECT', '1')");
  Login();
  ASSERT_EQ(Session->ServerType(), dstOracle);
  TConfigImporter importer(Session.get());
  importer.CompileAllOracle(3);
  EXPECT_EQ(LogLines(importer), (std::vector<std::string>{"begin s_compileall; end;", "GO", "begin s_compileall; end;", "GO",
                                                          "begin s_compileall; end;", "GO"}));
  EXPECT_TRUE(Server.Journal("metascript").empty());
}

TEST_F(ImportRunner, ModuleBuildsComeFromDefModules) {
  DataSql(Server, "create table DEF_MODULES (OID integer, VERSION integer); insert into DEF_MODULES values (1000001, 9)");
  EXPECT_EQ(Session->ModuleVer("#1000001", false), 9);
  EXPECT_EQ(Session->ModuleVer("#1000002", false), 0);
}

// ---- the shell --------------------------------------------------------------------------------

class ShellImport : public ShellAtServer {
 protected:
  void SetUp() override {
    ShellAtServer::SetUp();
    BuildSample(Dir.Path() + "/sample.xcf");
  }
  // ridovar in batch mode, started in Dir.
  std::unique_ptr<PtyProcess> Batch(const std::string& onlyLog = "") {
    std::string cmd = "cd '" + Dir.Path() + "' && exec '" + ZARVO_RIDOVAR + "' '-" + Host() + "' -demoapp -demo -" + kPassword;
    if (!onlyLog.empty()) cmd += " " + onlyLog;
    return std::make_unique<PtyProcess>(std::vector<std::string>{"/bin/sh", "-c", cmd});
  }
  void List(const std::string& text) { WriteFile(Dir.Path() + "/zarvo.rdf", text); }
  std::string At(const std::string& name) const { return Dir.Path() + "/" + name; }
  // The server's build of the customer module is 9; the sample's is 5.
  void ExistingDatabase() {
    DataSql(FServer, "create table DEF_METADATA (OID integer); create table DEF_DOC (OID integer);"
                     "create table DEF_MODULES (OID integer, VERSION integer); insert into DEF_MODULES values (1000001, 9)");
  }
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
  const std::string out = shell.Expect("\r\n>");
  EXPECT_NE(out.find("Processing update"), std::string::npos) << out;
  shell.SendLine("exit");
  EXPECT_EQ(shell.Wait(), 0);

  const std::string report = ReadFile(At("sample.rep"));
  std::vector<std::string> lines;
  for (size_t at = 0; at < report.size();) {
    const size_t end = report.find("\r\n", at);
    ASSERT_NE(end, std::string::npos) << "every line ends with CR LF";
    lines.push_back(report.substr(at, end - at));
    at = end + 2;
  }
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
  EXPECT_EQ(lines[6].size(), 2 + std::string("DD.MM.YYYY HH-NN-SS").size()) << lines[6];
  EXPECT_EQ(lines[6][4], '.') << lines[6];
  EXPECT_EQ(lines[6][15], '-') << lines[6];
  EXPECT_EQ(lines[7], "  Single organization configuration");
  EXPECT_EQ(lines[9], "  " + At("sample.xcf"));
  EXPECT_EQ(lines[10], "  " + std::to_string(fs::file_size(At("sample.xcf"))));
  // The parts are not in this build: each is an error, and the summary counts them.
  EXPECT_NE(report.find("  ERROR: I. DATABASE STRUCTURE UPDATE: not available in this build"), std::string::npos);
  EXPECT_EQ(lines.back(), "  ERROR: *** Done with errors. Errors count: 3");
}

TEST_F(ShellImport, BatchListRunsEveryKindInOrderAndAsksOnce) {
  WriteFile(At("b.sql"), "create table DEMO_B (X int)\r\nGO\r\ninsert into DEMO_B values (1)\r\nGO\r\n");
  WriteFile(At("c.txt"), "text");
  fs::copy_file(At("sample.xcf"), At("a.xcf"));
  fs::copy_file(At("sample.xcf"), At("d.xcf"));
  List("a.xcf\r\nb.sql\r\nc.txt\r\nd.xcf\r\n");
  auto shell = Batch("-y");
  const int code = shell->Wait(60000);
  const std::string& out = shell->Output();
  EXPECT_EQ(code, 3) << out;  // the imports counted errors
  EXPECT_NE(out.find("RDF FileName: " + At("zarvo.rdf") + "\r\n"), std::string::npos) << out;
  const size_t first = out.find("OnlyLog (Y/N): N\r\n");
  EXPECT_NE(first, std::string::npos) << out;
  EXPECT_EQ(out.find("OnlyLog (Y/N)", first + 1), std::string::npos) << out;
  EXPECT_NE(out.find("Unsupported file format \"TXT\""), std::string::npos) << out;
  EXPECT_TRUE(fs::exists(At("a.rep")));
  EXPECT_TRUE(fs::exists(At("d.rep")));
  EXPECT_EQ(ReadFile(At("b.rep")), "");
  EXPECT_FALSE(fs::exists(At("c.rep")));
  EXPECT_EQ(FServer.DataValue("select X from DEMO_B"), "1");
}

TEST_F(ShellImport, LogOnlyBatchLogsTheSqlFileAndChangesNothing) {
  WriteFile(At("b.sql"), "create table DEMO_B (X int)\r\nGO\r\n");
  List("b.sql");
  auto shell = Batch("-Y");
  EXPECT_EQ(shell->Wait(60000), 0) << shell->Output();
  EXPECT_NE(shell->Output().find("OnlyLog (Y/N): Y"), std::string::npos);
  EXPECT_EQ(ReadFile(At("b.rep")), "  create table DEMO_B (X int)\r\n  GO\r\n");
  EXPECT_EQ(FServer.DataValue("select count(*) from sqlite_master where name = 'DEMO_B'"), "0");
}

TEST_F(ShellImport, MissingEntriesAndFailingStatementsEndTheRun) {
  struct Case {
    const char* list;
    std::string notFound;
  } cases[] = {{"b.sql\nmissing.xcf\nc.sql\n", At("missing.xcf")}, {"b.sql\n\nc.sql\n", At("")}};
  WriteFile(At("b.sql"), "select 1\r\n");
  WriteFile(At("c.sql"), "create table DEMO_C (X int)\r\n");
  for (const Case& c : cases) {
    List(c.list);
    auto shell = Batch();
    EXPECT_EQ(shell->Wait(60000), 3) << shell->Output();
    EXPECT_NE(shell->Output().find("File \"" + c.notFound + "\" NOT FOUND!!!"), std::string::npos) << shell->Output();
    EXPECT_EQ(FServer.DataValue("select count(*) from sqlite_master where name = 'DEMO_C'"), "0");
  }
  fs::remove(At("zarvo.rdf"));
  auto none = Batch();
  EXPECT_EQ(none->Wait(60000), 3);
  EXPECT_NE(none->Output().find("File \"" + At("zarvo.rdf") + "\" NOT FOUND!!!"), std::string::npos);

  fs::remove(At("b.rep"));
  WriteFile(At("b.sql"), "create table DEMO_E (X int)\nGO\ninsert into NOPE values (1)\nGO\ncreate table DEMO_F (X int)\n");
  List("b.sql\nc.sql\n");
  auto failing = Batch();
  EXPECT_EQ(failing->Wait(60000), 1) << failing->Output();
  EXPECT_NE(failing->Output().find("no such table: NOPE"), std::string::npos) << failing->Output();
  EXPECT_FALSE(fs::exists(At("b.rep")));
  EXPECT_EQ(FServer.DataValue("select count(*) from sqlite_master where name = 'DEMO_E'"), "1");
  EXPECT_EQ(FServer.DataValue("select count(*) from sqlite_master where name = 'DEMO_F'"), "0");
  EXPECT_EQ(FServer.DataValue("select count(*) from sqlite_master where name = 'DEMO_C'"), "0");
}

TEST_F(ShellImport, AnOlderBuildIsAskedInBatchModeAndNoCancels) {
  ExistingDatabase();
  List("sample.xcf\n");
  for (const char* answer : {"n", ""}) {
    auto shell = Batch();
    shell->Expect("(Y/N):");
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
  EXPECT_EQ(report.rfind("  ERROR: CRITICAL ERROR: ", 0), 0u) << report;
  EXPECT_EQ(report.find("CONFIGURATION UPDATE"), std::string::npos) << report;
  EXPECT_FALSE(fs::exists(At("sample.rep")));
}

}  // namespace
