#include "platform/float_decimal.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>

namespace {

// A double's exact decimal expansion never has more significant digits.
constexpr int kExactDigits = 770;
// Enough digits to round any display precision correctly, except right at
// a tie, which is then checked on the exact expansion.
constexpr int kWorkDigits = 40;

// `sig` significant digits of a > 0 (correctly rounded), as digits and the
// exponent of the 0.ddd form.
void ScientificDigits(double a, int sig, std::string& digits, int& exponent) {
  char buf[kExactDigits + 16];
  auto r = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific, sig - 1);
  std::string_view s(buf, static_cast<size_t>(r.ptr - buf));
  const size_t e = s.find('e');
  digits.assign(1, s[0]);
  if (e > 1) digits.append(s.substr(2, e - 2));
  int x = 0;
  std::from_chars(s.data() + e + (s[e + 1] == '+' ? 2 : 1), s.data() + s.size(), x);
  exponent = x + 1;
}

// Keeps the first n digits of an exact (or safely long) digit string,
// rounding half away from zero.
void RoundAt(TFloatRec& rec, const std::string& digits, int n) {
  if (n < 0) {
    rec.Digits.clear();
    return;
  }
  const size_t keep = static_cast<size_t>(n);
  if (keep >= digits.size()) {
    rec.Digits = digits;
  } else {
    rec.Digits = digits.substr(0, keep);
    if (digits[keep] >= '5') {
      size_t i = keep;
      while (i > 0 && rec.Digits[i - 1] == '9') --i;
      if (i == 0) {
        rec.Digits = "1";
        ++rec.Exponent;
      } else {
        ++rec.Digits[i - 1];
        rec.Digits.resize(i);
      }
    }
  }
  while (!rec.Digits.empty() && rec.Digits.back() == '0') rec.Digits.pop_back();
}

int DigitCount(int precision, int exponent, int decimals) {
  // decimals may be huge ("no limit"); keep the sum in range.
  const int64_t byDecimals = int64_t{exponent} + decimals;
  return static_cast<int>(std::min<int64_t>(precision, byDecimals));
}

void Normalize(TFloatRec& rec) {
  if (rec.Digits.empty()) {
    rec.Exponent = 0;
    rec.Negative = false;
  }
}

}  // namespace

TFloatRec FloatToDecimal(double value, int precision, int decimals) {
  TFloatRec rec;
  if (std::isnan(value)) {
    rec.Special = TFloatRec::NaN;
    return rec;
  }
  rec.Negative = value < 0;
  if (std::isinf(value)) {
    rec.Special = TFloatRec::Infinite;
    return rec;
  }
  if (value == 0) {
    rec.Negative = false;  // no "-0"
    return rec;
  }
  precision = std::clamp(precision, 1, kExactDigits);
  const double a = std::fabs(value);

  std::string digits;
  // Most values shown have a short form of at most 15 digits: rounding the
  // exact expansion to n >= that many digits, n <= 15, gives exactly those
  // digits (15 digits always come back from a double unchanged, so the
  // value lies far nearer to its short form than to any other n-digit
  // number, and no tie can arise). Subnormals hold fewer digits: not here.
  if (a >= std::numeric_limits<double>::min()) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific);
    std::string_view s(buf, static_cast<size_t>(r.ptr - buf));
    const size_t e = s.find('e');
    const int shortDigits = static_cast<int>(e > 1 ? e - 1 : 1);
    int x = 0;
    std::from_chars(s.data() + e + (s[e + 1] == '+' ? 2 : 1), s.data() + s.size(), x);
    const int n = DigitCount(precision, x + 1, decimals);
    if (shortDigits <= n && n <= 15) {
      rec.Exponent = x + 1;
      rec.Digits.assign(1, s[0]);
      if (e > 1) rec.Digits.append(s.substr(2, e - 2));
      while (!rec.Digits.empty() && rec.Digits.back() == '0') rec.Digits.pop_back();
      return rec;
    }
  }
  ScientificDigits(a, kWorkDigits, digits, rec.Exponent);
  int n = DigitCount(precision, rec.Exponent, decimals);
  // The 40-digit form decides unless the cut falls on what looks like a
  // tie ("5" then zeros) or beyond its length: then use the exact digits.
  const bool tieLike =
      n >= 0 && n < kWorkDigits && digits[static_cast<size_t>(n)] == '5' &&
      digits.find_first_not_of('0', static_cast<size_t>(n) + 1) == std::string::npos;
  if (tieLike || n >= kWorkDigits) {
    ScientificDigits(a, kExactDigits, digits, rec.Exponent);
    n = DigitCount(precision, rec.Exponent, decimals);
  }
  RoundAt(rec, digits, n);
  Normalize(rec);
  return rec;
}

TFloatRec ExactDecimal(bool negative, const std::string& coefficient, int scale) {
  TFloatRec rec;
  const size_t lead = coefficient.find_first_not_of('0');
  if (lead == std::string::npos) return rec;
  rec.Negative = negative;
  rec.Digits = coefficient.substr(lead);
  rec.Digits.erase(rec.Digits.find_last_not_of('0') + 1);
  rec.Exponent = static_cast<int>(coefficient.size() - lead) - scale;
  return rec;
}

TFloatRec RoundDecimal(const TFloatRec& exact, int precision, int decimals) {
  if (exact.Special != TFloatRec::Finite || exact.IsZero()) return exact;
  TFloatRec rec = exact;
  precision = std::max(precision, 1);
  RoundAt(rec, exact.Digits, DigitCount(precision, exact.Exponent, decimals));
  Normalize(rec);
  return rec;
}

TFloatRec CurrToDecimal(Currency value, int precision, int decimals) {
  const bool negative = value.Raw < 0;
  const uint64_t m = negative ? uint64_t{0} - static_cast<uint64_t>(value.Raw)
                              : static_cast<uint64_t>(value.Raw);
  // Four implied decimals.
  return RoundDecimal(ExactDecimal(negative, std::to_string(m), 4), precision, decimals);
}

std::string ExponentText(int exponent, bool plusSign, int minDigits) {
  std::string out;
  if (exponent < 0)
    out += '-';
  else if (plusSign)
    out += '+';
  const std::string d = std::to_string(exponent < 0 ? -int64_t{exponent} : int64_t{exponent});
  if (static_cast<int>(d.size()) < minDigits)
    out.append(static_cast<size_t>(minDigits) - d.size(), '0');
  return out + d;
}
