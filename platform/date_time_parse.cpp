// StrToDate, StrToTime, StrToDateTime: the platform's lenient scanner, driven
// by the format settings.
#include <string>

#include "platform/date_time.h"
#include "platform/exceptions.h"

namespace {

enum class DateOrder { MDY, DMY, YMD };

// The order of day, month and year is that of their first letters in the
// short date format (an era year counts as the year); quoted text is skipped.
DateOrder GetDateOrder(const std::string& format) {
  for (size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    // Quoted literals are stepped over whole, so a letter inside one cannot decide the order. An
    // opening quote with no partner ends the search, and the month-first default applies.
    if (c == '\'' || c == '"') {
      size_t close = format.find(c, i + 1);
      if (close == std::string::npos) break;
      i = close;
      continue;
    }
    switch (c) {
      case 'D': case 'd': return DateOrder::DMY;
      case 'M': case 'm': return DateOrder::MDY;
      case 'Y': case 'y': case 'E': case 'e': return DateOrder::YMD;
      default: break;
    }
  }
  return DateOrder::MDY;
}

// Case folding for AM/PM designators: ASCII and the Cyrillic of 1251.
unsigned char Fold(unsigned char c) {
  if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 'a' + 'A');
  if (c >= 0xE0) return static_cast<unsigned char>(c - 0x20);
  if (c == 0xB8) return 0xA8;
  return c;
}

// A cursor over the input text. Each scan step skips leading blanks and moves pos_ past what it
// accepted, so the order of calls is the grammar. Both the text and the settings are held by
// reference and must outlive the scanner.
class Scanner {
 public:
  Scanner(const std::string& s, const TFormatSettings& fs) : s_(s), fs_(fs) {}

  bool AtEnd() {
    SkipBlanks();
    return pos_ >= s_.size();
  }
  void Rewind() { pos_ = 0; }

  bool ScanDate(TDateTime& value) {
    int n1 = 0, n2 = 0, n3 = 0, l1 = 0, l2 = 0, l3 = 0;
    // Two numbers with a separator between them are the least that counts as a date; a lone number
    // fails here.
    if (!ScanNumber(n1, l1) || !ScanChar(fs_.DateSeparator) || !ScanNumber(n2, l2)) return false;
    int year = 0, month = 0, day = 0, yearLen = 0;
    DateOrder order = GetDateOrder(fs_.ShortDateFormat);
    if (ScanChar(fs_.DateSeparator)) {
      if (!ScanNumber(n3, l3)) return false;
      switch (order) {
        case DateOrder::MDY: year = n3, yearLen = l3, month = n1, day = n2; break;
        case DateOrder::DMY: year = n3, yearLen = l3, month = n2, day = n1; break;
        case DateOrder::YMD: year = n1, yearLen = l1, month = n2, day = n3; break;
      }
    } else {
      // With two numbers the year is the current one. Only day-first formats put the day first; a
      // year-first format reads month then day, as MDY does. The length of 4 keeps the year out of
      // the century step below.
      year = YearOf(Date());
      yearLen = 4;
      if (order == DateOrder::DMY)
        day = n1, month = n2;
      else
        month = n1, day = n2;
    }
    // The test is on digits typed, not on the value: "24" gets a century, while "0024" stays the
    // year 24.
    if (yearLen <= 2) {
      int window = fs_.TwoDigitYearCenturyWindow;
      int base = YearOf(Date()) - window;
      // The window starts that many years before the current year. In 2024 with a window of 50,
      // base is 1974 and its century 1900: 80 becomes 1980, while 30 becomes 1930, falls before
      // base and moves on to 2030. With a window of 0 the year stays in the current century.
      year += base / 100 * 100;
      if (window > 0 && year < base) year += 100;
    }
    if (year < 1 || year > 9999) return false;
    // ScanNumber yields at most 9999, so these narrowing casts lose nothing. Whether the month and
    // day exist is left to TryEncodeDate.
    return TryEncodeDate(static_cast<Word>(year), static_cast<Word>(month), static_cast<Word>(day),
                         value);
  }

  bool ScanTime(TDateTime& value) {
    // -1 means that no designator has been seen, 0 is AM and 12 is PM. The configured strings are
    // tried before the English ones, which work under any settings.
    int baseHour = -1;
    if (ScanString(fs_.TimeAMString) || ScanString("AM"))
      baseHour = 0;
    else if (ScanString(fs_.TimePMString) || ScanString("PM"))
      baseHour = 12;
    int hour = 0, min = 0, sec = 0, msec = 0, len = 0;
    if (!ScanNumber(hour, len)) return false;
    // Minutes, seconds and milliseconds are each optional, but a separator commits the scan: "7"
    // is seven o'clock, while "7:" fails.
    if (ScanChar(fs_.TimeSeparator)) {
      if (!ScanNumber(min, len)) return false;
      if (ScanChar(fs_.TimeSeparator)) {
        if (!ScanNumber(sec, len)) return false;
        // The digits count whole milliseconds and are not a decimal fraction, so ".5" is 5 ms and
        // ".500" is 500 ms.
        if (ScanChar(fs_.DecimalSeparator) && !ScanNumber(msec, len)) return false;
      }
    }
    // A trailing designator is looked for only when none came first, so in "AM 3 PM" the PM stays
    // unread and the caller's AtEnd check rejects the text.
    if (baseHour < 0) {
      if (ScanString(fs_.TimeAMString) || ScanString("AM"))
        baseHour = 0;
      else if (ScanString(fs_.TimePMString) || ScanString("PM"))
        baseHour = 12;
    }
    if (baseHour >= 0) {
      // On the 12-hour clock 12 counts as zero before the offset is added: 12 AM gives 0, 12 PM
      // gives 12 and 3 PM gives 15.
      if (hour == 0 || hour > 12) return false;
      if (hour == 12) hour = 0;
      hour += baseHour;
    }
    if (hour > 23 || min > 59 || sec > 59 || msec > 999) return false;
    return TryEncodeTime(static_cast<Word>(hour), static_cast<Word>(min), static_cast<Word>(sec),
                         static_cast<Word>(msec), value);
  }

 private:
  void SkipBlanks() {
    while (pos_ < s_.size() && s_[pos_] == ' ') ++pos_;
  }

  // Up to four significant digits; a longer number is left unread and so
  // fails the scan.
  bool ScanNumber(int& number, int& length) {
    SkipBlanks();
    size_t start = pos_;
    number = 0;
    // Leading zeros leave number below 1000 and so do not use up the limit. "12345" stops after
    // 1234 with the 5 unread. The length counts every digit read, zeros included.
    while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9' && number < 1000)
      number = number * 10 + (s_[pos_++] - '0');
    length = static_cast<int>(pos_ - start);
    return pos_ > start;
  }

  bool ScanChar(char ch) {
    size_t before = pos_;
    SkipBlanks();
    if (ch == ' ') return pos_ > before;  // a blank separator: the blanks were it
    // A zero character as separator matches nothing. On failure the blanks stay skipped, which is
    // harmless to later steps because they skip blanks themselves.
    if (ch == '\0' || pos_ >= s_.size() || s_[pos_] != ch) return false;
    ++pos_;
    return true;
  }

  bool ScanString(const std::string& symbol) {
    // An empty designator must not match, or it would succeed at every position and set the half
    // of the day.
    if (symbol.empty()) return false;
    SkipBlanks();
    // pos_ never passes the end of the text, so the unsigned subtraction cannot wrap, and the
    // check keeps the loop below within bounds.
    if (s_.size() - pos_ < symbol.size()) return false;
    for (size_t i = 0; i < symbol.size(); ++i)
      if (Fold(static_cast<unsigned char>(s_[pos_ + i])) != Fold(static_cast<unsigned char>(symbol[i])))
        return false;
    pos_ += symbol.size();
    return true;
  }

  const std::string& s_;
  const TFormatSettings& fs_;
  size_t pos_ = 0;
};

// The time part counts away from zero for days before the epoch: day -1 at 06:00 is -1.25, so the
// fraction is subtracted from a negative date.
TDateTime Combine(TDateTime date, TDateTime time) { return date >= 0 ? date + time : date - time; }

}  // namespace

bool TryStrToDate(const std::string& s, TDateTime& value, const TFormatSettings& fs) {
  Scanner scan(s, fs);
  TDateTime v;
  // Text left over after the date fails the whole conversion, though trailing blanks are allowed.
  // The result goes through a local, so value is unchanged on failure.
  if (!scan.ScanDate(v) || !scan.AtEnd()) return false;
  value = v;
  return true;
}

bool TryStrToTime(const std::string& s, TDateTime& value, const TFormatSettings& fs) {
  Scanner scan(s, fs);
  TDateTime v;
  if (!scan.ScanTime(v) || !scan.AtEnd()) return false;
  value = v;
  return true;
}

bool TryStrToDateTime(const std::string& s, TDateTime& value, const TFormatSettings& fs) {
  Scanner scan(s, fs);
  TDateTime date, time;
  // A complete date reading wins over a time reading. If the date scan fails, or what follows is
  // not a time reaching the end, the text is read again from its start by a new scanner in
  // TryStrToTime.
  if (scan.ScanDate(date)) {
    if (scan.AtEnd()) {
      value = date;
      return true;
    }
    if (scan.ScanTime(time) && scan.AtEnd()) {
      value = Combine(date, time);
      return true;
    }
  }
  // Not a date first: perhaps a time alone.
  return TryStrToTime(s, value, fs);
}

bool TryStrToDate(const std::string& s, TDateTime& value) {
  // The overloads without settings call FormatSettings() on each use, so they follow its current
  // result.
  return TryStrToDate(s, value, FormatSettings());
}
bool TryStrToTime(const std::string& s, TDateTime& value) {
  return TryStrToTime(s, value, FormatSettings());
}
bool TryStrToDateTime(const std::string& s, TDateTime& value) {
  return TryStrToDateTime(s, value, FormatSettings());
}

TDateTime StrToDate(const std::string& s, const TFormatSettings& fs) {
  TDateTime v;
  // The throwing forms wrap the Try forms and put the rejected text in the message.
  if (!TryStrToDate(s, v, fs)) throw EConvertError("'" + s + "' is not a valid date");
  return v;
}
TDateTime StrToTime(const std::string& s, const TFormatSettings& fs) {
  TDateTime v;
  if (!TryStrToTime(s, v, fs)) throw EConvertError("'" + s + "' is not a valid time");
  return v;
}
TDateTime StrToDateTime(const std::string& s, const TFormatSettings& fs) {
  TDateTime v;
  if (!TryStrToDateTime(s, v, fs)) throw EConvertError("'" + s + "' is not a valid date and time");
  return v;
}

TDateTime StrToDate(const std::string& s) { return StrToDate(s, FormatSettings()); }
TDateTime StrToTime(const std::string& s) { return StrToTime(s, FormatSettings()); }
TDateTime StrToDateTime(const std::string& s) { return StrToDateTime(s, FormatSettings()); }

TDateTime StrToDateDef(const std::string& s, TDateTime def, const TFormatSettings& fs) {
  TDateTime v;
  // The Def forms turn a failed parse into the caller's default instead of an exception.
  return TryStrToDate(s, v, fs) ? v : def;
}
TDateTime StrToTimeDef(const std::string& s, TDateTime def, const TFormatSettings& fs) {
  TDateTime v;
  return TryStrToTime(s, v, fs) ? v : def;
}
TDateTime StrToDateTimeDef(const std::string& s, TDateTime def, const TFormatSettings& fs) {
  TDateTime v;
  return TryStrToDateTime(s, v, fs) ? v : def;
}
TDateTime StrToDateDef(const std::string& s, TDateTime def) {
  return StrToDateDef(s, def, FormatSettings());
}
TDateTime StrToTimeDef(const std::string& s, TDateTime def) {
  return StrToTimeDef(s, def, FormatSettings());
}
TDateTime StrToDateTimeDef(const std::string& s, TDateTime def) {
  return StrToDateTimeDef(s, def, FormatSettings());
}
