/*
 * Checks DecimalRound over its modes, the absorbing of a double's representation error, and values
 * that must pass through unchanged. The error argument is relative and decides whether a value
 * near the middle counts as a half, so the same number can round differently with another
 * tolerance.
 */
#include "foundation/decimal_rounding.h"

#include <gtest/gtest.h>

#include "platform/exceptions.h"

#include <bit>
#include <cmath>
#include <limits>

TEST(DecimalRound, ModesTable) {
  const double e = kDoubleMaxRelErr;
  EXPECT_EQ(std::bit_cast<uint64_t>(e), 0x3CC3C0000001E5EDull);
  // With -2.5 the modes part: HalfUp goes away from zero, HalfDown towards it, HalfPos up, HalfNeg
  // down, HalfEven to -2. With tolerance 0, HalfUp gives -2. Negative digits round left of the
  // point.
  struct { Extended value; int digits; double err; TDecimalRoundingCtrl mode; Extended want; } cases[] = {
      {-2.5L, 0, e, drHalfUp, -3}, {-2.5L, 0, e, drHalfDown, -2}, {-2.5L, 0, e, drHalfPos, -2},
      {-2.5L, 0, e, drHalfNeg, -3}, {-2.5L, 0, e, drHalfEven, -2}, {-2.5L, 0, 0, drHalfUp, -2},
      {3.5L, 0, e, drHalfEven, 4}, {1234.5L, -2, e, drHalfUp, 1200}, {1250, -2, e, drHalfUp, 1300},
      {2.71L, 1, e, drRndNeg, 2.7L}, {2.71L, 1, e, drRndPos, 2.8L},
      {-2.71L, 1, e, drRndDown, -2.7L}, {-2.71L, 1, e, drRndUp, -2.8L},
      {2.5L, 0, e, drNone, 2.5L},
  };
  for (auto& c : cases) {
    Extended got = DecimalRound(c.value, c.digits, c.err, c.mode);
    EXPECT_NEAR(double(got), double(c.want), 1e-12)
        << double(c.value) << " digits " << c.digits << " mode " << c.mode;
  }
}

TEST(DecimalRound, DoubleRepresentationErrorAbsorbed) {
  // The double nearest 2.675 lies slightly below it; both modes still treat it as a half and part
  // to 2.68 and 2.67.
  EXPECT_NEAR(double(DecimalRoundDouble(2.675, 2, drHalfUp)), 2.68, 1e-12);
  EXPECT_NEAR(double(DecimalRoundDouble(2.675, 2, drHalfDown)), 2.67, 1e-12);
}

TEST(DecimalRound, SpecialValuesUnchanged) {
  Extended nan = std::numeric_limits<Extended>::quiet_NaN();
  Extended inf = std::numeric_limits<Extended>::infinity();
  EXPECT_TRUE(IsNanOrInf(nan));
  EXPECT_TRUE(IsNanOrInf(inf));
  EXPECT_FALSE(IsNanOrInf(1.0L));
  EXPECT_TRUE(std::isnan(DecimalRound(nan, 2, 0, drHalfUp)));
  EXPECT_TRUE(std::isnan(DecimalRound(nan, 2, 0, drNone)));
  EXPECT_EQ(DecimalRound(inf, 2, 0, drHalfUp), inf);
  EXPECT_EQ(DecimalRound(1e30L, 2, 0, drHalfUp), 1e30L);  // beyond the 64-bit range
}
