/*
 * Turns ASN.1 data in tag-length-value form into a tree of XML elements, and converts object
 * identifiers, times and strings to text. Parse resets the state and starts ReadItems, which gets
 * a header from ReadHeader, recurses for constructed items or calls ReadPrimitive, and then has
 * WriteAttributes fill the element. Bit and octet strings may hold further items, which TryHeader
 * and TryItems find out by a trial reading. FTrial and FTrialFailed are shared along this path, so
 * a trial saves and restores them. RecordError decides whether a problem is noted, fails a trial
 * or is thrown.
 */
#include "script_library/security/asn1_reader.h"

#include <algorithm>
#include <vector>

#include "foundation/base64.h"
#include "platform/number_format.h"
#include "platform/streams.h"
#include "platform/text.h"

namespace {

// Indexed by the low five bits of the identifier. The table ends at 30, so ItemName has to answer
// for 31 before it indexes.
const char* const kUniversalNames[31] = {
    "Eoc",          "Boolean",         "Integer",        "BitString",     "OctetString",   "NullTag",
    "Oid",          "ObjDescriptor",   "External",       "Real",          "Enumerated",    "Embedded_Pdv",
    "Utf8String",   "",                "",               "",              "Sequence",      "Set",
    "NumericString", "PrintableString", "T61String",     "VideotexString", "IA5String",    "UtcTime",
    "GeneralizedTime", "GraphicString", "VisibleString", "GeneralString", "UniversalString", "",
    "BmpString"};
const char* const kClassNames[4] = {"Universal", "Application", "ContextSpecific", "Private"};

// Bit 0x20 (constructed) is masked out: 0x30 gives tag 16, "Sequence". Identifiers from 0x40 up
// share the Context_ prefix whatever their class, so 0x61 is "Context_1" and 0xA3 "Context_3"; the
// Class attribute tells them apart.
std::string ItemName(uint8_t identifier) {
  uint8_t tag = identifier & 0x1F;
  if (identifier >= 0x40) return "Context_" + std::to_string(tag);
  if (tag == 31) return "Tag_31";
  return kUniversalNames[tag];
}

std::string Hex(const std::string& data) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  out.reserve(data.size() * 2);
  for (unsigned char c : data) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Widens char by char, which is right for ASCII alone; text with bytes from 0x80 up goes through
// AnsiToWide instead.
std::u16string Ascii(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Bytes a context-specific primitive may hold to be shown as text.
bool IsTextByte(unsigned char c) {
  // A space (0x20), '+' (0x2B) or '<' (0x3C) is outside these ranges, and one such byte is enough
  // to keep the whole value in hex.
  return (c >= 0x25 && c <= 0x2A) || (c >= 0x2C && c <= 0x3B) || (c >= 0x3F && c <= 0x5D) ||
         (c >= 0x5F && c <= 0x7B) || c == 0x7D || c == 0xA1 || c == 0xAB || c == 0xAD || c == 0xB7 ||
         c == 0xBB || c == 0xBF || c == 0xC0;
}

// Characters an XML attribute cannot carry.
bool XmlCanHold(const std::u16string& text) {
  for (char16_t c : text)
    if ((c < 0x20 && c != 0x09 && c != 0x0A && c != 0x0D) || c == 0xFFFE || c == 0xFFFF) return false;
  return true;
}

// An unsigned number of any size, little-endian in base 10^9.
class TBigDecimal {
 public:
  // The product needs 64 bits: 999999999 * 128 + 127 leaves the digit 999999999 and carries 127.
  // Zero stays an empty vector, since no digit is pushed for a zero carry.
  void MulAdd(uint32_t mul, uint32_t add) {
    uint64_t carry = add;
    for (uint32_t& d : FDigits) {
      uint64_t v = uint64_t(d) * mul + carry;
      d = uint32_t(v % kBase);
      carry = v / kBase;
    }
    while (carry) {
      FDigits.push_back(uint32_t(carry % kBase));
      carry /= kBase;
    }
  }
  // Subtracts a small value not larger than the number.
  void Sub(uint32_t value) {
    // The borrow starts as the value itself and is 0 or 1 from then on. 10^9, held as {0, 1},
    // minus 80 becomes {999999920, 0}; the trim then drops the top zero, which Small and Text rely
    // on.
    int64_t borrow = value;
    for (uint32_t& d : FDigits) {
      int64_t v = int64_t(d) - borrow;
      borrow = 0;
      if (v < 0) {
        v += kBase;
        borrow = 1;
      }
      d = uint32_t(v);
      if (!borrow) break;
    }
    while (!FDigits.empty() && FDigits.back() == 0) FDigits.pop_back();
  }
  // The value when it is below limit, else limit.
  uint32_t Small(uint32_t limit) const {
    // Two digits or more mean at least 10^9, so the limit must not be above that.
    if (FDigits.size() > 1) return limit;
    uint32_t v = FDigits.empty() ? 0 : FDigits[0];
    return std::min(v, limit);
  }
  std::string Text() const {
    if (FDigits.empty()) return "0";
    std::string out = std::to_string(FDigits.back());
    // Digits below the top one are padded to nine places: {5, 1} reads "1000000005".
    for (size_t i = FDigits.size() - 1; i-- > 0;) {
      std::string part = std::to_string(FDigits[i]);
      out += std::string(9 - part.size(), '0') + part;
    }
    return out;
  }

 private:
  static constexpr uint32_t kBase = 1000000000;
  std::vector<uint32_t> FDigits;
};

}  // namespace

// ---- Asn1 -------------------------------------------------------------------

namespace Asn1 {

std::u16string UtcTimeToText(const std::string& d) {
  // The first digit picks the century: years 00 to 49 become 2000 to 2049, 50 to 99 become 1950 to
  // 1999. The caller checks the length beforehand, because substr throws when its start lies past
  // the end.
  std::string century = d.size() > 0 && d[0] > '4' ? "19" : "20";
  std::string s = century + d.substr(0, 2) + "-" + d.substr(2, 2) + "-" + d.substr(4, 2) + "T" + d.substr(6, 2) +
                  ":" + d.substr(8, 2) + ":" + d.substr(10, 2) + "Z";
  return AnsiToWide(s);
}

std::u16string GeneralizedTimeToText(const std::string& d) {
  std::string s = d.substr(0, 4) + "-" + d.substr(4, 2) + "-" + d.substr(6, 2) + "T" + d.substr(8, 2) + ":" +
                  d.substr(10, 2) + ":" + d.substr(12, 2);
  if (d.size() > 14) {
    // What follows the seconds is kept up to the Z: "20240102030405.5Z" gives
    // "2024-01-02T03:04:05.5Z".
    size_t z = d.find('Z', 14);
    s += d.substr(14, z == std::string::npos ? std::string::npos : z - 14);
  }
  return AnsiToWide(s + "Z");
}

std::u16string BmpStringToText(const std::string& d) {
  std::u16string out;
  // Big-endian pairs: 00 41 gives U+0041. An odd last byte is dropped.
  for (size_t i = 0; i + 1 < d.size(); i += 2)
    out += char16_t((uint8_t(d[i]) << 8) | uint8_t(d[i + 1]));
  return out;
}

std::u16string UniversalStringToText(const std::string& d) {
  std::u16string out;
  for (size_t i = 0; i + 3 < d.size(); i += 4)
    out += char16_t((uint8_t(d[i + 2]) << 8) | uint8_t(d[i + 3]));
  return out;
}

// Seven bits per byte, high bit set on all but the last byte of a number. 2A 86 48 reads as 42 and
// 6 * 128 + 72 = 840, giving "1.2.840". Arcs may have any size, hence TBigDecimal.
std::string OidToText(const std::string& d) {
  std::string out;
  TBigDecimal arc;
  bool first = true;
  for (unsigned char c : d) {
    arc.MulAdd(128, c & 0x7F);
    if (c & 0x80) continue;
    if (first) {
      // The first number packs two arcs as 40 * first + second. From 80 up the first arc is 2 and
      // the rest is the second: 88 37 is 1079, which gives "2.999". Small caps at 80, so a huge
      // number takes that branch too.
      uint32_t v = arc.Small(80);
      if (v < 80) {
        out = std::to_string(v / 40) + "." + std::to_string(v % 40);
      } else {
        arc.Sub(80);
        out = "2." + arc.Text();
      }
      first = false;
    } else {
      out += "." + arc.Text();
    }
    arc = TBigDecimal();
  }
  return out;
}

// The reverse of OidToText: "1.2.840" gives 2A 86 48. An empty text gives an empty result, a part
// that is not a decimal number raises EConvertError, and a lone arc is encoded as if a 0 followed
// it.
std::string EncodeOid(const std::string& dotted) {
  if (dotted.empty()) return {};
  std::vector<unsigned __int128> arcs;
  size_t start = 0;
  while (true) {
    size_t dot = dotted.find('.', start);
    std::string part = dotted.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    uint64_t arc = 0;
    if (!TryReadDecimal(part, arc)) throw EConvertError("'" + part + "' is not a valid integer value");
    arcs.push_back(arc);
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  std::vector<unsigned __int128> subs;
  // 128 bits, because 40 times a 64-bit arc plus another one can exceed 64 bits.
  subs.push_back(arcs[0] * 40 + (arcs.size() > 1 ? arcs[1] : 0));
  for (size_t i = 2; i < arcs.size(); ++i) subs.push_back(arcs[i]);
  std::string out;
  for (unsigned __int128 v : subs) {
    std::string groups;
    do {
      // Built from the lowest group forwards. The first one inserted ends up last and carries no
      // continuation bit; the loop body runs once even for 0, which takes one byte.
      groups.insert(groups.begin(), char((v & 0x7F) | (groups.empty() ? 0 : 0x80)));
      v >>= 7;
    } while (v);
    out += groups;
  }
  if (out.size() > 128)
    throw Exception("Object identifier " + dotted + " takes " + std::to_string(out.size()) +
                    " bytes; 128 at most");
  return out;
}

}  // namespace Asn1

// ---- TAsn1Parser ------------------------------------------------------------

TAsn1Parser::TAsn1Parser() = default;

// Reads from the stream's current position to its end, not from its start.
void TAsn1Parser::Parse(TStream* stream) {
  Int64 left = stream->Size() - stream->Position();
  std::string data(size_t(std::max<Int64>(left, 0)), '\0');
  if (!data.empty()) stream->ReadBuffer(data.data(), Int64(data.size()));
  Parse(data);
}

void TAsn1Parser::Parse(const std::string& data) {
  FErrors.Clear();
  FTrial = false;
  TXmlDocument doc = TXmlDocument::Create();
  // RootElement is set before reading starts, so after an exception the caller still finds the
  // items read so far.
  RootElement = doc.CreateDocumentElement(RootName);
  ReadItems(data, nullptr, 0, RootElement, 0);
}

// In a trial nothing is recorded or thrown; the flag alone is set, and severity 15 sets it even
// when ErrorThreshold is higher. Otherwise the item is marked and the text listed before any
// throw, so both survive the exception. Below the threshold the call returns, and the caller has
// to carry on or give up by itself.
void TAsn1Parser::RecordError(const std::string& text, TAsn1Item* item, int severity) {
  if (FTrial) {
    if (severity >= std::min(ErrorThreshold, 15)) FTrialFailed = true;
    return;
  }
  if (item) {
    item->Error = text;
    item->Severity = severity;
  }
  FErrors.Add(text);
  if (severity >= ErrorThreshold) {
    if (item) throw EAsn1Exception(text, severity, *item);
    throw EAsn1Exception(text, severity);
  }
}

bool TAsn1Parser::ReadHeader(const std::string& data, size_t pos, int64_t offset, THeader& header) {
  if (pos + 2 > data.size()) {
    RecordError("Header cut at offset " + std::to_string(offset), nullptr, 15);
    return false;
  }
  header.Identifier = uint8_t(data[pos]);
  uint8_t l0 = uint8_t(data[pos + 1]);
  header.HeaderLength = 2;
  if (l0 < 0x80) {
    header.Length = l0;
    return true;
  }
  int n = l0 & 0x7F;
  // Describes the failing header for the error alone; no element exists for it yet.
  TAsn1Item item;
  item.Class = header.Identifier >> 6;
  item.Constructed = header.Identifier & 0x20;
  item.Tag = header.Identifier & 0x1F;
  item.Name = ItemName(header.Identifier);
  item.Offset = offset;
  if (n == 0) {
    RecordError("Indefinite length not supported", &item, 15);
    return false;
  }
  if (n > 4) {
    RecordError("Bad length (" + std::to_string(n) + ") encountered", &item, 15);
    return false;
  }
  if (pos + 2 + n > data.size()) {
    RecordError("Header cut at offset " + std::to_string(offset), &item, 15);
    return false;
  }
  int64_t length = 0;
  // Big-endian length bytes: 82 01 00 gives 256 with a header of 4 bytes. Four bytes at most fit
  // easily into the signed 64-bit sum. Whether the content is really that long is not checked
  // here; ReadItems cuts it.
  for (int i = 0; i < n; ++i) length = (length << 8) | uint8_t(data[pos + 2 + i]);
  header.Length = length;
  header.HeaderLength = 2 + n;
  return true;
}

// The header is filled completely only when the result is true, so callers test that first.
bool TAsn1Parser::TryHeader(const std::string& data, THeader& header) {
  const bool savedTrial = FTrial, savedFailed = FTrialFailed;
  FTrial = true;
  bool ok = false;
  try {
    ok = ReadHeader(data, 0, 0, header);
  } catch (...) {
    ok = false;
  }
  FTrial = savedTrial;
  FTrialFailed = savedFailed;
  return ok;
}

bool TAsn1Parser::TryItems(const std::string& data, int depth) {
  const bool savedTrial = FTrial, savedFailed = FTrialFailed;
  FTrial = true;
  // Cleared so that the answer concerns this reading alone. The outer flag comes back afterwards:
  // a failed inner trial means the string holds plain bytes, not that the outer trial has failed.
  FTrialFailed = false;
  try {
    TXmlDocument scratch = TXmlDocument::Create();
    ReadItems(data, nullptr, 0, scratch.CreateDocumentElement(RootName), depth);
  } catch (...) {
    FTrialFailed = true;
  }
  const bool ok = !FTrialFailed;
  FTrial = savedTrial;
  FTrialFailed = savedFailed;
  return ok;
}

void TAsn1Parser::ReadItems(const std::string& data, const TAsn1Item* parent, int64_t dataOffset,
                            const TXmlElement& into, int depth) {
  if (depth > kMaxAsn1Depth) {
    // RecordError writes into the item it is given, and the parent is const here, so the error
    // goes into a copy.
    TAsn1Item copy = parent ? *parent : TAsn1Item();
    RecordError("Nesting deeper than " + std::to_string(kMaxAsn1Depth) + " levels", parent ? &copy : nullptr,
                15);
    return;
  }
  size_t pos = 0;
  while (pos + 2 <= data.size()) {
    TAsn1Item item;
    item.Offset = dataOffset + int64_t(pos);
    THeader header;
    if (!ReadHeader(data, pos, item.Offset, header)) return;  // a fatal header below the threshold
    item.Class = header.Identifier >> 6;
    item.Constructed = header.Identifier & 0x20;
    item.Tag = header.Identifier & 0x1F;
    item.Name = ItemName(header.Identifier);
    item.HeaderLength = header.HeaderLength;
    item.Length = header.Length;
    pos += size_t(header.HeaderLength);
    // The declared length may exceed what is left. With 10 declared and 4 bytes there, Data gets 4
    // while Length keeps 10. ReadHeader has made sure the header itself fits, so the subtraction
    // cannot go below zero.
    size_t take = size_t(std::min<int64_t>(header.Length, int64_t(data.size() - pos)));
    item.Data = data.substr(pos, take);
    pos += take;

    TXmlElement element = into.AppendElement(item.Name);
    std::u16string value;
    try {
      if (item.Constructed)
        ReadItems(item.Data, &item, item.Offset + item.HeaderLength, element, depth + 1);
      else
        ReadPrimitive(item, element, value, depth);
    } catch (...) {
      // Written on the way out as well, so that the failing item and its parents show their
      // attributes in the partial tree.
      WriteAttributes(item, element, value);
      throw;
    }
    WriteAttributes(item, element, value);
  }
}

void TAsn1Parser::ReadPrimitive(TAsn1Item& item, const TXmlElement& element, std::u16string& value, int depth) {
  const std::string& d = item.Data;
  // Hex is the fallback: a case below that cannot read its content leaves this value in place.
  value = Ascii(Hex(d));
  // Outside the universal class the tag number does not tell the type, so the bytes themselves
  // decide between text and hex.
  if (item.Class != 0) {
    if (!d.empty() && std::all_of(d.begin(), d.end(), [](char c) { return IsTextByte(uint8_t(c)); }))
      value = AnsiToWide(d);
    return;
  }
  switch (item.Tag) {
    case 1:
      value = d.empty() ? u"" : (d[0] != 0 ? u"True" : u"False");
      break;
    case 2:
    case 10:
      if (d.size() <= 8) {
        // The first byte brings the sign: FF gives -1, FF 7F gives -129, 00 80 gives 128. Numbers
        // longer than 8 bytes stay in hex.
        int64_t v = d.empty() ? 0 : int8_t(d[0]);  // two's complement
        for (size_t i = 1; i < d.size(); ++i) v = int64_t(uint64_t(v) << 8) | uint8_t(d[i]);
        value = Ascii(std::to_string(v));
      }
      break;
    case 3: {
      if (d.empty()) {
        value.clear();
        break;
      }
      uint8_t unused = uint8_t(d[0]);
      if (unused >= 8) {
        RecordError("Unused bits of BitString out of range [1-7] (" + std::to_string(unused) + ")", &item, 1);
        break;
      }
      std::string bits;
      for (size_t i = 1; i < d.size(); ++i) {
        // The last byte gives up its unused low bits. Content 05 C0 leaves the bits 110, shown
        // reversed as "011", so that the first bit stands rightmost.
        int count = i + 1 == d.size() ? 8 - unused : 8;
        for (int b = 0; b < count; ++b) bits += (uint8_t(d[i]) >> (7 - b)) & 1 ? '1' : '0';
      }
      value = Ascii(std::string(bits.rbegin(), bits.rend()));
      std::string bytes;
      for (size_t i = 0; i < bits.size(); i += 8) {
        uint8_t byte = 0;
        for (size_t j = i; j < std::min(i + 8, bits.size()); ++j) byte = uint8_t((byte << 1) | (bits[j] - '0'));
        bytes += char(byte);
      }
      THeader header;
      // The cheap tests come first: the header must account for the whole content, with 1 added
      // for the unused-bits byte, before a full trial is made.
      if (TryHeader(bytes, header) && header.HeaderLength + header.Length + 1 == int64_t(d.size()) &&
          TryItems(bytes, depth + 1)) {
        value.clear();
        item.Encapsulates = true;
        // The nested items start after the unused-bits byte. Inside a trial
        // the trial just made was the reading: once per level, not twice.
        if (!FTrial) ReadItems(bytes, &item, item.Offset + item.HeaderLength + 1, element, depth + 1);
      }
      break;
    }
    case 4: {
      THeader header;
      // As for the bit string, but without the extra byte; here the hex value is kept beside the
      // nested elements.
      if (TryHeader(d, header) && header.HeaderLength + header.Length == int64_t(d.size()) && TryItems(d, depth + 1)) {
        item.Encapsulates = true;
        if (!FTrial) ReadItems(d, &item, item.Offset + item.HeaderLength, element, depth + 1);
      }
      break;
    }
    case 6:
      if (d.empty()) {
        value.clear();
        break;
      }
      // Noted only: unless the threshold makes this throw, the identifier is still decoded.
      if (d.size() > 32) RecordError("OID length (" + std::to_string(d.size()) + ") exceeds 32", &item, 1);
      // A high bit on the last byte announces another byte that is not there, so the value stays
      // in hex.
      if (uint8_t(d.back()) & 0x80) {
        RecordError("OID ends inside a subidentifier", &item, 1);
        break;
      }
      value = Ascii(Asn1::OidToText(d));
      break;
    case 12:
      value = Utf8ToWide(d);
      break;
    case 18:
    case 19:
    case 22:
    case 26:
      value = AnsiToWide(d);
      break;
    case 23:
      if (d.size() == 13)
        value = Asn1::UtcTimeToText(d);
      else
        RecordError("UTC time has to be 13 bytes long (" + std::to_string(d.size()) + ")", &item, 1);
      break;
    case 24:
      if (d.size() >= 15)
        value = Asn1::GeneralizedTimeToText(d);
      else
        RecordError("Generalized time has to be at least 15 bytes long (" + std::to_string(d.size()) + ")", &item,
                    1);
      break;
    case 28:
      value = Asn1::UniversalStringToText(d);
      break;
    case 30:
      value = Asn1::BmpStringToText(d);
      break;
    default:
      // Empty content, as a NullTag has, is no error.
      if (!d.empty()) RecordError("Unsupported tag (" + std::to_string(item.Tag) + ")", &item, 1);
      break;
  }
  if (!XmlCanHold(value)) {
    // Replaced before the error is recorded, because RecordError may throw and ReadItems then
    // writes this value into the element.
    value = Ascii(Hex(d));
    RecordError("Value cannot be held as text", &item, 1);
  }
}

void TAsn1Parser::WriteAttributes(const TAsn1Item& item, const TXmlElement& element, const std::u16string& value) {
  if (item.Class == 0 && item.Tag == 3 && !item.Constructed && !item.Data.empty() && uint8_t(item.Data[0]) < 8)
    element.SetAttribute("UnusedBits", Ascii(std::to_string(uint8_t(item.Data[0]))));
  if (!item.Error.empty()) {
    element.SetAttribute("Error", AnsiToWide(item.Error));
    element.SetAttribute("Severity", Ascii(std::to_string(item.Severity)));
  }
  // An empty value leaves the attribute out, as for a bit string whose content was read as nested
  // items.
  if (!item.Constructed && !value.empty()) element.SetAttribute("Value", value);
  if (AttributeOptions & asn1_attr::kClass) element.SetAttribute("Class", Ascii(kClassNames[item.Class & 3]));
  if ((AttributeOptions & asn1_attr::kEncapsulates) && item.Encapsulates) element.SetAttribute("Encapsulates", u"True");
  if (AttributeOptions & asn1_attr::kOffset) element.SetAttribute("Offset", Ascii(std::to_string(item.Offset)));
  if (AttributeOptions & asn1_attr::kLength) element.SetAttribute("Length", Ascii(std::to_string(item.Length)));
  if (AttributeOptions & asn1_attr::kHeaderLength)
    element.SetAttribute("HeaderLength", Ascii(std::to_string(item.HeaderLength)));
  // The content without its header, cut to the bytes that were there.
  if (AttributeOptions & asn1_attr::kRaw) element.SetAttribute("Raw", Ascii(EncodeBase64(item.Data)));
}
