// The Variant rules table of variant.h, case by case.
#include "platform/variant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "platform/format_settings.h"

namespace {

// Every test runs under the Russian settings ("," decimals), restored after.
class VariantTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = FormatSettings();
    FormatSettings() = RussianFormatSettings();
  }
  void TearDown() override { FormatSettings() = saved_; }
  TFormatSettings saved_;
};

// raw counts ten-thousandths, so Cur(15000) is 1.5 and Cur(1) is 0.0001, the smallest step.
Currency Cur(int64_t raw) { return Currency::FromRaw(raw); }

// Labels a value for failure messages. Arrays must be caught before VarToStr, which raises for
// them, and Null is named outright because it has no value to print.
std::string Show(const Variant& v) {
  if (VarIsNull(v)) return "Null";
  if (VarIsArray(v)) return VarTypeAsText(v.VarType());
  return VarTypeAsText(v.VarType()) + " " + VarToStr(v);
}

// Same type and same value (Null and Empty match only themselves).
void ExpectVar(const Variant& got, TVarType type, const Variant& want, const std::string& what) {
  // The type code is checked on its own because VarSameValue compares across types: Integer 1 and
  // String "1" count as the same value, so a wrong result type would slip through.
  EXPECT_EQ(VarTypeAsText(got.VarType()), VarTypeAsText(type)) << what << " gave " << Show(got);
  if (VarIsNull(want))
    EXPECT_TRUE(VarIsNull(got)) << what;
  else
    EXPECT_TRUE(VarSameValue(got, want)) << what << " gave " << Show(got);
}

// op is used as the index, so the list has to follow the numeric order of TVarOp, from + at 0 to
// not at 18. A new operator needs its name at the matching place.
const char* OpName(TVarOp op) {
  static const char* names[] = {"+",  "-",  "*",  "/",  "div", "mod", "shl", "shr", "and", "or",
                                "xor", "=", "<>", "<", "<=", ">",   ">=",  "neg", "not"};
  return names[op];
}

}  // namespace

// The C++ argument type selects the code, so int8_t and uint8_t must stay apart and a float must
// not widen to Double. A date needs VarFromDateTime, since a bare double becomes varDouble.
TEST_F(VariantTest, ConstructorsGiveThePlatformTypeCodes) {
  struct Case {
    Variant v;
    TVarType type;
  } cases[] = {
      {Variant(), varEmpty},
      {Null(), varNull},
      {Variant(true), varBoolean},
      {Variant(int8_t{1}), varShortInt},
      {Variant(uint8_t{1}), varByte},
      {Variant(int16_t{1}), varSmallint},
      {Variant(uint16_t{1}), varWord},
      {Variant(1), varInteger},
      {Variant(1u), varLongWord},
      {Variant(int64_t{1}), varInt64},
      {Variant(1.5f), varSingle},
      {Variant(1.5), varDouble},
      {Variant(Cur(15000)), varCurrency},
      {VarFromDateTime(45000.5), varDate},
      {Variant("abc"), varString},
      {Variant(std::string("abc")), varString},
      {Variant::Text("abc", 3), varString},
      {Variant(u"abc"), varOleStr},
      {VarAsError(5), varError},
  };
  for (const Case& c : cases) EXPECT_EQ(c.v.VarType(), c.type) << VarTypeAsText(c.type);
  EXPECT_EQ(Variant(true).AsInteger(), -1);  // True is -1
  EXPECT_EQ(Variant(false).AsInteger(), 0);
}

TEST_F(VariantTest, TextOfCharactersIsTheStringsValue) {
  // The zero byte in the third text shows that the length decides where the text ends, not a
  // terminator. The lengths run from 0 to 300 to cover short and long texts.
  const std::string texts[] = {"", "row", std::string("a\0b", 3), std::string(15, 'y'), std::string(16, 'z'),
                               std::string(300, 'w')};
  for (const std::string& t : texts) {
    const Variant made = Variant::Text(t.data(), t.size());
    EXPECT_EQ(made.VarType(), varString) << t.size();
    EXPECT_EQ(made.AsString(), t) << t.size();
    EXPECT_TRUE(VarSameValue(made, Variant(t))) << t.size();
    const Variant copy = made;  // owns its own text
    EXPECT_EQ(copy.AsString(), t) << t.size();
  }
}

// The array and by-reference flags are put in front of the base type's name. A code without a name
// is printed as $ and four hex digits.
TEST_F(VariantTest, TypeNames) {
  EXPECT_EQ(VarTypeAsText(varInteger), "Integer");
  EXPECT_EQ(VarTypeAsText(varString), "String");
  EXPECT_EQ(VarTypeAsText(varOleStr), "OleStr");
  EXPECT_EQ(VarTypeAsText(varFMTBcd), "FMTBcd");
  EXPECT_EQ(VarTypeAsText(varArray | varVariant), "Array Variant");
  EXPECT_EQ(VarTypeAsText(varByRef | varInteger), "ByRef Integer");
  EXPECT_EQ(VarTypeAsText(0x000F), "$000F");
}

TEST_F(VariantTest, ValueSemantics) {
  Variant a("text");
  Variant b = a;
  b = Variant(2);
  EXPECT_EQ(a.AsString(), "text");
  Variant c = std::move(a);
  EXPECT_EQ(c.AsString(), "text");
  EXPECT_TRUE(VarIsEmpty(a));  // NOLINT: a moved-from Variant is Empty
  swap(b, c);
  EXPECT_EQ(b.AsString(), "text");
  EXPECT_EQ(c.AsInteger(), 2);
  VarClear(b);
  EXPECT_TRUE(VarIsEmpty(b));
}

// Copies, moves and swaps carry the type code with the value, between
// values that own nothing and values that own their storage both ways.
TEST_F(VariantTest, CopiesAndMovesKeepTypeAndValue) {
  // The by-reference sample points at this local, which therefore has to outlive the kinds array.
  int32_t target = 5;
  const Variant kinds[] = {Variant(),          Null(),          Variant(int16_t{-3}), Variant(7),
                           Variant(int64_t{1} << 40), Variant(true), Variant(2.5f),   Variant(0.25),
                           VarFromDateTime(45000.5), Variant(Cur(12345)), VarByRef(target), Variant("text"),
                           Variant(u"wide"),   VarFMTBcdCreate("12,34", 10, 2),
                           VarArrayCreate({0, 1}, varVariant)};
  // Arrays are compared by type code alone, because VarToStr raises for them.
  auto same = [](const Variant& got, const Variant& want) {
    EXPECT_EQ(VarType(got), VarType(want));
    if (!VarIsArray(want)) {
      EXPECT_EQ(VarToStr(got), VarToStr(want));
    }
  };
  for (const Variant& a : kinds) {
    // Runs all 225 ordered pairs of the 15 samples, so a value that owns storage is replaced by
    // one that does not, and the other way round.
    for (const Variant& b : kinds) {
      SCOPED_TRACE(VarTypeAsText(VarType(a)) + " over " + VarTypeAsText(VarType(b)));
      // copy first holds b, so the assignment has to dispose of an existing value, which copy
      // construction would not test.
      Variant copy = b;
      copy = a;
      same(copy, a);
      Variant moved = b;
      Variant from = a;
      moved = std::move(from);
      same(moved, a);
      EXPECT_EQ(VarType(from), varEmpty);  // NOLINT: a moved-from Variant is Empty
      Variant built(std::move(moved));
      same(built, a);
      EXPECT_EQ(VarType(moved), varEmpty);  // NOLINT
      Variant other = b;
      swap(built, other);
      same(built, b);
      same(other, a);
      other = other;  // NOLINT: self-assignment keeps the value
      same(other, a);
    }
  }
}

// A row is a source value, the requested code, the expected code and the expected value. Text is
// read under the Russian settings: "1,5" to Integer goes by way of 1.5 to 2, and "01.02.2024" is 1
// February, day number 45323.
TEST_F(VariantTest, Conversions) {
  // Halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4. In Currency 1.03125 is 10312.5
  // ten-thousandths and gives 10312, while 1.09375 is 10937.5 and gives 10938. These doubles are
  // exact in binary, so the halves are true halves.
  struct Case {
    Variant v;
    TVarType to;
    TVarType type;
    Variant want;
  } cases[] = {
      {Variant(2.5), varInteger, varInteger, Variant(2)},  // half to even
      {Variant(3.5), varInteger, varInteger, Variant(4)},
      {Variant(-2.5), varInteger, varInteger, Variant(-2)},
      {Variant(Cur(25000)), varInteger, varInteger, Variant(2)},
      {Variant(Cur(35000)), varInteger, varInteger, Variant(4)},
      {Variant("1,5"), varInteger, varInteger, Variant(2)},
      {Variant("$FF"), varInteger, varInteger, Variant(255)},
      {Variant("true"), varInteger, varInteger, Variant(-1)},
      {Variant(), varInteger, varInteger, Variant(0)},
      {Variant(true), varDouble, varDouble, Variant(-1.0)},
      {Variant("1,25"), varDouble, varDouble, Variant(1.25)},
      {Variant(u"2,5"), varDouble, varDouble, Variant(2.5)},
      {Variant(1.03125), varCurrency, varCurrency, Variant(Cur(10312))},  // half to even
      {Variant(1.09375), varCurrency, varCurrency, Variant(Cur(10938))},
      {Variant(7), varCurrency, varCurrency, Variant(Cur(70000))},
      {Variant("1,5"), varCurrency, varCurrency, Variant(Cur(15000))},
      {Variant("FALSE"), varBoolean, varBoolean, Variant(false)},
      {Variant("True"), varBoolean, varBoolean, Variant(true)},
      {Variant("0"), varBoolean, varBoolean, Variant(false)},
      {Variant(0.1), varBoolean, varBoolean, Variant(true)},
      {Variant(true), varString, varString, Variant("True")},
      {Variant(1.5), varString, varString, Variant("1,5")},
      {Variant(-12), varString, varString, Variant("-12")},
      {Variant(), varString, varString, Variant("")},
      {Variant(u"abc"), varString, varString, Variant("abc")},
      {Variant("abc"), varOleStr, varOleStr, Variant(u"abc")},
      {Variant(300), varSmallint, varSmallint, Variant(int16_t{300})},
      {Variant(Null()), varEmpty, varEmpty, Variant()},
      {Variant(5), varNull, varNull, Null()},
      {Variant(45000), varDate, varDate, VarFromDateTime(45000)},
      {Variant("01.02.2024"), varDate, varDate, VarFromDateTime(45323)},
  };
  for (const Case& c : cases) {
    std::string what = Show(c.v) + " to " + VarTypeAsText(c.to);
    ExpectVar(VarAsType(c.v, c.to), c.type, c.want, what);
  }
}

// Conversion fails in two ways with separate classes: a cast error when the value has no meaning
// in the target type, an overflow error when it lies out of range. Both messages name the source
// and target types.
TEST_F(VariantTest, ConversionErrors) {
  struct Case {
    std::function<void()> run;
    std::string message;
  } cases[] = {
      {[] { Null().AsInteger(); }, "Could not convert variant of type (Null) into type (Integer)"},
      {[] { Null().AsString(); }, "Could not convert variant of type (Null) into type (String)"},
      {[] { Variant("abc").AsDouble(); },
       "Could not convert variant of type (String) into type (Double)"},
      {[] { Variant(u"abc").AsInteger(); },
       "Could not convert variant of type (OleStr) into type (Integer)"},
      {[] { Variant("yes").AsBoolean(); },
       "Could not convert variant of type (String) into type (Boolean)"},
      {[] { Variant("x").AsDateTime(); },
       "Could not convert variant of type (String) into type (Date)"},
      {[] { VarArrayOf({1}).AsInteger(); },
       "Could not convert variant of type (Array Variant) into type (Integer)"},
      {[] { VarAsError(1).AsInteger(); },
       "Could not convert variant of type (Error) into type (Integer)"},
  };
  for (const Case& c : cases) {
    try {
      c.run();
      ADD_FAILURE() << "no error, expected " << c.message;
    } catch (const EVariantTypeCastError& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
  // Byte ends at 255, so 300 is refused; LongWord has no negative numbers; Single ends near
  // 3.4e38. 1 shifted left by 40 needs 41 bits. A NaN, which no integer can hold, is reported as
  // an overflow too.
  struct Overflow {
    Variant v;
    TVarType to;
    std::string message;
  } overflows[] = {
      {Variant(1e10), varInteger, "Overflow while converting variant of type (Double) into type (Integer)"},
      {Variant(int64_t{1} << 40), varInteger,
       "Overflow while converting variant of type (Int64) into type (Integer)"},
      {Variant(300), varByte, "Overflow while converting variant of type (Integer) into type (Byte)"},
      {Variant(-1), varLongWord,
       "Overflow while converting variant of type (Integer) into type (LongWord)"},
      {Variant(1e300), varSingle, "Overflow while converting variant of type (Double) into type (Single)"},
      {Variant(1e300), varCurrency,
       "Overflow while converting variant of type (Double) into type (Currency)"},
      {Variant(std::nan("")), varInt64, "Overflow while converting variant of type (Double) into type (Int64)"},
  };
  for (const Overflow& c : overflows) {
    try {
      VarAsType(c.v, c.to);
      ADD_FAILURE() << "no error, expected " << c.message;
    } catch (const EVariantOverflowError& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
  // The first two targets are refused as type codes: 0x000F has no type behind it, and varVariant
  // alone is no concrete value type. varError is a known code, so there the cast itself fails.
  EXPECT_THROW(VarAsType(1, 0x000F), EVariantBadVarTypeError);
  EXPECT_THROW(VarAsType(1, varVariant), EVariantBadVarTypeError);
  EXPECT_THROW(VarAsType(1, varError), EVariantTypeCastError);
}

TEST_F(VariantTest, TextOfValues) {
  EXPECT_EQ(VarToStr(Null()), "");
  // The default replaces Null but not Empty, which is converted as usual.
  EXPECT_EQ(VarToStrDef(Null(), "none"), "none");
  EXPECT_EQ(VarToStrDef(Variant(), "none"), "");
  EXPECT_EQ(VarToStr(Variant(Cur(12345))), VarToStr(Variant(1.2345)));
  EXPECT_EQ(VarToWideStr(Null()), u"");
  EXPECT_EQ(VarToWideStr(Variant(7)), u"7");
  EXPECT_THROW(VarToStr(VarArrayOf({1})), EVariantTypeCastError);
}

TEST_F(VariantTest, TypeTests) {
  EXPECT_TRUE(VarIsNull(Null()));
  EXPECT_FALSE(VarIsNull(Variant()));
  EXPECT_TRUE(VarIsEmpty(Variant()));
  // Clear means Empty or an interface value holding no object; Null is a value of its own and does
  // not count.
  EXPECT_TRUE(VarIsClear(Variant()));
  EXPECT_TRUE(VarIsClear(Variant(std::shared_ptr<IVarDispatch>())));
  EXPECT_FALSE(VarIsClear(Null()));
  EXPECT_TRUE(VarIsStr(Variant("a")));
  EXPECT_TRUE(VarIsStr(Variant(u"a")));
  EXPECT_FALSE(VarIsStr(Variant(1)));
  // Boolean belongs to the ordinals and Currency to the floats. A date is not a float, although
  // its value is a day number with a fraction, and text is not numeric even when it reads as a
  // number.
  EXPECT_TRUE(VarIsOrdinal(Variant(true)));
  EXPECT_TRUE(VarIsOrdinal(Variant(int64_t{1})));
  EXPECT_FALSE(VarIsOrdinal(Variant(1.0)));
  EXPECT_TRUE(VarIsFloat(Variant(Cur(1))));
  EXPECT_FALSE(VarIsFloat(VarFromDateTime(1)));
  EXPECT_TRUE(VarIsNumeric(Variant(uint8_t{1})));
  EXPECT_FALSE(VarIsNumeric(Variant("1")));
  EXPECT_TRUE(VarIsArray(VarArrayOf({})));
  EXPECT_FALSE(VarIsArray(Variant(1)));
}

// Text beside a number is converted to Double, while two texts are joined; one OleStr operand
// makes the joined text OleStr. Empty acts as zero beside a number, and Null beside an ordinary
// value makes the result Null.
TEST_F(VariantTest, Arithmetic) {
  // 45000.25 and the fractions used with it are exact in binary, so sums and differences can be
  // compared for equality.
  const double date = 45000.25;
  // Integers widen instead of wrapping: Byte 200 * 2 is Integer 400, INT32_MAX + 1 is Int64
  // 2147483648, and INT64_MAX + 1 becomes a Double. Currency works on raw counts: 1.0001 * 2 is
  // 10001 * 20000 / 10000 = 20002, and 2 / 3 is rounded to 6667. A date plus a number stays a
  // date; a date minus a date is a Double count of days, so 45324 less 01.02.2024 (45323) is 1.
  struct Case {
    Variant l;
    // div rounds a fractional operand to an integer first, so 7.6 div 2 is 8 div 2 = 4. mod takes
    // the sign of the left operand, which makes -7 mod 2 equal to -1.
    TVarOp op;
    Variant r;
    TVarType type;
    Variant want;
  } cases[] = {
      {Variant(1), opAdd, Variant("2"), varDouble, Variant(3.0)},  // 1 + "2" is 3
      {Variant("2"), opAdd, Variant(1), varDouble, Variant(3.0)},
      {Variant("1,5"), opAdd, Variant(1), varDouble, Variant(2.5)},
      {Variant("ab"), opAdd, Variant("cd"), varString, Variant("abcd")},
      {Variant("ab"), opAdd, Variant(u"cd"), varOleStr, Variant(u"abcd")},
      {Variant(), opAdd, Variant("x"), varString, Variant("x")},
      {Variant(), opAdd, Variant(1), varInteger, Variant(1)},
      {Variant(), opAdd, Variant(), varInteger, Variant(0)},
      {Null(), opAdd, Variant(1), varNull, Null()},
      {Variant(1), opMultiply, Null(), varNull, Null()},
      {Null(), opAdd, Variant("a"), varNull, Null()},
      {Variant(true), opAdd, Variant(1), varInteger, Variant(0)},
      {Variant(true), opAdd, Variant(true), varInteger, Variant(-2)},
      {Variant(int16_t{30000}), opAdd, Variant(int16_t{30000}), varInteger, Variant(60000)},
      {Variant(uint8_t{200}), opMultiply, Variant(uint8_t{2}), varInteger, Variant(400)},
      {Variant(INT32_MAX), opAdd, Variant(1), varInt64, Variant(int64_t{2147483648})},
      {Variant(INT32_MIN), opSubtract, Variant(1), varInt64, Variant(int64_t{-2147483649})},
      {Variant(65536), opMultiply, Variant(65536), varInt64, Variant(int64_t{1} << 32)},
      {Variant(1u), opAdd, Variant(1), varInt64, Variant(int64_t{2})},
      {Variant(INT64_MAX), opAdd, Variant(1), varDouble, Variant(9223372036854775808.0)},
      {Variant(2), opMultiply, Variant(3.5), varDouble, Variant(7.0)},
      {Variant(1.5f), opAdd, Variant(1.5f), varDouble, Variant(3.0)},
      {Variant(7), opDivide, Variant(2), varDouble, Variant(3.5)},
      {Variant(7), opIntDivide, Variant(2), varInteger, Variant(3)},
      {Variant(-7), opModulus, Variant(2), varInteger, Variant(-1)},
      {Variant(7.6), opIntDivide, Variant(2), varInteger, Variant(4)},
      {Variant(int64_t{7}), opIntDivide, Variant(2), varInt64, Variant(int64_t{3})},
      {Variant(INT32_MIN), opIntDivide, Variant(-1), varInt64, Variant(int64_t{2147483648})},
      {Variant(INT64_MIN), opIntDivide, Variant(-1), varDouble, Variant(9223372036854775808.0)},
      {Variant(Cur(15000)), opAdd, Variant(1), varCurrency, Variant(Cur(25000))},
      {Variant(Cur(10001)), opMultiply, Variant(Cur(20000)), varCurrency, Variant(Cur(20002))},
      {Variant(Cur(10000)), opDivide, Variant(3), varCurrency, Variant(Cur(3333))},
      {Variant(Cur(20000)), opDivide, Variant(Cur(30000)), varCurrency, Variant(Cur(6667))},
      {Variant(Cur(10000)), opAdd, Variant(0.5), varCurrency, Variant(Cur(15000))},
      {VarFromDateTime(date), opAdd, Variant(1), varDate, VarFromDateTime(date + 1)},
      {Variant(1), opAdd, VarFromDateTime(date), varDate, VarFromDateTime(date + 1)},
      {VarFromDateTime(date), opSubtract, Variant(0.25), varDate, VarFromDateTime(45000)},
      {VarFromDateTime(date), opSubtract, VarFromDateTime(44999.25), varDouble, Variant(1.0)},
      {VarFromDateTime(date), opMultiply, Variant(2), varDouble, Variant(90000.5)},
      {VarFromDateTime(45000), opAdd, Variant("1"), varDate, VarFromDateTime(45001)},
      {VarFromDateTime(45324), opSubtract, Variant("01.02.2024"), varDouble, Variant(1.0)},
  };
  for (const Case& c : cases) {
    std::string what = Show(c.l) + " " + OpName(c.op) + " " + Show(c.r);
    ExpectVar(VarOp(c.l, c.r, c.op), c.type, c.want, what);
  }
}

TEST_F(VariantTest, ArithmeticErrors) {
  try {
    VarOp(Variant("a"), Variant(1), opAdd);  // "a" + 1 raises
    ADD_FAILURE();
  } catch (const EVariantTypeCastError& e) {
    EXPECT_EQ(e.Message(), "Could not convert variant of type (String) into type (Double)");
  }
  EXPECT_THROW(VarOp(Variant("ab"), Variant("cd"), opSubtract), EVariantTypeCastError);
  // Division errors depend on the operator: div and mod by zero raise EDivByZero as integer
  // operations, while / raises EZeroDivide, or EInvalidOp for 0 / 0, which has no defined value.
  EXPECT_THROW(VarOp(Variant(7), Variant(0), opIntDivide), EDivByZero);
  EXPECT_THROW(VarOp(Variant(7), Variant(0), opModulus), EDivByZero);
  EXPECT_THROW(VarOp(Variant(1), Variant(0), opDivide), EZeroDivide);
  EXPECT_THROW(VarOp(Variant(0.0), Variant(0), opDivide), EInvalidOp);
  EXPECT_THROW(VarOp(Variant(Cur(1)), Variant(0), opDivide), EZeroDivide);
  // The product 1e309 is beyond the largest Double, about 1.8e308, and raises instead of becoming
  // infinity.
  EXPECT_THROW(VarOp(Variant(1e308), Variant(10.0), opMultiply), EOverflow);
  try {
    // Currency does not move to a wider type: the raw count INT64_MAX plus 10000 does not fit in
    // 64 bits, so this raises where an Int64 sum would turn into a Double.
    VarOp(Variant(Cur(INT64_MAX)), Variant(Cur(10000)), opAdd);
    ADD_FAILURE();
  } catch (const EVariantOverflowError& e) {
    EXPECT_EQ(e.Message(), "Arithmetic overflow");
  }
  try {
    VarOp(VarArrayOf({1}), Variant(1), opAdd);
    ADD_FAILURE();
  } catch (const EVariantInvalidOpError& e) {
    EXPECT_EQ(e.Message(), "Invalid variant operation");
  }
  // Null does not hide an unsuitable operand: an interface value, even one without an object,
  // raises instead of giving Null.
  EXPECT_THROW(VarOp(Variant(std::shared_ptr<IVarDispatch>()), Null(), opAdd),
               EVariantInvalidOpError);
  EXPECT_THROW(VarOp(VarAsError(0), Variant(1), opMultiply), EVariantInvalidOpError);
}

// and, or and xor are logical between Booleans, or when a Boolean meets text or Empty, and the
// result is Boolean. Beside an Integer a Boolean counts as a number and the operation is bitwise.
// 6 and 3 is binary 110 and 011, giving 010, or 2.
TEST_F(VariantTest, LogicAndBits) {
  // For an Integer the shift count wraps at 32, so 33 counts as 1 and 1 shl 33 is 2. Shifting
  // right fills with zeros: -1 is 32 one bits, and moving them by 28 leaves four, which is 15. An
  // Int64 left operand can shift by 40 and keep the bit.
  struct Case {
    Variant l;
    TVarOp op;
    Variant r;
    TVarType type;
    Variant want;
  } cases[] = {
      {Variant(true), opAnd, Variant(false), varBoolean, Variant(false)},
      {Variant(true), opOr, Variant("False"), varBoolean, Variant(true)},
      {Variant(true), opXor, Variant(true), varBoolean, Variant(false)},
      {Variant(false), opOr, Variant(), varBoolean, Variant(false)},
      {Variant(6), opAnd, Variant(3), varInteger, Variant(2)},
      {Variant(6), opOr, Variant(3), varInteger, Variant(7)},
      {Variant(5), opXor, Variant(1), varInteger, Variant(4)},
      {Variant(true), opAnd, Variant(6), varInteger, Variant(6)},  // bitwise with -1
      {Variant(int64_t{6}), opAnd, Variant(3), varInt64, Variant(int64_t{2})},
      {Null(), opAnd, Variant(true), varNull, Null()},
      {Variant(1), opShiftLeft, Variant(4), varInteger, Variant(16)},
      {Variant(1), opShiftLeft, Variant(33), varInteger, Variant(2)},  // count modulo 32
      {Variant(-1), opShiftRight, Variant(28), varInteger, Variant(15)},  // logical
      {Variant(int64_t{1}), opShiftLeft, Variant(40), varInt64, Variant(int64_t{1} << 40)},
      {Null(), opShiftLeft, Variant(1), varNull, Null()},
  };
  for (const Case& c : cases) {
    std::string what = Show(c.l) + " " + OpName(c.op) + " " + Show(c.r);
    ExpectVar(VarOp(c.l, c.r, c.op), c.type, c.want, what);
  }
  // not follows the type: a Boolean and the text "False" are flipped logically, integers bit by
  // bit, so 0 gives -1. Empty acts as Integer 0. Negating True gives 1 because True is -1, and
  // negating INT32_MIN needs Int64, as 2147483648 is one above INT32_MAX.
  struct Unary {
    Variant v;
    TVarOp op;
    TVarType type;
    Variant want;
  } unary[] = {
      {Variant(true), opNot, varBoolean, Variant(false)},
      {Variant("False"), opNot, varBoolean, Variant(true)},
      {Variant(0), opNot, varInteger, Variant(-1)},
      {Variant(), opNot, varInteger, Variant(-1)},
      {Variant(int64_t{0}), opNot, varInt64, Variant(int64_t{-1})},
      {Null(), opNot, varNull, Null()},
      {Variant(5), opNegate, varInteger, Variant(-5)},
      {Variant(INT32_MIN), opNegate, varInt64, Variant(int64_t{2147483648})},
      {Variant(true), opNegate, varInteger, Variant(1)},
      {Variant(1.5), opNegate, varDouble, Variant(-1.5)},
      {Variant(Cur(5)), opNegate, varCurrency, Variant(Cur(-5))},
      {VarFromDateTime(2), opNegate, varDate, VarFromDateTime(-2)},
      {Variant("2"), opNegate, varDouble, Variant(-2.0)},
      {Variant(), opNegate, varInteger, Variant(0)},
      {Null(), opNegate, varNull, Null()},
  };
  for (const Unary& c : unary) {
    std::string what = std::string(OpName(c.op)) + " " + Show(c.v);
    ExpectVar(VarOp(c.v, Variant(), c.op), c.type, c.want, what);
  }
  EXPECT_THROW(VarNot(VarArrayOf({})), EVariantInvalidOpError);
}

// A number, Boolean or date decides how text on the other side is read, so "10" is above 9
// although its first character sorts below. Empty beside a number or Boolean counts as 0 or False.
// Null equals Null and sorts below numbers and Empty.
TEST_F(VariantTest, Comparisons) {
  struct Case {
    Variant l;
    TVarOp op;
    Variant r;
    bool want;
  } cases[] = {
      {Variant(1), opCmpEq, Variant(1.0), true},
      {Variant("10"), opCmpGt, Variant(9), true},  // numeric, not text order
      {Variant("1,5"), opCmpEq, Variant(1.5), true},
      {Variant(Cur(15000)), opCmpEq, Variant(1.5), true},
      {Variant(Cur(15000)), opCmpLt, Variant(2), true},
      {Variant(int64_t{1} << 40), opCmpGt, Variant(INT32_MAX), true},
      {Variant(uint8_t{255}), opCmpEq, Variant(int16_t{255}), true},
      {VarFromDateTime(45000), opCmpEq, Variant(45000), true},
      {VarFromDateTime(45323), opCmpEq, Variant("01.02.2024"), true},
      {Variant(true), opCmpEq, Variant(-1), true},  // True is -1
      {Variant(true), opCmpEq, Variant("true"), true},
      {Variant(false), opCmpLt, Variant(true), true},
      {Variant("a"), opCmpLt, Variant("b"), true},
      {Variant("a"), opCmpLt, Variant("B"), true},  // locale order, not byte order
      {Variant("b"), opCmpLt, Variant(u"c"), true},
      {Variant("abc"), opCmpEq, Variant(u"abc"), true},
      {Variant("abc"), opCmpNe, Variant("abd"), true},
      {Null(), opCmpEq, Null(), true},
      {Null(), opCmpEq, Variant(1), false},
      {Null(), opCmpNe, Variant(1), true},
      {Null(), opCmpLt, Variant(1), true},  // Null sorts first
      {Variant(1), opCmpGt, Null(), true},
      {Null(), opCmpLe, Null(), true},
      {Null(), opCmpLt, Variant(), true},
      {Variant(), opCmpEq, Variant(0), true},
      {Variant(), opCmpEq, Variant(""), true},
      {Variant(), opCmpEq, Variant(false), true},
      {Variant(), opCmpLt, Variant(1), true},
      {Variant(), opCmpEq, Variant(), true},
      {Variant(2), opCmpGe, Variant(2), true},
      {Variant(2), opCmpLe, Variant(1), false},
  };
  for (const Case& c : cases) {
    std::string what = Show(c.l) + " " + OpName(c.op) + " " + Show(c.r);
    EXPECT_EQ(VarCompare(c.l, c.r, c.op), c.want) << what;
    // The same comparison through VarOp must agree with VarCompare and deliver a Boolean Variant.
    ExpectVar(VarOp(c.l, c.r, c.op), varBoolean, Variant(c.want), what);
  }
  // Text that cannot be read as the other side's type raises; it is not simply reported as
  // unequal.
  EXPECT_THROW(VarCompare(Variant("abc"), Variant(1), opCmpEq), EVariantTypeCastError);
  EXPECT_THROW(VarCompare(Variant("x"), Variant(true), opCmpEq), EVariantTypeCastError);
  EXPECT_THROW(VarCompare(VarArrayOf({}), Variant(1), opCmpEq), EVariantInvalidOpError);
}

// VarCompareValue is stricter than VarCompare: Null or Empty against another kind gives
// vrNotEqual, with no order. So Empty differs from 0 here, though opCmpEq calls them equal. Other
// values still compare across types, as 1 does with "1".
TEST_F(VariantTest, CompareValueAndSameValue) {
  EXPECT_EQ(VarCompareValue(Variant(1), Variant(2)), vrLessThan);
  EXPECT_EQ(VarCompareValue(Variant("b"), Variant("a")), vrGreaterThan);
  EXPECT_EQ(VarCompareValue(Variant(2), Variant(2.0)), vrEqual);
  EXPECT_EQ(VarCompareValue(Null(), Null()), vrEqual);
  EXPECT_EQ(VarCompareValue(Variant(), Variant()), vrEqual);
  EXPECT_EQ(VarCompareValue(Null(), Variant(1)), vrNotEqual);
  EXPECT_EQ(VarCompareValue(Variant(0), Variant()), vrNotEqual);
  EXPECT_EQ(VarCompareValue(Null(), Variant()), vrNotEqual);
  EXPECT_TRUE(VarSameValue(Variant(1), Variant("1")));
  EXPECT_FALSE(VarSameValue(Null(), Variant()));
  EXPECT_FALSE(VarSameValue(Variant(0), Variant()));
  EXPECT_TRUE(VarSameValue(Null(), Null()));
}

// A reference points at its target, so reads see the target's present value and the target must
// outlive it. VarOp and tests such as VarIsNumeric look through the reference, while VarType()
// reports the varByRef flag.
TEST_F(VariantTest, ByReferenceReadsAndWritesBack) {
  Variant target(5);
  Variant ref = VarByRef(target);
  EXPECT_EQ(ref.VarType(), varByRef | varVariant);
  EXPECT_TRUE(VarIsByRef(ref));
  EXPECT_EQ(ref.AsInteger(), 5);
  ExpectVar(VarOp(ref, Variant(1), opAdd), varInteger, Variant(6), "ref + 1");
  EXPECT_TRUE(VarIsNumeric(ref));
  // A reference to a whole Variant lets the target change type, here from Integer to String.
  VarRefAssign(ref, Variant("new"));
  EXPECT_EQ(target.VarType(), varString);
  EXPECT_EQ(target.AsString(), "new");
  Variant copy = ref;  // copies the reference
  VarRefAssign(copy, Variant(7));
  EXPECT_EQ(target.AsInteger(), 7);
  ExpectVar(VarDeref(ref), varInteger, Variant(7), "deref");

  int32_t i = 1;
  // A reference to typed storage keeps that type, so what is assigned has to convert to Integer.
  Variant iref = VarByRef(i);
  EXPECT_EQ(iref.VarType(), varByRef | varInteger);
  VarRefAssign(iref, Variant("42"));  // converted to the storage's type
  EXPECT_EQ(i, 42);
  ExpectVar(VarDeref(iref), varInteger, Variant(42), "deref int");
  // 1e12 is beyond int32_t; the failed conversion leaves the storage untouched, so i still holds
  // 42.
  EXPECT_THROW(VarRefAssign(iref, Variant(1e12)), EVariantOverflowError);
  EXPECT_EQ(i, 42);

  std::u16string w = u"a";
  // The temporary reference may die at once, because the write lands in w.
  VarRefAssign(VarByRef(w), Variant("bc"));
  EXPECT_EQ(w, u"bc");
  // Boolean storage is 16 bits wide and holds True as -1, all bits set.
  int16_t flag = 0;
  Variant bref = VarByRef(varBoolean, &flag);
  VarRefAssign(bref, Variant(true));
  EXPECT_EQ(flag, -1);
  EXPECT_TRUE(bref.AsBoolean());
  Currency c;
  VarRefAssign(VarByRef(c), Variant(1.5));
  EXPECT_EQ(c.Raw, 15000);

  EXPECT_THROW(VarRefAssign(Variant(1), Variant(2)), EVariantInvalidArgError);
  Variant self;
  self = VarByRef(self);  // a reference to itself is refused, not followed forever
  EXPECT_THROW(self.AsInteger(), EVariantInvalidArgError);
  EXPECT_THROW(VarRefAssign(self, Variant(1)), EVariantInvalidArgError);
  EXPECT_THROW(VarIsArray(self), EVariantInvalidArgError);
  EXPECT_THROW(VarByRef(varFMTBcd, &c), EVariantBadVarTypeError);
  EXPECT_THROW(VarByRef(varInteger, nullptr), EVariantInvalidArgError);
}

TEST_F(VariantTest, FixedBytes) {
  uint8_t buf[8] = {};
  VarToFixedBytes(Variant(true), varBoolean, buf);
  // True is -1 in 16 bits, so both bytes are 0xFF.
  EXPECT_EQ(buf[0], 0xFF);
  EXPECT_EQ(buf[1], 0xFF);
  ExpectVar(VarFromFixedBytes(varBoolean, buf), varBoolean, Variant(true), "bool");
  VarToFixedBytes(Variant("258"), varSmallint, buf);
  // 258 is 1 * 256 + 2, and the low byte comes first.
  EXPECT_EQ(buf[0], 2);
  EXPECT_EQ(buf[1], 1);
  VarToFixedBytes(Variant(1.5), varCurrency, buf);
  ExpectVar(VarFromFixedBytes(varCurrency, buf), varCurrency, Variant(Cur(15000)), "cur");
  EXPECT_EQ(VarTypeFixedSize(varDate), 8u);
  // Size 0 marks a type without a fixed size, such as text; writing one as fixed bytes is refused
  // below.
  EXPECT_EQ(VarTypeFixedSize(varOleStr), 0u);
  EXPECT_THROW(VarToFixedBytes(Variant(1), varOleStr, buf), EVariantBadVarTypeError);
}
