/*
 * Fills the server's method table for a session and supplies what its handlers share: a wrapper
 * that keeps the text of a failure in the session's values, and a description of a call's
 * arguments by kind. Registration runs group by group over one table, and the names still free at
 * the end get a handler that raises. The argument description keeps its last result per thread, so
 * repeated calls of the same shape build no new text.
 */
#include "appserver/session_methods.h"

#include <utility>
#include <vector>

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

// What names an argument's kind: its type and, by reference to a Variant,
// the type of the Variant it refers to.
std::pair<TVarType, TVarType> KindKey(const Variant& v) {
  const TVarType t = v.VarType();
  // Only a reference to a single Variant is followed. In the other cases the second half stays
  // varEmpty, so two keys are equal exactly when KindOf gives them the same treatment; its test
  // has to match this one.
  if ((t & varByRef) && (t & varTypeMask) == varVariant && !(t & varArray)) return {t, VarDeref(v).VarType()};
  return {t, varEmpty};
}

std::string KindOf(const std::pair<TVarType, TVarType>& key) {
  if ((key.first & varByRef) && (key.first & varTypeMask) == varVariant && !(key.first & varArray))
    return "ByRef Variant(" + VarTypeAsText(key.second) + ")";
  return VarTypeAsText(key.first);
}

}  // namespace

std::string DescribeCallArgs(const std::vector<Variant>& args) {
  std::string text;
  DescribeCallArgs(args, text);
  return text;
}

void DescribeCallArgs(const std::vector<Variant>& args, std::string& out) {
  // A connection's thread makes the same calls over and over: the text of
  // the last kinds it described is kept.
  thread_local std::vector<std::pair<TVarType, TVarType>> lastKinds;
  thread_local std::string lastText;
  // Tells a fresh thread from one that last described a call without arguments. Both have an empty
  // lastKinds, and without the flag the first such call would return an empty text instead of
  // "args=0".
  thread_local bool described = false;
  bool same = described && lastKinds.size() == args.size();
  for (size_t i = 0; same && i < args.size(); ++i) same = KindKey(args[i]) == lastKinds[i];
  if (same) {
    out.assign(lastText);
    return;
  }
  std::vector<std::pair<TVarType, TVarType>> kinds;
  kinds.reserve(args.size());
  // For a string and a by-reference Variant holding an integer this builds "args=2
  // kinds=OleStr;ByRef Variant(Integer)".
  std::string text = "args=" + std::to_string(args.size());
  for (size_t i = 0; i < args.size(); ++i) {
    kinds.push_back(KindKey(args[i]));
    text += (i == 0 ? " kinds=" : ";") + KindOf(kinds.back());
  }
  lastKinds = std::move(kinds);
  lastText = text;
  described = true;
  out.assign(text);
}

void KeepLastException(TServerSession& session, const std::exception& e) {
  session.Values[kLastExceptionKey] = Variant(std::string(e.what()));
}

// Exceptions not derived from std::exception pass through without being kept. A later success does
// not clear the kept text.
TServerMethod Guarded(TServerMethod handler) {
  return [handler = std::move(handler)](TServerCall& call) -> Variant {
    try {
      return handler(call);
    } catch (const std::exception& e) {
      KeepLastException(call.Session, e);
      throw;
    }
  };
}

// The order matters: RegisterServiceSwitches copies whatever GetInfo the table holds when it runs,
// and the loop over unserved names comes last so that Find sees the methods really served.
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
