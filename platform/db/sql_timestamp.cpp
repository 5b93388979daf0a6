/*
 * Converts between separate date parts and TDateTime. Text goes through TDateTime in both
 * directions, so formatting a stamp applies the same range checks as converting it.
 */
#include "platform/db/sql_timestamp.h"

#include "platform/date_time.h"
#include "platform/exceptions.h"

TDateTime SQLTimeStampToDateTime(const TSQLTimeStamp& Value) {
  if (Value == NullSQLTimeStamp) return 0;
  TDateTime result;
  // Range checks come before the narrowing casts: a year of -1 would turn into 65535, and 65536
  // fractions into 0. Fractions above 999 are passed as 1000, an impossible millisecond count that
  // makes the encoding fail.
  if (Value.Year < 1 ||
      !TryEncodeDateTime(static_cast<Word>(Value.Year), Value.Month, Value.Day, Value.Hour, Value.Minute,
                         Value.Second, static_cast<Word>(Value.Fractions > 999 ? 1000 : Value.Fractions),
                         result))
    throw EConvertError("Invalid argument to time encode");
  return result;
}

TSQLTimeStamp DateTimeToSQLTimeStamp(TDateTime Value) {
  Word y, mo, d, h, mi, s, ms;
  DecodeDateTime(Value, y, mo, d, h, mi, s, ms);
  TSQLTimeStamp ts;
  ts.Year = static_cast<SmallInt>(y);
  ts.Month = mo;
  ts.Day = d;
  ts.Hour = h;
  ts.Minute = mi;
  ts.Second = s;
  ts.Fractions = ms;
  return ts;
}

std::string SQLTimeStampToStr(const std::string& Format, const TSQLTimeStamp& Value) {
  return SQLTimeStampToStr(Format, Value, FormatSettings());
}

std::string SQLTimeStampToStr(const std::string& Format, const TSQLTimeStamp& Value,
                              const TFormatSettings& Settings) {
  // Must precede the conversion, which would give 0 and so print a real date.
  if (Value == NullSQLTimeStamp) return {};
  std::string fmt = Format.empty() ? Settings.ShortDateFormat + " " + Settings.LongTimeFormat : Format;
  return FormatDateTime(fmt, SQLTimeStampToDateTime(Value), Settings);
}

TSQLTimeStamp StrToSQLTimeStamp(const std::string& S) { return DateTimeToSQLTimeStamp(StrToDateTime(S)); }
