// Nested datasets: following the master, their changes in the master's
// change log, and a window of several records read ahead on both sides.
#include "cds_fixture.h"
#include "platform/db/data_source.h"
#include "packet_engine/attributes.h"
#include "platform/db/object_fields.h"


namespace {

struct Orders {
  TClientDataSet Master{nullptr};
  TDataSet* Lines = nullptr;
  Orders() {
    Master.FieldDefs()->Add("ID", ftInteger);
    TFieldDef* lines = Master.FieldDefs()->Add("LINES", ftDataSet);
    lines->ChildDefs()->Add("QTY", ftInteger);
    lines->ChildDefs()->Add("TEXT", ftString, 10);
    Master.CreateDataSet();
    Lines = static_cast<TDataSetField*>(Master.FieldByName("LINES"))->NestedDataSet();
    for (int id = 1; id <= 4; ++id) {
      Master.AppendRecord({id});
      for (int q = 1; q <= id; ++q) Lines->AppendRecord({id * 10 + q, RU("Стр")});
      Master.CheckBrowseMode();
    }
    Master.First();
  }
};

}  // namespace

TEST_F(CdsTest, NestedFollowsMasterAlsoWithAWindowOfRecords) {
  Orders o;
  // Controls that show several rows make both datasets read ahead.
  TDataSource masterSource(nullptr), linesSource(nullptr);
  masterSource.SetDataSet(&o.Master);
  linesSource.SetDataSet(o.Lines);
  TDataLink masterLink, linesLink;
  masterLink.SetDataSource(&masterSource);
  masterLink.SetBufferCount(3);
  linesLink.SetDataSource(&linesSource);
  linesLink.SetBufferCount(3);
  for (int id = 1; id <= 4; ++id) {
    SCOPED_TRACE(id);
    EXPECT_EQ(o.Master.FieldByName("ID")->AsInteger(), id);
    EXPECT_EQ(o.Lines->RecordCount(), id);
    EXPECT_EQ(o.Lines->FieldByName("QTY")->AsInteger(), id * 10 + 1);
    o.Lines->Last();
    EXPECT_EQ(o.Lines->FieldByName("QTY")->AsInteger(), id * 10 + id);
    o.Master.Next();
  }
  // Editing a detail row of a master in the middle of the window.
  o.Master.First();
  o.Master.Next();
  o.Master.Next();
  o.Lines->First();
  o.Lines->Next();
  o.Lines->Edit();
  o.Lines->FieldByName("TEXT")->SetAsString("edited");
  o.Lines->Post();
  o.Master.CheckBrowseMode();
  EXPECT_EQ(o.Master.FieldByName("ID")->AsInteger(), 3);
  EXPECT_EQ(Column(*o.Lines, "TEXT"), (Strings{RU("Стр"), "edited", RU("Стр")}));
  o.Master.First();
  EXPECT_EQ(Column(*o.Lines, "TEXT"), (Strings{RU("Стр")}));
}

TEST_F(CdsTest, NestedChangesGoIntoTheMastersLog) {
  Orders o;
  o.Master.MergeChangeLog();
  EXPECT_EQ(o.Master.ChangeCount(), 0);
  o.Master.Last();
  o.Lines->First();
  o.Lines->Delete();
  o.Lines->AppendRecord({99, "new"});
  o.Master.CheckBrowseMode();
  EXPECT_GT(o.Master.ChangeCount(), 0);
  EXPECT_FALSE(VarIsNull(o.Master.Delta()));
  EXPECT_EQ(Column(*o.Lines, "QTY"), (Strings{"42", "43", "44", "99"}));
  // Undo reaches the nested changes too.
  while (o.Master.UndoLastChange(true)) {
  }
  o.Master.Last();
  EXPECT_EQ(Column(*o.Lines, "QTY"), (Strings{"41", "42", "43", "44"}));
  // Deleting a master takes its rows out of sight.
  o.Master.Delete();
  TClientDataSet copy(nullptr);
  copy.SetData(o.Master.Data());
  EXPECT_EQ(copy.RecordCount(), 3);
}

namespace {

// A column attribute of the table behind DataSet, as a server writes it.
void PutColumnLabel(TDataSet* DataSet, const std::string& Field, const std::string& Label) {
  auto* cds = static_cast<TClientDataSet*>(DataSet);
  TAttrInfos attr;
  AddAttrFromVariant(attr, 0, "DISPLAYLABEL", false, false, Variant(Label));
  ASSERT_EQ(cds->DSBase()->AddOptParameter(static_cast<uint32_t>(cds->FieldByName(Field)->FieldNo()), "DISPLAYLABEL",
                                           attr.front().Type, static_cast<uint32_t>(Label.size()), Label.data()),
            0u);
}

}  // namespace

TEST_F(CdsTest, ColumnLabelsOfAPacketReachTopLevelAndNestedFields) {
  Orders o;
  PutColumnLabel(&o.Master, "ID", RU("Номер"));
  PutColumnLabel(o.Lines, "QTY", RU("Количество[1[N"));
  const Variant packet = o.Master.Data();

  TClientDataSet ds(nullptr);
  ds.SetData(packet);
  TDataSet* lines = static_cast<TDataSetField*>(ds.FieldByName("LINES"))->NestedDataSet();
  EXPECT_EQ(ds.FieldByName("ID")->DisplayLabel(), RU("Номер"));
  EXPECT_EQ(ds.FieldByName("LINES")->DisplayLabel(), "LINES");
  EXPECT_EQ(lines->FieldByName("QTY")->DisplayLabel(), RU("Количество[1[N"));
  EXPECT_EQ(lines->FieldByName("TEXT")->DisplayLabel(), "TEXT");

  // A label of the field's own wins over the column's.
  ds.Close();
  ds.FieldDefs()->Update();
  ds.FieldDefs()->Find("ID")->CreateField(&ds)->SetDisplayLabel("Own");
  ds.FieldDefs()->Find("LINES")->CreateField(&ds);
  ds.SetData(packet);
  EXPECT_EQ(ds.FieldByName("ID")->DisplayLabel(), "Own");
}
