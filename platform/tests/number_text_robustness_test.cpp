// Arbitrary format strings and number texts: only EConvertError may come out,
// and what is accepted must make sense.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "platform/exceptions.h"
#include "platform/number_format.h"

namespace {

// The length runs from 0 to maxLen inclusive. The alphabet must not be empty, since size() - 1
// would wrap to a huge index.
std::string RandomText(std::mt19937& rng, std::string_view alphabet, size_t maxLen) {
  std::uniform_int_distribution<size_t> len(0, maxLen), pick(0, alphabet.size() - 1);
  std::string s(len(rng), ' ');
  for (char& c : s) c = alphabet[pick(rng)];
  return s;
}

}  // namespace

TEST(NumberTextRobustness, FormatDirectives) {
  // A fixed seed makes a failure repeatable with the same standard library.
  std::mt19937 rng(12345);
  const std::string name = "name";
  const std::vector<TVarRec> args{1,   -2.5, "s", name, int64_t{-7}, Currency::FromRaw(15000),
                                  'c', 3};
  for (int i = 0; i < 5000; ++i) {
    // The percent sign stands three times in the alphabet to make directives more frequent. The
    // arguments mix types, so directives also meet values they do not fit.
    const std::string fmt = RandomText(rng, "%%%-.*:0123456789dusxefgnmpDSX ab", 12);
    try {
      Format(fmt, args);
    } catch (const EConvertError&) {
    }
  }
}

TEST(NumberTextRobustness, PicturesAndReaders) {
  std::mt19937 rng(54321);
  std::uniform_real_distribution<double> mag(-30, 30);
  for (int i = 0; i < 5000; ++i) {
    const std::string picture = RandomText(rng, "0#.,;Ee+-'\"x ", 14);
    const double value = (i % 2 ? -1 : 1) * std::pow(10.0, mag(rng));
    EXPECT_NO_THROW(FormatFloat(picture, value)) << picture;
    // The generator gives at most 32 bits, so the product stays near 5.3e13 and cannot overflow
    // int64_t.
    EXPECT_NO_THROW(FormatCurr(picture, Currency::FromRaw(static_cast<int64_t>(rng()) * 12345)))
        << picture;

    const std::string number = RandomText(rng, "0123456789,.eE+- $xX", 10);
    double d;
    if (TryStrToFloat(number, d)) {
      EXPECT_TRUE(std::isfinite(d)) << number;
    }
    int64_t n;
    // The verdict is ignored on purpose: an exception leaving the call would fail the test.
    TryStrToInt64(number, n);
  }
}
