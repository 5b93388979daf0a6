// Locate, Lookup, orders, keys and ranges.
#include "cds_fixture.h"
#include "platform/string_list.h"
#include "platform/variant_array.h"


TEST_F(CdsTest, LocateCases) {
  auto ds = People();
  // This lower-case name shares its first three letters with ID 3 when case is ignored. It tells
  // exact, partial and case-insensitive matches apart: the partial key of three lower-case letters
  // fits both rows and must give 3, the first of them in all three orders.
  ds->AppendRecord({4, RU("вероника"), 30});
  struct Case {
    const char* Fields;
    Variant Key;
    TLocateOptions Options;
    int Found;  // the ID, 0 for none
  } cases[] = {
      {"NAME", Variant("Boris"), {}, 2},
      {"NAME", Variant("boris"), {}, 0},
      {"NAME", Variant("boris"), {loCaseInsensitive}, 2},
      {"NAME", Variant(RU("ВЕРА")), {loCaseInsensitive}, 3},
      {"NAME", Variant(RU("Вер")), {loPartialKey}, 3},
      {"NAME", Variant(RU("вер")), {loPartialKey, loCaseInsensitive}, 3},
      {"NAME", Variant(RU("веро")), {loPartialKey}, 4},
      {"AGE;NAME", VarArrayOf({30, RU("вероника")}), {}, 4},
      {"AGE;NAME", VarArrayOf({30, "Boris"}), {}, 0},
      {"ID", Variant(3), {}, 3},
      {"ID", Variant("2"), {}, 2},
      {"NAME", Variant("Bori"), {}, 0},
      {"NAME", Variant(RU("вероника")), {}, 4},
  };
  // The same answers whether the engine's key search can serve (the key
  // field leads the order) or the records are walked.
  for (const char* order : {"", "NAME", "ID"}) {
    ds->SetIndexFieldNames(order);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(order) + " / " + c.Fields);
      // Each case starts from ID 1. A search that finds nothing must leave the cursor there, which
      // is why the check below expects 1 when Found is 0.
      ds->Locate("ID", 1, {});
      EXPECT_EQ(ds->Locate(c.Fields, c.Key, c.Options), c.Found != 0);
      EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), c.Found ? c.Found : 1);
    }
    // The key 1099511627776 is beyond 32 bits, and that must raise an exception instead of
    // counting as not found.
    EXPECT_ANY_THROW(ds->Locate("ID", Variant(int64_t(1) << 40), {}));  // no Integer
  }
  ds->SetIndexFieldNames("");
  // Two field names need an array of two values; a single value is refused, not matched against
  // AGE alone.
  EXPECT_THROW(ds->Locate("AGE;NAME", Variant(30), {}), EDatabaseError);
  EXPECT_EQ(ds->Lookup("ID", 3, "NAME").AsString(), RU("Вера"));
  // A key without a record gives Null, not an exception.
  EXPECT_TRUE(VarIsNull(ds->Lookup("ID", 99, "NAME")));
}

TEST_F(CdsTest, IndexFieldNamesOrderBothWays) {
  auto ds = People();
  // A second "Anna" makes a tie on NAME, so the order NAME;AGE:D has to settle it by the higher
  // age: ID 1 before ID 4.
  ds->AppendRecord({4, "Anna", 19});
  struct Case {
    const char* Order;
    Strings Ids;
  } cases[] = {
      {"AGE", {"4", "2", "1", "3"}},
      {"AGE DESC", {"3", "1", "2", "4"}},
      {"NAME;AGE:D", {"1", "4", "2", "3"}},
      {"", {"1", "2", "3", "4"}},
  };
  for (const Case& c : cases) {
    ds->SetIndexFieldNames(c.Order);
    EXPECT_EQ(Column(*ds, "ID"), c.Ids) << c.Order;
  }
  ds->SetIndexFieldNames("AGE");
  // Age 28 falls between ID 2 and ID 1, so the appended record shows up in the third place and not
  // at the end.
  ds->AppendRecord({5, "Egor", 28});
  EXPECT_EQ(Column(*ds, "ID"), (Strings{"4", "2", "5", "1", "3"}));  // a new record takes its place
  EXPECT_THROW(ds->SetIndexFieldNames("NOSUCH"), EDatabaseError);
}

TEST_F(CdsTest, IndexesKeysAndRanges) {
  auto ds = People();
  // Shares age 30 with ID 1, so the second key field of BYAGE decides between them: 1 comes before
  // 4.
  ds->AppendRecord({4, "Gleb", 30});
  ds->AddIndex("BYAGE", "AGE;ID", {});
  TStringList names;
  ds->GetIndexNames(&names);
  EXPECT_EQ(names.IndexOf("BYAGE"), 0);
  ds->SetIndexName("BYAGE");
  EXPECT_EQ(Column(*ds, "ID"), (Strings{"2", "1", "4", "3"}));
  EXPECT_EQ(ds->IndexFieldCount(), 2);
  // One value for an index of two fields is a partial key; it stops at the first record of age 30,
  // which is ID 1.
  EXPECT_TRUE(ds->FindKey({30}));
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 1);
  EXPECT_FALSE(ds->FindKey({29}));
  // No record has age 29. FindKey reports that, while FindNearest goes on to the next higher key,
  // age 30 with ID 1.
  ds->FindNearest({29});
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 1);
  // After SetKey the assignments fill the search key and not the current record. Both fields are
  // given, so GotoKey reaches ID 4 instead of stopping at ID 1.
  ds->SetKey();
  ds->FieldByName("AGE")->SetAsInteger(30);
  ds->FieldByName("ID")->SetAsInteger(4);
  EXPECT_TRUE(ds->GotoKey());
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 4);

  // The bounds give AGE only. Both records of age 30 lie between 26 and 35, and RecordCount counts
  // just the rows inside the range until it is cancelled.
  ds->SetRange({26}, {35});
  EXPECT_EQ(Column(*ds, "ID"), (Strings{"1", "4"}));
  EXPECT_EQ(ds->RecordCount(), 2);
  ds->CancelRange();
  EXPECT_EQ(ds->RecordCount(), 4);
  // Leaves the index before deleting it, so that the deleted index is not the one in use.
  ds->SetIndexName("");
  ds->DeleteIndex("BYAGE");
  // The list still holds BYAGE from the first call, so a count of 0 also shows that the names are
  // replaced and not added to.
  ds->GetIndexNames(&names);
  EXPECT_EQ(names.Count(), 0);
}

TEST_F(CdsTest, CloneCursorSharesTheTable) {
  auto ds = People();
  ds->SetIndexFieldNames("AGE");
  TClientDataSet clone(nullptr);
  // With false the clone takes over the source's order by AGE; with true, as for the last dataset
  // below, it starts in the default order.
  clone.CloneCursor(ds.get(), false);
  EXPECT_EQ(Column(clone, "ID"), (Strings{"2", "1", "3"}));
  // The row goes into the shared table, so the source counts 4 records at once; its order is read
  // after a Refresh, where age 1 puts ID 4 first.
  clone.AppendRecord({4, "Gleb", 1});
  EXPECT_EQ(ds->RecordCount(), 4);
  ds->Refresh();
  EXPECT_EQ(Column(*ds, "ID"), (Strings{"4", "2", "1", "3"}));
  TClientDataSet reset(nullptr);
  reset.CloneCursor(ds.get(), true);
  EXPECT_EQ(Column(reset, "ID"), (Strings{"1", "2", "3", "4"}));
}

TEST_F(CdsTest, IndexDefsMadeBeforeCreateDataSetBecomeIndexes) {
  TClientDataSet ds(nullptr);
  ds.FieldDefs()->Add("ID", ftInteger);
  ds.FieldDefs()->Add("NAME", ftString, 10);
  // Only the option says descending, yet after creation the definition names NAME in DescFields as
  // well, and the order is "c", "b", "a".
  ds.IndexDefs()->Add("BYNAME", "NAME", {ixDescending});
  ds.CreateDataSet();
  ds.AppendRecord({1, "a"});
  ds.AppendRecord({2, "c"});
  ds.AppendRecord({3, "b"});
  ds.SetIndexName("BYNAME");
  EXPECT_EQ(Column(ds, "ID"), (Strings{"2", "3", "1"}));
  ASSERT_EQ(ds.IndexDefs()->Count(), 1);
  EXPECT_EQ(ds.IndexDefs()->Items(0)->Fields(), "NAME");
  EXPECT_EQ(ds.IndexDefs()->Items(0)->DescFields(), "NAME");
}

// A field's sort hint becomes the compare mode of its key in every order
// over it: by field names, by an added index and by the index definitions.
TEST_F(CdsTest, SortHintsOrderTheKeysOfEveryIndex) {
  TClientDataSet ds(nullptr);
  ds.FieldDefs()->Add("ID", ftInteger);
  ds.FieldDefs()->Add("CODE", ftString, 5);
  ds.IndexDefs()->Add("DEFINED", "CODE", {});
  ds.FieldDefs()->Find("ID")->CreateField(&ds);
  TField* code = ds.FieldDefs()->Find("CODE")->CreateField(&ds);
  // The hint is set before CreateDataSet builds the index DEFINED, so that index already compares
  // by it.
  code->SetSortHint("PL");
  ds.CreateDataSet();
  for (auto [id, text] : {std::pair{1, "10"}, {2, "9"}, {3, "100"}, {4, "b1"}}) ds.AppendRecord({id, text});
  ds.SetIndexName("DEFINED");
  EXPECT_EQ(Column(ds, "ID"), (Strings{"2", "1", "4", "3"}));

  const struct {
    const char* Hint;
    Strings Ids;
  } cases[] = {
      {"", {"1", "3", "2", "4"}},
      {"PL", {"2", "1", "4", "3"}},   // "00009" "00010" "000b1" "00100"
      {"PRx", {"3", "1", "2", "4"}},  // "100xx" "10xxx" "9xxxx" "b1xxx"
      {"M1", {"3", "1", "4", "2"}},   // "001" "01" "1b" "9"
      {"PX", {"1", "3", "2", "4"}},   // no hint
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Hint);
    // A new hint takes effect in orders made after it. Each round therefore sets the order by
    // field name again and adds an index under a fresh name, and both must give the same result.
    code->SetSortHint(c.Hint);
    ds.SetIndexFieldNames("CODE");
    EXPECT_EQ(Column(ds, "ID"), c.Ids);
    const std::string name = "ADDED" + std::to_string(++n);
    ds.AddIndex(name, "CODE", {});
    ds.SetIndexName(name);
    EXPECT_EQ(Column(ds, "ID"), c.Ids);
  }
  // Key search goes by the same mode; the orders by field names stay out of
  // the index definitions.
  code->SetSortHint("PL");
  ds.SetIndexFieldNames("CODE");
  // The short key "9" has to find ID 2 in an order where it sorts ahead of "10".
  ASSERT_TRUE(ds.FindKey({Variant("9")}));
  EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 2);
  ds.SetIndexFieldNames("CODE DESC");
  EXPECT_EQ(Column(ds, "ID"), (Strings{"3", "4", "1", "2"}));
  // One defined index and five added ones make 6; the orders by CODE and CODE DESC add none.
  EXPECT_EQ(ds.IndexDefs()->Count(), 1 + n);
}
