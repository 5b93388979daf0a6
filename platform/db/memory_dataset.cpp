/*
 * Serves rows held in memory through the record-buffer interface of TDataSet. Opening lays out the
 * record from the declared columns; GetRecord moves an index over the rows and copies them into
 * buffers, edits change only the buffer, and InternalPost copies it back. A row's id doubles as
 * its bookmark, so positions are looked up by id after rows shift. Blob and Variant values sit
 * behind pointers owned by each buffer. A nested dataset works on the details of its master's
 * current row.
 */
#include "platform/db/memory_dataset.h"

#include <algorithm>
#include <cstring>

#include "platform/date_time.h"
#include "platform/db/db_consts.h"
#include "platform/db/object_fields.h"
#include "platform/streams.h"

namespace {

Integer DefaultSize(TFieldType Type) {
  switch (Type) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
      return 20;
    case ftBytes:
    case ftVarBytes:
      return 16;
    case ftBCD:
      return 4;
    case ftFMTBcd:
      return 8;
    case ftGuid:
      return 38;
    default:
      return 0;
  }
}

// Narrow text gets one extra byte for a terminating zero and wide text two, so size 20 takes 21 or
// 42 bytes. Blobs and Variants need no entry because Layout reserves a pointer for them.
Integer DataSizeOf(TFieldType Type, Integer Size) {
  switch (Type) {
    case ftString:
    case ftFixedChar:
    case ftGuid:
      return Size + 1;
    case ftWideString:
      return Size * 2 + 2;
    case ftSmallint:
    case ftWord:
    case ftBoolean:
      return 2;
    case ftInteger:
    case ftAutoInc:
    case ftDate:
    case ftTime:
      return 4;
    case ftLargeint:
    case ftFloat:
    case ftCurrency:
    case ftDateTime:
      return 8;
    case ftBCD:
    case ftFMTBcd:
      return 34;
    case ftTimeStamp:
      return 16;
    case ftBytes:
      return Size;
    case ftVarBytes:
      return Size + 2;
    default:
      return 0;
  }
}

// The value follows a one-byte presence flag, so a stored pointer may be unaligned; memcpy reads
// it without an unaligned access.
template <class T>
T* PointerAt(const Byte* p) {
  T* result;
  std::memcpy(&result, p, sizeof(result));
  return result;
}

template <class T>
void SetPointerAt(Byte* p, T* value) {
  std::memcpy(p, &value, sizeof(value));
}

Integer IdOf(const TBookmark& Bookmark) {
  Integer id = 0;
  if (Bookmark.size() == sizeof(id)) std::memcpy(&id, Bookmark.data(), sizeof(id));
  return id;
}

TBookmark BookmarkOf(Integer Id) { return TBookmark(reinterpret_cast<const char*>(&Id), sizeof(Id)); }

}  // namespace

// A blob's value as a memory stream; a changed value goes back into the
// record buffer when the stream is freed.
class TMemBlobStream : public TMemoryStream {
 public:
  // The stream keeps the buffer pointer it finds here, so it must be freed before that buffer is
  // freed or reused for another record.
  TMemBlobStream(TMemDataSet* DataSet, TField* Field, TBlobStreamMode Mode)
      : FDataSet(DataSet), FField(Field), FColumn(Field->FieldNo() - 1) {
    FBuffer = DataSet->ActiveRecordBuffer();
    if (Mode != bmRead) {
      TDataSetState st = DataSet->State();
      if (st != dsEdit && st != dsInsert) DatabaseError(SNotEditing, DataSet);
      if (Field->ReadOnly()) DatabaseErrorFmt(SFieldReadOnly, Field->DisplayName());
    }
    // bmWrite starts empty and already counts as modified, so freeing the stream without a single
    // Write clears the blob.
    if (Mode == bmWrite) {
      FModified = true;
    } else if (FBuffer) {
      const std::string& bytes = DataSet->BlobOf(FBuffer, FColumn);
      // The base Write is named explicitly because the override would set FModified and make mere
      // reading store the bytes back.
      if (!bytes.empty()) TMemoryStream::Write(bytes.data(), static_cast<Int64>(bytes.size()));
      SetPosition(0);
    }
  }
  ~TMemBlobStream() override {
    if (!FModified || !FBuffer) return;
    try {
      std::string& target = FDataSet->BlobOf(FBuffer, FColumn);
      target.assign(static_cast<const char*>(Memory()), static_cast<size_t>(Size()));
      FBuffer[FDataSet->FSlots[static_cast<size_t>(FColumn)].Offset] = target.empty() ? 0 : 1;
      FDataSet->FieldChanged(FField);
    } catch (const Exception&) {
      // a destructor reports nothing
    }
  }
  Int64 Write(const void* Buffer, Int64 Count) override {
    FModified = true;
    return TMemoryStream::Write(Buffer, Count);
  }

 private:
  TMemDataSet* FDataSet;
  TField* FField;
  Integer FColumn;
  TRecordBuffer FBuffer = nullptr;
  bool FModified = false;
};

TMemDataSet::TMemDataSet(TComponent* AOwner) : TDataSet(AOwner) {}

// Called here rather than left to the base destructor, from which virtual calls no longer reach
// overrides such as FreeRecordBuffer.
TMemDataSet::~TMemDataSet() { CloseOnDestroy(); }

// The returned reference points into FColumns and is good only until the next AddColumn or
// ClearColumns. A Size of 0 takes the type's default.
TMemDataSet::Column& TMemDataSet::AddColumn(const std::string& Name, TFieldType Type, Integer Size,
                                            bool Required) {
  Column c;
  c.Name = Name;
  c.Type = Type;
  c.Size = Size ? Size : DefaultSize(Type);
  c.Required = Required;
  FColumns.push_back(c);
  return FColumns.back();
}

// For a nested dataset the result depends on where the master stands, so fetch it afresh after the
// master moves instead of keeping the reference.
std::vector<TMemDataSet::Row>& TMemDataSet::Rows() {
  if (!FMaster) return FRows;
  static std::vector<Row> none;
  none.clear();
  if (!FMaster->Active() || FMaster->IsEmpty()) return none;
  TRecordBuffer mb = FMaster->ActiveBuffer();
  // A master record without bfCurrent has no stored row to hold details; they wait in
  // FPendingDetails until the master's InternalPost takes them over.
  if (FMaster->GetBookmarkFlag(mb) != bfCurrent) return FMaster->PendingDetails(FMasterColumn);
  std::vector<Row>& masterRows = FMaster->Rows();
  Integer idx = FMaster->IndexOfId(IdOf(FMaster->GetBookmarkData(mb)));
  if (idx < 0) return none;
  return masterRows[static_cast<size_t>(idx)].Details[FMasterColumn];
}

// Four bytes for the row id come first, then per column a presence byte and its value or pointer.
// An ftInteger followed by an ftString of size 20 get offsets 4 and 9 (4 + 1 + 4), and the record
// size is 9 + 1 + 21 = 31.
void TMemDataSet::Layout() {
  FSlots.clear();
  Integer pos = 4;
  for (Column& c : FColumns) {
    Slot s;
    s.Offset = pos;
    s.Indirect = IsBlobFieldType(c.Type) || c.Type == ftVariant;
    s.DataSize = DataSizeOf(c.Type, c.Size);
    pos += 1 + (s.Indirect ? static_cast<Integer>(sizeof(void*)) : s.DataSize);
    FSlots.push_back(s);
  }
  FRecordSize = pos;
}

const TMemDataSet::Column& TMemDataSet::ColumnOf(const TField* Field) const {
  return FColumns.at(static_cast<size_t>(Field->FieldNo() - 1));
}

Integer TMemDataSet::IndexOfId(Integer Id) {
  std::vector<Row>& rows = Rows();
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i].Id == Id) return static_cast<Integer>(i);
  return -1;
}

std::string& TMemDataSet::BlobOf(TRecordBuffer Buffer, Integer Column) {
  return *PointerAt<std::string>(Buffer + FSlots[static_cast<size_t>(Column)].Offset + 1);
}

// Each buffer gets its own string or Variant per indirect column. Layout must have run, since
// FSlots says where the pointers go.
TRecordBuffer TMemDataSet::AllocRecordBuffer() {
  TRecordBuffer b = TDataSet::AllocRecordBuffer();
  for (size_t c = 0; c < FSlots.size(); ++c) {
    if (!FSlots[c].Indirect) continue;
    Byte* p = b + FSlots[c].Offset + 1;
    if (FColumns[c].Type == ftVariant)
      SetPointerAt(p, new Variant());
    else
      SetPointerAt(p, new std::string());
  }
  return b;
}

// FSlots and FColumns must be as they were at allocation: they locate the pointers and choose the
// type to delete.
void TMemDataSet::FreeRecordBuffer(TRecordBuffer& Buffer) {
  if (!Buffer) return;
  for (size_t c = 0; c < FSlots.size(); ++c) {
    if (!FSlots[c].Indirect) continue;
    Byte* p = Buffer + FSlots[c].Offset + 1;
    if (FColumns[c].Type == ftVariant)
      delete PointerAt<Variant>(p);
    else
      delete PointerAt<std::string>(p);
  }
  TDataSet::FreeRecordBuffer(Buffer);
}

// Assigns into the objects the buffer already owns; copying pointers would leave row and buffer
// sharing one object. A present plain value must hold at least DataSize bytes, because that many
// are read.
void TMemDataSet::RowToBuffer(const Row& R, TRecordBuffer Buffer, bool WithBookmark) {
  std::memcpy(Buffer, &R.Id, 4);
  for (size_t c = 0; c < FSlots.size(); ++c) {
    const Slot& s = FSlots[c];
    bool present = R.Present[c];
    Buffer[s.Offset] = present ? 1 : 0;
    Byte* p = Buffer + s.Offset + 1;
    if (FColumns[c].Type == ftVariant)
      *PointerAt<Variant>(p) = R.Variants[c];
    else if (s.Indirect)
      *PointerAt<std::string>(p) = R.Values[c];
    else if (present)
      std::memcpy(p, R.Values[c].data(), static_cast<size_t>(s.DataSize));
    else
      std::memset(p, 0, static_cast<size_t>(s.DataSize));
  }
  if (!WithBookmark) return;
  SetBookmarkData(Buffer, BookmarkOf(R.Id));
  SetBookmarkFlag(Buffer, bfCurrent);
}

// Leaves Id and Details as they are, so InternalPost can overwrite an edited row without losing
// its detail rows.
void TMemDataSet::BufferToRow(TRecordBuffer Buffer, Row& R) {
  R.Values.resize(FSlots.size());
  R.Present.resize(FSlots.size());
  R.Variants.resize(FSlots.size());
  for (size_t c = 0; c < FSlots.size(); ++c) {
    const Slot& s = FSlots[c];
    R.Present[c] = Buffer[s.Offset] != 0;
    const Byte* p = Buffer + s.Offset + 1;
    if (FColumns[c].Type == ftVariant)
      R.Variants[c] = *PointerAt<Variant>(p);
    else if (s.Indirect)
      R.Values[c] = *PointerAt<std::string>(p);
    else
      R.Values[c].assign(reinterpret_cast<const char*>(p), static_cast<size_t>(s.DataSize));
  }
}

// FPos runs from -1 (before the first row) to n (after the last). Rows failing the filter are
// stepped over: with three rows, FPos 0 and the second row rejected, gmNext tries 1, moves on to 2
// and returns that row.
TGetResult TMemDataSet::GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool DoCheck) {
  (void)DoCheck;
  std::vector<Row>& rows = Rows();
  const Integer n = static_cast<Integer>(rows.size());
  switch (GetMode) {
    case gmCurrent:
      if (FLost || FPos < 0 || FPos >= n) return grError;
      RowToBuffer(rows[static_cast<size_t>(FPos)], Buffer);
      return RecordPassesFilter(Buffer) ? grOK : grError;
    case gmNext:
      FLost = false;
      for (;;) {
        if (FPos < n) ++FPos;
        if (FPos >= n) {
          FPos = n;
          return grEOF;
        }
        RowToBuffer(rows[static_cast<size_t>(FPos)], Buffer);
        if (RecordPassesFilter(Buffer)) return grOK;
      }
    case gmPrior:
      FLost = false;
      for (;;) {
        if (FPos > -1) --FPos;
        if (FPos < 0) {
          FPos = -1;
          return grBOF;
        }
        RowToBuffer(rows[static_cast<size_t>(FPos)], Buffer);
        if (RecordPassesFilter(Buffer)) return grOK;
      }
  }
  return grError;
}

void TMemDataSet::InternalOpen() {
  Layout();
  FPos = -1;
  FLost = false;
  SetBookmarkSize(4);
  FOpen = true;
}

void TMemDataSet::InternalClose() {
  // Freed while FSlots still describes it, before a later open lays the record out anew. FRows is
  // kept across closing.
  if (FOldBuffer) FreeRecordBuffer(FOldBuffer);
  FOldBuffer = nullptr;
  FPendingDetails.clear();
  FOpen = false;
}

// Definitions are added in column order, which the FieldNo() - 1 lookups into FColumns and FSlots
// rely on.
void TMemDataSet::InternalInitFieldDefs() {
  FieldDefs()->Clear();
  for (const Column& c : FColumns) {
    TFieldDef* def = FieldDefs()->Add(c.Name, c.Type, c.Size, c.Required);
    if (c.Precision) def->SetPrecision(c.Precision);
    TFieldAttributes attrs = def->Attributes();
    if (c.ReadOnly) attrs.Include(faReadonly);
    if (c.Hidden) attrs.Include(faHiddenCol);
    def->SetAttributes(attrs);
  }
}

// Goes through RowToBuffer because zeroing the whole record would wipe the pointers to the
// buffer's strings and Variants.
void TMemDataSet::InternalInitRecord(TRecordBuffer Buffer) {
  Row empty;
  empty.Values.assign(FSlots.size(), std::string());
  empty.Present.assign(FSlots.size(), false);
  empty.Variants.assign(FSlots.size(), Variant());
  RowToBuffer(empty, Buffer, false);  // the bookmark part is the base's
}

void TMemDataSet::InternalPost() {
  TDataSet::InternalPost();
  TRecordBuffer buf = ActiveBuffer();
  std::vector<Row>& rows = Rows();
  if (State() == dsInsert) {
    Row r;
    BufferToRow(buf, r);
    // Detail rows take ids from the master's counter, which keeps them distinct across the detail
    // lists of different master rows.
    r.Id = ++(FMaster ? FMaster->FNextId : FNextId);
    r.Details = std::move(FPendingDetails);
    FPendingDetails.clear();
    // The new row goes last unless the buffer's flag says otherwise: bfBOF puts it first,
    // bfInserted before the row whose bookmark the buffer carries. With ids 1, 2, 3 and bookmark
    // 2, new row 4 gives the order 1, 4, 2, 3 and FPos 1.
    Integer idx = static_cast<Integer>(rows.size());
    TBookmarkFlag flag = GetBookmarkFlag(buf);
    if (flag == bfBOF) {
      idx = 0;
    } else if (flag == bfInserted) {
      Integer at = IndexOfId(IdOf(GetBookmarkData(buf)));
      if (at >= 0) idx = at;
    }
    rows.insert(rows.begin() + idx, std::move(r));
    FPos = idx;
  } else {
    Integer id = IdOf(GetBookmarkData(buf));  // the record's identity is its bookmark
    Integer idx = IndexOfId(id);
    if (idx < 0) DatabaseError(SRecordNotFound, this);
    Row& row = rows[static_cast<size_t>(idx)];
    BufferToRow(buf, row);
    row.Id = id;
    FPos = idx;
  }
  FLost = false;
  if (OnStored) OnStored();
}

void TMemDataSet::InternalDelete() {
  std::vector<Row>& rows = Rows();
  if (FLost || FPos < 0 || FPos >= static_cast<Integer>(rows.size())) DatabaseError(SRecordNotFound, this);
  // FPos stays put and so names the row that followed the deleted one; after deleting the last row
  // it equals the row count, and gmCurrent gives grError.
  rows.erase(rows.begin() + FPos);
}

void TMemDataSet::InternalGotoBookmark(const TBookmark& Bookmark) {
  Integer idx = IndexOfId(IdOf(Bookmark));
  // A missing row marks the cursor lost, so gmCurrent and InternalDelete fail until it moves. With
  // FPos past the end, gmPrior tries the last row first.
  if (idx < 0) {
    FLost = true;
    FPos = static_cast<Integer>(Rows().size());
  } else {
    FLost = false;
    FPos = idx;
  }
}

// False means null. A null Buffer asks only whether a value is present; blob bytes aren't copied
// here but read through CreateBlobStream.
bool TMemDataSet::GetRecordFieldData(TRecordBuffer RecBuf, TField* Field, void* Buffer) {
  const Slot& s = FSlots.at(static_cast<size_t>(Field->FieldNo() - 1));
  const Column& c = ColumnOf(Field);
  if (c.Type == ftDataSet) return true;
  if (RecBuf[s.Offset] == 0) return false;
  if (!Buffer) return true;
  const Byte* p = RecBuf + s.Offset + 1;
  if (c.Type == ftVariant)
    *static_cast<Variant*>(Buffer) = *PointerAt<Variant>(p);
  else if (!s.Indirect)
    std::memcpy(Buffer, p, static_cast<size_t>(s.DataSize));
  return true;
}

void TMemDataSet::SetRecordFieldData(TRecordBuffer RecBuf, TField* Field, const void* Buffer) {
  const Slot& s = FSlots.at(static_cast<size_t>(Field->FieldNo() - 1));
  const Column& c = ColumnOf(Field);
  Byte* p = RecBuf + s.Offset + 1;
  RecBuf[s.Offset] = Buffer ? 1 : 0;
  if (c.Type == ftVariant) {
    *PointerAt<Variant>(p) = Buffer ? *static_cast<const Variant*>(Buffer) : Variant();
  } else if (s.Indirect) {
    PointerAt<std::string>(p)->clear();
  } else if (Buffer) {
    std::memcpy(p, Buffer, static_cast<size_t>(s.DataSize));
  } else {
    std::memset(p, 0, static_cast<size_t>(s.DataSize));
  }
}

// Old and current values come from the stored row, which an edit leaves untouched until
// InternalPost. Both states share FOldBuffer, so the next such call overwrites the result. A
// record being inserted gives nullptr.
TRecordBuffer TMemDataSet::GetStateRecordBuffer(TDataSetState AState) {
  if (IsEmpty()) return nullptr;
  TRecordBuffer active = ActiveBuffer();
  if (AState != dsOldValue && AState != dsCurValue) return active;
  if (GetBookmarkFlag(active) != bfCurrent) return nullptr;
  Integer idx = IndexOfId(IdOf(GetBookmarkData(active)));
  if (idx < 0) return nullptr;
  if (!FOldBuffer) FOldBuffer = AllocRecordBuffer();
  RowToBuffer(Rows()[static_cast<size_t>(idx)], FOldBuffer);
  return FOldBuffer;
}

// The nested dataset keeps a plain pointer to this master, which must outlive it. It has no
// component owner; TDataSetField::NestedDataSet takes ownership.
TDataSet* TMemDataSet::CreateNestedDataSet(TDataSetField* DataSetField) {
  const Column& c = FColumns.at(static_cast<size_t>(DataSetField->FieldNo() - 1));
  auto* ds = new TMemDataSet(nullptr);
  ds->FColumns = c.Children;
  ds->FMaster = this;
  ds->FMasterColumn = DataSetField->FieldNo() - 1;
  return ds;
}

Integer TMemDataSet::RecNo() {
  CheckActive();
  if (IsEmpty() || GetBookmarkFlag(ActiveBuffer()) != bfCurrent) return -1;
  return IndexOfId(IdOf(GetBookmarkData(ActiveBuffer()))) + 1;
}

// Value counts all rows, including those the filter hides, so 3 puts FPos at 2. An out-of-range
// Value returns before any scroll event.
void TMemDataSet::SetRecNo(Integer Value) {
  CheckBrowseMode();
  if (Value < 1 || Value > static_cast<Integer>(Rows().size())) return;
  DoBeforeScroll();
  FPos = Value - 1;
  FLost = false;
  CursorPosChanged();
  Resync({rmCenter});
  DoAfterScroll();
}

Integer TMemDataSet::RecordCount() {
  CheckActive();
  if (!Filtered()) return static_cast<Integer>(Rows().size());
  Integer n = 0;
  TRecordBuffer buf = TempBuffer();
  for (const Row& r : Rows()) {
    RowToBuffer(r, buf);
    if (RecordPassesFilter(buf)) ++n;
  }
  return n;
}

bool TMemDataSet::BookmarkValid(const TBookmark& Value) {
  return Value.size() == 4 && Active() && IndexOfId(IdOf(Value)) >= 0;
}

// Compares positions, not ids, since an inserted row can precede rows with lower ids: in the order
// 1, 4, 2 bookmark 4 sorts before 2. A missing row has index -1 and sorts first.
Integer TMemDataSet::CompareBookmarks(const TBookmark& Bookmark1, const TBookmark& Bookmark2) {
  if (Bookmark1.empty() || Bookmark2.empty()) return TDataSet::CompareBookmarks(Bookmark1, Bookmark2);
  Integer a = IndexOfId(IdOf(Bookmark1)), b = IndexOfId(IdOf(Bookmark2));
  return a < b ? -1 : a > b ? 1 : 0;
}

std::unique_ptr<TStream> TMemDataSet::CreateBlobStream(TField* Field, TBlobStreamMode Mode) {
  return std::make_unique<TMemBlobStream>(this, Field, Mode);
}

// Takes an id from the counter InternalPost uses, but leaves adding the row to Rows() to the
// caller.
TMemDataSet::Row TMemDataSet::NewRow() {
  Row r;
  r.Id = ++(FMaster ? FMaster->FNextId : FNextId);
  r.Values.assign(FColumns.size(), std::string());
  r.Present.assign(FColumns.size(), false);
  r.Variants.assign(FColumns.size(), Variant());
  return r;
}

Variant TMemDataSet::ValueOf(const Row& R, size_t Column) const {
  const TMemDataSet::Column& c = FColumns.at(Column);
  if (!R.Present.at(Column)) return Variant::Null();
  const std::string& raw = R.Values[Column];
  // The argument supplies both the type to read and a zero start, so raw data shorter than the
  // type leaves the remaining bytes zero.
  const auto get = [&](auto value) {
    std::memcpy(&value, raw.data(), std::min(sizeof(value), raw.size()));
    return value;
  };
  switch (c.Type) {
    case ftString:
    case ftFixedChar:
    case ftGuid:
      return Variant(std::string(raw.c_str()));
    case ftSmallint:
      return Variant(get(int16_t(0)));
    case ftWord:
      return Variant(get(uint16_t(0)));
    case ftBoolean:
      return Variant(get(int16_t(0)) != 0);
    case ftInteger:
    case ftAutoInc:
      return Variant(get(int32_t(0)));
    case ftLargeint:
      return Variant(get(int64_t(0)));
    case ftFloat:
    case ftCurrency:
      return Variant(get(double(0)));
    case ftDate: {
      TTimeStamp ts;
      ts.Date = get(int32_t(0));
      ts.Time = 0;
      return VarFromDateTime(TimeStampToDateTime(ts));
    }
    case ftDateTime:
      return VarFromDateTime(TimeStampToDateTime(MSecsToTimeStamp(get(double(0)))));
    case ftVariant:
      return R.Variants[Column];
    default:
      if (IsBlobFieldType(c.Type)) return Variant(raw);
      DatabaseErrorFmt(SUnknownFieldType, c.Name);
  }
}

// Stores plain values in the record buffer's raw form, so RowToBuffer can copy them unchanged. The
// row's vectors must already have an entry per column, as NewRow makes them.
void TMemDataSet::SetValue(Row& R, size_t Column, const Variant& Value) const {
  const TMemDataSet::Column& c = FColumns.at(Column);
  std::string& raw = R.Values.at(Column);
  R.Present.at(Column) = !VarIsNull(Value) && !VarIsEmpty(Value);
  raw.clear();
  if (!R.Present[Column]) {
    if (!IsBlobFieldType(c.Type)) raw.assign(size_t(DataSizeOf(c.Type, c.Size)), '\0');
    return;
  }
  const auto put = [&](auto value) {
    raw.assign(size_t(DataSizeOf(c.Type, c.Size)), '\0');
    std::memcpy(raw.data(), &value, std::min(sizeof(value), raw.size()));
  };
  switch (c.Type) {
    case ftString:
    case ftFixedChar:
    case ftGuid: {
      const std::string text = Value.AsString();
      raw.assign(size_t(DataSizeOf(c.Type, c.Size)), '\0');
      // The last byte stays zero as terminator: with size 5, raw has 6 bytes and "abcdefg" is cut
      // to "abcde".
      std::memcpy(raw.data(), text.data(), std::min(text.size(), raw.size() - 1));
      break;
    }
    case ftSmallint: put(int16_t(Value.AsInteger())); break;
    case ftWord: put(uint16_t(Value.AsInteger())); break;
    // True is stored as -1, but ValueOf takes any nonzero value as true.
    case ftBoolean: put(int16_t(Value.AsBoolean() ? -1 : 0)); break;
    case ftInteger:
    case ftAutoInc: put(int32_t(Value.AsInteger())); break;
    case ftLargeint: put(int64_t(Value.AsInt64())); break;
    case ftFloat:
    case ftCurrency: put(Value.AsDouble()); break;
    case ftDate: put(int32_t(DateTimeToTimeStamp(Value.AsDateTime()).Date)); break;
    case ftDateTime: put(TimeStampToMSecs(DateTimeToTimeStamp(Value.AsDateTime()))); break;
    case ftVariant: R.Variants[Column] = Value; break;
    default:
      if (!IsBlobFieldType(c.Type)) DatabaseErrorFmt(SUnknownFieldType, c.Name);
      raw = Value.AsString();
  }
}
