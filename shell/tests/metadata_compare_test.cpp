// The comparison of a file model with a server model over server names set
// by the test (the models have no session, so the comparison keeps the
// names it finds): multi-organisation names, columns, keys, scripts,
// sequences and foreign keys. The names as the server reports them are
// tested end to end in tests/metadata_e2e_test.cpp.
#include "shell/metadata_compare.h"

#include <gtest/gtest.h>

#include "metadata_rows.h"
#include "platform/text.h"
#include "session/operation_log.h"

namespace {

// Carries two models and a log through each test. Names sets the server's name lists, Compare
// loads both models and compares them, and the test then reads the outcome from the file model.
// Names must come before Compare, because the comparison takes its decisions about _MF names from
// those lists.
struct CompareTest : ::testing::Test {
  std::unique_ptr<TMetadata> file = std::make_unique<TMetadata>(nullptr, nullptr);
  std::unique_ptr<TMetadata> server = std::make_unique<TMetadata>(nullptr, nullptr);
  TJ3OperationLog log;

  // The name lists are reached through a global accessor and outlive the fixture, so without this
  // a later test would resolve its names against the tables of this one.
  void TearDown() override { ServerObjectNames().Clear(); }

  // Replaces both lists, so a second call in one test starts from nothing; leaving out the views
  // means the server has none.
  void Names(const std::vector<std::string>& tables, const std::vector<std::string>& views = {}) {
    ServerObjectNames().Assign(tables, views);
  }
  // The data sets die on return while the models stay in the fixture, so tests can still follow
  // Counterpart pointers into the server model.
  void Compare(const std::vector<MDRow>& fileRows, const std::vector<MDRow>& serverRows,
               TDraskServerType type = dstMSSQL, bool markMissing = false, bool allowShrink = false) {
    auto f = MetadataDataSet(fileRows);
    auto s = MetadataDataSet(serverRows);
    // Both loads get a null log, which leaves in the fixture's log just what the comparison itself
    // writes; the tests count on that when they check log.Count().
    file->LoadFromDataSet(f.get(), nullptr);
    server->LoadFromDataSet(s.get(), nullptr);
    file->CompareWith(server.get(), type, markMissing, &log, allowShrink);
  }
  // Takes the name from the file's rows even if the comparison has renamed the table. The result
  // is dereferenced at once, so the table must exist in the file model.
  TMDTable& FileTable(const std::string& name) { return *file->FindTable(name); }
};

}  // namespace

TEST_F(CompareTest, MultiOrganisationTablesAreComparedUnderTheirMFName) {
  // The server has the table DEF_X_MF in both cases; they differ in whether a view DEF_X stands
  // over it.
  struct Case {
    std::vector<std::string> views;
    bool viewNeeded;
  } cases[] = {{{}, true}, {{"DEF_X"}, false}};
  for (const Case& c : cases) {
    // The comparison renames tables and sets marks in the models, so each case starts with new
    // ones.
    file = std::make_unique<TMetadata>(nullptr, nullptr);
    server = std::make_unique<TMetadata>(nullptr, nullptr);
    Names({"DEF_X_MF"}, c.views);
    Compare({TableRow(1, "DEF_X"), ColumnRow(2, 1, "DEF_X", "OID", 1)},
            {TableRow(1, "DEF_X_MF"), ColumnRow(2, 1, "DEF_X_MF", "OID", 1)});
    // The table is still found as DEF_X, since a rename changes Name but not the key it is indexed
    // under.
    TMDTable& t = FileTable("DEF_X");
    EXPECT_EQ(t.Name, "DEF_X_MF");
    EXPECT_EQ(t.FindColumn("OID")->TableName, "DEF_X_MF");
    EXPECT_EQ(t.Counterpart, server->FindTable("DEF_X_MF"));
    // Without a view DEF_X on the server one has to be made; where the list already holds it, the
    // flag stays false. Neither case counts as a change of the table itself.
    EXPECT_EQ(t.MultiOrgViewNeeded, c.viewNeeded);
    EXPECT_EQ(t.ChangeKind, ckNone);
  }
}

TEST_F(CompareTest, NewTablesTakeTheMFNameOnlyWithAnOrganisationColumnInAMultiOrganisationDatabase) {
  // The server model stays empty below, so what tells these tables apart is their columns and
  // these two lists. DEF_Y is listed as an existing table, which is why it keeps its plain name.
  Names({"DEF_Y"}, {"DEF_VARS_V", "DEF_V"});
  Compare({TableRow(1, "DEF_ORG"), ColumnRow(2, 1, "DEF_ORG", "S_ORG", 1), KeyRow(3, 1, "DEF_ORG", "PK_ORG", "OID"),
           TableRow(4, "DEF_PLAIN"), ColumnRow(5, 4, "DEF_PLAIN", "OID", 1),
           TableRow(6, "DEF_V"), TableRow(7, "DEF_Y"), TableRow(8, "TMP_T", 20)},
          {});
  // DEF_ORG has an S_ORG column and takes the suffix, while DEF_PLAIN with just OID does not.
  EXPECT_EQ(FileTable("DEF_ORG").Name, "DEF_ORG_MF");
  EXPECT_EQ(FileTable("DEF_ORG").ChangeKind, ckAdd);
  EXPECT_EQ(FileTable("DEF_ORG").FindConstraint("PK_ORG")->ChangeKind, ckAdd);
  EXPECT_EQ(FileTable("DEF_ORG").FindColumn("S_ORG")->ChangeKind, ckAdd);
  // A new table's column is entered in ChangedColumns too, not merely marked ckAdd.
  ASSERT_EQ(FileTable("DEF_ORG").ChangedColumns.size(), 1u);
  EXPECT_EQ(FileTable("DEF_PLAIN").Name, "DEF_PLAIN");
  EXPECT_EQ(FileTable("DEF_V").Name, "DEF_V_MF");  // a server view of the name
  EXPECT_EQ(FileTable("DEF_Y").Name, "DEF_Y");
  EXPECT_EQ(FileTable("TMP_T").ChangeKind, ckNone);  // temporary tables are Oracle's

  // A name that already ends in _MF does not get a second suffix.
  EXPECT_EQ(ResolveNewTableName("DEF_ORG_MF", true), "DEF_ORG_MF");
  // With both lists empty the database no longer counts as multi-organisation, so the same DEF_ORG
  // keeps its name even when the second argument is true.
  Names({}, {});
  EXPECT_EQ(ResolveNewTableName("DEF_ORG", true), "DEF_ORG");
  EXPECT_EQ(StripMFSuffix("DEF_A_MF"), "DEF_A");
  // The suffix is matched with case, unlike the lookups of names in the models.
  EXPECT_EQ(StripMFSuffix("DEF_A_mf"), "DEF_A_mf");
}

TEST_F(CompareTest, ColumnChangesAndTheirFlags) {
  Names({"DEF_A"});
  // After the column name come type, length, scale, identity, not-null and default. SUM in the
  // file is thus decimal(10,2) NOT NULL, against a nullable decimal(15,2) on the server.
  Compare({TableRow(1, "DEF_A"),
           ColumnRow(2, 1, "DEF_A", "NAME", 4, 50),
           ColumnRow(3, 1, "DEF_A", "SUM", 3, 10, 2, 0, 1),
           ColumnRow(4, 1, "DEF_A", "Z", 1, 0, 0, 0, 0, "0"),
           ColumnRow(5, 1, "DEF_A", "N", 1, 0, 0, 0, 0, ""),
           ColumnRow(6, 1, "DEF_A", "D", 1, 0, 0, 0, 0, "1"),
           ColumnRow(7, 1, "DEF_A", "S_ORG", 1, 0, 0, 0, 0, "2"),
           ColumnRow(8, 1, "DEF_A", "I", 1, 0, 0, 0, 0),
           ColumnRow(9, 1, "DEF_A", "W", 1, 10),
           ColumnRow(10, 1, "DEF_A", "G", 9),
           ColumnRow(11, 1, "DEF_A", "T", 5),
           ColumnRow(12, 1, "DEF_A", "NEWCOL", 1)},
          {TableRow(1, "DEF_A"),
           ColumnRow(2, 1, "DEF_A", "NAME", 4, 100),
           ColumnRow(3, 1, "DEF_A", "SUM", 3, 15, 2, 0, 0),
           ColumnRow(4, 1, "DEF_A", "Z", 1, 0, 0, 0, 0, "((0))"),
           ColumnRow(5, 1, "DEF_A", "N", 1, 0, 0, 0, 0, "(NULL)"),
           ColumnRow(6, 1, "DEF_A", "D", 1, 0, 0, 0, 0, "(2)"),
           ColumnRow(7, 1, "DEF_A", "S_ORG", 1, 0, 0, 0, 0, "(5)"),
           ColumnRow(8, 1, "DEF_A", "I", 1, 0, 0, 1, 0),
           ColumnRow(9, 1, "DEF_A", "W", 3, 12, 0),
           ColumnRow(10, 1, "DEF_A", "G", 4, 38),
           ColumnRow(11, 1, "DEF_A", "T", 4, 20),
           ColumnRow(20, 1, "DEF_A", "OLD_NULLABLE", 1),
           ColumnRow(21, 1, "DEF_A", "OLD_NOTNULL", 1, 0, 0, 0, 1)});
  TMDTable& t = FileTable("DEF_A");
  EXPECT_EQ(t.ChangeKind, ckModify);
  // NAME shrinks from 100 to 50 without permission, so it is no change. SUM loses its smaller
  // precision the same way but keeps the NOT NULL part. A default of 0 equals ((0)), and an empty
  // one equals (NULL); D goes from 2 to 1, so the old default is dropped and the new one set.
  // S_ORG may differ in its default, 2 against 5, without being a change. An integer accepts the
  // server's decimal(12,0), and a GUID is the same as varchar(38). T goes from varchar(20) to
  // datetime.
  const struct {
    const char* name;
    Byte kind;
    Byte flags;
  } expected[] = {{"NAME", ckNone, 0},
                  {"SUM", ckModify, cfNullable},
                  {"Z", ckNone, 0},
                  {"N", ckNone, 0},
                  {"D", ckModify, cfDefault | cfSetDefault | cfDropDefault},
                  {"S_ORG", ckNone, 0},
                  // MS SQL cannot alter the identity property: an alert below.
                  {"I", ckNone, 0},
                  {"W", ckNone, 0},
                  {"G", ckNone, 0},
                  {"T", ckModify, cfDataType},
                  {"NEWCOL", ckAdd, 0}};
  for (const auto& e : expected) {
    TMDColumn* c = t.FindColumn(e.name);
    EXPECT_EQ(c->ChangeKind, e.kind) << e.name;
    EXPECT_EQ(c->ChangeFlags, e.flags) << e.name;
    // A column that exists on both sides is linked to the server's even when its difference was
    // refused; only NEWCOL has nothing to link to.
    EXPECT_EQ(c->Counterpart, e.kind == ckAdd ? nullptr : server->FindTable("DEF_A")->FindColumn(e.name));
  }
  // The NOT NULL change keeps the server's precision.
  EXPECT_EQ(t.FindColumn("SUM")->Length, 15);
  // Changed columns in order; the server-only NOT NULL column is adopted as
  // a drop, the nullable one is left alone.
  std::vector<std::string> changed;
  for (const auto& c : t.ChangedColumns) changed.push_back(c->Name);
  EXPECT_EQ(changed, (std::vector<std::string>{"SUM", "D", "T", "NEWCOL", "OLD_NOTNULL"}));
  // Pointer equality shows that the file table holds the server's own column object and not a
  // copy, so the mark set on it is visible in both models.
  EXPECT_EQ(t.ChangedColumns.back().get(), server->FindTable("DEF_A")->FindColumn("OLD_NOTNULL"));
  EXPECT_EQ(t.ChangedColumns.back()->ChangeKind, ckDrop);
  // A nullable column that the file does not know does no harm to inserts that leave it out,
  // whereas a NOT NULL column without a default makes them fail.
  EXPECT_EQ(server->FindTable("DEF_A")->FindColumn("OLD_NULLABLE")->ChangeKind, ckNone);

  // One message for each refused difference, in the order of the file's columns: NAME, SUM, I.
  ASSERT_EQ(log.Count(), 3);
  EXPECT_EQ(log.GetText(0), "DEF_A.NAME  " + RU("Уменьшение длины поля не поддерживается: ") +
                                "varchar(100) -> varchar(50)");
  EXPECT_EQ(log.GetKind(0), okAlert);
  // The text shows the 10 the file asked for, although the column's Length is 15 once the
  // comparison is over.
  EXPECT_EQ(log.GetText(1), "DEF_A.SUM  " + RU("Уменьшение размерности поля не поддерживается: ") +
                                "decimal(15,2) -> decimal(10,2)");
  EXPECT_EQ(log.GetText(2), "DEF_A.I  " + RU("Изменение свойства identity не поддерживается: ") + "int identity -> int");
  EXPECT_EQ(log.GetKind(2), okAlert);
}

TEST_F(CompareTest, ShrinkingWithPermissionAndServerOnlyColumnsOnRequest) {
  Names({"DEF_A"});
  // The last two arguments turn on markMissing and allowShrink, the opposite of the defaults used
  // in the test above.
  Compare({TableRow(1, "DEF_A"), ColumnRow(2, 1, "DEF_A", "NAME", 4, 50), ColumnRow(3, 1, "DEF_A", "I", 1)},
          {TableRow(1, "DEF_A"), ColumnRow(2, 1, "DEF_A", "NAME", 4, 100), ColumnRow(3, 1, "DEF_A", "I", 1, 0, 0, 1),
           ColumnRow(4, 1, "DEF_A", "EXTRA", 1)},
          dstOracle, true, true);
  TMDTable& t = FileTable("DEF_A");
  // The same 100 to 50 that was refused above is now an ordinary change of length.
  EXPECT_EQ(t.FindColumn("NAME")->ChangeFlags, cfDataLength);
  EXPECT_EQ(t.FindColumn("I")->ChangeKind, ckNone);  // identity is MS SQL's
  ASSERT_EQ(t.ChangedColumns.size(), 2u);
  // EXTRA is nullable and would be left alone by default; markMissing makes it a drop. It follows
  // NAME because server-only columns are added after the file's own.
  EXPECT_EQ(t.ChangedColumns[1]->Name, "EXTRA");
  EXPECT_EQ(t.ChangedColumns[1]->ChangeKind, ckDrop);
  // Shrinking is allowed and identity is not compared for Oracle, so nothing is left to warn
  // about.
  EXPECT_EQ(log.Count(), 0);
}

TEST_F(CompareTest, KeysAreMatchedByNameOrAsThePrimaryKey) {
  Names({"DEF_A"});
  // IX_SAME differs just in the blank after the comma, IX_FIELDS in its field, and UQ_CLUST in its
  // last argument, 1 against 0. IX_ALT carries IX_ALT_OLD as its alternate name, under which the
  // server has it.
  Compare({TableRow(1, "DEF_A"), ColumnRow(2, 1, "DEF_A", "OID", 1),
           KeyRow(3, 1, "DEF_A", "PK_A", "OID"), IndexRow(4, 1, "DEF_A", "IX_SAME", "A, B"),
           IndexRow(5, 1, "DEF_A", "IX_FIELDS", "A"), KeyRow(6, 1, "DEF_A", "UQ_CLUST", "B", 0, 1),
           IndexRow(7, 1, "DEF_A", "IX_NEW", "C"), IndexRow(8, 1, "DEF_A", "IX_ALT", "D", 0, "", "IX_ALT_OLD")},
          {TableRow(1, "DEF_A"), ColumnRow(2, 1, "DEF_A", "OID", 1),
           KeyRow(3, 1, "DEF_A", "PK_SERVER", "OID"), IndexRow(4, 1, "DEF_A", "IX_SAME", "A,B"),
           IndexRow(5, 1, "DEF_A", "IX_FIELDS", "B"), KeyRow(6, 1, "DEF_A", "UQ_CLUST", "B", 0, 0),
           IndexRow(7, 1, "DEF_A", "IX_GONE", "E"), IndexRow(8, 1, "DEF_A", "IX_ALT_OLD", "D")});
  TMDTable& t = FileTable("DEF_A");
  TMDTable& s = *server->FindTable("DEF_A");
  TMDConstraint* pk = t.FindConstraint("PK_A");
  // The primary keys have different names but are paired by their role. The server's name goes
  // into OldName, Counterpart stays null, and the other name alone is not a change.
  EXPECT_EQ(pk->OldName, "PK_SERVER");
  EXPECT_EQ(pk->Counterpart, nullptr);
  EXPECT_EQ(pk->ChangeKind, ckNone);
  // This mark keeps PK_SERVER from being adopted as a drop, since no key of the file bears its
  // name.
  EXPECT_TRUE(s.FindConstraint("PK_SERVER")->Matched);
  EXPECT_EQ(t.FindConstraint("IX_SAME")->ChangeKind, ckNone);
  EXPECT_EQ(t.FindConstraint("IX_FIELDS")->ChangeKind, ckModify);
  // This difference calls for ckRecreate, where a different field list gives ckModify; code that
  // acts on the marks has to tell the two apart.
  EXPECT_EQ(t.FindConstraint("UQ_CLUST")->ChangeKind, ckRecreate);
  EXPECT_EQ(t.FindConstraint("IX_NEW")->ChangeKind, ckAdd);
  // The server's IX_GONE is adopted as a drop; the matched key is not, nor
  // IX_ALT_OLD, which is IX_ALT's other name.
  ASSERT_EQ(t.Constraints.Count(), 7);
  // The file's own six constraints take indexes 0 to 5, so the adopted one is at 6.
  EXPECT_EQ(t.Constraints.Items(6), s.FindConstraint("IX_GONE"));
  EXPECT_EQ(t.Constraints.Items(6)->ChangeKind, ckDrop);
  // The columns are equal on both sides, so changes in the keys alone are enough to mark the
  // table.
  EXPECT_EQ(t.ChangeKind, ckModify);
}

TEST_F(CompareTest, ScriptTextsAfterTheirNames) {
  Names({"DEF_DOC_MF", "DEF_T_MF"}, {"DEF_DOC"});
  // DEF_DOC_MF is on the server, so fixing this text would visibly rename its table. It is Oracle
  // text in a comparison for MS SQL, and must therefore come out merely prepared.
  const std::string trigger =
      "create or replace trigger TR_DOC before insert on dbo.DEF_DOC\r\nfor each row\r\nbegin\r\n null;\r\nend;";
  // Only what follows the name counts, so the case of CREATE PROCEDURE and the dbo prefix of
  // P_SAME do not matter, nor do blank lines and trailing blanks. After the name case does count:
  // SELECT against select makes P_CASE a change.
  Compare({ScriptRow(1, 10, "P_SAME", "create procedure P_SAME as\r\nselect 1   \r\n\r\n", ""),
           ScriptRow(2, 10, "P_CASE", "create procedure P_CASE as SELECT 1", ""),
           ScriptRow(3, 10, "P_NEW", "create procedure P_NEW as select 1", ""),
           ScriptRow(4, 12, "V_MARK", "create view V_MARK as select * from DEF_T/*_MF*/, DEF_U/*_MF*/", ""),
           ScriptRow(5, 15, "TR_DOC", "", trigger),
           MDRow{.OID = 6, .ITEMTYPE = 14, .ITEMNAME = "SQ_OLD", .PARAM1 = 100},
           MDRow{.OID = 7, .ITEMTYPE = 14, .ITEMNAME = "SQ_NEW"},
           MDRow{.OID = 8, .ITEMTYPE = 10, .ITEMNAME = "P_ORA", .ONLYSERV = 2}},
          {ScriptRow(1, 10, "P_SAME", "CREATE PROCEDURE dbo.P_SAME as\r\n\r\nselect 1\t\r\n", ""),
           ScriptRow(2, 10, "P_CASE", "create procedure P_CASE as select 1", ""),
           ScriptRow(4, 12, "V_MARK", "create view V_MARK as select * from DEF_T_MF, DEF_U", ""),
           MDRow{.OID = 6, .ITEMTYPE = 14, .ITEMNAME = "SQ_OLD"}});
  // Gives null both for an object that is not found and for one that is not a script.
  auto script = [&](Integer kind, const char* name) { return dynamic_cast<TMDScript*>(file->FindObject(kind, name)); };
  EXPECT_EQ(script(mkProcedure, "P_SAME")->ChangeKind, ckNone);
  EXPECT_EQ(script(mkProcedure, "P_SAME")->Counterpart, server->FindObject(mkProcedure, "P_SAME"));
  EXPECT_EQ(script(mkProcedure, "P_CASE")->ChangeKind, ckModify);
  EXPECT_EQ(script(mkProcedure, "P_NEW")->ChangeKind, ckAdd);
  EXPECT_EQ(script(mkProcedure, "P_ORA")->ChangeKind, ckNone);  // excluded on MS SQL
  // Markers are expanded in checking mode by the server's tables.
  EXPECT_EQ(script(mkView, "V_MARK")->MSSQLText, "create view V_MARK as select * from DEF_T_MF, DEF_U\r\n");
  // DEF_T_MF exists on the server, so the marker after DEF_T becomes the suffix, while the one
  // after DEF_U just vanishes. The comparison uses the expanded text; with the raw markers the
  // view would look changed.
  EXPECT_EQ(script(mkView, "V_MARK")->ChangeKind, ckNone);
  // The trigger's table is fixed in the text of the server's dialect only.
  EXPECT_EQ(script(mkTrigger, "TR_DOC")->OracleText, PrepareScriptText(trigger, true));
  // Sequences are compared by presence alone: the start value 100 that the server's row lacks is
  // not a change.
  EXPECT_EQ(file->FindObject(mkSequence, "SQ_OLD")->ChangeKind, ckNone);
  EXPECT_EQ(file->FindObject(mkSequence, "SQ_NEW")->ChangeKind, ckAdd);
}

TEST(MetadataTriggerFix, TheTriggersTableBecomesItsMFTable) {
  ServerObjectNames().Assign({"DEF_DOC_MF"}, {"DEF_DOC", "DEF_VIEW"});
  // The schema and the brackets around the name survive the change. DEF_TABLE has no _MF table and
  // stays, as do a text without an ON clause and one that ends right after the table name.
  const struct {
    TDraskServerType type;
    const char* text;
    const char* fixed;
  } cases[] = {
      {dstOracle, "create trigger T before insert on DEF_DOC\nfor each row\nbegin null; end;",
       "create trigger T before insert on DEF_DOC_MF\nfor each row\nbegin null; end;"},
      {dstOracle, "create trigger T before insert on dbo.DEF_DOC begin null; end;",
       "create trigger T before insert on dbo.DEF_DOC_MF begin null; end;"},
      {dstMSSQL, "create trigger T on [dbo].[DEF_DOC] for insert as\r\nselect 1",
       "create trigger T on [dbo].[DEF_DOC_MF] for insert as\r\nselect 1"},
      {dstMSSQL, "create trigger T on DEF_TABLE for insert as select 1",
       "create trigger T on DEF_TABLE for insert as select 1"},
      {dstMSSQL, "create trigger T_AS for insert as select 1", "create trigger T_AS for insert as select 1"},
      {dstOracle, "create trigger T on DEF_DOC", "create trigger T on DEF_DOC"},
  };
  for (const auto& c : cases) {
    // The fix edits its argument in place, so each case needs its own copy of the literal.
    std::string text = c.text;
    FixTriggerTableName(text, c.type);
    EXPECT_EQ(text, c.fixed);
  }
  // This test does not use the fixture, so it has to empty the shared name lists itself.
  ServerObjectNames().Clear();
}

TEST(MetadataText, ListsDefaultsAndNormalisedTexts) {
  // Names match in any case, with blanks or a sort direction around them, but as whole names:
  // neither OIDX nor the single letter O passes for OID.
  EXPECT_TRUE(ColumnInList("oid", "A, OID"));
  EXPECT_TRUE(ColumnInList("OID", "A,oid desc"));
  EXPECT_FALSE(ColumnInList("OID", "A,OIDX"));
  EXPECT_FALSE(ColumnInList("O", "OID"));

  // Brackets around a default are ignored at any depth shown here, and NULL means the same as no
  // default. A missing default still differs from (0), because a column without one does not
  // become zero.
  const struct {
    const char* file;
    const char* server;
    bool differ;
  } defaults[] = {{"", "", false},       {"0", "((0))", false}, {"", "(NULL)", false}, {"NULL", "", false},
                  {"1", "(2)", true},    {"", "(0)", true},     {"'a'", "('a')", false}, {"getdate()", "(getdate())", false}};
  for (const auto& d : defaults) EXPECT_EQ(DefaultsDiffer(d.file, d.server), d.differ) << d.file << " " << d.server;

  // Trailing blanks go, lines left empty are dropped, and a bare \n ends up as \r\n like the rest,
  // so "b\t\n" becomes "b\r\n".
  EXPECT_EQ(NormaliseScriptText("a  \r\n\r\n \t\r\nb\t\nc\r\n\r\n  "), "a\r\nb\r\nc\r\n");
}

TEST_F(CompareTest, ForeignKeysTheSameChangedMissingAndAroundAChangedColumn) {
  Names({"DEF_A", "DEF_B"});
  // The two sides of B_OID differ in NOT NULL, 1 against 0, while DEF_B is equal on both.
  // FK_CHANGED adds a cascading delete; the blanks around the server's FK_AROUND fields make no
  // difference.
  Compare({TableRow(1, "DEF_A"), ColumnRow(2, 1, "DEF_A", "B_OID", 1, 0, 0, 0, 1), TableRow(3, "DEF_B"),
           ColumnRow(4, 3, "DEF_B", "OID", 1), ColumnRow(5, 3, "DEF_B", "CODE", 4, 20),
           ForeignKeyRow(10, "FK_SAME", "DEF_B", "DEF_B", "CODE", "CODE"),
           ForeignKeyRow(11, "FK_CHANGED", "DEF_A", "DEF_B", "B_OID", "OID", 0, 1),
           ForeignKeyRow(12, "FK_NEW", "DEF_A", "DEF_B", "B_OID", "OID"),
           ForeignKeyRow(13, "FK_AROUND", "DEF_A", "DEF_B", "B_OID", "OID")},
          {TableRow(1, "DEF_A"), ColumnRow(2, 1, "DEF_A", "B_OID", 1), TableRow(3, "DEF_B"),
           ColumnRow(4, 3, "DEF_B", "OID", 1), ColumnRow(5, 3, "DEF_B", "CODE", 4, 20),
           ForeignKeyRow(10, "FK_SAME", "DEF_B", "DEF_B", "CODE", "CODE"),
           ForeignKeyRow(11, "FK_CHANGED", "DEF_A", "DEF_B", "B_OID", "OID"),
           ForeignKeyRow(13, "FK_AROUND", "DEF_A", "DEF_B", "B_OID ", " OID"),
           ForeignKeyRow(14, "FK_SERVER", "DEF_A", "DEF_B", "B_OID", "OID"),
           ForeignKeyRow(15, "FK_SERVER_B", "DEF_B", "DEF_B", "CODE", "CODE")});
  // Searches the file model, so a key that only the server had is found here just when the
  // comparison adopted it.
  auto key = [&](const char* name) { return file->FindObject(mkForeignKey, name); };
  EXPECT_EQ(key("FK_SAME")->ChangeKind, ckNone);
  // This key and FK_NEW also lie over the changed B_OID, yet their own ckModify and ckAdd are not
  // replaced by ckDispose.
  EXPECT_EQ(key("FK_CHANGED")->ChangeKind, ckModify);
  EXPECT_EQ(key("FK_NEW")->ChangeKind, ckAdd);
  // B_OID becomes NOT NULL: the unchanged key over it goes and comes back,
  // and so does the server's key that the file does not have.
  EXPECT_EQ(key("FK_AROUND")->ChangeKind, ckDispose);
  ASSERT_NE(key("FK_SERVER"), nullptr);
  EXPECT_EQ(key("FK_SERVER"), server->FindObject(mkForeignKey, "FK_SERVER"));
  EXPECT_EQ(key("FK_SERVER")->ChangeKind, ckDispose);
  EXPECT_EQ(key("FK_SERVER_B"), nullptr);  // DEF_B is unchanged
  // The link is set on the server's object as well, so a match can be followed from either side.
  EXPECT_EQ(server->FindObject(mkForeignKey, "FK_SAME")->Counterpart, key("FK_SAME"));
}
