/*
 * Converts between parallel name and value arrays and arrays of [name, value] pairs:
 * BuildParamArray makes the pairs, MapOutParams looks values up in them. Both build the result in
 * a local and move it to the output last. A failure midway therefore leaves Pairs as it was, and
 * Values Null.
 */
#include "session/param_arrays.h"

#include "platform/bcd.h"
#include "platform/exceptions.h"
#include "platform/format_settings.h"
#include "platform/text.h"

void BuildParamArray(const Variant& Names, const Variant& Values, Variant& Pairs) {
  if (!VarIsArray(Names) || !VarIsArray(Values)) return;
  const int32_t low = VarArrayLowBound(Names, 1);
  const int32_t high = VarArrayHighBound(Names, 1);
  if (low != VarArrayLowBound(Values, 1) || high != VarArrayHighBound(Values, 1))
    throw Exception(RU("Массивы имен и значений параметров различны."));
  // Names with bounds 1 to 3 give pairs 0 to 2.
  Variant pairs = VarArrayCreate({0, high - low}, varVariant);
  for (int32_t i = low; i <= high; ++i) {
    Variant value = VarArrayGet(Values, {i});
    // Decimals travel as text in the exchange format ("." as separator),
    // whatever the user's settings.
    if ((VarType(value) & varTypeMask) == varFMTBcd)
      value = BcdToStr(value.AsBcd(), InvariantFormatSettings());
    VarArrayPut(pairs, VarArrayOf({VarArrayGet(Names, {i}), value}), {i - low});
  }
  Pairs = std::move(pairs);
}

void MapOutParams(const Variant& Names, const Variant& Pairs, Variant& Values) {
  // Cleared before Names and Pairs are read, so Values must not be the same Variant as either.
  Values = Null();
  if (!VarIsArray(Names) || !VarIsArray(Pairs)) return;
  const int32_t low = VarArrayLowBound(Names, 1);
  const int32_t high = VarArrayHighBound(Names, 1);
  const int32_t pairLow = VarArrayLowBound(Pairs, 1);
  const int32_t pairHigh = VarArrayHighBound(Pairs, 1);
  Variant values = VarArrayCreate({low, high}, varVariant);
  for (int32_t k = low; k <= high; ++k) {
    const Variant name = VarArrayGet(Names, {k});
    for (int32_t j = pairLow; j <= pairHigh; ++j) {
      const Variant pair = VarArrayGet(Pairs, {j});
      // The scan goes on after a match, which is what makes the last pair of a name win.
      if (VarCompare(VarArrayGet(pair, {0}), name, opCmpEq))
        VarArrayPut(values, VarArrayGet(pair, {1}), {k});
    }
  }
  Values = std::move(values);
}
