#pragma once
// The dBase table file and its memo file, as bytes, in two levels: level 3
// for the letters C N F L D M, level 7 for a table that holds any of the
// binary letters + @ I O or the binary memos B G (a table read in level 7
// stays in it when written back). The reader checks every length, count
// and memo block against the file before it trusts them, and the writer
// produces the same layout.
//
// Layout (all numbers little-endian unless said otherwise):
//   header: version (level 3: 0x03, or 0x83 with a .dbt memo file; level 7:
//     0x04, or 0x8C with one); the update date as year-1900, month, day;
//     record count (4); header length (2); record length (2) = 1 + the
//     field lengths; zeros up to the language driver at 29 (0xC9,
//     Windows-1251) and 2 more zeros. Level 3 ends there (32 bytes); level 7
//     adds 32 bytes for the driver's name and 4 reserved (68 bytes).
//   a descriptor per field. Level 3, 32 bytes: the name (at most 10
//     characters, zero padded to 11), the type letter, 4 zeros, length,
//     decimal count, 14 zeros. Level 7, 48 bytes: the name (at most 31
//     characters, zero padded to 32), the type letter, length, decimal
//     count, 5 zeros, the next autoincrement value (4), 4 zeros. Then 0x0D.
//     Header length = header + descriptors + 1.
//   records: a deletion flag (' ' live, '*' deleted), then each field:
//
//     | letter | length | stored as                                        |
//     |--------|--------|--------------------------------------------------|
//     | C      | 1..254 | text, left-aligned, space padded                 |
//     | N F    | 1..20  | number right-aligned, '.' as the decimal point   |
//     | L      | 1      | T F ? (also read: t f Y y N n)                   |
//     | D      | 8      | YYYYMMDD                                         |
//     | M B G  | 10     | the memo's first block, right-aligned digits     |
//     | I +    | 4      | 32-bit integer, big-endian, sign bit inverted    |
//     | O      | 8      | double, big-endian; sign bit set for a positive  |
//     |        |        | value, every bit inverted for a negative one     |
//     | @      | 8      | two 32-bit big-endian numbers: the Julian day of |
//     |        |        | the date and the milliseconds since midnight     |
//
//     A text field of spaces only is Null, and so is a binary field of zero
//     bytes (so I and + cannot hold -2147483648). A Null autoincrement
//     value is given the next value when it is written (TDbf gives it when
//     the row is posted); the descriptor keeps the value after the largest.
//   0x1A ends the file.
//   memo file: blocks of 512 bytes; block 0 holds the next free block
//     number (4 bytes) and, in level 7, the block size at 20 (2). A level 3
//     memo fills whole blocks from its first one and ends with 0x1A 0x1A; a
//     level 7 memo starts with FF FF 08 00 and its length plus 8 (4), so it
//     may hold any bytes. The reader takes either form in either level.
// M holds text, B and G bytes.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/types.h"
#include "platform/variant.h"

namespace dbase {

constexpr uint8_t kVersion = 0x03;
constexpr uint8_t kVersionWithMemo = 0x83;
constexpr uint8_t kVersion7 = 0x04;
constexpr uint8_t kVersion7WithMemo = 0x8C;
constexpr uint8_t kLanguageDriver = 0xC9;  // Windows-1251
constexpr size_t kHeaderSize = 32;
constexpr size_t kHeaderSize7 = 68;
constexpr size_t kDescriptorSize = 32;
constexpr size_t kDescriptorSize7 = 48;
constexpr size_t kMaxNameLength = 10;
constexpr size_t kMaxNameLength7 = 31;
constexpr uint8_t kHeaderEnd = 0x0D;
constexpr uint8_t kFileEnd = 0x1A;
constexpr size_t kMemoBlock = 512;
constexpr size_t kMemoRefLength = 10;
constexpr size_t kMaxRecordLength = 65535;

struct Field {
  std::string Name;
  char Type = 'C';  // C N F L D M, and in level 7 also + @ B G I O
  int Length = 0;
  int Decimals = 0;
  uint32_t NextAutoInc = 1;  // '+' only: the value the next new row takes
};

struct Record {
  bool Deleted = false;
  // One value per field: Null, a string (C, M, B, G), a double or an int64
  // (N and F; int64 when there are no decimals), an int32 (I +), a double
  // (O), a Boolean (L), a date (D), a date and time (@).
  std::vector<Variant> Values;
};

struct Table {
  int Level = 3;  // 3 or 7; Write raises it to 7 when a field needs it
  uint8_t Year = 0, Month = 1, Day = 1;  // the update date as stored
  std::vector<Field> Fields;
  std::vector<Record> Records;
  bool HasMemo() const;
};

// The length a letter fixes (L 1, D 8, M B G 10, I + 4, O @ 8), or 0 when
// the field gives it.
int FixedLength(char Type);
// The level a letter needs: 7 for + @ B G I O, else 3.
int LevelOf(char Type);
// Checks a field's letter, name and sizes for a table of Level (names of
// at most 10 characters in level 3, 31 in level 7; the level-7 letters
// refused in level 3); EDatabaseError names the fault.
void CheckField(const Field& F, int Level = 7);

// Reads a table; Memo may be null when the file has no memo fields. Deleted
// records are kept with their flag when KeepDeleted, else skipped.
// EDatabaseError on any inconsistency.
Table Read(const std::string& Dbf, const std::string* Memo, bool KeepDeleted = false);

// Writes a table stamped with Date, in its level or the one its fields
// need; Memo receives the memo file (empty when no field is a memo). A
// value that its field cannot hold raises EDatabaseError naming the field.
std::string Write(const Table& T, TDateTime Date, std::string& Memo);

}  // namespace dbase
