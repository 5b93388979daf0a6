/*
 * Converts between dates, texts and day numbers, and finds the edges of calendar periods. One day
 * is 1 in a TDateTime, so the week functions step by whole days from the weekday number, while the
 * month, quarter and year functions build a new date from the year and month, which also drops the
 * time.
 */
#include "foundation/date_utils.h"

#include <cmath>

#include "platform/date_time.h"
#include "platform/exceptions.h"
#include "platform/number_format.h"
#include "platform/strfunc.h"

TDateTime December4000() { return EncodeDate(4000, 12, 12); }

std::string DateToMDF(TDateTime Date, bool Quoted) {
  std::string s = FormatDateTime("dd.mm.yyyy", Date);
  return Quoted ? "'" + s + "'" : s;
}

TDateTime DateFromYYYYMMDD(const std::string& S) {
  int32_t y, m, d;
  TDateTime result;
  // The ranges are tested before the casts to Word, where -1 would turn into 65535. Characters
  // after the eighth are not looked at.
  if (TryStrToInt(Copy(S, 1, 4), y) && TryStrToInt(Copy(S, 5, 2), m) && TryStrToInt(Copy(S, 7, 2), d) &&
      y >= 0 && y <= 0xFFFF && m >= 0 && m <= 0xFFFF && d >= 0 && d <= 0xFFFF &&
      TryEncodeDate(static_cast<Word>(y), static_cast<Word>(m), static_cast<Word>(d), result))
    return result;
  throw EConvertError(Format("Invalid Datetime \"%s\"", {S}));
}

Integer Date2Int(TDateTime Date) {
  double days = std::trunc(Date);
  // NaN fails both comparisons, so it raises here too instead of reaching the cast.
  if (!(days >= INT32_MIN && days <= INT32_MAX)) throw EInvalidOp("Invalid floating point operation");
  return static_cast<Integer>(days);
}

TDateTime Int2Date(Integer Value) { return Value; }

Integer DiffMonths(TDateTime Date1, TDateTime Date2) {
  return (Integer{YearOf(Date1)} - YearOf(Date2)) * 12 + MonthOf(Date1) - MonthOf(Date2);
}

TDateTime BOW(TDateTime Date) { return DateOf(Date) - (DayOfTheWeek(Date) - 1); }
TDateTime EOW(TDateTime Date) { return DateOf(Date) + (7 - DayOfTheWeek(Date)); }

TDateTime BOM(TDateTime Date) { return EncodeDate(YearOf(Date), MonthOf(Date), 1); }
TDateTime EOM(TDateTime Date) {
  Word y = YearOf(Date), m = MonthOf(Date);
  return EncodeDate(y, m, DaysInAMonth(y, m));
}

TDateTime BOQ(TDateTime Date) {
  // Integer division groups the months by three: August gives (8 - 1) / 3 * 3 + 1 = 7, July.
  return EncodeDate(YearOf(Date), static_cast<Word>((MonthOf(Date) - 1) / 3 * 3 + 1), 1);
}
TDateTime EOQ(TDateTime Date) {
  Word y = YearOf(Date), m = static_cast<Word>((MonthOf(Date) - 1) / 3 * 3 + 3);
  return EncodeDate(y, m, DaysInAMonth(y, m));
}

TDateTime BOY(TDateTime Date) { return EncodeDate(YearOf(Date), 1, 1); }
TDateTime EOY(TDateTime Date) { return EncodeDate(YearOf(Date), 12, 31); }
