/*
 * Implements a dataset whose rows live in an in-memory engine table (FDSBase) and are reached
 * through an engine cursor (FDSCursor). The table comes from a master's nested field, a given
 * packet, a provider, a file or CreateDataSet; InternalOpen then reads its layout and makes the
 * cursor. Reads copy engine records into the base class's buffers, and posts hand those buffers
 * back to the cursor. Because the engine cursor may stand elsewhere than the record in view, most
 * entries first align it through SyncMaster, UpdateCursorPos or a bookmark. The same class shows
 * refused rows during a reconcile, through separate view buffers.
 */
#include "client_dataset/client_dataset.h"

#include <algorithm>
#include <cstring>

#include "client_dataset/field_mapping.h"
#include "client_dataset/index_state.h"
#include "client_dataset/provider_state.h"
#include "packet_engine/blob_codec.h"
#include "packet_engine/cursor_reads.h"
#include "packet_engine/engine_registration.h"
#include "packet_engine/packet_variant.h"
#include "packet_engine/type_words.h"
#include "platform/db/db_consts.h"
#include "platform/db/object_fields.h"
#include "platform/streams.h"

namespace {

constexpr char SMissingDataPacket[] = "Missing data provider or data packet";
constexpr char SNoCurrentRecord[] = "No current record";
constexpr int32_t kCursorCurrentRecord = 2;  // a value other than 1 leaves the master without a current record

// Without a table the value stays 0, so ChangeCount and SavePoint answer 0 on a dataset that has
// no data.
uint32_t EngineProp(IDSBase* ds, int32_t prop) {
  uint32_t value = 0;
  if (ds) ds->GetProp(prop, &value);
  return value;
}

// The bytes from the stream's position to its end.
std::string ReadRest(TStream* Stream) {
  // A position past the end gives a negative size, which the next line turns into an empty result.
  const Int64 size = Stream->Size() - Stream->Position();
  std::string bytes(static_cast<size_t>(std::max<Int64>(size, 0)), '\0');
  if (!bytes.empty()) Stream->ReadBuffer(bytes.data(), static_cast<Int64>(bytes.size()));
  return bytes;
}

// Whether a byte column of Table holds a compressed blob value in any row
// (the rule of field_mapping.h).
bool ColumnHoldsCompressedBlob(const std::shared_ptr<IDSBase>& Table, uint32_t FieldID) {
  TDSTableProps props{};
  if (!Table || Table->GetProps(props) != 0 || props.RecordSize <= 0) return false;
  // A cursor of its own walks the table, so the dataset's position is not disturbed. Rows whose
  // value is empty or cannot be read are skipped, and the first compressed value ends the search.
  auto cursor = CreateEngineInterface<IDSCursor>(DSCursorClassId3, IDSCursorId);
  if (cursor->InitCursor(Table) != 0 || cursor->MoveToBOF() != 0) return false;
  std::vector<uint8_t> record(static_cast<size_t>(props.RecordSize));
  std::string value;
  while (cursor->MoveRelative(1) == 0 && cursor->GetCurrentRecord(record.data()) == 0) {
    uint32_t length = 0;
    if (cursor->GetBlobLen(record.data(), FieldID, length) != 0 || length == 0) continue;
    value.assign(length, '\0');
    if (cursor->GetBlob(record.data(), FieldID, 0, value.data(), length) != 0) continue;
    if (IsCompressedBlob(value)) return true;
  }
  return false;
}

}  // namespace

// Defined here, where TFieldMap is a complete type, so that deleting it runs its destructor.
void TFieldMapDeleter::operator()(TFieldMap* Map) const { delete Map; }

TClientDataSet::TClientDataSet(TComponent* AOwner)
    : TDataSet(AOwner),
      FIndexDefs(std::make_unique<TIndexDefs>(this)),
      FParams(std::make_unique<TParams>(this)),
      FIndexState(std::make_unique<TClientIndexState>()),
      FProviderState(std::make_unique<TClientProviderState>()) {}

TClientDataSet::~TClientDataSet() {
  CloseOnDestroy();
  FreeViewBuffers();
}

// ---- errors ------------------------------------------------------------------------

namespace {

// The table's text of a failure (it knows the messages of its constraints).
[[noreturn]] void RaiseTableFailure(IDSBase* Table, DSResult Result) {
  std::string text;
  if (!Table || Table->GetErrorString(Result, text) != 0 || text.empty()) text = EngineErrorText(Result);
  // The exception's code is the low 16 bits of the result: 0x00012345 would be reported as 0x2345.
  throw EDBClient(text, static_cast<int32_t>(Result & 0xFFFF));
}

}  // namespace

void TClientDataSet::RaiseEngineFailure(DSResult Result) { RaiseTableFailure(FDSBase.get(), Result); }

// ---- the table and its cursor ---------------------------------------------------

void TClientDataSet::LoadPacket(const Variant& Packet, bool Last) {
  // The packet is loaded into a new table that replaces FDSBase only once the load has succeeded.
  // A failed load therefore leaves the earlier table in place, and its message is asked of the new
  // table, which is the one that knows it.
  Variant packet = DataPacketToSafeArray(Packet);
  if (VarIsEmpty(packet)) DatabaseError(SMissingDataPacket, this);
  auto ds = CreateEngineInterface<IDSBase>(DSBaseClassId3, IDSBaseId);
  if (DSResult r = ds->AppendData(packet, Last)) RaiseTableFailure(ds.get(), r);
  if (!FLogChanges) ds->SetProp(kPropLogChanges, 0);
  FDSBase = std::move(ds);
}

void TClientDataSet::AppendPacket(const Variant& Packet, bool Last) {
  if (!FDSBase) return LoadPacket(Packet, Last);
  // The cursor keeps its record across the load.
  uint8_t bookmark[kBookmarkSize] = {};
  const bool onRecord = FDSCursor && FDSCursor->GetCurrentBookMark(bookmark) == 0;
  Check(FDSBase->AppendData(DataPacketToSafeArray(Packet), Last));
  if (FDSCursor) {
    if (onRecord)
      FDSCursor->MoveToBookMark(bookmark);
    else
      FDSCursor->MoveToBOF();
  }
  // During a fetch made by FetchMoreOnDemand the caller is still moving the cursor and puts it
  // back itself; a resync at that point would start reading records inside that read.
  if (!FFetchingInGetRecord) ResyncAfterTableChange();
}

void TClientDataSet::ResyncAfterTableChange() {
  // In an edit or insert the buffers hold values not yet posted, which a resync would replace, so
  // only a browsing dataset is resynced.
  if (!Active() || State() != dsBrowse) return;
  CursorPosChanged();
  Resync({});
}

void TClientDataSet::MakeCursor() {
  FDSCursor = CreateEngineInterface<IDSCursor>(DSCursorClassId3, IDSCursorId);
  FEngineCursor = EngineCursorOf(FDSCursor);
  // A clone starts from a copy of its source's cursor, taking over the view that cursor has. With
  // CloneReset, or when the source has no cursor, it starts from a plain cursor on the shared
  // table.
  TClientDataSet* source = FIndexState->CloneSource;
  if (source && !FIndexState->CloneReset && source->FDSCursor)
    Check(FDSCursor->CloneCursor(std::shared_ptr<IDSCursor>(source->FDSCursor)));
  else
    Check(FDSCursor->InitCursor(FDSBase));
  if (FMasterDataSet) {
    // The master's engine cursor is put on the master's record before linking, because the detail
    // cursor shows the rows of the record it stands on. The link names no key fields: the rows
    // belong to the master's record by nesting.
    FMasterDataSet->UpdateCursorPos();
    Check(FMasterDataSet->FDSCursor->LinkCursors(0, nullptr, nullptr, FDSCursor));
  }
  Check(FDSCursor->MoveToBOF());
}

void TClientDataSet::ReadStructure() {
  TDSTableProps props{};
  Check(FDSBase->GetProps(props));
  FRecordSize = props.RecordSize;
  FTableReadOnly = props.ReadOnly != 0;  // also a packet's READ_ONLY
  DSFLDDescList descs;
  Check(FDSBase->GetFieldDescs(descs));
  FFieldMap.reset(new TFieldMap());
  uint32_t last = 0;
  for (const DSFLDDesc& d : descs) last = std::max<uint32_t>(last, d.FieldID);
  // Field ids count from 1 and field n is kept at index n - 1. Ids without a column keep an empty
  // description with FieldID 0: columns 1, 2 and 5 give five slots, of which 3 and 4 are empty.
  // That is why the loops over Fields test FieldID before using a slot.
  FFieldMap->Fields.assign(last, DSFLDDesc{});
  for (const DSFLDDesc& d : descs) FFieldMap->Fields[d.FieldID - 1] = d;
}

uint32_t TClientDataSet::EmbeddedIdOf(uint32_t FieldID) const {
  return FFieldMap ? EmbeddedFieldId(FFieldMap->Fields, FieldID) : FieldID;
}

const DSFLDDesc* TClientDataSet::DescOf(TField* Field) const {
  if (!FFieldMap) return nullptr;
  // An unused slot counts as no description, so callers need to test only for null.
  const DSFLDDesc* d = FFieldMap->Find(Field->FieldNo());
  return d && d->FieldID != 0 ? d : nullptr;
}

void TClientDataSet::OpenCursor(bool InfoQuery) {
  if (InfoQuery) {
    // Describing a closed dataset without a table keeps the definitions
    // it was given.
    if (FDSBase) InternalInitFieldDefs();
    return;
  }
  TDataSet::OpenCursor(false);
  TakeColumnLabels();
}

void TClientDataSet::TakeColumnLabels() {
  // A column's DISPLAYLABEL attribute is the label of a field that has
  // none of its own (a nested dataset reads its own table's columns).
  for (TField* field : FieldList()) {
    // A label equal to the field name is taken to mean that the field has none of its own; a
    // different label is left alone.
    if (field->FieldKind() != fkData || field->FieldNo() <= 0 || field->DisplayLabel() != field->FieldName()) continue;
    const char* name = "DISPLAYLABEL";
    uint32_t type = 0, len = 0;
    const void* value = nullptr;
    if (FDSBase->GetOptParameter(0, static_cast<uint32_t>(field->FieldNo()), name, type, len, value) != 0 || !value ||
        KindOfTypeWord(type) != pkString)
      continue;
    const char* text = static_cast<const char*>(value);
    // The length may include a terminating zero, so the text ends at the first zero or after len
    // bytes, whichever comes first. A length of 0 gives an empty label.
    field->SetDisplayLabel(std::string(text, len ? strnlen(text, len) : 0));
  }
}

void TClientDataSet::CloseCursor() { TDataSet::CloseCursor(); }

void TClientDataSet::InternalOpen() {
  // The sources are tried in a fixed order. A nested dataset takes its table from the master's
  // record structure on every open. Otherwise a table already loaded by SetData or CreateDataSet
  // is kept, then the provider is asked, and the file is read only when the provider gave no
  // packet.
  if (FMasterDataSet) {
    if (!FMasterDataSet->FDSBase) DatabaseError(SDataSetClosed, this);
    std::shared_ptr<IDSBase> nested;
    FMasterDataSet->Check(FMasterDataSet->FDSBase->GetEmbeddedDS(FMasterDataSet->EmbeddedIdOf(FMasterFieldNo), nested));
    if (!nested) DatabaseErrorFmt(SNoNestedDataSet, Name(), this);
    FDSBase = nested;
  } else if (!FDSBase) {
    Variant packet = FetchInitialPacket();
    if (!VarIsEmpty(packet) && !VarIsNull(packet)) {
      LoadPacket(packet, AllRecordsFetched());
      DoFetchProgress();
    } else if (!FFileName.empty()) {
      TFileStream file(FFileName, fmOpenRead);
      LoadPacket(BytesToPacket(ReadRest(&file)), true);
    }
  }
  if (!FDSBase) DatabaseError(SMissingDataPacket, this);
  // The order matters: ReadStructure sets the record size and field map that later reads rely on,
  // and MakeCursor must come before ApplyIndexState, since the index state is applied to a dataset
  // that has its cursor.
  ReadStructure();
  MakeCursor();
  SetBookmarkSize(kBookmarkSize);
  ReadIndexDefs();
  ApplyIndexState();
}

void TClientDataSet::InternalClose() {
  if (FProviderState) FProviderState->MoreRecords = false;
  FreeKeyBuffers();
  // The table's unposted blob values may be another dataset's (a clone's):
  // they go with the table, not with this dataset.
  FEngineCursor = nullptr;
  // The cursor is released before the table it reads. FEngineCursor is a plain pointer to the same
  // cursor and was cleared first, so that it does not outlive it.
  FDSCursor.reset();
  FDSBase.reset();
  FFieldMap.reset();
  FreeViewBuffers();
}

bool TClientDataSet::IsCursorOpen() { return FDSCursor != nullptr; }

void TClientDataSet::InternalInitFieldDefs() {
  FieldDefs()->Clear();
  if (!FDSBase) return;
  DSFLDDescList descs;
  Check(FDSBase->GetFieldDescs(descs));
  // Finds the table nested in a column. The column's id is first turned into the id by which the
  // engine knows the embedded table; a failure gives a null pointer, which both callbacks below
  // accept.
  auto nestedTable = [this, &descs](uint32_t FieldID) {
    std::shared_ptr<IDSBase> nested;
    if (FDSBase->GetEmbeddedDS(EmbeddedFieldId(descs, FieldID), nested) != 0) nested.reset();
    return nested;
  };
  DescsToFieldDefs(
      descs, FieldDefs(),
      [&nestedTable](uint32_t FieldID) {
        DSFLDDescList inner;
        if (std::shared_ptr<IDSBase> nested = nestedTable(FieldID)) nested->GetFieldDescs(inner);
        return inner;
      },
      [this, &nestedTable](uint32_t TableID, uint32_t FieldID) {
        // TableID 0 stands for this dataset's own table; another value is the id of the
        // nested-table column whose table holds the field.
        return ColumnHoldsCompressedBlob(TableID == 0 ? FDSBase : nestedTable(TableID), FieldID);
      });
}

TRecordBuffer TClientDataSet::AllocRecordBuffer() { return TDataSet::AllocRecordBuffer(); }

void TClientDataSet::FreeRecordBuffer(TRecordBuffer& Buffer) { TDataSet::FreeRecordBuffer(Buffer); }

Integer TClientDataSet::GetRecordSize() { return FRecordSize; }

void TClientDataSet::CreateDataSet() {
  CheckInactive();
  DSFLDDescList descs = FieldDefsToDescs(FieldDefs());
  // The engine is told the number of top-level definitions, which is passed apart from the
  // description list itself.
  uint32_t top = static_cast<uint32_t>(FieldDefs()->Count());
  auto ds = CreateEngineInterface<IDSBase>(DSBaseClassId3, IDSBaseId);
  if (DSResult r = ds->CreateDS(top, descs.data(), Name().c_str())) RaiseTableFailure(ds.get(), r);
  FDSBase = std::move(ds);
  if (!FLogChanges) FDSBase->SetProp(kPropLogChanges, 0);
  // The table is already in FDSBase when the indexes are added and the dataset opens. If either
  // fails it is dropped again, so a later Open does not find a half-prepared table.
  try {
    for (Integer i = 0; i < FIndexDefs->Count(); ++i) {
      TIndexDef* def = FIndexDefs->Items(i);
      AddIndex(def->Name(), def->Fields(), def->Options(), def->DescFields(), def->CaseInsFields(),
               def->GroupingLevel());
    }
    Open();
  } catch (...) {
    FDSBase.reset();
    throw;
  }
}

// ---- records ----------------------------------------------------------------------

bool TClientDataSet::StatusFilterActive() const {
  // An empty set and the set of unmodified, modified and inserted both count as no filter.
  // Choosing usDeleted, or leaving out one of those three, turns the row-by-row test on.
  return !FStatusFilter.Empty() && FStatusFilter != TUpdateStatusSet{usUnmodified, usModified, usInserted};
}

bool TClientDataSet::PassesStatusFilter(const uint8_t* Record) const {
  if (!StatusFilterActive()) return true;
  // The first byte of a record holds its state bits. Deleted is tested first, then inserted, then
  // modified, so a row that was inserted and then changed counts as inserted. UpdateStatus uses
  // the same order.
  const uint8_t state = Record[0];
  TUpdateStatus status = usUnmodified;
  if (state & kRecDeleted)
    status = usDeleted;
  else if (state & kRecInserted)
    status = usInserted;
  else if (state & kRecModified)
    status = usModified;
  return FStatusFilter.Contains(status);
}

Integer TClientDataSet::FetchMoreOnDemand() {
  if (!FFetchOnDemand || !HasAppServer() || AllRecordsFetched()) return 0;
  // The flag tells AppendPacket to leave out its resync. It is cleared on the failure path too, as
  // otherwise later packets would no longer refresh the view.
  FFetchingInGetRecord = true;
  Integer got = 0;
  try {
    got = GetNextPacket();
  } catch (...) {
    FFetchingInGetRecord = false;
    throw;
  }
  FFetchingInGetRecord = false;
  return got;
}

// Puts the bookmark one byte past the calculated fields. With calculated fields at offset 100 and
// 20 bytes long, it starts at 121. ReadCurrent writes to the same place directly, so the two
// expressions must stay alike.
void TClientDataSet::StampRecord(TRecordBuffer Buffer, const uint8_t* Bookmark) {
  if (BookmarkSize() == kBookmarkSize)
    // Written where SetBookmarkData puts it.
    std::memcpy(Buffer + CalcFieldsOffset() + CalcFieldsSize() + 1, Bookmark, kBookmarkSize);
  else
    SetBookmarkData(Buffer, TBookmark(reinterpret_cast<const char*>(Bookmark), kBookmarkSize));
  SetBookmarkFlag(Buffer, bfCurrent);
}

// Copies the cursor's record and its bookmark into Buffer. The answer is 1 when the buffer is
// ready, 0 when the status filter refuses the record and -1 when the cursor stands on none;
// MoveAndRead moves on after 0 but ends after -1.
inline int TClientDataSet::ReadCurrent(TRecordBuffer Buffer) {
  if (TDSCursor* engine = FEngineCursor; engine && BookmarkSize() == kBookmarkSize && !StatusFilterActive()) {
    // Every record read is kept: its bookmark read straight into its place
    // (where StampRecord writes it).
    if (GetCurrentRecordAndBookMark(engine, Buffer, Buffer + CalcFieldsOffset() + CalcFieldsSize() + 1) != 0)
      return -1;
    SetBookmarkFlag(Buffer, bfCurrent);
    return 1;
  }
  uint8_t bookmark[kBookmarkSize] = {};
  if (TDSCursor* engine = FEngineCursor) {
    // Both from the record's one place; a record read gives its bookmark.
    if (GetCurrentRecordAndBookMark(engine, Buffer, bookmark) != 0) return -1;
    if (!PassesStatusFilter(Buffer)) return 0;
  } else {
    if (FDSCursor->GetCurrentRecord(Buffer) != 0) return -1;
    if (!PassesStatusFilter(Buffer)) return 0;
    FDSCursor->GetCurrentBookMark(bookmark);
  }
  StampRecord(Buffer, bookmark);
  return 1;
}

// Steps until a record passes both the status filter and the dataset's own filter, or an end is
// reached. A refused record repeats the loop with the same step, so the search keeps its
// direction.
inline TGetResult TClientDataSet::MoveAndRead(TRecordBuffer Buffer, int32_t Step) {
  for (;;) {
    uint8_t before[kBookmarkSize] = {};
    // The place to come back to after a fetch; none is made when no fetch
    // can follow (not fetching on demand, no server, all came).
    const bool hadRecord = Step > 0 && FFetchOnDemand && HasAppServer() && !AllRecordsFetched() &&
                           FDSCursor->GetCurrentBookMark(before) == 0;
    const DSResult r = FDSCursor->MoveRelative(Step);
    if (r == errEOF) {
      // Reaching the end of what came asks the provider for more.
      if (FetchMoreOnDemand() > 0) {
        // The failed move left the cursor at the end, so it goes back to the last record and the
        // step is tried again. With 10 rows loaded and 10 more fetched, it returns to row 10 and
        // moves to row 11. Without a record before the move it restarts from the beginning.
        if (hadRecord)
          FDSCursor->MoveToBookMark(before);
        else
          FDSCursor->MoveToBOF();
        continue;
      }
    }
    if (r == errEOF) return grEOF;
    if (r == errBOF) return grBOF;
    if (r != 0) return grError;
    // A move onto either end can come back without a record.
    const int read = ReadCurrent(Buffer);
    if (read < 0) return Step < 0 ? grBOF : grEOF;
    if (read == 0) continue;
    if (RecordPassesFilter(Buffer)) return grOK;
  }
}

TGetResult TClientDataSet::GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool DoCheck) {
  if (!FDSCursor) return grError;
  SyncMaster();
  TGetResult result = grError;
  switch (GetMode) {
    case gmNext:
      result = MoveAndRead(Buffer, 1);
      break;
    case gmPrior:
      result = MoveAndRead(Buffer, -1);
      break;
    case gmCurrent: {
      // The cursor is not moved here. If its record is missing or refused by a filter the result
      // is grError, and the caller decides through DoCheck whether that raises an exception.
      if (ReadCurrent(Buffer) <= 0) break;
      result = RecordPassesFilter(Buffer) ? grOK : grError;
      break;
    }
  }
  if (result == grError && DoCheck) DatabaseError(SNoCurrentRecord, this);
  return result;
}

void TClientDataSet::InternalFirst() {
  SyncMaster();
  // This leaves the cursor before the first row, so the next step forward reads row 1.
  Check(FDSCursor->MoveToBOF());
}

void TClientDataSet::InternalLast() {
  SyncMaster();
  // The last record is the last the provider has.
  while (FetchMoreOnDemand() > 0) {
  }
  Check(FDSCursor->MoveToEOF());
}

void TClientDataSet::InternalInitRecord(TRecordBuffer Buffer) {
  SyncMaster();
  Check(FDSCursor->InitRecord(Buffer));
}

void TClientDataSet::RefreshNestedFields(TRecordBuffer Buffer) {
  // Detail rows posted while this record was edited changed the stored
  // record's nested-table values; the edit must not put the old ones back.
  if (!FFieldMap) return;
  // The copy of the stored record is made only for tables with a nested-table column, which spares
  // other tables a second read at each post.
  bool any = false;
  for (const DSFLDDesc& d : FFieldMap->Fields) any = any || d.FieldType == fcNestedTable;
  if (!any) return;
  std::vector<uint8_t> stored(static_cast<size_t>(FRecordSize));
  if (FDSCursor->GetCurrentRecord(stored.data()) != 0) return;
  for (const DSFLDDesc& d : FFieldMap->Fields) {
    if (d.FieldType != fcNestedTable) continue;
    Buffer[d.NullOffset] = stored[static_cast<size_t>(d.NullOffset)];
    std::memcpy(Buffer + d.Offset, stored.data() + d.Offset, static_cast<size_t>(d.Length));
  }
}

void TClientDataSet::SyncMaster() {
  // A detail cursor shows the rows of its master cursor's record, which
  // the master's own reading ahead may have moved: every entry of a nested
  // dataset puts the master cursor back on the master's record first (the
  // engine then reads the detail order again and keeps its position).
  if (!FMasterDataSet || !FMasterDataSet->FDSCursor) return;
  // The chain is aligned from the outermost master inwards, since each master's rows depend on the
  // position of the one above it.
  FMasterDataSet->SyncMaster();
  // A master that is being inserted or has no rows has no stored record to show details for, so
  // its cursor is marked as having no current record instead of being moved.
  if (FMasterDataSet->State() == dsInsert || FMasterDataSet->IsEmpty())
    FMasterDataSet->FDSCursor->SetProp(kCursorCurrentRecord, 0);
  else
    FMasterDataSet->UpdateCursorPos();
}

void TClientDataSet::InternalPost() {
  TDataSet::InternalPost();
  TRecordBuffer buffer = ActiveBuffer();
  if (FMasterDataSet) {
    // Aligning the master can leave the detail cursor on another row. The bookmark in the edited
    // buffer brings it back, so that ModifyRecord changes the row that was edited.
    SyncMaster();
    if (State() == dsEdit) InternalGotoBookmark(GetBookmarkData(buffer));
  }
  if (State() == dsInsert) {
    Check(FDSCursor->InsertRecord(buffer));
  } else {
    // This reads the record under the cursor and must come before ModifyRecord, which would
    // otherwise write the nested values copied when the edit began.
    RefreshNestedFields(buffer);
    Check(FDSCursor->ModifyRecord(buffer));
  }
}

void TClientDataSet::InternalDelete() {
  if (FMasterDataSet) {
    SyncMaster();
    // DeleteRecord takes no buffer and removes the row under the cursor, so the cursor has to be
    // on the active record first.
    InternalGotoBookmark(GetBookmarkData(ActiveBuffer()));
  }
  Check(FDSCursor->DeleteRecord());
}

void TClientDataSet::InternalEdit() {}

void TClientDataSet::InternalInsert() {}

void TClientDataSet::InternalCancel() {
  // Only this edit's blob values go: a clone editing the same table keeps
  // its own. Emptying a slot frees the value it held pending; a slot that
  // refuses (read-only, not fetched) holds none.
  TRecordBuffer buffer = ActiveBuffer();
  if (FDSCursor && FFieldMap && buffer)
    for (const DSFLDDesc& d : FFieldMap->Fields)
      if (d.FieldID != 0 && d.FieldType == fcBlob)
        (void)FDSCursor->PutBlob(buffer, static_cast<uint32_t>(d.FieldID), 0, nullptr, 0);
}

void TClientDataSet::InternalRefresh() {}

void TClientDataSet::InternalGotoBookmark(const TBookmark& Bookmark) {
  SyncMaster();
  if (Bookmark.size() != static_cast<size_t>(kBookmarkSize)) DatabaseError(SRecordNotFound, this);
  // The engine finds a bookmark by searching its record id through the
  // order; the place the bookmark was taken at is tried first.
  const auto* bookmark = reinterpret_cast<const uint8_t*>(Bookmark.data());
  int32_t place = 0;
  uint32_t id = 0;
  // The place and the record id are copied out byte by byte because a bookmark is plain bytes
  // without a guaranteed alignment.
  std::memcpy(&place, bookmark + kBookmarkPlace, 4);
  std::memcpy(&id, bookmark + kBookmarkRecordId, 4);
  auto standsOnIt = [&] {
    uint8_t current[kBookmarkSize];
    uint32_t currentId = 0;
    if (FDSCursor->GetCurrentBookMark(current) != 0) return false;
    std::memcpy(&currentId, current + kBookmarkRecordId, 4);
    return currentId == id;
  };
  if (standsOnIt()) return;
  // Places count from 0 and sequence numbers from 1, so place 4 is tried as row 5. The record id
  // is compared afterwards, because inserts, deletes or another order may have put a different
  // record there; only then is the slower search used.
  if (place >= 0 && FDSCursor->MoveToSeqNo(static_cast<uint32_t>(place) + 1) == 0 && standsOnIt()) return;
  if (FDSCursor->MoveToBookMark(bookmark) != 0) DatabaseError(SRecordNotFound, this);
}

bool TClientDataSet::GetRecordFieldData(TRecordBuffer RecBuf, TField* Field, void* Buffer) {
  const DSFLDDesc* d = DescOf(Field);
  if (!d || !RecBuf) return false;
  if (d->FieldType == fcBlob && !Field->IsBlob()) {
    // Bytes held in a blob slot, uncompressed.
    if (RecBuf[d->NullOffset] != kValuePresent) return false;
    // A null Buffer asks only whether the field has a value, so the null test above is all that is
    // needed.
    if (!Buffer) return true;
    uint32_t length = 0;
    Check(FDSCursor->GetBlobLen(RecBuf, static_cast<uint32_t>(d->FieldID), length));
    // The first two bytes of the field's buffer hold the length, so a DataSize of 12 leaves room
    // for 10 bytes and a longer value is cut to 10. The buffer is zeroed beforehand, which leaves
    // no old bytes behind a short value.
    const uint32_t room = static_cast<uint32_t>(Field->DataSize() - 2);
    length = std::min(length, room);
    auto* out = static_cast<uint8_t*>(Buffer);
    std::memset(out, 0, static_cast<size_t>(Field->DataSize()));
    Check(FDSCursor->GetBlob(RecBuf, static_cast<uint32_t>(d->FieldID), 0, out + 2, length));
    const auto prefix = static_cast<uint16_t>(length);
    std::memcpy(out, &prefix, 2);
    return true;
  }
  return ReadRecordField(*d, RecBuf, Field, Buffer);
}

void TClientDataSet::SetRecordFieldData(TRecordBuffer RecBuf, TField* Field, const void* Buffer) {
  const DSFLDDesc* d = DescOf(Field);
  if (!d) DatabaseErrorFmt(SFieldNotFound, Field->DisplayName(), this);
  const auto no = static_cast<uint32_t>(d->FieldID);
  if (d->FieldType == fcBlob) {
    // A blob is only cleared here (values come through blob streams);
    // bytes kept in a blob slot are stored as they are.
    uint16_t length = 0;
    if (Buffer && !Field->IsBlob()) std::memcpy(&length, Buffer, 2);
    // The length in front of the bytes is limited to the field's size. Length 0, also the result
    // of a null Buffer, passes a null pointer and clears the slot.
    length = static_cast<uint16_t>(std::min<Integer>(length, Field->Size()));
    Check(FDSCursor->PutBlob(RecBuf, no, 0, length ? static_cast<const uint8_t*>(Buffer) + 2 : nullptr, length));
    return;
  }
  if (!Buffer) {
    Check(FDSCursor->PutField(RecBuf, no, nullptr));
    return;
  }
  std::vector<uint8_t> converted;
  // ConvertToEngine returns true when the field's form differs from the engine's and it has filled
  // converted; otherwise the caller's buffer is passed as it is.
  Check(FDSCursor->PutField(RecBuf, no, ConvertToEngine(*d, Field, Buffer, converted) ? converted.data() : Buffer));
}

bool TClientDataSet::GetFieldData(TField* Field, void* Buffer) {
  // A data field of the record in view while browsing, read in one step:
  // what the base class's GetFieldData and GetRecordFieldData read for it.
  if (State() == dsBrowse && Field->FieldKind() == fkData && !IsEmpty()) {
    const DSFLDDesc* d = DescOf(Field);
    // Blob slots are left to the base class's path, which ends in GetRecordFieldData with its own
    // handling of them.
    if (d && d->FieldType != fcBlob) {
      if (TRecordBuffer rb = ActiveBuffer()) return ReadRecordField(*d, rb, Field, Buffer);
    }
  }
  return TDataSet::GetFieldData(Field, Buffer);
}

bool TClientDataSet::GetCanModify() {
  // FReconcileView also blocks editing: while a refused row is on show, the state buffers are the
  // reconcile's views and not the records of the table.
  return !FReadOnly && !FTableReadOnly && !FReconcileView;
}

void TClientDataSet::SetReadOnly(bool Value) { FReadOnly = Value; }

// ---- positions ------------------------------------------------------------------

Integer TClientDataSet::RecNo() {
  CheckActive();
  // The answer is -1 for an empty dataset, for a record being inserted and for a buffer that does
  // not hold a current record.
  if (IsEmpty() || State() == dsInsert || GetBookmarkFlag(ActiveBuffer()) != bfCurrent) return -1;
  SyncMaster();
  UpdateCursorPos();
  uint32_t n = 0;
  if (FDSCursor->GetRecordNumber(n) != 0) return -1;
  return static_cast<Integer>(n);
}

void TClientDataSet::SetRecNo(Integer Value) {
  CheckBrowseMode();
  // Numbers outside 1 to RecordCount are ignored without an error, before any scroll event has
  // run.
  if (Value < 1 || Value > RecordCount()) return;
  DoBeforeScroll();
  SyncMaster();
  Check(FDSCursor->MoveToSeqNo(static_cast<uint32_t>(Value)));
  CursorPosChanged();
  Resync({rmCenter});
  DoAfterScroll();
}

Integer TClientDataSet::RecordCount() {
  CheckActive();
  SyncMaster();
  if (!Filtered() && !StatusFilterActive()) {
    uint32_t n = 0;
    Check(FDSCursor->GetRecordCount(n));
    return static_cast<Integer>(n);
  }
  // Filters are the dataset's own: count through a cursor of the same view.
  auto clone = CreateEngineInterface<IDSCursor>(DSCursorClassId3, IDSCursorId);
  // Counting walks a clone of the cursor, which has the same order and range, so the dataset's own
  // position stays. The walk costs one read per row, unlike the engine's count used above when no
  // filter is active.
  Check(clone->CloneCursor(FDSCursor));
  Check(clone->MoveToBOF());
  TRecordBuffer buf = TempBuffer();
  Integer n = 0;
  while (clone->MoveRelative(1) == 0) {
    if (clone->GetCurrentRecord(buf) != 0) break;
    if (PassesStatusFilter(buf) && RecordPassesFilter(buf)) ++n;
  }
  return n;
}

bool TClientDataSet::BookmarkValid(const TBookmark& Value) {
  if (!Active() || Value.size() != static_cast<size_t>(kBookmarkSize)) return false;
  SyncMaster();
  UpdateCursorPos();
  const bool ok = FDSCursor->MoveToBookMark(reinterpret_cast<const uint8_t*>(Value.data())) == 0;
  // The test moves the engine cursor whether or not it succeeds, so the base class must be told
  // that its remembered position no longer holds.
  CursorPosChanged();
  return ok;
}

Integer TClientDataSet::CompareBookmarks(const TBookmark& Bookmark1, const TBookmark& Bookmark2) {
  if (Bookmark1.empty() || Bookmark2.empty() || !FDSCursor) return TDataSet::CompareBookmarks(Bookmark1, Bookmark2);
  int32_t cmp = 0;
  Check(FDSCursor->CompareBookMarks(reinterpret_cast<const uint8_t*>(Bookmark1.data()),
                                    reinterpret_cast<const uint8_t*>(Bookmark2.data()), cmp));
  // The engine's comparison may have any size; callers get exactly -1, 0 or 1.
  return cmp < 0 ? -1 : cmp > 0 ? 1 : 0;
}

bool TClientDataSet::Locate(const std::string& KeyFields, const Variant& KeyValues, TLocateOptions Options) {
  return TDataSet::Locate(KeyFields, KeyValues, Options);
}

Variant TClientDataSet::Lookup(const std::string& KeyFields, const Variant& KeyValues,
                               const std::string& ResultFields) {
  return TDataSet::Lookup(KeyFields, KeyValues, ResultFields);
}

// ---- data packets -----------------------------------------------------------------

Variant TClientDataSet::StreamPacket(int32_t XMLMode) {
  if (Active()) CheckBrowseMode();
  if (!FDSBase) return Null();
  Check(FDSBase->SetProp(kPropXMLMode, static_cast<uintptr_t>(XMLMode)));
  Variant packet;
  const DSResult r = FDSBase->StreamDS(packet);
  // XML mode is a property of the table and is switched off before the result is checked. If Check
  // came first, a failure would leave the table writing XML for the next caller that wants a
  // binary packet.
  FDSBase->SetProp(kPropXMLMode, 0);
  Check(r);
  return packet;
}

std::string TClientDataSet::PacketBytes(TDataPacketFormat Format) {
  const int32_t mode = Format == dfBinary ? 0 : Format == dfXML ? kXMLOn : kXMLOn | kXMLUtf8;
  Variant packet = StreamPacket(mode);
  if (VarIsNull(packet)) DatabaseError(SDataSetClosed, this);
  return PacketToBytes(packet);
}

Variant TClientDataSet::Data() { return StreamPacket(0); }

void TClientDataSet::SetData(const Variant& Value) {
  Close();
  // A table can be present while the dataset is closed, so it is dropped here as well; otherwise
  // an empty Value would leave the old data to be opened again.
  FDSBase.reset();
  if (VarIsEmpty(Value) || VarIsNull(Value)) return;
  LoadPacket(Value, true);
  try {
    // When opening fails the new table is removed, so the dataset is left closed and without data.
    Open();
  } catch (...) {
    FDSBase.reset();
    throw;
  }
}

void TClientDataSet::SetXMLData(const std::string& Value) { SetData(BytesToPacket(Value)); }

std::string TClientDataSet::XMLData() {
  Variant packet = StreamPacket(kXMLOn);
  return VarIsNull(packet) ? std::string() : PacketToBytes(packet);
}

void TClientDataSet::LoadFromStream(TStream* Stream) { SetData(BytesToPacket(ReadRest(Stream))); }

void TClientDataSet::SaveToStream(TStream* Stream, TDataPacketFormat Format) {
  const std::string bytes = PacketBytes(Format);
  Stream->WriteBuffer(bytes.data(), static_cast<Int64>(bytes.size()));
}

void TClientDataSet::LoadFromFile(const std::string& FileName) {
  TFileStream file(FileName.empty() ? FFileName : FileName, fmOpenRead);
  LoadFromStream(&file);
}

void TClientDataSet::SaveToFile(const std::string& FileName, TDataPacketFormat Format) {
  // The bytes are made before the file is created, so a failure to build the packet does not empty
  // an existing file.
  const std::string bytes = PacketBytes(Format);
  TFileStream file(FileName.empty() ? FFileName : FileName, fmCreate);
  file.WriteBuffer(bytes.data(), static_cast<Int64>(bytes.size()));
}

Integer TClientDataSet::DataSize() {
  Variant packet = StreamPacket(0);
  return VarIsNull(packet) ? 0 : static_cast<Integer>(SafeArrayElementCount(packet));
}

void TClientDataSet::EmptyDataSet() {
  CheckActive();
  CheckBrowseMode();
  if (FMasterDataSet) {
    // Only the current master's rows are this dataset's.
    DisableControls();
    try {
      First();
      while (!IsEmpty()) Delete();
    } catch (...) {
      EnableControls();
      throw;
    }
    EnableControls();
    return;
  }
  // Reset clears the table underneath the cursor, so the cursor is set to the start and the record
  // buffers are read again afterwards.
  Check(FDSBase->Reset());
  CursorPosChanged();
  Check(FDSCursor->MoveToBOF());
  Resync({});
}

// ---- the change log ------------------------------------------------------------

Integer TClientDataSet::ChangeCount() { return static_cast<Integer>(EngineProp(FDSBase.get(), kPropChangeCount)); }

void TClientDataSet::SetLogChanges(bool Value) {
  if (Value == FLogChanges) return;
  // Without a table only the wish is kept, and LoadPacket or CreateDataSet passes it to the next
  // table. With one, FLogChanges changes only after the engine has accepted the setting.
  if (FDSBase) {
    if (Active()) CheckBrowseMode();
    Check(FDSBase->SetProp(kPropLogChanges, Value ? 1 : 0));
    if (Active()) ResyncAfterTableChange();
  }
  FLogChanges = Value;
}

Integer TClientDataSet::SavePoint() { return static_cast<Integer>(EngineProp(FDSBase.get(), kPropSavePoint)); }

void TClientDataSet::SetSavePoint(Integer Value) {
  CheckActive();
  CheckBrowseMode();
  // Changes made after the given save point are rolled back, so a value read earlier from
  // SavePoint restores the data as it was then.
  Check(FDSBase->RollBack(Value));
  ResyncAfterTableChange();
}

bool TClientDataSet::UndoLastChange(bool FollowChange) {
  CheckActive();
  CheckBrowseMode();
  UpdateCursorPos();
  const DSResult r = FDSCursor->UndoLastChange(FollowChange);
  // An empty change log is an ordinary answer here, reported as false; other failures raise an
  // exception.
  if (r == errNothingToUndo) return false;
  Check(r);
  ResyncAfterTableChange();
  return true;
}

void TClientDataSet::RevertRecord() {
  CheckActive();
  // An open edit is dropped first. After a cancelled insert the cursor is back on another record,
  // and it is that record which is reverted.
  if (State() == dsEdit || State() == dsInsert) Cancel();
  if (IsEmpty()) return;
  UpdateCursorPos();
  Check(FDSCursor->RevertRecord());
  ResyncAfterTableChange();
}

void TClientDataSet::CancelUpdates() {
  CheckActive();
  // Cancel comes first because the browse-mode check in SetSavePoint would post an open edit, and
  // the rollback to 0 then removes every logged change.
  Cancel();
  SetSavePoint(0);
}

void TClientDataSet::MergeChangeLog() {
  CheckActive();
  CheckBrowseMode();
  UpdateCursorPos();
  Check(FDSBase->AcceptChanges());
  ResyncAfterTableChange();
}

TUpdateStatus TClientDataSet::UpdateStatus() {
  // While a refused row is on show the status comes from the kind of update, since the active
  // buffer's state byte belongs to another record.
  if (FReconcileView) {
    return FReconcileKind == ukInsert ? usInserted : FReconcileKind == ukDelete ? usDeleted : usModified;
  }
  if (!Active() || IsEmpty()) return usUnmodified;
  if (State() == dsInsert) return usInserted;
  const uint8_t state = ActiveBuffer()[0];
  if (state & kRecDeleted) return usDeleted;
  if (state & kRecInserted) return usInserted;
  if (state & kRecModified) return usModified;
  return usUnmodified;
}

void TClientDataSet::SetStatusFilter(TUpdateStatusSet Value) {
  if (Value == FStatusFilter) return;
  if (Active()) CheckBrowseMode();
  FStatusFilter = Value;
  if (!Active()) return;
  // The index state is applied again after the new filter is stored, and First then leaves a
  // position the new filter may refuse.
  ApplyIndexState();
  First();
}

Variant TClientDataSet::Delta() {
  if (Active()) CheckBrowseMode();
  // With no table or no logged changes the result is Null and not an empty packet, so callers can
  // test for it before sending anything.
  if (!FDSBase || ChangeCount() == 0) return Null();
  std::shared_ptr<IDSBase> delta;
  Check(FDSBase->GetDelta(delta));
  Variant packet;
  Check(delta->StreamDS(packet));
  return packet;
}

// ---- value views ----------------------------------------------------------------

TRecordBuffer TClientDataSet::ViewBuffer(TRecordBuffer& Slot, const uint8_t* Row) {
  // The slot is allocated at first use and kept for later rows. A null Row gives a null view but
  // leaves the slot allocated, which is why slots and views are separate fields.
  if (!Slot) Slot = TDataSet::AllocRecordBuffer();
  if (!Row) return nullptr;
  std::memcpy(Slot, Row, static_cast<size_t>(FRecordSize));
  return Slot;
}

void TClientDataSet::FreeViewBuffers() {
  for (TRecordBuffer* b : {&FOldBuffer, &FReconcileNew, &FReconcileOld, &FReconcileCur})
    if (*b) TDataSet::FreeRecordBuffer(*b);
  FOldBuffer = FReconcileNew = FReconcileOld = FReconcileCur = nullptr;
  // The views point into the slots freed above, so they are cleared together; a view left set
  // would point to freed memory.
  FReconcileNewView = FReconcileOldView = FReconcileCurView = nullptr;
}

TRecordBuffer TClientDataSet::GetStateRecordBuffer(TDataSetState AState) {
  if (FReconcileView) {
    switch (AState) {
      case dsOldValue:
        return FReconcileOldView;
      case dsCurValue:
        return FReconcileCurView;
      default:
        return FReconcileNewView;
    }
  }
  if (AState == dsSetKey) return KeyBuffer();
  if (AState == dsBlockRead || AState == dsNewValue)
    return TDataSet::GetStateRecordBuffer(AState);
  if (IsEmpty() || !FDSCursor) return nullptr;
  TRecordBuffer active = ActiveBuffer();
  if (AState == dsCurValue) return nullptr;  // only a reconcile knows the server's values
  // The old value: the record as it stood before its first change.
  if (State() == dsInsert || GetBookmarkFlag(active) != bfCurrent) return nullptr;
  // A record inserted since the last merge has no earlier state, so it has no old value.
  if (active[0] & kRecInserted) return nullptr;
  SyncMaster();
  UpdateCursorPos();
  // The old value is built in a slot of its own: first the current row is copied in, then the
  // engine is asked to write the original record over it. The active buffer is not touched.
  std::vector<uint8_t> current(static_cast<size_t>(FRecordSize));
  if (FDSCursor->GetCurrentRecord(current.data()) != 0) return nullptr;
  TRecordBuffer old = ViewBuffer(FOldBuffer, current.data());
  FDSCursor->GetProp(kCursorOriginalRecord, old);
  return old;
}

Variant TClientDataSet::GetStateFieldValue(TDataSetState AState, TField* Field) {
  return TDataSet::GetStateFieldValue(AState, Field);
}

void TClientDataSet::ShowReconcileRow(const uint8_t* UpdateRow, const uint8_t* OldRow, const uint8_t* ConflictRow,
                                      TUpdateKind UpdateKind) {
  if (!FFieldMap) return;
  FReconcileOldView = ViewBuffer(FReconcileOld, OldRow);
  FReconcileCurView = ViewBuffer(FReconcileCur, ConflictRow);
  // A row without an update part, as for a deletion, shows its old values as the new ones too.
  FReconcileNewView = ViewBuffer(FReconcileNew, UpdateRow ? UpdateRow : OldRow);
  if (FReconcileNewView && UpdateRow && OldRow) {
    // Fields the change left alone show the values before it.
    for (const DSFLDDesc& d : FFieldMap->Fields) {
      // A change row marks untouched fields as unchanged instead of repeating them. If only field
      // 3 was changed, field 3 comes from UpdateRow and the others from OldRow, both the null byte
      // and the value bytes.
      if (d.FieldID == 0 || FReconcileNewView[d.NullOffset] != kValueUnchanged) continue;
      FReconcileNewView[d.NullOffset] = OldRow[d.NullOffset];
      std::memcpy(FReconcileNewView + d.Offset, OldRow + d.Offset, static_cast<size_t>(d.Length));
    }
  }
  // Blob slots of change-table rows name values of the change table, not
  // of this one; the conflict row is a record of this table.
  if (UpdateRow)
    ShowDeltaBlobs(FReconcileNewView, UpdateRow, OldRow);
  else
    ShowDeltaBlobs(FReconcileNewView, OldRow, nullptr);
  ShowDeltaBlobs(FReconcileOldView, OldRow, nullptr);
  if (FReconcileNewView)
    FReconcileShown.assign(FReconcileNewView, FReconcileNewView + FRecordSize);
  else
    FReconcileShown.clear();
  FReconcileKind = UpdateKind;
  // The state is saved only when no row is on show. Showing a second row without ending the first
  // would otherwise save dsNewValue as the state to return to.
  if (!FReconcileView) FReconcileSaved = SetTempState(dsNewValue);
  FReconcileView = true;
}

void TClientDataSet::KeepReconcileCorrections(uint8_t* UpdateRow) {
  if (!FReconcileView || !FReconcileNewView || !UpdateRow || !FFieldMap ||
      FReconcileShown.size() != static_cast<size_t>(FRecordSize))
    return;
  // Only the values the handler changed go back: the others may stand for
  // "unchanged" in the change row, and blobs live in another store.
  for (const DSFLDDesc& d : FFieldMap->Fields) {
    if (d.FieldID == 0 || d.FieldType == fcBlob || d.FieldType == fcADT || d.FieldType == fcArray ||
        d.FieldType == fcNestedTable)
      continue;
    const auto value = static_cast<size_t>(d.Offset), size = static_cast<size_t>(d.Length);
    const auto null = static_cast<size_t>(d.NullOffset);
    // FReconcileShown is the new view as it was before the handler ran. A difference in the null
    // byte alone also counts, so setting a field to Null or giving a value to a Null field is
    // carried back.
    const bool changed = FReconcileNewView[null] != FReconcileShown[null] ||
                         std::memcmp(FReconcileNewView + value, FReconcileShown.data() + value, size) != 0;
    if (!changed) continue;
    UpdateRow[null] = FReconcileNewView[null];
    std::memcpy(UpdateRow + value, FReconcileNewView + value, size);
  }
}

void TClientDataSet::BeginReconcileDelta(const Variant& DeltaPacket) {
  // A copy left by an earlier reconcile is dropped first, also when the new delta turns out not to
  // need one.
  EndReconcileDelta();
  // Blob values and the layouts of nested rows are read from a copy of the
  // delta: nothing else needs it.
  if (!FFieldMap || std::none_of(FFieldMap->Fields.begin(), FFieldMap->Fields.end(), [](const DSFLDDesc& d) {
        return d.FieldID != 0 && (d.FieldType == fcBlob || d.FieldType == fcNestedTable);
      }))
    return;
  // Loaded as the engine loads it, the copy's rows are the engine's rows
  // byte for byte; a row found nowhere in it shows its blobs as Null.
  auto copy = CreateEngineInterface<IDSBase>(DSBaseClassId3, IDSBaseId);
  // A copy that cannot be loaded is not an error: the reconcile goes on, and the views show their
  // blob fields as blank.
  if (copy->AppendData(DeltaPacket, true) != 0) return;
  TakeReconcileTable(copy);
}

bool TClientDataSet::TakeReconcileTable(const std::shared_ptr<IDSBase>& Table) {
  // Asking again for the table already held costs nothing. A missing cursor then means that its
  // rows were found not to fit this dataset.
  if (FReconcileDelta == Table) return FReconcileDeltaCursor != nullptr;
  FReconcileDeltaRows.clear();
  FReconcileDeltaCursor.reset();
  // Held even when its rows are not this dataset's: the nested tables
  // hang below it.
  FReconcileDelta = Table;
  TDSTableProps props{};
  // Rows are compared and copied by FRecordSize bytes, so a table with another record size cannot
  // be used.
  if (!Table || !FFieldMap || Table->GetProps(props) != 0 || props.RecordSize != FRecordSize) return false;
  auto cursor = CreateEngineInterface<IDSCursor>(DSCursorClassId3, IDSCursorId);
  uint32_t count = 0;
  if (cursor->InitCursor(Table) != 0 || cursor->GetRecordCount(count) != 0) return false;
  if (std::any_of(FFieldMap->Fields.begin(), FFieldMap->Fields.end(),
                  [](const DSFLDDesc& d) { return d.FieldID != 0 && d.FieldType == fcBlob; }))
    for (uint32_t seq = 1; seq <= count; ++seq) {
      // Sequence numbers run from 1 to count. The rows are kept in memory because ShowDeltaBlobs
      // looks a row up by comparing its bytes, and without a blob column no such search is made.
      std::vector<uint8_t> row(static_cast<size_t>(FRecordSize));
      if (cursor->MoveToSeqNo(seq) != 0 || cursor->GetCurrentRecord(row.data()) != 0) break;
      FReconcileDeltaRows.push_back(std::move(row));
    }
  FReconcileDeltaCursor = std::move(cursor);
  return true;
}

void TClientDataSet::EndReconcileDelta() {
  FReconcileDeltaRows.clear();
  FReconcileDeltaCursor.reset();
  FReconcileDelta.reset();
  for (TClientDataSet* taker : FReconcileTakers) taker->EndReconcileDelta();
  FReconcileTakers.clear();
  // The datasets made for the reconcile are destroyed last, since the list of takers gone through
  // above may point to them.
  FReconcileMade.clear();
}

// Gives the dataset that shows a nested table. One that a field already shows is returned and Made
// stays empty; a newly made one is passed to the caller through Made. Null means that it could not
// be opened.
TClientDataSet* TClientDataSet::NestedForReconcile(uint32_t FieldID, std::unique_ptr<TClientDataSet>& Made) {
  for (TField* field : FieldList())
    if (field->FieldNo() == static_cast<Integer>(FieldID))
      if (auto* set = dynamic_cast<TDataSetField*>(field))
        if (auto* nested = dynamic_cast<TClientDataSet*>(set->NestedDataSet())) return nested;
  // No field shows the table: a dataset of its own for the reconcile.
  auto made = std::make_unique<TClientDataSet>(nullptr);
  // The master and field number must be set before Open, because InternalOpen uses them to take
  // the table from the master instead of asking a provider.
  made->FMasterDataSet = this;
  made->FMasterFieldNo = static_cast<Integer>(FieldID);
  try {
    made->Open();
  } catch (const Exception&) {
    return nullptr;
  }
  Made = std::move(made);
  return Made.get();
}

TClientDataSet* TClientDataSet::ReconcileViewAt(int32_t Levels, const uint32_t* FieldIDs) {
  if (Levels <= 0 || !FieldIDs || !FReconcileDelta) return nullptr;
  // The walk goes down two trees in step: ds through this dataset's nested datasets and table
  // through the delta copy's nested tables. With FieldIDs 5 and 2 it enters column 5 here, then
  // column 2 of that nested table. A step missing on either side ends with null.
  TClientDataSet* ds = this;
  std::shared_ptr<IDSBase> table = FReconcileDelta;
  for (int32_t level = 0; level < Levels; ++level) {
    const uint32_t id = FieldIDs[level];
    const DSFLDDesc* desc = ds->FFieldMap ? ds->FFieldMap->Find(static_cast<Integer>(id)) : nullptr;
    if (!desc || desc->FieldID == 0 || desc->FieldType != fcNestedTable) return nullptr;
    // The copy's table at the same place.
    DSFLDDescList descs;
    std::shared_ptr<IDSBase> nested;
    if (table->GetFieldDescs(descs) != 0 || table->GetEmbeddedDS(EmbeddedFieldId(descs, id), nested) != 0 || !nested)
      return nullptr;
    table = std::move(nested);
    TClientDataSet* next = nullptr;
    // A dataset made for the same master and column earlier in this reconcile is used again, so
    // the rows of one nested table share one dataset.
    for (const TReconcileNested& made : FReconcileMade)
      if (made.Master == ds && made.FieldID == id) next = made.DataSet.get();
    if (!next) {
      std::unique_ptr<TClientDataSet> made;
      next = ds->NestedForReconcile(id, made);
      if (!next) return nullptr;
      // One no field owns lives as long as the reconcile.
      if (made) FReconcileMade.push_back({ds, id, std::move(made)});
    }
    if (!next->Active() || !next->FFieldMap) return nullptr;
    ds = next;
  }
  // Each dataset is listed once, so that EndReconcileDelta can later clear the copy it holds.
  if (std::find(FReconcileTakers.begin(), FReconcileTakers.end(), ds) == FReconcileTakers.end())
    FReconcileTakers.push_back(ds);
  return ds->TakeReconcileTable(table) ? ds : nullptr;
}

void TClientDataSet::ShowDeltaBlobs(TRecordBuffer View, const uint8_t* Row, const uint8_t* Fallback) {
  if (!View) return;
  // A change row is found in the copy by comparing all its bytes, and the copy's row is then used
  // to read the blob, since its slots name values that the copy's cursor can reach.
  auto find = [this](const uint8_t* R) -> const uint8_t* {
    if (!R) return nullptr;
    for (const std::vector<uint8_t>& row : FReconcileDeltaRows)
      if (std::memcmp(row.data(), R, row.size()) == 0) return row.data();
    return nullptr;
  };
  const uint8_t* row = find(Row);
  const uint8_t* fallback = nullptr;
  bool fallbackFound = false;
  for (const DSFLDDesc& d : FFieldMap->Fields) {
    if (d.FieldID == 0 || d.FieldType != fcBlob) continue;
    const auto id = static_cast<uint32_t>(d.FieldID);
    // The slot is blanked before anything is looked up, so when no value is found the view shows
    // Null and not a reference into another table.
    View[d.NullOffset] = kValueBlank;
    std::memset(View + d.Offset, 0, static_cast<size_t>(d.Length));
    const uint8_t* source = row;
    if (Row && Row[d.NullOffset] == kValueUnchanged) {
      // The old row is searched for at the first unchanged blob and the outcome is remembered,
      // even when nothing was found, so several blob fields cost one search.
      if (!fallbackFound) fallback = find(Fallback), fallbackFound = true;
      source = fallback;
    }
    if (!source || source[d.NullOffset] != kValuePresent) continue;
    uint32_t length = 0;
    if (!FReconcileDeltaCursor || FReconcileDeltaCursor->GetBlobLen(source, id, length) != 0) continue;
    std::string bytes(length, '\0');
    if (length && FReconcileDeltaCursor->GetBlob(source, id, 0, bytes.data(), length) != 0) continue;
    // A pending value of this table, freed when the view ends.
    Check(FDSCursor->PutBlob(View, id, 0, bytes.empty() ? nullptr : bytes.data(), length));
  }
}

void TClientDataSet::ReleaseViewBlobs(TRecordBuffer View) {
  if (!View || !FFieldMap || !FDSCursor) return;
  for (const DSFLDDesc& d : FFieldMap->Fields)
    if (d.FieldID != 0 && d.FieldType == fcBlob)
      (void)FDSCursor->PutBlob(View, static_cast<uint32_t>(d.FieldID), 0, nullptr, 0);
}

void TClientDataSet::EndReconcileRow() {
  if (!FReconcileView) return;
  // Only the new and old views received pending blob values from ShowDeltaBlobs. The current view
  // is a copy of a stored record whose slots name that record's own values, so it is not released.
  ReleaseViewBlobs(FReconcileNewView);
  ReleaseViewBlobs(FReconcileOldView);
  FReconcileView = false;
  // Only the views are cleared; the buffers behind them stay allocated for the next row until
  // FreeViewBuffers.
  FReconcileNewView = FReconcileOldView = FReconcileCurView = nullptr;
  RestoreState(FReconcileSaved);
}

// ---- nested datasets --------------------------------------------------------------

TDataSet* TClientDataSet::CreateNestedDataSet(TDataSetField* DataSetField) {
  TClientDataSet* ds = NewNestedDataSet();
  ds->FMasterDataSet = this;
  // This pair is what makes a dataset nested: the master supplies the table at InternalOpen and
  // the field number says which column holds it.
  ds->FMasterFieldNo = DataSetField->FieldNo();
  return ds;
}

void TClientDataSet::DoParentScroll() {
  if (FDSCursor && FMasterDataSet) {
    SyncMaster();
    // The master now stands on another record, so the detail cursor has to take up that record's
    // rows before the base class refreshes its buffers.
    FDSCursor->ResyncWithMaster();
    CursorPosChanged();
  }
  TDataSet::DoParentScroll();
}

void TClientDataSet::DoBeforeInsert() {
  // Detail rows hang below a stored master record. A master still being inserted has none, so it
  // is posted first; an exception from that post also stops the insert.
  if (FMasterDataSet && FMasterDataSet->State() == dsInsert) FMasterDataSet->Post();
  TDataSet::DoBeforeInsert();
}

void TClientDataSet::DoBeforeEdit() {
  if (FMasterDataSet && FMasterDataSet->State() == dsInsert) FMasterDataSet->Post();
  TDataSet::DoBeforeEdit();
}

void TClientDataSet::FilterChanged() { TDataSet::FilterChanged(); }

// ---- optional parameters ---------------------------------------------------------

void TClientDataSet::SetOptionalParam(const std::string& ParamName, const Variant& Value, bool IncludeInDelta) {
  if (!FDSBase) DatabaseError(SDataSetClosed, this);
  TAttrInfos converted;
  AddAttrFromVariant(converted, 0, ParamName, false, IncludeInDelta, Value);
  const TAttrInfo& item = converted.front();
  std::string bytes = item.Value;
  // The engine puts the length prefixes of texts and byte values itself.
  const uint32_t kind = KindOfTypeWord(item.Type);
  // A converted text has a two-byte length in front and may end in a zero. For 'abc' with a zero
  // that is 6 bytes: removing the prefix leaves 4 and removing the zero leaves 3. Byte values
  // carry a four-byte length instead, which is kept for arrays.
  if (kind == pkString && bytes.size() >= 2) {
    bytes.erase(0, 2);
    if (!bytes.empty() && bytes.back() == '\0') bytes.pop_back();
  } else if (kind == pkBytes && bytes.size() >= 4 && !(item.Type & twArray)) {
    bytes.erase(0, 4);
  }
  // The earlier value under this name is dropped before the new one is added, so that setting a
  // parameter replaces it.
  Check(FDSBase->DropOptParameter(0, ParamName.c_str()));
  Check(FDSBase->AddOptParameter(0, ParamName.c_str(), item.Type, static_cast<uint32_t>(bytes.size()), bytes.data()));
}

Variant TClientDataSet::GetOptionalParam(const std::string& ParamName) {
  if (!FDSBase) return Variant();
  const char* name = ParamName.c_str();
  uint32_t type = 0, len = 0;
  const void* value = nullptr;
  // A missing parameter gives an Empty variant, the same answer as a dataset without a table.
  if (FDSBase->GetOptParameter(0, 0, name, type, len, value) != 0) return Variant();
  const uint32_t kind = KindOfTypeWord(type);
  if (kind == pkString) {
    const char* text = static_cast<const char*>(value);
    return Variant(std::string(text, len ? strnlen(text, len) : 0));
  }
  return AttrValueToVariant(type, len, value);
}
