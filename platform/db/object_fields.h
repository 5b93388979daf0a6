#pragma once
// Composite fields: ADT fields and arrays, whose parts are child fields;
// nested-dataset fields, whose value is a dataset of detail rows; and
// references. Their text is the "(ADT)" style class text.
#include <string>

#include "platform/db/fields.h"

class TObjectField : public TField {
  ZARVO_CLASS(TObjectField, TField)
  ~TObjectField() override;

  // The child fields, in order. A field joins them by SetParentField.
  TFields* Fields() const { return FFields; }
  Integer FieldCount() const { return FFields->Count(); }
  const std::string& ObjectType() const { return FObjectType; }
  void SetObjectType(const std::string& Value) { FObjectType = Value; }

  std::string AsString() override;
  // An array of the children's values.
  Variant AsVariant() override;

 protected:
  TObjectField(TComponent* AOwner, TFieldType Type);
  std::string GetText(bool DisplayText) override;
  // An array with one element per child.
  void SetVarValue(const Variant& Value) override;
  void Bind(bool Binding) override;

 private:
  friend class TField;
  // Gives the children (and theirs) the dataset of this field.
  void UpdateChildren(TDataSet* ADataSet);
  TFields* FFields;
  std::string FObjectType;
};

class TADTField : public TObjectField {
  ZARVO_CLASS(TADTField, TObjectField)
  explicit TADTField(TComponent* AOwner);
};

// Size is the number of elements.
class TArrayField : public TObjectField {
  ZARVO_CLASS(TArrayField, TObjectField)
  explicit TArrayField(TComponent* AOwner);
};

class TDataSetField : public TObjectField {
  ZARVO_CLASS(TDataSetField, TObjectField)
  explicit TDataSetField(TComponent* AOwner);
  // Closes the nested dataset; frees it when the field made it.
  ~TDataSetField() override;

  // The dataset of the detail rows: the one linked to this field, or a new
  // one that the field's dataset makes (CreateNestedDataSet) and the field
  // owns; it is opened when the field's dataset is open. Null when the
  // field has no dataset or the dataset makes none.
  TDataSet* NestedDataSet();
  bool IncludeObjectField() const { return FIncludeObjectField; }
  void SetIncludeObjectField(bool Value) { FIncludeObjectField = Value; }

 protected:
  void Bind(bool Binding) override;

 private:
  friend class TDataSet;
  // Called by TDataSet::SetDataSetField.
  void AssignNestedDataSet(TDataSet* Value);
  TDataSet* FNestedDataSet = nullptr;
  TDataSet* FListOwner = nullptr;  // the dataset whose nested list holds FNestedDataSet
  bool FOwnsNested = false;
  bool FIncludeObjectField = false;
};

class TReferenceField : public TDataSetField {
  ZARVO_CLASS(TReferenceField, TDataSetField)
  explicit TReferenceField(TComponent* AOwner);
  const std::string& ReferenceTableName() const { return FReferenceTableName; }
  void SetReferenceTableName(const std::string& Value) { FReferenceTableName = Value; }

 private:
  std::string FReferenceTableName;
};
