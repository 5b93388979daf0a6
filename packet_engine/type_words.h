#pragma once
// The engine's vocabulary of column types: the type word that packet column
// descriptors and attributes carry, the packet kinds, the engine's own field
// type codes, the tables between them, the type names of XML data packets
// and the subtype names of the SUBTYPE attribute.
#include <cstdint>
#include <string>
#include <string_view>

// Type word: bits 0-15 size, 16-21 kind, then the flags below.
constexpr uint32_t dsSizeBitsMask = 0x0000FFFF;
constexpr uint32_t dsTypeBitsMask = 0x003F0000;
constexpr int dsTypeBitsShift = 16;
constexpr uint32_t dsVaryingFldType = 0x00400000;  // length-prefixed value
constexpr uint32_t dsArrayFldType = 0x00800000;    // attribute value: count, then elements
constexpr uint32_t dsCompositeType = 0x01000000;   // a column with child columns
constexpr uint32_t dsCompArrayType = 0x02000000;   // with dsCompositeType: an array column
constexpr uint32_t dsCompNestedType = 0x04000000;  // with dsCompositeType: nested table or reference
constexpr uint32_t dsIncInDelta = 0x80000000;      // attribute also carried in change packets

// Packet kinds (bits 16-21 of a type word).
enum : uint32_t {
  dsfldUNKNOWN = 0,
  dsfldINT = 1,
  dsfldUINT = 2,
  dsfldBOOL = 3,
  dsfldFLOATIEEE = 4,
  dsfldBCD = 5,
  dsfldDATE = 6,
  dsfldTIME = 7,
  dsfldTIMESTAMP = 8,
  dsfldZSTRING = 9,
  dsfldUNICODE = 10,
  dsfldBYTES = 11,
  dsfldADT = 12,
  dsfldARRAY = 13,
  dsfldEMBEDDEDTBL = 14,
  dsfldREF = 15,
  dsfldNONE = 16,
  dsfldSQLTIMESTAMP = 17,
  dsfldFMTBCD = 18,
};

// Engine field type codes (the type of a field descriptor).
enum : int32_t {
  fldUNKNOWN = 0,
  fldZSTRING = 1,
  fldDATE = 2,
  fldBLOB = 3,
  fldBOOL = 4,
  fldINT16 = 5,
  fldINT32 = 6,
  fldFLOAT = 7,
  fldBCD = 8,
  fldBYTES = 9,
  fldTIME = 10,
  fldTIMESTAMP = 11,
  fldUINT16 = 12,
  fldUINT32 = 13,
  fldFLOATIEEE = 14,
  fldVARBYTES = 15,
  fldLOCKINFO = 16,
  fldCURSOR = 17,
  fldINT64 = 18,
  fldUINT64 = 19,
  fldADT = 20,
  fldARRAY = 21,
  fldREF = 22,
  fldTABLE = 23,
  fldDATETIME = 24,
  fldFMTBCD = 25,
  fldUNICODE = 4103,
};

// Subtype codes.
enum : int32_t {
  fldstFIXED = 1,
  fldstMONEY = 21,
  fldstMEMO = 22,
  fldstBINARY = 23,
  fldstFMTMEMO = 24,
  fldstOLEOBJ = 25,
  fldstGRAPHIC = 26,
  fldstDBSOLEOBJ = 27,
  fldstTYPEDBINARY = 28,
  fldstAUTOINC = 29,
  fldstFIXEDCHAR = 31,
  fldstHMEMO = 33,
  fldstHBINARY = 36,
  fldstGUID = 38,
  fldstREFERENCE = 70,
};

// Bits 16-21 of a type word.
uint32_t KindOfTypeWord(uint32_t typeWord);
// Bits 0-15 of a type word.
uint32_t SizeOfTypeWord(uint32_t typeWord);
uint32_t MakeTypeWord(uint32_t kind, uint32_t size, uint32_t flags = 0);

// The engine type code that a column of this kind becomes when a packet is
// read (before the size rules of signed and unsigned integers); 0 for kinds
// without one (unknown, none, and the kinds above 18).
int32_t TypeCodeOfKind(uint32_t kind);
// The kind a column of this engine type code is written with; 0 when none.
uint32_t WrittenKindOfTypeCode(int32_t typeCode);
// The type's name in XML data packets; empty when it has none.
std::string_view XMLTypeName(int32_t typeCode);

// The name written in the SUBTYPE attribute for a subtype; empty when none
// is written (70, the reference subtype, is only ever read).
std::string_view SubtypeName(int32_t subtype);
// The subtype that a SUBTYPE text names for a field of typeCode
// (case-sensitive); 0 when the name is not listed for that type code.
int32_t SubtypeFromText(int32_t typeCode, std::string_view text);
