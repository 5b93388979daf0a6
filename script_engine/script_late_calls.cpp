#include "script_engine/script_late_calls.h"

#include "platform/dispatch.h"
#include "platform/number_format.h"
#include "platform/text.h"
#include "platform/variant_errors.h"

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
  if (Flags == DISPATCH_PROPERTYPUT) {
    named.push_back(DISPID_PROPERTYPUT);
  } else if (NeedResult) {
    Flags = DISPATCH_METHOD | DISPATCH_PROPERTYGET;
    resultPlace = &result;
  }
  TDispExcepInfo info;
  const int32_t status = object->Invoke(id, Flags, Args, named, resultPlace, &info);
  if (status == S_OK) return result;
  std::string message = "OLE error:" + IntToHex(static_cast<uint32_t>(status), 8) + ": " + Name;
  if (!info.Source.empty()) message += "\r\nSource :: " + WideToAnsi(info.Source);
  if (!info.Description.empty()) message += "\r\nDescription :: " + WideToAnsi(info.Description);
  if (!info.HelpFile.empty()) message += "\r\nHelp File :: " + WideToAnsi(info.HelpFile);
  throw Exception(message);
}

Variant TfsOLEHelper::GetValue() {
  std::vector<Variant> args = ParamValues(*this);
  return Call(args, DISPATCH_METHOD);
}

void TfsOLEHelper::SetValue(const Variant& AValue) {
  std::vector<Variant> args = ParamValues(*this);
  args.push_back(AValue);
  Call(args, DISPATCH_PROPERTYPUT);
}
