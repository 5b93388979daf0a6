#include "appserver/server_object.h"

#include <utility>

#include "appserver/login_methods.h"
#include "appserver/server_session.h"
#include "appserver/session_methods.h"
#include "platform/text.h"
#include "platform/variant.h"

int32_t TAppServerObject::GetIDsOfNames(const std::vector<std::u16string>& names,
                                        std::vector<TDispId>& ids) {
  ids.assign(names.size(), DISPID_UNKNOWN);
  if (names.size() != 1) return E_NOTIMPL;
  std::string name = WideToAnsi(names[0]);
  TServerContext& ctx = FSession.Context;
  int32_t id = ctx.Methods.DispIdOf(name);
  int32_t status = S_OK;
  if (id < 0) {
    status = DISP_E_UNKNOWNNAME;
  } else if (ctx.Options.NameMode) {
    FLastName = name;
    id = kNameModeDispId;
  }
  if (status == S_OK) ids[0] = id;
  FSession.LastLookup = name;
  FSession.LastLookupResult = status == S_OK ? "id=" + std::to_string(id) : "unknown";
  return status;
}

int32_t TAppServerObject::Invoke(TDispId dispId, uint16_t flags, std::vector<Variant>& args,
                                 const std::vector<TDispId>& namedArgs, Variant* result,
                                 TDispExcepInfo* excepInfo) {
  TServerContext& ctx = FSession.Context;
  std::string name;
  const TServerMethod* method = nullptr;
  if (dispId == kNameModeDispId && ctx.Options.NameMode) {
    name = FLastName;
    method = ctx.Methods.Find(name);
  } else {
    method = ctx.Methods.Find(dispId, &name);
  }
  if (!method) {
    ctx.Journal.Record(FSession.Id, "invoke", name, "member not found, id=" + std::to_string(dispId));
    return DISP_E_MEMBERNOTFOUND;
  }
  if (!namedArgs.empty()) {
    ctx.Journal.Record(FSession.Id, "invoke", name, "named arguments refused");
    return DISP_E_PARAMNOTFOUND;
  }
  std::string detail = DescribeCallArgs(args);
  try {
    RequireLoginFor(FSession, name);
    TServerCall call{FSession, name, args, flags};
    Variant value = (*method)(call);
    if (result) *result = std::move(value);
  } catch (const std::exception& e) {
    ctx.Journal.Record(FSession.Id, "invoke", name, detail + " error=" + e.what());
    if (excepInfo) {
      excepInfo->Code = E_FAIL;
      excepInfo->Description = AnsiToWide(e.what());
    }
    return DISP_E_EXCEPTION;
  }
  ctx.Journal.Record(FSession.Id, "invoke", std::move(name), std::move(detail));
  return S_OK;
}
