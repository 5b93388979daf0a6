#include "script_library/tj3_http_rtti.h"

#include "documents/script_binding.h"

void TJ3HttpRTTI::Register() { TJ3SessionRTTIRegistrator::Register(); }
