#pragma once
// The engine's vocabulary of column types: the type word that packet column
// descriptors and attributes carry, the packet kinds, the engine's own field
// type codes, the tables between them, the type names of XML data packets
// and the subtype names of the SUBTYPE attribute.
#include <cstdint>
#include <string>
#include <string_view>

// Type word: bits 0-15 size, 16-21 kind, then the flags below.
constexpr uint32_t twSizeMask = 0x0000FFFF;
constexpr uint32_t twKindMask = 0x003F0000;
constexpr int twKindShift = 16;
constexpr uint32_t twVarying = 0x00400000;          // length-prefixed value
constexpr uint32_t twArray = 0x00800000;            // attribute value: count, then elements
constexpr uint32_t twComposite = 0x01000000;        // a column with child columns
constexpr uint32_t twCompositeArray = 0x02000000;   // with twComposite: an array column
constexpr uint32_t twCompositeNested = 0x04000000;  // with twComposite: nested table or reference
constexpr uint32_t twIncludeInDelta = 0x80000000;   // attribute also carried in change packets

// Packet kinds (bits 16-21 of a type word).
enum : uint32_t {
  pkUnknown = 0,
  pkInt = 1,
  pkUInt = 2,
  pkBool = 3,
  pkFloat = 4,
  pkBCD = 5,
  pkDate = 6,
  pkTime = 7,
  pkTimestamp = 8,
  pkString = 9,
  pkWideString = 10,
  pkBytes = 11,
  pkADT = 12,
  pkArray = 13,
  pkNestedTable = 14,
  pkReference = 15,
  pkNone = 16,
  pkSecondTimestamp = 17,
  pkDecimal = 18,
};

// Engine field type codes (the type of a field descriptor).
enum : int32_t {
  fcUnknown = 0,
  fcString = 1,
  fcDate = 2,
  fcBlob = 3,
  fcBool = 4,
  fcInt16 = 5,
  fcInt32 = 6,
  fcFloat = 7,
  fcBCD = 8,
  fcBytes = 9,
  fcTime = 10,
  fcTimestamp = 11,
  fcUInt16 = 12,
  fcUInt32 = 13,
  fcFloatIEEE = 14,
  fcVarBytes = 15,
  fcLockInfo = 16,
  fcCursor = 17,
  fcInt64 = 18,
  fcUInt64 = 19,
  fcADT = 20,
  fcArray = 21,
  fcReference = 22,
  fcNestedTable = 23,
  fcSecondTimestamp = 24,
  fcDecimal = 25,
  fcWideString = 4103,
};

// Subtype codes.
enum : int32_t {
  stFixed = 1,
  stMoney = 21,
  stMemo = 22,
  stBinary = 23,
  stFormattedMemo = 24,
  stOle = 25,
  stGraphics = 26,
  stDBaseOle = 27,
  stTypedBinary = 28,
  stAutoinc = 29,
  stFixedChar = 31,
  stHMemo = 33,
  stHBinary = 36,
  stGuid = 38,
  stReference = 70,
};

// Bits 16-21 of a type word.
inline uint32_t KindOfTypeWord(uint32_t typeWord) { return (typeWord & twKindMask) >> twKindShift; }
// Bits 0-15 of a type word.
inline uint32_t SizeOfTypeWord(uint32_t typeWord) { return typeWord & twSizeMask; }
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
