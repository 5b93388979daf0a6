// The change log: save points, undo, revert, merge, status and old values.
#include "cds_fixture.h"

using Strings = std::vector<std::string>;

TEST_F(CdsTest, SavePointUndoRevertAndMerge) {
  auto ds = People();
  ds->MergeChangeLog();
  EXPECT_EQ(ds->ChangeCount(), 0);
  EXPECT_TRUE(VarIsNull(ds->Delta()));
  const Integer start = ds->SavePoint();

  ds->Edit();
  ds->FieldByName("NAME")->SetAsString("Ann");
  ds->Post();
  EXPECT_EQ(ds->UpdateStatus(), usModified);
  EXPECT_EQ(ds->FieldByName("NAME")->OldValue().AsString(), "Anna");
  ds->AppendRecord({4, "Gleb", 19});
  EXPECT_EQ(ds->UpdateStatus(), usInserted);
  EXPECT_TRUE(VarIsNull(ds->FieldByName("NAME")->OldValue()));
  const Integer middle = ds->SavePoint();
  ds->First();
  ds->Next();
  ds->Delete();
  EXPECT_EQ(Column(*ds, "NAME"), (Strings{"Ann", RU("Вера"), "Gleb"}));

  ds->SetSavePoint(middle);  // the deletion is rolled back
  EXPECT_EQ(Column(*ds, "NAME"), (Strings{"Ann", "Boris", RU("Вера"), "Gleb"}));
  EXPECT_TRUE(ds->UndoLastChange(true));  // the append
  EXPECT_EQ(ds->RecordCount(), 3);
  ds->First();
  ds->RevertRecord();
  EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "Anna");
  EXPECT_EQ(ds->UpdateStatus(), usUnmodified);
  EXPECT_EQ(ds->SavePoint(), start);
  EXPECT_FALSE(ds->UndoLastChange(true));

  ds->AppendRecord({5, "Dina", 50});
  ds->CancelUpdates();
  EXPECT_EQ(ds->RecordCount(), 3);
}

TEST_F(CdsTest, StatusFilterShowsChosenKinds) {
  auto ds = People();
  ds->MergeChangeLog();
  ds->Edit();
  ds->FieldByName("AGE")->SetAsInteger(31);
  ds->Post();
  ds->Last();
  ds->Delete();
  ds->AppendRecord({4, "Gleb", 19});
  struct Case {
    TUpdateStatusSet Filter;
    Strings Names;
  } cases[] = {
      {{}, {"Anna", "Boris", "Gleb"}},
      {{usModified}, {"Anna"}},
      {{usInserted}, {"Gleb"}},
      {{usDeleted}, {RU("Вера")}},
      {{usUnmodified}, {"Boris"}},
  };
  for (const Case& c : cases) {
    ds->SetStatusFilter(c.Filter);
    EXPECT_EQ(Column(*ds, "NAME"), c.Names);
    EXPECT_EQ(ds->RecordCount(), static_cast<Integer>(c.Names.size()));
  }
}

TEST_F(CdsTest, LogChangesOffMergesAndKeepsNoLog) {
  auto ds = People();
  ds->SetLogChanges(false);
  EXPECT_EQ(ds->ChangeCount(), 0);
  ds->AppendRecord({4, "Gleb", 19});
  EXPECT_EQ(ds->ChangeCount(), 0);
  EXPECT_EQ(ds->RecordCount(), 4);
}

TEST_F(CdsTest, EmptyDataSetDropsRowsAndLog) {
  auto ds = People();
  ds->EmptyDataSet();
  EXPECT_TRUE(ds->Active());
  EXPECT_TRUE(ds->IsEmpty());
  EXPECT_EQ(ds->ChangeCount(), 0);
  ds->AppendRecord({9, "Zoya", 9});
  EXPECT_EQ(ds->RecordCount(), 1);
}
