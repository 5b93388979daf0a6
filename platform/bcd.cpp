/*
 * Does arithmetic, rounding, comparison and conversion on packed BCD records. FromBcd checks a
 * record and unpacks it into a Dec, the work is done digit by digit on that, and ToBcd,
 * ToTrimmedBcd or ToFixedBcd bring the result into range and Pack it again. Ties round away from
 * zero, except that BCDToCurr rounds them to even. An invalid record raises EBcdException and a
 * result too wide raises EBcdOverflowException, in both cases before an output parameter is
 * changed.
 */
#include "platform/bcd.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include "platform/decimal_text.h"
#include "platform/exceptions.h"
#include "platform/float_decimal.h"

namespace {

// A decimal value worked on digit by digit: Digits × 10^-Scale, the digits
// most significant first. Kept without leading zeros; zero has no digits
// and is never negative.
struct Dec {
  bool Negative = false;
  // Fraction digits. While a value is worked on this may be negative, standing for zeros before
  // the point (12 at scale -3 is 12000), or larger than the digit count (5 at scale 3 is 0.005).
  int Scale = 0;
  std::vector<uint8_t> Digits;
};

enum class Rounding { HalfUp, HalfEven, Truncate };

[[noreturn]] void RaiseOverflow() { throw EBcdOverflowException("BCD overflow"); }

[[noreturn]] void RaiseInvalidRecord() { throw EBcdException("Invalid BCD value"); }

void TrimLeading(Dec& x) {
  auto first = std::find_if(x.Digits.begin(), x.Digits.end(), [](uint8_t d) { return d != 0; });
  x.Digits.erase(x.Digits.begin(), first);
  if (x.Digits.empty()) x.Negative = false;
}

// Only fraction zeros go: 1.500 becomes 1.5, while 100 stops at scale 0 and keeps its zeros.
void TrimTrailing(Dec& x) {
  while (x.Scale > 0 && !x.Digits.empty() && x.Digits.back() == 0) {
    x.Digits.pop_back();
    --x.Scale;
  }
  if (x.Digits.empty()) x.Scale = 0;
}

// Adds one to the coefficient.
void Increment(std::vector<uint8_t>& v) {
  for (auto it = v.rbegin(); it != v.rend(); ++it) {
    if (*it < 9) {
      ++*it;
      return;
    }
    *it = 0;
  }
  // Reached when all digits were 9 or there were none: 999 has become 000 and turns into 1000, and
  // an empty coefficient becomes 1, which is how 0.5 rounds up.
  v.insert(v.begin(), 1);
}

// Drops the last k digits (the scale falls by k), rounding as asked.
// Returns true when a dropped digit was not zero.
bool DropDigits(Dec& x, int k, Rounding mode) {
  if (k <= 0) return false;
  x.Scale -= k;
  int n = static_cast<int>(x.Digits.size());
  if (k > n) {  // the first dropped digit is an implied zero
    bool lost = n > 0;
    x.Digits.clear();
    x.Negative = false;
    return lost;
  }
  uint8_t first = x.Digits[n - k];
  bool restNonZero = std::any_of(x.Digits.begin() + (n - k + 1), x.Digits.end(),
                                 [](uint8_t d) { return d != 0; });
  x.Digits.resize(n - k);
  bool up = false;
  if (mode == Rounding::HalfUp) {
    up = first >= 5;
  } else if (mode == Rounding::HalfEven) {
    // Ties go to the even neighbour: 2.5 gives 2 and 3.5 gives 4, but 2.51 gives 3 because
    // restNonZero lifts it above the tie.
    bool lastOdd = !x.Digits.empty() && (x.Digits.back() & 1);
    up = first > 5 || (first == 5 && (restNonZero || lastOdd));
  }
  if (up) Increment(x.Digits);
  // Clears the sign when nothing is left, so -0.4 rounds to 0 and not to -0.
  TrimLeading(x);
  return first != 0 || restNonZero;
}

// Raises the scale to `scale` by appending zeros.
void Widen(Dec& x, int scale) {
  if (scale <= x.Scale) return;
  if (!x.Digits.empty()) x.Digits.insert(x.Digits.end(), scale - x.Scale, 0);
  x.Scale = scale;
}

int IntegerDigits(const Dec& x) { return std::max(0, static_cast<int>(x.Digits.size()) - x.Scale); }

Dec FromBcd(const TBcd& b) {
  Dec x;
  // The low six bits hold the scale and 0x80 the sign; a set 0x40 is refused. Precision 3, places
  // byte 0x82 and fraction bytes 12 50 read as -1.25.
  int scale = b.SignSpecialPlaces & 0x3F;
  if (b.SignSpecialPlaces & 0x40) RaiseInvalidRecord();
  if (b.Precision == 0) {  // NullBcd
    if (scale != 0) RaiseInvalidRecord();
    return x;
  }
  if (b.Precision > MaxFMTBcdDigits || scale > b.Precision) RaiseInvalidRecord();
  x.Digits.resize(b.Precision);
  for (int i = 0; i < b.Precision; ++i) {
    uint8_t byte = b.Fraction[i / 2];
    uint8_t d = (i % 2 == 0) ? byte >> 4 : byte & 0x0F;
    if (d > 9) RaiseInvalidRecord();
    x.Digits[i] = d;
  }
  x.Scale = scale;
  x.Negative = (b.SignSpecialPlaces & 0x80) != 0;
  TrimLeading(x);
  return x;
}

// Packs the value into exactly `precision` digits; the caller has checked
// that the digits fit and that the scale is x.Scale.
TBcd Pack(const Dec& x, int precision) {
  TBcd b;
  b.Precision = static_cast<uint8_t>(precision);
  b.SignSpecialPlaces = static_cast<uint8_t>(x.Scale | (x.Negative ? 0x80 : 0));
  // The digits stand right-aligned behind zeros: 0.05 in 2 digits has pad 1 and packs as byte 05.
  // The nibbles are or-ed in, which relies on a new TBcd having a zeroed Fraction.
  int pad = precision - static_cast<int>(x.Digits.size());
  for (int i = 0; i < static_cast<int>(x.Digits.size()); ++i) {
    int pos = pad + i;
    b.Fraction[pos / 2] |= (pos % 2 == 0) ? x.Digits[i] << 4 : x.Digits[i];
  }
  return b;
}

// Brings the value within 64 digits and scale 63, rounding off fraction
// digits; a wider integer part overflows.
void Fit(Dec& x) {
  TrimLeading(x);
  if (x.Scale < 0) {
    if (x.Digits.empty()) {
      x.Scale = 0;
    } else {
      // Tested before widening, so that a digit at scale -1000000 raises at once instead of first
      // appending a million zeros.
      if (static_cast<int>(x.Digits.size()) - x.Scale > MaxFMTBcdDigits) RaiseOverflow();
      Widen(x, 0);
    }
  }
  // The loop is needed because rounding can carry into a new digit: 64 nines followed by .9 drop
  // one digit, become 1 with 64 zeros, and overflow on the second pass.
  for (;;) {
    if (IntegerDigits(x) > MaxFMTBcdDigits) RaiseOverflow();
    int precision = std::max(static_cast<int>(x.Digits.size()), x.Scale);
    int excess = std::max(precision - MaxFMTBcdDigits, x.Scale - MaxFMTBcdScale);
    if (excess <= 0) return;
    DropDigits(x, excess, Rounding::HalfUp);
  }
}

TBcd ToBcd(Dec x) {
  Fit(x);
  // Precision is kept from falling below the scale, as FromBcd refuses such a record: 0.005 has
  // one digit but takes precision 3. Zero still takes one digit.
  return Pack(x, std::max({static_cast<int>(x.Digits.size()), x.Scale, 1}));
}

// For computed values: also without trailing fraction zeros.
TBcd ToTrimmedBcd(Dec x) {
  Fit(x);
  TrimTrailing(x);
  return ToBcd(x);
}

// Exactly `precision` digits with `places` scale; false when digits were lost.
bool ToFixedBcd(Dec x, int precision, int places, TBcd& out) {
  if (precision < 1 || precision > MaxFMTBcdDigits || places < 0 ||
      places > std::min(precision, MaxFMTBcdScale))
    throw EBcdException("Invalid BCD precision " + std::to_string(precision) + " or scale " +
                        std::to_string(places));
  TrimLeading(x);
  bool lost = false;
  if (x.Scale > places) {
    lost = DropDigits(x, x.Scale - places, Rounding::HalfUp);
  } else if (!x.Digits.empty() && IntegerDigits(x) + places > precision) {
    RaiseOverflow();  // checked before widening, so huge exponents cost nothing
  }
  Widen(x, places);
  x.Scale = places;
  // Rounding may have carried: 9.99 to 2 digits with 1 place becomes 10.0, which needs 3.
  if (static_cast<int>(x.Digits.size()) > precision) RaiseOverflow();
  out = Pack(x, precision);
  return !lost;
}

std::string DigitText(const std::vector<uint8_t>& v) {
  std::string s;
  s.reserve(v.size());
  for (uint8_t d : v) s += static_cast<char>('0' + d);
  return s;
}

Dec FromDigitText(bool negative, const std::string& digits, int scale) {
  Dec x;
  x.Negative = negative;
  x.Scale = scale;
  x.Digits.reserve(digits.size());
  for (char c : digits) x.Digits.push_back(static_cast<uint8_t>(c - '0'));
  TrimLeading(x);
  return x;
}

Dec FromUnsigned(bool negative, uint64_t magnitude, int scale) {
  return FromDigitText(negative, std::to_string(magnitude), scale);
}

// Magnitude comparison of two right-aligned coefficients without leading zeros.
int CompareCoefficients(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  return 0;
}

int CompareMagnitude(const Dec& a, const Dec& b) {
  if (a.Digits.empty() || b.Digits.empty()) return a.Digits.empty() ? (b.Digits.empty() ? 0 : -1) : 1;
  // Both have no leading zeros, so the place of the first digit decides first.
  int pa = static_cast<int>(a.Digits.size()) - a.Scale;
  int pb = static_cast<int>(b.Digits.size()) - b.Scale;
  if (pa != pb) return pa < pb ? -1 : 1;
  // From the first digit on, a digit that one side lacks counts as 0, so 1.5 and 1.50 compare
  // equal.
  size_t n = std::max(a.Digits.size(), b.Digits.size());
  for (size_t i = 0; i < n; ++i) {
    uint8_t da = i < a.Digits.size() ? a.Digits[i] : 0;
    uint8_t db = i < b.Digits.size() ? b.Digits[i] : 0;
    if (da != db) return da < db ? -1 : 1;
  }
  return 0;
}

std::vector<uint8_t> AddCoefficients(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  std::vector<uint8_t> r(std::max(a.size(), b.size()) + 1, 0);
  int carry = 0;
  for (size_t i = 0; i + 1 < r.size(); ++i) {
    int s = carry;
    if (i < a.size()) s += a[a.size() - 1 - i];
    if (i < b.size()) s += b[b.size() - 1 - i];
    r[r.size() - 1 - i] = static_cast<uint8_t>(s % 10);
    carry = s / 10;
  }
  r[0] = static_cast<uint8_t>(carry);
  return r;
}

// a - b for a >= b.
std::vector<uint8_t> SubtractCoefficients(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  std::vector<uint8_t> r(a.size(), 0);
  int borrow = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    int d = a[a.size() - 1 - i] - borrow - (i < b.size() ? b[b.size() - 1 - i] : 0);
    borrow = d < 0;
    r[r.size() - 1 - i] = static_cast<uint8_t>(d + (borrow ? 10 : 0));
  }
  return r;
}

Dec Add(Dec a, Dec b) {
  // Equal scales line the digits up at the right end, as the coefficient functions need: 1.5 +
  // 0.25 is 150 + 25 at scale 2, giving 1.75.
  int scale = std::max(a.Scale, b.Scale);
  Widen(a, scale);
  Widen(b, scale);
  Dec r;
  r.Scale = scale;
  if (a.Negative == b.Negative) {
    r.Digits = AddCoefficients(a.Digits, b.Digits);
    r.Negative = a.Negative;
  } else if (CompareCoefficients(a.Digits, b.Digits) >= 0) {
    // With unlike signs the smaller magnitude is taken from the larger, as SubtractCoefficients
    // requires, and the larger one gives the sign.
    r.Digits = SubtractCoefficients(a.Digits, b.Digits);
    r.Negative = a.Negative;
  } else {
    r.Digits = SubtractCoefficients(b.Digits, a.Digits);
    r.Negative = b.Negative;
  }
  TrimLeading(r);
  return r;
}

Dec Multiply(const Dec& a, const Dec& b) {
  Dec r;
  r.Scale = a.Scale + b.Scale;
  if (a.Digits.empty() || b.Digits.empty()) return r;
  // Products are summed by place first and carries are settled afterwards. For 1.2 × 0.5 the
  // places hold 0, 5, 10 and become 0, 6, 0, that is 60 at scale 2, or 0.60.
  std::vector<int> acc(a.Digits.size() + b.Digits.size(), 0);
  for (size_t i = a.Digits.size(); i-- > 0;)
    for (size_t j = b.Digits.size(); j-- > 0;) acc[i + j + 1] += a.Digits[i] * b.Digits[j];
  for (size_t k = acc.size(); k-- > 1;) {
    acc[k - 1] += acc[k] / 10;
    acc[k] %= 10;
  }
  r.Digits.assign(acc.begin(), acc.end());
  r.Negative = a.Negative != b.Negative;
  TrimLeading(r);
  return r;
}

// Whole-number long division of coefficients (d without leading zeros):
// the quotient, floor. The running remainder stays below 10 × d, so it
// fits in one digit more than d.
std::vector<uint8_t> DivideCoefficients(const std::vector<uint8_t>& n, const std::vector<uint8_t>& d) {
  const size_t m = d.size();
  std::vector<uint8_t> rem(m + 1, 0), q;
  q.reserve(n.size());
  auto remAtLeastD = [&] {
    if (rem[0] != 0) return true;
    for (size_t i = 0; i < m; ++i)
      if (rem[i + 1] != d[i]) return rem[i + 1] > d[i];
    return true;
  };
  // Brings down one digit of n at a time and counts how often d can be subtracted, at most 9
  // times. For 75 by 6, 7 gives 1 with remainder 1, then 15 gives 2, so the quotient is 12. An
  // empty d would keep the inner loop running for ever, so Divide refuses zero first.
  for (uint8_t digit : n) {
    std::copy(rem.begin() + 1, rem.end(), rem.begin());
    rem[m] = digit;
    uint8_t count = 0;
    while (remAtLeastD()) {
      int borrow = 0;
      for (size_t i = m + 1; i-- > 0;) {
        int v = rem[i] - borrow - (i >= 1 ? d[i - 1] : 0);
        borrow = v < 0;
        rem[i] = static_cast<uint8_t>(v + (borrow ? 10 : 0));
      }
      ++count;
    }
    q.push_back(count);
  }
  return q;
}

Dec Divide(const Dec& a, const Dec& b) {
  if (b.Digits.empty()) throw EZeroDivide("Division by zero");
  Dec r;
  if (a.Digits.empty()) return r;
  // One digit beyond the widest scale a result may have, so that Fit rounds
  // the quotient correctly; a half is decided by that digit alone.
  const int scale = MaxFMTBcdScale + 1;
  // a/b = (A/B) × 10^(b.Scale - a.Scale), so Q = A × 10^shift / B; the
  // shift is at least 1 because a scale is at most 63.
  int shift = scale + b.Scale - a.Scale;
  // For 1 / 3 the shift is 64: 1 with 64 zeros gives 64 threes at scale 64, and Fit drops the last
  // one, leaving 63 decimals.
  std::vector<uint8_t> n = a.Digits;
  n.insert(n.end(), shift, 0);
  r.Digits = DivideCoefficients(n, b.Digits);
  r.Scale = scale;
  r.Negative = a.Negative != b.Negative;
  TrimLeading(r);
  return r;
}

TFloatRec ToFloatRec(const Dec& x) { return ExactDecimal(x.Negative, DigitText(x.Digits), x.Scale); }

std::string ToText(const Dec& x, char sep) {
  const TFloatRec r = ToFloatRec(x);
  return (r.Negative ? "-" : "") + PlainDigits(r, sep);
}

// Parses without raising: 0 success, 1 bad text, 2 overflow.
int ParseBcd(const std::string& s, char sep, TBcd& out) {
  TDecimalText t;
  if (!ScanDecimalText(s, sep, t)) return 1;
  try {
    // Decimals beyond what a record holds are rounded by Fit and not refused; only too many
    // integer digits give 2.
    out = ToBcd(FromDigitText(t.Negative, t.Coefficient, t.Scale));
  } catch (const EBcdOverflowException&) {
    return 2;
  }
  return 0;
}

TBcd ParseBcdOrRaise(const std::string& s, char sep) {
  TBcd b;
  switch (ParseBcd(s, sep, b)) {
    case 1: throw EBcdException(s + " is not a valid BCD value");
    case 2: RaiseOverflow();
    default: return b;
  }
}

// The value as a whole number within -limit - 1 .. limit.
int64_t ToInteger(const TBcd& bcd, bool truncate, uint64_t limit, const char* typeName) {
  Dec x = FromBcd(bcd);
  DropDigits(x, x.Scale, truncate ? Rounding::Truncate : Rounding::HalfUp);
  Widen(x, 0);
  x.Scale = 0;
  uint64_t max = limit + (x.Negative ? 1 : 0);
  uint64_t v = 0;
  bool fits = x.Digits.size() <= 20;
  for (size_t i = 0; fits && i < x.Digits.size(); ++i) {
    // Tests v * 10 + digit against max without computing it, since that could wrap. For max
    // 2147483647, v 214748364 and digit 8 the bound is 214748363, so the value is refused; with a
    // minus sign max is one higher and it fits.
    if (v > (max - x.Digits[i]) / 10) fits = false;
    else v = v * 10 + x.Digits[i];
  }
  if (!fits)
    throw EBcdOverflowException("BCD value " + BcdToStr(bcd) + " is out of the " + typeName + " range");
  // Negated while still unsigned, because the magnitude of the lowest value has no positive
  // int64_t.
  return x.Negative ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
}

}  // namespace

TBcd StrToBcd(const std::string& s) { return ParseBcdOrRaise(s, FormatSettings().DecimalSeparator); }
TBcd StrToBcd(const std::string& s, const TFormatSettings& fs) { return ParseBcdOrRaise(s, fs.DecimalSeparator); }
TBcd StrToBcd(const std::string& s, char decimalSeparator) { return ParseBcdOrRaise(s, decimalSeparator); }

bool TryStrToBcd(const std::string& s, TBcd& bcd) {
  return TryStrToBcd(s, bcd, FormatSettings().DecimalSeparator);
}
bool TryStrToBcd(const std::string& s, TBcd& bcd, const TFormatSettings& fs) {
  return TryStrToBcd(s, bcd, fs.DecimalSeparator);
}
bool TryStrToBcd(const std::string& s, TBcd& bcd, char decimalSeparator) {
  TBcd b;
  if (ParseBcd(s, decimalSeparator, b) != 0) return false;
  bcd = b;
  return true;
}

std::string BcdToStr(const TBcd& bcd) { return ToText(FromBcd(bcd), FormatSettings().DecimalSeparator); }
std::string BcdToStr(const TBcd& bcd, const TFormatSettings& fs) { return ToText(FromBcd(bcd), fs.DecimalSeparator); }
std::string BcdToStr(const TBcd& bcd, char decimalSeparator) { return ToText(FromBcd(bcd), decimalSeparator); }

std::string BcdToStrF(const TBcd& bcd, TFloatFormat format, int precision, int digits) {
  return BcdToStrF(bcd, format, precision, digits, FormatSettings());
}
std::string BcdToStrF(const TBcd& bcd, TFloatFormat format, int precision, int digits,
                      const TFormatSettings& fs) {
  // Up to 64 significant digits and 64 decimals, where a double keeps 18.
  const TDecimalSource value = TDecimalSource::Of(ToFloatRec(FromBcd(bcd)), MaxFMTBcdDigits);
  return FloatToText(value, format, precision, digits, fs);
}

TBcd DoubleToBcd(double value) {
  if (std::isnan(value)) throw EBcdException("NAN is not a valid BCD value");
  if (std::isinf(value)) throw EBcdException(std::string(value < 0 ? "-INF" : "INF") + " is not a valid BCD value");
  if (value == 0) return ToBcd(Dec{});
  // The 15 significant digits that FloatToStr shows, rounded on the exact
  // binary value, a half away from zero.
  const TFloatRec r = FloatToDecimal(value, 15, 9999);
  // Exponent places the point that many digits from the left: 12.5 has 3 digits and Exponent 2, so
  // scale 1. A value such as 1e100 raises overflow in Fit, and 1e-100 rounds to zero.
  return ToTrimmedBcd(FromDigitText(r.Negative, r.Digits, static_cast<int>(r.Digits.size()) - r.Exponent));
}

double BcdToDouble(const TBcd& bcd) {
  Dec x = FromBcd(bcd);
  if (x.Digits.empty()) return 0.0;
  // -1.25 becomes the text -125e-2, so that from_chars rounds once to the nearest double, where
  // arithmetic digit by digit could add up errors.
  std::string text = (x.Negative ? "-" : "") + DigitText(x.Digits) + "e" + std::to_string(-x.Scale);
  double value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

TBcd IntegerToBcd(int64_t value) {
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  return ToBcd(FromUnsigned(value < 0, magnitude, 0));
}

int32_t BcdToInteger(const TBcd& bcd, bool truncate) {
  return static_cast<int32_t>(ToInteger(bcd, truncate, INT32_MAX, "integer"));
}

int64_t BcdToInt64(const TBcd& bcd, bool truncate) { return ToInteger(bcd, truncate, INT64_MAX, "int64"); }

bool CurrToBCD(Currency curr, TBcd& bcd, int precision, int decimals) {
  uint64_t magnitude = curr.Raw < 0 ? 0 - static_cast<uint64_t>(curr.Raw) : static_cast<uint64_t>(curr.Raw);
  // Raw counts ten-thousandths, hence scale 4: Raw 12345 is 1.2345. With decimals 2 it becomes
  // 1.23 and the result is false, as digits were lost.
  return ToFixedBcd(FromUnsigned(curr.Raw < 0, magnitude, 4), precision, decimals, bcd);
}

namespace {

// A record of at most 18 digits and 4 places, which always fits a Currency,
// read straight from its nibbles; false (nothing set) for any other record,
// an invalid one included, which the general path then reads or refuses.
bool SmallBcdToCurr(const TBcd& bcd, Currency& curr) {
  const int scale = bcd.SignSpecialPlaces & 0x3F;
  const int precision = bcd.Precision;
  // precision + (4 - scale) is the digit count after scaling to 4 places; at most 18 digits keep v
  // below 10^18, within int64_t without an overflow test.
  if ((bcd.SignSpecialPlaces & 0x40) || precision == 0 || scale > 4 || scale > precision ||
      precision + (4 - scale) > 18)
    return false;
  static constexpr uint64_t kScale[5] = {10000, 1000, 100, 10, 1};
  uint64_t v = 0;
  int i = 0;
  for (; i + 2 <= precision; i += 2) {  // two digits a byte
    const uint8_t byte = bcd.Fraction[i / 2];
    const unsigned high = byte >> 4, low = byte & 0x0F;
    if (high > 9 || low > 9) return false;
    v = v * 100 + high * 10 + low;
  }
  if (i < precision) {
    const unsigned high = bcd.Fraction[i / 2] >> 4;
    if (high > 9) return false;
    v = v * 10 + high;
  }
  // 1.25 arrives here as 125 with scale 2 and is multiplied by 100 to give Raw 12500.
  v *= kScale[scale];
  const bool negative = (bcd.SignSpecialPlaces & 0x80) != 0;
  curr.Raw = negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
  return true;
}

}  // namespace

bool BCDToCurr(const TBcd& bcd, Currency& curr) {
  if (SmallBcdToCurr(bcd, curr)) return true;
  Dec x = FromBcd(bcd);
  if (x.Scale > 4) DropDigits(x, x.Scale - 4, Rounding::HalfEven);
  // 15 integer digits and 4 places make 19 digits, as many as INT64_MAX has, so anything longer
  // cannot fit; the loop below decides the rest.
  bool fits = IntegerDigits(x) <= 15;
  uint64_t v = 0;
  if (fits) {
    Widen(x, 4);
    uint64_t max = static_cast<uint64_t>(INT64_MAX) + (x.Negative ? 1 : 0);
    for (uint8_t d : x.Digits) {
      if (v > (max - d) / 10) {
        fits = false;
        break;
      }
      v = v * 10 + d;
    }
  }
  if (!fits)
    throw EBcdOverflowException("BCD value " + BcdToStr(bcd) + " is out of the currency range");
  curr.Raw = x.Negative ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
  return true;
}

int BcdCompare(const TBcd& a, const TBcd& b) {
  Dec x = FromBcd(a), y = FromBcd(b);
  // Zero carries no sign in a Dec, so a stored -0 equals 0.
  if (x.Negative != y.Negative) return x.Negative ? -1 : 1;
  int c = CompareMagnitude(x, y);
  return x.Negative ? -c : c;
}

void BcdAdd(const TBcd& a, const TBcd& b, TBcd& result) { result = ToBcd(Add(FromBcd(a), FromBcd(b))); }

void BcdSubtract(const TBcd& a, const TBcd& b, TBcd& result) {
  Dec y = FromBcd(b);
  // Zero is left alone because a Dec zero must not be negative.
  if (!y.Digits.empty()) y.Negative = !y.Negative;
  result = ToBcd(Add(FromBcd(a), y));
}

void BcdMultiply(const TBcd& a, const TBcd& b, TBcd& result) {
  result = ToBcd(Multiply(FromBcd(a), FromBcd(b)));
}

void BcdDivide(const TBcd& dividend, const TBcd& divisor, TBcd& result) {
  // Trimmed because Divide works to 64 decimals whatever the operands: 1 / 4 comes back as 0.25.
  // Sums and products keep their trailing zeros, so 1.50 + 1.50 is 3.00.
  result = ToTrimmedBcd(Divide(FromBcd(dividend), FromBcd(divisor)));
}

bool NormalizeBcd(const TBcd& in, TBcd& out, int precision, int places) {
  TBcd r;
  bool exact = ToFixedBcd(FromBcd(in), precision, places, r);
  out = r;
  return exact;
}

TBcd BcdRound(const TBcd& value, int places) {
  Dec x = FromBcd(value);
  // The clamp keeps x.Scale - places from overflowing int. Its lowest value, -65, drops more
  // integer digits than a record can hold, giving zero.
  places = std::clamp(places, -MaxFMTBcdDigits - 1, MaxFMTBcdScale);
  if (x.Scale <= places) return ToBcd(x);
  DropDigits(x, x.Scale - places, Rounding::HalfUp);
  // Rounding before the point leaves a negative scale: 1250 to -2 places is 13 at scale -2 and is
  // written out as 1300.
  if (x.Scale < 0) Widen(x, 0);
  return ToBcd(x);
}

int BcdPrecision(const TBcd& bcd) {
  Dec x = FromBcd(bcd);
  return std::max({static_cast<int>(x.Digits.size()), x.Scale, 1});
}

// Read straight from the record without checking it, so trailing zeros count: 1.50 has scale 2.
int BcdScale(const TBcd& bcd) { return bcd.SignSpecialPlaces & 0x3F; }

bool IsBcdNegative(const TBcd& bcd) { return FromBcd(bcd).Negative; }
