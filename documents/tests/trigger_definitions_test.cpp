// Trigger definitions read from the datasets of an "ss_trigger" document:
// the root row, its nested actions and their nested log fields.
#include "documents/trigger_definitions.h"

#include <gmock/gmock.h>

#include "client_dataset/client_dataset.h"
#include "packet_engine/engine_registration.h"
#include "platform/db/dataset_registry.h"
#include "platform/db/field_defs.h"
#include "platform/db/field_kinds.h"
#include "platform/db/object_fields.h"
#include "platform/number_format.h"
#include "platform/tests/error_of.h"
#include "trigger_test_support.h"

namespace {

// An "ss_trigger" document's rows as the document holds them: the root
// dataset with the nested table part of actions, each with its fields.
struct TriggerRows {
  // Actions and Fields stay null until the constructor has created Root. Both are fetched from
  // fields of Root and are not deleted here.
  TClientDataSet Root{nullptr};
  TDataSet* Actions = nullptr;
  TDataSet* Fields = nullptr;
  TriggerRows() {
    // The loop in the second test makes four of these objects in one process, so both calls have
    // to bear being repeated.
    RegisterDataSetClasses();
    InitPacketEngine();
    TFieldDefs* d = Root.FieldDefs();
    for (const char* f : {"ID", "OID", "CAPTION", "NAME", "TABLE_NAME", "KEY_NAME"}) d->Add(f, ftString, 40);
    d->Add("ENABLED", ftInteger);
    // ChildDefs gives the definitions inside a dataset field, and the log fields hang below the
    // actions in the same way. The whole tree has to stand before CreateDataSet, which builds the
    // fields from it.
    TFieldDefs* a = d->Add("ss_trigger_action", ftDataSet)->ChildDefs();
    for (const char* f : {"ACTN_TYPE", "ENABLED", "COND_INSERT", "COND_UPDATE", "COND_DELETE", "EXEC_ORDER"})
      a->Add(f, ftInteger);
    for (const char* f : {"COND_FILTER", "COND_UPDATE_COLS", "LOG_TABLE_SCHEMA", "LOG_TABLE_NAME", "LOG_TABLE_LINK",
                          "LOG_MERGE_FILTER", "LOG_MERGE_JOIN", "ERR_MSG"})
      a->Add(f, ftString, 60);
    TFieldDefs* f = a->Add("ss_trigger_field", ftDataSet)->ChildDefs();
    for (const char* n : {"FIELD_NAME", "FIELD_VALUE", "SEQ_NAME"}) f->Add(n, ftString, 40);
    for (const char* n : {"IS_AUTO", "USE_IN_INS", "USE_IN_UPD"}) f->Add(n, ftInteger);
    Root.CreateDataSet();
    // The fields exist once CreateDataSet has run, and Fields is reached through Actions, so these
    // two lines cannot change places.
    Actions = static_cast<TDataSetField*>(Root.FieldByName("ss_trigger_action"))->NestedDataSet();
    Fields = static_cast<TDataSetField*>(Actions->FieldByName("ss_trigger_field"))->NestedDataSet();
  }
  // Posts the root row and leaves it current, ready for AddAction. Enabled is a Variant so that a
  // test can pass null as well as a number.
  void AddTrigger(const Variant& Enabled, const std::string& Key) {
    Root.Append();
    Set(Root, {{"ID", Variant("7")}, {"OID", Variant("1000007")}, {"CAPTION", Variant(RU("Журнал"))},
               {"NAME", Variant("TR_DOC")}, {"TABLE_NAME", Variant("dbo.DOC")}, {"KEY_NAME", Variant(Key)},
               {"ENABLED", Enabled}});
    Root.Post();
  }
  // An action row: type, order, events (insert, update, delete), columns.
  void AddAction(int Type, int Order, int Events, const std::string& Columns, const std::string& Text = "") {
    // Action rows are part of the root row, so Root is put into edit first. Only Actions is posted
    // here; the caller posts Root after its last action.
    Root.Edit();
    Actions->Append();
    // Events is a sum of bits: 1 insert, 2 update, 4 delete. Order 99 marks a disabled row, and
    // the order also goes into the filter and the table name, which tells the rows apart later.
    // Type 2, order 10, events 1 | 4 stores COND_INSERT 1, COND_UPDATE 0, COND_DELETE 2, filter
    // F10 and table LOG10.
    Set(*Actions, {{"ACTN_TYPE", Variant(int32_t(Type))},
                   {"ENABLED", Variant(int32_t(Order == 99 ? 0 : 1))},
                   {"COND_INSERT", Variant(int32_t(Events & 1 ? 1 : 0))},
                   {"COND_UPDATE", Variant(int32_t(Events & 2 ? 1 : 0))},
                   {"COND_DELETE", Variant(int32_t(Events & 4 ? 2 : 0))},  // 2 is not "yes"
                   {"EXEC_ORDER", Variant(int32_t(Order))},
                   {"COND_FILTER", Variant("F" + IntToStr(Order))},
                   {"COND_UPDATE_COLS", Variant(Columns)},
                   {"LOG_TABLE_SCHEMA", Variant("dbo")},
                   {"LOG_TABLE_NAME", Variant("LOG" + IntToStr(Order))},
                   {"LOG_TABLE_LINK", Variant("")},
                   {"LOG_MERGE_FILTER", Variant("MF")},
                   {"LOG_MERGE_JOIN", Variant("MJ")},
                   {"ERR_MSG", Variant(Text)}});
    Actions->Post();
  }
  // The row lands under the action that is current, so call this after the AddAction it belongs to
  // and before the next one. The name "N" gives the value NEW.N and the sequence SEQ_N.
  void AddField(const std::string& Name, int IsAuto, int Ins, int Upd) {
    Fields->Append();
    Set(*Fields, {{"FIELD_NAME", Variant(Name)},
                  {"FIELD_VALUE", Variant("NEW." + Name)},
                  {"SEQ_NAME", Variant("SEQ_" + Name)},
                  {"IS_AUTO", Variant(int32_t(IsAuto))},
                  {"USE_IN_INS", Variant(int32_t(Ins))},
                  {"USE_IN_UPD", Variant(int32_t(Upd))}});
    Fields->Post();
  }
  // Writes into a row that is already being edited or appended; the callers put it between Append
  // and Post.
  static void Set(TDataSet& D, std::initializer_list<std::pair<const char*, Variant>> Values) {
    for (auto& [name, value] : Values) D.FieldByName(name)->SetAsVariant(value);
  }
};

}  // namespace

TEST(TriggerDefinitions, LoadFromTheDocumentRows) {
  TriggerRows rows;
  rows.AddTrigger(Variant(int32_t(1)), "");
  // The rows go in with orders 20, 5, 10, 30, 99, so a loader that kept the stored order would
  // fail the check of the order below.
  rows.AddAction(1, 20, 2, "A,,B");        // merge on update
  rows.AddField("N", 1, 1, 0);
  rows.AddField("NAME", 0, 1, 1);
  rows.AddAction(3, 5, 1, "");             // an unknown type is passed over
  rows.AddAction(2, 10, 1 | 4, "A", RU("Нельзя"));  // error; delete given as 2
  rows.AddAction(0, 30, 1, "C");           // insert without update: no columns text
  rows.AddAction(0, 99, 7, "");            // disabled
  // Ends the edit that AddAction opened on the root row, before Load reads it.
  rows.Root.Post();
  rows.Root.First();

  TTrigger t;
  t.Load(&rows.Root);
  EXPECT_EQ(t.ID, "7");
  EXPECT_EQ(t.OID, "1000007");
  EXPECT_TRUE(t.Enabled);
  EXPECT_EQ(t.Caption, RU("Журнал"));
  EXPECT_EQ(t.Name, "TR_DOC");
  EXPECT_EQ(t.TableName, "dbo.DOC");
  EXPECT_EQ(t.GetKeyName(), "ID") << "an empty key name";
  // Five rows were added: the one of type 3 drops out, the disabled one stays in the list.
  ASSERT_EQ(t.ActionCount(), 4);
  std::vector<Integer> order;
  for (Integer i = 0; i < t.ActionCount(); ++i) order.push_back(t.Actions(i)->ExecOrder);
  EXPECT_EQ(order, (std::vector<Integer>{10, 20, 30, 99}));
  // Insert comes from orders 10 and 30, update from 20. Both rows that ask for delete, 10 and 99,
  // hold the value 2, so delete is missing from the union.
  EXPECT_EQ(t.EventsOfAllActions(), teInsert | teUpdate);

  // The class follows ACTN_TYPE: 0 insert, 1 merge, 2 error. The index counts the sorted list, so
  // 0 is order 10, although that row was added third.
  auto* error = dynamic_cast<TTriggerErrorAction*>(t.Actions(0));
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->Events, teInsert);
  EXPECT_EQ(error->ErrorMessage, RU("Нельзя"));
  EXPECT_EQ(error->Filter, "F10");
  EXPECT_EQ(error->GetUpdateColumnsText(), "") << "no update among the events";

  auto* merge = dynamic_cast<TTriggerLogMergeAction*>(t.Actions(1));
  ASSERT_NE(merge, nullptr);
  EXPECT_TRUE(merge->Enabled);
  EXPECT_EQ(merge->Events, teUpdate);
  // Splitting "A,,B" keeps the empty name between the commas; the text made from the list leaves
  // it out.
  EXPECT_EQ(merge->UpdateColumns, (std::vector<std::string>{"A", "", "B"}));
  EXPECT_EQ(merge->GetUpdateColumnsText(), "A, B");
  EXPECT_EQ(merge->LogTableSchema, "dbo");
  EXPECT_EQ(merge->LogTableName, "LOG20");
  EXPECT_EQ(merge->MergeFilter, "MF");
  EXPECT_EQ(merge->MergeJoin, "MJ");
  ASSERT_EQ(merge->FieldCount(), 2);
  EXPECT_EQ(merge->Fields(0)->FieldName, "N");
  EXPECT_TRUE(merge->Fields(0)->IsAuto);
  EXPECT_EQ(merge->Fields(0)->SeqName, "SEQ_N");
  EXPECT_FALSE(merge->Fields(0)->UseInUpdate);
  EXPECT_EQ(merge->Fields(1)->FieldValue, "NEW.NAME");
  EXPECT_TRUE(merge->Fields(1)->UseInInsert && merge->Fields(1)->UseInUpdate);
  EXPECT_EQ(merge->Fields(1)->Action, merge);

  auto* insert = dynamic_cast<TTriggerLogInsertAction*>(t.Actions(2));
  ASSERT_NE(insert, nullptr);
  // No AddField followed this action, so a count above 0 would mean that fields of the merge
  // action had leaked into it.
  EXPECT_EQ(insert->FieldCount(), 0);
  EXPECT_EQ(insert->GetUpdateColumnsText(), "");
  EXPECT_FALSE(t.Actions(3)->Enabled);
  EXPECT_EQ(rows.Actions->RecNo(), 1) << "the actions are left on their first row";
}

TEST(TriggerDefinitions, EnabledOnlyForOneAndMissingAttributesAreErrors) {
  for (auto [value, enabled] : {std::pair{Variant(int32_t(1)), true}, {Variant(int32_t(2)), false},
                                {Variant(int32_t(0)), false}, {Variant::Null(), false}}) {
    TriggerRows rows;
    rows.AddTrigger(value, "NUM");
    TTrigger t;
    t.Load(&rows.Root);
    EXPECT_EQ(t.Enabled, enabled) << VarToStr(value);
    EXPECT_EQ(t.GetKeyName(), "NUM");
    EXPECT_EQ(t.ActionCount(), 0);
  }
  TClientDataSet bare(nullptr);
  // ID is the one field defined and there is no row, so the error has to come from the missing
  // field and name it.
  bare.FieldDefs()->Add("ID", ftString, 10);
  bare.CreateDataSet();
  TTrigger t;
  EXPECT_THAT(ErrorOf([&] { t.Load(&bare); }), ::testing::HasSubstr("OID"));
}

// The check itself must see the faults it is there for.
TEST(TriggerStructure, FindsTheFaultsItLooksFor) {
  // Each text is paired with one fault that must be among those found. Others may stand beside it,
  // which is why the check uses Contains.
  const std::pair<std::string, const char*> bad[] = {
      {Lines({"begin", "    select (1", "end;"}), "unbalanced parentheses"},
      {Lines({"begin", "    select 1"}), "unbalanced begin/end"},
      {Lines({"select 1 from T", "where", "end;"}), "'where' without a condition"},
      {Lines({"from", "    inserted NEW", "    inner join T A on A.ID = NEW.ID", "    /*x*/", "    and",
              "    not exists (select 1)"}),
       "'and' right after a join line"},
      {"select 1\nfrom T\r\n", "a line break without CR"},
  };
  for (const auto& [text, fault] : bad)
    EXPECT_THAT(StructureFaults(text, false), ::testing::Contains(fault)) << text;
  // True selects the rules for Oracle. GO separates batches in the SQL Server tools and is no
  // statement there.
  EXPECT_THAT(StructureFaults(Lines({"begin", "GO", "end;"}), true), ::testing::Contains("GO in an Oracle text"));
  EXPECT_THAT(StructureFaults(Lines({"begin", "if (x) then", "null;", "end;"}), true),
              ::testing::Contains("unbalanced if/end if"));
  // The "end if;" closes the if and must not count as an end for begin, or one begin would face
  // two ends.
  EXPECT_THAT(StructureFaults(Lines({"begin", "if (x) then", "null;", "end if;", "end;"}), true),
              ::testing::IsEmpty());
}
