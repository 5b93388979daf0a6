#pragma once
// TDSBase: the engine's table, the object behind IDSBase. It keeps the field
// descriptors, the records as fixed-layout byte buffers in storage order,
// blob values outside the records, the nested tables of nested-table
// fields, the attribute list, the properties and the index descriptors, and
// tells every attached cursor about each change. It is also the sink a
// packet is replayed into (Sink()).
//
// Record buffer: byte 0 the state, bytes 1-4 the record id (uint32,
// unaligned), then per field one null-indicator byte and the field's bytes.
// A blob field holds a 17-byte slot whose two data references are 32-bit
// handles into this table's blob store, so record sizes are the same on
// every platform; a handle that names nothing is refused (11017), never
// followed.
//
// Tables are always held by std::shared_ptr (Create()).
//
// Rules chosen where a plain reading of the table's description would do
// otherwise:
//   case                              | here                                   | not
//   AddField, type code outside the   | 12289, and no descriptor is kept       | a descriptor left appended with
//     length table                    |                                        |   no length or offsets
//   a child of an ADT or array set    | every parent up the chain recomputed:  | stopping at the first parent
//     blank                           |   1 exactly when no child is present   |   that becomes present
//   deleting a master record          | its details go when the master/detail  | only the table's own bit
//                                     |   bit 0 is set on its table or on any  |   (a packet sets it on the
//                                     |   table above it                       |   top-level table alone)
//   an unsigned 16-, 32- or 64-bit    | written with kind 2 (unsigned): it     | kind 1, which comes back as
//     field in a packet               |   comes back unsigned, values of 2^31  |   the signed type
//                                     |   and above kept                       |
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "packet_engine/attributes.h"
#include "packet_engine/engine_interfaces.h"
#include "packet_engine/index_descriptors.h"
#include "packet_engine/load_blocks.h"
#include "packet_engine/memory_streams.h"
#include "packet_engine/record_helpers.h"
#include "packet_engine/type_words.h"

class TDSCursor;

// Null indicator values.
constexpr uint8_t niPresent = 0;
constexpr uint8_t niBlank = 1;
constexpr uint8_t niUnchanged = 2;

// Record states.
constexpr uint8_t rsOldVersion = 1;  // flag: old version of a changed record
constexpr uint8_t rsDeleted = 2;
constexpr uint8_t rsInserted = 4;
constexpr uint8_t rsModified = 8;
constexpr uint8_t rsNewVersion = 16;  // flag, change tables only
constexpr uint8_t rsReleased = 32;

constexpr int kRecordHeaderSize = 5;
constexpr uint32_t kBlobNotFetched = 0x80000000;

// Table properties (GetProp / SetProp).
enum : int32_t {
  tpLogChanges = 0,
  tpReadOnly = 1,
  tpChangeCount = 2,
  tpConstraints = 3,
  tpPartial = 4,
  tpStoredRecords = 5,
  tpAutoIncDisabled = 6,
  tpIsDelta = 7,
  tpExcludeMetadata = 8,
  tpDeltaBlobLimit = 9,
  tpSavePoint = 10,
  tpMDSemantics = 12,
  tpXMLStreamMode = 19,
  tpTableObject = -1,  // the TDSBase itself, into a TDSBase* cell
};

// The 17-byte blob slot of a record.
#pragma pack(push, 1)
struct TBlobSlot {
  int32_t CommittedLen;  // bit 31: not fetched
  uint32_t Committed;    // blob store handle, 0 for none
  int32_t PendingLen;
  uint32_t Pending;
  uint8_t HasPending;
};
#pragma pack(pop)
static_assert(sizeof(TBlobSlot) == 17);

// The value of a second-timestamp field (type code 24), 16 bytes.
#pragma pack(push, 1)
struct TSQLTimeStamp {
  int16_t Year;
  uint16_t Month;
  uint16_t Day;
  uint16_t Hour;
  uint16_t Minute;
  uint16_t Second;
  uint32_t Fractions;  // milliseconds
};
#pragma pack(pop)
static_assert(sizeof(TSQLTimeStamp) == 16);

// One change of the change log (13 bytes when streamed in CHANGE_LOG).
struct TChangeEntry {
  uint32_t A = 0;       // storage index the change started from
  uint32_t B = 0;       // storage index the change produced
  uint8_t Kind = 0;     // 2 deletion, 4 insertion, 8 modification
  uint32_t Master = 0;  // storage index of the master record (nested tables)
  // Not streamed: the state a deleted record had before (0, 4 or 8), which
  // undoing the deletion gives back; whether a marker went to the parent.
  uint8_t Prior = 0;
  bool Marked = false;
  uint32_t RecordId = 0;  // of records A and B
  bool Dropped = false;   // undone, still listed until the lists are purged
};
constexpr size_t kChangeEntrySize = 13;

// A record's memory: an allocation of its own, or a place in one of the
// table's record blocks (the records of a packet are made together in one),
// which goes with the table.
struct TRecordFree {
  bool Owned = true;
  void operator()(uint8_t* p) const {
    if (Owned) delete[] p;
  }
};
using TRecordBuffer = std::unique_ptr<uint8_t[], TRecordFree>;

// What loading a packet may reserve: at most multiple times the packet's
// size plus allowance bytes (records at their full layout, staged values).
// Beyond it the load fails with 11016 and the table keeps the rows it had,
// so that a small hostile packet (a huge width and a few rows) cannot take
// gigabytes. The defaults are 64 and 256 MiB; the setting is process-wide.
struct TPacketLoadBound {
  uint64_t Multiple = 64;
  uint64_t Allowance = uint64_t(256) << 20;
};
void SetPacketLoadBound(const TPacketLoadBound& bound);
TPacketLoadBound PacketLoadBound();

struct TLoadState;
struct TDirectColumn;
struct TWritePlan;

class TDSBase : public IDSBase, public std::enable_shared_from_this<TDSBase> {
 public:
  static std::shared_ptr<TDSBase> Create();
  ~TDSBase() override;
  TDSBase(const TDSBase&) = delete;
  TDSBase& operator=(const TDSBase&) = delete;

  // The implementing table of an IDSBase (nullptr for another implementation).
  static TDSBase* Of(const std::shared_ptr<IDSBase>& ds);

  // ---- IDSBase ----
  DSResult CreateDS(uint32_t FieldCount, const DSFLDDesc* FieldDescs, const char* Name) override;
  DSResult AddField(const DSFLDDesc& FieldDesc) override;
  DSResult AppendData(const Variant& Packet, bool Last) override;
  DSResult GetOptParameter(uint32_t No, uint32_t FieldNo, const char*& Name, uint32_t& Type, uint32_t& Len,
                           const void*& Value) override;
  DSResult AddOptParameter(uint32_t FieldNo, const char* Name, uint32_t Type, uint32_t Len, const void* Value) override;
  DSResult GetProps(TDSTableProps& Props) override;
  DSResult GetFieldDescs(DSFLDDescList& Descs) override;
  DSResult GetIndexDescs(DSIDXDescList& Descs) override;
  DSResult GetDelta(std::shared_ptr<IDSBase>& Delta) override;
  DSResult StreamDS(Variant& Packet) override;
  DSResult AcceptChanges() override;
  DSResult PutBlank(uint8_t* RecBuf, uint32_t RecNo, uint32_t FieldNo, uint32_t BlankValue) override;
  DSResult CreateIndex(const DSIDXDesc* IndexDesc) override;
  DSResult RemoveIndex(const char* Name) override;
  DSResult GetErrorString(DSResult Code, std::string& Text) override;
  int32_t CompareFieldValues(uint32_t FieldType, const void* Value1, const void* Value2, uint32_t Units1,
                             uint32_t Units2) override;
  // Value points to a 32-bit cell; for -1 to a TDSBase* cell.
  DSResult GetProp(int32_t Prop, void* Value) override;
  DSResult SetProp(int32_t Prop, uintptr_t Value) override;
  DSResult SetFieldCalculation(uintptr_t ClientData, TFieldCalcCallback Callback) override;
  DSResult Reconcile(const Variant& DeltaPacket, const Variant& ErrorPacket, uintptr_t ClientData,
                     TReconcileCallback Callback) override;
  DSResult Reserved1(void* Input) override;
  DSResult Reserved2(void* Input) override;
  DSResult Reserved3(void* Input) override;
  DSResult Refresh(const Variant& NewPacket, uintptr_t ClientData, TReconcileCallback Callback) override;
  DSResult Reset() override;
  DSResult RollBack(int32_t SavePoint) override;
  DSResult GetEmbeddedDS(uint32_t FieldID, std::shared_ptr<IDSBase>& DS) override;
  DSResult MakeEmbedded(const std::shared_ptr<IDSBase>& DS, uint32_t FieldsBase, uint32_t FieldsEmbed,
                        const char* Semantics) override;
  DSResult RefreshRecords(const Variant& NewPacket, uint32_t RecNo, uintptr_t ClientData,
                          TReconcileCallback Callback) override;
  DSResult ReleaseBlobs(uint32_t BlobId) override;
  DSResult Clone(uint32_t Type, bool Recurse, bool CloneAttributes, std::shared_ptr<IDSBase>& DS) override;
  DSResult ReconcileMD(const std::shared_ptr<IDSBase>& DSInfo, const Variant& DeltaPacket, const Variant& ErrorPacket,
                       uintptr_t ClientData, TReconcileMDCallback Callback) override;
  DSResult DropOptParameter(uint32_t FieldNo, const char* Name) override;

  // The table as the sink of a packet replay (IDSWriter). It lives as long
  // as the table.
  IDSWriter& Sink();

  // ---- Field and blob access (the cursor passes these on) ----
  DSResult GetField(const uint8_t* RecBuf, uint32_t FieldNo, void* FieldBuf, uint32_t& Blank);
  DSResult PutField(uint8_t* RecBuf, uint32_t FieldNo, const void* FieldBuf);
  DSResult GetBlobLen(const uint8_t* RecBuf, uint32_t FieldNo, uint32_t& Len);
  DSResult GetBlob(const uint8_t* RecBuf, uint32_t FieldNo, uint32_t Offset, void* Buf, uint32_t& Len);
  DSResult PutBlob(uint8_t* RecBuf, uint32_t FieldNo, uint32_t Offset, const void* Buf, uint32_t Len);
  DSResult InitRecord(uint8_t* RecBuf);

  // ---- Structure, read by cursors and packets ----
  const DSFLDDescList& Fields() const { return FFields; }
  const DSFLDDesc& Field(uint32_t fieldNo) const;  // 1-based; raises 10000 outside the fields
  uint32_t RecordSize() const { return FRecordSize; }
  uint32_t LCID() const { return FLCID; }
  bool IsDelta() const { return FIsDelta; }
  bool LogChanges() const { return FLogChanges; }
  bool IsReadOnly() const { return FReadOnly || FReadOnlyAttr; }
  int32_t LinkFieldNo() const { return FLinkField; }
  int32_t FieldNoInParent() const { return FFieldNoInParent; }
  TDSBase* Parent() const { return FParent; }
  const DSIDXDescList& Indexes() const { return FIndexes; }
  const TAttrInfos& Attributes() const { return FAttributes; }
  // The nested table of nested-table field fieldNo (1-based), or nullptr.
  TDSBase* NestedTableOfField(uint32_t fieldNo) const;
  int32_t AutoIncValue() const { return FAutoIncValue; }
  int UpdateDepth() const { return FUpdateDepth; }

  // ---- Records ----
  // The records in storage, once the released ones have gone (Settle).
  size_t RecordCount() const;
  // The slots of storage, released ones included: what a cursor walks.
  size_t StorageSize() const { return FRecords.size(); }
  // Takes the records released by removals out of storage in one pass
  // (change entries, cursor orders and the record-id maps follow them).
  // Every reader of storage indexes outside the cursors' own record paths
  // settles first; SettleAll does so for the nested tables too.
  void Settle();
  void SettleAll();
  // The record at a storage index; 8710 outside the storage.
  uint8_t* StoredRecord(size_t index) const;
  // A buffer of record size initialised as InitRecord does before defaults.
  TRecordBuffer NewRecordBuffer() const;
  // Frees the committed blob values of a buffer this table owns.
  void FreeRecordBuffer(TRecordBuffer buffer);
  // Gives the buffer the next record id and appends it; its storage index.
  uint32_t AddRecord(TRecordBuffer buffer);
  // Header and every field value of source (a record of sourceTable) into
  // target, a record of this table; blob values get copies of their own.
  void CopyRecord(const TDSBase& sourceTable, const uint8_t* source, uint8_t* target);
  void CopyFieldValues(const TDSBase& sourceTable, uint8_t* target, const uint8_t* source, bool skipLink,
                       bool skipUnchanged);
  bool RecordsEqual(uint8_t* a, const uint8_t* b, bool test);
  void CheckRequiredAndAutoInc(uint8_t* buffer, bool assignNumbers);
  void CommitBlobs(uint8_t* buffer, bool clearNested);
  void NotifyCursors(int kind, int32_t index, int32_t shift, int32_t newIndex);
  void BeginUpdate() { ++FUpdateDepth; }
  void EndUpdate() { --FUpdateDepth; }
  // The first record in storage order that carries that record id, and
  // the last one; -1 for none.
  int32_t OldestVersionOf(uint32_t recordId) const;
  int32_t LatestIndexOf(uint32_t recordId) const;
  // The storage indexes of the records whose link field holds this master
  // record id, in storage order (empty outside a nested table).
  std::vector<uint32_t> RecordsLinkedTo(uint32_t masterId) const;

  // Record changes; they raise ETNDBError. Each returns the storage index
  // of the record that holds the values afterwards (-1 for none).
  int32_t InsertRecordBuffer(const uint8_t* buffer, bool commitNested);
  int32_t ModifyRecordBuffer(uint32_t index, const uint8_t* buffer);
  void DeleteStoredRecord(uint32_t index);
  void RemoveStoredRecord(uint32_t index);
  // Takes the records marked in leaves out of storage in one pass; the
  // cursors map their orders once. The new storage index of each old one
  // (-1 for the records that went).
  std::vector<int32_t> CompactStorage(const std::vector<bool>& leaves);
  void LogChange(uint8_t kind, uint32_t a, uint32_t b, uint8_t prior = 0);
  // Undoes one own entry; the storage index of its record A. With leaving,
  // a record that leaves storage is released and marked there, and stays
  // until the caller removes the marked records together.
  uint32_t UndoChange(TChangeEntry* entry, std::vector<bool>* leaving = nullptr);
  // Undoes the last entry of the change log; 16386 when there is none.
  uint32_t UndoLastChange();
  void RevertStoredRecord(uint32_t index);
  // Every change of each of these records undone, as one update.
  void RevertStoredRecords(const std::vector<uint32_t>& indexes);
  size_t ChangeLogLength() const { return FChangeLog.size(); }
  const std::vector<std::unique_ptr<TChangeEntry>>& OwnEntries() const { return FOwnEntries; }

  // ---- Cursors ----
  void AttachCursor(TDSCursor* cursor);
  void DetachCursor(TDSCursor* cursor);

  // The row request of a cursor's current record (TDSCursor.GetRowRequestPacket).
  void RowRequestPacket(uint32_t storageIndex, const DSIDXDesc* index, bool keysOnly, bool fetchAllBlobs,
                        bool fetchAllDetails, Variant& packet);

  // The packet column descriptor of a field as this table writes it: the
  // field descriptor's own conversion, with unsigned integers written as
  // unsigned and fixed sizes taken from the record layout.
  static TDSDataPacketFldDesc ColumnDescOfField(const DSFLDDesc& desc, int32_t owner, TAttrInfos& list);
  // The field descriptor of a packet column (the descriptor conversion,
  // which also knows the second timestamp kind here).
  static DSFLDDesc FieldDescOfColumn(const TDSDataPacketFldDesc& column, int32_t owner, const TAttrInfos& list);

 private:
  TDSBase();
  class TTableSink;
  friend class TTableSink;

  // Structure.
  void ResetTable();
  void ResetStructure();
  // A nested-table field gets a new nested table, or existingNested.
  int32_t AppendField(const DSFLDDesc& desc, uint16_t parent, bool repeatedElement, TDSBase* existingNested = nullptr);
  // Adds descs[pos] and, for composites, what belongs to it; returns the
  // number of descriptors consumed.
  size_t AddFieldTree(const DSFLDDesc* descs, size_t count, size_t pos, uint16_t parent, bool repeated);
  void AddHiddenLinkField();
  std::vector<DSFLDDesc> DescriptorOutput(bool recurse, bool forClone) const;
  bool IsDescribed(uint32_t fieldNo) const;

  // Field values.
  uint8_t* CheckedRecord(uint8_t* recBuf, uint32_t recNo) const;
  void StoreValue(uint8_t* rec, const DSFLDDesc& field, const void* data, size_t len);
  void SetBlank(uint8_t* rec, uint32_t fieldNo, uint8_t value);
  void RecomputeParents(uint8_t* rec, uint32_t fieldNo);
  void MarkParentsPresent(uint8_t* rec, uint32_t fieldNo);
  void ApplyDefaults(uint8_t* rec);
  int32_t NextAutoIncNumber(uint32_t fieldNo);

  // Blob store.
  TBlobSlot Slot(const uint8_t* rec, const DSFLDDesc& field) const;
  void SetSlot(uint8_t* rec, const DSFLDDesc& field, const TBlobSlot& slot) const;
  uint32_t NewBlob(std::string data);
  std::string_view BlobData(uint32_t handle) const;  // 11017 for a handle that names nothing
  void FreeBlob(uint32_t handle);
  bool TakePending(uint32_t handle);
  // The value a slot shows: the pending one when it exists.
  std::string_view SlotValue(const TBlobSlot& slot, int32_t& length) const;
  void CopyBlobSlot(const TDSBase& sourceTable, const uint8_t* source, uint8_t* target, const DSFLDDesc& sf,
                    const DSFLDDesc& tf);
  void CopyFieldValue(const TDSBase& sourceTable, const DSFLDDesc& sf, const DSFLDDesc& tf, const uint8_t* source,
                      uint8_t* target);

  // Packets (table_packets.cpp).
  void BeginLoad(TMemoryStreamAdv* values);
  // Counts bytes against the load's bound (top table only); false beyond it.
  bool Reserve(uint64_t bytes);
  // Whether size bytes at data lie in the packet being loaded (top table only).
  bool InPacket(const void* data, size_t size) const;
  // Sizes the top table's value lists for the rows a packet still holds.
  void ReserveForRows(const uint8_t* secondRow);
  // Decides whether this table loads directly (TLoadState::Direct).
  void PlanDirect();
  // The next record of a direct load, from the current block.
  uint8_t* NextDirectRecord();
  // A value of a staged load into its column's list (called on the top table).
  DSResult StageValue(TDSBase& c, TFldInfo& info, uint32_t status, uint32_t len, const void* data);
  // A value of a direct load into the current record. top is the table the
  // packet is loaded through: the bytes left in its packet from this value
  // on are the most the packet's blobs can still take, which bounds a new
  // blob arena.
  DSResult StoreDirect(uint32_t column, uint32_t status, uint32_t len, const void* data, const TDSBase& top);
  // The same for a column whose plan stores it in place (no blob, no
  // nested table), into rec.
  [[gnu::always_inline]] static void StoreDirectValue(uint8_t* rec, const TDirectColumn& column, uint32_t status,
                                                      uint32_t len, const void* data);
  // A present blob value into the slot at offset of rec, its bytes into the
  // load's blob arena (flagged: not fetched).
  void StoreBlobValue(uint8_t* rec, uint32_t offset, uint32_t nullOffset, uint32_t len, const void* data,
                      const TDSBase& top);
  // The row of a direct load now in progress in c is held in the top table's
  // load state (TLoadState::Row), or let go.
  void HoldDirectRow(TDSBase& c);
  void ReleaseDirectRow();
  // After a failed load: the records built are freed, and the blocks and
  // arenas made for them, unless some reached storage.
  void DiscardLoad(bool appended);
  void EndLoad();
  DSResult SinkInit(uint32_t Version);
  DSResult SinkAddColumnDesc(const TDSDataPacketFldDesc& ColumnDesc);
  DSResult SinkAddAttribute(uint32_t Area, const char* Name, uint32_t Type, uint32_t Len, const void* Value);
  // A value: the usual one of a direct load here, any other in
  // SinkPutFieldGeneral.
  DSResult SinkPutField(uint32_t Status, uint32_t Len, const void* Data);
  DSResult SinkPutFieldGeneral(uint32_t Status, uint32_t Len, const void* Data);
  DSResult SinkPutFieldTo(TDSBase& c, uint32_t Status, uint32_t Len, const void* Data);
  DSResult SinkEndOfNestedRows();
  void BuildStructure();
  void BuildLoadedRecords();
  void PrepareWrite();
  void FinishWrite();
  bool WritesNestedRows(const uint8_t* rec, const DSFLDDesc& field) const;
  void WriteStructure(IDSWriter& writer, bool topLevel);
  void WriteRows(IDSWriter& writer, const uint8_t* master);
  void WriteRow(IDSWriter& writer, const uint8_t* rec);
  void WriteFieldValue(IDSWriter& writer, const DSFLDDesc& field, const uint8_t* rec);
  std::shared_ptr<TDSBase> CloneTable(uint32_t type, bool recurse, bool cloneAttributes) const;
  void CopyAttributesInto(TDSBase& target, int32_t ownerShift) const;
  void ReleaseNestedParents();

  // Reconcile (reconcile.cpp).
  struct TReconcileRun;
  bool ReconcileLevel(TDSBase& delta, TDSBase& errors, TReconcileRun& run);
  void ApplyReconciledDelta(TDSBase& delta, const uint8_t* master, TReconcileRun& run);
  void ClearChangeLog(TReconcileRun& run);
  static int32_t ReconcileAdapter(uintptr_t ClientData, int32_t PrevAction, int32_t UpdateKind,
                                  int32_t ErrorResponse, int32_t ErrorCode, const char* ErrorMessage,
                                  const char* ErrorContext, uint8_t* UpdateRow, uint8_t* OldRow,
                                  uint8_t* ConflictRow, int32_t Levels, const uint32_t* FieldIDs);
  // The detail rows of sourceMaster (a record of source) copied under
  // target, a record of this table, with new record ids.
  void CopyDetailsFrom(TDSBase& source, const uint8_t* sourceMaster, const uint8_t* target);
  uintptr_t FReconcileData = 0;
  TReconcileCallback FReconcileCallback = nullptr;

  // Takes an own entry out of every change log, with the parent's marker
  // that belonged to it, and frees it. Deferred, the entries are only
  // marked dropped in the lists, for PurgeDroppedEntries to take out.
  void DropEntry(TChangeEntry* entry, bool deferred = false);
  void PurgeDroppedEntries();
  // CompactStorage with the change entries (and the master indexes of the
  // nested tables' entries) moved along with their records.
  void RemoveRecordsKeepingEntries(const std::vector<bool>& leaves);

  // Delta (change_log.cpp).
  struct TDeltaItem {
    uint8_t Kind;  // 0 unchanged row, 2, 4 or 8
    uint32_t Index;
  };
  // The own entries by the master link of their record A, and each record
  // id's latest entry: built once per delta, so no level is searched twice.
  struct TDeltaIndex {
    std::unordered_map<uint32_t, std::vector<uint32_t>> ByMaster;  // master record id -> own entry places
    std::unordered_map<uint32_t, uint32_t> Latest;                 // record id -> place of its latest entry
  };
  using TDeltaIndexes = std::unordered_map<const TDSBase*, std::unique_ptr<TDeltaIndex>>;
  const TDeltaIndex& DeltaIndex(TDeltaIndexes& indexes) const;
  std::vector<TDeltaItem> BuildDeltaItems(const uint8_t* master, TDeltaIndexes& indexes);
  void FillDelta(TDSBase& delta, const uint8_t* master, uint32_t blobLimit, const uint8_t* parentRow,
                 TDeltaIndexes& indexes);

  DSFLDDescList FFields;
  std::vector<bool> FRepeatedElement;  // per field: an array element after the first
  DSIDXDescList FIndexes;
  std::unordered_map<uint32_t, std::unique_ptr<TDSCursor>> FAutoIncCursors;  // by field number
  // Cascading deletes (master/detail semantics bit 0): a cursor over this
  // table that stands on the master being deleted, and one detail cursor
  // per nested table linked to it. Made at their first use.
  std::unique_ptr<TDSCursor> FCascadeCursor;
  std::vector<std::shared_ptr<TDSCursor>> FCascadeDetails;
  void DeleteDetailsOf(uint32_t index);
  void ReleaseCascadeCursors();
  std::string FName;
  uint32_t FRecordSize = kRecordHeaderSize;
  std::vector<TRecordBuffer> FRecords;
  // Blocks of records loaded from packets, given back with the table.
  std::vector<TLoadBlock<uint8_t>> FRecordBlocks;
  // A block of at least size bytes, kept in FRecordBlocks: zeroed, or as it
  // comes when each record is written whole as it is taken.
  uint8_t* NewRecordMemory(size_t size, bool zeroed);
  // count records of a fresh block, each initialised as NewRecordBuffer does.
  std::vector<TRecordBuffer> NewRecordBlock(size_t count);
  void InitRecordMemory(uint8_t* rec) const;
  std::vector<TDSCursor*> FCursors;

  // Change log.
  uint32_t FChangedRecords = 0;
  std::vector<std::unique_ptr<TChangeEntry>> FOwnEntries;
  struct TLogItem {
    TDSBase* Table;
    TChangeEntry* Entry;
  };
  std::vector<TLogItem> FChangeLog;
  std::unordered_map<uint32_t, uint32_t> FEntriesPerRecord;  // own entries by B
  // Own entries by record id, in the order they were made: undoing,
  // reverting and cancelling find a record's changes without a search.
  std::unordered_map<uint32_t, std::vector<TChangeEntry*>> FEntriesById;
  void ClearOwnEntries();
  // The latest own entry of a record id that changed the record itself
  // (not a marker of detail changes), or nullptr.
  TChangeEntry* LatestRecordChange(uint32_t recordId) const;
  // The first and the latest storage index of each record id (the master
  // lookup of a detail change, bookmarks, original values), and in a
  // nested table the records of each master: kept up to date on appends,
  // rebuilt after removals.
  mutable std::unordered_map<uint32_t, uint32_t> FLatestById, FOldestById;
  mutable std::unordered_map<uint32_t, std::vector<uint32_t>> FByLink;
  mutable size_t FLatestCount = 0;
  mutable bool FLatestValid = false;
  void CatchUpIdMaps() const;
  // Takes a record out of storage and frees it. When it was the last one
  // (as an undo takes it), the maps above stay valid, with previousVersion
  // (-1 for none) as the latest record of its id.
  void EraseStoredRecord(uint32_t index, int32_t previousVersion);
  // A record leaves storage cheaply: its slot keeps the released state,
  // and the cursors (told by the caller) no longer show it. The last slot
  // goes at once; the others stay until Settle, so no later record,
  // cursor entry or change entry is shifted per removal.
  void ReleaseStoredRecord(uint32_t index, int32_t previousVersion);
  // Settles when the released slots are a good part of storage, so that
  // the one pass is paid for by the removals before it.
  void SettleIfDue();
  // Releases a record: its state, the cursors told, the slot released.
  void ReleaseAndNotify(uint32_t index, int32_t previousVersion, int kind);
  size_t FReleased = 0;
  int FSettleHeld = 0;

  // Blob store and pending values.
  // Blob values by handle, entry handle - FBlobFirst, so that a packet's
  // blobs go into one list without a hash node each. A freed entry keeps
  // its place, empty; handles are never given twice.
  // A loaded blob's bytes lie in one of the table's blob arenas (a packet's
  // blobs are copied there together); any other has its own string.
  struct TBlob {
    std::string Own;
    const char* Arena = nullptr;
    uint32_t Size = 0;
    bool Live = false;
    std::string_view Bytes() const { return Arena ? std::string_view(Arena, Size) : std::string_view(Own); }
  };
  std::vector<TBlob> FBlobs;
  std::vector<TLoadBlock<char>> FBlobArenas;  // given back with the table
  char* NewBlobArena(size_t size);
  uint32_t FBlobFirst = 1;
  uint32_t FNextBlob = 1;
  TBlob& BlobEntry(uint32_t handle);  // 11017 for a handle that names nothing
  uint32_t NewArenaBlob(const char* bytes, uint32_t size);
  // The bytes of a blob made by NewBlob, to be written in place.
  char* WritableBlob(uint32_t handle);
  std::unordered_set<uint32_t> FPendingBlobs;

  bool FLogChanges = true;
  bool FReadOnly = false;
  bool FReadOnlyAttr = false;
  bool FIsDelta = false;
  bool FExcludeMetadata = false;
  bool FIsPartial = false;
  bool FAutoIncDisabled = false;
  bool FConstraints = false;
  uint32_t FLCID = 1024;
  uint32_t FBlobLimit = 0;
  uint32_t FMDSemantics = 0;
  int32_t FXMLMode = 0;
  int32_t FAutoIncValue = 0;
  uint32_t FNextRecordId = 0;
  int FUpdateDepth = 0;
  uintptr_t FCalcClientData = 0;
  TFieldCalcCallback FCalcCallback = nullptr;
  TAttrInfos FAttributes;
  std::string FConstraintMessage;

  TDSBase* FParent = nullptr;
  int32_t FFieldNoInParent = 0;
  std::vector<std::shared_ptr<TDSBase>> FNested;  // one per nested-table field, in field order
  int32_t FLinkField = 0;
  bool FEngineLink = false;

  // Packet loading: the column infos stay after a load; the rest lives only
  // while a packet is appended.
  TFldInfos FColumnInfos;
  std::vector<int32_t> FColumnField;  // per column info: the first field it fills
  std::unique_ptr<TLoadState> FLoad;
  std::unique_ptr<TWritePlan> FWrite;  // while the table is streamed
  std::unique_ptr<TTableSink> FSink;
};

// The field and record reads of every walk, inline: a fault gives the code
// the operation's exception would have become.
inline const DSFLDDesc& TDSBase::Field(uint32_t fieldNo) const {
  if (fieldNo == 0 || fieldNo > FFields.size()) [[unlikely]]
    RaiseEngineError(errInvalidFieldType);
  return FFields[fieldNo - 1];
}

inline uint8_t* TDSBase::StoredRecord(size_t index) const {
  if (index >= FRecords.size()) [[unlikely]]
    RaiseEngineError(errRecordNotFound);
  return FRecords[index].get();
}

inline DSResult TDSBase::GetField(const uint8_t* RecBuf, uint32_t FieldNo, void* FieldBuf, uint32_t& Blank) {
  if (!RecBuf) [[unlikely]]
    return errInvalidBlock;
  // Field 0 wraps past the end; the bytes compared are those the field's
  // address is made of.
  if (size_t(FieldNo - 1u) * sizeof(DSFLDDesc) >= FFields.size() * sizeof(DSFLDDesc)) [[unlikely]]
    return errInvalidFieldType;
  const DSFLDDesc& field = FFields[FieldNo - 1];
  Blank = RecBuf[field.NullOffset];
  if (FieldBuf) CopyFieldBytes(FieldBuf, RecBuf + field.Offset, static_cast<size_t>(field.Length));
  return errNone;
}

inline DSResult TDSBase::GetBlobLen(const uint8_t* RecBuf, uint32_t FieldNo, uint32_t& Len) {
  if (!RecBuf) [[unlikely]]
    return errInvalidBlock;
  // Field 0 wraps past the end; the bytes compared are those the field's
  // address is made of.
  if (size_t(FieldNo - 1u) * sizeof(DSFLDDesc) >= FFields.size() * sizeof(DSFLDDesc)) [[unlikely]]
    return errInvalidFieldType;
  const DSFLDDesc& field = FFields[FieldNo - 1];
  if (field.FieldType != fcBlob) return errInvalidFieldType;
  TBlobSlot slot;
  std::memcpy(&slot, RecBuf + field.Offset, sizeof slot);
  if (slot.CommittedLen < 0) return errBlobNotFetched;
  Len = static_cast<uint32_t>(slot.HasPending ? slot.PendingLen : slot.CommittedLen);
  return errNone;
}
