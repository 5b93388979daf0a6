#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/number_format.h"
#include "platform/tests/grouping.h"
#include "platform/text.h"

namespace {

struct PictureCase {
  const char* format;
  double value;
  const char* text;
};

}  // namespace

TEST(FormatFloat, PictureTable) {
  const PictureCase cases[] = {
      {"#,##0.00", 1234.5, "1_234,50"},
      {"#,##0.00", 1234567.891, "1_234_567,89"},
      {"#,##0.00", -1234.5, "-1_234,50"},
      {"#,##0.00", 0.5, "0,50"},
      {"#,##0", 999.5, "1_000"},
      {"0.00", 2.675, "2,67"},  // exact value is below the half
      {"0.00", 0.125, "0,13"},  // a true half goes away from zero
      {"0.00", -0.125, "-0,13"},
      {"0", 2.5, "3"},
      {"0", -2.5, "-3"},
      {"000", 7, "007"},
      {"0", 12345, "12345"},  // extra digits are never lost
      {"#.##", 0.5, ",5"},
      {"#.##", 1, "1"},  // no separator without fraction digits
      {"0.##", 1.2, "1,2"},
      {"0.00#", 1.2, "1,20"},
      {"#", 0, ""},
      {"0.###", 1.0005, "1"},  // 1.000499999...: below the half
      {"0.###", 1.0015, "1,002"},
      {"00.0", -0.04, "00,0"},  // rounds to zero: no sign
      {"0.00", -0.0, "0,00"},
      {"0.00E+00", 1234.5, "1,23E+03"},
      {"0.00E-00", 1234.5, "1,23E03"},
      {"0.00e-00", 0.00012345, "1,23e-04"},
      {"00.00E+0", 1234.5, "12,35E+2"},
      {"0.0E+0000", 0, "0,0E+0000"},
      {"0E+0", -5e-10, "-5E-10"},
      {"0.0E+0 'm' 0#", 1500, "1,5E+3 m 0#"},  // only text after the exponent
      {"\"$\"0.00", 3.5, "$3,50"},
      {"'x;y' 0", 3, "x;y 3"},  // a quoted ";" does not split
      {"0 'unclosed", 3, "3 unclosed"},
      {"0.00;(0.00)", -1.5, "(1,50)"},
      {"0.00;(0.00);'zero'", 0, "zero"},
      {"0.00;(0.00);'zero'", -0.001, "zero"},  // rounds to zero: the zero section
      {"0.00;;'zero'", -1.5, "-1,50"},         // empty negative section: the first one
      {"0.00;", -2, "-2,00"},
      {"0.0.0", 1.25, "1,25"},  // the later "." is not a separator
      {"0 %", 50, "50 %"},
      {"", 1.5, "1,5"},
      {"0", 1e20, "1E20"},  // beyond the fixed range: the general form
      {"#,##0.00", std::nan(""), "NAN"},
      {"0", -std::numeric_limits<double>::infinity(), "-INF"},
  };
  const TFormatSettings fs = RussianFormatSettings();
  for (const PictureCase& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(FormatFloat(c.format, c.value, fs), Nb(c.text)) << c.value;
  }
}

TEST(FormatFloat, GroupingNeedsASeparator) {
  TFormatSettings fs = RussianFormatSettings();
  fs.ThousandSeparator = '\0';  // the exchange settings group nothing
  EXPECT_EQ(FormatFloat("#,##0.00", 1234567.5, fs), "1234567,50");
}

TEST(FormatCurr, ExactHalvesAndPictures) {
  const TFormatSettings fs = RussianFormatSettings();
  EXPECT_EQ(FormatCurr("#,##0.00", Currency::FromRaw(12345678905), fs),
            Nb("1_234_567,89"));  // 1234567.8905
  EXPECT_EQ(FormatCurr("0.000", Currency::FromRaw(12345), fs), "1,235");
  EXPECT_EQ(FormatCurr("0.00;(0.00)", Currency::FromRaw(-15000), fs), "(1,50)");
  EXPECT_EQ(FormatCurr("", Currency::FromRaw(15000), fs), "1,5");
  EXPECT_EQ(FormatCurr("0", Currency::FromRaw(INT64_MIN), fs), "-922337203685478");
}
