#pragma once
// TDSCursor: the object behind IDSCursor. A cursor keeps its own order of the
// records of a table that are visible to it (by record state, master link,
// key range and record filter), a position in that order (-1 before the
// first record, the count after the last) and the index descriptor that
// defines the order. The table tells every attached cursor about each
// change, so orders stay current; a record whose key changes moves to its
// new place.
//
// A cursor holds its table alive while attached (InitCursor); the table's
// own helper cursors are attached without holding it.
#include <cstdint>
#include <memory>
#include <vector>

#include "packet_engine/cursor_order.h"
#include "packet_engine/engine_interfaces.h"
#include "packet_engine/table_store.h"

// Cursor properties.
enum : int32_t {
  cpTable = 1,           // into a std::shared_ptr<IDSBase> cell
  cpCurrentRecord = 2,   // SetProp: a value other than 1 leaves no current record
  cpOriginalRecord = 3,  // the oldest stored version of the current record, into a record buffer
  cpCursorObject = -1,   // the TDSCursor itself, into a TDSCursor* cell
};

// Bookmark: 20 bytes, of which only the record id is read back.
#pragma pack(push, 1)
struct TDSBookmark {
  int32_t Position;
  int32_t State;
  uint32_t RecordId;
  int32_t SeqNo;
  int32_t Reserved;
};
#pragma pack(pop)
static_assert(sizeof(TDSBookmark) == kBookmarkSize);

// Key search conditions.
enum : int32_t { ksEqual = 0, ksGreater = 1, ksGreaterOrEqual = 2 };

class TDSCursor : public IDSCursor {
 public:
  TDSCursor();
  ~TDSCursor() override;
  TDSCursor(const TDSCursor&) = delete;
  TDSCursor& operator=(const TDSCursor&) = delete;

  // The implementing cursor of an IDSCursor (nullptr for another implementation).
  static TDSCursor* Of(const std::shared_ptr<IDSCursor>& cursor);

  DSResult InitCursor(const std::shared_ptr<IDSBase>& DataSet) override;
  DSResult CloneCursor(const std::shared_ptr<IDSCursor>& Cursor) override;
  DSResult GetCursorProps(TDSTableProps& Props) override;
  DSResult GetIndexDescs(bool CurrentOnly, DSIDXDescList& IndexDesc) override;
  DSResult GetFieldDescs(DSFLDDescList& Descs) override;
  DSResult GetCurrentRecord(uint8_t* RecBuf) override;
  DSResult GetRecordBlock(uint32_t& Count, uint8_t* RecBuf) override;
  DSResult GetCurrentBookMark(uint8_t* Bookmark) override;
  DSResult GetSequenceNumber(uint32_t& SeqNo) override;
  DSResult GetRecordAttribute(uint8_t& Attr) override;
  DSResult GetRecordCount(uint32_t& Count) override;
  DSResult MoveToBOF() override;
  DSResult MoveToEOF() override;
  DSResult MoveRelative(int32_t Offset) override;
  DSResult MoveToSeqNo(uint32_t SeqNo) override;
  // 8710 when no record of the order carries the bookmark's record id.
  DSResult MoveToBookMark(const uint8_t* Bookmark) override;
  DSResult MoveToKey(int32_t SearchCond, uint32_t FieldCount, uint32_t PartLen, const uint8_t* RecBuf) override;
  DSResult CompareBookMarks(const uint8_t* Bookmark1, const uint8_t* Bookmark2, int32_t& Cmp) override;
  DSResult ExtractKey(const uint8_t* RecBuf, uint8_t* KeyBuf) override;
  // Not found gives 8710; any other failure (no index, no table, no key)
  // gives 0 with RecBuf and the position untouched.
  DSResult GetRecordForKey(uint32_t FieldCount, uint32_t PartLen, const uint8_t* Key, uint8_t* RecBuf) override;
  DSResult GetField(const uint8_t* RecBuf, uint32_t FieldNo, void* FieldBuf, uint32_t& Blank) override;
  DSResult PutField(uint8_t* RecBuf, uint32_t FieldNo, const void* FieldBuf) override;
  DSResult GetBlobLen(const uint8_t* RecBuf, uint32_t FieldNo, uint32_t& Len) override;
  DSResult GetBlob(const uint8_t* RecBuf, uint32_t FieldNo, uint32_t Offset, void* Buf, uint32_t& Len) override;
  DSResult PutBlob(uint8_t* RecBuf, uint32_t FieldNo, uint32_t Offset, const void* Buf, uint32_t Len) override;
  DSResult InitRecord(uint8_t* RecBuf) override;
  DSResult DeleteRecord() override;
  DSResult ModifyRecord(const uint8_t* RecBuf) override;
  DSResult InsertRecord(const uint8_t* RecBuf) override;
  DSResult UndoLastChange(bool FollowChange) override;
  DSResult AddFilter(const void* Expr, uint32_t Len, uint32_t& Handle) override;
  DSResult DropFilter(uint32_t Handle) override;
  // Both keys are needed: a missing one gives 11017.
  DSResult SetRange(uint32_t FieldCount, const uint8_t* Key1, bool Key1Incl, const uint8_t* Key2,
                    bool Key2Incl) override;
  DSResult DropRange() override;
  DSResult SortOnFields(uint32_t FieldCount, const uint32_t* Fields, const uint32_t* Descending,
                        const uint32_t* CaseInsensitive) override;
  DSResult UseIndexOrder(const char* Name) override;
  DSResult SetNotifyCallBack(uintptr_t ClientData, TChangeNotifyCallback Callback) override;
  DSResult AddFilterCallBack(uintptr_t ClientData, TRecordFilterCallback Callback, uint32_t& Handle) override;
  DSResult VerifyField(uint32_t FieldNo, const void* Value) override;
  DSResult GetProp(int32_t Prop, void* Value) override;
  DSResult RevertRecord() override;
  // Criteria is a std::vector<uintptr_t>*: the searched field numbers, an
  // item that is not read, and a pointer to a record buffer holding the
  // values. The last two items are taken off the list.
  DSResult LocateWithFilter(void* Criteria, uint32_t Len) override;
  DSResult AddAggregate(uint32_t FieldCount, uint32_t CanBeNull, const void* Expr, uint32_t& Handle) override;
  DSResult DropAggregate(uint32_t Handle) override;
  DSResult GetAggregateValue(uint32_t Handle, void* Value, bool& Blank) override;
  DSResult GetAggregateDesc(uint32_t Handle, DSFLDDesc& Desc) override;
  DSResult MoveToNextSubGroup(uint32_t FieldCount) override;
  DSResult GetSubGroupState(uint32_t FieldCount, int32_t& State) override;
  DSResult LinkCursors(uint32_t FieldCount, const uint32_t* MasterFields, const uint32_t* DetailFields,
                       const std::shared_ptr<IDSCursor>& DetailCursor) override;
  DSResult ResyncWithMaster() override;
  DSResult SetProp(int32_t Prop, uintptr_t Value) override;
  DSResult GetRecordNumber(uint32_t& RecNo) override;
  DSResult GetRowRequestPacket(bool KeysOnly, bool FetchAllBlobs, bool FetchAllDetails, bool InDelta,
                               Variant& Packet) override;
  DSResult RefreshRecord(const Variant& Packet) override;

  // ---- Engine-internal ----
  // Attaches to a table without holding it (the table's own helper cursors).
  void AttachInternal(TDSBase* table);
  // A change of the table (kinds: 0 re-read, 1 record added or changed,
  // 2 record replaced, 3 record deleted or released, 4 whole table changed,
  // 5 packet loaded, 6 the Shift records from Index on added at the end of
  // storage: as kind 1 for each of them in turn).
  void TableChanged(int Kind, int32_t Index, int32_t Shift, int32_t NewIndex);
  // The table dropped its structure (or is going away): ranges go, the
  // default order comes back.
  void TableStructureChanged();
  // Records left storage and the rest moved down: moved holds the new
  // storage index of each old one (-1 for those that went). The entries
  // keep their places among themselves.
  void StorageCompacted(const std::vector<int32_t>& moved);
  void TableGone();
  TDSBase* Table() const { return FTable; }
  const DSIDXDesc& IndexDesc() const { return FIndex; }
  // A copy of the order (for checks); the engine reads it by place.
  std::vector<uint32_t> Order() const { return FOrder.Values(); }
  size_t OrderCount() const { return FOrder.size(); }
  uint32_t OrderAt(size_t place) const { return FOrder[place]; }
  int32_t Position() const { return FPosition; }
  // The storage index of the current record; raises the position check's code.
  uint32_t CurrentIndex() const;
  // GetCurrentRecord and GetCurrentBookMark in one step (the record's place
  // found once): the same bytes, the same result; RecBuf must not be null.
  DSResult GetCurrentRecordAndBookMark(uint8_t* RecBuf, uint8_t* Bookmark);
  // Stands on the record at a storage index and lets the detail cursors
  // follow, also when that record now holds the place stood on before
  // (the table's cascading deletes); false when it is not in the order.
  bool StandOnRecord(uint32_t storageIndex);

 private:
  void Detach();
  void ReRead();
  void SortOrder();
  void SortIndexes(std::vector<uint32_t>& order) const;
  bool IsVisible(uint32_t index) const;
  const uint8_t* MasterRecord() const;
  DSResult PositionCheck() const;
  int CompareKey(const uint8_t* a, const uint8_t* b, int fieldCount) const;
  bool IndexIsUnique() const;
  // The leftmost place of the order that satisfies the condition, or -1.
  int32_t KeySearch(int32_t cond, int fieldCount, const uint8_t* key) const;
  void InsertIntoOrder(uint32_t index);
  void Reevaluate(uint32_t index);
  void RecordsAppended(uint32_t first, uint32_t count);
  void AddVisibleRecords();
  void SetPosition(int32_t position);
  // The detail cursors follow the current record.
  void ResyncDetails() {
    if (!FDetails.empty()) ResyncEachDetail();
  }
  void ResyncEachDetail();
  void Unlink(TDSCursor* detail);
  void DropRangeKeys();
  bool Ordered() const { return !FDefaultOrder && !FChangeView; }
  void CallNotify();
  int32_t PlaceOfRecordId(uint32_t recordId) const;
  const uint8_t* Rec(uint32_t index) const;
  // The bookmark of the current record, stored at rec.
  void WriteBookMark(const uint8_t* rec, uint8_t* Bookmark) const;

  DSIDXDesc FIndex{};
  std::shared_ptr<IDSBase> FDataSet;  // empty for a helper cursor
  TDSBase* FTable = nullptr;
  TCursorOrder FOrder;
  int32_t FPosition = 0;
  bool FUndoing = false;
  bool FDefaultOrder = true;
  bool FChangeView = false;
  bool FNoCurrent = false;

  uint32_t FRangeFields = 0;
  TRecordBuffer FLowKey, FHighKey;
  uint32_t FRangeKeySize = 0;
  bool FLowIncl = false, FHighIncl = false;

  uintptr_t FFilterData = 0;
  TRecordFilterCallback FFilter = nullptr;
  uintptr_t FNotifyData = 0;
  TChangeNotifyCallback FNotify = nullptr;

  TDSCursor* FMaster = nullptr;
  TRecordBuffer FSavedMaster;
  std::vector<TDSCursor*> FDetails;
  uint32_t FMasterLink = 0;
  uint32_t FDetailLink = 0;
};
