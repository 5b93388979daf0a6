// Optional parameters, composite fields and engine kinds without a field
// kind of their own.
#include "cds_fixture.h"
#include "packet_engine/engine_interfaces.h"
#include "packet_engine/packet_variant.h"
#include "packet_engine/type_words.h"
#include "platform/db_consts.h"

TEST_F(CdsTest, OptionalParamsTravelWithThePacket) {
  auto ds = People();
  ds->SetOptionalParam("TITLE", RU("Люди"));
  ds->SetOptionalParam("COUNT", 3, true);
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
  ds.FieldDefs()->Add("TAIL", ftString, 5);
  ds.CreateDataSet();
  ds.Append();
  ds.FieldByName("ID")->SetAsInteger(1);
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
  u->SetAsLargeInt(4000000000LL);
  ds.Post();
  EXPECT_EQ(u->AsLargeInt(), 4000000000LL);
  ds.Edit();
  try {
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
  TFieldAttributes attrs = ro->Attributes();
  attrs.Include(faReadonly);
  ro->SetAttributes(attrs);
  ds.CreateDataSet();
  TClientDataSet copy(nullptr);
  copy.SetData(ds.Data());
  EXPECT_TRUE(copy.FieldByName("ID")->Required());
  EXPECT_TRUE(copy.FieldByName("CODE")->ReadOnly());
  copy.Append();
  EXPECT_THROW(copy.FieldByName("CODE")->SetAsString("x"), EDatabaseError);
  try {
    copy.Post();
    FAIL() << "posted without the required value";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(std::string(e.Message()), "Field 'ID' must have a value");
  }
  copy.Cancel();
  // A read-only dataset refuses changes before any event.
  copy.SetReadOnly(true);
  EXPECT_THROW(copy.Append(), EDatabaseError);
}
