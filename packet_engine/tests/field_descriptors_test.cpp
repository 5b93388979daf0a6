// Type words, kinds and codes, XML names, subtypes, and the conversion of
// field descriptors to packet column descriptors and back.
#include "packet_engine/field_descriptors.h"

#include <gtest/gtest.h>

#include <cstring>

#include "packet_engine/index_descriptors.h"
#include "packet_engine/type_words.h"

namespace {

// The descriptor starts zeroed, so whatever a test does not set, such as Calculated and
// Attributes, is 0.
DSFLDDesc Field(const char* name, int32_t type, int32_t units1 = 0, int32_t units2 = 0, int32_t subtype = 0) {
  DSFLDDesc d{};
  SetDescName(d.Name, name);
  d.FieldType = type;
  d.Units1 = units1;
  d.Units2 = units2;
  d.SubType = subtype;
  return d;
}

// Gives the type word alone; the attributes derived on the way are dropped with the local list.
uint32_t TypeWordOf(const DSFLDDesc& d) {
  TAttrInfos attrs;
  return FieldDescToColumnDesc(d, 1, attrs).TypeWord;
}

// The descriptor a column comes back as, through a list of its attributes.
DSFLDDesc RoundTrip(const DSFLDDesc& d) {
  TAttrInfos attrs;
  // The column number 3 ties the attributes to the column. Reading back must use the same number,
  // or WIDTH and the others would not be found.
  TDSDataPacketFldDesc column = FieldDescToColumnDesc(d, 3, attrs);
  return ColumnDescToFieldDesc(column, 3, attrs);
}

// Returns 0 when the column can be read, otherwise the code of the error raised. Without
// attributes given, the column has no WIDTH.
DSResult ReadError(uint32_t typeWord, const TAttrInfos& attrs = {}) {
  TDSDataPacketFldDesc column{};
  column.TypeWord = typeWord;
  try {
    ColumnDescToFieldDesc(column, 1, attrs);
    return 0;
  } catch (const ETNDBError& e) {
    return e.ErrorCode();
  }
}

}  // namespace

TEST(TypeWords, KindsAndCodes) {
  // The position in the list is the kind. Kinds 0 and 16 have no type code and give 0, as do those
  // from 19 up to 63.
  const int32_t kindCodes[] = {0, 6, 13, 4, 7, 8, 2, 10, 11, 1, 4103, 3, 20, 21, 23, 22, 0, 24, 25};
  for (uint32_t kind = 0; kind < std::size(kindCodes); ++kind) EXPECT_EQ(TypeCodeOfKind(kind), kindCodes[kind]) << kind;
  for (uint32_t kind = 19; kind < 64; ++kind) EXPECT_EQ(TypeCodeOfKind(kind), 0) << kind;
  // The kind lies in the low six bits of the high word: 0x8049 & 0x3F is 9. The remaining bits
  // there, 0x8040, are the varying and delta flags that MakeTypeWord adds below.
  EXPECT_EQ(KindOfTypeWord(0x80490002), 9u);
  EXPECT_EQ(SizeOfTypeWord(0x80490002), 2u);
  EXPECT_EQ(MakeTypeWord(9, 2, twVarying | twIncludeInDelta), 0x80490002u);

  struct Case {
    int32_t code;
    uint32_t kind;
    const char* xml;
  } cases[] = {{1, 9, "string"},    {2, 6, "date"},
               {3, 11, "bin.hex"},  {4, 3, "boolean"},
               {5, 1, "i2"},        {6, 1, "i4"},
               {7, 4, "r8"},        {8, 5, "fixed"},
               {9, 11, "bin.hex"},  {10, 7, "time"},
               {11, 8, "dateTime"}, {12, 1, "ui2"},
               {13, 1, "ui4"},      {14, 4, ""},
               {15, 11, "bin.hex"}, {16, 0, ""},
               {17, 0, ""},         {18, 1, "i8"},
               {19, 1, "ui8"},      {20, 12, ""},
               {21, 13, ""},        {22, 14, ""},
               {23, 14, "nested"},  {24, 17, "timestamp"},
               {25, 18, "decimal"}, {4103, 10, "string.uni"},
               {99, 0, ""}};
  // Writing is not the inverse of reading: several codes share a kind. Codes 5, 6, 12, 13, 18 and
  // 19 all give kind 1 and differ only in their XML names here, so the kind alone cannot restore
  // the code.
  for (const Case& c : cases) {
    EXPECT_EQ(WrittenKindOfTypeCode(c.code), c.kind) << c.code;
    EXPECT_EQ(XMLTypeName(c.code), c.xml) << c.code;
  }
}

TEST(TypeWords, Subtypes) {
  EXPECT_EQ(SubtypeName(1), "FixedChar");
  // Subtypes 1 and 31 are written with the same name, and reading that name gives 31, so 1 does
  // not survive a round trip.
  EXPECT_EQ(SubtypeName(31), "FixedChar");
  EXPECT_EQ(SubtypeName(29), "Autoinc");
  EXPECT_EQ(SubtypeName(70), "");  // the reference subtype is never written
  EXPECT_EQ(SubtypeName(0), "");
  EXPECT_EQ(SubtypeFromText(1, "FixedChar"), 31);
  // The type code selects which names are accepted, so the same text can be valid for one type and
  // give 0 for another.
  EXPECT_EQ(SubtypeFromText(4103, "Guid"), 38);
  EXPECT_EQ(SubtypeFromText(3, "Guid"), 0);  // not listed for blobs
  EXPECT_EQ(SubtypeFromText(3, "Text"), 22);
  EXPECT_EQ(SubtypeFromText(3, "text"), 0);  // case-sensitive
  EXPECT_EQ(SubtypeFromText(7, "Money"), 21);
  EXPECT_EQ(SubtypeFromText(6, "Autoinc"), 29);
  EXPECT_EQ(SubtypeFromText(23, "Reference"), 70);
  EXPECT_EQ(SubtypeFromText(0, ""), 0);
}

TEST(FieldDescriptors, TypeWordsOfFields) {
  // For strings the size part is the width of the length prefix, not the length: 254 characters
  // take a 1-byte prefix, 255 already take 2. The wide strings change over at the same count.
  struct Case {
    DSFLDDesc field;
    uint32_t typeWord;
  } cases[] = {
      {Field("S", 1, 254), 0x00490001},    {Field("S", 1, 255), 0x00490002},    {Field("W", 4103, 254), 0x004A0001},
      {Field("W", 4103, 255), 0x004A0002}, {Field("B", 9, 16), 0x004B0001},     {Field("M", 3, 0), 0x004B0004},
      {Field("P", 8, 32, 2), 0x00050012},  {Field("P", 8, 18), 0x0005000C},     {Field("P", 8, 10), 0x00050008},
      {Field("P", 8, 11), 0x00050008},     {Field("I", 6, 4), 0x00010004},      {Field("U", 12, 2), 0x00010002},
      {Field("D", 2, 4), 0x00060004},      {Field("A", 20, 3), 0x010C0003},     {Field("R", 21, 2), 0x030D0002},
      {Field("N", 23, 3), 0x050E0002},     {Field("F", 25, 20, 4), 0x00120014},
  };
  // The BCD sizes agree with half the precision rounded up, plus 2, rounded up to an even number:
  // 32 gives 18 (0x12), 18 gives 11 and so 12, while 10 and 11 both give 8. For the decimal type
  // the size part is the precision itself, 20 being 0x14.
  for (const Case& c : cases) EXPECT_EQ(TypeWordOf(c.field), c.typeWord) << c.field.Name << c.field.Units1;
}

TEST(FieldDescriptors, DerivedColumnAttributes) {
  DSFLDDesc d = Field("PRICE", 8, 10, 2, 0);
  d.Calculated = -1;
  // Has a bit above the low 16, which the 16-bit column attributes cannot hold; 4 is what remains.
  d.Attributes = 0x10004;
  TAttrInfos attrs;
  // The old width is 99 (0x63). The conversion puts 10 in its place, so WIDTH stays first and the
  // list ends with three entries instead of four.
  AppendAttrInfo(attrs, 2, "WIDTH", "\x63\0\0\0", 4, 0x80010004);  // replaced in place
  TDSDataPacketFldDesc column = FieldDescToColumnDesc(d, 2, attrs);
  EXPECT_STREQ(column.Name, "PRICE");
  EXPECT_EQ(column.Attributes, 4);
  ASSERT_EQ(attrs.size(), 3u);
  EXPECT_EQ(attrs[0].Name, "WIDTH");
  EXPECT_EQ(attrs[0].Value, std::string("\x0A\0\0\0", 4));
  EXPECT_EQ(attrs[1].Name, "DECIMALS");
  EXPECT_EQ(attrs[1].Type, 0x80010004u);
  EXPECT_EQ(attrs[2].Name, "SERVER_CALC");
  EXPECT_EQ(attrs[2].Type, 0x80030002u);

  TAttrInfos fixed;
  FieldDescToColumnDesc(Field("C", 1, 5, 0, 1), 1, fixed);
  ASSERT_EQ(fixed.size(), 2u);
  EXPECT_EQ(fixed[1].Name, "SUBTYPE");
  // A text value carries its own 2-byte length, low byte first, which counts the closing NUL: 9
  // characters plus 1 make 10 (0x0A), and with the prefix the value has 12 bytes.
  EXPECT_EQ(fixed[1].Value, std::string("\x0A\0FixedChar\0", 12));
}

TEST(FieldDescriptors, ColumnsComeBackAsTheReadTablesSay) {
  // The last four numbers are what a reader gets back, which may differ from what was written.
  // Fixed-size types return 0 in Units1 because their size is in the type word, and signed and
  // unsigned integers of one size share a type word, so the sign is lost.
  struct Case {
    DSFLDDesc field;
    int32_t code, subtype, units1, units2;
  } cases[] = {
      {Field("S", 1, 20, 0, 1), 1, 31, 20, 0},  // FixedChar reads back as 31
      {Field("U", 12, 2), 5, 0, 0, 0},          // unsigned 16-bit comes back signed
      {Field("U", 13, 4), 6, 0, 0, 0},         {Field("L", 18, 8), 18, 0, 0, 0},
      {Field("L", 19, 8), 18, 0, 0, 0},        {Field("B", 9, 16), 3, 0, 16, 0},  // bytes come back as blobs
      {Field("M", 3, 0, 0, 22), 3, 22, 0, 0},                                     // a blob without a size has no WIDTH
      {Field("A", 6, 4, 0, 29), 6, 29, 0, 0},  {Field("F", 7, 8, 0, 21), 7, 21, 0, 0},
      {Field("P", 8, 12, 3), 8, 0, 12, 3},     {Field("P", 8, 10, 0), 8, 0, 10, 0},  // no DECIMALS written for scale 0
      {Field("D", 25, 20, 4), 25, 0, 20, 4},   {Field("W", 4103, 30), 4103, 0, 30, 0},
      {Field("T", 11, 8), 11, 0, 0, 0},        {Field("Q", 20, 3), 20, 0, 3, 0},
      {Field("R", 21, 2), 21, 0, 2, 0},
  };
  for (const Case& c : cases) {
    DSFLDDesc back = RoundTrip(c.field);
    EXPECT_EQ(back.FieldType, c.code) << c.field.Name << c.field.FieldType;
    EXPECT_EQ(back.SubType, c.subtype) << c.field.Name << c.field.FieldType;
    EXPECT_EQ(back.Units1, c.units1) << c.field.Name << c.field.FieldType;
    EXPECT_EQ(back.Units2, c.units2) << c.field.Name << c.field.FieldType;
  }
  // Checked apart from the table because the flag has to come back as exactly -1, not merely as
  // non-zero.
  DSFLDDesc calc = Field("C", 6, 4);
  calc.Calculated = -1;
  EXPECT_EQ(RoundTrip(calc).Calculated, -1);
}

TEST(FieldDescriptors, ColumnsThatCannotBeRead) {
  // Two kinds of refusal are told apart. Kinds without a type code, as here, are not capable;
  // kinds 15 and 17 do have codes (22 and 24) but reading them is not implemented.
  EXPECT_EQ(ReadError(0x00000004), errNotCapable);       // kind 0
  EXPECT_EQ(ReadError(0x00100004), errNotCapable);       // kind 16
  EXPECT_EQ(ReadError(0x00130004), errNotCapable);       // kind 19
  EXPECT_EQ(ReadError(0x003F0004), errNotCapable);       // kind 63
  EXPECT_EQ(ReadError(0x050F0001), errNotImplemented);   // reference
  EXPECT_EQ(ReadError(0x00110008), errNotImplemented);   // second timestamp kind
  EXPECT_EQ(ReadError(0x00490001), errOptParamMissing);  // string without WIDTH
  EXPECT_EQ(ReadError(0x004A0001), errOptParamMissing);
  EXPECT_EQ(ReadError(0x00050008), errOptParamMissing);  // BCD without WIDTH
  // A decimal column without WIDTH takes its precision from the size bits.
  EXPECT_EQ(ReadError(0x00120014), 0u);
  TAttrInfos bad;
  // A WIDTH that is present but is not a number gives a different error from a missing one; a
  // negative number is refused in the same way below.
  AddAttrFromVariant(bad, 1, "WIDTH", false, true, Variant(std::string("wide")));
  EXPECT_EQ(ReadError(0x00490001, bad), errBadOptParam);
  TAttrInfos negative;
  AddAttrFromVariant(negative, 1, "WIDTH", false, true, Variant(-5));
  EXPECT_EQ(ReadError(0x00490001, negative), errBadOptParam);
}

TEST(FieldDescriptors, NamesAndSmallHelpers) {
  DSFLDDesc d{};
  // The name field has 32 bytes, and a longer name is cut to 31 characters so that the closing NUL
  // still fits.
  SetDescName(d.Name, std::string(40, 'N'));
  EXPECT_EQ(DescName(d.Name), std::string(31, 'N'));
  TDSDataPacketFldDesc column{};
  // A column name that fills the whole field has no NUL. DescName must stop at the end of the
  // field and return all 32 characters, where a plain C string read would run on into the next
  // members.
  std::memset(column.Name, 'C', 32);
  EXPECT_EQ(DescName(column.Name).size(), 32u);

  // The link field is described as type code 13, an unsigned 32-bit integer, and carries no units.
  DSFLDDesc link = InitLinkFieldDesc();
  EXPECT_STREQ(link.Name, "LINK_FIELD");
  EXPECT_EQ(link.FieldType, 13);
  EXPECT_EQ(link.Attributes, 8);
  EXPECT_EQ(link.Units1, 0);
  DSFLDDescList list;
  AppendFieldDesc(list, link);
  EXPECT_EQ(list.size(), 1u);

  EXPECT_TRUE(IsBuiltInIndexName("default_order"));
  EXPECT_TRUE(IsBuiltInIndexName("ChangeIndex"));
  EXPECT_FALSE(IsBuiltInIndexName("PRIMARY_KEY"));
}
