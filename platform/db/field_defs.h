#pragma once
// Field and index definitions: the structure a dataset describes or is
// built from. Both are collections of named items whose names are unique
// in their collection, letter case ignored; a clashing rename raises the
// item kind's own duplicate-name error and leaves the item as it was.
#include <functional>
#include <string>
#include <vector>

#include "platform/collections.h"
#include "platform/db/db_types.h"

class TDataSet;
class TField;
class TObjectField;
class TComponent;
class TStrings;

// An item known by name. Its display name is its name.
class TNamedItem : public TCollectionItem {
  ZARVO_CLASS(TNamedItem, TCollectionItem)
  using TCollectionItem::TCollectionItem;

  const std::string& Name() const { return FName; }
  // Refuses (DuplicateNameError) a new non-empty name that another item of
  // the same definitions collection has; renaming to the own name in
  // another case is allowed.
  virtual void SetName(const std::string& Value);
  void Assign(TPersistent* Source) override;

 protected:
  // Raises the error for a name already taken; every override raises.
  [[noreturn]] virtual void DuplicateNameError(const std::string& Name);
  std::string GetDisplayName() override { return FName; }
  void SetDisplayName(const std::string& Value) override { SetName(Value); }

 private:
  std::string FName;
};

// A collection of named definitions belonging to a dataset.
class TDefCollection : public TOwnedCollection {
  ZARVO_CLASS(TDefCollection, TOwnedCollection)
  // ADataSet (may be null) and AOwner must outlive the collection.
  TDefCollection(TDataSet* ADataSet, TPersistent* AOwner, TCollectionItemClass ItemClass);

  TDataSet* DataSet() const { return FDataSet; }
  // The item of that name (letter case ignored), or null; its position or -1.
  TNamedItem* Find(const std::string& AName) const;
  Integer IndexOf(const std::string& AName) const;
  void GetItemNames(TStrings* List) const;
  // False after any change, until the owner refreshes the definitions.
  bool Updated() const { return FUpdated; }
  void SetUpdated(bool Value) { FUpdated = Value; }
  TNotifyEvent OnUpdate;

 protected:
  void Update(TCollectionItem* Item) override;

 private:
  TDataSet* FDataSet;
  bool FUpdated = false;
};

class TFieldDefs;

// The definition of one field: name, type, size, precision, attributes and,
// for composite types, the definitions of its children.
class TFieldDef : public TNamedItem {
  ZARVO_CLASS(TFieldDef, TNamedItem)
  explicit TFieldDef(TCollection* Collection);
  ~TFieldDef() override;

  TFieldType DataType() const { return FDataType; }
  // Also resets the size to the type's default (strings 20, bytes 16,
  // BCD 4, FMTBcd 8, GUID 38, others 0) and the precision to 0.
  void SetDataType(TFieldType Value);
  Integer Size() const { return FSize; }
  void SetSize(Integer Value);
  Integer Precision() const { return FPrecision; }
  void SetPrecision(Integer Value);
  TFieldAttributes Attributes() const { return FAttributes; }
  void SetAttributes(TFieldAttributes Value);
  bool Required() const { return FAttributes.Contains(faRequired); }
  void SetRequired(bool Value);
  bool InternalCalcField() const { return FInternalCalcField; }
  void SetInternalCalcField(bool Value);
  // The field's number in its dataset (1-based; set by Add to its position).
  Integer FieldNo() const { return FFieldNo; }
  void SetFieldNo(Integer Value) { FFieldNo = Value; }

  // Children of ADT, array and nested-dataset definitions (made on first use).
  TFieldDefs* ChildDefs();
  bool HasChildDefs() const;
  TFieldDef* AddChild();
  // The definition this one is a child of, or null.
  TFieldDef* ParentDef() const;

  // A new field of the class for DataType, given this definition's name
  // (or FieldName), size, precision, required and read-only flags, and
  // bound to the definitions' dataset (as a child of ParentField when
  // given). Child definitions become child fields. ftUnknown and types
  // without a field class raise "Field '%s' is of an unknown type".
  TField* CreateField(TComponent* Owner, TObjectField* ParentField = nullptr,
                      const std::string& FieldName = "", bool CheckType = true);
  void Assign(TPersistent* Source) override;

 protected:
  [[noreturn]] void DuplicateNameError(const std::string& Name) override;

 private:
  TFieldType FDataType = ftUnknown;
  Integer FSize = 0;
  Integer FPrecision = 0;
  Integer FFieldNo = 0;
  TFieldAttributes FAttributes;
  bool FInternalCalcField = false;
  TFieldDefs* FChildDefs = nullptr;
};

class TFieldDefs : public TDefCollection {
  ZARVO_CLASS(TFieldDefs, TDefCollection)
  // AOwner is the dataset, or the parent definition of child definitions.
  TFieldDefs(TDataSet* ADataSet, TPersistent* AOwner);

  // A definition at the end with FieldNo = its position + 1. An empty name
  // raises "Field name missing"; a taken name the duplicate error; neither
  // leaves anything behind.
  TFieldDef* Add(const std::string& Name, TFieldType DataType, Integer Size = 0, bool Required = false);
  TFieldDef* AddFieldDef();
  // The definition of that name; "Field '%s' not found" (with the dataset's
  // name) when there is none.
  TFieldDef* Find(const std::string& Name) const;
  TFieldDef* Items(Integer Index) const { return static_cast<TFieldDef*>(TCollection::Items(Index)); }
  // Asks the dataset to describe its fields again when not up to date.
  void Update();
  // Whether hidden columns (faHiddenCol) get fields when the dataset makes
  // its default fields.
  bool HiddenFields() const { return FHiddenFields; }
  void SetHiddenFields(bool Value) { FHiddenFields = Value; }
  // The definition whose children these are, or null.
  TFieldDef* ParentDef() const { return FParentDef; }

 protected:
  void Notify(TCollectionItem* Item, TCollectionNotification Action) override;

 private:
  friend class TFieldDef;
  using TDefCollection::Update;
  TFieldDef* FParentDef = nullptr;
  bool FHiddenFields = false;
};

// The definition of one index: its key fields ("A;B"), options, and which
// of its fields sort descending or ignore letter case.
class TIndexDef : public TNamedItem {
  ZARVO_CLASS(TIndexDef, TNamedItem)
  using TNamedItem::TNamedItem;

  const std::string& Fields() const { return FFields; }
  void SetFields(const std::string& Value);
  TIndexOptions Options() const { return FOptions; }
  void SetOptions(TIndexOptions Value);
  const std::string& DescFields() const { return FDescFields; }
  void SetDescFields(const std::string& Value);
  const std::string& CaseInsFields() const { return FCaseInsFields; }
  void SetCaseInsFields(const std::string& Value);
  const std::string& Expression() const { return FExpression; }
  void SetExpression(const std::string& Value);
  Integer GroupingLevel() const { return FGroupingLevel; }
  void SetGroupingLevel(Integer Value);
  const std::string& Source() const { return FSource; }
  void SetSource(const std::string& Value);
  void Assign(TPersistent* Source) override;

 protected:
  [[noreturn]] void DuplicateNameError(const std::string& Name) override;

 private:
  std::string FFields, FDescFields, FCaseInsFields, FExpression, FSource;
  TIndexOptions FOptions;
  Integer FGroupingLevel = 0;
};

class TIndexDefs : public TDefCollection {
  ZARVO_CLASS(TIndexDefs, TDefCollection)
  explicit TIndexDefs(TDataSet* ADataSet);

  TIndexDef* Add(const std::string& Name, const std::string& Fields, TIndexOptions Options);
  TIndexDef* AddIndexDef();
  // "Index '%s' not found" when there is none.
  TIndexDef* Find(const std::string& Name) const;
  TIndexDef* Items(Integer Index) const { return static_cast<TIndexDef*>(TCollection::Items(Index)); }
  // An ascending, non-expression index on exactly Fields, else one whose
  // fields begin with Fields; CaseInsensitive asks for ixCaseInsensitive.
  // Null when there is none.
  TIndexDef* GetIndexForFields(const std::string& Fields, bool CaseInsensitive) const;
  // The same, raising "No index for fields '%s'".
  TIndexDef* FindIndexForFields(const std::string& Fields) const;
  // Asks the dataset to describe its indexes again when not up to date.
  void Update();

 private:
  using TDefCollection::Update;
};
