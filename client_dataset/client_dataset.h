#pragma once
// TClientDataSet: the dataset whose records the packet engine holds. It is
// made from field definitions (CreateDataSet), from a data packet (Data,
// LoadFromFile, LoadFromStream) or from a provider (ProviderName with an
// IAppServer): the records live in an engine table (IDSBase) that an engine
// cursor (IDSCursor) walks; every change goes into the engine's change log,
// which leaves as Delta and comes back reconciled.
//
// The code is split by concern:
//   client_dataset.cpp   opening, record buffers, fields, editing, Data,
//                        load and save, change-log calls, nested datasets
//   field_mapping.cpp    field definitions <-> engine descriptors
//   blob_stream.cpp      the blob stream of blob and memo fields
//   index_ops.cpp        indexes, key search, ranges, clones
//   provider_client.cpp  the provider protocol: fetch, data requests,
//                        apply and reconcile, refresh
//
// Start-up: InitPacketEngine() and RegisterDataSetClasses() must have run.
//
// ---------------------------------------------------------------------------
// RULES chosen here where the platform's behaviour is not written down (each
// has a test named after it in client_dataset/tests/rules_test.cpp; C4's is
// CdsTest.EveryKindSurvivesEditingDeltaAndFiles, C9's
// CdsTest.StatusFilterShowsChosenKinds, C10's in extras_test.cpp):
//   C1  The default order is the order of arrival: a record inserted
//       without an index order goes after the last one; with an order it
//       goes where its key puts it.
//   C2  OldValue of a record inserted since the last merge (and of one being
//       inserted) is Null; CurValue is Null outside a reconcile handler.
//   C3  Closing releases the table: Data is Null, DataSize 0, and opening
//       again without a provider or FileName raises "Missing data provider
//       or data packet".
//   C4  Bytes and varying-bytes columns come back from a packet as
//       varying-bytes fields (a packet does not tell them apart); the bytes
//       are kept. Varying bytes are held uncompressed in a blob slot.
//   C5  A nested dataset that starts inserting or editing while its master
//       inserts posts the master first; a master being inserted shows no
//       detail rows.
//   C6  Data, XMLData, Delta, DataSize and the saves post a pending edit
//       first.
//   C7  Delta of a dataset without changes is Null.
//   C8  EmptyDataSet of a nested dataset deletes the current master's rows
//       (as logged deletions); of a top-level dataset it drops every row and
//       the change log.
//   C9  A status filter with usDeleted shows only changed records, in the
//       order of the changes; without it the default order and the
//       dataset's order stay, filtered by status.
//   C10 Unsigned 32- and 64-bit engine columns are Largeint fields; a value
//       outside 0..4294967295 for a 32-bit one raises "Value of field '%s'
//       is out of range".
// ---------------------------------------------------------------------------
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client_dataset/app_server.h"
#include "platform/db/dataset.h"
#include "platform/db/db_types.h"
#include "platform/exceptions.h"
#include "platform/db/params.h"
#include "platform/variant.h"

class IDSBase;
class IDSCursor;
class TDSCursor;
struct DSFLDDesc;
using DSResult = uint32_t;
class TClientDataSet;
class TStream;
struct TClientIndexState;
struct TClientProviderState;
struct TFieldMap;
struct TFieldMapDeleter {
  void operator()(TFieldMap* Map) const;
};
using TFieldMapPtr = std::unique_ptr<TFieldMap, TFieldMapDeleter>;

// The forms a dataset is saved in.
enum TDataPacketFormat { dfBinary, dfXML, dfXMLUTF8 };

// What the reconcile-error handler decides for a refused change.
enum TReconcileAction { raSkip, raAbort, raMerge, raCorrect, raCancel, raRefresh };

// A change the provider refused: the server's message, its error code, the
// previous error code of the same row and the context text.
class EReconcileError : public EDatabaseError {
  ZARVO_CLASS(EReconcileError, EDatabaseError)
 public:
  EReconcileError(const std::string& Message, const std::string& Context, int32_t ErrorCode,
                  int32_t PreviousError)
      : EDatabaseError(Message), FContext(Context), FErrorCode(ErrorCode), FPreviousError(PreviousError) {}
  const std::string& Context() const { return FContext; }
  int32_t ErrorCode() const { return FErrorCode; }
  int32_t PreviousError() const { return FPreviousError; }

 private:
  std::string FContext;
  int32_t FErrorCode;
  int32_t FPreviousError;
};

// A failure the engine reported: its text and its result code.
class EDBClient : public EDatabaseError {
  ZARVO_CLASS(EDBClient, EDatabaseError)
 public:
  EDBClient(const std::string& Message, int32_t ErrorCode) : EDatabaseError(Message), FErrorCode(ErrorCode) {}
  int32_t ErrorCode() const { return FErrorCode; }

 private:
  int32_t FErrorCode;
};

// DataSet is positioned on a view of the refused row: the fields show the
// row's new values, OldValue the values before the change and CurValue
// the server's values when it sent them. For a row of a nested table
// DataSet is that table's nested dataset; when there is none to be had it
// is the dataset reconciled, showing no row (every field Null).
using TReconcileErrorEvent =
    std::function<void(TClientDataSet* DataSet, EReconcileError& E, TUpdateKind UpdateKind, TReconcileAction& Action)>;
// After each packet fetched from the provider: the rows held so far and
// whether the provider has no more; Cancel true fetches no further packet.
using TOnFetchProgressEvent = std::function<void(TObject* Sender, Integer Count, bool Eof, bool& Cancel)>;
// OwnerData travels with the provider call that the event surrounds.
using TRemoteEvent = std::function<void(TObject* Sender, Variant& OwnerData)>;

class TClientDataSet : public TDataSet {
  ZARVO_CLASS(TClientDataSet, TDataSet)
 public:
  explicit TClientDataSet(TComponent* AOwner);
  ~TClientDataSet() override;

  // ---- making and loading ---------------------------------------------------------
  // An empty table from FieldDefs (and IndexDefs), opened.
  void CreateDataSet();
  // Removes every record (the change log too); the dataset stays open.
  void EmptyDataSet();
  // The whole table with its change log as a binary data packet; Null when
  // closed without data. Setting it closes the dataset, loads the packet and
  // opens it (an Empty or Null packet closes and clears).
  Variant Data();
  void SetData(const Variant& Value);
  // A packet from XML text (either XML form) or binary bytes.
  void SetXMLData(const std::string& Value);
  std::string XMLData();
  // Loads (closing first) and opens; saves the table with its change log.
  // An empty FileName means the FileName property.
  void LoadFromFile(const std::string& FileName = "");
  void SaveToFile(const std::string& FileName = "", TDataPacketFormat Format = dfBinary);
  void LoadFromStream(TStream* Stream);
  void SaveToStream(TStream* Stream, TDataPacketFormat Format = dfBinary);
  const std::string& FileName() const { return FFileName; }
  void SetFileName(const std::string& Value) { FFileName = Value; }
  // Bytes of the data packet as stored (0 when closed).
  Integer DataSize();

  // ---- the change log ---------------------------------------------------------------
  // The changes since the last merge as a delta packet (Null without any).
  Variant Delta();
  Integer ChangeCount();
  bool LogChanges() const { return FLogChanges; }
  void SetLogChanges(bool Value);
  // The position in the change log; setting it rolls back to that point.
  Integer SavePoint();
  void SetSavePoint(Integer Value);
  bool UndoLastChange(bool FollowChange);
  void RevertRecord();
  void CancelUpdates();
  void MergeChangeLog();
  TUpdateStatus UpdateStatus() override;
  // Which records are visible by their update status (empty: unmodified,
  // modified and inserted, the default).
  TUpdateStatusSet StatusFilter() const { return FStatusFilter; }
  void SetStatusFilter(TUpdateStatusSet Value);
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value);

  // ---- optional parameters ----------------------------------------------------------
  // Named values kept with the table and written into its packets.
  // IncludeInDelta also writes the value into Delta.
  void SetOptionalParam(const std::string& ParamName, const Variant& Value, bool IncludeInDelta = false);
  Variant GetOptionalParam(const std::string& ParamName);

  // ---- indexes, keys and ranges (index_ops.cpp) ----------------------------------
  // "A;B" orders by those fields ascending, "A DESC" / "A:D" descending;
  // empty returns to the default order. Clears IndexName.
  const std::string& IndexFieldNames() const;
  void SetIndexFieldNames(const std::string& Value);
  const std::string& IndexName() const;
  void SetIndexName(const std::string& Value);
  TIndexDefs* IndexDefs() const { return FIndexDefs.get(); }
  void AddIndex(const std::string& Name, const std::string& Fields, TIndexOptions Options,
                const std::string& DescFields = "", const std::string& CaseInsFields = "",
                Integer GroupingLevel = 0);
  void DeleteIndex(const std::string& Name);
  void GetIndexNames(TStrings* List);
  Integer IndexFieldCount();
  TField* IndexFields(Integer Index);
  // Key search over the current order's fields.
  bool FindKey(const std::vector<Variant>& KeyValues);
  void FindNearest(const std::vector<Variant>& KeyValues);
  void SetKey();
  void EditKey();
  bool GotoKey();
  void GotoNearest();
  Integer KeyFieldCount() const;
  void SetKeyFieldCount(Integer Value);
  bool KeyExclusive() const;
  void SetKeyExclusive(bool Value);
  // Ranges over the current order.
  void SetRange(const std::vector<Variant>& StartValues, const std::vector<Variant>& EndValues);
  void SetRangeStart();
  void SetRangeEnd();
  void EditRangeStart();
  void EditRangeEnd();
  void ApplyRange();
  void CancelRange();
  // This dataset shows Source's table through a cursor of its own. Reset
  // drops the source's order, range and filter; KeepSettings keeps this
  // dataset's own.
  void CloneCursor(TClientDataSet* Source, bool Reset, bool KeepSettings = false);

  // ---- the provider (provider_client.cpp) -------------------------------------------
  const std::string& ProviderName() const { return FProviderName; }
  void SetProviderName(const std::string& Value);
  // The provider's side; the dataset shares it with whoever set it.
  const std::shared_ptr<IAppServer>& AppServer() const { return FAppServer; }
  void SetAppServer(std::shared_ptr<IAppServer> Value);
  bool HasAppServer() const { return FAppServer != nullptr; }
  const std::string& CommandText() const { return FCommandText; }
  void SetCommandText(const std::string& Value) { FCommandText = Value; }
  TParams* Params() const { return FParams.get(); }
  // Records per packet: -1 all at once, 0 metadata only.
  Integer PacketRecords() const { return FPacketRecords; }
  void SetPacketRecords(Integer Value);
  // Whether reaching the last fetched record asks for the next packet.
  bool FetchOnDemand() const { return FFetchOnDemand; }
  void SetFetchOnDemand(bool Value) { FFetchOnDemand = Value; }
  // Fetches the next packet; the number of records that came. The provider
  // has no more when fewer than PacketRecords came.
  Integer GetNextPacket();
  // GetNextPacket in its two halves, for a reader that asks for the next
  // packet while it still reads the rows at hand: FetchNextPacket asks the
  // provider and touches no record (it may run on another thread while the
  // rows are read, nothing else being done to the dataset);
  // TakeNextPacket adds what came and returns the number of its records.
  struct TFetchedPacket {
    bool Asked = false;  // false: nothing was asked (no more records)
    Integer Count = 0;
    int32_t RecsOut = 0;
    Variant Packet;
  };
  TFetchedPacket FetchNextPacket();
  Integer TakeNextPacket(const TFetchedPacket& Fetched);
  // FetchNextPacket for a reader that asks for packets before the ones
  // before them are taken: it asks whatever AllRecordsFetched says and
  // reads nothing TakeNextPacket changes, so that it may run beside it
  // (nothing else being done to the dataset). The reader stops after a
  // packet that MoreFollow says is the last.
  TFetchedPacket FetchPacketAhead();
  static bool MoreFollow(const TFetchedPacket& Fetched);
  bool AllRecordsFetched() const;
  // One Variant to the provider and its answer.
  Variant DataRequest(const Variant& Data);
  // Sends Delta; reconciles the answer; the number of refused changes.
  // MaxErrors -1 lets the provider go on whatever it refuses. Virtual so
  // that a dataset which must never send changes can refuse by any path.
  virtual Integer ApplyUpdates(Integer MaxErrors);
  // Reconciles an error packet with the change log; true when every change
  // was accepted.
  bool Reconcile(const Variant& Results);
  // Reads the current record again from the provider.
  void RefreshRecord();
  void Execute();
  void FetchParams();
  void FetchBlobs();
  void FetchDetails();

  TReconcileErrorEvent OnReconcileError;
  TOnFetchProgressEvent OnFetchProgress;
  TRemoteEvent BeforeGetRecords, AfterGetRecords;
  TRemoteEvent BeforeApplyUpdates, AfterApplyUpdates;
  TRemoteEvent BeforeRowRequest, AfterRowRequest;
  TRemoteEvent BeforeExecute, AfterExecute;
  TRemoteEvent BeforeGetParams, AfterGetParams;

  // Records and their number as the current cursor shows them.
  Integer RecNo() override;
  void SetRecNo(Integer Value) override;
  Integer RecordCount() override;
  bool BookmarkValid(const TBookmark& Value) override;
  Integer CompareBookmarks(const TBookmark& Bookmark1, const TBookmark& Bookmark2) override;
  bool Locate(const std::string& KeyFields, const Variant& KeyValues, TLocateOptions Options) override;
  Variant Lookup(const std::string& KeyFields, const Variant& KeyValues, const std::string& ResultFields) override;
  std::unique_ptr<TStream> CreateBlobStream(TField* Field, TBlobStreamMode Mode) override;
  bool GetFieldData(TField* Field, void* Buffer) override;
  Variant GetStateFieldValue(TDataSetState AState, TField* Field) override;

  // ---- engine access for this layer and the layers above ---------------------------
  IDSBase* DSBase() const { return FDSBase.get(); }
  IDSCursor* DSCursor() const { return FDSCursor.get(); }

 protected:
  // TDataSet's record-buffer operations over the engine cursor.
  TRecordBuffer AllocRecordBuffer() override;
  void FreeRecordBuffer(TRecordBuffer& Buffer) override;
  Integer GetRecordSize() override;
  TGetResult GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool DoCheck) override;
  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() override;
  void InternalInitFieldDefs() override;
  void InternalFirst() override;
  void InternalLast() override;
  void InternalInitRecord(TRecordBuffer Buffer) override;
  void InternalPost() override;
  void InternalDelete() override;
  void InternalEdit() override;
  void InternalInsert() override;
  void InternalCancel() override;
  void InternalRefresh() override;
  void InternalGotoBookmark(const TBookmark& Bookmark) override;
  bool GetRecordFieldData(TRecordBuffer RecBuf, TField* Field, void* Buffer) override;
  void SetRecordFieldData(TRecordBuffer RecBuf, TField* Field, const void* Buffer) override;
  bool GetCanModify() override;
  TDataSet* CreateNestedDataSet(TDataSetField* DataSetField) override;
  // The dataset a nested-dataset field gets, before it is tied to this one;
  // a descendant whose table parts must be of its own class makes one here.
  virtual TClientDataSet* NewNestedDataSet() { return new TClientDataSet(nullptr); }
  void DoParentScroll() override;
  void FilterChanged() override;
  void OpenCursor(bool InfoQuery) override;
  void CloseCursor() override;
  TRecordBuffer GetStateRecordBuffer(TDataSetState AState) override;
  // One key field that leads the current order is found by the engine's
  // key search (index_ops.cpp); every other search is the generic one.
  bool LocateRecord(const std::string& KeyFields, const Variant& KeyValues, TLocateOptions Options,
                    bool SyncCursor) override;
  // A nested dataset that starts a change while its master inserts posts
  // the master first: the detail rows need a stored master record.
  void DoBeforeInsert() override;
  void DoBeforeEdit() override;

  // ---- seams between the files of this class ----------------------------------------
  // provider_client.cpp: the first packet when the dataset opens without
  // data but with a provider (Empty when there is none to ask).
  Variant FetchInitialPacket();
  // Tells OnFetchProgress of the packet just stored; a cancel ends fetching.
  void DoFetchProgress();
  // client_dataset.cpp: makes the table and cursor from a packet, or adds a
  // further packet's records (Last: the provider has no more).
  void LoadPacket(const Variant& Packet, bool Last = true);
  void AppendPacket(const Variant& Packet, bool Last);
  // client_dataset.cpp: re-reads the ring after the table changed under
  // the cursor.
  void ResyncAfterTableChange();
  // index_ops.cpp: reapplies the order, key and range to a new cursor.
  void ApplyIndexState();
  // client_dataset.cpp, for the reconcile handler: until EndReconcileRow
  // the fields show UpdateRow (a change-table row of the delta; fields it
  // leaves unchanged show OldRow's values), OldValue shows OldRow and
  // CurValue ConflictRow (either may be null: the values are Null then).
  // The rows have the change table's layout, which is this table's.
  void ShowReconcileRow(const uint8_t* UpdateRow, const uint8_t* OldRow, const uint8_t* ConflictRow,
                        TUpdateKind UpdateKind);
  // Around a reconcile of DeltaPacket: the blob values of the change rows
  // the handler sees are read from a copy of the delta loaded here (the
  // engine's rows name the blob store of its own copy, which it keeps to
  // itself).
  void BeginReconcileDelta(const Variant& DeltaPacket);
  void EndReconcileDelta();
  // The dataset that shows a refused row of the nested table at the end of
  // the path FieldIDs (Levels field numbers, outermost first): the nested
  // dataset of that field, made for the reconcile when no field has one.
  // Null when there is none, or when the delta's rows at that level do not
  // have its record layout.
  TClientDataSet* ReconcileViewAt(int32_t Levels, const uint32_t* FieldIDs);
  // With raCorrect: the fields the handler set in the view go into
  // UpdateRow, which the engine then keeps as the record's values.
  void KeepReconcileCorrections(uint8_t* UpdateRow);
  void EndReconcileRow();
  // Raises the engine's failure Result (not 0) as EDBClient.
  [[noreturn]] void RaiseEngineFailure(DSResult Result);
  void Check(DSResult Result) {
    if (Result != 0) RaiseEngineFailure(Result);
  }

  std::shared_ptr<IDSBase> FDSBase;
  std::shared_ptr<IDSCursor> FDSCursor;
  // The engine's own cursor behind FDSCursor when it is one (read in one
  // step there), owned by FDSCursor; nil otherwise.
  TDSCursor* FEngineCursor = nullptr;

 private:
  friend struct TClientIndexState;
  friend struct TClientProviderState;

  std::string FFileName;
  bool FLogChanges = true;
  bool FReadOnly = false;
  TUpdateStatusSet FStatusFilter;
  std::unique_ptr<TIndexDefs> FIndexDefs;
  std::unique_ptr<TParams> FParams;

  // provider
  std::string FProviderName;
  std::shared_ptr<IAppServer> FAppServer;
  std::string FCommandText;
  Integer FPacketRecords = -1;
  bool FFetchOnDemand = true;

 public:
  // The index LockIndex of scripts took away, and how many locks are held.
  struct TIndexLock {
    Integer Count = 0;
    std::string IndexName, IndexFieldNames;
  } IndexLock;

 private:

  // state owned by index_ops.cpp and provider_client.cpp
  std::unique_ptr<TClientIndexState> FIndexState;
  std::unique_ptr<TClientProviderState> FProviderState;

  // client_dataset.cpp adds what it needs below this line.
  friend class TClientBlobStream;
  void MakeCursor();
  void SyncMaster();
  void ReadStructure();
  // Fields without a label of their own take their column's label.
  void TakeColumnLabels();
  Variant StreamPacket(int32_t XMLMode);
  std::string PacketBytes(TDataPacketFormat Format);
  // Steps the cursor by Step (1 or -1) to the next record that passes both
  // filters and reads it into Buffer; inline in GetRecord, under every step
  // of a walk.
  [[gnu::always_inline]] inline TGetResult MoveAndRead(TRecordBuffer Buffer, int32_t Step);
  // The cursor's record into Buffer, then (when it passes the status filter)
  // its bookmark and flag: 1 read and stamped, 0 read but filtered out, -1
  // none read. Inline in GetRecord with MoveAndRead.
  [[gnu::always_inline]] inline int ReadCurrent(TRecordBuffer Buffer);
  // The bookmark of the cursor's record (zeros when the cursor gave none)
  // and the current flag into a record buffer read from it.
  void StampRecord(TRecordBuffer Buffer, const uint8_t* Bookmark);
  // Asks the provider for the next packet when fetching on demand; the
  // records that came.
  Integer FetchMoreOnDemand();
  bool PassesStatusFilter(const uint8_t* Record) const;
  bool StatusFilterActive() const;
  void RefreshNestedFields(TRecordBuffer Buffer);
  TRecordBuffer ViewBuffer(TRecordBuffer& Slot, const uint8_t* Row);
  void FreeViewBuffers();
  uint32_t EmbeddedIdOf(uint32_t FieldID) const;
  const DSFLDDesc* DescOf(TField* Field) const;
  // index_ops.cpp
  TRecordBuffer KeyBuffer();
  void FreeKeyBuffers();
  void ReadIndexDefs();
  uint32_t EngineFieldNo(const std::string& Name);
  // The compare mode of a key field from its field's sort hint (0 without
  // a field or a hint).
  int32_t CompareModeOf(const std::string& FieldName);
  void KeepPositionWhile(const std::function<void()>& Change);
  void SetOrder(const std::string& FieldNames, const std::string& IndexName);
  void BeginKeyEdit(int Key, bool Clear);
  void EndKeyEdit();
  bool GotoKeyWith(int32_t Condition);
  // The engine key of a search LocateRecord can leave to the engine.
  bool KeyForOrder(const std::string& KeyFields, const Variant& KeyValues, TLocateOptions Options,
                   std::vector<uint8_t>& Key);
  // Sets the current key's fields from Values (in the order's field order).
  void SetKeyValues(const std::vector<Variant>& Values);

  TFieldMapPtr FFieldMap;
  Integer FRecordSize = 0;
  bool FTableReadOnly = false;
  TClientDataSet* FMasterDataSet = nullptr;  // a nested dataset's master
  Integer FMasterFieldNo = 0;
  bool FFetchingInGetRecord = false;
  TRecordBuffer FOldBuffer = nullptr;
  TRecordBuffer FReconcileNew = nullptr, FReconcileOld = nullptr, FReconcileCur = nullptr;  // owned
  TRecordBuffer FReconcileNewView = nullptr, FReconcileOldView = nullptr, FReconcileCurView = nullptr;
  bool FReconcileView = false;
  std::vector<uint8_t> FReconcileShown;  // the new-values view as the handler first saw it
  std::shared_ptr<IDSBase> FReconcileDelta;
  std::shared_ptr<IDSCursor> FReconcileDeltaCursor;
  std::vector<std::vector<uint8_t>> FReconcileDeltaRows;
  // Nested datasets made for a reconcile (no field had one) and every one
  // that took a table of the delta copy; both end with the reconcile.
  struct TReconcileNested {
    TClientDataSet* Master;
    uint32_t FieldID;
    std::unique_ptr<TClientDataSet> DataSet;
  };
  std::vector<TReconcileNested> FReconcileMade;
  std::vector<TClientDataSet*> FReconcileTakers;
  // Table (the delta copy, or one of its nested tables) becomes the source
  // of this dataset's blob views; false when its rows have another layout.
  bool TakeReconcileTable(const std::shared_ptr<IDSBase>& Table);
  // The nested dataset of this dataset's field FieldID: its field's, or
  // one made into Made.
  TClientDataSet* NestedForReconcile(uint32_t FieldID, std::unique_ptr<TClientDataSet>& Made);
  // A view's blob slots from Row's blob values in the delta copy (Row null
  // or not among its rows: Null); Fallback for values Row left unchanged.
  void ShowDeltaBlobs(TRecordBuffer View, const uint8_t* Row, const uint8_t* Fallback);
  void ReleaseViewBlobs(TRecordBuffer View);
  TUpdateKind FReconcileKind = ukModify;
  TDataSetState FReconcileSaved = dsBrowse;
};
