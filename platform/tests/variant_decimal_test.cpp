// Decimal (FMTBcd) Variants: the range-checked casts and decimal arithmetic.
#include "platform/variant.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/bcd.h"
#include "platform/format_settings.h"

namespace {

// The number texts below use a decimal comma, so they parse and print as expected under the
// Russian settings. FormatSettings() hands out shared state, which is why SetUp keeps the old
// value and TearDown puts it back; otherwise later tests in the same process would inherit the
// comma.
class VariantDecimal : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = FormatSettings();
    FormatSettings() = RussianFormatSettings();
  }
  void TearDown() override { FormatSettings() = saved_; }
  TFormatSettings saved_;
};

// A failed parse is recorded with its text but does not stop the test, so the caller still gets a
// Variant built from b.
Variant Dec(const std::string& text) {
  TBcd b;
  EXPECT_TRUE(TryStrToBcd(text, b)) << text;
  return VarFMTBcdCreate(b);
}

// Passes when run raises an EBcdException with exactly this message. Another exception type is not
// caught here and fails the test in the framework.
void ExpectBcdError(const std::function<void()>& run, const std::string& message) {
  try {
    run();
    ADD_FAILURE() << "no error, expected " << message;
  } catch (const EBcdException& e) {
    EXPECT_EQ(e.Message(), message);
  }
}

}  // namespace

TEST_F(VariantDecimal, CastToInteger) {
  EXPECT_EQ(Dec("2147483647").VarType(), varFMTBcd);
  Variant i = VarAsType(Dec("2147483647"), varInteger);
  EXPECT_EQ(i.VarType(), varInteger);
  EXPECT_EQ(i.AsInteger(), 2147483647);
  EXPECT_EQ(Dec("-2147483647").AsInteger(), -2147483647);
  ExpectBcdError([] { VarAsType(Dec("2147483648"), varInteger); },
                 "Value 2147483648 is too large to type integer");
  ExpectBcdError([] { Dec("-2147483648").AsInteger(); },  // the 32-bit minimum too
                 "Value -2147483648 is too large to type integer");
  // A fraction raises a different error class from a range failure.
  EXPECT_THROW(VarAsType(Dec("12,5"), varInteger), EConvertError);  // no rounding
}

TEST_F(VariantDecimal, CastToCurrencyAndInt64) {
  Variant c = VarAsType(Dec("900000000000000"), varCurrency);
  EXPECT_EQ(c.VarType(), varCurrency);
  // Currency counts ten-thousandths in an int64, so this is 9 * 10^18, just under the limit of
  // about 9.22 * 10^18; the refused 10^15 below would need 10^19.
  EXPECT_EQ(c.AsCurrency().Raw, 900000000000000LL * 10000);
  EXPECT_EQ(Dec("12,3456").AsCurrency().Raw, 123456);
  ExpectBcdError([] { VarAsType(Dec("1000000000000000"), varCurrency); },
                 "Value 1000000000000000 is too large to type currency");
  ExpectBcdError([] { Dec("-1000000000000000").AsCurrency(); },
                 "Value -1000000000000000 is too large to type currency");

  Variant big = VarAsType(Dec("9000000000000000000"), varInt64);
  EXPECT_EQ(big.VarType(), varInt64);
  EXPECT_EQ(big.AsInt64(), 9000000000000000000LL);
  ExpectBcdError([] { Dec("10000000000000000000").AsInt64(); },
                 "Value 10000000000000000000 is too large to type int64");
  EXPECT_THROW(Dec("1,5").AsInt64(), EConvertError);
}

TEST_F(VariantDecimal, OtherCasts) {
  EXPECT_EQ(VarAsType(Dec("12,5"), varString).AsString(), "12,5");
  EXPECT_EQ(VarAsType(Dec("12,5"), varOleStr).AsWideString(), u"12,5");
  EXPECT_EQ(Dec("12,5").AsDouble(), 12.5);
  Variant s = VarAsType(Dec("100"), varSmallint);  // through the double
  EXPECT_EQ(s.VarType(), varSmallint);
  EXPECT_EQ(s.AsInteger(), 100);
  // 100000 is beyond Smallint's 32767, and the error is the general Variant overflow, not the
  // EBcdException of the Integer, Currency and Int64 casts.
  EXPECT_THROW(VarAsType(Dec("100000"), varSmallint), EVariantOverflowError);
  EXPECT_EQ(VarAsType(Dec("2,5"), varByte).AsInteger(), 2);  // the double's rounding
  EXPECT_TRUE(Dec("0,1").AsBoolean());
  EXPECT_EQ(VarAsType(Dec("2"), varDate).AsDateTime(), 2.0);
  EXPECT_TRUE(VarIsNumeric(Dec("1")));
  EXPECT_TRUE(VarIsFloat(Dec("1")));

  Variant back = VarAsType(Variant(42), varFMTBcd);
  EXPECT_EQ(back.VarType(), varFMTBcd);
  EXPECT_EQ(back.AsString(), "42");
  EXPECT_EQ(VarAsType(Variant("3,25"), varFMTBcd).AsString(), "3,25");
  EXPECT_THROW(VarAsType(Variant("x"), varFMTBcd), EVariantTypeCastError);
}

TEST_F(VariantDecimal, CreateFromText) {
  Variant v = VarFMTBcdCreate("12,345", 10, 2);
  EXPECT_EQ(v.VarType(), varFMTBcd);
  // The last argument is the scale: 12,345 brought to two places goes up to 12,35, where half to
  // even would give 12,34.
  EXPECT_EQ(v.AsString(), "12,35");
  EXPECT_EQ(BcdScale(v.AsBcd()), 2);
  EXPECT_THROW(VarFMTBcdCreate("abc", 10, 2), EBcdException);
}

TEST_F(VariantDecimal, ArithmeticAndComparison) {
  Variant sum = VarOp(Dec("1,5"), Variant(1), opAdd);
  EXPECT_EQ(sum.VarType(), varFMTBcd);
  EXPECT_EQ(sum.AsString(), "2,5");
  EXPECT_EQ(VarOp(Dec("10"), Dec("4"), opDivide).AsString(), "2,5");
  EXPECT_EQ(VarOp(Dec("1,5"), Variant("2"), opMultiply).AsString(), "3");
  // 8 div 2 is 4; dropping the fraction first would give 7 div 2, which is 3.
  EXPECT_EQ(VarOp(Dec("7,6"), Variant(2), opIntDivide).AsInteger(), 4);  // 7,6 rounds to 8
  EXPECT_EQ(VarNeg(Dec("1,5")).AsString(), "-1,5");
  EXPECT_THROW(VarOp(Dec("1"), Dec("0"), opDivide), EZeroDivide);
  EXPECT_TRUE(VarIsNull(VarOp(Dec("1"), Null(), opAdd)));
  EXPECT_TRUE(VarCompare(Dec("1,5"), Variant(1.5), opCmpEq));
  EXPECT_TRUE(VarCompare(Dec("2"), Variant(10), opCmpLt));
  // Text beside a decimal is compared as a number; in text order "10" would come before "2".
  EXPECT_TRUE(VarCompare(Dec("2"), Variant("10"), opCmpLt));
  EXPECT_TRUE(VarCompare(Null(), Dec("-5"), opCmpLt));
}
