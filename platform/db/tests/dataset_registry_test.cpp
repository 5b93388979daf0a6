/*
 * Creates a field from its class-name string, sets and reads its properties and the dataset's by
 * name, and checks the results through the typed getters. The classes must be registered before
 * anything can be created by name, and the field joins the dataset before the Active property
 * opens it. Events travel through the same property records, as method values wrapped in std::any.
 */
#include "platform/db/dataset_registry.h"

#include "dataset_fixture.h"
#include "platform/class_registry.h"
#include "platform/db/data_source.h"

TEST(DataSetRegistry, FieldsAreMadeByClassNameAndShowTheirProperties) {
  RegisterDataSetClasses();
  RegisterDataSetClasses();  // a second call changes nothing
  TMemDataSet ds(nullptr);
  ds.AddColumn("QTY", ftInteger);
  TComponent* c = CreateComponent("TIntegerField", &ds);
  ASSERT_TRUE(c->Is<TIntegerField>());
  auto* f = static_cast<TIntegerField*>(c);
  SetPropValue(f, "FieldName", "QTY");
  SetPropValue(f, "MaxValue", 10);
  SetPropValue(f, "Alignment", "taCenter");
  SetPropValue(f, "DisplayLabel", RU("Кол-во"));
  EXPECT_EQ(f->FieldName(), "QTY");
  EXPECT_EQ(f->MaxValue(), 10);
  EXPECT_EQ(f->Alignment(), taCenter);
  EXPECT_EQ(GetPropValue(f, "DisplayLabel").AsString(), RU("Кол-во"));
  EXPECT_EQ(GetPropValue(f, "FieldKind").AsString(), "fkData");
  f->SetDataSet(&ds);
  SetPropValue(&ds, "Filter", "QTY > 1");
  SetPropValue(&ds, "FilterOptions", "foCaseInsensitive");
  EXPECT_TRUE(ds.FilterOptions().Contains(foCaseInsensitive));
  SetPropValue(&ds, "Active", true);
  EXPECT_TRUE(ds.Active());
  EXPECT_TRUE(GetPropValue(&ds, "Active").AsBoolean());

  const TPropInfo* before = FindPropInfo(&ds, "BeforeOpen");
  EXPECT_EQ(before->Kind, tkMethod);
  EXPECT_EQ(before->TypeName, "TDataSetNotifyEvent");
  int calls = 0;
  SetMethodProp(&ds, before, std::any(TDataSetNotifyEvent([&](TDataSet*) { ++calls; })));
  // The dataset is already open from setting Active, so it is closed first; the handler then
  // counts just the one reopening.
  ds.Close();
  ds.Open();
  EXPECT_EQ(calls, 1);
  EXPECT_NE(GetPropInfo(TDataSource::StaticClass(), "OnDataChange"), nullptr);
  EXPECT_EQ(GetPropInfo(TDataSet::StaticClass(), "OnFilterRecord")->TypeName, "TFilterRecordEvent");
  // Catches an enumerator added to the field types without a matching name in the table.
  EXPECT_EQ(FieldTypeEnumType()->Names.size(), static_cast<size_t>(FieldTypeCount));
  EXPECT_EQ(GetEnumName(FieldTypeEnumType(), ftFMTBcd), "ftFMTBcd");
  EXPECT_EQ(GetEnumName(DataSetStateEnumType(), dsOpening), "dsOpening");
}
