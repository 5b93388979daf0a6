#pragma once
// Dates written out in Russian words for printed forms: the day as an
// ordinal, the month in the genitive, the year as a genitive ordinal
// ("первое января две тысячи двадцать четвертого"), each part alternatively
// as digits or abbreviated. The word tables keep the forms printed forms
// have always carried ("одинадцатое", "пятдесят", "тысячь").
#include <string>

#include "platform/types.h"
#include "platform/variant.h"

enum TDatePartFormat { fmtNone, fmtLong, fmtNumber, fmtAbbreviated };

// Capitalized puts every word's first letter in capitals. The month part
// and a year in digits begin with a blank even when the day part is empty.
std::string DateToWords(TDateTime Date, bool Capitalized = true, TDatePartFormat DayFormat = fmtLong,
                        TDatePartFormat MonthFormat = fmtLong, TDatePartFormat YearFormat = fmtLong);

// The year (1..9999) as a genitive ordinal in words, beginning with a
// blank; a year outside that range gives its digits after the blank.
std::string YearToWords(Word Year, bool Capitalized);

// Default for Null, Empty and a value whose text is empty; otherwise the
// value as a 32-bit integer (EConvertError or EVariantError for a text that
// is no number, as the platform's conversion raises).
Integer VarToIntDef(const Variant& V, Integer Default);
