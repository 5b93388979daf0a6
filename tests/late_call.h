#pragma once
// Late-bound calls on the remote object, as the session makes them: names,
// then invoke; a failed call is raised with the server's description.
#include <string>
#include <vector>

#include "platform/dispatch.h"
#include "platform/exceptions.h"
#include "platform/text.h"
#include "platform/variant.h"

inline Variant CallRemote(const Variant& object, const std::string& method,
                          std::vector<Variant> args = {}) {
  std::shared_ptr<IVarDispatch> d = object.AsDispatch();
  if (!d) throw Exception("no remote object");
  std::vector<TDispId> ids;
  int32_t status = d->GetIDsOfNames({AnsiToWide(method)}, ids);
  if (status != S_OK) throw Exception("unknown method " + method + ": " + std::to_string(status));
  Variant result;
  TDispExcepInfo excep;
  status = d->Invoke(ids[0], DISPATCH_METHOD | DISPATCH_PROPERTYGET, args, {}, &result, &excep);
  if (status == DISP_E_EXCEPTION) throw Exception(WideToAnsi(excep.Description));
  if (status != S_OK) throw Exception("call failed: " + std::to_string(status));
  return result;
}
