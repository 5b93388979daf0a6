#pragma once
// Parameters of queries and provider calls: a named value with a data type
// and a direction. The As... setters give the parameter their type; the
// getters answer a null parameter with the type's zero ('' for texts).
#include <string>
#include <vector>

#include "platform/bcd.h"
#include "platform/collections.h"
#include "platform/currency.h"
#include "platform/db/db_types.h"
#include "platform/variant.h"

class TField;
class TParams;

class TParam : public TCollectionItem {
  ZARVO_CLASS(TParam, TCollectionItem)
  explicit TParam(TCollection* Collection);
  TParam(TParams* AParams, TParamType AParamType);

  const std::string& Name() const { return FName; }
  void SetName(const std::string& Value) {
    FName = Value;
    Changed(false);
  }
  TFieldType DataType() const { return FDataType; }
  void SetDataType(TFieldType Value);
  TParamType ParamType() const { return FParamType; }
  void SetParamType(TParamType Value) { FParamType = Value; }
  Integer Size() const { return FSize; }
  void SetSize(Integer Value) { FSize = Value; }
  Integer Precision() const { return FPrecision; }
  void SetPrecision(Integer Value) { FPrecision = Value; }
  Integer NumericScale() const { return FNumericScale; }
  void SetNumericScale(Integer Value) { FNumericScale = Value; }
  // Set by every value assignment; read and written directly as well.
  bool Bound() const { return FBound; }
  void SetBound(bool Value) { FBound = Value; }
  bool IsNull() const;
  // The value becomes Unassigned (null); the type stays.
  void Clear();

  // The value as it is held; assigning a value of another type to a
  // parameter of unknown type gives it the value's type.
  Variant Value() const { return FData; }
  void SetValue(const Variant& Value);

  bool AsBoolean() const;
  void SetAsBoolean(bool Value);
  Currency AsCurrency() const;
  void SetAsCurrency(Currency Value);
  TDateTime AsDateTime() const;
  void SetAsDateTime(TDateTime Value);
  TDateTime AsDate() const { return AsDateTime(); }
  void SetAsDate(TDateTime Value);
  TDateTime AsTime() const { return AsDateTime(); }
  void SetAsTime(TDateTime Value);
  double AsFloat() const;
  void SetAsFloat(double Value);
  Integer AsInteger() const;
  void SetAsInteger(Integer Value);
  Int64 AsLargeInt() const;
  void SetAsLargeInt(Int64 Value);
  SmallInt AsSmallInt() const { return static_cast<SmallInt>(AsInteger()); }
  void SetAsSmallInt(SmallInt Value);
  Word AsWord() const { return static_cast<Word>(AsInteger()); }
  void SetAsWord(Word Value);
  // Booleans give "True"/"False".
  std::string AsString() const;
  void SetAsString(const std::string& Value);
  std::u16string AsWideString() const;
  void SetAsWideString(const std::u16string& Value);
  std::string AsMemo() const { return AsString(); }
  void SetAsMemo(const std::string& Value);
  // Byte strings (the Variant holds the bytes as a string).
  std::string AsBlob() const { return AsString(); }
  void SetAsBlob(const std::string& Value);
  Currency AsBCD() const { return AsCurrency(); }
  void SetAsBCD(Currency Value);
  TBcd AsFMTBCD() const;
  void SetAsFMTBCD(const TBcd& Value);
  std::string Text() const { return AsString(); }
  // The text as the value; the type stays (ftString when unknown).
  void SetText(const std::string& Value);

  // Takes the name, type, direction, value and sizes of another parameter
  // (or a field's name, type and value).
  void Assign(TPersistent* Source) override;
  void AssignField(TField* Field);
  void AssignFieldValue(TField* Field, const Variant& Value);
  bool IsEqual(const TParam* Other) const;

 protected:
  std::string GetDisplayName() override { return FName.empty() ? TCollectionItem::GetDisplayName() : FName; }

 private:
  void SetTyped(TFieldType Type, const Variant& Value);
  std::string FName;
  TFieldType FDataType = ftUnknown;
  TParamType FParamType = ptUnknown;
  Variant FData;
  bool FBound = false;
  Integer FSize = 0, FPrecision = 0, FNumericScale = 0;
};

class TParams : public TCollection {
  ZARVO_CLASS(TParams, TCollection)
  // AOwner (may be null) names the owner for GetNamePath and must outlive
  // the list.
  explicit TParams(TPersistent* AOwner = nullptr);

  TParam* Items(Integer Index) const { return static_cast<TParam*>(TCollection::Items(Index)); }
  TParam* CreateParam(TFieldType FldType, const std::string& ParamName, TParamType ParamType);
  void AddParam(TParam* Value);
  void RemoveParam(TParam* Value);
  // By name, letter case ignored; null when absent.
  TParam* FindParam(const std::string& Value) const;
  // The same, raising "Parameter '%s' not found".
  TParam* ParamByName(const std::string& Value) const;
  // A value, or an array of the values of several parameters ("A;B").
  Variant ParamValues(const std::string& ParamName) const;
  void SetParamValues(const std::string& ParamName, const Variant& Value);
  std::vector<TParam*> GetParamList(const std::string& ParamNames) const;
  // Values of the parameters of Value that have a namesake here.
  void AssignValues(TParams* Value);
  bool IsEqual(const TParams* Value) const;
  // The ":name" parameters of an SQL text (not inside quotes, "::" stays);
  // with DoCreate they replace this list's parameters (one input parameter
  // of unknown type per distinct name). Gives the text with
  // every parameter turned into "?".
  std::string ParseSQL(const std::string& SQL, bool DoCreate);
  void Assign(TPersistent* Source) override;

 protected:
  TPersistent* GetOwner() override { return FOwner; }

 private:
  TPersistent* FOwner;
};
