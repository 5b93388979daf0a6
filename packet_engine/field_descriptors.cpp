#include "packet_engine/field_descriptors.h"

#include <algorithm>
#include <cstring>

#include "packet_engine/type_words.h"

void SetDescName(char (&slot)[32], std::string_view name) {
  std::memset(slot, 0, sizeof slot);
  std::memcpy(slot, name.data(), std::min<size_t>(name.size(), sizeof slot - 1));
}

std::string_view DescName(const char (&slot)[32]) {
  const void* nul = std::memchr(slot, 0, sizeof slot);
  return std::string_view(slot, nul ? static_cast<const char*>(nul) - slot : sizeof slot);
}

TDSDataPacketFldDesc FieldDescToColumnDesc(const DSFLDDesc& desc, int32_t owner, TAttrInfos& list) {
  const int32_t code = desc.iFldType;
  const uint32_t kind = WrittenKindOfTypeCode(code);
  const uint32_t units1 = static_cast<uint32_t>(desc.iUnits1);
  uint32_t typeWord = 0;
  int32_t width = 0;
  bool decimals = false;
  switch (code) {
    case fldZSTRING:
    case fldBYTES:
    case fldVARBYTES:
    case fldUNICODE:
      typeWord = MakeTypeWord(kind, desc.iUnits1 < 255 ? 1 : 2, dsVaryingFldType);
      width = desc.iUnits1;
      break;
    case fldBLOB:
      typeWord = MakeTypeWord(kind, 4, dsVaryingFldType);
      width = desc.iUnits1;
      break;
    case fldBCD: {
      uint32_t h = units1 / 2;
      typeWord = MakeTypeWord(kind, h + h % 2 + 2);
      width = desc.iUnits1;
      decimals = desc.iUnits2 != 0;
      break;
    }
    case fldFMTBCD:
      // Written with its precision and decimals, so that it reads back.
      typeWord = MakeTypeWord(kind, units1);
      width = desc.iUnits1;
      decimals = desc.iUnits2 != 0;
      break;
    case fldADT:
      typeWord = MakeTypeWord(kind, units1, dsCompositeType);
      break;
    case fldARRAY:
      typeWord = MakeTypeWord(kind, units1, dsCompositeType | dsCompArrayType);
      break;
    case fldREF:
    case fldTABLE:
      typeWord = MakeTypeWord(kind, units1 - 1, dsCompositeType | dsCompNestedType);
      break;
    default:
      typeWord = MakeTypeWord(kind, units1);
      break;
  }

  TDSDataPacketFldDesc column{};
  SetDescName(column.szFieldName, DescName(desc.szName));
  column.iFieldType = typeWord;
  column.iAttributes = static_cast<uint16_t>(desc.iFldAttr & 0xFFFF);

  if (decimals) AddAttrFromVariant(list, owner, "DECIMALS", true, true, Variant(desc.iUnits2));
  if (desc.bCalculated) AddAttrFromVariant(list, owner, "SERVER_CALC", true, true, Variant(true));
  if (width > 0) AddAttrFromVariant(list, owner, "WIDTH", true, true, Variant(width));
  std::string_view subtype = SubtypeName(desc.iFldSubType);
  if (!subtype.empty()) AddAttrFromVariant(list, owner, "SUBTYPE", true, true, Variant(std::string(subtype)));
  return column;
}

namespace {

// An integer column attribute; missing (or without an integer form) gives
// fallback, or 11521 when there is none.
int32_t IntegerAttr(const TAttrInfos& list, int32_t owner, std::string_view name, const int32_t* fallback) {
  Variant v = GetAttrVariant(list, name, owner, fallback == nullptr);
  if (VarIsEmpty(v)) return *fallback;
  if (!VarIsOrdinal(v)) throw ETNDBError(DBERR_BADOPTPARAM);
  int32_t n = v.AsInteger();
  if (n < 0) throw ETNDBError(DBERR_BADOPTPARAM);
  return n;
}

int32_t SubtypeAttr(const TAttrInfos& list, int32_t owner, int32_t code) {
  Variant v = GetAttrVariant(list, "SUBTYPE", owner, false);
  if (!VarIsStr(v)) return 0;
  return SubtypeFromText(code, v.AsString());
}

}  // namespace

DSFLDDesc ColumnDescToFieldDesc(const TDSDataPacketFldDesc& columnDesc, int32_t owner, const TAttrInfos& list) {
  DSFLDDesc desc{};
  SetDescName(desc.szName, DescName(columnDesc.szFieldName));
  desc.iFldAttr = columnDesc.iAttributes;
  if (FindAttrInfo(list, owner, "SERVER_CALC") >= 0) desc.bCalculated = -1;

  const uint32_t typeWord = columnDesc.iFieldType;
  const uint32_t size = SizeOfTypeWord(typeWord);
  int32_t code = TypeCodeOfKind(KindOfTypeWord(typeWord));
  static constexpr int32_t zero = 0;
  switch (code) {
    case fldUNKNOWN:
      throw ETNDBError(DBERR_NOTCAPABLE);
    case fldZSTRING:
    case fldUNICODE:
      desc.iFldSubType = SubtypeAttr(list, owner, code);
      desc.iUnits1 = IntegerAttr(list, owner, "WIDTH", nullptr);
      break;
    case fldBLOB:
      // Blob columns of no declared size are written without a WIDTH.
      desc.iFldSubType = SubtypeAttr(list, owner, code);
      desc.iUnits1 = IntegerAttr(list, owner, "WIDTH", &zero);
      break;
    case fldINT32:
      if (size == 2) code = fldINT16;
      if (size == 8) code = fldINT64;
      desc.iFldSubType = SubtypeAttr(list, owner, code);
      break;
    case fldUINT32:
      if (size == 2) code = fldUINT16;
      if (size == 8) code = fldUINT64;
      desc.iFldSubType = SubtypeAttr(list, owner, code);
      break;
    case fldFLOAT:
    case fldTABLE:
      desc.iFldSubType = SubtypeAttr(list, owner, code);
      break;
    case fldBCD:
    case fldFMTBCD: {
      // A decimal column's type word carries its precision; a BCD column
      // without decimals is written without DECIMALS.
      const int32_t precision = static_cast<int32_t>(size);
      desc.iUnits1 = IntegerAttr(list, owner, "WIDTH", code == fldFMTBCD ? &precision : nullptr);
      desc.iUnits2 = IntegerAttr(list, owner, "DECIMALS", &zero);
      break;
    }
    case fldDATE:
    case fldBOOL:
    case fldTIME:
    case fldTIMESTAMP:
      break;
    case fldADT:
    case fldARRAY:
      desc.iUnits1 = static_cast<int32_t>(size);
      break;
    default:
      throw ETNDBError(DBERR_NOTIMPLEMENTED);
  }
  desc.iFldType = code;
  return desc;
}

DSFLDDesc InitLinkFieldDesc() {
  DSFLDDesc desc{};
  SetDescName(desc.szName, "LINK_FIELD");
  desc.iFldType = fldUINT32;
  desc.iFldAttr = fldAttrLINK;
  return desc;
}

void AppendFieldDesc(DSFLDDescList& list, const DSFLDDesc& desc) { list.push_back(desc); }
