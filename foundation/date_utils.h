#pragma once
// Date helpers of the utilities: texts, day numbers, month differences and
// the first and last days of weeks (Monday to Sunday), months, quarters and
// years. Results that are days have the time cleared.
#include <string>

#include "platform/types.h"

// The open end of date ranges: 12 December 4000.
TDateTime December4000();

// "dd.mm.yyyy", in single quotes when Quoted.
std::string DateToMDF(TDateTime Date, bool Quoted = false);
// Characters 1-4 the year, 5-6 the month, 7-8 the day; any failure raises
// EConvertError "Invalid Datetime "%s"".
TDateTime DateFromYYYYMMDD(const std::string& S);
// The day number (the date truncated) and back.
Integer Date2Int(TDateTime Date);
TDateTime Int2Date(Integer Value);
// (year1 - year2) * 12 + month1 - month2; days do not count.
Integer DiffMonths(TDateTime Date1, TDateTime Date2);

TDateTime BOW(TDateTime Date);
TDateTime EOW(TDateTime Date);
TDateTime BOM(TDateTime Date);
TDateTime EOM(TDateTime Date);
TDateTime BOQ(TDateTime Date);
TDateTime EOQ(TDateTime Date);
TDateTime BOY(TDateTime Date);
TDateTime EOY(TDateTime Date);
