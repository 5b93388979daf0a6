/*
 * Keeps each parameter's value as a Variant beside a declared data type. The As... setters go
 * through SetTyped, which fixes the type and then lets SetValue store the value and set the bound
 * flag; the converting getters test IsNull first, so an empty Variant never reaches a conversion.
 * In the list, names are looked up one after another, and texts such as "A;B" are split by
 * GetParamList for both reading and writing. ParseSQL and the list's Assign replace the whole
 * content between BeginUpdate and EndUpdate.
 */
#include "platform/db/params.h"

#include <cctype>

#include "platform/component.h"
#include "platform/db/db_consts.h"
#include "platform/db/fields.h"
#include "platform/strfunc.h"
#include "platform/variant_array.h"

// ---- TParam ---------------------------------------------------------------------

TParam::TParam(TCollection* Collection) : TCollectionItem(Collection) {}

TParam::TParam(TParams* AParams, TParamType AParamType) : TCollectionItem(AParams), FParamType(AParamType) {}

// Two states count as null: Unassigned, which Clear leaves behind, and Null, which SetValue can
// store.
bool TParam::IsNull() const { return VarIsEmpty(FData) || VarIsNull(FData); }

// FBound is not touched, so a caller that wants a bound null sets the flag afterwards, as
// AssignFieldValue does.
void TParam::Clear() { VarClear(FData); }

// Only the declared type changes; a value already held is not converted to it.
void TParam::SetDataType(TFieldType Value) {
  FDataType = Value;
  Changed(false);
}

namespace {
// The mask drops the flag bits, so the type of an array follows its elements. An unsigned 32-bit
// value needs the 64-bit type: 3000000000 does not fit a signed Integer. Empty and null values
// give ftUnknown, which leaves the type open for a later value.
TFieldType TypeOfVariant(const Variant& Value) {
  switch (VarType(Value) & varTypeMask) {
    case varSmallint:
    case varShortInt:
    case varByte:
      return ftSmallint;
    case varInteger:
      return ftInteger;
    case varWord:
      return ftWord;
    case varLongWord:
    case varInt64:
      return ftLargeint;
    case varSingle:
    case varDouble:
      return ftFloat;
    case varCurrency:
      return ftBCD;
    case varDate:
      return ftDateTime;
    case varBoolean:
      return ftBoolean;
    case varString:
      return ftString;
    case varOleStr:
      return ftWideString;
    case varFMTBcd:
      return ftFMTBcd;
    default:
      return ftUnknown;
  }
}
}  // namespace

void TParam::SetValue(const Variant& Value) {
  Variant v = VarDeref(Value);
  // The type is inferred only while unknown. A new parameter given an integer becomes ftInteger,
  // and a string stored later leaves it ftInteger.
  if (FDataType == ftUnknown) FDataType = TypeOfVariant(v);
  FData = std::move(v);
  // Tested on FData because v has just been moved from. Storing an Unassigned value takes the
  // bound mark away again.
  FBound = !VarIsClear(FData);
}

// The type must be set before SetValue, which would otherwise infer one from the Variant: a memo
// would become ftString and a date ftDateTime.
void TParam::SetTyped(TFieldType Type, const Variant& Value) {
  FDataType = Type;
  SetValue(Value);
}

bool TParam::AsBoolean() const { return IsNull() ? false : FData.AsBoolean(); }
void TParam::SetAsBoolean(bool Value) { SetTyped(ftBoolean, Variant(Value)); }
Currency TParam::AsCurrency() const { return IsNull() ? Currency() : FData.AsCurrency(); }
void TParam::SetAsCurrency(Currency Value) { SetTyped(ftCurrency, Variant(Value)); }
TDateTime TParam::AsDateTime() const { return IsNull() ? 0 : VarToDateTime(FData); }
void TParam::SetAsDateTime(TDateTime Value) { SetTyped(ftDateTime, VarFromDateTime(Value)); }
// The date and time setters store the whole TDateTime and differ only in the type; the time of day
// is not cut off here.
void TParam::SetAsDate(TDateTime Value) { SetTyped(ftDate, VarFromDateTime(Value)); }
void TParam::SetAsTime(TDateTime Value) { SetTyped(ftTime, VarFromDateTime(Value)); }
double TParam::AsFloat() const { return IsNull() ? 0 : FData.AsDouble(); }
void TParam::SetAsFloat(double Value) { SetTyped(ftFloat, Variant(Value)); }
Integer TParam::AsInteger() const { return IsNull() ? 0 : FData.AsInteger(); }
void TParam::SetAsInteger(Integer Value) { SetTyped(ftInteger, Variant(Value)); }
Int64 TParam::AsLargeInt() const { return IsNull() ? 0 : FData.AsInt64(); }
void TParam::SetAsLargeInt(Int64 Value) { SetTyped(ftLargeint, Variant(Value)); }
// Widened to 32 bits for the Variant, so FDataType alone records that the value is a small one.
void TParam::SetAsSmallInt(SmallInt Value) { SetTyped(ftSmallint, Variant(static_cast<int32_t>(Value))); }
void TParam::SetAsWord(Word Value) { SetTyped(ftWord, Variant(static_cast<int32_t>(Value))); }

std::string TParam::AsString() const {
  if (IsNull()) return {};
  // The declared type decides, not the Variant's: an ftBoolean parameter that holds the integer 1
  // gives STextTrue.
  if (FDataType == ftBoolean) return FData.AsBoolean() ? STextTrue : STextFalse;
  return VarToStr(FData);
}

void TParam::SetAsString(const std::string& Value) { SetTyped(ftString, Variant(Value)); }
std::u16string TParam::AsWideString() const { return IsNull() ? std::u16string() : VarToWideStr(FData); }
void TParam::SetAsWideString(const std::u16string& Value) { SetTyped(ftWideString, Variant(Value)); }
void TParam::SetAsMemo(const std::string& Value) { SetTyped(ftMemo, Variant(Value)); }
void TParam::SetAsBlob(const std::string& Value) { SetTyped(ftBlob, Variant(Value)); }
void TParam::SetAsBCD(Currency Value) { SetTyped(ftBCD, Variant(Value)); }
TBcd TParam::AsFMTBCD() const { return IsNull() ? NullBcd : FData.AsBcd(); }
void TParam::SetAsFMTBCD(const TBcd& Value) { SetTyped(ftFMTBcd, VarFMTBcdCreate(Value)); }
// Goes round SetTyped on purpose of the type: an ftInteger parameter given "12" holds the string,
// and conversion is left to the getters.
void TParam::SetText(const std::string& Value) { SetValue(Variant(Value)); }

// Copies the members directly instead of through SetValue, so the bound flag arrives as it was in
// the source and no type is inferred.
void TParam::Assign(TPersistent* Source) {
  if (Source && Source->Is<TParam>()) {
    auto* p = static_cast<TParam*>(Source);
    FName = p->FName;
    FDataType = p->FDataType;
    FParamType = p->FParamType;
    FData = p->FData;
    FBound = p->FBound;
    FSize = p->FSize;
    FPrecision = p->FPrecision;
    FNumericScale = p->FNumericScale;
    Changed(false);
    return;
  }
  if (Source && Source->Is<TField>()) {
    AssignField(static_cast<TField*>(Source));
    return;
  }
  TCollectionItem::Assign(Source);
}

void TParam::AssignField(TField* Field) {
  if (!Field) return;
  AssignFieldValue(Field, Field->AsVariant());
  FName = Field->FieldName();
  Changed(false);
}

// Leaves the name alone; AssignField adds it. An auto-increment field gives ftInteger, since the
// parameter only carries the number.
void TParam::AssignFieldValue(TField* Field, const Variant& Value) {
  if (!Field) return;
  FDataType = Field->DataType() == ftAutoInc ? ftInteger : Field->DataType();
  FSize = Field->Size();
  if (VarIsNull(Value)) {
    Clear();
    // A null field value still counts as supplied, and Clear does not set the flag.
    FBound = true;
  } else {
    SetValue(Value);
  }
}

// Stricter on names than FindParam, because letter case counts here. Size, precision and scale are
// not compared.
bool TParam::IsEqual(const TParam* Other) const {
  if (!Other || FName != Other->FName || FDataType != Other->FDataType || FParamType != Other->FParamType ||
      FBound != Other->FBound || IsNull() != Other->IsNull())
    return false;
  // Unassigned and Null are equal to each other here, and neither reaches the comparison below.
  if (IsNull()) return true;
  try {
    return VarSameValue(FData, Other->FData);
  } catch (const EVariantError&) {
    // Values that cannot be compared with each other count as different.
    return false;
  }
}

// ---- TParams ---------------------------------------------------------------------

TParams::TParams(TPersistent* AOwner) : TCollection(CollectionItemClass<TParam>()), FOwner(AOwner) {}

TParam* TParams::CreateParam(TFieldType FldType, const std::string& ParamName, TParamType ParamType) {
  auto* p = static_cast<TParam*>(Add());
  p->SetName(ParamName);
  p->SetDataType(FldType);
  p->SetParamType(ParamType);
  return p;
}

void TParams::AddParam(TParam* Value) { Value->SetCollection(this); }
void TParams::RemoveParam(TParam* Value) { Value->SetCollection(nullptr); }

// With duplicate names the first one in list order wins.
TParam* TParams::FindParam(const std::string& Value) const {
  for (Integer i = 0; i < Count(); ++i)
    if (AnsiSameText(Items(i)->Name(), Value)) return Items(i);
  return nullptr;
}

TParam* TParams::ParamByName(const std::string& Value) const {
  TParam* p = FindParam(Value);
  if (!p) {
    // The error takes a component as its source, so an owner of another class is passed as null.
    const TComponent* owner =
        FOwner && FOwner->Is<TComponent>() ? static_cast<const TComponent*>(FOwner) : nullptr;
    DatabaseErrorFmt(SParameterNotFound, Value, owner);
  }
  return p;
}

// Empty pieces are skipped and names are trimmed: "A; ;B" gives A and B. An unknown name raises
// through ParamByName.
std::vector<TParam*> TParams::GetParamList(const std::string& ParamNames) const {
  std::vector<TParam*> result;
  size_t pos = 0;
  while (pos <= ParamNames.size()) {
    size_t end = ParamNames.find(';', pos);
    if (end == std::string::npos) end = ParamNames.size();
    std::string name = Trim(std::string_view(ParamNames).substr(pos, end - pos));
    if (!name.empty()) result.push_back(ParamByName(name));
    pos = end + 1;
  }
  return result;
}

Variant TParams::ParamValues(const std::string& ParamName) const {
  // The semicolon alone decides the shape of the result: "A" gives the bare value, "A;" an array
  // with one element.
  if (ParamName.find(';') == std::string::npos) return ParamByName(Trim(ParamName))->Value();
  std::vector<Variant> values;
  for (TParam* p : GetParamList(ParamName)) values.push_back(p->Value());
  return VarArrayOf(values);
}

void TParams::SetParamValues(const std::string& ParamName, const Variant& Value) {
  if (ParamName.find(';') == std::string::npos) {
    ParamByName(Trim(ParamName))->SetValue(Value);
    return;
  }
  std::vector<TParam*> params = GetParamList(ParamName);
  // Checked before the first write, so a mismatch changes no parameter. Bounds 1 to 2 give 2 - 1 +
  // 1 = 2 elements, which fits "A;B"; the loop then reads from the low bound, not from 0.
  if (!VarIsArray(Value) || VarArrayDimCount(Value) != 1 ||
      VarArrayHighBound(Value, 1) - VarArrayLowBound(Value, 1) + 1 != static_cast<int32_t>(params.size()))
    DatabaseError(SFieldCountMismatch);
  int32_t lo = VarArrayLowBound(Value, 1);
  for (size_t i = 0; i < params.size(); ++i)
    params[i]->SetValue(VarArrayGet(Value, {lo + static_cast<int32_t>(i)}));
}

// Uses the full Assign, so type, direction and sizes are taken over along with the value.
void TParams::AssignValues(TParams* Value) {
  if (!Value) return;
  for (Integer i = 0; i < Value->Count(); ++i)
    if (TParam* p = FindParam(Value->Items(i)->Name())) p->Assign(Value->Items(i));
}

// Compares by position, so the same parameters in another order are not equal.
bool TParams::IsEqual(const TParams* Value) const {
  if (!Value || Value->Count() != Count()) return false;
  for (Integer i = 0; i < Count(); ++i)
    if (!Items(i)->IsEqual(Value->Items(i))) return false;
  return true;
}

std::string TParams::ParseSQL(const std::string& SQL, bool DoCreate) {
  std::string out;
  std::vector<std::string> names;
  size_t i = 0;
  // Bytes from 0x80 up count as name characters, which keeps UTF-8 names whole. The unsigned
  // parameter matters because isalnum is undefined for negative values.
  auto nameChar = [](unsigned char c) { return std::isalnum(c) || c == '_' || c >= 0x80; };
  while (i < SQL.size()) {
    char c = SQL[i];
    if (c == '\'' || c == '"') {
      // A doubled quote needs no case of its own: 'it''s' is copied as two adjacent literals.
      // Without a closing quote the rest of the text is copied unchanged.
      size_t end = SQL.find(c, i + 1);
      if (end == std::string::npos) end = SQL.size() - 1;
      out.append(SQL, i, end - i + 1);
      i = end + 1;
      continue;
    }
    // Both colons must be consumed together; otherwise the second one in "x::int" would start a
    // parameter named int.
    if (c == ':' && i + 1 < SQL.size() && SQL[i + 1] == ':') {
      out += "::";
      i += 2;
      continue;
    }
    if (c == ':' && i + 1 < SQL.size() && nameChar(static_cast<unsigned char>(SQL[i + 1]))) {
      size_t start = ++i;
      while (i < SQL.size() && nameChar(static_cast<unsigned char>(SQL[i]))) ++i;
      // Every occurrence is recorded, repeats included: ":a + :b + :a" becomes "? + ? + ?", while
      // the list built below holds a and b.
      names.push_back(SQL.substr(start, i - start));
      out += '?';
      continue;
    }
    out += c;
    ++i;
  }
  if (DoCreate) {
    BeginUpdate();
    try {
      Clear();
      // FindParam ignores letter case, so ":ID" and ":id" share one parameter, spelled as it first
      // appears.
      for (const std::string& name : names)
        if (!FindParam(name)) CreateParam(ftUnknown, name, ptInput);
    } catch (...) {
      // Both paths must end the update, or the list would stay in its updating state after an
      // exception.
      EndUpdate();
      throw;
    }
    EndUpdate();
  }
  return out;
}

// The owner is not copied; this list keeps the one it was constructed with.
void TParams::Assign(TPersistent* Source) {
  if (Source && Source->Is<TParams>()) {
    auto* src = static_cast<TParams*>(Source);
    BeginUpdate();
    try {
      Clear();
      for (Integer i = 0; i < src->Count(); ++i) Add()->Assign(src->Items(i));
    } catch (...) {
      EndUpdate();
      throw;
    }
    EndUpdate();
    return;
  }
  TCollection::Assign(Source);
}
