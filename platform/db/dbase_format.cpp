/*
 * Converts dBase tables between their file bytes and a Table of Variant values. Read checks the
 * header, then the descriptors, then the record area, and only then decodes fields through
 * ReadValue, which passes binary letters to ReadBinary and memo references to ReadMemo. Write runs
 * the other way: it settles the level and record length, writes header and descriptors, then fills
 * one record buffer at a time while PutMemo appends to the memo file. The checks come first
 * because the byte helpers index without testing bounds. Faults in a file and values that do not
 * fit both surface as EDatabaseError.
 */
#include "platform/db/dbase_format.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

#include "platform/date_time.h"
#include "platform/db/db_types.h"
#include "platform/format_settings.h"
#include "platform/number_format.h"
#include "platform/strfunc.h"
#include "platform/sysutils.h"

namespace dbase {

namespace {

// Since this never returns, callers can use it as the last statement of a branch that would
// otherwise owe a value.
[[noreturn]] void Bad(const std::string& what) { DatabaseError("Invalid dBase file: " + what); }

uint32_t U32(const std::string& s, size_t at) {
  // Each char goes through uint8_t first: where char is signed, a byte such as 0xFF would
  // otherwise widen to -1 and set all the higher bits. The caller guarantees that four bytes exist
  // at the offset.
  return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16 |
         uint32_t(uint8_t(s[at + 3])) << 24;
}
uint16_t U16(const std::string& s, size_t at) { return uint16_t(uint8_t(s[at]) | uint8_t(s[at + 1]) << 8); }
void PutU32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
}
void PutU16(std::string& s, size_t at, uint16_t v) {
  s[at] = char(v & 0xFF);
  s[at + 1] = char(v >> 8);
}

// Empty text counts as blank too, because the search then finds nothing.
bool Blank(std::string_view text) { return text.find_first_not_of(' ') == std::string_view::npos; }

std::string Trimmed(std::string_view text) {
  const size_t a = text.find_first_not_of(' ');
  if (a == std::string_view::npos) return {};
  const size_t b = text.find_last_not_of(' ');
  return std::string(text.substr(a, b - a + 1));
}

uint32_t BE32(std::string_view s, size_t at) {
  return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 | uint32_t(uint8_t(s[at + 2])) << 8 |
         uint32_t(uint8_t(s[at + 3]));
}
void PutBE32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + size_t(i)] = char((v >> (24 - 8 * i)) & 0xFF);
}

// The mark contains a zero byte, so it has to be compared and copied with an explicit length of 4,
// never as a C string.
constexpr char kMemoMark7[] = "\xFF\xFF\x08\x00";
constexpr size_t kMemoHead7 = 8;  // the mark and the length
// Inverting the sign bit makes big-endian bytes sort in numeric order: -1 becomes 7FFFFFFF, 0
// becomes 80000000 and 1 becomes 80000001.
constexpr uint32_t kSignBit = 0x80000000u;
constexpr uint64_t kSignBit64 = uint64_t(1) << 63;
// The Julian day of 0001-01-01 less one: a time stamp's date plus this.
constexpr int64_t kJulianOfTimeStamp = 1721425;
constexpr uint32_t kMSecsPerDay = 86400000;

// The size of the memo file's blocks: level 7 keeps it at offset 20, level
// 3 leaves zeros there and means 512.
size_t MemoBlockSize(const std::string& Memo) {
  // Needs at least 22 bytes; ReadMemo has already made sure of a full 512-byte header.
  const uint16_t size = U16(Memo, 20);
  // Any size that is not a positive multiple of 64 falls back to 512, which also keeps the block
  // size from being zero.
  return size >= 64 && size % 64 == 0 ? size : kMemoBlock;
}

// A memo's bytes from its first block: after the level 7 mark and length,
// else up to the 0x1A 0x1A mark.
std::string ReadMemo(const std::string* Memo, uint32_t block, const std::string& field) {
  if (!Memo) Bad("field " + field + " refers to a memo file that is missing");
  if (Memo->size() < kMemoBlock) Bad("memo file shorter than its header");
  const uint32_t next = U32(*Memo, 0);
  // The product is taken in 64 bits, since a large block number times the block size can exceed 32
  // bits and wrap to an offset that looks valid.
  const uint64_t start = uint64_t(block) * MemoBlockSize(*Memo);
  // Block 0 is the header and can hold no memo; blocks from the next free number on have not been
  // given out.
  if (block == 0 || block >= next || start >= Memo->size())
    Bad("memo block " + std::to_string(block) + " of field " + field + " is outside the memo file");
  // With fewer than four bytes left the comparison just fails, and the memo is treated as the
  // marked text form.
  if (Memo->compare(size_t(start), 4, kMemoMark7, 4) == 0) {
    if (start + kMemoHead7 > Memo->size()) Bad("memo block " + std::to_string(block) + " is cut short");
    const uint32_t length = U32(*Memo, size_t(start) + 4);
    // The stored length counts the 8 bytes of mark and length itself, so 13 means 5 bytes of data,
    // and anything below 8 would make the subtraction wrap.
    if (length < kMemoHead7 || start + length > Memo->size())
      Bad("memo block " + std::to_string(block) + " has a length outside the memo file");
    return Memo->substr(size_t(start) + kMemoHead7, length - kMemoHead7);
  }
  // The search runs across block borders, so a long memo needs no chain of blocks.
  const size_t end = Memo->find("\x1A\x1A", size_t(start));
  if (end == std::string::npos) Bad("memo block " + std::to_string(block) + " has no end mark");
  return Memo->substr(size_t(start), end - size_t(start));
}

bool IsBinary(char Type) { return Type == 'I' || Type == '+' || Type == 'O' || Type == '@'; }
bool IsMemo(char Type) { return Type == 'M' || Type == 'B' || Type == 'G'; }

// A level 7 binary value; zero bytes are Null.
Variant ReadBinary(const Field& f, std::string_view bytes) {
  if (bytes.find_first_not_of('\0') == std::string_view::npos) return Variant::Null();
  switch (f.Type) {
    case 'I':
    case '+':
      // Undoes the inverted sign bit: bytes 80 00 00 05 give 5, and 7F FF FF FF give -1.
      return Variant(int32_t(BE32(bytes, 0) ^ kSignBit));
    case 'O': {
      uint64_t bits = uint64_t(BE32(bytes, 0)) << 32 | BE32(bytes, 4);
      // A set top bit marks a stored positive, where only that bit was changed; a clear one marks
      // a negative, where all bits were. So BFF0000000000000 becomes 3FF0000000000000, which is
      // 1.0.
      bits = (bits & kSignBit64) ? bits ^ kSignBit64 : ~bits;
      double d = 0;
      std::memcpy(&d, &bits, sizeof d);
      if (!std::isfinite(d)) Bad("field " + f.Name + " holds no number");
      return Variant(d);
    }
    default: {  // '@'
      // Day 1 is 0001-01-01, stored as 1721426. The subtraction is signed and 64 bits wide, so a
      // smaller stored number turns negative and is caught by the range test.
      const int64_t day = int64_t(BE32(bytes, 0)) - kJulianOfTimeStamp;
      const uint32_t ms = BE32(bytes, 4);
      TTimeStamp ts{};
      // Narrowed before the range test, but the time stamp is converted only after that test has
      // passed.
      ts.Date = Integer(day);
      ts.Time = Integer(ms);
      TDateTime value = 0;
      if (day < 1 || day > DateTimeToTimeStamp(EncodeDate(9999, 12, 31)).Date || ms >= kMSecsPerDay)
        Bad("field " + f.Name + " holds no time stamp");
      value = TimeStampToDateTime(ts);
      return VarFromDateTime(value);
    }
  }
}

Variant ReadValue(const Field& f, std::string_view text, const std::string* Memo) {
  // Binary letters go before the blank test: four bytes of 0x20 are a valid integer there, not an
  // empty field.
  if (IsBinary(f.Type)) return ReadBinary(f, text);
  if (Blank(text)) return Variant::Null();
  switch (f.Type) {
    case 'C': {
      // Only trailing spaces are padding; leading ones belong to the value. The blank test above
      // guarantees that a last character is found.
      const size_t b = text.find_last_not_of(' ');
      return Variant(std::string(text.substr(0, b + 1)));
    }
    case 'N':
    case 'F': {
      const std::string t = Trimmed(text);
      int64_t i = 0;
      // The character test keeps out any other integer notation the parser might take. Digits too
      // many for 64 bits, such as twenty nines, fail here and are read as a double below.
      if (f.Decimals == 0 && TryStrToInt64(t, i) && t.find_first_not_of("+-0123456789") == std::string::npos)
        return Variant(i);
      double d = 0;
      // Exponents and commas are refused before parsing, so only plain decimal notation gets
      // through.
      if (t.find_first_of("eE,") == std::string::npos && TryStrToFloat(t, d, InvariantFormatSettings()))
        return Variant(d);
      Bad("field " + f.Name + " holds no number");
    }
    case 'L':
      // CheckField has fixed the length at 1, and a space has already been returned as Null.
      switch (text[0]) {
        case 'T': case 't': case 'Y': case 'y': return Variant(true);
        case 'F': case 'f': case 'N': case 'n': return Variant(false);
        case '?': return Variant::Null();
        default: Bad("field " + f.Name + " holds no logical value");
      }
    case 'D': {
      if (text.size() != 8) Bad("field " + f.Name + " holds no date");
      const auto num = [&](size_t at, size_t n) {
        Word v = 0;
        if (!TryReadDecimal(text.substr(at, n), v)) Bad("field " + f.Name + " holds no date");
        return v;
      };
      TDateTime value = 0;
      // The parts must also form a real date: 20240229 passes, while 20230229 is refused.
      if (!TryEncodeDate(num(0, 4), num(4, 2), num(6, 2), value)) Bad("field " + f.Name + " holds no date");
      return VarFromDateTime(value);
    }
    case 'B':
    case 'G':
    case 'M': {
      uint32_t block = 0;
      // The reference is right-aligned, so its leading spaces go first. A blank reference never
      // gets here and reads as Null.
      if (!TryReadDecimal(Trimmed(text), block)) Bad("field " + f.Name + " holds no memo block number");
      return Variant(ReadMemo(Memo, block, f.Name));
    }
  }
  Bad("field " + f.Name + " has an unknown type");
}

std::string NumberText(const Field& f, const Variant& v) {
  // Whole numbers are printed directly, because a detour through double would lose digits above
  // 2^53. With decimals the other path applies, and 5 in a field with 2 decimals becomes 5.00.
  if (f.Decimals == 0 && VarIsOrdinal(v)) return std::to_string(v.AsInt64());
  const double d = v.AsDouble();
  if (!std::isfinite(d)) DatabaseError("Field " + f.Name + " cannot hold the value " + VarToStr(v));
  return FloatToStrF(d, ffFixed, 18, f.Decimals, InvariantFormatSettings());
}

void PutText(std::string& rec, size_t at, const Field& f, const std::string& text, bool right) {
  // Text that is too long is refused rather than cut, since a shortened number would be a
  // different value.
  if (text.size() > size_t(f.Length))
    DatabaseError("Field " + f.Name + " cannot hold the value " + text + " in " + std::to_string(f.Length) +
                  " characters");
  // The record is already filled with spaces, so aligning is only a matter of offset: 42 in a
  // field of length 5 starts 3 characters in.
  const size_t pad = right ? size_t(f.Length) - text.size() : 0;
  std::memcpy(&rec[at + pad], text.data(), text.size());
}

}  // namespace

bool Table::HasMemo() const {
  for (const Field& f : Fields)
    if (IsMemo(f.Type)) return true;
  return false;
}

int FixedLength(char Type) {
  switch (Type) {
    case 'L': return 1;
    case 'D': return 8;
    case 'M': case 'B': case 'G': return int(kMemoRefLength);
    case 'I': case '+': return 4;
    case 'O': case '@': return 8;
    // Covers C, N and F, whose length the descriptor gives, and unknown letters as well.
    default: return 0;
  }
}

int LevelOf(char Type) {
  switch (Type) {
    case '+': case '@': case 'B': case 'G': case 'I': case 'O': return 7;
    // Unknown letters also land here, so they pass the level test in CheckField and are refused by
    // the default case of its switch.
    default: return 3;
  }
}

void CheckField(const Field& F, int Level) {
  const size_t maxName = Level >= 7 ? kMaxNameLength7 : kMaxNameLength;
  if (F.Name.empty() || F.Name.size() > maxName)
    DatabaseError("dBase field name \"" + F.Name + "\" must have 1 to " + std::to_string(maxName) + " characters");
  if (LevelOf(F.Type) > Level)
    DatabaseError(std::string("dBase field type \"") + F.Type + "\" is not supported by dBase III tables");
  switch (F.Type) {
    case 'C':
      if (F.Length < 1 || F.Length > 254 || F.Decimals != 0)
        DatabaseError("dBase field " + F.Name + " of type C must have 1 to 254 characters");
      return;
    case 'N':
    case 'F':
      // Decimals need room for the point and one digit before it: length 5 allows at most 3, as in
      // 1.234. Without decimals a length of 1 is enough.
      if (F.Length < 1 || F.Length > 20 || F.Decimals < 0 || (F.Decimals > 0 && F.Decimals > F.Length - 2))
        DatabaseError("dBase field " + F.Name + " of type " + F.Type + " has an invalid size " +
                      std::to_string(F.Length) + "," + std::to_string(F.Decimals));
      return;
    case 'L': case 'D': case 'M': case '+': case '@': case 'B': case 'G': case 'I': case 'O':
      if (F.Length != FixedLength(F.Type) || F.Decimals != 0)
        DatabaseError("dBase field " + F.Name + " of type " + F.Type + " must have length " +
                      std::to_string(FixedLength(F.Type)));
      return;
    default:
      DatabaseError(std::string("Unknown dBase field type \"") + F.Type + "\"");
  }
}

Table Read(const std::string& Dbf, const std::string* Memo, bool KeepDeleted) {
  // This covers only the smaller header, enough to read the fixed numbers; the header length test
  // below covers the larger one of level 7.
  if (Dbf.size() < kHeaderSize + 1) Bad("shorter than its header");
  const uint8_t version = uint8_t(Dbf[0]);
  Table t;
  if (version == kVersion7 || version == kVersion7WithMemo)
    t.Level = 7;
  else if (version != kVersion && version != kVersionWithMemo)
    Bad("version byte " + IntToHex(version, 2) + " is neither dBase III nor level 7");
  const bool level7 = t.Level == 7;
  const size_t headerSize = level7 ? kHeaderSize7 : kHeaderSize;
  const size_t descriptorSize = level7 ? kDescriptorSize7 : kDescriptorSize;
  const size_t nameArea = level7 ? kMaxNameLength7 + 1 : kMaxNameLength + 1;
  const bool withMemo = version == kVersionWithMemo || version == kVersion7WithMemo;
  t.Year = uint8_t(Dbf[1]);
  t.Month = uint8_t(Dbf[2]);
  t.Day = uint8_t(Dbf[3]);
  const uint32_t count = U32(Dbf, 4);
  const size_t headerLen = U16(Dbf, 8), recordLen = U16(Dbf, 10);
  // From here on the whole header lies inside the file, and the subtraction in the record count
  // test cannot wrap.
  if (headerLen < headerSize + 1 || headerLen > Dbf.size()) Bad("header length " + std::to_string(headerLen));
  size_t at = headerSize;
  size_t sum = 1;
  std::set<std::string> names;
  while (at < headerLen && uint8_t(Dbf[at]) != kHeaderEnd) {
    if (at + descriptorSize > headerLen) Bad("field descriptor past the header");
    Field f;
    // The search is limited to the name area, so a name without its zero byte cannot run on into
    // the type and sizes.
    const size_t nameLen = std::string_view(Dbf).substr(at, nameArea).find('\0');
    if (nameLen == std::string_view::npos) Bad("field name without its end");
    f.Name = Dbf.substr(at, nameLen);
    const size_t type = at + nameArea;
    f.Type = Dbf[type];
    // Level 3 has four bytes between the type and the length, and level 7 has none: the length is
    // at offset 16 of the descriptor in one and at 33 in the other.
    f.Length = uint8_t(Dbf[level7 ? type + 1 : type + 5]);
    f.Decimals = uint8_t(Dbf[level7 ? type + 2 : type + 6]);
    // The counter as a positive 32-bit value, whatever the file holds.
    if (level7) f.NextAutoInc = std::clamp<uint32_t>(U32(Dbf, at + 40), 1, INT32_MAX);
    // Reports the rule broken as a fault of the file, using the same checks the writer applies.
    try {
      CheckField(f, t.Level);
    } catch (const EDatabaseError& e) {
      Bad(e.Message());
    }
    // Names are compared in upper case, so Name and NAME count as the same field.
    if (!names.insert(UpperCase(f.Name)).second) Bad("field " + f.Name + " appears twice");
    sum += size_t(f.Length);
    t.Fields.push_back(f);
    at += descriptorSize;
  }
  if (at >= headerLen) Bad("header without its end mark");
  if (t.Fields.empty()) Bad("no fields");
  // The sum started at 1 for the deletion flag, so fields of length 10 and 5 require a record
  // length of 16.
  if (sum != recordLen) Bad("record length " + std::to_string(recordLen) + " differs from its fields' " +
                            std::to_string(sum));
  if (t.HasMemo() && !withMemo) Bad("memo fields in a table without a memo file");
  // Multiplied in 64 bits so that a huge count cannot wrap and pass. This test is what keeps every
  // record read below inside the file; bytes after the last record, such as the end mark, are
  // allowed.
  if (uint64_t(count) * recordLen > Dbf.size() - headerLen)
    Bad("record count " + std::to_string(count) + " exceeds the file");
  for (uint32_t r = 0; r < count; ++r) {
    const size_t base = headerLen + size_t(r) * recordLen;
    const char flag = Dbf[base];
    if (flag != ' ' && flag != '*') Bad("record " + std::to_string(r + 1) + " has no deletion flag");
    // Skipped before its fields are decoded, so a bad value in a deleted record matters only when
    // such records are kept.
    if (flag == '*' && !KeepDeleted) continue;
    Record rec;
    rec.Deleted = flag == '*';
    size_t pos = base + 1;
    for (const Field& f : t.Fields) {
      rec.Values.push_back(ReadValue(f, std::string_view(Dbf).substr(pos, size_t(f.Length)), Memo));
      pos += size_t(f.Length);
    }
    t.Records.push_back(std::move(rec));
  }
  return t;
}

namespace {

[[noreturn]] void CannotHold(const Field& f, const Variant& v) {
  DatabaseError("Field " + f.Name + " cannot hold the value " + VarToStr(v));
}

// A value for I and +: a whole number of 32 bits other than the lowest,
// whose bytes would read as Null.
uint32_t IntegerBits(const Field& f, const Variant& v) {
  double d = 0;
  if (VarIsFloat(v) || VarIsStr(v)) {
    d = v.AsDouble();
    // A fraction is refused rather than rounded: 2.5 raises an error, while 2.0 is stored as 2.
    if (!std::isfinite(d) || d != std::trunc(d)) CannotHold(f, v);
  }
  // Converting a double outside the range of int64 is undefined, so it is clamped first. The limit
  // of 1e18 is still far beyond 32 bits, and the next test refuses it.
  const int64_t i = VarIsFloat(v) || VarIsStr(v) ? int64_t(std::clamp(d, -1e18, 1e18)) : v.AsInt64();
  if (i <= INT32_MIN || i > INT32_MAX) CannotHold(f, v);
  return uint32_t(int32_t(i)) ^ kSignBit;
}

void PutDouble(std::string& rec, size_t at, const Field& f, const Variant& v) {
  const double d = v.AsDouble();
  if (!std::isfinite(d)) CannotHold(f, v);
  uint64_t bits = 0;
  std::memcpy(&bits, &d, sizeof bits);
  // The reverse of the step in ReadBinary. No finite number can produce eight zero bytes and be
  // taken for Null: that would need a pattern of all ones, which is a NaN.
  bits = (bits & kSignBit64) ? ~bits : bits ^ kSignBit64;
  PutBE32(rec, at, uint32_t(bits >> 32));
  PutBE32(rec, at + 4, uint32_t(bits));
}

void PutTimeStamp(std::string& rec, size_t at, const Field& f, const Variant& v) {
  const TDateTime value = v.AsDateTime();
  Word y = 0, m = 0, d = 0;
  if (!std::isfinite(value)) CannotHold(f, v);
  DecodeDate(value, y, m, d);
  if (y < 1 || y > 9999) DatabaseError("Field " + f.Name + " cannot hold the date");
  TTimeStamp ts = DateTimeToTimeStamp(value);
  if (ts.Time >= Integer(kMSecsPerDay)) {  // rounded up to the next midnight
    ts.Time = 0;
    ++ts.Date;
  }
  // The inverse of the shift in ReadBinary: date 1 is stored as 1721426.
  PutBE32(rec, at, uint32_t(int64_t(ts.Date) + kJulianOfTimeStamp));
  PutBE32(rec, at + 4, uint32_t(ts.Time));
}

// Appends a memo in the level's form; its first block's number.
uint32_t PutMemo(std::string& Memo, const Field& f, const std::string& bytes, bool level7) {
  // Relies on the memo file being a whole number of blocks on entry. Write begins it with the
  // header block, so the first memo gets block 1.
  const uint32_t block = uint32_t(Memo.size() / kMemoBlock);
  if (level7) {
    std::string head(kMemoMark7, 4);
    head.resize(kMemoHead7);
    // Keeps the length, with the 8 bytes of its head added, within a positive 32-bit number.
    if (bytes.size() > 0x7FFFFFF0u) DatabaseError("Memo field " + f.Name + " cannot hold so many bytes");
    PutU32(head, 4, uint32_t(bytes.size() + kMemoHead7));
    Memo += head;
    Memo += bytes;
  } else {
    // ReadMemo stops at the first such pair, so one inside the text would cut the memo short.
    if (bytes.find("\x1A\x1A") != std::string::npos)
      DatabaseError("Memo field " + f.Name + " cannot hold the bytes 1A 1A");
    Memo += bytes;
    Memo += "\x1A\x1A";
  }
  // Pads to the next block border, which the next call depends on: a 3-byte level 3 memo takes 5
  // bytes with its mark and fills one block of 512.
  Memo.resize((Memo.size() + kMemoBlock - 1) / kMemoBlock * kMemoBlock, '\0');
  return block;
}

}  // namespace

std::string Write(const Table& T, TDateTime Date, std::string& Memo) {
  int level = T.Level >= 7 ? 7 : 3;
  // A single field with a level 7 letter raises the whole table, before CheckField applies the
  // name limit of the final level.
  for (const Field& f : T.Fields) level = std::max(level, LevelOf(f.Type));
  const bool level7 = level == 7;
  std::set<std::string> names;
  size_t recordLen = 1;
  for (const Field& f : T.Fields) {
    CheckField(f, level);
    if (!names.insert(UpperCase(f.Name)).second) DatabaseError("Duplicate dBase field name " + f.Name);
    recordLen += size_t(f.Length);
  }
  if (T.Fields.empty()) DatabaseError("A dBase table needs at least one field");
  // The header stores the record length in 16 bits, and a larger one would be cut on writing.
  if (recordLen > kMaxRecordLength) DatabaseError("dBase record longer than 65535 bytes");
  const bool memo = T.HasMemo();
  Memo.clear();
  // Reserves block 0 for the header, which is filled in at the end.
  if (memo) Memo.assign(kMemoBlock, '\0');

  // An autoincrement field goes on after the largest value it holds; a
  // Null takes the next one.
  std::vector<uint32_t> nextAutoInc;
  for (size_t i = 0; i < T.Fields.size(); ++i) {
    uint32_t next = std::clamp<uint32_t>(T.Fields[i].NextAutoInc, 1, INT32_MAX);
    // The number of values in a record is tested only in the record loop further down, so the
    // index is checked here first.
    if (T.Fields[i].Type == '+')
      for (const Record& r : T.Records)
        if (i < r.Values.size() && VarIsOrdinal(r.Values[i]) && r.Values[i].AsInt64() >= int64_t(next))
          next = uint32_t(std::min<int64_t>(r.Values[i].AsInt64() + 1, INT32_MAX));
    nextAutoInc.push_back(next);
  }

  const size_t headerSize = level7 ? kHeaderSize7 : kHeaderSize;
  const size_t descriptorSize = level7 ? kDescriptorSize7 : kDescriptorSize;
  const size_t headerLen = headerSize + descriptorSize * T.Fields.size() + 1;
  // Starting from zeros leaves the name padding and reserved bytes already in place, and only
  // bytes with a value are set below.
  std::string out(headerLen, '\0');
  Word y = 0, m = 0, d = 0;
  DecodeDate(Date, y, m, d);
  out[0] = char(level7 ? (memo ? kVersion7WithMemo : kVersion7) : (memo ? kVersionWithMemo : kVersion));
  // The year has one byte: 2024 is stored as 124, and years outside 1900 to 2155 are held at the
  // nearest limit.
  out[1] = char(std::clamp<int>(int(y) - 1900, 0, 255));
  out[2] = char(m);
  out[3] = char(d);
  PutU32(out, 4, uint32_t(T.Records.size()));
  PutU16(out, 8, uint16_t(headerLen));
  PutU16(out, 10, uint16_t(recordLen));
  out[29] = char(kLanguageDriver);
  size_t at = headerSize;
  for (const Field& f : T.Fields) {
    std::memcpy(&out[at], f.Name.data(), f.Name.size());
    const size_t type = at + (level7 ? kMaxNameLength7 + 1 : kMaxNameLength + 1);
    out[type] = f.Type;
    out[level7 ? type + 1 : type + 5] = char(f.Length);
    out[level7 ? type + 2 : type + 6] = char(f.Decimals);
    // The index comes from the address of f, so the loop variable must stay a reference into
    // T.Fields; a copy would give a meaningless difference.
    if (level7 && f.Type == '+') PutU32(out, at + 40, nextAutoInc[size_t(&f - T.Fields.data())]);
    at += descriptorSize;
  }
  out[at] = char(kHeaderEnd);
  out.reserve(headerLen + recordLen * T.Records.size() + 1);
  std::string rec;
  for (const Record& r : T.Records) {
    // Has to come before the field loop, which indexes the values by field number.
    if (r.Values.size() != T.Fields.size()) DatabaseError("dBase record with a wrong number of values");
    // Refilled for each record, so nothing carries over from the one before, and a Null in a text
    // field needs no further step because spaces read back as Null.
    rec.assign(recordLen, ' ');
    rec[0] = r.Deleted ? '*' : ' ';
    size_t pos = 1;
    for (size_t i = 0; i < T.Fields.size(); ++i) {
      const Field& f = T.Fields[i];
      Variant v = r.Values[i];
      if (f.Type == '+' && (VarIsNull(v) || VarIsEmpty(v))) v = Variant(int32_t(nextAutoInc[i]++));
      // Binary fields mark Null with zero bytes, so the spaces from the fill have to go; left in
      // place they would read as a value.
      if (IsBinary(f.Type)) std::memset(&rec[pos], 0, size_t(f.Length));
      if (!VarIsNull(v) && !VarIsEmpty(v)) switch (f.Type) {
          case 'C': PutText(rec, pos, f, v.AsString(), false); break;
          case 'N':
          case 'F': PutText(rec, pos, f, NumberText(f, v), true); break;
          case 'L': rec[pos] = v.AsBoolean() ? 'T' : 'F'; break;
          case 'D': {
            Word yy = 0, mm = 0, dd = 0;
            DecodeDate(v.AsDateTime(), yy, mm, dd);
            // The stored date has exactly four digits for the year; 5 March 2024 becomes 20240305.
            if (yy < 1 || yy > 9999) DatabaseError("Field " + f.Name + " cannot hold the date");
            const std::string text = Format("%.4d%.2d%.2d", {int(yy), int(mm), int(dd)});
            PutText(rec, pos, f, text, false);
            break;
          }
          case 'M':
          case 'B':
          case 'G': {
            const std::string bytes = v.AsString();
            // An empty memo takes no block. Its reference stays blank, so it reads back as Null
            // and not as an empty string.
            if (bytes.empty()) break;
            // PutMemo appends the bytes first and returns the block number, which is then written
            // as right-aligned digits: block 1 becomes nine spaces and a 1.
            PutText(rec, pos, f, std::to_string(PutMemo(Memo, f, bytes, level7)), true);
            break;
          }
          case 'I':
          case '+': PutBE32(rec, pos, IntegerBits(f, v)); break;
          case 'O': PutDouble(rec, pos, f, v); break;
          case '@': PutTimeStamp(rec, pos, f, v); break;
        }
      pos += size_t(f.Length);
    }
    out += rec;
  }
  out += char(kFileEnd);
  if (memo) {
    // Only now is the final size known. The number of blocks is also the next free block number,
    // the limit ReadMemo holds references to.
    PutU32(Memo, 0, uint32_t(Memo.size() / kMemoBlock));
    // Level 3 leaves zeros here, which MemoBlockSize takes as 512.
    if (level7) PutU16(Memo, 20, uint16_t(kMemoBlock));
  }
  return out;
}

}  // namespace dbase
