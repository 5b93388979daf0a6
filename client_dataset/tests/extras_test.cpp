// Optional parameters, composite fields and engine kinds without a field
// kind of their own.
#include "cds_fixture.h"
#include "packet_engine/data_stream_format.h"
#include "packet_engine/data_stream_writer.h"
#include "packet_engine/engine_interfaces.h"
#include "packet_engine/packet_variant.h"
#include "packet_engine/type_words.h"
#include "platform/db/db_consts.h"

TEST_F(CdsTest, OptionalParamsTravelWithThePacket) {
  auto ds = People();
  ds->SetOptionalParam("TITLE", RU("Люди"));
  ds->SetOptionalParam("COUNT", 3, true);
  // Setting a name again overwrites its value, so COUNT reads 4 and not 3. A name that was never
  // set reads as Empty, which is not the same as Null.
  ds->SetOptionalParam("COUNT", 4, true);  // replaces
  EXPECT_EQ(ds->GetOptionalParam("TITLE").AsString(), RU("Люди"));
  EXPECT_EQ(ds->GetOptionalParam("COUNT").AsInteger(), 4);
  EXPECT_TRUE(VarIsEmpty(ds->GetOptionalParam("NONE")));
  // The binary packet carries them (the XML form of the engine writes no
  // table attributes).
  TClientDataSet copy(nullptr);
  copy.SetData(ds->Data());
  EXPECT_EQ(copy.GetOptionalParam("TITLE").AsString(), RU("Люди"));
  EXPECT_EQ(copy.GetOptionalParam("COUNT").AsInteger(), 4);
}

TEST_F(CdsTest, ADTChildrenAreFieldsOfTheRecord) {
  TClientDataSet ds(nullptr);
  ds.FieldDefs()->Add("ID", ftInteger);
  TFieldDef* addr = ds.FieldDefs()->Add("ADDR", ftADT);
  addr->ChildDefs()->Add("CITY", ftString, 20);
  addr->ChildDefs()->Add("ZIP", ftInteger);
  // TAIL sits behind the composite field, so reading "end" back shows that the columns after ADDR
  // keep their place.
  ds.FieldDefs()->Add("TAIL", ftString, 5);
  ds.CreateDataSet();
  ds.Append();
  ds.FieldByName("ID")->SetAsInteger(1);
  // A child is reached by its dotted path. With only CITY set, ZIP reads as null but ADDR itself
  // does not.
  ds.FieldByName("ADDR.CITY")->SetAsString(RU("Тверь"));
  ds.FieldByName("TAIL")->SetAsString("end");
  ds.Post();
  TClientDataSet copy(nullptr);
  copy.SetData(ds.Data());
  EXPECT_EQ(copy.FieldByName("ADDR.CITY")->AsString(), RU("Тверь"));
  EXPECT_TRUE(copy.FieldByName("ADDR.ZIP")->IsNull());
  EXPECT_FALSE(copy.FieldByName("ADDR")->IsNull());
  EXPECT_EQ(copy.FieldByName("TAIL")->AsString(), "end");
}

TEST_F(CdsTest, C10_UnsignedEngineColumnsAreLargeints) {
  // The table is made through the engine's own interface because a field definition has no
  // unsigned 32-bit kind to ask for. Its packet is then loaded like any other.
  auto table = CreateEngineInterface<IDSBase>(DSBaseClassId3, IDSBaseId);
  DSFLDDesc d{};
  SetDescName(d.Name, "U");
  d.FieldType = fcUInt32;
  ASSERT_EQ(table->CreateDS(1, &d, "T"), 0u);
  Variant packet;
  ASSERT_EQ(table->StreamDS(packet), 0u);
  TClientDataSet ds(nullptr);
  ds.SetData(packet);
  TField* u = ds.FieldByName("U");
  EXPECT_EQ(u->DataType(), ftLargeint);
  ds.Append();
  // 4000000000 is above the signed 32-bit maximum of 2147483647 but below the unsigned one of
  // 4294967295, so it needs the wider field kind.
  u->SetAsLargeInt(4000000000LL);
  ds.Post();
  EXPECT_EQ(u->AsLargeInt(), 4000000000LL);
  ds.Edit();
  try {
    // A large integer field could hold -1 but the column cannot, so the assignment itself is
    // refused, before any Post. Cancel then leaves the stored 4000000000.
    u->SetAsLargeInt(-1);
    FAIL() << "a negative value went into an unsigned column";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(std::string(e.Message()), "Value of field 'U' is out of range");
  }
  ds.Cancel();
  EXPECT_EQ(u->AsLargeInt(), 4000000000LL);
}

TEST_F(CdsTest, ReadOnlyAndRequiredComeFromThePacket) {
  TClientDataSet ds(nullptr);
  ds.FieldDefs()->Add("ID", ftInteger, 0, true);
  TFieldDef* ro = ds.FieldDefs()->Add("CODE", ftString, 5);
  // Attributes are read into a local set, so the change takes effect only when SetAttributes hands
  // it back.
  TFieldAttributes attrs = ro->Attributes();
  attrs.Include(faReadonly);
  ro->SetAttributes(attrs);
  ds.CreateDataSet();
  TClientDataSet copy(nullptr);
  copy.SetData(ds.Data());
  EXPECT_TRUE(copy.FieldByName("ID")->Required());
  EXPECT_TRUE(copy.FieldByName("CODE")->ReadOnly());
  copy.Append();
  // The two rules act at different moments: a read-only field refuses the assignment, while a
  // missing required value is noticed only at Post.
  EXPECT_THROW(copy.FieldByName("CODE")->SetAsString("x"), EDatabaseError);
  try {
    copy.Post();
    FAIL() << "posted without the required value";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(std::string(e.Message()), "Field 'ID' must have a value");
  }
  // The refused record is dropped first, so the Append below is tested from browse state.
  copy.Cancel();
  // A read-only dataset refuses changes before any event.
  copy.SetReadOnly(true);
  EXPECT_THROW(copy.Append(), EDatabaseError);
}

TEST_F(CdsTest, APacketMarkedReadOnlyMakesAReadOnlyDataset) {
  // The packet is put together by hand: one column, one table attribute and one row, in that
  // order.
  TDSWriter writer;
  DSFLDDesc d{};
  SetDescName(d.Name, "ID");
  d.FieldType = fcInt32;
  TAttrInfos attrs;
  ASSERT_EQ(writer.Init(1, 1), 0u);
  ASSERT_EQ(writer.AddColumnDesc(FieldDescToColumnDesc(d, 1, attrs)), 0u);
  const uint8_t one = 1;
  // The mark belongs to the table area and not to a column, so it closes the whole dataset to
  // changes without any call to SetReadOnly.
  ASSERT_EQ(writer.AddAttribute(dsstream::kAreaTable, "READ_ONLY", 0x30001, 1, &one), 0u);
  const uint8_t state = 0;
  const int32_t id = 5;
  // A row begins with its state byte, followed by the column values; here that is the four bytes
  // of ID.
  writer.PutField(0, 1, &state);
  writer.PutField(0, 4, &id);
  TClientDataSet ds(nullptr);
  ds.SetData(BytesToPacket(std::string(writer.Bytes())));
  EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 5);
  EXPECT_FALSE(ds.CanModify());
  try {
    ds.Append();
    FAIL() << "a read-only packet took a record";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(std::string(e.Message()), "Cannot modify a read-only dataset");
  }
}
