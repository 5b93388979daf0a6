#include "script_library/tj3_filesystem_rtti.h"

#include "documents/script_binding.h"

void TJ3FileSystemRTTI::Register() { TJ3SessionRTTIRegistrator::Register(); }
