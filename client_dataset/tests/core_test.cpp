/*
 * Checks the everyday work of a client dataset on the three-row table of the fixture: editing,
 * moving, copying through a packet, bookmarks, filters and engine errors. Rows are Anna 30, Boris
 * 25 and Вера 41, and the expected numbers follow from them. Each test builds its own table, so no
 * order between tests is needed.
 */
#include "cds_fixture.h"


TEST_F(CdsTest, CreateAppendEditDeleteNavigate) {
  auto ds = People();
  EXPECT_EQ(ds->RecordCount(), 3);
  EXPECT_EQ(Column(*ds, "NAME"), (Strings{"Anna", "Boris", RU("Вера")}));
  ds->First();
  ds->Next();
  EXPECT_EQ(ds->RecNo(), 2);
  ds->Edit();
  ds->FieldByName("AGE")->SetAsInteger(26);
  ds->Post();
  EXPECT_EQ(ds->FieldByName("AGE")->AsInteger(), 26);
  EXPECT_EQ(ds->RecNo(), 2);
  // Deleting Boris leaves the cursor on the record after him, and Prior from ID 3 then goes
  // straight to ID 1.
  ds->Delete();
  EXPECT_EQ(ds->RecordCount(), 2);
  EXPECT_EQ(ds->FieldByName("NAME")->AsString(), RU("Вера"));
  ds->Last();
  EXPECT_TRUE(ds->FieldByName("ID")->AsInteger() == 3);
  ds->Prior();
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 1);
  EXPECT_GT(ds->ChangeCount(), 0);
}

TEST_F(CdsTest, DataRoundTripsThroughAnotherDataset) {
  auto ds = People();
  ds->Edit();
  ds->FieldByName("NAME")->Clear();
  ds->Post();
  TClientDataSet copy(nullptr);
  // The packet carries nulls and the change log as well as the rows, so the copy reports the same
  // ChangeCount.
  copy.SetData(ds->Data());
  EXPECT_TRUE(copy.Active());
  EXPECT_EQ(copy.RecordCount(), 3);
  ASSERT_TRUE(copy.Locate("ID", 1, {}));
  EXPECT_TRUE(copy.FieldByName("NAME")->IsNull());
  ASSERT_TRUE(copy.Locate("ID", 2, {}));
  EXPECT_EQ(copy.FieldByName("NAME")->AsString(), "Boris");
  EXPECT_EQ(copy.ChangeCount(), ds->ChangeCount());
}

TEST_F(CdsTest, BookmarksGoBackAndGoneRecordsRaise) {
  auto ds = People();
  ds->Next();
  TBookmark b = ds->Bookmark();
  ds->Last();
  ds->GotoBookmark(b);
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 2);
  EXPECT_TRUE(ds->BookmarkValid(b));
  ds->Delete();
  EXPECT_FALSE(ds->BookmarkValid(b));
  EXPECT_THROW(ds->GotoBookmark(b), EDatabaseError);
}

TEST_F(CdsTest, FiltersRecordCountAndRecNo) {
  auto ds = People();
  // Ages 30 and 41 pass and 25 does not, so RecordCount counts only what the filter lets through.
  ds->SetFilter("AGE > 26");
  ds->SetFiltered(true);
  EXPECT_EQ(ds->RecordCount(), 2);
  EXPECT_EQ(Column(*ds, "ID"), (Strings{"1", "3"}));
  ds->SetFiltered(false);
  ds->SetRecNo(3);
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 3);
  EXPECT_EQ(ds->RecNo(), 3);
  ds->SetRecNo(9);  // out of range: stays
  EXPECT_EQ(ds->RecNo(), 3);
  ds->Append();
  // A record still being appended has no position yet, and RecNo gives -1 for it.
  EXPECT_EQ(ds->RecNo(), -1);
  ds->Cancel();
}

TEST_F(CdsTest, EngineFailuresRaiseWithTheirCode) {
  auto ds = People();
  ds->AddIndex("BYAGE", "AGE", {});
  TClientDataSet clone(nullptr);
  clone.CloneCursor(ds.get(), true);
  clone.SetIndexName("BYAGE");
  try {
    ds->DeleteIndex("BYAGE");  // the clone orders by it
    FAIL() << "an index in use was removed";
  } catch (const EDBClient& e) {
    EXPECT_EQ(e.ErrorCode(), 10035);
    EXPECT_EQ(std::string(e.Message()), "Index is being used to order table");
  }
  // The clone shares the table, so the index can be removed only after the clone stops ordering by
  // it.
  clone.SetIndexName("");
  ds->DeleteIndex("BYAGE");
  ds->SetIndexFieldNames("NAME");
  EXPECT_THROW(ds->SetIndexName("BYAGE"), EDatabaseError);
  EXPECT_EQ(ds->IndexFieldNames(), "NAME");  // the order before stays
  ds->Close();
  // The clone still holds the table after ds closes, so its data can fill ds again.
  ds->SetData(clone.Data());
  EXPECT_EQ(Column(*ds, "NAME"), (Strings{"Anna", "Boris", RU("Вера")}));
}
