/*
 * Checks the date helpers (bounds of periods, month differences, day numbers, texts) and the
 * number helpers (rounding of doubles and BCD values, lookup in server answers). Most tests
 * compare with plain dates or exact decimal text, so a stray time of day or a binary rounding
 * error would show. D and Msg shorten the expected dates and the reading of error texts.
 */
#include <gtest/gtest.h>

#include "foundation/date_utils.h"
#include "foundation/number_utils.h"
#include "platform/bcd.h"
#include "platform/date_time.h"
#include "platform/exceptions.h"

namespace {

TDateTime D(Word y, Word m, Word d) { return EncodeDate(y, m, d); }

// Returns the message of an Exception, or a fixed text when none came, so a call that wrongly
// succeeds fails the comparison instead of passing unseen.
std::string Msg(const std::function<void()>& f) {
  try {
    f();
  } catch (const Exception& e) {
    return e.Message();
  }
  return "(no exception)";
}

}  // namespace

TEST(DateUtils, PeriodBoundsAndDifferences) {
  const TDateTime aug15 = EncodeDateTime(2024, 8, 15, 13, 30, 0, 0);  // a Thursday
  // The bounds are whole days: 13:30 is dropped, and the end of a period is midnight at the start
  // of its last day. Weeks run from Monday to Sunday, here the 12th to the 18th.
  struct { TDateTime (*f)(TDateTime); TDateTime want; } bounds[] = {
      {BOQ, D(2024, 7, 1)},  {EOQ, D(2024, 9, 30)}, {BOM, D(2024, 8, 1)}, {EOM, D(2024, 8, 31)},
      {BOW, D(2024, 8, 12)}, {EOW, D(2024, 8, 18)}, {BOY, D(2024, 1, 1)}, {EOY, D(2024, 12, 31)},
  };
  for (auto& b : bounds) EXPECT_EQ(b.f(aug15), b.want);
  EXPECT_EQ(EOM(D(2024, 2, 3)), D(2024, 2, 29));
  EXPECT_EQ(EOQ(D(2023, 12, 31)), D(2023, 12, 31));
  EXPECT_EQ(BOQ(D(2023, 3, 31)), D(2023, 1, 1));
  EXPECT_EQ(EOW(D(2024, 8, 18)), D(2024, 8, 18));  // a Sunday ends its own week
  EXPECT_EQ(BOW(D(2024, 8, 12)), D(2024, 8, 12));
  // This day has the negative number -2, where a plain remainder by 7 would be negative as well.
  EXPECT_EQ(EOW(D(1899, 12, 28)), D(1899, 12, 31));  // before the epoch too

  // Year and month alone count: 1 March less 31 January is 2, though the days are only 30 apart.
  EXPECT_EQ(DiffMonths(D(2024, 3, 1), D(2024, 1, 31)), 2);
  EXPECT_EQ(DiffMonths(D(2023, 11, 30), D(2024, 2, 1)), -3);
  EXPECT_EQ(Date2Int(aug15), 45519);
  // The time is cut towards zero, so -1.5 gives -1 and not -2.
  EXPECT_EQ(Date2Int(-1.5), -1);
  EXPECT_EQ(Int2Date(45519), D(2024, 8, 15));
  EXPECT_EQ(December4000(), D(4000, 12, 12));
}

TEST(DateUtils, Texts) {
  EXPECT_EQ(DateToMDF(EncodeDateTime(2024, 3, 5, 14, 7, 9, 0)), "05.03.2024");
  EXPECT_EQ(DateToMDF(D(2024, 3, 5), true), "'05.03.2024'");
  EXPECT_EQ(DateFromYYYYMMDD("20240305"), D(2024, 3, 5));
  EXPECT_EQ(DateFromYYYYMMDD("20240305xyz"), D(2024, 3, 5));
  // Too short, month 13, 30 February, letters, empty and year 0; the message quotes the text as it
  // was given.
  for (const char* bad : {"2024030", "20241301", "20240230", "2024ab05", "", "00000101"})
    EXPECT_EQ(Msg([&] { DateFromYYYYMMDD(bad); }), std::string("Invalid Datetime \"") + bad + "\"") << bad;
  EXPECT_THROW(DateFromYYYYMMDD("x"), EConvertError);
}

TEST(NumberUtils, Rounding) {
  EXPECT_DOUBLE_EQ(RoundToDouble(-2, 2.675), 2.68);  // the representation error is allowed for
  EXPECT_DOUBLE_EQ(RoundToDouble(-2, -2.675), -2.68);
  EXPECT_DOUBLE_EQ(RoundToDouble(0, 2.5), 3);
  // The digit is a power of ten: 2 rounds to hundreds, -2 to hundredths.
  EXPECT_DOUBLE_EQ(RoundToDouble(2, 1234.5), 1200);
  Variant d = RoundTo(Variant(2.675), -2);
  EXPECT_EQ(d.VarType(), varDouble);
  EXPECT_DOUBLE_EQ(d.AsDouble(), 2.68);
  EXPECT_EQ(RoundTo(Variant(3), 0).VarType(), varDouble);

  // This value has more digits than a double can hold, so it has to stay BCD all the way; the half
  // in .125 goes up to .13.
  Variant b = RoundTo(VarFMTBcdCreate(StrToBcd("12345678901234567.125", '.')), -2);
  EXPECT_EQ(b.VarType(), varFMTBcd);
  EXPECT_EQ(BcdToStr(b.AsBcd(), '.'), "12345678901234567.13");
  EXPECT_EQ(BcdToStr(RoundTo(VarFMTBcdCreate(StrToBcd("-1250", '.')), 2).AsBcd(), '.'), "-1300");
  EXPECT_THROW(RoundTo(Variant("abc"), 0), EVariantError);
}

TEST(NumberUtils, ValueByFieldInServerAnswers) {
  // A row is name, value and, optionally, a type number that decides the conversion: 37 gives BCD
  // and accepts a decimal comma, 25 a 64-bit integer, 15 the bytes of Base64 text, and 99 leaves
  // the value alone. Entries that are no array are passed over.
  Variant answer = VarArrayOf({
      Variant("not a row"),
      VarArrayOf({Variant("NAME"), Variant("first")}),
      VarArrayOf({Variant("SUM"), Variant("12,50"), Variant(37)}),
      VarArrayOf({Variant("EMPTYSUM"), Variant(""), Variant(37)}),
      VarArrayOf({Variant("BIG"), Variant("9223372036854775807"), Variant(25)}),
      VarArrayOf({Variant("BLOB"), Variant("AAH/"), Variant(15)}),
      VarArrayOf({Variant("NULL"), Variant::Null(), Variant(37)}),
      VarArrayOf({Variant("OTHER"), Variant("x"), Variant(99)}),
      VarArrayOf({Variant("NAME"), Variant("second")}),
      VarArrayOf({Variant("ONLY")}),
  });
  EXPECT_EQ(SQ_ValueByField(answer, "NAME").AsString(), "first");  // the first row decides
  EXPECT_TRUE(VarIsNull(SQ_ValueByField(answer, "name")));          // case matters
  Variant sum = SQ_ValueByField(answer, "SUM");
  EXPECT_EQ(sum.VarType(), varFMTBcd);
  EXPECT_EQ(BcdToStr(sum.AsBcd(), '.'), "12.5");
  EXPECT_TRUE(VarIsNull(SQ_ValueByField(answer, "EMPTYSUM")));
  EXPECT_EQ(SQ_ValueByField(answer, "BIG").AsInt64(), INT64_MAX);
  EXPECT_EQ(SQ_ValueByField(answer, "BLOB").AsString(), std::string("\x00\x01\xFF", 3));
  EXPECT_TRUE(VarIsNull(SQ_ValueByField(answer, "NULL")));
  EXPECT_EQ(SQ_ValueByField(answer, "OTHER").AsString(), "x");
  EXPECT_TRUE(VarIsNull(SQ_ValueByField(answer, "ONLY")));
  EXPECT_TRUE(VarIsNull(SQ_ValueByField(answer, "ABSENT")));
  EXPECT_TRUE(VarIsNull(SQ_ValueByField(Variant(5), "NAME")));
  // Text that does not convert raises an error; null stands for an absent, empty or null value.
  EXPECT_THROW(SQ_ValueByField(VarArrayOf({VarArrayOf({Variant("N"), Variant("1x"), Variant(25)})}), "N"),
               EConvertError);
}
