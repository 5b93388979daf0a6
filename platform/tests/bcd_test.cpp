/*
 * Checks the decimal record TBcd in its stored bytes, its text and number conversions, its
 * arithmetic and its printed formats. Values usually enter through Dot and come back through Text,
 * which drops trailing zeros, so checks of the stored scale use BcdScale or ExpectBytes instead.
 * Record sets the fields directly and so can also build records that the parser would refuse. The
 * random tests use fixed seeds, so a failure repeats, and judge the results by a second route: the
 * value's own text, the currency parser or 128-bit integers.
 */
#include "platform/bcd.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>

#include "platform/currency.h"
#include "platform/exceptions.h"

namespace {

// Names the separator explicitly, so the dotted literals below do not depend on the global format
// settings. Bad text raises, as it does in StrToBcd.
TBcd Dot(const std::string& s) { return StrToBcd(s, '.'); }
std::string Text(const TBcd& b) { return BcdToStr(b, '.'); }

// In ssp, 0x80 is the sign, 0x40 marks a special value and the low bits hold the scale, so 0x82 is
// a negative with two decimals. Digits go two to a byte, high nibble first. Bytes not listed keep
// what default construction gives them, and the byte comparisons need that to be zero.
TBcd Record(uint8_t precision, uint8_t ssp, std::initializer_list<uint8_t> fraction) {
  TBcd b;
  b.Precision = precision;
  b.SignSpecialPlaces = ssp;
  size_t i = 0;
  for (uint8_t v : fraction) b.Fraction[i++] = v;
  return b;
}

// Stricter than BcdCompare: 1.5 and 1.50 are equal in value but differ here in precision and
// scale. Nibbles past the precision count too, so results must leave them zero.
void ExpectBytes(const TBcd& actual, const TBcd& expected) {
  EXPECT_EQ(0, std::memcmp(&actual, &expected, sizeof(TBcd)))
      << "precision " << int(actual.Precision) << " ssp " << int(actual.SignSpecialPlaces);
}

// Catches E and its descendants only; an exception of another type escapes and fails the calling
// test. The marker text for "nothing was thrown" makes the caller's comparison fail with a
// readable message.
template <class E>
std::string MessageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const E& e) {
    return e.Message();
  }
  return "<no exception>";
}

TEST(Bcd, ThirtyTwoDigitsRoundTripByteForByte) {
  const std::string text = "1234567890123456.7890123456789012";
  TBcd b = Dot(text);
  ExpectBytes(b, Record(32, 16, {0x12, 0x34, 0x56, 0x78, 0x90, 0x12, 0x34, 0x56, 0x78, 0x90, 0x12, 0x34,
                                 0x56, 0x78, 0x90, 0x12}));
  EXPECT_EQ(Text(b), text);

  TBcd n = Dot("-" + text);
  // The sign shares a byte with the scale, and the digits are stored as a magnitude, so negating a
  // value must leave Fraction untouched.
  EXPECT_EQ(n.SignSpecialPlaces, 0x80 | 16);
  EXPECT_EQ(0, std::memcmp(n.Fraction, b.Fraction, sizeof b.Fraction));
  EXPECT_EQ(Text(n), "-" + text);
}

TEST(Bcd, LayoutOfSmallValues) {
  // Three digits fill one and a half bytes: they start at the first nibble, and the unused last
  // nibble is zero.
  ExpectBytes(Dot("12.5"), Record(3, 1, {0x12, 0x50}));
  ExpectBytes(Dot("-0.05"), Record(2, 0x82, {0x05}));  // no integer digit below 1
  ExpectBytes(Dot("1.50"), Record(3, 2, {0x15, 0x00}));  // the text's scale is kept
  ExpectBytes(Dot("0"), Record(1, 0, {}));
  ExpectBytes(Dot("-0.00"), Record(2, 2, {}));  // zero is never negative
  ExpectBytes(IntegerToBcd(-7), Record(1, 0x80, {0x70}));
}

TEST(Bcd, TextWithEitherSeparator) {
  struct Case {
    const char* in;
    char sep;
    const char* out;  // printed with the same separator
  } cases[] = {
      {"0", '.', "0"},
      {"-0", ',', "0"},
      {"  12,5 ", ',', "12,5"},
      {"+000123.4500", '.', "123.45"},
      {"-.5", '.', "-0.5"},
      {"7.", '.', "7"},
      {"1e3", '.', "1000"},
      {"1,5E-3", ',', "0,0015"},
      {"-2.5e+1", '.', "-25"},
      {"0.000000000000000000000000000001", '.', "0.000000000000000000000000000001"},
  };
  // Printing uses the separator the text was read with. The expected texts also show that leading
  // zeros, a plus sign and trailing fraction zeros are not printed, and that an exponent is
  // expanded into plain digits.
  for (const auto& c : cases) {
    TBcd b;
    ASSERT_TRUE(TryStrToBcd(c.in, b, c.sep)) << c.in;
    EXPECT_EQ(BcdToStr(b, c.sep), c.out) << c.in;
  }
  TFormatSettings fs;
  fs.DecimalSeparator = ',';
  EXPECT_EQ(BcdToStr(StrToBcd("3,25", fs), fs), "3,25");
  EXPECT_EQ(BcdToStr(StrToBcd("3,25", fs), '.'), "3.25");
  // Without an argument: the global settings, Russian by default.
  EXPECT_EQ(BcdToStr(StrToBcd("-3,25")), "-3,25");
  // The global separator here is the comma, so a dot is an error and not an alternative decimal
  // point.
  EXPECT_THROW(StrToBcd("3.25"), EBcdException);
}

TEST(Bcd, BadTextRaises) {
  // With '.' as separator "1,5" is refused, so the comma is not skipped as a thousand separator.
  // An exponent mark needs digits both before and after it.
  for (const char* s : {"", " ", "abc", "1.2.3", "1,5", "+", "-", "1e", "1e+", "--1", "1 2", "0x10", "1.5x", "e5"}) {
    TBcd b = Dot("9");
    EXPECT_FALSE(TryStrToBcd(s, b, '.')) << s;
    EXPECT_EQ(Text(b), "9") << "left unchanged: " << s;
    EXPECT_THROW(Dot(s), EBcdException) << s;
  }
  EXPECT_EQ(MessageOf<EBcdException>([] { Dot("abc"); }), "abc is not a valid BCD value");
}

TEST(Bcd, SixtyFourDigitLimit) {
  const std::string max64(64, '9');
  EXPECT_EQ(Text(Dot(max64)), max64);
  EXPECT_EQ(MessageOf<EBcdOverflowException>([&] { Dot(max64 + "0"); }), "BCD overflow");
  EXPECT_THROW(Dot("1e64"), EBcdOverflowException);
  // This exponent does not fit a 32-bit integer, so the parser must not let it wrap round into a
  // small, acceptable one.
  EXPECT_THROW(Dot("1e999999999999"), EBcdOverflowException);
  TBcd b;
  // The Try form reports overflow by its result, where StrToBcd raises for the same text.
  EXPECT_FALSE(TryStrToBcd(max64 + "0", b, '.'));

  // Fraction digits beyond the capacity are rounded off, not refused.
  TBcd f = Dot("0." + std::string(70, '6'));
  // A scale goes up to 63, so 70 sixes are cut to 63 places and the last one is rounded up to 7.
  // In the next case the carry runs through all the nines into the integer digit and gives 2.
  EXPECT_EQ(f.Precision, 63);
  EXPECT_EQ(BcdScale(f), 63);
  EXPECT_EQ(Text(f), "0." + std::string(62, '6') + "7");
  EXPECT_EQ(Text(Dot("1." + std::string(70, '9'))), "2");
  EXPECT_EQ(Text(Dot("1e-100000")), "0");
}

TEST(Bcd, CompareAcrossScalesAndSigns) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  } cases[] = {
      {"1.5", "1.50000", 0}, {"10", "9.999", 1},  {"-10", "-9.999", -1}, {"-1", "0.5", -1},
      {"0.001", "0", 1},     {"-0.001", "0", -1}, {"0.00", "0", 0},      {"123", "123.0001", -1},
      {"0.1", "0.09", 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BcdCompare(Dot(c.a), Dot(c.b)), c.expected) << c.a << " vs " << c.b;
    // Swapping the operands must flip the sign of the result, which catches a comparison that
    // handles only one side's scale or sign correctly.
    EXPECT_EQ(BcdCompare(Dot(c.b), Dot(c.a)), -c.expected) << c.b << " vs " << c.a;
  }
  EXPECT_EQ(BcdCompare(NullBcd, Dot("0.000")), 0);
  EXPECT_EQ(BcdCompare(Record(2, 0x80, {}), NullBcd), 0);  // a signed zero is zero
  TBcd padded;
  // At 20 digits and 6 places 12.5 is stored with twelve leading zeros and five extra decimals, so
  // the comparison has to align on the decimal point and not on the first nibble.
  NormalizeBcd(Dot("12.5"), padded, 20, 6);
  EXPECT_EQ(BcdCompare(padded, Dot("12.5")), 0);
}

TEST(Bcd, MalformedRecordsRaise) {
  const TBcd bad[] = {
      Record(65, 0, {}),          // precision beyond 64
      Record(2, 3, {0x12}),       // scale beyond precision
      Record(2, 0, {0x1A}),       // not a decimal digit
      Record(2, 0x40, {0x12}),    // special value
      Record(0, 2, {}),           // no digits but a scale
  };
  for (const TBcd& b : bad) {
    // Printing, comparing and converting must each validate the record, since a caller may hand a
    // raw record to any one of them first.
    EXPECT_THROW(BcdToStr(b), EBcdException);
    EXPECT_THROW(BcdCompare(b, NullBcd), EBcdException);
    EXPECT_THROW(BcdToDouble(b), EBcdException);
  }
  // Nibbles past the precision are not part of the value.
  EXPECT_EQ(Text(Record(1, 0, {0x5F, 0xFF})), "5");
  EXPECT_EQ(Text(NullBcd), "0");
}

// Records read from data packets are outside input: any 34 bytes either give
// a value that survives its own text, or a clear error.
TEST(Bcd, ArbitraryRecordsAreValuesOrErrors) {
  std::mt19937 rng(20261218);
  int valid = 0;
  for (int n = 0; n < 3000; ++n) {
    TBcd b;
    auto* bytes = reinterpret_cast<uint8_t*>(&b);
    for (size_t i = 0; i < sizeof b; ++i) bytes[i] = static_cast<uint8_t>(rng());
    if (n % 2) {  // half of them plausible: small precision, decimal nibbles
      // The range 0..65 deliberately includes one precision above the limit. Clearing 0x40 on the
      // next line removes the special-value bit but keeps a random sign and scale, so scales
      // beyond the precision still occur.
      b.Precision = static_cast<uint8_t>(rng() % 66);
      b.SignSpecialPlaces &= 0xBF;
      for (auto& f : b.Fraction) f = static_cast<uint8_t>((rng() % 10) << 4 | (rng() % 10));
    }
    try {
      std::string text = Text(b);
      ++valid;
      EXPECT_EQ(BcdCompare(Dot(text), b), 0) << text;
    } catch (const EBcdException&) {
    }
  }
  // Guards against a loop that passes because nearly all records are refused. About half of the
  // 1500 plausible records have a scale within their precision, which gives roughly 750 valid
  // ones.
  EXPECT_GT(valid, 500);
}

TEST(Bcd, Doubles) {
  EXPECT_EQ(Text(DoubleToBcd(0.1)), "0.1");
  EXPECT_EQ(Text(DoubleToBcd(0.1 + 0.2)), "0.3");  // 15 significant digits, as shown
  EXPECT_EQ(Text(DoubleToBcd(-2.5)), "-2.5");
  EXPECT_EQ(Text(DoubleToBcd(1e20)), "100000000000000000000");
  // The digits after the fifteenth are rounded away and replaced by zeros, so the 18-digit input
  // ends in 346000.
  EXPECT_EQ(Text(DoubleToBcd(123456789012345678.0)), "123456789012346000");
  EXPECT_EQ(Text(DoubleToBcd(1.0 / 3)), "0.333333333333333");
  EXPECT_EQ(BcdScale(DoubleToBcd(1e-300)), 0);  // below the capacity: plain zero
  EXPECT_EQ(Text(DoubleToBcd(-0.0)), "0");
  EXPECT_THROW(DoubleToBcd(1e300), EBcdOverflowException);
  EXPECT_THROW(DoubleToBcd(std::nan("")), EBcdException);
  EXPECT_THROW(DoubleToBcd(-std::numeric_limits<double>::infinity()), EBcdException);

  EXPECT_EQ(BcdToDouble(Dot("0.1")), 0.1);
  EXPECT_EQ(BcdToDouble(Dot("-123.456")), -123.456);
  // The comparison is exact, so the conversion must give the same double as the compiler does for
  // the 32-digit literal; rounding in several steps could end one bit off.
  EXPECT_EQ(BcdToDouble(Dot("1234567890123456.7890123456789012")), 1234567890123456.7890123456789012);
  EXPECT_EQ(BcdToDouble(NullBcd), 0.0);
}

TEST(Bcd, Currency) {
  TBcd b;
  // Raw counts ten-thousandths, so 15000 is 1.5. The result tells whether the value was kept
  // exactly.
  EXPECT_TRUE(CurrToBCD(Currency::FromRaw(15000), b));  // 32 digits, 4 decimals
  TBcd expected = Record(32, 4, {});
  // Counting from 0, digit 27 is the last of the 28 integer digits: 27 / 2 is byte 13 and the odd
  // position is its low nibble. The tenths digit 5 follows in the high nibble of byte 14.
  expected.Fraction[13] = 0x01;  // digit 27 of 32: the units
  expected.Fraction[14] = 0x50;
  ExpectBytes(b, expected);
  EXPECT_EQ(Text(b), "1.5");

  EXPECT_FALSE(CurrToBCD(Currency::FromRaw(-12345), b, 10, 2));  // a digit lost
  EXPECT_EQ(Text(b), "-1.23");
  EXPECT_FALSE(CurrToBCD(Currency::FromRaw(-12350), b, 10, 2));
  EXPECT_EQ(Text(b), "-1.24");  // a half away from zero
  EXPECT_TRUE(CurrToBCD(Currency::FromRaw(-12300), b, 10, 2));
  EXPECT_EQ(Text(b), "-1.23");
  EXPECT_EQ(b.Precision, 10);
  EXPECT_EQ(BcdScale(b), 2);
  EXPECT_TRUE(CurrToBCD(MinCurrency, b));
  EXPECT_EQ(Text(b), "-922337203685477.5808");
  // Four digits with two decimals leave room for two integer digits, and 100.00 needs three.
  // Losing integer digits raises, while losing decimals only returns false.
  EXPECT_THROW(CurrToBCD(Currency::FromRaw(1000000), b, 4, 2), EBcdOverflowException);  // 100.00

  struct Case {
    const char* text;
    int64_t raw;
  } cases[] = {
      {"922337203685477.5807", INT64_MAX}, {"-922337203685477.5808", INT64_MIN},
      {"900000000000000", 9000000000000000000}, {"0.00005", 0}, {"0.00015", 2},
      {"0.000150001", 2}, {"-1.23445", -12344}, {"0.00", 0},
  };
  // In this direction a half goes to the even neighbour, unlike CurrToBCD: 0.00005 is half a unit
  // and gives 0, 0.00015 is one and a half and gives 2. In 0.000150001 the digits after the half
  // also count.
  for (const auto& c : cases) {
    Currency cur;
    EXPECT_TRUE(BCDToCurr(Dot(c.text), cur)) << c.text;
    EXPECT_EQ(cur.Raw, c.raw) << c.text;
  }
  Currency cur;
  EXPECT_THROW(BCDToCurr(Dot("922337203685477.5808"), cur), EBcdOverflowException);
  EXPECT_THROW(BCDToCurr(Dot("-922337203685477.5809"), cur), EBcdOverflowException);
  EXPECT_TRUE(BCDToCurr(Dot("-922337203685477.58085"), cur));  // a half to even: stays in range
  EXPECT_EQ(cur, MinCurrency);
  EXPECT_EQ(MessageOf<EBcdOverflowException>([&] { BCDToCurr(Dot("1000000000000000"), cur); }),
            "BCD value 1000000000000000 is out of the currency range");
}

// Records of every precision and scale around the ones read straight from
// their digits (up to 18 digits and 4 places) give the currency their text
// reads as, and the malformed ones still raise.
TEST(Bcd, CurrencyFromRecordsOfEveryShape) {
  std::mt19937 rng(20261224);
  TFormatSettings dot;
  dot.DecimalSeparator = '.';
  for (int precision = 1; precision <= 22; ++precision)
    for (int scale = 0; scale <= std::min(precision, 4); ++scale)
      for (int round = 0; round < 20; ++round) {
        TBcd b;
        b.Precision = static_cast<uint8_t>(precision);
        // Odd rounds are negative, so round 1, whose digits are all zero, is a negative zero.
        b.SignSpecialPlaces = static_cast<uint8_t>(scale | (round % 2 ? 0x80 : 0));
        for (int i = 0; i < precision; ++i) {
          // Round 0 uses all nines to reach the largest value of the shape; the rounds from 2 on
          // are random.
          const uint8_t d = round == 0 ? 9 : round == 1 ? 0 : static_cast<uint8_t>(rng() % 10);
          // The digits are merged into the record with OR, which relies on a newly constructed
          // TBcd having a zero Fraction.
          b.Fraction[i / 2] |= static_cast<uint8_t>(i % 2 == 0 ? d << 4 : d);
        }
        const std::string text = Text(b);
        Currency expected, got;
        // The text route decides whether the value fits. Fifteen nines with scale 0 become
        // 9999999999999990000 raw units, above the 64-bit limit, so BCDToCurr must raise there.
        // The scale stays within 4, so rounding plays no part.
        const bool fits = TryStrToCurr(text, expected, dot);
        if (fits) {
          EXPECT_TRUE(BCDToCurr(b, got)) << text;
          EXPECT_EQ(got.Raw, expected.Raw) << text;
        } else {
          EXPECT_THROW(BCDToCurr(b, got), EBcdOverflowException) << text;
        }
      }
  Currency c;
  EXPECT_TRUE(BCDToCurr(Record(2, 0x81, {0x00}), c));  // a negative zero
  EXPECT_EQ(c.Raw, 0);
  // The digits 123 at scale 2 are 1.23; two more decimals bring them to ten-thousandths, 12300.
  EXPECT_TRUE(BCDToCurr(Record(3, 2, {0x12, 0x30}), c));
  EXPECT_EQ(c.Raw, 12300);
  for (const TBcd& bad : {Record(2, 0, {0x1A}), Record(2, 0x40, {0x12}), Record(2, 3, {0x12}), Record(0, 2, {})})
    EXPECT_THROW(BCDToCurr(bad, c), EBcdException);
}

TEST(Bcd, Integers) {
  // The magnitude of INT64_MIN does not fit a signed 64-bit integer, so both conversions need care
  // with the sign at this end of the range.
  EXPECT_EQ(Text(IntegerToBcd(INT64_MIN)), "-9223372036854775808");
  EXPECT_EQ(BcdToInt64(IntegerToBcd(INT64_MIN)), INT64_MIN);
  EXPECT_EQ(BcdToInteger(Dot("2147483647")), 2147483647);
  EXPECT_EQ(BcdToInteger(Dot("-2147483648")), INT32_MIN);
  EXPECT_THROW(BcdToInteger(Dot("2147483648")), EBcdOverflowException);
  EXPECT_THROW(BcdToInt64(Dot("9223372036854775808")), EBcdOverflowException);
  EXPECT_THROW(BcdToInt64(Dot(std::string(40, '9'))), EBcdOverflowException);
  EXPECT_EQ(BcdToInteger(Dot("2.5")), 3);
  EXPECT_EQ(BcdToInteger(Dot("-2.5")), -3);
  // By default a half rounds away from zero; with the second argument true the fraction is cut off
  // instead.
  EXPECT_EQ(BcdToInteger(Dot("-2.5"), true), -2);
  // The range is judged after rounding: .4 falls back to the largest integer, while .5 would
  // become 2147483648.
  EXPECT_EQ(BcdToInteger(Dot("2147483647.4")), 2147483647);
  EXPECT_THROW(BcdToInteger(Dot("2147483647.5")), EBcdOverflowException);
}

TEST(Bcd, AddSubtractMultiply) {
  struct Case {
    const char* a;
    const char* b;
    const char* sum;
    const char* difference;
    const char* product;
  } cases[] = {
      {"1.5", "2.25", "3.75", "-0.75", "3.375"},
      {"-1.5", "1.5", "0", "-3", "-2.25"},
      {"0.1", "0.2", "0.3", "-0.1", "0.02"},
      {"999.99", "0.01", "1000", "999.98", "9.9999"},
      {"-7", "-0.001", "-7.001", "-6.999", "0.007"},
      {"0", "-5", "-5", "5", "0"},
  };
  for (const auto& c : cases) {
    TBcd r;
    BcdAdd(Dot(c.a), Dot(c.b), r);
    EXPECT_EQ(Text(r), c.sum) << c.a << " + " << c.b;
    BcdSubtract(Dot(c.a), Dot(c.b), r);
    EXPECT_EQ(Text(r), c.difference) << c.a << " - " << c.b;
    BcdMultiply(Dot(c.a), Dot(c.b), r);
    EXPECT_EQ(Text(r), c.product) << c.a << " * " << c.b;
  }
  TBcd r;
  BcdAdd(Dot("1.50"), Dot("2.250"), r);
  // A sum takes the larger scale of its operands and a product the sum of both, 2 + 1 here, even
  // when the extra digits are zeros.
  EXPECT_EQ(BcdScale(r), 3);
  BcdMultiply(Dot("1.50"), Dot("2.0"), r);
  EXPECT_EQ(BcdScale(r), 3);

  // 32 × 32 digits: exact in 64.
  const std::string n32 = "12345678901234567890123456789012";
  BcdMultiply(Dot(n32), Dot(n32), r);
  EXPECT_EQ(Text(r), "152415787532388367504953515625658284168648681628113153483936144");
  // Fraction digits beyond 64 are rounded off; integer digits overflow.
  BcdMultiply(Dot("0." + std::string(40, '5')), Dot("0." + std::string(40, '5')), r);
  // The exact product has 80 decimals, and 63 of them are kept. The next case, 10^40 times 10^30,
  // needs 71 integer digits, which rounding cannot save.
  EXPECT_EQ(BcdScale(r), 63);
  EXPECT_THROW(BcdMultiply(Dot("1" + std::string(40, '0')), Dot("1" + std::string(30, '0')), r),
               EBcdOverflowException);
  EXPECT_THROW(BcdAdd(Dot(std::string(64, '9')), Dot("1"), r), EBcdOverflowException);

  TBcd a = Dot("2.5");  // the result may be an argument
  // With the same variable on both sides, an operation that wrote its result before it had
  // finished reading the operands would corrupt them.
  BcdAdd(a, a, a);
  EXPECT_EQ(Text(a), "5");
  BcdMultiply(a, a, a);
  EXPECT_EQ(Text(a), "25");
}

// Writes v divided by 10^scale as text, because the standard library offers no portable output for
// __int128. It gives the expected values a path that does not use BCD arithmetic.
std::string ScaledText(__int128 v, int scale) {
  bool neg = v < 0;
  // The cast comes before the negation, since negating the smallest signed value would overflow,
  // while unsigned negation is well defined.
  unsigned __int128 m = neg ? -static_cast<unsigned __int128>(v) : static_cast<unsigned __int128>(v);
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(m % 10)));
    m /= 10;
  } while (m != 0);
  if (scale > 0) {
    // Pads until one digit stands before the point: 5 at scale 2 becomes "005" and then "0.05".
    if (static_cast<int>(digits.size()) <= scale) digits.insert(0, scale + 1 - digits.size(), '0');
    digits.insert(digits.size() - scale, ".");
  }
  return (neg ? "-" : "") + digits;
}

TEST(Bcd, MatchesWideIntegerArithmetic) {
  std::mt19937_64 rng(7);
  for (int n = 0; n < 2000; ++n) {
    // The random shift spreads the magnitudes from full 64-bit values down to -4..3, so small
    // numbers and zeros turn up as well.
    int64_t a = static_cast<int64_t>(rng()) >> (rng() % 62), b = static_cast<int64_t>(rng()) >> (rng() % 62);
    int sa = static_cast<int>(rng() % 8), sb = static_cast<int>(rng() % 8);
    TBcd x = Dot(ScaledText(a, sa)), y = Dot(ScaledText(b, sb));
    int s = std::max(sa, sb);
    __int128 wa = a, wb = b;
    // Brings both integers to the common scale s, as 1.5 and 2.25 become 150 and 225. At most
    // seven factors of ten are added, which 128 bits hold easily.
    for (int i = sa; i < s; ++i) wa *= 10;
    for (int i = sb; i < s; ++i) wb *= 10;
    TBcd r;
    BcdAdd(x, y, r);
    EXPECT_EQ(BcdCompare(r, Dot(ScaledText(wa + wb, s))), 0) << Text(x) << " + " << Text(y);
    BcdSubtract(x, y, r);
    EXPECT_EQ(BcdCompare(r, Dot(ScaledText(wa - wb, s))), 0) << Text(x) << " - " << Text(y);
    BcdMultiply(x, y, r);
    // One factor is widened before multiplying; otherwise the product would be computed in 64 bits
    // and could overflow.
    EXPECT_EQ(BcdCompare(r, Dot(ScaledText(static_cast<__int128>(a) * b, sa + sb))), 0)
        << Text(x) << " * " << Text(y);
    EXPECT_EQ(BcdCompare(x, y), wa < wb ? -1 : wa > wb ? 1 : 0) << Text(x) << " <> " << Text(y);
    if (b != 0) {  // the quotient times the divisor is back within the rounding
      BcdDivide(x, y, r);
      TBcd back, diff;
      BcdMultiply(r, y, back);
      BcdSubtract(back, x, diff);
      // Multiplying back magnifies the quotient's rounding error by y, so the allowed difference
      // is scaled by y too. As y may be negative, both numbers are made positive before they are
      // compared.
      TBcd tolerance = Dot("1e-40");
      BcdMultiply(tolerance, y, tolerance);
      if (IsBcdNegative(diff)) BcdSubtract(NullBcd, diff, diff);
      if (IsBcdNegative(tolerance)) BcdSubtract(NullBcd, tolerance, tolerance);
      EXPECT_LE(BcdCompare(diff, tolerance), 0) << Text(x) << " / " << Text(y) << " = " << Text(r);
    }
  }
}

TEST(Bcd, Divide) {
  struct Case {
    const char* a;
    const char* b;
    std::string quotient;
  } cases[] = {
      {"1", "4", "0.25"},
      {"10", "2", "5"},
      {"-7", "2", "-3.5"},
      {"1.000", "0.001", "1000"},
      {"0", "-3", "0"},
      {"1", "3", "0." + std::string(63, '3')},
      {"2", "3", "0." + std::string(62, '6') + "7"},
      {"-10", "3", "-3." + std::string(63, '3')},
      {"1000", "3", "333." + std::string(61, '3')},
      {"1", "0.0000000001", "10000000000"},
  };
  for (const auto& c : cases) {
    TBcd r;
    // A non-terminating quotient is limited by 64 digits in all and 63 decimals: 1/3 shows 63
    // threes after the point, while 1000/3 spends three digits on 333 and keeps 61.
    BcdDivide(Dot(c.a), Dot(c.b), r);
    EXPECT_EQ(Text(r), c.quotient) << c.a << " / " << c.b;
  }
  TBcd r;
  BcdDivide(Dot("1.00"), Dot("4"), r);
  EXPECT_EQ(BcdScale(r), 2);  // trailing zeros dropped
  EXPECT_THROW(BcdDivide(Dot("1"), Dot("0.00"), r), EZeroDivide);
  // Dividing by 0.1 adds an integer digit to the 64 nines, one more than a record can hold.
  EXPECT_THROW(BcdDivide(Dot(std::string(64, '9')), Dot("0.1"), r), EBcdOverflowException);
}

TEST(Bcd, NormalizeRoundsAndPads) {
  TBcd out;
  EXPECT_TRUE(NormalizeBcd(Dot("12.5"), out, 6, 2));
  // The six digits are 001250: the value is right-aligned to the requested precision, with the
  // padding in front.
  ExpectBytes(out, Record(6, 2, {0x00, 0x12, 0x50}));
  EXPECT_EQ(BcdPrecision(out), 4);  // significant digits, not the stored precision

  EXPECT_FALSE(NormalizeBcd(Dot("-1.255"), out, 5, 2));
  ExpectBytes(out, Record(5, 0x82, {0x00, 0x12, 0x60}));
  EXPECT_FALSE(NormalizeBcd(Dot("99.995"), out, 5, 2));
  EXPECT_EQ(Text(out), "100");
  // Rounding turns 99.995 into 100.00, whose fifth digit no longer fits, so the size has to be
  // checked after the carry and not before it.
  EXPECT_THROW(NormalizeBcd(Dot("99.995"), out, 4, 2), EBcdOverflowException);
  EXPECT_THROW(NormalizeBcd(Dot("123.4"), out, 4, 2), EBcdOverflowException);
  EXPECT_TRUE(NormalizeBcd(Dot("0.001"), out, 3, 3));
  EXPECT_FALSE(NormalizeBcd(Dot("-0.001"), out, 3, 1));
  // Rounding -0.001 to one decimal leaves zero, and the sign must go with it.
  ExpectBytes(out, Record(3, 1, {}));
  EXPECT_TRUE(NormalizeBcd(NullBcd, out, 64, 63));
  EXPECT_EQ(Text(out), "0");

  // The pair 64, 64 is refused although the scale does not exceed the precision, because 63 is the
  // largest scale.
  for (auto [p, s] : {std::pair{0, 0}, {65, 0}, {5, 6}, {64, 64}, {5, -1}})
    EXPECT_THROW(NormalizeBcd(Dot("1"), out, p, s), EBcdException) << p << "," << s;
}

TEST(Bcd, RoundAndDescribe) {
  // The half is exact in decimal, so it rounds up; the nearest double to 2.675 lies slightly below
  // it.
  EXPECT_EQ(Text(BcdRound(Dot("2.675"), 2)), "2.68");
  EXPECT_EQ(Text(BcdRound(Dot("-2.5"), 0)), "-3");
  // A negative digit count rounds to the left of the point, here to whole hundreds.
  EXPECT_EQ(Text(BcdRound(Dot("1234.5"), -2)), "1200");
  EXPECT_EQ(Text(BcdRound(Dot("-49.9"), -2)), "0");
  EXPECT_EQ(BcdScale(BcdRound(Dot("1.5"), 3)), 1);  // fewer decimals: unchanged

  TBcd v = Dot("-12.50");
  EXPECT_EQ(BcdPrecision(v), 4);
  EXPECT_EQ(BcdScale(v), 2);
  EXPECT_TRUE(IsBcdNegative(v));
  EXPECT_FALSE(IsBcdNegative(Record(1, 0x80, {0x00})));
  EXPECT_FALSE(IsBcdNegative(NullBcd));
  // Zeros between the point and the first nonzero digit are counted, while leading zeros of the
  // integer part are not.
  EXPECT_EQ(BcdPrecision(Dot("0.05")), 2);
  EXPECT_EQ(BcdPrecision(NullBcd), 1);
}

TEST(Bcd, FloatFormats) {
  TFormatSettings fs;
  fs.DecimalSeparator = ',';
  fs.ThousandSeparator = '\xA0';
  fs.CurrencyString = "\xF0.";  // р.
  fs.CurrencyFormat = 3;
  fs.NegCurrFormat = 8;
  struct Case {
    const char* value;
    TFloatFormat format;
    // For ffExponent, digits is the least number of exponent digits, hence E+03 with 2 and E-4
    // with 0; for the fixed, number and currency forms it is the number of decimals.
    int precision, digits;
    // The literals are split after \xA0 because a hex escape would otherwise take in the digits
    // that follow it.
    const char* text;
  } cases[] = {
      {"1234.565", ffFixed, 32, 2, "1234,57"},
      {"-1234.565", ffFixed, 32, 2, "-1234,57"},
      {"-0.001", ffFixed, 32, 2, "0,00"},
      {"1.5", ffFixed, 32, 4, "1,5000"},
      {"1234567.891", ffNumber, 32, 2, "1\xA0" "234\xA0" "567,89"},
      {"1234.5", ffCurrency, 32, 2, "1\xA0" "234,50 \xF0."},
      {"-1234.5", ffCurrency, 32, 2, "-1\xA0" "234,50 \xF0."},
      {"123456", ffGeneral, 5, 0, "1,2346E5"},
      {"123456", ffGeneral, 6, 0, "123456"},
      {"0.00001", ffGeneral, 15, 0, "1E-5"},
      {"0.0001", ffGeneral, 15, 0, "0,0001"},
      {"1.50", ffGeneral, 15, 0, "1,5"},
      {"1234.5", ffExponent, 4, 2, "1,235E+03"},
      {"-0.00012", ffExponent, 3, 0, "-1,20E-4"},
      {"0", ffExponent, 3, 2, "0,00E+00"},
      {"123456", ffFixed, 3, 0, "1,23E5"},  // too wide for the precision: general form
      {"123.456", ffFixed, 4, 2, "123,50"},  // as FloatToStrF: precision cuts before the decimals
      {"12345678901234567890123456789012.5", ffFixed, 64, 0,
       "12345678901234567890123456789013"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(BcdToStrF(Dot(c.value), c.format, c.precision, c.digits, fs), c.text) << c.value;
}

}  // namespace
