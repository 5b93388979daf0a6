/*
 * Turns an XML data packet into the sequence of calls that an IDSWriter expects. TXMLParser cuts
 * the text into tokens, and TXMLPacketReader checks their order while it builds column tables and
 * rows. The declaration comes first because it settles the encoding in which later values are
 * decoded. Columns and parameters are sent next, since rows are matched against those columns;
 * then each top-level row is read whole and replayed in column order, whatever the order of its
 * attributes. A mismatch or a checked writer failure travels as ETNDBError up to ReadXMLPacket,
 * which returns its code.
 */
#include "packet_engine/xml_packet_reader.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "packet_engine/engine_helpers.h"
#include "packet_engine/table_store.h"
#include "packet_engine/type_words.h"
#include "packet_engine/xml_packet_format.h"
#include "platform/bcd.h"
#include "platform/format_settings.h"
#include "platform/number_format.h"
#include "platform/strfunc.h"
#include "platform/text.h"

using namespace xmlpacket;

// ---- Tokens ----------------------------------------------------------------------

namespace {

// The question mark counts as a name character, so "?xml" is one name token and the "?>" that ends
// the declaration is the name "?" followed by tkClose.
bool IsNameChar(char c) {
  return c == '!' || c == '.' || (c >= '0' && c <= '9') || c == '?' || c == '@' || (c >= 'A' && c <= 'Z') ||
         (c >= 'a' && c <= 'z') || c == '_';
}

}  // namespace

// Skips leading blanks and line ends, then takes one token and leaves its text in FToken, which is
// empty for tkEnd and tkInvalid.
TXMLParser::TToken TXMLParser::NextToken() {
  while (FPos < FText.size() &&
         (FText[FPos] == ' ' || FText[FPos] == '\t' || FText[FPos] == '\r' || FText[FPos] == '\n'))
    ++FPos;
  FToken.clear();
  if (FPos >= FText.size()) return tkEnd;
  const char c = FText[FPos];
  switch (c) {
    case '<':
    case '>':
    case '/':
    case '=':
      ++FPos;
      FToken.assign(1, c);
      return c == '<' ? tkOpen : c == '>' ? tkClose : c == '/' ? tkSlash : tkEquals;
    case '"': {
      size_t end = FPos + 1;
      while (end < FText.size() && FText[end] != '"') {
        // A raw tab or line end may not stand inside a quoted value; written values carry them as
        // numeric references. This also stops a missing closing quote from swallowing the
        // following lines.
        if (FText[end] == '\t' || FText[end] == '\n' || FText[end] == '\r') {
          FPos = end;
          return tkInvalid;
        }
        ++end;
      }
      if (end >= FText.size()) {
        FPos = end;
        return tkInvalid;
      }
      // The token keeps both quotes: ReadAttributes cuts them off, and the encoding test in
      // ReadDeclaration compares with them included.
      FToken.assign(FText.substr(FPos, end + 1 - FPos));
      FPos = end + 1;
      return tkString;
    }
    default:
      if (IsNameChar(c)) {
        const size_t start = FPos;
        while (FPos < FText.size() && IsNameChar(FText[FPos])) ++FPos;
        FToken.assign(FText.substr(start, FPos - start));
        return tkName;
      }
      // The unknown character is consumed, so a further call moves on instead of meeting it again.
      ++FPos;
      return tkInvalid;
  }
}

// Stops at an invalid token or the end as well as at the wanted kind, so the loop terminates; the
// caller compares the result to learn which it was. A ">" inside a quoted value does not stop it,
// being part of a tkString.
TXMLParser::TToken TXMLParser::SkipTo(TToken kind) {
  for (;;) {
    const TToken t = NextToken();
    if (t == kind || t == tkInvalid || t == tkEnd) return t;
  }
}

// ---- The document ------------------------------------------------------------------

namespace {

[[noreturn]] void Mismatch() { throw ETNDBError(errPacketMismatch); }

// Gives a failed writer call the same way out as a malformed document.
void Check(DSResult result) {
  if (result != errNone) throw ETNDBError(result);
}

// Looks names up by string_view without making a string of each.
struct TTextHash {
  using is_transparent = void;
  // The standard gives a string and a view of the same characters equal hashes, so a key stored as
  // a string can be found by a view.
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// Name=value pairs of an element; names without regard to case, a later
// pair replacing an earlier one. A name written exactly so is found first,
// so that columns whose names differ only in case keep their own values.
// Small lists are searched; a long one (thousands of parameters or row
// attributes) is found through its indexes, so that reading stays linear.
class TPairs {
 public:
  // Only an exactly equal name is replaced, and it keeps its place in Items; a name that differs
  // in case becomes a further entry.
  void Set(std::string name, std::string value) {
    if (std::string* existing = FindExact(name)) {
      *existing = std::move(value);
      return;
    }
    FItems.emplace_back(std::move(name), std::move(value));
    // A filled FExact is the sign that the indexes are in use. The 17th entry causes all 17 to be
    // indexed at once; from then on each new entry is indexed as it is added.
    if (!FExact.empty()) {
      Index(FItems.size() - 1);
    } else if (FItems.size() > kSearched) {
      for (size_t i = 0; i < FItems.size(); ++i) Index(i);
    }
  }
  // With "Id"=1 and then "ID"=2 stored, "Id" finds 1 and "id" finds 2, in both the searched and
  // the indexed form. The pointer refers into FItems, so a later Set that adds an entry may
  // invalidate it.
  const std::string* Find(std::string_view name) const {
    // FindExact changes nothing itself; it is not const because Set writes through the pointer it
    // returns.
    if (const std::string* exact = const_cast<TPairs*>(this)->FindExact(name)) return exact;
    if (!FExact.empty()) {
      auto it = FFolded.find(AnsiLowerCase(name));
      return it == FFolded.end() ? nullptr : &FItems[it->second].second;
    }
    const std::string* found = nullptr;
    // The loop runs to the end on purpose: the last match wins, as it does in FFolded.
    for (const auto& [n, v] : FItems)
      if (AnsiSameText(n, name)) found = &v;
    return found;
  }
  const std::vector<std::pair<std::string, std::string>>& Items() const { return FItems; }

 private:
  static constexpr size_t kSearched = 16;

  std::string* FindExact(std::string_view name) {
    if (!FExact.empty()) {
      auto it = FExact.find(name);
      return it == FExact.end() ? nullptr : &FItems[it->second].second;
    }
    for (auto& [n, v] : FItems)
      if (n == name) return &v;
    return nullptr;
  }
  // Indexes hold positions rather than pointers, so they stay right when FItems grows and moves
  // its entries.
  void Index(size_t i) {
    const std::string& name = FItems[i].first;
    FExact.emplace(name, i);
    FFolded[AnsiLowerCase(name)] = i;  // the later of names that differ in case
  }

  std::vector<std::pair<std::string, std::string>> FItems;
  std::unordered_map<std::string, size_t, TTextHash, std::equal_to<>> FExact;
  std::unordered_map<std::string, size_t> FFolded;
};

// Declared ahead because a column owns a nested table and a table holds columns.
struct TXTable;

struct TXColumn {
  std::string Name;     // in the code page
  std::string XMLName;  // as it stands in rows
  DSFLDDesc Desc{};
  // Values stand here as in the document, still escaped and in its encoding; they are decoded
  // where they are used.
  TPairs Attrs;
  // Set by ReadField for fcNestedTable columns and null for the others; later code tests this
  // pointer to tell nested columns apart.
  std::unique_ptr<TXTable> Nested;
};

struct TXTable {
  std::vector<TXColumn> Columns;
  TPairs Params;
};

// One ROW element with its values still raw. Replay decodes them, because the column type decides
// whether a value becomes code page text or wide text.
struct TXRow {
  TPairs Attrs;
  std::vector<std::vector<TXRow>> Nested;  // per column; only nested columns hold rows
};

// Copies the value's memory as it stands, in the machine's byte order, so T must be a plain type
// without pointers to follow.
template <class T>
std::string Bytes(const T& value) {
  return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

bool ParseInteger(const std::string& text, int64_t& value) { return TryStrToInt64(Trim(text), value); }

// Accepts plain digits without a sign, at most 20 of them, the length of 18446744073709551615.
bool ParseUnsigned64(const std::string& text, uint64_t& value) {
  const std::string s = Trim(text);
  if (s.empty() || s.size() > 20) return false;
  value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tests before multiplying, so the product cannot wrap. At 1844674407370955161 a further 5
    // passes, giving the largest value, while a 6 lowers the limit to 1844674407370955160 and is
    // refused.
    if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10) return false;
    value = value * 10 + digit;
  }
  return true;
}

bool ParseBoolean(const std::string& text, bool& value) {
  if (AnsiSameText(text, "TRUE")) return (value = true), true;
  if (AnsiSameText(text, "FALSE")) return (value = false), true;
  return false;
}

class TXMLPacketReader {
 public:
  TXMLPacketReader(IDSWriter& writer, std::string_view text) : FWriter(writer), FParser(text) {}

  void Read() {
    ReadDeclaration();
    Expect(TXMLParser::tkOpen);
    ExpectName(kDataPacket);
    // Passes over the Version attribute without looking at its value.
    SkipTo(TXMLParser::tkClose);
    Expect(TXMLParser::tkOpen);
    ExpectName(kMetadata);
    Expect(TXMLParser::tkClose);
    TXTable top;
    ReadFields(top, 0);
    SendColumns(top);
    SendParams(top);
    // An end tag is passed by its slash and its closing bracket; the name between them is not
    // compared.
    SkipTo(TXMLParser::tkSlash);
    SkipTo(TXMLParser::tkClose);
    Expect(TXMLParser::tkOpen);
    ExpectName(kRowData);
    const TXMLParser::TToken t = Next();
    if (t == TXMLParser::tkClose) {
      // At "</ROWDATA>" the token after "<" is a slash, not a name, so the peek fails and the loop
      // ends with nothing consumed.
      while (PeekOpenAndName(nullptr)) {
        // Rows are handed on one at a time, so memory holds a single top-level row with its nested
        // rows, not the whole ROWDATA.
        const TXRow row = ReadRow(top, "");
        Replay(top, row);
      }
      SkipTo(TXMLParser::tkSlash);
      SkipTo(TXMLParser::tkClose);
    } else if (t == TXMLParser::tkSlash) {
      Expect(TXMLParser::tkClose);
    } else {
      Mismatch();
    }
    // The DATAPACKET end; anything after it is not read.
    SkipTo(TXMLParser::tkSlash);
    SkipTo(TXMLParser::tkClose);
  }

 private:
  // ---- tokens ----
  TXMLParser::TToken Next() { return FParser.NextToken(); }

  void Expect(TXMLParser::TToken kind) {
    if (Next() != kind) Mismatch();
  }

  void ExpectName(std::string_view name) {
    if (Next() != TXMLParser::tkName || !AnsiSameText(FParser.TokenText(), name)) Mismatch();
  }

  // Unlike the parser's own SkipTo, this one returns only when the wanted token was found.
  void SkipTo(TXMLParser::TToken kind) {
    if (FParser.SkipTo(kind) != kind) Mismatch();
  }

  // Whether the next two tokens are "<" and a name (that name, when given);
  // nothing is consumed.
  bool PeekOpenAndName(std::string* name, std::string_view expected = {}) {
    const size_t pos = FParser.Position();
    bool result = Next() == TXMLParser::tkOpen && Next() == TXMLParser::tkName;
    if (result && !expected.empty()) result = AnsiSameText(FParser.TokenText(), expected);
    // The name is copied out because the next token read replaces the token text.
    if (result && name) *name = FParser.TokenText();
    FParser.SetPosition(pos);
    return result;
  }

  // Reads name="value" pairs until a token that is not a name, and steps back before it so that
  // the caller can tell ">" from "/". With keepEmpty an empty value is stored, which lets a row
  // distinguish an empty text from a missing value.
  void ReadAttributes(TPairs& pairs, bool keepEmpty) {
    for (;;) {
      const size_t pos = FParser.Position();
      if (Next() != TXMLParser::tkName) {
        FParser.SetPosition(pos);
        return;
      }
      std::string name = FParser.TokenText();
      Expect(TXMLParser::tkEquals);
      Expect(TXMLParser::tkString);
      const std::string& quoted = FParser.TokenText();
      std::string value = quoted.substr(1, quoted.size() - 2);
      if (!value.empty() || keepEmpty) pairs.Set(std::move(name), std::move(value));
    }
  }

  // ---- values ----
  std::string Ansi(const std::string& raw) const { return UnescapeText(FUtf8 ? Utf8ToAnsi(raw) : raw); }
  // Decodes straight from the document's encoding, not by way of the code page, so characters
  // outside the code page survive.
  std::u16string Wide(const std::string& raw) const { return UnescapeWide(raw, FUtf8); }

  // ---- structure ----
  void ReadDeclaration() {
    SkipTo(TXMLParser::tkOpen);
    ExpectName("?xml");
    SkipTo(TXMLParser::tkName);  // version
    // The name after the version is "encoding", "standalone" or, when neither is given, the "?" of
    // "?>".
    SkipTo(TXMLParser::tkName);
    if (FParser.TokenText() == "encoding") {
      Expect(TXMLParser::tkEquals);
      Expect(TXMLParser::tkString);
      // The comparison is exact and includes the quotes; any other encoding leaves the text to be
      // read as code page text.
      FUtf8 = FParser.TokenText() == "\"UTF-8\"";
    }
    SkipTo(TXMLParser::tkClose);
    // The writer is initialised here, before the first column is sent.
    Check(FWriter.Init(2, 0));
  }

  // Tries the codes in ascending order and takes the first whose XML name matches, passing over
  // codes without a name. An unknown type name ends the reading.
  static int32_t TypeCodeOfName(const std::string& name) {
    if (AnsiSameText(name, "string.uni")) return fcWideString;
    for (int32_t code = 1; code <= 25; ++code) {
      const std::string_view xml = XMLTypeName(code);
      if (!xml.empty() && AnsiSameText(name, xml)) return code;
    }
    Mismatch();
  }

  void ReadFields(TXTable& table, int depth) {
    // The top table has depth 0, so depth 32 is accepted and 33 refused. This bounds the recursion
    // here and, since nested rows follow the column tables, that of ReadRow and Replay too.
    if (depth > dsMaxNesting) Mismatch();
    Expect(TXMLParser::tkOpen);
    ExpectName(kFields);
    const TXMLParser::TToken t = Next();
    if (t == TXMLParser::tkSlash) {
      Expect(TXMLParser::tkClose);  // a table without columns
    } else {
      if (t != TXMLParser::tkClose) Mismatch();
      while (PeekOpenAndName(nullptr, kField)) ReadField(table, depth);
      Expect(TXMLParser::tkOpen);
      SkipTo(TXMLParser::tkSlash);
      SkipTo(TXMLParser::tkClose);
    }
    if (PeekOpenAndName(nullptr, kParams)) {
      Expect(TXMLParser::tkOpen);
      // Consumes the PARAMS name that the peek has already checked.
      Next();
      ReadAttributes(table.Params, true);  // a typed text parameter may be empty
      SkipTo(TXMLParser::tkSlash);
      SkipTo(TXMLParser::tkClose);
    }
  }

  void ReadField(TXTable& table, int depth) {
    Expect(TXMLParser::tkOpen);
    ExpectName(kField);
    TXColumn column;
    ReadAttributes(column.Attrs, true);  // a column may have an empty name
    const std::string* name = column.Attrs.Find(kAttrName);
    const std::string* type = column.Attrs.Find(kFieldType);
    if (!name || !type) Mismatch();
    column.Name = Ansi(*name);
    // Rows are searched by this encoded form, not by attrname as written: a column "Order No" is
    // found as the attribute "Order_x0020_No".
    column.XMLName = EncodeName(column.Name);
    column.Desc.FieldType = TypeCodeOfName(*type);
    if (column.Desc.FieldType == fcNestedTable) {
      Expect(TXMLParser::tkClose);
      column.Nested = std::make_unique<TXTable>();
      ReadFields(*column.Nested, depth + 1);
    }
    // Fits both "/>" and "></FIELD>", because everything before the slash is passed over. After a
    // nested table it consumes the end tag of the outer FIELD.
    SkipTo(TXMLParser::tkSlash);
    SkipTo(TXMLParser::tkClose);
    table.Columns.push_back(std::move(column));
  }

  // A missing or empty attribute gives the fallback; text that is not an integer, or one beyond 32
  // bits, ends the reading.
  int32_t IntegerAttr(const TPairs& attrs, std::string_view name, int32_t fallback) const {
    const std::string* text = attrs.Find(name);
    if (!text || text->empty()) return fallback;
    int64_t v;
    if (!ParseInteger(Ansi(*text), v) || v < INT32_MIN || v > INT32_MAX) Mismatch();
    return static_cast<int32_t>(v);
  }

  bool FlagAttr(const TPairs& attrs, std::string_view name) const {
    const std::string* text = attrs.Find(name);
    bool value = false;
    if (text && !text->empty() && !ParseBoolean(Ansi(*text), value)) Mismatch();
    return value;
  }

  // Sends each column as its description, then its attributes, then for a nested table that
  // table's columns and parameters, before going on to the next column.
  void SendColumns(TXTable& table) {
    for (TXColumn& column : table.Columns) {
      DSFLDDesc& d = column.Desc;
      SetDescName(d.Name, column.Name);
      switch (d.FieldType) {
        case fcInt16:
        case fcUInt16:
          d.Units1 = 2;
          break;
        case fcInt32:
        case fcUInt32:
          d.Units1 = 4;
          break;
        case fcInt64:
        case fcUInt64:
          d.Units1 = 8;
          break;
        default:
          break;
      }
      // The byte sizes set above serve as fallback: an "i4" field without WIDTH keeps 4, while a
      // WIDTH in the document replaces it.
      d.Units1 = IntegerAttr(column.Attrs, "WIDTH", d.Units1);
      d.Units2 = IntegerAttr(column.Attrs, "DECIMALS", d.Units2);
      if (FlagAttr(column.Attrs, "SERVER_CALC")) d.Calculated = -1;
      if (const std::string* subtype = column.Attrs.Find("SUBTYPE"))
        d.SubType = SubtypeFromText(d.FieldType, Ansi(*subtype));
      if (FlagAttr(column.Attrs, kReadOnly)) d.Attributes |= fldAttrReadOnly;
      if (FlagAttr(column.Attrs, kRequired)) d.Attributes |= fldAttrRequired;
      if (FlagAttr(column.Attrs, kHidden)) d.Attributes |= 1;
      // Set after WIDTH is read, so the count prevails for nested tables: three inner columns give
      // 4.
      if (column.Nested) d.Units1 = static_cast<int32_t>(column.Nested->Columns.size()) + 1;
      TAttrInfos derived;
      const TDSDataPacketFldDesc desc = TDSBase::ColumnDescOfField(d, 1, derived);
      // A width or decimals the document gives stand, also where the
      // descriptor would not name them (a width of 0).
      for (const char* name : {"WIDTH", "DECIMALS"})
        if (column.Attrs.Find(name) && FindAttrInfo(derived, 1, name) < 0)
          AddAttrFromVariant(derived, 1, name, true, true, Variant(name[0] == 'W' ? d.Units1 : d.Units2));
      Check(FWriter.AddColumnDesc(desc));
      WriteAttrInfos(FWriter, derived, 1);
      if (column.Nested) {
        SendColumns(*column.Nested);
        SendParams(*column.Nested);
        // Comes after the nested table's columns and parameters; the next column sent belongs to
        // the outer table again.
        FWriter.AddAttribute(1, nullptr, 0, 0, nullptr);
      }
    }
  }

  void SendParams(const TXTable& table) {
    const size_t suffix = kParamTypeSuffix.size();
    for (const auto& [name, raw] : table.Params.Items()) {
      // Companions are skipped here and looked up from the parameter they describe. A parameter
      // named just ".type" has nothing before the suffix and is treated as an ordinary one.
      if (name.size() > suffix && AnsiSameText(std::string_view(name).substr(name.size() - suffix), kParamTypeSuffix))
        continue;
      // Tested before the engine's own names, so a companion type takes precedence even for those.
      if (const std::string* typeText = table.Params.Find(name + std::string(kParamTypeSuffix))) {
        SendTypedParam(DecodeName(name), raw, Ansi(*typeText));
        continue;
      }
      if (raw.empty()) continue;
      const std::string text = Ansi(raw);
      if (AnsiSameText(name, "DATASET_DELTA") || AnsiSameText(name, "READ_ONLY") || AnsiSameText(name, "CONSTRAINTS")) {
        bool flag;
        if (!ParseBoolean(text, flag)) Mismatch();
        const uint8_t b = flag ? 1 : 0;
        FWriter.AddAttribute(1, UpperCase(name).c_str(), 0x00030001, 1, &b);
      } else if (AnsiSameText(name, "AUTOINCVALUE") || AnsiSameText(name, "MD_SEMANTICS") ||
                 AnsiSameText(name, "LCID")) {
        int64_t v;
        // The range covers both signed and unsigned 32-bit spellings, which share one stored form:
        // -1 and 4294967295 both become FFFFFFFF.
        if (!ParseInteger(text, v) || v < INT32_MIN || v > UINT32_MAX) Mismatch();
        const auto n = static_cast<uint32_t>(v);
        FWriter.AddAttribute(1, UpperCase(name).c_str(), 0x00010004, 4, &n);
      } else if (AnsiSameText(name, "CHANGE_LOG")) {
        const std::string bytes = EngineDecodeBase64(text);
        FWriter.AddAttribute(1, "CHANGE_LOG", 0x00090000, static_cast<uint32_t>(bytes.size()), bytes.data());
      } else {
        // A parameter of a document that gives no type is kept as text.
        char typeText[16];
        std::snprintf(typeText, sizeof typeText, "%08X", MakeTypeWord(pkString, 2, twVarying));
        // Passes the raw text, not the decoded one, because SendTypedParam decodes it itself and a
        // second pass would unescape twice.
        SendTypedParam(DecodeName(name), raw, typeText);
      }
    }
  }

  // The type word, eight hex digits, and the mark of a value given as its
  // stored bytes.
  void SendTypedParam(const std::string& name, const std::string& raw, const std::string& typeText) {
    if (typeText.size() < 8) Mismatch();
    uint32_t type = 0;
    for (size_t i = 0; i < 8; ++i) {
      const char c = typeText[i];
      const int digit = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                               : -1;
      if (digit < 0) Mismatch();
      // Each digit shifts the earlier ones up by four bits, so "00010004" becomes 0x00010004.
      type = type << 4 | static_cast<uint32_t>(digit);
    }
    // What follows the eight digits must be empty or exactly the raw mark; anything else is a
    // mismatch.
    const std::string_view mark = std::string_view(typeText).substr(8);
    std::string bytes;
    if (mark == kParamRawMark)
      bytes = EngineDecodeBase64(Trim(Ansi(raw)));
    else if (!mark.empty() || !ParamBytesOfText(type, raw, FUtf8, bytes))
      Mismatch();
    Check(FWriter.AddAttribute(1, name.c_str(), type, static_cast<uint32_t>(bytes.size()), bytes.data()));
  }

  // ---- rows ----
  TXRow ReadRow(const TXTable& table, const std::string& nestedName) {
    Expect(TXMLParser::tkOpen);
    if (Next() != TXMLParser::tkName) Mismatch();
    // A reference to the parser's current token, so it must be used before the next token is read.
    const std::string& element = FParser.TokenText();
    // A nested row may also be named after its column: inside column D both ROW and ROWD are
    // accepted. At the top, nestedName is empty and ROW alone will do.
    if (!AnsiSameText(element, kRow) && !(!nestedName.empty() && AnsiSameText(element, "ROW" + nestedName))) Mismatch();
    TXRow row;
    // One slot per column keeps Nested[i] in step with Columns[i]; the slots of plain columns stay
    // empty.
    row.Nested.resize(table.Columns.size());
    ReadAttributes(row.Attrs, true);
    const TXMLParser::TToken t = Next();
    if (t == TXMLParser::tkClose) {
      std::string name;
      while (PeekOpenAndName(&name)) {
        // The column count serves as "not found", being one past the last valid index.
        size_t index = table.Columns.size();
        for (size_t i = 0; i < table.Columns.size(); ++i)
          if (table.Columns[i].Nested && AnsiSameText(table.Columns[i].XMLName, name)) index = i;
        if (index == table.Columns.size()) break;
        const TXColumn& column = table.Columns[index];
        Expect(TXMLParser::tkOpen);
        Next();
        const TXMLParser::TToken inner = Next();
        if (inner == TXMLParser::tkClose) {
          while (PeekOpenAndName(nullptr)) row.Nested[index].push_back(ReadRow(*column.Nested, column.XMLName));
          SkipTo(TXMLParser::tkSlash);
          SkipTo(TXMLParser::tkClose);
        } else if (inner == TXMLParser::tkSlash) {
          // An element such as "<D/>" adds no rows, so Replay treats it like a column without an
          // element.
          Expect(TXMLParser::tkClose);
        } else {
          Mismatch();
        }
      }
      SkipTo(TXMLParser::tkSlash);
      SkipTo(TXMLParser::tkClose);
    } else if (t == TXMLParser::tkSlash) {
      Expect(TXMLParser::tkClose);
    } else {
      Mismatch();
    }
    return row;
  }

  void Put(uint32_t status, const std::string& bytes) {
    Check(FWriter.PutField(status, static_cast<uint32_t>(bytes.size()), bytes.data()));
  }

  // Status 1 without data stands for a blank value, in contrast to an empty text, which goes
  // through Put with status 0 and length 0.
  void Blank() { Check(FWriter.PutField(1, 0, nullptr)); }

  // Sends the state byte first and then one value per column, in column order. Nested rows go
  // through the same method, so each of them starts with its own state byte.
  void Replay(const TXTable& table, const TXRow& row) {
    uint8_t state = 0;
    if (const std::string* text = row.Attrs.Find(kRowState)) {
      int64_t v;
      if (!ParseInteger(Ansi(*text), v)) Mismatch();
      // The low eight bits are kept; without a RowState attribute the state is 0.
      state = static_cast<uint8_t>(v & 0xFF);
    }
    Check(FWriter.PutField(0, 1, &state));
    for (size_t i = 0; i < table.Columns.size(); ++i) {
      const TXColumn& column = table.Columns[i];
      if (column.Nested) {
        const auto& rows = row.Nested[i];
        // Without rows, an attribute may say the value is blank or that the
        // rows were not fetched.
        if (const std::string* raw = row.Attrs.Find(column.XMLName); raw && rows.empty()) {
          int64_t v;
          if (raw->empty()) {
            Blank();
            continue;
          }
          // Numbers below -1 are passed on in place of a row count, and no EndOfNestedRows
          // follows. A -1 falls through to the ordinary path, which writes the same -1 for a table
          // without rows.
          if (ParseInteger(Ansi(*raw), v) && v < -1 && v >= INT32_MIN) {
            Put(0, Bytes(static_cast<int32_t>(v)));
            continue;
          }
        }
        const int32_t count = rows.empty() ? -1 : static_cast<int32_t>(rows.size());
        Put(0, Bytes(count));
        // The count just written must equal the number of rows replayed here; both come from the
        // same vector.
        for (const TXRow& nested : rows) Replay(*column.Nested, nested);
        Check(FWriter.EndOfNestedRows());
        continue;
      }
      const std::string* raw = row.Attrs.Find(column.XMLName);
      if (!raw) {
        Blank();
        continue;
      }
      PutValue(column.Desc, *raw);
    }
  }

  void PutValue(const DSFLDDesc& d, const std::string& raw) {
    // The two text types are handled before the test for empty text, so that an empty string stays
    // a value instead of turning blank.
    if (d.FieldType == fcString) return Put(0, Ansi(raw));
    if (d.FieldType == fcWideString) {
      const std::u16string wide = Wide(raw);
      // PutField counts bytes, so the length is twice the number of UTF-16 units.
      return Put(0, std::string(reinterpret_cast<const char*>(wide.data()), wide.size() * 2));
    }
    const std::string text = Ansi(raw);
    if (text.empty()) return Blank();  // only texts have an empty value
    int64_t day, ms;
    switch (d.FieldType) {
      case fcDate:
        if (!ParseDateTimeText(text, day, ms)) Mismatch();
        // A time given along with the date is read but not kept.
        return Put(0, Bytes(static_cast<int32_t>(day)));
      case fcTime:
        if (!ParseDateTimeText(text, day, ms)) Mismatch();
        return Put(0, Bytes(static_cast<uint32_t>(ms)));
      case fcTimestamp:
        if (!ParseDateTimeText(text, day, ms)) Mismatch();
        // Day 2 at one second past midnight gives 2 * 86400000 + 1000 = 172801000.
        return Put(0, Bytes(static_cast<double>(day) * 86400000.0 + static_cast<double>(ms)));
      case fcSecondTimestamp: {
        // This kind has a value without a date, which its time alone stands for.
        bool hasDate = true;
        if (!ParseDateTimeText(text, day, ms, &hasDate)) Mismatch();
        // Zeroed first, so a text without a date leaves year, month and day at 0 instead of taking
        // 1899-12-30 from the parser.
        TSQLTimeStamp ts{};
        if (hasDate) {
          int64_t y, m, dd;
          DayToCivil(day, y, m, dd);
          ts.Year = static_cast<int16_t>(y);
          ts.Month = static_cast<uint16_t>(m);
          ts.Day = static_cast<uint16_t>(dd);
        }
        // For 04:05:06007, ms is 14706007: the divisions give hour 4, minute 245 % 60 = 5, second
        // 14706 % 60 = 6 and fraction 7.
        ts.Hour = static_cast<uint16_t>(ms / 3600000);
        ts.Minute = static_cast<uint16_t>(ms / 60000 % 60);
        ts.Second = static_cast<uint16_t>(ms / 1000 % 60);
        ts.Fractions = static_cast<uint32_t>(ms % 1000);
        return Put(0, Bytes(ts));
      }
      case fcBlob:
        return Put(0, EngineDecodeBase64(text));
      case fcBool: {
        bool b;
        if (!ParseBoolean(Trim(text), b)) Mismatch();
        // True is stored as -1 in 16 bits, not as 1.
        return Put(0, Bytes(static_cast<int16_t>(b ? -1 : 0)));
      }
      case fcInt16:
      case fcInt32:
      case fcUInt16:
      case fcUInt32:
      case fcInt64: {
        int64_t v;
        // All these types are parsed as 64-bit and then checked against their own range, so 70000
        // in an fcInt16 column is a mismatch instead of wrapping to 4464.
        if (!ParseInteger(text, v)) Mismatch();
        switch (d.FieldType) {
          case fcInt16:
            if (v < INT16_MIN || v > INT16_MAX) Mismatch();
            return Put(0, Bytes(static_cast<int16_t>(v)));
          case fcUInt16:
            if (v < 0 || v > UINT16_MAX) Mismatch();
            return Put(0, Bytes(static_cast<uint16_t>(v)));
          case fcInt32:
            if (v < INT32_MIN || v > INT32_MAX) Mismatch();
            return Put(0, Bytes(static_cast<int32_t>(v)));
          case fcUInt32:
            if (v < 0 || v > UINT32_MAX) Mismatch();
            return Put(0, Bytes(static_cast<uint32_t>(v)));
          default:
            return Put(0, Bytes(v));
        }
      }
      case fcUInt64: {
        uint64_t v;
        // Needs its own parser because values above 9223372036854775807 do not fit the signed type
        // used for the other integers.
        if (!ParseUnsigned64(text, v)) Mismatch();
        return Put(0, Bytes(v));
      }
      case fcFloat: {
        double v;
        if (!ParseFloatText(Trim(text), v)) Mismatch();
        return Put(0, Bytes(v));
      }
      case fcBCD:
      case fcDecimal: {
        TBcd bcd;
        const std::string s = Trim(text);
        // The second attempt takes a point as the decimal separator, for text that the first
        // attempt does not accept.
        if (!TryStrToBcd(s, bcd) && !TryStrToBcd(s, bcd, '.')) Mismatch();
        // The column's precision and scale when the value fits them.
        TBcd normal;
        try {
          // The result goes to a separate variable, so when the column's limits are out of range,
          // or the value does not fit or throws, bcd keeps the value as parsed.
          if (d.Units1 >= 1 && d.Units1 <= MaxFMTBcdDigits && d.Units2 >= 0 &&
              d.Units2 <= std::min(d.Units1, MaxFMTBcdScale) && NormalizeBcd(bcd, normal, d.Units1, d.Units2))
            bcd = normal;
        } catch (const EBcdException&) {
        }
        return Put(0, Bytes(bcd));
      }
      default:
        // A type without a case above still sends a blank, so the values that follow stay aligned
        // with their columns.
        return Blank();
    }
  }

  static constexpr int dsMaxNesting = 32;

  IDSWriter& FWriter;
  TXMLParser FParser;
  bool FUtf8 = false;
};

}  // namespace

// Converts ETNDBError into its code; other exceptions, such as a failed allocation, pass through
// to the caller. Calls already made on the writer are not undone, so after an error it may have
// received part of the packet.
DSResult ReadXMLPacket(IDSWriter& writer, const void* data, size_t size) {
  try {
    TXMLPacketReader reader(writer, std::string_view(static_cast<const char*>(data), size));
    reader.Read();
    return errNone;
  } catch (const ETNDBError& e) {
    return e.ErrorCode();
  }
}
