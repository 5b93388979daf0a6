/*
 * Turns a table description and its rows, delivered as a sequence of calls, into an indented XML
 * document. Free functions convert binary values to escaped text, TXMLPacketWriter picks the
 * element or attribute a value belongs to, and TXMLWriter keeps the stack of open elements and
 * writes the markup. A start tag stays open until a child or its close arrives, so attributes must
 * come before children except on held elements. Start must run first, then columns with their
 * attributes, then structure code 22, then the rows, and Finish last.
 */
#include "packet_engine/xml_packet_writer.h"

#include <algorithm>
#include <cstring>

#include "packet_engine/engine_helpers.h"
#include "packet_engine/table_store.h"
#include "packet_engine/type_words.h"
#include "packet_engine/xml_packet_format.h"
#include "platform/bcd.h"
#include "platform/format_settings.h"
#include "platform/number_format.h"
#include "platform/text.h"

using namespace xmlpacket;

namespace {

template <class T>
T Load(const void* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// A single byte is read as unsigned, so FF gives 255, while the two bytes FF FF give -1. A width
// other than 1, 2, 4 or 8 clears ok.
std::string SignedText(const uint8_t* p, uint32_t len, bool& ok) {
  ok = true;
  switch (len) {
    case 1:
      return std::to_string(p[0]);
    case 2:
      return std::to_string(Load<int16_t>(p));
    case 4:
      return std::to_string(Load<int32_t>(p));
    case 8:
      return std::to_string(Load<int64_t>(p));
    default:
      ok = false;
      return {};
  }
}

std::string UnsignedText(const uint8_t* p, uint32_t len, bool& ok) {
  ok = true;
  switch (len) {
    case 1:
      return std::to_string(p[0]);
    case 2:
      return std::to_string(Load<uint16_t>(p));
    case 4:
      return std::to_string(Load<uint32_t>(p));
    case 8:
      return std::to_string(Load<uint64_t>(p));
    default:
      ok = false;
      return {};
  }
}

bool BoolText(const uint8_t* p, uint32_t len, std::string& text) {
  if (len == 0) return false;
  bool set = false;
  for (uint32_t i = 0; i < len; ++i) set = set || p[i] != 0;
  text = set ? "TRUE" : "FALSE";
  return true;
}

bool BcdText(const uint8_t* p, uint32_t len, std::string& text) {
  // The size is checked before Load copies a whole record. A record that BcdToStr refuses by
  // raising ends as false.
  if (len != sizeof(TBcd)) return false;
  try {
    text = BcdToStr(Load<TBcd>(p), FormatSettings().DecimalSeparator);
    return true;
  } catch (const Exception&) {
    return false;
  }
}

bool SQLTimeStampText(const uint8_t* p, uint32_t len, std::string& text) {
  if (len != sizeof(TSQLTimeStamp)) return false;
  const TSQLTimeStamp ts = Load<TSQLTimeStamp>(p);
  // Only what the reader takes back has a text: a real date (or none) and
  // a real time of day.
  if (ts.Hour > 23 || ts.Minute > 59 || ts.Second > 59 || ts.Fractions > 999) return false;
  // The clock is passed in milliseconds: 13:05:07 with 250 fractions is 46800000 + 300000 + 7000 +
  // 250 = 47107250.
  std::string clock;
  TimeText(int64_t(ts.Hour) * 3600000 + ts.Minute * 60000 + ts.Second * 1000 + ts.Fractions, clock);
  if (ts.Year == 0 && ts.Month == 0 && ts.Day == 0) {
    text = clock;
    return true;
  }
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const int y = ts.Year;
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  // The month is tested before kDays is indexed with it. February gets its extra day from the last
  // term, so 29 February passes in 2000 but not in 1900.
  if (y < 1 || y > 9999 || ts.Month < 1 || ts.Month > 12 || ts.Day < 1 ||
      ts.Day > kDays[ts.Month - 1] + (ts.Month == 2 && leap))
    return false;
  char date[16];
  std::snprintf(date, sizeof date, "%.4d%.2d%.2d", y, ts.Month, ts.Day);
  text = std::string(date) + "T" + clock;
  return true;
}

// The engine type code a column of that type word is read back as.
int32_t CodeOfColumn(uint32_t typeWord) {
  const uint32_t kind = KindOfTypeWord(typeWord), size = SizeOfTypeWord(typeWord);
  int32_t code = TypeCodeOfKind(kind);
  // TypeCodeOfKind sees no size, so the size picks the exact code here: a signed integer of 2
  // bytes becomes fcInt16, one of 8 bytes fcInt64.
  if (code == fcInt32) code = size == 2 ? fcInt16 : size == 8 ? fcInt64 : fcInt32;
  if (code == fcUInt32) code = size == 2 ? fcUInt16 : size == 8 ? fcUInt64 : fcUInt32;
  return code;
}

}  // namespace

// A null value passes only with len 0. Fixed-size types check len before Load reads, so a short
// buffer is refused and not overrun. On false, PutFieldWithDesc writes no attribute.
bool XMLValueText(int32_t typeCode, uint32_t len, const void* value, std::string& text) {
  const auto* p = static_cast<const uint8_t*>(value);
  if (len && !p) return false;
  bool ok = false;
  switch (typeCode) {
    case fcString:
      // Text ends at the first zero byte or at len. The test of len keeps a null pointer away from
      // strnlen.
      text = EscapeText(
          std::string_view(reinterpret_cast<const char*>(p), len ? strnlen(reinterpret_cast<const char*>(p), len) : 0));
      return true;
    case fcDate:
      return len == 4 && DateText(Load<int32_t>(p), text);
    case fcTime:
      return len == 4 && TimeText(Load<uint32_t>(p), text);
    case fcTimestamp:
      return len == 8 && TimestampText(Load<double>(p), text);
    case fcSecondTimestamp:
      return SQLTimeStampText(p, len, text);
    case fcBlob:
    case fcBytes:
    case fcVarBytes:
      text = EngineEncodeBase64(std::string_view(reinterpret_cast<const char*>(p), len));
      return true;
    case fcBool:
      return BoolText(p, len, text);
    case fcInt16:
    case fcInt32:
    case fcInt64:
      text = SignedText(p, len, ok);
      return ok;
    case fcUInt16:
    case fcUInt32:
    case fcUInt64:
      text = UnsignedText(p, len, ok);
      return ok;
    case fcFloat:
      if (len == 8) return FloatText(Load<double>(p), text);
      return false;
    case fcBCD:
    case fcDecimal:
      return BcdText(p, len, text);
    case fcWideString: {
      std::u16string wide(len / 2, u'\0');
      std::memcpy(wide.data(), p, wide.size() * 2);
      text = EscapeWide(wide);
      return true;
    }
    default:
      return false;
  }
}

bool XMLAttributeText(uint32_t type, uint32_t len, const void* value, std::string& text) {
  const auto* p = static_cast<const uint8_t*>(value);
  if ((len && !p) || (type & twArray)) return false;
  bool ok = false;
  switch (KindOfTypeWord(type)) {
    case pkInt:
      text = len == 1 ? UnsignedText(p, len, ok) : SignedText(p, len, ok);
      return ok;
    case pkUInt:
      text = UnsignedText(p, len, ok);
      return ok;
    case pkBool:
      return BoolText(p, len, text);
    case pkFloat:
      if (len == 8) return FloatText(Load<double>(p), text);
      if (len == 4) return FloatText(Load<float>(p), text);
      return false;
    case pkBCD:
    case pkDecimal:
      return BcdText(p, len, text);
    case pkDate:
      return len == 4 && DateText(Load<int32_t>(p), text);
    case pkTime:
      return len == 4 && TimeText(Load<uint32_t>(p), text);
    case pkTimestamp:
      return len == 8 && TimestampText(Load<double>(p), text);
    case pkString: {
      // The first two bytes are skipped without being read, and the text runs to the first zero
      // byte: len 7 leaves room for at most 5 characters.
      if (len < 2) return false;
      const char* s = reinterpret_cast<const char*>(p) + 2;
      text = EscapeText(std::string_view(s, strnlen(s, len - 2)));
      return true;
    }
    case pkWideString: {
      std::u16string wide(len / 2, u'\0');
      std::memcpy(wide.data(), p, wide.size() * 2);
      text = EscapeWide(wide);
      return true;
    }
    case pkBytes:
      text = EngineEncodeBase64(std::string_view(reinterpret_cast<const char*>(p), len));
      return true;
    default:
      return false;
  }
}

// ---- TXMLWriter -----------------------------------------------------------------

void TXMLWriter::Write(std::string_view text) {
  // Searching from the innermost element outwards puts the text into the nearest held one, so a
  // nested row's text lands in the row around it.
  if (text.empty()) return;
  // Inside a held element everything goes into that element's content.
  for (auto it = FStack.rbegin(); it != FStack.rend(); ++it)
    if (it->Held) return it->Content.append(text), void();
  FOut.WriteBuffer(text.data(), static_cast<Int64>(text.size()));
}

void TXMLWriter::WriteDeclaration() {
  Write("<?xml version=\"1.0\" ");
  if (FUtf8) Write("encoding=\"UTF-8\" ");
  Write("standalone=\"yes\"?>");
}

void TXMLWriter::OpenElement(std::string_view name, bool hold) {
  // The parent's start tag is ended by its first child only. A held parent has no tag written yet,
  // so just its flag is set, and CloseElement writes the tag later.
  if (!FStack.empty() && !FStack.back().Closed) {
    if (!FStack.back().Held) Write(">");
    FStack.back().Closed = true;
  }
  if (!hold) {
    Write("\r\n");
    Write(std::string(FStack.size() * 2, ' '));
    Write("<");
    Write(name);
  }
  FStack.push_back({std::string(name), false, hold, {}, {}});
}

void TXMLWriter::AddAttribute(std::string_view name, std::string_view escapedValue) {
  std::string text = " ";
  text += name;
  text += "=\"";
  text += FUtf8 ? AnsiToUtf8(escapedValue) : std::string(escapedValue);
  text += "\"";
  // A held element collects its attributes, so they may still arrive after a child has closed.
  // Otherwise the text goes right behind what was written last, so the start tag must still be
  // open.
  if (!FStack.empty() && FStack.back().Held)
    FStack.back().Attributes += text;
  else
    Write(text);
}

void TXMLWriter::CloseElement() {
  if (FStack.empty()) return;
  // The element is popped before anything is written, so that Write passes a held element's text
  // on to the next held one outside it, or to the stream, and not back into itself. The indent
  // then matches the one OpenElement used.
  Element top = std::move(FStack.back());
  FStack.pop_back();
  const std::string indent(FStack.size() * 2, ' ');
  if (top.Held) {
    Write("\r\n" + indent + "<" + top.Name + top.Attributes);
    if (!top.Closed) return Write("/>");
    Write(">");
    Write(top.Content);
  } else if (!top.Closed) {
    return Write("/>");
  }
  Write("\r\n" + indent + "</" + top.Name + ">");
}

void TXMLWriter::CloseTo(size_t level) {
  while (FStack.size() > level) CloseElement();
}

std::string_view TXMLWriter::CurrentElement() const {
  return FStack.empty() ? std::string_view() : std::string_view(FStack.back().Name);
}

std::string_view TXMLWriter::ElementBelowTop() const {
  return FStack.size() < 2 ? std::string_view() : std::string_view(FStack[FStack.size() - 2].Name);
}

// ---- TXMLPacketWriter ---------------------------------------------------------------

void TXMLPacketWriter::Start() {
  // Everything is reset so that the same writer can begin another document. FColumnNames gets one
  // set, for the outermost table, because AddColumnDesc uses the last set without testing for an
  // empty vector.
  FXML.ClearElements();
  FMetadataOpen = false;
  FNestedFieldsPending = false;
  FColumnNames.assign(1, {});
  FRowState = 0;
  FXML.WriteDeclaration();
  FXML.OpenElement(kDataPacket);
  FXML.AddAttribute("Version", "2.0");
}

void TXMLPacketWriter::OpenPendingFields() {
  // A nested column's FIELDS waits for the next column or table attribute. Opened at once, it
  // would end the FIELD's start tag, and the column's own WIDTH or SUBTYPE could no longer be
  // added.
  if (!FNestedFieldsPending) return;
  FNestedFieldsPending = false;
  FXML.OpenElement(kFields);
}

DSResult TXMLPacketWriter::AddColumnDesc(const TDSDataPacketFldDesc& column) {
  const uint32_t kind = KindOfTypeWord(column.TypeWord);
  switch (kind) {
    case pkADT:
    case pkArray:
      return errNotInXML;
    case pkReference:
      return errNotImplemented;
    default:
      break;
  }
  const int32_t code = CodeOfColumn(column.TypeWord);
  const std::string_view typeName = code == fcUnknown ? std::string_view() : XMLTypeName(code);
  if (typeName.empty()) return errNotCapable;
  // Rows name their values after the columns: two columns of one XML name
  // (one name twice, or names that encode alike, as the empty name and "_")
  // would make a document that loses a value on reading.
  if (!FColumnNames.back().insert(EncodeName(DescName(column.Name))).second) return errNameNotUnique;
  // The nested column's own name is already in the enclosing table's set. Its columns get a new
  // set, so both levels may use the same name; AddAttribute removes it again.
  if (kind == pkNestedTable) FColumnNames.emplace_back();
  OpenPendingFields();
  if (!FMetadataOpen) {
    FXML.OpenElement(kMetadata);
    FXML.OpenElement(kFields);
    FMetadataOpen = true;
  }
  // The previous column's FIELD was left open for its attributes and is closed here; directly
  // inside FIELDS there is nothing to close.
  if (FXML.CurrentElement() != kFields) FXML.CloseElement();
  FXML.OpenElement(kField);
  FXML.AddAttribute(kAttrName, EscapeText(DescName(column.Name)));
  FXML.AddAttribute(kFieldType, typeName);
  if (kind == pkNestedTable) FNestedFieldsPending = true;
  return errNone;
}

void TXMLPacketWriter::AddAttribute(uint32_t area, const char* name, uint32_t type, uint32_t len, const void* value) {
  std::string text;
  if (area == 0) {
    if (!name) return;
    const std::string_view n = name;
    // A FIELD carries these column attributes and no others: what any
    // reader of the layout expects, in the form it reads (the header's table).
    const uint32_t kind = KindOfTypeWord(type);
    bool readable = false;
    if (n == "DECIMALS" || n == "WIDTH") {
      int64_t v = 0;
      // The text is parsed back to test the range, so an unsigned 3000000000 is left out, being
      // above 2147483647.
      readable = (kind == pkInt || kind == pkUInt) && XMLAttributeText(type, len, value, text) &&
                 TryStrToInt64(text, v) && v >= INT32_MIN && v <= INT32_MAX;
    } else if (n == "READ_ONLY") {
      readable = kind == pkBool && XMLAttributeText(type, len, value, text);
    } else if (n == "SUBTYPE") {
      readable = XMLAttributeText(type, len, value, text);
    }
    if (readable) FXML.AddAttribute(n, text);
    return;
  }
  OpenPendingFields();
  // The first table attribute ends the column list: the last FIELD is closed, then the FIELDS
  // around it.
  if (FXML.CurrentElement() == kField && FXML.ElementBelowTop() == kFields) {
    FXML.CloseElement();
    FXML.CloseElement();
  } else if (name && *name && FXML.CurrentElement() == kFields) {
    // A table whose last column was a nested table.
    FXML.CloseElement();
  }
  if (name && *name) {
    if (FXML.CurrentElement() != kParams) FXML.OpenElement(kParams);
    if (IsEngineParam(name)) {
      if (XMLAttributeText(type, len, value, text)) FXML.AddAttribute(name, text);
      return;
    }
    // Any other parameter comes back with its type and bytes: as its text
    // when that converts back to the same bytes, else as the bytes.
    const std::string stored(static_cast<const char*>(value), value ? len : 0);
    std::string back;
    // A string with other bytes behind its first zero fails this test, since its text drops them,
    // and is stored as Base64.
    const bool asText = XMLAttributeText(type, len, value, text) && ParamBytesOfText(type, text, false, back) &&
                        back == stored;
    const std::string xmlName = EncodeParamName(name);
    FXML.AddAttribute(xmlName, asText ? text : EngineEncodeBase64(stored));
    char typeText[16];
    std::snprintf(typeText, sizeof typeText, "%08X", type);
    FXML.AddAttribute(xmlName + std::string(kParamTypeSuffix),
                      asText ? std::string(typeText) : typeText + std::string(kParamRawMark));
  } else {
    // A null or empty name ends this table's description. If PARAMS is open it is closed here, and
    // a nested table's FIELD around it is left for a later call to close.
    FXML.CloseElement();
    if (FColumnNames.size() > 1) FColumnNames.pop_back();
  }
}

void TXMLPacketWriter::PutFieldWithDesc(const DSFLDDesc* desc, uint32_t status, uint32_t len, const void* data) {
  if (!desc) {
    // A row's state: written on the ROW when it is not 0, so that a table
    // saved with its changes comes back as it was.
    if (status == 0 && (len & 0x7FFFFFFF) >= 1 && data) FRowState = *static_cast<const uint8_t*>(data);
    return;
  }
  const std::string name = EncodeName(DescName(desc->Name));
  if (desc->FieldType == fcNestedTable) {
    // Only a value that rows follow opens the element its rows go in; a
    // blank one and one whose rows were not fetched are attributes.
    if (status == 1) {
      FXML.AddAttribute(name, "");
    } else if (status == 0 && len >= 4 && data) {
      const int32_t value = Load<int32_t>(data);
      // A value of -1 or more opens an element that stays open for nested rows until a later
      // structure code closes it; -2 and below are written as the number.
      if (value >= -1)
        FXML.OpenElement(name);
      else
        FXML.AddAttribute(name, std::to_string(value));
    }
    return;
  }
  std::string text;
  // A value without a text, or with a status other than 0, leaves no attribute. An empty string is
  // still written, even with null data, so that it differs from a missing value.
  if (data && !(len & 0x80000000u) && status == 0 && XMLValueText(desc->FieldType, len, data, text))
    FXML.AddAttribute(name, text);
  else if (status == 0 && len == 0 && (desc->FieldType == fcString || desc->FieldType == fcWideString))
    FXML.AddAttribute(name, "");
}

void TXMLPacketWriter::NotifyStructure(int32_t code) {
  switch (code) {
    case 0:
      FRowState = 0;
      break;
    case 10:
    case 110:
      // A row is held until it ends, so that its attributes stand on its
      // start tag even when nested rows come before some of its values.
      FXML.OpenElement(kRow, true);
      if (FRowState != 0) FXML.AddAttribute(kRowState, std::to_string(FRowState));
      // Cleared so that the state does not mark the next row too.
      FRowState = 0;
      break;
    case 22:
      OpenPendingFields();
      FXML.CloseTo(1);
      FXML.OpenElement(kRowData);
      break;
    case 23:
    case 100:
    case 101:
    case 111:
    case 234:
      // These codes close the innermost element, whichever it is, so they must arrive in the
      // reverse order of the opening.
      FXML.CloseElement();
      break;
    default:
      break;
  }
}
