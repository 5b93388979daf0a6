// The byte format of values in payloads: golden bytes, round trips of every
// kind that travels, the kinds that are refused, and hostile input.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "platform/bcd.h"
#include "platform/text.h"
#include "transport/block_interpreter.h"
#include "wire_bytes.h"

namespace {

// Checks that the interpreter's value writer and reader agree with bytes spelled out by hand.
// Write and Read pass one value through a block, while WriteError and Error do the same and turn a
// thrown EInterpreterError into its message. The tests compare Write's result with bytes from the
// wb helpers and feed such bytes to Read, so neither direction is judged only by the other. The
// helpers of one test share the interpreter `in`, so objects registered by one Write are still
// there for the next; gtest builds a new fixture for each test.
struct VariantStream : ::testing::Test {
  TDataBlockInterpreter in{nullptr, ""};

  // The block image starts with 8 bytes of signature and length. PayloadSize leaves them out, so 8
  // is added to copy the whole image, and wb::Payload then cuts them off.
  std::string Write(const Variant& v) {
    TDataBlock b;
    in.WriteVariant(v, b);
    return wb::Payload(std::string(reinterpret_cast<const char*>(b.Buffer()), size_t(b.PayloadSize() + 8)));
  }
  std::shared_ptr<TDataBlock> BlockOf(const std::string& payload) {
    auto b = TDataBlock::Create();
    b->Append(payload.data(), int32_t(payload.size()));
    return b;
  }
  // The payload must hold exactly one value, because leftover bytes fail the test. When
  // ReadVariant throws, that check is skipped and the exception reaches the caller, which Error
  // relies on.
  Variant Read(const std::string& payload, int* flags = nullptr) {
    auto b = BlockOf(payload);
    int f;
    Variant v = in.ReadVariant(*b, f);
    if (flags) *flags = f;
    EXPECT_EQ(b->Remaining(), 0) << "value left bytes behind";
    return v;
  }
  // The marker text makes a missing exception show up as an ordinary mismatch with the expected
  // message. Exceptions of types other than EInterpreterError pass through and fail the test.
  std::string Error(const std::string& payload) {
    try {
      Read(payload);
    } catch (const EInterpreterError& e) {
      return e.Message();
    }
    return "(no error)";
  }
  std::string WriteError(const Variant& v) {
    try {
      Write(v);
    } catch (const EInterpreterError& e) {
      return e.Message();
    }
    return "(no error)";
  }
};

}  // namespace

TEST_F(VariantStream, GoldenBytes) {
  // Four different bytes make the byte order visible: the golden text for this value ends in
  // 04030201, lowest byte first.
  int32_t i = 0x01020304;
  Variant s(u"ab");
  // Bounds come as low, high pairs, so {0, 9} is one dimension of ten elements.
  Variant bytes = VarArrayCreate({0, 9}, varByte);
  for (int k = 0; k < 10; ++k) VarArrayPut(bytes, Variant(uint8_t(k)), {k});
  struct {
    const char* what;
    Variant value;
    const char* hex;
    // What ReadVariant should report about references: 0 for a plain value, 1 for a by-reference
    // value, 3 for a by-reference variant with another value behind it.
    int flags;
  } cases[] = {
      {"empty string", Variant(u""), "08000000 00000000", 0},
      {"by-reference int32", VarByRef(i), "03400000 04030201", 1},
      {"by-reference variant holding a string", VarByRef(s), "00400000 08000000 02000000 61006200", 3},
      {"byte array 0..9", bytes,
       "11200000 01000000 00000000 09000000 0A000000 00010203040506070809", 0},
      {"variant array [5, 'ab']", VarArrayOf({Variant(5), Variant(u"ab")}),
       "0C200000 01000000 00000000 01000000 03000000 05000000 08000000 02000000 61006200", 0},
  };
  for (auto& c : cases) {
    std::string golden = wb::Hex(c.hex);
    EXPECT_EQ(Write(c.value), golden) << c.what;
    // No case expects -1, so it cannot be mistaken for a reported result.
    int flags = -1;
    Variant back = Read(golden, &flags);
    EXPECT_EQ(flags, c.flags) << c.what;
    // By-reference values arrive as plain values.
    EXPECT_EQ(back.VarType() & varByRef, 0) << c.what;
  }
  // The type word 03400000 is 0x4003 read low byte first: 0x4000 marks a reference and 3 is the
  // integer code that remains after reading.
  EXPECT_EQ(Read(wb::Hex("03400000 04030201")).VarType(), varInteger);
  EXPECT_EQ(Read(wb::Hex("03400000 04030201")).AsInteger(), i);
  EXPECT_EQ(Read(wb::Hex("00400000 08000000 02000000 61006200")).AsWideString(), u"ab");
  // Read in fours: 0x200C, one dimension, low 0, high 1, then the elements with their own type
  // words, 3 with 5 and 8 with two units. There is no byte count, unlike the byte array above,
  // where 0A000000 precedes ten raw bytes.
  Variant va = Read(wb::Hex("0C200000 01000000 00000000 01000000 03000000 05000000 08000000 02000000 61006200"));
  EXPECT_EQ(VarArrayGet(va, {0}).AsInteger(), 5);
  EXPECT_EQ(VarArrayGet(va, {1}).AsWideString(), u"ab");
}

TEST_F(VariantStream, FixedSizeKinds) {
  // Each value is its type word and then its bytes, lowest first. Raw currency 15000 is 0x3A98,
  // hence 98 3A and six zero bytes; 4000000000 is 0xEE6B2800, hence 00 28 6B EE. Empty and Null
  // are a type word alone.
  struct {
    Variant value;
    std::string bytes;
  } cases[] = {
      {Variant(), wb::I32(0)},
      {Variant::Null(), wb::I32(1)},
      {Variant(int16_t(-2)), wb::I32(2) + wb::I16(-2)},
      {Variant(int32_t(-7)), wb::Int(-7)},
      {Variant(1.5f), wb::I32(4) + wb::Hex("0000C03F")},
      {Variant(1.5), wb::I32(5) + wb::Hex("000000000000F83F")},
      {Variant(Currency::FromRaw(15000)), wb::I32(6) + wb::Hex("983A000000000000")},
      {VarFromDateTime(2.0), wb::I32(7) + wb::Hex("0000000000000040")},
      {VarAsError(int32_t(0x80020004u)), wb::I32(10) + wb::Hex("04000280")},
      {Variant(true), wb::Bool(true)},
      {Variant(false), wb::Bool(false)},
      {Variant(int8_t(-1)), wb::I32(16) + wb::Hex("FF")},
      {Variant(uint8_t(200)), wb::I32(17) + wb::Hex("C8")},
      {Variant(uint16_t(65535)), wb::I32(18) + wb::Hex("FFFF")},
      {Variant(uint32_t(4000000000u)), wb::I32(19) + wb::Hex("00286BEE")},
      {Variant(int64_t(-2)), wb::I32(20) + wb::Hex("FEFFFFFFFFFFFFFF")},
  };
  for (auto& c : cases) {
    EXPECT_EQ(Write(c.value), c.bytes) << VarTypeAsText(c.value.VarType());
    Variant back = Read(c.bytes);
    EXPECT_EQ(back.VarType(), c.value.VarType());
    // Empty, Null and error values are accepted on the type check above; the short circuit leaves
    // VarSameValue to the other kinds.
    EXPECT_TRUE(VarIsEmpty(back) || VarIsNull(back) || back.VarType() == varError ||
                VarSameValue(back, c.value))
        << VarTypeAsText(c.value.VarType());
  }
}

TEST_F(VariantStream, TextKindsTravelAsUtf16) {
  // Single-byte text is converted from Windows-1251 and travels as type 8.
  std::string ru = RU("Привет");
  // The count after the type word is in UTF-16 units, not bytes: 6 for this word, followed by 12
  // bytes.
  EXPECT_EQ(Write(Variant(ru)), wb::Str(u"Привет"));
  // ASCII alone, empty, with a zero byte, longer than one step of the
  // writer, and a non-ASCII byte at the very end of a long text.
  const std::string longAscii(600, 'a');
  // The explicit length 3 is needed for the text with a zero byte, since building a string from a
  // plain literal would stop at the zero and test only "a".
  for (const std::string& t : {std::string("SPVERSION|x~\x7f"), std::string(), std::string("a\0b", 3), longAscii,
                               longAscii + RU("ж")})
    EXPECT_EQ(Write(Variant(t)), wb::Str(AnsiToWide(t))) << t.size();
  std::string text = RU("ёж");
  // A reference to single-byte text gets the same type word as one to wide text, 0x4008, which is
  // 0x4000 plus 8.
  EXPECT_EQ(Write(VarByRef(text)), wb::I32(0x4008) + wb::I32(2) + wb::Units(u"ёж"));
  std::u16string wide = u"z";
  EXPECT_EQ(Write(VarByRef(wide)), wb::I32(0x4008) + wb::I32(1) + wb::Units(u"z"));
  // A decimal travels as its invariant text.
  TBcd bcd = StrToBcd("-12.5", InvariantFormatSettings());
  // The reader therefore gets a string of 5 units and cannot tell that it began as a decimal.
  EXPECT_EQ(Write(VarFMTBcdCreate(bcd)), wb::Str(u"-12.5"));
  int flags;
  EXPECT_EQ(Read(wb::I32(0x4008) + wb::I32(1) + wb::Units(u"q"), &flags).AsWideString(), u"q");
  EXPECT_EQ(flags, 1);
}

TEST_F(VariantStream, ArraysOfEveryShape) {
  // Two dimensions with their own bounds; the last index runs fastest.
  Variant m = VarArrayCreate({1, 2, -1, 1}, varInteger);
  // r * 10 + c gives each cell its own value, 9, 10, 11 and then 19, 20, 21, so a swapped index
  // order would change the bytes.
  for (int r = 1; r <= 2; ++r)
    for (int c = -1; c <= 1; ++c) VarArrayPut(m, Variant(r * 10 + c), {r, c});
  std::string raw;
  for (int r = 1; r <= 2; ++r)
    for (int c = -1; c <= 1; ++c) raw += wb::I32(r * 10 + c);
  // All low bounds come first (1, -1), then all high bounds (2, 1). Integers are copied raw, so a
  // byte count precedes them: 2 * 3 elements of 4 bytes make 24.
  std::string golden = wb::I32(0x2003) + wb::I32(2) + wb::I32(1) + wb::I32(-1) + wb::I32(2) + wb::I32(1) +
                       wb::I32(24) + raw;
  EXPECT_EQ(Write(m), golden);
  Variant back = Read(golden);
  EXPECT_EQ(VarArrayDimCount(back), 2);
  EXPECT_EQ(VarArrayLowBound(back, 2), -1);
  EXPECT_EQ(VarArrayGet(back, {2, 1}).AsInteger(), 21);

  // Strings element by element, each with the element type as its type word.
  Variant strs = VarArrayCreate({0, 1, 0, 1}, varOleStr);
  // Only two of the four cells are filled; the other two must travel as empty strings, not be left
  // out.
  VarArrayPut(strs, Variant(u"a"), {0, 1});
  VarArrayPut(strs, Variant(u"b"), {1, 0});
  std::string sg = wb::I32(0x2008) + wb::I32(2) + wb::I32(0) + wb::I32(0) + wb::I32(1) + wb::I32(1) +
                   wb::Str(u"") + wb::Str(u"a") + wb::Str(u"b") + wb::Str(u"");
  EXPECT_EQ(Write(strs), sg);
  EXPECT_EQ(VarArrayGet(Read(sg), {1, 0}).AsWideString(), u"b");

  // Nested arrays, booleans and an empty array inside a variant array.
  Variant flagsArr = VarArrayCreate({0, 1}, varBoolean);
  // Element 0 stays unset and is written as false. Booleans are raw 16-bit values, so the two
  // elements give a byte count of 4, then 0 and -1.
  VarArrayPut(flagsArr, Variant(true), {1});
  // A high bound one below the low bound means no elements. The array still writes its bounds and
  // a byte count of 0.
  Variant empty = VarArrayCreate({0, -1}, varDouble);
  Variant nested = VarArrayOf({flagsArr, empty, Variant::Null(), VarAsError(5)});
  // The outer array has bounds 0 to 3 and no byte count. Its elements follow in order: the boolean
  // array, the empty double array, the single word 1 for Null, and 10 with 5 for the error.
  std::string ng = wb::I32(0x200C) + wb::I32(1) + wb::I32(0) + wb::I32(3) +
                   (wb::I32(0x200B) + wb::I32(1) + wb::I32(0) + wb::I32(1) + wb::I32(4) + wb::I16(0) + wb::I16(-1)) +
                   (wb::I32(0x2005) + wb::I32(1) + wb::I32(0) + wb::I32(-1) + wb::I32(0)) + wb::I32(1) +
                   wb::I32(10) + wb::I32(5);
  EXPECT_EQ(Write(nested), ng);
  Variant nb = Read(ng);
  EXPECT_TRUE(VarArrayGet(VarArrayGet(nb, {0}), {1}).AsBoolean());
  EXPECT_EQ(VarArrayHighBound(VarArrayGet(nb, {1}), 1), -1);
  EXPECT_TRUE(VarIsNull(VarArrayGet(nb, {2})));

  // An empty last dimension makes an empty array, whatever the others hold.
  for (TVarType t : {varOleStr, varInteger}) {
    // The extents are 6 and 0, so there are no elements, yet both pairs of bounds must survive.
    // Strings and integers are both tried because one is written element by element and the other
    // as a raw run.
    Variant hollow = VarArrayCreate({0, 5, 1, 0}, t);
    Variant hb = Read(Write(hollow));
    EXPECT_EQ(VarArrayHighBound(hb, 1), 5);
    EXPECT_EQ(VarArrayHighBound(hb, 2), 0);
  }

  // Error elements are not raw: each carries its type word.
  Variant errs = VarArrayCreate({0, 0}, varError);
  VarArrayPut(errs, VarAsError(7), {0});
  EXPECT_EQ(Write(errs), wb::I32(0x200A) + wb::I32(1) + wb::I32(0) + wb::I32(0) + wb::I32(10) + wb::I32(7));
}

TEST_F(VariantStream, DispatchValuesTravelAsObjectIndexes) {
  struct Obj : IVarDispatch {
    int32_t GetIDsOfNames(const std::vector<std::u16string>&, std::vector<TDispId>&) override { return 0; }
    int32_t Invoke(TDispId, uint16_t, std::vector<Variant>&, const std::vector<TDispId>&, Variant*,
                   TDispExcepInfo*) override { return 0; }
  };
  auto obj = std::make_shared<Obj>();
  // Writing registers the object anew each time, so the same object gets index 0 and then 1. The
  // order of these two lines decides the numbers.
  EXPECT_EQ(Write(Variant(std::shared_ptr<IVarDispatch>(obj))), wb::Dispatch(0));
  EXPECT_EQ(Write(Variant(std::shared_ptr<IVarDispatch>(obj))), wb::Dispatch(1));
  EXPECT_EQ(in.GetRegisteredObject(1).get(), obj.get());

  // Index 7 belongs to the sender's side, so it need not exist among the two objects registered in
  // `in`; reading it yields a TDataDispatch that carries the index.
  Variant proxy = Read(wb::Dispatch(7));
  auto* dd = dynamic_cast<TDataDispatch*>(proxy.AsDispatch().get());
  // A fatal check, because the next line dereferences dd.
  ASSERT_NE(dd, nullptr);
  EXPECT_EQ(dd->ObjectIndex(), 7);
  EXPECT_EQ(in.ProxyCount(), 1u);
  // Dropping the variant releases the proxy, and the interpreter's count must follow. dd does not
  // own the object, so it must not be used from here on.
  proxy = Variant();
  EXPECT_EQ(in.ProxyCount(), 0u);
}

TEST_F(VariantStream, KindsThatCannotTravelAreRefused) {
  // The other kinds without a wire form (codes above 20) cannot be held by a
  // Variant at all; plain interfaces can.
  Variant inner(3);
  Variant byRefVariant = VarByRef(inner);
  EXPECT_EQ(WriteError(Variant(std::shared_ptr<IVarUnknown>())), "Unsupported variant type: 000D");
  Variant unk = VarArrayCreate({0, 0}, varUnknown);
  // The element type decides the refusal, and the message names its code alone, 000D without the
  // array bit 0x2000.
  EXPECT_EQ(WriteError(unk), "Unsupported variant type: 000D");
  // A value refused half way leaves the block as it was.
  TDataBlock b;
  in.WriteVariant(Variant(1), b);
  // The array's header and its first element are acceptable, so the refusal comes only at the
  // second element, after part of the value has been handled.
  EXPECT_THROW(in.WriteVariant(VarArrayOf({Variant(2), Variant(std::shared_ptr<IVarUnknown>())}), b),
               EInterpreterError);
  in.WriteVariant(Variant(3), b);
  // Two integers of 8 bytes each, a type word and a value. Any remainder of the refused array
  // would raise the size and also spoil the reads below.
  EXPECT_EQ(b.PayloadSize(), 16);
  EXPECT_EQ(in.ReadVariant(b).AsInteger(), 1);
  EXPECT_EQ(in.ReadVariant(b).AsInteger(), 3);
  // A by-reference variant is followed to its value.
  EXPECT_EQ(Write(byRefVariant), wb::I32(0x4000) + wb::Int(3));
}

TEST_F(VariantStream, ReaderRulesForOddKinds) {
  // Known kinds that are refused get an error naming the code, unlike the malformed input tested
  // further down. The reference bit stays in the message, as 400D shows.
  EXPECT_EQ(Error(wb::I32(13)), "Unsupported variant type: 000D");
  EXPECT_EQ(Error(wb::I32(0x400D)), "Unsupported variant type: 400D");
  // Code 12 is refused on its own, though with the array bit, as 0x200C, it is the ordinary
  // variant array.
  EXPECT_EQ(Error(wb::I32(12)), "Unsupported variant type: 000C");
  // 14 and 15: a type word without value bytes, kept, and written back as it came.
  auto b = BlockOf(wb::I32(14) + wb::I32(15) + wb::Int(9));
  // Declarators in one declaration are initialised left to right, so v14 takes the first word and
  // v15 the second. Had either taken value bytes as well, the 9 read later would be out of step.
  Variant v14 = in.ReadVariant(*b), v15 = in.ReadVariant(*b);
  EXPECT_EQ(v14.VarType(), 14);
  EXPECT_EQ(v15.VarType(), 15);
  EXPECT_THROW(v14.AsInteger(), Exception);
  EXPECT_EQ(Write(v14) + Write(v15), wb::I32(14) + wb::I32(15));
  EXPECT_EQ(in.ReadVariant(*b).AsInteger(), 9);
  // Past the end: Empty, no error.
  EXPECT_TRUE(VarIsEmpty(in.ReadVariant(*b)));
}

TEST_F(VariantStream, HostileInputIsInvalidDataPacket) {
  // Takes bounds as low, high pairs and writes them in wire order: type word, number of
  // dimensions, the lows, the highs. {5, 2} gives 1, 5, 2, and an empty list gives zero
  // dimensions. Whatever follows, such as a byte count, must come in rest.
  auto arr = [](int32_t tw, std::vector<int32_t> bounds, const std::string& rest) {
    std::string s = wb::I32(tw) + wb::I32(int64_t(bounds.size() / 2));
    for (size_t i = 0; i < bounds.size(); i += 2) s += wb::I32(bounds[i]);
    for (size_t i = 1; i < bounds.size(); i += 2) s += wb::I32(bounds[i]);
    return s + rest;
  };
  // Forty reference words around a proper integer. Only the depth is at fault, so this case tests
  // the nesting limit and not a missing value.
  std::string deep;
  for (int k = 0; k < 40; ++k) deep += wb::I32(0x4000);
  deep += wb::Int(1);
  // Each level is an array of one element, and that element is the next level; the chain ends in a
  // proper integer, so again only the depth is wrong.
  std::string deepArrays;
  for (int k = 0; k < 40; ++k) deepArrays += arr(0x200C, {0, 0}, "");
  deepArrays += wb::Int(1);
  struct {
    const char* what;
    // Some of the sums: bounds 0 to 1 of integers need 8 bytes, not 4; bounds 5 to 2 give -2
    // elements, whereas 5 to 4 would be a legal empty array; three extents of 0x7FFFFFFF multiply
    // to about 2 to the 93rd, more than 64 bits hold.
    std::string bytes;
  } cases[] = {
      {"short type word", wb::Hex("0300")},
      {"short int32", wb::I32(3) + wb::Hex("0102")},
      {"short double", wb::I32(5) + wb::Hex("00000000")},
      {"code above 20", wb::I32(21) + wb::I32(0)},
      {"single-byte string code", wb::I32(0x100) + wb::I32(0)},
      {"stray flag bits", wb::I32(0x1003) + wb::I32(0)},
      {"negative type word", wb::I32(-1)},
      {"negative string count", wb::I32(8) + wb::I32(-1)},
      {"string longer than the payload", wb::I32(8) + wb::I32(3) + wb::Units(u"ab")},
      {"huge string count", wb::I32(8) + wb::I32(0x7FFFFFFF)},
      {"byte count not size times count", arr(0x2003, {0, 1}, wb::I32(4) + wb::I32(1) + wb::I32(2))},
      {"byte count short of the bytes", arr(0x2011, {0, 3}, wb::I32(4) + "ab")},
      {"zero dimensions", arr(0x2003, {}, wb::I32(0))},
      {"negative dimensions", wb::I32(0x2003) + wb::I32(-1)},
      {"too many dimensions", wb::I32(0x2003) + wb::I32(65)},
      {"high below low - 1", arr(0x2003, {5, 2}, wb::I32(0))},
      {"bounds asking for more than the payload", arr(0x2003, {0, 0x7FFFFFF0}, wb::I32(0))},
      {"extent product overflow", arr(0x200C, {0, 0x7FFFFFFE, 0, 0x7FFFFFFE, 0, 0x7FFFFFFE}, "")},
      {"array of empties", arr(0x2000, {0, 0}, wb::I32(0))},
      {"array of code 14", arr(0x200E, {0, 0}, wb::I32(14))},
      {"element missing", arr(0x200C, {0, 1}, wb::Int(1))},
      {"element of another type", arr(0x2008, {0, 0}, wb::Int(1))},
      {"by-reference element in a typed array", arr(0x2008, {0, 0}, wb::I32(0x4008) + wb::I32(0))},
      {"by-reference variant with nothing after it", wb::I32(0x4000)},
      {"by-reference chain too deep", deep},
      {"arrays nested too deep", deepArrays},
  };
  // The text must match exactly, so a case answered with "Unsupported variant type" fails too.
  // Code 21 belongs here, while 13 is a known kind with its own message.
  for (auto& c : cases) EXPECT_EQ(Error(c.bytes), "Invalid data packet") << c.what;
}

TEST_F(VariantStream, ValuesRoundTripInSequence) {
  std::u16string text = u"by ref";
  int32_t number = 12;
  // None of these is a reference to a Variant, so the flags expected below are only 0 or 1.
  Variant values[] = {Variant(1), Variant(u"two"), Variant(3.25), VarByRef(number), VarByRef(text),
                      VarArrayOf({Variant(u"x"), VarArrayOf({Variant(int64_t(1) << 40)})})};
  TDataBlock b;
  // Values lie back to back without separators, so one read that takes too much or too little
  // shifts those after it.
  for (auto& v : values) in.WriteVariant(v, b);
  for (auto& v : values) {
    int flags;
    Variant back = in.ReadVariant(b, flags);
    EXPECT_EQ(flags, (v.VarType() & varByRef) ? 1 : 0);
    // Arrays are checked by reaching into the inner one; 1 << 40 does not fit in 32 bits, so a
    // shortened integer would show. Other values are compared with VarDeref(v), since references
    // come back as plain values.
    if (VarIsArray(v))
      EXPECT_EQ(VarArrayGet(VarArrayGet(back, {1}), {0}).AsInt64(), int64_t(1) << 40);
    else
      EXPECT_TRUE(VarSameValue(back, VarDeref(v)));
  }
  EXPECT_EQ(b.Remaining(), 0);
}

// ReadInteger answers an integer without a Variant and hands every other
// value, and every fault, over as ReadVariant does: the same value, the same
// bytes taken, the same error.
TEST_F(VariantStream, ReadIntegerTakesWhatReadVariantTakes) {
  struct {
    const char* what;
    std::string bytes;
    // Whether ReadInteger should return true. Only a complete, plain type 3 value does; a
    // reference to an integer is handed over as a Variant.
    bool integer;
  } cases[] = {
      {"integer", wb::Int(-7) + wb::Int(1), true},
      {"integer ending the payload", wb::Int(-7), true},
      {"integer short of one byte", wb::I32(3) + wb::Hex("010203"), false},
      {"smallint", wb::I32(2) + wb::I16(5) + wb::Int(1), false},
      {"boolean", wb::Bool(true) + wb::Int(1), false},
      {"int64", wb::I32(20) + wb::I32(5) + wb::I32(1) + wb::Int(1), false},
      {"text", wb::Str(u"3") + wb::Int(1), false},
      {"by-reference integer", wb::I32(0x4003) + wb::I32(4), false},
      {"by-reference variant", wb::I32(0x4000) + wb::Int(4), false},
      {"end of the payload", "", false},
      {"short integer", wb::I32(3) + wb::Hex("0102"), false},
      {"short type word", wb::Hex("0300"), false},
      {"unsupported kind", wb::I32(13), false},
  };
  for (auto& c : cases) {
    // Two blocks with the same bytes, because reading moves a block's position and the two readers
    // must start from the same place.
    auto slow = BlockOf(c.bytes), fast = BlockOf(c.bytes);
    std::string slowError, fastError;
    Variant expected, other;
    int32_t value = 0;
    bool integer = false;
    try {
      expected = in.ReadVariant(*slow);
    } catch (const EInterpreterError& e) {
      slowError = e.Message();
    }
    try {
      integer = in.ReadInteger(*fast, value, other);
    } catch (const EInterpreterError& e) {
      fastError = e.Message();
    }
    // Two empty strings mean that neither reader threw. A fault on one side only is reported here.
    EXPECT_EQ(fastError, slowError) << c.what;
    // Compared after errors as well, so ReadInteger must leave the block where ReadVariant leaves
    // it. The Int(1) after several cases gives a reader that takes too much something to run into.
    EXPECT_EQ(fast->Remaining(), slow->Remaining()) << c.what;
    // After a fault there is no value to compare.
    if (!slowError.empty()) continue;
    EXPECT_EQ(integer, c.integer) << c.what;
    if (integer) {
      EXPECT_EQ(expected.VarType(), varInteger) << c.what;
      EXPECT_EQ(value, expected.AsInteger()) << c.what;
    } else {
      // When ReadInteger returns false the value is in other, and value has no meaning for the
      // caller.
      EXPECT_EQ(other.VarType(), expected.VarType()) << c.what;
      EXPECT_TRUE(VarSameValue(VarDeref(other), VarDeref(expected))) << c.what;
    }
  }
}
