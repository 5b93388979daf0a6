/*
 * Checks the helpers that copy, sum, join and fill templates from dataset records, and the loading
 * of a TLanguageDictionary from a dataset. The Goods fixture stands on its middle record, so a
 * helper that walks the records and comes back can be told from one that stops at either end.
 * Walking helpers switch the controls off and must restore both them and the position, even after
 * an exception. Field names are looked up in the open dataset and an unknown one raises an error,
 * while a null dataset is mostly accepted as nothing to do.
 */
#include "foundation/dataset_utils.h"

#include <gtest/gtest.h>

#include "foundation/language_dictionary.h"
#include "platform/exceptions.h"
#include "platform/db/field_kinds.h"
#include "platform/db/tests/memory_dataset.h"
#include "platform/text.h"
#include "platform/variant_array.h"

namespace {

// CODE string, QTY integer, PRICE float; rows (A, 1, 1.5), (B, 2, 2.25),
// (C, null, 4), positioned on the second.
class Goods : public ::testing::Test {
 protected:
  // Columns are defined before Open and records added after it. First and Next then leave the
  // cursor on B, which the tests rely on when they compare Code() with "B".
  void SetUp() override {
    ds.AddColumn("CODE", ftString, 10);
    ds.AddColumn("QTY", ftInteger);
    ds.AddColumn("PRICE", ftFloat);
    ds.Open();
    ds.AppendRecord({"A", 1, 1.5});
    ds.AppendRecord({"B", 2, 2.25});
    ds.AppendRecord({"C", Null(), 4.0});
    ds.First();
    ds.Next();
  }
  std::string Code() { return ds.FieldByName("CODE")->AsString(); }

  TMemDataSet ds{nullptr};
};

// [name, sum] of element i of a SumRowsArray result.
std::pair<std::string, double> Item(const Variant& result, int32_t i) {
  // The result is an array of arrays: element i belongs to the i-th summed field and holds its
  // name at 0 and its sum at 1.
  const Variant item = VarArrayGet(result, {i});
  return {VarToStr(VarArrayGet(item, {0})), VarArrayGet(item, {1}).AsDouble()};
}

}  // namespace

TEST_F(Goods, CopyRecordSetsFieldsWithoutPosting) {
  TMemDataSet to(nullptr);
  to.AddColumn("K", ftString, 10);
  to.AddColumn("N", ftInteger);
  to.Open();
  to.AppendRecord({"old", 7});
  // The two lists pair up by position: CODE goes to K and QTY to N. The target is put into edit
  // state and left there, so the caller decides between Post and Cancel.
  CopyRecord(&ds, &to, {"CODE", "QTY"}, {"K", "N"});
  EXPECT_EQ(to.State(), dsEdit);
  EXPECT_EQ(to.FieldByName("K")->AsString(), "B");
  EXPECT_EQ(to.FieldByName("N")->AsInteger(), 2);
  to.Cancel();
  EXPECT_EQ(to.FieldByName("K")->AsString(), "old");

  // A null value copies as null; a record being inserted stays inserted.
  ds.Next();
  to.Append();
  CopyRecord(&ds, &to, {"QTY"}, {"N"});
  EXPECT_EQ(to.State(), dsInsert);
  EXPECT_TRUE(to.FieldByName("N")->IsNull());
  to.Cancel();

  // With either dataset null the call does nothing; the target is not even put into edit state.
  CopyRecord(nullptr, &to, {"QTY"}, {"N"});
  CopyRecord(&ds, nullptr, {"QTY"}, {"N"});
  EXPECT_EQ(to.State(), dsBrowse);
}

TEST_F(Goods, CopyRecordRefusesBadNamesBeforeChangingAnything) {
  TMemDataSet to(nullptr);
  to.AddColumn("K", ftString, 10);
  to.Open();
  to.AppendRecord({"old"});
  try {
    // Two source fields against three target fields: the counts are compared before the target
    // leaves browse state.
    CopyRecord(&ds, &to, {"CODE", "QTY"}, {"K", "K", "K"});
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), RU("CopyRecord: Количество полей в массивах различно."));
  }
  EXPECT_EQ(to.State(), dsBrowse);
  // Names on both sides are resolved before editing starts, so a wrong one leaves no half-copied
  // record behind.
  EXPECT_THROW(CopyRecord(&ds, &to, {"NOPE"}, {"K"}), Exception);
  EXPECT_THROW(CopyRecord(&ds, &to, {"CODE"}, {"NOPE"}), Exception);
  EXPECT_EQ(to.State(), dsBrowse);
  EXPECT_EQ(to.FieldByName("K")->AsString(), "old");
}

TEST_F(Goods, SomeFieldIsNull) {
  EXPECT_EQ(SomeFieldIsNull(&ds, VarArrayOf({"CODE", "QTY"})), nullptr);
  ds.Next();
  // On record C the code is filled and QTY is null, so the QTY field itself is returned, which
  // lets a caller name it or move the focus to it.
  EXPECT_EQ(SomeFieldIsNull(&ds, VarArrayOf({"CODE", "QTY", "PRICE"})), ds.FieldByName("QTY"));
  EXPECT_EQ(SomeFieldIsNull(&ds, Variant("QTY")), nullptr);  // not an array
  EXPECT_EQ(SomeFieldIsNull(&ds, VarArrayOf({})), nullptr);
  EXPECT_THROW(SomeFieldIsNull(&ds, VarArrayOf({"NOPE"})), Exception);
}

TEST_F(Goods, SumRowsOverEveryRecord) {
  // 1 + 2, with the null of record C counted as zero. The last argument asks for the position to
  // be restored.
  EXPECT_DOUBLE_EQ(SumRows(&ds, "QTY", true), 3.0);
  EXPECT_EQ(Code(), "B");
  // All named fields go into one total: 3 for QTY and 1.5 + 2.25 + 4 = 7.75 for PRICE. Semicolon
  // and comma both separate names, and a blank after or a separator at the end does no harm.
  EXPECT_DOUBLE_EQ(SumRows(&ds, "QTY; PRICE", true), 3.0 + 7.75);
  EXPECT_DOUBLE_EQ(SumRows(&ds, "QTY,PRICE;", false), 3.0 + 7.75);
  // Without the restoring flag the walk leaves the dataset behind its last record.
  EXPECT_TRUE(ds.Eof());
  EXPECT_THROW(SumRows(&ds, "QTY;NOPE", true), Exception);
}

TEST_F(Goods, SumRowsArrayFilteredAndInverted) {
  // A and C give 1 + null = 1 and 1.5 + 4 = 5.5; inverted, B alone remains. A filter that matches
  // nothing still returns both names with zero sums, and an inverted empty list shuts out no
  // record.
  struct {
    std::string filterField, filterValues;
    bool invert;
    double qty, price;
  } cases[] = {
      {"", "", false, 3.0, 7.75},
      {"CODE", "A,C", false, 1.0, 5.5},
      {"CODE", "A,C", true, 2.0, 2.25},
      {"CODE", "XYZ", false, 0.0, 0.0},
      {"CODE", "", true, 3.0, 7.75},
  };
  for (const auto& c : cases) {
    const Variant result = SumRowsArrayEx(&ds, "QTY;PRICE", true, c.filterField, c.filterValues, c.invert);
    ASSERT_TRUE(VarIsArray(result));
    EXPECT_EQ(VarArrayLowBound(result, 1), 0);
    EXPECT_EQ(VarArrayHighBound(result, 1), 1);
    EXPECT_EQ(Item(result, 0), std::make_pair(std::string("QTY"), c.qty)) << c.filterValues << c.invert;
    EXPECT_EQ(Item(result, 1), std::make_pair(std::string("PRICE"), c.price)) << c.filterValues << c.invert;
    EXPECT_EQ(Code(), "B");
  }
  EXPECT_FALSE(ds.ControlsDisabled());
  const Variant plain = SumRowsArray(&ds, "PRICE", false);
  EXPECT_EQ(Item(plain, 0), std::make_pair(std::string("PRICE"), 7.75));
  EXPECT_TRUE(ds.Eof());
}

TEST(SumRowsArray, EmptyDatasetGivesZeroSums) {
  TMemDataSet ds(nullptr);
  ds.AddColumn("QTY", ftInteger);
  ds.Open();
  const Variant result = SumRowsArray(&ds, "QTY", true);
  // One entry for the one field, although there was no record to add.
  EXPECT_EQ(VarArrayHighBound(result, 1), 0);
  EXPECT_EQ(Item(result, 0), std::make_pair(std::string("QTY"), 0.0));
}

TEST_F(Goods, WalkingRestoresPositionAndControlsOnError) {
  // A scroll handler that fails on the last record stops the walk; the
  // position and the controls come back all the same.
  ds.AfterScroll = [](TDataSet* d) {
    if (d->FieldByName("CODE")->AsString() == "C") throw Exception("scroll refused");
  };
  // The handler refuses C and lets B pass, so going back to B cannot raise a second error.
  EXPECT_THROW(SumRows(&ds, "QTY", true), Exception);
  EXPECT_THROW(DatasetFieldValues(&ds, "CODE", ",", ""), Exception);
  ds.AfterScroll = nullptr;
  EXPECT_FALSE(ds.ControlsDisabled());
  EXPECT_EQ(Code(), "B");
}

TEST_F(Goods, DatasetFieldValues) {
  EXPECT_EQ(DatasetFieldValues(&ds, "CODE", ", ", "'"), "'A', 'B', 'C'");
  EXPECT_EQ(Code(), "B");
  EXPECT_FALSE(ds.ControlsDisabled());
  // A null value adds empty text but keeps its separator, so the number of parts still matches the
  // number of records.
  EXPECT_EQ(DatasetFieldValues(&ds, "QTY", "|", ""), "1|2|");
  EXPECT_THROW(DatasetFieldValues(&ds, "NOPE", ",", ""), Exception);
  ds.Close();
  // A closed or null dataset gives empty text, whereas an unknown field in an open one is an
  // error.
  EXPECT_EQ(DatasetFieldValues(&ds, "CODE", ",", ""), "");
  EXPECT_EQ(DatasetFieldValues(nullptr, "CODE", ",", ""), "");
}

TEST_F(Goods, FillTemplateUsesTheEditText) {
  // The handler marks its text with "~", so the result shows whether the template took the field's
  // edit text or its raw value.
  ds.FieldByName("CODE")->OnGetText = [](TField* f, std::string& text, bool) {
    text = "~" + f->AsString();
  };
  // Tags find their fields regardless of case, as <code> does here.
  EXPECT_EQ(FillTemplateFromDataSet("<code>: <QTY>", &ds), "~B: 2");
  // The dataset is needed once a tag turns up; text without tags passes unchanged even with null.
  EXPECT_EQ(FillTemplateFromDataSet("no tags", nullptr), "no tags");
  EXPECT_THROW(FillTemplateFromDataSet("<NOPE>", &ds), Exception);
  EXPECT_THROW(FillTemplateFromDataSet("<CODE>", nullptr), Exception);
}

TEST(LanguageDictionaryDataSet, LoadsFromTheCurrentRecordToTheEnd) {
  TMemDataSet ds(nullptr);
  ds.AddColumn("LABEL", ftString, 20);
  ds.AddColumn("CAPTION", ftString, 40);
  ds.Open();
  ds.AppendRecord({"skipped", "x"});
  ds.AppendRecord({"save", RU("Сохранить")});
  ds.AppendRecord({"Close", "Close"});
  ds.First();
  ds.Next();
  TLanguageDictionary dictionary;
  dictionary.Add("old", "gone");
  dictionary.LoadFromDataSet(&ds);
  // The former entry "old" is gone: loading replaces the contents. "Close" counts although its
  // caption equals its label.
  EXPECT_EQ(dictionary.Count(), 2);
  std::string caption;
  // The label was stored as "save"; the lookup ignores case.
  EXPECT_TRUE(dictionary.Find("SAVE", caption));
  EXPECT_EQ(caption, RU("Сохранить"));
  EXPECT_FALSE(dictionary.Find("skipped", caption));
  EXPECT_FALSE(dictionary.Find("old", caption));
  EXPECT_TRUE(ds.Eof());
}

TEST(LanguageDictionaryDataSet, WithoutBothFieldsNothingChanges) {
  TMemDataSet ds(nullptr);
  ds.AddColumn("LABEL", ftString, 20);
  ds.AddColumn("TEXT", ftString, 40);
  ds.Open();
  ds.AppendRecord({"a", "b"});
  TLanguageDictionary dictionary;
  dictionary.Add("old", "kept");
  // Three loads that must leave "old" in place: a dataset without the CAPTION field, no dataset,
  // and a closed one. The dictionary may therefore be cleared only after these checks.
  dictionary.LoadFromDataSet(&ds);
  dictionary.LoadFromDataSet(nullptr);
  ds.Close();
  dictionary.LoadFromDataSet(&ds);
  std::string caption;
  EXPECT_EQ(dictionary.Count(), 1);
  EXPECT_TRUE(dictionary.Find("old", caption));
}
