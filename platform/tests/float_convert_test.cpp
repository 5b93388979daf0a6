/*
 * Pins how doubles and Currency values become text and how text becomes a double again. Literal
 * tables fix the expected forms. Two generated tests then compare many values with a second way of
 * computing them: an exact decimal expansion printed by snprintf, and the slower rounding path of
 * FloatToText. Settings are passed in explicitly, except in the one test that changes the global
 * ones and puts them back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>
#include <limits>

#include "platform/exceptions.h"
#include "platform/float_decimal.h"
#include "platform/number_format.h"
#include "platform/tests/grouping.h"
#include "platform/text.h"

namespace {

// Swaps the roles of '.' and ',' against the Russian settings, so a writer or reader that ignores
// its settings argument shows up. Since ',' groups thousands here, the refusal of "1,5" also shows
// that the reader does not skip grouping characters.
TFormatSettings Dot() {
  TFormatSettings fs;
  fs.DecimalSeparator = '.';
  fs.ThousandSeparator = ',';
  return fs;
}

const double kInf = std::numeric_limits<double>::infinity();

}  // namespace

// The general form keeps 15 significant digits and drops trailing zeros. It turns to an exponent
// when the integer part needs more than 15 digits (1e15 has 16) or when the value falls below
// 0.0001.
TEST(FloatToStr, GeneralFormTable) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {0.1 + 0.2, "0,3"},
      {1e20, "1E20"},
      {1e15, "1E15"},
      {123456789012345.0, "123456789012345"},  // 15 integer digits stay fixed
      {1234567890123456.0, "1,23456789012346E15"},
      {1.0 / 3, "0,333333333333333"},
      {2.0 / 3, "0,666666666666667"},
      {0.0001, "0,0001"},
      {0.00001, "1E-5"},
      {0.000015, "1,5E-5"},
      {-1.5e-10, "-1,5E-10"},
      {1.5, "1,5"},
      {-2.25, "-2,25"},
      {100, "100"},
      {0, "0"},
      {-0.0, "0"},
      {0.999999999999999944, "1"},  // rounds up across the point
      {9.9999999999999999e22, "1E23"},
      {5e-324, "4,94065645841247E-324"},
      {1.7976931348623157e308, "1,79769313486232E308"},
      {std::nan(""), "NAN"},
      {kInf, "INF"},
      {-kInf, "-INF"},
  };
  const TFormatSettings fs = RussianFormatSettings();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FloatToStr(c.value, fs), c.text);
  }
  EXPECT_EQ(FloatToStr(1234.5, Dot()), "1234.5");  // no grouping in general form
}

// Precision counts significant digits. The meaning of digits depends on the form: decimals for
// fixed, number and currency, but the least number of exponent digits for exponent and general. So
// 1234.5 with ffExponent, 4, 2 is cut to 1.235 and gets "E+03".
TEST(FloatToStrF, FormsTable) {
  const struct {
    double value;
    TFloatFormat format;
    int precision, digits;
    const char* text;
  } cases[] = {
      // Half away from zero on the exact value: 2.675 is below the half.
      {2.675, ffFixed, 15, 2, "2,67"},
      {0.125, ffFixed, 15, 2, "0,13"},
      {-0.125, ffFixed, 15, 2, "-0,13"},
      {2.5, ffFixed, 15, 0, "3"},
      {0.5, ffFixed, 15, 0, "1"},
      {4.5e21, ffExponent, 1, 0, "5E+21"},  // exact in binary: a true half
      {0.15, ffFixed, 15, 1, "0,1"},        // 0.14999999999999999445
      {0.45, ffFixed, 15, 1, "0,5"},        // 0.45000000000000001110
      {1.005, ffFixed, 15, 2, "1,00"},
      {-0.001, ffFixed, 15, 2, "0,00"},  // no sign on a zero result
      {0.006, ffFixed, 15, 2, "0,01"},
      {0.004, ffFixed, 15, 2, "0,00"},
      {123.456, ffFixed, 4, 2, "123,50"},  // precision cuts before the decimals
      {1e20, ffFixed, 15, 2, "1E20"},      // more integer digits than precision
      {1234567.891, ffNumber, 15, 2, "1_234_567,89"},
      {-1234.5, ffNumber, 15, 0, "-1_235"},
      {999.999, ffNumber, 15, 2, "1_000,00"},
      {1234.5, ffExponent, 4, 2, "1,235E+03"},
      {1234.5, ffExponent, 15, 0, "1,23450000000000E+3"},
      {0.00012, ffExponent, 3, 3, "1,20E-004"},
      {0, ffExponent, 3, 2, "0,00E+00"},
      {7, ffExponent, 1, 0, "7E+0"},
      {1234.5, ffGeneral, 3, 0, "1,23E3"},
      {1e20, ffGeneral, 15, 3, "1E020"},
      {0.1, ffGeneral, 18, 0, "0,100000000000000006"},  // digits of the exact double
      {1234.5, ffCurrency, 15, 2, "1_234,50 \xF0."},    // р.
      {-1234.5, ffCurrency, 15, 2, "-1_234,50 \xF0."},
      {5, ffCurrency, 15, 0, "5 \xF0."},
  };
  const TFormatSettings fs = RussianFormatSettings();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FloatToStrF(c.value, c.format, c.precision, c.digits, fs), Nb(c.text));
  }
}

// Negative rows keep CurrencyFormat at 0 and vary only NegCurrFormat, which shows that the sign
// selects which of the two fields places the currency text.
TEST(FloatToStrF, CurrencyLayoutsFollowTheSettings) {
  TFormatSettings fs = Dot();
  fs.CurrencyString = "$";
  const struct {
    int format, negFormat;
    double value;
    const char* text;
  } cases[] = {
      {0, 0, 1.5, "$1.50"},    {1, 0, 1.5, "1.50$"},     {2, 0, 1.5, "$ 1.50"},
      {0, 0, -1.5, "($1.50)"}, {0, 1, -1.5, "-$1.50"},   {0, 3, -1.5, "$1.50-"},
      {0, 8, -1.5, "-1.50 $"}, {0, 12, -1.5, "$ -1.50"}, {0, 15, -1.5, "(1.50 $)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Both fields are set in each round because fs is shared by the rows, so no layout carries
    // over from the row before.
    fs.CurrencyFormat = static_cast<uint8_t>(c.format);
    fs.NegCurrFormat = static_cast<uint8_t>(c.negFormat);
    EXPECT_EQ(FloatToStrF(c.value, ffCurrency, 15, 2, fs), c.text);
  }
}

// Raw counts ten-thousandths: 15000 is 1.5 and 12345 is 1.2345. INT64_MAX needs all 19 digits,
// more than a double can carry, and INT64_MIN has no positive counterpart in int64_t, so a plain
// negation before printing would overflow.
TEST(CurrToStrF, ExactDigits) {
  const TFormatSettings fs = RussianFormatSettings();
  EXPECT_EQ(CurrToStrF(Currency::FromRaw(15000), ffGeneral, 0, fs), "1,5");
  EXPECT_EQ(CurrToStrF(Currency::FromRaw(INT64_MAX), ffGeneral, 0, fs), "922337203685477,5807");
  EXPECT_EQ(CurrToStrF(Currency::FromRaw(INT64_MIN), ffFixed, 2, fs), "-922337203685477,58");
  EXPECT_EQ(CurrToStrF(Currency::FromRaw(12345), ffFixed, 3, fs), "1,235");  // a true half: away
  EXPECT_EQ(CurrToStrF(Currency::FromRaw(-12345), ffFixed, 3, fs), "-1,235");
  EXPECT_EQ(CurrToStrF(Currency::FromRaw(0), ffFixed, 2, fs), "0,00");
}

// For rows with ok false, value is not compared.
struct FloatCase {
  const char* text;
  bool ok;
  double value;
};

TEST(StrToFloat, ReaderTable) {
  const FloatCase cases[] = {
      {"1,5", true, 1.5},     {"  -1,5  ", true, -1.5},
      {"+2", true, 2},        {",5", true, 0.5},
      {"5,", true, 5},        {"1,5E3", true, 1500},
      {"1e-3", true, 0.001},  {"1E+2", true, 100},
      {"0,1", true, 0.1},     {"123456789012345678901234567890", true, 1.2345678901234568e29},
      {"1e-400", true, 0},  // too small: zero
      {"1e308", true, 1e308}, {"1,7976931348623157e308", true, 1.7976931348623157e308},
      {"1e309", false, 0},    {"1e99999999999999999999", false, 0},
      {"1.5", false, 0},  // the settings' separator only
      {"1 000", false, 0},    {"1_000,5", false, 0},
      {"", false, 0},         {"  ", false, 0},
      {",", false, 0},        {"-", false, 0},
      {"e5", false, 0},       {"1e", false, 0},
      {"1e+", false, 0},      {"1,5,", false, 0},
      {"NAN", false, 0},      {"INF", false, 0},
      {"0x10", false, 0},     {"\t1", false, 0},
      {"1,5x", false, 0},
  };
  const TFormatSettings fs = RussianFormatSettings();
  for (const FloatCase& c : cases) {
    SCOPED_TRACE(c.text);
    // 42 marks the output as untouched: a refused text must leave the caller's variable as it was,
    // which the else branch checks.
    double v = 42;
    const std::string text = Nb(c.text);
    ASSERT_EQ(TryStrToFloat(text, v, fs), c.ok);
    if (c.ok) {
      EXPECT_EQ(v, c.value);
      EXPECT_EQ(StrToFloat(text, fs), c.value);
    } else {
      EXPECT_EQ(v, 42);
      EXPECT_EQ(StrToFloatDef(text, -1, fs), -1);
    }
  }
  double v;
  EXPECT_TRUE(TryStrToFloat("1.5", v, Dot()));
  EXPECT_FALSE(TryStrToFloat("1,5", v, Dot()));
  // The explicit length keeps the NUL inside the string. Built from the bare literal, it would end
  // after "1" and be a valid number.
  EXPECT_FALSE(TryStrToFloat(std::string("1\0", 2), v, Dot()));
  // The sign is kept on a zero, as a double can hold it.
  EXPECT_TRUE(std::signbit(StrToFloat("-0", Dot())));
  // A zero with an exponent must keep its sign too. Writing differs: FloatToStr gives "0" for
  // -0.0, so the sign does not survive a trip through text.
  EXPECT_TRUE(std::signbit(StrToFloat("-0.0e5", Dot())));
  EXPECT_FALSE(std::signbit(StrToFloat("0", Dot())));
}

TEST(StrToFloat, ErrorTextAndRoundTrip) {
  try {
    StrToFloat("abc", RussianFormatSettings());
    // FAIL returns from the test when nothing was raised, so a silent success cannot pass.
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'abc' is not a valid floating point value");
  }
  // 15 digits survive the trip through text.
  for (double d : {0.1, 1.0 / 3, 123456.789, 1e-300, 6.02214076e23}) {
    const std::string s = FloatToStr(d, RussianFormatSettings());
    // Rounding to 15 significant digits moves a value by at most half a unit of the last digit, a
    // relative error of 5e-15, so the bound of 1e-14 leaves room for the double nearest to the
    // text.
    EXPECT_NEAR(StrToFloat(s, RussianFormatSettings()), d, std::fabs(d) * 1e-14) << s;
  }
}

TEST(FloatConversions, DefaultsUseTheGlobalSettings) {
  TFormatSettings& g = FormatSettings();
  // Must be a copy: through a reference the final assignment would restore nothing, and later
  // tests would run with ';' as the decimal separator.
  const TFormatSettings saved = g;
  g.DecimalSeparator = ';';
  EXPECT_EQ(FloatToStr(2.5), "2;5");
  EXPECT_EQ(StrToFloat("2;5"), 2.5);
  g = saved;
}

namespace {

// The reference: the exact decimal expansion, cut at n digits and rounded
// a half away from zero, as "digits" and the exponent of the 0.ddd form.
std::pair<std::string, int> ExactRounded(double a, int precision, int decimals) {
  // Takes zero or a positive value only, since a minus sign would shift the positions used below.
  // A double has at most 767 significant digits, so 771 of them show it exactly, and the text with
  // its exponent fits the buffer.
  char buf[800];
  std::snprintf(buf, sizeof buf, "%.770e", a);
  std::string s(buf);
  const size_t e = s.find('e');
  std::string digits = s.substr(0, 1) + s.substr(2, e - 2);
  // Printing gives d.ddd while the result uses 0.ddd, hence the added one: 1234.5 prints as
  // 1.2345e+03 and becomes digits "12345..." with exponent 4.
  int exponent = std::stoi(s.substr(e + 1)) + 1;
  // Whichever limit cuts earlier wins. For 1234.5 with precision 15 and no decimals, n is min(15,
  // 4 + 0) = 4; "1234" is kept, the next digit is 5, and the result is "1235".
  const int n = std::min(precision, exponent + decimals);
  // The value lies wholly below the digit that decides rounding: 0.005 with no decimals has
  // exponent -2. With n equal to 0 the work must go on, because the first digit can still round up
  // to 1.
  if (n < 0) return {"", 0};
  std::string kept = digits.substr(0, size_t(n));
  // One digit is enough to decide, as a half goes away from zero whatever follows it.
  if (digits[size_t(n)] >= '5') {
    size_t i = kept.size();
    while (i > 0 && kept[i - 1] == '9') --i;
    // Nothing but nines was kept, or nothing at all: 0.9999 with no decimals carries into a new
    // leading digit, giving "1" with exponent 1.
    if (i == 0) {
      kept = "1";
      ++exponent;
    } else {
      ++kept[i - 1];
      // Nines passed by the carry have become zeros and are cut off: "1299" turns into "13".
      kept.resize(i);
    }
  }
  while (!kept.empty() && kept.back() == '0') kept.pop_back();
  if (kept.empty()) exponent = 0;
  return {kept, exponent};
}

}  // namespace

TEST(FloatToDecimal, ShortFormsAndCutsMatchTheExactExpansion) {
  // Short forms (the quick path), long ones, ties of the expansion, values
  // next to a power of ten and cuts by decimals.
  std::vector<double> values = {0.25, 0.125, 2.5, 1234.5, 0.1, 0.3, 0.1 + 0.2, 1e15, 1e16, 123456789012345.0,
                                999999999999999.9, 0.9999999999999999, 1.0 / 3, 5e-324, 1.7976931348623157e308,
                                7919.01, 0.005, 0.015, 1e-5};
  // Quarters are exact in binary, the second kind looks like prices, and the third is scaled by
  // powers of two for long expansions. The unsigned product wraps in a defined way, so the values
  // are the same in every run.
  for (int k = 1; k < 2000; ++k) {
    values.push_back(k * 0.25);
    values.push_back((k * 7919 % 1000000) + (k % 100) / 100.0);
    values.push_back(std::ldexp(double(k * 2654435761u % 1000003), -(k % 60)));
  }
  // With 9999 decimals the precision is the only limit that acts, even for 5e-324.
  for (double v : values)
    for (int precision : {1, 2, 7, 15, 17})
      for (int decimals : {0, 2, 9999}) {
        const TFloatRec r = FloatToDecimal(v, precision, decimals);
        const auto [digits, exponent] = ExactRounded(v, precision, decimals);
        ASSERT_EQ(r.Digits, digits) << v << " " << precision << " " << decimals;
        // When everything was rounded away, the exponent says nothing about the value and is not
        // compared.
        if (!digits.empty()) {
          ASSERT_EQ(r.Exponent, exponent) << v << " " << precision << " " << decimals;
        }
      }
}

// FloatToStr and CurrToStr write their general texts straight from the
// digits; the rounding path (FloatToText) is what they must equal, for every
// kind of value a listing shows and the edges of both types.
TEST(GeneralTexts, DirectFormsEqualTheRoundingPath) {
  std::vector<double> doubles = {0.25, -0.25, 0.1, 0.3, 0.1 + 0.2, 1.0 / 3, -2.0 / 3, 7919.01, -7919.01, 1e-4,
                                 1e-5, 0.00015, 1e15, 1e16, 1e20, 1e23, 123456789012345.0, 999999999999999.0,
                                 1234567890123456.0, 4503599627370495.0, 4503599627370496.0, 0.9999999999999999,
                                 1.5e-10, 5e-324, 2.2250738585072014e-308, 1.7976931348623157e308, 1.0, 10.0,
                                 1e-3, 0.001234, 12.5e6, 0.0, -0.0, std::nan(""), kInf, -kInf};
  for (int k = 1; k < 3000; ++k) {
    doubles.push_back(k * 0.25);
    doubles.push_back(-((k * 7919 % 1000000) + (k % 100) / 100.0));
    doubles.push_back(k / 7.0);
    doubles.push_back(std::ldexp(double(k * 2654435761u % 1000003), -(k % 70)));
    doubles.push_back(k * 1e-7);
  }
  const std::vector<Currency> currencies = {
      Currency::FromRaw(0),          Currency::FromRaw(1),         Currency::FromRaw(-1),
      Currency::FromRaw(500),        Currency::FromRaw(-500),      Currency::FromRaw(10000),
      Currency::FromRaw(79190100),   Currency::FromRaw(-79190100), Currency::FromRaw(123456789),
      Currency::FromRaw(INT64_MAX),  Currency::FromRaw(INT64_MIN), Currency::FromRaw(INT64_MIN + 1),
      Currency::FromRaw(100000000),  Currency::FromRaw(99990000),  Currency::FromRaw(1000000000000000000)};
  for (const TFormatSettings& fs : {RussianFormatSettings(), Dot()}) {
    // Precision is 15 for doubles but 19 for Currency below, enough for every digit of an int64_t.
    for (double v : doubles)
      ASSERT_EQ(FloatToStr(v, fs), FloatToText(TDecimalSource::Of(v), ffGeneral, 15, 0, fs)) << v;
    for (Currency c : currencies)
      EXPECT_EQ(CurrToStr(c, fs), FloatToText(TDecimalSource::Of(c), ffGeneral, 19, 0, fs)) << c.Raw;
    // Covers -2.0005 to about 2.0005. A step of 7 shares no factor with 10, so the last decimal
    // runs through all ten digits.
    for (int64_t raw = -20005; raw <= 20005; raw += 7)
      ASSERT_EQ(CurrToStr(Currency::FromRaw(raw), fs),
                FloatToText(TDecimalSource::Of(Currency::FromRaw(raw)), ffGeneral, 19, 0, fs))
          << raw;
  }
}
