/*
 * Spells dates in Russian by joining entries of constant word tables. DateToWords splits the date
 * and appends day, month and year in that order, leaving the year in words to YearToWords, which
 * works down from thousands to units. Each table word passes through Word1251, which converts it
 * from UTF-8 and sets the capitals. VarToIntDef stands apart and reads an integer from a Variant
 * with a fallback.
 */
#include "foundation/date_words.h"

#include "platform/date_time.h"
#include "platform/strfunc.h"
#include "platform/text.h"

namespace {

// Plain variants (UTF-8); the capitalised ones put every word's first letter
// in capitals.
const char* const kDays[] = {
    "первое",          "второе",          "третье",          "четвертое",      "пятое",
    "шестое",          "седьмое",         "восьмое",         "девятое",        "десятое",
    "одинадцатое",     "двенадцатое",     "тринадцатое",     "четырнадцатое",  "пятнадцатое",
    "шестнадцатое",    "семнадцатое",     "восемнадцатое",   "девятнадцатое",  "двадцатое",
    "двадцать первое", "двадцать второе", "двадцать третье", "двадцать четвертое",
    "двадцать пятое",  "двадцать шестое", "двадцать седьмое", "двадцать восьмое",
    "двадцать девятое", "тридцатое",      "тридцать первое"};
const char* const kMonths[] = {"января", "февраля", "марта",    "апреля",  "мая",    "июня",
                               "июля",   "августа", "сентября", "октября", "ноября", "декабря"};
const char* const kMonthsShort[] = {"янв", "фев", "мар", "апр", "мая", "июн",
                                    "июл", "авг", "сен", "окт", "ноя", "дек"};
// Used when the year is a whole number of thousands, which is a single word. Here and in the year
// tables below the index is the digit itself, and the words carry their own leading blank so that
// they can be joined directly.
const char* const kThousandsOrdinal[] = {"",
                                         " тысячного",
                                         " двухтысячного",
                                         " трехтысячного",
                                         " четырехтысячного",
                                         " пятитысячного",
                                         " шеститысячного",
                                         " семитысячного",
                                         " восьмитысячного",
                                         " девятитысячного"};
// Feminine counts, because they stand before the feminine noun for thousand.
const char* const kThousandsCount[] = {"",     " одна", " две",   " три",    " четыре",
                                       " пять", " шесть", " семь", " восемь", " девять"};
const char* const kHundreds[] = {"",          " сто",      " двести",   " триста",  " четыреста",
                                 " пятьсот",  " шестьсот", " семьсот",  " восемьсот",
                                 " девятьсот"};
// Ordinal forms are for the last word of the year only; the words before it come from the plain
// tables.
const char* const kHundredsOrdinal[] = {"",
                                        " сотого",
                                        " двухсотого",
                                        " трехсотого",
                                        " четырехсотого",
                                        " пятисотого",
                                        " шестисотого",
                                        " семисотого",
                                        " восьмисотого",
                                        " девятисотого"};
// Entries 0 and 1 are empty because a remainder below 20 is taken from kUnitsOrdinal instead.
const char* const kTens[] = {"",         "",           " двадцать",  " тридцать",
                             " сорок",   " пятдесят",  " шестьдесят", " семьдесят",
                             " восемьдесят", " девяносто"};
const char* const kTensOrdinal[] = {"",
                                    "",
                                    " двадцатого",
                                    " тридцатого",
                                    " сорокового",
                                    " пятидесятого",
                                    " шестидесятого",
                                    " семидесятого",
                                    " восьмидесятого",
                                    " девяностого"};
// Runs to 19, since the numbers from 11 to 19 are single words and are not built from tens and
// units.
const char* const kUnitsOrdinal[] = {"",
                                     " первого",
                                     " второго",
                                     " третьего",
                                     " четвертого",
                                     " пятого",
                                     " шестого",
                                     " седьмого",
                                     " восьмого",
                                     " девятого",
                                     " десятого",
                                     " одиннадцатого",
                                     " двенадцатого",
                                     " тринадцатого",
                                     " четырнадцатого",
                                     " пятнадцатого",
                                     " шестнадцатого",
                                     " семнадцатого",
                                     " восемнадцатого",
                                     " девятнадцатого"};

// The Windows-1251 word, capitalised when asked.
std::string Word1251(const char* utf8, bool capitalized) {
  std::string s = RU(utf8);
  if (!capitalized) return s;
  // Works byte by byte, which is possible only after the conversion: a Cyrillic letter is one byte
  // in Windows-1251 but two in UTF-8. Testing the previous byte for a blank also finds the first
  // letter of entries that begin with a blank.
  for (size_t i = 0; i < s.size(); ++i)
    if (i == 0 || s[i - 1] == ' ') s[i] = AnsiUpperChar(s[i]);
  return s;
}

// Needs n in 0 .. 99, which days and months satisfy; 7 gives "07".
std::string TwoDigits(int n) { return std::string(1, char('0' + n / 10)) + char('0' + n % 10); }

}  // namespace

std::string YearToWords(Word Year, bool Capitalized) {
  // The limit keeps Year / 1000 within the ten entries of the thousands tables.
  if (Year < 1 || Year > 9999) return " " + std::to_string(Year);
  auto w = [&](const char* utf8) { return Word1251(utf8, Capitalized); };
  // 2000 ends here as one word; 2024 goes on to be built from parts.
  if (Year % 1000 == 0) return w(kThousandsOrdinal[Year / 1000]);
  std::string s;
  int thousands = Year / 1000;
  // The noun follows the count: one form for 1, another for 2 to 4 and a third for 5 to 9. Years
  // below 1000 get neither count nor noun.
  if (thousands > 0)
    s = w(kThousandsCount[thousands]) +
        w(thousands == 1 ? " тысяча" : thousands <= 4 ? " тысячи" : " тысячь");
  int r = Year % 1000;
  // With nothing after the hundreds, the hundreds word is the last one and takes the ordinal form:
  // 1900 is "одна тысяча девятисотого".
  if (r % 100 == 0) return s + w(kHundredsOrdinal[r / 100]);
  // Entry 0 is empty, so 2024 passes from the thousands straight to the tens.
  s += w(kHundreds[r / 100]);
  int t = r % 100;
  // t is 1 .. 99 here, and just the final word is ordinal. 2011 takes kUnitsOrdinal[11], 2030
  // takes kTensOrdinal[3], and 2024 takes kTens[2] followed by kUnitsOrdinal[4].
  if (t < 20)
    s += w(kUnitsOrdinal[t]);
  else if (t % 10 == 0)
    s += w(kTensOrdinal[t / 10]);
  else
    s += w(kTens[t / 10]) + w(kUnitsOrdinal[t % 10]);
  return s;
}

std::string DateToWords(TDateTime Date, bool Capitalized, TDatePartFormat DayFormat,
                        TDatePartFormat MonthFormat, TDatePartFormat YearFormat) {
  Word year, month, day;
  DecodeDate(Date, year, month, day);
  std::string s;
  // The day has no abbreviated form, so fmtAbbreviated leaves it out just as fmtNone does.
  if (DayFormat == fmtLong) s = Word1251(kDays[day - 1], Capitalized);
  else if (DayFormat == fmtNumber) s = TwoDigits(day);
  if (MonthFormat == fmtLong) s += " " + Word1251(kMonths[month - 1], Capitalized);
  else if (MonthFormat == fmtNumber) s += " " + TwoDigits(month);
  else if (MonthFormat == fmtAbbreviated) s += " " + Word1251(kMonthsShort[month - 1], Capitalized);
  // YearToWords brings its own leading blank, so none is added in this branch; the digits need
  // one.
  if (YearFormat == fmtLong) s += YearToWords(year, Capitalized);
  else if (YearFormat == fmtNumber || YearFormat == fmtAbbreviated) s += " " + std::to_string(year);
  return s;
}

Integer VarToIntDef(const Variant& V, Integer Default) {
  // Null and Empty are tested before the value is turned into text. A stored 0 has the text "0"
  // and is returned as 0, not as Default.
  if (VarIsNull(V) || VarIsEmpty(V) || VarToStr(V).empty()) return Default;
  return V.AsInteger();
}
