#pragma once
// Tests read the server's data packets with the engine's own reader into
// this plain form: the header, the columns with their attributes as
// Variants, the table attributes and the rows with their values as they
// travelled. Header-only, for the e2e tests and the server's unit tests.
#include <cstdint>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "packet_engine/attributes.h"
#include "packet_engine/blob_codec.h"
#include "packet_engine/data_stream_reader.h"
#include "packet_engine/data_stream_writer.h"
#include "packet_engine/field_descriptors.h"
#include "packet_engine/engine_errors.h"
#include "packet_engine/packet_variant.h"
#include "platform/bcd.h"

struct TestPacket {
  struct Column {
    std::string Name;
    uint32_t TypeWord = 0;
    uint16_t Attributes = 0;
    std::map<std::string, Variant> Attrs;
  };
  struct Value {
    uint32_t Status = 0;
    uint32_t Length = 0;  // as handed to the sink, flag included
    std::string Bytes;
  };
  struct Row {
    uint8_t State = 0;
    std::vector<Value> Values;
  };
  uint32_t StoredVersion = 0;  // as in the header (11: compact form)
  uint32_t Version = 0;        // as handed to the sink
  uint16_t FieldCount = 0;
  std::vector<Column> Columns;
  std::map<std::string, Variant> Table;
  std::vector<Row> Rows;

  int Index(const std::string& name) const {
    for (size_t i = 0; i < Columns.size(); ++i)
      if (Columns[i].Name == name) return int(i);
    throw std::runtime_error("no column " + name);
  }
  const Value& At(size_t row, const std::string& column) const { return Rows.at(row).Values.at(size_t(Index(column))); }

  // Values decoded.
  template <class T>
  T Fixed(size_t row, const std::string& column) const {
    const Value& v = At(row, column);
    if (v.Bytes.size() != sizeof(T)) throw std::runtime_error("size of " + column);
    T out;
    std::memcpy(&out, v.Bytes.data(), sizeof out);
    return out;
  }
  std::string Text(size_t row, const std::string& column) const {  // a string without its NUL
    const Value& v = At(row, column);
    if (v.Bytes.empty() || v.Bytes.back() != '\0') throw std::runtime_error("no NUL in " + column);
    return v.Bytes.substr(0, v.Bytes.size() - 1);
  }
  std::string Blob(size_t row, const std::string& column) const { return DecompressBlob(At(row, column).Bytes); }
  std::string Decimal(size_t row, const std::string& column) const {
    TBcd b = Fixed<TBcd>(row, column);
    return BcdToStr(b, '.');
  }
};

class TestPacketSink : public IDSWriter {
 public:
  explicit TestPacketSink(TestPacket& p) : P(p) {}
  DSResult Init(uint32_t Version, uint16_t FieldCount) override {
    P.Version = Version;
    P.FieldCount = FieldCount;
    return 0;
  }
  DSResult InitSequential(uint32_t, uint16_t, const TDSDataPacketFldDesc*) override { return errNotApplicable; }
  DSResult AddAttribute(uint32_t Area, const char* Name, uint32_t Type, uint32_t Len, const void* Value) override {
    Variant v = AttrValueToVariant(Type, Len, Value);
    if (Area == 0 && !P.Columns.empty())
      P.Columns.back().Attrs[Name] = v;
    else
      P.Table[Name] = v;
    return 0;
  }
  DSResult GetDataPacket(Variant&) override { return errNotApplicable; }
  DSResult GetSize(uint32_t&) override { return errNotApplicable; }
  DSResult PutField(uint32_t Status, uint32_t Len, const void* Data) override {
    if (!InRow) {
      P.Rows.push_back({*static_cast<const uint8_t*>(Data), {}});
      InRow = !P.Columns.empty();
      return 0;
    }
    TestPacket::Value v{Status, Len, {}};
    if (Status != 1) v.Bytes.assign(static_cast<const char*>(Data), Len & 0x7FFFFFFF);
    P.Rows.back().Values.push_back(std::move(v));
    if (P.Rows.back().Values.size() == P.Columns.size()) InRow = false;
    return 0;
  }
  DSResult AddColumnDesc(const TDSDataPacketFldDesc& d) override {
    P.Columns.push_back({std::string(DescName(d.Name)), d.TypeWord, d.Attributes, {}});
    return 0;
  }
  DSResult Reset() override { return errNotApplicable; }
  DSResult GetColumnCount(uint32_t&) override { return errNotApplicable; }
  DSResult GetColumnDescs(TDSDataPacketFldDescList&) override { return errNotApplicable; }
  DSResult GetErrorString(DSResult, std::string&) override { return errNotApplicable; }
  DSResult EndOfNestedRows() override { return 0; }
  DSResult NotifyStructure(int32_t) override { return 0; }
  DSResult PutFieldWithDesc(const DSFLDDesc*, uint32_t Status, uint32_t Len, const void* Data) override {
    return PutField(Status, Len, Data);
  }
  DSResult SetXMLMode(int32_t) override { return 0; }
  int32_t GetXMLMode() override { return 0; }

  TestPacket& P;
  bool InRow = false;
};

// A packet that carries no columns of its own (a later packet of a result)
// is read with the columns of an earlier one.
inline TestPacket ReadTestPacket(const Variant& packet, const TestPacket* columnsFrom = nullptr) {
  TestPacket p;
  std::string bytes = PacketToBytes(packet);
  if (bytes.size() < 31) throw std::runtime_error("packet shorter than its header");
  std::memcpy(&p.StoredVersion, bytes.data() + 25, 4);
  TestPacketSink sink(p);
  DSResult r = TDSReader::ReadPacketBytes(&sink, bytes.data(), bytes.size());
  if (r) throw std::runtime_error("reader: " + EngineErrorText(r));
  if (columnsFrom && p.Columns.empty() && !p.Rows.empty()) {
    // Rows were read as bare states; read again with the earlier columns in place.
    TestPacket q;
    q.Columns = columnsFrom->Columns;
    TestPacketSink again(q);
    std::memcpy(&q.StoredVersion, bytes.data() + 25, 4);
    r = TDSReader::ReadPacketBytes(&again, bytes.data(), bytes.size());
    if (r) throw std::runtime_error("reader: " + EngineErrorText(r));
    q.Columns = columnsFrom->Columns;
    return q;
  }
  return p;
}

// Builds a packet the way a client sends one (a delta, a row request, a
// packet to store): columns copied from a packet the server sent, rows of
// values as they travel.
class TestPacketWriter {
 public:
  // columns: from a packet of the server; delta marks it as a change packet.
  TestPacketWriter(const TestPacket& columns, bool delta) {
    W.Init(1, uint16_t(columns.Columns.size()));
    for (const TestPacket::Column& c : columns.Columns) AddColumn(c);
    if (delta) {
      uint8_t one = 1;
      W.AddAttribute(1, "DATASET_DELTA", 0x00030001, 1, &one);
    }
  }
  explicit TestPacketWriter(const std::vector<TestPacket::Column>& columns) {
    W.Init(1, uint16_t(columns.size()));
    for (const TestPacket::Column& c : columns) AddColumn(c);
  }
  TestPacketWriter& Row(uint8_t state) {
    W.PutField(0, 1, &state);
    return *this;
  }
  TestPacketWriter& Put(const std::string& bytes) {
    W.PutField(0, uint32_t(bytes.size()), bytes.data());
    return *this;
  }
  TestPacketWriter& Blank() {
    W.PutField(1, 0, nullptr);
    return *this;
  }
  TestPacketWriter& Unchanged() {
    W.PutField(2, 0, nullptr);
    return *this;
  }
  // A row of the server's packet as it came.
  TestPacketWriter& Copy(const TestPacket::Row& row) {
    for (const TestPacket::Value& v : row.Values) W.PutField(v.Status, v.Length, v.Bytes.data());
    return *this;
  }
  Variant Packet() {
    Variant p;
    W.GetDataPacket(p);
    return p;
  }

 private:
  void AddColumn(const TestPacket::Column& c) {
    TDSDataPacketFldDesc d{};
    SetDescName(d.Name, c.Name);
    d.TypeWord = c.TypeWord;
    d.Attributes = c.Attributes;
    W.AddColumnDesc(d);
    TAttrInfos list;
    for (const auto& [name, value] : c.Attrs) AddAttrFromVariant(list, 1, name, true, true, value);
    WriteAttrInfos(W, list, 1);
  }
  TDSWriter W;
};

inline std::string Z(const std::string& text) { return text + std::string(1, '\0'); }
template <class T>
std::string Raw(T v) {
  std::string b(sizeof v, '\0');
  std::memcpy(b.data(), &v, sizeof v);
  return b;
}
