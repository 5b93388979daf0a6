#include "script_library/tj3_dbf_rtti.h"

#include "documents/script_binding.h"

void TJ3DbfRTTI::Register() { TJ3SessionRTTIRegistrator::Register(); }
