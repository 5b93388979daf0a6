// The rules in client_dataset.h, one test each, and the event order.
#include <cstdio>

#include "cds_fixture.h"
#include "platform/db/object_fields.h"

TEST_F(CdsTest, EventOrder) {
  auto source = People();
  Variant data = source->Data();
  TClientDataSet ds(nullptr);
  EventLog e;
  e.Attach(ds);
  ds.SetData(data);
  // Take hands over the events logged since the last Take and empties the log, so this list and
  // those below cover one step at a time.
  EXPECT_EQ(e.Take(), (Strings{"BeforeOpen", "AfterOpen", "AfterScroll"}));
  ds.Append();
  // OnNewRecord comes after the scroll has begun but before AfterInsert, so a handler that fills
  // in defaults runs before AfterInsert sees the record.
  EXPECT_EQ(e.Take(), (Strings{"BeforeInsert", "BeforeScroll", "OnNewRecord", "AfterInsert", "AfterScroll"}));
  ds.FieldByName("ID")->SetAsInteger(4);
  ds.Post();
  EXPECT_EQ(e.Take(), (Strings{"BeforePost", "AfterPost"}));
  ds.Insert();
  EXPECT_EQ(e.Take(), (Strings{"BeforeInsert", "BeforeScroll", "OnNewRecord", "AfterInsert", "AfterScroll"}));
  ds.Cancel();
  EXPECT_EQ(e.Take(), (Strings{"BeforeCancel", "AfterCancel"}));
  ds.Edit();
  EXPECT_EQ(e.Take(), (Strings{"BeforeEdit", "AfterEdit"}));
  ds.Cancel();
  // Drops the events of the Cancel, which would otherwise stand in front of those of the Delete.
  e.Take();
  ds.Delete();
  EXPECT_EQ(e.Take(), (Strings{"BeforeDelete", "BeforeScroll", "AfterDelete", "AfterScroll"}));
  ds.Close();
  EXPECT_EQ(e.Take(), (Strings{"BeforeClose", "AfterClose"}));
  TClientDataSet empty(nullptr);
  empty.FieldDefs()->Add("ID", ftInteger);
  EventLog e2;
  e2.Attach(empty);
  empty.CreateDataSet();
  // A created dataset has no record to move to, so AfterScroll is missing here, unlike the opening
  // with data above.
  EXPECT_EQ(e2.Take(), (Strings{"BeforeOpen", "AfterOpen"}));
}

TEST_F(CdsTest, C1_InsertInTheDefaultOrderGoesLast) {
  auto ds = People();
  // Moves off the first record so that Insert starts in the middle; the new record must still end
  // up behind 3.
  ds->Next();
  ds->Insert();
  ds->FieldByName("ID")->SetAsInteger(9);
  ds->Post();
  EXPECT_EQ(Column(*ds, "ID"), (Strings{"1", "2", "3", "9"}));
  // With a key order the key decides the place, so ID 0 goes to the front although it was inserted
  // last.
  ds->SetIndexFieldNames("ID");
  ds->Insert();
  ds->FieldByName("ID")->SetAsInteger(0);
  ds->Post();
  EXPECT_EQ(Column(*ds, "ID"), (Strings{"0", "1", "2", "3", "9"}));
}

TEST_F(CdsTest, C2_OldValueOfNewRecordsAndCurValueOutsideReconcileAreNull) {
  auto ds = People();
  EXPECT_TRUE(VarIsNull(ds->FieldByName("NAME")->OldValue()));  // appended, not merged
  // Merging turns the present values into the original ones, so OldValue changes from Null to
  // "Anna".
  ds->MergeChangeLog();
  EXPECT_EQ(ds->FieldByName("NAME")->OldValue().AsString(), "Anna");
  EXPECT_TRUE(VarIsNull(ds->FieldByName("NAME")->CurValue()));
  ds->Append();
  EXPECT_TRUE(VarIsNull(ds->FieldByName("NAME")->OldValue()));
  ds->Cancel();
}

TEST_F(CdsTest, C3_ClosingReleasesTheTable) {
  auto ds = People();
  // With a FileName the data comes back from the file.
  const std::string file = ::testing::TempDir() + "cds_c3.cds";
  ds->SaveToFile(file);
  ds->SetFileName(file);
  ds->Close();
  ds->Open();
  EXPECT_EQ(ds->RecordCount(), 3);
  std::remove(file.c_str());
  // With the file name gone, Close leaves nothing to load again: Data is Null, DataSize is 0 and
  // Open has to throw.
  ds->SetFileName("");
  ds->Close();
  EXPECT_TRUE(VarIsNull(ds->Data()));
  EXPECT_EQ(ds->DataSize(), 0);
  try {
    ds->Open();
    FAIL() << "opened without data";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(std::string(e.Message()), "Missing data provider or data packet");
  }
}

TEST_F(CdsTest, C5_NestedChangeWhileMasterInsertsPostsTheMaster) {
  TClientDataSet ds(nullptr);
  ds.FieldDefs()->Add("ID", ftInteger);
  TFieldDef* lines = ds.FieldDefs()->Add("LINES", ftDataSet);
  lines->ChildDefs()->Add("QTY", ftInteger);
  ds.CreateDataSet();
  TDataSet* detail = static_cast<TDataSetField*>(ds.FieldByName("LINES"))->NestedDataSet();
  ds.Append();
  ds.FieldByName("ID")->SetAsInteger(1);
  EXPECT_TRUE(detail->IsEmpty());
  // A detail row needs a stored master, so this call alone posts the pending insert: the state
  // leaves dsInsert and the count is 1 before QTY has a value.
  detail->Append();
  EXPECT_NE(ds.State(), dsInsert);
  EXPECT_EQ(ds.RecordCount(), 1);
  detail->FieldByName("QTY")->SetAsInteger(5);
  detail->Post();
  ds.CheckBrowseMode();
  ds.AppendRecord({2});
  EXPECT_TRUE(detail->IsEmpty());  // the new master has no rows
  // Back on master 1 the detail shows its single row again, which proves that the row was tied to
  // that master and not to the one appended later.
  ds.First();
  EXPECT_EQ(Column(*detail, "QTY"), (Strings{"5"}));
}

TEST_F(CdsTest, C6_PacketsPostThePendingEditFirst) {
  auto ds = People();
  ds->Edit();
  ds->FieldByName("NAME")->SetAsString("Anya");
  TClientDataSet copy(nullptr);
  // Data is read while the edit is still open; reading it posts the edit, so the source is back in
  // dsBrowse and the copy holds "Anya".
  copy.SetData(ds->Data());
  EXPECT_EQ(ds->State(), dsBrowse);
  ASSERT_TRUE(copy.Locate("ID", 1, {}));
  EXPECT_EQ(copy.FieldByName("NAME")->AsString(), "Anya");
}

TEST_F(CdsTest, C7_DeltaWithoutChangesIsNull) {
  auto ds = People();
  // The fixture's rows were appended and not merged, so they count as changes until the merge
  // below.
  EXPECT_FALSE(VarIsNull(ds->Delta()));
  ds->MergeChangeLog();
  EXPECT_TRUE(VarIsNull(ds->Delta()));
}

TEST_F(CdsTest, C8_EmptyDataSetOfANestedDatasetDeletesItsMastersRows) {
  TClientDataSet ds(nullptr);
  ds.FieldDefs()->Add("ID", ftInteger);
  ds.FieldDefs()->Add("LINES", ftDataSet)->ChildDefs()->Add("QTY", ftInteger);
  ds.CreateDataSet();
  auto* detail = static_cast<TClientDataSet*>(static_cast<TDataSetField*>(ds.FieldByName("LINES"))->NestedDataSet());
  for (int id : {1, 2}) {
    ds.AppendRecord({id});
    detail->AppendRecord({id * 10});
    detail->AppendRecord({id * 10 + 1});
    ds.CheckBrowseMode();
  }
  // Starts from an empty change log, so a ChangeCount above 0 later shows that emptying the detail
  // was logged as deletions.
  ds.MergeChangeLog();
  ds.First();
  detail->EmptyDataSet();
  EXPECT_TRUE(detail->IsEmpty());
  EXPECT_GT(ds.ChangeCount(), 0);
  // The lines of the other master must survive, as only the rows under the current master are
  // deleted.
  ds.Next();
  EXPECT_EQ(Column(*detail, "QTY"), (Strings{"20", "21"}));
}
