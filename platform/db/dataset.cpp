// TDataSet: opening and closing, state, fields, data events and sources.
#include "platform/db/dataset.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/db/data_source.h"
#include "platform/db/db_consts.h"
#include "platform/db/field_kinds.h"
#include "platform/db/filter_expression.h"
#include "platform/db/object_fields.h"
#include "platform/strfunc.h"
#include "platform/string_list.h"
#include "platform/variant_array.h"

// Hands out a new number on each call, starting at 1. The relaxed increment is atomic but orders
// no other memory, so a stamp can't be used to publish data to another thread.
uint64_t TDataSet::NewFieldsStamp() {
  static std::atomic<uint64_t> last{0};
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

TDataSet::TDataSet(TComponent* AOwner)
    : TComponent(AOwner),
      FFields(std::make_unique<TFields>(this)),
      FFieldDefs(std::make_unique<TFieldDefs>(this, this)) {}

// Unties the parent dataset field, the sources and the nested datasets before the fields are
// destroyed. It does not close the cursor.
TDataSet::~TDataSet() {
  Destroying();
  if (FDataSetField) FDataSetField->AssignNestedDataSet(nullptr);
  // A copy, because SetDataSet(nullptr) calls RemoveDataSource, which erases from FDataSources.
  std::vector<TDataSource*> sources = FDataSources;
  for (TDataSource* s : sources) s->SetDataSet(nullptr);
  for (TDataSet* nested : FNestedDataSets) nested->FDataSetField = nullptr;
  FFields->Clear();
  FNestedDataSets.clear();
}

// Marks the dataset as dying first, so SetActive skips the before and after close events. A
// virtual call made in ~TDataSet no longer reaches a descendant, so a close that relies on
// overrides has to run earlier, from the descendant's destructor.
void TDataSet::CloseOnDestroy() {
  Destroying();
  SetActive(false);
}

// ---- opening and closing ---------------------------------------------------------

void TDataSet::SetActive(bool Value) {
  if (Value == Active()) return;
  if (Value) {
    // Stands outside the try: an exception here stops the open before there is a cursor to undo.
    DoBeforeOpen();
    try {
      OpenCursor(false);
    } catch (...) {
      // Set directly, without SetState's deUpdateState event, because watchers have not been told
      // of an open yet.
      FState = dsInactive;
      try {
        CloseCursor();
      } catch (const Exception&) {
        // the open's own error is the one to report
      }
      throw;
    }
    // Also outside the try, so an exception from an after-open handler leaves the dataset open in
    // dsBrowse.
    OpenCursorComplete();
  } else {
    bool events = !ComponentState().Contains(csDestroying);
    if (events) DoBeforeClose();
    // Watchers hear of dsInactive while fields and buffers still exist; CloseCursor then takes
    // them away.
    SetState(dsInactive);
    CloseCursor();
    if (events) DoAfterClose();
  }
}

void TDataSet::OpenCursor(bool InfoQuery) {
  if (InfoQuery)
    InternalInitFieldDefs();
  else
    DoInternalOpen();
}

// The order matters. A record buffer's size needs FRecBufSize from the opened cursor and
// FCalcFieldsSize from BindFields, so UpdateBufferCount comes after both. Default fields need the
// definitions to be loaded first.
void TDataSet::DoInternalOpen() {
  // A dataset without fields gets them from its definitions, and CloseCursor destroys them again.
  // Fields that existed before the open survive the close.
  FDefaultFields = FieldCount() == 0;
  InternalOpen();
  FRecBufSize = GetRecordSize();
  InternalInitFieldDefs();
  FFieldDefs->SetUpdated(true);
  if (FDefaultFields) CreateFields();
  BindFields(true);
  if (FFiltered) PrepareFilter();
  FInternalOpenComplete = true;
  UpdateBufferCount();
  FBOF = true;
}

void TDataSet::OpenCursorComplete() {
  SetState(dsBrowse);
  DoAfterOpen();
  if (!IsEmpty()) DoAfterScroll();
}

// Also cleans up after a failed open, so its steps must cope with a cursor that is only partly set
// up. Buffers go before BindFields(false), which resets the calculated size they were allocated
// with.
void TDataSet::CloseCursor() {
  FInternalOpenComplete = false;
  FreeFieldBuffers();
  ClearBuffers();
  SetBufListSize(0);
  if (FTempBuffer) FreeRecordBuffer(FTempBuffer);
  FTempBuffer = nullptr;
  FFilterExpr.reset();
  InternalClose();
  BindFields(false);
  if (FDefaultFields) DestroyFields();
  FDefaultFields = false;
  FBufferCount = 0;
}

void TDataSet::InitFieldDefs() {
  if (IsCursorOpen()) {
    InternalInitFieldDefs();
  } else {
    try {
      // An info query loads only the definitions: no fields are created or bound, and the cursor
      // is closed again on both paths.
      OpenCursor(true);
    } catch (...) {
      CloseCursor();
      throw;
    }
    CloseCursor();
  }
}

void TDataSet::RaiseDataSetClosed() const { DatabaseError(SDataSetClosed, this); }

void TDataSet::CheckInactive() const {
  if (Active()) DatabaseError(SDataSetOpen, this);
}

void TDataSet::CheckCanModify() {
  if (!CanModify()) DatabaseError(SDataSetReadOnly, this);
}

void TDataSet::SetObjectView(bool Value) {
  CheckInactive();
  FObjectView = Value;
}

// ---- state -------------------------------------------------------------------------

void TDataSet::SetState(TDataSetState Value) {
  if (FState == Value) return;
  FState = Value;
  // Each real change of state starts unmodified, and the flag is cleared before watchers are told.
  FModified = false;
  DataEvent(deUpdateState, 0);
}

// Switches the state silently and leaves FModified alone. The caller must give the returned state
// back to RestoreState, also when an exception passes through.
TDataSetState TDataSet::SetTempState(TDataSetState Value) {
  TDataSetState old = FState;
  FState = Value;
  return old;
}

void TDataSet::RestoreState(TDataSetState Value) { FState = Value; }

// ---- fields --------------------------------------------------------------------------

void TDataSet::AddField(TField* Field) { FFields->Add(Field); }

void TDataSet::RemoveField(TField* Field) { FFields->Remove(Field); }

namespace {
// Lists a parent before its children. A TDataSetField is listed itself, but its subfields are not.
void CollectFields(const TFields* Fields, std::vector<TField*>& Out) {
  for (TField* f : Fields->List()) {
    Out.push_back(f);
    if (f->Is<TObjectField>() && !f->Is<TDataSetField>())
      CollectFields(static_cast<TObjectField*>(f)->Fields(), Out);
  }
}
}  // namespace

// Rebuilds only when FFieldListValid is false, so code that changes the field tree must clear that
// flag. The result refers to the cache itself, so a later rebuild changes it under the caller.
const std::vector<TField*>& TDataSet::FieldList() {
  if (!FFieldListValid) {
    FFieldList.clear();
    CollectFields(FFields.get(), FFieldList);
    FFieldListValid = true;
  }
  return FFieldList;
}

// Top-level fields win. Child fields are then matched by their full name, so a bare child name
// does not find them here.
TField* TDataSet::FindField(const std::string& FieldName) {
  if (TField* f = FFields->FindField(FieldName)) return f;
  for (TField* f : FieldList())
    if (f->ParentField() && AnsiSameText(f->FullName(), FieldName)) return f;
  return nullptr;
}

TField* TDataSet::FieldByName(const std::string& FieldName) {
  TField* f = FindField(FieldName);
  if (!f) DatabaseErrorFmt(SFieldNotFound, FieldName, this);
  return f;
}

void TDataSet::GetFieldNames(TStrings* List) {
  if (FieldCount() > 0) {
    FFields->GetFieldNames(List);
  } else {
    FFieldDefs->Update();
    FFieldDefs->GetItemNames(List);
  }
}

// Splits at semicolons, trims each name and skips empty ones. For "A; B;" the parts are "A", " B"
// and "", giving two fields. An unknown name raises an exception, so the result has no null
// entries.
std::vector<TField*> TDataSet::GetFieldList(const std::string& FieldNames) {
  std::vector<TField*> result;
  size_t pos = 0;
  while (pos <= FieldNames.size()) {
    size_t end = FieldNames.find(';', pos);
    if (end == std::string::npos) end = FieldNames.size();
    std::string name = Trim(std::string_view(FieldNames).substr(pos, end - pos));
    if (!name.empty()) result.push_back(FieldByName(name));
    pos = end + 1;
  }
  return result;
}

// The semicolon decides the shape, not the number of fields: "A" gives a plain value, while "A;"
// gives an array of one element.
Variant TDataSet::FieldValues(const std::string& FieldNames) {
  if (FieldNames.find(';') == std::string::npos) return FieldByName(Trim(FieldNames))->AsVariant();
  std::vector<TField*> fields = GetFieldList(FieldNames);
  std::vector<Variant> values;
  for (TField* f : fields) values.push_back(f->AsVariant());
  return VarArrayOf(values);
}

void TDataSet::SetFieldValues(const std::string& FieldNames, const Variant& Value) {
  if (FieldNames.find(';') == std::string::npos) {
    FieldByName(Trim(FieldNames))->SetAsVariant(Value);
    return;
  }
  std::vector<TField*> fields = GetFieldList(FieldNames);
  // Checked before the first write, so an array of the wrong shape changes no field. "A;B" needs
  // one dimension with exactly two elements.
  if (!VarIsArray(Value) || VarArrayDimCount(Value) != 1 ||
      VarArrayHighBound(Value, 1) - VarArrayLowBound(Value, 1) + 1 != static_cast<int32_t>(fields.size()))
    DatabaseError(SFieldCountMismatch, this);
  // Indexes follow the array's own lower bound: with bounds 1 to 2, field 0 takes element 1.
  int32_t lo = VarArrayLowBound(Value, 1);
  for (size_t i = 0; i < fields.size(); ++i)
    fields[i]->SetAsVariant(VarArrayGet(Value, {lo + static_cast<int32_t>(i)}));
}

void TDataSet::CreateFields() {
  for (Integer i = 0; i < FFieldDefs->Count(); ++i) {
    TFieldDef* def = FFieldDefs->Items(i);
    if (def->DataType() == ftUnknown) continue;
    if (def->Attributes().Contains(faHiddenCol) && !FFieldDefs->HiddenFields()) continue;
    def->CreateField(this);
  }
}

void TDataSet::DestroyFields() { FFields->Clear(); }

namespace {
// Finds a child's definition through its parent's, recursing up to the top level, so children with
// equal names under different parents get their own definitions. Returns null when a level has no
// match.
TFieldDef* FindDefFor(TFieldDefs* Defs, TField* Field) {
  if (TObjectField* parent = Field->ParentField()) {
    TFieldDef* parentDef = FindDefFor(Defs, parent);
    if (!parentDef || !parentDef->HasChildDefs()) return nullptr;
    Integer i = parentDef->ChildDefs()->IndexOf(Field->FieldName());
    return i < 0 ? nullptr : parentDef->ChildDefs()->Items(i);
  }
  Integer i = Defs->IndexOf(Field->FieldName());
  return i < 0 ? nullptr : Defs->Items(i);
}

bool StringKind(TFieldType t) { return t == ftString || t == ftFixedChar || t == ftGuid; }

bool TypesCompatible(TFieldType FieldType, TFieldType DefType) {
  if (FieldType == DefType) return true;
  if (StringKind(FieldType) && StringKind(DefType)) return true;
  if ((FieldType == ftInteger || FieldType == ftAutoInc) && (DefType == ftInteger || DefType == ftAutoInc))
    return true;
  return IsBlobFieldType(FieldType) && IsBlobFieldType(DefType);
}

bool SizedKind(TFieldType t) { return StringKind(t) || t == ftWideString || t == ftBytes || t == ftVarBytes; }
}  // namespace

// Checks the fields against the definitions and lays out the calculated area behind the record
// data. Calculated and lookup fields get FFieldNo 0 and an offset in that area; data fields get
// their definition's number. Unbinding leaves the area's size at 0, which also clears
// FHasCalcFields.
void TDataSet::BindFields(bool Binding) {
  FCalcFieldsSize = 0;
  for (TField* f : FieldList()) {
    if (Binding) {
      if (f->FieldKind() == fkCalculated || f->FieldKind() == fkLookup) {
        if (f->DataSize() == 0 || f->Is<TVariantField>())
          DatabaseErrorFmt(SInvalidCalcType, f->DisplayName(), this);
        if (f->FieldKind() == fkLookup) {
          if (!f->LookupDataSet() || f->KeyFields().empty() || f->LookupKeyFields().empty() ||
              f->LookupResultField().empty())
            DatabaseErrorFmt(SLookupInfoError, f->DisplayName(), this);
          // Called only for its exception when a key field is missing; the list is dropped.
          GetFieldList(f->KeyFields());
        }
        f->FFieldNo = 0;
        f->FOffset = FCalcFieldsSize;
        // The extra byte is the flag that says a value is present. Data sizes 4 and 8 give offsets
        // 0 and 5 and a total of 14.
        FCalcFieldsSize += f->DataSize() + 1;
      } else if (f->FieldKind() == fkData || f->FieldKind() == fkInternalCalc) {
        TFieldDef* def = FindDefFor(FFieldDefs.get(), f);
        if (!def) DatabaseErrorFmt(SFieldNotFound, f->DisplayName(), this);
        if (!TypesCompatible(f->DataType(), def->DataType()))
          DatabaseError(
              Format(SFieldTypeMismatch, {f->DisplayName(), std::string(FieldTypeName(f->DataType())),
                                          std::string(FieldTypeName(def->DataType()))}),
              this);
        if (SizedKind(f->DataType()) && f->Size() != def->Size())
          DatabaseError(Format(SFieldSizeMismatch, {f->DisplayName(), f->Size(), def->Size()}), this);
        f->FFieldNo = def->FieldNo();
      }
    }
    f->Bind(Binding);
  }
  FHasCalcFields = FCalcFieldsSize > 0;
}

// ---- data sources and events --------------------------------------------------------

void TDataSet::AddDataSource(TDataSource* Source) {
  FDataSources.push_back(Source);
  UpdateBufferCount();
}

void TDataSet::RemoveDataSource(TDataSource* Source) {
  std::erase(FDataSources, Source);
  // A dying dataset skips the recount, since its destructor detaches the sources one by one.
  if (!ComponentState().Contains(csDestroying)) UpdateBufferCount();
}

// Climbs from ADataSource through the chain of masters to see whether it leads back here. A
// dataset nested in one of this dataset's fields counts as a link too.
bool TDataSet::IsLinkedTo(TDataSource* ADataSource) {
  while (ADataSource) {
    TDataSet* ds = ADataSource->DataSet();
    if (!ds) break;
    if (ds == this) return true;
    if (ds->DataSetField() && ds->DataSetField()->DataSet() == this) return true;
    ADataSource = ds->DataSource();
  }
  return false;
}

// Does the dataset's own bookkeeping first, so sources that hear the event next find the modified
// flag and calculated fields up to date. Nested datasets come last.
void TDataSet::HandleDataEvent(TDataEvent Event, intptr_t Info) {
  bool notifyDetails = false;
  switch (Event) {
    case deFieldChange: {
      auto* field = reinterpret_cast<TField*>(Info);
      if (field->FieldKind() == fkData || field->FieldKind() == fkInternalCalc) SetModified(true);
      UpdateCalcFields(field);
      if (field->OnChange) field->OnChange(field);
      break;
    }
    case deFieldListChange:
    case deLayoutChange:
      FieldListChanged();
      break;
    case dePropertyChange:
      FFieldDefs->SetUpdated(false);
      break;
    case deCheckBrowseMode: {
      if (FNestedDataSets.empty()) break;
      // Nested datasets settle their pending edits before the sources hear the event. The copy
      // keeps the loop valid if the list changes meanwhile.
      std::vector<TDataSet*> nested = FNestedDataSets;
      for (TDataSet* ds : nested)
        if (ds->Active()) ds->CheckBrowseMode();
      break;
    }
    case deDataSetChange:
    case deDataSetScroll:
      notifyDetails = true;
      break;
    case deParentScroll:
      if (Active()) DoParentScroll();
      break;
    default:
      break;
  }
  if (FDisableCount == 0) {
    if (!FDataSources.empty()) {
      std::vector<TDataSource*> sources = FDataSources;
      for (TDataSource* s : sources) s->DataEvent(Event, Info);
    }
  } else if ((Event == deUpdateState && FState == dsInactive) || Event == deLayoutChange) {
    // With controls disabled the event is dropped, but a close or layout change is remembered, so
    // EnableControls sends deLayoutChange instead of the weaker deDataSetChange.
    FEnableEvent = deLayoutChange;
  }
  // Not tied to FDisableCount: nested datasets must follow the parent record even while controls
  // are disabled.
  if (notifyDetails && !FNestedDataSets.empty()) {
    std::vector<TDataSet*> nested = FNestedDataSets;
    for (TDataSet* ds : nested)
      if (ds->Active()) ds->DataEvent(deParentScroll, 0);
  }
}

void TDataSet::DoParentScroll() {
  // The pending edit was made under the former parent record, so it is cancelled, not posted.
  if (FState == dsEdit || FState == dsInsert) Cancel();
  First();
}

void TDataSet::DisableControls() {
  // Only the outermost call records the state; nested calls just raise the count.
  if (FDisableCount == 0) {
    FDisableState = FState;
    FEnableEvent = deDataSetChange;
  }
  ++FDisableCount;
}

// Must be paired with DisableControls; a surplus call is ignored. If the dataset was closed and
// reopened in between, both states are dsBrowse, so no state event is sent, but the remembered
// deLayoutChange still makes watchers rebuild.
void TDataSet::EnableControls() {
  if (FDisableCount == 0) return;
  if (--FDisableCount == 0) {
    if (FDisableState != FState) DataEvent(deUpdateState, 0);
    if (FDisableState != dsInactive && FState != dsInactive) DataEvent(FEnableEvent, 0);
  }
}

// ---- nesting -------------------------------------------------------------------------

void TDataSet::SetDataSetField(TDataSetField* Value) {
  if (Value == FDataSetField) return;
  if (Value && Value->DataSet() == this) DatabaseError(SCircularDataLink, this);
  CheckInactive();
  if (FDataSetField) FDataSetField->AssignNestedDataSet(nullptr);
  if (Value) {
    // A field holds one nested dataset, so the previous one is released before this one takes its
    // place.
    if (Value->FNestedDataSet) Value->AssignNestedDataSet(nullptr);
    Value->AssignNestedDataSet(this);
  }
}

TDataSet* TDataSet::CreateNestedDataSet(TDataSetField* DataSetField) {
  (void)DataSetField;
  return nullptr;
}

// ---- field data ---------------------------------------------------------------------

TRecordBuffer TDataSet::GetActiveRecordBuffer() {
  switch (FState) {
    case dsBrowse:
      // Null tells GetFieldData that there is no record, and the field then reads as null.
      return IsEmpty() ? nullptr : ActiveBuffer();
    case dsEdit:
    case dsInsert:
      // No IsEmpty() check here, since an insert may be creating the first record.
      return ActiveBuffer();
    case dsCalcFields:
    case dsInternalCalc:
      // The buffer that GetCalcFields was given, which need not be the active record.
      return FCalcBuffer;
    case dsFilter:
      return FFilterBuffer;
    case dsOldValue:
    case dsNewValue:
    case dsCurValue:
    case dsSetKey:
    case dsBlockRead:
      return GetStateRecordBuffer(FState);
    default:
      return nullptr;
  }
}

TRecordBuffer TDataSet::GetStateRecordBuffer(TDataSetState AState) {
  (void)AState;
  return IsEmpty() ? nullptr : ActiveBuffer();
}

// A record buffer starts with FRecBufSize bytes of record data; the calculated slots follow at the
// offsets set by BindFields.
TRecordBuffer TDataSet::CalcSlot(TRecordBuffer RecBuf, TField* Field) const {
  return RecBuf + FRecBufSize + Field->Offset();
}

bool TDataSet::GetFieldData(TField* Field, void* Buffer) {
  TRecordBuffer rb = GetActiveRecordBuffer();
  if (!rb) return false;
  if (Field->FieldKind() == fkCalculated || Field->FieldKind() == fkLookup) {
    TRecordBuffer slot = CalcSlot(rb, Field);
    // A zero flag byte means null. A null Buffer is allowed and only asks whether there is a
    // value.
    if (slot[0] == 0) return false;
    if (Buffer) Field->CopyData(Buffer, slot + 1);
    return true;
  }
  return GetRecordFieldData(rb, Field, Buffer);
}

// Checks that the state permits the write, validates, stores and then notifies. Calculated and
// lookup values go to their slot in the buffer, other kinds to SetRecordFieldData. A null Buffer
// clears the field.
void TDataSet::SetFieldData(TField* Field, const void* Buffer) {
  const TDataSetState st = FState;
  const bool calc = Field->FieldKind() == fkCalculated || Field->FieldKind() == fkLookup;
  const bool inEdit = st == dsEdit || st == dsInsert;
  if (calc) {
    if (!(inEdit || st == dsSetKey || st == dsCalcFields || st == dsInternalCalc || st == dsFilter ||
          st == dsNewValue))
      DatabaseError(SNotEditing, this);
  } else {
    bool allowed = inEdit || st == dsSetKey || st == dsFilter || st == dsNewValue ||
                   (Field->FieldKind() == fkInternalCalc && (st == dsCalcFields || st == dsInternalCalc));
    if (!allowed) DatabaseError(SNotEditing, this);
    // Read-only fields still accept values in dsSetKey and dsFilter.
    if (Field->ReadOnly() && st != dsSetKey && st != dsFilter)
      DatabaseErrorFmt(SFieldReadOnly, Field->DisplayName());
  }
  TRecordBuffer rb = GetActiveRecordBuffer();
  if (!rb) DatabaseError(SNotEditing, this);
  const bool notify = !(st == dsCalcFields || st == dsInternalCalc || st == dsFilter || st == dsNewValue);
  // Runs before the store, so a validation that throws leaves the record unchanged.
  if (notify) Field->Validate(Buffer);
  if (calc) {
    TRecordBuffer slot = CalcSlot(rb, Field);
    if (Buffer) {
      slot[0] = 1;
      // Copies DataSize() bytes whatever the value's length, so Buffer must be at least that
      // large.
      std::memcpy(slot + 1, Buffer, static_cast<size_t>(Field->DataSize()));
    } else {
      std::memset(slot, 0, static_cast<size_t>(Field->DataSize()) + 1);
    }
  } else {
    SetRecordFieldData(rb, Field, Buffer);
  }
  // Sent after the store, so handlers read the new value. Calculation and filter states stay
  // silent.
  if (notify) DataEvent(deFieldChange, reinterpret_cast<intptr_t>(Field));
}

std::unique_ptr<TStream> TDataSet::CreateBlobStream(TField* Field, TBlobStreamMode Mode) {
  (void)Mode;
  DatabaseErrorFmt(SFieldAccessError, Field->DisplayName(), "Blob");
}

// Reads the field as if the dataset were in AState, because GetActiveRecordBuffer picks the buffer
// by state. The old state comes back on both paths.
Variant TDataSet::GetStateFieldValue(TDataSetState AState, TField* Field) {
  TDataSetState old = SetTempState(AState);
  Variant result;
  try {
    result = Field->AsVariant();
  } catch (...) {
    RestoreState(old);
    throw;
  }
  RestoreState(old);
  return result;
}

void TDataSet::SetStateFieldValue(TDataSetState AState, TField* Field, const Variant& Value) {
  TDataSetState old = SetTempState(AState);
  try {
    Field->SetAsVariant(Value);
  } catch (...) {
    RestoreState(old);
    throw;
  }
  RestoreState(old);
}

// ---- calculated fields ------------------------------------------------------------------

void TDataSet::ClearCalcFields(TRecordBuffer Buffer) {
  if (FCalcFieldsSize > 0) std::memset(Buffer + FRecBufSize, 0, static_cast<size_t>(FCalcFieldsSize));
}

// Points field access at Buffer for the length of the calculation. State and buffer are saved in
// locals, so a nested call restores the outer calculation's values, also after an exception.
void TDataSet::GetCalcFields(TRecordBuffer Buffer) {
  if (!FHasCalcFields) return;
  TDataSetState saveState = FState;
  TRecordBuffer saveBuffer = FCalcBuffer;
  FState = dsCalcFields;
  FCalcBuffer = Buffer;
  try {
    CalculateFields(Buffer);
  } catch (...) {
    FState = saveState;
    FCalcBuffer = saveBuffer;
    throw;
  }
  FState = saveState;
  FCalcBuffer = saveBuffer;
}

void TDataSet::CalculateFields(TRecordBuffer Buffer) {
  // In dsInternalCalc the calculated area is left as it is, and only the handler runs.
  if (FState != dsInternalCalc) {
    ClearCalcFields(Buffer);
    // Lookup values are filled before the handler runs, so it can read them.
    for (TField* f : FieldList())
      if (f->FieldKind() == fkLookup) f->CalcLookupValue();
  }
  DoOnCalcFields();
}

// Recalculates the active record after a data field was edited. The calculation's own writes don't
// lead back here, because SetFieldData sends no deFieldChange in dsCalcFields.
void TDataSet::UpdateCalcFields(TField* Field) {
  if (FState != dsSetKey && FHasCalcFields && FAutoCalcFields && Field->FieldKind() == fkData &&
      (FState == dsEdit || FState == dsInsert))
    GetCalcFields(ActiveBuffer());
}

// ---- record buffers ----------------------------------------------------------------------

TRecordBuffer TDataSet::AllocRecordBuffer() {
  // Layout: record data, calculated area, one bookmark flag byte, bookmark. Sizes 20, 14 and 4
  // give 39 bytes, with the flag at 34 and the bookmark from 35. The parentheses after new zero
  // the buffer, so calculated slots start as null.
  size_t size = static_cast<size_t>(FRecBufSize + FCalcFieldsSize + 1 + FBookmarkSize);
  return new Byte[size]();
}

void TDataSet::FreeRecordBuffer(TRecordBuffer& Buffer) {
  delete[] Buffer;
  Buffer = nullptr;
}

TBookmarkFlag TDataSet::GetBookmarkFlag(TRecordBuffer Buffer) {
  return static_cast<TBookmarkFlag>(Buffer[FRecBufSize + FCalcFieldsSize]);
}

void TDataSet::SetBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Value) {
  Buffer[FRecBufSize + FCalcFieldsSize] = static_cast<Byte>(Value);
}

TBookmark TDataSet::GetBookmarkData(TRecordBuffer Buffer) {
  const Byte* p = Buffer + FRecBufSize + FCalcFieldsSize + 1;
  // Copies FBookmarkSize bytes, zeros included, so the result keeps its full length.
  return TBookmark(reinterpret_cast<const char*>(p), static_cast<size_t>(FBookmarkSize));
}

void TDataSet::SetBookmarkData(TRecordBuffer Buffer, const TBookmark& Data) {
  Byte* p = Buffer + FRecBufSize + FCalcFieldsSize + 1;
  // A shorter bookmark is padded with zeros, and a longer one is cut to FBookmarkSize.
  std::memset(p, 0, static_cast<size_t>(FBookmarkSize));
  std::memcpy(p, Data.data(), std::min(Data.size(), static_cast<size_t>(FBookmarkSize)));
}

void TDataSet::InternalSetToRecord(TRecordBuffer Buffer) { InternalGotoBookmark(GetBookmarkData(Buffer)); }

TRecordBuffer TDataSet::TempBuffer() {
  // Allocated on first use and kept until CloseCursor frees it, since the next open may need
  // another size.
  if (!FTempBuffer) FTempBuffer = AllocRecordBuffer();
  return FTempBuffer;
}

void TDataSet::InitRecord(TRecordBuffer Buffer) {
  InternalInitRecord(Buffer);
  // Buffers are reused, so calculated values of an earlier record must be cleared here.
  ClearCalcFields(Buffer);
  SetBookmarkFlag(Buffer, bfInserted);
}

void TDataSet::FreeFieldBuffers() {
  for (TField* f : FieldList()) f->FreeBuffers();
}
