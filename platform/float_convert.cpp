// Floating-point texts: FloatToStr, FloatToStrF, CurrToStrF and StrToFloat.
#include <algorithm>
#include <charconv>
#include <cmath>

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

std::string FloatToStr(double value) { return FloatToStr(value, FormatSettings()); }

std::string FloatToStr(double value, const TFormatSettings& fs) {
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
