/*
 * Makes the platform's database classes usable from scripts: fields, field definitions, data
 * sources, datasets and parameters, with the enumerations they use. The module's constructor hands
 * RegisterModule a callback that fills a given TfsScript in five steps, and the destructor takes
 * the module away again. Each registered member pairs a Pascal declaration with a handler that
 * casts Inst to the platform class, converts the arguments or the assigned Variant, calls the
 * platform and wraps the result; procedures return an empty Variant. Enumerations are registered
 * before the members that name them, and ancestors before their descendants.
 */
#include "script_engine/script_lib_database_classes.h"

#include "platform/db/blob_fields.h"
#include "platform/db/data_source.h"
#include "platform/db/dataset.h"
#include "platform/db/field_defs.h"
#include "platform/db/field_kinds.h"
#include "platform/db/fields.h"
#include "platform/db/object_fields.h"
#include "platform/db/params.h"
#include "platform/sets.h"
#include "platform/streams.h"
#include "platform/string_list.h"
#include "platform/variant_array.h"
#include "script_engine/script_event_adapters.h"
#include "script_engine/script_lib_support.h"

namespace {

const char* const kCategory = "DB";

// A set argument arrives as an array of its members' values (1, 2, 4, ...).
TLocateOptions LocateOptionsOf(const Variant& Options) {
  // Anything that is not an array gives the empty set, so the search then runs with no options.
  TLocateOptions result;
  if (!VarIsArray(Options)) return result;
  for (int32_t i = VarArrayLowBound(Options, 1); i <= VarArrayHighBound(Options, 1); ++i) {
    const Variant v = VarArrayGet(Options, {i});
    // Elements that are not numbers are passed over before AsInt64 is asked of them. Each element
    // is compared as a whole: an array of 1 and 2 gives both options, while a single element 3
    // gives none.
    if (!VarIsNumeric(v)) continue;
    if (v.AsInt64() == 1) result.Include(loCaseInsensitive);
    if (v.AsInt64() == 2) result.Include(loPartialKey);
  }
  return result;
}

// A field's name argument: its own text when it is one, read in place
// (Holder keeps the converted text otherwise). The methods that read it so
// may be called directly.
const std::string& NameParam(TfsMethodHelper* C, int Index, std::string& Holder) {
  // The sources are tried from cheapest to dearest: the direct argument's text, the string inside
  // the Variant, and only then a conversion. The result is a reference into one of these or into
  // Holder, so the caller has to declare Holder outside the call and finish with the name before
  // Holder or the argument goes away.
  if (const TfsDirectArg* arg = DirectArgOf(C, Index); arg && arg->Text) return *arg->Text;
  const Variant& value = DirectParam(C, Index);
  if (const std::string* text = value.PlainString()) return *text;
  Holder = VarToStr(value);
  return Holder;
}

// A method whose handler reads no parameter but through NameParam (or none)
// and nothing of its use but the instance: called directly.
TfsMethodHelper* Direct(TfsMethodHelper* Method) {
  // The method is handed back so that an AddMethod call can be wrapped in place and still be set
  // up further, as the field lookups do with LookupStamp.
  Method->DirectMethod = true;
  return Method;
}

TFilterOptions FilterOptionsOf(int64_t Bits) {
  TFilterOptions result;
  // Here the set is one number, unlike the array LocateOptionsOf reads: 3 gives both options, 0
  // gives none, and higher bits are ignored.
  if (Bits & 1) result.Include(foCaseInsensitive);
  if (Bits & 2) result.Include(foNoPartialCompare);
  return result;
}

void RegisterEnums(TfsScript& G) {
  // Field types cross between script and platform as plain numbers, in TField's DataType and in
  // the Add method of TFieldDefs, with no mapping table between them. The order of these names
  // therefore has to agree with the platform's TFieldType; a name inserted in the middle would
  // shift the meaning of all that follow it.
  G.AddEnum("TFieldType",
            "ftUnknown, ftString, ftSmallint, ftInteger, ftWord,ftBoolean, ftFloat, ftCurrency, ftBCD, ftDate, "
            "ftTime, ftDateTime,ftBytes, ftVarBytes, ftAutoInc, ftBlob, ftMemo, ftGraphic, ftFmtMemo,ftParadoxOle, "
            "ftDBaseOle, ftTypedBinary, ftCursor, ftFixedChar, ftWideString,ftLargeint, ftADT, ftArray, "
            "ftReference, ftDataSet, ftOraBlob, ftOraClob,ftVariant, ftInterface, ftIDispatch, ftGuid, "
            "ftTimeStamp, ftFMTBcd");
  G.AddEnum("TBlobStreamMode", "bmRead, bmWrite, bmReadWrite");
  // The position of a name decides its value in the set: the first is 1, the second 2.
  // LocateOptionsOf and FilterOptionsOf test for exactly these numbers, so reordering either list
  // would swap the options without any error.
  G.AddEnumSet("TLocateOptions", "loCaseInsensitive, loPartialKey");
  G.AddEnumSet("TFilterOptions", "foCaseInsensitive, foNoPartialCompare");
  G.AddEnum("TParamType", "ptUnknown, ptInput, ptOutput, ptInputOutput, ptResult");
  // The State property of TDataSet returns the platform's state as a bare number, so this order is
  // tied to the platform's TDataSetState in the same way as the field types.
  G.AddEnum("TDataSetState",
            "dsInactive, dsBrowse, dsEdit, dsInsert, dsSetKey, dsCalcFields, dsFilter, dsNewValue, dsOldValue, "
            "dsCurValue, dsBlockRead, dsInternalCalc, dsOpening");
  G.AddEnum("TDataAction", "daFail, daAbort, daRetry");
  G.AddEnum("TUpdateKind", "ukModify, ukInsert, ukDelete");
}

void RegisterFields(TfsScript& G) {
  // The variable c is reused for one class after another in these functions; each Add call applies
  // to the class last assigned to it, so a new member has to stand before the next NewClass.
  TfsClassVariable* c = NewClass(G, TField::StaticClass(), "TComponent", kCategory);
  c->AddMethod("procedure HiliteControls(aMode:integer)", FS_METHOD {
    Self<TField>(Inst)->HiliteControls(IntParam(C, 0));
    return Variant();
  });
  c->AddProperty(
      "AsBoolean", "Boolean", FS_GETTER { return Variant(Self<TField>(Inst)->AsBoolean()); },
      FS_SETTER { Self<TField>(Inst)->SetAsBoolean(Value.AsBoolean()); });
  c->AddProperty(
      "AsCurrency", "Currency", FS_GETTER { return Variant(Self<TField>(Inst)->AsCurrency()); },
      FS_SETTER { Self<TField>(Inst)->SetAsCurrency(Value.AsCurrency()); });
  // The date goes through VarFromDateTime so that the script receives a Variant marked as a date
  // and not a bare floating-point number.
  c->AddProperty(
      "AsDateTime", "TDateTime", FS_GETTER { return VarFromDateTime(Self<TField>(Inst)->AsDateTime()); },
      FS_SETTER { Self<TField>(Inst)->SetAsDateTime(VarToDateTime(Value)); });
  c->AddProperty(
      "AsFloat", "Double", FS_GETTER { return Variant(Self<TField>(Inst)->AsFloat()); },
      FS_SETTER { Self<TField>(Inst)->SetAsFloat(Value.AsDouble()); });
  // Reading has three ways out. A field of exactly TIntegerField is read straight into a 32-bit
  // number; a descendant such as TSmallintField is left out of this shortcut by the exact
  // comparison. Another field that is null gives 0, and the rest give their AsVariant without
  // narrowing it to 32 bits here. Writing Null stores 0, so a script that wants to make the field
  // null has to use AsVariant or Value.
  c->AddProperty(
      "AsInteger", "LargeInt",
      FS_GETTER {
        TField* f = Self<TField>(Inst);
        if (f->ClassType() == TIntegerField::StaticClass()) {
          // One read of its data (what its AsInteger reads): its number, 0
          // exactly when the field is null (what its AsVariant gives, Null
          // then taken as 0).
          int32_t v = 0;
          // GetData tells by its result whether there is a value: a field holding 7 gives 7, and a
          // null one gives 0 whatever v holds.
          return Variant(int32_t{f->GetData(&v) ? v : 0});
        }
        if (f->IsNull()) return Variant(int32_t{0});
        return f->AsVariant();
      },
      FS_SETTER {
        TField* f = Self<TField>(Inst);
        if (VarIsNull(Value))
          f->SetAsVariant(Variant(int32_t{0}));
        else
          f->SetAsVariant(Value);
      });
  c->AddProperty(
      "AsLargeInt", "LargeInt", FS_GETTER { return Variant(Self<TField>(Inst)->AsLargeInt()); },
      FS_SETTER { Self<TField>(Inst)->SetAsLargeInt(Value.AsInt64()); });
  // A field of exactly TStringField hands over the Variant it makes itself, which saves building
  // one from a separate string; every other class, descendants of TStringField included, goes
  // through AsString.
  c->AddProperty(
      "AsString", "String",
      FS_GETTER {
        TField* f = Self<TField>(Inst);
        if (f->ClassType() == TStringField::StaticClass()) return static_cast<TStringField*>(f)->AsStringValue();
        return Variant(f->AsString());
      },
      FS_SETTER { Self<TField>(Inst)->SetAsString(VarToStr(Value)); });
  c->AddProperty(
      "AsVariant", "Variant", FS_GETTER { return Self<TField>(Inst)->AsVariant(); },
      FS_SETTER { Self<TField>(Inst)->SetAsVariant(Value); });
  // Of the properties from here to the events, only Value has a setter; the others are read-only
  // to scripts.
  c->AddProperty("DataType", "TFieldType",
                 FS_GETTER { return Variant(int32_t{Self<TField>(Inst)->DataType()}); });
  c->AddProperty("DisplayName", "String", FS_GETTER { return Variant(Self<TField>(Inst)->DisplayName()); });
  c->AddProperty("DisplayText", "String", FS_GETTER { return Variant(Self<TField>(Inst)->DisplayText()); });
  c->AddProperty("IsNull", "Boolean", FS_GETTER { return Variant(Self<TField>(Inst)->IsNull()); });
  c->AddProperty("Size", "Integer", FS_GETTER { return Variant(Self<TField>(Inst)->Size()); });
  // Value makes the same calls as AsVariant, so Null passes through both ways, unlike AsInteger,
  // which turns it into 0.
  c->AddProperty(
      "Value", "Variant", FS_GETTER { return Self<TField>(Inst)->AsVariant(); },
      FS_SETTER { Self<TField>(Inst)->SetAsVariant(Value); });
  c->AddProperty("NewValue", "Variant", FS_GETTER { return Self<TField>(Inst)->NewValue(); });
  c->AddProperty("OldValue", "Variant", FS_GETTER { return Self<TField>(Inst)->OldValue(); });
  c->AddProperty("DataSet", "TDataSet", FS_GETTER { return ObjectToVariant(Self<TField>(Inst)->DataSet()); });
  c->AddProperty("Text", "String", FS_GETTER { return Variant(Self<TField>(Inst)->Text()); });
  c->AddEvent("OnValidate", FieldNotifyEventClass());
  c->AddEvent("OnChange", FieldNotifyEventClass());
  c->AddEvent("OnGetText", FieldGetTextEventClass());
  c->AddEvent("OnSetText", FieldSetTextEventClass());

  c = NewClass(G, TFields::StaticClass(), "TObject", kCategory);
  // As the default property this also answers a bare index on the list: DataSet.Fields[2] in a
  // script arrives here with 2 as parameter 0.
  c->AddDefaultProperty(
      "Fields", "Integer", "TField",
      FS_METHOD { return ObjectToVariant(Self<TFields>(Inst)->Fields(IntParam(C, 0))); }, true);

  // These classes get no members of their own; registering them lets scripts name them and use
  // what they inherit. The rows are walked in order, and each ancestor made in this table stands
  // above the rows that name it: TNumericField before TIntegerField, and that before
  // TSmallintField. A new row should keep to this.
  const std::pair<TClassRef, const char*> kinds[] = {
      {TStringField::StaticClass(), "TField"},          {TNumericField::StaticClass(), "TField"},
      {TIntegerField::StaticClass(), "TNumericField"},  {TSmallintField::StaticClass(), "TIntegerField"},
      {TWordField::StaticClass(), "TIntegerField"},     {TAutoIncField::StaticClass(), "TIntegerField"},
      {TFloatField::StaticClass(), "TNumericField"},    {TCurrencyField::StaticClass(), "TFloatField"},
      {TBooleanField::StaticClass(), "TField"},         {TDateTimeField::StaticClass(), "TField"},
      {TDateField::StaticClass(), "TDateTimeField"},    {TTimeField::StaticClass(), "TDateTimeField"},
      {TBinaryField::StaticClass(), "TField"},          {TBytesField::StaticClass(), "TBinaryField"},
      {TVarBytesField::StaticClass(), "TBinaryField"},  {TBCDField::StaticClass(), "TNumericField"},
      {TLargeintField::StaticClass(), "TNumericField"},
  };
  for (const auto& [cls, ancestor] : kinds) NewClass(G, cls, ancestor, kCategory);

  // Kept out of the table above because it has members of its own. It must also come before
  // TMemoField and TGraphicField, which are registered further down as its descendants.
  c = NewClass(G, TBlobField::StaticClass(), "TField", kCategory);
  c->AddMethod("procedure LoadFromFile(const FileName: String)", FS_METHOD {
    Self<TBlobField>(Inst)->LoadFromFile(StrParam(C, 0));
    return Variant();
  });
  c->AddMethod("procedure LoadFromStream(Stream: TStream)", FS_METHOD {
    Self<TBlobField>(Inst)->LoadFromStream(ObjParam<TStream>(C, 0, true));
    return Variant();
  });
  c->AddMethod("procedure SaveToFile(const FileName: String)", FS_METHOD {
    Self<TBlobField>(Inst)->SaveToFile(StrParam(C, 0));
    return Variant();
  });
  c->AddMethod("procedure SaveToStream(Stream: TStream)", FS_METHOD {
    Self<TBlobField>(Inst)->SaveToStream(ObjParam<TStream>(C, 0, true));
    return Variant();
  });
  c->AddProperty(
      "AsBase64", "String", FS_GETTER { return Variant(Self<TBlobField>(Inst)->AsBase64()); },
      FS_SETTER { Self<TBlobField>(Inst)->SetAsBase64(VarToStr(Value)); });
  c->AddProperty("BlobSize", "Integer", FS_GETTER { return Variant(Self<TBlobField>(Inst)->BlobSize()); });

  c = NewClass(G, TDataSetField::StaticClass(), "TField", kCategory);
  c->AddProperty("NestedDataSet", "TDataSet",
                 FS_GETTER { return ObjectToVariant(Self<TDataSetField>(Inst)->NestedDataSet()); });
  // Both add nothing and take the load, save, AsBase64 and BlobSize members from TBlobField.
  NewClass(G, TMemoField::StaticClass(), "TBlobField", kCategory);
  NewClass(G, TGraphicField::StaticClass(), "TBlobField", kCategory);
}

void RegisterDefinitions(TfsScript& G) {
  // No members are added to this class here. It is registered as the type that AddFieldDef, Find
  // and Items of TFieldDefs return.
  NewClass(G, TFieldDef::StaticClass(), "TPersistent", kCategory);
  TfsClassVariable* c = NewClass(G, TFieldDefs::StaticClass(), "TObject", kCategory);
  c->AddMethod("function AddFieldDef: TFieldDef",
               FS_METHOD { return ObjectToVariant(Self<TFieldDefs>(Inst)->AddFieldDef()); });
  c->AddMethod("function Find(const Name: string): TFieldDef",
               FS_METHOD { return ObjectToVariant(Self<TFieldDefs>(Inst)->Find(StrParam(C, 0))); });
  // Every argument is checked or converted before the platform's Add runs, so a refused call
  // leaves the list unchanged. The type is tested as a number before the cast, because -1 or a
  // number past ftFMTBcd would give no valid TFieldType. Size keeps to the range of the declared
  // Word: 65535 is accepted, while 65536 raises an error instead of wrapping round to 0. Only
  // ftInteger is exchanged for ftLargeint; ftSmallint, ftWord and ftAutoInc are stored as given.
  c->AddMethod("procedure Add(const Name: string; DataType: TFieldType; Size: Word; Required: Boolean)",
               FS_METHOD {
                 const int32_t type = IntParam(C, 1);
                 if (type < ftUnknown || type > ftFMTBcd) throw ERangeError("Range check error");
                 // Every integer field a script defines holds 64-bit values.
                 const TFieldType t = type == ftInteger ? ftLargeint : static_cast<TFieldType>(type);
                 const int32_t size = IntParam(C, 2);
                 if (size < 0 || size > 65535) throw ERangeError("Range check error");
                 Self<TFieldDefs>(Inst)->Add(StrParam(C, 0), t, size, C->GetParamValue(3).AsBoolean());
                 return Variant();
               });
  c->AddMethod("procedure Clear", FS_METHOD {
    Self<TFieldDefs>(Inst)->Clear();
    return Variant();
  });
  c->AddMethod("procedure Update", FS_METHOD {
    Self<TFieldDefs>(Inst)->Update();
    return Variant();
  });
  c->AddProperty("Count", "Integer", FS_GETTER { return Variant(Self<TFieldDefs>(Inst)->Count()); });
  // The default property again, so FieldDefs[0] in a script reaches Items(0).
  c->AddDefaultProperty(
      "Items", "Integer", "TFieldDef",
      FS_METHOD { return ObjectToVariant(Self<TFieldDefs>(Inst)->Items(IntParam(C, 0))); }, true);
  c->AddMethod("procedure Assign(Source:TFieldDefs)", FS_METHOD {
    Self<TFieldDefs>(Inst)->Assign(ObjParam<TFieldDefs>(C, 0));
    return Variant();
  });

  c = NewClass(G, TDataSource::StaticClass(), "TComponent", kCategory);
  c->AddEvent("OnDataChange", DataChangeEventClass());
  c->AddEvent("OnStateChange", NotifyEventClass());
  c->AddEvent("OnUpdateData", NotifyEventClass());
  // Scripts hold a bookmark as a Variant, though GotoBookmark reads it back as a string. The type
  // is added before RegisterDataSet runs, since the method declarations there name it.
  G.AddType("TBookmark", fvtVariant);
}

void RegisterDataSet(TfsScript& G) {
  TfsClassVariable* c = NewClass(G, TDataSet::StaticClass(), "TComponent", kCategory);
  using TOp = void (*)(TDataSet*);
  // Operations with neither argument nor result, each given as its script declaration and the
  // platform call. The lambdas capture nothing, which is what lets them convert to the plain
  // function pointer type TOp. A row may only use the dataset it is given: the loop below marks
  // every one of them as directly callable, and such handlers may not read ordinary parameters.
  const std::pair<const char*, TOp> procedures[] = {
      {"procedure Open", [](TDataSet* d) { d->Open(); }},
      {"procedure Close", [](TDataSet* d) { d->Close(); }},
      {"procedure First", [](TDataSet* d) { d->First(); }},
      {"procedure Last", [](TDataSet* d) { d->Last(); }},
      {"procedure Next", [](TDataSet* d) { d->Next(); }},
      {"procedure Prior", [](TDataSet* d) { d->Prior(); }},
      {"procedure Cancel", [](TDataSet* d) { d->Cancel(); }},
      {"procedure Delete", [](TDataSet* d) { d->Delete(); }},
      {"procedure Post", [](TDataSet* d) { d->Post(); }},
      {"procedure Append", [](TDataSet* d) { d->Append(); }},
      {"procedure Insert", [](TDataSet* d) { d->Insert(); }},
      {"procedure Edit", [](TDataSet* d) { d->Edit(); }},
      {"procedure DisableControls", [](TDataSet* d) { d->DisableControls(); }},
      {"procedure EnableControls", [](TDataSet* d) { d->EnableControls(); }},
      {"procedure CheckBrowseMode", [](TDataSet* d) { d->CheckBrowseMode(); }},
  };
  for (const auto& entry : procedures) {
    auto op = entry.second;  // a plain variable: lambdas take no structured bindings on every compiler
    Direct(c->AddMethod(entry.first, FS_METHOD {
      op(Self<TDataSet>(Inst));
      return Variant();
    }));
  }
  using TTest = bool (*)(TDataSet*);
  // The same scheme for functions without arguments, in a table of its own because the bool has to
  // reach the script as the result.
  const std::pair<const char*, TTest> tests[] = {
      {"function FindFirst: Boolean", [](TDataSet* d) { return d->FindFirst(); }},
      {"function FindLast: Boolean", [](TDataSet* d) { return d->FindLast(); }},
      {"function FindNext: Boolean", [](TDataSet* d) { return d->FindNext(); }},
      {"function FindPrior: Boolean", [](TDataSet* d) { return d->FindPrior(); }},
      {"function IsEmpty: Boolean", [](TDataSet* d) { return d->IsEmpty(); }},
  };
  for (const auto& entry : tests) {
    auto test = entry.second;
    Direct(c->AddMethod(entry.first, FS_METHOD { return Variant(test(Self<TDataSet>(Inst))); }));
  }
  // Does nothing: a bookmark is an ordinary value inside a Variant here, so there is nothing to
  // release. The method exists so that scripts written with the usual Get, Goto and Free sequence
  // still run.
  c->AddMethod("procedure FreeBookmark(Bookmark: TBookmark)", FS_METHOD { return Variant(); });
  Direct(c->AddMethod("function GetBookmark: TBookmark",
                      FS_METHOD { return Variant(Self<TDataSet>(Inst)->GetBookmark()); }));
  // Not wrapped in Direct, because it reads its argument through StrParam and not through
  // NameParam. The same holds for Locate below, which needs all three of its parameters.
  c->AddMethod("procedure GotoBookmark(Bookmark: TBookmark)", FS_METHOD {
    Self<TDataSet>(Inst)->GotoBookmark(StrParam(C, 0));
    return Variant();
  });
  // The field lookups give the same field for the same name while the fields stay.
  const auto lookup = [](TfsMethodHelper* Method) {
    // The stamp stands for the state of the field list, so a field found earlier may be used again
    // for as long as FieldsStamp gives the same value. This holds only for a method whose result
    // depends on nothing but the dataset, the name and that list. The cast relies on the method
    // being registered on TDataSet, so that Instance is a dataset or a descendant of one.
    Direct(Method)->LookupStamp = [](TObject* Instance) { return static_cast<TDataSet*>(Instance)->FieldsStamp(); };
  };
  // The holder is a local of the handler and lives until FieldByName has returned, which keeps the
  // reference from NameParam valid during the search. The handler is registered under two names,
  // so a change here affects both FieldByName and FBN.
  auto fieldByName = FS_METHOD {
    std::string holder;
    return ObjectToVariant(Self<TDataSet>(Inst)->FieldByName(NameParam(C, 0, holder)));
  };
  lookup(c->AddMethod("function FieldByName(const FieldName: string): TField", fieldByName));
  lookup(c->AddMethod("function FBN(const FieldName: string): TField", fieldByName));
  auto findField = FS_METHOD {
    std::string holder;
    return ObjectToVariant(Self<TDataSet>(Inst)->FindField(NameParam(C, 0, holder)));
  };
  lookup(c->AddMethod("function FindField(const FieldName: string): TField", findField));
  lookup(c->AddMethod("function FF(const FieldName: string): TField", findField));
  // Direct but without a lookup stamp: the result is the field's value in the current record,
  // which changes as the dataset moves while the field list stays the same. The field is used
  // without a null test, so this relies on FieldByName raising for an unknown name and never
  // returning null.
  Direct(c->AddMethod("function FValue(const FieldName: string): variant", FS_METHOD {
    std::string holder;
    return Self<TDataSet>(Inst)->FieldByName(NameParam(C, 0, holder))->AsVariant();
  }));
  // FindField returns null for an unknown name, and that becomes Null. A script cannot tell this
  // from a field that exists and is null; it has to call FindField itself to know.
  Direct(c->AddMethod("function FValueIfExists(const FieldName: string): variant", FS_METHOD {
    std::string holder;
    TField* f = Self<TDataSet>(Inst)->FindField(NameParam(C, 0, holder));
    return f ? f->AsVariant() : Null();
  }));
  c->AddMethod("procedure GetFieldNames(List: TStrings)", FS_METHOD {
    Self<TDataSet>(Inst)->GetFieldNames(ObjParam<TStrings>(C, 0, true));
    return Variant();
  });
  // The key values are passed on as the Variant the script gave, so one value or an array of
  // values for several key fields gets through unchanged. The options are the only argument that
  // is translated: [loPartialKey] arrives as an array holding 2 and becomes a set with that one
  // member.
  c->AddMethod(
      "function Locate(const KeyFields: string; const KeyValues: Variant;Options: TLocateOptions): Boolean",
      FS_METHOD {
        return Variant(
            Self<TDataSet>(Inst)->Locate(StrParam(C, 0), C->GetParamValue(1), LocateOptionsOf(C->GetParamValue(2))));
      });
  c->AddProperty(
      "Bookmark", "string", FS_GETTER { return Variant(Self<TDataSet>(Inst)->Bookmark()); },
      FS_SETTER { Self<TDataSet>(Inst)->SetBookmark(VarToStr(Value)); });
  c->AddProperty("Bof", "Boolean", FS_GETTER { return Variant(Self<TDataSet>(Inst)->Bof()); });
  c->AddProperty("Eof", "Boolean", FS_GETTER { return Variant(Self<TDataSet>(Inst)->Eof()); });
  c->AddProperty("FieldCount", "Integer", FS_GETTER { return Variant(Self<TDataSet>(Inst)->FieldCount()); });
  c->AddProperty("FieldDefs", "TFieldDefs",
                 FS_GETTER { return ObjectToVariant(Self<TDataSet>(Inst)->FieldDefs()); });
  c->AddProperty("Fields", "TFields", FS_GETTER { return ObjectToVariant(Self<TDataSet>(Inst)->Fields()); });
  // Published too (found first): registered for hosts whose class table lacks them.
  c->AddProperty(
      "Filter", "string", FS_GETTER { return Variant(Self<TDataSet>(Inst)->Filter()); },
      FS_SETTER { Self<TDataSet>(Inst)->SetFilter(VarToStr(Value)); });
  c->AddProperty(
      "Filtered", "Boolean", FS_GETTER { return Variant(Self<TDataSet>(Inst)->Filtered()); },
      FS_SETTER { Self<TDataSet>(Inst)->SetFiltered(Value.AsBoolean()); });
  // The getter gives the set as its bits and the setter rebuilds it from bits, so a value read
  // from one dataset can be assigned to another: with both options on, 3 is read and 3 sets both
  // again. The setter expects a number, not the array form that Locate takes.
  c->AddProperty(
      "FilterOptions", "TFilterOptions",
      FS_GETTER { return Variant(static_cast<int32_t>(Self<TDataSet>(Inst)->FilterOptions().Bits())); },
      FS_SETTER { Self<TDataSet>(Inst)->SetFilterOptions(FilterOptionsOf(Value.AsInt64())); });
  c->AddProperty(
      "Active", "Boolean", FS_GETTER { return Variant(Self<TDataSet>(Inst)->Active()); },
      FS_SETTER { Self<TDataSet>(Inst)->SetActive(Value.AsBoolean()); });
  // The properties from here to DataSource have no setter, so a script can read Recno but cannot
  // move the dataset by assigning to it.
  c->AddProperty("RecordCount", "Integer", FS_GETTER { return Variant(Self<TDataSet>(Inst)->RecordCount()); });
  c->AddProperty("Recno", "Integer", FS_GETTER { return Variant(Self<TDataSet>(Inst)->RecNo()); });
  c->AddProperty("State", "TDataSetState", FS_GETTER { return Variant(int32_t{Self<TDataSet>(Inst)->State()}); });
  c->AddProperty("DataSource", "TDataSource",
                 FS_GETTER { return ObjectToVariant(Self<TDataSet>(Inst)->DataSource()); });
  // All events in this list share one adapter class, so a name may be added here only if its
  // handler takes the same arguments, the dataset alone.
  for (const char* name : {"BeforeOpen", "AfterOpen", "BeforeClose", "AfterClose", "BeforeInsert", "AfterInsert",
                           "BeforeEdit", "AfterEdit", "BeforePost", "AfterPost", "BeforeCancel", "AfterCancel",
                           "BeforeDelete", "AfterDelete", "BeforeScroll", "AfterScroll", "OnCalcFields"})
    c->AddEvent(name, DataSetNotifyEventClass());
  // Needs its own adapter because its handler also has an accept flag to give back, which decides
  // whether the record is shown.
  c->AddEvent("OnFilterRecord", FilterRecordEventClass());
  c->AddEvent("OnNewRecord", DataSetNotifyEventClass());
}

void RegisterParams(TfsScript& G) {
  TfsClassVariable* c = NewClass(G, TParam::StaticClass(), "TPersistent", kCategory);
  // A parameter made by a script joins the list it is given.
  c->AddConstructor("constructor Create(AParams: TParams = nil)",
                    FS_METHOD { return ObjectToVariant(new TParam(ObjParam<TParams>(C, 0))); });
  c->AddMethod("procedure Clear", FS_METHOD {
    Self<TParam>(Inst)->Clear();
    return Variant();
  });
  c->AddProperty(
      "AsBoolean", "Boolean", FS_GETTER { return Variant(Self<TParam>(Inst)->AsBoolean()); },
      FS_SETTER { Self<TParam>(Inst)->SetAsBoolean(Value.AsBoolean()); });
  c->AddProperty(
      "AsCurrency", "Currency", FS_GETTER { return Variant(Self<TParam>(Inst)->AsCurrency()); },
      FS_SETTER { Self<TParam>(Inst)->SetAsCurrency(Value.AsCurrency()); });
  c->AddProperty(
      "AsDateTime", "TDateTime", FS_GETTER { return VarFromDateTime(Self<TParam>(Inst)->AsDateTime()); },
      FS_SETTER { Self<TParam>(Inst)->SetAsDateTime(VarToDateTime(Value)); });
  c->AddProperty(
      "AsFloat", "Double", FS_GETTER { return Variant(Self<TParam>(Inst)->AsFloat()); },
      FS_SETTER { Self<TParam>(Inst)->SetAsFloat(Value.AsDouble()); });
  // Despite the name it reads and writes 64 bits, so 5000000000 passes through whole. Unlike
  // AsInteger of TField, it has no case of its own for Null.
  c->AddProperty(
      "AsInteger", "LargeInt", FS_GETTER { return Variant(Self<TParam>(Inst)->AsLargeInt()); },
      FS_SETTER { Self<TParam>(Inst)->SetAsLargeInt(Value.AsInt64()); });
  // AsDate and AsTime differ from AsDateTime only when written. All three read the parameter's
  // AsDateTime, so AsDate of a parameter that holds a date with a time returns both parts.
  c->AddProperty(
      "AsDate", "TDate", FS_GETTER { return VarFromDateTime(Self<TParam>(Inst)->AsDateTime()); },
      FS_SETTER { Self<TParam>(Inst)->SetAsDate(VarToDateTime(Value)); });
  c->AddProperty(
      "AsTime", "TTime", FS_GETTER { return VarFromDateTime(Self<TParam>(Inst)->AsDateTime()); },
      FS_SETTER { Self<TParam>(Inst)->SetAsTime(VarToDateTime(Value)); });
  c->AddProperty(
      "AsString", "String", FS_GETTER { return Variant(Self<TParam>(Inst)->AsString()); },
      FS_SETTER { Self<TParam>(Inst)->SetAsString(VarToStr(Value)); });
  c->AddProperty(
      "Bound", "Boolean", FS_GETTER { return Variant(Self<TParam>(Inst)->Bound()); },
      FS_SETTER { Self<TParam>(Inst)->SetBound(Value.AsBoolean()); });
  c->AddProperty("IsNull", "Boolean", FS_GETTER { return Variant(Self<TParam>(Inst)->IsNull()); });
  // Reads the same as AsString but writes through SetText instead of SetAsString, so the two names
  // are not interchangeable in an assignment.
  c->AddProperty(
      "Text", "String", FS_GETTER { return Variant(Self<TParam>(Inst)->AsString()); },
      FS_SETTER { Self<TParam>(Inst)->SetText(VarToStr(Value)); });

  c = NewClass(G, TParams::StaticClass(), "TPersistent", kCategory);
  // These two lookups are ordinary methods, without the direct call or the stamp that the
  // dataset's field lookups have, so each use in a script searches the list again.
  c->AddMethod("function ParamByName(const Value: string): TParam",
               FS_METHOD { return ObjectToVariant(Self<TParams>(Inst)->ParamByName(StrParam(C, 0))); });
  c->AddMethod("function FindParam(const Value: string): TParam",
               FS_METHOD { return ObjectToVariant(Self<TParams>(Inst)->FindParam(StrParam(C, 0))); });
  // Answers a bare index as well: Params[0] in a script calls Items(0).
  c->AddDefaultProperty(
      "Items", "Integer", "TParam",
      FS_METHOD { return ObjectToVariant(Self<TParams>(Inst)->Items(IntParam(C, 0))); }, true);
}

}  // namespace

// The callback captures nothing and works only on the script it is handed, so it can fill more
// than one script. The module object itself serves as the key under which the callback is known.
TfsDatabaseClasses::TfsDatabaseClasses() {
  RegisterModule(this, [](TfsScript& G) {
    RegisterEnums(G);
    RegisterFields(G);
    RegisterDefinitions(G);
    RegisterDataSet(G);
    RegisterParams(G);
  });
}

// Must pass the same pointer the constructor registered, and does so while the object still
// exists, so that no entry is left behind for a destroyed module.
TfsDatabaseClasses::~TfsDatabaseClasses() { UnregisterModule(this); }
