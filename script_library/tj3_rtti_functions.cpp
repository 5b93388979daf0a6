// The global functions of the core registrator: the ISO conversions and the
// checksums (step 2), and every other global function (step 6).
// Not built yet: the functions themselves; they go here or into further
// tj3_rtti_functions_*.cpp files. Until then each step holds only the value
// items it must register in its place.
#include "documents/script_binding.h"
#include "script_library/tj3_rtti.h"

void TJ3RTTI::RegisterConversionsAndChecksums(TJ3Binding&) {}

void TJ3RTTI::RegisterGlobalFunctions(TJ3Binding& B) {
  // The order of the full step: ... BOW, EOW, December4000, TDatePartFormat,
  // DateToWords, ... GetContextInfoItem's type TContexInfoItem before it, ...
  // TDecimalRoundingCtrl before DecimalRound, ... S_ClearLock, TAttType,
  // TJ3Globals, S_SQLServerType, ... StringsToText, TextToStrings,
  // THashAlgorithm, HashString, HashFile, HashStream.
  RegisterDatePartFormat(B);
  RegisterContexInfoItem(B);
  RegisterDecimalRoundingCtrl(B);
  RegisterAttType(B);
  RegisterJ3Globals(B);
  RegisterHashAlgorithm(B);
}
