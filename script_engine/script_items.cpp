/*
 * Implements the named items a script works with: variables, parameters, script routines, classes,
 * records, and the helpers that lead from script code to host objects. Items keep their parameters
 * as owned child items. A helper reads its target from ParentValue, resolves it to an object
 * pointer or to locked record bytes, and then calls a host callback or the platform's RTTI, so
 * ParentValue has to be set before the helper is read or written. Class and record items own their
 * helpers; a class also creates some from RTTI while it is being constructed. Class references
 * travel inside Variants as negative integers that index a table shared by the whole process.
 */
#include "script_engine/script_items.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "foundation/object_values.h"
#include "platform/exceptions.h"
#include "platform/number_format.h"
#include "platform/object_memo.h"
#include "platform/string_list.h"
#include "platform/strfunc.h"
#include "script_engine/script_event_adapters.h"
#include "script_engine/script_object.h"
#include "script_engine/script_tools.h"

// ---- class references ----------------------------------------------------------

namespace {

// A function-local static is built on first use, so static initialisers elsewhere can already call
// in. An entry's position is its identity: entries are only appended, and both users hold
// ClassRefLock while they touch the table.
std::vector<TClassRef>& ClassRefTable() {
  static std::vector<TClassRef> table;
  return table;
}
std::mutex& ClassRefLock() {
  static std::mutex lock;
  return lock;
}

[[noreturn]] void ListIndexError(Integer Index) {
  throw EListError("List index out of bounds (" + IntToStr(Index) + ")");
}

const char* const SColumn = "\\column{}";
const char* const SBold = "\\style{+B}";
const char* const SPlain = "\\style{-B}";

// Kind stands before the column mark and the name after it, with the bold style switched off again
// so that text appended by the caller stays plain.
std::string Head(const char* Kind, const std::string& Name) {
  return std::string(Kind) + " " + SColumn + SBold + Name + SPlain;
}

}  // namespace

// Gives a class a number below zero: the first class stored becomes -1, the second -2, and a class
// seen before gets its earlier number again. A null class becomes 0, which VariantToClassRef reads
// back as null.
Variant ClassRefToVariant(TClassRef Class) {
  if (!Class) return Variant(int32_t{0});
  std::lock_guard<std::mutex> guard(ClassRefLock());
  auto& table = ClassRefTable();
  auto it = std::find(table.begin(), table.end(), Class);
  // Taken before push_back, which may invalidate the iterator. For a class not yet stored, the
  // distance to end() is the old size, exactly the slot the new entry is about to fill.
  size_t index = static_cast<size_t>(it - table.begin());
  if (it == table.end()) table.push_back(Class);
  return Variant(static_cast<int32_t>(-1 - static_cast<int32_t>(index)));
}

// Undoes ClassRefToVariant: -3 gives index 2. Zero, positive numbers, other Variant types and
// numbers beyond the table give null, which InstanceOf takes to mean that the value is not a class
// reference.
TClassRef VariantToClassRef(const Variant& Value) {
  TVarType t = VarType(Value) & varTypeMask;
  if (t != varInteger) return nullptr;
  int64_t plain;
  int32_t v = Value.GetPlainInt(plain) ? static_cast<int32_t>(plain) : Value.AsInteger();
  if (v >= 0) return nullptr;
  std::lock_guard<std::mutex> guard(ClassRefLock());
  auto& table = ClassRefTable();
  size_t index = static_cast<size_t>(-1 - static_cast<int64_t>(v));
  return index < table.size() ? table[index] : nullptr;
}

// ---- TfsItemList ------------------------------------------------------------------

TfsItemList::~TfsItemList() { TfsItemList::Clear(); }

// Deletes the owned items. The list is emptied by the swap first, so a destructor that looks back
// at this list finds it empty instead of holding half-deleted pointers.
void TfsItemList::Clear() {
  std::vector<TfsItemList*> items;
  items.swap(FItems);
  for (TfsItemList* item : items) delete item;
}

// Takes ownership: Clear and the destructor delete the item.
void TfsItemList::Add(TfsItemList* Item) { FItems.push_back(Item); }

// Takes the item out without deleting it, so ownership passes back to the caller. Returns its
// former index, or -1 when it is not in the list.
Integer TfsItemList::Remove(TfsItemList* Item) {
  auto it = std::find(FItems.begin(), FItems.end(), Item);
  if (it == FItems.end()) return -1;
  Integer index = static_cast<Integer>(it - FItems.begin());
  FItems.erase(it);
  return index;
}

void TfsItemList::RaiseIndexError(Integer Index) { ListIndexError(Index); }

// ---- TfsCustomVariable ---------------------------------------------------------

TfsCustomVariable::TfsCustomVariable(const std::string& AName, TfsVarType ATyp, const std::string& ATypeName)
    : Name(AName), Typ(ATyp), TypeName(ATypeName), Value(Null()) {}

// Value that a variable of this type starts with; a function's Result is set from it. Types with
// no natural zero here, such as variants, arrays, enumerations and records, start as Null.
Variant InitialValueOf(TfsVarType Typ) {
  switch (Typ) {
    case fvtInt:
    case fvtFloat:
    case fvtClass:
      return Variant(int32_t{0});
    case fvtBool:
      return Variant(false);
    case fvtChar:
    case fvtString:
    case fvtWideString:
      return Variant(std::string());
    default:
      return Null();
  }
}

// A write to a read-only item is dropped silently, without an error. A Null stays Null even in a
// decimal variable, because it has no text to convert.
void TfsCustomVariable::SetValue(const Variant& AValue) {
  if (IsReadOnly) return;
  if (Typ == fvtDecimal && !VarIsNull(AValue)) {
    // Through the text, so every kind of number becomes a decimal.
    Value = VarFMTBcdCreate(StrToBcd(VarToStr(AValue)));
    return;
  }
  Value = AValue;
}

Variant TfsCustomVariable::GetValue() { return Value; }

std::string TfsCustomVariable::GetSignatureText() { return Name; }
std::string TfsCustomVariable::GetDeclarationText() { return Name; }
std::string TfsCustomVariable::GetCallText(bool) { return Name; }

std::string TfsCustomVariable::GetTypeText() const {
  switch (Typ) {
    case fvtInt: return "Integer";
    case fvtBool: return "Boolean";
    case fvtFloat: return "Extended";
    case fvtChar: return "Char";
    case fvtString: return "String";
    case fvtArray: return "Array";
    case fvtVariant:
    case fvtConstructor: return "Variant";
    case fvtClassRef: return "Class reference " + TypeName;
    case fvtDecimal: return "Decimal";
    case fvtWideString: return "WideString";
    case fvtClass:
    case fvtEnum:
    case fvtRecord: return TypeName;
  }
  // Reached only by a type code that has no case above.
  return TypeName;
}

std::string TfsCustomVariable::GetPropertyTypeText() const {
  if (Typ == fvtClassRef) return "Class of " + TypeName;
  return GetTypeText();
}

void TfsCustomVariable::AddParam(TfsParamItem* Param) { Add(Param); }

// The cast is unchecked, so this may be used only on items whose children are parameters.
TfsParamItem* TfsCustomVariable::GetParamItem(Integer Index) const {
  return static_cast<TfsParamItem*>(ItemAt(Index));
}

Variant TfsCustomVariable::GetParamValue(Integer Index) const { return GetParamItem(Index)->GetValue(); }

// Returns the stored Value itself, without a copy and without the virtual GetValue that
// GetParamValue goes through. The reference is good only while the parameter exists.
const Variant& TfsCustomVariable::ParamValueRef(Integer Index) const { return GetParamItem(Index)->Value; }

TObject* TfsCustomVariable::GetParamObject(Integer Index, TClassRef Cls) const {
  return VarToObject(GetParamValue(Index), Cls);
}

// Writes the field directly, so neither the read-only check nor the decimal conversion of SetValue
// applies to an argument.
void TfsCustomVariable::SetParamValue(Integer Index, const Variant& AValue) {
  GetParamItem(Index)->Value = AValue;
}

// Counts the parameters that are not optional wherever they stand; nothing here relies on optional
// ones coming last.
Integer TfsCustomVariable::RequiredParamCount() const {
  Integer n = 0;
  for (Integer i = 0; i < Count(); ++i)
    if (!GetParamItem(i)->IsOptional) ++n;
  return n;
}

// Builds the parameter list for declarations and call texts. Typed and defaulted, it gives for
// example (A: Integer, B: Integer = 5); untyped, just (A, B). Defaulted has no effect without
// Typed. With no parameters the result is empty, without even the brackets.
std::string TfsCustomVariable::GetParamsText(bool Bracketed, bool Typed, bool Defaulted) const {
  if (Count() == 0) return {};
  std::string s = Bracketed ? "(" : "";
  for (Integer i = 0; i < Count(); ++i) {
    TfsParamItem* p = GetParamItem(i);
    if (i > 0) s += ", ";
    if (Typed && p->IsVarParam) s += "var ";
    // AddIndexProperty names its parameters p0, p1 and so on; the first is shown under a readable
    // name.
    s += p->Name == "p0" ? std::string("Index") : p->Name;
    if (Typed) {
      s += ": " + p->TypeName;
      if (Defaulted && p->IsOptional) s += " = " + p->GetDefaultValueText();
    }
  }
  if (Bracketed) s += ")";
  return s;
}

// ---- plain items ------------------------------------------------------------------

std::string TfsVariable::GetDeclarationText() {
  return Head(IsReadOnly ? "const" : "var", Name) + SColumn + TypeName;
}

// The text is kept in Str and not in the inherited Value, so it has to be read through GetValue.
void TfsStringVariable::SetValue(const Variant& AValue) {
  if (const std::string* kept = AValue.PlainString())
    Str = *kept;  // into the room the text has
  else
    Str = VarToStr(AValue);
}
Variant TfsStringVariable::GetValue() { return Variant(Str); }

void TfsWideStringVariable::SetValue(const Variant& AValue) { Str = VarToWideStr(AValue); }
Variant TfsWideStringVariable::GetValue() { return Variant(Str); }

std::string TfsTypeVariable::GetDeclarationText() { return Head("type", Name); }

TfsParamItem::TfsParamItem(const std::string& AName, TfsVarType ATyp, const std::string& ATypeName,
                           bool AIsOptional, bool AIsVarParam)
    : TfsCustomVariable(AName, ATyp, ATypeName), IsOptional(AIsOptional), IsVarParam(AIsVarParam) {}

// Writes the default value the way script source would show it, for use in declaration texts.
std::string TfsParamItem::GetDefaultValueText() const {
  const Variant& v = DefValue;
  switch (Typ) {
    case fvtBool:
      return v.AsBoolean() ? "True" : "False";
    case fvtChar: {
      // A string gives its first character, an empty string 0, and a number its low byte. The
      // unsigned cast keeps characters above 127 from turning negative.
      int code = VarIsStr(v) ? (VarToStr(v).empty() ? 0 : static_cast<unsigned char>(VarToStr(v)[0]))
                             : static_cast<int>(v.AsInteger() & 0xFF);
      // Printable codes are quoted, so 65 gives 'A'. Control codes and the blank are written by
      // number, as #13 or #32.
      if (code > 32) return "'" + std::string(1, static_cast<char>(code)) + "'";
      return "#" + IntToStr(code);
    }
    case fvtString:
    case fvtWideString:
      return "'" + VarToStr(v) + "'";
    case fvtEnum:
      if (Script) {
        // The enumeration is found by its type name. The cast yields null when the name is unknown
        // or belongs to another kind of item, and then the plain value is shown, as it is when no
        // element matches.
        if (auto* e = dynamic_cast<TfsEnumVariable*>(Script->Find(TypeName))) {
          for (Integer i = 0; i < e->Count(); ++i) {
            TfsCustomVariable* el = e->Element(i);
            if (!VarIsNull(v) && VarSameValue(el->Value, v)) return el->Name;
          }
        }
      }
      return VarToStr(v);
    default:
      return VarToStr(v);
  }
}

// ---- routines ---------------------------------------------------------------------

TfsProcVariable::TfsProcVariable(const std::string& AName, TfsVarType ATyp, const std::string& ATypeName,
                                 TfsScript* AParent, bool AIsFunc)
    : TfsCustomVariable(AName, ATyp, ATypeName), FProg(new TfsScript(nullptr)), FIsFunc(AIsFunc) {
  // A script cannot assign to the routine's name: the inherited SetValue drops the write.
  IsReadOnly = true;
  Script = AParent;
  // FProg is the routine's own scope, linked outwards to the enclosing script and back to this
  // item. It belongs to this item and is deleted in the destructor.
  FProg->Parent = AParent;
  FProg->ProcVariable = this;
  if (FIsFunc) {
    // The return value is an ordinary variable named Result inside the routine's scope. It starts
    // at the type's initial value, such as 0 for an Integer function.
    auto* result = new TfsVariable("Result", ATyp, ATypeName);
    result->Value = InitialValueOf(ATyp);
    FProg->Add(result);
    RefItem = result;
  }
}

TfsProcVariable::~TfsProcVariable() {
  // The parameters belong to this item's own list, which deletes them after this body has run.
  // They are taken out of FProg first so that its teardown cannot reach them too.
  for (Integer i = 0; i < Count(); ++i) FProg->RemoveItem(GetParamItem(i));
  delete FProg;
}

std::string TfsProcVariable::GetDeclarationText() {
  if (FIsFunc) return Head("function", Name) + SColumn + GetParamsText(true, true, true) + ": " + TypeName;
  return Head("procedure", Name) + SColumn + GetParamsText(true, true, true);
}

std::string TfsProcVariable::GetCallText(bool WithParams) {
  return WithParams ? Name + GetParamsText(true, false, true) : Name;
}

// ---- methods ----------------------------------------------------------------------

TfsMethodHelper::TfsMethodHelper(const std::string& ASyntax, TfsScript* AScript)
    : TfsCustomHelper("", fvtClass, ""), Syntax(ASyntax) {
  // The syntax text is parsed into a temporary item, from which the name, the type and the
  // parameters are taken over.
  std::unique_ptr<TfsCustomVariable> decl = ParseDeclaration(AScript, ASyntax);
  Name = decl->Name;
  Typ = decl->Typ;
  TypeName = decl->TypeName;
  UpperName = UpperCase(Name);
  Script = AScript;
  IsReadOnly = true;
  // Moves the parameters across one at a time. Each must leave decl before it is added here, or
  // decl would delete it at the end of the constructor.
  while (decl->Count() > 0) {
    TfsItemList* p = decl->ItemAt(0);
    decl->Remove(p);
    Add(p);
  }
}

namespace {

// VarToObject(Value, Cls), a handle looked up through Memo when one is given.
TObject* ObjectOf(const Variant& Value, TClassRef Cls, TObjectMemo* Memo) {
  int64_t handle;
  if (Memo && VarType(Value) == varInteger && Value.GetPlainInt(handle))
    return Memo->Find(static_cast<int32_t>(handle), Cls);
  return VarToObject(Value, Cls);
}

}  // namespace

// Finds the object a call is made on and, through ClassType, the class it concerns. A null result
// goes with a Null or empty parent, or with a class reference such as -1, whose class then
// replaces ClassRef in ClassType.
TObject* TfsMethodHelper::InstanceOf(const Variant& Parent, TClassRef& ClassType, TObjectMemo* Memo) const {
  ClassType = ClassRef;
  int64_t handle;
  // Only handles from zero up take the short way through Memo. A negative number may be a class
  // reference and has to reach the test below.
  if (Memo && VarType(Parent) == varInteger && Parent.GetPlainInt(handle) && handle >= 0)
    return Memo->Find(static_cast<int32_t>(handle), ClassRef ? ClassRef : TObject::StaticClass());  // no class reference
  if (VarIsNull(Parent) || VarIsEmpty(Parent)) return nullptr;
  if (TClassRef named = VariantToClassRef(Parent)) {
    // A constructor called on a class reference: the class named in the call.
    ClassType = named;
    return nullptr;
  }
  // Without a class of its own, the method accepts an object of any class.
  return VarToObject(Parent, ClassRef ? ClassRef : TObject::StaticClass());
}

// Calls the handler with DirectArgs set aside. TBack puts the pointer back when the function is
// left, also when the handler throws.
Variant TfsMethodHelper::CallHandlerAside(TObject* Instance, TClassRef ClassType, const std::string& MethodName) {
  struct TBack {
    TfsMethodHelper* Method;
    const TfsDirectArg* Args;
    ~TBack() { Method->DirectArgs = Args; }
  } back{this, DirectArgs};
  DirectArgs = nullptr;
  return OnCall(Instance, ClassType, MethodName, this);
}

Variant TfsMethodHelper::GetValue() { return ValueFor(nullptr); }

// Calls the host handler under the upper-case name, so handlers compare with upper-case text. An
// index property adds a suffix: Items is read as ITEMS.GET and written as ITEMS.SET.
Variant TfsMethodHelper::ValueFor(TObjectMemo* Memo) {
  if (OnCall) {
    TClassRef cls;
    TObject* instance = InstanceFor(ParentValue, cls, Memo);
    if (IndexMethod) return CallHandler(instance, cls, UpperName + ".GET");
    return CallHandler(instance, cls, UpperName);
  }
  // RAISE without a handler throws the script's last exception again, as a plain Exception
  // carrying only the message. With no exception recorded it gives Null.
  if (UpperName == "RAISE") {
    if (Script && Script->HasLastException) throw Exception(Script->LastExceptionMessage);
    return Null();
  }
  return Variant(int32_t{0});
}

// Writes an index property; on other methods, or without a handler, it does nothing. The handler
// gets this item as its last argument and can find the new value in SetValueHolder.
void TfsMethodHelper::SetValue(const Variant& AValue) {
  if (!IndexMethod || !OnCall) return;
  SetValueHolder = AValue;
  try {
    TClassRef cls = ClassRef;
    if (VarIsNull(ParentValue)) VarAsType(ParentValue, varInteger);  // the platform's conversion error
    TObject* instance = InstanceFor(ParentValue, cls);
    CallHandler(instance, cls, UpperName + ".SET");
  } catch (...) {
    // Cleared on both ways out, so the assigned value is not kept alive after the call and cannot
    // show up in a later one.
    SetValueHolder = Null();
    throw;
  }
  SetValueHolder = Null();
}

std::string TfsMethodHelper::GetSignatureText() {
  std::string names;
  for (Integer i = 0; i < Count(); ++i) {
    if (i > 0) names += ", ";
    names += GetParamItem(i)->Name;
  }
  if (IndexMethod) return Name + "[" + names + "]";
  if (Count() > 0) return Name + "(" + names + ")";
  return Name;
}

std::string TfsMethodHelper::GetDeclarationText() {
  // Tested first because AddConstructor declares a constructor as a function with a result type,
  // which the TypeName test below would present as a function.
  if (Typ == fvtConstructor) return Head("constructor", Name) + SColumn + GetParamsText(true, true, true);
  if (IndexMethod)
    return Head("property", Name) + SColumn + "[" + GetParamsText(false, true, true) + "]: " + TypeName;
  if (!TypeName.empty()) return Head("function", Name) + SColumn + GetParamsText(true, true, true) + ": " + TypeName;
  return Head("procedure", Name) + SColumn + GetParamsText(true, true, true);
}

std::string TfsMethodHelper::GetCallText(bool WithParams) {
  if (!WithParams) return Name;
  if (IndexMethod) return Name + "[" + GetParamsText(false, false, false) + "]";
  return Name + GetParamsText(true, false, false);
}

// ---- properties -------------------------------------------------------------------

uint64_t SetBitsOf(const Variant& Value) {
  const Variant v = VarDeref(Value);
  uint64_t bits = 0;
  if (VarIsArray(v)) {
    for (int32_t i = VarArrayLowBound(v, 1); i <= VarArrayHighBound(v, 1); ++i) {
      const Variant e = VarArrayGet(v, {i});
      if (VarIsNumeric(e)) bits |= static_cast<uint64_t>(e.AsInt64());
    }
  } else if (VarIsNumeric(v)) {
    bits = static_cast<uint64_t>(v.AsInt64());
  }
  return bits;
}

TfsPropertyHelper::TfsPropertyHelper(const std::string& AName, TfsVarType ATyp, const std::string& ATypeName)
    : TfsCustomHelper(AName, ATyp, ATypeName), UpperName(UpperCase(AName)) {}

namespace {

// The platform's RTTI access by kind (64-bit integers whole); kinds without a
// Variant form read as Null and ignore writes.
bool HasVariantForm(const TPropInfo* Prop) {
  switch (Prop->Kind) {
    case tkInteger: case tkChar: case tkEnumeration: case tkSet: case tkClass: case tkWChar: case tkInt64:
    case tkFloat: case tkLString: case tkWString: case tkVariant:
      return true;
    default:
      return false;
  }
}

// A set constructor ([preCaseLess, preUnGreedy]) holds the bit value of each
// element: a set property takes their union. Other values pass unchanged.
Variant SetBits(const Variant& Value) {
  return VarIsArray(Value) ? Variant(static_cast<int64_t>(SetBitsOf(Value))) : Value;
}

Variant ReadPublished(TObject* Instance, const TPropInfo* Prop) {
  if (!HasVariantForm(Prop)) return Null();
  // False asks for enumerations and sets as numbers, not as names.
  return GetPropValue(Instance, Prop, false);
}

void WritePublished(TObject* Instance, const TPropInfo* Prop, TfsVarType Typ, const Variant& Value) {
  if (!HasVariantForm(Prop)) return;
  if (Typ == fvtBool) {
    bool isTrue = false;
    try {
      // Only a value that compares equal to True is written as 1. One that cannot be compared
      // raises, and is then written as 0.
      isTrue = VarCompare(Value, Variant(true), opCmpEq);
    } catch (const Exception&) {
    }
    SetPropValue(Instance, Prop, Variant(int32_t{isTrue ? 1 : 0}));
    return;
  }
  // The size limit keeps the shift below within a signed 64-bit number; larger sets take the
  // general write at the end.
  if (Prop->Kind == tkSet && Prop->EnumType && (VarIsOrdinal(Value) || VarIsArray(Value)) &&
      Prop->EnumType->Names.size() < 63) {
    // A set written as a number keeps the bits of its elements (FilterOptions := 5 is 1).
    const Int64 mask = (Int64{1} << Prop->EnumType->Names.size()) - 1;
    SetPropValue(Instance, Prop, Variant(SetBits(Value).AsInt64() & mask));
    return;
  }
  SetPropValue(Instance, Prop, Value);
}

// Tells that there is no object to write to; 0 counts as nil.
bool IsNullOrZero(const Variant& v) {
  if (VarIsNull(v) || VarIsEmpty(v)) return true;
  return VarIsOrdinal(v) && v.AsInt64() == 0;
}

}  // namespace

Variant TfsPropertyHelper::GetValue() { return ValueOf(ParentValue); }

// Reads the property of the object in Parent. Published RTTI access goes before a host getter, a
// property with neither reads as Null, and so does one whose parent is Null. Boolean properties
// are normalised to a real Boolean on the way out.
Variant TfsPropertyHelper::ValueOf(const Variant& Parent, TObjectMemo* Memo) {
  if (VarIsNull(Parent)) return Null();
  if (Typ != fvtBool && OnGetValue && !(IsPublished && PropInfo))
    // A host getter's value as it gives it.
    return OnGetValue(ObjectOf(Parent, ClassRef ? ClassRef : TObject::StaticClass(), Memo), ClassRef, UpperName);
  Variant v;
  if (IsPublished && PropInfo) {
    TObject* instance = ObjectOf(Parent, ClassRef ? ClassRef : TObject::StaticClass(), Memo);
    v = ReadPublished(instance, PropInfo);
  } else if (OnGetValue) {
    TObject* instance = ObjectOf(Parent, ClassRef ? ClassRef : TObject::StaticClass(), Memo);
    if (Typ != fvtBool) return OnGetValue(instance, ClassRef, UpperName);
    // A Boolean getter's own Boolean (Eof, Bof, ...): read straight into
    // place, given back normalised.
    Variant got = OnGetValue(instance, ClassRef, UpperName);
    if (got.VarType() == varBoolean) return Variant(got.AsBoolean());
    v = std::move(got);
  } else {
    return Null();
  }
  if (Typ == fvtBool && v.VarType() == varBoolean)
    return Variant(v.AsBoolean());  // what the comparison with 0 gives a Boolean
  // Any number other than 0 becomes True, so both 1 and -1 do. Null and empty values pass through
  // unchanged.
  if (Typ == fvtBool && !VarIsNull(v) && !VarIsEmpty(v))
    v = Variant(!VarCompare(v, Variant(int32_t{0}), opCmpEq));
  return v;
}

// Writes to a read-only property, or with no object behind ParentValue, are dropped silently. RTTI
// again goes before the host setter, which receives a set constructor already joined into its
// bits.
void TfsPropertyHelper::SetValue(const Variant& AValue) {
  if (IsReadOnly || IsNullOrZero(ParentValue)) return;
  TObject* instance = VarToObject(ParentValue, ClassRef ? ClassRef : TObject::StaticClass());
  if (IsPublished && PropInfo)
    WritePublished(instance, PropInfo, Typ, AValue);
  else if (OnSetValue)
    OnSetValue(instance, ClassRef, UpperName, Typ == fvtEnum ? SetBits(AValue) : AValue);
}

std::string TfsPropertyHelper::GetDeclarationText() {
  return Head("property", Name) + SColumn + GetPropertyTypeText();
}

// ---- record fields ----------------------------------------------------------------

TfsRecordHelper::TfsRecordHelper(const std::string& AName, TfsVarType ATyp, const std::string& ATypeName,
                                 Integer ARecordSize)
    : TfsCustomHelper(AName, ATyp, ATypeName), UpperName(UpperCase(AName)), RecordSize(ARecordSize) {}

namespace {

// The record's bytes, locked; the array must hold the whole record.
class TRecordLock {
 public:
  // The callbacks get a bare pointer, so type, dimension and length are checked before locking. A
  // failed check throws with nothing locked, and the destructor does not run then. Data must
  // outlive the lock.
  TRecordLock(Variant& Data, Integer Size) : FData(Data) {
    if ((VarType(Data) & ~varByRef) != (varArray | varByte) || VarArrayDimCount(Data) != 1 ||
        VarArrayHighBound(Data, 1) - VarArrayLowBound(Data, 1) + 1 < Size)
      throw Exception("Record value expected");
    FPtr = VarArrayLock(Data);
  }
  ~TRecordLock() { VarArrayUnlock(FData); }
  // A copy would unlock the same array twice.
  TRecordLock(const TRecordLock&) = delete;
  TRecordLock& operator=(const TRecordLock&) = delete;
  void* Ptr() const { return FPtr; }

 private:
  Variant& FData;
  void* FPtr;
};

}  // namespace

Variant TfsRecordHelper::GetValue() {
  if (VarIsNull(ParentValue) || !OnGetValue) return Null();
  // Works on a local copy, which outlives the lock because the inner block ends first.
  Variant data = ParentValue;
  Variant v;
  {
    TRecordLock lock(data, RecordSize);
    v = OnGetValue(lock.Ptr(), TypeName, UpperName);
  }
  if (Typ == fvtBool && v.VarType() == varBoolean)
    v = Variant(v.AsBoolean());  // what the comparison with 0 gives a Boolean
  else if (Typ == fvtBool && !VarIsNull(v) && !VarIsEmpty(v))
    v = Variant(!VarCompare(v, Variant(int32_t{0}), opCmpEq));
  return v;
}

// A record is a value, so a field is changed in a copy of the bytes and the whole record is then
// stored back, in ParentValue and, when ParentRef is set, in the item it refers to.
void TfsRecordHelper::SetValue(const Variant& AValue) {
  if (IsReadOnly || !OnSetValue) return;
  Variant data = ParentValue;
  {
    TRecordLock lock(data, RecordSize);
    OnSetValue(lock.Ptr(), TypeName, UpperName, AValue);
  }
  // Done after the inner block, so the array is already unlocked when it is assigned.
  ParentValue = data;
  if (ParentRef) ParentRef->SetValue(data);
}

// ---- events and system helpers ------------------------------------------------------

TfsEventHelper::TfsEventHelper(const std::string& AName, const std::string& AAdapterClassName)
    // Variant: a script assigns a routine's name, or 0 / nil to empty the event.
    : TfsCustomHelper(AName, fvtVariant, ""), AdapterClassName(AAdapterClassName) {}

std::string TfsEventHelper::GetDeclarationText() {
  if (AdapterClassName.empty()) return Head("event", Name);
  return Head("event", Name) + SColumn + AdapterClassName;
}


// ---- classes ----------------------------------------------------------------------

TfsClassVariable::TfsClassVariable(TClassRef AClass, const std::string& AAncestor, TfsScript* AScript)
    : TfsCustomVariable(AClass ? AClass->Name : "", fvtClassRef, AClass ? AClass->Name : ""),
      Ancestor(AAncestor),
      ClassRef(AClass) {
  // Has to come before the members are added, since AddMember hands this Script on to each of
  // them.
  Script = AScript;
  // The cast parameter: optional, Variant, unnamed.
  AddParam(new TfsParamItem("", fvtVariant, "", true, false));
  if (AClass) AddPublishedMembers(AClass);
}

TfsClassVariable::~TfsClassVariable() {
  // Members are kept apart from the child items, which hold only the cast parameter here, so the
  // list's own clean-up does not cover them.
  for (TfsCustomHelper* m : FMembers) delete m;
}

// Takes ownership of the member. Duplicate names are not rejected: FindMember returns the
// earliest, so a published member, added during construction, goes before a later one of the same
// name.
void TfsClassVariable::AddMember(TfsCustomHelper* Member) {
  Member->Script = Script;
  FMembers.push_back(Member);
}

TfsCustomHelper* TfsClassVariable::Members(Integer Index) const {
  if (Index < 0 || Index >= MembersCount()) ListIndexError(Index);
  return FMembers[static_cast<size_t>(Index)];
}

TfsMethodHelper* TfsClassVariable::AddMethod(const std::string& Syntax, TfsCallMethodEvent Handler) {
  auto* m = new TfsMethodHelper(Syntax, Script);
  m->ClassRef = ClassRef;
  m->OnCall = std::move(Handler);
  AddMember(m);
  return m;
}

// Replaces the leading word, so "constructor Create(A: Integer)" is parsed as "function Create(A:
// Integer): Constructor". The type code is then set by hand.
TfsMethodHelper* TfsClassVariable::AddConstructor(const std::string& Syntax, TfsCallMethodEvent Handler) {
  size_t blank = Syntax.find(' ');
  std::string rest = blank == std::string::npos ? std::string() : Syntax.substr(blank);
  TfsMethodHelper* m = AddMethod("function" + rest + ": Constructor", std::move(Handler));
  m->Typ = fvtConstructor;
  return m;
}

TfsPropertyHelper* TfsClassVariable::AddProperty(const std::string& Name, const std::string& TypeName,
                                                 TfsGetValueEvent Reader, TfsSetValueEvent Writer) {
  auto* p = new TfsPropertyHelper(Name, TypeCodeOf(Script, TypeName), TypeName);
  p->ClassRef = ClassRef;
  p->OnGetValue = std::move(Reader);
  p->OnSetValue = std::move(Writer);
  // Asks the stored callback, because Writer has been moved from. No writer means a read-only
  // property.
  p->IsReadOnly = !p->OnSetValue;
  AddMember(p);
  return p;
}

// Turns the list of index types into a function declaration: Cells with "Integer,Integer" and
// String becomes "function Cells(p0: Integer; p1: Integer): String". IndexMethod then makes the
// helper use the .GET and .SET names.
TfsMethodHelper* TfsClassVariable::AddIndexProperty(const std::string& Name, const std::string& ParamTypes,
                                                    const std::string& TypeName, TfsCallMethodEvent Handler,
                                                    bool ReadOnly) {
  TStringList types;
  types.SetCommaText(ParamTypes);
  std::string params;
  for (Integer i = 0; i < types.Count(); ++i) {
    if (i > 0) params += "; ";
    params += "p" + IntToStr(i) + ": " + types[i];
  }
  TfsMethodHelper* m = AddMethod("function " + Name + "(" + params + "): " + TypeName, std::move(Handler));
  m->IndexMethod = true;
  m->IsReadOnly = ReadOnly;
  return m;
}

TfsMethodHelper* TfsClassVariable::AddDefaultProperty(const std::string& Name, const std::string& ParamTypes,
                                                      const std::string& TypeName, TfsCallMethodEvent Handler,
                                                      bool ReadOnly) {
  TfsMethodHelper* m = AddIndexProperty(Name, ParamTypes, TypeName, std::move(Handler), ReadOnly);
  // A later default property takes the place of an earlier one, which stays an ordinary member.
  DefProperty = m;
  return m;
}

// Makes a helper for each property that RTTI lists for the class, translating the property kind
// into a script type. Kinds without a case count as integers.
void TfsClassVariable::AddPublishedMembers(TClassRef AClass) {
  for (const TPropInfo* info : GetPropList(AClass, true)) {
    TfsVarType typ = fvtInt;
    std::string typeName = info->TypeName;
    switch (info->Kind) {
      case tkChar:
      case tkWChar: typ = fvtChar; break;
      // RTTI describes Boolean as an enumeration, so it is told apart by its type name.
      case tkEnumeration: typ = SameText(info->TypeName, "Boolean") ? fvtBool : fvtEnum; break;
      case tkFloat: typ = fvtFloat; break;
      case tkString:
      case tkLString: typ = fvtString; break;
      case tkSet: typ = fvtEnum; break;
      case tkClass:
        typ = fvtClass;
        if (info->PropClass) typeName = info->PropClass->Name;
        break;
      case tkWString: typ = fvtWideString; break;
      case tkVariant: typ = fvtVariant; break;
      case tkMethod:
        // An event is added only when an adapter is known for its type; otherwise it stays
        // invisible to scripts. Either way no property helper is made.
        if (const TfsEventClass* adapter = FindEventClass(info->TypeName)) {
          AddEvent(info->Name, adapter);
        }
        continue;
      default: typ = fvtInt; break;
    }
    auto* p = new TfsPropertyHelper(info->Name, typ, typeName);
    p->ClassRef = ClassRef;
    p->IsPublished = true;
    // Only the pointer is kept, so the property information must live as long as the helper.
    p->PropInfo = info;
    p->IsReadOnly = info->ReadOnly;
    AddMember(p);
  }
}

TfsEventHelper* TfsClassVariable::AddEvent(const std::string& AName, const TfsEventClass* AdapterClass) {
  auto* e = new TfsEventHelper(AName, AdapterClass ? AdapterClass->Name : "");
  e->ClassRef = ClassRef;
  e->AdapterClass = AdapterClass;
  AddMember(e);
  return e;
}

// Searches this class first and then its ancestors, so a member of a derived class hides an
// inherited one. The name is compared without regard to case.
TfsCustomHelper* TfsClassVariable::FindMember(const std::string& AName) const {
  const TfsClassVariable* cls = this;
  // The ancestor chain is walked by name; a bound keeps a self-naming chain finite.
  for (int depth = 0; cls && depth < 256; ++depth) {
    for (TfsCustomHelper* m : cls->FMembers)
      if (AnsiSameText(m->Name, AName)) return m;
    if (cls->Ancestor.empty() || !cls->Script) return nullptr;
    const TfsClassVariable* next = cls->Script->FindClass(cls->Ancestor);
    // Ends at once when a class names itself; the depth limit covers longer loops, such as two
    // classes naming each other.
    if (next == cls) return nullptr;
    cls = next;
  }
  return nullptr;
}

// A class name with an argument is a cast and gives that argument back unchanged, with no check of
// its class. The bare name gives the class reference.
Variant TfsClassVariable::GetValue() {
  TfsParamItem* cast = GetParamItem(0);
  Variant result = VarIsNull(cast->Value) ? ClassRefToVariant(ClassRef) : cast->Value;
  // Cleared after each use, or the next bare mention of the class would return the old argument.
  cast->Value = Null();
  return result;
}

std::string TfsClassVariable::GetDeclarationText() { return Head("class", Name); }

// ---- records ----------------------------------------------------------------------

TfsRecordVariable::TfsRecordVariable(const std::string& AName, Integer ASize)
    : TfsCustomVariable(AName, fvtRecord, AName), Size(std::max<Integer>(ASize, 0)) {}

TfsRecordVariable::~TfsRecordVariable() {
  for (TfsRecordHelper* f : FFields) delete f;
}

TfsRecordHelper* TfsRecordVariable::AddField(const std::string& AName, const std::string& ATypeName,
                                             TfsGetRecordFieldEvent Reader, TfsSetRecordFieldEvent Writer) {
  // Each field carries the size of the whole record, which its lock checks before access. Script
  // must already be set on the record, as it serves to look up the type and is passed on.
  auto* f = new TfsRecordHelper(AName, TypeCodeOf(Script, ATypeName), ATypeName, Size);
  f->OnGetValue = std::move(Reader);
  f->OnSetValue = std::move(Writer);
  f->IsReadOnly = !f->OnSetValue;
  f->Script = Script;
  FFields.push_back(f);
  return f;
}

TfsRecordHelper* TfsRecordVariable::FindField(const std::string& AName) const {
  for (TfsRecordHelper* f : FFields)
    if (AnsiSameText(f->Name, AName)) return f;
  return nullptr;
}

// Each read makes a new record, so two variables started from it share no bytes. A size of 8 gives
// the bounds 0 to 7.
Variant TfsRecordVariable::GetValue() {
  // VarArrayCreate zero-fills fixed-size elements.
  return VarArrayCreate({0, Size - 1}, varByte);
}
