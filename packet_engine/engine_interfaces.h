#pragma once
// The engine's interfaces, in the slot order the client-dataset layer relies
// on: IDSBase (a table), IDSCursor (a cursor over a table), IDSWriter (a
// packet writer, and any sink a packet is replayed into) and IDSReader.
// Every operation returns a DBResult (engine_errors.h) unless noted.
// Interfaces are held by std::shared_ptr; record buffers are raw bytes laid
// out as the table's field descriptors say; "packet" is a one-dimensional
// Variant array of bytes with lower bound 0.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "packet_engine/engine_errors.h"
#include "packet_engine/field_descriptors.h"
#include "packet_engine/index_descriptors.h"
#include "platform/variant.h"

// Interface identities, each with its older identity of the same operations.
inline constexpr std::string_view IID_IDSBase = "{9E8D2FA2-591C-11D0-BF52-0020AF32BD64}";
inline constexpr std::string_view IID_IDSBase_Old = "{9E8D2F82-591C-11D0-BF52-0020AF32BD64}";
inline constexpr std::string_view IID_IDSCursor = "{9E8D2FA4-591C-11D0-BF52-0020AF32BD64}";
inline constexpr std::string_view IID_IDSCursor_Old = "{9E8D2F84-591C-11D0-BF52-0020AF32BD64}";
inline constexpr std::string_view IID_IDSWriter = "{9E8D2FA6-591C-11D0-BF52-0020AF32BD64}";
inline constexpr std::string_view IID_IDSWriter_Old = "{9E8D2F86-591C-11D0-BF52-0020AF32BD64}";
inline constexpr std::string_view IID_IDSReader = "{9E8D2F96-591C-11D0-BF52-0020AF32BD65}";

// Table properties (GetProps), 325 bytes.
#pragma pack(push, 1)
struct DSProps {
  char szName[261];
  int32_t iFields;        // descriptors that GetFieldDescs returns
  int32_t iRecBufSize;
  int32_t iBookMarkSize;  // 20
  int32_t bReadOnly;      // -1 or 0
  int32_t iIndexes;
  int32_t iOptParams;
  int32_t bDelta;         // -1 for a change table
  int32_t iLCID;
  int32_t iUnused[8];
};
#pragma pack(pop)
static_assert(sizeof(DSProps) == 325);

constexpr int dsBookmarkSize = 20;

// Callbacks. ClientData is the caller's own value, handed back unchanged.
using TFieldCalcCallback = DBResult (*)(uintptr_t ClientData, uint8_t* RecBuf);
using TReconcileCallback = int32_t (*)(uintptr_t ClientData, int32_t PrevAction, int32_t UpdateKind,
                                       int32_t ErrorResponse, int32_t ErrorCode, const char* ErrorMessage,
                                       const char* ErrorContext, uint8_t* UpdateRow, uint8_t* OldRow,
                                       uint8_t* ConflictRow);
using TReconcileMDCallback = int32_t (*)(uintptr_t ClientData, int32_t PrevAction, int32_t UpdateKind,
                                         int32_t ErrorResponse, int32_t ErrorCode, const char* ErrorMessage,
                                         const char* ErrorContext, uint8_t* UpdateRow, uint8_t* OldRow,
                                         uint8_t* ConflictRow, int32_t Levels, const uint32_t* FieldIDs);
using TRecordFilterCallback = bool (*)(uintptr_t ClientData, const uint8_t* RecBuf);
using TChangeNotifyCallback = void (*)(uintptr_t ClientData);

// The packet writer, and the sink of a packet replay.
class IDSWriter {
 public:
  virtual ~IDSWriter() = default;
  virtual DBResult Init(uint32_t Version, uint16_t FieldCount) = 0;                       // 1
  virtual DBResult InitSequential(uint32_t Version, uint16_t FieldCount,
                                  const TDSDataPacketFldDesc* ColumnDescs) = 0;            // 2
  // Name may be null (no name); Value points to Len bytes.
  virtual DBResult AddAttribute(uint32_t Area, const char* Name, uint32_t Type, uint32_t Len,
                                const void* Value) = 0;                                    // 3
  virtual DBResult GetDataPacket(Variant& Packet) = 0;                                     // 4
  virtual DBResult GetSize(uint32_t& Size) = 0;                                            // 5
  // Bit 31 of Len is a flag (a blob whose data is not in the packet).
  virtual DBResult PutField(uint32_t Status, uint32_t Len, const void* Data) = 0;          // 6
  virtual DBResult AddColumnDesc(const TDSDataPacketFldDesc& ColumnDesc) = 0;              // 7
  virtual DBResult Reset() = 0;                                                            // 8
  virtual DBResult GetColumnCount(uint32_t& Count) = 0;                                    // 9
  virtual DBResult GetColumnDescs(TDSDataPacketFldDescList& Descs) = 0;                    // 10
  virtual DBResult GetErrorString(DBResult Code, std::string& Text) = 0;                   // 11
  virtual DBResult EndOfNestedRows() = 0;                                                  // 12
  virtual DBResult NotifyStructure(int32_t Code) = 0;                                      // 13
  virtual DBResult PutFieldWithDesc(const DSFLDDesc* Desc, uint32_t Status, uint32_t Len,
                                    const void* Data) = 0;                                 // 14
  virtual DBResult SetXMLMode(int32_t Mode) = 0;                                           // 15
  virtual int32_t GetXMLMode() = 0;                                                        // 16
};

class IDSReader {
 public:
  virtual ~IDSReader() = default;
  // Replays Packet into Writer as the sequence of writer calls that made it.
  virtual DBResult ReadPacket(IDSWriter* Writer, const Variant& Packet) = 0;
};

class IDSBase {
 public:
  virtual ~IDSBase() = default;
  virtual DBResult CreateDS(uint32_t FieldCount, const DSFLDDesc* FieldDescs, const char* Name) = 0;  // 1
  virtual DBResult AddField(const DSFLDDesc& FieldDesc) = 0;                                           // 2
  virtual DBResult AppendData(const Variant& Packet, bool Last) = 0;                                   // 3
  virtual DBResult GetOptParameter(uint32_t No, uint32_t FieldNo, const char*& Name, uint32_t& Type,
                                   uint32_t& Len, const void*& Value) = 0;                             // 4
  virtual DBResult AddOptParameter(uint32_t FieldNo, const char* Name, uint32_t Type, uint32_t Len,
                                   const void* Value) = 0;                                             // 5
  virtual DBResult GetProps(DSProps& Props) = 0;                                                       // 6
  virtual DBResult GetFieldDescs(DSFLDDescList& Descs) = 0;                                            // 7
  virtual DBResult GetIndexDescs(DSIDXDescList& Descs) = 0;                                            // 8
  virtual DBResult GetDelta(std::shared_ptr<IDSBase>& Delta) = 0;                                      // 9
  virtual DBResult StreamDS(Variant& Packet) = 0;                                                      // 10
  virtual DBResult AcceptChanges() = 0;                                                                // 11
  virtual DBResult PutBlank(uint8_t* RecBuf, uint32_t RecNo, uint32_t FieldNo, uint32_t BlankValue) = 0;  // 12
  virtual DBResult CreateIndex(const DSIDXDesc* IndexDesc) = 0;                                        // 13
  virtual DBResult RemoveIndex(const char* Name) = 0;                                                  // 14
  virtual DBResult GetErrorString(DBResult Code, std::string& Text) = 0;                               // 15
  // The order of two values (-1, 0, 1), not a result code.
  virtual int32_t CompareFieldValues(uint32_t FieldType, const void* Value1, const void* Value2,
                                     uint32_t Units1, uint32_t Units2) = 0;                            // 16
  virtual DBResult GetProp(int32_t Prop, void* Value) = 0;                                             // 17
  virtual DBResult SetProp(int32_t Prop, uintptr_t Value) = 0;                                         // 18
  virtual DBResult SetFieldCalculation(uintptr_t ClientData, TFieldCalcCallback Callback) = 0;         // 19
  virtual DBResult Reconcile(const Variant& DeltaPacket, const Variant& ErrorPacket, uintptr_t ClientData,
                             TReconcileCallback Callback) = 0;                                         // 20
  virtual DBResult Reserved1(void* Input) = 0;                                                         // 21
  virtual DBResult Reserved2(void* Input) = 0;                                                         // 22
  virtual DBResult Reserved3(void* Input) = 0;                                                         // 23
  virtual DBResult Refresh(const Variant& NewPacket, uintptr_t ClientData, TReconcileCallback Callback) = 0;  // 24
  virtual DBResult Reset() = 0;                                                                        // 25
  virtual DBResult RollBack(int32_t SavePoint) = 0;                                                    // 26
  virtual DBResult GetEmbeddedDS(uint32_t FieldID, std::shared_ptr<IDSBase>& DS) = 0;                  // 27
  virtual DBResult MakeEmbedded(const std::shared_ptr<IDSBase>& DS, uint32_t FieldsBase, uint32_t FieldsEmbed,
                                const char* Semantics) = 0;                                            // 28
  virtual DBResult RefreshRecords(const Variant& NewPacket, uint32_t RecNo, uintptr_t ClientData,
                                  TReconcileCallback Callback) = 0;                                    // 29
  virtual DBResult ReleaseBlobs(uint32_t BlobId) = 0;                                                  // 30
  virtual DBResult Clone(uint32_t Type, bool Recurse, bool CloneAttributes, std::shared_ptr<IDSBase>& DS) = 0;  // 31
  virtual DBResult ReconcileMD(const std::shared_ptr<IDSBase>& DSInfo, const Variant& DeltaPacket,
                               const Variant& ErrorPacket, uintptr_t ClientData,
                               TReconcileMDCallback Callback) = 0;                                     // 32
  virtual DBResult DropOptParameter(uint32_t FieldNo, const char* Name) = 0;                           // 33
};

class IDSCursor {
 public:
  virtual ~IDSCursor() = default;
  virtual DBResult InitCursor(const std::shared_ptr<IDSBase>& DataSet) = 0;                 // 1
  virtual DBResult CloneCursor(const std::shared_ptr<IDSCursor>& Cursor) = 0;               // 2
  virtual DBResult GetCursorProps(DSProps& Props) = 0;                                      // 3
  virtual DBResult GetIndexDescs(bool CurrentOnly, DSIDXDescList& IndexDesc) = 0;           // 4
  virtual DBResult GetFieldDescs(DSFLDDescList& Descs) = 0;                                 // 5
  virtual DBResult GetCurrentRecord(uint8_t* RecBuf) = 0;                                   // 6
  virtual DBResult GetRecordBlock(uint32_t& Count, uint8_t* RecBuf) = 0;                    // 7
  virtual DBResult GetCurrentBookMark(uint8_t* Bookmark) = 0;                               // 8
  virtual DBResult GetSequenceNumber(uint32_t& SeqNo) = 0;                                  // 9
  virtual DBResult GetRecordAttribute(uint8_t& Attr) = 0;                                   // 10
  virtual DBResult GetRecordCount(uint32_t& Count) = 0;                                     // 11
  virtual DBResult MoveToBOF() = 0;                                                         // 12
  virtual DBResult MoveToEOF() = 0;                                                         // 13
  virtual DBResult MoveRelative(int32_t Offset) = 0;                                        // 14
  virtual DBResult MoveToSeqNo(uint32_t SeqNo) = 0;                                         // 15
  virtual DBResult MoveToBookMark(const uint8_t* Bookmark) = 0;                             // 16
  virtual DBResult MoveToKey(int32_t SearchCond, uint32_t FieldCount, uint32_t PartLen,
                             const uint8_t* RecBuf) = 0;                                    // 17
  virtual DBResult CompareBookMarks(const uint8_t* Bookmark1, const uint8_t* Bookmark2, int32_t& Cmp) = 0;  // 18
  virtual DBResult ExtractKey(const uint8_t* RecBuf, uint8_t* KeyBuf) = 0;                  // 19
  virtual DBResult GetRecordForKey(uint32_t FieldCount, uint32_t PartLen, const uint8_t* Key,
                                   uint8_t* RecBuf) = 0;                                    // 20
  virtual DBResult GetField(const uint8_t* RecBuf, uint32_t FieldNo, void* FieldBuf, uint32_t& Blank) = 0;  // 21
  virtual DBResult PutField(uint8_t* RecBuf, uint32_t FieldNo, const void* FieldBuf) = 0;   // 22
  virtual DBResult GetBlobLen(const uint8_t* RecBuf, uint32_t FieldNo, uint32_t& Len) = 0;  // 23
  virtual DBResult GetBlob(const uint8_t* RecBuf, uint32_t FieldNo, uint32_t Offset, void* Buf,
                           uint32_t& Len) = 0;                                              // 24
  virtual DBResult PutBlob(uint8_t* RecBuf, uint32_t FieldNo, uint32_t Offset, const void* Buf,
                           uint32_t Len) = 0;                                               // 25
  virtual DBResult InitRecord(uint8_t* RecBuf) = 0;                                         // 26
  virtual DBResult DeleteRecord() = 0;                                                      // 27
  virtual DBResult ModifyRecord(const uint8_t* RecBuf) = 0;                                 // 28
  virtual DBResult InsertRecord(const uint8_t* RecBuf) = 0;                                 // 29
  virtual DBResult UndoLastChange(bool FollowChange) = 0;                                   // 30
  virtual DBResult AddFilter(const void* Expr, uint32_t Len, uint32_t& Handle) = 0;         // 31
  virtual DBResult DropFilter(uint32_t Handle) = 0;                                         // 32
  virtual DBResult SetRange(uint32_t FieldCount, const uint8_t* Key1, bool Key1Incl, const uint8_t* Key2,
                            bool Key2Incl) = 0;                                             // 33
  virtual DBResult DropRange() = 0;                                                         // 34
  // Descending and CaseInsensitive may be null.
  virtual DBResult SortOnFields(uint32_t FieldCount, const uint32_t* Fields, const uint32_t* Descending,
                                const uint32_t* CaseInsensitive) = 0;                       // 35
  virtual DBResult UseIndexOrder(const char* Name) = 0;                                     // 36
  virtual DBResult SetNotifyCallBack(uintptr_t ClientData, TChangeNotifyCallback Callback) = 0;  // 37
  virtual DBResult AddFilterCallBack(uintptr_t ClientData, TRecordFilterCallback Callback,
                                     uint32_t& Handle) = 0;                                 // 38
  virtual DBResult VerifyField(uint32_t FieldNo, const void* Value) = 0;                    // 39
  virtual DBResult GetProp(int32_t Prop, void* Value) = 0;                                  // 40
  virtual DBResult RevertRecord() = 0;                                                      // 41
  virtual DBResult LocateWithFilter(void* Criteria, uint32_t Len) = 0;                      // 42
  virtual DBResult AddAggregate(uint32_t FieldCount, uint32_t CanBeNull, const void* Expr,
                                uint32_t& Handle) = 0;                                      // 43
  virtual DBResult DropAggregate(uint32_t Handle) = 0;                                      // 44
  virtual DBResult GetAggregateValue(uint32_t Handle, void* Value, bool& Blank) = 0;        // 45
  virtual DBResult GetAggregateDesc(uint32_t Handle, DSFLDDesc& Desc) = 0;                  // 46
  virtual DBResult MoveToNextSubGroup(uint32_t FieldCount) = 0;                             // 47
  virtual DBResult GetSubGroupState(uint32_t FieldCount, int32_t& State) = 0;               // 48
  virtual DBResult LinkCursors(uint32_t FieldCount, const uint32_t* MasterFields, const uint32_t* DetailFields,
                               const std::shared_ptr<IDSCursor>& DetailCursor) = 0;         // 49
  virtual DBResult ResyncWithMaster() = 0;                                                  // 50
  virtual DBResult SetProp(int32_t Prop, uintptr_t Value) = 0;                              // 51
  virtual DBResult GetRecordNumber(uint32_t& RecNo) = 0;                                    // 52
  virtual DBResult GetRowRequestPacket(bool KeysOnly, bool FetchAllBlobs, bool FetchAllDetails, bool InDelta,
                                       Variant& Packet) = 0;                                // 53
  virtual DBResult RefreshRecord(const Variant& Packet) = 0;                                // 54
};
