// Value comparison by type, locale collation of texts, compare modes, and
// index descriptors with record comparison.
#include "packet_engine/value_compare.h"

#include <gtest/gtest.h>

#include <cstring>

#include "packet_engine/index_descriptors.h"
#include "packet_engine/type_words.h"
#include "packet_test_support.h"
#include "platform/text.h"

using namespace packet_test;

namespace {

// The longer of the two values stands for the field's length, so neither is cut short. Tests that
// need a tighter limit call CompareFieldValues directly.
int Cmp(int32_t type, const std::string& a, const std::string& b, TValueCompareOptions options = {}) {
  return CompareFieldValues(type, a.data(), b.data(), options, std::max(a.size(), b.size()));
}

// Gives the record form of a wide text: a two-byte count of bytes, then the characters with no
// NUL.
std::string Wide(std::u16string_view text) {
  std::string out = U16(uint16_t(text.size() * 2));
  out.append(reinterpret_cast<const char*>(text.data()), text.size() * 2);
  return out;
}

// Passing the separator explicitly keeps the test values independent of the default decimal comma.
std::string Bcd(const char* text) {
  TBcd bcd = StrToBcd(text, '.');
  return std::string(reinterpret_cast<const char*>(&bcd), sizeof bcd);
}

}  // namespace

// A null pointer stands for a blank field. Blanks come before every value and are equal to each
// other, which a consistent sort order needs.
TEST(ValueCompare, MissingValuesSortFirst) {
  const int32_t v = 5;
  EXPECT_EQ(CompareFieldValues(fcInt32, &v, nullptr), 1);
  EXPECT_EQ(CompareFieldValues(fcInt32, nullptr, &v), -1);
  EXPECT_EQ(CompareFieldValues(fcInt32, nullptr, nullptr), 0);
  EXPECT_EQ(CompareFieldValues(fcString, nullptr, "a"), -1);
}

TEST(ValueCompare, ByType) {
  struct Case {
    int32_t type;
    std::string a, b;
    int expected;
  } cases[] = {
      {fcInt16, I16(-1), I16(1), -1},
      {fcUInt16, I16(-1), I16(1), 1},
      {fcInt32, I32(-5), I32(3), -1},
      {fcUInt32, I32(-5), I32(3), 1},
      {fcDate, I32(730519), I32(730519), 0},
      {fcTime, U32(0x80000000u), U32(1), 1},  // unsigned
      {fcBool, I16(-1), I16(0), 1},
      {fcBool, I16(1), I16(-1), 0},  // any non-zero value is true
      {fcFloat, F64(-0.5), F64(0.25), -1},
      {fcTimestamp, F64(2e12), F64(1e12), 1},
      {fcInt64, U64(uint64_t(-1)), U64(1), -1},
      {fcUInt64, U64(uint64_t(-1)), U64(1), -1},  // both compare signed
      {fcBCD, Bcd("10.5"), Bcd("9.75"), 1},
      {fcDecimal, Bcd("-1"), Bcd("0"), -1},
      {fcBCD, Bcd("1.50"), Bcd("1.5"), 0},
      {fcADT, "a", "b", 0},  // types without a rule are equal
      {fcNestedTable, I32(1), I32(2), 0},
  };
  // The same bytes can order differently by type: 0xFFFF is -1 as an int16 and sorts before 1, but
  // is 65535 as a uint16 and sorts after it.
  for (const Case& c : cases) EXPECT_EQ(Cmp(c.type, c.a, c.b), c.expected) << c.type;
  // A record that holds no decimal still compares without failing.
  std::string bad(34, '\xFF');
  // Only an answer other than "equal" is required. Which side comes first is left open, because
  // invalid digits have no meaningful order.
  EXPECT_NE(Cmp(fcBCD, bad, Bcd("1")), 0);
  // Fixed-size values need their size.
  EXPECT_EQ(CompareFieldValues(fcInt32, "\x01\x00", "\x02\x00", {}, 2), 0);
}

// Limits matter as much as the collation. In the wide case with a length of 6, two bytes are the
// count and four hold two characters, so "abc" and "abd" both read as "ab" and are equal, although
// their counts claim more.
TEST(ValueCompare, TextsByLocale) {
  TValueCompareOptions ci;
  ci.CaseInsensitive = true;
  struct Case {
    std::string a, b;
    bool ignoreCase;
    int expected;
  } cases[] = {
      {Z("abc"), Z("ABC"), true, 0},
      {Z("abc"), Z("ABC"), false, -1},
      {Z("abc"), Z("abd"), false, -1},
      {Z(RU("ёж")), Z(RU("жук")), false, -1},  // ё sorts with е, before ж
      {Z(RU("Яков")), Z(RU("яков")), true, 0},
      {Z("zebra"), Z(RU("арбуз")), false, -1},  // Latin before Cyrillic
      {Z("a"), Z("a\0junk"), false, 0},         // up to the NUL
      {Z(""), Z("a"), false, -1},
  };
  for (const Case& c : cases) {
    // Options are built afresh for each row, so one row's case setting does not carry over to the
    // next.
    TValueCompareOptions o;
    o.CaseInsensitive = c.ignoreCase;
    EXPECT_EQ(Cmp(fcString, c.a, c.b, o), c.expected) << AnsiToUtf8(c.a) << " " << AnsiToUtf8(c.b);
  }
  EXPECT_EQ(Cmp(fcWideString, Wide(u"Ёлка"), Wide(u"ёлка"), ci), 0);
  EXPECT_EQ(Cmp(fcWideString, Wide(u"b"), Wide(u"a"), {}), 1);
  // A text that is the beginning of another sorts before it.
  EXPECT_EQ(Cmp(fcWideString, Wide(u"ab"), Wide(u"a"), {}), 1);
  // A wide value is read no further than its field.
  EXPECT_EQ(CompareFieldValues(fcWideString, Wide(u"abc").data(), Wide(u"abd").data(), {}, 6), 0);
  // A string without its NUL stops at the field's end.
  EXPECT_EQ(CompareFieldValues(fcString, "abcX", "abcY", {}, 3), 0);
}

TEST(ValueCompare, LocalesOfLCIDs) {
  EXPECT_EQ(LocaleOfLCID(1049), "ru");
  // 1024 and 0x0800 are the user and system default identifiers and name no language, so they take
  // the engine's default, Russian. An unknown number falls back to it as well instead of failing.
  EXPECT_EQ(LocaleOfLCID(1024), "ru");
  EXPECT_EQ(LocaleOfLCID(0x0800), "ru");
  EXPECT_EQ(LocaleOfLCID(1033), "en_US");
  EXPECT_EQ(LocaleOfLCID(1031), "de_DE");
  EXPECT_EQ(LocaleOfLCID(0xFFFFFF), "ru");
  // German puts ä with a; Swedish after z.
  EXPECT_EQ(CompareLocaleText(1031, std::u16string_view(u"\u00E4"), u"b", false), -1);
  EXPECT_EQ(CompareLocaleText(1053, std::u16string_view(u"\u00E4"), u"z", false), 1);
}

TEST(ValueCompare, CompareModes) {
  EXPECT_EQ(ApplyCompareMode("12", MakeCompareMode(cmPadLeft, '0', 5)), "00012");
  EXPECT_EQ(ApplyCompareMode("12", MakeCompareMode(cmPadRight, '*', 4)), "12**");
  EXPECT_EQ(ApplyCompareMode("123456", MakeCompareMode(cmPadLeft, '0', 5)), "123456");  // not cut
  // With count 2, "abcd" becomes "acdb": the b ends up last and the others keep their order. A
  // count beyond the text, such as 9, leaves it unchanged.
  EXPECT_EQ(ApplyCompareMode("abcd", MakeCompareMode(cmMove, 0, 2)), "acdb");
  EXPECT_EQ(ApplyCompareMode("abcd", MakeCompareMode(cmMove, 0, 9)), "abcd");
  EXPECT_EQ(ApplyCompareMode("abcd", MakeCompareMode(cmNone, 'x', 9)), "abcd");

  TValueCompareOptions pad;
  // Padding makes digit texts compare like numbers. Without it "9" would sort after "10", because
  // the first characters decide.
  pad.CompareMode = MakeCompareMode(cmPadLeft, '0', 5);
  EXPECT_EQ(Cmp(fcString, Z("12"), Z("00012"), pad), 0);
  EXPECT_EQ(Cmp(fcString, Z("9"), Z("10"), pad), -1);  // 00009 < 00010
  // Case-insensitivity does not apply with a compare mode.
  pad.CaseInsensitive = true;
  // Both options are set here, and the mode wins: the padded "000ab" and "000AB" are still
  // different.
  EXPECT_NE(Cmp(fcString, Z("ab"), Z("AB"), pad), 0);
}

namespace {

// A table of (int32, string width 10) as the table store lays it out.
struct TwoFieldTable {
  DSFLDDescList fields;
  // The offsets are written out by hand and must agree with Record below: a 5-byte header, the
  // integer's indicator at 5 and data at 6, the string's indicator at 10 and data at 11.
  TwoFieldTable() {
    DSFLDDesc a{}, b{};
    SetDescName(a.Name, "N");
    a.FieldType = fcInt32;
    a.Length = 4;
    a.NullOffset = 5;
    a.Offset = 6;
    SetDescName(b.Name, "S");
    b.FieldType = fcString;
    b.Units1 = 10;
    b.Length = 11;
    b.NullOffset = 10;
    b.Offset = 11;
    fields = {a, b};
  }
  std::string Record(uint32_t id, int32_t n, const char* s) const {
    // 22 bytes are the header of 5, then 1 + 4 for the integer and 1 + 11 for the string. The
    // record id lies at offset 1. At most 10 characters are copied, so the last byte stays NUL. A
    // null s marks the string blank through its indicator.
    std::string r(22, '\0');
    std::memcpy(&r[1], &id, 4);
    std::memcpy(&r[6], &n, 4);
    if (s)
      std::strncpy(&r[11], s, 10);
    else
      r[10] = 1;
    return r;
  }
};

// A count of 0 compares by all key fields, and without an index the order is by record id.
int RecordCmp(const TwoFieldTable& t, const DSIDXDesc* index, int count, const std::string& a, const std::string& b) {
  return CompareRecords(t.fields, 1049, index, count, reinterpret_cast<const uint8_t*>(a.data()),
                        reinterpret_cast<const uint8_t*>(b.data()));
}

DSIDXDesc Index(const char* name, std::initializer_list<int32_t> keys) {
  DSIDXDesc d{};
  SetDescName(d.Name, name);
  // KeyCount serves as the position and grows with each key. The per-key arrays stay zero, which
  // means ascending, case-sensitive and without a compare mode.
  for (int32_t k : keys) d.KeyFields[d.KeyCount++] = k;
  return d;
}

}  // namespace

TEST(IndexDescriptors, BuiltInsCreateAndRemove) {
  DSIDXDescList list;
  InitBuiltInIndexes(list);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_STREQ(list[0].Name, "DEFAULT_ORDER");
  EXPECT_EQ(list[0].Unique, -1);
  EXPECT_STREQ(list[1].Name, "CHANGEINDEX");
  EXPECT_EQ(list[1].Unique, 0);

  TwoFieldTable t;
  DSIDXDesc byBoth = Index("ByBoth", {1, 2});
  EXPECT_EQ(CreateIndexDesc(list, nullptr, t.fields, 0), errIndexNameRequired);
  DSIDXDesc dup = Index("default_order", {1});
  // Index names ignore case, so "default_order" collides with the built-in one.
  EXPECT_EQ(CreateIndexDesc(list, &dup, t.fields, 0), errNameNotUnique);
  ASSERT_EQ(CreateIndexDesc(list, &byBoth, t.fields, 0), 0u);
  // The key length is the sum of the field lengths: 4 for the integer and 11 for the string,
  // without the indicator bytes.
  EXPECT_EQ(list.back().KeyLength, 15);
  EXPECT_EQ(FindIndex(list, "BYBOTH"), 2);
  EXPECT_TRUE(IndexHasField(list.back(), 2));
  EXPECT_FALSE(IndexHasField(list.back(), 3));
  DSIDXDesc outside = Index("Outside", {3});
  EXPECT_EQ(CreateIndexDesc(list, &outside, t.fields, 0), errBadOptParam);
  DSIDXDesc tooMany = Index("TooMany", {});
  // The count is set directly, since passing 17 keys through Index would write them all into
  // KeyFields. The check has to refuse the count before any key is read.
  tooMany.KeyCount = 17;
  EXPECT_EQ(CreateIndexDesc(list, &tooMany, t.fields, 0), errBadOptParam);

  auto unused = [](const DSIDXDesc&) { return false; };
  // The callback tells whether an index is in use. The built-in ones are refused even when it says
  // no, while a created index is kept only as long as it says yes.
  EXPECT_EQ(RemoveIndexDesc(list, "DEFAULT_ORDER", unused), errActiveIndex);
  EXPECT_EQ(RemoveIndexDesc(list, "changeindex", unused), errActiveIndex);
  EXPECT_EQ(RemoveIndexDesc(list, "Missing", unused), errNoSuchIndex);
  EXPECT_EQ(RemoveIndexDesc(list, "byboth", [](const DSIDXDesc&) { return true; }), errActiveIndex);
  EXPECT_EQ(RemoveIndexDesc(list, "byboth", unused), 0u);
  EXPECT_EQ(list.size(), 2u);
}

TEST(IndexDescriptors, NestedTableIndexesOrderByMasterFirst) {
  TwoFieldTable t;
  DSFLDDesc link = InitLinkFieldDesc();
  link.Length = 4;
  t.fields.push_back(link);
  DSIDXDescList list;
  InitBuiltInIndexes(list);
  DSIDXDesc d = Index("BySecond", {2});
  d.Descending[0] = -1;
  d.CompareModes[0] = MakeCompareMode(cmPadLeft, '0', 5);
  // The last argument is the number of the link field, here 3; the other tests pass 0 for a table
  // without a master. Because the link is missing from the keys, it is put in front.
  ASSERT_EQ(CreateIndexDesc(list, &d, t.fields, 3), 0u);
  const DSIDXDesc& made = list.back();
  EXPECT_EQ(made.KeyCount, 2);
  EXPECT_EQ(made.KeyFields[0], 3);
  EXPECT_EQ(made.KeyFields[1], 2);
  // The per-key settings must move along with their key. {2} with a descending first key becomes
  // {3, 2} with an ascending link and a descending second key; if they stayed in place, the link
  // would be reversed and the padding lost.
  EXPECT_EQ(made.Descending[0], 0);
  EXPECT_EQ(made.Descending[1], -1);
  EXPECT_EQ(made.CompareModes[1], MakeCompareMode(cmPadLeft, '0', 5));
  EXPECT_EQ(made.KeyLength, 15);
  // Already first: left as it is.
  DSIDXDesc first = Index("ByLink", {3, 1});
  ASSERT_EQ(CreateIndexDesc(list, &first, t.fields, 3), 0u);
  // Two keys remain, so the link field was not added a second time.
  EXPECT_EQ(list.back().KeyCount, 2);
}

TEST(IndexDescriptors, CompareRecords) {
  TwoFieldTable t;
  // Without an index: by record id.
  EXPECT_EQ(RecordCmp(t, nullptr, 0, t.Record(5, 9, "z"), t.Record(7, 1, "a")), -1);
  // Record ids compare unsigned: 0xFFFFFFFF is the largest id, not -1.
  EXPECT_EQ(RecordCmp(t, nullptr, 0, t.Record(0xFFFFFFFF, 0, ""), t.Record(1, 0, "")), 1);

  // A descending second key field orders (1, "b"), (1, "a"), (2, "c").
  DSIDXDesc index = Index("I", {1, 2});
  index.Descending[1] = -1;
  const std::string r1 = t.Record(1, 1, "b"), r2 = t.Record(2, 1, "a"), r3 = t.Record(3, 2, "c");
  EXPECT_EQ(RecordCmp(t, &index, 0, r1, r2), -1);
  EXPECT_EQ(RecordCmp(t, &index, 0, r2, r3), -1);
  EXPECT_EQ(RecordCmp(t, &index, 0, r1, r3), -1);
  // The first key field only.
  EXPECT_EQ(RecordCmp(t, &index, 1, r1, r2), 0);
  // A count larger than the number of key fields is limited to those present, so 5 gives the same
  // result as both keys.
  EXPECT_EQ(RecordCmp(t, &index, 5, r1, r2), -1);
  // A blank key sorts first (last when descending).
  EXPECT_EQ(RecordCmp(t, &index, 0, t.Record(4, 1, nullptr), r2), 1);
  DSIDXDesc ci = Index("CI", {2});
  ci.CaseInsensitive[0] = -1;
  // The result is 0 although the ids are 1 and 2: with an index, equal keys are not separated by
  // record id.
  EXPECT_EQ(RecordCmp(t, &ci, 0, t.Record(1, 0, "abc"), t.Record(2, 0, "ABC")), 0);
}
