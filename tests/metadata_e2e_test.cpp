// The metadata model against a real zarvo-appserver over loopback: the
// server's table and view names ("TABLESANDVIEWS") that decide the
// multi-organisation names, the session's multi-organisation mode (a
// DEF_VARS_V view) in the generated script, the default constraint's name
// asked of the server, and the user's name in the information comment.
#include <gtest/gtest.h>

#include <memory>

#include "platform/date_time.h"
#include "platform/tests/error_of.h"
#include "platform/text.h"
#include "platform/variant_array.h"
#include "platform/version.h"
#include "server_process.h"
#include "server_users.h"
#include "session/session.h"
#include "shell/ddl_script.h"
#include "shell/metadata_compare.h"
#include "shell/tests/metadata_rows.h"
#include "transport/login_response.h"
#include "transport/wire_constants.h"

namespace {

// Builds a file model and a server model from hand-written rows, compares them and checks the
// script generated from the result, with a live server answering for its own object names. A test
// first creates the tables or views it needs with ExecSQLScript, then calls Compare, then
// GenerateScript on File, and Statements cuts the output down to what is asserted. The
// multi-organisation mode belongs to the session, so a test that switches it on must log in again
// and rebuild the models.
constexpr char kPassword[] = "m3ta-Pa55";
const TDateTime kNow = EncodeDateTime(2026, 3, 5, 14, 7, 9, 0);

class MetadataE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterDataSetClasses();
    InitPacketEngine();
    // The full name holds a comment terminator on purpose: the last test expects it split as "*
    // /", because copied unchanged it would end the information comment early. The account must
    // exist before LogIn uses it.
    AddUserToServer(Server.DatabaseFile(), "admin", kPassword, {"--super-admin", "--full-name", "Anna */ Admin"});
    Session = LogIn();
  }
  // The names are reached through a function and not held by the fixture, so without this they
  // could leak into the next test of the same process.
  void TearDown() override { ServerObjectNames().Clear(); }

  // Connects, fetches a challenge, which comes either alone or as the first element of an array,
  // and answers it with a response computed from the password. Assigning the result to Session
  // destroys the previous session, whose pointer File and Srv were built with; call Compare again
  // before using them.
  std::unique_ptr<TJ3Session> LogIn() {
    TJ3ConnectionParams p;
    p.Host = "127.0.0.1";
    p.Port = std::to_string(Server.Port());
    p.AppCode = "DEMO";
    p.UserName = "admin";
    auto s = std::make_unique<TJ3Session>(nullptr);
    s->Connect(p, false);
    const Variant reply = s->PreLoginStep(Variant("admin"), Variant("pc"), Variant("DEMO"), false, wire::kClientAppId);
    const Variant challenge = VarIsArray(reply) ? VarArrayGet(reply, {0}) : reply;
    s->LoginStep(Variant("admin"), MakeLoginResponse(VarToStr(challenge), kPassword, false), Variant("pc"),
                 Variant(ZARVO_VERSION_TEXT), false);
    return s;
  }

  // A file model and a server model of the session, the file one compared.
  void Compare(const std::vector<MDRow>& fileRows, const std::vector<MDRow>& serverRows) {
    File = std::make_unique<TMetadata>(nullptr, Session.get());
    Srv = std::make_unique<TMetadata>(nullptr, Session.get());
    auto f = MetadataDataSet(fileRows);
    auto s = MetadataDataSet(serverRows);
    File->LoadFromDataSet(f.get(), nullptr);
    Srv->LoadFromDataSet(s.get(), nullptr);
    // A fixed clock makes the time in the information comment predictable.
    File->Clock = [] { return kNow; };
    File->CompareWith(Srv.get(), dstMSSQL, false, nullptr, false);
  }

  // Keeps the texts of kind 3 in their order and drops empty lines and the GO separators, so
  // expected lists hold statements only.
  std::vector<std::string> Statements(const TDDLLines& lines) {
    std::vector<std::string> out;
    for (const auto& l : lines)
      if (l.Kind == 3 && !l.Text.empty() && l.Text != "GO") out.push_back(l.Text);
    return out;
  }

  // Destruction runs in reverse order: the models go first, then the session they were given, and
  // the server last. Keep this order when adding members.
  ServerProcess Server;
  std::unique_ptr<TJ3Session> Session;
  std::unique_ptr<TMetadata> File, Srv;
};

}  // namespace

TEST_F(MetadataE2E, TheServersNamesDecideTheMultiOrganisationNames) {
  Session->ExecSQLScript(
      "create table DEF_X_MF(OID integer, S_ORG integer)\r\nGO\r\n"
      "create table DEF_Y_MF(OID integer, S_ORG integer)\r\nGO\r\n"
      "create view DEF_Y as select * from DEF_Y_MF\r\nGO\r\n");
  // Must follow the creation of the objects, or the lookups below would miss them. The kinds
  // checked are 1 for a table, 2 for a view and 0 for a name not held; the lower-case "def_x_mf"
  // shows that case does not matter.
  LoadServerObjectNames(Session.get());
  EXPECT_EQ(ServerObjectKind("def_x_mf"), 1);
  EXPECT_EQ(ServerObjectKind("DEF_Y"), 2);
  EXPECT_EQ(ServerObjectKind("ss_query"), 0);  // the server's own tables stay out
  EXPECT_EQ(ServerObjectKind("journal"), 0);

  const std::vector<MDRow> server = {TableRow(1, "DEF_X_MF"), ColumnRow(2, 1, "DEF_X_MF", "OID", 1),
                                     TableRow(3, "DEF_Y_MF"), ColumnRow(4, 3, "DEF_Y_MF", "OID", 1)};
  Compare({TableRow(1, "DEF_X"), ColumnRow(2, 1, "DEF_X", "OID", 1), TableRow(3, "DEF_Y"),
           ColumnRow(4, 3, "DEF_Y", "OID", 1), TableRow(5, "DEF_NEW"), ColumnRow(6, 5, "DEF_NEW", "S_ORG", 1)},
          server);
  // The server has DEF_X_MF but no DEF_X, so the table takes the longer name and still needs its
  // view. DEF_Y has both the table and the view, so only its name changes.
  EXPECT_EQ(File->FindTable("DEF_X")->Name, "DEF_X_MF");
  EXPECT_TRUE(File->FindTable("DEF_X")->MultiOrgViewNeeded);
  EXPECT_EQ(File->FindTable("DEF_Y")->Name, "DEF_Y_MF");
  EXPECT_FALSE(File->FindTable("DEF_Y")->MultiOrgViewNeeded);
  EXPECT_EQ(File->FindTable("DEF_NEW")->Name, "DEF_NEW");  // not a multi-organisation database

  // A DEF_VARS_V view makes the database one: a new table with S_ORG gets
  // its "_MF" name, the session's mode comes with the next login, and the
  // script makes the missing view.
  Session->ExecSQLScript("create view DEF_VARS_V as select 1 as X");
  Session = LogIn();
  // Stops here if the mode is off, since the names and views expected below depend on it.
  ASSERT_TRUE(Session->IsMF());
  Compare({TableRow(1, "DEF_X"), ColumnRow(2, 1, "DEF_X", "OID", 1), ColumnRow(7, 1, "DEF_X", "S_ORG", 1),
           TableRow(5, "DEF_NEW"), ColumnRow(6, 5, "DEF_NEW", "S_ORG", 1), TableRow(8, "DEF_PLAIN"),
           ColumnRow(9, 8, "DEF_PLAIN", "OID", 1)},
          server);
  EXPECT_EQ(File->FindTable("DEF_NEW")->Name, "DEF_NEW_MF");
  EXPECT_EQ(File->FindTable("DEF_PLAIN")->Name, "DEF_PLAIN");
  TDDLLines lines;
  File->GenerateScript(lines, false, dstMSSQL);
  const std::vector<std::string> statements = Statements(lines);
  // Column changes and new tables come before the views that select from them. The server rows
  // give DEF_X_MF only OID, so S_ORG is added; DEF_PLAIN has no S_ORG and gets neither suffix nor
  // view. Names are padded to 24 characters: "S_ORG" is 5 plus 19 spaces, "OID" is 3 plus 21.
  const std::vector<std::string> expected = {
      "alter table DEF_X_MF add S_ORG" + std::string(19, ' ') + "int  null  default dbo.S_GET_ORG() ",
      "create table dbo.DEF_NEW_MF (",
      "S_ORG" + std::string(19, ' ') + "int  null  default dbo.S_GET_ORG() ",
      ")",
      "create table dbo.DEF_PLAIN (",
      "OID" + std::string(21, ' ') + "int  null ",
      ")",
      "create view DEF_X as select * from DEF_X_MF where S_ORG = dbo.S_GET_ORG() WITH CHECK OPTION",
      "create view DEF_NEW as select * from DEF_NEW_MF where S_ORG = dbo.S_GET_ORG() WITH CHECK OPTION"};
  EXPECT_EQ(statements, expected);
}

TEST_F(MetadataE2E, PatchMarkersInAndOutOfMultiOrganisationMode) {
  Session->ExecSQLScript("create table DEF_DOC_MF(OID integer)");
  const std::vector<MDRow> rows = {
      ScriptRow(1, 101, "PATCH", "update DEF_DOC/*_MF*/ set OID = 1; update DEF_E/*_MF*/ set OID = 2", "")};
  // Rebuilds both models on each call, so the second run works with the session assigned after the
  // view was made.
  auto run = [&]() {
    Compare(rows, {});
    TDDLLines lines;
    File->GenerateScript(lines, true, dstMSSQL);
    return Statements(lines);
  };
  // Outside the mode the server's tables decide: DEF_DOC_MF exists, so its marker becomes the
  // suffix, while DEF_E has no such table and its marker vanishes. In the mode, below, DEF_E gets
  // the suffix too.
  EXPECT_EQ(run(), (std::vector<std::string>{"update DEF_DOC_MF set OID = 1; update DEF_E set OID = 2\r\n"}));
  Session->ExecSQLScript("create view DEF_VARS_V as select 1 as X");
  Session = LogIn();
  EXPECT_EQ(run(), (std::vector<std::string>{"update DEF_DOC_MF set OID = 1; update DEF_E_MF set OID = 2\r\n"}));
}

TEST_F(MetadataE2E, TheDefaultConstraintIsDroppedByTheServersName) {
  // The server's own catalogue names a column's default DF_<table>_<column>.
  Session->ExecSQLScript("create table DEF_A(OID integer, NOTE varchar(30) default 'old')\r\n");
  // Only the default differs, 'new' against 'old'; the server row writes it in parentheses. The
  // rows alone do not carry the constraint's name, so the table must really exist on the server
  // for the drop statement to be built.
  Compare({TableRow(1, "DEF_A"), ColumnRow(2, 1, "DEF_A", "OID", 1), ColumnRow(3, 1, "DEF_A", "NOTE", 4, 30, 0, 0, 0, "'new'")},
          {TableRow(1, "DEF_A"), ColumnRow(2, 1, "DEF_A", "OID", 1), ColumnRow(3, 1, "DEF_A", "NOTE", 4, 30, 0, 0, 0, "('old')")});
  // The list starts with an entry of the caller's, which must still come first: GenerateScript
  // appends and does not clear.
  TDDLLines lines = {{"mine", 3}};
  File->GenerateScript(lines, false, dstMSSQL);
  EXPECT_EQ(Statements(lines), (std::vector<std::string>{"mine", "alter table DEF_A drop constraint DF_DEF_A_NOTE",
                                                         "alter table DEF_A add default 'new' for NOTE",
                                                         "alter table DEF_A alter column NOTE" + std::string(20, ' ') +
                                                             "varchar(30)  null"}));
  // A column without a default gives an empty name, not an error. The next check asks in lower
  // case and gets the name in the server's own spelling.
  EXPECT_EQ(ServerDefaultConstraintName(Session.get(), "DEF_A", "OID"), "");
  EXPECT_EQ(ServerDefaultConstraintName(Session.get(), "def_a", "note"), "DF_DEF_A_NOTE");
  EXPECT_EQ(ServerDefaultConstraintName(Session.get(), "O'BRIEN", "X"), "");  // quoted as a literal

  // Without the catalogue the query fails, and the caller's list keeps
  // what it had.
  Session->ExecSQLScript("drop view syscolumns");
  TDDLLines untouched = {{"mine", 3}};
  EXPECT_NE(ErrorOf([&] { File->GenerateScript(untouched, false, dstMSSQL); }), "(no error)");
  ASSERT_EQ(untouched.size(), 1u);
}

TEST_F(MetadataE2E, ATypeChangeTakesTheBoundDefaultOffFirstAndPutsItBackAfter) {
  // The server refuses another type for a column bound to a default: the
  // kept default of N and the new one of M follow the type.
  Session->ExecSQLScript("create table DEF_A(OID integer, N smallint default 0, M smallint default 0)\r\n");
  // Type 1 is scripted as int, and the server rows carry 2 for the smallint columns. N's default
  // "0" equals the server's "((0))" once the parentheses are ignored, yet it is still dropped and
  // added again because the type changes; M goes from 0 to 1 on the same path.
  Compare({TableRow(1, "DEF_A"), ColumnRow(2, 1, "DEF_A", "N", 1, 0, 0, 0, 0, "0"),
           ColumnRow(3, 1, "DEF_A", "M", 1, 0, 0, 0, 0, "1")},
          {TableRow(1, "DEF_A"), ColumnRow(2, 1, "DEF_A", "N", 2, 0, 0, 0, 0, "((0))"),
           ColumnRow(3, 1, "DEF_A", "M", 2, 0, 0, 0, 0, "((0))")});
  TDDLLines lines;
  File->GenerateScript(lines, false, dstMSSQL);
  // For each column the order is drop, alter, add. Adding the default before the alter, as the
  // previous test expects where the type stays the same, would bind the column again and the
  // server would refuse the new type.
  EXPECT_EQ(Statements(lines), (std::vector<std::string>{
                                   "alter table DEF_A drop constraint DF_DEF_A_N",
                                   "alter table DEF_A alter column N" + std::string(23, ' ') + "int  null",
                                   "alter table DEF_A add default 0 for N",
                                   "alter table DEF_A drop constraint DF_DEF_A_M",
                                   "alter table DEF_A alter column M" + std::string(23, ' ') + "int  null",
                                   "alter table DEF_A add default 1 for M",
                               }));
}

TEST_F(MetadataE2E, TheInformationCommentNamesTheUser) {
  Compare({ScriptRow(1, 12, "V_A", "create view V_A as select 1", "", "2.0")}, {});
  TDDLLines lines;
  File->GenerateScript(lines, false, dstMSSQL);
  const std::vector<std::string> statements = Statements(lines);
  // An assertion, not an expectation, because the lines below index into the list.
  ASSERT_EQ(statements.size(), 6u);
  EXPECT_EQ(statements[2], "create view V_A as select 1\r\n");
  EXPECT_EQ(statements[3], "/*ZARVO INFO: " + DateTimeToStr(kNow) + ", Anna * / Admin" + RU("; Версия: ") + "2.0*/");
}
