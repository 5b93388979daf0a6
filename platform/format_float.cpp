// Picture formats: FormatFloat and FormatCurr.
#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

#include "platform/float_decimal.h"
#include "platform/number_format.h"

namespace {

bool IsQuote(char c) { return c == '\'' || c == '"'; }

// Index just past the quoted literal that starts at i (or the end).
size_t SkipQuoted(std::string_view s, size_t i) {
  const size_t close = s.find(s[i], i + 1);
  return close == std::string_view::npos ? s.size() : close + 1;
}

// "E+", "E-", "e+" or "e-" at i.
bool IsExponentAt(std::string_view s, size_t i) {
  return (s[i] == 'E' || s[i] == 'e') && i + 1 < s.size() && (s[i + 1] == '+' || s[i + 1] == '-');
}

// Up to three sections, split at ";" outside quotes.
std::vector<std::string_view> SplitSections(std::string_view format) {
  std::vector<std::string_view> sections;
  size_t start = 0;
  for (size_t i = 0; i < format.size();) {
    if (IsQuote(format[i])) {
      i = SkipQuoted(format, i);
    } else if (format[i] == ';') {
      sections.push_back(format.substr(start, i - start));
      if (sections.size() == 3) return sections;
      start = ++i;
    } else {
      ++i;
    }
  }
  sections.push_back(format.substr(start));
  return sections;
}

// What a section asks for, read before any output is made.
struct Picture {
  int IntPlaces = 0;   // digit places before the decimal point
  int ForcedInt = 0;   // from the first "0" before the point up to it
  int FracPlaces = 0;  // digit places after the point
  int ForcedFrac = 0;  // up to the last "0" after the point
  bool Grouping = false;
  bool Scientific = false;
};

Picture Analyse(std::string_view s) {
  Picture p;
  bool afterPoint = false;
  int firstZero = -1;
  for (size_t i = 0; i < s.size();) {
    const char c = s[i];
    if (IsQuote(c)) {
      i = SkipQuoted(s, i);
      continue;
    }
    if (IsExponentAt(s, i)) {
      p.Scientific = true;
      break;  // what follows the exponent is literal text
    }
    if (c == '0' || c == '#') {
      if (afterPoint) {
        ++p.FracPlaces;
        if (c == '0') p.ForcedFrac = p.FracPlaces;
      } else {
        if (c == '0' && firstZero < 0) firstZero = p.IntPlaces;
        ++p.IntPlaces;
      }
    } else if (c == '.') {
      afterPoint = true;
    } else if (c == ',') {
      p.Grouping = true;
    }
    ++i;
  }
  p.ForcedInt = firstZero < 0 ? 0 : p.IntPlaces - firstZero;
  return p;
}

// The rounded digits a section shows.
struct Digits {
  std::string Int;   // integer digits without leading zeros; empty below 1
  std::string Frac;  // fraction digits without trailing zeros
  int Exponent = 0;  // scientific form only
  bool Zero = true;
};

Digits Split(const TFloatRec& r, int intDigits) {
  Digits d;
  d.Zero = r.IsZero();
  if (d.Zero) return d;
  const int e = intDigits;
  for (int i = 0; i < e; ++i)
    d.Int += i < static_cast<int>(r.Digits.size()) ? r.Digits[static_cast<size_t>(i)] : '0';
  if (e < 0) d.Frac.assign(static_cast<size_t>(-e), '0');
  if (static_cast<int>(r.Digits.size()) > std::max(e, 0))
    d.Frac += r.Digits.substr(static_cast<size_t>(std::max(e, 0)));
  const size_t lead = d.Int.find_first_not_of('0');
  d.Int.erase(0, lead == std::string::npos ? d.Int.size() : lead);
  return d;
}

// Writes one section for the digits; minus is added in front when asked.
std::string Render(std::string_view s, const Picture& p, const Digits& d, bool minus,
                   const TFormatSettings& fs) {
  const int intLen = static_cast<int>(d.Int.size());
  const int shownInt = std::max(intLen, p.ForcedInt);
  const int shownFrac = std::max(static_cast<int>(d.Frac.size()), p.ForcedFrac);
  const char group = p.Grouping ? fs.ThousandSeparator : '\0';
  std::string out;
  if (minus) out += '-';

  // The digit of power `pow` of ten, with a group separator after it.
  auto intDigit = [&](int pow) {
    out += pow < intLen ? d.Int[static_cast<size_t>(intLen - 1 - pow)] : '0';
    if (group != '\0' && pow > 0 && pow % 3 == 0) out += group;
  };
  // Integer digits beyond the places go where the first place is.
  bool extraDone = false;
  auto extraDigits = [&] {
    if (extraDone) return;
    extraDone = true;
    for (int pow = shownInt - 1; pow >= p.IntPlaces; --pow) intDigit(pow);
  };

  int intLeft = p.IntPlaces;
  int fracPos = 0;
  bool afterPoint = false;
  bool afterExponent = false;
  for (size_t i = 0; i < s.size();) {
    const char c = s[i];
    if (IsQuote(c)) {
      // An unclosed quote runs to the end of the section.
      const size_t close = std::min(s.find(c, i + 1), s.size());
      out.append(s.substr(i + 1, close - i - 1));
      i = close + 1;
      continue;
    }
    if (afterExponent) {
      out += c;  // only literal text follows the exponent
      ++i;
      continue;
    }
    if (IsExponentAt(s, i)) {
      extraDone = true;
      afterExponent = true;
      out += c;
      const bool plus = s[i + 1] == '+';
      i += 2;
      int minDigits = 0;
      while (i < s.size() && s[i] == '0' && minDigits < 4) ++minDigits, ++i;
      out += ExponentText(d.Exponent, plus, minDigits);
      continue;
    }
    if (c == '0' || c == '#') {
      if (!afterPoint) {
        extraDigits();
        --intLeft;
        if (intLeft < shownInt) intDigit(intLeft);
      } else if (++fracPos <= shownFrac) {
        out += fracPos <= static_cast<int>(d.Frac.size()) ? d.Frac[static_cast<size_t>(fracPos - 1)]
                                                          : '0';
      }
    } else if (c == '.') {
      if (!afterPoint) {
        extraDigits();
        afterPoint = true;
        if (shownFrac > 0) out += fs.DecimalSeparator;
      }
    } else if (c != ',') {
      out += c;
    }
    ++i;
  }
  return out;
}

// The digits of a value for a section; false when the number is too long
// for a fixed picture (the general form is used then).
bool DigitsFor(const TDecimalSource& src, const Picture& p, Digits& d) {
  if (p.Scientific) {
    const int sig = std::clamp(p.IntPlaces + p.FracPlaces, 1, src.MaxPrecision());
    const TFloatRec r = src.Round(sig, 9999);
    d = Split(r, p.IntPlaces);
    d.Exponent = r.IsZero() ? 0 : r.Exponent - p.IntPlaces;
    return true;
  }
  const TFloatRec r = src.Round(src.MaxPrecision(), p.FracPlaces);
  if (r.Exponent > 18) return false;
  d = Split(r, r.Exponent);
  return true;
}

std::string GeneralText(const TDecimalSource& src, const TFormatSettings& fs) {
  return src.IsCurrency ? CurrToStrF(src.Curr, ffGeneral, 0, fs) : FloatToStr(src.Float, fs);
}

std::string FormatPicture(std::string_view format, const TDecimalSource& src,
                          const TFormatSettings& fs) {
  const double v = src.IsCurrency ? static_cast<double>(src.Curr.Raw) : src.Float;
  if (std::isnan(v)) return "NAN";
  if (std::isinf(v)) return v < 0 ? "-INF" : "INF";
  if (format.empty()) return GeneralText(src, fs);

  const std::vector<std::string_view> sections = SplitSections(format);
  auto has = [&](size_t k) { return sections.size() > k && !sections[k].empty(); };
  const std::string_view zeroSection = has(2) ? sections[2] : sections[0];
  std::string_view section = sections[0];
  bool minus = false;
  if (v == 0)
    section = zeroSection;
  else if (v < 0 && has(1))
    section = sections[1];
  else
    minus = v < 0;
  if (section.empty()) return GeneralText(src, fs);

  Picture p = Analyse(section);
  Digits d;
  if (!DigitsFor(src, p, d)) return GeneralText(src, fs);
  if (d.Zero && v != 0) {
    // Rounded away to nothing: it shows as zero, without a sign.
    section = zeroSection;
    if (section.empty()) return "0";
    p = Analyse(section);
    d = Digits{};
    minus = false;
  }
  return Render(section, p, d, minus, fs);
}

}  // namespace

std::string FormatFloat(const std::string& format, double value) {
  return FormatFloat(format, value, FormatSettings());
}

std::string FormatFloat(const std::string& format, double value, const TFormatSettings& fs) {
  return FormatPicture(format, TDecimalSource::Of(value), fs);
}

std::string FormatCurr(const std::string& format, Currency value) {
  return FormatCurr(format, value, FormatSettings());
}

std::string FormatCurr(const std::string& format, Currency value, const TFormatSettings& fs) {
  return FormatPicture(format, TDecimalSource::Of(value), fs);
}
