#pragma once
// TJ3Globals: the session's store of script variables, published to
// scripts as "J3Globals". The name "DEFAULTHTTPTIMEOUT" (any letter case)
// is the program's default HTTP time-out rather than a stored variable.
#include <string>

#include "platform/variant.h"
#include "session/shared_vars.h"

class TJ3Globals : public TObject {
  ZARVO_CLASS(TJ3Globals, TObject)
  TJ3Globals() = default;

  // The value of Name; Null when it was never set.
  Variant V(const std::string& Name) const;
  // A time-out value must convert to an integer (else EVariantTypeCastError).
  void SetV(const std::string& Name, const Variant& Value);
  void VDelete(const std::string& Name);

 private:
  TSharedVars FVars;
};
