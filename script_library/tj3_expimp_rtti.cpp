#include "script_library/tj3_expimp_rtti.h"

#include "documents/script_binding.h"

void TJ3ExpImpRTTI::Register() { TJ3SessionRTTIRegistrator::Register(); }
