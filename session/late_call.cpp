#include "session/late_call.h"

#include <cstdio>
#include <optional>

#include "platform/dispatch.h"
#include "platform/exceptions.h"
#include "platform/text.h"
#include "session/session_errors.h"

namespace {

std::string StatusText(int32_t status) {
  switch (status) {
    case DISP_E_MEMBERNOTFOUND:
      return "Member not found";
    case DISP_E_PARAMNOTFOUND:
      return "Parameter not found";
    case DISP_E_TYPEMISMATCH:
      return "Type mismatch";
    case DISP_E_BADPARAMCOUNT:
      return "Invalid number of parameters";
    case DISP_E_BADINDEX:
      return "Invalid index";
    case E_NOTIMPL:
      return "Not implemented";
    case E_INVALIDARG:
      return "The parameter is incorrect";
    default: {
      char text[40];
      std::snprintf(text, sizeof text, "OLE error %08X", static_cast<unsigned>(status));
      return text;
    }
  }
}

// The name list and the ids of a names request, kept for the next call on
// the thread; a call made while one is naming its method (a callee that
// calls on) takes its own. The list's name is made again only for another
// method (the callee reads the list and leaves it as it is).
struct TNameLookup {
  std::vector<std::u16string> Names{1};
  std::string Method;  // what Names[0] was made from
  std::vector<TDispId> Ids;
  bool InUse = false;
};

// Names Method to object: false when it is refused (status has the reason).
bool LookUpId(IVarDispatch& object, const std::string& Method, TDispId& id, int32_t& status) {
  thread_local TNameLookup kept;
  std::optional<TNameLookup> own;  // made only when needed: its list allocates
  TNameLookup& lookup = kept.InUse ? own.emplace() : kept;
  struct Release {
    TNameLookup& Lookup;
    ~Release() { Lookup.InUse = false; }
  } release{lookup};
  lookup.InUse = true;
  if (lookup.Method != Method) {
    lookup.Names[0] = AnsiToWide(Method);
    lookup.Method = Method;
  }
  lookup.Ids.clear();
  status = object.GetIDsOfNames(lookup.Names, lookup.Ids);
  if (status != S_OK || lookup.Ids.empty()) return false;
  id = lookup.Ids[0];
  return true;
}

}  // namespace

Variant DispatchCall(const Variant& Object, const std::string& Method, std::vector<Variant>& Args,
                     bool WantResult) {
  std::shared_ptr<IVarDispatch> object;
  if (Object.VarType() == varDispatch) object = Object.AsDispatch();
  if (!object)
    throw EInvalidOperation("Method '" + Method + "' called on a value that is no object");
  TDispId id = DISPID_UNKNOWN;
  int32_t status = S_OK;
  if (!LookUpId(*object, Method, id, status))
    throw EServerCallError("Method '" + Method + "' not supported by automation object", status);
  Variant result;
  TDispExcepInfo info;
  const uint16_t flags = WantResult ? (DISPATCH_METHOD | DISPATCH_PROPERTYGET) : DISPATCH_METHOD;
  status = object->Invoke(id, flags, Args, {}, WantResult ? &result : nullptr, &info);
  if (status == DISP_E_EXCEPTION) throw EServerCallError(WideToAnsi(info.Description), info.Code);
  if (status != S_OK) throw EServerCallError(StatusText(status), status);
  return result;
}
