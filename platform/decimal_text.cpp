#include "platform/decimal_text.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Far beyond the 64 digits a TBcd holds and the 19 of a Currency, and far
// from int overflow when added to digit counts.
constexpr int kExponentLimit = 100000;
constexpr size_t kTextLimit = 100000000;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

void Normalize(TDecimalDigits& d) {
  size_t lead = d.Digits.find_first_not_of('0');
  if (lead == std::string::npos) {
    d = TDecimalDigits{};
    return;
  }
  d.Digits.erase(0, lead);
  d.Exponent -= static_cast<int>(lead);
  d.Digits.erase(d.Digits.find_last_not_of('0') + 1);
}

std::string GroupThousands(const std::string& intPart, char sep) {
  if (sep == '\0' || intPart.size() <= 3) return intPart;
  std::string out;
  size_t first = intPart.size() % 3;
  if (first == 0) first = 3;
  out.append(intPart, 0, first);
  for (size_t i = first; i < intPart.size(); i += 3) {
    out += sep;
    out.append(intPart, i, 3);
  }
  return out;
}

// Integer digits and `decimals` fraction digits of an already rounded value.
void SplitFixed(const TDecimalDigits& d, int decimals, std::string& intPart, std::string& frac) {
  intPart.clear();
  frac.clear();
  if (d.Exponent > 0) {
    for (int i = 0; i < d.Exponent; ++i)
      intPart += i < static_cast<int>(d.Digits.size()) ? d.Digits[i] : '0';
  } else {
    intPart = "0";
  }
  for (int i = 0; i < decimals; ++i) {
    int pos = d.Exponent + i;  // index into Digits
    frac += pos >= 0 && pos < static_cast<int>(d.Digits.size()) ? d.Digits[pos] : '0';
  }
}

std::string ExponentText(int exponent, int minDigits, bool plusSign) {
  std::string digits = std::to_string(std::abs(exponent));
  if (static_cast<int>(digits.size()) < minDigits)
    digits.insert(0, minDigits - digits.size(), '0');
  std::string sign = exponent < 0 ? "-" : (plusSign ? "+" : "");
  return "E" + sign + digits;
}

std::string Scientific(const TDecimalDigits& d, int mantissaDigits, int expDigits, bool plusSign,
                       const TFormatSettings& fs) {
  std::string out = d.Negative ? "-" : "";
  std::string digits = d.Digits.empty() ? "0" : d.Digits;
  if (static_cast<int>(digits.size()) < mantissaDigits)
    digits.append(mantissaDigits - digits.size(), '0');
  out += digits[0];
  if (digits.size() > 1) {
    out += fs.DecimalSeparator;
    out.append(digits, 1, std::string::npos);
  }
  return out + ExponentText(d.Digits.empty() ? 0 : d.Exponent - 1, expDigits, plusSign);
}

// The platform's currency layouts: CurrencyFormat for positive values
// (0 "$1", 1 "1$", 2 "$ 1", 3 "1 $"), NegCurrFormat 0..15 for negative ones.
std::string CurrencyLayout(const std::string& number, bool negative, const TFormatSettings& fs) {
  const std::string& c = fs.CurrencyString;
  if (!negative) {
    switch (fs.CurrencyFormat) {
      case 0: return c + number;
      case 1: return number + c;
      case 2: return c + " " + number;
      default: return number + " " + c;
    }
  }
  switch (fs.NegCurrFormat) {
    case 0: return "(" + c + number + ")";
    case 1: return "-" + c + number;
    case 2: return c + "-" + number;
    case 3: return c + number + "-";
    case 4: return "(" + number + c + ")";
    case 5: return "-" + number + c;
    case 6: return number + "-" + c;
    case 7: return number + c + "-";
    case 8: return "-" + number + " " + c;
    case 9: return "-" + c + " " + number;
    case 10: return number + " " + c + "-";
    case 11: return c + " " + number + "-";
    case 12: return c + " -" + number;
    case 13: return number + "- " + c;
    case 14: return "(" + c + " " + number + ")";
    default: return "(" + number + " " + c + ")";
  }
}

}  // namespace

bool ScanDecimalText(const std::string& s, char decimalSeparator, TDecimalText& out) {
  // Keeps digit counts and scales far from int overflow; no number text is
  // anywhere near this long.
  if (s.size() > kTextLimit) return false;
  size_t i = 0, n = s.size();
  while (i < n && s[i] == ' ') ++i;
  while (n > i && s[n - 1] == ' ') --n;
  TDecimalText t;
  if (i < n && (s[i] == '+' || s[i] == '-')) t.Negative = s[i++] == '-';
  size_t mantissaDigits = 0, fracDigits = 0;
  for (; i < n && IsDigit(s[i]); ++i, ++mantissaDigits) t.Coefficient += s[i];
  if (i < n && s[i] == decimalSeparator) {
    for (++i; i < n && IsDigit(s[i]); ++i, ++mantissaDigits, ++fracDigits) t.Coefficient += s[i];
  }
  if (mantissaDigits == 0) return false;
  long exponent = 0;
  if (i < n && (s[i] == 'E' || s[i] == 'e')) {
    ++i;
    bool negExp = false;
    if (i < n && (s[i] == '+' || s[i] == '-')) negExp = s[i++] == '-';
    if (i >= n || !IsDigit(s[i])) return false;
    for (; i < n && IsDigit(s[i]); ++i)
      exponent = std::min<long>(exponent * 10 + (s[i] - '0'), kExponentLimit);
    if (negExp) exponent = -exponent;
  }
  if (i != n) return false;
  t.Scale = static_cast<int>(fracDigits) - static_cast<int>(exponent);
  t.Coefficient.erase(0, std::min(t.Coefficient.find_first_not_of('0'), t.Coefficient.size()));
  if (t.Coefficient.empty()) t.Negative = false;
  out = std::move(t);
  return true;
}

TDecimalDigits MakeDecimalDigits(bool negative, const std::string& coefficient, int scale) {
  TDecimalDigits d;
  d.Negative = negative;
  d.Digits = coefficient;
  d.Exponent = static_cast<int>(coefficient.size()) - scale;
  Normalize(d);
  return d;
}

void RoundDecimalDigits(TDecimalDigits& d, int count) {
  if (count >= static_cast<int>(d.Digits.size())) return;
  if (count < 0) {
    d = TDecimalDigits{};
    return;
  }
  bool up = d.Digits[count] >= '5';
  d.Digits.resize(count);
  if (up) {
    int i = count - 1;
    for (; i >= 0 && d.Digits[i] == '9'; --i) d.Digits[i] = '0';
    if (i >= 0) {
      ++d.Digits[i];
    } else {
      d.Digits.insert(d.Digits.begin(), '1');
      ++d.Exponent;
    }
  }
  Normalize(d);
}

std::string FormatDecimalDigits(TDecimalDigits d, TFloatFormat format, int precision, int digits,
                                int maxDigits, const TFormatSettings& fs) {
  precision = std::max(precision, 1);
  switch (format) {
    case ffExponent: {
      RoundDecimalDigits(d, precision);
      return Scientific(d, precision, std::clamp(digits, 0, 4), true, fs);
    }
    case ffFixed:
    case ffNumber:
    case ffCurrency: {
      int decimals = std::clamp(digits, 0, maxDigits);
      if (d.Exponent > precision) break;  // too wide for the precision: general form
      RoundDecimalDigits(d, d.Exponent + decimals);
      std::string intPart, frac;
      SplitFixed(d, decimals, intPart, frac);
      if (format != ffFixed) intPart = GroupThousands(intPart, fs.ThousandSeparator);
      std::string number = intPart;
      if (decimals > 0) number += fs.DecimalSeparator + frac;
      if (format == ffCurrency) return CurrencyLayout(number, d.Negative, fs);
      return (d.Negative ? "-" : "") + number;
    }
    default:
      break;
  }
  // ffGeneral: the shortest text, fixed unless the value is too wide for
  // the precision or below 0.0001.
  RoundDecimalDigits(d, precision);
  if (d.Digits.empty()) return "0";
  if (d.Exponent > precision || d.Exponent < -3)
    return Scientific(d, 0, std::clamp(digits, 0, 4), false, fs);
  std::string intPart, frac;
  int decimals = std::max(0, static_cast<int>(d.Digits.size()) - d.Exponent);
  SplitFixed(d, decimals, intPart, frac);
  std::string out = d.Negative ? "-" : "";
  out += intPart;
  if (!frac.empty()) out += fs.DecimalSeparator + frac;
  return out;
}
