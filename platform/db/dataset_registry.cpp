/*
 * Makes the dataset classes known to the class registry and describes their properties and events
 * for access by name. RegisterDataSetClasses files the classes at once but hands over the
 * publishing as a callback, which runs PublishFields and PublishDataSets and then publishes TParam
 * before the first property lookup. Those steps pair each published name with a getter and a
 * setter, and take the value names of enumerated and set properties from the functions at the top.
 * Events held as plain data members go through the EventMember adapter, and OnFilterRecord goes
 * through its accessor methods.
 */
#include "platform/db/dataset_registry.h"

#include "platform/db/blob_fields.h"
#include "platform/class_registry.h"
#include "platform/db/data_source.h"
#include "platform/db/dataset.h"
#include "platform/db/dbase_table.h"
#include "platform/db/field_kinds.h"
#include "platform/db/object_fields.h"
#include "platform/db/params.h"
#include "platform/rtti_publish.h"

const TEnumType* FieldTypeEnumType() {
  // The names carry no numbers, so the place in the list is what ties a name to its value:
  // ftUnknown is at 0, ftBlob at 15 and ftFMTBcd at 37. A name added in the middle would shift
  // those after it. The static object is built on the first call and lives on, so the returned
  // pointer can be kept.
  static const TEnumType type{
      "TFieldType",
      {"ftUnknown",    "ftString",     "ftSmallint", "ftInteger",     "ftWord",      "ftBoolean",
       "ftFloat",      "ftCurrency",   "ftBCD",      "ftDate",        "ftTime",      "ftDateTime",
       "ftBytes",      "ftVarBytes",   "ftAutoInc",  "ftBlob",        "ftMemo",      "ftGraphic",
       "ftFmtMemo",    "ftParadoxOle", "ftDBaseOle", "ftTypedBinary", "ftCursor",    "ftFixedChar",
       "ftWideString", "ftLargeint",   "ftADT",      "ftArray",       "ftReference", "ftDataSet",
       "ftOraBlob",    "ftOraClob",    "ftVariant",  "ftInterface",   "ftIDispatch", "ftGuid",
       "ftTimeStamp",  "ftFMTBcd"}};
  return &type;
}

const TEnumType* FieldKindEnumType() {
  // Like the other lists, it is one shared object, so callers get the same pointer from each call.
  static const TEnumType type{"TFieldKind",
                              {"fkData", "fkCalculated", "fkLookup", "fkInternalCalc", "fkAggregate"}};
  return &type;
}

const TEnumType* AlignmentEnumType() {
  // The order counts here too: taCenter comes last, at place 2, and not between the left and right
  // names.
  static const TEnumType type{"TAlignment", {"taLeftJustify", "taRightJustify", "taCenter"}};
  return &type;
}

const TEnumType* DataSetStateEnumType() {
  // Thirteen names, from dsInactive at 0 to dsOpening at 12; dsFilter and dsCalcFields are the
  // temporary states that searching and lookups switch to.
  static const TEnumType type{
      "TDataSetState",
      {"dsInactive", "dsBrowse", "dsEdit", "dsInsert", "dsSetKey", "dsCalcFields", "dsFilter", "dsNewValue",
       "dsOldValue", "dsCurValue", "dsBlockRead", "dsInternalCalc", "dsOpening"}};
  return &type;
}

const TEnumType* FilterOptionEnumType() {
  // Describes the elements and not the set: the property itself is published with Set, which is
  // given the set type's name, TFilterOptions, separately.
  static const TEnumType type{"TFilterOption", {"foCaseInsensitive", "foNoPartialCompare"}};
  return &type;
}

const TEnumType* ProviderFlagEnumType() {
  // Element names for the ProviderFlags set of TField; several of them can hold at once, unlike
  // the values of an enumeration property.
  static const TEnumType type{"TProviderFlag", {"pfInUpdate", "pfInWhere", "pfInKey", "pfHidden"}};
  return &type;
}

const TEnumType* DbfOpenModeEnumType() {
  // Supplies the names for the OpenMode property of TDbf.
  static const TEnumType type{"TDbfOpenMode", {"omNormal", "omAutoCreate", "omTemporary"}};
  return &type;
}

namespace {

// The member pointer is a template argument, so each event gets its own pair of plain static
// functions. These can be passed by address and need no stored state.
template <class C, class E, E C::*Member>
struct EventMember {
  // Returns the handler by value, so the caller gets a copy and not access to the member itself.
  static E Get(C& c) { return c.*Member; }
  // Stores straight into the member with no further action, which suits events whose change needs
  // no response from the object.
  static void Set(C& c, E v) { c.*Member = std::move(v); }
};

// Begins with Event so that it can follow a dot in a Publish chain. With TField, TFieldNotifyEvent
// and OnChange it yields an Event call with the strings "OnChange" and "TFieldNotifyEvent" and the
// adapter's Get and Set. Name and type are both turned into strings from the same arguments that
// name the member, so the published text can't differ from the code. It works only where the event
// is a data member that can be named from here.
#define ZARVO_EVENT(Cls, Type, Name)                                  \
  Event<Type>(#Name, #Type, &EventMember<Cls, Type, &Cls::Name>::Get, \
              &EventMember<Cls, Type, &Cls::Name>::Set)

void PublishFields() {
  // The properties common to all fields are published once on TField, and the chains below add
  // what is particular to a class. Size is a TField member too, but it is left out here and
  // published only by the classes that expose it. LookupDataSet is a reference to another object
  // and therefore uses Class, while ProviderFlags needs both a set type name and the element
  // names.
  Publish<TField>()
      .Enumeration("Alignment", AlignmentEnumType(), &TField::Alignment, &TField::SetAlignment)
      .String("DefaultExpression", &TField::DefaultExpression, &TField::SetDefaultExpression)
      .String("DisplayLabel", &TField::DisplayLabel, &TField::SetDisplayLabel)
      .Integer("DisplayWidth", &TField::DisplayWidth, &TField::SetDisplayWidth)
      .String("EditMask", &TField::EditMask, &TField::SetEditMask)
      .Enumeration("FieldKind", FieldKindEnumType(), &TField::FieldKind, &TField::SetFieldKind)
      .String("FieldName", &TField::FieldName, &TField::SetFieldName)
      .Class<TDataSet>("LookupDataSet", &TField::LookupDataSet, &TField::SetLookupDataSet)
      .String("LookupKeyFields", &TField::LookupKeyFields, &TField::SetLookupKeyFields)
      .String("LookupResultField", &TField::LookupResultField, &TField::SetLookupResultField)
      .String("KeyFields", &TField::KeyFields, &TField::SetKeyFields)
      .Boolean("LookupCache", &TField::LookupCache, &TField::SetLookupCache)
      .String("Origin", &TField::Origin, &TField::SetOrigin)
      .Set("ProviderFlags", "TProviderFlags", ProviderFlagEnumType(), &TField::ProviderFlags,
           &TField::SetProviderFlags)
      .Boolean("ReadOnly", &TField::ReadOnly, &TField::SetReadOnly)
      .Boolean("Required", &TField::Required, &TField::SetRequired)
      .Boolean("Visible", &TField::Visible, &TField::SetVisible)
      .ZARVO_EVENT(TField, TFieldNotifyEvent, OnChange)
      .ZARVO_EVENT(TField, TFieldGetTextEvent, OnGetText)
      .ZARVO_EVENT(TField, TFieldSetTextEvent, OnSetText)
      .ZARVO_EVENT(TField, TFieldNotifyEvent, OnValidate);
  // Size uses TField's own getter and setter although it is published for TStringField; the same
  // pair serves the other classes that list it.
  Publish<TStringField>()
      .Boolean("FixedChar", &TStringField::FixedChar, &TStringField::SetFixedChar)
      .Integer("Size", &TField::Size, &TField::SetSize);
  Publish<TWideStringField>().Integer("Size", &TField::Size, &TField::SetSize);
  // The two format strings are published at this level, so the chains for integer, large integer,
  // float and BCD fields below don't list them.
  Publish<TNumericField>()
      .String("DisplayFormat", &TNumericField::DisplayFormat, &TNumericField::SetDisplayFormat)
      .String("EditFormat", &TNumericField::EditFormat, &TNumericField::SetEditFormat);
  Publish<TIntegerField>()
      .Integer("MaxValue", &TIntegerField::MaxValue, &TIntegerField::SetMaxValue)
      .Integer("MinValue", &TIntegerField::MinValue, &TIntegerField::SetMinValue);
  // The bounds have the same names as those of TIntegerField but go through Int64, because values
  // of this field can exceed what a 32-bit property holds.
  Publish<TLargeintField>()
      .Int64("MaxValue", &TLargeintField::MaxValue, &TLargeintField::SetMaxValue)
      .Int64("MinValue", &TLargeintField::MinValue, &TLargeintField::SetMinValue);
  // Here the bounds are floating-point values, so the one name MaxValue has a different property
  // type in each of the three number classes that publish it.
  Publish<TFloatField>()
      .Boolean("Currency", &TFloatField::Currency, &TFloatField::SetCurrency)
      .Float("MaxValue", &TFloatField::MaxValue, &TFloatField::SetMaxValue)
      .Float("MinValue", &TFloatField::MinValue, &TFloatField::SetMinValue)
      .Integer("Precision", &TFloatField::Precision, &TFloatField::SetPrecision);
  Publish<TBooleanField>().String("DisplayValues", &TBooleanField::DisplayValues,
                                  &TBooleanField::SetDisplayValues);
  Publish<TDateTimeField>().String("DisplayFormat", &TDateTimeField::DisplayFormat,
                                   &TDateTimeField::SetDisplayFormat);
  Publish<TSQLTimeStampField>().String("DisplayFormat", &TSQLTimeStampField::DisplayFormat,
                                       &TSQLTimeStampField::SetDisplayFormat);
  Publish<TBCDField>()
      .Boolean("Currency", &TBCDField::Currency, &TBCDField::SetCurrency)
      .Integer("Precision", &TBCDField::Precision, &TBCDField::SetPrecision)
      .Integer("Size", &TField::Size, &TField::SetSize);
  Publish<TFMTBCDField>()
      .Boolean("Currency", &TFMTBCDField::Currency, &TFMTBCDField::SetCurrency)
      .Integer("Precision", &TFMTBCDField::Precision, &TFMTBCDField::SetPrecision)
      .Integer("Size", &TField::Size, &TField::SetSize);
  Publish<TBinaryField>().Integer("Size", &TField::Size, &TField::SetSize);
  // BlobType draws on the full TFieldType list, so names of kinds that aren't blobs can be looked
  // up as well; the names alone don't limit what SetBlobType is given.
  Publish<TBlobField>()
      .Enumeration("BlobType", FieldTypeEnumType(), &TBlobField::BlobType, &TBlobField::SetBlobType)
      .Integer("Size", &TField::Size, &TField::SetSize);
  Publish<TObjectField>().String("ObjectType", &TObjectField::ObjectType, &TObjectField::SetObjectType);
  Publish<TDataSetField>().Boolean("IncludeObjectField", &TDataSetField::IncludeObjectField,
                                   &TDataSetField::SetIncludeObjectField);
}

void PublishDataSets() {
  // The filter properties go through setters that may re-read the records of an open dataset.
  // OnFilterRecord is part of this: its lambda calls SetOnFilterRecord, because writing the member
  // directly, as the macro does, would leave an open filtered dataset showing records chosen by
  // the old handler.
  Publish<TDataSet>()
      .Boolean("Active", &TDataSet::Active, &TDataSet::SetActive)
      .Boolean("AutoCalcFields", &TDataSet::AutoCalcFields, &TDataSet::SetAutoCalcFields)
      .String("Filter", &TDataSet::Filter, &TDataSet::SetFilter)
      .Boolean("Filtered", &TDataSet::Filtered, &TDataSet::SetFiltered)
      .Set("FilterOptions", "TFilterOptions", FilterOptionEnumType(), &TDataSet::FilterOptions,
           &TDataSet::SetFilterOptions)
      .Boolean("ObjectView", &TDataSet::ObjectView, &TDataSet::SetObjectView)
      .ZARVO_EVENT(TDataSet, TDataSetNotifyEvent, BeforeOpen)
      .ZARVO_EVENT(TDataSet, TDataSetNotifyEvent, AfterOpen)
      .ZARVO_EVENT(TDataSet, TDataSetNotifyEvent, BeforeClose)
      .ZARVO_EVENT(TDataSet, TDataSetNotifyEvent, AfterClose)
      .ZARVO_EVENT(TDataSet, TDataSetNotifyEvent, BeforeInsert)
      .ZARVO_EVENT(TDataSet, TDataSetNotifyEvent, AfterInsert)
      .ZARVO_EVENT(TDataSet, TDataSetNotifyEvent, BeforeEdit)
      .ZARVO_EVENT(TDataSet, TDataSetNotifyEvent, AfterEdit)
      .ZARVO_EVENT(TDataSet, TDataSetNotifyEvent, BeforePost)
      .ZARVO_EVENT(TDataSet, TDataSetNotifyEvent, AfterPost)
      .ZARVO_EVENT(TDataSet, TDataSetNotifyEvent, BeforeCancel)
      .ZARVO_EVENT(TDataSet, TDataSetNotifyEvent, AfterCancel)
      .ZARVO_EVENT(TDataSet, TDataSetNotifyEvent, BeforeDelete)
      .ZARVO_EVENT(TDataSet, TDataSetNotifyEvent, AfterDelete)
      .ZARVO_EVENT(TDataSet, TDataSetNotifyEvent, BeforeScroll)
      .ZARVO_EVENT(TDataSet, TDataSetNotifyEvent, AfterScroll)
      .ZARVO_EVENT(TDataSet, TDataSetNotifyEvent, BeforeRefresh)
      .ZARVO_EVENT(TDataSet, TDataSetNotifyEvent, AfterRefresh)
      .ZARVO_EVENT(TDataSet, TDataSetNotifyEvent, OnCalcFields)
      .ZARVO_EVENT(TDataSet, TDataSetErrorEvent, OnDeleteError)
      .ZARVO_EVENT(TDataSet, TDataSetErrorEvent, OnEditError)
      .Event<TFilterRecordEvent>(
          "OnFilterRecord", "TFilterRecordEvent", [](TDataSet& d) { return d.OnFilterRecord(); },
          [](TDataSet& d, TFilterRecordEvent v) { d.SetOnFilterRecord(std::move(v)); })
      .ZARVO_EVENT(TDataSet, TDataSetNotifyEvent, OnNewRecord)
      .ZARVO_EVENT(TDataSet, TDataSetErrorEvent, OnPostError);
  // Active and the events come from TDataSet.
  Publish<TDbf>()
      .String("TableName", &TDbf::TableName, &TDbf::SetTableName)
      .String("FilePath", &TDbf::FilePath, &TDbf::SetFilePath)
      .Enumeration("OpenMode", DbfOpenModeEnumType(), &TDbf::OpenMode, &TDbf::SetOpenMode)
      .Boolean("ReadOnly", &TDbf::ReadOnly, &TDbf::SetReadOnly);
  // The events here use general notification types and TDataChangeEvent, not the TDataSet ones.
  // DataSet is published as an object reference through its setter, so assigning it by name takes
  // the same path as assigning it in code.
  Publish<TDataSource>()
      .Boolean("AutoEdit", &TDataSource::AutoEdit, &TDataSource::SetAutoEdit)
      .Class<TDataSet>("DataSet", &TDataSource::DataSet, &TDataSource::SetDataSet)
      .Boolean("Enabled", &TDataSource::Enabled, &TDataSource::SetEnabled)
      .ZARVO_EVENT(TDataSource, TNotifyEvent, OnStateChange)
      .ZARVO_EVENT(TDataSource, TDataChangeEvent, OnDataChange)
      .ZARVO_EVENT(TDataSource, TNotifyEvent, OnUpdateData);
}

#undef ZARVO_EVENT

}  // namespace

void RegisterDataSetClasses() {
  // The flag is set before the first registration, so a nested call during the work returns at
  // once too.
  static bool done = false;
  if (done) return;
  done = true;
  // Only classes to be created by name are filed. TField, TNumericField, TBinaryField,
  // TObjectField and TDataSet have published properties but no entry in this list, so a new
  // concrete field class needs its own line here even if it adds no properties.
  RegisterClass<TStringField>();
  RegisterClass<TWideStringField>();
  RegisterClass<TGuidField>();
  RegisterClass<TSmallintField>();
  RegisterClass<TIntegerField>();
  RegisterClass<TWordField>();
  RegisterClass<TAutoIncField>();
  RegisterClass<TLargeintField>();
  RegisterClass<TFloatField>();
  RegisterClass<TCurrencyField>();
  RegisterClass<TBooleanField>();
  RegisterClass<TDateField>();
  RegisterClass<TTimeField>();
  RegisterClass<TDateTimeField>();
  RegisterClass<TSQLTimeStampField>();
  RegisterClass<TBCDField>();
  RegisterClass<TFMTBCDField>();
  RegisterClass<TBytesField>();
  RegisterClass<TVarBytesField>();
  RegisterClass<TBlobField>();
  RegisterClass<TMemoField>();
  RegisterClass<TGraphicField>();
  RegisterClass<TVariantField>();
  RegisterClass<TADTField>();
  RegisterClass<TArrayField>();
  RegisterClass<TDataSetField>();
  RegisterClass<TReferenceField>();
  RegisterClass<TDataSource>();
  RegisterClass<TDbf>();
  RegisterClass<TParams>();
  // TParam gets its own factory, which ignores the component it is offered and passes a null
  // pointer to the constructor; the new object goes back to the caller.
  RegisterClass(TParam::StaticClass(), [](TComponent*) -> TObject* { return new TParam(nullptr); });
  // Their tables are built when a property is first looked up.
  PublishBeforeFirstLookup([] {
    // The lambda captures nothing, so it can run long after this function has returned.
    PublishFields();
    PublishDataSets();
    // DataType shares the TFieldType names with BlobType, and Value is published as a Variant
    // because its type varies with the parameter.
    Publish<TParam>()
        .Enumeration("DataType", FieldTypeEnumType(), &TParam::DataType, &TParam::SetDataType)
        .String("Name", &TParam::Name, &TParam::SetName)
        .Variant("Value", &TParam::Value, &TParam::SetValue);
  });
}
