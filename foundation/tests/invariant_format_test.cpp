/*
 * Checks that dates, times, numbers and SQL date literals are written and read in one constant
 * form, whatever separators the user's settings hold. The conversion tests save FormatSettings(),
 * put in foreign separators, convert in both directions and restore the record at the end. That
 * record is shared by the process, so tests that run later would otherwise see the changed
 * separators.
 */
#include "foundation/invariant_format.h"

#include <gtest/gtest.h>

#include "foundation/server_dialect.h"
#include "platform/date_time.h"
#include "platform/exceptions.h"

TEST(InvariantFormat, Settings) {
  const TFormatSettings& fs = InvariantSettings();
  EXPECT_EQ(fs.ThousandSeparator, '\0');
  EXPECT_EQ(fs.DecimalSeparator, '.');
  EXPECT_EQ(fs.DateSeparator, '-');
  EXPECT_EQ(fs.TimeSeparator, ':');
  EXPECT_EQ(fs.ShortDateFormat, "YYYY-MM-DD");
  EXPECT_EQ(fs.ShortTimeFormat, "HH:NN:SS");
  EXPECT_EQ(&fs, &InvariantSettings());  // one record for the process
}

TEST(InvariantFormat, DatesAndTimes) {
  // The user's settings do not matter.
  TFormatSettings saved = FormatSettings();
  FormatSettings().DateSeparator = '/';
  FormatSettings().TimeSeparator = '.';
  FormatSettings().DecimalSeparator = ',';
  // The 600 ms are dropped, not rounded: the text stays at 14:07:09 and does not become 14:07:10.
  const TDateTime t = EncodeDateTime(2024, 3, 5, 14, 7, 9, 600);
  EXPECT_EQ(ISODateToStr(t), "2024-03-05");
  EXPECT_EQ(ISOTimeToStr(t), "14:07:09");
  EXPECT_EQ(ISODateTimeToStr(t), "2024-03-05T14:07:09");
  EXPECT_EQ(ISODateTimeToStr(EncodeDateTime(2024, 1, 2, 3, 4, 5, 0)), "2024-01-02T03:04:05");

  const TDateTime whole = EncodeDateTime(2024, 3, 5, 14, 7, 9, 0);
  // A trailing Z is accepted but shifts nothing; the result equals the one for the text without
  // it.
  EXPECT_DOUBLE_EQ(ISOStrToDateTime("2024-03-05T14:07:09Z"), whole);
  EXPECT_DOUBLE_EQ(ISOStrToDateTime("2024-03-05 14:07:09"), whole);
  EXPECT_DOUBLE_EQ(ISOStrToDate("2024-03-05T14:07:09"), EncodeDate(2024, 3, 5));
  EXPECT_DOUBLE_EQ(ISOStrToTime("14:07:09Z"), EncodeTime(14, 7, 9, 0));
  EXPECT_DOUBLE_EQ(ISOStrToTime("T14:07:09"), EncodeTime(14, 7, 9, 0));
  EXPECT_THROW(ISOStrToDate("05.03.2024"), EConvertError);
  // The form is right here, but the day does not exist, so the calendar is checked too.
  EXPECT_THROW(ISOStrToDate("2024-02-30"), EConvertError);
  EXPECT_THROW(ISOStrToTime("25:00:00"), EConvertError);
  EXPECT_THROW(ISOStrToDateTime("yesterday"), EConvertError);
  FormatSettings() = saved;
}

TEST(InvariantFormat, Numbers) {
  TFormatSettings saved = FormatSettings();
  FormatSettings().DecimalSeparator = ',';
  FormatSettings().ThousandSeparator = ' ';
  EXPECT_EQ(ISOFloatToStr(1234.5), "1234.5");
  EXPECT_EQ(ISOFloatToStr(-0.25), "-0.25");
  // Large values switch to an exponent without a plus sign or padding zeros.
  EXPECT_EQ(ISOFloatToStr(1e20), "1E20");
  EXPECT_DOUBLE_EQ(ISOStrToFloat("1234.5"), 1234.5);
  // Blanks around the number are ignored, but an empty text is an error and does not read as 0.
  EXPECT_DOUBLE_EQ(ISOStrToFloat(" -2.5E3 "), -2500);
  EXPECT_THROW(ISOStrToFloat("1,5"), EConvertError);
  EXPECT_THROW(ISOStrToFloat(""), EConvertError);
  FormatSettings() = saved;
}

TEST(SqlDateLiteral, BothDialects) {
  const TDateTime jan7 = EncodeDateTime(2024, 1, 7, 15, 30, 0, 0);
  // The literal holds only the date, so the 15:30 of jan7 disappears and 0.99 added to 31.12.9999
  // does not reach the next day. With nullIfZero only day 0 becomes NULL: 0.75 is 18:00 on that
  // day and counts as zero, while 29.12.1899 is day -1 and is written out.
  struct Case { TDraskServerType type; bool nullIfZero; TDateTime value; const char* literal; } cases[] = {
      {dstOracle, false, jan7, "TO_DATE('07.01.2024','DD.MM.YYYY')"},
      {dstMSSQL, false, jan7, "CONVERT(DATETIME,'07.01.2024',104)"},
      {dstMSSQL, true, 0, " NULL "},
      {dstOracle, true, 0, " NULL "},
      {dstOracle, true, 0.75, " NULL "},  // only the time: the date is 0
      {dstMSSQL, false, 0, "CONVERT(DATETIME,'30.12.1899',104)"},
      {dstOracle, true, EncodeDate(1899, 12, 29), "TO_DATE('29.12.1899','DD.MM.YYYY')"},
      {dstMSSQL, false, EncodeDate(9999, 12, 31) + 0.99, "CONVERT(DATETIME,'31.12.9999',104)"},
      {dstInterbase, false, jan7, "CAST('2024-01-07' AS DATE)"},
      {dstDB2, false, jan7, "DATE('2024-01-07')"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SqlDateLiteral(c.type, c.nullIfZero, c.value), c.literal) << c.value;
}
