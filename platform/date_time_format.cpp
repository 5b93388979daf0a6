// FormatDateTime and the date-to-text functions built on it.
#include <string>

#include "platform/date_time.h"

namespace {

char UpAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool StartsWithNoCase(const std::string& s, size_t pos, const char* word) {
  for (size_t i = 0; word[i]; ++i)
    if (pos + i >= s.size() || UpAscii(s[pos + i]) != UpAscii(word[i])) return false;
  return true;
}

// Digits written in place: a cell of a long listing formats several of them.
void AppendNumber(std::string& out, unsigned value, unsigned digits) {
  char buf[12];
  char* end = buf + sizeof buf;
  char* p = end;
  do {
    *--p = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value);
  const unsigned length = static_cast<unsigned>(end - p);
  if (length < digits) out.append(digits - length, '0');
  out.append(p, length);
}

// Formats one value; the parts are decoded once and shared by nested formats.
class DateFormatter {
 public:
  DateFormatter(TDateTime value, const TFormatSettings& fs, std::string& out) : fs_(fs), out_(out) {
    DecodeDateFully(value, year_, month_, day_, dow_);
    DecodeTime(value, hour_, min_, sec_, msec_);
  }

  // Settings formats may themselves hold c, ddddd, t and the like; two levels
  // of nesting cover every sensible set and stop a format that names itself.
  void Append(const std::string& format, int level) {
    char lastToken = ' ';
    size_t i = 0;
    while (i < format.size()) {
      char c = format[i];
      char token = UpAscii(c);
      switch (token) {
        case 'A':
          AppendAmPm(format, i);
          continue;
        case '\'':
        case '"': {
          size_t close = format.find(c, i + 1);
          size_t end = close == std::string::npos ? format.size() : close;
          out_.append(format, i + 1, end - i - 1);
          i = close == std::string::npos ? end : close + 1;
          continue;
        }
        case '/':
          if (fs_.DateSeparator) out_ += fs_.DateSeparator;
          ++i;
          continue;
        case ':':
          if (fs_.TimeSeparator) out_ += fs_.TimeSeparator;
          ++i;
          continue;
        case 'C': case 'D': case 'E': case 'G': case 'H': case 'M':
        case 'N': case 'S': case 'T': case 'Y': case 'Z':
          break;
        default:
          out_ += c;
          ++i;
          continue;
      }
      size_t start = i;
      while (i < format.size() && UpAscii(format[i]) == token) ++i;
      unsigned count = static_cast<unsigned>(i - start);
      AppendToken(token, count, lastToken, format, i, level);
      lastToken = token;
    }
  }

 private:
  void AppendToken(char token, unsigned count, char lastToken, const std::string& format,
                   size_t next, int level) {
    switch (token) {
      case 'C':
        Nested(fs_.ShortDateFormat, level);
        if (hour_ || min_ || sec_ || msec_) {
          out_ += ' ';
          Nested(fs_.LongTimeFormat, level);
        }
        break;
      case 'D':
        if (count <= 2)
          AppendNumber(out_, day_, count);
        else if (count == 3)
          out_ += DayName(fs_.ShortDayNames);
        else if (count == 4)
          out_ += DayName(fs_.LongDayNames);
        else if (count == 5)
          Nested(fs_.ShortDateFormat, level);
        else
          Nested(fs_.LongDateFormat, level);
        break;
      case 'E':
        // The locale has a single era whose years are the calendar's own.
        AppendNumber(out_, year_, count == 1 ? 0 : 2);
        break;
      case 'G':
        break;  // no era names in this locale
      case 'M':
        if (lastToken == 'H' && count <= 2)
          AppendNumber(out_, min_, count);
        else if (count <= 2)
          AppendNumber(out_, month_, count);
        else
          out_ += MonthName(count == 3 ? fs_.ShortMonthNames : fs_.LongMonthNames);
        break;
      case 'Y':
        if (count <= 2)
          AppendNumber(out_, year_ % 100, 2);
        else
          AppendNumber(out_, year_, 4);
        break;
      case 'H': {
        unsigned h = hour_;
        if (TwelveHourClock(format, next)) {
          h %= 12;
          if (h == 0) h = 12;
        }
        AppendNumber(out_, h, count == 1 ? 1 : 2);
        break;
      }
      case 'N':
        AppendNumber(out_, min_, count == 1 ? 1 : 2);
        break;
      case 'S':
        AppendNumber(out_, sec_, count == 1 ? 1 : 2);
        break;
      case 'Z':
        AppendNumber(out_, msec_, count < 3 ? 1 : 3);
        break;
      case 'T':
        Nested(count == 1 ? fs_.ShortTimeFormat : fs_.LongTimeFormat, level);
        break;
    }
  }

  void Nested(const std::string& format, int level) {
    if (level < 2) Append(format, level + 1);
  }

  // am/pm and a/p keep the case written in the format; ampm takes the
  // settings' strings. Any other "a" is a literal.
  void AppendAmPm(const std::string& format, size_t& i) {
    bool pm = hour_ >= 12;
    if (StartsWithNoCase(format, i, "AM/PM")) {
      out_.append(format, pm ? i + 3 : i, 2);
      i += 5;
    } else if (StartsWithNoCase(format, i, "A/P")) {
      out_ += format[pm ? i + 2 : i];
      i += 3;
    } else if (StartsWithNoCase(format, i, "AMPM")) {
      out_ += pm ? fs_.TimePMString : fs_.TimeAMString;
      i += 4;
    } else {
      out_ += format[i++];
    }
  }

  // An hour is on the 12-hour clock when an am/pm marker follows it before
  // the next hour; quoted text is skipped.
  static bool TwelveHourClock(const std::string& format, size_t pos) {
    while (pos < format.size()) {
      char c = format[pos];
      if (c == '\'' || c == '"') {
        size_t close = format.find(c, pos + 1);
        if (close == std::string::npos) return false;
        pos = close + 1;
        continue;
      }
      char u = UpAscii(c);
      if (u == 'H') return false;
      if (u == 'A' && (StartsWithNoCase(format, pos, "AM/PM") ||
                       StartsWithNoCase(format, pos, "A/P") || StartsWithNoCase(format, pos, "AMPM")))
        return true;
      ++pos;
    }
    return false;
  }

  // Out-of-range values decode as zeros: they get no name.
  std::string DayName(const std::string (&names)[7]) const {
    return dow_ >= 1 && dow_ <= 7 && year_ ? names[dow_ - 1] : std::string();
  }
  std::string MonthName(const std::string (&names)[12]) const {
    return month_ >= 1 && month_ <= 12 ? names[month_ - 1] : std::string();
  }

  const TFormatSettings& fs_;
  std::string& out_;
  Word year_ = 0, month_ = 0, day_ = 0, dow_ = 0;
  Word hour_ = 0, min_ = 0, sec_ = 0, msec_ = 0;
};

}  // namespace

void DateTimeToString(std::string& result, const std::string& format, TDateTime value,
                      const TFormatSettings& fs) {
  static const std::string kDefault("C");
  result.clear();
  DateFormatter(value, fs, result).Append(format.empty() ? kDefault : format, 0);
}

void DateTimeToString(std::string& result, const std::string& format, TDateTime value) {
  DateTimeToString(result, format, value, FormatSettings());
}

std::string FormatDateTime(const std::string& format, TDateTime value, const TFormatSettings& fs) {
  std::string result;
  DateTimeToString(result, format, value, fs);
  return result;
}

std::string FormatDateTime(const std::string& format, TDateTime value) {
  return FormatDateTime(format, value, FormatSettings());
}

std::string DateToStr(TDateTime value, const TFormatSettings& fs) {
  return FormatDateTime("ddddd", value, fs);
}
std::string DateToStr(TDateTime value) { return DateToStr(value, FormatSettings()); }

std::string TimeToStr(TDateTime value, const TFormatSettings& fs) {
  return FormatDateTime("tt", value, fs);
}
std::string TimeToStr(TDateTime value) { return TimeToStr(value, FormatSettings()); }

std::string DateTimeToStr(TDateTime value, const TFormatSettings& fs) {
  return FormatDateTime("c", value, fs);
}
std::string DateTimeToStr(TDateTime value) { return DateTimeToStr(value, FormatSettings()); }
