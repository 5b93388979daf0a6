/*
 * Translates field descriptors to packet column descriptors and back. The 38-byte column holds
 * only a name, a type word and 16 attribute bits, so widths, decimals, subtypes and the calculated
 * mark travel beside it in an attribute list, keyed by owner. Both directions must therefore be
 * given the same owner number for a column, and the names and omission rules used when writing
 * must match the fallbacks used when reading.
 */
#include "packet_engine/field_descriptors.h"

#include <algorithm>
#include <cstring>

#include "packet_engine/type_words.h"

// Clearing the slot first supplies both the padding and the final NUL: a 40-character name keeps
// its first 31, and byte 32 stays 0. name must not point into slot itself, as it would be wiped
// before the copy.
void SetDescName(char (&slot)[32], std::string_view name) {
  std::memset(slot, 0, sizeof slot);
  std::memcpy(slot, name.data(), std::min<size_t>(name.size(), sizeof slot - 1));
}

// The view points into slot and lives no longer than it does. The search stops at 32 bytes, so a
// packet name without a NUL is not read past its end.
std::string_view DescName(const char (&slot)[32]) {
  const void* nul = std::memchr(slot, 0, sizeof slot);
  return std::string_view(slot, nul ? static_cast<const char*>(nul) - slot : sizeof slot);
}

TDSDataPacketFldDesc FieldDescToColumnDesc(const DSFLDDesc& desc, int32_t owner, TAttrInfos& list) {
  const int32_t code = desc.FieldType;
  const uint32_t kind = WrittenKindOfTypeCode(code);
  const uint32_t units1 = static_cast<uint32_t>(desc.Units1);
  uint32_t typeWord = 0;
  int32_t width = 0;
  bool decimals = false;
  switch (code) {
    case fcString:
    case fcBytes:
    case fcVarBytes:
    case fcWideString:
      // The size here is not the width: 254 gives 1 and 255 gives 2. The width itself goes out as
      // WIDTH.
      typeWord = MakeTypeWord(kind, desc.Units1 < 255 ? 1 : 2, twVarying);
      width = desc.Units1;
      break;
    case fcBlob:
      typeWord = MakeTypeWord(kind, 4, twVarying);
      width = desc.Units1;
      break;
    case fcBCD: {
      // Half the precision, rounded up to an even number, plus 2: 18 gives 9, then 10, then 12.
      // Precisions 18 to 21 all give 12, so the size cannot restore the precision and the reader
      // needs WIDTH.
      uint32_t h = units1 / 2;
      typeWord = MakeTypeWord(kind, h + h % 2 + 2);
      width = desc.Units1;
      decimals = desc.Units2 != 0;
      break;
    }
    case fcDecimal:
      // Written with its precision and decimals, so that it reads back.
      typeWord = MakeTypeWord(kind, units1);
      width = desc.Units1;
      decimals = desc.Units2 != 0;
      break;
    case fcADT:
      typeWord = MakeTypeWord(kind, units1, twComposite);
      break;
    case fcArray:
      typeWord = MakeTypeWord(kind, units1, twComposite | twCompositeArray);
      break;
    case fcReference:
    case fcNestedTable:
      // One less than Units1 is written. Units1 must be at least 1, because the subtraction is
      // unsigned and 0 would wrap round.
      typeWord = MakeTypeWord(kind, units1 - 1, twComposite | twCompositeNested);
      break;
    default:
      typeWord = MakeTypeWord(kind, units1);
      break;
  }

  TDSDataPacketFldDesc column{};
  SetDescName(column.Name, DescName(desc.Name));
  column.TypeWord = typeWord;
  column.Attributes = static_cast<uint16_t>(desc.Attributes & 0xFFFF);

  // DECIMALS is left out when it is 0, and the reader takes a missing one as 0.
  if (decimals) AddAttrFromVariant(list, owner, "DECIMALS", true, true, Variant(desc.Units2));
  if (desc.Calculated) AddAttrFromVariant(list, owner, "SERVER_CALC", true, true, Variant(true));
  if (width > 0) AddAttrFromVariant(list, owner, "WIDTH", true, true, Variant(width));
  std::string_view subtype = SubtypeName(desc.SubType);
  if (!subtype.empty()) AddAttrFromVariant(list, owner, "SUBTYPE", true, true, Variant(std::string(subtype)));
  return column;
}

namespace {

// An integer column attribute; missing (or without an integer form) gives
// fallback, or 11521 when there is none.
int32_t IntegerAttr(const TAttrInfos& list, int32_t owner, std::string_view name, const int32_t* fallback) {
  // Having no fallback makes the attribute mandatory. The next line dereferences fallback, so it
  // relies on this call not returning an empty value in that case.
  Variant v = GetAttrVariant(list, name, owner, fallback == nullptr);
  if (VarIsEmpty(v)) return *fallback;
  if (!VarIsOrdinal(v)) throw ETNDBError(errBadOptParam);
  int32_t n = v.AsInteger();
  // The results become widths and decimal counts, so a negative value is refused like one of the
  // wrong type.
  if (n < 0) throw ETNDBError(errBadOptParam);
  return n;
}

// A missing SUBTYPE, or one that is not text, gives 0 and no error. The text is looked up together
// with code, so callers must settle the final type code first.
int32_t SubtypeAttr(const TAttrInfos& list, int32_t owner, int32_t code) {
  Variant v = GetAttrVariant(list, "SUBTYPE", owner, false);
  if (!VarIsStr(v)) return 0;
  return SubtypeFromText(code, v.AsString());
}

}  // namespace

DSFLDDesc ColumnDescToFieldDesc(const TDSDataPacketFldDesc& columnDesc, int32_t owner, const TAttrInfos& list) {
  DSFLDDesc desc{};
  SetDescName(desc.Name, DescName(columnDesc.Name));
  desc.Attributes = columnDesc.Attributes;
  // Only the presence of SERVER_CALC counts; its value is not read.
  if (FindAttrInfo(list, owner, "SERVER_CALC") >= 0) desc.Calculated = -1;

  const uint32_t typeWord = columnDesc.TypeWord;
  const uint32_t size = SizeOfTypeWord(typeWord);
  int32_t code = TypeCodeOfKind(KindOfTypeWord(typeWord));
  static constexpr int32_t zero = 0;
  switch (code) {
    case fcUnknown:
      throw ETNDBError(errNotCapable);
    case fcString:
    case fcWideString:
      desc.SubType = SubtypeAttr(list, owner, code);
      desc.Units1 = IntegerAttr(list, owner, "WIDTH", nullptr);
      break;
    case fcBlob:
      // Blob columns of no declared size are written without a WIDTH.
      desc.SubType = SubtypeAttr(list, owner, code);
      desc.Units1 = IntegerAttr(list, owner, "WIDTH", &zero);
      break;
    case fcInt32:
      // Signed integers arrive as fcInt32 whatever their size, and the type word's size picks the
      // real code: 2 gives fcInt16, 8 gives fcInt64, any other stays fcInt32.
      if (size == 2) code = fcInt16;
      if (size == 8) code = fcInt64;
      desc.SubType = SubtypeAttr(list, owner, code);
      break;
    case fcUInt32:
      if (size == 2) code = fcUInt16;
      if (size == 8) code = fcUInt64;
      desc.SubType = SubtypeAttr(list, owner, code);
      break;
    case fcFloat:
    case fcNestedTable:
      desc.SubType = SubtypeAttr(list, owner, code);
      break;
    case fcBCD:
    case fcDecimal: {
      // A decimal column's type word carries its precision; a BCD column
      // without decimals is written without DECIMALS.
      const int32_t precision = static_cast<int32_t>(size);
      // For a decimal column WIDTH wins over the type word's size when both are there.
      desc.Units1 = IntegerAttr(list, owner, "WIDTH", code == fcDecimal ? &precision : nullptr);
      desc.Units2 = IntegerAttr(list, owner, "DECIMALS", &zero);
      break;
    }
    case fcDate:
    case fcBool:
    case fcTime:
    case fcTimestamp:
      break;
    case fcADT:
    case fcArray:
      desc.Units1 = static_cast<int32_t>(size);
      break;
    default:
      throw ETNDBError(errNotImplemented);
  }
  // Stored last because the integer cases may have changed code. The layout members stay 0 here.
  desc.FieldType = code;
  return desc;
}

// Units1 stays 0, just as for the integer columns that ColumnDescToFieldDesc reads, since the type
// code alone gives the size.
DSFLDDesc InitLinkFieldDesc() {
  DSFLDDesc desc{};
  SetDescName(desc.Name, "LINK_FIELD");
  desc.FieldType = fcUInt32;
  desc.Attributes = fldAttrLinkField;
  return desc;
}

void AppendFieldDesc(DSFLDDescList& list, const DSFLDDesc& desc) { list.push_back(desc); }
