/*
 * Turns a client's late-bound calls into runs of the methods in the shared table. GetIDsOfNames
 * resolves a name, and in name mode also remembers it for the Invoke that follows; Invoke finds
 * the method, checks the login, runs it and journals the outcome. Exceptions from the check or the
 * method become a dispatch error with a description.
 */
#include "appserver/server_object.h"

#include <deque>
#include <string>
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
  TServerContext& ctx = FSession.Context;
  TLookup& last = FLookup;
  if (!FLookedUp || last.Wide != names[0] || last.Methods != ctx.Methods.Count()) {
    // Dropped while the entry is refilled, so an exception midway cannot leave a half-filled one
    // in use.
    FLookedUp = false;
    last.Name = WideToAnsi(names[0]);
    last.Id = ctx.Methods.DispIdOf(last.Name);
    // For table identifier 7 the text is "id=7", or "id=2" in name mode; last.Id stays 7 either
    // way.
    last.Result = last.Id < 0 ? "unknown" : "id=" + std::to_string(ctx.Options.NameMode ? kNameModeDispId : last.Id);
    last.Wide = names[0];
    last.Methods = ctx.Methods.Count();
    FLookedUp = true;
  }
  int32_t status = S_OK;
  if (last.Id < 0) {
    status = DISP_E_UNKNOWNNAME;
  } else {
    ids[0] = last.Id;
    if (ctx.Options.NameMode) {
      // Set on remembered lookups too, since Invoke relies on it; an unknown name leaves the
      // earlier one in place.
      FLastName = last.Name;
      ids[0] = kNameModeDispId;
    }
  }
  FSession.LastLookup = last.Name;
  FSession.LastLookupResult = last.Result;
  return status;
}

int32_t TAppServerObject::Invoke(TDispId dispId, uint16_t flags, std::vector<Variant>& args,
                                 const std::vector<TDispId>& namedArgs, Variant* result,
                                 TDispExcepInfo* excepInfo) {
  TServerContext& ctx = FSession.Context;
  std::string name;
  const TServerMethod* method = nullptr;
  // In classic mode identifier 2 is an ordinary table identifier and takes the other branch.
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
  // The description goes into memory kept by the thread for each depth of
  // calls (a method may run a call of its own before it ends).
  thread_local std::deque<std::string> details;
  thread_local size_t depth = 0;
  // An outer call uses details[0] and a call made inside it details[1]. Growing a deque at its end
  // keeps references to its elements valid, so the outer detail survives.
  if (details.size() <= depth) details.emplace_back();
  std::string& detail = details[depth];
  struct Depth {
    size_t& Level;
    explicit Depth(size_t& level) : Level(level) { ++Level; }
    ~Depth() { --Level; }
  } nested(depth);
  DescribeCallArgs(args, detail);
  try {
    // Inside the try, so an exception here is answered like a method's own and the method does not
    // run.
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
  ctx.Journal.Record(FSession.Id, "invoke", name, detail);
  return S_OK;
}
