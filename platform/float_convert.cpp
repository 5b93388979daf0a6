// Floating-point texts: FloatToStr, FloatToStrF, CurrToStrF and StrToFloat.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/decimal_text.h"
#include "platform/exceptions.h"
#include "platform/float_decimal.h"
#include "platform/number_format.h"

namespace {

std::string ExponentPart(int exponent, bool plusSign, int minDigits) {
  return "E" + ExponentText(exponent, plusSign, minDigits);
}

// The digit at place i of 0.Digits (0-based), zero beyond the digits.
char DigitAt(const TFloatRec& r, int i) {
  return i >= 0 && i < static_cast<int>(r.Digits.size()) ? r.Digits[static_cast<size_t>(i)] : '0';
}

// Integer part with an optional group separator, then `decimals` places.
std::string FixedDigits(const TFloatRec& r, int decimals, char decimalSep, char thousandSep) {
  std::string out;
  const int intCount = std::max(r.Exponent, 1);
  for (int p = intCount - 1, i = r.Exponent - intCount; p >= 0; --p, ++i) {
    out += DigitAt(r, i);
    if (thousandSep != '\0' && p > 0 && p % 3 == 0) out += thousandSep;
  }
  if (decimals > 0) {
    out += decimalSep;
    for (int k = 0; k < decimals; ++k) out += DigitAt(r, r.Exponent + k);
  }
  return out;
}

// The shortest of fixed and scientific forms, without trailing zeros.
std::string GeneralDigits(const TFloatRec& r, int precision, int expDigits, char decimalSep) {
  const int e = r.Exponent;
  if (r.IsZero() || (e <= precision && e >= -3)) return PlainDigits(r, decimalSep);
  std::string out(1, r.Digits[0]);
  if (r.Digits.size() > 1) out += decimalSep + r.Digits.substr(1);
  return out + ExponentPart(e - 1, false, expDigits);
}

std::string ExponentDigits(const TFloatRec& r, int precision, int expDigits, char decimalSep) {
  std::string out(1, DigitAt(r, 0));
  if (precision > 1) {
    out += decimalSep;
    for (int i = 1; i < precision; ++i) out += DigitAt(r, i);
  }
  return out + ExponentPart(r.IsZero() ? 0 : r.Exponent - 1, true, expDigits);
}

// Places the number and the currency string as the settings' currency
// formats say ("$" marks the currency string, "1" the number).
std::string CurrencyLayout(const std::string& number, bool negative, const TFormatSettings& fs) {
  static constexpr const char* kPositive[4] = {"$1", "1$", "$ 1", "1 $"};
  static constexpr const char* kNegative[16] = {"($1)", "-$1",  "$-1",   "$1-",  "(1$)", "-1$",
                                                "1-$",  "1$-",  "-1 $",  "-$ 1", "1 $-", "$ 1-",
                                                "$ -1", "1- $", "($ 1)", "(1 $)"};
  const char* layout = negative ? kNegative[fs.NegCurrFormat < 16 ? fs.NegCurrFormat : 0]
                                : kPositive[fs.CurrencyFormat < 4 ? fs.CurrencyFormat : 0];
  std::string out;
  for (const char* p = layout; *p; ++p) {
    if (*p == '$')
      out += fs.CurrencyString;
    else if (*p == '1')
      out += number;
    else
      out += *p;
  }
  return out;
}

}  // namespace

// Here rather than with the rounding: it is the fixed half of GeneralDigits.
std::string PlainDigits(const TFloatRec& r, char decimalSep) {
  if (r.IsZero()) return "0";
  const int e = r.Exponent;
  std::string out;
  if (e <= 0) {
    out = "0";
    out += decimalSep;
    out.append(static_cast<size_t>(-e), '0');
    return out + r.Digits;
  }
  for (int i = 0; i < e; ++i) out += DigitAt(r, i);
  if (static_cast<int>(r.Digits.size()) > e)
    out += decimalSep + r.Digits.substr(static_cast<size_t>(e));
  return out;
}

std::string FloatToText(const TDecimalSource& src, TFloatFormat format, int precision, int digits,
                        const TFormatSettings& fs) {
  precision = std::clamp(precision, 1, src.MaxPrecision());
  const bool fixedKind = format == ffFixed || format == ffNumber || format == ffCurrency;
  digits = fixedKind ? std::clamp(digits, 0, src.MaxDecimals()) : std::clamp(digits, 0, 4);
  const TFloatRec r = src.Round(precision, fixedKind ? digits : 9999);
  if (r.Special == TFloatRec::NaN) return "NAN";
  if (r.Special == TFloatRec::Infinite) return r.Negative ? "-INF" : "INF";

  const char dec = fs.DecimalSeparator;
  std::string body;
  switch (format) {
    case ffExponent:
      body = ExponentDigits(r, precision, digits, dec);
      break;
    case ffFixed:
    case ffNumber:
    case ffCurrency:
      // Too many integer digits for the precision: scientific form.
      if (r.Exponent > precision) {
        body = GeneralDigits(r, precision, digits, dec);
        break;
      }
      body = FixedDigits(r, digits, dec, format == ffFixed ? '\0' : fs.ThousandSeparator);
      if (format == ffCurrency) return CurrencyLayout(body, r.Negative, fs);
      break;
    default:
      body = GeneralDigits(r, precision, digits, dec);
      break;
  }
  return r.Negative ? "-" + body : body;
}

namespace {

// The platform's float reader, on the grammar of the decimal scanner; the
// digits then go to from_chars, so that the result is correctly rounded.
bool ParseFloat(const std::string& s, char decimalSep, double& value) {
  TDecimalText t;
  if (!ScanDecimalText(s, decimalSep, t)) return false;
  double v = 0;
  if (!t.Coefficient.empty()) {
    const std::string plain = t.Coefficient + "e" + std::to_string(-int64_t{t.Scale});
    auto r = std::from_chars(plain.data(), plain.data() + plain.size(), v,
                             std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) {
      // Beyond the double range when the first digit stands before the
      // point; otherwise too small for a double.
      if (static_cast<int64_t>(t.Coefficient.size()) - t.Scale > 0) return false;
      v = 0;
    } else if (r.ec != std::errc() || r.ptr != plain.data() + plain.size()) {
      return false;
    }
  }
  value = t.Negative ? -v : v;
  return true;
}

}  // namespace

namespace {

// The general form of ±0.Digits × 10^Exponent (n digits, no trailing
// zeros) as GeneralDigits writes it at precision 15.
size_t WriteGeneral(bool negative, const char* digits, int n, int exponent, char dec, char* out) {
  char* p = out;
  if (negative) *p++ = '-';
  const int e = exponent;
  if (e <= 15 && e >= -3) {
    if (e <= 0) {
      *p++ = '0';
      *p++ = dec;
      for (int i = 0; i < -e; ++i) *p++ = '0';
      std::memcpy(p, digits, static_cast<size_t>(n));
      p += n;
    } else if (n <= e) {
      std::memcpy(p, digits, static_cast<size_t>(n));
      p += n;
      for (int i = n; i < e; ++i) *p++ = '0';
    } else {
      std::memcpy(p, digits, static_cast<size_t>(e));
      p += e;
      *p++ = dec;
      std::memcpy(p, digits + e, static_cast<size_t>(n - e));
      p += n - e;
    }
  } else {
    *p++ = digits[0];
    if (n > 1) {
      *p++ = dec;
      std::memcpy(p, digits + 1, static_cast<size_t>(n - 1));
      p += n - 1;
    }
    *p++ = 'E';
    int x = e - 1;
    if (x < 0) {
      *p++ = '-';
      x = -x;
    }
    p = std::to_chars(p, p + 8, x).ptr;
  }
  return static_cast<size_t>(p - out);
}

// The decimal digits of u without its trailing zeros; the count before the
// zeros went is in all.
int UnsignedDigits(uint64_t u, char* digits, int& all) {
  char* end = std::to_chars(digits, digits + 20, u).ptr;
  all = static_cast<int>(end - digits);
  while (end > digits + 1 && end[-1] == '0') --end;
  return static_cast<int>(end - digits);
}

constexpr double kSmallPowers[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6};

}  // namespace

size_t ShortGeneralFloatText(double value, char decimalSep, char* out) {
  if (!std::isfinite(value)) return 0;
  if (value == 0) {
    out[0] = '0';  // no "-0"
    return 1;
  }
  const double a = std::fabs(value);
  if (a < std::numeric_limits<double>::min()) return 0;  // subnormals round
  char digits[32];
  // A value with few decimals (a rate, an amount) is found as the integer
  // u = a × 10^k with u / 10^k == a: division is correctly rounded, so the
  // decimal u × 10^-k reads back as a, and below 2^52 the decimals of that
  // scale lie further apart than a's rounding interval is wide, so it is
  // the one such decimal and, without its trailing zeros, the shortest.
  for (int k = 0; k < 7; ++k) {
    const double m = a * kSmallPowers[k];
    if (m >= 4503599627370496.0) break;  // 2^52
    if (m != std::floor(m) || m / kSmallPowers[k] != a) continue;
    int all;
    const int n = UnsignedDigits(static_cast<uint64_t>(m), digits, all);
    if (n > 15) break;
    return WriteGeneral(value < 0, digits, n, all - k, decimalSep, out);
  }
  // Otherwise the shortest digits that read back, "d.ddde±x".
  char buf[kGeneralTextRoom];
  const auto r = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific);
  const char* const end = r.ptr;
  const char* e = buf;
  while (e < end && *e != 'e') ++e;
  int n = 0;
  for (const char* p = buf; p < e; ++p)
    if (*p != '.') digits[n++] = *p;
  if (n > 15) return 0;
  while (n > 1 && digits[n - 1] == '0') --n;
  int x = 0;
  std::from_chars(e + (e[1] == '+' ? 2 : 1), end, x);
  return WriteGeneral(value < 0, digits, n, x + 1, decimalSep, out);
}

size_t GeneralCurrencyText(Currency value, char decimalSep, char* out) {
  const bool negative = value.Raw < 0;
  const uint64_t m = negative ? uint64_t{0} - static_cast<uint64_t>(value.Raw)
                              : static_cast<uint64_t>(value.Raw);
  char* p = out;
  if (m == 0) {
    *p = '0';
    return 1;
  }
  if (negative) *p++ = '-';
  p = std::to_chars(p, p + 20, m / 10000).ptr;
  unsigned fraction = static_cast<unsigned>(m % 10000);
  if (fraction != 0) {
    *p++ = decimalSep;
    int places = 4;
    while (fraction % 10 == 0) {
      fraction /= 10;
      --places;
    }
    for (int i = places - 1; i >= 0; --i) {
      p[i] = static_cast<char>('0' + fraction % 10);
      fraction /= 10;
    }
    p += places;
  }
  return static_cast<size_t>(p - out);
}

std::string FloatToStr(double value) { return FloatToStr(value, FormatSettings()); }

std::string FloatToStr(double value, const TFormatSettings& fs) {
  char text[kGeneralTextRoom];
  const size_t length = ShortGeneralFloatText(value, fs.DecimalSeparator, text);
  if (length != 0) return std::string(text, length);
  return FloatToStrF(value, ffGeneral, 15, 0, fs);
}

std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits) {
  return FloatToStrF(value, format, precision, digits, FormatSettings());
}

std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits,
                        const TFormatSettings& fs) {
  return FloatToText(TDecimalSource::Of(value), format, precision, digits, fs);
}

std::string CurrToStrF(Currency value, TFloatFormat format, int digits) {
  return CurrToStrF(value, format, digits, FormatSettings());
}

std::string CurrToStrF(Currency value, TFloatFormat format, int digits, const TFormatSettings& fs) {
  return FloatToText(TDecimalSource::Of(value), format, 19, digits, fs);
}

bool TryStrToFloat(const std::string& s, double& value) {
  return TryStrToFloat(s, value, FormatSettings());
}

bool TryStrToFloat(const std::string& s, double& value, const TFormatSettings& fs) {
  return ParseFloat(s, fs.DecimalSeparator, value);
}

double StrToFloat(const std::string& s) { return StrToFloat(s, FormatSettings()); }

double StrToFloat(const std::string& s, const TFormatSettings& fs) {
  double v;
  if (!TryStrToFloat(s, v, fs))
    throw EConvertError("'" + s + "' is not a valid floating point value");
  return v;
}

double StrToFloatDef(const std::string& s, double def) {
  return StrToFloatDef(s, def, FormatSettings());
}

double StrToFloatDef(const std::string& s, double def, const TFormatSettings& fs) {
  double v;
  return TryStrToFloat(s, v, fs) ? v : def;
}
