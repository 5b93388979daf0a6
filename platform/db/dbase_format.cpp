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

[[noreturn]] void Bad(const std::string& what) { DatabaseError("Invalid dBase file: " + what); }

uint32_t U32(const std::string& s, size_t at) {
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

bool Blank(std::string_view text) { return text.find_first_not_of(' ') == std::string_view::npos; }

std::string Trimmed(std::string_view text) {
  const size_t a = text.find_first_not_of(' ');
  if (a == std::string_view::npos) return {};
  const size_t b = text.find_last_not_of(' ');
  return std::string(text.substr(a, b - a + 1));
}

// A memo's bytes from its first block up to the 0x1A 0x1A mark.
std::string ReadMemo(const std::string* Memo, uint32_t block, const std::string& field) {
  if (!Memo) Bad("field " + field + " refers to a memo file that is missing");
  if (Memo->size() < kMemoBlock) Bad("memo file shorter than its header");
  const uint32_t next = U32(*Memo, 0);
  const uint64_t start = uint64_t(block) * kMemoBlock;
  if (block == 0 || block >= next || start >= Memo->size())
    Bad("memo block " + std::to_string(block) + " of field " + field + " is outside the memo file");
  const size_t end = Memo->find("\x1A\x1A", size_t(start));
  if (end == std::string::npos) Bad("memo block " + std::to_string(block) + " has no end mark");
  return Memo->substr(size_t(start), end - size_t(start));
}

Variant ReadValue(const Field& f, std::string_view text, const std::string* Memo) {
  if (Blank(text)) return Variant::Null();
  switch (f.Type) {
    case 'C': {
      const size_t b = text.find_last_not_of(' ');
      return Variant(std::string(text.substr(0, b + 1)));
    }
    case 'N':
    case 'F': {
      const std::string t = Trimmed(text);
      int64_t i = 0;
      if (f.Decimals == 0 && TryStrToInt64(t, i) && t.find_first_not_of("+-0123456789") == std::string::npos)
        return Variant(i);
      double d = 0;
      if (t.find_first_of("eE,") == std::string::npos && TryStrToFloat(t, d, InvariantFormatSettings()))
        return Variant(d);
      Bad("field " + f.Name + " holds no number");
    }
    case 'L':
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
      if (!TryEncodeDate(num(0, 4), num(4, 2), num(6, 2), value)) Bad("field " + f.Name + " holds no date");
      return VarFromDateTime(value);
    }
    case 'M': {
      uint32_t block = 0;
      if (!TryReadDecimal(Trimmed(text), block)) Bad("field " + f.Name + " holds no memo block number");
      return Variant(ReadMemo(Memo, block, f.Name));
    }
  }
  Bad("field " + f.Name + " has an unknown type");
}

std::string NumberText(const Field& f, const Variant& v) {
  if (f.Decimals == 0 && VarIsOrdinal(v)) return std::to_string(v.AsInt64());
  const double d = v.AsDouble();
  if (!std::isfinite(d)) DatabaseError("Field " + f.Name + " cannot hold the value " + VarToStr(v));
  return FloatToStrF(d, ffFixed, 18, f.Decimals, InvariantFormatSettings());
}

void PutText(std::string& rec, size_t at, const Field& f, const std::string& text, bool right) {
  if (text.size() > size_t(f.Length))
    DatabaseError("Field " + f.Name + " cannot hold the value " + text + " in " + std::to_string(f.Length) +
                  " characters");
  const size_t pad = right ? size_t(f.Length) - text.size() : 0;
  std::memcpy(&rec[at + pad], text.data(), text.size());
}

}  // namespace

bool Table::HasMemo() const {
  for (const Field& f : Fields)
    if (f.Type == 'M') return true;
  return false;
}

int FixedLength(char Type) {
  switch (Type) {
    case 'L': return 1;
    case 'D': return 8;
    case 'M': return int(kMemoRefLength);
    default: return 0;
  }
}

void CheckField(const Field& F) {
  if (F.Name.empty() || F.Name.size() > kMaxNameLength)
    DatabaseError("dBase field name \"" + F.Name + "\" must have 1 to 10 characters");
  switch (F.Type) {
    case 'C':
      if (F.Length < 1 || F.Length > 254 || F.Decimals != 0)
        DatabaseError("dBase field " + F.Name + " of type C must have 1 to 254 characters");
      return;
    case 'N':
    case 'F':
      if (F.Length < 1 || F.Length > 20 || F.Decimals < 0 || (F.Decimals > 0 && F.Decimals > F.Length - 2))
        DatabaseError("dBase field " + F.Name + " of type " + F.Type + " has an invalid size " +
                      std::to_string(F.Length) + "," + std::to_string(F.Decimals));
      return;
    case 'L':
    case 'D':
    case 'M':
      if (F.Length != FixedLength(F.Type) || F.Decimals != 0)
        DatabaseError("dBase field " + F.Name + " of type " + F.Type + " must have length " +
                      std::to_string(FixedLength(F.Type)));
      return;
    case '+': case '@': case 'B': case 'G': case 'I': case 'O':
      DatabaseError(std::string("dBase field type \"") + F.Type + "\" is not supported by dBase III tables");
    default:
      DatabaseError(std::string("Unknown dBase field type \"") + F.Type + "\"");
  }
}

Table Read(const std::string& Dbf, const std::string* Memo, bool KeepDeleted) {
  if (Dbf.size() < kHeaderSize + 1) Bad("shorter than its header");
  const uint8_t version = uint8_t(Dbf[0]);
  if (version != kVersion && version != kVersionWithMemo)
    Bad("version byte " + IntToHex(version, 2) + " is not dBase III");
  Table t;
  t.Year = uint8_t(Dbf[1]);
  t.Month = uint8_t(Dbf[2]);
  t.Day = uint8_t(Dbf[3]);
  const uint32_t count = U32(Dbf, 4);
  const size_t headerLen = U16(Dbf, 8), recordLen = U16(Dbf, 10);
  if (headerLen < kHeaderSize + 1 || headerLen > Dbf.size()) Bad("header length " + std::to_string(headerLen));
  size_t at = kHeaderSize;
  size_t sum = 1;
  std::set<std::string> names;
  while (at < headerLen && uint8_t(Dbf[at]) != kHeaderEnd) {
    if (at + kDescriptorSize > headerLen) Bad("field descriptor past the header");
    Field f;
    const size_t nameEnd = Dbf.find('\0', at);
    const size_t nameLen = std::min(nameEnd == std::string::npos ? kMaxNameLength + 1 : nameEnd - at,
                                    kMaxNameLength + 1);
    if (nameLen > kMaxNameLength) Bad("field name without its end");
    f.Name = Dbf.substr(at, nameLen);
    f.Type = Dbf[at + 11];
    f.Length = uint8_t(Dbf[at + 16]);
    f.Decimals = uint8_t(Dbf[at + 17]);
    try {
      CheckField(f);
    } catch (const EDatabaseError& e) {
      Bad(e.Message());
    }
    if (!names.insert(UpperCase(f.Name)).second) Bad("field " + f.Name + " appears twice");
    sum += size_t(f.Length);
    t.Fields.push_back(f);
    at += kDescriptorSize;
  }
  if (at >= headerLen) Bad("header without its end mark");
  if (t.Fields.empty()) Bad("no fields");
  if (sum != recordLen) Bad("record length " + std::to_string(recordLen) + " differs from its fields' " +
                            std::to_string(sum));
  if (t.HasMemo() && version != kVersionWithMemo) Bad("memo fields in a table without a memo file");
  if (uint64_t(count) * recordLen > Dbf.size() - headerLen)
    Bad("record count " + std::to_string(count) + " exceeds the file");
  for (uint32_t r = 0; r < count; ++r) {
    const size_t base = headerLen + size_t(r) * recordLen;
    const char flag = Dbf[base];
    if (flag != ' ' && flag != '*') Bad("record " + std::to_string(r + 1) + " has no deletion flag");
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

std::string Write(const Table& T, TDateTime Date, std::string& Memo) {
  std::set<std::string> names;
  size_t recordLen = 1;
  for (const Field& f : T.Fields) {
    CheckField(f);
    if (!names.insert(UpperCase(f.Name)).second) DatabaseError("Duplicate dBase field name " + f.Name);
    recordLen += size_t(f.Length);
  }
  if (T.Fields.empty()) DatabaseError("A dBase table needs at least one field");
  if (recordLen > kMaxRecordLength) DatabaseError("dBase record longer than 65535 bytes");
  const bool memo = T.HasMemo();
  Memo.clear();
  uint32_t nextBlock = 1;
  if (memo) Memo.assign(kMemoBlock, '\0');

  const size_t headerLen = kHeaderSize + kDescriptorSize * T.Fields.size() + 1;
  std::string out(headerLen, '\0');
  Word y = 0, m = 0, d = 0;
  DecodeDate(Date, y, m, d);
  out[0] = char(memo ? kVersionWithMemo : kVersion);
  out[1] = char(std::clamp<int>(int(y) - 1900, 0, 255));
  out[2] = char(m);
  out[3] = char(d);
  PutU32(out, 4, uint32_t(T.Records.size()));
  PutU16(out, 8, uint16_t(headerLen));
  PutU16(out, 10, uint16_t(recordLen));
  out[29] = char(kLanguageDriver);
  size_t at = kHeaderSize;
  for (const Field& f : T.Fields) {
    std::memcpy(&out[at], f.Name.data(), f.Name.size());
    out[at + 11] = f.Type;
    out[at + 16] = char(f.Length);
    out[at + 17] = char(f.Decimals);
    at += kDescriptorSize;
  }
  out[at] = char(kHeaderEnd);
  out.reserve(headerLen + recordLen * T.Records.size() + 1);
  std::string rec;
  for (const Record& r : T.Records) {
    if (r.Values.size() != T.Fields.size()) DatabaseError("dBase record with a wrong number of values");
    rec.assign(recordLen, ' ');
    rec[0] = r.Deleted ? '*' : ' ';
    size_t pos = 1;
    for (size_t i = 0; i < T.Fields.size(); ++i) {
      const Field& f = T.Fields[i];
      const Variant& v = r.Values[i];
      if (!VarIsNull(v) && !VarIsEmpty(v)) switch (f.Type) {
          case 'C': PutText(rec, pos, f, v.AsString(), false); break;
          case 'N':
          case 'F': PutText(rec, pos, f, NumberText(f, v), true); break;
          case 'L': rec[pos] = v.AsBoolean() ? 'T' : 'F'; break;
          case 'D': {
            Word yy = 0, mm = 0, dd = 0;
            DecodeDate(v.AsDateTime(), yy, mm, dd);
            if (yy < 1 || yy > 9999) DatabaseError("Field " + f.Name + " cannot hold the date");
            const std::string text = Format("%.4d%.2d%.2d", {int(yy), int(mm), int(dd)});
            PutText(rec, pos, f, text, false);
            break;
          }
          case 'M': {
            const std::string bytes = v.AsString();
            if (bytes.empty()) break;
            if (bytes.find("\x1A\x1A") != std::string::npos)
              DatabaseError("Memo field " + f.Name + " cannot hold the bytes 1A 1A");
            PutText(rec, pos, f, std::to_string(nextBlock), true);
            Memo += bytes;
            Memo += "\x1A\x1A";
            Memo.resize((Memo.size() + kMemoBlock - 1) / kMemoBlock * kMemoBlock, '\0');
            nextBlock = uint32_t(Memo.size() / kMemoBlock);
            break;
          }
        }
      pos += size_t(f.Length);
    }
    out += rec;
  }
  out += char(kFileEnd);
  if (memo) PutU32(Memo, 0, nextBlock);
  return out;
}

}  // namespace dbase
