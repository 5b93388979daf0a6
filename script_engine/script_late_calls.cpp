/*
 * Carries out a member access whose target is known only from the value before it when the script
 * runs. GetValue and SetValue first look at what ParentValue holds: a dispatch object goes to
 * Call, an object of a registered class has its own member helper run by UseMember, and a nameless
 * index on an array or text goes to the array or string helper. Whatever fits none of these ends
 * in Call too, which raises the error. ParentValue and the parameter values must be set before
 * either is used; an element write also needs ParentRef to store the changed value back.
 */
#include "script_engine/script_late_calls.h"

#include "platform/dispatch.h"
#include "platform/number_format.h"
#include "platform/text.h"
#include "platform/variant_errors.h"
#include "script_engine/script_interpreter_designators.h"
#include "script_engine/script_object.h"
#include "script_engine/script_tools.h"

TfsOLEHelper::TfsOLEHelper(const std::string& AName) : TfsCustomHelper(AName, fvtVariant, "Variant") {}

// Drops the object reference the parent value may still hold.
TfsOLEHelper::~TfsOLEHelper() { ParentValue = Null(); }

void TfsOLEHelper::AddArgument() {
  AddParam(new TfsParamItem("", fvtVariant, "Variant", false, false));
}

namespace {

std::vector<Variant> ParamValues(const TfsCustomVariable& Item) {
  std::vector<Variant> args;
  args.reserve(static_cast<size_t>(Item.Count()));
  for (Integer i = 0; i < Item.Count(); ++i) args.push_back(Item.GetParamValue(i));
  return args;
}

}  // namespace

Variant TfsOLEHelper::Call(std::vector<Variant>& Args, uint16_t Flags) {
  // On a write the assigned value is already in Args, so an indexed write takes at most 63
  // indexes: 63 plus the value makes 64.
  if (static_cast<Integer>(Args.size()) > fsMaxOleArguments) throw Exception("Too many parameters for " + Name);
  std::shared_ptr<IVarDispatch> object = VarDeref(ParentValue).AsDispatch();
  if (!object) VarCastError(VarType(ParentValue), varDispatch);
  const std::u16string wideName = AnsiToWide(Name);
  std::vector<TDispId> ids;
  // The lookup's status is not looked at: an unknown name fails at the call.
  object->GetIDsOfNames({wideName}, ids);
  const TDispId id = ids.empty() ? DISPID_UNKNOWN : ids[0];
  std::vector<TDispId> named;
  Variant result;
  Variant* resultPlace = nullptr;
  // The write test comes first, so a write asks for no result even when NeedResult is set. In an
  // expression the passed flag gives way to 1 | 2 = 3, since the name may be a method or a
  // property there.
  if (Flags == DISPATCH_PROPERTYPUT) {
    named.push_back(DISPID_PROPERTYPUT);
  } else if (NeedResult) {
    Flags = DISPATCH_METHOD | DISPATCH_PROPERTYGET;
    resultPlace = &result;
  }
  TDispExcepInfo info;
  const int32_t status = object->Invoke(id, Flags, Args, named, resultPlace, &info);
  if (status == S_OK) return result;
  // The unsigned cast makes a negative status print as its eight hex digits, for example "OLE
  // error:80020003: Name".
  std::string message = "OLE error:" + IntToHex(static_cast<uint32_t>(status), 8) + ": " + Name;
  if (!info.Source.empty()) message += "\r\nSource :: " + WideToAnsi(info.Source);
  if (!info.Description.empty()) message += "\r\nDescription :: " + WideToAnsi(info.Description);
  if (!info.HelpFile.empty()) message += "\r\nHelp File :: " + WideToAnsi(info.HelpFile);
  throw Exception(message);
}

namespace {

bool HoldsDispatch(const Variant& Value) { return VarType(VarDeref(Value)) == varDispatch; }

// A nameless member's arguments as an array element's three indexes.
struct TElementIndexes {
  // With two arguments At[0] and At[1] point at their values and At[2] stays on None. The pointers
  // go into the helper's own parameters and into this object, so it must not be copied or outlive
  // the helper.
  explicit TElementIndexes(const TfsCustomVariable& Helper) {
    for (Integer i = 0; i < Helper.Count() && i < 3; ++i) At[i] = &Helper.ParamAt(i)->Value;
  }
  const Variant None;
  const Variant* At[3] = {&None, &None, &None};
};

}  // namespace

TfsCustomHelper* TfsOLEHelper::ObjectMember() {
  // Object references travel as ordinal Variants, and a boolean is ordinal too, so it is ruled out
  // by type before the value is taken for an object.
  if (!VarIsOrdinal(ParentValue) || VarType(ParentValue) == varBoolean || !Script) return nullptr;
  TObject* object = VariantToObject(ParentValue);
  if (!object) return nullptr;
  TfsClassVariable* cls = nullptr;
  for (TClassRef c = object->ClassType(); c && !cls; c = c->Parent) cls = Script->FindClass(c->Name);
  if (!cls) return nullptr;
  TfsCustomHelper* member = Name.empty() ? cls->DefProperty : cls->FindMember(Name);
  // Once a registered class is found, a missing member raises instead of returning nullptr;
  // otherwise the callers would go on to try the object's number as an index or a dispatch object.
  if (!member) {
    if (Name.empty()) throw Exception("Class " + cls->Name + " does not have a default property");
    throw Exception("Undeclared identifier: '" + Name + "'");
  }
  return member;
}

// The member used as a walk uses it: the arguments to its parameters (the
// omitted ones their defaults), the value before it as its parent value.
Variant TfsOLEHelper::UseMember(TfsCustomHelper* Member, const Variant* AValue) {
  Integer params = 0;
  for (Integer i = 0; i < Member->Count(); ++i)
    if (dynamic_cast<TfsParamItem*>(Member->ItemAt(i))) ++params;
  // Both counts are checked before a parameter is written, so a refused use leaves the member's
  // parameters as they were.
  if (Count() > params) throw Exception("Too many actual parameters");
  if (Count() < Member->RequiredParamCount()) throw Exception("Not enough actual parameters");
  for (Integer i = 0; i < params; ++i) {
    TfsParamItem* param = Member->GetParamItem(i);
    param->Value = Variant();
    param->SetValue(i < Count() ? GetParamValue(i) : param->DefValue);
  }
  // The guard runs on a return and on an exception alike, so the class's member does not keep this
  // use's parent value. It is built before the assignments below, which is how it remembers the
  // member's own Script.
  struct TUse {
    TfsCustomHelper* Helper;
    TfsScript* Script;
    ~TUse() {
      Helper->ParentRef = nullptr;
      Helper->ParentValue = Null();
      Helper->Script = Script;
    }
  } use{Member, Member->Script};
  Member->ParentRef = nullptr;
  Member->ParentValue = ParentValue;
  Member->Script = Script;
  if (AValue) {
    Member->SetValue(*AValue);
    return Variant();
  }
  Member->NeedResult = NeedResult;
  // The result is made before the guard clears the parent value, so the member can still read its
  // instance here.
  return Member->GetValue();
}

Variant TfsOLEHelper::GetValue() {
  if (!HoldsDispatch(ParentValue)) {
    if (TfsCustomHelper* member = ObjectMember()) return UseMember(member, nullptr);
    if (IndexesPlainValue()) {
      if (VarIsArray(ParentValue)) {
        const TElementIndexes indexes(*this);
        return TfsArrayHelper::ReadItem(ParentValue, indexes.At);
      }
      return TfsStringHelper::ReadChar(ParentValue, ParamAt(0)->Value);
    }
  }
  std::vector<Variant> args = ParamValues(*this);
  return Call(args, DISPATCH_METHOD);
}

bool TfsOLEHelper::IndexesPlainValue() const {
  return Name.empty() && Count() > 0 && (VarIsArray(ParentValue) || VarIsStr(ParentValue));
}

void TfsOLEHelper::SetValue(const Variant& AValue) {
  if (!HoldsDispatch(ParentValue)) {
    if (TfsCustomHelper* member = ObjectMember()) {
      UseMember(member, &AValue);
      return;
    }
    if (IndexesPlainValue() && ParentRef && !ParentRef->IsReadOnly) {
      // The element or character goes into the value before, which goes
      // back to the item that gave it (a property's writer, an array's
      // element). A routine's result takes nothing: the call below raises.
      if (VarIsArray(ParentValue)) {
        const TElementIndexes indexes(*this);
        // The value is stored back below only when WriteItem returns true.
        if (!TfsArrayHelper::WriteItem(ParentValue, indexes.At, AValue)) return;
      } else {
        TfsStringHelper::WriteChar(ParentValue, ParamAt(0)->Value, AValue);
      }
      ParentRef->SetValue(ParentValue);
      return;
    }
  }
  std::vector<Variant> args = ParamValues(*this);
  args.push_back(AValue);
  Call(args, DISPATCH_PROPERTYPUT);
}
