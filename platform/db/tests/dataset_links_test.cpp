/*
 * Checks which notifications travel from a dataset through a TDataSource to its links, and in what
 * order. The source handlers and TRecordingLink turn each notification into a short string, and
 * the tests compare the whole log after a run of operations. Further tests cover the master link
 * that reacts to changes in chosen fields, the clearing of pointers when a dataset or source is
 * deleted, and the refusal of a dataset that would become its own master.
 */
#include "dataset_fixture.h"
#include "platform/db/data_source.h"
#include "platform/db/db_consts.h"

namespace {

// Each override only appends to Log, so the entries keep the exact order of the calls. Active and
// Editing are read inside the callback and show the link's state at that moment.
class TRecordingLink : public TDataLink {
 public:
  Strings Log;

 protected:
  void ActiveChanged() override { Log.push_back(Active() ? "active" : "inactive"); }
  void EditingChanged() override { Log.push_back(Editing() ? "editing" : "not editing"); }
  void RecordChanged(TField* Field) override {
    Log.push_back(Field ? "record " + Field->FieldName() : "record");
  }
  void DataSetScrolled(Integer) override { Log.push_back("scrolled"); }
  void DataSetChanged() override { Log.push_back("changed"); }
  void UpdateData() override { Log.push_back("update data"); }
  void CheckBrowseMode() override { Log.push_back("check browse"); }
  void FocusControl(TField* Field) override { Log.push_back("focus " + Field->FieldName()); }
};

// A detail dataset that names its master source.
class TDetailSet : public TMemDataSet {
 public:
  using TMemDataSet::TMemDataSet;
  TDataSource* Master = nullptr;
  // This override is what lets the circularity check follow the detail back to its master source.
  TDataSource* DataSource() override { return Master; }
};

}  // namespace

TEST(DataSetLinks, SourceFollowsTheDatasetState) {
  TMemDataSet ds(nullptr);
  FillPeople(ds);
  TDataSource src(nullptr);
  Strings log;
  // The state is logged as a number: 1 is dsBrowse and 2 is dsEdit, as the checks below confirm.
  src.OnStateChange = [&](TObject*) { log.push_back("state " + IntToStr(src.State())); };
  src.OnDataChange = [&](TObject*, TField* f) { log.push_back(f ? "data " + f->FieldName() : "data"); };
  src.OnUpdateData = [&](TObject*) { log.push_back("update"); };
  src.SetDataSet(&ds);
  EXPECT_EQ(src.State(), dsBrowse);
  src.Edit();
  EXPECT_EQ(ds.State(), dsEdit) << "AutoEdit lets the source start editing";
  ds.FieldByName("AGE")->SetAsInteger(1);
  ds.Post();
  ds.Next();
  // Attaching gives "state 1" and "data", Edit gives "state 2" and "data", and the assignment
  // gives "data AGE". Post first asks for pending input with "update", then returns to "state 1"
  // with "data"; Next adds the last "data".
  EXPECT_EQ(log,
            (Strings{"state 1", "data", "state 2", "data", "data AGE", "update", "state 1", "data", "data"}));
  // A disabled source reports dsInactive although its dataset stays open.
  src.SetEnabled(false);
  EXPECT_EQ(src.State(), dsInactive);
  src.SetEnabled(true);
  src.SetAutoEdit(false);
  src.Edit();
  EXPECT_EQ(ds.State(), dsBrowse);
}

TEST(DataSetLinks, LinksHearTheirOperations) {
  TMemDataSet ds(nullptr);
  FillPeople(ds);
  // Closing before the link is attached makes the later Open appear in the log as "active".
  ds.Close();
  TDataSource src(nullptr);
  src.SetDataSet(&ds);
  TRecordingLink link;
  link.SetDataSource(&src);
  EXPECT_EQ(link.DataSet(), &ds);
  ds.Open();
  ds.Next();
  ds.Edit();
  ds.FieldByName("NAME")->SetAsString("x");
  ds.Post();
  ds.Close();
  // "update data" comes before the state change, so a control can still write its pending text
  // into the record while Post is running.
  EXPECT_EQ(link.Log,
            (Strings{"active", "check browse", "scrolled", "check browse", "editing", "record", "record NAME",
                     "update data", "check browse", "not editing", "changed", "inactive"}));
  link.Log.clear();
  ds.Open();
  ds.FieldByName("ID")->SetRequired(true);
  ds.Append();
  // ID is null in the appended record, so Post raises; Cancel below then drops the unfinished
  // record.
  EXPECT_THROW(ds.Post(), EDatabaseError);
  EXPECT_EQ(link.Log.back(), "focus ID") << "the missing required field asks for the focus";
  ds.Cancel();
  link.SetReadOnly(true);
  ds.Edit();
  EXPECT_FALSE(link.Editing()) << "a read-only link never edits";
  EXPECT_FALSE(link.Edit());
  ds.Cancel();
}

TEST(DataSetLinks, MasterLinkTellsTheDetailWhenTheMasterMoves) {
  TMemDataSet master(nullptr);
  FillPeople(master);
  TMemDataSet detail(nullptr);
  FillPeople(detail, false);
  TDataSource src(nullptr);
  src.SetDataSet(&master);
  TMasterDataLink link(&detail);
  link.SetFieldNames("ID");
  Strings log;
  // The handlers are set before the source is attached, because attaching to an open master
  // already reports "change 1".
  link.OnMasterChange = [&](TObject*) { log.push_back("change " + master.FieldByName("ID")->AsString()); };
  link.OnMasterDisable = [&](TObject*) { log.push_back("disable"); };
  link.SetDataSource(&src);
  ASSERT_EQ(link.Fields().size(), 1u);
  master.Next();
  master.Edit();
  // Changing NAME adds nothing to the log, as only ID is a master field. Changing ID adds "change
  // 20", and Cancel adds "change 2" with the old value back.
  master.FieldByName("NAME")->SetAsString("no master field");
  master.FieldByName("ID")->SetAsInteger(20);
  master.Cancel();
  master.Close();
  // opening, the scroll, Edit's record change, the master field, Cancel, closing
  EXPECT_EQ(log, (Strings{"change 1", "change 2", "change 2", "change 20", "change 2", "disable"}));
}

TEST(DataSetLinks, LifetimesAndCircularLinks) {
  // The dataset and source live on the heap so that they can be deleted while the objects pointing
  // at them still exist. Each deletion must clear the pointer held one step further down the
  // chain.
  auto* ds = new TMemDataSet(nullptr);
  FillPeople(*ds);
  auto* src = new TDataSource(nullptr);
  src->SetDataSet(ds);
  TRecordingLink link;
  link.SetDataSource(src);
  delete ds;
  EXPECT_EQ(src->DataSet(), nullptr);
  EXPECT_FALSE(link.Active());
  delete src;
  EXPECT_EQ(link.DataSource(), nullptr);

  TMemDataSet master(nullptr);
  TDataSource masterSource(nullptr);
  masterSource.SetDataSet(&master);
  TDetailSet detail(nullptr);
  detail.Master = &masterSource;
  TDataSource detailSource(nullptr);
  detailSource.SetDataSet(&detail);
  try {
    // The detail already takes masterSource as its master, so pointing that source at the detail
    // would close a loop.
    masterSource.SetDataSet(&detail);  // detail would be its own master
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), SCircularDataLink);
  }
  EXPECT_TRUE(detail.IsLinkedTo(&masterSource) == false);
  // The refused assignment must leave the earlier dataset attached.
  EXPECT_EQ(masterSource.DataSet(), &master);
}
