/*
 * Adds the core script library to a session by running six steps on one binding, in fixed order.
 */
#include "script_library/tj3_rtti.h"

#include "documents/script_binding.h"

void TJ3RTTI::Register() {
  TJ3SessionRTTIRegistrator::Register();
  TJ3Binding b(*ScriptOf(Session()));
  RegisterOSErrorAndRect(b);
  RegisterConversionsAndChecksums(b);
  RegisterTypesAndConstants(b);
  RegisterSessionClasses(b);
  RegisterValueClasses(b);
  RegisterGlobalFunctions(b);
}
