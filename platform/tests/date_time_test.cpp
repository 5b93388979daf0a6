/*
 * Checks the calendar arithmetic on TDateTime, a double that counts days from 30 December 1899 and
 * holds the time of day in its fraction. Encoding, decoding, stepping and time stamps are compared
 * with known day numbers and with one another. Before day 0 the fraction still runs forward from
 * midnight, so -1.25 is 06:00 on day -1, and adding to the double directly goes wrong there.
 * Arguments that make no date or time raise EConvertError, while numbers the arithmetic cannot
 * handle raise EInvalidOp.
 */
#include "platform/date_time.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>

#include "platform/exceptions.h"

namespace {

struct Ymd {
  Word y, m, d;
};

Ymd Decode(TDateTime v) {
  Ymd r{};
  DecodeDate(v, r.y, r.m, r.d);
  return r;
}

// Puts the class name before the message, so one comparison fixes both the exception type and its
// wording. It catches the base class, so an unexpected type appears in the text instead of
// escaping.
std::string Message(const std::function<void()>& f) {
  try {
    f();
  } catch (const Exception& e) {
    return e.ClassName() + ": " + e.Message();
  }
  return "no exception";
}

}  // namespace

// The table includes both ends of the calendar, -693593 and 2958465. Day 61 for 1 March 1900
// follows from 2 + 31 + 28, because 1900 was not a leap year.
TEST(DateEncode, KnownDayNumbers) {
  struct Case {
    Word y, m, d;
    double days;
  } cases[] = {
      {1899, 12, 30, 0},      {1899, 12, 29, -1},    {1900, 1, 1, 2},
      {1900, 3, 1, 61},       {1970, 1, 1, 25569},   {2000, 1, 1, 36526},
      {2000, 2, 29, 36585},   {2003, 2, 1, 37653},   {1, 1, 1, -693593},
      {9999, 12, 31, 2958465}, {1600, 2, 29, -109512}, {2024, 3, 5, 45356},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.y << "-" << c.m << "-" << c.d);
    EXPECT_EQ(EncodeDate(c.y, c.m, c.d), c.days);
    Ymd back = Decode(c.days);
    EXPECT_EQ(back.y, c.y);
    EXPECT_EQ(back.m, c.m);
    EXPECT_EQ(back.d, c.d);
  }
}

TEST(DateEncode, RoundTripsAcrossTheWholeRange) {
  // Every day near the century and era boundaries, and a stride through all.
  auto check = [](Int64 day) {
    // Decoding and encoding must return the same day, and the following day must encode to exactly
    // one more, so no date is skipped or used twice. A failed ASSERT leaves just this lambda, and
    // the loops below carry on.
    Ymd r = Decode(static_cast<double>(day));
    TDateTime back;
    ASSERT_TRUE(TryEncodeDate(r.y, r.m, r.d, back)) << day;
    ASSERT_EQ(back, static_cast<double>(day));
    if (day == 2958465) return;  // 9999-12-31 has no successor
    TDateTime next;
    Ymd n = Decode(static_cast<double>(day + 1));
    ASSERT_TRUE(TryEncodeDate(n.y, n.m, n.d, next));
    ASSERT_EQ(next, back + 1);
  };
  // 730 days span two years, or nearly so when one is a leap year. Starting from 9998 the last day
  // checked is 9999-12-31, where the early return above applies.
  for (Word y : {1, 2, 1599, 1600, 1700, 1899, 1900, 2000, 2100, 9998}) {
    TDateTime start = EncodeDate(y, 1, 1);
    for (int i = 0; i < 730; ++i) check(static_cast<Int64>(start) + i);
  }
  // A stride of 97 makes about 37,650 checks, and being prime it drifts through weekdays and days
  // of the month instead of repeating a pattern.
  for (Int64 day = -693593; day < 2958465; day += 97) check(day);
}

TEST(DateEncode, InvalidArgumentsRaise) {
  // Covers days past the month's end, zero and too-large months, day zero, and years outside 1 to
  // 9999.
  const Word bad[][3] = {{2003, 2, 29}, {2000, 2, 30}, {1900, 2, 29}, {2003, 13, 1}, {2003, 0, 1},
                         {2003, 1, 0},  {0, 1, 1},     {10000, 1, 1}, {2003, 4, 31}};
  for (auto& b : bad) {
    // The preset value must survive the failed call.
    TDateTime v = 123;
    EXPECT_FALSE(TryEncodeDate(b[0], b[1], b[2], v));
    EXPECT_EQ(v, 123);
    EXPECT_EQ(Message([&] { EncodeDate(b[0], b[1], b[2]); }),
              "EConvertError: Invalid argument to date encode");
  }
  EXPECT_EQ(Message([] { EncodeTime(24, 0, 0, 0); }),
            "EConvertError: Invalid argument to time encode");
  for (auto t : {std::array<Word, 4>{0, 60, 0, 0}, {0, 0, 60, 0}, {0, 0, 0, 1000}}) {
    TDateTime v;
    EXPECT_FALSE(TryEncodeTime(t[0], t[1], t[2], t[3], v));
  }
  // The combined function reports whichever half was wrong, with the same message as the single
  // encoders.
  EXPECT_EQ(Message([] { EncodeDateTime(2003, 2, 1, 25, 0, 0, 0); }),
            "EConvertError: Invalid argument to time encode");
  EXPECT_EQ(Message([] { EncodeDateTime(2003, 2, 30, 0, 0, 0, 0); }),
            "EConvertError: Invalid argument to date encode");
}

// Century years are leap years only when divisible by 400, so 2000 has a 29 February and 1900 does
// not.
TEST(DateEncode, LeapYearsAndMonthLengths) {
  EXPECT_TRUE(IsLeapYear(2000));
  EXPECT_TRUE(IsLeapYear(2024));
  EXPECT_FALSE(IsLeapYear(1900));
  EXPECT_FALSE(IsLeapYear(2023));
  EXPECT_EQ(DaysInMonth(2000, 2), 29);
  EXPECT_EQ(DaysInMonth(1900, 2), 28);
  EXPECT_EQ(DaysInMonth(2023, 4), 30);
  EXPECT_EQ(DaysInAMonth(2023, 12), 31);
  // This form takes a date value and uses its year and month.
  EXPECT_EQ(DaysInMonth(EncodeDate(2024, 2, 10)), 29);
  EXPECT_THROW(DaysInMonth(2024, 13), EConvertError);
  EXPECT_THROW(DaysInMonth(2024, 0), EConvertError);
}

TEST(TimeEncode, RoundTripsEveryMillisecondField) {
  for (Word h : {0, 1, 12, 23})
    for (Word n : {0, 30, 59})
      for (Word s : {0, 1, 59})
        for (Word ms : {0, 1, 499, 500, 999}) {
          TDateTime v = EncodeTime(h, n, s, ms);
          // Most times have no exact binary fraction, so decoding must round to the nearest
          // millisecond; cutting off could lose one. A day number in front leaves fewer bits for
          // the time: near 45356 neighbouring doubles are about 0.6 microseconds apart, still far
          // finer than a millisecond.
          for (TDateTime day : {0.0, 45356.0}) {
            Word h2, n2, s2, ms2;
            DecodeTime(day + v, h2, n2, s2, ms2);
            ASSERT_EQ(h2, h);
            ASSERT_EQ(n2, n);
            ASSERT_EQ(s2, s);
            ASSERT_EQ(ms2, ms);
          }
        }
  EXPECT_EQ(EncodeTime(12, 0, 0, 0), 0.5);
  EXPECT_EQ(EncodeTime(6, 0, 0, 0), 0.25);
}

TEST(TimeEncode, RoundingNeverGivesHour24) {
  // Within half a millisecond of midnight the next day begins.
  TDateTime v = EncodeDate(2003, 2, 1) + 0.99999999999;
  Word y, m, d, h, n, s, ms;
  DecodeDateTime(v, y, m, d, h, n, s, ms);
  // The value is under a microsecond before midnight and rounds up to a full day. The date has to
  // follow that rounding, or the result would be midnight of 1 February, a whole day early.
  EXPECT_EQ(d, 2);
  // The fields are unsigned, so a zero sum means that each of them is zero.
  EXPECT_EQ(h + n + s + ms, 0);
}

TEST(NegativeDates, TimeCountsForwardFromTheDay) {
  // 1899-12-29 06:00 is -1.25: the day -1 with a quarter of a day after it.
  TDateTime v = EncodeDateTime(1899, 12, 29, 6, 0, 0, 0);
  EXPECT_EQ(v, -1.25);
  Word y, m, d, h, n, s, ms;
  DecodeDateTime(v, y, m, d, h, n, s, ms);
  EXPECT_EQ(y, 1899);
  EXPECT_EQ(m, 12);
  EXPECT_EQ(d, 29);
  EXPECT_EQ(h, 6);
  // The time keeps the sign of the value, so that date and time add up to the original: -1 + -0.25
  // = -1.25.
  EXPECT_EQ(DateOf(v), -1);
  EXPECT_EQ(TimeOf(v), -0.25);
  EXPECT_EQ(DateOf(v) + TimeOf(v), v);
  EXPECT_EQ(DayOfWeek(v), 6);  // a Friday

  // Stepping goes along the time line, across day 0 too.
  EXPECT_EQ(IncHour(v, 18), 0.0);
  // On a continuous time line -1.25 lies at -1 + 0.25 = -0.75. Adding 42 hours, or 1.75 days,
  // gives 1.0, whereas adding to the stored double would give 0.5.
  EXPECT_EQ(IncHour(v, 24 + 18), 1.0);
  EXPECT_EQ(IncHour(v, -24), -2.25);
  EXPECT_EQ(IncDay(EncodeDateTime(1899, 12, 29, 18, 0, 0, 0), 2), 1.75);
  EXPECT_EQ(IncDay(1.75, -2), -1.75);
  EXPECT_EQ(IncMinute(-1.0, -1), EncodeDateTime(1899, 12, 28, 23, 59, 0, 0));
  // The sign comes from the date and the time counts by its size, so a time of either sign gives
  // the same time of day.
  EXPECT_EQ(ReplaceTime(-5.0, 0.75), -5.75);
  EXPECT_EQ(ReplaceTime(5.0, -0.75), 5.75);
  EXPECT_EQ(IncMonth(v, 1), EncodeDateTime(1900, 1, 29, 6, 0, 0, 0));
  EXPECT_EQ(DaysBetween(v, 1.25), 2);
}

TEST(DayOfWeek, KnownDates) {
  struct Case {
    Word y, m, d, dow;
  } cases[] = {{1, 1, 1, 2},      {1899, 12, 30, 7}, {1970, 1, 1, 5},  {2000, 1, 1, 7},
               {2003, 2, 1, 7},   {2024, 3, 5, 3},   {2024, 3, 10, 1}, {9999, 12, 31, 6}};
  for (const Case& c : cases) {
    // 21:00 lies past the middle of the day, so code that rounds to a whole day instead of finding
    // the day's start would report the wrong weekday.
    TDateTime v = EncodeDateTime(c.y, c.m, c.d, 21, 0, 0, 0);
    EXPECT_EQ(DayOfWeek(v), c.dow) << c.y << "-" << c.m << "-" << c.d;
    // The two functions number the week differently: DayOfWeek starts with Sunday as 1, while
    // DayOfTheWeek starts with Monday as 1 and ends with Sunday as 7.
    EXPECT_EQ(DayOfTheWeek(v), c.dow == 1 ? 7 : c.dow - 1);
    Word y, m, d, dow;
    // The return value tells whether the year is a leap year; the weekday comes back through the
    // last argument.
    EXPECT_EQ(DecodeDateFully(v, y, m, d, dow), IsLeapYear(c.y));
    EXPECT_EQ(dow, c.dow);
  }
}

TEST(DateParts, OfAValue) {
  TDateTime v = EncodeDateTime(2024, 3, 5, 14, 7, 9, 123);
  EXPECT_EQ(YearOf(v), 2024);
  EXPECT_EQ(MonthOf(v), 3);
  EXPECT_EQ(DayOf(v), 5);
  EXPECT_EQ(HourOf(v), 14);
  EXPECT_EQ(MinuteOf(v), 7);
  EXPECT_EQ(SecondOf(v), 9);
  EXPECT_EQ(MilliSecondOf(v), 123);
  EXPECT_EQ(DateOf(v), EncodeDate(2024, 3, 5));
  // Taking the day number off leaves a less precise fraction than encoding the time alone, so the
  // two are compared with a tolerance of 1e-9 days, about 86 microseconds.
  EXPECT_NEAR(TimeOf(v), EncodeTime(14, 7, 9, 123), 1e-9);
  EXPECT_EQ(ReplaceDate(v, EncodeDate(2000, 1, 1)), EncodeDateTime(2000, 1, 1, 14, 7, 9, 123));
  EXPECT_EQ(StartOfTheMonth(v), EncodeDate(2024, 3, 1));
  // The end of a month is its last millisecond, not the following midnight.
  EXPECT_EQ(EndOfTheMonth(EncodeDate(2024, 2, 10)), EncodeDateTime(2024, 2, 29, 23, 59, 59, 999));
}

// When the target month is shorter, the day drops to that month's last day: 31 January 2024 plus
// one month is 29 February. Steps may be negative and cross years, so 15 January 2024 minus 13
// months is 15 December 2022.
TEST(IncMonth, ClipsTheDayAndKeepsTheTime) {
  struct Case {
    Word y, m, d;
    Integer months;
    Word ey, em, ed;
  } cases[] = {
      {2024, 1, 31, 1, 2024, 2, 29},  {2023, 1, 31, 1, 2023, 2, 28},
      {2024, 3, 31, -1, 2024, 2, 29}, {2023, 12, 31, 2, 2024, 2, 29},
      {2024, 5, 31, 1, 2024, 6, 30},  {2024, 1, 15, -13, 2022, 12, 15},
      {2024, 1, 15, 0, 2024, 1, 15},  {2000, 2, 29, 12, 2001, 2, 28},
      {2024, 12, 31, 1, 2025, 1, 31},
  };
  for (const Case& c : cases) {
    TDateTime v = EncodeDateTime(c.y, c.m, c.d, 10, 30, 0, 0);
    EXPECT_EQ(IncMonth(v, c.months), EncodeDateTime(c.ey, c.em, c.ed, 10, 30, 0, 0))
        << c.y << "-" << c.m << "-" << c.d << " + " << c.months;
  }
  EXPECT_EQ(IncMonth(EncodeDate(2024, 1, 31)), EncodeDate(2024, 2, 29));
  EXPECT_EQ(IncYear(EncodeDate(2024, 2, 29)), EncodeDate(2025, 2, 28));
  EXPECT_EQ(IncYear(EncodeDate(2024, 2, 29), -4), EncodeDate(2020, 2, 29));
  EXPECT_THROW(IncMonth(EncodeDate(9999, 12, 1), 1), EConvertError);
  EXPECT_THROW(IncMonth(EncodeDate(1, 1, 1), -1), EConvertError);
  // 12 × 2^30 months equals 3 × 2^32, which wraps to 0 in 32-bit arithmetic and would return the
  // date unchanged instead of raising.
  EXPECT_THROW(IncYear(0, 1 << 30), EConvertError);
}

TEST(IncTime, StepsAndSpans) {
  // One millisecond before a leap day, so even the smallest step crosses midnight. The exact
  // comparisons below need stepped values to equal freshly encoded ones bit for bit.
  TDateTime v = EncodeDateTime(2024, 2, 28, 23, 59, 59, 999);
  EXPECT_EQ(IncMilliSecond(v), EncodeDate(2024, 2, 29));
  EXPECT_EQ(IncSecond(v, 1), EncodeDateTime(2024, 2, 29, 0, 0, 0, 999));
  EXPECT_EQ(IncMinute(v, -60), EncodeDateTime(2024, 2, 28, 22, 59, 59, 999));
  EXPECT_EQ(IncHour(v, 48), EncodeDateTime(2024, 3, 1, 23, 59, 59, 999));
  EXPECT_EQ(IncDay(v, 366), EncodeDateTime(2025, 2, 28, 23, 59, 59, 999));
  // The order of the arguments does not matter, and a partial day is dropped: 4.5 days count as 4,
  // and half a day as 0.
  EXPECT_EQ(DaysBetween(EncodeDate(2024, 3, 5) + 0.5, EncodeDate(2024, 3, 1)), 4);
  EXPECT_EQ(DaysBetween(EncodeDate(2024, 3, 1), EncodeDate(2024, 3, 5) + 0.5), 4);
  EXPECT_EQ(DaysBetween(EncodeDate(2024, 3, 2), EncodeDate(2024, 3, 1) + 0.5), 0);
  // Months are measured by average length, about 30.4 days, not by calendar position. 60 days fall
  // short of two such months, although the dates are two calendar months apart, and 366 days just
  // exceed twelve.
  EXPECT_EQ(MonthsBetween(EncodeDate(2024, 3, 1), EncodeDate(2024, 1, 1)), 1);  // 60 days
  EXPECT_EQ(MonthsBetween(EncodeDate(2024, 1, 1), EncodeDate(2025, 1, 1)), 12);
  // Leaving the calendar is an error, not a wrapped value.
  EXPECT_EQ(Message([] { IncDay(EncodeDate(1, 1, 1), -1); }),
            "EConvertError: '0.0' is not a valid timestamp");
  // Steps too large for the arithmetic raise EInvalidOp, unlike a small step that merely leaves
  // the calendar.
  EXPECT_THROW(IncMilliSecond(0, INT64_MAX), EInvalidOp);
  EXPECT_THROW(IncDay(0, INT64_MAX / 2), EInvalidOp);
}

// A time stamp counts days with 0001-01-01 as 1 and holds the time as milliseconds since midnight.
// Day 0 of TDateTime therefore has the stamp date DateDelta.
TEST(TimeStamps, RoundTripAndValidation) {
  TTimeStamp ts = DateTimeToTimeStamp(EncodeDate(1, 1, 1));
  EXPECT_EQ(ts.Date, 1);
  EXPECT_EQ(ts.Time, 0);
  ts = DateTimeToTimeStamp(0.5);
  EXPECT_EQ(ts.Date, DateDelta);
  EXPECT_EQ(ts.Time, MSecsPerDay / 2);
  // These fractions are exact in binary, so both round trips can be compared for equality, on
  // either side of day 0.
  for (TDateTime v : {-1.25, 0.0, 0.75, 45356.5, -693593.0}) {
    EXPECT_EQ(TimeStampToDateTime(DateTimeToTimeStamp(v)), v);
    EXPECT_EQ(TimeStampToDateTime(MSecsToTimeStamp(TimeStampToMSecs(DateTimeToTimeStamp(v)))), v);
  }
  // The braces fill Time first and Date second, while the message prints the date first, so {5, 0}
  // reads '0.5'. A date below 1 is refused, and so is a time that is negative or a full day long.
  EXPECT_EQ(Message([] { TimeStampToDateTime(TTimeStamp{5, 0}); }),
            "EConvertError: '0.5' is not a valid timestamp");
  EXPECT_EQ(Message([] { TimeStampToDateTime(TTimeStamp{-1, 7}); }),
            "EConvertError: '7.-1' is not a valid timestamp");
  EXPECT_THROW(TimeStampToDateTime(TTimeStamp{MSecsPerDay, 7}), EConvertError);
}

TEST(DateDecode, OutsideTheCalendar) {
  // Before 0001-01-01 (and after 9999-12-31) there is no date to give.
  Ymd r = Decode(-693594);
  // Finite numbers just past either end decode to zeros instead of raising, so callers must check
  // for a zero date themselves.
  EXPECT_EQ(r.y + r.m + r.d, 0);
  r = Decode(2958466);
  EXPECT_EQ(r.y + r.m + r.d, 0);
  // 1e300 is finite but too large for an integer day number, so it raises like NaN and infinity
  // instead of decoding to zeros.
  for (double bad : {double(NAN), double(INFINITY), -double(INFINITY), 1e300}) {
    Word y, m, d;
    EXPECT_EQ(Message([&] { DecodeDate(bad, y, m, d); }),
              "EInvalidOp: Invalid floating point operation");
    EXPECT_THROW(DayOfWeek(bad), EInvalidOp);
  }
}

TEST(Clock, NowIsLocalAndConsistent) {
  // The order of these calls matters: the date and the time are read between two readings of the
  // full clock, which brackets them for the checks below.
  TDateTime before = Now();
  TDateTime today = Date();
  TDateTime time = Time();
  TDateTime after = Now();
  EXPECT_LE(before, after);
  EXPECT_EQ(today, std::trunc(today));
  EXPECT_GE(time, 0.0);
  EXPECT_LT(time, 1.0);
  // Midnight may pass between the calls, so the date may match either reading.
  EXPECT_TRUE(today == std::trunc(before) || today == std::trunc(after));
  // The leading :: is needed because the local variable named time hides the library function.
  time_t raw = ::time(nullptr);
  tm local{};
  localtime_r(&raw, &local);
  // tm_year counts from 1900. The tolerance of one year allows for a New Year passing between the
  // two clock readings.
  EXPECT_NEAR(YearOf(after), local.tm_year + 1900, 1);
  EXPECT_GT(after, EncodeDate(2020, 1, 1));
}
