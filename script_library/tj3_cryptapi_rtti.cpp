#include "script_library/tj3_cryptapi_rtti.h"

#include "documents/script_binding.h"

void TJ3CryptAPIRTTI::Register() { TJ3SessionRTTIRegistrator::Register(); }
