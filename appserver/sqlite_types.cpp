/*
 * Carries values and column types between three forms: SQLite's storage classes, the field
 * descriptors and bytes of data packets, and Variants. A column's type comes from its declaration,
 * from a sample of its values or from a packet descriptor, and that type then steers how each
 * value is encoded, decoded or turned into a Variant. TSqlValue is the common middle: text in it
 * is UTF-8, while packets and string Variants use the ANSI page. Decimals and dates from packets
 * become text, so that no digit is lost. A value that does not fit its column raises
 * EServerDataError instead of being cut or wrapped.
 */
#include "appserver/sqlite_types.h"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "packet_engine/blob_codec.h"
#include "packet_engine/packet_variant.h"
#include "packet_engine/type_words.h"
#include "platform/bcd.h"
#include "platform/date_time.h"
#include "platform/number_format.h"
#include "platform/strfunc.h"
#include "platform/text.h"

TSqlValue TSqlValue::OfInt(int64_t v) {
  TSqlValue r;
  r.Kind = Integer;
  r.Int = v;
  return r;
}

TSqlValue TSqlValue::OfReal(double v) {
  TSqlValue r;
  r.Kind = Float;
  r.Real = v;
  return r;
}

TSqlValue TSqlValue::OfText(std::string utf8) {
  TSqlValue r;
  r.Kind = Text;
  r.Bytes = std::move(utf8);
  return r;
}

TSqlValue TSqlValue::OfBlob(std::string bytes) {
  TSqlValue r;
  r.Kind = Blob;
  r.Bytes = std::move(bytes);
  return r;
}

TSqlValue ReadSqlColumn(sqlite3_stmt* st, int column) {
  switch (sqlite3_column_type(st, column)) {
    case SQLITE_INTEGER:
      return TSqlValue::OfInt(sqlite3_column_int64(st, column));
    case SQLITE_FLOAT:
      return TSqlValue::OfReal(sqlite3_column_double(st, column));
    case SQLITE_TEXT: {
      auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, column));
      // The pointer is fetched before the size, since the conversion to UTF-8 can change the size.
      // A null pointer is replaced because std::string must not be built from one.
      return TSqlValue::OfText(std::string(p ? p : "", size_t(sqlite3_column_bytes(st, column))));
    }
    case SQLITE_BLOB: {
      auto* p = static_cast<const char*>(sqlite3_column_blob(st, column));
      // SQLite returns a null pointer for a blob of zero length, which becomes an empty blob here
      // and not a NULL.
      return TSqlValue::OfBlob(std::string(p ? p : "", size_t(sqlite3_column_bytes(st, column))));
    }
    default:
      return TSqlValue();
  }
}

void ReadSqlColumn(sqlite3_stmt* st, int column, TSqlValue& value) {
  // Every cell of a listing passes here: the column's value is taken once
  // and read as it is (the statement's connection is used by one thread at
  // a time), not through a column call per part, each of which locks the
  // connection and checks for a failed allocation.
  sqlite3_value* v = sqlite3_column_value(st, column);
  // The caller's value is used again for cell after cell, so the numbers of the cell before are
  // wiped. Bytes is cleared or assigned in each branch, which lets it keep its memory.
  value.Int = 0;
  value.Real = 0;
  switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
      value.Kind = TSqlValue::Integer;
      value.Int = sqlite3_value_int64(v);
      value.Bytes.clear();
      return;
    case SQLITE_FLOAT:
      value.Kind = TSqlValue::Float;
      value.Real = sqlite3_value_double(v);
      value.Bytes.clear();
      return;
    case SQLITE_TEXT: {
      value.Kind = TSqlValue::Text;
      auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
      value.Bytes.assign(p ? p : "", size_t(sqlite3_value_bytes(v)));
      return;
    }
    case SQLITE_BLOB: {
      value.Kind = TSqlValue::Blob;
      auto* p = static_cast<const char*>(sqlite3_value_blob(v));
      value.Bytes.assign(p ? p : "", size_t(sqlite3_value_bytes(v)));
      return;
    }
    default:
      value.Kind = TSqlValue::Null;
      value.Bytes.clear();
  }
}

// Gives back SQLite's result code for the caller to check. Parameter indexes start at 1. Text and
// blobs are bound with SQLITE_TRANSIENT, so SQLite makes its own copy and the value may go away
// before the statement runs.
int BindSqlValue(sqlite3_stmt* st, int index, const TSqlValue& value) {
  switch (value.Kind) {
    case TSqlValue::Integer:
      return sqlite3_bind_int64(st, index, value.Int);
    case TSqlValue::Float:
      return sqlite3_bind_double(st, index, value.Real);
    case TSqlValue::Text:
      return sqlite3_bind_text64(st, index, value.Bytes.data(), value.Bytes.size(), SQLITE_TRANSIENT,
                                 SQLITE_UTF8);
    case TSqlValue::Blob:
      return sqlite3_bind_blob64(st, index, value.Bytes.data(), value.Bytes.size(), SQLITE_TRANSIENT);
    default:
      return sqlite3_bind_null(st, index);
  }
}

// ---------------------------------------------------------------------------
// Declared types

namespace {

// Touches only A to Z and does not depend on the locale; other bytes, UTF-8 sequences included,
// stay as they are.
std::string LowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

std::vector<std::string> Words(std::string_view s) {
  std::vector<std::string> out;
  std::string w;
  for (char c : s) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      if (!w.empty()) out.push_back(std::move(w));
      // A moved-from string has no promised content, so it is cleared before it collects the next
      // word.
      w.clear();
    } else {
      w += c;
    }
  }
  if (!w.empty()) out.push_back(std::move(w));
  return out;
}

bool ParseNumberArg(std::string_view s, int32_t& n) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return TryReadDecimal(s, n);
}

bool IsOneOf(const std::string& name, std::initializer_list<const char*> names) {
  for (const char* n : names)
    if (name == n) return true;
  return false;
}

constexpr int32_t kLongestString = 8000;  // wider strings are memos

}  // namespace

// Splits a declaration into a name and the arguments in brackets, then maps the name to a kind.
// "VARCHAR(40)" gives the name "varchar" and the number 40, hence a String of width 40. On false
// the caller's type is left untouched, because the result is assigned only at the end.
bool TypeFromDeclaration(std::string_view declared, TColumnType& type) {
  std::string decl = LowerAscii(declared);
  std::string args;
  bool hasArgs = false;
  size_t open = decl.find('(');
  if (open != std::string::npos) {
    size_t close = decl.find(')', open);
    if (close == std::string::npos) return false;
    args = decl.substr(open + 1, close - open - 1);
    hasArgs = true;
    // Everything from the bracket on is dropped, so words after the closing bracket have no
    // influence on the type.
    decl.erase(open);
  }
  std::vector<std::string> words = Words(decl);
  if (words.empty()) return false;
  std::string name;
  // Joining the words with one blank makes "double   precision" equal to the listed "double
  // precision".
  for (const std::string& w : words) name += (name.empty() ? "" : " ") + w;

  std::vector<int32_t> numbers;
  bool maxArg = false;
  if (hasArgs) {
    size_t start = 0;
    for (;;) {
      size_t comma = args.find(',', start);
      std::string_view part(args.data() + start,
                            (comma == std::string::npos ? args.size() : comma) - start);
      int32_t n = 0;
      if (ParseNumberArg(part, n)) {
        numbers.push_back(n);
      } else if (Trim(std::string(part)) == "max") {
        maxArg = true;
      } else {
        // One argument that is neither a number nor "max" makes the whole declaration unknown, as
        // in "varchar(20 char)".
        return false;
      }
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }

  TColumnType t;
  // A decimal may be declared together with a word that gives the column
  // text affinity ("text decimal(30,10)"), so that SQLite keeps every digit.
  bool isDecimal = std::find_if(words.begin(), words.end(), [](const std::string& w) {
                     return w == "decimal" || w == "numeric";
                   }) != words.end();
  // Tested before the names, since "text decimal" as a whole is in none of the lists. "text
  // decimal(30,10)" gives precision 30 and scale 10, and a bare "decimal" gives 18 and 0.
  if (isDecimal) {
    t.Kind = TColumnKind::Bcd;
    t.Precision = numbers.size() >= 1 ? numbers[0] : 18;
    t.Scale = numbers.size() >= 2 ? numbers[1] : 0;
    if (numbers.size() > 2 || t.Precision < 1 || t.Precision > MaxFMTBcdDigits || t.Scale < 0 ||
        t.Scale > t.Precision)
      return false;
  } else if (name == "money" || name == "smallmoney") {
    t.Kind = TColumnKind::Bcd;
    t.Precision = name == "money" ? 19 : 10;
    t.Scale = 4;
  } else if (IsOneOf(name, {"smallint", "tinyint", "int2"})) {
    t.Kind = TColumnKind::Int16;
  } else if (IsOneOf(name, {"int", "integer", "mediumint", "int4"})) {
    // The integer branches do not look at the arguments, so "int(11)" is a plain Int32.
    t.Kind = TColumnKind::Int32;
  } else if (IsOneOf(name, {"bigint", "int8"})) {
    t.Kind = TColumnKind::Int64;
  } else if (IsOneOf(name, {"bit", "bool", "boolean"})) {
    t.Kind = TColumnKind::Boolean;
  } else if (IsOneOf(name, {"real", "float", "double", "double precision", "float4", "float8"})) {
    t.Kind = TColumnKind::Float;
  } else if (name == "date") {
    t.Kind = TColumnKind::Date;
  } else if (name == "time") {
    t.Kind = TColumnKind::Time;
  } else if (IsOneOf(name, {"datetime", "timestamp", "datetime2", "smalldatetime"})) {
    t.Kind = TColumnKind::DateTime;
  } else if (IsOneOf(name, {"varchar", "nvarchar", "varchar2", "nvarchar2", "character varying",
                            "char varying", "char", "nchar", "character"})) {
    bool fixed = IsOneOf(name, {"char", "nchar", "character"});
    // "max" wins over the width rules. Otherwise a width of 8000 still makes a String and 8001
    // makes a Memo, while zero or two numbers refuse the declaration.
    if (maxArg) {
      t.Kind = TColumnKind::Memo;
    } else if (numbers.empty()) {
      // A char without a width holds one character; a varchar without one is unbounded.
      if (fixed) {
        t.Kind = TColumnKind::String;
        t.Width = 1;
        t.FixedChar = true;
      } else {
        t.Kind = TColumnKind::Memo;
      }
    } else if (numbers.size() == 1 && numbers[0] >= 1) {
      if (numbers[0] > kLongestString) {
        t.Kind = TColumnKind::Memo;
      } else {
        t.Kind = TColumnKind::String;
        t.Width = numbers[0];
        t.FixedChar = fixed;
      }
    } else {
      return false;
    }
  } else if (IsOneOf(name, {"text", "ntext", "clob", "memo", "longtext", "mediumtext"})) {
    t.Kind = TColumnKind::Memo;
  } else if (IsOneOf(name, {"blob", "binary", "varbinary", "image", "bytea", "longblob"})) {
    t.Kind = TColumnKind::Blob;
  } else {
    return false;
  }
  type = t;
  return true;
}

// The first value that is not NULL fixes the kind, and later values of another kind do not change
// it. The two measures go on growing over the whole sample.
void TValueSample::Add(const TSqlValue& value) {
  if (FirstKind == TSqlValue::Null) FirstKind = value.Kind;
  if (value.Kind == TSqlValue::Integer &&
      (value.Int < std::numeric_limits<int32_t>::min() || value.Int > std::numeric_limits<int32_t>::max()))
    BeyondInt32 = true;
  // The length is taken after conversion because EncodePacketValue compares the ANSI length with
  // the column's width; Cyrillic letters take two bytes each in UTF-8.
  if (value.Kind == TSqlValue::Text) LongestText = std::max(LongestText, Utf8ToAnsi(value.Bytes).size());
}

TColumnType TypeFromSample(const TValueSample& sample) {
  TColumnType t;
  const size_t longestText = sample.LongestText;
  switch (sample.FirstKind) {
    case TSqlValue::Integer:
      t.Kind = sample.BeyondInt32 ? TColumnKind::Int64 : TColumnKind::Int32;
      break;
    case TSqlValue::Float:
      t.Kind = TColumnKind::Float;
      break;
    case TSqlValue::Blob:
      t.Kind = TColumnKind::Blob;
      break;
    // Reached for text and also when the sample held nothing but NULLs, which gives a String of
    // width 255.
    default:
      // Room for the values of later packets, which the metadata cannot wait for.
      if (longestText > size_t(kLongestString)) {
        t.Kind = TColumnKind::Memo;
      } else {
        t.Kind = TColumnKind::String;
        // A longest text of 12 gives 255, one of 300 gives 300, and one above 8000 has already
        // become a Memo.
        t.Width = int32_t(std::max<size_t>(longestText, 255));
      }
      break;
  }
  return t;
}

// The names are chosen so that TypeFromDeclaration reads each back as the same kind. The exception
// is a String wider than kLongestString, which comes back as a Memo.
std::string SqlTypeName(const TColumnType& type) {
  switch (type.Kind) {
    case TColumnKind::Int16: return "smallint";
    case TColumnKind::Int32: return "integer";
    case TColumnKind::Int64: return "bigint";
    case TColumnKind::Boolean: return "boolean";
    case TColumnKind::Float: return "float";
    case TColumnKind::Bcd:
      return "decimal(" + std::to_string(type.Precision) + "," + std::to_string(type.Scale) + ")";
    case TColumnKind::Date: return "date";
    case TColumnKind::Time: return "time";
    case TColumnKind::DateTime: return "datetime";
    case TColumnKind::String:
      return std::string(type.FixedChar ? "char(" : "varchar(") + std::to_string(type.Width) + ")";
    case TColumnKind::Memo: return "text";
    case TColumnKind::Blob: return "blob";
  }
  return "blob";
}

// Tells whether a column of this declaration turns numeric text into numbers. "decimal(10,2)"
// does, while "text decimal(30,10)" contains "text" and keeps the digits as written.
bool DeclaredTypeKeepsNumbers(std::string_view declared) {
  // SQLite's affinity rules, in their order.
  std::string d = LowerAscii(declared);
  // Has to come first: a name that holds both "int" and "char" gets integer affinity in SQLite.
  if (d.find("int") != std::string::npos) return true;
  if (d.find("char") != std::string::npos || d.find("clob") != std::string::npos ||
      d.find("text") != std::string::npos)
    return false;
  // A blob declaration or none at all means no conversion, so a value stays in the form it was
  // stored in.
  if (d.find("blob") != std::string::npos || Trim(d).empty()) return false;
  return true;
}

// ---------------------------------------------------------------------------
// Descriptors

DSFLDDesc FieldDescOf(std::string_view name, const TColumnType& type) {
  // Zeroing the descriptor gives Units2 and SubType a defined value for the kinds that do not set
  // them. Units1 is the byte size for fixed-size kinds, the precision for decimals and the width
  // for strings.
  DSFLDDesc d{};
  SetDescName(d.Name, name);
  switch (type.Kind) {
    case TColumnKind::Int16: d.FieldType = fcInt16; d.Units1 = 2; break;
    case TColumnKind::Int32: d.FieldType = fcInt32; d.Units1 = 4; break;
    case TColumnKind::Int64: d.FieldType = fcInt64; d.Units1 = 8; break;
    case TColumnKind::Boolean: d.FieldType = fcBool; d.Units1 = 2; break;
    case TColumnKind::Float: d.FieldType = fcFloat; d.Units1 = 8; break;
    case TColumnKind::Bcd:
      d.FieldType = fcBCD;
      d.Units1 = type.Precision;
      d.Units2 = type.Scale;
      break;
    case TColumnKind::Date: d.FieldType = fcDate; d.Units1 = 4; break;
    case TColumnKind::Time: d.FieldType = fcTime; d.Units1 = 4; break;
    case TColumnKind::DateTime: d.FieldType = fcTimestamp; d.Units1 = 8; break;
    case TColumnKind::String:
      d.FieldType = fcString;
      d.Units1 = type.Width;
      if (type.FixedChar) d.SubType = stFixedChar;
      break;
    case TColumnKind::Memo: d.FieldType = fcBlob; d.SubType = stMemo; break;
    case TColumnKind::Blob: d.FieldType = fcBlob; d.SubType = stBinary; break;
  }
  return d;
}

// The way back from FieldDescOf, with more input types accepted: fcDecimal is read like fcBCD, and
// wide strings like strings. A type without a counterpart raises an error that names the column.
TColumnType TypeFromFieldDesc(const DSFLDDesc& desc) {
  TColumnType t;
  auto refuse = [&]() -> TColumnType {
    throw EServerDataError("Column " + std::string(DescName(desc.Name)) +
                           ": the server cannot store columns of engine type " +
                           std::to_string(desc.FieldType));
  };
  switch (desc.FieldType) {
    case fcInt16: t.Kind = TColumnKind::Int16; break;
    case fcInt32: t.Kind = TColumnKind::Int32; break;
    case fcInt64: t.Kind = TColumnKind::Int64; break;
    case fcBool: t.Kind = TColumnKind::Boolean; break;
    case fcFloat: t.Kind = TColumnKind::Float; break;
    case fcBCD:
    case fcDecimal:
      t.Kind = TColumnKind::Bcd;
      t.Precision = desc.Units1;
      t.Scale = desc.Units2;
      if (t.Precision < 1 || t.Precision > MaxFMTBcdDigits || t.Scale < 0 || t.Scale > t.Precision)
        throw EServerDataError("Column " + std::string(DescName(desc.Name)) +
                               ": bad decimal precision " + std::to_string(t.Precision) + "," +
                               std::to_string(t.Scale));
      break;
    case fcDate: t.Kind = TColumnKind::Date; break;
    case fcTime: t.Kind = TColumnKind::Time; break;
    case fcTimestamp: t.Kind = TColumnKind::DateTime; break;
    case fcString:
    case fcWideString:
      // Wide columns are stored as text; their values are decoded from UTF-16.
      t.Kind = TColumnKind::String;
      // A wide column counts bytes of UTF-16, so 40 units give a width of 20. The lower bound of 1
      // keeps a declared size of 0 or 1 from giving a column without room.
      t.Width = desc.FieldType == fcWideString ? std::max(1, desc.Units1 / 2) : desc.Units1;
      t.FixedChar = desc.SubType == stFixedChar || desc.SubType == stFixed;
      break;
    case fcBlob:
      // Only the three memo subtypes are text; a blob of any other subtype is kept as raw bytes.
      t.Kind = desc.SubType == stMemo || desc.SubType == stFormattedMemo || desc.SubType == stHMemo
                   ? TColumnKind::Memo
                   : TColumnKind::Blob;
      break;
    default:
      return refuse();
  }
  return t;
}

// ---------------------------------------------------------------------------
// Dates

namespace {

// The defaults are midnight of 0001-01-01. A time parsed alone leaves the date at that valid day.
struct TParts {
  int Y = 1, M = 1, D = 1, H = 0, N = 0, S = 0, Ms = 0;
};

// Days from 1970-01-01 of a proleptic Gregorian date.
constexpr int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // January and February are counted to the year before, so the year starts in March and a leap
  // day is its last day.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = unsigned(y - era * 400);
  // The term with 153 gives the days before a month counted from March. For 1970-01-01 the year is
  // 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 - 719468 is 0.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + int64_t(doe) - 719468;
}

// Undoes DaysFromCivil with the same March-based year. Day 0 gives doe 135080, yoe 369, doy 306
// and mp 10, so the month is 10 - 9 = 1, the day 1 and the year 369 + 1600 + 1 = 1970.
void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = unsigned(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = int(doy - (153 * mp + 2) / 5 + 1);
  m = int(mp < 10 ? mp + 3 : mp - 9);
  y = int(int64_t(yoe) + era * 400 + (m <= 2));
}

constexpr int64_t kDay1 = DaysFromCivil(1, 1, 1);
constexpr int32_t kLastDay = 3652059;            // 9999-12-31 counted from 0001-01-01 as 1

// Day 1 is 0001-01-01, as in time stamps.
int32_t DayNumber(const TParts& p) { return int32_t(DaysFromCivil(p.Y, unsigned(p.M), unsigned(p.D)) - kDay1 + 1); }

// Sets the date fields only; the time fields keep what they held. Callers check the day against 1
// and kLastDay first, since the text form has four digits for the year.
void PartsOfDay(int32_t day, TParts& p) { CivilFromDays(int64_t(day) - 1 + kDay1, p.Y, p.M, p.D); }

bool ValidDate(const TParts& p) {
  // The month has to be checked before the next line, which uses it as an index into MonthDays.
  if (p.Y < 1 || p.Y > 9999 || p.M < 1 || p.M > 12 || p.D < 1) return false;
  return p.D <= MonthDays[IsLeapYear(Word(p.Y)) ? 1 : 0][p.M - 1];
}

// Needs exactly n digits at the position and checks the length itself, so callers may ask beyond
// the end. On false the value can hold a part of the number.
bool Digits(std::string_view s, size_t at, size_t n, int& value) {
  if (at + n > s.size()) return false;
  value = 0;
  for (size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    value = value * 10 + (s[i] - '0');
  }
  return true;
}

// The hour and minute need two digits each, and the seconds may be missing, so "09:30" is
// accepted. On false the parts can be half filled.
bool ParseTime(std::string_view s, TParts& p) {
  if (!Digits(s, 0, 2, p.H) || s.size() < 5 || s[2] != ':' || !Digits(s, 3, 2, p.N)) return false;
  size_t at = 5;
  if (at < s.size() && s[at] == ':') {
    if (!Digits(s, at + 1, 2, p.S)) return false;
    at += 3;
    if (at < s.size() && s[at] == '.') {
      // Milliseconds: up to three digits count, further ones must be zeros
      // (they would need a rounding the column cannot show).
      size_t n = 0;
      int ms = 0;
      for (++at; at < s.size() && s[at] >= '0' && s[at] <= '9'; ++at, ++n) {
        if (n < 3) ms = ms * 10 + (s[at] - '0');
        else if (s[at] != '0') return false;
      }
      if (n == 0) return false;
      // Scales a short fraction up to milliseconds: ".5" reads as 5 with one digit and becomes
      // 500. ".1230" gives 123, while ".1234" was refused in the loop.
      for (size_t k = n; k < 3; ++k) ms *= 10;
      p.Ms = ms;
    }
  }
  // Anything left after the time refuses the text, a zone such as "Z" or "+03:00" included.
  if (at != s.size()) return false;
  return p.H < 24 && p.N < 60 && p.S < 60;
}

// "YYYY-MM-DD", "HH:MM[:SS[.fff]]" or both joined by a blank or "T".
bool ParseIso(std::string_view s, bool& hasDate, bool& hasTime, TParts& p) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  hasDate = hasTime = false;
  p = TParts();
  // The two dashes decide whether the text starts with a date. Without them the whole text has to
  // be a time, so a malformed date fails in ParseTime.
  if (s.size() >= 10 && s[4] == '-' && s[7] == '-') {
    if (!Digits(s, 0, 4, p.Y) || !Digits(s, 5, 2, p.M) || !Digits(s, 8, 2, p.D) || !ValidDate(p))
      return false;
    hasDate = true;
    if (s.size() == 10) return true;
    if (s[10] != ' ' && s[10] != 'T') return false;
    s.remove_prefix(11);
  }
  if (!ParseTime(s, p)) return false;
  hasTime = true;
  return true;
}

std::string Pad(int v, int width) {
  std::string s = std::to_string(v);
  return std::string(size_t(std::max(0, width - int(s.size()))), '0') + s;
}

std::string DateText(const TParts& p) { return Pad(p.Y, 4) + "-" + Pad(p.M, 2) + "-" + Pad(p.D, 2); }

std::string TimeText(const TParts& p) {
  std::string s = Pad(p.H, 2) + ":" + Pad(p.N, 2) + ":" + Pad(p.S, 2);
  // Milliseconds are written only when there are any: "09:30:00" but "09:30:00.500". ParseTime
  // reads both forms.
  if (p.Ms) s += "." + Pad(p.Ms, 3);
  return s;
}

void PartsOfDateTime(TDateTime value, TParts& p) {
  Word y, m, d, h, n, s, ms;
  DecodeDateTime(value, y, m, d, h, n, s, ms);
  p = {y, m, d, h, n, s, ms};
}

// The noreturn mark lets functions that give back a value end in a refusal without a return after
// it.
[[noreturn]] void Refuse(const std::string& what) { throw EServerDataError(what); }

std::string Shown(const TSqlValue& v) {
  switch (v.Kind) {
    case TSqlValue::Integer: return std::to_string(v.Int);
    case TSqlValue::Float: {
      char buf[40];
      std::snprintf(buf, sizeof buf, "%.15g", v.Real);
      return buf;
    }
    case TSqlValue::Text: {
      // Converted before it is cut at 40, so no UTF-8 sequence is split inside a message.
      std::string s = Utf8ToAnsi(v.Bytes);
      return "\"" + (s.size() > 40 ? s.substr(0, 40) + "..." : s) + "\"";
    }
    case TSqlValue::Blob: return "a blob of " + std::to_string(v.Bytes.size()) + " bytes";
    default: return "NULL";
  }
}

// The text SQLite itself would give a number.
std::string NumberText(const TSqlValue& v) {
  if (v.Kind == TSqlValue::Integer) return std::to_string(v.Int);
  // The text of printf's "%.15g", without the cost of printf.
  char buf[40];
  // Fifteen digits hide the noise of the binary form: 0.1 is written as "0.1". The longest result,
  // with sign, point and exponent, fits the 40 bytes.
  auto r = std::to_chars(buf, buf + sizeof buf, v.Real, std::chars_format::general, 15);
  return std::string(buf, r.ptr);
}

// Reads the value as a whole number and then checks it against the column's range, so that the
// casts made by callers cannot wrap.
int64_t ToInt64(const TSqlValue& v, int64_t lo, int64_t hi) {
  int64_t n = 0;
  switch (v.Kind) {
    case TSqlValue::Integer:
      n = v.Int;
      break;
    case TSqlValue::Float:
      // Accepts 3.0 and refuses 3.5. NaN fails because it does not equal itself, and infinity
      // fails at the limits, which lie just inside the 64-bit range so that the cast below is
      // defined.
      if (!(std::nearbyint(v.Real) == v.Real) || v.Real < -9.2e18 || v.Real > 9.2e18)
        Refuse("Value " + Shown(v) + " is not an integer");
      n = int64_t(v.Real);
      break;
    case TSqlValue::Text: {
      std::string t = Trim(v.Bytes);
      if (!TryReadDecimal(t, n))
        Refuse("Value " + Shown(v) + " is not an integer");
      break;
    }
    default:
      Refuse("Value " + Shown(v) + " is not an integer");
  }
  if (n < lo || n > hi) Refuse("Value " + Shown(v) + " is out of the column's integer range");
  return n;
}

// A number other than zero is true. Text has to be "true", "false", "1" or "0" in any case, so
// "yes" is refused, and so are blobs.
bool ToBoolean(const TSqlValue& v) {
  switch (v.Kind) {
    case TSqlValue::Integer: return v.Int != 0;
    case TSqlValue::Float: return v.Real != 0;
    case TSqlValue::Text: {
      std::string t = LowerAscii(Trim(v.Bytes));
      if (t == "true" || t == "1") return true;
      if (t == "false" || t == "0") return false;
      break;
    }
    default: break;
  }
  Refuse("Value " + Shown(v) + " is not a Boolean");
}

double ToDouble(const TSqlValue& v) {
  switch (v.Kind) {
    case TSqlValue::Integer: return double(v.Int);
    case TSqlValue::Float: return v.Real;
    case TSqlValue::Text: {
      std::string t = Trim(v.Bytes);
      double d = 0;
      // from_chars ignores the locale, so the decimal sign is always a point. The whole text has
      // to be used up, which refuses "12abc". It also reads "inf" and "nan", which
      // EncodePacketValue turns away with a check of its own.
      auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), d);
      if (ec == std::errc() && end == t.data() + t.size() && !t.empty()) return d;
      break;
    }
    default: break;
  }
  Refuse("Value " + Shown(v) + " is not a number");
}

// A double that is the nearest one to a decimal of at most the column's
// scale and 15 digits: that decimal, digit by digit. Its text of 15
// significant digits is exactly that decimal (the double lies within half
// a unit of the 15th digit of it), so the text's way gives the same record.
bool DecimalOfDouble(double v, const TColumnType& type, TBcd& out) {
  // False does not mean a bad value, only that ToBcd has to take the way through text.
  static constexpr double kPowers[16] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                         1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  const int precision = type.Precision, scale = type.Scale;
  if (v == 0 || scale < 0 || scale > 15 || precision < 1 || precision > MaxFMTBcdDigits || scale > precision)
    return false;
  const double scaled = std::nearbyint(v * kPowers[scale]);
  // Dividing back proves that no digit was lost. At scale 2, 12.5 gives 1250 and returns to 12.5,
  // but 0.125 gives 12, which returns 0.12, so the text's way has to round it.
  if (!(std::fabs(scaled) < 1e15) || scaled / kPowers[scale] != v) return false;
  auto digits = static_cast<uint64_t>(std::fabs(scaled));
  if (digits == 0) return false;
  out = TBcd{};
  out.Precision = static_cast<uint8_t>(precision);
  out.SignSpecialPlaces = static_cast<uint8_t>((v < 0 ? 0x80 : 0) | scale);
  // Fills the digits from the last place to the left, two to a byte, with even places in the high
  // half. For 12.5 in decimal(6,2) the digits 1250 end up as the bytes 00 12 50 with two decimal
  // places.
  for (int i = precision - 1; digits; --i) {
    if (i < 0) return false;  // wider than the column: the text's way says so
    const auto d = static_cast<uint8_t>(digits % 10);
    digits /= 10;
    out.Fraction[i / 2] |= i % 2 ? d : static_cast<uint8_t>(d << 4);
  }
  return true;
}

TBcd ToBcd(const TSqlValue& v, const TColumnType& type) {
  TBcd value;
  switch (v.Kind) {
    case TSqlValue::Integer:
      value = IntegerToBcd(v.Int);
      break;
    case TSqlValue::Float:
      // SQLite keeps a decimal as a double only where its 15 digits hold it.
      if (!std::isfinite(v.Real)) Refuse("Value " + Shown(v) + " is not a decimal");
      // The fast result already has the column's precision and scale, so it skips the rounding and
      // normalizing below.
      if (TBcd fast; DecimalOfDouble(v.Real, type, fast)) return fast;
      value = StrToBcd(NumberText(v), '.');
      break;
    case TSqlValue::Text:
      if (!TryStrToBcd(v.Bytes, value, '.')) Refuse("Value " + Shown(v) + " is not a decimal");
      break;
    default:
      Refuse("Value " + Shown(v) + " is not a decimal");
  }
  TBcd out;
  try {
    // Rounding to the scale comes first, so surplus decimals alone do not refuse a value. 1234.5
    // in decimal(5,2) needs four places before the point where three exist.
    NormalizeBcd(BcdRound(value, type.Scale), out, type.Precision, type.Scale);
  } catch (const Exception&) {
    Refuse("Value " + Shown(v) + " does not fit decimal(" + std::to_string(type.Precision) + "," +
           std::to_string(type.Scale) + ")");
  }
  return out;
}

// Only ISO text counts as a date; a number is refused. A Date column accepts a date with a time
// and drops the time, a DateTime column accepts a bare date as midnight, and a Time column refuses
// text that has a date.
TParts ToParts(const TSqlValue& v, TColumnKind kind) {
  bool hasDate = false, hasTime = false;
  TParts p;
  const char* what = kind == TColumnKind::Date ? "date" : kind == TColumnKind::Time ? "time" : "date and time";
  if (v.Kind != TSqlValue::Text || !ParseIso(v.Bytes, hasDate, hasTime, p))
    Refuse("Value " + Shown(v) + " is not an ISO " + std::string(what));
  if ((kind != TColumnKind::Time && !hasDate) || (kind == TColumnKind::Time && hasDate))
    Refuse("Value " + Shown(v) + " is not an ISO " + std::string(what));
  if (kind == TColumnKind::Date) p.H = p.N = p.S = p.Ms = 0;
  return p;
}

// Blob bytes are passed on without conversion. NULL would fall into the number branch, so callers
// deal with it before.
std::string ToText(const TSqlValue& v) {
  switch (v.Kind) {
    case TSqlValue::Text: return Utf8ToAnsi(v.Bytes);
    case TSqlValue::Blob: return v.Bytes;
    default: return NumberText(v);
  }
}

template <class T>
void Put(std::string& out, T v) {
  // Replaces the buffer with the value's bytes as they lie in memory, in the machine's byte order;
  // Get reads them back the same way.
  out.assign(reinterpret_cast<const char*>(&v), sizeof v);
}

template <class T>
T Get(const void* data, size_t size, const char* what) {
  // The size has to match exactly, so neither a short nor a long value is read as a number.
  if (size != sizeof(T)) Refuse(std::string("A ") + what + " value of " + std::to_string(size) + " bytes");
  T v;
  // Copied and not cast, because a value inside a packet need not be aligned for its type.
  std::memcpy(&v, data, sizeof v);
  return v;
}

}  // namespace

std::string IsoDateTimeText(TDateTime value, TColumnKind kind) {
  TParts p;
  PartsOfDateTime(value, p);
  if (kind == TColumnKind::Date) return DateText(p);
  if (kind == TColumnKind::Time) return TimeText(p);
  return DateText(p) + " " + TimeText(p);
}

// Accepts the same texts as ToParts but answers false instead of raising. The caller's value is
// written only on success.
bool TryParseIsoDateTime(std::string_view text, TColumnKind kind, TDateTime& value) {
  bool hasDate = false, hasTime = false;
  TParts p;
  if (!ParseIso(text, hasDate, hasTime, p)) return false;
  if (kind == TColumnKind::Time ? hasDate : !hasDate) return false;
  if (kind == TColumnKind::Date) p.H = p.N = p.S = p.Ms = 0;
  // A time alone is placed on DateDelta, the day of date serial 0, and the TimeOf below keeps only
  // the fraction of the day.
  TTimeStamp ts{p.H * 3600000 + p.N * 60000 + p.S * 1000 + p.Ms, hasDate ? DayNumber(p) : DateDelta};
  value = TimeStampToDateTime(ts);
  if (!hasDate) value = TimeOf(value);
  return true;
}

// ---------------------------------------------------------------------------
// Packet values

bool EncodePacketValue(const TColumnType& type, const TSqlValue& value, std::string& bytes) {
  // NULL is reported by the result and leaves bytes as it was, possibly with the value before it.
  // The caller has to look at the result before using the buffer.
  if (value.IsNull()) return false;
  switch (type.Kind) {
    case TColumnKind::Int16:
      Put(bytes, int16_t(ToInt64(value, INT16_MIN, INT16_MAX)));
      break;
    case TColumnKind::Int32:
      Put(bytes, int32_t(ToInt64(value, INT32_MIN, INT32_MAX)));
      break;
    case TColumnKind::Int64:
      Put(bytes, ToInt64(value, INT64_MIN, INT64_MAX));
      break;
    case TColumnKind::Boolean:
      // True is written as -1 in two bytes, matching the size FieldDescOf gives for a Boolean.
      Put(bytes, int16_t(ToBoolean(value) ? -1 : 0));
      break;
    case TColumnKind::Float: {
      double d = ToDouble(value);
      if (!std::isfinite(d)) Refuse("Value " + Shown(value) + " is not a finite number");
      Put(bytes, d);
      break;
    }
    case TColumnKind::Bcd: {
      TBcd b = ToBcd(value, type);
      bytes.assign(reinterpret_cast<const char*>(&b), sizeof b);
      break;
    }
    case TColumnKind::Date:
      // Dates travel as a day count in which 0001-01-01 is 1, so 1970-01-01 is 719163.
      Put(bytes, DayNumber(ToParts(value, type.Kind)));
      break;
    case TColumnKind::Time: {
      TParts p = ToParts(value, type.Kind);
      // Milliseconds since midnight: 01:02:03.004 gives 3600000 + 120000 + 3000 + 4 = 3723004.
      Put(bytes, int32_t(p.H * 3600000 + p.N * 60000 + p.S * 1000 + p.Ms));
      break;
    }
    case TColumnKind::DateTime: {
      TParts p = ToParts(value, type.Kind);
      // Day count times the milliseconds of a day, plus the time: 1970-01-01 00:00:01 gives
      // 62135683201000. The day is made a double before the multiplication because the product is
      // far beyond 32 bits.
      Put(bytes, double(DayNumber(p)) * MSecsPerDay + (p.H * 3600000 + p.N * 60000 + p.S * 1000 + p.Ms));
      break;
    }
    case TColumnKind::String: {
      // Into the caller's buffer: one packet's values share it.
      if (value.Kind == TSqlValue::Text)
        TryUtf8ToAnsi(value.Bytes, bytes);  // a character the page lacks becomes "?"
      else
        bytes = ToText(value);
      // DecodePacketValue ends a string at the first NUL, so a NUL inside the text would silently
      // cut the value.
      if (bytes.find('\0') != std::string::npos) Refuse("Value " + Shown(value) + " holds a NUL character");
      if (int64_t(bytes.size()) > type.Width)
        Refuse("Value " + Shown(value) + " is longer than the column's width " + std::to_string(type.Width));
      // Added after the width check, so a text of exactly the column's width still fits.
      bytes += '\0';
      break;
    }
    case TColumnKind::Memo:
      bytes = CompressBlob(ToText(value));
      break;
    case TColumnKind::Blob:
      // A number in a blob column goes out as its text. Text goes out as its UTF-8 bytes, unlike a
      // Memo, which is converted to ANSI.
      bytes = CompressBlob(value.Kind == TSqlValue::Float || value.Kind == TSqlValue::Integer
                               ? NumberText(value)
                               : value.Bytes);
      break;
  }
  return true;
}

TSqlValue DecodePacketValue(const TColumnType& type, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  switch (type.Kind) {
    case TColumnKind::Int16: return TSqlValue::OfInt(Get<int16_t>(data, size, "16-bit integer"));
    case TColumnKind::Int32: return TSqlValue::OfInt(Get<int32_t>(data, size, "32-bit integer"));
    case TColumnKind::Int64: return TSqlValue::OfInt(Get<int64_t>(data, size, "64-bit integer"));
    case TColumnKind::Boolean: {
      // Takes a Boolean of 1 to 8 bytes and counts any byte that is not zero as true, so both 1
      // and -1 are read correctly.
      if (size == 0 || size > 8) Refuse("A Boolean value of " + std::to_string(size) + " bytes");
      bool set = false;
      for (size_t i = 0; i < size; ++i) set = set || p[i] != 0;
      return TSqlValue::OfInt(set ? 1 : 0);
    }
    case TColumnKind::Float: {
      double d = Get<double>(data, size, "float");
      if (!std::isfinite(d)) Refuse("A float value that is not a finite number");
      return TSqlValue::OfReal(d);
    }
    case TColumnKind::Bcd: {
      // A decimal may be shorter than the full structure. The rest of b is zero, so missing digits
      // at the end count as zeros.
      if (size < 2 || size > sizeof(TBcd)) Refuse("A decimal value of " + std::to_string(size) + " bytes");
      TBcd b{};
      std::memcpy(&b, data, size);
      try {
        return TSqlValue::OfText(BcdToStr(b, '.'));
      } catch (const Exception&) {
        Refuse("A decimal value that is no decimal");
      }
    }
    case TColumnKind::Date: {
      int32_t day = Get<int32_t>(data, size, "date");
      if (day < 1 || day > kLastDay) Refuse("A date value out of range: " + std::to_string(day));
      TParts parts;
      PartsOfDay(day, parts);
      return TSqlValue::OfText(DateText(parts));
    }
    case TColumnKind::Time: {
      int32_t ms = Get<int32_t>(data, size, "time");
      if (ms < 0 || ms >= MSecsPerDay) Refuse("A time value out of range: " + std::to_string(ms));
      TParts parts;
      parts.H = ms / 3600000;
      parts.N = ms / 60000 % 60;
      parts.S = ms / 1000 % 60;
      parts.Ms = ms % 1000;
      return TSqlValue::OfText(TimeText(parts));
    }
    case TColumnKind::DateTime: {
      double total = Get<double>(data, size, "time stamp");
      // The lower bound is the start of day 1 and the upper one is the first moment after
      // 9999-12-31. NaN and infinity are stopped first, since the cast to a day would be undefined
      // for them.
      if (!std::isfinite(total) || total < MSecsPerDay || total >= double(kLastDay + 1) * MSecsPerDay)
        Refuse("A time stamp value out of range");
      double whole = std::floor(total + 0.5);
      // Splits the total into day and time: 62135683201000 gives day 719163 and 1000 milliseconds,
      // hence "1970-01-01 00:00:01".
      int32_t day = int32_t(whole / MSecsPerDay);
      int32_t ms = int32_t(whole - double(day) * MSecsPerDay);
      TParts parts;
      PartsOfDay(day, parts);
      parts.H = ms / 3600000;
      parts.N = ms / 60000 % 60;
      parts.S = ms / 1000 % 60;
      parts.Ms = ms % 1000;
      return TSqlValue::OfText(DateText(parts) + " " + TimeText(parts));
    }
    case TColumnKind::String: {
      const void* nul = std::memchr(p, 0, size);
      // Text without a terminator is taken in its full size.
      std::string_view text(p, nul ? size_t(static_cast<const char*>(nul) - p) : size);
      return TSqlValue::OfText(AnsiToUtf8(text));
    }
    case TColumnKind::Memo:
    case TColumnKind::Blob: {
      std::string raw;
      try {
        raw = DecompressBlob(std::string_view(p, size));
      } catch (const Exception& e) {
        Refuse("A blob value that cannot be unpacked: " + e.Message());
      }
      if (type.Kind == TColumnKind::Memo) return TSqlValue::OfText(AnsiToUtf8(raw));
      return TSqlValue::OfBlob(std::move(raw));
    }
  }
  return TSqlValue();
}

// ---------------------------------------------------------------------------
// Variants

TSqlValue VariantToSqlValue(const Variant& in) {
  Variant v = VarDeref(in);
  const TVarType t = v.VarType();
  if (t == varEmpty || t == varNull) return TSqlValue();
  if (t == varBoolean) return TSqlValue::OfInt(v.AsBoolean() ? 1 : 0);
  // Byte arrays have to be picked out before the next test, which refuses arrays in general.
  if (t == (varArray | varByte)) return TSqlValue::OfBlob(PacketToBytes(v));
  if (VarIsArray(v) || t == varDispatch || t == varUnknown || t == varError)
    throw EServerDataError("A value of type " + VarTypeAsText(t) + " cannot be a parameter");
  switch (t) {
    case varDate: {
      TDateTime d = v.AsDateTime();
      // A date without a fraction is stored as a date only: 45000.0 gives "2023-03-15" and 45000.5
      // gives "2023-03-15 12:00:00". Midnight therefore leaves no time in the text.
      return TSqlValue::OfText(IsoDateTimeText(d, d == std::floor(d) ? TColumnKind::Date : TColumnKind::DateTime));
    }
    case varSingle:
    case varDouble:
      return TSqlValue::OfReal(v.AsDouble());
    case varCurrency:
    case varFMTBcd:
      // Kept as text with a point, since a double could not hold every digit of a long decimal.
      return TSqlValue::OfText(BcdToStr(v.AsBcd(), '.'));
    case varString:
      return TSqlValue::OfText(AnsiToUtf8(v.AsString()));
    case varOleStr:
      return TSqlValue::OfText(WideToUtf8(v.AsWideString()));
    default:
      if (VarIsOrdinal(v)) return TSqlValue::OfInt(v.AsInt64());
      throw EServerDataError("A value of type " + VarTypeAsText(t) + " cannot be a parameter");
  }
}

Variant SqlValueToVariant(const TColumnType& type, const TSqlValue& value) {
  if (value.IsNull()) return Variant::Null();
  switch (type.Kind) {
    case TColumnKind::Int16: return Variant(int16_t(ToInt64(value, INT16_MIN, INT16_MAX)));
    case TColumnKind::Int32: return Variant(int32_t(ToInt64(value, INT32_MIN, INT32_MAX)));
    case TColumnKind::Int64: return Variant(ToInt64(value, INT64_MIN, INT64_MAX));
    case TColumnKind::Boolean: return Variant(ToBoolean(value));
    case TColumnKind::Float: return Variant(ToDouble(value));
    case TColumnKind::Bcd: return VarFMTBcdCreate(ToBcd(value, type));
    case TColumnKind::Date:
    case TColumnKind::Time:
    case TColumnKind::DateTime: {
      TDateTime d = 0;
      // ToParts is called only for the error it raises. It refuses the same texts as
      // TryParseIsoDateTime, so past this line d holds the parsed value.
      if (value.Kind != TSqlValue::Text || !TryParseIsoDateTime(value.Bytes, type.Kind, d)) ToParts(value, type.Kind);
      return VarFromDateTime(d);
    }
    case TColumnKind::String:
    case TColumnKind::Memo: return Variant(ToText(value));
    case TColumnKind::Blob: return BytesToPacket(value.Bytes);
  }
  return Variant::Null();
}

// Goes by the stored kind alone, without a column type. A date that went in through
// VariantToSqlValue therefore comes back as its ISO text and not as a date.
Variant SqlValueToVariant(const TSqlValue& value) {
  switch (value.Kind) {
    case TSqlValue::Integer:
      // Whole numbers within 32 bits come back as 32-bit Variants, and 2147483648 is the first
      // positive one that needs 64.
      if (value.Int >= INT32_MIN && value.Int <= INT32_MAX) return Variant(int32_t(value.Int));
      return Variant(value.Int);
    case TSqlValue::Float: return Variant(value.Real);
    case TSqlValue::Text: return Variant(Utf8ToAnsi(value.Bytes));
    case TSqlValue::Blob: return BytesToPacket(value.Bytes);
    default: return Variant::Null();
  }
}
