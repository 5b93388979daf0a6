#include "script_library/tj3_regex_rtti.h"

#include "documents/script_binding.h"

void TJ3RegExRTTI::Register() { TJ3SessionRTTIRegistrator::Register(); }
