/*
 * Checks how date-time values turn into text: the format letters, the settings behind them, the
 * 12-hour clock, values at or beyond the calendar's ends, and the reuse of formats already read.
 * Most cases pass their settings explicitly and then edit one field, which shows what that field
 * drives. A few leave the settings out and rely on the global ones still being Russian. In the
 * last test the order of statements matters, because it repeats the same format while the settings
 * change under it.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "platform/date_time.h"
#include "platform/text.h"

namespace {

// Saturday 1 February 2003, 14:05:09.007.
const TDateTime kValue = EncodeDateTime(2003, 2, 1, 14, 5, 9, 7);

}  // namespace

// Letters work in either case, and a run longer than the longest known form acts like that form:
// "ddddddd" equals "dddddd". An empty format means "c". Characters without a meaning, such as "ab"
// or brackets, are copied, and an unclosed quote runs to the end of the format.
TEST(FormatDateTime, EveryLetter) {
  const TFormatSettings fs = RussianFormatSettings();
  // Two rules depend on neighbours. One or two m mean minutes only directly after an hour, so "mm
  // hh mm mm" gives month, hour, minute, month. An am/pm marker turns just the nearest hour before
  // it to 12-hour form, so "hh h am/pm" gives "14 2 pm". The marker's letters keep the case
  // written in the format.
  struct Case {
    const char* format;
    std::string expected;
  } cases[] = {
      {"c", "01.02.2003 14:05:09"},
      {"C", "01.02.2003 14:05:09"},
      {"", "01.02.2003 14:05:09"},
      {"d", "1"},
      {"dd", "01"},
      {"ddd", RU("Сб")},
      {"dddd", RU("суббота")},
      {"ddddd", "01.02.2003"},
      {"dddddd", RU("1 Февраль 2003 г.")},
      {"ddddddd", RU("1 Февраль 2003 г.")},
      {"e", "2003"},
      {"ee", "2003"},
      {"g", ""},
      {"gg", ""},
      {"m", "2"},
      {"mm", "02"},
      {"mmm", RU("фев")},
      {"mmmm", RU("Февраль")},
      {"MMMMM", RU("Февраль")},
      {"y", "03"},
      {"yy", "03"},
      {"yyy", "2003"},
      {"yyyy", "2003"},
      {"h", "14"},
      {"hh", "14"},
      {"n", "5"},
      {"nn", "05"},
      {"s", "9"},
      {"ss", "09"},
      {"z", "7"},
      {"zzz", "007"},
      {"t", "14:05"},
      {"tt", "14:05:09"},
      {"h:m", "14:5"},
      {"hh:mm:ss", "14:05:09"},
      {"hh mm", "14 05"},        // m right after h is the minute
      {"mm hh mm mm", "02 14 05 02"},
      {"hh:mmm", RU("14:фев")},  // names stay months
      {"h am/pm", "2 pm"},
      {"hh AM/PM", "02 PM"},
      {"h Am/pM", "2 pM"},
      {"h a/p", "2 p"},
      {"h A/P", "2 P"},
      {"h ampm", "2 "},          // the locale has no designators
      {"am/pm h", "pm 14"},      // only a marker after the hour counts
      {"h 'am/pm'", "14 am/pm"},
      {"hh h am/pm", "14 2 pm"},
      {"ab", "ab"},
      {"dd/mm/yy", "01.02.03"},
      {"hh:nn", "14:05"},
      {"DD.MM.YYYY HH:NN:SS.ZZZ", "01.02.2003 14:05:09.007"},
      {"'d' d \"m\" m", "d 1 m 2"},
      {"'unclosed", "unclosed"},
      {"yyyy'\xE3.'", "2003\xE3."},
      {"[x]", "[x]"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatDateTime(c.format, kValue, fs), c.expected) << c.format;
}

TEST(FormatDateTime, SeparatorsAndNamesComeFromTheSettings) {
  TFormatSettings fs = RussianFormatSettings();
  fs.DateSeparator = '-';
  fs.TimeSeparator = '.';
  // "/" and ":" are placeholders for the two separators in the settings, so neither character
  // appears in the result.
  EXPECT_EQ(FormatDateTime("dd/mm/yyyy hh:nn", kValue, fs), "01-02-2003 14.05");
  EXPECT_EQ(FormatDateTime("dd.mm.yyyy", kValue, fs), "01.02.2003");  // "." is literal
  fs.TimeAMString = "AM";
  fs.TimePMString = "PM";
  // "ampm" takes its text from the settings, unlike "am/pm" and "a/p", which carry their own.
  EXPECT_EQ(FormatDateTime("h:nn ampm", kValue, fs), "2.05 PM");
  EXPECT_EQ(FormatDateTime("h:nn ampm", EncodeTime(9, 0, 0, 0), fs), "9.00 AM");
  const TFormatSettings ru = RussianFormatSettings();
  const char* months[] = {"Январь", "Февраль", "Март",     "Апрель",  "Май",    "Июнь",
                          "Июль",   "Август",  "Сентябрь", "Октябрь", "Ноябрь", "Декабрь"};
  // Month numbers start at 1 and the list at 0, hence m - 1 below.
  for (Word m = 1; m <= 12; ++m)
    EXPECT_EQ(FormatDateTime("mmmm", EncodeDate(2024, m, 1), ru), RU(months[m - 1]));
  const char* days[] = {"Вс", "Пн", "Вт", "Ср", "Чт", "Пт", "Сб"};
  for (int d = 0; d < 7; ++d)  // 10 March 2024 was a Sunday
    EXPECT_EQ(FormatDateTime("ddd", EncodeDate(2024, 3, 10 + d), ru), RU(days[d]));
}

// Hours 0 and 12 both show as 12, and only the marker tells them apart. Later hours drop by 12, so
// 23 becomes 11.
TEST(FormatDateTime, TwelveHourClockAtMidnightAndNoon) {
  const TFormatSettings fs = RussianFormatSettings();
  EXPECT_EQ(FormatDateTime("h:nn am/pm", 0.0, fs), "12:00 am");
  EXPECT_EQ(FormatDateTime("h:nn am/pm", 0.5, fs), "12:00 pm");
  EXPECT_EQ(FormatDateTime("hh:nn a/p", EncodeTime(23, 59, 0, 0), fs), "11:59 p");
}

TEST(FormatDateTime, EdgeValues) {
  const TFormatSettings fs = RussianFormatSettings();
  // The whole part picks the day and the fraction counts forward from its midnight, so a quarter
  // gives 06:00 on the 29th, not 18:00 on the 28th.
  EXPECT_EQ(FormatDateTime("c", -1.25, fs), "29.12.1899 6:00:00");
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd", EncodeDate(99, 3, 4), fs), "0099-03-04");
  EXPECT_EQ(FormatDateTime("c", EncodeDate(1, 1, 1), fs), "01.01.0001");
  // Outside the calendar: zeros, no names.
  EXPECT_EQ(FormatDateTime("dd.mm.yyyy dddd mmmm", -700000, fs), "00.00.0000  ");
  // A settings format that names itself does not loop.
  TFormatSettings self = fs;
  // Both "c" and "ddddd" expand the short date format, so this one refers to itself twice. The
  // three blanks fit two levels of expansion: one blank from the outer text and one from each of
  // its two inner expansions. The value has no time of day, so "c" adds no time part.
  self.ShortDateFormat = "c ddddd";
  EXPECT_EQ(FormatDateTime("c", EncodeDate(2003, 2, 1), self), "   ");
  self.ShortDateFormat = "dd.mm.yyyy";
  // Here one settings format leads to another without a circle. The guard against loops must still
  // let this through.
  self.LongDateFormat = "ddddd!";
  EXPECT_EQ(FormatDateTime("dddddd", kValue, self), "01.02.2003!");
}

TEST(DateToText, ShortFormsAndMidnight) {
  const TFormatSettings fs = RussianFormatSettings();
  EXPECT_EQ(DateToStr(kValue, fs), "01.02.2003");
  EXPECT_EQ(TimeToStr(kValue, fs), "14:05:09");
  // The long time format writes the hour without a leading zero, unlike the minutes and seconds.
  EXPECT_EQ(TimeToStr(EncodeTime(9, 5, 0, 0), fs), "9:05:00");
  EXPECT_EQ(DateTimeToStr(kValue, fs), "01.02.2003 14:05:09");
  EXPECT_EQ(DateTimeToStr(EncodeDate(2003, 2, 1), fs), "01.02.2003");
  // A millisecond after midnight is a time, shown by the long time format.
  EXPECT_EQ(DateTimeToStr(EncodeDateTime(2003, 2, 1, 0, 0, 0, 1), fs), "01.02.2003 0:00:00");
  // Starts with text in it to show that the result replaces the old content instead of being
  // appended.
  std::string s = "old";
  DateTimeToString(s, "yyyymmdd", kValue, fs);
  EXPECT_EQ(s, "20030201");
  // The global settings start Russian.
  EXPECT_EQ(DateTimeToStr(kValue), "01.02.2003 14:05:09");
  EXPECT_EQ(FormatDateTime("dddddd", kValue), RU("1 Февраль 2003 г."));
}

TEST(DateToText, InvariantExchangeForms) {
  // In these settings the date separator is "-", so "/" gives "-" as well, and the short time form
  // includes seconds. The "T" needs quotes because a bare t is itself a format letter.
  const TFormatSettings inv = InvariantFormatSettings();
  TDateTime v = EncodeDateTime(2024, 3, 5, 14, 7, 9, 0);
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd", v, inv), "2024-03-05");
  EXPECT_EQ(FormatDateTime("yyyy/mm/dd", v, inv), "2024-03-05");
  EXPECT_EQ(FormatDateTime("hh:nn:ss", v, inv), "14:07:09");
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd'T'hh:nn:ss", v, inv), "2024-03-05T14:07:09");
  EXPECT_EQ(DateToStr(v, inv), "2024-03-05");
  EXPECT_EQ(FormatDateTime("t", v, inv), "14:07:09");
}

// A format is read once and kept with the settings it was read under: a
// change to any of them, a long literal and more formats than are kept all
// give what a fresh reading gives.
TEST(FormatDateTime, KeptFormatsFollowTheSettings) {
  // One settings object is edited in place while the format string stays "c", so a reading kept by
  // format string alone would return stale text at the next check.
  TFormatSettings fs = RussianFormatSettings();
  EXPECT_EQ(FormatDateTime("c", kValue, fs), "01.02.2003 14:05:09");
  EXPECT_EQ(FormatDateTime("c", EncodeDate(2003, 2, 1), fs), "01.02.2003");
  // Text after the time part stays when there is no time of day, also
  // when the time format ends in text.
  TFormatSettings marked = fs;
  // With no time of day, "c" drops the blank before the time and the whole time format, including
  // its quoted " h". The "!" belongs to the outer format and has to survive.
  marked.LongTimeFormat = "h:nn' h'";
  EXPECT_EQ(FormatDateTime("c'!'", EncodeDate(2003, 2, 1), marked), "01.02.2003!");
  EXPECT_EQ(FormatDateTime("c'!'", kValue, marked), "01.02.2003 14:05 h!");
  // The pattern now has "/" but the separator is still ".", so dots appear until DateSeparator
  // changes below.
  fs.ShortDateFormat = "yyyy/mm/dd";
  EXPECT_EQ(FormatDateTime("c", kValue, fs), "2003.02.01 14:05:09");
  fs.DateSeparator = '-';
  EXPECT_EQ(FormatDateTime("c", kValue, fs), "2003-02-01 14:05:09");
  fs.LongTimeFormat = "hh:nn ampm";
  fs.TimePMString = "PM";
  EXPECT_EQ(FormatDateTime("c", kValue, fs), "2003-02-01 02:05 PM");
  // Changes nothing but a designator. The format strings are the same as before, yet the text must
  // differ.
  fs.TimePMString = "p.m.";
  EXPECT_EQ(FormatDateTime("c", kValue, fs), "2003-02-01 02:05 p.m.");
  fs.LongDateFormat = "d mmmm yyyy";
  // Month names are indexed from 0, so 1 is February.
  EXPECT_EQ(FormatDateTime("dddddd", kValue, fs), "1 " + fs.LongMonthNames[1] + " 2003");
  fs.ShortTimeFormat = "h.nn";
  EXPECT_EQ(FormatDateTime("t", kValue, fs), "14.05");
  // Fresh settings, untouched by the edits above, must give the first result again.
  const TFormatSettings russian = RussianFormatSettings();
  EXPECT_EQ(FormatDateTime("c", kValue, russian), "01.02.2003 14:05:09");
  const std::string longText(100, 'x');
  EXPECT_EQ(FormatDateTime("'" + longText + "' yyyy '" + longText + "'", kValue, russian),
            longText + " 2003 " + longText);
  // More formats than are kept, twice over.
  const std::pair<const char*, const char*> shortForms[] = {{"d", "4"},     {"dd", "04"},     {"m", "3"},
                                                            {"mm", "03"},   {"yy", "09"},     {"yyyy", "2009"},
                                                            {"h", "5"},     {"hh", "05"},     {"z", "8"}};
  // The second round asks again for formats that later ones may have pushed out, so a format read
  // a second time must match its first reading.
  for (int round = 0; round < 2; ++round)
    for (const auto& [format, text] : shortForms)
      EXPECT_EQ(FormatDateTime(format, EncodeDateTime(2009, 3, 4, 5, 6, 7, 8), russian), text) << format;
}
