/*
 * Packs type words and translates between packet kinds, engine type codes, XML type names and
 * subtype names. Reading goes from kind to code through an array indexed by kind; writing goes
 * from code to kind and XML name through one lookup table. The two directions are not inverses,
 * since several codes share a kind: fcInt16 is written as pkInt, which reads as fcInt32. All
 * lookups use constant tables, so calls need no order.
 */
#include "packet_engine/type_words.h"

#include <algorithm>

// Kind and size are cut to their bit fields, but flags go in unmasked, so a flag below bit 22
// would change the kind or the size. Kind 1 with size 4 gives 0x00010004.
uint32_t MakeTypeWord(uint32_t kind, uint32_t size, uint32_t flags) {
  return ((kind << twKindShift) & twKindMask) | (size & twSizeMask) | flags;
}

int32_t TypeCodeOfKind(uint32_t kind) {
  // The position is the kind's number, so the order must follow the pk constants; the fcUnknown at
  // 16 stands for pkNone and keeps 17 and 18 in place.
  static constexpr int32_t codes[] = {
      fcUnknown,     fcInt32,     fcUInt32,  fcBool,         fcFloat,   fcBCD, fcDate,
      fcTime,        fcTimestamp, fcString,  fcWideString,   fcBlob,    fcADT, fcArray,
      fcNestedTable, fcReference, fcUnknown, fcSecondTimestamp, fcDecimal,
  };
  return kind < std::size(codes) ? codes[kind] : fcUnknown;
}

namespace {

struct TypeCodeInfo {
  int32_t code;
  uint32_t kind;
  std::string_view xmlName;
};

constexpr TypeCodeInfo kTypeCodes[] = {
    {fcString, pkString, "string"},
    {fcDate, pkDate, "date"},
    {fcBlob, pkBytes, "bin.hex"},
    {fcBool, pkBool, "boolean"},
    {fcInt16, pkInt, "i2"},
    {fcInt32, pkInt, "i4"},
    {fcFloat, pkFloat, "r8"},
    {fcBCD, pkBCD, "fixed"},
    {fcBytes, pkBytes, "bin.hex"},
    {fcTime, pkTime, "time"},
    {fcTimestamp, pkTimestamp, "dateTime"},
    {fcUInt16, pkInt, "ui2"},
    {fcUInt32, pkInt, "ui4"},
    {fcFloatIEEE, pkFloat, ""},
    {fcVarBytes, pkBytes, "bin.hex"},
    {fcLockInfo, pkUnknown, ""},
    {fcCursor, pkUnknown, ""},
    {fcInt64, pkInt, "i8"},
    {fcUInt64, pkInt, "ui8"},
    {fcADT, pkADT, ""},
    {fcArray, pkArray, ""},
    {fcReference, pkNestedTable, ""},
    {fcNestedTable, pkNestedTable, "nested"},
    {fcSecondTimestamp, pkSecondTimestamp, "timestamp"},
    {fcDecimal, pkDecimal, "decimal"},
    {fcWideString, pkWideString, "string.uni"},
};

const TypeCodeInfo* FindTypeCode(int32_t code) {
  for (const auto& info : kTypeCodes)
    if (info.code == code) return &info;
  return nullptr;
}

struct SubtypeInfo {
  int32_t code;
  std::string_view name;
  bool written;  // the name is written for this code
  // Type codes for which the name is recognised on reading.
  int32_t readFor[5];
};

constexpr SubtypeInfo kSubtypes[] = {
    {stFixed, "FixedChar", true, {}},  // written only; the name reads back as 31
    {stMoney, "Money", true, {fcFloat}},
    {stMemo, "Text", true, {fcBlob}},
    {stBinary, "Binary", true, {fcBlob}},
    {stFormattedMemo, "Formatted", true, {fcBlob}},
    {stOle, "Ole", true, {fcBlob}},
    {stGraphics, "Graphics", true, {fcBlob}},
    {stDBaseOle, "dBASEOle", true, {fcBlob}},
    {stTypedBinary, "TypedBinary", true, {fcBlob}},
    {stAutoinc, "Autoinc", true, {fcInt32}},
    {stFixedChar, "FixedChar", true, {fcString, fcBlob, fcBytes, fcVarBytes, fcWideString}},
    {stHMemo, "HMemo", true, {fcBlob}},
    {stHBinary, "HBinary", true, {fcBlob}},
    {stGuid, "Guid", true, {fcString, fcBytes, fcVarBytes, fcWideString}},
    {stReference, "Reference", false, {fcNestedTable}},
};

}  // namespace

uint32_t WrittenKindOfTypeCode(int32_t typeCode) {
  const TypeCodeInfo* info = FindTypeCode(typeCode);
  return info ? info->kind : pkUnknown;
}

std::string_view XMLTypeName(int32_t typeCode) {
  const TypeCodeInfo* info = FindTypeCode(typeCode);
  return info ? info->xmlName : std::string_view();
}

std::string_view SubtypeName(int32_t subtype) {
  for (const auto& info : kSubtypes)
    if (info.code == subtype && info.written) return info.name;
  return {};
}

int32_t SubtypeFromText(int32_t typeCode, std::string_view text) {
  for (const auto& info : kSubtypes) {
    if (info.name != text) continue;
    // Unused places of readFor hold 0, so the typeCode test keeps code 0 from matching them. A row
    // that fails does not end the search: FixedChar for fcString passes over the stFixed row and
    // returns 31.
    if (std::find(std::begin(info.readFor), std::end(info.readFor), typeCode) != std::end(info.readFor) &&
        typeCode != 0)
      return info.code;
  }
  return 0;
}
