/*
 * Exercises searching by key values: Locate, which moves the cursor to a match, Lookup, which
 * returns values without moving, and the Find methods, which search by the filter text. FillGoods
 * supplies five records, and the CODE under the cursor tells where a search ended. Misses and
 * rejected arguments are checked as closely as hits, because both must leave the cursor where it
 * was.
 */
#include "dataset_fixture.h"
#include "platform/date_time.h"
#include "platform/db/db_consts.h"
#include "platform/variant_array.h"

namespace {

// CODE string, NAME string, QTY integer, PRICE float, DAY date, FLAG boolean.
void FillGoods(TMemDataSet& ds) {
  ds.AddColumn("CODE", ftString, 10);
  ds.AddColumn("NAME", ftString, 30);
  ds.AddColumn("QTY", ftInteger);
  ds.AddColumn("PRICE", ftFloat);
  ds.AddColumn("DAY", ftDate);
  ds.AddColumn("FLAG", ftBoolean);
  // The wide column repeats NAME as wide text, so the case and prefix options are checked for both
  // string kinds.
  ds.AddColumn("WNAME", ftWideString, 30);
  ds.Open();
  ds.AppendRecord(
      {"A1", RU("Молоко"), 5, 1.5, VarFromDateTime(EncodeDate(2024, 1, 15)), true, AnsiToWide(RU("Молоко"))});
  ds.AppendRecord(
      {"A2", RU("мука"), 0, 2.25, VarFromDateTime(EncodeDate(2024, 2, 1)), false, AnsiToWide(RU("мука"))});
  ds.AppendRecord({"B1", "Milk", 5, 1.5, Null(), Null(), u"Milk"});
  ds.AppendRecord(
      {"B2", "milk shake", 7, Null(), VarFromDateTime(EncodeDate(2024, 1, 15)), true, u"milk shake"});
  ds.AppendRecord({"C1", Null(), 9, 3.0, Null(), false, Null()});
  ds.First();
}

}  // namespace

TEST(DataSetLocate, TableOfCases) {
  struct Case {
    const char* Fields;
    Variant Values;
    TLocateOptions Options;
    const char* Found;  // the CODE found, or nullptr for no match
  };
  // Several rows match more than one record, and the first in record order wins. The prefix "mil"
  // finds B2 when case counts, but with loCaseInsensitive "Milk" in B1 matches too and comes
  // earlier. A key longer than the stored text does not match as a prefix.
  const std::vector<Case> cases = {
      // exact
      {"CODE", "A2", {}, "A2"},
      {"CODE", "a2", {}, nullptr},
      {"NAME", "Milk", {}, "B1"},
      {"NAME", "Mil", {}, nullptr},
      // case-insensitive, Cyrillic letters too
      {"CODE", "a2", {loCaseInsensitive}, "A2"},
      {"NAME", "MILK", {loCaseInsensitive}, "B1"},
      {"NAME", RU("МУКА"), {loCaseInsensitive}, "A2"},
      {"WNAME", AnsiToWide(RU("МОЛОКО")), {loCaseInsensitive}, "A1"},
      // partial key
      {"NAME", "mil", {loPartialKey}, "B2"},
      {"NAME", "mil", {loPartialKey, loCaseInsensitive}, "B1"},
      {"NAME", RU("Мол"), {loPartialKey}, "A1"},
      {"NAME", "milk shake and more", {loPartialKey}, nullptr},
      {"WNAME", u"milk s", {loPartialKey}, "B2"},
      // other kinds convert the key and ignore the text options
      {"QTY", 7, {}, "B2"},
      {"QTY", "9", {}, "C1"},
      {"QTY", 7.0, {loPartialKey}, "B2"},
      {"PRICE", 2.25, {}, "A2"},
      {"PRICE", "2,25", {}, "A2"},
      {"DAY", VarFromDateTime(EncodeDate(2024, 2, 1)), {}, "A2"},
      {"DAY", "01.02.2024", {}, "A2"},
      {"FLAG", false, {}, "A2"},
      // Null keys find null values
      {"NAME", Null(), {}, "C1"},
      {"PRICE", Null(), {}, "B2"},
      // several fields with an array of values
      {"QTY;PRICE", VarArrayOf({5, 1.5}), {}, "A1"},
      {"QTY;NAME", VarArrayOf({5, "milk"}), {loCaseInsensitive}, "B1"},
      {"DAY;FLAG", VarArrayOf({VarFromDateTime(EncodeDate(2024, 1, 15)), true}), {}, "A1"},
      {"QTY;PRICE", VarArrayOf({5, 2.0}), {}, nullptr},
      {"CODE", VarArrayOf({"C1"}), {}, "C1"},
  };
  TMemDataSet ds(nullptr);
  FillGoods(ds);
  for (const Case& c : cases) {
    ds.First();
    // Standing on A2 shows that the search covers the whole dataset: the keys 5 and 1.5 must find
    // A1, which lies before the cursor.
    ds.Next();  // start elsewhere than on the first record
    bool found = ds.Locate(c.Fields, c.Values, c.Options);
    EXPECT_EQ(found, c.Found != nullptr)
        << c.Fields << " = " << VarToStr(VarIsArray(c.Values) ? Variant("[..]") : c.Values);
    if (c.Found) {
      EXPECT_EQ(ds.FieldByName("CODE")->AsString(), c.Found) << c.Fields;
    } else {
      EXPECT_EQ(ds.FieldByName("CODE")->AsString(), "A2") << "no match leaves the position";
    }
  }
}

TEST(DataSetLocate, BadArgumentsRaise) {
  TMemDataSet ds(nullptr);
  FillGoods(ds);
  EXPECT_THROW(ds.Locate("NOPE", 1, {}), EDatabaseError);
  try {
    // A plain value cannot serve two fields; the key needs an array with one element for each
    // field name.
    ds.Locate("QTY;PRICE", 5, {});
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), SFieldCountMismatch);
  }
  EXPECT_THROW(ds.Locate("QTY;PRICE", VarArrayOf({1, 2, 3}), {}), EDatabaseError);
  // The field exists and the count fits, so the failure comes from converting the text to an
  // integer and has the variant error class instead of the database one.
  EXPECT_THROW(ds.Locate("QTY", "abc", {}), EVariantTypeCastError);
  // After every rejected call the cursor is still on the first record.
  EXPECT_EQ(ds.FieldByName("CODE")->AsString(), "A1");
}

TEST(DataSetLocate, LookupReadsWithoutMoving) {
  TMemDataSet ds(nullptr);
  FillGoods(ds);
  ds.Next();
  EXPECT_EQ(ds.Lookup("CODE", "B2", "QTY").AsInteger(), 7);
  // With several result fields the answer is an array in the order of the names, so element 0 is
  // CODE. A1 and B1 both match the keys, and the first one is returned.
  Variant both = ds.Lookup("QTY;PRICE", VarArrayOf({5, 1.5}), "CODE;NAME");
  EXPECT_EQ(VarArrayGet(both, {0}).AsString(), "A1");
  // A miss answers Null and raises nothing.
  EXPECT_TRUE(VarIsNull(ds.Lookup("CODE", "ZZ", "QTY")));
  EXPECT_EQ(ds.FieldByName("CODE")->AsString(), "A2");
  // Reading A2 again could succeed from a buffered record alone. Moving on to B1 shows that the
  // underlying position was restored as well after the searches.
  ds.Next();
  EXPECT_EQ(ds.FieldByName("CODE")->AsString(), "B1") << "the cursor finds its way back";
}

TEST(DataSetLocate, LocateFindsOnlyWhatTheFilterShows) {
  TMemDataSet ds(nullptr);
  FillGoods(ds);
  ds.SetFilter("QTY > 5");
  ds.SetFiltered(true);
  // A1 exists, but its QTY of 5 fails "QTY > 5", so for Locate it is not there.
  EXPECT_FALSE(ds.Locate("CODE", "A1", {}));
  EXPECT_TRUE(ds.Locate("CODE", "C1", {}));
}

TEST(DataSetLocate, FindOperationsSearchByTheFilterEvenWhenNotFiltered) {
  TMemDataSet ds(nullptr);
  FillGoods(ds);
  // Filtered is left false; the Find methods use the text on their own.
  ds.SetFilter("QTY = 5");
  EXPECT_TRUE(ds.FindFirst());
  EXPECT_EQ(ds.FieldByName("CODE")->AsString(), "A1");
  EXPECT_TRUE(ds.FindNext());
  EXPECT_EQ(ds.FieldByName("CODE")->AsString(), "B1");
  // No record after B1 has QTY 5. The failed search clears Found and leaves the cursor on B1.
  EXPECT_FALSE(ds.FindNext());
  EXPECT_FALSE(ds.Found());
  EXPECT_EQ(ds.FieldByName("CODE")->AsString(), "B1");
  EXPECT_TRUE(ds.FindLast());
  EXPECT_EQ(ds.FieldByName("CODE")->AsString(), "B1");
  EXPECT_TRUE(ds.FindPrior());
  EXPECT_EQ(ds.FieldByName("CODE")->AsString(), "A1");
  EXPECT_EQ(ds.RecordCount(), 5) << "the dataset itself stays unfiltered";
}
