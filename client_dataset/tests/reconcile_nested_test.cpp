// Refused rows of a nested table reach the reconcile handler in the nested
// dataset, in that table's own record layout.
#include "cds_fixture.h"
#include "client_dataset/tests/test_provider.h"
#include "platform/db/object_fields.h"

namespace {

// Masters 1 and 2 with two lines each, all merged; the master's record is
// much wider than a line's, so a line read in its layout runs off its end.
struct TOrders {
  TClientDataSet Master{nullptr};
  TDataSet* Lines = nullptr;
  TDataSet* Parts = nullptr;  // with parts: one part P = QTY * 10 for each line
  std::shared_ptr<TDetailRefuser> Provider = std::make_shared<TDetailRefuser>();
  explicit TOrders(bool WithParts = false) {
    Master.FieldDefs()->Add("ID", ftInteger);
    Master.FieldDefs()->Add("NAME", ftString, 200);
    TFieldDef* lines = Master.FieldDefs()->Add("LINES", ftDataSet);
    lines->ChildDefs()->Add("QTY", ftInteger);
    lines->ChildDefs()->Add("TEXT", ftString, 10);
    lines->ChildDefs()->Add("NOTE", ftMemo);
    if (WithParts) lines->ChildDefs()->Add("PARTS", ftDataSet)->ChildDefs()->Add("P", ftInteger);
    Master.CreateDataSet();
    Lines = static_cast<TDataSetField*>(Master.FieldByName("LINES"))->NestedDataSet();
    if (WithParts) Parts = static_cast<TDataSetField*>(Lines->FieldByName("PARTS"))->NestedDataSet();
    Provider->Parts = WithParts;
    for (int id = 1; id <= 2; ++id) {
      Master.AppendRecord({id, "master " + std::to_string(id)});
      for (int q = 1; q <= 2; ++q) {
        Lines->AppendRecord({id * 10 + q, "line", "note " + std::to_string(q)});
        if (Parts) Parts->AppendRecord({(id * 10 + q) * 10});
        Lines->CheckBrowseMode();
      }
      Master.CheckBrowseMode();
    }
    Master.MergeChangeLog();
    Master.SetProviderName("orders");
    Master.SetAppServer(Provider);
  }
  // Line Qty of master 1 becomes 99, "edited" (and with Note, note "new note").
  void EditLine(int Qty, bool Note = true) {
    FindLine(Qty);
    Lines->Edit();
    Lines->FieldByName("QTY")->SetAsInteger(99);
    Lines->FieldByName("TEXT")->SetAsString("edited");
    if (Note) Lines->FieldByName("NOTE")->SetAsString("new note");
    Lines->Post();
    Master.CheckBrowseMode();
  }
  void FindLine(int Qty) {
    Master.First();
    Lines->First();
    while (Lines->FieldByName("QTY")->AsInteger() != Qty) Lines->Next();
  }
};

struct TSeen {
  TClientDataSet* DataSet = nullptr;
  TUpdateKind Kind = ukModify;
  std::string Message, Qty, Text, Note, OldQty, CurText, Name, P, OldP;
};

TSeen Look(TClientDataSet* DataSet, EReconcileError& E, TUpdateKind Kind) {
  TSeen s;
  s.DataSet = DataSet;
  s.Kind = Kind;
  s.Message = E.Message();
  auto text = [&](const char* name) {
    TField* f = DataSet->FindField(name);
    return f ? VarToStr(f->Value()) : std::string("-");
  };
  s.Qty = text("QTY");
  s.Text = text("TEXT");
  s.Note = text("NOTE");
  s.Name = text("NAME");
  s.P = text("P");
  if (TField* f = DataSet->FindField("P")) s.OldP = VarToStr(f->OldValue());
  if (TField* f = DataSet->FindField("QTY")) s.OldQty = VarToStr(f->OldValue());
  if (TField* f = DataSet->FindField("TEXT")) s.CurText = VarToStr(f->CurValue());
  return s;
}

// Applies DataSet's changes, expecting Refused refusals; what the handler
// saw of each refused row, answered with Action after Change.
std::vector<TSeen> Apply(TClientDataSet& DataSet, Integer Refused, TReconcileAction Action = raSkip,
                         const std::function<void(TClientDataSet*)>& Change = {}) {
  std::vector<TSeen> seen;
  DataSet.OnReconcileError = [&](TClientDataSet* Shown, EReconcileError& E, TUpdateKind Kind,
                                 TReconcileAction& Answer) {
    seen.push_back(Look(Shown, E, Kind));
    if (Change) Change(Shown);
    Answer = Action;
  };
  EXPECT_EQ(DataSet.ApplyUpdates(-1), Refused);
  EXPECT_EQ(seen.size(), static_cast<size_t>(Refused));
  seen.resize(static_cast<size_t>(Refused));
  return seen;
}

}  // namespace

TEST_F(CdsTest, RefusedDetailRowShowsInTheNestedDataSet) {
  TOrders o;
  o.EditLine(12);
  o.Provider->RefusedQty = 99;
  const std::vector<TSeen> seen = Apply(o.Master, 1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].DataSet, o.Lines);
  EXPECT_EQ(seen[0].Kind, ukModify);
  EXPECT_EQ(seen[0].Message, "line refused");
  EXPECT_EQ(seen[0].Qty, "99");
  EXPECT_EQ(seen[0].Text, "edited");
  EXPECT_EQ(seen[0].Note, "new note");
  EXPECT_EQ(seen[0].OldQty, "12");
  EXPECT_EQ(seen[0].CurText, "server");
  // Skipped: the change stays and the nested dataset browses again.
  EXPECT_GT(o.Master.ChangeCount(), 0);
  EXPECT_EQ(o.Lines->State(), dsBrowse);
  o.Master.First();
  EXPECT_EQ(Column(*o.Lines, "QTY"), (Strings{"11", "99"}));
}

TEST_F(CdsTest, CorrectedDetailRowKeepsTheHandlersValue) {
  TOrders o;
  o.EditLine(11);
  o.Provider->RefusedQty = 99;
  Apply(o.Master, 1, raCorrect, [](TClientDataSet* Shown) { Shown->FieldByName("QTY")->SetAsInteger(100); });
  o.Master.First();
  EXPECT_EQ(Column(*o.Lines, "QTY"), (Strings{"100", "12"}));
  EXPECT_EQ(o.Master.ChangeCount(), 0);
}

TEST_F(CdsTest, RefusedMasterAndDetailRowsEachShowTheirOwnLayout) {
  TOrders o;
  o.EditLine(12, false);
  o.Master.Last();
  o.Master.Edit();
  o.Master.FieldByName("NAME")->SetAsString("renamed");
  o.Master.Post();
  o.Provider->RefusedQty = 99;
  o.Provider->RefusedName = "renamed";
  const std::vector<TSeen> seen = Apply(o.Master, 2);
  ASSERT_EQ(seen.size(), 2u);
  const TSeen& line = seen[0].DataSet == o.Lines ? seen[0] : seen[1];
  const TSeen& master = seen[0].DataSet == o.Lines ? seen[1] : seen[0];
  EXPECT_EQ(line.DataSet, o.Lines);
  EXPECT_EQ(line.Qty, "99");
  EXPECT_EQ(line.Note, "note 2");  // unchanged: the value before the change
  EXPECT_EQ(master.DataSet, &o.Master);
  EXPECT_EQ(master.Message, "master refused");
  EXPECT_EQ(master.Name, "renamed");
}

TEST_F(CdsTest, RefusedDetailRowWithoutANestedFieldGetsADataSetMadeForIt) {
  TOrders o;
  o.EditLine(12);
  // A dataset of the same data whose persistent fields leave the lines out.
  TClientDataSet ds(nullptr);
  ds.FieldDefs()->Assign(o.Master.FieldDefs());
  ds.FieldDefs()->Find("ID")->CreateField(&ds);
  ds.SetData(o.Master.Data());
  ds.SetProviderName("orders");
  ds.SetAppServer(o.Provider);
  o.Provider->RefusedQty = 99;
  const std::vector<TSeen> seen = Apply(ds, 1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_NE(seen[0].DataSet, &ds);
  EXPECT_EQ(seen[0].Qty, "99");
  EXPECT_EQ(seen[0].Text, "edited");
  EXPECT_EQ(seen[0].Note, "new note");
  EXPECT_GT(ds.ChangeCount(), 0);
  // The dataset made for the handler is gone; the master still moves.
  ds.Last();
  ds.First();
  EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 1);
}

TEST_F(CdsTest, RefusedDetailRowWithItsDataSetClosedShowsNoRow) {
  TOrders o;
  o.EditLine(12);
  o.Lines->Close();
  o.Provider->RefusedQty = 99;
  const std::vector<TSeen> seen = Apply(o.Master, 1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].DataSet, &o.Master);
  EXPECT_EQ(seen[0].Message, "line refused");
  EXPECT_EQ(seen[0].Name, "");
  EXPECT_GT(o.Master.ChangeCount(), 0);
}

// The delta of a table nested two levels down is made from a copy of the
// whole structure, so this also pins the copy's field counts.
TEST_F(CdsTest, RefusedRowTwoLevelsDownShowsInItsOwnDataSet) {
  TOrders o(true);
  o.FindLine(12);
  o.Parts->Edit();
  o.Parts->FieldByName("P")->SetAsInteger(99);
  o.Parts->Post();
  o.Master.CheckBrowseMode();
  o.Provider->RefusedQty = 99;
  const std::vector<TSeen> seen = Apply(o.Master, 1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].DataSet, o.Parts);
  EXPECT_EQ(seen[0].P, "99");
  EXPECT_EQ(seen[0].OldP, "120");
  EXPECT_EQ(seen[0].Qty, "-");
}
