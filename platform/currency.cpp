/*
 * Does money arithmetic on a 64-bit count of ten-thousandths, so 1.5 is held as the raw value
 * 15000. Integer operations widen to 128 bits, round a quotient half to even where they divide,
 * and narrow back through one range check that raises EInvalidOp. Operations with a double go
 * through long double and have a range check of their own. Text is converted digit by digit in
 * decimal, so parsing never passes through binary floating point. The Try functions report failure
 * by returning false, and their plain counterparts turn that into EConvertError.
 */
#include "platform/currency.h"

#include <charconv>
#include <cmath>

#include "platform/decimal_text.h"
#include "platform/exceptions.h"
#include "platform/float_decimal.h"
#include "platform/number_format.h"

namespace {

using Int128 = __int128;

// The platform computes currency on the FPU, whose failures these are.
[[noreturn]] void RaiseInvalidOp() { throw EInvalidOp("Invalid floating point operation"); }

// Follows floating point rules: 0/0 is an invalid operation, while any other value over zero is a
// division by zero. Callers must test the divisor first, because an integer division by zero is
// undefined behaviour and throws nothing.
[[noreturn]] void RaiseDivision(bool zeroByZero) {
  if (zeroByZero) RaiseInvalidOp();
  throw EZeroDivide("Floating point division by zero");
}

// The comparison has to happen while the value is still 128 bits wide; after the cast an overflow
// would look like an ordinary amount.
Currency Checked(Int128 raw) {
  if (raw > INT64_MAX || raw < INT64_MIN) RaiseInvalidOp();
  return Currency::FromRaw(static_cast<int64_t>(raw));
}

// n / d to the nearest whole number, a tie to the even one.
Int128 DivideRoundEven(Int128 n, Int128 d) {
  // With the sign moved to the numerator, d is positive and can be compared directly with the
  // doubled remainder.
  if (d < 0) {
    n = -n;
    d = -d;
  }
  // Division truncates toward zero and the remainder takes the sign of n. For 25000 / 10000, q is
  // 2 and twice equals d, so the even 2 stays; 35000 / 10000 gives an odd 3, which becomes 4.
  Int128 q = n / d, r = n % d;
  Int128 twice = 2 * (r < 0 ? -r : r);
  // The step goes away from zero by the sign of n, not of q, because q may be 0: -7000 / 10000
  // truncates to 0 and must become -1.
  if (twice > d || (twice == d && (q & 1) != 0)) q += n < 0 ? -1 : 1;
  return q;
}

// A long double result in raw units, rounded to nearest even.
Currency FromRawFloat(long double raw) {
  // NaN has to be caught here, since both range comparisons below are false for it and it would
  // reach the cast.
  if (!std::isfinite(raw)) RaiseInvalidOp();
  raw = std::nearbyint(raw);
  // The upper bound is 2^63 itself and is excluded, while -2^63 is a valid raw value. Rounding
  // comes first so that the value tested is the one cast.
  if (raw >= 9223372036854775808.0L || raw < -9223372036854775808.0L) RaiseInvalidOp();
  return Currency::FromRaw(static_cast<int64_t>(raw));
}

// The raw value of coefficient × 10^-scale, a half to even beyond 4 decimals.
bool TextToRaw(const TDecimalText& t, int64_t& raw) {
  std::string digits = t.Coefficient;
  if (t.Scale > 4) {
    // k is the number of digits to drop. Coefficient 123455 with scale 5 drops one: the 5 is an
    // exact tie, the kept 12345 ends in an odd digit, and the result is 12346, or 1.2346.
    size_t k = static_cast<size_t>(t.Scale - 4);
    if (k > digits.size()) {
      digits.clear();  // below a half of 0.0001
    } else {
      char first = digits[digits.size() - k];
      bool restNonZero = digits.find_first_not_of('0', digits.size() - k + 1) != std::string::npos;
      digits.resize(digits.size() - k);
      // When every digit is dropped the kept part counts as an even 0, so 0.00005 gives 0 while
      // 0.00006 gives 0.0001.
      bool lastOdd = !digits.empty() && ((digits.back() - '0') & 1);
      if (first > '5' || (first == '5' && (restNonZero || lastOdd))) {
        int i = static_cast<int>(digits.size()) - 1;
        // Carries through trailing nines; if all kept digits are nines the number grows by one
        // digit, as 99999 becomes 100000.
        for (; i >= 0 && digits[i] == '9'; --i) digits[i] = '0';
        if (i >= 0) ++digits[i];
        else digits.insert(digits.begin(), '1');
      }
    }
  } else if (!digits.empty()) {
    // A raw value has at most 19 digits, so anything over 20 is refused before padding, which also
    // keeps a large negative scale from building a huge string. Coefficient 5 with scale -3 gets 7
    // zeros: raw 50000000, or 5000.
    if (digits.size() + static_cast<size_t>(4 - t.Scale) > 20) return false;
    digits.append(static_cast<size_t>(4 - t.Scale), '0');
  }
  // The negative range reaches one unit further, to 2^63.
  uint64_t limit = static_cast<uint64_t>(INT64_MAX) + (t.Negative ? 1 : 0);
  uint64_t v = 0;
  for (char c : digits) {
    uint64_t d = static_cast<uint64_t>(c - '0');
    // Tests v * 10 + d > limit without computing it, so the unsigned value cannot wrap.
    if (v > (limit - d) / 10) return false;
    v = v * 10 + d;
  }
  // Negating in unsigned arithmetic handles a magnitude of 2^63, which has no positive int64_t
  // form.
  raw = t.Negative ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
  return true;
}

}  // namespace

// The largest whole amount that fits is 922337203685477; one more raises EInvalidOp.
Currency Currency::FromInt64(int64_t value) { return Checked(static_cast<Int128>(value) * Scale); }

// Widening matters for the lowest raw value, whose negation does not fit 64 bits and so raises
// EInvalidOp.
Currency operator-(Currency a) { return Checked(-static_cast<Int128>(a.Raw)); }

Currency operator+(Currency a, Currency b) { return Checked(static_cast<Int128>(a.Raw) + b.Raw); }

Currency operator-(Currency a, Currency b) { return Checked(static_cast<Int128>(a.Raw) - b.Raw); }

Currency operator*(Currency a, Currency b) {
  // The product of two raw values carries the scale twice, so one factor is divided out. 1.5 ×
  // 0.0001 is 15000 / 10000, a tie that rounds to raw 2, or 0.0002.
  return Checked(DivideRoundEven(static_cast<Int128>(a.Raw) * b.Raw, Currency::Scale));
}

Currency operator/(Currency a, Currency b) {
  if (b.Raw == 0) RaiseDivision(a.Raw == 0);
  // Scaling the dividend up first keeps four decimals in the quotient: 1 / 3 is 100000000 / 30000,
  // raw 3333.
  return Checked(DivideRoundEven(static_cast<Int128>(a.Raw) * Currency::Scale, b.Raw));
}

// A plain integer carries no scale, so the product is already in raw units and needs no rounding.
Currency CurrMulInt(Currency a, int64_t b) { return Checked(static_cast<Int128>(a.Raw) * b); }

Currency CurrDivInt(Currency a, int64_t b) {
  if (b == 0) RaiseDivision(a.Raw == 0);
  // 0.0005 / 2 is 5 / 2 in raw units, a tie that stays at the even 2, or 0.0002.
  return Checked(DivideRoundEven(a.Raw, b));
}

Currency CurrMulFloat(Currency a, double b) { return FromRawFloat(static_cast<long double>(a.Raw) * b); }

Currency CurrDivFloat(Currency a, double b) {
  // This also catches negative zero. A NaN divisor passes and is refused by FromRawFloat; an
  // infinite one gives 0.
  if (b == 0) RaiseDivision(a.Raw == 0);
  return FromRawFloat(static_cast<long double>(a.Raw) / b);
}

std::string CurrToStr(Currency value) { return CurrToStr(value, FormatSettings()); }

// The general float form: a Currency never reaches its exponent form, with
// at most 15 integer digits and 4 decimals.
std::string CurrToStr(Currency value, const TFormatSettings& fs) {
  char text[kGeneralTextRoom];
  return std::string(text, GeneralCurrencyText(value, fs.DecimalSeparator, text));
}

Currency StrToCurr(const std::string& s) { return StrToCurr(s, FormatSettings()); }

Currency StrToCurr(const std::string& s, const TFormatSettings& fs) {
  Currency value;
  if (!TryStrToCurr(s, value, fs))
    throw EConvertError("'" + s + "' is not a valid floating point value");
  return value;
}

bool TryStrToCurr(const std::string& s, Currency& value) { return TryStrToCurr(s, value, FormatSettings()); }

bool TryStrToCurr(const std::string& s, Currency& value, const TFormatSettings& fs) {
  TDecimalText t;
  int64_t raw = 0;
  // value is written only after both steps succeed, so the caller's variable survives malformed or
  // out-of-range text unchanged.
  if (!ScanDecimalText(s, fs.DecimalSeparator, t) || !TextToRaw(t, raw)) return false;
  value.Raw = raw;
  return true;
}

Currency FloatToCurr(double value) {
  Currency result;
  if (!TryFloatToCurr(value, result)) throw EConvertError(Format("'%g' is not a valid currency value", {value}));
  return result;
}

bool TryFloatToCurr(double value, Currency& result) {
  if (!std::isfinite(value)) return false;
  // Rounds to whole raw units before the range test, with the same bounds as FromRawFloat, but
  // reports failure by returning false and leaves result untouched.
  long double raw = std::nearbyint(static_cast<long double>(value) * Currency::Scale);
  if (raw >= 9223372036854775808.0L || raw < -9223372036854775808.0L) return false;
  result.Raw = static_cast<int64_t>(raw);
  return true;
}

double CurrToFloat(Currency value) {
  // The nearest double to the exact value (0.1 gives 0.1).
  std::string text = std::to_string(value.Raw) + "e-4";
  double result = 0;
  // Raw 1000 becomes "1000e-4", which from_chars reads as 0.1 whatever the locale. Converting Raw
  // to double and dividing could round twice once Raw exceeds 2^53.
  std::from_chars(text.data(), text.data() + text.size(), result);
  return result;
}
