/*
 * Declares the abstract contracts through which tables, cursors and packets are used, with the
 * property record and callback types they share. Data enters a table as a packet through
 * AppendData and leaves through StreamDS; a cursor is tied to a table by InitCursor and then reads
 * and changes records in buffers the caller passes. A reader drives a writer, so whatever
 * implements IDSWriter can receive a packet's contents. Results travel through reference or
 * pointer parameters, since the return value is normally taken by the status code.
 */
#pragma once
// The engine's interfaces, in the slot order the client-dataset layer relies
// on: IDSBase (a table), IDSCursor (a cursor over a table), IDSWriter (a
// packet writer, and any sink a packet is replayed into) and IDSReader.
// Every operation returns a DSResult (engine_errors.h) unless noted.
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
inline constexpr std::string_view IDSBaseId = "{9E8D2FA2-591C-11D0-BF52-0020AF32BD64}";
// An older identity differs from the current one in a single digit, here 2F82 against 2FA2, so the
// strings have to be compared whole.
inline constexpr std::string_view IDSBaseOldId = "{9E8D2F82-591C-11D0-BF52-0020AF32BD64}";
inline constexpr std::string_view IDSCursorId = "{9E8D2FA4-591C-11D0-BF52-0020AF32BD64}";
inline constexpr std::string_view IDSCursorOldId = "{9E8D2F84-591C-11D0-BF52-0020AF32BD64}";
inline constexpr std::string_view IDSWriterId = "{9E8D2FA6-591C-11D0-BF52-0020AF32BD64}";
inline constexpr std::string_view IDSWriterOldId = "{9E8D2F86-591C-11D0-BF52-0020AF32BD64}";
// The reader has no older identity here, and its last digit is 5 where the others end in 4.
inline constexpr std::string_view IDSReaderId = "{9E8D2F96-591C-11D0-BF52-0020AF32BD65}";

// Table properties (GetProps), 325 bytes.
#pragma pack(push, 1)
struct TDSTableProps {
  // With an odd length of 261 bytes, the name puts FieldCount at offset 261, which is not aligned
  // for an int32_t. Read the fields through the struct, or copy them out, rather than through an
  // int32_t pointer.
  char Name[261];
  int32_t FieldCount;  // descriptors that GetFieldDescs returns
  int32_t RecordSize;
  int32_t BookmarkSize;  // 20
  int32_t ReadOnly;      // -1 or 0
  int32_t IndexCount;
  int32_t AttributeCount;
  int32_t IsDelta;  // -1 for a change table
  int32_t LCID;
  // Counts towards the fixed size, so a new property can take one of these places without moving
  // the fields before it.
  int32_t Unused[8];
};
#pragma pack(pop)
// 261 bytes of name and 16 four-byte integers make 261 + 64 = 325. Without the packing, three
// padding bytes would follow Name and the size would be 328.
static_assert(sizeof(TDSTableProps) == 325);

// The bookmark operations take bare byte pointers without a length, so both sides have to agree on
// this size beforehand. It is the figure given for BookmarkSize in TDSTableProps.
constexpr int kBookmarkSize = 20;

// Callbacks. ClientData is the caller's own value, handed back unchanged.
using TFieldCalcCallback = DSResult (*)(uintptr_t ClientData, uint8_t* RecBuf);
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
  // Virtual, so that an implementation can be destroyed through a pointer to the interface. The
  // numbers behind the operations count from 1 and do not include the destructor.
  virtual ~IDSWriter() = default;
  // Comes first for a packet. TDSWriter empties its stream and column list here and writes the
  // header, so anything added earlier is lost.
  virtual DSResult Init(uint32_t Version, uint16_t FieldCount) = 0;  // 1
  // Init followed by one AddColumnDesc for each element in TDSWriter, stopping at the first
  // failure. ColumnDescs has to hold FieldCount elements.
  virtual DSResult InitSequential(uint32_t Version, uint16_t FieldCount,
                                  const TDSDataPacketFldDesc* ColumnDescs) = 0;  // 2
  // Name may be null (no name); Value points to Len bytes.
  virtual DSResult AddAttribute(uint32_t Area, const char* Name, uint32_t Type, uint32_t Len,
                                const void* Value) = 0;  // 3
  // TDSWriter hands out a copy and keeps its own stream, so the same packet can be fetched again.
  virtual DSResult GetDataPacket(Variant& Packet) = 0;   // 4
  virtual DSResult GetSize(uint32_t& Size) = 0;          // 5
  // Bit 31 of Len is a flag (a blob whose data is not in the packet).
  virtual DSResult PutField(uint32_t Status, uint32_t Len, const void* Data) = 0;  // 6
  // TDSWriter writes the descriptor to the packet and also keeps it for GetColumnCount and
  // GetColumnDescs.
  virtual DSResult AddColumnDesc(const TDSDataPacketFldDesc& ColumnDesc) = 0;      // 7
  virtual DSResult Reset() = 0;                                                    // 8
  // In TDSWriter this is the number of descriptors added since the last Init or Reset, which can
  // be lower than the FieldCount announced to Init.
  virtual DSResult GetColumnCount(uint32_t& Count) = 0;                            // 9
  virtual DSResult GetColumnDescs(TDSDataPacketFldDescList& Descs) = 0;            // 10
  virtual DSResult GetErrorString(DSResult Code, std::string& Text) = 0;           // 11
  // Marks the end of a run of nested rows. TDSWriter puts a single tag byte into the binary form
  // and nothing into XML.
  virtual DSResult EndOfNestedRows() = 0;                                          // 12
  // TDSWriter passes the code on to its XML writer; in the binary form it writes nothing and still
  // returns 0.
  virtual DSResult NotifyStructure(int32_t Code) = 0;                              // 13
  // PutField with the field's descriptor added, for a form that needs to know more about the field
  // than its bytes. Desc goes unread in TDSWriter's binary form, so it may be null there.
  virtual DSResult PutFieldWithDesc(const DSFLDDesc* Desc, uint32_t Status, uint32_t Len,
                                    const void* Data) = 0;  // 14
  // TDSWriter only stores the mode here. The form changes at the next Init or Reset, when the
  // header is written.
  virtual DSResult SetXMLMode(int32_t Mode) = 0;            // 15
  // Returns the mode itself and not a result code, so it must not go through CheckEngineResult: a
  // mode of 5 would be raised as error 5.
  virtual int32_t GetXMLMode() = 0;                         // 16
};

// The reading side of the packet format. It gives back no data itself; what the packet holds
// arrives as calls on the writer passed in, which may build another packet or fill something else.
class IDSReader {
 public:
  virtual ~IDSReader() = default;
  // Replays Packet into Writer as the sequence of writer calls that made it.
  virtual DSResult ReadPacket(IDSWriter* Writer, const Variant& Packet) = 0;
};

// A table with its fields, indexes, optional parameters and changes. Reading and moving through
// records is the cursor's part; here the operations deal with the table as a whole, with packets,
// and with tables embedded in it.
class IDSBase {
 public:
  virtual ~IDSBase() = default;
  // FieldDescs is a bare pointer, so FieldCount is the only statement of how many descriptors may
  // be read from it.
  virtual DSResult CreateDS(uint32_t FieldCount, const DSFLDDesc* FieldDescs, const char* Name) = 0;  // 1
  virtual DSResult AddField(const DSFLDDesc& FieldDesc) = 0;                                          // 2
  virtual DSResult AppendData(const Variant& Packet, bool Last) = 0;                                  // 3
  // Name and Value come back as const pointers and not as copies. Type and Len are needed to
  // interpret the bytes behind Value.
  virtual DSResult GetOptParameter(uint32_t No, uint32_t FieldNo, const char*& Name, uint32_t& Type, uint32_t& Len,
                                   const void*& Value) = 0;  // 4
  virtual DSResult AddOptParameter(uint32_t FieldNo, const char* Name, uint32_t Type, uint32_t Len,
                                   const void* Value) = 0;                                                // 5
  virtual DSResult GetProps(TDSTableProps& Props) = 0;                                                    // 6
  virtual DSResult GetFieldDescs(DSFLDDescList& Descs) = 0;                                               // 7
  virtual DSResult GetIndexDescs(DSIDXDescList& Descs) = 0;                                               // 8
  // The change table is handed out as an IDSBase of its own, so the same calls, such as StreamDS
  // and GetProps, apply to it. The shared pointer keeps it alive for as long as the caller holds
  // it.
  virtual DSResult GetDelta(std::shared_ptr<IDSBase>& Delta) = 0;                                         // 9
  virtual DSResult StreamDS(Variant& Packet) = 0;                                                         // 10
  virtual DSResult AcceptChanges() = 0;                                                                   // 11
  virtual DSResult PutBlank(uint8_t* RecBuf, uint32_t RecNo, uint32_t FieldNo, uint32_t BlankValue) = 0;  // 12
  virtual DSResult CreateIndex(const DSIDXDesc* IndexDesc) = 0;                                           // 13
  virtual DSResult RemoveIndex(const char* Name) = 0;                                                     // 14
  virtual DSResult GetErrorString(DSResult Code, std::string& Text) = 0;                                  // 15
  // The order of two values (-1, 0, 1), not a result code.
  virtual int32_t CompareFieldValues(uint32_t FieldType, const void* Value1, const void* Value2, uint32_t Units1,
                                     uint32_t Units2) = 0;                                      // 16
  // Value is untyped and no size is passed, so the caller has to supply a variable of the type
  // that belongs to Prop; a smaller one would be overrun.
  virtual DSResult GetProp(int32_t Prop, void* Value) = 0;                                      // 17
  // The value travels as uintptr_t, wide enough for either an integer or a pointer. This differs
  // from GetProp, which takes the address of a variable.
  virtual DSResult SetProp(int32_t Prop, uintptr_t Value) = 0;                                  // 18
  virtual DSResult SetFieldCalculation(uintptr_t ClientData, TFieldCalcCallback Callback) = 0;  // 19
  // The callback gets ClientData first and the rows as raw record buffers. Its int32_t answer is
  // not a DSResult, so engine error codes have no place in it.
  virtual DSResult Reconcile(const Variant& DeltaPacket, const Variant& ErrorPacket, uintptr_t ClientData,
                             TReconcileCallback Callback) = 0;                                                // 20
  // The three reserved operations hold places 21 to 23. Removing one would shift Refresh and the
  // operations after it.
  virtual DSResult Reserved1(void* Input) = 0;                                                                // 21
  virtual DSResult Reserved2(void* Input) = 0;                                                                // 22
  virtual DSResult Reserved3(void* Input) = 0;                                                                // 23
  virtual DSResult Refresh(const Variant& NewPacket, uintptr_t ClientData, TReconcileCallback Callback) = 0;  // 24
  virtual DSResult Reset() = 0;                                                                               // 25
  virtual DSResult RollBack(int32_t SavePoint) = 0;                                                           // 26
  virtual DSResult GetEmbeddedDS(uint32_t FieldID, std::shared_ptr<IDSBase>& DS) = 0;                         // 27
  virtual DSResult MakeEmbedded(const std::shared_ptr<IDSBase>& DS, uint32_t FieldsBase, uint32_t FieldsEmbed,
                                const char* Semantics) = 0;  // 28
  virtual DSResult RefreshRecords(const Variant& NewPacket, uint32_t RecNo, uintptr_t ClientData,
                                  TReconcileCallback Callback) = 0;                                             // 29
  virtual DSResult ReleaseBlobs(uint32_t BlobId) = 0;                                                           // 30
  virtual DSResult Clone(uint32_t Type, bool Recurse, bool CloneAttributes, std::shared_ptr<IDSBase>& DS) = 0;  // 31
  // Takes the callback type with Levels and FieldIDs at the end. The two callback types have
  // different signatures, so a function written for Reconcile cannot be passed here.
  virtual DSResult ReconcileMD(const std::shared_ptr<IDSBase>& DSInfo, const Variant& DeltaPacket,
                               const Variant& ErrorPacket, uintptr_t ClientData,
                               TReconcileMDCallback Callback) = 0;            // 32
  // Names the parameter by the same pair, FieldNo and Name, under which AddOptParameter stores it.
  virtual DSResult DropOptParameter(uint32_t FieldNo, const char* Name) = 0;  // 33
};

// A position in a table together with the order, filters, ranges and links that apply to it.
// InitCursor or CloneCursor gives the cursor its table, so one of them has to come before the
// operations on records.
class IDSCursor {
 public:
  virtual ~IDSCursor() = default;
  virtual DSResult InitCursor(const std::shared_ptr<IDSBase>& DataSet) = 0;        // 1
  virtual DSResult CloneCursor(const std::shared_ptr<IDSCursor>& Cursor) = 0;      // 2
  virtual DSResult GetCursorProps(TDSTableProps& Props) = 0;                       // 3
  virtual DSResult GetIndexDescs(bool CurrentOnly, DSIDXDescList& IndexDesc) = 0;  // 4
  virtual DSResult GetFieldDescs(DSFLDDescList& Descs) = 0;                        // 5
  virtual DSResult GetCurrentRecord(uint8_t* RecBuf) = 0;                          // 6
  virtual DSResult GetRecordBlock(uint32_t& Count, uint8_t* RecBuf) = 0;           // 7
  // Bookmark must point to at least kBookmarkSize bytes, as no length is passed.
  virtual DSResult GetCurrentBookMark(uint8_t* Bookmark) = 0;                      // 8
  virtual DSResult GetSequenceNumber(uint32_t& SeqNo) = 0;                         // 9
  virtual DSResult GetRecordAttribute(uint8_t& Attr) = 0;                          // 10
  virtual DSResult GetRecordCount(uint32_t& Count) = 0;                            // 11
  virtual DSResult MoveToBOF() = 0;                                                // 12
  virtual DSResult MoveToEOF() = 0;                                                // 13
  // Offset is signed, so one call serves both directions. A caller that passes the result to
  // CheckEngineResult gets 8705 and 8706 as ETNDBNavigation and can tell the ends of the table
  // from real failures.
  virtual DSResult MoveRelative(int32_t Offset) = 0;                               // 14
  virtual DSResult MoveToSeqNo(uint32_t SeqNo) = 0;                                // 15
  virtual DSResult MoveToBookMark(const uint8_t* Bookmark) = 0;                    // 16
  virtual DSResult MoveToKey(int32_t SearchCond, uint32_t FieldCount, uint32_t PartLen,
                             const uint8_t* RecBuf) = 0;                                                    // 17
  // The order comes back in Cmp and the return value is a status, unlike CompareFieldValues in
  // IDSBase, which returns the order directly.
  virtual DSResult CompareBookMarks(const uint8_t* Bookmark1, const uint8_t* Bookmark2, int32_t& Cmp) = 0;  // 18
  // Turns a record buffer into a key buffer. GetRecordForKey takes such a key, while MoveToKey
  // takes a record buffer; both are plain uint8_t pointers, so the compiler does not notice when
  // they are swapped.
  virtual DSResult ExtractKey(const uint8_t* RecBuf, uint8_t* KeyBuf) = 0;                                  // 19
  virtual DSResult GetRecordForKey(uint32_t FieldCount, uint32_t PartLen, const uint8_t* Key,
                                   uint8_t* RecBuf) = 0;                                                    // 20
  // Blank is a separate output because the bytes in FieldBuf alone cannot tell a blank field from
  // a stored value. Test it before using the buffer.
  virtual DSResult GetField(const uint8_t* RecBuf, uint32_t FieldNo, void* FieldBuf, uint32_t& Blank) = 0;  // 21
  virtual DSResult PutField(uint8_t* RecBuf, uint32_t FieldNo, const void* FieldBuf) = 0;                   // 22
  virtual DSResult GetBlobLen(const uint8_t* RecBuf, uint32_t FieldNo, uint32_t& Len) = 0;                  // 23
  // Offset and Len let a blob be read in pieces. Len is passed by reference, so it needs a
  // variable that is set again before each call, whereas PutBlob takes it by value.
  virtual DSResult GetBlob(const uint8_t* RecBuf, uint32_t FieldNo, uint32_t Offset, void* Buf,
                           uint32_t& Len) = 0;  // 24
  virtual DSResult PutBlob(uint8_t* RecBuf, uint32_t FieldNo, uint32_t Offset, const void* Buf,
                           uint32_t Len) = 0;                                        // 25
  virtual DSResult InitRecord(uint8_t* RecBuf) = 0;                                  // 26
  virtual DSResult DeleteRecord() = 0;                                               // 27
  virtual DSResult ModifyRecord(const uint8_t* RecBuf) = 0;                          // 28
  virtual DSResult InsertRecord(const uint8_t* RecBuf) = 0;                          // 29
  virtual DSResult UndoLastChange(bool FollowChange) = 0;                            // 30
  // Handle is the only way to name the filter later, so keep it for DropFilter. AddFilterCallBack
  // hands out a handle in the same way.
  virtual DSResult AddFilter(const void* Expr, uint32_t Len, uint32_t& Handle) = 0;  // 31
  virtual DSResult DropFilter(uint32_t Handle) = 0;                                  // 32
  // Each bound has its own inclusive flag, so a half-open range such as 10 <= key < 20 is Key1Incl
  // true and Key2Incl false.
  virtual DSResult SetRange(uint32_t FieldCount, const uint8_t* Key1, bool Key1Incl, const uint8_t* Key2,
                            bool Key2Incl) = 0;  // 33
  virtual DSResult DropRange() = 0;              // 34
  // Descending and CaseInsensitive may be null.
  virtual DSResult SortOnFields(uint32_t FieldCount, const uint32_t* Fields, const uint32_t* Descending,
                                const uint32_t* CaseInsensitive) = 0;                            // 35
  virtual DSResult UseIndexOrder(const char* Name) = 0;                                          // 36
  // The callback returns nothing, so it has no result code with which to report a failure.
  virtual DSResult SetNotifyCallBack(uintptr_t ClientData, TChangeNotifyCallback Callback) = 0;  // 37
  virtual DSResult AddFilterCallBack(uintptr_t ClientData, TRecordFilterCallback Callback,
                                     uint32_t& Handle) = 0;               // 38
  virtual DSResult VerifyField(uint32_t FieldNo, const void* Value) = 0;  // 39
  virtual DSResult GetProp(int32_t Prop, void* Value) = 0;                // 40
  virtual DSResult RevertRecord() = 0;                                    // 41
  virtual DSResult LocateWithFilter(void* Criteria, uint32_t Len) = 0;    // 42
  virtual DSResult AddAggregate(uint32_t FieldCount, uint32_t CanBeNull, const void* Expr,
                                uint32_t& Handle) = 0;                                // 43
  // Takes a handle from AddAggregate. Filter handles have the same uint32_t type, so mixing the
  // two up compiles without complaint.
  virtual DSResult DropAggregate(uint32_t Handle) = 0;                                // 44
  // Blank is a bool here but a uint32_t in GetField, so the two calls cannot share one variable.
  virtual DSResult GetAggregateValue(uint32_t Handle, void* Value, bool& Blank) = 0;  // 45
  virtual DSResult GetAggregateDesc(uint32_t Handle, DSFLDDesc& Desc) = 0;            // 46
  virtual DSResult MoveToNextSubGroup(uint32_t FieldCount) = 0;                       // 47
  virtual DSResult GetSubGroupState(uint32_t FieldCount, int32_t& State) = 0;         // 48
  // The arrays run in parallel: MasterFields[i] is paired with DetailFields[i], and both need
  // FieldCount elements.
  virtual DSResult LinkCursors(uint32_t FieldCount, const uint32_t* MasterFields, const uint32_t* DetailFields,
                               const std::shared_ptr<IDSCursor>& DetailCursor) = 0;  // 49
  virtual DSResult ResyncWithMaster() = 0;                                           // 50
  virtual DSResult SetProp(int32_t Prop, uintptr_t Value) = 0;                       // 51
  virtual DSResult GetRecordNumber(uint32_t& RecNo) = 0;                             // 52
  virtual DSResult GetRowRequestPacket(bool KeysOnly, bool FetchAllBlobs, bool FetchAllDetails, bool InDelta,
                                       Variant& Packet) = 0;  // 53
  // Last in the numbering; an operation added after it leaves the existing places as they are,
  // while one inserted earlier would move those behind it.
  virtual DSResult RefreshRecord(const Variant& Packet) = 0;  // 54
};
