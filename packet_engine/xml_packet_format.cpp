/*
 * Converts values and names between their engine form and the text of XML packets. Writing escapes
 * code page or UTF-16 text, encodes field and parameter names, and formats dates, times and
 * floats; matching readers turn such text back. ParamBytesOfText sits on top of the readers: it
 * unescapes a raw text, picks a parser by the kind in the type word and returns the value's bytes.
 * Days count from 0001-01-01 as day 1 and times are milliseconds. Parsers report bad text by
 * returning false, and their outputs count only on true.
 */
#include "packet_engine/xml_packet_format.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <limits>

#include "packet_engine/engine_helpers.h"
#include "packet_engine/type_words.h"
#include "platform/bcd.h"
#include "platform/date_time.h"
#include "platform/format_settings.h"
#include "platform/number_format.h"
#include "platform/strfunc.h"
#include "platform/text.h"

namespace xmlpacket {

namespace {

// The code page byte of each UTF-16 unit it holds; 0 for the others (and
// for NUL, which never stands in a value).
const std::array<uint8_t, 65536>& AnsiBytes() {
  // Built on the first call and then shared. Widening each nonzero byte gives the reverse mapping,
  // so EscapeWide needs one array read per unit. Byte 0 is left out because 0 marks a unit without
  // a byte.
  static const std::array<uint8_t, 65536> table = [] {
    std::array<uint8_t, 65536> t{};
    for (int b = 1; b < 256; ++b) {
      const std::u16string w = AnsiToWide(std::string(1, static_cast<char>(b)));
      if (w.size() == 1) t[w[0]] = static_cast<uint8_t>(b);
    }
    return t;
  }();
  return table;
}

void AppendReference(std::string& out, uint32_t code) { out += "&#" + std::to_string(code) + ";"; }

// Control characters become numeric references because an XML parser turns a raw tab or line break
// in an attribute into a space. The apostrophe passes unchanged, so an attribute value must stand
// in double quotes.
bool EscapeSpecial(std::string& out, uint32_t c) {
  switch (c) {
    case '"':
      out += "&quot;";
      return true;
    case '&':
      out += "&amp;";
      return true;
    case '<':
      out += "&lt;";
      return true;
    case '>':
      out += "&gt;";
      return true;
    default:
      if (c < 0x20) {
        AppendReference(out, c);
        return true;
      }
      return false;
  }
}

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// "_x", four hex digits and "_" at i: a character encoded in a field name.
bool EncodedCharAt(std::string_view name, size_t i, uint16_t& code) {
  // The i + 6 test makes sure that all seven characters exist before the last one is read.
  return name[i] == '_' && i + 6 < name.size() && name[i + 1] == 'x' && name[i + 6] == '_' &&
         TryReadHex(name.substr(i + 2, 4), code);
}

// At text[i] == '&': the entity's code point and its length, or false.
bool ReadEntity(std::string_view text, size_t i, uint32_t& code, size_t& length) {
  static constexpr std::pair<std::string_view, char> named[] = {
      {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&quot;", '"'}};
  for (const auto& [entity, c] : named) {
    if (text.substr(i, entity.size()) == entity) {
      code = static_cast<unsigned char>(c);
      length = entity.size();
      return true;
    }
  }
  if (i + 3 >= text.size() || text[i + 1] != '#') return false;
  const bool hex = text[i + 2] == 'x' || text[i + 2] == 'X';
  size_t j = i + (hex ? 3 : 2);
  uint64_t value = 0;
  size_t digits = 0;
  // Eight digits at most keep value within 32 bits even in hex; a ninth digit would stand where
  // the semicolon must be, so the reference is refused. Hex 41 gives 4 * 16 + 1 = 65.
  for (; j < text.size() && digits < 8; ++j, ++digits) {
    const char c = text[j];
    if (hex ? !IsHex(c) : !(c >= '0' && c <= '9')) break;
    value = value * (hex ? 16 : 10) + static_cast<uint64_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
  }
  if (digits == 0 || j >= text.size() || text[j] != ';' || value > 0x10FFFF) return false;
  code = static_cast<uint32_t>(value);
  length = j + 1 - i;
  return true;
}

void AppendUtf16(std::u16string& out, uint32_t code) {
  if (code < 0x10000) {
    out += static_cast<char16_t>(code);
  } else {
    // 0x1F600 leaves 0xF600, which gives the pair 0xD83D and 0xDE00. ReadEntity accepts nothing
    // above 0x10FFFF, so the first unit stays within 0xDBFF.
    code -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (code >> 10));
    out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
  }
}

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
// The platform's calendar, with every part as a 64-bit integer.
int64_t DaysOfDate(int64_t y, int64_t m, int64_t d) {
  return DaysFromCivil(y, static_cast<unsigned>(m), static_cast<unsigned>(d));
}

void DateOfDays(int64_t z, int64_t& y, int64_t& m, int64_t& d) {
  unsigned month, day;
  CivilFromDays(z, y, month, day);
  m = month;
  d = day;
}

// Day 1 is 0001-01-01, which is 719162 days before 1970-01-01.
constexpr int64_t kDayOfEpoch = 719163;
constexpr int64_t kLastDay = 3652059;  // 9999-12-31
constexpr int64_t kMsPerDay = 86400000;

// There is no overflow test, as the callers pass at most five digits. Signs and spaces are
// refused.
bool Digits(std::string_view s, int64_t& value) {
  if (s.empty()) return false;
  value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

// Takes exactly eight digits, year first. 20240229 passes because 2024 is a leap year; 19000229
// fails because 1900 divides by 100 but not by 400.
bool ParseDate(std::string_view s, int64_t& day) {
  int64_t y, m, d;
  if (s.size() != 8 || !Digits(s.substr(0, 4), y) || !Digits(s.substr(4, 2), m) || !Digits(s.substr(6, 2), d))
    return false;
  if (y < 1 || m < 1 || m > 12 || d < 1) return false;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  if (d > kDays[m - 1] + (m == 2 && leap)) return false;
  day = DaysOfDate(y, m, d) + kDayOfEpoch;
  return true;
}

// The last group is the milliseconds within the minute, with no decimal point: 12:30:05250 gives
// 43200000 + 1800000 + 5250 = 45005250.
bool ParseTime(std::string_view s, int64_t& ms) {
  int64_t h, n, x;
  if (s.size() < 7 || s.size() > 11 || s[2] != ':' || s[5] != ':') return false;
  if (!Digits(s.substr(0, 2), h) || !Digits(s.substr(3, 2), n) || !Digits(s.substr(6), x)) return false;
  if (h > 23 || n > 59 || x > 59999) return false;
  ms = h * 3600000 + n * 60000 + x;
  return true;
}

std::string Format2(const char* format, int64_t a, int64_t b, int64_t c) {
  char buf[32];
  std::snprintf(buf, sizeof buf, format, static_cast<int>(a), static_cast<int>(b), static_cast<int>(c));
  return buf;
}

}  // namespace

std::string EscapeText(std::string_view ansi) {
  std::string out;
  out.reserve(ansi.size());
  for (char ch : ansi)
    if (!EscapeSpecial(out, static_cast<unsigned char>(ch))) out += ch;
  return out;
}

std::string EscapeWide(std::u16string_view wide) {
  const auto& bytes = AnsiBytes();
  std::string out;
  out.reserve(wide.size());
  for (size_t i = 0; i < wide.size(); ++i) {
    uint32_t c = wide[i];
    // A surrogate pair is joined first so that it becomes one reference to the whole character;
    // separate references to its halves would not be legal XML.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (wide[i + 1] - 0xDC00u);
      ++i;
    }
    if (EscapeSpecial(out, c)) continue;
    // Characters that the code page lacks become decimal references, which UnescapeWide can read
    // back.
    if (c < 0x10000 && bytes[c])
      out += static_cast<char>(bytes[c]);
    else
      AppendReference(out, c);
  }
  return out;
}

std::string UnescapeText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '&') {
      out += text[i];
      continue;
    }
    uint32_t code;
    size_t length;
    if (!ReadEntity(text, i, code, length)) continue;  // the "&" alone is dropped
    // The loop's own ++i steps over the last character of the entity.
    i += length - 1;
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else {
      std::u16string w;
      AppendUtf16(w, code);
      out += WideToAnsi(w);
    }
  }
  return out;
}

std::u16string UnescapeWide(std::string_view text, bool utf8) {
  std::u16string out;
  size_t start = 0;
  // Converts the plain run before an ampersand in one piece. That never splits a multi-byte UTF-8
  // character, since the ampersand's byte cannot occur inside one.
  auto flush = [&](size_t end) {
    const std::string_view run = text.substr(start, end - start);
    out += utf8 ? Utf8ToWide(run) : AnsiToWide(run);
  };
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '&') continue;
    flush(i);
    uint32_t code;
    size_t length;
    if (ReadEntity(text, i, code, length)) {
      AppendUtf16(out, code);
      i += length - 1;
    }
    // Also reached when no entity was read; the ampersand is then dropped, as in UnescapeText.
    start = i + 1;
  }
  flush(text.size());
  return out;
}

// Keeps ASCII letters and underscores, and digits and dots after the first place; other characters
// are encoded, so "1st" becomes "_x0031_st". A name equal to kRowState, ignoring case, has its
// first character encoded so that the two stay distinct.
std::string EncodeName(std::string_view ansi) {
  if (ansi.empty()) return "_";
  const bool rowState = AnsiSameText(ansi, kRowState);
  std::string out;
  for (size_t i = 0; i < ansi.size(); ++i) {
    const char c = ansi[i];
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    const bool digitOrDot = (c >= '0' && c <= '9') || c == '.';
    // "_x" and four hex digits and "_" would read as an encoded character.
    uint16_t code = 0;
    // Encoding the underscore itself lets DecodeName restore such a name: "_x0041_" is written
    // "_x005F_x0041_", and decoding takes only the first seven characters as a code.
    const bool escapeLike = EncodedCharAt(ansi, i, code);
    const bool keep = !(rowState && i == 0) && !escapeLike && (letter || (c == '_') || (digitOrDot && i > 0));
    if (keep) {
      out += c;
      continue;
    }
    const std::u16string w = AnsiToWide(std::string_view(&c, 1));
    char buf[16];
    std::snprintf(buf, sizeof buf, "_x%04X_", w.empty() ? 0u : static_cast<unsigned>(w[0]));
    out += buf;
  }
  return out;
}

bool DateText(int64_t day, std::string& text) {
  if (day < 1 || day > kLastDay) return false;
  int64_t y, m, d;
  DateOfDays(day - kDayOfEpoch, y, m, d);
  text = Format2("%.4d%.2d%.2d", y, m, d);
  return true;
}

bool TimeText(int64_t ms, std::string& text) {
  if (ms < 0 || ms >= kMsPerDay) return false;
  text = Format2("%.2d:%.2d:%.5d", ms / 3600000, ms / 60000 % 60, ms % 60000);
  return true;
}

bool TimestampText(double ms, std::string& text) {
  // Must come before llround, which has no defined result for NaN or for values beyond its range.
  if (!std::isfinite(ms) || ms < 0 || ms >= double(kLastDay + 1) * kMsPerDay) return false;
  // Rounding up may still reach the day after kLastDay, which DateText then refuses.
  const int64_t total = std::llround(ms);
  const int64_t day = total / kMsPerDay, time = total % kMsPerDay;
  std::string date, clock;
  // A text that is only a time stands for that time on the first day of
  // the date-time scale, so only such a value is written so.
  if (day == kDayOfDateTimeZero && time > 0) return TimeText(time, text);
  if (!DateText(day, date)) return false;  // day 0 has no text
  if (time > 0 && TimeText(time, clock))
    text = date + "T" + clock;
  else
    text = date;
  return true;
}

void DayToCivil(int64_t day, int64_t& year, int64_t& month, int64_t& dayOfMonth) {
  DateOfDays(day - kDayOfEpoch, year, month, dayOfMonth);
}

bool ParseDateTimeText(std::string_view text, int64_t& day, int64_t& ms, bool* hasDate) {
  std::string s = UpperCase(std::string(Trim(std::string(text))));
  day = 0;
  ms = 0;
  if (hasDate) *hasDate = true;
  // The forms are told apart by position: a T at index 8 means date and time, a colon at index 2 a
  // time alone, and anything else must be a date.
  if (s.size() >= 9 && s[8] == 'T')
    return ParseDate(std::string_view(s).substr(0, 8), day) && ParseTime(std::string_view(s).substr(9), ms);
  if (s.size() >= 3 && s[2] == ':') {
    if (hasDate) *hasDate = false;
    day = kDayOfDateTimeZero;
    return ParseTime(s, ms);
  }
  return ParseDate(s, day);
}

bool FloatText(double value, std::string& text) {
  if (!std::isfinite(value)) {
    // The general format's own texts: NAN, INF and -INF.
    text = FloatToStrF(value, ffGeneral, 15, 0);
    return true;
  }
  // Since -0 equals 0, the read-back test below could not notice a lost sign.
  if (value == 0 && std::signbit(value)) {
    text = "-0";
    return true;
  }
  // Fifteen digits give the shorter text and are kept when they read back as the same double; 17
  // are enough for any IEEE double. 0.1 stays short, while the sum 0.1 + 0.2 would read back from
  // "0.3" as another value and gets 17.
  text = FloatToStrF(value, ffGeneral, 15, 0);
  double back;
  if (!TryStrToFloat(text, back) || back != value) text = FloatToStrF(value, ffGeneral, 17, 0);
  return true;
}

bool ParseFloatText(const std::string& text, double& value) {
  const std::string upper = UpperCase(Trim(text));
  if (upper == "NAN") return value = std::numeric_limits<double>::quiet_NaN(), true;
  if (upper == "INF" || upper == "+INF") return value = std::numeric_limits<double>::infinity(), true;
  if (upper == "-INF") return value = -std::numeric_limits<double>::infinity(), true;
  // The default settings are tried first, then the invariant ones, so a text with either decimal
  // separator can be read.
  return TryStrToFloat(text, value) || TryStrToFloat(text, value, InvariantFormatSettings());
}

std::string DecodeName(std::string_view xmlName) {
  std::string out;
  for (size_t i = 0; i < xmlName.size(); ++i) {
    uint16_t code = 0;
    if (EncodedCharAt(xmlName, i, code)) {
      out += WideToAnsi(std::u16string(1, char16_t(code)));
      // Six here and one from the loop pass the seven characters of the code.
      i += 6;
    } else {
      out += xmlName[i];
    }
  }
  return out;
}

bool IsEngineParam(std::string_view name) {
  for (std::string_view own :
       {"DATASET_DELTA", "READ_ONLY", "CONSTRAINTS", "AUTOINCVALUE", "MD_SEMANTICS", "LCID", "CHANGE_LOG"})
    if (AnsiSameText(name, own)) return true;
  return false;
}

std::string EncodeParamName(std::string_view ansi) {
  std::string out = EncodeName(ansi);
  // A name that ends like kParamTypeSuffix, whatever the case, has the first character of that
  // ending replaced by an encoded dot, which DecodeName turns back.
  const size_t n = kParamTypeSuffix.size();
  if (out.size() > n && AnsiSameText(std::string_view(out).substr(out.size() - n), kParamTypeSuffix))
    out.replace(out.size() - n, 1, "_x002E_");
  return out;
}

namespace {

template <class T>
std::string BytesOf(T value) {
  return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

bool IntegerBytes(const std::string& text, uint32_t kind, uint32_t size, std::string& bytes) {
  const std::string s = Trim(text);
  // Values above the signed 64-bit range are beyond TryStrToInt64, so this case is read by hand.
  // No sign is allowed, and 20 digits are the length of the largest value, 18446744073709551615.
  if (kind == pkUInt && size == 8) {
    if (s.empty() || s.size() > 20) return false;
    uint64_t v = 0;
    for (char c : s) {
      if (c < '0' || c > '9') return false;
      const auto digit = static_cast<uint64_t>(c - '0');
      // Tested before multiplying, since afterwards v would already have wrapped.
      if (v > (UINT64_MAX - digit) / 10) return false;
      v = v * 10 + digit;
    }
    return bytes = BytesOf(v), true;
  }
  int64_t v;
  if (!TryStrToInt64(s, v)) return false;
  // A 1-byte value is written unsigned whatever its kind.
  const bool isUnsigned = kind == pkUInt || size == 1;
  // The range is checked on the 64-bit value before narrowing: 40000 in two bytes fits pkUInt but
  // is refused for pkInt, where -2 is stored as 0xFFFE.
  switch (size) {
    case 1:
      if (v < 0 || v > UINT8_MAX) return false;
      return bytes = BytesOf(static_cast<uint8_t>(v)), true;
    case 2:
      if (isUnsigned ? v < 0 || v > UINT16_MAX : v < INT16_MIN || v > INT16_MAX) return false;
      return bytes = BytesOf(static_cast<uint16_t>(v)), true;
    case 4:
      if (isUnsigned ? v < 0 || v > UINT32_MAX : v < INT32_MIN || v > INT32_MAX) return false;
      return bytes = BytesOf(static_cast<uint32_t>(v)), true;
    case 8:
      return bytes = BytesOf(v), true;
    default:
      return false;
  }
}

}  // namespace

bool ParamBytesOfText(uint32_t type, std::string_view raw, bool utf8, std::string& bytes) {
  if (type & twArray) return false;
  const uint32_t kind = KindOfTypeWord(type), size = SizeOfTypeWord(type);
  // Wide text is unescaped straight from raw, without a detour through the code page; it gets no
  // length prefix and no NUL.
  if (kind == pkWideString) {
    const std::u16string wide = UnescapeWide(raw, utf8);
    bytes.assign(reinterpret_cast<const char*>(wide.data()), wide.size() * 2);
    return true;
  }
  // UTF-8 is converted before the entities are resolved, because UnescapeText yields code page
  // bytes that must not be taken for UTF-8.
  const std::string text = UnescapeText(utf8 ? Utf8ToAnsi(std::string(raw)) : std::string(raw));
  if (kind == pkString) {
    // As the table stores a text parameter: its length, the text, a NUL.
    if (text.size() > 0xFFFF) return false;
    bytes = BytesOf(static_cast<uint16_t>(text.size())) + text + '\0';
    return true;
  }
  // Blank text is a value only for the two string kinds handled above.
  if (Trim(text).empty()) return false;
  int64_t day = 0, ms = 0;
  switch (kind) {
    case pkInt:
    case pkUInt:
      return IntegerBytes(text, kind, size, bytes);
    case pkBool: {
      const bool set = AnsiSameText(Trim(text), "TRUE");
      if (!set && !AnsiSameText(Trim(text), "FALSE")) return false;
      // True is 1 in one byte but -1, all bits set, in two or four.
      if (size == 1) return bytes = BytesOf(static_cast<uint8_t>(set)), true;
      if (size == 2) return bytes = BytesOf(static_cast<int16_t>(set ? -1 : 0)), true;
      if (size == 4) return bytes = BytesOf(static_cast<int32_t>(set ? -1 : 0)), true;
      return false;
    }
    case pkFloat: {
      double v;
      if (!ParseFloatText(Trim(text), v)) return false;
      if (size == 8) return bytes = BytesOf(v), true;
      if (size == 4) return bytes = BytesOf(static_cast<float>(v)), true;
      return false;
    }
    case pkBCD:
    case pkDecimal: {
      TBcd bcd;
      if (size != sizeof(TBcd) || !TryStrToBcd(Trim(text), bcd, FormatSettings().DecimalSeparator)) return false;
      return bytes = BytesOf(bcd), true;
    }
    case pkDate:
      // A time of day other than midnight is refused rather than cut off.
      if (!ParseDateTimeText(text, day, ms) || ms != 0) return false;
      return bytes = BytesOf(static_cast<int32_t>(day)), true;
    case pkTime: {
      bool hasDate = true;
      if (!ParseDateTimeText(text, day, ms, &hasDate) || hasDate) return false;
      return bytes = BytesOf(static_cast<uint32_t>(ms)), true;
    }
    case pkTimestamp:
      if (!ParseDateTimeText(text, day, ms)) return false;
      // The same scale that TimestampText splits: day 719163 at 12:30:05250 is 62135683200000 +
      // 45005250.
      return bytes = BytesOf(static_cast<double>(day) * 86400000.0 + static_cast<double>(ms)), true;
    case pkBytes:
      bytes = EngineDecodeBase64(Trim(text));
      return true;
    default:
      return false;
  }
}

}  // namespace xmlpacket
