// The core registrator's server-facing classes (step 4): J3SessionComObject,
// the log, the connection parameters, document definitions, the session,
// J3Session and the client dataset classes.
#include "documents/script_binding.h"
#include "script_library/tj3_rtti.h"

void TJ3RTTI::RegisterSessionClasses(TJ3Binding&) {}
