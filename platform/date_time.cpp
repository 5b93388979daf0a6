/*
 * Converts between floating-point day counts and calendar dates, clock times and time stamps, and
 * does date arithmetic on them. Decoding starts in Split, which rounds a value to a whole day and
 * a millisecond; the day then goes through CivilFromDays and the milliseconds are divided into
 * clock fields. Encoding checks the fields, gets a day number from DaysFromCivil and adds the
 * time, or subtracts it for days before 1899-12-30. Steps of days or less run on a linear
 * millisecond count, while month steps work on the calendar fields. No state is kept between
 * calls.
 */
#include "platform/date_time.h"

#include <cmath>
#include <ctime>
#include <string>

#include "platform/exceptions.h"

namespace {

// Held as Int64 so that products with day counts are computed in 64 bits; 25 days in milliseconds
// already exceed a signed 32-bit range.
constexpr Int64 kMSecsPerDay = MSecsPerDay;
// Day numbers (days from 1899-12-30) of 0001-01-01 and 9999-12-31.
constexpr Int64 kFirstDay = -693593;
constexpr Int64 kLastDay = 2958465;
// Beyond this many days a value is no moment at all; refusing it keeps the
// integer arithmetic below well inside range.
constexpr double kMaxMagnitude = 1e8;

[[noreturn]] void DateEncodeError() { throw EConvertError("Invalid argument to date encode"); }
[[noreturn]] void TimeEncodeError() { throw EConvertError("Invalid argument to time encode"); }
[[noreturn]] void InvalidOp() { throw EInvalidOp("Invalid floating point operation"); }
[[noreturn]] void InvalidTimeStamp(Int64 date, Int64 time) {
  throw EConvertError("'" + std::to_string(date) + "." + std::to_string(time) +
                      "' is not a valid timestamp");
}

// Rounds toward minus infinity where plain division truncates: FloorDiv(-1, 12) is -1, so the
// remainder taken from it stays in 0..b-1 for a positive b.
Int64 FloorDiv(Int64 a, Int64 b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

constexpr Int64 kUnixDelta = 25569;  // days from 1899-12-30 to 1970-01-01

// A value split into its day (days from 1899-12-30) and the milliseconds
// since that day's midnight. The fraction of a negative value counts forward
// from its day, so the day is the value truncated toward zero.
struct Moment {
  Int64 Day;
  Int64 MSec;
};

// For -1.25 this gives day -1 and 21600000 ms, which is 06:00. Values between -1 and 0 truncate to
// day 0, so -0.25 and 0.25 are the same moment.
Moment Split(TDateTime value) {
  if (!std::isfinite(value) || std::fabs(value) > kMaxMagnitude) InvalidOp();
  double whole = std::trunc(value);
  Moment m{static_cast<Int64>(whole), std::llround(std::fabs(value - whole) * kMSecsPerDay)};
  // A fraction within half a millisecond of midnight rounds to a full 86400000. Carrying it keeps
  // MSec below one day, and adding 1 is right for negative days too, because their time also runs
  // forward.
  if (m.MSec >= kMSecsPerDay) {  // rounded up into the next day
    m.MSec -= kMSecsPerDay;
    m.Day += 1;
  }
  return m;
}

// Inverse of Split: on a negative day the fraction is subtracted, so day -1 with 21600000 ms
// becomes -1.25 and not -0.75.
TDateTime Join(Int64 day, Int64 msec) {
  double frac = static_cast<double>(msec) / kMSecsPerDay;
  return day >= 0 ? static_cast<double>(day) + frac : static_cast<double>(day) - frac;
}

// Milliseconds on a straight time line (0 = 0001-01-01 00:00 minus one day),
// on which stepping works the same on both sides of 1899-12-30.
Int64 ToLine(TDateTime value) {
  Moment m = Split(value);
  return (m.Day + DateDelta) * kMSecsPerDay + m.MSec;
}

TDateTime FromLine(Int64 line) {
  Int64 date = FloorDiv(line, kMSecsPerDay);
  Int64 time = line - date * kMSecsPerDay;
  // Line days start at 1 for 0001-01-01, so a step that lands earlier raises EConvertError here.
  if (date <= 0) InvalidTimeStamp(date, time);
  return Join(date - DateDelta, time);
}

TDateTime Step(TDateTime value, Int64 count, Int64 unit) {
  Int64 delta = 0;
  Int64 line = ToLine(value);
  // The product is checked before the sum that uses it. The day limit is far above year 9999, so a
  // step may return a date past 9999-12-31, which then decodes as 0/0/0.
  if (__builtin_mul_overflow(count, unit, &delta) || __builtin_add_overflow(line, delta, &line) ||
      line / kMSecsPerDay > static_cast<Int64>(kMaxMagnitude))
    InvalidOp();
  return FromLine(line);
}

// Does no checking of its own; TryEncodeDate validates the fields first. For 1899-12-30
// DaysFromCivil gives -25569, so the result is 0.
TDateTime EncodeDays(Word year, Word month, Word day) {
  return static_cast<double>(DaysFromCivil(year, month, day) + kUnixDelta);
}

}  // namespace

Int64 DaysFromCivil(Int64 y, unsigned m, unsigned d) {
  // January and February count as months of the previous year, so the year starts in March and a
  // leap day falls at its end, where it shifts no other month.
  y -= m <= 2;
  const Int64 era = (y >= 0 ? y : y - 399) / 400;
  const Int64 yoe = y - era * 400;
  // (153 * n + 2) / 5 is the number of days before month n counted from March: 0 for March, 31 for
  // April, 61 for May.
  const Int64 doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const Int64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 146097 is the number of days in 400 Gregorian years, and 719468 the days from 0000-03-01 to
  // 1970-01-01, which makes the latter day 0.
  return era * 146097 + doe - 719468;
}

void CivilFromDays(Int64 z, Int64& y, unsigned& m, unsigned& d) {
  z += 719468;
  const Int64 era = (z >= 0 ? z : z - 146096) / 146097;
  const Int64 doe = z - era * 146097;
  // The divisions take out the leap days gathered so far so that 365 divides evenly into years. On
  // the last day of an era, 146096, this gives 145999 / 365 = 399; without the final term it would
  // be 400.
  const Int64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const Int64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const Int64 mp = (5 * doy + 2) / 153;
  d = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  y = yoe + era * 400 + (m <= 2);
}

// --- Encoding and decoding ---------------------------------------------

bool IsLeapYear(Word year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

Word DaysInAMonth(Word year, Word month) {
  if (month < 1 || month > 12) DateEncodeError();
  return MonthDays[IsLeapYear(year)][month - 1];
}

Word DaysInMonth(Integer year, Integer month) {
  if (month < 1 || month > 12) DateEncodeError();
  // The leap-year rule on the full integer, so that no year wraps round.
  bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  return MonthDays[leap][month - 1];
}

Word DaysInMonth(TDateTime value) {
  Word y, m, d;
  // A value outside years 1 to 9999 decodes with month 0, so the DaysInAMonth call below raises
  // EConvertError for it.
  DecodeDate(value, y, m, d);
  return DaysInAMonth(y, m);
}

bool TryEncodeDate(Word year, Word month, Word day, TDateTime& value) {
  // The month must be tested before the table lookup, which it indexes. On failure value is left
  // untouched.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > MonthDays[IsLeapYear(year)][month - 1])
    return false;
  value = EncodeDays(year, month, day);
  return true;
}

bool TryEncodeTime(Word hour, Word min, Word sec, Word msec, TDateTime& value) {
  // 24:00 and second 60 are refused, so the largest time is 86399999 ms and the result stays below
  // one day.
  if (hour >= 24 || min >= 60 || sec >= 60 || msec >= 1000) return false;
  Int64 ms = ((hour * 60 + min) * 60 + sec) * Int64{1000} + msec;
  value = static_cast<double>(ms) / kMSecsPerDay;
  return true;
}

TDateTime EncodeDate(Word year, Word month, Word day) {
  TDateTime v;
  if (!TryEncodeDate(year, month, day, v)) DateEncodeError();
  return v;
}

TDateTime EncodeTime(Word hour, Word min, Word sec, Word msec) {
  TDateTime v;
  if (!TryEncodeTime(hour, min, sec, msec, v)) TimeEncodeError();
  return v;
}

bool TryEncodeDateTime(Word year, Word month, Word day, Word hour, Word min, Word sec,
                       Word msec, TDateTime& value) {
  TDateTime d, t;
  if (!TryEncodeDate(year, month, day, d) || !TryEncodeTime(hour, min, sec, msec, t)) return false;
  // The sign follows the date: 1899-12-29 06:00 has d = -1 and t = 0.25, giving -1.25. Both parts
  // are built in locals, so a bad time does not leave a half-made value.
  value = d >= 0 ? d + t : d - t;
  return true;
}

TDateTime EncodeDateTime(Word year, Word month, Word day, Word hour, Word min, Word sec,
                         Word msec) {
  TDateTime d = EncodeDate(year, month, day);
  TDateTime t = EncodeTime(hour, min, sec, msec);
  return d >= 0 ? d + t : d - t;
}

namespace {

// The date parts of a split value, as DecodeDateFully gives them.
bool DateOfMoment(const Moment& m, Word& year, Word& month, Word& day, Word& dow) {
  // 0001-01-01, time-stamp day 1, was a Monday.
  const Int64 stamp = m.Day + DateDelta;
  // Stamp 1 gives 2, Monday, and stamp 7 gives 1, Sunday. FloorDiv keeps the result in 1..7 for
  // negative stamps, and it is set before the range test, so DayOfWeek works even where the date
  // decodes as zeros.
  dow = static_cast<Word>(stamp - FloorDiv(stamp, 7) * 7 + 1);
  if (m.Day < kFirstDay || m.Day > kLastDay) {
    year = month = day = 0;
    return false;
  }
  Int64 y;
  unsigned mo, d;
  CivilFromDays(m.Day - kUnixDelta, y, mo, d);
  year = static_cast<Word>(y);
  month = static_cast<Word>(mo);
  day = static_cast<Word>(d);
  return IsLeapYear(year);
}

void TimeOfMoment(const Moment& m, Word& hour, Word& min, Word& sec, Word& msec) {
  Int64 ms = m.MSec;
  msec = static_cast<Word>(ms % 1000);
  ms /= 1000;
  sec = static_cast<Word>(ms % 60);
  ms /= 60;
  min = static_cast<Word>(ms % 60);
  hour = static_cast<Word>(ms / 60);
}

}  // namespace

bool DecodeDateFully(TDateTime value, Word& year, Word& month, Word& day, Word& dow) {
  return DateOfMoment(Split(value), year, month, day, dow);
}

void DecodeDateTimeFully(TDateTime value, Word& year, Word& month, Word& day, Word& dow, Word& hour,
                         Word& min, Word& sec, Word& msec) {
  // A single split serves both halves, so a value that rounds up to midnight shows the next date
  // together with 00:00.
  const Moment m = Split(value);
  DateOfMoment(m, year, month, day, dow);
  TimeOfMoment(m, hour, min, sec, msec);
}

void DecodeDate(TDateTime value, Word& year, Word& month, Word& day) {
  Word dow;
  DecodeDateFully(value, year, month, day, dow);
}

void DecodeTime(TDateTime value, Word& hour, Word& min, Word& sec, Word& msec) {
  TimeOfMoment(Split(value), hour, min, sec, msec);
}

void DecodeDateTime(TDateTime value, Word& year, Word& month, Word& day, Word& hour, Word& min,
                    Word& sec, Word& msec) {
  DecodeDate(value, year, month, day);
  DecodeTime(value, hour, min, sec, msec);
}

// Applies no lower date limit: a value before 0001-01-01 gives a Date of 0 or less, which
// TimeStampToDateTime rejects.
TTimeStamp DateTimeToTimeStamp(TDateTime value) {
  Moment m = Split(value);
  return TTimeStamp{static_cast<Integer>(m.MSec), static_cast<Integer>(m.Day + DateDelta)};
}

TDateTime TimeStampToDateTime(const TTimeStamp& ts) {
  if (ts.Date <= 0 || ts.Time < 0 || ts.Time >= MSecsPerDay) InvalidTimeStamp(ts.Date, ts.Time);
  return Join(Int64{ts.Date} - DateDelta, ts.Time);
}

double TimeStampToMSecs(const TTimeStamp& ts) {
  return static_cast<double>(ts.Date) * kMSecsPerDay + ts.Time;
}

TTimeStamp MSecsToTimeStamp(double msecs) {
  if (!std::isfinite(msecs) || std::fabs(msecs) > kMaxMagnitude * kMSecsPerDay) InvalidOp();
  Int64 line = std::llround(msecs);
  // Flooring keeps Time within one day for negative input: -1 ms becomes Date -1, Time 86399999.
  Int64 date = FloorDiv(line, kMSecsPerDay);
  return TTimeStamp{static_cast<Integer>(line - date * kMSecsPerDay), static_cast<Integer>(date)};
}

// --- Parts and arithmetic ----------------------------------------------

Word DayOfWeek(TDateTime value) {
  Word year, month, day, dow;
  DateOfMoment(Split(value), year, month, day, dow);
  return dow;
}

// Turns the Sunday-first number into a Monday-first one: Sunday 1 gives (1 + 5) % 7 + 1 = 7,
// Monday 2 gives 1.
Word DayOfTheWeek(TDateTime value) { return static_cast<Word>((DayOfWeek(value) + 5) % 7 + 1); }

Word YearOf(TDateTime value) {
  Word y, m, d;
  DecodeDate(value, y, m, d);
  return y;
}

Word MonthOf(TDateTime value) {
  Word y, m, d;
  DecodeDate(value, y, m, d);
  return m;
}

Word DayOf(TDateTime value) {
  Word y, m, d;
  DecodeDate(value, y, m, d);
  return d;
}

Word HourOf(TDateTime value) {
  Word h, n, s, ms;
  DecodeTime(value, h, n, s, ms);
  return h;
}

Word MinuteOf(TDateTime value) {
  Word h, n, s, ms;
  DecodeTime(value, h, n, s, ms);
  return n;
}

Word SecondOf(TDateTime value) {
  Word h, n, s, ms;
  DecodeTime(value, h, n, s, ms);
  return s;
}

Word MilliSecondOf(TDateTime value) {
  Word h, n, s, ms;
  DecodeTime(value, h, n, s, ms);
  return ms;
}

// Truncates without rounding to the millisecond, so within half a millisecond before midnight it
// keeps the day that DecodeDate already counts as the next.
TDateTime DateOf(TDateTime value) { return std::trunc(value); }

TDateTime TimeOf(TDateTime value) { return value - std::trunc(value); }

TDateTime ReplaceTime(TDateTime value, TDateTime newTime) {
  double day = std::trunc(value);
  // The time is taken without its sign and then given the sign of the target day, so a time from a
  // date before 1899-12-30 can move to a later one and back.
  double time = std::fabs(newTime - std::trunc(newTime));
  return day >= 0 ? day + time : day - time;
}

TDateTime ReplaceDate(TDateTime value, TDateTime newDate) { return ReplaceTime(newDate, value); }

TDateTime IncMonth(TDateTime value, Integer months) {
  Word y, m, d;
  DecodeDate(value, y, m, d);
  // Year 0 is how DecodeDate reports a date outside its range.
  if (y == 0) DateEncodeError();
  // Months are counted from year 0 with January as 0: January 2024 less one month is 24287, which
  // splits into year 2023 and month 12.
  Int64 total = Int64{y} * 12 + (m - 1) + months;
  Int64 year = FloorDiv(total, 12);
  if (year < 1 || year > 9999) DateEncodeError();
  Word newMonth = static_cast<Word>(total - year * 12 + 1);
  Word newYear = static_cast<Word>(year);
  Word last = DaysInAMonth(newYear, newMonth);
  return ReplaceTime(EncodeDate(newYear, newMonth, d < last ? d : last), value);
}

TDateTime IncYear(TDateTime value, Integer years) {
  Int64 months = Int64{years} * 12;
  // Checked before the cast, since the month count could otherwise be cut to a wrong value. Going
  // through IncMonth also clips 29 February to 28 in an ordinary year.
  if (months > INT32_MAX || months < INT32_MIN) DateEncodeError();
  return IncMonth(value, static_cast<Integer>(months));
}

// These five pass their unit in milliseconds to Step, so any finer part of the value is rounded
// away, even for a count of 0.
TDateTime IncDay(TDateTime value, Int64 days) { return Step(value, days, kMSecsPerDay); }
TDateTime IncHour(TDateTime value, Int64 hours) { return Step(value, hours, 3600000); }
TDateTime IncMinute(TDateTime value, Int64 minutes) { return Step(value, minutes, 60000); }
TDateTime IncSecond(TDateTime value, Int64 seconds) { return Step(value, seconds, 1000); }
TDateTime IncMilliSecond(TDateTime value, Int64 msecs) { return Step(value, msecs, 1); }

Int64 DaysBetween(TDateTime now, TDateTime then) {
  // Subtracting the raw values would be wrong across 1899-12-30: -1.25 and 0.25 are one day apart
  // but differ by 1.5. Part days are dropped, so 47 hours count as 1.
  Int64 span = ToLine(now) - ToLine(then);
  return (span < 0 ? -span : span) / kMSecsPerDay;
}

Integer MonthsBetween(TDateTime now, TDateTime then) {
  Int64 span = ToLine(now) - ToLine(then);
  double days = static_cast<double>(span < 0 ? -span : span) / kMSecsPerDay;
  // An average, not a calendar count: 1 February to 1 March of an ordinary year is 28 days and
  // gives 0.
  return static_cast<Integer>(days / 30.4375);  // the platform's mean month
}

TDateTime StartOfTheMonth(TDateTime value) {
  Word y, m, d;
  DecodeDate(value, y, m, d);
  // For a value outside the calendar range the year and month are 0, and EncodeDate raises
  // EConvertError.
  return EncodeDate(y, m, 1);
}

TDateTime EndOfTheMonth(TDateTime value) {
  Word y, m, d;
  DecodeDate(value, y, m, d);
  return EncodeDateTime(y, m, DaysInAMonth(y, m), 23, 59, 59, 999);
}

TDateTime Now() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm local{};
  time_t secs = ts.tv_sec;
  localtime_r(&secs, &local);
  // Seconds and milliseconds come from one clock reading. tm counts years from 1900 and months
  // from 0, and the nanoseconds are truncated so that the milliseconds never reach 1000.
  return EncodeDateTime(static_cast<Word>(local.tm_year + 1900), static_cast<Word>(local.tm_mon + 1),
                        static_cast<Word>(local.tm_mday), static_cast<Word>(local.tm_hour),
                        static_cast<Word>(local.tm_min),
                        // A leap second shows as the last second of its minute.
                        static_cast<Word>(local.tm_sec > 59 ? 59 : local.tm_sec),
                        static_cast<Word>(ts.tv_nsec / 1000000));
}

TDateTime Date() { return std::trunc(Now()); }

TDateTime Time() {
  // Now is read once; two readings could fall on either side of midnight and give a difference
  // that is no time of day.
  TDateTime now = Now();
  return now - std::trunc(now);
}
