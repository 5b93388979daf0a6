/*
 * Checks conversions between integers and text in both directions. Formatting is compared at the
 * ends of the 32-bit and 64-bit ranges. Reading comes in two manners: the StrToInt family takes
 * leading spaces, a plus sign and hex prefixes, while TryReadDecimal and TryReadHex refuse them.
 * The readers are driven by tables, and output variables are often preset to an odd value so that
 * a failed read which still wrote to them would show.
 */
#include <gtest/gtest.h>

#include <climits>

#include "platform/exceptions.h"
#include "platform/number_format.h"

TEST(IntToStr, BothWidthsAndExtremes) {
  EXPECT_EQ(IntToStr(0), "0");
  EXPECT_EQ(IntToStr(-42), "-42");
  // INT32_MIN has no positive counterpart in 32 bits, so a conversion that negates first and
  // prints digits afterwards would overflow here.
  EXPECT_EQ(IntToStr(INT32_MIN), "-2147483648");
  EXPECT_EQ(IntToStr(int64_t{5000000000}), "5000000000");
  EXPECT_EQ(IntToStr(INT64_MIN), "-9223372036854775808");
  EXPECT_EQ(IntToStr(INT64_MAX), "9223372036854775807");
}

// The second argument is a minimum number of digits, and the type of the first sets the width of a
// negative number: -1 gives eight F digits as a 32-bit int and sixteen as int64_t.
TEST(IntToHex, PaddingAndTwosComplementByWidth) {
  EXPECT_EQ(IntToHex(255, 4), "00FF");
  EXPECT_EQ(IntToHex(0x12345, 2), "12345");  // never cut
  EXPECT_EQ(IntToHex(0, 0), "0");
  EXPECT_EQ(IntToHex(-1, 1), "FFFFFFFF");
  EXPECT_EQ(IntToHex(int64_t{-1}, 1), "FFFFFFFFFFFFFFFF");
  EXPECT_EQ(IntToHex(uint64_t{0xABCDEF0123456789}, 20), "0000ABCDEF0123456789");
  EXPECT_EQ(IntToHex(0xFFFFFFFFu, 0), "FFFFFFFF");
}

struct IntCase {
  const char* text;
  bool ok32;
  int64_t value;  // the 64-bit reading; its low 32 bits are the 32-bit one
  bool ok64;
};

// Decimal text must fit the signed range, but hex text may fill the unsigned one. So 2147483648 is
// refused in 32 bits while $FFFFFFFF is taken as a bit pattern.
TEST(StrToInt, PlatformReaderTable) {
  const IntCase cases[] = {
      {"0", true, 0, true},
      {"123", true, 123, true},
      {"   -17", true, -17, true},
      {"+5", true, 5, true},
      {"007", true, 7, true},
      {"2147483647", true, 2147483647, true},
      {"-2147483648", true, INT32_MIN, true},
      {"2147483648", false, 2147483648, true},
      {"-2147483649", false, -2147483649, true},
      {"$FF", true, 255, true},
      {"$ff", true, 255, true},
      {"0x1A", true, 26, true},
      {"0X1a", true, 26, true},
      {"x10", true, 16, true},
      {"-$10", true, -16, true},
      {"-$FFFFFFFF", true, -0xFFFFFFFFll, true},  // 32-bit: 1
      {"$FFFFFFFF", true, 0xFFFFFFFF, true},      // 32-bit: the two's complement, -1
      {"$100000000", false, 0x100000000, true},
      {"$0000000000000001", true, 1, true},  // leading zeros do not count
      {"9223372036854775807", false, INT64_MAX, true},
      {"-9223372036854775808", false, INT64_MIN, true},
      {"9223372036854775808", false, 0, false},
      {"$FFFFFFFFFFFFFFFF", false, -1, true},
      {"$1FFFFFFFFFFFFFFFF", false, 0, false},
      {"", false, 0, false},
      {"   ", false, 0, false},
      {"-", false, 0, false},
      {"$", false, 0, false},
      {"0x", false, 0, false},
      {"12 ", false, 0, false},   // trailing blanks are not allowed
      {"\t12", false, 0, false},  // only the space counts as a blank
      {"- 5", false, 0, false},
      {"1.0", false, 0, false},
      {"1e3", false, 0, false},
      {"12abc", false, 0, false},
      {"$12G", false, 0, false},
      {"--5", false, 0, false},
  };
  for (const IntCase& c : cases) {
    SCOPED_TRACE(c.text);
    int32_t v32 = 99;
    // A wrong verdict ends the whole test at this row, since the value checks below would mean
    // nothing; the trace names the row.
    ASSERT_EQ(TryStrToInt(c.text, v32), c.ok32);
    if (c.ok32) {
      // The cast keeps the low 32 bits: $FFFFFFFF has the 64-bit value 4294967295 and becomes -1,
      // and -$FFFFFFFF, which is -4294967295, becomes 1.
      EXPECT_EQ(v32, static_cast<int32_t>(c.value));
      EXPECT_EQ(StrToInt(c.text), static_cast<int32_t>(c.value));
    } else {
      EXPECT_EQ(v32, 99);  // untouched on failure
      EXPECT_EQ(StrToIntDef(c.text, -7), -7);
    }
    int64_t v64 = 99;
    ASSERT_EQ(TryStrToInt64(c.text, v64), c.ok64);
    if (c.ok64) {
      EXPECT_EQ(v64, c.value);
      EXPECT_EQ(StrToInt64(c.text), c.value);
    } else {
      EXPECT_EQ(StrToInt64Def(c.text, -7), -7);
    }
  }
}

TEST(StrToInt, EmbeddedNulIsRejected) {
  int32_t v;
  // The explicit length 3 keeps the zero byte in the string. Without it the string would end after
  // "12" and be read as a valid number.
  EXPECT_FALSE(TryStrToInt(std::string("12\0", 3), v));
}

TEST(StrToInt, ErrorTextQuotesTheInput) {
  try {
    StrToInt("12a");
    // Reached only if nothing was thrown, so a silent success cannot pass for the expected error.
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'12a' is not a valid integer value");
  }
  try {
    StrToInt64("");
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'' is not a valid integer value");
  }
  // This is 2 to the power 32, whose low 32 bits are zero; a reader that merely cut the value
  // would return 0 instead of throwing.
  EXPECT_THROW(StrToInt("4294967296"), EConvertError);
}

// The strict readers of numbers in outside data: the whole text or nothing,
// and nothing beyond the type.
TEST(ReadOutsideNumbers, WholeTextInRangeOrFalse) {
  // Each row is read at two widths, so a text can pass one and fail the other: 65536 fits int32_t
  // but is one past uint16_t, and -1 has no unsigned reading.
  const struct {
    const char* Text;
    bool Int32Ok;
    int32_t Int32;
    bool UInt16Ok;
    uint16_t UInt16;
  } decimal[] = {
      {"0", true, 0, true, 0},
      {"007", true, 7, true, 7},
      {"65535", true, 65535, true, 65535},
      {"65536", true, 65536, false, 0},
      {"-1", true, -1, false, 0},
      {"2147483647", true, INT32_MAX, false, 0},
      {"2147483648", false, 0, false, 0},
      {"-2147483648", true, INT32_MIN, false, 0},
      {"-2147483649", false, 0, false, 0},
      {"99999999999999999999", false, 0, false, 0},
      {"", false, 0, false, 0},
      {"-", false, 0, false, 0},
      {" 1", false, 0, false, 0},
      {"1 ", false, 0, false, 0},
      {"+1", false, 0, false, 0},
      {"1A", false, 0, false, 0},
      {"4A0B", false, 0, false, 0},
      {"0x1", false, 0, false, 0},
      {"$1", false, 0, false, 0},
      {"1.0", false, 0, false, 0},
      {"1e3", false, 0, false, 0},
  };
  for (const auto& c : decimal) {
    SCOPED_TRACE(c.Text);
    int32_t i = 12345;
    uint16_t u = 123;
    EXPECT_EQ(TryReadDecimal(c.Text, i), c.Int32Ok);
    EXPECT_EQ(i, c.Int32Ok ? c.Int32 : 12345);  // untouched on failure
    EXPECT_EQ(TryReadDecimal(c.Text, u), c.UInt16Ok);
    if (c.UInt16Ok) {
      EXPECT_EQ(u, c.UInt16);
    }
  }
  // Hex is bare digits in either case, with no prefix or sign. "10000" is 65536, one more than
  // uint16_t holds.
  const struct {
    const char* Text;
    bool Ok;
    uint16_t Value;
  } hex[] = {{"004A", true, 0x4A}, {"ffFF", true, 0xFFFF}, {"10000", false, 0}, {"-1", false, 0},
             {"0x1", false, 0},    {"", false, 0},          {"4G", false, 0},    {" 4", false, 0}};
  for (const auto& c : hex) {
    SCOPED_TRACE(c.Text);
    uint16_t v = 7;
    EXPECT_EQ(TryReadHex(c.Text, v), c.Ok);
    EXPECT_EQ(v, c.Ok ? c.Value : 7);
  }
  uint64_t big = 0;
  // The largest uint64_t is accepted and the next number refused, so overflow must be noticed on
  // the last digit.
  EXPECT_TRUE(TryReadDecimal("18446744073709551615", big));
  EXPECT_EQ(big, UINT64_MAX);
  EXPECT_FALSE(TryReadDecimal("18446744073709551616", big));
}
