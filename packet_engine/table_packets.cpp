// Tables in and out of packets: the table as the sink of a packet replay,
// building its structure and records from what it received, writing itself
// through a TDSWriter, cloning, and the row request of a cursor.
#include "packet_engine/table_packets.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <unordered_map>

#include "packet_engine/data_stream_format.h"
#include "packet_engine/data_stream_reader.h"
#include "packet_engine/data_stream_replay.h"
#include "packet_engine/data_stream_writer.h"
#include "packet_engine/engine_helpers.h"
#include "packet_engine/type_words.h"

using namespace dsstream;

namespace {

// Blanks in either name do not count, but case does: "READ_ONLY " matches "READ_ONLY", "read_only"
// does not.
bool IsNamed(const char* name, const char* what) { return CompareIgnoringBlanks(name, what) == 0; }

// Composite fields within composite fields, at most.
constexpr int kMaxCompositeDepth = 64;

// The stored size of a type of fixed width, or 0 for the rest, for which the callers keep the size
// they already have.
uint32_t FixedSizeOfCode(int32_t code) {
  switch (code) {
    case fcBool:
    case fcInt16:
    case fcUInt16:
      return 2;
    case fcDate:
    case fcInt32:
    case fcTime:
    case fcUInt32:
      return 4;
    case fcFloat:
    case fcTimestamp:
    case fcInt64:
    case fcUInt64:
      return 8;
    case fcSecondTimestamp:
      return sizeof(TSQLTimeStamp);
    default:
      return 0;
  }
}

}  // namespace

// ---- Column descriptors ------------------------------------------------------------

TDSDataPacketFldDesc TDSBase::ColumnDescOfField(const DSFLDDesc& desc, int32_t owner, TAttrInfos& list) {
  TDSDataPacketFldDesc column = FieldDescToColumnDesc(desc, owner, list);
  const uint32_t flags = column.TypeWord & ~(twKindMask | twSizeMask);
  uint32_t kind = KindOfTypeWord(column.TypeWord);
  uint32_t size = SizeOfTypeWord(column.TypeWord);
  // Unsigned integers are written as unsigned, so that they come back as
  // such and keep values of 2^31 and above.
  if (desc.FieldType == fcUInt16 || desc.FieldType == fcUInt32 || desc.FieldType == fcUInt64) kind = pkUInt;
  if (desc.FieldType == fcSecondTimestamp) kind = pkSecondTimestamp;
  if (const uint32_t fixed = FixedSizeOfCode(desc.FieldType)) size = fixed;
  column.TypeWord = MakeTypeWord(kind, size, flags);
  return column;
}

// The way back from ColumnDescOfField. A pkSecondTimestamp column is described here by hand, with
// its name, attributes and the SERVER_CALC mark; other kinds go through ColumnDescToFieldDesc. For
// a type of fixed width Units1 becomes the byte size, whatever size the packet states.
DSFLDDesc TDSBase::FieldDescOfColumn(const TDSDataPacketFldDesc& column, int32_t owner, const TAttrInfos& list) {
  DSFLDDesc desc;
  if (KindOfTypeWord(column.TypeWord) == pkSecondTimestamp) {
    desc = DSFLDDesc{};
    SetDescName(desc.Name, DescName(column.Name));
    desc.Attributes = column.Attributes;
    if (FindAttrInfo(list, owner, "SERVER_CALC") >= 0) desc.Calculated = -1;
    desc.FieldType = fcSecondTimestamp;
  } else {
    desc = ColumnDescToFieldDesc(column, owner, list);
  }
  if (const uint32_t fixed = FixedSizeOfCode(desc.FieldType)) desc.Units1 = static_cast<int32_t>(fixed);
  return desc;
}

// ---- Loading -------------------------------------------------------------------------

void TDSBase::BeginLoad(TMemoryStreamAdv* values) {
  // HadColumns and HadNested tell a first packet, which brings the structure, from a later one,
  // which must fit the structure there is. The counts of blocks and arenas mark what DiscardLoad
  // may drop. The parent's FLoad has to exist already, or the nesting depth would start at 0
  // again.
  FLoad = std::make_unique<TLoadState>();
  FLoad->HadColumns = !FColumnInfos.empty();
  FLoad->HadNested = !FNested.empty();
  FLoad->Values = values;
  FLoad->Depth = FParent && FParent->FLoad ? FParent->FLoad->Depth + 1 : 0;
  FLoad->BlocksBefore = FRecordBlocks.size();
  FLoad->ArenasBefore = FBlobArenas.size();
  ResetFldInfos(FColumnInfos);
  ClearFldDatas(FColumnInfos);
  for (auto& nested : FNested) nested->BeginLoad(values);
}

// Undoes what a failed load allocated. Before the append, blocks and arenas made since BeginLoad
// belong to the load alone and go, after the records in them are released. Once records were
// appended, the table points into those blocks, so they stay.
void TDSBase::DiscardLoad(bool appended) {
  if (FLoad) {
    for (auto& rec : FLoad->Records) FreeRecordBuffer(std::move(rec));
    FLoad->Records.clear();
    if (!appended) {
      if (FRecordBlocks.size() > FLoad->BlocksBefore) FRecordBlocks.resize(FLoad->BlocksBefore);
      if (FBlobArenas.size() > FLoad->ArenasBefore) FBlobArenas.resize(FLoad->ArenasBefore);
    }
  }
  for (auto& nested : FNested) nested->DiscardLoad(appended);
}

void TDSBase::EndLoad() {
  FLoad.reset();
  ClearFldDatas(FColumnInfos);
  for (auto& nested : FNested) nested->EndLoad();
}

namespace {

// The records a table builds from a packet, before they are appended.
struct TBuilt {
  std::vector<TRecordBuffer> Records;
  std::vector<uint32_t> Ids;
  // The records of a direct load carry the ids they were made with, the
  // table's next id on: only an id the change log gives otherwise is written.
  bool IdsWritten = false;
};

}  // namespace

namespace {

// Process-wide limits, read by AppendData when a load starts, so a change applies to later loads.
// Being atomic, they can be set while another thread starts a load.
std::atomic<uint64_t> gLoadMultiple{TPacketLoadBound{}.Multiple};
std::atomic<uint64_t> gLoadAllowance{TPacketLoadBound{}.Allowance};

}  // namespace

void SetPacketLoadBound(const TPacketLoadBound& bound) {
  gLoadMultiple = bound.Multiple;
  gLoadAllowance = bound.Allowance;
}

TPacketLoadBound PacketLoadBound() { return {gLoadMultiple.load(), gLoadAllowance.load()}; }

// Runs on the table whose AppendData is under way; its sum covers the nested tables as well. The
// bytes are added before the test, so once the bound is passed, later requests of the same load
// fail too.
bool TDSBase::Reserve(uint64_t bytes) {
  TLoadState& top = *FLoad;
  top.Reserved += bytes;
  return top.Reserved <= top.Bound;
}

// The size is compared first, so PacketSize - size cannot wrap. In a packet of 100 bytes a value
// of 8 may start at offset 92 at the latest.
bool TDSBase::InPacket(const void* data, size_t size) const {
  const TLoadState& top = *FLoad;
  const auto at = reinterpret_cast<uintptr_t>(data), begin = reinterpret_cast<uintptr_t>(top.PacketData);
  return top.PacketData && at >= begin && size <= top.PacketSize && at - begin <= top.PacketSize - size;
}

void TDSBase::ReserveForRows(const uint8_t* secondRow) {
  // The rows still to come, judged by the first row's size, each at least
  // a byte per column: the lists are made once at about their final size
  // instead of doubling up to twice it.
  TLoadState& l = *FLoad;
  // perRow is the distance between the first two state bytes. With 4 columns, 40 bytes for the
  // first row and 4000 bytes left, rows is 1 + 4000 / 40 = 101 and ExpectedRows 102. A very short
  // first row cannot inflate the guess, since a row counts for at least its columns plus 1.
  const size_t perRow = static_cast<size_t>(secondRow - l.FirstRow);
  const size_t left = static_cast<size_t>(l.PacketData + l.PacketSize - secondRow);
  size_t values = 0;
  for (const TFldInfo& info : FColumnInfos) values += info.ArrayElement && info.ElementCount > 1 ? info.ElementCount : 1;
  if (perRow == 0 || values == 0) return;
  const size_t rows = 1 + left / std::max(perRow, FColumnInfos.size() + 1);
  // An estimate above the load's bound is dropped; the lists then grow as the values come, and
  // Reserve refuses what is too much.
  if (l.Reserved + uint64_t(rows) * values * sizeof(TFldData) > l.Bound) return;
  l.ExpectedRows = 1 + rows;
  l.RowStates.reserve(1 + rows);
  if (l.Direct) {
    l.Records.reserve(1 + rows);
    FBlobs.reserve(FBlobs.size() + 1 + rows);
    return;
  }
  for (TFldInfo& info : FColumnInfos)
    info.Datas.reserve(info.Datas.size() + rows * (info.ArrayElement && info.ElementCount > 1 ? info.ElementCount : 1));
}

template <class Cursor>
DSResult TDSBase::TTableSink::PutValueRun(Cursor& cursor, bool compact) {
  return compact ? ValueRun<true>(cursor) : ValueRun<false>(cursor);
}

// The fast path of a replay: it reads values straight from the cursor into records for as long as
// they suit a flat table loaded directly. Anything else, such as an unreadable value or a spent
// bound, ends the run without being consumed and without an error: the cursor is left before it,
// for the general path to take it and report what is wrong.
template <bool Compact, class Cursor>
DSResult TDSBase::TTableSink::ValueRun(Cursor& cursor) {
  TDSBase& t = FTable;
  TLoadState* top = t.FLoad.get();
  if (!top || top->Current != &t || t.FParent || !t.FNested.empty()) return errNone;
  TLoadState& l = *top;
  // The state bytes of the first two rows have to pass through SinkPutFieldTo, which measures the
  // distance between them for ReserveForRows.
  if (!l.Direct || l.DirectColumns.empty() || l.RowStates.size() < 2) return errNone;
  TLoadState::TDirectRow& held = l.Row;
  if (l.RowInProgress && !held.Columns) return errNone;
  const TDirectColumn* const columns = l.DirectColumns.data();
  const auto count = static_cast<uint32_t>(l.DirectColumns.size());
  const uint64_t recordCost = uint64_t(t.FRecordSize) + sizeof(TRecordBuffer);
  bool inRow = held.Columns != nullptr;
  uint32_t counter = inRow ? held.Counter : 0;
  uint8_t* rec = inRow ? held.Record : nullptr;
  Cursor in = cursor;
  for (;;) {
    if (!inRow) {
      // A row begins with its state byte (SinkPutFieldTo's first step).
      in.PrefetchAhead();
      Cursor next = in;
      uint32_t status, len;
      const uint8_t* data;
      if (!dsreplay::TryReadValue<Compact>(next, status, len, data)) break;
      if (status != kStatusPresent || (len & ~kLengthFlag) < 1) break;
      // The same cost SinkPutFieldTo reserves. It is tested before anything is added, so the
      // general path meets the row untouched and returns errNoMemory.
      if (l.Reserved + recordCost > l.Bound) break;
      l.Reserved += recordCost;
      l.RowStates.push_back(data[0]);
      rec = t.NextDirectRecord();
      rec[0] = data[0];
      l.RowInProgress = true;
      counter = 0;
      inRow = true;
      in = next;
    }
    for (; counter < count; ++counter) {
      in.PrefetchAhead();
      Cursor next = in;
      uint32_t status, len;
      const uint8_t* data;
      if (!dsreplay::TryReadValue<Compact>(next, status, len, data)) goto done;
      const TDirectColumn& d = columns[counter];
      // A column the plan leaves out, such as a nested table. The cursor has not moved past its
      // value yet, so the general path reads it again.
      if (d.Kind == TDirectColumn::kGeneral) goto done;
      in = next;
      if (d.Kind == TDirectColumn::kBlob) {
        if (status != kStatusPresent)
          rec[d.NullOffset] = status == kStatusUnchanged ? niUnchanged : niBlank;
        else
          t.StoreBlobValue(rec, d.Offset, d.NullOffset, len, data, t);
      } else if (d.Kind != TDirectColumn::kNoField) {
        StoreDirectValue(rec, d, status, len, data);
      }
    }
    l.RowInProgress = false;
    inRow = false;
  }
done:
  // Hands the state back. An unfinished row stays held with the column it has reached, and
  // SinkPutField continues there; counter is below count in that case, since a full row has left
  // the inner loop. Between rows nothing is held.
  cursor = in;
  if (inRow) {
    held = {&t, &l, columns, count, counter, rec};
  } else {
    held.Columns = nullptr;
    l.ColumnCounter = 0;
  }
  return errNone;
}

// Loads one packet. The replay drives the sink, which fills records directly or stages values;
// BuildLoadedRecords then completes the records and appends them. Until that append a failure
// leaves the table's rows as they were. A further packet is added to the rows already there, and
// Last tells whether more are to come.
DSResult TDSBase::AppendData(const Variant& Packet, bool Last) {
  return EngineCall([&] {
    SettleAll();
    // The packet stays locked until its records are built: values are read
    // from its bytes in place.
    const TPacketBytes bytes(Packet);
    if (!bytes.Valid()) return errPacketMismatch;
    TMemoryStreamAdv values(256);
    BeginLoad(&values);
    // Current is the table the next column, attribute or value belongs to. It starts at the top
    // and follows the nesting of the packet.
    FLoad->Current = this;
    FLoad->PacketData = bytes.Data();
    FLoad->PacketSize = bytes.Size();
    {
      const TPacketLoadBound bound = PacketLoadBound();
      const uint64_t size = bytes.Size();
      // Both steps stop at UINT64_MAX instead of wrapping to a small bound. A Multiple of 10 and
      // an Allowance of 1000, say, let a packet of 500 bytes reserve 6000.
      const uint64_t scaled = bound.Multiple && size > UINT64_MAX / bound.Multiple ? UINT64_MAX : size * bound.Multiple;
      FLoad->Bound = scaled > UINT64_MAX - bound.Allowance ? UINT64_MAX : scaled + bound.Allowance;
    }
    try {
      // The replay into the table's own sink, whose calls compile into it.
      CheckEngineResult(EngineCall([&] {
        return dsreplay::Replay(FSink.get(), bytes.Data(), bytes.Size());
      }));
      // SinkEndOfNestedRows notes its refusals here as well, so the load fails even if the replay
      // has gone on past one.
      CheckEngineResult(FLoad->Failure);
      BuildLoadedRecords();
      FIsPartial = !Last;
    } catch (...) {
      DiscardLoad(FLoad->Appended);
      EndLoad();
      throw;
    }
    EndLoad();
    return errNone;
  });
}

// Sink operations work on the table that receives the next items.
DSResult TDSBase::SinkInit(uint32_t Version) {
  if (!FLoad) return errNotApplicable;
  return Version < 5 ? errNone : errPacketMismatch;
}

// A nested table column makes its table the current one, so the columns and attributes after it
// describe that table until an empty attribute name ends the description. In a later packet the
// nested tables already there are taken in their order, and one beyond them is refused.
DSResult TDSBase::SinkAddColumnDesc(const TDSDataPacketFldDesc& ColumnDesc) {
  if (!FLoad || !FLoad->Current) return errNotApplicable;
  TDSBase& c = *FLoad->Current;
  TLoadState& l = *c.FLoad;
  // The first packet's columns stay; a table made by CreateDS maps its
  // fields onto them when the rows are built.
  if (!l.HadColumns) AppendFldInfo(c.FColumnInfos, ColumnDesc);
  // Counted in later packets too; column attributes name their owner by this number, counted from
  // 1.
  ++l.ColumnCount;
  if (KindOfTypeWord(ColumnDesc.TypeWord) == pkNestedTable) {
    TDSBase* next;
    if (l.HadNested) {
      if (l.NestedColumns >= c.FNested.size()) return errPacketMismatch;
      next = c.FNested[l.NestedColumns].get();
    } else {
      if (l.Depth + 1 > kMaxNestingDepth) return errPacketMismatch;
      auto nested = Create();
      // The parent is set before BeginLoad, which derives the nesting depth from it.
      nested->FParent = &c;
      nested->FLCID = c.FLCID;
      c.FNested.push_back(nested);
      nested->BeginLoad(l.Values);
      next = nested.get();
    }
    ++l.NestedColumns;
    FLoad->Current = next;
  }
  return errNone;
}

// Sorts attributes into the current table. Table attributes known by name here set members at
// once, in later packets too; the others wait in Pending, which BuildStructure uses while the
// table has no fields yet. A known value shorter than its type needs is ignored.
DSResult TDSBase::SinkAddAttribute(uint32_t Area, const char* Name, uint32_t Type, uint32_t Len, const void* Value) {
  if (!FLoad || !FLoad->Current) return errNotApplicable;
  TDSBase& c = *FLoad->Current;
  TLoadState& l = *c.FLoad;
  if (Len) CheckEnginePointer(Value, "attribute value");
  if (!Name || !*Name) {
    // The description of a nested table ends.
    if (&c != this && c.FParent) FLoad->Current = c.FParent;
    return errNone;
  }
  const auto* bytes = static_cast<const uint8_t*>(Value);
  if (Area == kAreaColumn) {
    if (!l.HadColumns) AppendAttrInfo(l.Pending, static_cast<int32_t>(l.ColumnCount), Name, Value, Len, Type);
  } else if (Area == kAreaTable) {
    if (IsNamed(Name, "DATASET_DELTA")) {
      if (Len >= 1) c.FIsDelta = bytes[0] != 0;
    } else if (IsNamed(Name, "CHANGE_LOG")) {
      // Entries stand one after another: A and B as uint32, the kind in one byte, the master as
      // uint32. A and B are row positions within this packet, which BuildLoadedRecords moves by
      // the rows stored before. A piece at the end too short for an entry is ignored.
      for (uint32_t i = 0; i + kChangeEntrySize <= Len; i += kChangeEntrySize) {
        TChangeEntry e;
        e.A = LoadUnaligned<uint32_t>(bytes + i);
        e.B = LoadUnaligned<uint32_t>(bytes + i + 4);
        e.Kind = bytes[i + 8];
        e.Master = LoadUnaligned<uint32_t>(bytes + i + 9);
        l.ChangeInfos.push_back(e);
      }
    } else if (IsNamed(Name, "READ_ONLY")) {
      if (Len >= 1) c.FReadOnlyAttr = bytes[0] != 0;
    } else if (IsNamed(Name, "AUTOINCVALUE")) {
      if (Len >= 4) c.FAutoIncValue = LoadUnaligned<int32_t>(bytes);
    } else if (IsNamed(Name, "CONSTRAINTS")) {
      if (Len >= 1) c.FConstraints = bytes[0] != 0;
    } else if (IsNamed(Name, "MD_SEMANTICS")) {
      if (Len >= 4) c.FMDSemantics = LoadUnaligned<uint32_t>(bytes);
    } else if (IsNamed(Name, "LCID")) {
      if (Len >= 4) c.FLCID = LoadUnaligned<uint32_t>(bytes);
    } else {
      AppendAttrInfo(l.Pending, 0, Name, Value, Len, Type);
    }
  }
  return errNone;
}

// Keeps a value for BuildLoadedRecords when rows cannot be filled directly. Bytes inside the
// packet are remembered by offset alone; others are copied to the shared stream. A present value
// of size 0 keeps Position 0 and the flag bit in Length, which marks a blob not fetched.
DSResult TDSBase::StageValue(TDSBase& c, TFldInfo& info, uint32_t Status, uint32_t Len, const void* Data) {
  TLoadState& l = *c.FLoad;
  const uint32_t size = Len & ~kLengthFlag;
  if (!Reserve(sizeof(TFldData))) return errNoMemory;
  TFldData data;
  if (Status != kStatusPresent) {
    data.Position = TFldData::kNotPresent;
    data.Length = Status == kStatusUnchanged ? kStatusUnchanged : kStatusBlank;
  } else {
    data.Length = Len;
    if (size && InPacket(Data, size)) {
      data.Position = static_cast<uint32_t>(static_cast<const uint8_t*>(Data) - FLoad->PacketData) | TFldData::kInPacket;
    } else if (size) {
      // Positions have to stay below 2^31, as the top bit says which of the two sources is meant.
      if (l.Values->Position() + int64_t(size) > INT32_MAX) throw ETNDBError(errNoMemory);
      if (!Reserve(size)) return errNoMemory;
      data.Position = static_cast<uint32_t>(l.Values->Position());
      l.Values->WriteBuffer(Data, size);
    }
  }
  info.Datas.push_back(data);
  return errNone;
}

// The first branch serves a row held by HoldDirectRow and skips the checks of the general path.
// While a row is held, Row.Counter is the one that moves, and the table's own ColumnCounter is out
// of date until the row ends or is released.
inline DSResult TDSBase::SinkPutField(uint32_t Status, uint32_t Len, const void* Data) {
  TLoadState* top = FLoad.get();
  if (top && top->Row.Columns) {
    TLoadState::TDirectRow& row = top->Row;
    if (row.Table == top->Current) {
      // The usual value: a column of a direct load that is no nested table.
      const TDirectColumn& d = row.Columns[row.Counter];
      if (d.Kind != TDirectColumn::kGeneral) {
        if (Len & ~kLengthFlag) CheckEnginePointer(Data, "field value");
        if (d.Kind == TDirectColumn::kBlob) {
          if (DSResult r = row.Table->StoreDirect(row.Counter, Status, Len, Data, *this)) return r;
        } else if (d.Kind != TDirectColumn::kNoField) {
          StoreDirectValue(row.Record, d, Status, Len, Data);
        }
        if (++row.Counter == row.Count) {
          row.Load->ColumnCounter = 0;
          row.Load->RowInProgress = false;
          row.Columns = nullptr;
        }
        return errNone;
      }
    }
    // A nested table or a column the plan leaves out takes over, so the counter has to be written
    // back before the general path reads it.
    ReleaseDirectRow();
  }
  return SinkPutFieldGeneral(Status, Len, Data);
}

// Caches where the current row stands. The pointers hold for the row's duration: the plan is not
// changed once made, and the record lies in its block, so a growing Records list does not move it.
void TDSBase::HoldDirectRow(TDSBase& c) {
  TLoadState& l = *c.FLoad;
  TLoadState::TDirectRow& row = FLoad->Row;
  row.Table = &c;
  row.Load = &l;
  row.Columns = l.DirectColumns.data();
  row.Count = static_cast<uint32_t>(l.DirectColumns.size());
  row.Counter = l.ColumnCounter;
  row.Record = l.Records.back().get();
}

void TDSBase::ReleaseDirectRow() {
  TLoadState::TDirectRow& row = FLoad->Row;
  if (!row.Columns) return;
  row.Load->ColumnCounter = row.Counter;
  row.Columns = nullptr;
}

DSResult TDSBase::SinkPutFieldGeneral(uint32_t Status, uint32_t Len, const void* Data) {
  if (!FLoad || !FLoad->Current) return errNotApplicable;
  ReleaseDirectRow();
  TDSBase& c = *FLoad->Current;
  TLoadState& l = *c.FLoad;
  const DSResult result = SinkPutFieldTo(c, Status, Len, Data);
  // The values after this one fill the row in place, while it lasts. A
  // column described after the rows began lies beyond the plan: its value
  // stays with the general path, which refuses it.
  if (result == errNone && l.RowInProgress && l.Direct && !l.Records.empty() &&
      l.ColumnCounter < l.DirectColumns.size())
    HoldDirectRow(c);
  return result;
}

// Handles one value of table c, while Reserve, InPacket and Current belong to this, the top of the
// load. The structure is built with the first value, when the columns and attributes before it are
// known. Each row is its state byte and then the values of its columns in order.
DSResult TDSBase::SinkPutFieldTo(TDSBase& c, uint32_t Status, uint32_t Len, const void* Data) {
  TLoadState& l = *c.FLoad;
  if (c.FFields.empty()) c.BuildStructure();
  if (!l.DirectKnown) c.PlanDirect();
  const uint32_t size = Len & ~kLengthFlag;
  if (size) CheckEnginePointer(Data, "field value");
  if (!l.RowInProgress) {
    // A row begins with its state byte.
    if (Status != kStatusPresent || size < 1) return errPacketMismatch;
    // The record this row becomes, at its full layout.
    if (!Reserve(c.FRecordSize + sizeof(TRecordBuffer))) return errNoMemory;
    // Rows of a table with nested tables are not measured, since the distance between two of them
    // would include the nested rows.
    if (&c == this && c.FNested.empty() && InPacket(Data, size)) {
      if (l.RowStates.empty())
        l.FirstRow = static_cast<const uint8_t*>(Data);
      else if (l.RowStates.size() == 1 && l.FirstRow)
        ReserveForRows(static_cast<const uint8_t*>(Data));
    }
    l.RowStates.push_back(static_cast<const uint8_t*>(Data)[0]);
    if (l.Direct) c.NextDirectRecord()[0] = l.RowStates.back();
    if (c.FParent && c.FEngineLink) {
      const TLoadState* pl = c.FParent->FLoad.get();
      if (!pl || pl->RowStates.empty()) return errPacketMismatch;
      // Where the master will stand once appended: with 100 records stored and 3 rows loaded so
      // far, position 102. BuildLoadedRecords subtracts the stored ones again and finds row 2,
      // counted from 0.
      l.ParentPositions.push_back(static_cast<int32_t>(c.FParent->FRecords.size() + pl->RowStates.size() - 1));
    }
    l.RowInProgress = true;
    l.ColumnCounter = 0;
    return errNone;
  }
  if (c.FColumnInfos.empty()) return errNoMetaData;
  TFldInfo& info = c.FColumnInfos[l.ColumnCounter];
  if (l.Direct) {
    if (DSResult r = c.StoreDirect(l.ColumnCounter, Status, Len, Data, *this)) return r;
  } else {
    if (DSResult r = StageValue(c, info, Status, Len, Data)) return r;
  }
  const uint32_t column = l.ColumnCounter;
  bool columnDone = true;
  // The element column of an array takes ElementCount values in each row. With 3 elements the
  // first two leave the column where it is, and the third moves on to the next.
  if (info.ArrayElement && info.ElementCount > 1) {
    if (l.ElementCounters.size() < c.FColumnInfos.size()) l.ElementCounters.resize(c.FColumnInfos.size());
    uint32_t& element = l.ElementCounters[column];
    if (++element == info.ElementCount) element = 0;
    columnDone = element == 0;
  }
  if (columnDone && ++l.ColumnCounter == c.FColumnInfos.size()) {
    l.ColumnCounter = 0;
    l.RowInProgress = false;
  }
  // The value of a nested table column is its row count. From -1 on, the rows and their end mark
  // follow, -1 standing for no rows, so the nested table becomes current. The parent's counter has
  // already moved on, and SinkEndOfNestedRows can return to its next column.
  if (Status != kStatusBlank && KindOfTypeWord(info.Desc.TypeWord) == pkNestedTable && size >= 4) {
    const int32_t count = LoadUnaligned<int32_t>(Data);
    if (count >= -1) {
      uint32_t nestedIndex = 0;
      for (uint32_t i = 0; i < column; ++i)
        if (KindOfTypeWord(c.FColumnInfos[i].Desc.TypeWord) == pkNestedTable) ++nestedIndex;
      if (nestedIndex >= c.FNested.size()) return errPacketMismatch;
      TDSBase& nested = *c.FNested[nestedIndex];
      nested.FLoad->RowInProgress = false;
      FLoad->Current = &nested;
    }
  }
  return errNone;
}

DSResult TDSBase::SinkEndOfNestedRows() {
  if (!FLoad || !FLoad->Current) return errNotApplicable;
  TDSBase& c = *FLoad->Current;
  if (&c == this || !c.FParent) return FLoad->Failure = errPacketMismatch;
  // A nested row cut short would take values of the rows after it.
  if (c.FLoad->RowInProgress) return FLoad->Failure = errPacketMismatch;
  FLoad->Current = c.FParent;
  return errNone;
}

// Turns the flat list of columns into the tree of fields. Composites stand before their parts, and
// an array has one element description however many elements it has, so fields can outnumber
// columns. If the walk fails halfway, the structure is reset.
void TDSBase::BuildStructure() {
  if (!FFields.empty()) return;
  if (FColumnInfos.empty()) throw ETNDBError(errNoMetaData);
  const TAttrInfos& pending = FLoad->Pending;
  // The pending items of each column, so that each is looked at once.
  std::unordered_map<int32_t, std::vector<size_t>> pendingOf;
  for (size_t i = 0; i < pending.size(); ++i)
    if (pending[i].Owner != 0) pendingOf[pending[i].Owner].push_back(i);
  std::vector<DSFLDDesc> descs;
  descs.reserve(FColumnInfos.size());
  for (size_t i = 0; i < FColumnInfos.size(); ++i)
    descs.push_back(FieldDescOfColumn(FColumnInfos[i].Desc, static_cast<int32_t>(i + 1), pending));

  size_t nestedIndex = 0;
  // Appends the field of column pos with all its parts and returns the number of columns used. An
  // array of 3 integers uses 2 columns and gives 4 fields. repeated marks the elements after the
  // first and what lies within them: they get no attributes and may hold no nested table.
  auto build = [&](auto& self, size_t pos, uint16_t parent, bool repeated, int depth) -> size_t {
    if (pos >= descs.size() || depth > kMaxCompositeDepth) throw ETNDBError(errPacketMismatch);
    const DSFLDDesc& d = descs[pos];
    int32_t fieldNo;
    size_t consumed = 1;
    switch (d.FieldType) {
      case fcNestedTable: {
        if (repeated || nestedIndex >= FNested.size()) throw ETNDBError(errPacketMismatch);
        TDSBase& nested = *FNested[nestedIndex++];
        fieldNo = AppendField(d, parent, repeated, &nested);
        nested.BuildStructure();
        // BuildStructure returns at once for a table that has fields already, even without a link;
        // this adds the missing one. The count put into Units1 below includes it.
        if (!nested.FLinkField) nested.AddHiddenLinkField();
        FFields[static_cast<size_t>(fieldNo) - 1].Units1 = static_cast<int32_t>(nested.FFields.size());
        break;
      }
      case fcADT:
        fieldNo = AppendField(d, parent, repeated);
        for (int32_t i = 0; i < d.Units1; ++i)
          consumed += self(self, pos + consumed, static_cast<uint16_t>(fieldNo), repeated, depth + 1);
        break;
      // Each element reads the same description again, at pos + 1, so the columns of one element
      // are added once.
      case fcArray: {
        if (d.Units1 < 1) throw ETNDBError(errPacketMismatch);
        fieldNo = AppendField(d, parent, repeated);
        size_t element = 0;
        for (int32_t i = 0; i < d.Units1; ++i)
          element = self(self, pos + 1, static_cast<uint16_t>(fieldNo), repeated || i > 0, depth + 1);
        consumed += element;
        break;
      }
      default:
        fieldNo = AppendField(d, parent, repeated);
        break;
    }
    if (auto own = pendingOf.find(static_cast<int32_t>(pos + 1)); !repeated && own != pendingOf.end()) {
      for (size_t i : own->second) {
        const TAttrInfo& a = pending[i];
        PutAttrInfo(FAttributes, fieldNo, a.Name, true, a.Value.data(), static_cast<uint32_t>(a.Value.size()), a.Type);
      }
    }
    return consumed;
  };
  try {
    for (size_t pos = 0; pos < descs.size();) pos += build(build, pos, 0, false, 0);
  } catch (...) {
    // Without fields a later attempt starts from nothing, rather than taking half a structure for
    // a finished one.
    ResetStructure();
    throw;
  }
  if (FParent && !FLinkField) AddHiddenLinkField();

  for (const TAttrInfo& a : pending) {
    if (a.Owner != 0) continue;
    PutAttrInfo(FAttributes, 0, a.Name, true, a.Value.data(), static_cast<uint32_t>(a.Value.size()), a.Type);
    // Either key attribute becomes a unique index. A PRIMARY_KEY of fields 1 and 3 gets that name,
    // a UNIQUE_KEY of the same fields the names of both, joined by a semicolon. Numbers that name
    // no field are passed over, and fields beyond kMaxKeyFields are left out.
    const bool primary = a.Name == "PRIMARY_KEY", unique = a.Name == "UNIQUE_KEY";
    if (!primary && !unique) continue;
    // An array of field numbers.
    const Variant fields = AttrValueToVariant(a.Type, static_cast<uint32_t>(a.Value.size()), a.Value.data());
    if (!VarIsArray(fields)) continue;
    DSIDXDesc index{};
    std::string name;
    for (int32_t i = VarArrayLowBound(fields, 1); i <= VarArrayHighBound(fields, 1); ++i) {
      if (index.KeyCount == kMaxKeyFields) break;
      const int32_t fieldNo = VarArrayGet(fields, {i}).AsInteger();
      if (fieldNo < 1 || static_cast<size_t>(fieldNo) > FFields.size()) continue;
      index.KeyFields[index.KeyCount++] = fieldNo;
      AppendWithSeparator(name, DescName(FFields[static_cast<size_t>(fieldNo) - 1].Name), ";");
    }
    SetDescName(index.Name, primary ? "PRIMARY_KEY" : name);
    index.Unique = -1;
    CreateIndex(&index);
  }
}

namespace {

// Which column of a packet fills each field: fields follow the columns in
// order, an array's element columns once for all its elements.
void MapFieldsToColumns(const DSFLDDescList& fields, bool engineLink, std::vector<int32_t>& map) {
  map.assign(fields.size(), -1);
  // walk returns how many fields and how many columns it went through. For an array of 3 integers
  // at column 0 the map is 0, 1, 1, 1 and the result 4 fields, 2 columns.
  auto walk = [&](auto& self, size_t fi, int32_t pos, int depth) -> std::pair<size_t, int32_t> {
    if (fi >= fields.size() || depth > kMaxCompositeDepth) throw ETNDBError(errPacketMismatch);
    map[fi] = pos;
    const DSFLDDesc& f = fields[fi];
    size_t fc = 1;
    int32_t cc = 1;
    if (f.FieldType == fcADT) {
      for (int32_t i = 0; i < f.Units1; ++i) {
        auto [a, b] = self(self, fi + fc, pos + cc, depth + 1);
        fc += a;
        cc += b;
      }
    } else if (f.FieldType == fcArray) {
      int32_t element = 0;
      for (int32_t i = 0; i < f.Units1; ++i) {
        auto [a, b] = self(self, fi + fc, pos + 1, depth + 1);
        fc += a;
        element = b;
      }
      cc += element;
    }
    return {fc, cc};
  };
  // The link field is the last one and has no column in a packet.
  const size_t count = engineLink ? fields.size() - 1 : fields.size();
  size_t fi = 0;
  int32_t pos = 0;
  while (fi < count) {
    auto [a, b] = walk(walk, fi, pos, 0);
    fi += a;
    pos += b;
  }
}

}  // namespace

// Decides, once for each load, whether values can go into records as they arrive. Composites and
// arrays rule it out, as do a column wanted by two fields and a field whose column does not exist.
// Direct is set at the very end, so each early return leaves the load to StageValue.
void TDSBase::PlanDirect() {
  TLoadState& l = *FLoad;
  l.DirectKnown = true;
  for (const DSFLDDesc& f : FFields)
    if (f.FieldType == fcADT || f.FieldType == fcArray) return;
  for (const TFldInfo& info : FColumnInfos)
    if (info.ArrayElement) return;
  std::vector<int32_t> map;
  MapFieldsToColumns(FFields, FEngineLink, map);
  std::vector<int32_t> fieldOf(FColumnInfos.size(), -1);
  for (size_t fi = 0; fi < map.size(); ++fi) {
    const int32_t col = map[fi];
    if (col < 0) continue;
    if (static_cast<size_t>(col) >= fieldOf.size() || fieldOf[static_cast<size_t>(col)] >= 0) return;
    fieldOf[static_cast<size_t>(col)] = static_cast<int32_t>(fi);
  }
  l.DirectColumns.assign(FColumnInfos.size(), TDirectColumn{});
  for (size_t col = 0; col < fieldOf.size(); ++col) {
    TDirectColumn& d = l.DirectColumns[col];
    // Nested columns keep the default kind, which sends their values through the general path,
    // where the count switches tables.
    if (KindOfTypeWord(FColumnInfos[col].Desc.TypeWord) == pkNestedTable) continue;
    if (fieldOf[col] < 0) {
      d.Kind = TDirectColumn::kNoField;
      continue;
    }
    const DSFLDDesc& f = FFields[static_cast<size_t>(fieldOf[col])];
    if (f.ParentID != 0) continue;
    d.Offset = f.Offset;
    d.NullOffset = f.NullOffset;
    d.Length = f.Length;
    switch (f.FieldType) {
      case fcString:
        d.Kind = TDirectColumn::kString;
        break;
      case fcWideString:
        d.Kind = TDirectColumn::kWideString;
        break;
      case fcBlob:
        d.Kind = TDirectColumn::kBlob;
        break;
      default:
        d.Kind = TDirectColumn::kFixed;
        break;
    }
  }
  l.BlankRecord.assign(FRecordSize, 0);
  InitRecordMemory(l.BlankRecord.data());
  l.FieldOfColumn = std::move(fieldOf);
  l.Direct = true;
}

// Stores the value of a planned column without looking up its field. A value longer than its slot
// is cut, and a present value without bytes still counts as present.
inline void TDSBase::StoreDirectValue(uint8_t* rec, const TDirectColumn& d, uint32_t status, uint32_t len,
                                      const void* data) {
  if (status != kStatusPresent) {
    rec[d.NullOffset] = status == kStatusUnchanged ? niUnchanged : niBlank;
    return;
  }
  uint8_t* p = rec + d.Offset;
  size_t size = len & ~kLengthFlag;
  if (!data) size = 0;
  switch (d.Kind) {
    case TDirectColumn::kFixed:
      // At most the field's length.
      if (size) CopyFieldBytes(p, data, std::min<size_t>(size, d.Length));
      break;
    case TDirectColumn::kString:
      // At most the width, up to a NUL; the NUL after it is there already.
      if (size) CopyFieldBytes(p, data, strnlen(static_cast<const char*>(data), std::min<size_t>(size, d.Length - 1)));
      break;
    case TDirectColumn::kWideString: {
      // A byte-length prefix and as many characters as the slot holds.
      const size_t chars = std::min({size / 2, size_t(d.Length - 2) / 2, size_t(0x7FFF)});
      const auto bytes = static_cast<uint16_t>(chars * 2);
      std::memcpy(p, &bytes, 2);
      if (chars) CopyFieldBytes(p + 2, data, chars * 2);
      break;
    }
    default:
      break;
  }
  rec[d.NullOffset] = niPresent;
}

uint8_t* TDSBase::NextDirectRecord() {
  TLoadState& l = *FLoad;
  if (l.BlockLeft == 0) {
    // Blocks of the rows expected, or growing with the rows so far; at most
    // 16 MB (the allocator keeps blocks of that size for the next load rather
    // than mapping fresh pages), and no more records than the load may
    // still reserve.
    size_t count = l.ExpectedRows > l.Records.size() ? l.ExpectedRows - l.Records.size() : l.Records.size();
    count = std::clamp<size_t>(count, 256, 65536);
    count = std::min<size_t>(count, std::max<size_t>(1, (size_t(16) << 20) / FRecordSize));
    TDSBase* top = this;
    while (top->FParent && top->FParent->FLoad) top = top->FParent;
    const TLoadState& bound = *top->FLoad;
    if (bound.Reserved < bound.Bound)
      count = std::min<uint64_t>(count, std::max<uint64_t>(1, (bound.Bound - bound.Reserved) / FRecordSize + 1));
    // Each record is written whole below, while its lines are at hand,
    // rather than the block zeroed ahead of them.
    uint8_t* block = NewRecordMemory(count * FRecordSize, false);
    l.BlockNext = block;
    l.BlockLeft = count;
  }
  uint8_t* rec = l.BlockNext;
  l.BlockNext += FRecordSize;
  --l.BlockLeft;
  std::memcpy(rec, l.BlankRecord.data(), FRecordSize);
  // Provisional ids run on from FNextRecordId by row. The counter itself moves when the records
  // are appended, so a load that fails before that uses up no ids.
  SetPackedInt(rec, static_cast<int32_t>(FNextRecordId + l.Records.size()));
  // The record is part of a block, so its buffer must not free it on its own.
  l.Records.emplace_back(rec, TRecordFree{false});
  return rec;
}

// Blobs go to an arena of this table, while top is asked for the packet's bounds. The flag bit in
// len means a blob not fetched: present, with a CommittedLen that says so and no data. A length of
// 0 without the flag is stored as blank.
inline void TDSBase::StoreBlobValue(uint8_t* rec, uint32_t offset, uint32_t nullOffset, uint32_t len,
                                    const void* data, const TDSBase& top) {
  TLoadState& l = *FLoad;
  const uint32_t size = len & ~kLengthFlag;
  int32_t committedLen = 0;
  uint32_t committed = 0;
  if (len & kLengthFlag) {
    committedLen = static_cast<int32_t>(kBlobNotFetched);
    rec[nullOffset] = niPresent;
  } else if (size) {
    if (size > l.ArenaLeft) {
      // Blobs go into arenas of 256 KB, a larger one into its own; a packet
      // with less than that left needs no more than what it has left (a
      // small packet's arena is then no larger than the packet).
      const size_t blobsLeft =
          top.InPacket(data, size)
              ? top.FLoad->PacketSize - size_t(static_cast<const uint8_t*>(data) - top.FLoad->PacketData)
              : SIZE_MAX;
      // A blob of 100 bytes with 5000 bytes of packet left gets an arena of 5000; one of 300 KB
      // gets exactly its own size. What was left of the arena before stays unused.
      const size_t chunk = std::max<size_t>(size, std::min<size_t>(256 * 1024, blobsLeft));
      l.ArenaNext = NewBlobArena(chunk);
      l.ArenaLeft = chunk;
    }
    CopyFieldBytes(l.ArenaNext, data, size);
    committed = NewArenaBlob(l.ArenaNext, size);
    committedLen = static_cast<int32_t>(size);
    l.ArenaNext += size;
    l.ArenaLeft -= size;
    rec[nullOffset] = niPresent;
  } else {
    rec[nullOffset] = niBlank;
  }
  // The slot is written field by field: put together in memory first and
  // then copied, its parts would be read back before they had landed.
  uint8_t* slot = rec + offset;
  const int32_t pendingLen = 0;
  const uint32_t pending = 0;
  std::memcpy(slot + offsetof(TBlobSlot, CommittedLen), &committedLen, 4);
  std::memcpy(slot + offsetof(TBlobSlot, Committed), &committed, 4);
  std::memcpy(slot + offsetof(TBlobSlot, PendingLen), &pendingLen, 4);
  std::memcpy(slot + offsetof(TBlobSlot, Pending), &pending, 4);
  slot[offsetof(TBlobSlot, HasPending)] = 0;
}

DSResult TDSBase::StoreDirect(uint32_t column, uint32_t status, uint32_t len, const void* data,
                              const TDSBase& top) {
  TLoadState& l = *FLoad;
  if (l.Records.empty() || column >= l.FieldOfColumn.size()) return errPacketMismatch;
  const int32_t fi = l.FieldOfColumn[column];
  if (fi < 0) return errNone;  // a column no field takes
  uint8_t* rec = l.Records.back().get();
  const DSFLDDesc& f = FFields[static_cast<size_t>(fi)];
  if (status != kStatusPresent) {
    rec[f.NullOffset] = status == kStatusUnchanged ? niUnchanged : niBlank;
    return errNone;
  }
  if (f.FieldType != fcBlob) {
    StoreValue(rec, f, data, len & ~kLengthFlag);
    return errNone;
  }
  StoreBlobValue(rec, f.Offset, f.NullOffset, len, data, top);
  return errNone;
}

void TDSBase::BuildLoadedRecords() {
  // Every table of the hierarchy builds its records first; only when all of
  // them could be built are they appended, top first.
  std::vector<std::pair<TDSBase*, TBuilt>> built;
  // Builds the records of table t without touching its stored ones, then goes on to its nested
  // tables. A parent has to be in built before its details, which look up its ids there.
  auto prepare = [&](auto& self, TDSBase& t) -> void {
    // A table that received no row has not gone through SinkPutFieldTo and gets its structure
    // here.
    if (t.FFields.empty()) t.BuildStructure();
    TLoadState& l = *t.FLoad;
    MapFieldsToColumns(t.FFields, t.FEngineLink, t.FColumnField);
    ResetFldInfos(t.FColumnInfos);
    TBuilt b;
    const auto* values = static_cast<const uint8_t*>(l.Values->Memory());
    const uint8_t* packet = FLoad->PacketData;
    const size_t rows = l.RowStates.size();
    try {
      if (l.Direct) {
        // The records were built as the values came; a row cut short fails.
        if (l.RowInProgress || l.Records.size() != rows) throw ETNDBError(errPacketMismatch);
        b.Records = std::move(l.Records);
        l.Records.clear();
        b.IdsWritten = true;
      }
      // The packet's blobs of this table go together into one arena.
      char* arena = nullptr;
      const char* arenaEnd = nullptr;
      if (!l.Direct) {
        // Adds up the present blobs first, so that the arena has room for all of them; blobs not
        // fetched have no bytes and do not count.
        std::vector<bool> blobColumn(t.FColumnInfos.size());
        for (size_t fi = 0; fi < t.FFields.size(); ++fi) {
          const int32_t col = t.FColumnField[fi];
          if (t.FFields[fi].FieldType == fcBlob && col >= 0 && static_cast<size_t>(col) < blobColumn.size())
            blobColumn[static_cast<size_t>(col)] = true;
        }
        uint64_t total = 0;
        for (size_t col = 0; col < blobColumn.size(); ++col)
          if (blobColumn[col])
            for (const TFldData& d : t.FColumnInfos[col].Datas)
              if (d.Present() && !(d.Length & kLengthFlag)) total += d.Length;
        if (total) {
          arena = t.NewBlobArena(static_cast<size_t>(total));
          arenaEnd = arena + total;
        }
      }
      if (!l.Direct) {
        t.FBlobs.reserve(t.FBlobs.size() + rows);
        b.Records = t.NewRecordBlock(rows);
      }
      // Values were staged by column, so each column has a counter of its own that runs on across
      // rows. The fields of an array's elements share one column: with 3 elements, row 2 (from 0)
      // takes its values 6, 7 and 8. Running out of values means the rows were cut short.
      for (size_t r = 0; r < rows && !l.Direct; ++r) {
        uint8_t* rec = b.Records[r].get();
        for (size_t fi = 0; fi < t.FFields.size(); ++fi) {
          const int32_t col = t.FColumnField[fi];
          if (col < 0) continue;
          if (static_cast<size_t>(col) >= t.FColumnInfos.size()) throw ETNDBError(errPacketMismatch);
          TFldInfo& info = t.FColumnInfos[static_cast<size_t>(col)];
          if (info.Counter >= info.Datas.size()) throw ETNDBError(errPacketMismatch);
          const TFldData& d = info.Datas[info.Counter++];
          const DSFLDDesc& f = t.FFields[fi];
          if (!d.Present()) {
            rec[f.NullOffset] = d.Length == kStatusUnchanged ? niUnchanged : niBlank;
          } else {
            const uint32_t len = d.Length;
            const uint32_t size = len & ~kLengthFlag;
            const uint8_t* bytes = (d.Position & TFldData::kInPacket ? packet : values) +
                                   (d.Position & ~TFldData::kInPacket);
            if (f.FieldType == fcBlob) {
              TBlobSlot slot{};
              if (len & kLengthFlag) {
                slot.CommittedLen = static_cast<int32_t>(kBlobNotFetched);
                rec[f.NullOffset] = niPresent;
              } else if (size) {
                if (size > static_cast<size_t>(arenaEnd - arena)) throw ETNDBError(errPacketMismatch);
                std::memcpy(arena, bytes, size);
                slot.Committed = t.NewArenaBlob(arena, size);
                arena += size;
                slot.CommittedLen = static_cast<int32_t>(size);
                rec[f.NullOffset] = niPresent;
              } else {
                rec[f.NullOffset] = niBlank;
              }
              t.SetSlot(rec, f, slot);
            } else {
              t.StoreValue(rec, f, bytes, size);
            }
          }
        }
        rec[0] = l.RowStates[r];
      }
      // Record ids: fresh ones, except that the new version of a modified
      // record keeps the id of its old version.
      b.Ids.resize(rows);
      for (size_t r = 0; r < rows; ++r) b.Ids[r] = static_cast<uint32_t>(t.FNextRecordId + r);
      for (const TChangeEntry& e : l.ChangeInfos) {
        if (e.A >= rows || e.B >= rows || (e.Kind & (rsDeleted | rsInserted | rsModified)) == 0)
          throw ETNDBError(errPacketMismatch);
        // An entry with A = 4 and B = 5 gives row 5 the id of row 4, which ties the two versions
        // together; the id row 5 would have had stays unused.
        if ((e.Kind & rsModified) && e.A != e.B) b.Ids[e.B] = b.Ids[e.A];
      }
      // Rows of a nested table point at their master by its record id.
      if (t.FParent && t.FEngineLink) {
        const DSFLDDesc& link = t.FFields.back();
        const TBuilt* parentBuilt = nullptr;
        for (auto& [table, pb] : built)
          if (table == t.FParent) parentBuilt = &pb;
        const size_t before = t.FParent->FRecords.size();
        if (l.ParentPositions.size() != rows) throw ETNDBError(errPacketMismatch);
        for (size_t r = 0; r < rows; ++r) {
          // The master's id is taken from built, as its record is not in the parent's storage yet;
          // a position that no row has is refused.
          const auto position = static_cast<size_t>(l.ParentPositions[r]);
          uint32_t id;
          if (position >= before && parentBuilt && position - before < parentBuilt->Ids.size())
            id = parentBuilt->Ids[position - before];
          else if (position < before)
            id = static_cast<uint32_t>(GetPackedInt(t.FParent->FRecords[position].get()));
          else
            throw ETNDBError(errPacketMismatch);
          std::memcpy(b.Records[r].get() + link.Offset, &id, 4);
          b.Records[r][link.NullOffset] = niPresent;
        }
      }
    } catch (...) {
      // built does not hold b yet, so its records are released here and those of earlier tables by
      // the outer handler.
      for (auto& rec : b.Records) t.FreeRecordBuffer(std::move(rec));
      throw;
    }
    built.emplace_back(&t, std::move(b));
    for (auto& nested : t.FNested) self(self, *nested);
  };
  try {
    prepare(prepare, *this);
  } catch (...) {
    for (auto& [table, b] : built)
      for (auto& rec : b.Records) table->FreeRecordBuffer(std::move(rec));
    throw;
  }

  // From here on the tables take over the records, and a failure must no longer drop their blocks;
  // DiscardLoad learns it from this flag.
  FLoad->Appended = true;
  for (auto& [table, b] : built) {
    TDSBase& t = *table;
    const size_t first = t.FRecords.size();
    t.BeginUpdate();
    const size_t count = b.Records.size();
    // Runs before FNextRecordId moves, as the ids of a direct load are compared with those the
    // records were made with.
    for (size_t r = 0; r < count; ++r)
      if (!b.IdsWritten || b.Ids[r] != static_cast<uint32_t>(t.FNextRecordId + r))
        SetPackedInt(b.Records[r].get(), static_cast<int32_t>(b.Ids[r]));
    if (t.FRecords.empty()) {
      t.FRecords = std::move(b.Records);
    } else {
      for (auto& rec : b.Records) t.FRecords.push_back(std::move(rec));
    }
    b.Records.clear();
    t.FNextRecordId += static_cast<uint32_t>(count);
    // A deletion gives back, when undone, the state its record had from
    // the entries before it.
    std::unordered_map<uint32_t, uint8_t> states;
    // A record inserted and then deleted has the entry of its insertion first, so the deletion is
    // logged with rsInserted as prior state; one without an earlier entry gives 0. Positions are
    // moved by first, the number of rows stored before this packet.
    for (const TChangeEntry& e : t.FLoad->ChangeInfos) {
      uint8_t prior = 0;
      if (e.Kind & rsDeleted) {
        if (auto it = states.find(e.A); it != states.end()) prior = it->second;
      } else if (e.Kind & rsInserted) {
        states[e.B] = rsInserted;
      } else if (e.A != e.B) {
        states[e.B] = rsModified;
      }
      t.LogChange(e.Kind, static_cast<uint32_t>(first + e.A), static_cast<uint32_t>(first + e.B), prior);
    }
    if (count) t.NotifyCursors(6, static_cast<int32_t>(first), static_cast<int32_t>(count), -1);
    t.EndUpdate();
  }
  // Sent when the whole hierarchy is in place, so a cursor that reads on from here finds the
  // nested rows too.
  for (auto& [table, b] : built) table->NotifyCursors(5, -1, 0, -1);
}

// ---- The sink --------------------------------------------------------------------------

DSResult TDSBase::TTableSink::Init(uint32_t Version, uint16_t) {
  return EngineCall([&] { return FTable.SinkInit(Version); });
}

DSResult TDSBase::TTableSink::InitSequential(uint32_t Version, uint16_t FieldCount,
                                             const TDSDataPacketFldDesc* ColumnDescs) {
  return EngineCall([&] {
    if (DSResult r = FTable.SinkInit(Version)) return r;
    if (FieldCount) CheckEnginePointer(ColumnDescs, "column descriptors");
    for (uint16_t i = 0; i < FieldCount; ++i)
      if (DSResult r = FTable.SinkAddColumnDesc(ColumnDescs[i])) return r;
    return errNone;
  });
}

DSResult TDSBase::TTableSink::AddAttribute(uint32_t Area, const char* Name, uint32_t Type, uint32_t Len,
                                           const void* Value) {
  return EngineCall([&] { return FTable.SinkAddAttribute(Area, Name, Type, Len, Value); });
}

// The sink only receives; requests for a packet, a size or column descriptions are not applicable
// to it.
DSResult TDSBase::TTableSink::GetDataPacket(Variant&) { return errNotApplicable; }
DSResult TDSBase::TTableSink::GetSize(uint32_t&) { return errNotApplicable; }

DSResult TDSBase::TTableSink::PutField(uint32_t Status, uint32_t Len, const void* Data) {
  return EngineCall([&] { return FTable.SinkPutField(Status, Len, Data); });
}

DSResult TDSBase::TTableSink::AddColumnDesc(const TDSDataPacketFldDesc& ColumnDesc) {
  return EngineCall([&] { return FTable.SinkAddColumnDesc(ColumnDesc); });
}

DSResult TDSBase::TTableSink::Reset() { return errNotApplicable; }
DSResult TDSBase::TTableSink::GetColumnCount(uint32_t&) { return errNotApplicable; }
DSResult TDSBase::TTableSink::GetColumnDescs(TDSDataPacketFldDescList&) { return errNotApplicable; }

DSResult TDSBase::TTableSink::GetErrorString(DSResult Code, std::string& Text) {
  return FTable.GetErrorString(Code, Text);
}

DSResult TDSBase::TTableSink::EndOfNestedRows() {
  return EngineCall([&] { return FTable.SinkEndOfNestedRows(); });
}

DSResult TDSBase::TTableSink::NotifyStructure(int32_t) { return errNone; }

DSResult TDSBase::TTableSink::PutFieldWithDesc(const DSFLDDesc*, uint32_t Status, uint32_t Len, const void* Data) {
  return PutField(Status, Len, Data);
}

DSResult TDSBase::TTableSink::SetXMLMode(int32_t) { return errNotApplicable; }
int32_t TDSBase::TTableSink::GetXMLMode() { return 0; }

// ---- Writing ------------------------------------------------------------------------------

void TDSBase::PrepareWrite() {
  // Which records go into the packet, in which order: all of a top table in
  // storage order; of a nested table, under each written master record (a
  // current version, not an old one), the records linked to it.
  if (!FParent || !FParent->FWrite) {
    // The parent has given a nested table its plan before calling this. A table without a planning
    // parent is the top of the packet, even if it is nested itself.
    FWrite = std::make_unique<TWritePlan>();
    for (uint32_t i = 0; i < FRecords.size(); ++i) FWrite->Sequence.push_back(i);
  }
  for (auto& nested : FNested) {
    nested->FWrite = std::make_unique<TWritePlan>();
    TWritePlan& plan = *nested->FWrite;
    const DSFLDDesc& link = nested->Field(static_cast<uint32_t>(nested->FLinkField));
    for (uint32_t i = 0; i < nested->FRecords.size(); ++i)
      plan.Groups[LoadUnaligned<uint32_t>(nested->FRecords[i].get() + link.Offset)].push_back(i);
    const DSFLDDesc& field = Field(static_cast<uint32_t>(nested->FFieldNoInParent));
    for (uint32_t index : FWrite->Sequence) {
      const uint8_t* rec = FRecords[index].get();
      if (!WritesNestedRows(rec, field)) continue;
      const uint32_t id = static_cast<uint32_t>(GetPackedInt(rec));
      auto it = plan.Groups.find(id);
      // Two records can share an id, as versions of one record do; the first that writes its
      // details owns them, and another with the same id adds none.
      if (it == plan.Groups.end() || !plan.Owners.emplace(id, rec).second) continue;
      plan.Sequence.insert(plan.Sequence.end(), it->second.begin(), it->second.end());
    }
    nested->PrepareWrite();
  }
}

void TDSBase::FinishWrite() {
  FWrite.reset();
  for (auto& nested : FNested) nested->FinishWrite();
}

// Asked for the plan as well as for the counts and rows written, so that these agree. A value
// below -1 is written as it stands, with no rows after it.
bool TDSBase::WritesNestedRows(const uint8_t* rec, const DSFLDDesc& field) const {
  if (rec[field.NullOffset] != niPresent) return false;
  if (LoadUnaligned<int32_t>(rec + field.Offset) < -1) return false;
  // Details belong to the current version of their master; an old version
  // carries none, or they would come back twice.
  return (rec[0] & rsOldVersion) == 0;
}

DSResult TDSBase::StreamDS(Variant& Packet) {
  return EngineCall([&] {
    SettleAll();
    TDSWriter writer;
    CheckEngineResult(writer.SetXMLMode(FXMLMode));
    CheckEngineResult(writer.Init(1, static_cast<uint16_t>(DescriptorOutput(false, false).size())));
    // Before the structure, because the change log written there refers to rows by their places in
    // the plan.
    PrepareWrite();
    try {
      if (FXMLMode != 0 || !FExcludeMetadata) WriteStructure(writer, true);
      CheckEngineResult(writer.NotifyStructure(22));
      WriteRows(writer, nullptr);
      CheckEngineResult(writer.NotifyStructure(23));
    } catch (...) {
      FinishWrite();
      throw;
    }
    FinishWrite();
    return writer.GetDataPacket(Packet);
  });
}

void TDSBase::WriteStructure(IDSWriter& writer, bool topLevel) {
  for (const DSFLDDesc& f : FFields) {
    if (f.FieldID == FLinkField) continue;  // the hidden link field
    const auto fieldNo = static_cast<int32_t>(f.FieldID);
    if (!IsDescribed(f.FieldID)) continue;
    // Attributes derived from the descriptor give way to those the table holds for the same field
    // and name, so that none is written twice.
    TAttrInfos derived;
    const TDSDataPacketFldDesc column = ColumnDescOfField(f, fieldNo, derived);
    CheckEngineResult(writer.AddColumnDesc(column));
    derived.RemoveIf([&](const TAttrInfo& a) { return FindAttrInfo(FAttributes, a.Owner, a.Name) >= 0; });
    WriteAttrInfos(writer, derived, fieldNo);
    WriteAttrInfos(writer, FAttributes, fieldNo);
    if (f.FieldType == fcNestedTable) {
      TDSBase* nested = NestedTableOfField(f.FieldID);
      if (!nested) throw ETNDBError(errNotApplicable);
      nested->FXMLMode = FXMLMode;
      nested->WriteStructure(writer, false);
    }
  }
  auto attr = [&](const char* name, uint32_t type, const void* value, uint32_t len) {
    CheckEngineResult(writer.AddAttribute(kAreaTable, name, type, len, value));
  };
  const uint8_t one = 1;
  if (FIsDelta) attr("DATASET_DELTA", 0x30001, &one, 1);
  if (FReadOnlyAttr) attr("READ_ONLY", 0x30001, &one, 1);
  if (FAutoIncValue != 0) attr("AUTOINCVALUE", 0x10004, &FAutoIncValue, 4);
  if (FConstraints) attr("CONSTRAINTS", 0x30001, &one, 1);
  if (FMDSemantics != 0) attr("MD_SEMANTICS", 0x10004, &FMDSemantics, 4);
  if (FLCID != 0) attr("LCID", 0x10004, &FLCID, 4);
  {
    // The table's own attributes, except any that carry the name of one the
    // table writes itself (it would be read back as that one).
    TAttrInfos own;
    for (const TAttrInfo& a : FAttributes) {
      if (a.Owner != 0) continue;
      bool reserved = false;
      for (const char* name :
           {"DATASET_DELTA", "READ_ONLY", "AUTOINCVALUE", "CONSTRAINTS", "MD_SEMANTICS", "LCID", "CHANGE_LOG"})
        reserved = reserved || IsNamed(a.Name.c_str(), name);
      if (!reserved && !a.Name.empty()) own.push_back(a);
    }
    WriteAttrInfos(writer, own, 0);
  }

  // The change log, by the rows' places in this packet.
  std::unordered_map<uint32_t, uint32_t> places;
  if (FWrite)
    for (uint32_t i = 0; i < FWrite->Sequence.size(); ++i) places[FWrite->Sequence[i]] = i;
  // Gives false for a record that is not in the packet; its change is then left out of the log.
  // Without a plan the storage index is the place.
  auto place = [&](uint32_t index, uint32_t& out) {
    if (!FWrite) return (out = index), true;
    auto it = places.find(index);
    return it == places.end() ? false : ((out = it->second), true);
  };
  std::string log;
  for (const auto& e : FOwnEntries) {
    if (e->Kind == rsModified && e->A == e->B) continue;  // a master's marker
    uint32_t a, b, master = 0;
    if (!place(e->A, a) || !place(e->B, b)) continue;
    if (FParent && FParent->FWrite) {
      for (uint32_t i = 0; i < FParent->FWrite->Sequence.size(); ++i)
        if (FParent->FWrite->Sequence[i] == e->Master) master = i;
    }
    char item[kChangeEntrySize];
    std::memcpy(item, &a, 4);
    std::memcpy(item + 4, &b, 4);
    item[8] = static_cast<char>(e->Kind);
    std::memcpy(item + 9, &master, 4);
    log.append(item, sizeof item);
  }
  if (!log.empty()) attr("CHANGE_LOG", 4915201, log.data(), static_cast<uint32_t>(log.size()));
  // The empty name ends a nested description and takes a loading table back to the parent; at the
  // top there is nothing to return to.
  if (!topLevel) CheckEngineResult(writer.AddAttribute(kAreaTable, nullptr, 0, 0, nullptr));
}

// Without a master all records are written, in the storage order that the top plan has. For a
// master the rows come from the plan, and a table without one writes nothing.
void TDSBase::WriteRows(IDSWriter& writer, const uint8_t* master) {
  if (!master) {
    for (const auto& rec : FRecords) WriteRow(writer, rec.get());
    return;
  }
  if (!FWrite) return;
  if (const std::vector<uint32_t>* rows = FWrite->RowsOf(master))
    for (uint32_t index : *rows) WriteRow(writer, FRecords[index].get());
}

void TDSBase::WriteRow(IDSWriter& writer, const uint8_t* rec) {
  CheckEngineResult(writer.NotifyStructure(0));
  CheckEngineResult(writer.PutFieldWithDesc(nullptr, kStatusPresent, 1, rec));
  CheckEngineResult(writer.NotifyStructure(110));
  for (const DSFLDDesc& f : FFields) WriteFieldValue(writer, f, rec);
  CheckEngineResult(writer.NotifyStructure(111));
}

void TDSBase::WriteFieldValue(IDSWriter& writer, const DSFLDDesc& f, const uint8_t* rec) {
  if (f.FieldID == FLinkField) return;
  const uint8_t indicator = rec[f.NullOffset];
  if (indicator == niBlank || indicator == niUnchanged) {
    CheckEngineResult(writer.PutFieldWithDesc(&f, indicator, 0, nullptr));
    return;
  }
  const uint8_t* p = rec + f.Offset;
  switch (f.FieldType) {
    case fcString: {
      // The NUL is sent along: "abc" goes out as 4 bytes. The search for it ends at Length - 1, so
      // the value stays within the slot.
      const size_t n = strnlen(reinterpret_cast<const char*>(p), static_cast<size_t>(f.Length) - 1);
      CheckEngineResult(writer.PutFieldWithDesc(&f, kStatusPresent, static_cast<uint32_t>(n + 1), p));
      return;
    }
    case fcBlob: {
      const TBlobSlot slot = Slot(rec, f);
      // A negative length marks a blob that was not fetched. The flag bit alone says so in the
      // packet, and StoreBlobValue turns it back into that mark.
      if (slot.CommittedLen < 0) {
        CheckEngineResult(writer.PutFieldWithDesc(&f, kStatusPresent, kLengthFlag, nullptr));
        return;
      }
      const auto size = static_cast<uint32_t>(slot.CommittedLen);
      const char* data = nullptr;
      if (size) {
        const std::string_view bytes = BlobData(slot.Committed);
        if (bytes.size() < size) throw EEngineFault("Access violation: blob value");
        data = bytes.data();
      }
      CheckEngineResult(writer.PutFieldWithDesc(&f, kStatusPresent, size, data));
      return;
    }
    case fcADT:
    case fcArray:
      CheckEngineResult(writer.PutFieldWithDesc(&f, kStatusPresent, 0, nullptr));
      return;
    case fcNestedTable: {
      TDSBase* nested = NestedTableOfField(f.FieldID);
      const int32_t value = LoadUnaligned<int32_t>(p);
      if (value < -1 || !nested) {
        CheckEngineResult(writer.PutFieldWithDesc(&f, kStatusPresent, 4, &value));
        return;
      }
      // The count says how many rows follow (-1 for none), whatever the
      // record holds.
      int32_t count = -1;
      if (WritesNestedRows(rec, f) && nested->FWrite)
        if (const std::vector<uint32_t>* rows = nested->FWrite->RowsOf(rec); rows && !rows->empty())
          count = static_cast<int32_t>(rows->size());
      CheckEngineResult(writer.PutFieldWithDesc(&f, kStatusPresent, 4, &count));
      nested->FXMLMode = FXMLMode;
      if (WritesNestedRows(rec, f)) nested->WriteRows(writer, rec);
      // Sent after a count of -1 as well, because a loading table has switched to the nested one
      // by then and comes back with this mark.
      CheckEngineResult(writer.EndOfNestedRows());
      CheckEngineResult(writer.NotifyStructure(234));
      return;
    }
    case fcWideString: {
      // A slot of 22 bytes holds at most 20 after the prefix, so a prefix of 25 gives 20, and one
      // of 7 is rounded down to 6.
      const uint32_t bytes = std::min<uint32_t>(LoadUnaligned<uint16_t>(p), static_cast<uint32_t>(f.Length) - 2) & ~1u;
      CheckEngineResult(writer.PutFieldWithDesc(&f, kStatusPresent, bytes, p + 2));
      return;
    }
    default:
      CheckEngineResult(writer.PutFieldWithDesc(&f, kStatusPresent, static_cast<uint32_t>(f.Length), p));
      return;
  }
}

// ---- Cloning and row requests -------------------------------------------------------------

void TDSBase::CopyAttributesInto(TDSBase& target, int32_t ownerShift) const {
  // Owner 0 is the table itself and is not shifted. In a table of errors the fields stand 6 later,
  // so an attribute of field 2 goes to field 8; within nested tables the numbers are the same.
  for (const TAttrInfo& a : FAttributes)
    AppendAttrInfo(target.FAttributes, a.Owner ? a.Owner + ownerShift : 0, a.Name, a.Value.data(),
                   static_cast<uint32_t>(a.Value.size()), a.Type);
  for (const auto& nested : FNested)
    if (TDSBase* copy = target.NestedTableOfField(static_cast<uint32_t>(nested->FFieldNoInParent + ownerShift)))
      nested->CopyAttributesInto(*copy, 0);
}

// Makes a table of the same structure without its rows. Type 2 on a delta makes the table of
// errors instead: six fields about the error come first and the data fields from 7 on, where
// ReconcileLevel expects them.
std::shared_ptr<TDSBase> TDSBase::CloneTable(uint32_t type, bool recurse, bool cloneAttributes) const {
  const_cast<TDSBase*>(this)->SettleAll();  // as RecordCount does
  auto clone = Create();
  std::vector<DSFLDDesc> descs;
  uint32_t top = 0;
  const bool errors = type == 2 && FIsDelta;
  if (errors) {
    static constexpr struct {
      const char* Name;
      int32_t Type;
    } kErrorFields[] = {{"ERROR_RECORDNO", fcInt32}, {"ERROR_RESPONSE", fcInt32}, {"ERROR_MESSAGE", fcString},
                        {"ERROR_CONTEXT", fcString}, {"ERROR_CATEGORY", fcInt32}, {"ERROR_CODE", fcInt32}};
    for (const auto& e : kErrorFields) {
      DSFLDDesc d{};
      SetDescName(d.Name, e.Name);
      d.FieldType = e.Type;
      d.Units1 = e.Type == fcString ? 257 : 4;
      descs.push_back(d);
      ++top;
    }
  }
  for (DSFLDDesc d : DescriptorOutput(recurse, true)) {
    // Error rows may carry values for just some of the fields, so none stays required or
    // read-only.
    if (errors) d.Attributes &= ~(fldAttrReadOnly | fldAttrRequired);
    descs.push_back(d);
  }
  for (size_t i = 0; i < FFields.size(); ++i)
    if (FFields[i].ParentID == 0 && !FRepeatedElement[i]) ++top;
  CheckEngineResult(clone->CreateDS(top, descs.data(), FName.c_str()));
  clone->FLCID = FLCID;
  if (cloneAttributes) CopyAttributesInto(*clone, errors ? 6 : 0);
  return clone;
}

DSResult TDSBase::Clone(uint32_t Type, bool Recurse, bool CloneAttributes, std::shared_ptr<IDSBase>& DS) {
  return EngineCall([&] {
    DS = CloneTable(Type, Recurse, CloneAttributes);
    return errNone;
  });
}

// Packs one record as a request for its row, in a table cloned for the purpose and streamed at the
// end. The values are those of the record's oldest version. keysOnly limits them to the index's
// fields, provided an index is given; fields left out stay as the new buffer has them.
void TDSBase::RowRequestPacket(uint32_t storageIndex, const DSIDXDesc* index, bool keysOnly, bool fetchAllBlobs,
                               bool fetchAllDetails, Variant& packet) {
  auto request = CloneTable(1, true, true);
  request->FLogChanges = false;
  // The row names a record that exists already: it is neither numbered
  // again nor held to the required fields it leaves out.
  request->FAutoIncDisabled = true;
  for (DSFLDDesc& f : request->FFields) f.Attributes &= ~fldAttrRequired;
  // Versions share the record id, so the oldest is found by it; the record itself serves if none
  // is found.
  const uint32_t id = static_cast<uint32_t>(GetPackedInt(StoredRecord(storageIndex)));
  const int32_t oldest = OldestVersionOf(id);
  const uint8_t* source = StoredRecord(oldest >= 0 ? static_cast<uint32_t>(oldest) : storageIndex);
  TRecordBuffer buffer = request->NewRecordBuffer();
  std::memcpy(buffer.get(), source, kRecordHeaderSize);
  const size_t n = std::min(FFields.size(), request->FFields.size());
  for (size_t i = 0; i < n; ++i) {
    const DSFLDDesc& sf = FFields[i];
    const DSFLDDesc& tf = request->FFields[i];
    if (keysOnly && index && !IndexHasField(*index, static_cast<int32_t>(i + 1))) continue;
    request->CopyFieldValue(*this, sf, tf, source, buffer.get());
    if (tf.FieldType == fcBlob && fetchAllBlobs) {
      // The copy made just above is released before its slot is emptied, as the slot holds the
      // reference to it.
      request->FreeBlob(request->Slot(buffer.get(), tf).Committed);
      request->SetSlot(buffer.get(), tf, TBlobSlot{});
      buffer[tf.NullOffset] = niBlank;
    }
    if (tf.FieldType == fcNestedTable && fetchAllDetails) buffer[tf.NullOffset] = niBlank;
  }
  try {
    // The buffer remains the caller's whatever the insertion does, so it is freed on both ways
    // out.
    request->InsertRecordBuffer(buffer.get(), false);
  } catch (...) {
    request->FreeRecordBuffer(std::move(buffer));
    throw;
  }
  request->FreeRecordBuffer(std::move(buffer));
  CheckEngineResult(request->StreamDS(packet));
}
