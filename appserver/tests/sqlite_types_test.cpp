// The fixed mapping from SQLite's declared types, the reading of a row's cells,
// the packet form of values and its reading back, and the refusals of values a
// column cannot hold.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <random>

#include "appserver/sqlite_types.h"
#include "packet_engine/blob_codec.h"
#include "packet_engine/field_descriptors.h"
#include "packet_engine/type_words.h"
#include "platform/bcd.h"
#include "platform/date_time.h"
#include "platform/text.h"

namespace {

using ::testing::HasSubstr;

// One declaration and the type expected from it. The fixed-length flag is not part of the row and
// is checked on its own after the loop.
struct DeclCase {
  const char* Declared;
  TColumnKind Kind;
  int32_t Width, Precision, Scale;
};

TEST(DeclaredTypes, MapByTheFixedTable) {
  // Letter case and blanks inside the parentheses do not matter. A missing size has its own
  // meaning for each type: decimal becomes (18,0), char is one character wide, and varchar becomes
  // a memo, as it also does with "max" or a width of 9000. In "text decimal(30,10)" the decimal
  // part decides the kind, not the leading "text".
  const DeclCase cases[] = {
      {"smallint", TColumnKind::Int16, 0, 0, 0},
      {"TINYINT", TColumnKind::Int16, 0, 0, 0},
      {"integer", TColumnKind::Int32, 0, 0, 0},
      {"INT", TColumnKind::Int32, 0, 0, 0},
      {"bigint", TColumnKind::Int64, 0, 0, 0},
      {"boolean", TColumnKind::Boolean, 0, 0, 0},
      {"bit", TColumnKind::Boolean, 0, 0, 0},
      {"double precision", TColumnKind::Float, 0, 0, 0},
      {"real", TColumnKind::Float, 0, 0, 0},
      {"decimal(18,2)", TColumnKind::Bcd, 0, 18, 2},
      {"NUMERIC( 30 , 10 )", TColumnKind::Bcd, 0, 30, 10},
      {"numeric(7)", TColumnKind::Bcd, 0, 7, 0},
      {"decimal", TColumnKind::Bcd, 0, 18, 0},
      {"text decimal(30,10)", TColumnKind::Bcd, 0, 30, 10},
      {"money", TColumnKind::Bcd, 0, 19, 4},
      {"date", TColumnKind::Date, 0, 0, 0},
      {"time", TColumnKind::Time, 0, 0, 0},
      {"datetime", TColumnKind::DateTime, 0, 0, 0},
      {"timestamp", TColumnKind::DateTime, 0, 0, 0},
      {"varchar(40)", TColumnKind::String, 40, 0, 0},
      {"nvarchar(255)", TColumnKind::String, 255, 0, 0},
      {"character varying(12)", TColumnKind::String, 12, 0, 0},
      {"char(3)", TColumnKind::String, 3, 0, 0},
      {"char", TColumnKind::String, 1, 0, 0},
      {"varchar", TColumnKind::Memo, 0, 0, 0},
      {"varchar(max)", TColumnKind::Memo, 0, 0, 0},
      {"varchar(9000)", TColumnKind::Memo, 0, 0, 0},
      {"text", TColumnKind::Memo, 0, 0, 0},
      {"blob", TColumnKind::Blob, 0, 0, 0},
      {"varbinary(16)", TColumnKind::Blob, 0, 0, 0},
  };
  for (const DeclCase& c : cases) {
    SCOPED_TRACE(c.Declared);
    TColumnType t;
    ASSERT_TRUE(TypeFromDeclaration(c.Declared, t));
    EXPECT_EQ(t.Kind, c.Kind);
    EXPECT_EQ(t.Width, c.Width);
    EXPECT_EQ(t.Precision, c.Precision);
    EXPECT_EQ(t.Scale, c.Scale);
  }
  EXPECT_TRUE([] {
    TColumnType t;
    return TypeFromDeclaration("char(3)", t) && t.FixedChar;
  }());
  // Outside the mapping: typed from the values.
  for (const char* d : {"", "json", "uuid", "varchar(0)", "decimal(70,2)", "decimal(5,6)", "varchar(x)", "int("}) {
    TColumnType t;
    EXPECT_FALSE(TypeFromDeclaration(d, t)) << d;
  }
}

TEST(DeclaredTypes, TellWhetherSqliteKeepsDecimalsAsNumbers) {
  // SQLite picks a column's affinity from words in its declared type. "decimal", "numeric" and
  // "money" give numeric affinity, so a decimal text may be stored as a double and lose digits.
  // "TEXT" or "CHAR" in the name gives text affinity, which keeps the digits as written; that is
  // the use of "text decimal(30,10)".
  EXPECT_TRUE(DeclaredTypeKeepsNumbers("decimal(18,2)"));
  EXPECT_TRUE(DeclaredTypeKeepsNumbers("numeric"));
  EXPECT_TRUE(DeclaredTypeKeepsNumbers("money"));
  EXPECT_FALSE(DeclaredTypeKeepsNumbers("text decimal(30,10)"));
  EXPECT_FALSE(DeclaredTypeKeepsNumbers("varchar(20)"));
  EXPECT_FALSE(DeclaredTypeKeepsNumbers(""));
}

TEST(UntypedColumns, TakeTheStorageClassOfTheirFirstValue) {
  // Feeds the values to the sample in row order, then asks for the type, as for a column whose
  // declaration tells nothing.
  auto typeOf = [](std::initializer_list<TSqlValue> values) {
    TValueSample s;
    for (const TSqlValue& v : values) s.Add(v);
    return TypeFromSample(s);
  };
  // A leading Null does not decide the type; the first real value does.
  EXPECT_EQ(typeOf({TSqlValue(), TSqlValue::OfInt(5)}).Kind, TColumnKind::Int32);
  // A later integer beyond 32 bits widens the column: 2^40 turns Int32 into Int64.
  EXPECT_EQ(typeOf({TSqlValue::OfInt(5), TSqlValue::OfInt(int64_t(1) << 40)}).Kind, TColumnKind::Int64);
  EXPECT_EQ(typeOf({TSqlValue::OfReal(1.5)}).Kind, TColumnKind::Float);
  EXPECT_EQ(typeOf({TSqlValue::OfBlob("x")}).Kind, TColumnKind::Blob);
  // Text gets a width of at least 255, so "a" gives 255 and 300 letters give 300, while 9000
  // letters are too many for a string column and make it a memo. With no values at all the column
  // is a string.
  TColumnType text = typeOf({TSqlValue::OfText(std::string(300, 'a'))});
  EXPECT_EQ(text.Kind, TColumnKind::String);
  EXPECT_EQ(text.Width, 300);
  EXPECT_EQ(typeOf({TSqlValue::OfText("a")}).Width, 255);
  EXPECT_EQ(typeOf({}).Kind, TColumnKind::String);
  EXPECT_EQ(typeOf({TSqlValue::OfText(std::string(9000, 'a'))}).Kind, TColumnKind::Memo);
  // The width counts Windows-1251 bytes, not UTF-8 ones.
  EXPECT_EQ(typeOf({TSqlValue::OfText(AnsiToUtf8(std::string(200, char(0xC0))))}).Width, 255);
}

// For values that must encode: a false result, which means Null, fails the test here.
std::string Encoded(const TColumnType& t, const TSqlValue& v) {
  std::string b;
  EXPECT_TRUE(EncodePacketValue(t, v, b));
  return b;
}

// Gives the refusal's text, or "accepted" when there was none, so a failed match shows what
// happened. An exception of another type is not caught and fails the test.
std::string RefusalOf(const TColumnType& t, const TSqlValue& v) {
  std::string b;
  try {
    EncodePacketValue(t, v, b);
  } catch (const EServerDataError& e) {
    return e.Message();
  }
  return "accepted";
}

// The size check does not stop the function, so the copy is limited to the shorter of the two
// lengths and stays inside both buffers. Copying also avoids reading a number from an unaligned
// address.
template <class T>
T As(const std::string& b) {
  T v{};
  EXPECT_EQ(b.size(), sizeof v);
  std::memcpy(&v, b.data(), std::min(b.size(), sizeof v));
  return v;
}

TEST(PacketValues, DatesAndTimesAreDayNumbersAndMilliseconds) {
  const TColumnType date{TColumnKind::Date}, time{TColumnKind::Time}, stamp{TColumnKind::DateTime};
  // Days count from 0001-01-01 as day 1, and DateDelta is the day number of 1899-12-30, the zero
  // day of TDateTime.
  EXPECT_EQ(As<int32_t>(Encoded(date, TSqlValue::OfText("2001-02-03"))), 730519);
  EXPECT_EQ(As<int32_t>(Encoded(date, TSqlValue::OfText("0001-01-01"))), 1);
  EXPECT_EQ(As<int32_t>(Encoded(date, TSqlValue::OfText("1899-12-30"))), DateDelta);
  // 4 h is 14400000 ms, 5 min is 300000, 6 s is 6000, and 7 more make 14706007. A timestamp is the
  // day number times 86400000 plus these milliseconds, held in a double.
  EXPECT_EQ(As<int32_t>(Encoded(time, TSqlValue::OfText("04:05:06.007"))), 14706007);
  EXPECT_EQ(As<double>(Encoded(stamp, TSqlValue::OfText("2001-02-03T04:05:06.007"))), 730519.0 * 86400000 + 14706007);
  EXPECT_EQ(As<double>(Encoded(stamp, TSqlValue::OfText("2001-02-03 04:05"))), 730519.0 * 86400000 + 14700000);
  // A date column keeps the day of a value written with a time.
  EXPECT_EQ(As<int32_t>(Encoded(date, TSqlValue::OfText("2001-02-03 10:00:00"))), 730519);

  for (const char* text : {"2001-02-30", "2001-13-01", "01-02-03", "2001-02-03 25:00", "yesterday", "2001-02-03Z",
                           "10:00:00.0001"}) {
    EXPECT_THAT(RefusalOf(stamp, TSqlValue::OfText(text)), HasSubstr("is not an ISO")) << text;
  }
  // SQLite's own date functions can read a real as a Julian day, but a date column here takes only
  // ISO text.
  EXPECT_THAT(RefusalOf(date, TSqlValue::OfReal(2451578.5)), HasSubstr("is not an ISO date"));
  EXPECT_THAT(RefusalOf(time, TSqlValue::OfText("2001-02-03 10:00")), HasSubstr("is not an ISO time"));

  // Back to ISO text, as stored.
  for (const char* text : {"2001-02-03", "0001-01-01", "9999-12-31"}) {
    std::string b = Encoded(date, TSqlValue::OfText(text));
    EXPECT_EQ(DecodePacketValue(date, b.data(), b.size()).Bytes, text);
  }
  std::string b = Encoded(stamp, TSqlValue::OfText("2001-02-03 04:05:06.007"));
  EXPECT_EQ(DecodePacketValue(stamp, b.data(), b.size()).Bytes, "2001-02-03 04:05:06.007");
  b = Encoded(time, TSqlValue::OfText("23:59:59"));
  EXPECT_EQ(DecodePacketValue(time, b.data(), b.size()).Bytes, "23:59:59");
  // The values just outside the ranges: day 0 comes before the first day, 1, and MSecsPerDay is
  // one past the last millisecond of a day.
  int32_t bad = 0;
  EXPECT_THROW(DecodePacketValue(date, &bad, 4), EServerDataError);
  bad = MSecsPerDay;
  EXPECT_THROW(DecodePacketValue(time, &bad, 4), EServerDataError);
}

TEST(PacketValues, DecimalsAreExactToTheColumnsScale) {
  const TColumnType money{TColumnKind::Bcd, 0, 10, 2};
  // Checks that the encoded value carries the column's own precision and scale, whatever digits it
  // was given, then prints it. The low six bits of SignSpecialPlaces hold the number of decimal
  // places; the bits above them are flags, the sign among them.
  auto text = [&](const TSqlValue& v) {
    std::string b = Encoded(money, v);
    TBcd bcd = As<TBcd>(b);
    EXPECT_EQ(bcd.Precision, 10);
    EXPECT_EQ(bcd.SignSpecialPlaces & 63, 2);
    return BcdToStr(bcd, '.');
  };
  EXPECT_EQ(text(TSqlValue::OfText("123.45")), "123.45");
  EXPECT_EQ(text(TSqlValue::OfReal(123.45)), "123.45");  // how SQLite keeps a decimal column's value
  // The sum is 0.30000000000000004 as a double; cut to 15 significant digits it is 0.3 again.
  EXPECT_EQ(text(TSqlValue::OfReal(0.1 + 0.2)), "0.3");
  EXPECT_EQ(text(TSqlValue::OfInt(-7)), "-7");
  EXPECT_EQ(text(TSqlValue::OfText("1.005")), "1.01");  // rounded to the scale, a half away from zero
  // decimal(10,2) leaves eight digits before the point, and this value has nine.
  EXPECT_THAT(RefusalOf(money, TSqlValue::OfText("123456789.5")), HasSubstr("does not fit decimal(10,2)"));
  EXPECT_THAT(RefusalOf(money, TSqlValue::OfText("12,5")), HasSubstr("is not a decimal"));

  // A double goes in as the decimal of its 15 digits, rounded to the scale.
  std::mt19937_64 random(11);
  // The shapes include a scale of 0, a scale equal to the precision, and precisions small enough
  // that many of the values do not fit, so refusals are compared too.
  for (const TColumnType& type : {money, TColumnType{TColumnKind::Bcd, 0, 14, 2}, TColumnType{TColumnKind::Bcd, 0, 18, 4},
                                  TColumnType{TColumnKind::Bcd, 0, 7, 0}, TColumnType{TColumnKind::Bcd, 0, 30, 15},
                                  TColumnType{TColumnKind::Bcd, 0, 3, 3}}) {
    for (int i = 0; i < 20000; ++i) {
      // Whole numbers from -10^12 to 10^12, divided below by 10^0 up to 10^7, give doubles that
      // stand close to short decimals.
      const int64_t units = int64_t(random() % 2000000000001) - 1000000000000;
      const int places = int(random() % 8);
      double real = double(units) / std::pow(10.0, places);
      // The shift leaves 53 random bits, the full mantissa of a double, scaled down by up to 2^69,
      // so these values seldom lie near a short decimal.
      if (i % 5 == 0) real = std::ldexp(double(int64_t(random() >> 11)), -int(random() % 70));  // any double
      if (i % 7 == 0) real = -real;
      char text[40];
      // to_chars writes no terminating NUL, so the text is bounded by the returned end.
      auto end = std::to_chars(text, text + sizeof text, real, std::chars_format::general, 15).ptr;
      std::string expected;
      try {
        TBcd exact;
        // The expected value takes the long way through decimal text: round to the scale first,
        // then fit the result to the precision. A failure in either step counts as a refusal, and
        // the encoder must refuse the same values.
        NormalizeBcd(BcdRound(StrToBcd(std::string(text, end), '.'), type.Scale), exact, type.Precision, type.Scale);
        expected.assign(reinterpret_cast<const char*>(&exact), sizeof exact);
      } catch (const Exception&) {
        expected = "refused";
      }
      std::string got;
      try {
        got = Encoded(type, TSqlValue::OfReal(real));
      } catch (const EServerDataError&) {
        got = "refused";
      }
      // The packet bytes are compared, not the printed numbers, so sign, precision and scale must
      // agree as well as the digits.
      ASSERT_EQ(got, expected) << std::string(text, end) << " as decimal(" << type.Precision << "," << type.Scale << ")";
    }
  }

  // Thirty digits are far more than a double can hold, so this round trip works only if the text
  // never passes through one.
  const TColumnType wide{TColumnKind::Bcd, 0, 30, 10};
  std::string b = Encoded(wide, TSqlValue::OfText("12345678901234567890.0123456789"));
  EXPECT_EQ(DecodePacketValue(wide, b.data(), b.size()).Bytes, "12345678901234567890.0123456789");
}

TEST(PacketValues, IntegersAndFloatsAreRangeChecked) {
  const TColumnType i16{TColumnKind::Int16}, i32{TColumnKind::Int32}, i64{TColumnKind::Int64},
      f{TColumnKind::Float}, b{TColumnKind::Boolean};
  EXPECT_EQ(As<int16_t>(Encoded(i16, TSqlValue::OfInt(-32768))), -32768);
  // One past the largest 16-bit value; the next line does the same for 32 bits.
  EXPECT_THAT(RefusalOf(i16, TSqlValue::OfInt(32768)), HasSubstr("out of the column's integer range"));
  EXPECT_THAT(RefusalOf(i32, TSqlValue::OfInt(int64_t(1) << 31)), HasSubstr("out of the column's integer range"));
  EXPECT_EQ(As<int64_t>(Encoded(i64, TSqlValue::OfInt(INT64_MIN))), INT64_MIN);
  // Blanks around a number are accepted, and so is a real without a fraction, but 3.5 is refused
  // instead of being rounded.
  EXPECT_EQ(As<int32_t>(Encoded(i32, TSqlValue::OfText(" 42 "))), 42);
  EXPECT_EQ(As<int32_t>(Encoded(i32, TSqlValue::OfReal(3.0))), 3);
  EXPECT_THAT(RefusalOf(i32, TSqlValue::OfReal(3.5)), HasSubstr("is not an integer"));
  EXPECT_THAT(RefusalOf(i32, TSqlValue::OfText("abc")), HasSubstr("is not an integer"));
  EXPECT_EQ(As<double>(Encoded(f, TSqlValue::OfText("2.5"))), 2.5);
  EXPECT_THAT(RefusalOf(f, TSqlValue::OfText("2,5")), HasSubstr("is not a number"));
  // True travels as a 16-bit -1, all bits set, and not as the 1 that SQLite stores.
  EXPECT_EQ(As<int16_t>(Encoded(b, TSqlValue::OfInt(1))), -1);
  EXPECT_EQ(As<int16_t>(Encoded(b, TSqlValue::OfText("FALSE"))), 0);
  EXPECT_THAT(RefusalOf(b, TSqlValue::OfText("maybe")), HasSubstr("is not a Boolean"));
  std::string none;
  // Null is no refusal: the encoder returns false, and the caller has to mark the value as Null
  // itself.
  EXPECT_FALSE(EncodePacketValue(i32, TSqlValue(), none));
}

TEST(PacketValues, TextIsWindows1251WithinItsWidthAndBlobsTravelPacked) {
  // The width of 6 counts Windows-1251 bytes. The word below has four letters, which would be
  // eight bytes in UTF-8 and too long, but takes four here and fits.
  const TColumnType name{TColumnKind::String, 6};
  const std::string ru = RU("Ёжик");
  // A string value ends with a NUL in the packet. That is why a NUL inside the value is refused
  // below: a reader would take it for the end.
  EXPECT_EQ(Encoded(name, TSqlValue::OfText(AnsiToUtf8(ru))), ru + '\0');
  EXPECT_EQ(Encoded(name, TSqlValue::OfInt(12)), std::string("12") + '\0');
  EXPECT_THAT(RefusalOf(name, TSqlValue::OfText("1234567")), HasSubstr("longer than the column's width 6"));
  EXPECT_THAT(RefusalOf(name, TSqlValue::OfBlob(std::string("a\0b", 3))), HasSubstr("NUL"));
  std::string b = Encoded(name, TSqlValue::OfText(AnsiToUtf8(ru)));
  EXPECT_EQ(DecodePacketValue(name, b.data(), b.size()).Bytes, AnsiToUtf8(ru));

  const TColumnType memo{TColumnKind::Memo}, blob{TColumnKind::Blob};
  // A memo is packed like a blob, and what is packed is the Windows-1251 text, not the UTF-8.
  EXPECT_EQ(DecompressBlob(Encoded(memo, TSqlValue::OfText(AnsiToUtf8(ru)))), ru);
  // The length is given because the data starts with a NUL, which would otherwise make the string
  // empty.
  const std::string raw("\0\xFF\x10", 3);
  b = Encoded(blob, TSqlValue::OfBlob(raw));
  EXPECT_EQ(DecompressBlob(b), raw);
  EXPECT_EQ(DecodePacketValue(blob, b.data(), b.size()).Bytes, raw);
  EXPECT_THROW(DecodePacketValue(blob, "junk", 4), EServerDataError);
}

TEST(PacketValues, DescriptorsRoundTripThroughThePacketColumnForm) {
  const TColumnType types[] = {{TColumnKind::Int16},  {TColumnKind::Int32},         {TColumnKind::Int64},
                               {TColumnKind::Boolean}, {TColumnKind::Float},        {TColumnKind::Bcd, 0, 18, 2},
                               {TColumnKind::Bcd, 0, 9, 0}, {TColumnKind::Date},    {TColumnKind::Time},
                               {TColumnKind::DateTime}, {TColumnKind::String, 40}, {TColumnKind::String, 3, 0, 0, true},
                               {TColumnKind::Memo},    {TColumnKind::Blob}};
  for (const TColumnType& t : types) {
    SCOPED_TRACE(SqlTypeName(t));
    // Both conversions below get the same attrs and column number: what the first one records
    // there is read back by the second, together with the packet column.
    TAttrInfos attrs;
    TDSDataPacketFldDesc column = FieldDescToColumnDesc(FieldDescOf("C", t), 1, attrs);
    TColumnType back = TypeFromFieldDesc(ColumnDescToFieldDesc(column, 1, attrs));
    EXPECT_EQ(back.Kind, t.Kind);
    EXPECT_EQ(back.Width, t.Width);
    EXPECT_EQ(back.Precision, t.Precision);
    EXPECT_EQ(back.Scale, t.Scale);
    EXPECT_EQ(back.FixedChar, t.FixedChar);
    // The type's SQL name must also read back as a declaration of the same kind; sizes are not
    // compared on this path.
    TColumnType declared;
    ASSERT_TRUE(TypeFromDeclaration(SqlTypeName(t), declared));
    EXPECT_EQ(declared.Kind, t.Kind);
  }
}

TEST(VariantValues, BecomeSqliteValuesAndComeBackTyped) {
  EXPECT_EQ(VariantToSqlValue(Variant(int32_t(5))).Int, 5);
  EXPECT_EQ(VariantToSqlValue(Variant(true)).Int, 1);
  EXPECT_TRUE(VariantToSqlValue(Variant::Null()).IsNull());
  // A date at midnight is written without a time; one with a time gets it down to the millisecond.
  EXPECT_EQ(VariantToSqlValue(VarFromDateTime(EncodeDate(2024, 2, 29))).Bytes, "2024-02-29");
  EXPECT_EQ(VariantToSqlValue(VarFromDateTime(EncodeDate(2024, 2, 29) + EncodeTime(13, 5, 0, 250))).Bytes,
            "2024-02-29 13:05:00.250");
  // The decimal becomes text, not a double, and its trailing zero is dropped.
  EXPECT_EQ(VariantToSqlValue(Variant(StrToBcd("-0.50", '.'))).Bytes, "-0.5");
  // A narrow string is taken as Windows-1251 and stored as UTF-8. The wide one on the next line
  // holds a character that Windows-1251 lacks, so it must not pass through that code page.
  EXPECT_EQ(VariantToSqlValue(Variant(RU("ё"))).Bytes, "ё");
  EXPECT_EQ(VariantToSqlValue(Variant(u"\u4E2D")).Bytes, "\xE4\xB8\xAD");  // a wide string keeps every character
  EXPECT_THROW(VariantToSqlValue(VarArrayOf({Variant(1)})), EServerDataError);

  const TColumnType d{TColumnKind::Date};
  EXPECT_EQ(SqlValueToVariant(d, TSqlValue::OfText("2024-02-29")).AsDateTime(), EncodeDate(2024, 2, 29));
  EXPECT_THROW(SqlValueToVariant(d, TSqlValue::OfText("29.02.2024")), EServerDataError);
  Variant dec = SqlValueToVariant(TColumnType{TColumnKind::Bcd, 0, 10, 2}, TSqlValue::OfReal(2.5));
  EXPECT_EQ(dec.VarType(), varFMTBcd);
  EXPECT_EQ(BcdToStr(dec.AsBcd(), '.'), "2.5");
  // Without a column type the size of the integer decides: 2^40 needs varInt64, while 7 stays
  // varInteger.
  EXPECT_EQ(SqlValueToVariant(TSqlValue::OfInt(int64_t(1) << 40)).VarType(), varInt64);
  EXPECT_EQ(SqlValueToVariant(TSqlValue::OfInt(7)).VarType(), varInteger);
}

}  // namespace

// A listing reads its cells into the values of the row before (through the
// column's value); what it reads is what the column calls give, whatever
// the value held.
TEST(SqliteCells, ReadIntoAKeptValueAsTheColumnCallsGiveThem) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  // One row with a cell for each storage class and the awkward cases: the smallest 64-bit integer,
  // empty text, an empty blob, a blob and a text holding NULs, Null, and a product that overflows
  // to infinity.
  ASSERT_EQ(sqlite3_prepare_v2(db,
                               "select 42, -9223372036854775808, 2.5, 'Покупатель номер 1', '', x'00ff00', x'', "
                               "null, cast('a' || char(0) || 'b' as text), 1e308 * 10",
                               -1, &st, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  const int n = sqlite3_column_count(st);
  // Each earlier value leaves something different behind: long text, an integer, a real or blob
  // bytes. Every cell starts from its own copy, so no cell depends on the one read before it.
  for (const TSqlValue& before : {TSqlValue(), TSqlValue::OfText(std::string(100, 'x')), TSqlValue::OfInt(7),
                                  TSqlValue::OfReal(1.5), TSqlValue::OfBlob(std::string(3, '\0'))}) {
    for (int c = 0; c < n; ++c) {
      TSqlValue kept = before;
      ReadSqlColumn(st, c, kept);
      const TSqlValue fresh = ReadSqlColumn(st, c);
      // All the fields are compared, not just the one the kind uses. An Int of 7 left behind after
      // reading a text cell would show up here.
      EXPECT_EQ(kept.Kind, fresh.Kind) << c;
      EXPECT_EQ(kept.Int, fresh.Int) << c;
      // Compares the bits of the two reals, which is stricter than ==: 0.0 and -0.0 would count as
      // different.
      EXPECT_EQ(std::memcmp(&kept.Real, &fresh.Real, sizeof kept.Real), 0) << c;
      EXPECT_EQ(kept.Bytes, fresh.Bytes) << c;
    }
  }
  // The text with a NUL inside keeps its three bytes.
  TSqlValue text;
  ReadSqlColumn(st, 8, text);
  EXPECT_EQ(text.Bytes, std::string("a\0b", 3));
  // The statement must go first: sqlite3_close refuses to close a connection that still has one.
  sqlite3_finalize(st);
  sqlite3_close(db);
}
