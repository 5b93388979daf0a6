// The change log: save points, undo, revert, merge, status and old values.
#include "cds_fixture.h"
#include "packet_engine/engine_interfaces.h"


TEST_F(CdsTest, SavePointUndoRevertAndMerge) {
  auto ds = People();
  // Merging makes the three appended rows the base state, so the edit of Anna below counts as a
  // modification and not as part of an insertion.
  ds->MergeChangeLog();
  EXPECT_EQ(ds->ChangeCount(), 0);
  EXPECT_TRUE(VarIsNull(ds->Delta()));
  // Taken while the log is empty. Once every later change has been undone, SavePoint must give
  // this same value again.
  const Integer start = ds->SavePoint();

  ds->Edit();
  ds->FieldByName("NAME")->SetAsString("Ann");
  ds->Post();
  EXPECT_EQ(ds->UpdateStatus(), usModified);
  EXPECT_EQ(ds->FieldByName("NAME")->OldValue().AsString(), "Anna");
  ds->AppendRecord({4, "Gleb", 19});
  EXPECT_EQ(ds->UpdateStatus(), usInserted);
  // An inserted record has no earlier version, so its old value is Null rather than the name just
  // given.
  EXPECT_TRUE(VarIsNull(ds->FieldByName("NAME")->OldValue()));
  // This point lies after the edit and the append but before the deletion, so going back to it
  // restores Boris and still keeps Ann and Gleb.
  const Integer middle = ds->SavePoint();
  ds->First();
  ds->Next();
  ds->Delete();
  EXPECT_EQ(Column(*ds, "NAME"), (Strings{"Ann", RU("Вера"), "Gleb"}));

  ds->SetSavePoint(middle);  // the deletion is rolled back
  EXPECT_EQ(Column(*ds, "NAME"), (Strings{"Ann", "Boris", RU("Вера"), "Gleb"}));
  EXPECT_TRUE(ds->UndoLastChange(true));  // the append
  EXPECT_EQ(ds->RecordCount(), 3);
  // RevertRecord works on the current record, so the cursor must be on Ann first. Her name goes
  // back to Anna and the log is empty again, which is why UndoLastChange then returns false.
  ds->First();
  ds->RevertRecord();
  EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "Anna");
  EXPECT_EQ(ds->UpdateStatus(), usUnmodified);
  EXPECT_EQ(ds->SavePoint(), start);
  EXPECT_FALSE(ds->UndoLastChange(true));

  ds->AppendRecord({5, "Dina", 50});
  // Cancels whatever is left in the log in one call; here that is the append of Dina, and the
  // count returns to 3.
  ds->CancelUpdates();
  EXPECT_EQ(ds->RecordCount(), 3);
}

TEST_F(CdsTest, StatusFilterShowsChosenKinds) {
  auto ds = People();
  // After the merge each row ends with a status of its own: Anna modified, Boris untouched, Вера
  // deleted, Gleb inserted. A filter of one status therefore picks exactly one row.
  ds->MergeChangeLog();
  ds->Edit();
  ds->FieldByName("AGE")->SetAsInteger(31);
  ds->Post();
  // Вера is deleted before Gleb is appended, because Last would otherwise land on Gleb.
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

TEST_F(CdsTest, StatusFiltersKeepEachRowsBookmark) {
  // The rows a walk keeps carry their own bookmarks whether or not a status
  // filter asks about each row first (then rows it drops are read into the
  // same buffer before the next one).
  auto ds = People();
  ds->MergeChangeLog();
  ds->Edit();
  ds->FieldByName("AGE")->SetAsInteger(31);  // Anna modified
  ds->Post();
  struct TRow {
    std::string Name;
    TBookmark Mark;
    bool operator==(const TRow& o) const { return Name == o.Name && Mark == o.Mark; }
  };
  // Reads the rows under the filter now set, with name and bookmark side by side. It moves the
  // cursor to the end, so callers must position again afterwards.
  auto walk = [&] {
    std::vector<TRow> rows;
    for (ds->First(); !ds->Eof(); ds->Next()) rows.push_back({ds->FieldByName("NAME")->AsString(), ds->Bookmark()});
    return rows;
  };
  // The unfiltered walk gives the reference bookmarks; the index lists in the cases below point
  // into it.
  ds->SetStatusFilter({});
  const std::vector<TRow> all = walk();
  ASSERT_EQ(all.size(), 3u);
  const struct {
    TUpdateStatusSet Filter;
    std::vector<size_t> Rows;  // of all
  } cases[] = {
      {{usUnmodified, usModified, usInserted}, {0, 1, 2}},  // the same as none
      {{usUnmodified, usModified}, {0, 1, 2}},
      {{usUnmodified}, {1, 2}},
      {{usModified}, {0}},
  };
  for (const auto& c : cases) {
    ds->SetStatusFilter(c.Filter);
    std::vector<TRow> want;
    for (size_t i : c.Rows) want.push_back(all[i]);
    EXPECT_TRUE(walk() == want) << c.Rows.size();
    for (const TRow& row : want) {
      // Moving to the last row first means that going to the mark of any earlier row has to move
      // the cursor, not just find it already there.
      ds->Last();
      ds->GotoBookmark(row.Mark);
      EXPECT_EQ(ds->FieldByName("NAME")->AsString(), row.Name);
    }
  }
}

TEST_F(CdsTest, LogChangesOffMergesAndKeepsNoLog) {
  auto ds = People();
  // Switching the log off merges what it held, so the three appends from People no longer count.
  // The next append adds a record but no log entry.
  ds->SetLogChanges(false);
  EXPECT_EQ(ds->ChangeCount(), 0);
  ds->AppendRecord({4, "Gleb", 19});
  EXPECT_EQ(ds->ChangeCount(), 0);
  EXPECT_EQ(ds->RecordCount(), 4);
}

TEST_F(CdsTest, EmptyDataSetDropsRowsAndLog) {
  auto ds = People();
  // The dataset stays open with its columns, so it can take new records straight away.
  ds->EmptyDataSet();
  EXPECT_TRUE(ds->Active());
  EXPECT_TRUE(ds->IsEmpty());
  EXPECT_EQ(ds->ChangeCount(), 0);
  ds->AppendRecord({9, "Zoya", 9});
  EXPECT_EQ(ds->RecordCount(), 1);
}

namespace {

// The reconcile handler's view, reached as the provider code reaches it.
class TViewDataSet : public TClientDataSet {
 public:
  using TClientDataSet::EndReconcileRow;
  using TClientDataSet::ShowReconcileRow;
  using TClientDataSet::TClientDataSet;
};

}  // namespace

TEST_F(CdsTest, ReconcileRowViewShowsTheThreeRows) {
  TViewDataSet ds(nullptr);
  ds.FieldDefs()->Add("ID", ftInteger);
  ds.FieldDefs()->Add("NAME", ftString, 20);
  ds.FieldDefs()->Add("NOTE", ftMemo);
  ds.CreateDataSet();
  // Posts a row with a memo and returns a raw copy of its engine record, sized from the table's
  // own properties. The row also stays in the table, so three calls leave three records with the
  // cursor on the last.
  auto row = [&](int id, const char* name) {
    ds.AppendRecord({id, name});
    ds.Edit();
    ds.FieldByName("NOTE")->SetAsString("memo");
    ds.Post();
    TDSTableProps props{};
    ds.DSBase()->GetProps(props);
    std::vector<uint8_t> rec(static_cast<size_t>(props.RecordSize));
    ds.DSCursor()->GetCurrentRecord(rec.data());
    return rec;
  };
  // The order matters: "old" is appended last, so it is the current record when the reconcile view
  // ends.
  std::vector<uint8_t> serverRow = row(1, "server"), newRow = row(1, "new"), oldRow = row(1, "old");
  // The change left NAME alone: it shows the value before the change.
  DSFLDDescList descs;
  ds.DSBase()->GetFieldDescs(descs);
  // Writes 2 into NAME's null indicator inside the raw record, which marks the column as
  // unchanged. The view must then show "old" from the old row, although the bytes of newRow still
  // hold "new".
  newRow[static_cast<size_t>(descs[1].NullOffset)] = 2;
  ds.ShowReconcileRow(newRow.data(), oldRow.data(), serverRow.data(), ukModify);
  EXPECT_EQ(ds.FieldByName("NAME")->AsString(), "old");
  EXPECT_EQ(ds.FieldByName("NAME")->OldValue().AsString(), "old");
  EXPECT_EQ(ds.FieldByName("NAME")->CurValue().AsString(), "server");
  EXPECT_TRUE(ds.FieldByName("NOTE")->IsNull());
  EXPECT_EQ(ds.UpdateStatus(), usModified);
  // While the view is up its rows are only for reading; the dataset can be modified again after
  // EndReconcileRow.
  EXPECT_FALSE(ds.CanModify());
  ds.EndReconcileRow();
  // An insertion has neither an old row nor a server row. Null pointers stand for them, and
  // OldValue and CurValue then read as Null.
  ds.ShowReconcileRow(newRow.data(), nullptr, nullptr, ukInsert);
  EXPECT_TRUE(VarIsNull(ds.FieldByName("ID")->OldValue()));
  EXPECT_TRUE(VarIsNull(ds.FieldByName("ID")->CurValue()));
  EXPECT_EQ(ds.UpdateStatus(), usInserted);
  ds.EndReconcileRow();
  // Ending the view brings back the dataset's own current record, the "old" row appended last.
  EXPECT_EQ(ds.State(), dsBrowse);
  EXPECT_EQ(ds.FieldByName("NAME")->AsString(), "old");
  EXPECT_TRUE(ds.CanModify());
}
