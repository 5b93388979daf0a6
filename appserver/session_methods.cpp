#include "appserver/session_methods.h"

#include "appserver/info_methods.h"
#include "appserver/login_methods.h"
#include "appserver/server_session.h"
#include "appserver/session_services.h"
#include "platform/exceptions.h"
#include "platform/text.h"

namespace {

// The server methods of the client's vocabulary that this server does not
// serve yet.
const char* const kUnservedMethods[] = {
    "IBinding",      "IFiles",       "NewProvider", "_NewProvider", "GetList", "OpenQuery",
    "GetDoc",        "SaveData",     "AS_GetRecords", "FreeProvider", "RunQuery", "Add2Log",
    "ILock"};

std::string KindOf(const Variant& v) {
  const TVarType t = v.VarType();
  if ((t & varByRef) && (t & varTypeMask) == varVariant && !(t & varArray))
    return "ByRef Variant(" + VarTypeAsText(VarDeref(v).VarType()) + ")";
  return VarTypeAsText(t);
}

}  // namespace

std::string DescribeCallArgs(const std::vector<Variant>& args) {
  std::string text = "args=" + std::to_string(args.size());
  for (size_t i = 0; i < args.size(); ++i) text += (i == 0 ? " kinds=" : ";") + KindOf(args[i]);
  return text;
}

TServerMethod Guarded(TServerMethod handler) {
  return [handler = std::move(handler)](TServerCall& call) -> Variant {
    try {
      return handler(call);
    } catch (const std::exception& e) {
      call.Session.Values[kLastExceptionKey] = Variant(std::string(e.what()));
      throw;
    }
  };
}

void RegisterSessionMethods(TServerContext& context) {
  EnsureUserTable(context.Db);
  RegisterLoginMethods(context.Methods);
  RegisterInfoMethods(context.Methods);
  RegisterServiceSwitches(context.Methods);
  RegisterRightsMethods(context.Methods);
  RegisterClassDefinitionMethods(context.Methods);
  RegisterServerVarMethods(context.Methods);
  RegisterAsyncJobMethods(context.Methods);
  RegisterMailMethods(context.Methods);
  RegisterOrgMethods(context.Methods);
  RegisterUserGroupMethods(context.Methods);
  for (const char* name : kUnservedMethods) {
    if (context.Methods.Find(name)) continue;
    context.Methods.Register(
        name, Guarded([](TServerCall& call) -> Variant {
          throw Exception(RU("Метод ") + call.Method + RU(" этим сервером пока не обслуживается."));
        }));
  }
}
