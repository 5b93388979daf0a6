/*
 * Exercises the attribute list from both ends: variants turned into stored type and bytes, stored
 * bytes turned back into variants, and the list edited, searched and written to a sink. Each test
 * builds its own TAttrInfos, so no state passes between tests and their order is free. In the type
 * words used here the low half gives a number's or array element's size in bytes, and the top bit
 * marks a delta attribute. Expected bytes are spelled out by hand, low byte first, so a change in
 * the stored form fails here.
 */
#include "packet_engine/attributes.h"

#include <gtest/gtest.h>

#include <cstring>

#include "packet_engine/data_stream_writer.h"
#include "packet_test_support.h"

using namespace packet_test;

TEST(Attributes, PutFindReplaceDelete) {
  TAttrInfos list;
  AppendAttrInfo(list, 0, "A", "1", 1, 0x00010001);
  AppendAttrInfo(list, 2, "A", "2", 1, 0x00010001);
  AppendAttrInfo(list, 2, "B", "3", 1, 0x00010001);
  // The result is an index from 0, and both owner and name have to match: the first "A" belongs to
  // owner 0, so the search for owner 2 passes over it and gives 1.
  EXPECT_EQ(FindAttrInfo(list, 2, "A"), 1);
  EXPECT_EQ(FindAttrInfo(list, 2, "a"), -1);  // case-sensitive
  EXPECT_EQ(FindAttrInfo(list, 1, "A"), -1);

  // Replace keeps the item's place and the count.
  PutAttrInfo(list, 2, "A", true, "xyz", 3, 0x00090000);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[1].Value, "xyz");
  EXPECT_EQ(list[1].Type, 0x00090000u);
  // Without Replace a second item is added, which FindAttrInfo never returns.
  PutAttrInfo(list, 2, "A", false, "new", 3, 0);
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(FindAttrInfo(list, 2, "A"), 1);

  const void* value;
  uint32_t length, type;
  const char* name;
  // A number other than 0 decides alone: owner 99 and the empty name match nothing, yet item 3, at
  // index 2, is returned.
  ASSERT_EQ(GetAttrInfo(list, 3, 99, "", value, length, type, name), 0u);  // by number, from 1
  EXPECT_STREQ(name, "B");
  EXPECT_EQ(std::string(static_cast<const char*>(value), length), "3");
  ASSERT_EQ(GetAttrInfo(list, 0, 2, "A", value, length, type, name), 0u);  // by owner and name
  EXPECT_EQ(std::string(static_cast<const char*>(value), length), "xyz");
  // The list holds four items here, so number 5 is the first one past the end.
  EXPECT_EQ(GetAttrInfo(list, 5, 0, "", value, length, type, name), errBadOptParam);
  EXPECT_EQ(GetAttrInfo(list, 0, 0, "Z", value, length, type, name), errBadOptParam);

  // Only the first match goes. Of the four items, index 1 is removed, "B" moves down to 1 and the
  // item holding "new" to 2.
  RemoveAttrInfo(list, 2, "A");
  EXPECT_EQ(list.size(), 3u);
  EXPECT_EQ(FindAttrInfo(list, 2, "A"), 2);  // the second item shows now
  // Index 7 is past the three items left and has to be ignored without an exception. Deleting
  // index 0 then brings "B" to the front.
  DeleteAttrInfo(list, 7);
  DeleteAttrInfo(list, 0);
  EXPECT_EQ(list[0].Name, "B");
  ClearAttrInfos(list);
  EXPECT_TRUE(list.empty());
}

TEST(Attributes, VariantForms) {
  // Element 1 is left unset on purpose: it has to be stored as 0, so that the expected bytes are
  // the count 3 and then 7, 0, -1.
  Variant bytes = VarArrayCreate({0, 2}, varSmallint);
  VarArrayPut(bytes, Variant(int16_t(7)), {0});
  VarArrayPut(bytes, Variant(int16_t(-1)), {2});
  // Strings are stored with a two-byte length that counts the closing NUL, so "abc" gives 4, 0,
  // the letters and 0, six bytes in all. The literals pass their size because they contain NULs. A
  // date is stored as milliseconds, with 693594 days added first: 2.25 becomes 693596.25 days, or
  // 59926716000000.
  struct Case {
    const char* what;
    Variant value;
    uint32_t type;
    std::string stored;
  } cases[] = {
      {"string", Variant(std::string("abc")), 0x00490002, std::string("\x04\0abc\0", 6)},
      {"wide string", Variant(std::u16string(u"ab")), 0x00490002, std::string("\x03\0ab\0", 5)},
      {"empty string", Variant(std::string()), 0x00490002, std::string("\x01\0\0", 3)},
      {"small integer", Variant(int16_t(-2)), 0x00010002, I16(-2)},
      {"integer", Variant(int32_t(70000)), 0x00010004, I32(70000)},
      {"byte", Variant(uint8_t(200)), 0x00010001, U8(200)},
      {"boolean", Variant(true), 0x00030002, I16(-1)},
      {"single", Variant(1.5f), 0x00040004, std::string("\0\0\xC0\x3F", 4)},
      {"double", Variant(0.5), 0x00040008, F64(0.5)},
      {"currency", Variant(Currency::FromRaw(12345)), 0x00050008, U64(12345)},
      {"date", VarFromDateTime(2.25), 0x00080008, F64((2.25 + 693594) * 86400000.0)},
      {"array of small integers", bytes, 0x00820002, U32(3) + I16(7) + I16(0) + I16(-1)},
      {"empty array", VarArrayCreate({0, -1}, varInteger), 0x00820004, U32(0)},
  };
  for (const Case& c : cases) {
    // The delta flag may change nothing but the top bit of the type; the stored bytes have to be
    // the same both ways.
    for (bool delta : {false, true}) {
      TAttrInfos list;
      AddAttrFromVariant(list, 1, "N", false, delta, c.value);
      ASSERT_EQ(list.size(), 1u) << c.what;
      EXPECT_EQ(list[0].Type, c.type | (delta ? 0x80000000u : 0)) << c.what;
      EXPECT_EQ(list[0].Value, c.stored) << c.what;
    }
  }
  TAttrInfos list;
  // None of these has a stored form: the 64-bit and unsigned 16-bit integers, Null, Empty, an
  // array of variants and an array of two dimensions.
  for (const Variant& v : {Variant(int64_t(1)), Variant(uint16_t(1)), Null(), Variant(), VarArrayOf({Variant(1)}),
                           VarArrayCreate({0, 1, 0, 1}, varInteger)}) {
    try {
      AddAttrFromVariant(list, 1, "N", false, false, v);
      ADD_FAILURE() << v.VarType();
    } catch (const ETNDBError& e) {
      EXPECT_EQ(e.ErrorCode(), errBadOptParam);
    }
  }
  // One list served all the refused calls, so an item appended before its value was found unusable
  // would still be here.
  EXPECT_TRUE(list.empty());
  // A date comes back as its value.
  AddAttrFromVariant(list, 1, "D", false, false, VarFromDateTime(36925.5));
  EXPECT_DOUBLE_EQ(GetAttrVariant(list, "D", 1, true).AsDouble(), 36925.5);
  list.clear();
  // By-reference values are followed.
  int32_t cell = 9;
  AddAttrFromVariant(list, 1, "R", false, false, VarByRef(cell));
  EXPECT_EQ(list[0].Value, I32(9));
}

TEST(Attributes, StoredValuesAsVariants) {
  // varEmpty marks a type and size with no variant form. A four-byte boolean is true if any bit is
  // set, so 0x100 counts although its low byte is 0. Time 43200000 is half of the 86400000
  // milliseconds in a day, hence 0,5. A string value cut to one byte gives an empty string, not an
  // error.
  struct Case {
    uint32_t type;
    std::string stored;
    TVarType varType;
    std::string text;
  } cases[] = {
      {0x00010001, U8(250), varByte, "250"},
      {0x00020002, I16(-3), varSmallint, "-3"},
      {0x00010004, I32(-70000), varInteger, "-70000"},
      {0x00010008, U64(5), varEmpty, ""},  // no 8-byte integer form
      {0x00030001, U8(0), varBoolean, "False"},
      {0x00030004, U32(0x100), varBoolean, "True"},
      {0x00040008, F64(2.5), varDouble, "2,5"},
      {0x00040004, std::string("\0\0\xC0\x3F", 4), varDouble, "1,5"},  // a single, read as such
      {0x00040002, I16(1), varEmpty, ""},
      {0x00050008, U64(15000), varCurrency, "1,5"},
      {0x00060004, I32(693594 + 3), varInteger, "3"},
      {0x00070004, I32(43200000), varDouble, "0,5"},
      {0x00080008, F64(693595 * 86400000.0), varDouble, "1"},
      {0x00490002, std::string("\x04\0abc\0", 6), varString, "abc"},
      {0x00490002, std::string("\x04", 1), varString, ""},
      {0x00100004, I32(1), varEmpty, ""},
  };
  for (const Case& c : cases) {
    Variant v = AttrValueToVariant(c.type, uint32_t(c.stored.size()), c.stored.data());
    EXPECT_EQ(v.VarType(), c.varType) << std::hex << c.type;
    if (c.varType != varEmpty) {
      EXPECT_EQ(VarToStr(v), c.text) << std::hex << c.type;
    }
  }
  // This type has 0 as its size and no count in front of the data, so the bounds come from the
  // length passed in: 3 bytes give 0 to 2.
  Variant blob = AttrValueToVariant(0x004B0000, 3, "xyz");
  EXPECT_EQ(blob.VarType(), varArray | varByte);
  EXPECT_EQ(VarArrayHighBound(blob, 1), 2);

  const std::string ints = U32(2) + I32(-1) + I32(5);
  Variant array = AttrValueToVariant(0x00820004, uint32_t(ints.size()), ints.data());
  EXPECT_EQ(array.VarType(), varArray | varInteger);
  EXPECT_EQ(VarArrayGet(array, {1}).AsInteger(), 5);
}

TEST(Attributes, MalformedArrayValuesAreRefused) {
  auto code = [](uint32_t type, const std::string& stored) {
    try {
      AttrValueToVariant(type, uint32_t(stored.size()), stored.data());
      return DSResult(0);
    } catch (const ETNDBError& e) {
      return e.ErrorCode();
    }
  };
  EXPECT_EQ(code(0x00820003, U32(1) + "abc"), errNotCapable);    // element size 3
  EXPECT_EQ(code(0x00820004, U32(3) + I32(1)), errBadOptParam);  // claims more than it holds
  // The size check must not be done in 32 bits: 4 + 4 * 0xFFFFFFFF wraps to 0 there and would seem
  // to fit the four bytes given.
  EXPECT_EQ(code(0x00820004, U32(0xFFFFFFFF)), errBadOptParam);
  EXPECT_EQ(code(0x00820004, "ab"), errBadOptParam);  // no count
  // The accepted case: two one-byte elements fill the value exactly.
  EXPECT_EQ(code(0x00820001, U32(2) + "ab"), 0u);
}

TEST(Attributes, GetAttrVariantAndRequired) {
  TAttrInfos list;
  // Stored as a delta attribute, so the type has its top bit set; reading it back as 20 shows that
  // the bit does not disturb the conversion.
  AddAttrFromVariant(list, 1, "WIDTH", false, true, Variant(20));
  // An eight-byte integer converts to Empty, so a required read has to report it as missing even
  // though the item is in the list.
  AppendAttrInfo(list, 1, "ODD", "", 0, 0x00010008);
  EXPECT_EQ(GetAttrVariant(list, "WIDTH", 1, true).AsInteger(), 20);
  EXPECT_TRUE(VarIsEmpty(GetAttrVariant(list, "WIDTH", 2, false)));
  EXPECT_THROW(GetAttrVariant(list, "WIDTH", 2, true), ETNDBError);
  try {
    GetAttrVariant(list, "ODD", 1, true);  // converts to Empty
    FAIL();
  } catch (const ETNDBError& e) {
    EXPECT_EQ(e.ErrorCode(), errOptParamMissing);
  }
}

TEST(Attributes, WriteAttrInfosByOwnerAndArea) {
  TAttrInfos list;
  AddAttrFromVariant(list, 0, "LCID", false, false, Variant(1049));
  AddAttrFromVariant(list, 2, "WIDTH", false, true, Variant(7));
  AddAttrFromVariant(list, 0, "T", false, false, Variant(std::string("x")));
  RecordingSink sink;
  WriteAttrInfos(sink, list, 0);
  WriteAttrInfos(sink, list, 2);
  // Each call writes just its owner's items, in list order: WIDTH stands between LCID and T but
  // waits for the second call. Owner 0 is written as area 1 and owner 2 as area 0. The types
  // appear in decimal, so 2147549188 is 0x80010004, the delta bit included.
  ASSERT_EQ(sink.Calls.size(), 3u);
  EXPECT_EQ(sink.Calls[0], "Attr 1 'LCID' 65540 4 " + I32(1049));
  EXPECT_EQ(sink.Calls[1], "Attr 1 'T' 4784130 4 " + std::string("\x02\0x\0", 4));
  EXPECT_EQ(sink.Calls[2], "Attr 0 'WIDTH' 2147549188 4 " + I32(7));
  // A failure code returned by the sink has to come out as an exception, or a half-written packet
  // would pass for a whole one.
  sink.AttrResult = 10756;
  EXPECT_THROW(WriteAttrInfos(sink, list, 0), ETNDBError);
}
