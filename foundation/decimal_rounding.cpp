/*
 * Rounds by scaling the value so that the wanted digit becomes the units digit, shifting it by a
 * small tolerance, taking the nearest integer and scaling back. The modes differ only in the
 * direction of the shift and in whether they work on the magnitude or the signed value.
 */
#include "foundation/decimal_rounding.h"

#include <cfenv>
#include <cmath>
#include <cstring>

bool IsNanOrInf(Extended Value) {
  // All 15 exponent bits set and a non-zero mantissa (the explicit integer
  // bit of an infinity counts as mantissa).
  unsigned char bytes[sizeof(Extended)];
  std::memcpy(bytes, &Value, sizeof bytes);
  uint64_t mantissa;
  std::memcpy(&mantissa, bytes, 8);
  // The two bytes after the mantissa hold sign and exponent; the mask drops the sign.
  uint16_t exponent = uint16_t((bytes[8] | bytes[9] << 8) & 0x7FFF);
  return exponent == 0x7FFF && mantissa != 0;
}

namespace {

// Nearest 64-bit integer, a tie to the even neighbour; false out of range.
bool RoundEven(Extended y, Extended& out) {
  // Written as a negated range test so that NaN is refused as well.
  if (!(y > -9223372036854775808.0L && y < 9223372036854775808.0L)) return false;
  Extended r = std::nearbyint(y);  // the default rounding mode: ties to even
  out = r;
  return true;
}

}  // namespace

Extended DecimalRound(Extended Value, int32_t NDFD, double MaxRelErr, TDecimalRoundingCtrl Ctrl) {
  if (IsNanOrInf(Value) || Ctrl == drNone) return Value;
  Extended P = 1;
  for (int32_t i = NDFD < 0 ? -int64_t(NDFD) : NDFD; i > 0; --i) P *= 10;
  Extended X, E;
  if (NDFD >= 0) {
    X = Value * P;
    // The tolerance is scaled like the value: 2.675 to two digits gives X just below 267.5, and
    // adding E lifts it over the tie to 268.
    E = std::fabs(Value * MaxRelErr) * P;
  } else {
    X = Value / P;
    E = std::fabs(Value * MaxRelErr) / P;
  }
  Extended I = 0;
  bool ok = true;
  switch (Ctrl) {
    case drHalfEven:
      // A tie such as 2.5 less E gives 2, which is even and stays. 3.5 less E gives 3, which is
      // odd, so X + E is rounded instead and gives 4.
      ok = RoundEven(X - E, I);
      if (ok && std::fmod(I, 2.0L) != 0) ok = RoundEven(X + E, I);
      break;
    case drHalfPos: ok = RoundEven(X + E, I); break;
    case drHalfNeg: ok = RoundEven(X - E, I); break;
    case drHalfDown: ok = RoundEven(std::fabs(X) - E, I); break;
    case drHalfUp: ok = RoundEven(std::fabs(X) + E, I); break;
    // Shifting by almost a half turns rounding to nearest into rounding toward one side: 2.7
    // becomes 2.2 and gives 2, -2.3 becomes -2.8 and gives -3.
    case drRndNeg: ok = RoundEven(X + (E - 0.5L), I); break;
    case drRndPos: ok = RoundEven(X - (E - 0.5L), I); break;
    case drRndDown: ok = RoundEven(std::fabs(X) + (E - 0.5L), I); break;
    case drRndUp: ok = RoundEven(std::fabs(X) - (E - 0.5L), I); break;
    default: ok = RoundEven(X, I); break;
  }
  if (!ok) return Value;
  Extended result = NDFD >= 0 ? I / P : I * P;
  switch (Ctrl) {
    // These modes rounded the magnitude, so the sign is put back here.
    case drHalfDown: case drHalfUp: case drRndDown: case drRndUp:
      if (Value < 0) result = -result;
      break;
    default: break;
  }
  return result;
}

Extended DecimalRoundDouble(double Value, int32_t NDFD, TDecimalRoundingCtrl Ctrl) {
  return DecimalRound(Value, NDFD, kDoubleMaxRelErr, Ctrl);
}
