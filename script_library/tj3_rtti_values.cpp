// The core registrator's value items: RaiseLastOSError and TRect (step 1),
// the types and access constants (step 3), the dictionaries, the byte
// buffer and the request/response entities (step 5), and the types and
// TJ3Globals that step 6 places among its functions.
#include "documents/script_binding.h"
#include "script_library/tj3_rtti.h"

void TJ3RTTI::RegisterOSErrorAndRect(TJ3Binding&) {}
void TJ3RTTI::RegisterTypesAndConstants(TJ3Binding&) {}
void TJ3RTTI::RegisterValueClasses(TJ3Binding&) {}
void TJ3RTTI::RegisterDatePartFormat(TJ3Binding&) {}
void TJ3RTTI::RegisterContexInfoItem(TJ3Binding&) {}
void TJ3RTTI::RegisterDecimalRoundingCtrl(TJ3Binding&) {}
void TJ3RTTI::RegisterAttType(TJ3Binding&) {}
void TJ3RTTI::RegisterJ3Globals(TJ3Binding&) {}
void TJ3RTTI::RegisterHashAlgorithm(TJ3Binding&) {}

const uint8_t* DataObjectBytes(const Variant&, Integer) { return nullptr; }
