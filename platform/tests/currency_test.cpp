/*
 * Pins down a fixed-point money type whose Raw integer counts ten-thousandths, so 15000 stands for
 * 1.5. The tests build values from raw units through C, pass them through text, arithmetic and
 * doubles, and mostly compare raw units again, which keeps a conversion error from hiding a wrong
 * result. A result between two units goes to the nearer one, and a tie goes to the even one.
 * Failure is checked in two styles: the Try functions return false and leave their output alone,
 * while the plain functions and the operators throw.
 */
#include "platform/currency.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "platform/exceptions.h"

namespace {

Currency C(int64_t raw) { return Currency::FromRaw(raw); }

// Sets the separator explicitly, so the tests using it do not depend on the separator in the
// global settings.
TFormatSettings Comma() {
  TFormatSettings fs;
  fs.DecimalSeparator = ',';
  return fs;
}

// Trailing zeros go, and the separator goes with them when nothing follows: 15000 gives "1,5" and
// 1000000 gives "100". INT64_MIN is in the table because it has no positive counterpart, so
// formatting or parsing by way of a negated value would overflow there.
TEST(Currency, ExactText) {
  const TFormatSettings fs = Comma();
  struct Case {
    int64_t raw;
    const char* text;
  } cases[] = {
      {15000, "1,5"},
      {-1, "-0,0001"},
      {0, "0"},
      {1000000, "100"},
      {-12345678, "-1234,5678"},
      {10, "0,001"},
      {INT64_MAX, "922337203685477,5807"},
      {INT64_MIN, "-922337203685477,5808"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CurrToStr(C(c.raw), fs), c.text);
    Currency back;
    ASSERT_TRUE(TryStrToCurr(c.text, back, fs)) << c.text;
    EXPECT_EQ(back.Raw, c.raw) << c.text;
  }
  TFormatSettings dot;
  dot.DecimalSeparator = '.';
  EXPECT_EQ(CurrToStr(C(-15000), dot), "-1.5");
  EXPECT_EQ(CurrToStr(C(-15000)), "-1,5");  // the global settings, Russian by default

  // The fixed seed makes a failure repeatable. The random shift spreads the magnitudes, since
  // unshifted 64-bit draws would nearly all be huge and leave small amounts untested.
  std::mt19937_64 rng(3);
  for (int n = 0; n < 1000; ++n) {
    Currency c = C(static_cast<int64_t>(rng()) >> (rng() % 64));
    EXPECT_EQ(StrToCurr(CurrToStr(c, dot), dot), c) << c.Raw;
  }
}

// Rounding looks at the whole decimal text. "1,23455" is a tie and goes up to the even 12346,
// "1,23465" is a tie and stays at 12346, and "1,234650001" lies just above the tie and becomes
// 12347.
TEST(Currency, FromText) {
  const TFormatSettings fs = Comma();
  struct Case {
    const char* text;
    int64_t raw;
  } cases[] = {
      {"  -0,0001 ", -1}, {"+7", 70000},       {",5", 5000},          {"3,", 30000},
      {"1E3", 10000000},  {"1,5e-2", 150},     {"0,00005", 0},        {"0,00015", 2},
      {"1,23455", 12346}, {"1,23465", 12346},  {"1,234650001", 12347}, {"-0,00005", 0},
      {"-0,00015", -2},   {"0,000049", 0},     {"1e-100000", 0},      {"000000000000000000000000001", 10000},
  };
  for (const auto& c : cases) EXPECT_EQ(StrToCurr(c.text, fs).Raw, c.raw) << c.text;
}

TEST(Currency, BadTextRaises) {
  const TFormatSettings fs = Comma();
  // The long numbers sit one unit outside the 64-bit range. "1.5" fails because these settings use
  // a comma, and "1 000" because blanks inside a number are not grouping.
  for (const char* s : {"", "abc", "1.5", "1,2,3", "-", "1e", "1 000", "922337203685477,5808",
                        "-922337203685477,5809", "1E20", "1e100000000", "99999999999999999999"}) {
    Currency c = C(42);
    EXPECT_FALSE(TryStrToCurr(s, c, fs)) << s;
    EXPECT_EQ(c.Raw, 42) << s;
    EXPECT_THROW(StrToCurr(s, fs), EConvertError) << s;
  }
  try {
    StrToCurr("1.5", fs);
    // Ends the test when nothing was thrown; without it a missing exception would pass unnoticed.
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "'1.5' is not a valid floating point value");
  }
}

// In raw units a product is a × b / 10000 and a quotient is a × 10000 / b, rounded once at the
// end. For 10001 × 10001 that is 100020001 / 10000 = 10002.0001, so 10002.
TEST(Currency, MultiplyAndDivideRoundHalfToEven) {
  struct Case {
    int64_t a, b, product, quotient;
  } cases[] = {
      // 0.0001 × 0.5 = 0.00005 → 0; 0.0001 / 0.5 = 0.0002
      {1, 5000, 0, 2},
      // 0.0003 × 0.5 = 0.00015 → 0.0002; 0.0003 / 2 = 0.00015 → 0.0002
      {3, 5000, 2, 6},
      {-3, 5000, -2, -6},
      // 1 / 3 and 2 / 3
      {10000, 30000, 10000 * 3, 3333},
      {20000, 30000, 20000 * 3, 6667},
      // 0.0005 × 0.0001: far below the unit
      {5, 1, 0, 50000},
      // 1.0001 × 1.0001 = 1.00020001 → 1.0002
      {10001, 10001, 10002, 10000},
  };
  for (const auto& c : cases) {
    EXPECT_EQ((C(c.a) * C(c.b)).Raw, c.product) << c.a << " * " << c.b;
    EXPECT_EQ((C(c.a) / C(c.b)).Raw, c.quotient) << c.a << " / " << c.b;
  }
  EXPECT_EQ((C(3) / 2).Raw, 2);   // 0.00015 → 0.0002
  EXPECT_EQ((C(5) / 2).Raw, 2);   // 0.00025 → 0.0002
  EXPECT_EQ((C(-5) / 2).Raw, -2);
  EXPECT_EQ((C(1) * 0.5).Raw, 0);
  EXPECT_EQ((C(3) * 0.5).Raw, 2);
  EXPECT_EQ((C(10000) / 4.0).Raw, 2500);
  // Exact even where an extended-precision product would lose digits.
  EXPECT_EQ(MaxCurrency * C(10000), MaxCurrency);
  // The intermediate value is INT64_MAX × 10000, far beyond 64 bits, although the final result
  // fits.
  EXPECT_EQ((MaxCurrency / C(10000)), MaxCurrency);
}

TEST(Currency, MixingAndCompoundAssignment) {
  Currency c = C(15000);
  // A plain integer operand means whole currency units, not raw ones: 15000 + 1 gives 25000, not
  // 15001.
  EXPECT_EQ((c + 1).Raw, 25000);
  EXPECT_EQ((2 - c).Raw, 5000);
  EXPECT_EQ((3 * c).Raw, 45000);
  EXPECT_EQ((c * int64_t{-2}).Raw, -30000);
  EXPECT_EQ((c / 3).Raw, 5000);
  c += C(1);
  c -= 1;
  c *= 2;
  c /= 4.0;
  EXPECT_EQ(c.Raw, 2500);  // (1.5 + 0.0001 - 1) × 2 / 4 = 0.25005, a tie: to even
  EXPECT_LT(C(-1), C(0));
  EXPECT_EQ(-C(5), C(-5));
  // This is the largest magnitude of whole units that fits. One more would need
  // 9223372036854780000 raw units, above the limit of 9223372036854775807.
  EXPECT_EQ(Currency::FromInt64(-922337203685477), C(-9223372036854770000));
  EXPECT_THROW(Currency::FromInt64(922337203685478), EInvalidOp);
}

TEST(Currency, OverflowAndDivisionByZero) {
  EXPECT_THROW(MaxCurrency + C(1), EInvalidOp);
  EXPECT_THROW(MinCurrency - C(1), EInvalidOp);
  // The positive counterpart of the minimum is one unit above the maximum.
  EXPECT_THROW(-MinCurrency, EInvalidOp);
  EXPECT_THROW(MaxCurrency * C(20000), EInvalidOp);
  EXPECT_THROW(MaxCurrency * 2, EInvalidOp);
  EXPECT_THROW(MaxCurrency * 1.5, EInvalidOp);
  EXPECT_THROW(MaxCurrency / C(1), EInvalidOp);
  EXPECT_THROW(C(1) * std::nan(""), EInvalidOp);
  // The dividend decides the exception type: a nonzero amount over zero raises EZeroDivide, while
  // zero over zero raises EInvalidOp, as overflow and NaN do.
  EXPECT_THROW(C(1) / C(0), EZeroDivide);
  EXPECT_THROW(C(1) / 0, EZeroDivide);
  EXPECT_THROW(C(1) / 0.0, EZeroDivide);
  EXPECT_THROW(C(0) / C(0), EInvalidOp);
  try {
    MaxCurrency + C(1);
    FAIL();
  } catch (const EInvalidOp& e) {
    EXPECT_EQ(e.Message(), "Invalid floating point operation");
  }
  EXPECT_EQ((MaxCurrency - MaxCurrency).Raw, 0);
  EXPECT_EQ((MinCurrency + MaxCurrency).Raw, -1);
}

TEST(Currency, Doubles) {
  EXPECT_EQ(FloatToCurr(1.5).Raw, 15000);
  EXPECT_EQ(FloatToCurr(-0.1).Raw, -1000);
  EXPECT_EQ(FloatToCurr(922337203685477.5).Raw, 9223372036854775000);
  EXPECT_EQ(FloatToCurr(-922337203685477.5).Raw, -9223372036854775000);
  Currency c = C(7);
  // Doubles of this size are 0.125 apart, so no double lies between the last accepted value and
  // this one, which would need 9223372036854776250 raw units.
  EXPECT_FALSE(TryFloatToCurr(922337203685477.625, c));  // the next double up
  EXPECT_FALSE(TryFloatToCurr(1e20, c));
  EXPECT_FALSE(TryFloatToCurr(std::nan(""), c));
  EXPECT_FALSE(TryFloatToCurr(std::numeric_limits<double>::infinity(), c));
  EXPECT_EQ(c.Raw, 7);
  EXPECT_THROW(FloatToCurr(1e20), EConvertError);
  EXPECT_THROW(FloatToCurr(-std::numeric_limits<double>::infinity()), EConvertError);
  // The value as the platform's Format "%g" shows it.
  for (auto [value, text] : {std::pair{1e20, "'1E020' is not a valid currency value"},
                             {-1.5e15, "'-1,5E015' is not a valid currency value"},
                             {std::nan(""), "'NAN' is not a valid currency value"}}) {
    try {
      FloatToCurr(value);
      // A non-fatal failure, so the remaining values are still tried.
      ADD_FAILURE() << text;
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), text);
    }
  }

  // Exact comparison is meant: the conversion must land on the same double as the literal, with no
  // error in the last bit.
  EXPECT_EQ(CurrToFloat(C(1000)), 0.1);
  EXPECT_EQ(CurrToFloat(C(-1)), -0.0001);
  EXPECT_EQ(CurrToFloat(MaxCurrency), 922337203685477.5807);
}

}  // namespace
