#pragma once
// TDateTime helpers and the date and time conversions.
//
// A TDateTime counts days from 1899-12-30; the fraction is the time of day.
// Before that day the value is negative and the fraction still counts
// forward from the start of the day: -1.25 is 1899-12-29 06:00.
// Calendar results are rounded to the millisecond.
//
// Functions without a settings argument use the global FormatSettings().
// Invalid arguments raise EConvertError with the platform's texts.
#include <cstdint>
#include <string>

#include "platform/format_settings.h"
#include "platform/types.h"

inline constexpr Integer HoursPerDay = 24;
inline constexpr Integer MinsPerDay = 24 * 60;
inline constexpr Integer SecsPerDay = 24 * 60 * 60;
inline constexpr Integer MSecsPerDay = SecsPerDay * 1000;
// Days from 0001-01-01 (day 1 of a time stamp) to 1899-12-30.
inline constexpr Integer DateDelta = 693594;
inline constexpr TDateTime MinDateTime = -693593.0;  // 0001-01-01
inline constexpr TDateTime MaxDateTime = 2958465.99999;  // 9999-12-31, end of day

// Days from 1970-01-01 for a proleptic Gregorian date, and back.
Int64 DaysFromCivil(Int64 y, unsigned m, unsigned d);
void CivilFromDays(Int64 z, Int64& y, unsigned& m, unsigned& d);
// Days in each month, [IsLeapYear(year)][month - 1].
inline constexpr Word MonthDays[2][12] = {{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
                                          {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}};

// A moment as days since 0001-01-01 (counting that day as 1) and
// milliseconds since midnight.
struct TTimeStamp {
  Integer Time;
  Integer Date;
};

// --- Encoding and decoding ---------------------------------------------

bool IsLeapYear(Word year);
// Days in the month; raises EConvertError for a month outside 1..12.
Word DaysInAMonth(Word year, Word month);
Word DaysInMonth(Integer year, Integer month);
Word DaysInMonth(TDateTime value);

TDateTime EncodeDate(Word year, Word month, Word day);
TDateTime EncodeTime(Word hour, Word min, Word sec, Word msec);
bool TryEncodeDate(Word year, Word month, Word day, TDateTime& value);
bool TryEncodeTime(Word hour, Word min, Word sec, Word msec, TDateTime& value);
// A date before 1899-12-30 gets its time subtracted, so the time still counts
// forward from the start of that day.
TDateTime EncodeDateTime(Word year, Word month, Word day, Word hour, Word min, Word sec,
                         Word msec);
bool TryEncodeDateTime(Word year, Word month, Word day, Word hour, Word min, Word sec,
                       Word msec, TDateTime& value);

// Dates before 0001-01-01 and after 9999-12-31 decode as 0/0/0. A value that
// is not finite or lies far outside that range raises EInvalidOp.
void DecodeDate(TDateTime value, Word& year, Word& month, Word& day);
// Also gives the day of the week (1 = Sunday); returns whether the year is a
// leap year.
bool DecodeDateFully(TDateTime value, Word& year, Word& month, Word& day, Word& dow);
void DecodeTime(TDateTime value, Word& hour, Word& min, Word& sec, Word& msec);
// Both at once, the value split into its day and time once.
void DecodeDateTimeFully(TDateTime value, Word& year, Word& month, Word& day, Word& dow, Word& hour,
                         Word& min, Word& sec, Word& msec);
void DecodeDateTime(TDateTime value, Word& year, Word& month, Word& day, Word& hour,
                    Word& min, Word& sec, Word& msec);

TTimeStamp DateTimeToTimeStamp(TDateTime value);
// Raises EConvertError "'%d.%d' is not a valid timestamp" (date, time) for a
// date below 1 or a time outside one day.
TDateTime TimeStampToDateTime(const TTimeStamp& ts);
double TimeStampToMSecs(const TTimeStamp& ts);
TTimeStamp MSecsToTimeStamp(double msecs);

// --- Parts and arithmetic ----------------------------------------------

Word DayOfWeek(TDateTime value);     // 1 = Sunday .. 7 = Saturday
Word DayOfTheWeek(TDateTime value);  // 1 = Monday .. 7 = Sunday
Word YearOf(TDateTime value);
Word MonthOf(TDateTime value);
Word DayOf(TDateTime value);
Word HourOf(TDateTime value);
Word MinuteOf(TDateTime value);
Word SecondOf(TDateTime value);
Word MilliSecondOf(TDateTime value);

TDateTime DateOf(TDateTime value);  // the day, time cleared
TDateTime TimeOf(TDateTime value);  // the fraction, sign kept: DateOf + TimeOf == value
// The date of `value` with the time of `newTime`, and the reverse.
TDateTime ReplaceTime(TDateTime value, TDateTime newTime);
TDateTime ReplaceDate(TDateTime value, TDateTime newDate);

// Month steps keep the time and clip the day to the target month's length
// (31 January + 1 month is 28 or 29 February).
TDateTime IncMonth(TDateTime value, Integer months = 1);
TDateTime IncYear(TDateTime value, Integer years = 1);
// The others step along the time line, across 1899-12-30 as well.
TDateTime IncDay(TDateTime value, Int64 days = 1);
TDateTime IncHour(TDateTime value, Int64 hours = 1);
TDateTime IncMinute(TDateTime value, Int64 minutes = 1);
TDateTime IncSecond(TDateTime value, Int64 seconds = 1);
TDateTime IncMilliSecond(TDateTime value, Int64 msecs = 1);

// Whole days (and whole months of 30.4375 days) between two moments, never
// negative.
Int64 DaysBetween(TDateTime now, TDateTime then);
Integer MonthsBetween(TDateTime now, TDateTime then);

TDateTime StartOfTheMonth(TDateTime value);  // first day, 00:00
TDateTime EndOfTheMonth(TDateTime value);    // last day, 23:59:59.999

// The local date and time.
TDateTime Now();
TDateTime Date();
TDateTime Time();

// --- Text --------------------------------------------------------------

// The platform's date format letters (case ignored except in am/pm and a/p):
//   c       ShortDateFormat, then LongTimeFormat unless the time is 00:00:00.000
//   d dd    day;  ddd dddd short/long day name;  ddddd ShortDateFormat;
//           dddddd LongDateFormat
//   e ee    year of the era (this locale has one era: the year itself);
//   g gg    era name (none in this locale)
//   m mm    month, or minutes right after h/hh;  mmm mmmm short/long month name
//   yy      two-digit year;  yyyy four-digit year
//   h hh    hour (12-hour clock when am/pm, a/p or ampm follows before the
//           next h);  n nn minutes;  s ss seconds;  z zzz milliseconds
//   t tt    ShortTimeFormat / LongTimeFormat
//   am/pm a/p   the letters in the case written;  ampm TimeAMString/TimePMString
//   / :     DateSeparator / TimeSeparator
//   '...' "..."  literal text; any other character stands for itself
// An empty format means "c".
std::string FormatDateTime(const std::string& format, TDateTime value);
std::string FormatDateTime(const std::string& format, TDateTime value, const TFormatSettings& fs);
void DateTimeToString(std::string& result, const std::string& format, TDateTime value);
// FormatDateTime's text appended to out.
void AppendDateTime(std::string& out, const std::string& format, TDateTime value);
void DateTimeToString(std::string& result, const std::string& format, TDateTime value,
                      const TFormatSettings& fs);

std::string DateToStr(TDateTime value);  // ShortDateFormat
std::string DateToStr(TDateTime value, const TFormatSettings& fs);
std::string TimeToStr(TDateTime value);  // LongTimeFormat
std::string TimeToStr(TDateTime value, const TFormatSettings& fs);
std::string DateTimeToStr(TDateTime value);  // the date alone when the time is 00:00
std::string DateTimeToStr(TDateTime value, const TFormatSettings& fs);

// Parsing: numbers separated by DateSeparator, in the order of day, month and
// year that ShortDateFormat shows; blanks around the parts are skipped. A
// missing year is the current one; a year of one or two digits falls into the
// 100 years that start TwoDigitYearCenturyWindow years before the current
// year. Times are hour[:min[:sec[<DecimalSeparator>msec]]], with AM/PM (or
// TimeAMString/TimePMString) before or after. Failures raise EConvertError
// "'%s' is not a valid date" / "... time" / "... date and time".
TDateTime StrToDate(const std::string& s);
TDateTime StrToDate(const std::string& s, const TFormatSettings& fs);
TDateTime StrToTime(const std::string& s);
TDateTime StrToTime(const std::string& s, const TFormatSettings& fs);
TDateTime StrToDateTime(const std::string& s);
TDateTime StrToDateTime(const std::string& s, const TFormatSettings& fs);

bool TryStrToDate(const std::string& s, TDateTime& value);
bool TryStrToDate(const std::string& s, TDateTime& value, const TFormatSettings& fs);
bool TryStrToTime(const std::string& s, TDateTime& value);
bool TryStrToTime(const std::string& s, TDateTime& value, const TFormatSettings& fs);
bool TryStrToDateTime(const std::string& s, TDateTime& value);
bool TryStrToDateTime(const std::string& s, TDateTime& value, const TFormatSettings& fs);

TDateTime StrToDateDef(const std::string& s, TDateTime def);
TDateTime StrToDateDef(const std::string& s, TDateTime def, const TFormatSettings& fs);
TDateTime StrToTimeDef(const std::string& s, TDateTime def);
TDateTime StrToTimeDef(const std::string& s, TDateTime def, const TFormatSettings& fs);
TDateTime StrToDateTimeDef(const std::string& s, TDateTime def);
TDateTime StrToDateTimeDef(const std::string& s, TDateTime def, const TFormatSettings& fs);
