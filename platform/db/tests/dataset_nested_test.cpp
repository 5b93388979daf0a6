/*
 * Checks a dataset stored inside a field of another one: each order holds its own lines, reached
 * through a TDataSetField. FillOrders defines the nested columns and Lines fetches the inner
 * dataset. The tests follow how moving, editing, posting and closing the master act on the detail.
 */
#include "dataset_fixture.h"
#include "platform/db/object_fields.h"

namespace {

// ORDERS: NO integer, LINES nested (ITEM string, QTY integer).
void FillOrders(TMemDataSet& ds) {
  ds.AddColumn("NO", ftInteger);
  TMemDataSet::Column& lines = ds.AddColumn("LINES", ftDataSet);
  TMemDataSet::Column item, qty;
  item.Name = "ITEM", item.Type = ftString, item.Size = 20;
  qty.Name = "QTY", qty.Type = ftInteger;
  // The child columns must be in place before Open, when the fields are made from the column list.
  lines.Children = {item, qty};
  ds.Open();
}

TDataSet* Lines(TMemDataSet& ds) {
  // The static_cast checks nothing at run time, so LINES must really be a dataset field.
  return static_cast<TDataSetField*>(ds.FieldByName("LINES"))->NestedDataSet();
}

}  // namespace

TEST(DataSetNested, DetailRowsFollowTheirMaster) {
  TMemDataSet orders(nullptr);
  FillOrders(orders);
  ASSERT_TRUE(orders.FieldByName("LINES")->Is<TDataSetField>());
  TDataSet* lines = Lines(orders);
  ASSERT_NE(lines, nullptr);
  EXPECT_TRUE(lines->Active()) << "made while the master is open, so opened";
  EXPECT_EQ(lines->DataSetField(), orders.FieldByName("LINES"));
  EXPECT_EQ(orders.NestedDataSets().size(), 1u);

  for (int no = 1; no <= 2; ++no) {
    orders.Append();
    orders.FieldByName("NO")->SetAsInteger(no);
    // The lines are added while their order is still being inserted. Order 1 gets item10 and
    // item11, order 2 gets item20 to item22.
    for (int i = 0; i < no + 1; ++i) lines->AppendRecord({"item" + IntToStr(no * 10 + i), i});
    orders.Post();
  }
  orders.First();
  EXPECT_EQ(Column(*lines, "ITEM"), (Strings{"item10", "item11"}));
  orders.Next();
  EXPECT_EQ(Column(*lines, "ITEM"), (Strings{"item20", "item21", "item22"}));
  orders.First();
  lines->First();
  EXPECT_EQ(lines->FieldByName("ITEM")->AsString(), "item10");
}

TEST(DataSetNested, EditingADetailEditsTheMasterAndPostingTheMasterPostsTheDetail) {
  TMemDataSet orders(nullptr);
  FillOrders(orders);
  orders.AppendRecord({1});
  TDataSet* lines = Lines(orders);
  lines->AppendRecord({"a", 1});
  lines->Edit();
  EXPECT_EQ(orders.State(), dsEdit);
  lines->FieldByName("QTY")->SetAsInteger(5);
  // The detail is still in edit state here; posting the master must first store its pending QTY of
  // 5.
  orders.Post();
  EXPECT_EQ(lines->State(), dsBrowse);
  EXPECT_EQ(lines->FieldByName("QTY")->AsInteger(), 5);
}

TEST(DataSetNested, ClosingTheMasterClosesTheDetail) {
  TMemDataSet orders(nullptr);
  FillOrders(orders);
  orders.AppendRecord({1});
  TDataSet* lines = Lines(orders);
  lines->AppendRecord({"a", 1});
  // A handle can be checked after Close, whereas the pointer itself would dangle by then.
  int32_t handle = ObjectToHandle(lines);
  orders.Close();
  EXPECT_THROW(HandleToObject(handle), EInvalidCast) << "the default field and its nested dataset are gone";
  orders.Open();
  // Reopening creates a new nested dataset, so the pointer has to be fetched again.
  lines = Lines(orders);
  EXPECT_EQ(Column(*lines, "ITEM"), (Strings{"a"})) << "the rows stay with the master";
}
