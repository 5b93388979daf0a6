#pragma once
// Rounding of binary floating-point values to decimal digits, with a
// tolerance that absorbs the representation error of decimal fractions (so
// 2.675, held as slightly less, still rounds half up to 2.68). The arithmetic
// is done in 80-bit extended precision.
#include <cstdint>

using Extended = long double;

enum TDecimalRoundingCtrl {
  drNone, drHalfEven, drHalfPos, drHalfNeg, drHalfDown, drHalfUp,
  drRndNeg, drRndPos, drRndDown, drRndUp
};

// The relative error of a double: the double with bit pattern 0x3CC3C0000001E5ED.
inline constexpr double kDoubleMaxRelErr = 5.481726184209375e-16;

// NDFD is the number of decimal fraction digits; negative values round to
// tens, hundreds and so on. NaN, infinity, drNone, and a scaled value beyond
// the 64-bit integer range come back unchanged.
Extended DecimalRound(Extended Value, int32_t NDFD, double MaxRelErr, TDecimalRoundingCtrl Ctrl = drHalfUp);
Extended DecimalRoundDouble(double Value, int32_t NDFD, TDecimalRoundingCtrl Ctrl = drHalfUp);
bool IsNanOrInf(Extended Value);
