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

#include "packet_engine/engine_interfaces.h"
#include "packet_engine/table_store.h"

// Cursor properties.
enum : int32_t {
  curpropDSBASE = 1,          // into a std::shared_ptr<IDSBase> cell
  curpropSETCRACK = 2,        // SetProp: a value other than 1 leaves no current record
  curpropGETORG_RECBUF = 3,   // the oldest stored version of the current record, into a record buffer
  curpropCURSOROBJECT = -1,   // the TDSCursor itself, into a TDSCursor* cell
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
static_assert(sizeof(TDSBookmark) == dsBookmarkSize);

// Key search conditions.
enum : int32_t { keySEARCHEQ = 0, keySEARCHGT = 1, keySEARCHGEQ = 2 };

class TDSCursor : public IDSCursor {
 public:
  TDSCursor();
  ~TDSCursor() override;
  TDSCursor(const TDSCursor&) = delete;
  TDSCursor& operator=(const TDSCursor&) = delete;

  // The implementing cursor of an IDSCursor (nullptr for another implementation).
  static TDSCursor* Of(const std::shared_ptr<IDSCursor>& cursor);

  DBResult InitCursor(const std::shared_ptr<IDSBase>& DataSet) override;
  DBResult CloneCursor(const std::shared_ptr<IDSCursor>& Cursor) override;
  DBResult GetCursorProps(DSProps& Props) override;
  DBResult GetIndexDescs(bool CurrentOnly, DSIDXDescList& IndexDesc) override;
  DBResult GetFieldDescs(DSFLDDescList& Descs) override;
  DBResult GetCurrentRecord(uint8_t* RecBuf) override;
  DBResult GetRecordBlock(uint32_t& Count, uint8_t* RecBuf) override;
  DBResult GetCurrentBookMark(uint8_t* Bookmark) override;
  DBResult GetSequenceNumber(uint32_t& SeqNo) override;
  DBResult GetRecordAttribute(uint8_t& Attr) override;
  DBResult GetRecordCount(uint32_t& Count) override;
  DBResult MoveToBOF() override;
  DBResult MoveToEOF() override;
  DBResult MoveRelative(int32_t Offset) override;
  DBResult MoveToSeqNo(uint32_t SeqNo) override;
  // 8710 when no record of the order carries the bookmark's record id.
  DBResult MoveToBookMark(const uint8_t* Bookmark) override;
  DBResult MoveToKey(int32_t SearchCond, uint32_t FieldCount, uint32_t PartLen, const uint8_t* RecBuf) override;
  DBResult CompareBookMarks(const uint8_t* Bookmark1, const uint8_t* Bookmark2, int32_t& Cmp) override;
  DBResult ExtractKey(const uint8_t* RecBuf, uint8_t* KeyBuf) override;
  // Not found gives 8710 and a missing index 10757, as for MoveToKey.
  DBResult GetRecordForKey(uint32_t FieldCount, uint32_t PartLen, const uint8_t* Key, uint8_t* RecBuf) override;
  DBResult GetField(const uint8_t* RecBuf, uint32_t FieldNo, void* FieldBuf, uint32_t& Blank) override;
  DBResult PutField(uint8_t* RecBuf, uint32_t FieldNo, const void* FieldBuf) override;
  DBResult GetBlobLen(const uint8_t* RecBuf, uint32_t FieldNo, uint32_t& Len) override;
  DBResult GetBlob(const uint8_t* RecBuf, uint32_t FieldNo, uint32_t Offset, void* Buf, uint32_t& Len) override;
  DBResult PutBlob(uint8_t* RecBuf, uint32_t FieldNo, uint32_t Offset, const void* Buf, uint32_t Len) override;
  DBResult InitRecord(uint8_t* RecBuf) override;
  DBResult DeleteRecord() override;
  DBResult ModifyRecord(const uint8_t* RecBuf) override;
  DBResult InsertRecord(const uint8_t* RecBuf) override;
  DBResult UndoLastChange(bool FollowChange) override;
  DBResult AddFilter(const void* Expr, uint32_t Len, uint32_t& Handle) override;
  DBResult DropFilter(uint32_t Handle) override;
  // Both keys are needed: a missing one gives 11017.
  DBResult SetRange(uint32_t FieldCount, const uint8_t* Key1, bool Key1Incl, const uint8_t* Key2,
                    bool Key2Incl) override;
  DBResult DropRange() override;
  DBResult SortOnFields(uint32_t FieldCount, const uint32_t* Fields, const uint32_t* Descending,
                        const uint32_t* CaseInsensitive) override;
  DBResult UseIndexOrder(const char* Name) override;
  DBResult SetNotifyCallBack(uintptr_t ClientData, TChangeNotifyCallback Callback) override;
  DBResult AddFilterCallBack(uintptr_t ClientData, TRecordFilterCallback Callback, uint32_t& Handle) override;
  DBResult VerifyField(uint32_t FieldNo, const void* Value) override;
  DBResult GetProp(int32_t Prop, void* Value) override;
  DBResult RevertRecord() override;
  // Criteria is a std::vector<uintptr_t>*: the searched field numbers, an
  // item that is not read, and a pointer to a record buffer holding the
  // values. The last two items are taken off the list.
  DBResult LocateWithFilter(void* Criteria, uint32_t Len) override;
  DBResult AddAggregate(uint32_t FieldCount, uint32_t CanBeNull, const void* Expr, uint32_t& Handle) override;
  DBResult DropAggregate(uint32_t Handle) override;
  DBResult GetAggregateValue(uint32_t Handle, void* Value, bool& Blank) override;
  DBResult GetAggregateDesc(uint32_t Handle, DSFLDDesc& Desc) override;
  DBResult MoveToNextSubGroup(uint32_t FieldCount) override;
  DBResult GetSubGroupState(uint32_t FieldCount, int32_t& State) override;
  DBResult LinkCursors(uint32_t FieldCount, const uint32_t* MasterFields, const uint32_t* DetailFields,
                       const std::shared_ptr<IDSCursor>& DetailCursor) override;
  DBResult ResyncWithMaster() override;
  DBResult SetProp(int32_t Prop, uintptr_t Value) override;
  DBResult GetRecordNumber(uint32_t& RecNo) override;
  DBResult GetRowRequestPacket(bool KeysOnly, bool FetchAllBlobs, bool FetchAllDetails, bool InDelta,
                               Variant& Packet) override;
  DBResult RefreshRecord(const Variant& Packet) override;

  // ---- Engine-internal ----
  // Attaches to a table without holding it (the table's own helper cursors).
  void AttachInternal(TDSBase* table);
  // A change of the table (kinds: 0 re-read, 1 record added or changed,
  // 2 record replaced, 3 record deleted or released, 4 whole table changed,
  // 5 packet loaded).
  void TableChanged(int Kind, int32_t Index, int32_t Shift, int32_t NewIndex);
  // The table dropped its structure (or is going away): ranges go, the
  // default order comes back.
  void TableStructureChanged();
  void TableGone();
  TDSBase* Table() const { return FTable; }
  const DSIDXDesc& IndexDesc() const { return FIndex; }
  const std::vector<uint32_t>& Order() const { return FOrder; }
  int32_t Position() const { return FPosition; }
  // The storage index of the current record; raises the position check's code.
  uint32_t CurrentIndex() const;

 private:
  void Detach();
  void ReRead();
  void SortOrder();
  bool IsVisible(uint32_t index) const;
  const uint8_t* MasterRecord() const;
  DBResult PositionCheck() const;
  int CompareKey(const uint8_t* a, const uint8_t* b, int fieldCount) const;
  bool IndexIsUnique() const;
  // The leftmost place of the order that satisfies the condition, or -1.
  int32_t KeySearch(int32_t cond, int fieldCount, const uint8_t* key) const;
  void InsertIntoOrder(uint32_t index);
  void RemoveFromOrder(uint32_t index);
  void Reevaluate(uint32_t index);
  void AddVisibleRecords();
  void SetPosition(int32_t position);
  void ResyncDetails();
  void Unlink(TDSCursor* detail);
  void DropRangeKeys();
  bool Ordered() const { return !FDefaultOrder && !FChangeView; }
  void CallNotify();
  int32_t PlaceOfRecordId(uint32_t recordId) const;
  const uint8_t* Rec(uint32_t index) const;

  DSIDXDesc FIndex{};
  std::shared_ptr<IDSBase> FDataSet;  // empty for a helper cursor
  TDSBase* FTable = nullptr;
  std::vector<uint32_t> FOrder;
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
