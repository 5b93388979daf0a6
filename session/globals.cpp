/*
 * Sends one reserved name, in any letter case, to the program-wide HTTP time-out and other names
 * to the stored variables.
 */
#include "session/globals.h"

#include "foundation/http_defaults.h"
#include "platform/strfunc.h"

namespace {

bool IsHttpTimeout(const std::string& Name) { return UpperCase(Name) == "DEFAULTHTTPTIMEOUT"; }

}  // namespace

Variant TJ3Globals::V(const std::string& Name) const {
  if (IsHttpTimeout(Name)) return Variant(DefaultHTTPTimeout);
  return FVars.GetValue(Name);
}

void TJ3Globals::SetV(const std::string& Name, const Variant& Value) {
  if (IsHttpTimeout(Name))
    DefaultHTTPTimeout = Value.AsInteger();
  else
    FVars.SetValue(Name, Value);
}

// The reserved name gets no special treatment here, so the time-out keeps its value.
void TJ3Globals::VDelete(const std::string& Name) { FVars.Delete(Name); }
