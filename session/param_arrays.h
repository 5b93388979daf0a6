#pragma once
// Between the script convention of parallel name and value arrays and the
// wire convention of parameter pairs: a 0-based array of [name, value]
// arrays.
#include "platform/variant.h"

// Pairs := one [Names[i], Values[i]] per index, from 0. Decimal (FMTBcd)
// values travel as their text. When either argument is no array, Pairs is
// left as it is; arrays with other bounds raise "Массивы имен и значений
// параметров различны.".
void BuildParamArray(const Variant& Names, const Variant& Values, Variant& Pairs);

// Values := Null, or when both are arrays an array with the bounds of Names
// holding, for each name, the value of the last pair of that name (Variant
// equality); names without a pair stay Empty, pairs of other names are
// ignored.
void MapOutParams(const Variant& Names, const Variant& Pairs, Variant& Values);
