#pragma once
// Internal to the table store: the state of a table while a packet is
// appended to it, and the table's packet sink.
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "packet_engine/table_store.h"

// How a direct load stores one column's values. Records of a direct load
// start as copies of BlankRecord (zeroed but for their null bytes), so a
// value shorter than its field needs no padding. Columns of nested tables, and of fields
// within composite ones, take the general way (kGeneral).
struct TDirectColumn {
  enum TKind : uint8_t { kNoField, kFixed, kString, kWideString, kBlob, kGeneral };
  TKind Kind = kGeneral;
  uint32_t Offset = 0;
  uint32_t NullOffset = 0;
  uint32_t Length = 0;  // of the field
};

struct TLoadState {
  bool HadColumns = false;  // the column infos of an earlier packet are used
  bool HadNested = false;
  uint32_t ColumnCount = 0;  // columns received for this table
  uint32_t NestedColumns = 0;
  bool RowInProgress = false;
  uint32_t ColumnCounter = 0;
  TMemoryStreamAdv* Values = nullptr;  // shared by the whole hierarchy
  std::vector<uint8_t> RowStates;
  const uint8_t* FirstRow = nullptr;  // in the packet: where the first row began
  size_t ExpectedRows = 0;            // judged from the first row, 0 when unknown
  // Direct loading: when each column fills one field of its own (no arrays,
  // no composite fields), a row's values go straight into its record, and
  // records are made in blocks; otherwise values are staged per column.
  bool DirectKnown = false;
  bool Direct = false;
  std::vector<int32_t> FieldOfColumn;  // field index per column, -1 for none
  std::vector<TDirectColumn> DirectColumns;  // per column, direct loading only
  std::vector<uint8_t> BlankRecord;          // a fresh record: zeroes, null bytes unchanged
  std::vector<TRecordBuffer> Records;  // built so far, direct loading only
  uint8_t* BlockNext = nullptr;
  size_t BlockLeft = 0;
  char* ArenaNext = nullptr;
  size_t ArenaLeft = 0;
  // What the table's record blocks and blob arenas held before the load:
  // a failed load gives back what it made.
  size_t BlocksBefore = 0;
  size_t ArenasBefore = 0;
  std::vector<int32_t> ParentPositions;
  TAttrInfos Pending;
  std::vector<TChangeEntry> ChangeInfos;
  std::vector<uint32_t> ElementCounters;  // per column: the array element due next
  // Held by the top table only: where the next items go.
  TDSBase* Current = nullptr;
  // Held by the top table only: the row of a direct load that the values
  // coming now fill, in one place for the usual value's few moves (Columns
  // null when there is none). While it is held, Counter is that row's column
  // counter, written back to its table's ColumnCounter when it is let go.
  struct TDirectRow {
    TDSBase* Table = nullptr;
    TLoadState* Load = nullptr;
    const TDirectColumn* Columns = nullptr;
    uint32_t Count = 0;
    uint32_t Counter = 0;
    uint8_t* Record = nullptr;
  } Row;
  bool Appended = false;  // records of this load reached storage
  // Held by the top table only: what the load has reserved so far (records
  // to be built, staged values) and what it may reserve (PacketLoadBound).
  uint64_t Reserved = 0;
  uint64_t Bound = UINT64_MAX;
  // Held by the top table only: the packet's bytes, live for the whole load,
  // which values that lie in them are read from in place.
  const uint8_t* PacketData = nullptr;
  size_t PacketSize = 0;
  DSResult Failure = errNone;  // of a sink call whose result the reader does not look at
  int Depth = 0;               // nesting level of this table below the top
};

// Which records a table writes into a packet, and in which order.
struct TWritePlan {
  std::vector<uint32_t> Sequence;                              // storage indexes in the order they are written
  std::unordered_map<uint32_t, std::vector<uint32_t>> Groups;  // nested tables: by master record id
  // Nested tables: the one master record each group is written under, so
  // that no row is written twice when master records share an id.
  std::unordered_map<uint32_t, const uint8_t*> Owners;

  const std::vector<uint32_t>* RowsOf(const uint8_t* master) const {
    const uint32_t id = static_cast<uint32_t>(GetPackedInt(master));
    auto owner = Owners.find(id);
    if (owner == Owners.end() || owner->second != master) return nullptr;
    auto it = Groups.find(id);
    return it == Groups.end() ? nullptr : &it->second;
  }
};

// Nested tables within nested tables, at most.
constexpr int kMaxNestingDepth = 32;

class TDSBase::TTableSink final : public IDSWriter {
 public:
  explicit TTableSink(TDSBase& table) : FTable(table) {}
  DSResult Init(uint32_t Version, uint16_t FieldCount) override;
  DSResult InitSequential(uint32_t Version, uint16_t FieldCount, const TDSDataPacketFldDesc* ColumnDescs) override;
  DSResult AddAttribute(uint32_t Area, const char* Name, uint32_t Type, uint32_t Len, const void* Value) override;
  DSResult GetDataPacket(Variant& Packet) override;
  DSResult GetSize(uint32_t& Size) override;
  DSResult PutField(uint32_t Status, uint32_t Len, const void* Data) override;
  DSResult AddColumnDesc(const TDSDataPacketFldDesc& ColumnDesc) override;
  DSResult Reset() override;
  DSResult GetColumnCount(uint32_t& Count) override;
  DSResult GetColumnDescs(TDSDataPacketFldDescList& Descs) override;
  DSResult GetErrorString(DSResult Code, std::string& Text) override;
  DSResult EndOfNestedRows() override;
  DSResult NotifyStructure(int32_t Code) override;
  DSResult PutFieldWithDesc(const DSFLDDesc* Desc, uint32_t Status, uint32_t Len, const void* Data) override;
  DSResult SetXMLMode(int32_t Mode) override;
  int32_t GetXMLMode() override;
  // The values of a direct load into a top table with no nested tables, as
  // long as they come one after another, row after row, each stored as
  // PutField would store it with the row's state in locals (the replay's
  // PutValueRun). It takes no row of the first two (they size the lists),
  // no value of a general column, and no row start that PutField would
  // refuse or that is beyond the load's bound.
  template <class Cursor>
  DSResult PutValueRun(Cursor& cursor, bool compact);

 private:
  template <bool Compact, class Cursor>
  DSResult ValueRun(Cursor& cursor);

  TDSBase& FTable;
};
