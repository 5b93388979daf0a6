// Refused rows of a nested table reach the reconcile handler in the nested
// dataset, in that table's own record layout.
#include "cds_fixture.h"
#include "client_dataset/tests/test_provider.h"
#include "platform/object_fields.h"

namespace {

// Masters 1 and 2 with two lines each, all merged; the master's record is
// much wider than a line's, so a line read in its layout runs off its end.
struct TOrders {
  TClientDataSet Master{nullptr};
  TDataSet* Lines = nullptr;
  std::shared_ptr<TDetailRefuser> Provider = std::make_shared<TDetailRefuser>();
  TOrders() {
    Master.FieldDefs()->Add("ID", ftInteger);
    Master.FieldDefs()->Add("NAME", ftString, 200);
    TFieldDef* lines = Master.FieldDefs()->Add("LINES", ftDataSet);
    lines->ChildDefs()->Add("QTY", ftInteger);
    lines->ChildDefs()->Add("TEXT", ftString, 10);
    lines->ChildDefs()->Add("NOTE", ftMemo);
    Master.CreateDataSet();
    Lines = static_cast<TDataSetField*>(Master.FieldByName("LINES"))->NestedDataSet();
    for (int id = 1; id <= 2; ++id) {
      Master.AppendRecord({id, "master " + std::to_string(id)});
      for (int q = 1; q <= 2; ++q) Lines->AppendRecord({id * 10 + q, "line", "note " + std::to_string(q)});
      Master.CheckBrowseMode();
    }
    Master.MergeChangeLog();
    Master.SetProviderName("orders");
    Master.SetAppServer(Provider);
  }
  // Line Qty of master 1 becomes 99, "edited", note "new note".
  void EditLine(int Qty) {
    Master.First();
    Lines->First();
    while (Lines->FieldByName("QTY")->AsInteger() != Qty) Lines->Next();
    Lines->Edit();
    Lines->FieldByName("QTY")->SetAsInteger(99);
    Lines->FieldByName("TEXT")->SetAsString("edited");
    Lines->FieldByName("NOTE")->SetAsString("new note");
    Lines->Post();
    Master.CheckBrowseMode();
  }
};

struct TSeen {
  TClientDataSet* DataSet = nullptr;
  std::string Message, Qty, Text, Note, OldQty, CurText, Name;
};

TSeen Look(TClientDataSet* DataSet, EReconcileError& E) {
  TSeen s;
  s.DataSet = DataSet;
  s.Message = E.Message();
  auto text = [&](const char* name) {
    TField* f = DataSet->FindField(name);
    return f ? VarToStr(f->Value()) : std::string("-");
  };
  s.Qty = text("QTY");
  s.Text = text("TEXT");
  s.Note = text("NOTE");
  s.Name = text("NAME");
  if (TField* f = DataSet->FindField("QTY")) s.OldQty = VarToStr(f->OldValue());
  if (TField* f = DataSet->FindField("TEXT")) s.CurText = VarToStr(f->CurValue());
  return s;
}

}  // namespace

TEST_F(CdsTest, RefusedDetailRowShowsInTheNestedDataSet) {
  TOrders o;
  o.EditLine(12);
  o.Provider->RefusedQty = 99;
  std::vector<TSeen> seen;
  o.Master.OnReconcileError = [&](TClientDataSet* DataSet, EReconcileError& E, TUpdateKind Kind,
                                  TReconcileAction& Action) {
    EXPECT_EQ(Kind, ukModify);
    seen.push_back(Look(DataSet, E));
    Action = raSkip;
  };
  EXPECT_EQ(o.Master.ApplyUpdates(-1), 1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].DataSet, o.Lines);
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
  o.Master.OnReconcileError = [&](TClientDataSet* DataSet, EReconcileError&, TUpdateKind, TReconcileAction& Action) {
    DataSet->FieldByName("QTY")->SetAsInteger(100);
    Action = raCorrect;
  };
  EXPECT_EQ(o.Master.ApplyUpdates(-1), 1);
  o.Master.First();
  EXPECT_EQ(Column(*o.Lines, "QTY"), (Strings{"100", "12"}));
  EXPECT_EQ(o.Master.ChangeCount(), 0);
}

TEST_F(CdsTest, RefusedMasterAndDetailRowsEachShowTheirOwnLayout) {
  TOrders o;
  o.EditLine(12);
  o.Master.Last();
  o.Master.Edit();
  o.Master.FieldByName("NAME")->SetAsString("renamed");
  o.Master.Post();
  o.Provider->RefusedQty = 99;
  o.Provider->RefusedName = "renamed";
  std::vector<TSeen> seen;
  o.Master.OnReconcileError = [&](TClientDataSet* DataSet, EReconcileError& E, TUpdateKind, TReconcileAction&) {
    seen.push_back(Look(DataSet, E));
  };
  EXPECT_EQ(o.Master.ApplyUpdates(-1), 2);
  ASSERT_EQ(seen.size(), 2u);
  const TSeen& line = seen[0].DataSet == o.Lines ? seen[0] : seen[1];
  const TSeen& master = seen[0].DataSet == o.Lines ? seen[1] : seen[0];
  EXPECT_EQ(line.DataSet, o.Lines);
  EXPECT_EQ(line.Qty, "99");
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
  std::vector<TSeen> seen;
  ds.OnReconcileError = [&](TClientDataSet* DataSet, EReconcileError& E, TUpdateKind, TReconcileAction&) {
    seen.push_back(Look(DataSet, E));
  };
  EXPECT_EQ(ds.ApplyUpdates(-1), 1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_NE(seen[0].DataSet, &ds);
  EXPECT_EQ(seen[0].Qty, "99");
  EXPECT_EQ(seen[0].Text, "edited");
  EXPECT_EQ(seen[0].Note, "new note");
  EXPECT_GT(ds.ChangeCount(), 0);
}
