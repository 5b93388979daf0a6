/*
 * Checks the definitions that describe a dataset's columns and indexes. Field definitions are
 * added by hand or filled from the dataset's columns by Update, keep their names unique, and
 * become fields through CreateField or when the dataset opens. Index definitions follow the same
 * naming rule and are searched by a list of fields. Refusals are compared by their exact message,
 * which ErrorOf turns into a string.
 */
#include "dataset_fixture.h"
#include "platform/db/blob_fields.h"
#include "platform/db/db_consts.h"
#include "platform/db/object_fields.h"
#include "platform/string_list.h"

namespace {
// Only Exception and its descendants become text; anything else thrown passes through and fails
// the test. The closing marker makes a missing exception show up as a mismatch with the expected
// message.
std::string ErrorOf(const std::function<void()>& op) {
  try {
    op();
  } catch (const Exception& e) {
    return e.what();
  }
  return "(no error)";
}
}  // namespace

TEST(DataSetFieldDefs, AddGivesDefaultSizesAndPositions) {
  TFieldDefs defs(nullptr, nullptr);
  struct Case {
    TFieldType Type;
    Integer Size;
  };
  // Add gets no size for these, so the numbers are the defaults it must supply itself, with 0 for
  // kinds that take no size.
  const std::vector<Case> cases = {{ftString, 20},   {ftFixedChar, 20}, {ftWideString, 20}, {ftBytes, 16},
                                   {ftVarBytes, 16}, {ftBCD, 4},        {ftFMTBcd, 8},      {ftGuid, 38},
                                   {ftInteger, 0},   {ftMemo, 0},       {ftDateTime, 0}};
  for (size_t i = 0; i < cases.size(); ++i) {
    TFieldDef* def = defs.Add("F" + IntToStr(static_cast<int64_t>(i)), cases[i].Type);
    EXPECT_EQ(def->Size(), cases[i].Size) << FieldTypeName(cases[i].Type);
    // Positions count from 1 while i counts from 0, so F0 is number 1 and F10 is number 11.
    EXPECT_EQ(def->FieldNo(), static_cast<Integer>(i) + 1);
  }
  TFieldDef* sized = defs.Add("NAME", ftString, 40, true);
  EXPECT_EQ(sized->Size(), 40);
  EXPECT_TRUE(sized->Required());
  EXPECT_TRUE(sized->Attributes().Contains(faRequired));
  EXPECT_EQ(defs.Find("name"), sized);
  EXPECT_EQ(sized->DisplayName(), "NAME");
  TStringList names;
  defs.GetItemNames(&names);
  EXPECT_EQ(names.Count(), defs.Count());
}

TEST(DataSetFieldDefs, NamesAreUniqueIgnoringCase) {
  TMemDataSet ds(nullptr);
  ds.SetName("Src");
  TFieldDefs* defs = ds.FieldDefs();
  defs->Add("ID", ftInteger);
  TFieldDef* name = defs->Add("NAME", ftString);
  Integer before = defs->Count();
  EXPECT_EQ(ErrorOf([&] { defs->Add("id", ftInteger); }), "Field named \"id\" already exists");
  EXPECT_EQ(defs->Count(), before) << "a refused Add leaves nothing behind";
  EXPECT_EQ(ErrorOf([&] { name->SetName("Id"); }), "Field named \"Id\" already exists");
  EXPECT_EQ(name->Name(), "NAME") << "a refused rename keeps the old name";
  name->SetName("name");  // its own name in another case
  EXPECT_EQ(name->Name(), "name");
  EXPECT_EQ(ErrorOf([&] { defs->Add("", ftInteger); }), "Src: Field name missing");
  EXPECT_EQ(ErrorOf([&] { defs->Find("NOPE"); }), "Src: Field 'NOPE' not found");

  // The dataset passed in lends its name to the not-found message below, hence the Src prefix.
  TIndexDefs indexes(&ds);
  indexes.Add("BY_ID", "ID", {ixPrimary, ixUnique});
  TIndexDef* second = indexes.Add("BY_NAME", "NAME", {});
  EXPECT_EQ(ErrorOf([&] { second->SetName("by_id"); }), "Index named \"by_id\" already exists");
  EXPECT_EQ(ErrorOf([&] { indexes.Find("X"); }), "Src: Index 'X' not found");

  // a plain named item reports the generic text
  TDefCollection plain(nullptr, nullptr, CollectionItemClass<TNamedItem>());
  static_cast<TNamedItem*>(plain.Add())->SetName("A");
  auto* other = static_cast<TNamedItem*>(plain.Add());
  EXPECT_EQ(ErrorOf([&] { other->SetName("a"); }), "A component named a already exists");
}

TEST(DataSetFieldDefs, CreateFieldMakesTheKindWithTheDefinitionsProperties) {
  TMemDataSet ds(nullptr);
  TFieldDefs* defs = ds.FieldDefs();
  TFieldDef* bcd = defs->Add("SUM", ftBCD, 2);
  bcd->SetPrecision(12);
  TFieldDef* ro = defs->Add("CODE", ftString, 8, true);
  ro->SetAttributes({faReadonly, faRequired});
  defs->Add("NOTE", ftFmtMemo);
  // An ADT definition carries child definitions, and CreateField on it builds the child fields as
  // well, so CITY and ZIP are not created separately below.
  TFieldDef* adt = defs->Add("ADDR", ftADT);
  adt->ChildDefs()->Add("CITY", ftString, 30);
  adt->ChildDefs()->Add("ZIP", ftInteger);
  EXPECT_EQ(adt->ChildDefs()->Items(0)->ParentDef(), adt);

  TField* sum = bcd->CreateField(&ds);
  EXPECT_TRUE(sum->Is<TBCDField>());
  EXPECT_EQ(sum->Size(), 2);
  EXPECT_EQ(static_cast<TBCDField*>(sum)->Precision(), 12);
  EXPECT_EQ(sum->DataSet(), &ds);
  TField* code = ro->CreateField(&ds);
  EXPECT_TRUE(code->ReadOnly());
  EXPECT_TRUE(code->Required());
  EXPECT_EQ(code->Size(), 8);
  TField* note = defs->Find("NOTE")->CreateField(&ds);
  EXPECT_TRUE(note->Is<TMemoField>());
  EXPECT_EQ(note->DataType(), ftFmtMemo);
  TField* addr = adt->CreateField(&ds);
  ASSERT_TRUE(addr->Is<TADTField>());
  auto* obj = static_cast<TObjectField*>(addr);
  ASSERT_EQ(obj->FieldCount(), 2);
  EXPECT_EQ(obj->Fields()->Fields(0)->FullName(), "ADDR.CITY");
  EXPECT_EQ(ds.FindField("ADDR.ZIP"), obj->Fields()->Fields(1));
  // Six in all: SUM, CODE, NOTE and ADDR plus the nested ADDR.CITY and ADDR.ZIP, so the list is
  // flat and counts a parent along with its children.
  EXPECT_EQ(ds.FieldList().size(), 6u);
  EXPECT_EQ(ErrorOf([&] { defs->Add("CUR", ftCursor)->CreateField(&ds); }),
            "Field 'CUR' is of an unknown type");
}

TEST(DataSetFieldDefs, HiddenColumnsGetNoDefaultFieldUnlessAsked) {
  TMemDataSet ds(nullptr);
  ds.AddColumn("ID", ftInteger);
  ds.AddColumn("LINK", ftInteger).Hidden = true;
  ds.Open();
  EXPECT_EQ(ds.FieldCount(), 1);
  // Default fields are made on opening, so the changed flag shows its effect only after a close
  // and a new open.
  ds.Close();
  ds.FieldDefs()->SetHiddenFields(true);
  ds.Open();
  EXPECT_EQ(ds.FieldCount(), 2);
  EXPECT_FALSE(ds.FieldByName("LINK")->Visible());
}

TEST(DataSetFieldDefs, UpdateDescribesAClosedDataset) {
  TMemDataSet ds(nullptr);
  ds.AddColumn("A", ftInteger);
  ds.AddColumn("B", ftString, 5);
  EXPECT_EQ(ds.FieldDefs()->Count(), 0);
  // AddColumn alone leaves the definitions empty; Update fills them from the columns and must not
  // leave the dataset open.
  ds.FieldDefs()->Update();
  EXPECT_EQ(ds.FieldDefs()->Count(), 2);
  EXPECT_FALSE(ds.Active());
  TFieldDefs copy(nullptr, nullptr);
  copy.Assign(ds.FieldDefs());
  EXPECT_EQ(copy.Items(1)->Name(), "B");
  EXPECT_EQ(copy.Items(1)->Size(), 5);
}

TEST(DataSetFieldDefs, IndexForFieldsPrefersAnExactMatch) {
  TIndexDefs indexes(nullptr);
  indexes.Add("DESC_AB", "A;B", {ixDescending});
  indexes.Add("ABC", "A;B;C", {});
  indexes.Add("AB_CI", "A;B", {ixCaseInsensitive});
  indexes.Add("AB", "a;b", {});
  // DESC_AB comes first but is passed over as descending, and ABC only begins with A;B, so the
  // first exact match, AB_CI, wins even though case-insensitivity was not asked for.
  EXPECT_EQ(indexes.GetIndexForFields("A;B", false)->Name(), "AB_CI");
  EXPECT_EQ(indexes.GetIndexForFields("A;B", true)->Name(), "AB_CI");
  EXPECT_EQ(indexes.GetIndexForFields("A", false)->Name(), "ABC")
      << "else the first index beginning with them";
  // ABC has the right fields but lacks ixCaseInsensitive, which the true argument demands.
  EXPECT_EQ(indexes.GetIndexForFields("A;B;C", true), nullptr);
  EXPECT_EQ(indexes.GetIndexForFields("A;BX", false), nullptr);
  // GetIndexForFields answers a miss with nullptr, FindIndexForFields with an exception.
  EXPECT_EQ(ErrorOf([&] { indexes.FindIndexForFields("Q"); }), "No index for fields 'Q'");
}
