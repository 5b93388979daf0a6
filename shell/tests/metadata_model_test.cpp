// Loading the metadata model from DEF_METADATA rows: the two passes, the
// values each item type takes, the prepared script texts, the log of rows
// without their table, and shared objects dying once.
#include "shell/metadata_model.h"

#include <gtest/gtest.h>

#include "metadata_rows.h"
#include "platform/exceptions.h"
#include "platform/tests/error_of.h"
#include "platform/text.h"
#include "session/operation_log.h"
#include "shell/metadata_compare.h"

namespace {

// The data set is destroyed on return, so the tests that use the model also prove that it keeps
// its own values. With optional false the set is built without the optional columns.
std::unique_ptr<TMetadata> Load(const std::vector<MDRow>& rows, TJ3OperationLog* log = nullptr, bool optional = true) {
  auto ds = MetadataDataSet(rows, optional);
  auto model = std::make_unique<TMetadata>(nullptr, nullptr);
  model->LoadFromDataSet(ds.get(), log);
  return model;
}

// The kind must be from 0 to 7; GetList returns null for 8, and the result is used here without a
// check.
int Count(TMetadata& m, Integer kind) { return m.GetList(kind)->Count(); }

}  // namespace

TEST(MetadataLoad, ClosedOrEmptyDataSetGivesAnEmptyModel) {
  TMetadata model(nullptr, nullptr);
  auto empty = MetadataDataSet({});
  // Constructed but never opened, so it has neither fields nor records to offer.
  TClientDataSet closed(nullptr);
  model.LoadFromDataSet(&closed, nullptr);
  EXPECT_EQ(model.TableCount(), 0);
  model.LoadFromDataSet(empty.get(), nullptr);
  EXPECT_EQ(model.TableCount(), 0);
  // A null data set is accepted like an empty one, and the eight lists still exist afterwards.
  model.LoadFromDataSet(nullptr, nullptr);
  for (Integer k = 0; k < 8; ++k) EXPECT_EQ(Count(model, k), 0);
}

TEST(MetadataLoad, EveryItemTypeTakesItsValues) {
  TJ3OperationLog log;
  // The column and the index come before their table; the OID is above 2^31.
  const int64_t big = 3000000000LL;
  // Parts are tied to their table by its OID and not by their place among the rows, so tables have
  // to be loaded before columns and keys are attached. A parent OID of 3000000000 does not fit a
  // signed 32-bit integer and would lose its table if it were narrowed on the way.
  auto m = Load({ColumnRow(big + 1, big, "DEF_A", " NAME ", 4, 50, 0, 0, 0, "NuLL"),
                 IndexRow(big + 2, big, "DEF_A", "IX_A", "NAME DESC", 1, "   ", "IX_A_OLD"),
                 KeyRow(big + 3, big, "DEF_A", "PK_A", "OID", 1, 1),
                 MDRow{.OID = big, .ITEMTYPE = 1, .ITEMNAME = "DEF_A", .ITEMSCHEMA = "own", .ONLYSERV = 2,
                       .CUST_MF_FLAG = 1, .CUST_MF_FILTER = "S_ORG in (1,2)"},
                 TableRow(7, "TMP_A", 20),
                 ColumnRow(8, 7, "TMP_A", "OID", 1, 0, 0, 1, 1, "(0)"),
                 ColumnRow(9, 99, "DEF_LOST", "X", 1),
                 ForeignKeyRow(10, "FK_A", "DEF_A", "DEF_B", "B_OID", "OID", 1, 0),
                 MDRow{.OID = 11, .ITEMTYPE = 14, .ITEMNAME = "SQ_A", .ITEMSCHEMA = "seq"},
                 MDRow{.OID = 12, .ITEMTYPE = 14, .ITEMNAME = "SQ_B", .PARAM1 = 5, .PARAM2 = 2, .PARAM3 = 6},
                 ScriptRow(13, 12, "V_A", "create view V_A", "create view V_A", "7"),
                 ScriptRow(14, 11, "F_A", "f", "f"),
                 ScriptRow(15, 10, "P_A", "p", "p"),
                 ScriptRow(16, 15, "T_A", "t", "t"),
                 ScriptRow(17, 100, "PATCH_1", "x", "x"),
                 ScriptRow(18, 101, "PATCH_2", "y", "y"),
                 MDRow{.OID = 19, .ITEMTYPE = 7, .ITEMNAME = "SKIPPED"}},
                &log);

  ASSERT_EQ(m->TableCount(), 2);
  // Tables are found in any case; the row says DEF_A.
  TMDTable* a = m->FindTable("def_a");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->OID, big);
  EXPECT_EQ(a->Schema, "own");
  EXPECT_EQ(a->TableSchema, "own");
  EXPECT_EQ(a->ServerRestriction, 2);
  EXPECT_TRUE(a->CustomMultiOrg);
  EXPECT_EQ(a->MultiOrgFilter, "S_ORG in (1,2)");
  EXPECT_FALSE(a->Temporary);
  // TMP_A comes from a row of item type 20, DEF_A from type 1; both go into the same table list.
  EXPECT_TRUE(m->FindTable("TMP_A")->Temporary);
  EXPECT_EQ(m->FindTableByOID(7), m->FindTable("TMP_A"));

  ASSERT_EQ(a->Columns.Count(), 1);
  TMDColumn* name = a->FindColumn("name");
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->Name, "NAME");  // trimmed
  EXPECT_EQ(name->ParentOID, big);
  // The column's row names no schema and gets dbo, although its table has "own": the schema is not
  // inherited.
  EXPECT_EQ(name->Schema, "dbo");
  EXPECT_EQ(name->TableName, "DEF_A");
  EXPECT_EQ(name->DataType, 4);
  EXPECT_EQ(name->Length, 50);
  EXPECT_EQ(name->DefaultValue, "");  // "null" in any case
  // Brackets are kept on loading. Removing them is left to the comparison of defaults, so the
  // model shows the text as it was given.
  EXPECT_EQ(m->FindTable("TMP_A")->FindColumn("OID")->DefaultValue, "(0)");
  EXPECT_EQ(m->FindTable("TMP_A")->FindColumn("OID")->Identity, 1);

  TMDConstraint* ix = a->FindConstraint("IX_A");
  ASSERT_NE(ix, nullptr);
  // An index has kind 1 and a key kind 0, though both are kept in the table's one list of
  // constraints.
  EXPECT_EQ(ix->ConstraintKind, 1);
  EXPECT_EQ(ix->Unique, 1);
  EXPECT_EQ(ix->Tablespace, "IX_USERS");  // blank PARAMS2
  // OldName starts as the constraint's own name, not as the alternate one; the comparison puts the
  // server's name here when it pairs primary keys.
  EXPECT_EQ(ix->OldName, "IX_A");
  EXPECT_EQ(ix->Fields, "NAME DESC");
  EXPECT_EQ(a->FindConstraint("IX_A_OLD"), ix);  // found under its alternate name
  EXPECT_EQ(ix->ServerRestriction, 0);
  TMDConstraint* pk = a->FindConstraint("PK_A");
  EXPECT_EQ(pk->ConstraintKind, 0);
  EXPECT_EQ(pk->Tablespace, "IX_USERS");
  EXPECT_EQ(a->FindPrimaryKey(), pk);

  // FindObject returns the base type, so a null here can mean a missing object or one of another
  // class; the assertion covers both.
  auto* fk = dynamic_cast<TMDForeignKey*>(m->FindObject(mkForeignKey, "fk_a"));
  ASSERT_NE(fk, nullptr);
  EXPECT_EQ(fk->RefTableName, "DEF_B");
  EXPECT_EQ(fk->Fields, "B_OID");
  EXPECT_EQ(fk->RefFields, "OID");
  EXPECT_EQ(fk->CascadeUpdate, 1);
  EXPECT_EQ(fk->CascadeDelete, 0);

  auto* sqa = dynamic_cast<TMDSequence*>(m->FindObject(mkSequence, "SQ_A"));
  ASSERT_NE(sqa, nullptr);
  // SQ_A's row has no parameters, so these are the defaults: start 1, step 1, 12 digits. SQ_B
  // below shows that given values of 5, 2 and 6 replace them.
  EXPECT_EQ(sqa->StartWith, 1);
  EXPECT_EQ(sqa->IncrementBy, 1);
  EXPECT_EQ(sqa->MaxDigits, 12);
  EXPECT_EQ(sqa->Schema, "seq");
  EXPECT_EQ(sqa->ParentOID, 0);
  auto* sqb = dynamic_cast<TMDSequence*>(m->FindObject(mkSequence, "SQ_B"));
  EXPECT_EQ(sqb->StartWith, 5);
  EXPECT_EQ(sqb->IncrementBy, 2);
  EXPECT_EQ(sqb->MaxDigits, 6);

  const std::pair<Integer, Byte> scripts[] = {{mkView, stView},         {mkFunction, stFunction},
                                              {mkProcedure, stProcedure}, {mkTrigger, stTrigger}};
  for (auto [kind, type] : scripts) {
    // An assertion rather than an expectation, because the next line reads item 0 and needs the
    // list to have it.
    ASSERT_EQ(Count(*m, kind), 1) << kind;
    EXPECT_EQ(dynamic_cast<TMDScript*>(m->GetList(kind)->Items(0))->ScriptType, type);
  }
  // Item types 100 and 101 share one list, so ScriptType is the only thing checked here that tells
  // a patch to run before from one to run after.
  ASSERT_EQ(Count(*m, mkPatch), 2);
  EXPECT_EQ(dynamic_cast<TMDScript*>(m->FindObject(mkPatch, "PATCH_1"))->ScriptType, stPatchBefore);
  EXPECT_EQ(dynamic_cast<TMDScript*>(m->FindObject(mkPatch, "PATCH_2"))->ScriptType, stPatchAfter);
  EXPECT_EQ(dynamic_cast<TMDScript*>(m->FindObject(mkView, "V_A"))->Version, "7");

  // Just the column of the unknown table 99 is reported; the row of item type 7 is passed over
  // without a message.
  ASSERT_EQ(log.Count(), 1);
  EXPECT_EQ(log.GetText(0), RU("Таблица \"DEF_LOST\" в описании не найдена."));
  EXPECT_EQ(log.GetKind(0), 0);
}

TEST(MetadataLoad, OptionalColumnsMayBeMissingRequiredOnesMayNot) {
  // Without the optional columns the restriction falls back to 0 and the version to an empty
  // string.
  auto m = Load({TableRow(1, "DEF_A"), ScriptRow(2, 12, "V", "v", "v")}, nullptr, false);
  EXPECT_EQ(m->FindTable("DEF_A")->ServerRestriction, 0);
  EXPECT_EQ(dynamic_cast<TMDScript*>(m->FindObject(mkView, "V"))->Version, "");

  // A set with OID as its sole column, and one record so that there is a row to read. The missing
  // required columns must raise an exception instead of turning into defaults.
  TClientDataSet ds(nullptr);
  ds.FieldDefs()->Add("OID", ftInteger);
  ds.CreateDataSet();
  ds.AppendRecord({Variant(1)});
  TMetadata model(nullptr, nullptr);
  EXPECT_THROW(model.LoadFromDataSet(&ds, nullptr), Exception);
}

TEST(MetadataLoad, ScriptTextsLoseTheInformationCommentAndEndLinesInCrLf) {
  // The line ends are mixed on purpose: \r\n, a lone \r and a lone \n each end a line.
  const std::string mss = "create procedure P\r\n   /*zarvo info: 01.01.2020, Anna; v*/\r\n   \rselect 1\nGO";
  const std::string ora = "create view V as\r\n\r\nselect 1 from dual\r\n /*ZARVO INFO: x*/\r\n";
  auto m = Load({ScriptRow(1, 10, "P", mss, ora)});
  auto* p = dynamic_cast<TMDScript*>(m->FindObject(mkProcedure, "P"));
  // For MS SQL the information comment is gone, a line of blanks stays, and a line end is added
  // after GO.
  EXPECT_EQ(p->MSSQLText, "create procedure P\r\n   \r\nselect 1\r\nGO\r\n");
  // For Oracle lines end in a bare \n and empty lines are dropped; the comment is recognised in
  // capitals too.
  EXPECT_EQ(p->OracleText, "create view V as\nselect 1 from dual\n");
  // An empty text stays empty and gets no line end, so a script without text in one dialect does
  // not seem to have one.
  EXPECT_EQ(PrepareScriptText("", false), "");

  TStringList lines;
  // Four lines go in and two come out, as the blank ones at the end are cut off.
  TMDScript s(nullptr, stView, "a\r\nb\r\n  \r\n\r\n", "", "");
  s.AssignDialectText(lines, dstMSSQL);
  ASSERT_EQ(lines.Count(), 2);
  EXPECT_EQ(lines.Strings(1), "b");
}

TEST(MetadataModel, AddObjectOfAnUnknownKindIsRefused) {
  TMetadata m(nullptr, nullptr);
  auto s = std::make_shared<TMDScript>(nullptr, stView, "", "", "");
  EXPECT_EQ(ErrorOf([&] { m.AddObject(8, s); }), RU("неверный вызов TMetadata.AddObject"));
  // 7 is the last valid kind and 8 the first refused one. AddObject raises an error for it, while
  // GetList answers with null.
  m.AddObject(7, s);
  EXPECT_EQ(m.GetList(7)->Count(), 1);
  EXPECT_EQ(m.GetList(8), nullptr);
}

TEST(MetadataModel, RenamedTableKeepsItsIndexNameAndRenamesItsParts) {
  auto m = Load({TableRow(1, "DEF_A"), ColumnRow(2, 1, "DEF_A", "OID", 1), KeyRow(3, 1, "DEF_A", "PK_A", "OID")});
  TMDTable* t = m->FindTable("DEF_A");
  // Renaming must go through SetName, which also passes the new name to the columns and
  // constraints. The model's index keeps the loaded name, and the comparison tests rely on that
  // when they look up DEF_X after it became DEF_X_MF.
  t->SetName("DEF_A_MF");
  EXPECT_EQ(m->FindTable("DEF_A"), t);
  EXPECT_EQ(m->FindTable("DEF_A_MF"), nullptr);
  EXPECT_EQ(t->FindColumn("OID")->TableName, "DEF_A_MF");
  EXPECT_EQ(t->FindConstraint("PK_A")->TableName, "DEF_A_MF");
}

TEST(MetadataModel, AnObjectSharedByTwoModelsDiesOnce) {
  // A weak pointer watches the key without owning it, so it does not keep alive what the test
  // expects to die.
  std::weak_ptr<TMetadataObject> watched;
  auto file = std::make_unique<TMetadata>(nullptr, nullptr);
  {
    // The server model and the test's own pointer to the key both go at the end of this block,
    // which leaves the file model as the sole owner.
    auto server = std::make_unique<TMetadata>(nullptr, nullptr);
    auto key = std::make_shared<TMDForeignKey>(nullptr);
    key->Name = "FK_X";
    watched = key;
    server->AddObject(mkForeignKey, key);
    file->AddObject(mkForeignKey, key);  // adopted, as the comparison does
  }
  EXPECT_FALSE(watched.expired());  // the file model still holds it
  // Clear gives up the last reference, so the key dies here and not with the model.
  file->Clear();
  EXPECT_TRUE(watched.expired());
}

TEST(MetadataModel, CaptionsAndDescriptions) {
  auto m = Load({TableRow(1, "DEF_A"), ColumnRow(2, 1, "DEF_A", "SUM", 3, 15, 2, 0, 1, "0"),
                 KeyRow(3, 1, "DEF_A", "PK_A", "OID"), ForeignKeyRow(4, "FK_A", "DEF_A", "DEF_B", "B", "OID"),
                 MDRow{.OID = 5, .ITEMTYPE = 14, .ITEMNAME = "SQ"}, ScriptRow(6, 12, "V", "m", "o")});
  TMDTable* t = m->FindTable("DEF_A");
  EXPECT_EQ(t->GetCaption(), RU("Таблица: dbo.DEF_A"));
  EXPECT_EQ(m->FindObject(mkForeignKey, "FK_A")->GetCaption(), "References: FK_A");
  EXPECT_EQ(m->FindObject(mkSequence, "SQ")->GetCaption(), RU("Последовательность :SQ"));
  EXPECT_EQ(m->FindObject(mkView, "V")->GetCaption(), "View: V");

  // One table drives the caption and both dialects. A GUID is held as text of 38 characters, 36
  // and two braces, and the unknown type 10 gives empty strings instead of an error.
  const struct {
    Integer type, length, scale;
    const char* caption;
    const char* mssql;
    const char* oracle;
  } types[] = {{1, 0, 0, "Integer", "int", "NUMBER(12,0)"},
               {2, 0, 0, "SmallInteger", "smallint", "NUMBER(5,0)"},
               {3, 15, 2, "Number (15,2)", "decimal(15,2)", "NUMBER(15,2)"},
               {4, 50, 0, "String (50)", "varchar(50)", "VARCHAR2(50)"},
               {5, 0, 0, "DateTime", "datetime", "DATE"},
               {6, 0, 0, "Binary", "image", "BlOB"},
               {7, 0, 0, "Text", "text", "CLOB"},
               {8, 0, 0, "Float", "float", "FLOAT"},
               {9, 0, 0, "GUID", "varchar(38)", "VARCHAR2(38)"},
               {10, 0, 0, "", "", ""}};
  for (const auto& c : types) {
    EXPECT_EQ(ColumnTypeCaption(c.type, c.length, c.scale), c.caption);
    EXPECT_EQ(ColumnTypeName(c.type, c.length, c.scale, dstMSSQL), c.mssql);
    EXPECT_EQ(ColumnTypeName(c.type, c.length, c.scale, dstOracle), c.oracle);
  }

  // Describe appends a caption and its value to two parallel lists without clearing them, so the
  // six calls below build one long list in the order of the calls.
  TStringList caps, vals;
  t->FindColumn("SUM")->Describe(caps, vals);
  t->Describe(caps, vals);
  t->FindConstraint("PK_A")->Describe(caps, vals);
  m->FindObject(mkForeignKey, "FK_A")->Describe(caps, vals);
  m->FindObject(mkSequence, "SQ")->Describe(caps, vals);  // nothing
  m->FindObject(mkView, "V")->Describe(caps, vals);
  // The script texts went in as "o" and "m"; the line ends were added when the rows were loaded.
  const std::vector<std::pair<const char*, std::string>> expected = {
      {"Наименование", "SUM"}, {"Таблица", "DEF_A"}, {"Тип данных", "Number (15,2)"}, {"Not NULL", RU("Да")},
      {"DEFAULT DATA", "0"}, {"MSSQL identity", RU("Нет")},
      {"Наименование", "DEF_A"}, {"Схема", "dbo"},
      {"Наименование", "PK_A"}, {"Схема", "dbo"}, {"Таблица", "DEF_A"}, {"Схема таблицы", "dbo"}, {"Поля", "OID"},
      {"Primary key", RU("Да")}, {"MSSQL Clustered", RU("Да")},
      {"Наименование", "FK_A"}, {"Таблица 1", "DEF_A"}, {"Таблица 2", "DEF_B"}, {"Поля 1", "B"}, {"Поля 2", "OID"},
      {"Cascade Update", RU("Нет")}, {"Cascade Delete", RU("Нет")},
      {"Наименование", "V"}, {"Схема", "dbo"}, {"Текст Oracle", "o\n"}, {"Текст MsSQL", "m\r\n"}};
  // Must stop the test on a mismatch, since the loop reads both lists by the indexes of the
  // expected one.
  ASSERT_EQ(caps.Count(), static_cast<Integer>(expected.size()));
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(caps.Strings(Integer(i)), RU(expected[i].first)) << i;
    EXPECT_EQ(vals.Strings(Integer(i)), expected[i].second) << i;
  }
}

TEST(MetadataText, TheNameIsFoundAsAWholeWord) {
  // P inside PROCEDURE is not the procedure's name.
  EXPECT_EQ(TextAfterName("P", "CREATE PROCEDURE P AS select 1"), " AS select 1");
  // The name is found in any case and after a schema prefix, and an opening bracket ends it as a
  // blank does.
  EXPECT_EQ(TextAfterName("p", "create procedure dbo.P(@A int)"), "(@A int)");
  // P_X at the start of P_XY is skipped, and the search goes on to the next whole word.
  EXPECT_EQ(TextAfterName("P_X", "procedure P_XY is; procedure P_X is"), " is");
  // When the name is not in the text, as many characters as it has are cut from the start: "xyzw"
  // without two leaves "zw", and a text shorter than the name leaves nothing.
  EXPECT_EQ(TextAfterName("ABC", "xy"), "");
  EXPECT_EQ(TextAfterName("AB", "xyzw"), "zw");
  // Case is ignored for Cyrillic letters as well, not just for Latin ones.
  EXPECT_EQ(TextAfterName(RU("Проц"), RU("create procedure ПРОЦ go")), " go");
}
