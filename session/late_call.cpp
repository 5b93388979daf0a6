#include "session/late_call.h"

#include <cstdio>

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

}  // namespace

Variant DispatchCall(const Variant& Object, const std::string& Method, std::vector<Variant>& Args,
                     bool WantResult) {
  std::shared_ptr<IVarDispatch> object;
  if (Object.VarType() == varDispatch) object = Object.AsDispatch();
  if (!object)
    throw EInvalidOperation("Method '" + Method + "' called on a value that is no object");
  std::vector<TDispId> ids;
  int32_t status = object->GetIDsOfNames({AnsiToWide(Method)}, ids);
  if (status != S_OK || ids.empty())
    throw EServerCallError("Method '" + Method + "' not supported by automation object", status);
  Variant result;
  TDispExcepInfo info;
  const uint16_t flags = WantResult ? (DISPATCH_METHOD | DISPATCH_PROPERTYGET) : DISPATCH_METHOD;
  status = object->Invoke(ids[0], flags, Args, {}, WantResult ? &result : nullptr, &info);
  if (status == DISP_E_EXCEPTION) throw EServerCallError(WideToAnsi(info.Description), info.Code);
  if (status != S_OK) throw EServerCallError(StatusText(status), status);
  return result;
}
