#include "packet_engine/type_words.h"

#include <algorithm>

uint32_t KindOfTypeWord(uint32_t typeWord) { return (typeWord & dsTypeBitsMask) >> dsTypeBitsShift; }

uint32_t SizeOfTypeWord(uint32_t typeWord) { return typeWord & dsSizeBitsMask; }

uint32_t MakeTypeWord(uint32_t kind, uint32_t size, uint32_t flags) {
  return ((kind << dsTypeBitsShift) & dsTypeBitsMask) | (size & dsSizeBitsMask) | flags;
}

int32_t TypeCodeOfKind(uint32_t kind) {
  static constexpr int32_t codes[] = {
      fldUNKNOWN, fldINT32, fldUINT32, fldBOOL, fldFLOAT, fldBCD,  fldDATE,
      fldTIME,    fldTIMESTAMP, fldZSTRING, fldUNICODE, fldBLOB, fldADT, fldARRAY,
      fldTABLE,   fldREF,   fldUNKNOWN, fldDATETIME, fldFMTBCD,
  };
  return kind < std::size(codes) ? codes[kind] : fldUNKNOWN;
}

namespace {

struct TypeCodeInfo {
  int32_t code;
  uint32_t kind;
  std::string_view xmlName;
};

constexpr TypeCodeInfo kTypeCodes[] = {
    {fldZSTRING, dsfldZSTRING, "string"},
    {fldDATE, dsfldDATE, "date"},
    {fldBLOB, dsfldBYTES, "bin.hex"},
    {fldBOOL, dsfldBOOL, "boolean"},
    {fldINT16, dsfldINT, "i2"},
    {fldINT32, dsfldINT, "i4"},
    {fldFLOAT, dsfldFLOATIEEE, "r8"},
    {fldBCD, dsfldBCD, "fixed"},
    {fldBYTES, dsfldBYTES, "bin.hex"},
    {fldTIME, dsfldTIME, "time"},
    {fldTIMESTAMP, dsfldTIMESTAMP, "dateTime"},
    {fldUINT16, dsfldINT, "ui2"},
    {fldUINT32, dsfldINT, "ui4"},
    {fldFLOATIEEE, dsfldFLOATIEEE, ""},
    {fldVARBYTES, dsfldBYTES, "bin.hex"},
    {fldLOCKINFO, dsfldUNKNOWN, ""},
    {fldCURSOR, dsfldUNKNOWN, ""},
    {fldINT64, dsfldINT, "i8"},
    {fldUINT64, dsfldINT, "ui8"},
    {fldADT, dsfldADT, ""},
    {fldARRAY, dsfldARRAY, ""},
    {fldREF, dsfldEMBEDDEDTBL, ""},
    {fldTABLE, dsfldEMBEDDEDTBL, "nested"},
    {fldDATETIME, dsfldSQLTIMESTAMP, "timestamp"},
    {fldFMTBCD, dsfldFMTBCD, "decimal"},
    {fldUNICODE, dsfldUNICODE, "string.uni"},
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
    {fldstFIXED, "FixedChar", true, {}},  // written only; the name reads back as 31
    {fldstMONEY, "Money", true, {fldFLOAT}},
    {fldstMEMO, "Text", true, {fldBLOB}},
    {fldstBINARY, "Binary", true, {fldBLOB}},
    {fldstFMTMEMO, "Formatted", true, {fldBLOB}},
    {fldstOLEOBJ, "Ole", true, {fldBLOB}},
    {fldstGRAPHIC, "Graphics", true, {fldBLOB}},
    {fldstDBSOLEOBJ, "dBASEOle", true, {fldBLOB}},
    {fldstTYPEDBINARY, "TypedBinary", true, {fldBLOB}},
    {fldstAUTOINC, "Autoinc", true, {fldINT32}},
    {fldstFIXEDCHAR, "FixedChar", true, {fldZSTRING, fldBLOB, fldBYTES, fldVARBYTES, fldUNICODE}},
    {fldstHMEMO, "HMemo", true, {fldBLOB}},
    {fldstHBINARY, "HBinary", true, {fldBLOB}},
    {fldstGUID, "Guid", true, {fldZSTRING, fldBYTES, fldVARBYTES, fldUNICODE}},
    {fldstREFERENCE, "Reference", false, {fldTABLE}},
};

}  // namespace

uint32_t WrittenKindOfTypeCode(int32_t typeCode) {
  const TypeCodeInfo* info = FindTypeCode(typeCode);
  return info ? info->kind : dsfldUNKNOWN;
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
    if (std::find(std::begin(info.readFor), std::end(info.readFor), typeCode) != std::end(info.readFor) &&
        typeCode != 0)
      return info.code;
  }
  return 0;
}
