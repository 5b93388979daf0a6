// FormatDateTime and the date-to-text functions built on it.
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/date_time.h"

namespace {

char UpAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool StartsWithNoCase(const std::string& s, size_t pos, const char* word) {
  for (size_t i = 0; word[i]; ++i)
    if (pos + i >= s.size() || UpAscii(s[pos + i]) != UpAscii(word[i])) return false;
  return true;
}

// The text being made: it gathers in a buffer of its own and reaches the
// result string in one append at the end (or whenever the buffer fills).
class Sink {
 public:
  explicit Sink(std::string& out) : out_(out) {}
  Sink(const Sink&) = delete;
  Sink& operator=(const Sink&) = delete;
  ~Sink() { Flush(); }

  void Put(char c) {
    if (n_ == sizeof buf_) Flush();
    buf_[n_++] = c;
  }
  void Put(const char* s, size_t length) {
    if (length > sizeof buf_ - n_) {
      Flush();
      if (length > sizeof buf_) {
        out_.append(s, length);
        return;
      }
    }
    std::memcpy(buf_ + n_, s, length);
    n_ += length;
  }
  void Put(const std::string& s) { Put(s.data(), s.size()); }
  // Room for n <= 16 more characters, written at the pointer and then
  // counted with Wrote.
  char* Room(size_t n) {
    if (n > sizeof buf_ - n_) Flush();
    return buf_ + n_;
  }
  void Wrote(size_t n) { n_ += n; }
  void Flush() {
    out_.append(buf_, n_);
    n_ = 0;
  }

 private:
  std::string& out_;
  char buf_[64];
  size_t n_ = 0;
};

// A number with at least `digits` digits (zeros in front).
void AppendNumber(Sink& out, unsigned value, unsigned digits) {
  char* d = out.Room(16);
  if (value < 100 && digits <= 2) {
    // Days, months, hours, minutes, seconds: nearly every number written.
    if (value >= 10 || digits == 2) {
      d[0] = static_cast<char>('0' + value / 10);
      d[1] = static_cast<char>('0' + value % 10);
      out.Wrote(2);
    } else {
      d[0] = static_cast<char>('0' + value);
      out.Wrote(1);
    }
    return;
  }
  if (value < 10000 && digits == 4) {
    // Years: four digits, zeros in front.
    d[0] = static_cast<char>('0' + value / 1000);
    d[1] = static_cast<char>('0' + value / 100 % 10);
    d[2] = static_cast<char>('0' + value / 10 % 10);
    d[3] = static_cast<char>('0' + value % 10);
    out.Wrote(4);
    return;
  }
  char buf[12];
  char* end = buf + sizeof buf;
  char* p = end;
  do {
    *--p = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value);
  size_t length = static_cast<size_t>(end - p);
  size_t n = 0;
  for (; length + n < digits && n < 4; ++n) d[n] = '0';  // digits is at most 4
  std::memcpy(d + n, p, length);
  out.Wrote(n + length);
}

// A format is read once into a program of steps, kept per thread for the
// formats last used, and run for each value: a listing formats the same
// format thousands of times. The program depends on the format and on the
// settings' nested formats, separators and am/pm strings, which are kept
// with it and compared before it is reused; day and month names are read
// from the settings at each run.
enum class Step : uint8_t {
  Literal,    // Pool[A, A + B)
  Number,     // Part, at least B digits; then the character C & 0xFF when C
  DayName,    // B: 0 short, 1 long
  MonthName,  // B: 0 short, 1 long
  AmPm,       // Pool[A, A + B) before noon, the C bytes after them from noon
  IfTime,     // the next A steps only when the time of day is not zero
};
enum DatePart : uint8_t { kYear, kYear2, kMonth, kDay, kHour, kHour12, kMinute, kSecond, kMSec };

struct TStep {
  Step Kind;
  DatePart Part = kYear;
  uint32_t A = 0, B = 0, C = 0;
};

// What of the settings a program was made from, and what of the value it
// shows.
enum Uses : unsigned {
  kUsesShortDate = 1,
  kUsesLongDate = 2,
  kUsesShortTime = 4,
  kUsesLongTime = 8,
  kUsesAmPm = 16,
  kUsesDate = 32,
  kUsesTime = 64,
};

struct TDateProgram {
  std::vector<TStep> Steps;
  std::string Pool;
  unsigned Used = 0;
};

// The settings a program was made with (besides the format).
struct TProgramKey {
  std::string Format, ShortDate, LongDate, ShortTime, LongTime, Am, Pm;
  char DateSeparator = 0, TimeSeparator = 0;

  // Only the settings the program was made from are compared.
  bool Matches(const std::string& format, const TFormatSettings& fs, unsigned used) const {
    return DateSeparator == fs.DateSeparator && TimeSeparator == fs.TimeSeparator && Format == format &&
           (!(used & kUsesShortDate) || ShortDate == fs.ShortDateFormat) &&
           (!(used & kUsesLongTime) || LongTime == fs.LongTimeFormat) &&
           (!(used & kUsesLongDate) || LongDate == fs.LongDateFormat) &&
           (!(used & kUsesShortTime) || ShortTime == fs.ShortTimeFormat) &&
           (!(used & kUsesAmPm) || (Am == fs.TimeAMString && Pm == fs.TimePMString));
  }
  void Assign(const std::string& format, const TFormatSettings& fs) {
    Format = format;
    ShortDate = fs.ShortDateFormat;
    LongDate = fs.LongDateFormat;
    ShortTime = fs.ShortTimeFormat;
    LongTime = fs.LongTimeFormat;
    Am = fs.TimeAMString;
    Pm = fs.TimePMString;
    DateSeparator = fs.DateSeparator;
    TimeSeparator = fs.TimeSeparator;
  }
};

// Reads a format into a program.
class DateCompiler {
 public:
  DateCompiler(const TFormatSettings& fs, TDateProgram& program) : fs_(fs), p_(program) {}

  // Settings formats may themselves hold c, ddddd, t and the like; two levels
  // of nesting cover every sensible set and stop a format that names itself.
  void Compile(const std::string& format, int level) {
    char lastToken = ' ';
    size_t i = 0;
    while (i < format.size()) {
      char c = format[i];
      char token = UpAscii(c);
      switch (token) {
        case 'A':
          CompileAmPm(format, i);
          continue;
        case '\'':
        case '"': {
          size_t close = format.find(c, i + 1);
          size_t end = close == std::string::npos ? format.size() : close;
          Literal(format.data() + i + 1, end - i - 1);
          i = close == std::string::npos ? end : close + 1;
          continue;
        }
        case '/':
          if (fs_.DateSeparator) Literal(&fs_.DateSeparator, 1);
          ++i;
          continue;
        case ':':
          if (fs_.TimeSeparator) Literal(&fs_.TimeSeparator, 1);
          ++i;
          continue;
        case 'C': case 'D': case 'E': case 'G': case 'H': case 'M':
        case 'N': case 'S': case 'T': case 'Y': case 'Z':
          break;
        default:
          Literal(&c, 1);
          ++i;
          continue;
      }
      size_t start = i;
      while (i < format.size() && UpAscii(format[i]) == token) ++i;
      unsigned count = static_cast<unsigned>(i - start);
      CompileToken(token, count, lastToken, format, i, level);
      lastToken = token;
    }
  }

 private:
  void CompileToken(char token, unsigned count, char lastToken, const std::string& format,
                    size_t next, int level) {
    switch (token) {
      case 'C': {
        Use(kUsesShortDate | kUsesLongTime | kUsesTime);
        Nested(fs_.ShortDateFormat, level);
        const size_t at = p_.Steps.size();
        p_.Steps.push_back({Step::IfTime, kYear, 0, 0, 0});
        Literal(" ", 1);
        Nested(fs_.LongTimeFormat, level);
        p_.Steps[at].A = static_cast<uint32_t>(p_.Steps.size() - at - 1);
        sealed_ = p_.Steps.size();  // what follows is not the block's
        break;
      }
      case 'D':
        Use(count == 5 ? kUsesShortDate : count >= 6 ? kUsesLongDate : kUsesDate);
        if (count <= 2)
          Number(kDay, count);
        else if (count == 3)
          p_.Steps.push_back({Step::DayName, kYear, 0, 0});
        else if (count == 4)
          p_.Steps.push_back({Step::DayName, kYear, 0, 1});
        else if (count == 5)
          Nested(fs_.ShortDateFormat, level);
        else
          Nested(fs_.LongDateFormat, level);
        break;
      case 'E':
        Use(kUsesDate);
        // The locale has a single era whose years are the calendar's own.
        Number(kYear, count == 1 ? 0 : 2);
        break;
      case 'G':
        break;  // no era names in this locale
      case 'M':
        Use(lastToken == 'H' && count <= 2 ? kUsesTime : kUsesDate);
        if (lastToken == 'H' && count <= 2)
          Number(kMinute, count);
        else if (count <= 2)
          Number(kMonth, count);
        else
          p_.Steps.push_back({Step::MonthName, kYear, 0, count == 3 ? 0u : 1u});
        break;
      case 'Y':
        Use(kUsesDate);
        if (count <= 2)
          Number(kYear2, 2);
        else
          Number(kYear, 4);
        break;
      case 'H':
        Use(kUsesTime);
        Number(TwelveHourClock(format, next) ? kHour12 : kHour, count == 1 ? 1 : 2);
        break;
      case 'N':
        Use(kUsesTime);
        Number(kMinute, count == 1 ? 1 : 2);
        break;
      case 'S':
        Use(kUsesTime);
        Number(kSecond, count == 1 ? 1 : 2);
        break;
      case 'Z':
        Use(kUsesTime);
        Number(kMSec, count < 3 ? 1 : 3);
        break;
      case 'T':
        Use(count == 1 ? kUsesShortTime : kUsesLongTime);
        Nested(count == 1 ? fs_.ShortTimeFormat : fs_.LongTimeFormat, level);
        break;
    }
  }

  void Nested(const std::string& format, int level) {
    if (level < 2) Compile(format, level + 1);
  }

  void Use(unsigned what) { p_.Used |= what; }

  void Number(DatePart part, unsigned digits) { p_.Steps.push_back({Step::Number, part, 0, digits}); }

  void Literal(const char* text, size_t length) {
    if (length == 0) return;
    // A separator of one character goes with the number before it; next to
    // a literal step the text only lengthens it (unless that step ends a
    // time-of-day block).
    if (length == 1 && p_.Steps.size() > sealed_ && p_.Steps.back().Kind == Step::Number &&
        p_.Steps.back().C == 0) {
      p_.Steps.back().C = 0x100u | static_cast<unsigned char>(text[0]);
      return;
    }
    if (p_.Steps.size() > sealed_ && p_.Steps.back().Kind == Step::Literal &&
        p_.Steps.back().A + p_.Steps.back().B == p_.Pool.size()) {
      p_.Steps.back().B += static_cast<uint32_t>(length);
    } else {
      p_.Steps.push_back({Step::Literal, kYear, static_cast<uint32_t>(p_.Pool.size()), static_cast<uint32_t>(length)});
    }
    p_.Pool.append(text, length);
  }

  void AmPm(std::string_view am, std::string_view pm) {
    Use(kUsesTime);
    p_.Steps.push_back({Step::AmPm, kYear, static_cast<uint32_t>(p_.Pool.size()),
                        static_cast<uint32_t>(am.size()), static_cast<uint32_t>(pm.size())});
    p_.Pool.append(am);
    p_.Pool.append(pm);
  }

  // am/pm and a/p keep the case written in the format; ampm takes the
  // settings' strings. Any other "a" is a literal.
  void CompileAmPm(const std::string& format, size_t& i) {
    const std::string_view f(format);
    if (StartsWithNoCase(format, i, "AM/PM")) {
      AmPm(f.substr(i, 2), f.substr(i + 3, 2));
      i += 5;
    } else if (StartsWithNoCase(format, i, "A/P")) {
      AmPm(f.substr(i, 1), f.substr(i + 2, 1));
      i += 3;
    } else if (StartsWithNoCase(format, i, "AMPM")) {
      Use(kUsesAmPm);
      AmPm(fs_.TimeAMString, fs_.TimePMString);
      i += 4;
    } else {
      Literal(format.data() + i, 1);
      ++i;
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

  const TFormatSettings& fs_;
  TDateProgram& p_;
  size_t sealed_ = 0;  // steps before this are not lengthened
};

// The program of a format under the settings, from the thread's few kept
// ones or made now.
const TDateProgram& ProgramFor(const std::string& format, const TFormatSettings& fs) {
  constexpr size_t kKept = 4;
  struct TKept {
    TProgramKey Key;
    TDateProgram Program;
    bool Used = false;
  };
  thread_local TKept kept[kKept];
  thread_local size_t next = 0;
  for (TKept& k : kept)
    if (k.Used && k.Key.Matches(format, fs, k.Program.Used)) return k.Program;
  TKept& k = kept[next];
  next = (next + 1) % kKept;
  k.Used = false;
  k.Program.Steps.clear();
  k.Program.Pool.clear();
  k.Program.Used = 0;
  DateCompiler(fs, k.Program).Compile(format, 0);
  k.Key.Assign(format, fs);
  k.Used = true;
  return k.Program;
}

// Runs a program on one value; the parts are decoded once.
void RunProgram(const TDateProgram& program, TDateTime value, const TFormatSettings& fs, Sink& out) {
  Word year = 0, month = 0, day = 0, dow = 0;
  Word hour = 0, min = 0, sec = 0, msec = 0;
  if ((program.Used & (kUsesDate | kUsesTime)) == (kUsesDate | kUsesTime))
    DecodeDateTimeFully(value, year, month, day, dow, hour, min, sec, msec);
  else if (program.Used & kUsesDate)
    DecodeDateFully(value, year, month, day, dow);
  else if (program.Used & kUsesTime)
    DecodeTime(value, hour, min, sec, msec);
  // The numbers of the value by the part they show.
  unsigned parts[kMSec + 1];
  parts[kYear] = year;
  parts[kYear2] = year % 100u;
  parts[kMonth] = month;
  parts[kDay] = day;
  parts[kHour] = hour;
  parts[kHour12] = hour % 12u == 0 ? 12u : hour % 12u;
  parts[kMinute] = min;
  parts[kSecond] = sec;
  parts[kMSec] = msec;
  const TStep* const steps = program.Steps.data();
  const size_t count = program.Steps.size();
  const char* const pool = program.Pool.data();
  for (size_t i = 0; i < count; ++i) {
    const TStep& s = steps[i];
    switch (s.Kind) {
      case Step::Literal:
        // Mostly a separator of one character.
        if (s.B == 1)
          out.Put(pool[s.A]);
        else
          out.Put(pool + s.A, s.B);
        break;
      case Step::Number:
        AppendNumber(out, parts[s.Part], s.B);
        if (s.C) out.Put(static_cast<char>(s.C & 0xFF));
        break;
      case Step::DayName:
        // Out-of-range values decode as zeros: they get no name.
        if (dow >= 1 && dow <= 7 && year) out.Put((s.B ? fs.LongDayNames : fs.ShortDayNames)[dow - 1]);
        break;
      case Step::MonthName:
        if (month >= 1 && month <= 12) out.Put((s.B ? fs.LongMonthNames : fs.ShortMonthNames)[month - 1]);
        break;
      case Step::AmPm:
        if (hour >= 12)
          out.Put(program.Pool.data() + s.A + s.B, s.C);
        else
          out.Put(program.Pool.data() + s.A, s.B);
        break;
      case Step::IfTime:
        if (!(hour || min || sec || msec)) i += s.A;
        break;
    }
  }
}

}  // namespace

namespace {

void AppendDateTime(std::string& out, const std::string& format, TDateTime value, const TFormatSettings& fs) {
  static const std::string kDefault("C");
  const std::string& f = format.empty() ? kDefault : format;
  Sink sink(out);
  RunProgram(ProgramFor(f, fs), value, fs, sink);
}

}  // namespace

void DateTimeToString(std::string& result, const std::string& format, TDateTime value,
                      const TFormatSettings& fs) {
  result.clear();
  AppendDateTime(result, format, value, fs);
}

void AppendDateTime(std::string& out, const std::string& format, TDateTime value) {
  AppendDateTime(out, format, value, FormatSettings());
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
