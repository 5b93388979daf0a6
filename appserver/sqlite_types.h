#pragma once
// How SQLite's values become packet values and back. Column types come from
// the declared type by a fixed mapping; a column without a declared type the
// mapping knows (an expression such as count(*)) takes its type from the
// storage class of its first value. Values are checked against their column:
// one that the column cannot hold is refused with EServerDataError, never
// cut or rounded beyond the column's own scale.
//
// Inside SQLite text is UTF-8; in packets and Variants it is Windows-1251.
// Dates, times and time stamps are stored as ISO text, decimals as exact
// text (SQLite may keep one as a number when that loses nothing).
#include <cstdint>
#include <string>
#include <string_view>

#include "packet_engine/field_descriptors.h"
#include "platform/exceptions.h"
#include "platform/variant.h"

struct sqlite3_stmt;

ZARVO_EXCEPTION(EServerDataError, Exception)

// One SQLite value.
struct TSqlValue {
  enum TKind : uint8_t { Null, Integer, Float, Text, Blob };
  TKind Kind = Null;
  int64_t Int = 0;
  double Real = 0;
  std::string Bytes;  // Text: UTF-8; Blob: raw bytes

  static TSqlValue OfInt(int64_t v);
  static TSqlValue OfReal(double v);
  static TSqlValue OfText(std::string utf8);
  static TSqlValue OfBlob(std::string bytes);
  bool IsNull() const { return Kind == Null; }
};

TSqlValue ReadSqlColumn(sqlite3_stmt* st, int column);
// The same into value, its buffer kept for the next row's.
void ReadSqlColumn(sqlite3_stmt* st, int column, TSqlValue& value);
// SQLite's result code.
int BindSqlValue(sqlite3_stmt* st, int index, const TSqlValue& value);

enum class TColumnKind : uint8_t {
  Int16, Int32, Int64, Boolean, Float, Bcd, Date, Time, DateTime, String, Memo, Blob
};

struct TColumnType {
  TColumnKind Kind = TColumnKind::String;
  int32_t Width = 0;      // String: bytes
  int32_t Precision = 0;  // Bcd: digits, 1..64
  int32_t Scale = 0;      // Bcd: fraction digits
  bool FixedChar = false;
};

// The mapping of declared types (case ignored):
//   smallint, tinyint, int2                 16-bit integer
//   int, integer, mediumint                 32-bit integer
//   bigint, int8                            64-bit integer
//   bit, bool, boolean                      Boolean
//   real, float, double [precision]         float
//   decimal(p,s), numeric(p,s), money       BCD (decimal without (p,s): 18,0; money: 19,4)
//   date / time / datetime, timestamp       date / time / time stamp
//   [n]varchar(n), [n]char(n), character [varying](n)   string of width n
//   text, ntext, clob, memo, varchar(max)   memo
//   blob, binary, varbinary, image          blob
// False for an empty declaration or one outside the mapping.
bool TypeFromDeclaration(std::string_view declared, TColumnType& type);
// The values of an untyped column at hand when its type must be fixed (the
// rows of the first packet): the storage class of the first that is not NULL
// gives the type; integers beyond 32 bits make it 64-bit, and texts get room
// for the longest of them (at least 255).
struct TValueSample {
  TSqlValue::TKind FirstKind = TSqlValue::Null;
  size_t LongestText = 0;
  bool BeyondInt32 = false;
  void Add(const TSqlValue& value);
};
TColumnType TypeFromSample(const TValueSample& sample);
// The SQL type a packet column is created with in a table of the server.
std::string SqlTypeName(const TColumnType& type);
// Whether SQLite keeps decimals of a column declared so as numbers (NUMERIC
// affinity), so that more than 15 significant digits would not survive.
bool DeclaredTypeKeepsNumbers(std::string_view declared);

// The engine descriptor of a column, and the type of a packet column back.
DSFLDDesc FieldDescOf(std::string_view name, const TColumnType& type);
// EServerDataError for a packet column the server cannot store.
TColumnType TypeFromFieldDesc(const DSFLDDesc& desc);

// The packet form of value (blobs and memos zlib-compressed); false for a
// NULL. EServerDataError when the column cannot hold the value.
bool EncodePacketValue(const TColumnType& type, const TSqlValue& value, std::string& bytes);
// The SQLite form of a packet value. EServerDataError for bytes that are no
// value of the column.
TSqlValue DecodePacketValue(const TColumnType& type, const void* data, size_t size);

// Values of parameters and of rows handed back as Variants.
TSqlValue VariantToSqlValue(const Variant& value);
Variant SqlValueToVariant(const TColumnType& type, const TSqlValue& value);
// An untyped value as a Variant (integers, doubles, strings, byte arrays).
Variant SqlValueToVariant(const TSqlValue& value);

// ISO text of dates and times as stored, and its reading back: "YYYY-MM-DD",
// "HH:MM:SS[.fff]", "YYYY-MM-DD HH:MM:SS[.fff]" ("T" accepted between).
std::string IsoDateTimeText(TDateTime value, TColumnKind kind);
bool TryParseIsoDateTime(std::string_view text, TColumnKind kind, TDateTime& value);
