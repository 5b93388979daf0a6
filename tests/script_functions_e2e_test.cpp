// The core registrator's session and server functions, run by scripts under
// a session logged in to a real zarvo-appserver over loopback, checked in
// the server's data file and journal.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "documents/script_host.h"
#include "foundation/object_values.h"
#include "platform/date_time.h"
#include "platform/string_list.h"
#include "platform/tests/scratch_folder.h"
#include "platform/text.h"
#include "platform/variant_array.h"
#include "script_engine/script_xml.h"
#include "script_library/tests/script_library_fixture.h"
#include "server_process.h"
#include "server_users.h"
#include "session/session.h"

namespace {

using ::testing::HasSubstr;

// Each test runs short script functions under a logged-in session and compares what they return,
// mostly as text. SetUp prepares the script library, two users and the seed rows, in that order,
// before a test body starts. Effects on the server are then checked from outside the script:
// DataValue reads stored rows, and Journal shows which calls arrived and how many. The last test
// drives a separate script runner program against the same kind of server.
constexpr char kPassword[] = "fun-Pa55word";

// GO on its own line separates the batches. The prices 5, 12 and 20 are what the queries work on:
// a MINP of 10, like one of 6, leaves coffee and cocoa, so two rows and a sum of 32.
const char kSchema[] =
    "create table goods(id integer primary key, name varchar(60), price integer)\r\nGO\r\n"
    "insert into goods values(1, 'tea', 5), (2, 'coffee', 12), (3, 'cocoa', 20)\r\nGO\r\n"
    "insert into ss_query(LABEL, SQLTEXT) values('goods_total', "
    "'select sum(price) as TOTAL, count(*) as N from goods where price > :MINP')\r\nGO\r\n"
    "insert into ss_query(LABEL, SQLTEXT) values('goods_dear', 'select * from goods where price > :MINP')\r\nGO\r\n"
    "insert into ss_query(LABEL, SQLTEXT) values('tmp_tags', "
    "'select count(*) as N, min(TAG) as T from tmp_goods')\r\nGO\r\n"
    "insert into SS_RIGHTS values('ARC_GOODS', -3, 1), ('ARC_GOODS', -2, 0)\r\nGO\r\n"
    "insert into SS_MODULE_VERSIONS values('#7', 12, '1.12', null)\r\nGO\r\n"
    "create table if not exists SS_USER_GROUPS(USERID varchar(40), GROUPID varchar(40))\r\nGO\r\n"
    "insert into SS_USER_GROUPS values('U1', 'G_BUYERS'), ('U2', 'G_CLERKS')\r\n";

class ScriptFunctionsE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    scriptlib::StartLibrary();
    // The user ids given here must match the SS_USER_GROUPS rows in the seed script, since the
    // group checks go by them.
    AddUserToServer(Server.DatabaseFile(), "admin", kPassword,
                    {"--super-admin", "--full-name", "Anna Admin", "--user-id", "U1"});
    AddUserToServer(Server.DatabaseFile(), "clerk", kPassword, {"--full-name", "Carl Clerk", "--user-id", "U2"});
    Session = LogIn("admin");
    Session->GetInfo("MESSAGESDISABLED");  // the service tables exist from here on
    Session->ExecSQLScript(kSchema);
  }
  std::unique_ptr<TJ3Session> LogIn(const std::string& user) { return LogInToServer(Server.Port(), user, kPassword); }
  // Test's result, run in a script under Session's global script.
  Variant Run(const std::string& Source, TJ3Session* In = nullptr) {
    return scriptlib::RunIn(In ? In : Session.get(), Source);
  }
  std::string Text(const std::string& Expression) { return VarToStr(Run(scriptlib::ResultOf(Expression))); }
  size_t Invokes(const std::string& method) { return Server.Journal("invoke", method).size(); }

  // Members are destroyed in reverse order, so the session goes before the server it is connected
  // to.
  ServerProcess Server;
  std::unique_ptr<TJ3Session> Session;
};

// The intermediate form of a unit that reads ContextDoc as a value.
std::string UnitIL(const std::string& Source) {
  TJ3Script s(nullptr);
  // The unit's source mentions ContextDoc, so the name must be known for it to compile; the empty
  // value is just a placeholder for the parse.
  s.AddConst("ContextDoc", "Variant", Variant());
  s.Lines()->SetText(Source);
  TfsXMLDocument il;
  // ASSERT_TRUE can't be used in a function that returns a value, so a failed compile is recorded
  // and the function still returns.
  EXPECT_TRUE(s.Compile(false, &il)) << s.ErrorMsg;
  return il.SaveToString();
}

// Text as an SQL literal.
std::string Quoted(std::string Text) {
  // The search goes on at p + 2, past both quotes. From p + 1 it would find the second one again
  // and never finish. For example, it's becomes 'it''s'.
  for (size_t p = Text.find('\''); p != std::string::npos; p = Text.find('\'', p + 2)) Text.insert(p, 1, '\'');
  return "'" + Text + "'";
}

}  // namespace

TEST_F(ScriptFunctionsE2E, ServerVariablesInsideAndOutsideTheirRange) {
  // Calls are counted as a difference, so earlier ones don't matter.
  const size_t sets = Invokes("SetVar");
  // The value holds from 21 April to 11 May 2026, ten days either side of 1 May.
  Run("function Test: Variant;\r\nbegin\r\n"
      "  S_SetVar('V_RATE', EncodeDate(2026, 5, 1) - 10, EncodeDate(2026, 5, 1) + 10, 12);\r\n"
      "end;\r\nbegin\r\nend.");
  EXPECT_EQ(Invokes("SetVar"), sets + 1);
  EXPECT_EQ(Server.DataValue("select VARVALUE from SS_VARS where LABEL = 'V_RATE'"), "12");
  EXPECT_EQ(Text("S_GetVar('V_RATE', EncodeDate(2026, 5, 1))"), "12");
  // 21 May lies past the range, so the script's own default comes back.
  EXPECT_EQ(Text("S_GetVar('V_RATE', EncodeDate(2026, 5, 21), 'none')"), "none");
  // Without a default, a date before the range gives Null, which is tested on the value itself,
  // not on its text.
  EXPECT_TRUE(VarIsNull(Run(scriptlib::ResultOf("S_GetVar('V_RATE', EncodeDate(2026, 4, 1))"))));
}

TEST_F(ScriptFunctionsE2E, QueriesWriteOutputParametersBackAndFilesGoToTemporaryTables) {
  // MINP goes in as 10, and N comes back in the slot that held Null. The sum 12 + 20 is the
  // function's result and the count 2 is read from Vals[1].
  EXPECT_EQ(VarToStr(Run("function Test: Variant;\r\nvar Vals: Variant;\r\nbegin\r\n"
                         "  Vals := [10, Null];\r\n"
                         "  Result := VarToStr(S_Query('goods_total', ['MINP', 'N'], Vals, False));\r\n"
                         "  Result := Result + '|' + VarToStr(Vals[1]);\r\nend;\r\nbegin\r\nend.")),
            "32|2");
  const std::string file = (std::filesystem::path(Server.DatabaseFile()).parent_path() / "dear.cds").string();
  // The function returns the number of records saved: two goods cost more than 6.
  EXPECT_EQ(Text("S_SaveQueryToCDSFile('goods_dear', '" + file + "', ['MINP'], [6])"), "2");
  // Tag, query and parameters are the third to sixth arguments.
  EXPECT_EQ(Text("S_SaveCDSFileToTempST('" + file + "', 'tmp_goods', 7, 'goods_dear', ['MINP'], [6])"), "2");
  // The stored query counts the rows of the temporary table and reads their TAG, so 2/7 shows that
  // both records arrived with the tag 7.
  const Variant row = Run(scriptlib::ResultOf("S_QueryOneRow('tmp_tags', Null, Null)"));
  EXPECT_EQ(VarToStr(VarArrayGet(row, {0})) + "/" + VarToStr(VarArrayGet(row, {1})), "2/7");
  EXPECT_THAT(Server.Journal("invoke", "SaveData").back().Detail, HasSubstr("Array"));
  // One parameter name with two values is refused with an error.
  EXPECT_EQ(scriptlib::ErrorIn(Session.get(), scriptlib::ResultOf("S_SaveCDSFileToTempST('" + file +
                                                                  "', 'tmp_goods', 7, 'goods_dear', ['MINP'], "
                                                                  "[6, 7])")),
            RU("Массивы имен и значений параметров различны."));
}

TEST_F(ScriptFunctionsE2E, LocksBetweenTwoUsers) {
  auto clerk = LogIn("clerk");
  // Both users run this same script. It returns the flag, the id and the message joined by bars,
  // and the id starts as 'unset' so that a refusal that leaves it alone can be seen.
  const std::string lock =
      "function Test: Variant;\r\nvar Id, Mess: string;\r\nbegin\r\n  Id := 'unset';\r\n  Mess := '';\r\n"
      "  Result := VarToStr(S_SetLock('INVOICE#9', EncodeDate(2024, 1, 1), EncodeDate(2024, 2, 1), Id, Mess));\r\n"
      "  Result := Result + '|' + Id + '|' + Mess;\r\nend;\r\nbegin\r\nend.";
  const std::string first = VarToStr(Run(lock));
  ASSERT_EQ(first.rfind("True|", 0), 0u) << first;
  // The id starts after the five characters of "True|" and ends at the next bar; the assertion
  // above makes that offset valid.
  const std::string lockId = first.substr(5, first.find('|', 5) - 5);
  EXPECT_NE(lockId, "unset");
  // The refusal names the holder and the server's text of the lock.
  EXPECT_THAT(VarToStr(Run(lock, clerk.get())),
              ::testing::StartsWith(RU("False|unset|Пользователь: Anna Admin\r\nЗаблокировано: INVOICE#9")));
  Run("function Test: Variant;\r\nbegin\r\n  S_ClearLock('" + lockId + "');\r\nend;\r\nbegin\r\nend.");
  // The request that was refused before now succeeds, because the holder's lock was cleared by its
  // id.
  EXPECT_EQ(VarToStr(Run(lock, clerk.get())).rfind("True|", 0), 0u);
}

TEST_F(ScriptFunctionsE2E, RightsDialectUserGroupsAndOrganisation) {
  EXPECT_EQ(Text("S_CheckRight('ARC_GOODS', ACCESS_DELETE)"), "True");
  // This user was added with --super-admin, yet the answer is False, so that flag alone does not
  // grant the right.
  EXPECT_EQ(Text("S_CheckRight('ARC_GOODS', ACCESS_CHANGE)"), "False");
  EXPECT_EQ(Text("S_CheckAccess('ARC_OTHER', ACCESS_VIEW, True)"), "True");
  // Scripts are told the MSSQL dialect although the data file is SQLite.
  EXPECT_EQ(Text("S_SQLServerType"), "dstMSSQL");
  EXPECT_EQ(Text("GLUserName"), "Anna Admin");
  EXPECT_EQ(Text("GLUserID"), "U1");
  EXPECT_EQ(Text("GLUserNameByID('U2')"), "Carl Clerk");
  EXPECT_EQ(Text("GLUserInGroup('G_BUYERS')"), "True");
  EXPECT_EQ(Text("GLUserInGroup('G_CLERKS')"), "False");
  Session->ExecSQLScript(
      "create table if not exists SS_ORGS(ID varchar(40) primary key, NAME varchar(200))\r\nGO\r\n"
      "insert into SS_ORGS values('O1', 'North Ltd')");
  // The organisation's row must be stored first, because its name is expected along with its id.
  Session->SetOrg("O1", false);
  EXPECT_EQ(Text("GLOrgID + '/' + GLOrgName"), "O1/North Ltd");
}

TEST_F(ScriptFunctionsE2E, MailLogUnitsEvaluateAndModuleVersions) {
  EXPECT_EQ(Text("S_SendMail('U2', '', 'Hello', 'Body text', 2, 'inbox')"), "M1");
  EXPECT_EQ(Server.DataValue("select MES_SUBJECT || '/' || MES_IMPORTANCE || '/' || MES_MAILBOX from SS_MESSAGES"),
            "Hello/2/inbox");

  Session->SetFixedWorkDate(true);
  Session->SetWorkDate(EncodeDate(2024, 3, 15));
  // 1099511627776 is 2 to the power of 40, too big for 32 bits, so the check below shows that the
  // id is not cut on its way to the table.
  EXPECT_EQ(Text("S_AddToLog(1, 2, 3001, 'checked', 4, 1099511627776, 77)"), "0");
  EXPECT_EQ(Server.DataValue("select CODE || '|' || OBJ_OID || '|' || OBJ_ID from ss_log"), "3001|1099511627776|77");

  // The unit reads the context document it was given: its handle.
  Session->ExecSQLScript("insert into DEF_UNITS values(1000301, 'ut_calc', " +
                         Quoted(UnitIL("function Twice(X: Variant): Variant;\r\nbegin\r\n"
                                       "  Result := VarToStr(X * 2) + ' ' + VarToStr(ContextDoc);\r\nend;\r\n"
                                       "begin\r\nend.")) +
                         ", '1')");
  TStringList context;
  // The handle is put into the script's source as a number, so the object it stands for must stay
  // alive while the script runs.
  const Variant handle = ObjectToVar(&context);
  EXPECT_EQ(VarToStr(Run("function Test: Variant;\r\nvar Doc: Variant;\r\nbegin\r\n  Doc := " + VarToStr(handle) +
                         ";\r\n  Result := RunUnitFunctionParams('ut_calc', 'Twice', [20], Doc);\r\nend;\r\n"
                         "begin\r\nend.")),
            "40 " + VarToStr(handle));
  // The same unit is now named by its OID and given no context: 4 doubles to 8 and ContextDoc
  // reads as 0.
  EXPECT_EQ(Text("RunUnitFunctionParams('#1000301', 'Twice', [4])"), "8 0");
  EXPECT_EQ(Invokes("GetUnitSource"), 1u) << "the unit cache serves the second run";
  EXPECT_EQ(Text("Evaluate('2 * 3')"), "6");
  const Variant version = Run(scriptlib::ResultOf("ModuleVer('#7')"));
  // The numeric version arrives as a double, while the function below returns the text stored
  // beside it.
  EXPECT_EQ(version.VarType(), varDouble);
  EXPECT_EQ(version.AsDouble(), 12.0);
  EXPECT_EQ(Text("S_ModuleVerStr('#7')"), "1.12");
}

#ifdef ZARVO_FSRUN
// The developers' script runner logs in and runs a script file under the
// session's script; the server's journal shows the calls it made.
TEST_F(ScriptFunctionsE2E, FsrunRunsAScriptFileUnderALoggedInSession) {
  ScratchFolder dir;
  const std::string file = dir.Path() + "vars.pas";
  {
    // Binary mode keeps the line ends exactly as written.
    std::ofstream f(file, std::ios::binary);
    // 1 June 2026 falls inside the variable's range and gives "on"; 1 January 2027 is one day past
    // it and gives the default "off".
    f << "function Probe: Variant;\r\nbegin\r\n"
         "  S_SetVar('V_FS', EncodeDate(2026, 1, 1), EncodeDate(2026, 12, 31), 'on');\r\n"
         "  Result := VarToStr(S_GetVar('V_FS', EncodeDate(2026, 6, 1))) + ' ' +\r\n"
         "    VarToStr(S_GetVar('V_FS', EncodeDate(2027, 1, 1), 'off')) + ' ' + S_SQLServerType + ' ' +\r\n"
         "    VarToStr(Evaluate('2 * 3')) + ' ' + GLUserName;\r\nend;\r\nbegin\r\nend.";
  }
  const size_t sets = Invokes("SetVar"), gets = Invokes("GetVar");
  // The password goes in on standard input, not among the runner's arguments. 2>&1 adds error
  // output to the text compared, so an unexpected message fails the test.
  const std::string cmd = "printf '" + std::string(kPassword) +
                          "\\n' | " ZARVO_FSRUN " --session 127.0.0.1:" + std::to_string(Server.Port()) +
                          " --app DEMO --user admin " + file + " Probe 2>&1";
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char buf[512];
  while (fgets(buf, sizeof buf, p)) out += buf;
  // pclose waits for the command and returns a wait status, which is why the exit code is taken
  // out with the macros below.
  const int status = pclose(p);
  EXPECT_EQ(out, "on off dstMSSQL 6 Anna Admin\n");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(Invokes("SetVar"), sets + 1);
  EXPECT_EQ(Invokes("GetVar"), gets + 2);
}
#endif
