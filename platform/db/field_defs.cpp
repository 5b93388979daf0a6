/*
 * Keeps the named definitions of a dataset's fields and indexes, and builds field objects from the
 * field definitions. A change to a definition reaches TDefCollection::Update, which clears the
 * Updated flag and calls OnUpdate; the Update methods without arguments see the cleared flag, have
 * the dataset describe itself again and set it. Names are checked through IndexOf before they are
 * stored, both on renaming and on adding. Field definitions can nest, and CreateField follows that
 * nesting down to the child fields.
 */
#include "platform/db/field_defs.h"

#include "platform/db/blob_fields.h"
#include "platform/db/dataset.h"
#include "platform/db/db_consts.h"
#include "platform/db/field_kinds.h"
#include "platform/db/object_fields.h"
#include "platform/strfunc.h"
#include "platform/string_list.h"

// ---- TNamedItem ---------------------------------------------------------------

void TNamedItem::SetName(const std::string& Value) {
  // IndexOf would find this very item when just the letter case changes, so its own name is ruled
  // out first. Empty names skip the search, which lets several fresh, unnamed items stand side by
  // side. The check comes before the assignment, so a refused name changes nothing.
  if (!Value.empty() && !AnsiSameText(Value, FName) && Collection() && Collection()->Is<TDefCollection>() &&
      static_cast<TDefCollection*>(Collection())->IndexOf(Value) >= 0)
    DuplicateNameError(Value);
  FName = Value;
  Changed(false);
}

// Derived Assign methods fall back on this one, so a field definition assigned from an index
// definition takes over its name and nothing else. The name goes through SetName and can raise the
// duplicate error.
void TNamedItem::Assign(TPersistent* Source) {
  if (Source && Source->Is<TNamedItem>()) {
    SetName(static_cast<TNamedItem*>(Source)->Name());
    return;
  }
  TCollectionItem::Assign(Source);
}

void TNamedItem::DuplicateNameError(const std::string& Name) { DatabaseErrorFmt(SDuplicateName, Name); }

// ---- TDefCollection -----------------------------------------------------------

TDefCollection::TDefCollection(TDataSet* ADataSet, TPersistent* AOwner, TCollectionItemClass ItemClass)
    : TOwnedCollection(AOwner, std::move(ItemClass)), FDataSet(ADataSet) {}

// A linear search that returns the first match. An empty name matches the first unnamed item.
Integer TDefCollection::IndexOf(const std::string& AName) const {
  for (Integer i = 0; i < Count(); ++i)
    if (AnsiSameText(static_cast<TNamedItem*>(Items(i))->Name(), AName)) return i;
  return -1;
}

TNamedItem* TDefCollection::Find(const std::string& AName) const {
  Integer i = IndexOf(AName);
  return i < 0 ? nullptr : static_cast<TNamedItem*>(Items(i));
}

void TDefCollection::GetItemNames(TStrings* List) const {
  List->BeginUpdate();
  try {
    List->Clear();
    for (Integer i = 0; i < Count(); ++i) {
      const std::string& name = static_cast<TNamedItem*>(Items(i))->Name();
      // Unnamed items are left out, so a position in List need not be the item's index.
      if (!name.empty()) List->Add(name);
    }
  } catch (...) {
    List->EndUpdate();
    throw;
  }
  List->EndUpdate();
}

void TDefCollection::Update(TCollectionItem* Item) {
  (void)Item;
  // The flag covers the collection as a whole, so it does not matter which item changed. It is
  // cleared before the event, and a handler already sees Updated() as false.
  FUpdated = false;
  if (OnUpdate) OnUpdate(this);
}

// ---- TFieldDef ------------------------------------------------------------------

TFieldDef::TFieldDef(TCollection* Collection) : TNamedItem(Collection) {}

TFieldDef::~TFieldDef() { delete FChildDefs; }

// Call this before SetSize and SetPrecision, because it overwrites both, even when the type stays
// the same: size 50 followed by ftString ends as 20.
void TFieldDef::SetDataType(TFieldType Value) {
  FDataType = Value;
  FPrecision = 0;
  switch (Value) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
      FSize = 20;
      break;
    case ftBytes:
    case ftVarBytes:
      FSize = 16;
      break;
    case ftBCD:
      FSize = 4;
      break;
    case ftFMTBcd:
      FSize = 8;
      break;
    case ftGuid:
      FSize = 38;
      break;
    case ftArray:
      FSize = 10;
      break;
    default:
      FSize = 0;
      break;
  }
  Changed(false);
}

void TFieldDef::SetSize(Integer Value) {
  FSize = Value;
  Changed(false);
}

void TFieldDef::SetPrecision(Integer Value) {
  FPrecision = Value;
  Changed(false);
}

void TFieldDef::SetAttributes(TFieldAttributes Value) {
  FAttributes = Value;
  Changed(false);
}

// The flag lives in FAttributes, so a later SetAttributes replaces it along with the rest.
void TFieldDef::SetRequired(bool Value) {
  if (Value)
    FAttributes.Include(faRequired);
  else
    FAttributes.Exclude(faRequired);
  Changed(false);
}

void TFieldDef::SetInternalCalcField(bool Value) {
  FInternalCalcField = Value;
  Changed(false);
}

// Creates the collection when there is none, so use HasChildDefs just to ask. The casts here and
// in ParentDef require that a field definition's collection is a TFieldDefs. Setting FParentDef is
// what keeps the children's Update from asking the dataset.
TFieldDefs* TFieldDef::ChildDefs() {
  if (!FChildDefs) {
    TDataSet* ds = Collection() ? static_cast<TFieldDefs*>(Collection())->DataSet() : nullptr;
    FChildDefs = new TFieldDefs(ds, this);
    FChildDefs->FParentDef = this;
  }
  return FChildDefs;
}

bool TFieldDef::HasChildDefs() const { return FChildDefs && FChildDefs->Count() > 0; }

TFieldDef* TFieldDef::AddChild() { return ChildDefs()->AddFieldDef(); }

TFieldDef* TFieldDef::ParentDef() const {
  return Collection() ? static_cast<TFieldDefs*>(Collection())->ParentDef() : nullptr;
}

namespace {
// Returns null for a type without a field class and leaves the error to CreateField. Where several
// types share a class, SetBlobType or SetFixedChar records which one was meant.
TField* NewFieldOfType(TFieldType Type, TComponent* Owner) {
  switch (Type) {
    case ftString:
    case ftFixedChar: {
      auto* f = new TStringField(Owner);
      if (Type == ftFixedChar) f->SetFixedChar(true);
      return f;
    }
    case ftGuid:
      return new TGuidField(Owner);
    case ftWideString:
      return new TWideStringField(Owner);
    case ftSmallint:
      return new TSmallintField(Owner);
    case ftInteger:
      return new TIntegerField(Owner);
    case ftWord:
      return new TWordField(Owner);
    case ftAutoInc:
      return new TAutoIncField(Owner);
    case ftLargeint:
      return new TLargeintField(Owner);
    case ftBoolean:
      return new TBooleanField(Owner);
    case ftFloat:
      return new TFloatField(Owner);
    case ftCurrency:
      return new TCurrencyField(Owner);
    case ftBCD:
      return new TBCDField(Owner);
    case ftFMTBcd:
      return new TFMTBCDField(Owner);
    case ftDate:
      return new TDateField(Owner);
    case ftTime:
      return new TTimeField(Owner);
    case ftDateTime:
      return new TDateTimeField(Owner);
    case ftTimeStamp:
      return new TSQLTimeStampField(Owner);
    case ftBytes:
      return new TBytesField(Owner);
    case ftVarBytes:
      return new TVarBytesField(Owner);
    case ftMemo:
    case ftOraClob:
    case ftFmtMemo: {
      auto* f = new TMemoField(Owner);
      f->SetBlobType(Type);
      return f;
    }
    case ftGraphic:
      return new TGraphicField(Owner);
    case ftBlob:
    case ftParadoxOle:
    case ftDBaseOle:
    case ftTypedBinary:
    case ftOraBlob: {
      auto* f = new TBlobField(Owner);
      f->SetBlobType(Type);
      return f;
    }
    case ftADT:
      return new TADTField(Owner);
    case ftArray:
      return new TArrayField(Owner);
    case ftDataSet:
      return new TDataSetField(Owner);
    case ftReference:
      return new TReferenceField(Owner);
    case ftVariant:
      return new TVariantField(Owner);
    default:
      return nullptr;
  }
}
}  // namespace

TField* TFieldDef::CreateField(TComponent* Owner, TObjectField* ParentField, const std::string& FieldName,
                               bool CheckType) {
  (void)CheckType;
  TField* field = NewFieldOfType(FDataType, Owner);
  if (!field) DatabaseErrorFmt(SUnknownFieldType, Name());
  // From here on a failing setter must not leave a half-configured field behind, so the handler
  // deletes it before passing the error on.
  try {
    field->SetFieldName(FieldName.empty() ? Name() : FieldName);
    switch (FDataType) {
      case ftBCD:
        static_cast<TBCDField*>(field)->SetPrecision(FPrecision);
        field->SetSize(FSize);
        break;
      case ftFMTBcd:
        static_cast<TFMTBCDField*>(field)->SetPrecision(FPrecision);
        field->SetSize(FSize);
        break;
      case ftFloat:
      case ftCurrency:
        // A precision of 0 means none was given, and the field keeps its own default.
        if (FPrecision > 0) static_cast<TFloatField*>(field)->SetPrecision(FPrecision);
        break;
      case ftString:
      case ftFixedChar:
      case ftWideString:
      case ftBytes:
      case ftVarBytes:
      case ftGuid:
      case ftArray:
        field->SetSize(FSize);
        break;
      default:
        if (IsBlobFieldType(FDataType)) field->SetSize(FSize);
        break;
    }
    field->SetRequired(Required());
    field->SetReadOnly(FAttributes.Contains(faReadonly));
    if (FAttributes.Contains(faHiddenCol)) field->SetVisible(false);
    if (FInternalCalcField) field->SetFieldKind(fkInternalCalc);
    // A child field is attached to its parent field instead of directly to the dataset. A
    // definition outside a collection, with no parent field given, yields an unbound field.
    if (ParentField)
      field->SetParentField(ParentField);
    else if (Collection())
      field->SetDataSet(static_cast<TFieldDefs*>(Collection())->DataSet());
    // Recurses for composite fields: an ADT definition with children CITY and ZIP gives one object
    // field with two child fields. Nested-dataset fields are left out, so their child definitions
    // create no fields here.
    if (HasChildDefs() && field->Is<TObjectField>() && !field->Is<TDataSetField>()) {
      auto* obj = static_cast<TObjectField*>(field);
      for (Integer i = 0; i < FChildDefs->Count(); ++i) FChildDefs->Items(i)->CreateField(Owner, obj);
    }
  } catch (...) {
    delete field;
    throw;
  }
  return field;
}

void TFieldDef::Assign(TPersistent* Source) {
  if (Source && Source->Is<TFieldDef>()) {
    auto* s = static_cast<TFieldDef*>(Source);
    // Holds back change notices until the copy is complete. The handler below must call EndUpdate
    // too, or the collection would stay in its updating state.
    if (Collection()) Collection()->BeginUpdate();
    try {
      SetName(s->Name());
      // Copied member by member because SetDataType would reset size and precision. FFieldNo is
      // not copied: the definition keeps its own number.
      FDataType = s->FDataType;
      FSize = s->FSize;
      FPrecision = s->FPrecision;
      FAttributes = s->FAttributes;
      FInternalCalcField = s->FInternalCalcField;
      if (s->HasChildDefs())
        ChildDefs()->Assign(s->FChildDefs);
      else if (FChildDefs)
        FChildDefs->Clear();
    } catch (...) {
      if (Collection()) Collection()->EndUpdate();
      throw;
    }
    if (Collection()) Collection()->EndUpdate();
    return;
  }
  TNamedItem::Assign(Source);
}

void TFieldDef::DuplicateNameError(const std::string& Name) {
  DatabaseErrorFmt(SDuplicateFieldDefName, Name);
}

// ---- TFieldDefs -----------------------------------------------------------------

TFieldDefs::TFieldDefs(TDataSet* ADataSet, TPersistent* AOwner)
    : TDefCollection(ADataSet, AOwner, CollectionItemClass<TFieldDef>()) {}

TFieldDef* TFieldDefs::AddFieldDef() { return static_cast<TFieldDef*>(TCollection::Add()); }

void TFieldDefs::Notify(TCollectionItem* Item, TCollectionNotification Action) {
  TDefCollection::Notify(Item, Action);
  auto* def = static_cast<TFieldDef*>(Item);
  // The third definition added gets number 3. A number already set is kept.
  if (Action == cnAdded && def->FieldNo() == 0) def->SetFieldNo(Item->Index() + 1);
}

TFieldDef* TFieldDefs::Add(const std::string& Name, TFieldType DataType, Integer Size, bool Required) {
  if (Name.empty()) DatabaseError(SFieldNameMissing, DataSet());
  if (IndexOf(Name) >= 0) DatabaseErrorFmt(SDuplicateFieldDefName, Name);
  BeginUpdate();
  TFieldDef* def = nullptr;
  try {
    def = AddFieldDef();
    def->SetName(Name);
    def->SetDataType(DataType);
    // Size 0 keeps the default that SetDataType has just set: a string gets 20, and with Size 50
    // it gets 50.
    if (Size != 0) def->SetSize(Size);
    def->SetRequired(Required);
  } catch (...) {
    // Removes the half-made definition, so a failed Add leaves the collection with the items it
    // had.
    if (def) Delete(def->Index());
    EndUpdate();
    throw;
  }
  EndUpdate();
  return def;
}

TFieldDef* TFieldDefs::Find(const std::string& Name) const {
  // The base Find returns null where this one raises. It is not virtual, so a call through a
  // TDefCollection pointer gets the null version.
  auto* def = static_cast<TFieldDef*>(TDefCollection::Find(Name));
  if (!def) DatabaseErrorFmt(SFieldNotFound, Name, DataSet());
  return def;
}

void TFieldDefs::Update() {
  // Child definitions are skipped, as they have no description of their own to ask for. The flag
  // is set after InitFieldDefs because definitions changed during that call clear it again; if the
  // call raises, the flag stays false and the next Update tries again.
  if (!Updated() && DataSet() && !FParentDef) {
    DataSet()->InitFieldDefs();
    SetUpdated(true);
  }
}

// ---- TIndexDef --------------------------------------------------------------------

void TIndexDef::SetFields(const std::string& Value) {
  FFields = Value;
  Changed(false);
}
void TIndexDef::SetOptions(TIndexOptions Value) {
  FOptions = Value;
  Changed(false);
}
void TIndexDef::SetDescFields(const std::string& Value) {
  FDescFields = Value;
  Changed(false);
}
void TIndexDef::SetCaseInsFields(const std::string& Value) {
  FCaseInsFields = Value;
  Changed(false);
}
void TIndexDef::SetExpression(const std::string& Value) {
  FExpression = Value;
  Changed(false);
}
void TIndexDef::SetGroupingLevel(Integer Value) {
  FGroupingLevel = Value;
  Changed(false);
}
void TIndexDef::SetSource(const std::string& Value) {
  FSource = Value;
  Changed(false);
}

void TIndexDef::Assign(TPersistent* Source) {
  if (Source && Source->Is<TIndexDef>()) {
    auto* s = static_cast<TIndexDef*>(Source);
    // A name clash raises here, before anything else is copied.
    SetName(s->Name());
    FFields = s->FFields;
    FOptions = s->FOptions;
    FDescFields = s->FDescFields;
    FCaseInsFields = s->FCaseInsFields;
    FExpression = s->FExpression;
    FGroupingLevel = s->FGroupingLevel;
    FSource = s->FSource;
    Changed(false);
    return;
  }
  TNamedItem::Assign(Source);
}

void TIndexDef::DuplicateNameError(const std::string& Name) {
  DatabaseErrorFmt(SDuplicateIndexDefName, Name);
}

// ---- TIndexDefs ---------------------------------------------------------------------

TIndexDefs::TIndexDefs(TDataSet* ADataSet)
    : TDefCollection(ADataSet, static_cast<TPersistent*>(ADataSet), CollectionItemClass<TIndexDef>()) {}

TIndexDef* TIndexDefs::AddIndexDef() { return static_cast<TIndexDef*>(TCollection::Add()); }

TIndexDef* TIndexDefs::Add(const std::string& Name, const std::string& Fields, TIndexOptions Options) {
  // Unlike a field definition, an index may have an empty name, but a second one is refused
  // because IndexOf finds the first.
  if (IndexOf(Name) >= 0) DatabaseErrorFmt(SDuplicateIndexDefName, Name);
  BeginUpdate();
  TIndexDef* def = nullptr;
  try {
    def = AddIndexDef();
    def->SetName(Name);
    def->SetFields(Fields);
    def->SetOptions(Options);
  } catch (...) {
    if (def) Delete(def->Index());
    EndUpdate();
    throw;
  }
  EndUpdate();
  return def;
}

TIndexDef* TIndexDefs::Find(const std::string& Name) const {
  auto* def = static_cast<TIndexDef*>(TDefCollection::Find(Name));
  if (!def) DatabaseErrorFmt(SIndexNotFound, Name, DataSet());
  return def;
}

TIndexDef* TIndexDefs::GetIndexForFields(const std::string& Fields, bool CaseInsensitive) const {
  const size_t len = Fields.size();
  // The first pass wants the exact field list, the second accepts a longer index that begins with
  // it. For "A;B", an index on "A;B" wins over one on "A;B;C" even if it comes later. The order of
  // fields counts: "B;A" does not match.
  for (int pass = 0; pass < 2; ++pass) {
    const bool exact = pass == 0;
    for (Integer i = 0; i < Count(); ++i) {
      TIndexDef* def = Items(i);
      if (def->Options().Contains(ixDescending) || def->Options().Contains(ixExpression)) continue;
      // The test works one way: without CaseInsensitive, an index that ignores letter case can
      // still be returned.
      if (CaseInsensitive && !def->Options().Contains(ixCaseInsensitive)) continue;
      const std::string& f = def->Fields();
      if (exact) {
        if (AnsiSameText(Fields, f)) return def;
      } else if (f.size() >= len && AnsiSameText(Fields, f.substr(0, len)) &&
                 (f.size() == len || f[len] == ';')) {
        // The semicolon test keeps a match from ending inside a name: "A;B" fits "A;B;C" but not
        // "A;BC".
        return def;
      }
    }
  }
  return nullptr;
}

TIndexDef* TIndexDefs::FindIndexForFields(const std::string& Fields) const {
  TIndexDef* def = GetIndexForFields(Fields, false);
  if (!def) DatabaseErrorFmt(SNoIndexForFields, Fields, DataSet());
  return def;
}

void TIndexDefs::Update() {
  if (!Updated() && DataSet()) {
    // As with field definitions, the flag is set last, since changes made while describing the
    // indexes clear it.
    DataSet()->UpdateIndexDefs();
    SetUpdated(true);
  }
}
