#include "packet_engine/packet_dump.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "packet_engine/data_stream_format.h"
#include "packet_engine/data_stream_reader.h"
#include "packet_engine/type_words.h"
#include "platform/bcd.h"
#include "platform/text.h"

namespace {

using namespace dsstream;

// ---- value texts -----------------------------------------------------------

template <class T>
T Load(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

std::string Hex(const uint8_t* p, size_t size, size_t preview) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < size && i < preview; ++i) {
    if (i) out += ' ';
    out += digits[p[i] >> 4];
    out += digits[p[i] & 15];
  }
  if (size > preview) out += " ...";
  return out;
}

std::string HexValue(const uint8_t* p, size_t size, size_t preview) {
  if (size == 0) return "(0 bytes)";
  return "(" + std::to_string(size) + " bytes) " + Hex(p, size, preview);
}

// Windows-1251 text, quoted, with control characters escaped, as UTF-8.
std::string QuoteAnsi(std::string_view text) {
  std::string escaped = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        escaped += "\\\"";
        break;
      case '\\':
        escaped += "\\\\";
        break;
      case '\r':
        escaped += "\\r";
        break;
      case '\n':
        escaped += "\\n";
        break;
      case '\t':
        escaped += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7F || c == 0x98) {
          static const char digits[] = "0123456789ABCDEF";
          escaped += "\\x";
          escaped += digits[c >> 4];
          escaped += digits[c & 15];
        } else {
          escaped += static_cast<char>(c);
        }
    }
  }
  escaped += '"';
  return AnsiToUtf8(escaped);
}

std::string QuoteWide(std::u16string_view text) {
  std::u16string escaped = u"\"";
  for (char16_t c : text) {
    if (c == u'"' || c == u'\\') {
      escaped += u'\\';
      escaped += c;
    } else if (c < 0x20 || (c >= 0x7F && c < 0xA0)) {
      static const char16_t digits[] = u"0123456789ABCDEF";
      escaped += u"\\u00";
      escaped += digits[c >> 4];
      escaped += digits[c & 15];
    } else {
      escaped += c;
    }
  }
  escaped += u'"';
  return WideToUtf8(escaped);
}

// A name as it stands in a packet (Windows-1251), unquoted unless it needs it.
std::string NameText(std::string_view name) {
  bool plain = !name.empty();
  for (unsigned char c : name) plain = plain && c > 0x20 && c != '"' && c != '\\' && c != 0x7F && c != 0x98;
  return plain ? AnsiToUtf8(name) : QuoteAnsi(name);
}

template <class T>
std::string Number(T value) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

std::string Padded(int64_t value, int width) {
  std::string s = std::to_string(value);
  return s.size() < size_t(width) ? std::string(size_t(width) - s.size(), '0') + s : s;
}

// Day 1 is 0001-01-01 (proleptic Gregorian).
bool DayText(int64_t day, std::string& out) {
  if (day < 1 || day > 3652059) return false;  // up to 9999-12-31
  int64_t z = day - 1 - 719162 + 719468;       // days since 0000-03-01
  const int64_t era = z / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const int64_t m = mp < 10 ? mp + 3 : mp - 9;
  const int64_t y = yoe + era * 400 + (m <= 2);
  out = Padded(y, 4) + "-" + Padded(m, 2) + "-" + Padded(d, 2);
  return true;
}

std::string TimeText(int64_t ms) {
  return Padded(ms / 3600000, 2) + ":" + Padded(ms / 60000 % 60, 2) + ":" + Padded(ms / 1000 % 60, 2) + "." +
         Padded(ms % 1000, 3);
}

std::string DateValue(int32_t day) {
  std::string text;
  return DayText(day, text) ? text : "day " + std::to_string(day);
}

std::string TimeValue(uint32_t ms) { return ms < 86400000u ? TimeText(ms) : "ms " + std::to_string(ms); }

std::string TimestampValue(double ms) {
  std::string date;
  if (std::isfinite(ms) && ms >= 0 && ms < 3652060.0 * 86400000.0) {
    const int64_t total = std::llround(ms);
    if (DayText(total / 86400000, date)) return date + " " + TimeText(total % 86400000);
  }
  return "ms " + Number(ms);
}

std::string IntegerValue(const uint8_t* p, size_t size, bool isSigned, size_t preview) {
  switch (size) {
    case 1:
      return std::to_string(p[0]);
    case 2:
      return isSigned ? std::to_string(Load<int16_t>(p)) : std::to_string(Load<uint16_t>(p));
    case 4:
      return isSigned ? std::to_string(Load<int32_t>(p)) : std::to_string(Load<uint32_t>(p));
    case 8:
      return isSigned ? std::to_string(Load<int64_t>(p)) : std::to_string(Load<uint64_t>(p));
    default:
      return HexValue(p, size, preview);
  }
}

std::string FloatValue(const uint8_t* p, size_t size, size_t preview) {
  if (size == 8) return Number(Load<double>(p));
  if (size == 4) return Number(Load<float>(p));
  return HexValue(p, size, preview);
}

std::string BcdValue(const uint8_t* p, size_t size, size_t preview) {
  if (size == sizeof(TBcd)) {
    TBcd bcd;
    std::memcpy(&bcd, p, sizeof bcd);
    try {
      return BcdToStr(bcd, '.');
    } catch (const Exception&) {
    }
  }
  return HexValue(p, size, preview);
}

std::string BoolValue(const uint8_t* p, size_t size, size_t preview) {
  if (size == 0) return HexValue(p, size, preview);
  bool set = false;
  for (size_t i = 0; i < size; ++i) set = set || p[i] != 0;
  return set ? "TRUE" : "FALSE";
}

std::string WideValue(const uint8_t* p, size_t size, size_t preview) {
  if (size % 2) return HexValue(p, size, preview);
  std::u16string text(size / 2, u'\0');
  std::memcpy(text.data(), p, size);
  return QuoteWide(text);
}

bool Printable(std::string_view bytes) {
  for (unsigned char c : bytes)
    if ((c < 0x20 && c != '\r' && c != '\n' && c != '\t') || c == 0x7F) return false;
  return true;
}

std::string BlobValue(const uint8_t* p, size_t size, const TPacketDumpOptions& options) {
  if (size == 0) return "(0 bytes)";
  std::string head = "(" + std::to_string(size) + " bytes";
  std::string data;
  try {
    data = DecompressBlob(std::string_view(reinterpret_cast<const char*>(p), size), options.BlobInflateLimit);
  } catch (const EZlibError& e) {
    return head + ", " + e.Message() + ") " + Hex(p, size, options.Preview);
  }
  head += " zlib, " + std::to_string(data.size()) + " bytes inflated)";
  if (data.empty()) return head;
  std::string_view shown(data.data(), std::min(data.size(), options.Preview));
  std::string text = Printable(shown) ? QuoteAnsi(shown)
                                      : Hex(reinterpret_cast<const uint8_t*>(shown.data()), shown.size(), shown.size());
  return head + " " + text + (data.size() > options.Preview ? " ..." : "");
}

std::string StringValue(const uint8_t* p, size_t size) {
  const char* s = reinterpret_cast<const char*>(p);
  const void* nul = std::memchr(s, 0, size);
  if (!nul) return QuoteAnsi(std::string_view(s, size)) + " (no NUL)";
  return QuoteAnsi(std::string_view(s, static_cast<const char*>(nul) - s));
}

// The text of a row value of a column of that type word.
std::string ValueText(uint32_t typeWord, const uint8_t* p, size_t size, const TPacketDumpOptions& options) {
  const size_t preview = options.Preview;
  switch (KindOfTypeWord(typeWord)) {
    case pkInt:
      return IntegerValue(p, size, size != 1, preview);
    case pkUInt:
      return IntegerValue(p, size, false, preview);
    case pkBool:
      return BoolValue(p, size, preview);
    case pkFloat:
      return FloatValue(p, size, preview);
    case pkBCD:
    case pkDecimal:
      return BcdValue(p, size, preview);
    case pkDate:
      return size == 4 ? DateValue(Load<int32_t>(p)) : HexValue(p, size, preview);
    case pkTime:
      return size == 4 ? TimeValue(Load<uint32_t>(p)) : HexValue(p, size, preview);
    case pkTimestamp:
      return size == 8 ? TimestampValue(Load<double>(p)) : HexValue(p, size, preview);
    case pkString:
      return StringValue(p, size);
    case pkWideString:
      return WideValue(p, size, preview);
    case pkBytes:
      return BlobValue(p, size, options);
    case pkADT:
      return size ? HexValue(p, size, preview) : "(adt)";
    case pkArray:
      return size ? HexValue(p, size, preview) : "(array)";
    default:
      return HexValue(p, size, preview);
  }
}

// The text of an attribute value of that type word.
std::string AttributeText(uint32_t typeWord, const uint8_t* p, size_t size, size_t preview) {
  const uint32_t kind = KindOfTypeWord(typeWord);
  if (typeWord & twArray) {
    const size_t element = SizeOfTypeWord(typeWord);
    if (size < 4 || (element != 1 && element != 2 && element != 4 && element != 8)) return HexValue(p, size, preview);
    const uint64_t count = Load<uint32_t>(p);
    if (count * element > size - 4) return HexValue(p, size, preview);
    std::string out = "[";
    for (uint64_t i = 0; i < count; ++i) {
      if (i) out += ", ";
      const uint8_t* e = p + 4 + i * element;
      out += kind == pkFloat ? FloatValue(e, element, preview) : IntegerValue(e, element, kind == pkInt, preview);
    }
    return out + "]";
  }
  switch (kind) {
    case pkInt:
      return IntegerValue(p, size, size != 1, preview);
    case pkUInt:
      return IntegerValue(p, size, false, preview);
    case pkBool:
      return BoolValue(p, size, preview);
    case pkFloat:
      return FloatValue(p, size, preview);
    case pkBCD:
      if (size == 8) {
        const int64_t raw = Load<int64_t>(p);
        const uint64_t magnitude = raw < 0 ? 0 - uint64_t(raw) : uint64_t(raw);
        return (raw < 0 ? "-" : "") + std::to_string(magnitude / 10000) + "." + Padded(int64_t(magnitude % 10000), 4);
      }
      return BcdValue(p, size, preview);
    case pkDate:
      return size == 4 ? DateValue(Load<int32_t>(p)) : HexValue(p, size, preview);
    case pkTime:
      return size == 4 ? TimeValue(Load<uint32_t>(p)) : HexValue(p, size, preview);
    case pkTimestamp:
      return size == 8 ? TimestampValue(Load<double>(p)) : HexValue(p, size, preview);
    case pkString:
      // A uint16 length, then the text and its NUL.
      if (size < 2) return HexValue(p, size, preview);
      return StringValue(p + 2, size - 2);
    case pkWideString:
      return WideValue(p, size, preview);
    default:
      return HexValue(p, size, preview);
  }
}

std::string TypeName(uint32_t typeWord) {
  const uint32_t size = SizeOfTypeWord(typeWord);
  switch (KindOfTypeWord(typeWord)) {
    case pkInt:
      return size == 2 ? "i2" : size == 8 ? "i8" : size == 1 ? "i1" : "i4";
    case pkUInt:
      return size == 2 ? "ui2" : size == 8 ? "ui8" : size == 1 ? "ui1" : "ui4";
    case pkBool:
      return "boolean";
    case pkFloat:
      return "r8";
    case pkBCD:
      return "fixed";
    case pkDate:
      return "date";
    case pkTime:
      return "time";
    case pkTimestamp:
      return "dateTime";
    case pkString:
      return "string";
    case pkWideString:
      return "string.uni";
    case pkBytes:
      return "bin.hex";
    case pkADT:
      return "adt";
    case pkArray:
      return "array";
    case pkNestedTable:
      return "nested";
    case pkReference:
      return "reference";
    case pkSecondTimestamp:
      return "timestamp";
    case pkDecimal:
      return "decimal";
    default:
      return "kind " + std::to_string(KindOfTypeWord(typeWord));
  }
}

std::string HexWord(uint32_t value, int digits) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out = "0x";
  for (int i = digits - 1; i >= 0; --i) out += hex[(value >> (4 * i)) & 15];
  return out;
}

// ---- the dumping sink --------------------------------------------------------

struct Attribute {
  uint32_t Area;
  std::string Name;
  uint32_t Type;
  std::string Value;
};

struct Table;

struct Column {
  TDSDataPacketFldDesc Desc;
  std::vector<Attribute> Attributes;
  std::unique_ptr<Table> Nested;
  bool ArrayElement = false;
  uint32_t ElementCount = 0;
};

struct Table {
  std::vector<Column> Columns;
  std::vector<Attribute> Attributes;
  Table* Parent = nullptr;
  int Depth = 0;
};

// A packet item that the dumper cannot place.
class EDumpMismatch : public ETNDBError {
  ZARVO_CLASS(EDumpMismatch, ETNDBError)
  explicit EDumpMismatch(std::string why) : ETNDBError(errPacketMismatch), Why(std::move(why)) {}
  std::string Why;
};

class TPacketDumper : public IDSWriter {
 public:
  TPacketDumper(std::string& out, const TPacketDumpOptions& options, std::string form)
      : FOut(out), FOptions(options), FForm(std::move(form)) {}

  // Checks that the packet ended where a packet can end.
  void Finish() {
    if (!FRowsStarted) StartRows();
    if (FFrames.size() > 1 || FFrames.back().InRow) throw EDumpMismatch("the packet ends inside a row");
    if (FRows == 0) Line(1, "(none)");
  }

  std::string Why;
  DSResult Failure = errNone;

  DSResult Init(uint32_t Version, uint16_t FieldCount) override {
    Line(0, "data packet: " + FForm + ", version " + std::to_string(Version) + ", " + std::to_string(FieldCount) +
                " fields");
    return errNone;
  }
  DSResult InitSequential(uint32_t, uint16_t, const TDSDataPacketFldDesc*) override { return errNotApplicable; }

  DSResult AddAttribute(uint32_t Area, const char* Name, uint32_t Type, uint32_t Len, const void* Value) override {
    return Guard([&] {
      Attribute a{Area, Name ? Name : "", Type, std::string(static_cast<const char*>(Value), Len)};
      if (FRowsStarted) {
        Line(Indent() + 1, "attribute " + AttributeLine(a));
        return;
      }
      if (Area == kAreaTable && a.Name.empty()) {
        if (!FCurrent->Parent) throw EDumpMismatch("a nested table's closing attribute outside a nested table");
        FCurrent = FCurrent->Parent;
        return;
      }
      if (Area == kAreaColumn && !FCurrent->Columns.empty())
        FCurrent->Columns.back().Attributes.push_back(std::move(a));
      else
        FCurrent->Attributes.push_back(std::move(a));
    });
  }

  DSResult GetDataPacket(Variant&) override { return errNotApplicable; }
  DSResult GetSize(uint32_t&) override { return errNotApplicable; }

  DSResult PutField(uint32_t Status, uint32_t Len, const void* Data) override {
    return Guard([&] { Value(Status, Len, static_cast<const uint8_t*>(Data)); });
  }

  DSResult AddColumnDesc(const TDSDataPacketFldDesc& ColumnDesc) override {
    return Guard([&] {
      if (FRowsStarted) throw EDumpMismatch("a column description after the rows began");
      Column column;
      column.Desc = ColumnDesc;
      if (!FCurrent->Columns.empty() && KindOfTypeWord(FCurrent->Columns.back().Desc.TypeWord) == pkArray) {
        column.ArrayElement = true;
        column.ElementCount = SizeOfTypeWord(FCurrent->Columns.back().Desc.TypeWord);
      }
      const bool nested = KindOfTypeWord(ColumnDesc.TypeWord) == pkNestedTable;
      if (nested) {
        if (FCurrent->Depth >= FOptions.MaxNesting) throw EDumpMismatch("nested tables nested too deeply");
        column.Nested = std::make_unique<Table>();
        column.Nested->Parent = FCurrent;
        column.Nested->Depth = FCurrent->Depth + 1;
      }
      FCurrent->Columns.push_back(std::move(column));
      if (nested) FCurrent = FCurrent->Columns.back().Nested.get();
    });
  }

  DSResult Reset() override { return errNotApplicable; }
  DSResult GetColumnCount(uint32_t&) override { return errNotApplicable; }
  DSResult GetColumnDescs(TDSDataPacketFldDescList&) override { return errNotApplicable; }
  DSResult GetErrorString(DSResult Code, std::string& Text) override {
    Text = EngineErrorText(Code);
    return errNone;
  }

  DSResult EndOfNestedRows() override {
    return Guard([&] {
      if (!FRowsStarted || FFrames.size() < 2) throw EDumpMismatch("an end of nested rows outside nested rows");
      if (FFrames.back().InRow) throw EDumpMismatch("an end of nested rows inside a row");
      FFrames.pop_back();
    });
  }

  DSResult NotifyStructure(int32_t) override { return errNone; }
  DSResult PutFieldWithDesc(const DSFLDDesc*, uint32_t Status, uint32_t Len, const void* Data) override {
    return PutField(Status, Len, Data);
  }
  DSResult SetXMLMode(int32_t) override { return errNone; }
  int32_t GetXMLMode() override { return 0; }

 private:
  struct Frame {
    Table* Rows;
    int Indent;
    bool InRow = false;
    size_t Column = 0;
    uint32_t Element = 0;
    uint64_t Count = 0;
  };

  // The reader goes on after a failing attribute or end of nested rows, so
  // the first failure is kept and everything after it is refused.
  template <class Body>
  DSResult Guard(Body&& body) {
    if (Failure) return Failure;
    try {
      body();
      return errNone;
    } catch (const EDumpMismatch& e) {
      Why = e.Why;
      return Failure = e.ErrorCode();
    } catch (const ETNDBError& e) {
      return Failure = e.ErrorCode();
    }
  }

  void Line(int indent, const std::string& text) {
    FOut.append(size_t(indent) * 2, ' ');
    FOut += text;
    FOut += '\n';
  }

  int Indent() const { return FFrames.empty() ? 0 : FFrames.back().Indent; }

  std::string AttributeLine(const Attribute& a) const {
    std::string line =
        NameText(a.Name) + " = " +
        AttributeText(a.Type, reinterpret_cast<const uint8_t*>(a.Value.data()), a.Value.size(), FOptions.Preview) +
        " (" + HexWord(a.Type, 8) + ")";
    if (a.Area > kAreaTable) line += " area " + std::to_string(a.Area);
    return line;
  }

  void PrintTable(const Table& table, int indent) {
    Line(indent, "columns:");
    if (table.Columns.empty()) Line(indent + 1, "(none)");
    for (size_t i = 0; i < table.Columns.size(); ++i) {
      const Column& c = table.Columns[i];
      Line(indent + 1, std::to_string(i + 1) + ". " + NameText(DescName(c.Desc.Name)) + ": " +
                           TypeName(c.Desc.TypeWord) + " (" + HexWord(c.Desc.TypeWord, 8) + "), attributes " +
                           HexWord(c.Desc.Attributes, 4) + (c.ArrayElement ? ", element of the array before it" : ""));
      for (const Attribute& a : c.Attributes) Line(indent + 3, AttributeLine(a));
      if (c.Nested) PrintTable(*c.Nested, indent + 3);
    }
    if (!table.Attributes.empty()) {
      Line(indent, "table attributes:");
      for (const Attribute& a : table.Attributes) Line(indent + 1, AttributeLine(a));
    }
  }

  void StartRows() {
    if (FCurrent != &FTop) throw EDumpMismatch("a nested table's description is not closed");
    PrintTable(FTop, 0);
    Line(0, "rows:");
    FRowsStarted = true;
    FFrames.push_back(Frame{&FTop, 1});
  }

  void Value(uint32_t status, uint32_t len, const uint8_t* data) {
    if (!FRowsStarted) StartRows();
    Frame& f = FFrames.back();
    const Table& table = *f.Rows;
    const uint32_t size = len & ~kLengthFlag;
    if (table.Columns.empty()) throw ETNDBError(errNoMetaData);
    if (!f.InRow) {
      if (status == kStatusBlank || size < 1 || !data) throw EDumpMismatch("a row without its state byte");
      ++f.Count;
      if (f.Rows == &FTop) ++FRows;
      Line(f.Indent, "row " + std::to_string(f.Count) + ", state " + std::to_string(data[0]) + ":");
      f.InRow = true;
      f.Column = 0;
      f.Element = 0;
      return;
    }
    const Column& column = table.Columns[f.Column];
    std::string name = NameText(DescName(column.Desc.Name));
    if (column.ArrayElement && column.ElementCount > 0) name += "[" + std::to_string(f.Element + 1) + "]";
    std::string text;
    if (status == kStatusBlank) {
      text = "Null";
    } else if (len & kLengthFlag) {
      text = size ? "(flagged) " + HexValue(data, size, FOptions.Preview) : "(not in the packet)";
    } else {
      text = ValueText(column.Desc.TypeWord, data, size, FOptions);
    }
    if (status == kStatusUnchanged)
      text = "unchanged " + text;
    else if (status > kStatusUnchanged)
      text = "status " + std::to_string(status) + " " + text;

    // The value of a nested-table column counts its rows, which follow.
    const Table* nested = nullptr;
    if (column.Nested && status != kStatusBlank && size == 4) {
      const int32_t count = Load<int32_t>(data);
      if (count >= 0)
        text = std::to_string(count) + (count == 1 ? " nested row" : " nested rows");
      else if (count == -1)
        text = "no nested rows (-1)";
      else
        text = "nested rows not in the packet (" + std::to_string(count) + ")";
      if (count >= -1) nested = column.Nested.get();
    }
    Line(f.Indent + 1, name + " = " + text);

    if (column.ArrayElement && column.ElementCount > 0) f.Element = (f.Element + 1) % column.ElementCount;
    if (f.Element == 0) {
      f.Column = (f.Column + 1) % table.Columns.size();
      if (f.Column == 0) f.InRow = false;
    }
    if (nested) FFrames.push_back(Frame{const_cast<Table*>(nested), f.Indent + 2});
  }

  std::string& FOut;
  const TPacketDumpOptions& FOptions;
  std::string FForm;
  Table FTop;
  Table* FCurrent = &FTop;
  bool FRowsStarted = false;
  std::vector<Frame> FFrames;
  uint64_t FRows = 0;
};

std::string FormOf(std::string_view packet) {
  if (packet.size() < size_t(kHeaderTextSize) || packet.substr(0, kHeaderTextSize) != kHeaderText)
    return "not a binary data stream";
  if (packet.size() < size_t(kHeaderSize)) return "binary data stream";
  int32_t stored;
  std::memcpy(&stored, packet.data() + kHeaderTextSize, 4);
  return stored > int32_t(kCompactVersionOffset) ? "binary data stream, compact form"
                                                 : "binary data stream, plain form";
}

}  // namespace

bool DumpPacket(std::string_view packet, std::string& out, const TPacketDumpOptions& options) {
  TPacketDumper dumper(out, options, FormOf(packet));
  DSResult result;
  try {
    result = TDSReader::ReadPacketBytes(&dumper, packet.data(), packet.size());
    if (result == errNone && dumper.Failure == errNone) {
      try {
        dumper.Finish();
      } catch (const EDumpMismatch& e) {
        dumper.Why = e.Why;
        dumper.Failure = e.ErrorCode();
      }
    }
  } catch (const Exception& e) {
    out += "error: " + AnsiToUtf8(e.Message()) + "\n";
    return false;
  }
  if (dumper.Failure) result = dumper.Failure;
  if (result == errNone) return true;
  out += "error: " + std::to_string(result) + " " + EngineErrorText(result);
  if (dumper.Failure == result && !dumper.Why.empty()) out += ": " + dumper.Why;
  out += "\n";
  return false;
}
