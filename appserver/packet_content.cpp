#include "appserver/packet_content.h"

#include <cstring>

#include "packet_engine/data_stream_format.h"
#include "packet_engine/data_stream_reader.h"
#include "packet_engine/engine_errors.h"
#include "packet_engine/packet_variant.h"
#include "packet_engine/type_words.h"
#include "platform/strfunc.h"

namespace {

// The sink the packet is replayed into.
class TContentSink : public IDSWriter {
 public:
  explicit TContentSink(TPacketContent& out) : FOut(out) {}

  DSResult Init(uint32_t Version, uint16_t) override { return Version < 5 ? errNone : errPacketMismatch; }
  DSResult InitSequential(uint32_t, uint16_t, const TDSDataPacketFldDesc*) override { return errNotApplicable; }
  DSResult AddAttribute(uint32_t Area, const char* Name, uint32_t Type, uint32_t Len, const void* Value) override {
    if (!Name || !*Name) return errNone;  // the end of a nested table's description
    if (Area == dsstream::kAreaColumn && FOut.Columns.empty()) return errNone;
    const int32_t owner = Area == dsstream::kAreaColumn ? int32_t(FOut.Columns.size()) : 0;
    AppendAttrInfo(FOut.Attributes, owner, Name, Value, Len, Type);
    return errNone;
  }
  DSResult GetDataPacket(Variant&) override { return errNotApplicable; }
  DSResult GetSize(uint32_t&) override { return errNotApplicable; }
  DSResult PutField(uint32_t Status, uint32_t Len, const void* Data) override {
    if (FOut.Columns.empty()) return errNoMetaData;
    if (!FInRow) {
      TPacketRow row;
      row.State = Len >= 1 && Data ? *static_cast<const uint8_t*>(Data) : 0;
      FOut.Rows.push_back(std::move(row));
      FInRow = true;
      return errNone;
    }
    TPacketField f;
    f.Status = Status;
    const uint32_t n = Len & ~dsstream::kLengthFlag;
    if (Status != dsstream::kStatusBlank && n && Data) f.Bytes.assign(static_cast<const char*>(Data), n);
    // A flagged blob without its data stands for a value the client never had.
    if (Len & dsstream::kLengthFlag) f.Status = dsstream::kStatusUnchanged;
    TPacketRow& row = FOut.Rows.back();
    row.Fields.push_back(std::move(f));
    if (row.Fields.size() == FOut.Columns.size()) FInRow = false;
    return errNone;
  }
  DSResult AddColumnDesc(const TDSDataPacketFldDesc& ColumnDesc) override {
    if (!FOut.Rows.empty()) return errPacketMismatch;
    const uint32_t kind = KindOfTypeWord(ColumnDesc.TypeWord);
    if (kind == pkNestedTable || kind == pkADT || kind == pkArray || kind == pkReference)
      throw EServerDataError("Column " + std::string(DescName(ColumnDesc.Name)) +
                             ": nested and composite columns cannot be stored on the server");
    FOut.Columns.push_back(ColumnDesc);
    return errNone;
  }
  DSResult Reset() override { return errNotApplicable; }
  DSResult GetColumnCount(uint32_t& Count) override {
    Count = uint32_t(FOut.Columns.size());
    return errNone;
  }
  DSResult GetColumnDescs(TDSDataPacketFldDescList& Descs) override {
    Descs = FOut.Columns;
    return errNone;
  }
  DSResult GetErrorString(DSResult Code, std::string& Text) override {
    Text = EngineErrorText(Code);
    return errNone;
  }
  DSResult EndOfNestedRows() override { return errNone; }
  DSResult NotifyStructure(int32_t) override { return errNone; }
  DSResult PutFieldWithDesc(const DSFLDDesc*, uint32_t Status, uint32_t Len, const void* Data) override {
    return PutField(Status, Len, Data);
  }
  DSResult SetXMLMode(int32_t) override { return errNotApplicable; }
  int32_t GetXMLMode() override { return 0; }

  bool InRow() const { return FInRow; }

 private:
  TPacketContent& FOut;
  bool FInRow = false;
};

}  // namespace

DSFLDDesc TPacketContent::FieldDesc(size_t i) const {
  try {
    return ColumnDescToFieldDesc(Columns.at(i), int32_t(i) + 1, Attributes);
  } catch (const ETNDBError& e) {
    throw EServerDataError("Column " + std::string(DescName(Columns[i].Name)) + ": " +
                           EngineErrorText(e.ErrorCode()));
  }
}

Variant TPacketContent::ColumnAttribute(size_t i, const char* name) const {
  try {
    return GetAttrVariant(Attributes, name, int32_t(i) + 1, false);
  } catch (const ETNDBError&) {
    return Variant();
  }
}

int TPacketContent::ColumnIndex(const std::string& name) const {
  for (size_t i = 0; i < Columns.size(); ++i)
    if (SameText(std::string(DescName(Columns[i].Name)), name)) return int(i);
  return -1;
}

TPacketContent ReadPacketContent(const Variant& packet) {
  TPacketContent content;
  std::string bytes;
  try {
    bytes = PacketToBytes(packet);
  } catch (const Exception&) {
    throw EServerDataError("Invalid data packet");
  }
  TContentSink sink(content);
  DSResult r;
  try {
    r = TDSReader::ReadPacketBytes(&sink, bytes.data(), bytes.size());
  } catch (const EServerDataError&) {
    throw;
  } catch (const ETNDBError& e) {
    r = e.ErrorCode();
  } catch (const Exception& e) {
    throw EServerDataError("Invalid data packet: " + e.Message());
  }
  if (r != errNone) throw EServerDataError("Invalid data packet: " + EngineErrorText(r));
  if (sink.InRow()) throw EServerDataError("Invalid data packet: the last row is cut short");
  return content;
}
