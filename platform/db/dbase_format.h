#pragma once
// The dBase III table file and its memo file, as bytes: the reader checks
// every length, count and memo block against the file before it trusts
// them, and the writer produces the same layout.
//
// Layout (all numbers little-endian):
//   header, 32 bytes: version (0x03, or 0x83 with a .dbt memo file); the
//     update date as year-1900, month, day; record count (4); header length
//     (2) = 32 + 32 * fields + 1; record length (2) = 1 + the field lengths;
//     16 reserved zeros; the index flag (0); the language driver (0xC9,
//     Windows-1251); 2 reserved zeros.
//   a 32-byte descriptor per field: the name (at most 10 characters, zero
//     padded to 11), the type letter, 4 reserved zeros, length, decimal
//     count, 14 reserved zeros; then 0x0D.
//   records: a deletion flag (' ' live, '*' deleted), then each field's text:
//     C left-aligned, space padded; N and F right-aligned with '.' as the
//     decimal point; L one of T F ?; D as YYYYMMDD; M the first memo block's
//     number, right-aligned in 10 characters (blank for none). A field of
//     spaces only is Null. 0x1A ends the file.
//   memo file: 512-byte blocks; block 0 holds the next free block number
//     (4 bytes) and zeros; a memo fills whole blocks from its first one and
//     ends with 0x1A 0x1A.
// The level-7 letters (+ @ B G I O) are refused with an error naming the
// letter: this form cannot hold them.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/types.h"
#include "platform/variant.h"

namespace dbase {

constexpr uint8_t kVersion = 0x03;
constexpr uint8_t kVersionWithMemo = 0x83;
constexpr uint8_t kLanguageDriver = 0xC9;  // Windows-1251
constexpr size_t kHeaderSize = 32;
constexpr size_t kDescriptorSize = 32;
constexpr size_t kMaxNameLength = 10;
constexpr uint8_t kHeaderEnd = 0x0D;
constexpr uint8_t kFileEnd = 0x1A;
constexpr size_t kMemoBlock = 512;
constexpr size_t kMemoRefLength = 10;
constexpr size_t kMaxRecordLength = 65535;

struct Field {
  std::string Name;
  char Type = 'C';  // C N F L D M
  int Length = 0;
  int Decimals = 0;
};

struct Record {
  bool Deleted = false;
  // One value per field: Null, a string (C, M), a double or an int64 (N and
  // F; int64 when there are no decimals), a Boolean (L), a date (D).
  std::vector<Variant> Values;
};

struct Table {
  uint8_t Year = 0, Month = 1, Day = 1;  // the update date as stored
  std::vector<Field> Fields;
  std::vector<Record> Records;
  bool HasMemo() const;
};

// The length a letter fixes (L 1, D 8, M 10), or 0 when the field gives it.
int FixedLength(char Type);
// Checks a field's letter, name and sizes; EDatabaseError names the fault.
void CheckField(const Field& F);

// Reads a table; Memo may be null when the file has no memo fields. Deleted
// records are kept with their flag when KeepDeleted, else skipped.
// EDatabaseError on any inconsistency.
Table Read(const std::string& Dbf, const std::string* Memo, bool KeepDeleted = false);

// Writes a table stamped with Date; Memo receives the memo file (empty when
// no field is a memo). A value that its field cannot hold raises
// EDatabaseError naming the field.
std::string Write(const Table& T, TDateTime Date, std::string& Memo);

}  // namespace dbase
