/*
 * Checks how text becomes dates, times and both together: what may be left out, how the order of
 * the parts and the century are chosen, and which texts are refused. Accepted texts are compared
 * with values built by the Encode functions. Refused ones go through ErrorOf, which turns the
 * exception into its message so that a loop can compare exact wording. Expectations for missing or
 * short years are worked out from today's date, because the parser depends on it too.
 */
#include <gtest/gtest.h>

#include "platform/date_time.h"
#include "platform/exceptions.h"
#include "platform/text.h"

namespace {

// Catches EConvertError alone, so another exception type escapes and fails the test. The fallback
// text matches no expected message, so a text accepted by mistake shows up as a mismatch.
std::string ErrorOf(TDateTime (*parse)(const std::string&, const TFormatSettings&),
                    const std::string& s, const TFormatSettings& fs) {
  try {
    parse(s, fs);
  } catch (const EConvertError& e) {
    return e.Message();
  }
  return "no exception";
}

// Read from the clock because a date text without a year takes the current one.
int CurrentYear() { return YearOf(Date()); }

}  // namespace

// The number of digits, not the value, decides how a year is read: "1" goes through the century
// window and gives 2001, while "0001" stays year 1. Blanks around the parts and extra leading
// zeros in day and month are accepted.
TEST(StrToDate, RussianOrderAndLeniency) {
  const TFormatSettings fs = RussianFormatSettings();
  const TDateTime feb1 = EncodeDate(2003, 2, 1);
  for (const char* s : {"1.2.03", "01.02.2003", " 1 . 2 . 2003 ", "1.2.2003", "001.002.2003"})
    EXPECT_EQ(StrToDate(s, fs), feb1) << s;
  EXPECT_EQ(StrToDate("29.02.2000", fs), EncodeDate(2000, 2, 29));
  EXPECT_EQ(StrToDate("31.12.9999", fs), EncodeDate(9999, 12, 31));
  EXPECT_EQ(StrToDate("1.1.1", fs), EncodeDate(2001, 1, 1));      // one-digit year
  EXPECT_EQ(StrToDate("1.1.0001", fs), EncodeDate(1, 1, 1));      // four digits are literal
  EXPECT_EQ(StrToDate("1.1.203", fs), EncodeDate(203, 1, 1));     // so are three
  EXPECT_EQ(StrToDate("5.3", fs), EncodeDate(static_cast<Word>(CurrentYear()), 3, 5));
  EXPECT_EQ(StrToDate("01.02.2003"), feb1);  // the global settings
}

// The message quotes the text unchanged, blanks included. The order of the parts is not guessed
// from their size, so "2003.02.01" fails under the Russian order. The text with a zero byte is
// built with an explicit length; otherwise the string would end at "1.2", which is a valid date.
TEST(StrToDate, InvalidTextsNameThemselves) {
  const TFormatSettings fs = RussianFormatSettings();
  for (const char* s : {"", " ", "31.02.2003", "29.02.2003", "1.13.2003", "0.1.2003", "1.2.0000",
                        "1/2/2003", "1.2.", "1..2003", "1.2.3.4", "abc", "01.02.2003 x",
                        "01.02.2003 12:00", "12345.1.1", "1.2.20030", "-1.2.2003", "1.2.+3",
                        "2003.02.01"})
    EXPECT_EQ(ErrorOf(StrToDate, s, fs), "'" + std::string(s) + "' is not a valid date");
  // A preset value shows that a failed parse leaves the output alone.
  TDateTime v = 42;
  EXPECT_FALSE(TryStrToDate("31.02.2003", v, fs));
  EXPECT_EQ(v, 42);
  EXPECT_EQ(StrToDateDef("x", 7, fs), 7);
  EXPECT_EQ(StrToDateDef("2.1.2003", 7, fs), EncodeDate(2003, 1, 2));
  // Texts of any bytes are refused, not misread.
  EXPECT_FALSE(TryStrToDate(std::string("1.2\0.3", 6), v, fs));
  EXPECT_FALSE(TryStrToDate(RU("1 февраля 2003"), v, fs));
}

// The day, month and year letters of the short date format set the order of the parts. When the
// year is missing, the other two keep their order, so "2/1" is 1 February here.
TEST(StrToDate, OrderFollowsTheShortDateFormat) {
  TFormatSettings us = RussianFormatSettings();
  us.ShortDateFormat = "M/d/yyyy";
  us.DateSeparator = '/';
  EXPECT_EQ(StrToDate("2/1/2003", us), EncodeDate(2003, 2, 1));
  EXPECT_EQ(StrToDate("2/1", us), EncodeDate(static_cast<Word>(CurrentYear()), 2, 1));
  // 13 is not a month, and the parser does not swap the parts to rescue the date. The fallback 0
  // makes the result false.
  EXPECT_FALSE(StrToDateDef("13/1/2003", 0, us));

  const TFormatSettings inv = InvariantFormatSettings();  // "YYYY-MM-DD"
  EXPECT_EQ(StrToDate("2024-03-05", inv), EncodeDate(2024, 3, 5));
  EXPECT_EQ(StrToDate("03-05", inv), EncodeDate(static_cast<Word>(CurrentYear()), 3, 5));
  EXPECT_EQ(ErrorOf(StrToDate, "05.03.2024", inv), "'05.03.2024' is not a valid date");

  TFormatSettings quoted = RussianFormatSettings();
  quoted.ShortDateFormat = "'month' MM/dd/yyyy";  // quoted letters do not count
  quoted.DateSeparator = '/';
  EXPECT_EQ(StrToDate("02/01/2003", quoted), EncodeDate(2003, 2, 1));
}

TEST(StrToDate, TwoDigitYearWindow) {
  TFormatSettings fs = RussianFormatSettings();
  // The window covers 100 years from here, so two digits match exactly one year in it. With a
  // current year of 2024 and a window of 50, base is 1974: 74 gives 1974, 73 gives 2073 and 24
  // gives 2024.
  const int base = CurrentYear() - fs.TwoDigitYearCenturyWindow;  // first year of the window
  // Below 10 this produces a single digit, which goes through the same window as two digits.
  auto yearOf = [&](int twoDigits) {
    return YearOf(StrToDate("1.1." + std::to_string(twoDigits), fs));
  };
  EXPECT_EQ(yearOf(base % 100), base);
  EXPECT_EQ(yearOf((base + 99) % 100), base + 99);
  EXPECT_EQ(yearOf((base + 50) % 100), base + 50);
  // With no window the current century applies even to years far ahead, so in 2024 the text "99"
  // would mean 2099.
  fs.TwoDigitYearCenturyWindow = 0;  // plain current century
  EXPECT_EQ(yearOf(99), CurrentYear() / 100 * 100 + 99);
  EXPECT_EQ(yearOf(0), CurrentYear() / 100 * 100);
}

// Missing minutes and seconds count as zero. The digits after the decimal separator are a number
// of milliseconds, not a fraction: "9,5" is 9 seconds and 5 ms, and "9,1000" is out of range. With
// a marker the hour must be 1 to 12, where 12 AM is hour 0 and 12 PM stays 12.
TEST(StrToTime, Forms) {
  const TFormatSettings fs = RussianFormatSettings();
  struct Case {
    const char* text;
    Word h, n, s, ms;
  } cases[] = {
      {"14:07:09", 14, 7, 9, 0}, {"14:07", 14, 7, 0, 0},    {"14", 14, 0, 0, 0},
      {" 9 : 5 ", 9, 5, 0, 0},   {"14:07:09,5", 14, 7, 9, 5}, {"0:00:00", 0, 0, 0, 0},
      {"23:59:59,999", 23, 59, 59, 999},
      {"2:07 PM", 14, 7, 0, 0},  {"2:07 pm", 14, 7, 0, 0},   {"PM 2:07", 14, 7, 0, 0},
      {"12:00 AM", 0, 0, 0, 0},  {"12:30 PM", 12, 30, 0, 0}, {"11:59:59 PM", 23, 59, 59, 0},
      {"1am", 1, 0, 0, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(StrToTime(c.text, fs), EncodeTime(c.h, c.n, c.s, c.ms)) << c.text;
  for (const char* s : {"", "24:00", "14:60", "14:07:60", "14:07:09,1000", "14:07:09.5", "0:30 PM",
                        "13:00 PM", "14:", "14:07:", ":07", "14-07", "14:07 x", "AM", "1 2",
                        "99999", "12:00 AM PM"})
    EXPECT_EQ(ErrorOf(StrToTime, s, fs), "'" + std::string(s) + "' is not a valid time");
  // The same text was refused above; these settings use "." as the decimal separator.
  EXPECT_EQ(StrToTime("14:07:09.5", InvariantFormatSettings()), EncodeTime(14, 7, 9, 5));
  EXPECT_EQ(StrToTimeDef("bad", 0.5, fs), 0.5);
}

TEST(StrToTime, DesignatorsFromTheSettings) {
  TFormatSettings fs = RussianFormatSettings();
  // Designators from the settings work before or after the time, in either case, and add to the
  // English ones instead of replacing them.
  fs.TimeAMString = RU("дп");
  fs.TimePMString = RU("пп");
  EXPECT_EQ(StrToTime(RU("3:00 ПП"), fs), EncodeTime(15, 0, 0, 0));  // case ignored, Cyrillic too
  EXPECT_EQ(StrToTime(RU("дп 3:00"), fs), EncodeTime(3, 0, 0, 0));
  EXPECT_EQ(StrToTime("3:00 PM", fs), EncodeTime(15, 0, 0, 0));  // English ones always work
}

TEST(StrToDateTime, DateTimeOrEither) {
  const TFormatSettings fs = RussianFormatSettings();
  // The text may hold a date, a time or both. A date alone means midnight, and a time alone falls
  // on day 0, so "14:07" is a plain fraction.
  EXPECT_EQ(StrToDateTime("01.02.2003 14:07:09", fs), EncodeDateTime(2003, 2, 1, 14, 7, 9, 0));
  EXPECT_EQ(StrToDateTime("1.2.03 2:07 PM", fs), EncodeDateTime(2003, 2, 1, 14, 7, 0, 0));
  EXPECT_EQ(StrToDateTime("01.02.2003", fs), EncodeDate(2003, 2, 1));
  EXPECT_EQ(StrToDateTime(" 01.02.2003   ", fs), EncodeDate(2003, 2, 1));
  EXPECT_EQ(StrToDateTime("14:07", fs), EncodeTime(14, 7, 0, 0));
  EXPECT_EQ(StrToDateTime("29.12.1899 06:00", fs), -1.25);  // before day 0 the time counts on
  // One bad half fails the whole text, and the message then names a date and time even if only one
  // half was given.
  for (const char* s : {"", "01.02.2003 25:00", "01.02.2003 14:07 x", "31.02.2003 10:00", "x",
                        "01.02.2003 14:07:09 01.02.2003"})
    EXPECT_EQ(ErrorOf(StrToDateTime, s, fs), "'" + std::string(s) + "' is not a valid date and time");
  EXPECT_EQ(StrToDateTimeDef("x", 3, fs), 3);
  TDateTime v = 0;
  EXPECT_TRUE(TryStrToDateTime("01.02.2003 14:07", v));  // the global settings
  EXPECT_EQ(v, EncodeDateTime(2003, 2, 1, 14, 7, 0, 0));
}

TEST(StrToDateTime, ReadsWhatItWrites) {
  const TFormatSettings ru = RussianFormatSettings();
  const TFormatSettings inv = InvariantFormatSettings();
  // The values have no milliseconds because these text forms do not show them. They include a date
  // without a time, year 1, whose four written digits keep it from being read as 2001, and a
  // moment before day 0, where the fraction has the opposite sign.
  for (TDateTime v : {EncodeDateTime(2003, 2, 1, 14, 7, 9, 0), EncodeDate(2024, 2, 29),
                      EncodeDateTime(1, 1, 1, 0, 0, 1, 0), EncodeDateTime(1899, 12, 29, 23, 59, 59, 0)}) {
    EXPECT_EQ(StrToDateTime(DateTimeToStr(v, ru), ru), v);
    // The exchange form as sent to the server: "T" and "Z" become blanks.
    EXPECT_EQ(StrToDateTime(FormatDateTime("yyyy-mm-dd hh:nn:ss ", v, inv), inv), v);
  }
  EXPECT_EQ(StrToDateTime("2024-03-05 14:07:09 ", inv), EncodeDateTime(2024, 3, 5, 14, 7, 9, 0));
}

TEST(DateTimeText, AnyBytesAreSafe) {
  // Formats and texts from outside: every byte mix gives a result or a
  // clean failure.
  const TFormatSettings fs = RussianFormatSettings();
  // Mixes format letters, separators, quotes, digits and bytes above 127, so the strings often
  // come close to real formats and dates.
  const std::string alphabet = "cdegmyhnsztaAP/:'\" .,0123459\xA0\xE3";
  // A small generator with a fixed seed gives the same strings on each run. Unsigned arithmetic
  // makes the wrap-around well defined, and the upper bits are used because the low bits of such a
  // generator repeat quickly.
  uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
  for (int i = 0; i < 3000; ++i) {
    std::string s;
    for (unsigned n = next() % 24; n > 0; --n) s += alphabet[next() % alphabet.size()];
    std::string out = FormatDateTime(s, EncodeDateTime(2003, 2, 1, 14, 5, 9, 7), fs);
    // Bounds how far a format may expand. The extra 1 covers the empty format, which still writes
    // a full date and time.
    EXPECT_LT(out.size(), 64 * (s.size() + 1));
    TDateTime v;
    // The results are ignored since either outcome is acceptable here; an escaping exception or a
    // crash is what would fail the test.
    TryStrToDateTime(s, v, fs);
    TryStrToDate(s, v, InvariantFormatSettings());
  }
}
