/*
 * Gives a field made of other fields one value as a whole, and ties a dataset field to the nested
 * dataset behind it. An object field's children are read and written together as a one-dimensional
 * Variant array. A dataset field creates its nested dataset on first use or takes one assigned to
 * it, and opens or closes it as the field is bound. FOwnsNested decides whether the field deletes
 * that dataset.
 */
#include "platform/db/object_fields.h"

#include "platform/db/dataset.h"
#include "platform/db/db_consts.h"
#include "platform/variant_array.h"

// ---- TObjectField ---------------------------------------------------------------

TObjectField::TObjectField(TComponent* AOwner, TFieldType Type)
    : TField(AOwner), FFields(new TFields(nullptr)) {
  SetDataType(Type);
  FFields->FOwnerField = this;
}

TObjectField::~TObjectField() {
  FFields->Clear();
  delete FFields;
}

void TObjectField::UpdateChildren(TDataSet* ADataSet) {
  FFields->FDataSet = ADataSet;
  for (TField* f : FFields->FList) {
    f->FDataSet = ADataSet;
    if (f->Is<TObjectField>()) static_cast<TObjectField*>(f)->UpdateChildren(ADataSet);
  }
}

std::string TObjectField::AsString() { return ClassDesc(); }

std::string TObjectField::GetText(bool DisplayText) {
  (void)DisplayText;
  return ClassDesc();
}

Variant TObjectField::AsVariant() {
  if (IsNull()) return Null();
  std::vector<Variant> values;
  for (TField* f : FFields->List()) values.push_back(f->AsVariant());
  return VarArrayOf(values);
}

void TObjectField::SetVarValue(const Variant& Value) {
  if (!VarIsArray(Value) || VarArrayDimCount(Value) != 1)
    DatabaseErrorFmt(SInvalidVarByteArray, DisplayName());
  // The bounds may start anywhere: with three children, elements 1 to 3 go to fields 0 to 2. Both
  // checks come before the first assignment.
  int32_t lo = VarArrayLowBound(Value, 1), hi = VarArrayHighBound(Value, 1);
  if (hi - lo + 1 != FieldCount()) DatabaseError(SFieldCountMismatch, DataSet());
  for (Integer i = 0; i < FieldCount(); ++i) FFields->Fields(i)->SetAsVariant(VarArrayGet(Value, {lo + i}));
}

void TObjectField::Bind(bool Binding) { TField::Bind(Binding); }

TADTField::TADTField(TComponent* AOwner) : TObjectField(AOwner, ftADT) {}

TArrayField::TArrayField(TComponent* AOwner) : TObjectField(AOwner, ftArray) { SetSizeQuiet(10); }

// ---- TDataSetField ---------------------------------------------------------------

TDataSetField::TDataSetField(TComponent* AOwner) : TObjectField(AOwner, ftDataSet) {}

TDataSetField::~TDataSetField() {
  TDataSet* nested = FNestedDataSet;
  // Read now because AssignNestedDataSet resets FOwnsNested. Unlinking before the delete keeps the
  // dying dataset from pointing back at this field.
  bool owns = FOwnsNested;
  if (nested) {
    nested->Close();
    AssignNestedDataSet(nullptr);
    if (owns) delete nested;
  }
}

void TDataSetField::AssignNestedDataSet(TDataSet* Value) {
  if (FNestedDataSet) {
    if (FNestedDataSet->FDataSetField == this) FNestedDataSet->FDataSetField = nullptr;
    // FListOwner remembers whose list holds the nested dataset, so removal finds the right list
    // even if DataSet() has changed since.
    if (FListOwner) std::erase(FListOwner->FNestedDataSets, FNestedDataSet);
  }
  FNestedDataSet = Value;
  FListOwner = nullptr;
  FOwnsNested = false;
  if (Value) {
    Value->FDataSetField = this;
    FListOwner = DataSet();
    if (FListOwner) FListOwner->FNestedDataSets.push_back(Value);
  }
}

TDataSet* TDataSetField::NestedDataSet() {
  if (!FNestedDataSet && DataSet() && !DataSet()->ComponentState().Contains(csDestroying)) {
    TDataSet* nested = DataSet()->CreateNestedDataSet(this);
    if (nested) {
      if (nested->DataSetField() != this) nested->SetDataSetField(this);
      // Set after the linking, because AssignNestedDataSet clears the flag.
      FOwnsNested = true;
      if (DataSet()->Active()) nested->Open();
    }
  }
  return FNestedDataSet;
}

void TDataSetField::Bind(bool Binding) {
  TObjectField::Bind(Binding);
  // Unlike NestedDataSet(), binding doesn't create a nested dataset; it acts only on an existing
  // one.
  if (!FNestedDataSet) return;
  if (Binding) {
    if (!FNestedDataSet->Active()) FNestedDataSet->Open();
  } else {
    FNestedDataSet->Close();
  }
}

TReferenceField::TReferenceField(TComponent* AOwner) : TDataSetField(AOwner) { SetDataType(ftReference); }
