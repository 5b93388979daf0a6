/*
 * Implements the behaviour fields of any kind share, the ordered list that owns them, and the
 * key-to-value list behind cached lookups. A field reads and writes its value through its dataset,
 * except during validation, when reads come from the proposed buffer. The typed accessors here
 * mostly raise an access error, and a kind overrides the ones it can serve. A field sits either in
 * its dataset's list or in a parent field's list, and structural changes first require the dataset
 * to be inactive. List changes are passed on to the dataset, which also gets the events.
 */
#include "platform/db/fields.h"

#include <algorithm>
#include <cstring>

#include "platform/db/dataset.h"
#include "platform/db/db_consts.h"
#include "platform/number_format.h"
#include "platform/db/object_fields.h"
#include "platform/db/sql_timestamp.h"
#include "platform/strfunc.h"
#include "platform/string_list.h"
#include "platform/text.h"

// ---- TField ---------------------------------------------------------------------

TField::TField(TComponent* AOwner) : TComponent(AOwner) {}

// An active dataset is closed before the field leaves its list, so no open dataset loses a field.
// A nested field leaves its parent's list, not the dataset's. When TFields::Clear deletes the
// field, both owner pointers are already null and this part is skipped.
TField::~TField() {
  if (FLookupDataSet) FLookupDataSet->RemoveFreeNotification(this);
  if (FParentField) {
    if (FDataSet && FDataSet->Active()) FDataSet->Close();
    FParentField->Fields()->Remove(this);
  } else if (FDataSet) {
    if (FDataSet->Active()) FDataSet->Close();
    FDataSet->RemoveField(this);
  }
  delete FLookupList;
}

// Drops the pointer when the lookup dataset is destroyed first; otherwise the destructor and
// CalcLookupValue would use a dangling pointer.
void TField::Notification(TComponent* AComponent, TOperation Operation) {
  if (Operation == opRemove && AComponent == FLookupDataSet) FLookupDataSet = nullptr;
  TComponent::Notification(AComponent, Operation);
}

void TField::SetDataSet(TDataSet* ADataSet) {
  // A nested field already carries its parent's dataset, so passing that same dataset is still a
  // real change: it moves the field out of the parent to the top level.
  if (ADataSet == FDataSet && !FParentField) return;
  if (FDataSet) FDataSet->CheckInactive();
  if (ADataSet) {
    ADataSet->CheckInactive();
    // Both datasets and the name are checked before anything is altered, so an error leaves the
    // field where it was.
    ADataSet->Fields()->CheckFieldName(FFieldName);
  }
  if (FParentField) {
    FParentField->Fields()->Remove(this);
    FParentField = nullptr;
  } else if (FDataSet) {
    FDataSet->RemoveField(this);
  }
  FDataSet = ADataSet;
  if (Is<TObjectField>()) static_cast<TObjectField*>(this)->UpdateChildren(ADataSet);
  if (ADataSet) ADataSet->AddField(this);
}

// Moves the field under another object field, taking over that field's dataset. A null Value
// detaches it completely: it does not return to the dataset's own list. As in SetDataSet, the
// checks that can raise come before the first change.
void TField::SetParentField(TObjectField* Value) {
  if (Value == FParentField) return;
  if (FDataSet) FDataSet->CheckInactive();
  if (Value) {
    if (Value->DataSet()) Value->DataSet()->CheckInactive();
    Value->Fields()->CheckFieldName(FFieldName);
  }
  if (FParentField)
    FParentField->Fields()->Remove(this);
  else if (FDataSet)
    FDataSet->RemoveField(this);
  FParentField = Value;
  FDataSet = Value ? Value->DataSet() : nullptr;
  if (Is<TObjectField>()) static_cast<TObjectField*>(this)->UpdateChildren(FDataSet);
  if (Value) {
    Value->Fields()->Add(this);
    if (FDataSet) FDataSet->FieldListChanged();
  }
}

void TField::SetFieldName(const std::string& Value) {
  CheckInactive();
  // A change of letter case only, such as "Id" to "ID", skips the check, because FindField would
  // find this very field and report a duplicate.
  if (!AnsiSameText(Value, FFieldName)) {
    if (FParentField)
      FParentField->Fields()->CheckFieldName(Value);
    else if (FDataSet)
      FDataSet->Fields()->CheckFieldName(Value);
  }
  FFieldName = Value;
  // An empty label means "show the field name", so a label equal to the new name is dropped and
  // the display name follows later renames.
  if (FDisplayLabel == Value) FDisplayLabel.clear();
  if (FDataSet) {
    FDataSet->FieldListChanged();
    FDataSet->DataEvent(deFieldListChange, 0);
  }
}

// Builds the path recursively from the outermost parent. A field City under Addr gives
// "Addr.City"; the third element of an array Tags gives "Tags[2]", with the index in place of the
// element's own name.
std::string TField::FullName() const {
  if (!FParentField) return FFieldName;
  if (FParentField->Is<TArrayField>()) return FParentField->FullName() + "[" + IntToStr(Index()) + "]";
  return FParentField->FullName() + "." + FFieldName;
}

std::string TField::DisplayName() const { return FDisplayLabel.empty() ? FFieldName : FDisplayLabel; }

// A label equal to the field name is stored as empty, so SetDisplayLabel("Id") on field Id keeps
// following the name.
void TField::SetDisplayLabel(const std::string& Value) {
  std::string v = Value == FFieldName ? std::string() : Value;
  if (v != FDisplayLabel) {
    FDisplayLabel = v;
    PropertyChanged(true);
  }
}

Integer TField::DisplayWidth() const { return FDisplayWidth > 0 ? FDisplayWidth : DefaultWidth(); }

void TField::SetSize(Integer Value) {
  CheckInactive();
  CheckTypeSize(Value);
  FSize = Value;
}

// The base accepts no size but 0; kinds with a length or a number of decimals override this.
void TField::CheckTypeSize(Integer Value) {
  if (Value != 0) DatabaseError(SInvalidFieldSize);
}

void TField::SetFieldKind(TFieldKind Value) {
  if (Value == FFieldKind) return;
  CheckInactive();
  FFieldKind = Value;
  if (FDataSet) FDataSet->FieldListChanged();
}

// The position in the parent's list for a nested field, else in the dataset's; -1 when the field
// has no owner.
Integer TField::Index() const {
  if (FParentField) return FParentField->Fields()->IndexOf(this);
  if (FDataSet) return FDataSet->Fields()->IndexOf(this);
  return -1;
}

// Positions out of range are clamped: in a list of 5 fields, 9 becomes 4 and -3 becomes 0. Without
// an owner the call does nothing.
void TField::SetIndex(Integer Value) {
  TFields* list = FParentField ? FParentField->Fields() : FDataSet ? FDataSet->Fields() : nullptr;
  if (!list) return;
  Integer cur = list->IndexOf(this);
  if (Value < 0) Value = 0;
  if (Value >= list->Count()) Value = list->Count() - 1;
  if (Value != cur) {
    list->Move(cur, Value);
    PropertyChanged(true);
  }
}

void TField::SetReadOnly(bool Value) {
  if (Value != FReadOnly) {
    FReadOnly = Value;
    PropertyChanged(false);
  }
}

void TField::SetVisible(bool Value) {
  if (Value != FVisible) {
    FVisible = Value;
    PropertyChanged(true);
  }
}

void TField::SetAlignment(TAlignment Value) {
  if (Value != FAlignment) {
    FAlignment = Value;
    PropertyChanged(false);
  }
}

// Events go out only while the dataset is active and not being destroyed; at other times the
// property just changes.
void TField::PropertyChanged(bool LayoutAffected) {
  if (FDataSet && FDataSet->Active() && !FDataSet->ComponentState().Contains(csDestroying))
    FDataSet->DataEvent(LayoutAffected ? deLayoutChange : deDataSetChange, 0);
}

bool TField::CanModify() {
  if (!FDataSet || FFieldNo <= 0) return false;
  // In the dsSetKey state even a read-only field accepts a value, since the ReadOnly test comes
  // after this one. The field number must still be positive.
  if (FDataSet->State() == dsSetKey) return true;
  return !FReadOnly && FDataSet->CanModify();
}

TDataSet* TField::CheckDataSet() const {
  if (!FDataSet) DatabaseErrorFmt(SDataSetMissing, DisplayName());
  return FDataSet;
}

void TField::CheckInactive() const {
  if (FDataSet) FDataSet->CheckInactive();
}

void TField::Bind(bool Binding) { (void)Binding; }

bool TField::GetData(void* Buffer) {
  // The dataset's read without a frame of this call's own; the rest apart.
  if (FDataSet && !FValidating) return FDataSet->GetFieldData(this, Buffer);
  return GetDataApart(Buffer);
}

// During validation the answer comes from the proposed buffer, where null stands for a null value.
// A null Buffer asks only whether there is a value. A field without a dataset raises in either
// case.
bool TField::GetDataApart(void* Buffer) {
  TDataSet* ds = CheckDataSet();
  if (FValidating) {
    if (!FValueBuffer) return false;
    if (Buffer) CopyData(Buffer, FValueBuffer);
    return true;
  }
  return ds->GetFieldData(this, Buffer);
}

void TField::SetData(const void* Buffer) { CheckDataSet()->SetFieldData(this, Buffer); }

// Copies DataSize() raw bytes, so both buffers must be at least that long. A kind whose buffer
// holds a constructed object, such as TVariantField, has to override this.
void TField::CopyData(void* Dest, const void* Source) const {
  std::copy_n(static_cast<const Byte*>(Source), DataSize(), static_cast<Byte*>(Dest));
}

// While OnValidate runs, GetData serves Buffer, so the handler reads the proposed value through
// the usual accessors. The former state is saved rather than reset, so a nested Validate returns
// to the outer one's buffer. It is restored on an exception too, and the exception goes on to the
// caller.
void TField::Validate(const void* Buffer) {
  if (!OnValidate) return;
  bool wasValidating = FValidating;
  const void* oldBuffer = FValueBuffer;
  FValidating = true;
  FValueBuffer = Buffer;
  try {
    OnValidate(this);
  } catch (...) {
    FValidating = wasValidating;
    FValueBuffer = oldBuffer;
    throw;
  }
  FValidating = wasValidating;
  FValueBuffer = oldBuffer;
}

bool TField::IsNull() { return !GetData(nullptr); }

void TField::AccessError(const char* TypeName) const {
  DatabaseErrorFmt(SFieldAccessError, DisplayName(), TypeName);
}

void TField::RangeError(double Value, double Min, double Max) const {
  std::string name = DisplayName();
  DatabaseError(Format(SFieldRangeError, {Value, name, Min, Max}));
}

// Strips a leading T and a trailing "Field" and adds brackets; capitals mark a field that has a
// value. TBooleanField gives "(Boolean)" when null and "(BOOLEAN)" otherwise.
std::string TField::ClassDesc() {
  std::string s = ClassName();
  size_t from = !s.empty() && s[0] == 'T' ? 1 : 0;
  size_t len = s.size();
  if (len - from >= 5 && SameText(s.substr(len - 5), "FIELD")) len -= 5;
  std::string result = "(" + s.substr(from, len - from) + ")";
  if (!IsNull()) result = AnsiUpperCase(result);
  return result;
}

// AccessError raises and does not return, which is why these bodies have no return statement.
bool TField::AsBoolean() { AccessError("Boolean"); }
void TField::SetAsBoolean(bool) { AccessError("Boolean"); }
Currency TField::AsCurrency() { return FloatToCurr(AsFloat()); }
// Currency goes through double unless a kind overrides it, so the kind's SetAsFloat rules apply:
// on a TIntegerField, 12.50 is rounded to 12.
void TField::SetAsCurrency(Currency Value) { SetAsFloat(CurrToFloat(Value)); }
TDateTime TField::AsDateTime() { AccessError("DateTime"); }
void TField::SetAsDateTime(TDateTime) { AccessError("DateTime"); }
double TField::AsFloat() { AccessError("Float"); }
void TField::SetAsFloat(double) { AccessError("Float"); }
Integer TField::AsInteger() { AccessError("Integer"); }
void TField::SetAsInteger(Integer) { AccessError("Integer"); }
Int64 TField::AsLargeInt() { AccessError("LargeInt"); }
void TField::SetAsLargeInt(Int64) { AccessError("LargeInt"); }
std::string TField::AsString() { return ClassDesc(); }
void TField::AppendAsString(std::string& Out) { Out += AsString(); }
void TField::SetAsString(const std::string&) { AccessError("String"); }
// Wide text passes through the narrow string in both directions, so a kind that must keep
// characters outside the narrow code page overrides both methods.
std::u16string TField::AsWideString() { return AnsiToWide(AsString()); }
void TField::SetAsWideString(const std::u16string& Value) { SetAsString(WideToAnsi(Value)); }
TBcd TField::AsBCD() { AccessError("BCD"); }
void TField::SetAsBCD(const TBcd&) { AccessError("BCD"); }
TSQLTimeStamp TField::AsSQLTimeStamp() { AccessError("SQLTimeStamp"); }
void TField::SetAsSQLTimeStamp(const TSQLTimeStamp&) { AccessError("SQLTimeStamp"); }
Variant TField::AsVariant() { AccessError("Variant"); }
void TField::SetVarValue(const Variant&) { AccessError("Variant"); }

// Null clears the field without reaching SetVarValue. Only Variant conversion errors are turned
// into the field's value error; others, such as range errors from the setters, pass unchanged.
void TField::SetAsVariant(const Variant& Value) {
  if (VarIsNull(Value)) {
    Clear();
    return;
  }
  try {
    SetVarValue(Value);
  } catch (const EVariantError&) {
    std::string text;
    try {
      text = VarToStr(Value);
    } catch (const Exception&) {
      // The value may not convert to text either; the message then shows an empty text instead of
      // a second error replacing the first.
      text.clear();
    }
    DatabaseErrorFmt(SFieldValueError, text, DisplayName());
  }
}

Variant TField::OldValue() { return CheckDataSet()->GetStateFieldValue(dsOldValue, this); }
Variant TField::NewValue() { return CheckDataSet()->GetStateFieldValue(dsNewValue, this); }
void TField::SetNewValue(const Variant& Value) {
  CheckDataSet()->SetStateFieldValue(dsNewValue, this, Value);
}
Variant TField::CurValue() { return CheckDataSet()->GetStateFieldValue(dsCurValue, this); }

std::string TField::GetText(bool DisplayText) {
  (void)DisplayText;
  return AsString();
}

void TField::ApplyText(const std::string& Value) { SetAsString(Value); }

// The edit form of the text. OnGetText receives the text GetText has already made and may replace
// it.
std::string TField::Text() {
  std::string text = GetText(false);
  if (OnGetText) OnGetText(this, text, false);
  return text;
}

std::string TField::DisplayText() {
  std::string text = GetText(true);
  if (OnGetText) OnGetText(this, text, true);
  return text;
}

// A handler takes the place of ApplyText, so with OnSetText assigned nothing is stored unless the
// handler does it.
void TField::SetText(const std::string& Value) {
  if (OnSetText)
    OnSetText(this, Value);
  else
    ApplyText(Value);
}

void TField::HiliteControls(Integer Mode) {
  if (FDataSet && FDataSet->Active()) {
    // Set before the event, so that receivers, which get this field as the event's data, can
    // already read the mode.
    FHiliteMode = Mode;
    FDataSet->DataEvent(deHiliteControls, reinterpret_cast<intptr_t>(this));
  }
}

void TField::FocusControl() {
  if (FDataSet && FDataSet->Active()) FDataSet->DataEvent(deFocusControl, reinterpret_cast<intptr_t>(this));
}

// Created on first use and owned by the field, whose destructor deletes it.
TLookupList* TField::LookupList() {
  if (!FLookupList) FLookupList = new TLookupList();
  return FLookupList;
}

void TField::SetLookupDataSet(TDataSet* Value) {
  if (Value == FLookupDataSet) return;
  CheckInactive();
  // A field cannot look up in its own dataset: RefreshLookupList would move the very cursor whose
  // record is being calculated.
  if (Value && Value == FDataSet) DatabaseError(SCircularDataLink, this);
  if (FLookupDataSet) FLookupDataSet->RemoveFreeNotification(this);
  FLookupDataSet = Value;
  if (Value) Value->FreeNotification(this);
}

// Refills the cache by scanning the whole lookup dataset, which is opened if need be and left
// open. Without a lookup dataset the old list stays as it is.
void TField::RefreshLookupList() {
  if (!FLookupDataSet) return;
  TDataSet* ds = FLookupDataSet;
  ds->Open();
  std::vector<TField*> keys = ds->GetFieldList(FLookupKeyFields);
  (void)keys;
  // Called for its error alone: an unknown result field raises here, before the old list is
  // cleared.
  ds->FieldByName(FLookupResultField);
  TBookmark mark = ds->Bookmark();
  // Keeps attached controls from following the scan; EnableControls has to match it on the error
  // path as well.
  ds->DisableControls();
  try {
    LookupList()->Clear();
    ds->First();
    while (!ds->Eof()) {
      LookupList()->Add(ds->FieldValues(FLookupKeyFields), ds->FieldValues(FLookupResultField));
      ds->Next();
    }
    if (!mark.empty() && ds->BookmarkValid(mark)) ds->GotoBookmark(mark);
  } catch (...) {
    ds->EnableControls();
    throw;
  }
  ds->EnableControls();
}

// Requires a dataset. With the cache on, the lookup dataset is not touched, and the list must have
// been filled by RefreshLookupList beforehand, as an empty one yields Null. With neither a cache
// nor an active lookup dataset, the field is cleared.
void TField::CalcLookupValue() {
  Variant value = Null();
  if (FLookupCache) {
    value = LookupList()->ValueOfKey(FDataSet->FieldValues(FKeyFields));
  } else if (FLookupDataSet && FLookupDataSet->Active()) {
    value = FLookupDataSet->Lookup(FLookupKeyFields, FDataSet->FieldValues(FKeyFields), FLookupResultField);
  }
  SetAsVariant(value);
}

// ---- TFields ----------------------------------------------------------------------

TFields::~TFields() { Clear(); }

TField* TFields::Fields(Integer Index) const {
  if (Index < 0 || Index >= Count()) DatabaseError(SFieldIndexError, FDataSet);
  return FList[static_cast<size_t>(Index)];
}

Integer TFields::IndexOf(const TField* Field) const {
  auto it = std::find(FList.begin(), FList.end(), Field);
  return it == FList.end() ? -1 : static_cast<Integer>(it - FList.begin());
}

namespace {

// Whether two names of one length may be the same text, case aside: not
// when their first characters are ASCII and differ even with the case bit
// set in both (the case-blind compare lowers ASCII letters only).
bool MaySameName(const std::string& A, const std::string& B) {
  // Testing A is enough, because FindField passes only names of equal length.
  if (A.empty()) return true;
  const auto a = static_cast<unsigned char>(A[0]);
  const auto b = static_cast<unsigned char>(B[0]);
  // 'N' (0x4E) and 'n' (0x6E) both become 0x6E and pass. Pairs such as '[' and '{' pass too, which
  // costs only the full compare that follows.
  if (a < 0x80 && b < 0x80 && (a | 0x20) != (b | 0x20)) return false;
  return true;
}

}  // namespace

// Returns the first match or null. The byte compare comes first, so AnsiSameText runs only for
// names whose bytes differ.
TField* TFields::FindField(const std::string& FieldName) const {
  // Names of another length never match; the same bytes always do.
  for (TField* f : FList) {
    const std::string& name = f->FFieldName;
    if (name.size() != FieldName.size() || !MaySameName(name, FieldName)) continue;
    if (std::memcmp(name.data(), FieldName.data(), name.size()) == 0 || AnsiSameText(name, FieldName)) return f;
  }
  return nullptr;
}

TField* TFields::FieldByName(const std::string& FieldName) const {
  TField* f = FindField(FieldName);
  if (!f) DatabaseErrorFmt(SFieldNotFound, FieldName, FDataSet);
  return f;
}

// Gives null for an unknown number, where FieldByName raises.
TField* TFields::FieldByNumber(Integer FieldNo) const {
  for (TField* f : FList)
    if (f->FFieldNo == FieldNo) return f;
  return nullptr;
}

void TFields::GetFieldNames(TStrings* List) const {
  List->BeginUpdate();
  try {
    List->Clear();
    for (TField* f : FList) List->Add(f->FFieldName);
  } catch (...) {
    List->EndUpdate();
    throw;
  }
  List->EndUpdate();
}

// Names must be unique within one list only, so fields under different parents may share a name.
void TFields::CheckFieldName(const std::string& FieldName) const {
  if (FieldName.empty()) DatabaseError(SFieldNameMissing, FDataSet);
  if (FindField(FieldName)) DatabaseErrorFmt(SDuplicateFieldName, FieldName, FDataSet);
}

void TFields::Clear() {
  while (!FList.empty()) {
    TField* f = FList.back();
    FList.pop_back();
    // Both owner pointers are cleared before the delete; otherwise the field's destructor would
    // close the dataset and call back into a list that is being emptied.
    f->FDataSet = nullptr;
    f->FParentField = nullptr;
    delete f;
  }
  Changed();
}

void TFields::Add(TField* Field) {
  FList.push_back(Field);
  Changed();
}

// A field that is not in the list is ignored, and no change is announced.
void TFields::Remove(TField* Field) {
  auto it = std::find(FList.begin(), FList.end(), Field);
  if (it == FList.end()) return;
  FList.erase(it);
  Changed();
}

// NewIndex is the final position, counted after the removal: in A, B, C, D, Move(0, 2) gives B, C,
// A, D. Neither index is checked here; SetIndex clamps its value first.
void TFields::Move(Integer CurIndex, Integer NewIndex) {
  TField* f = FList[static_cast<size_t>(CurIndex)];
  FList.erase(FList.begin() + CurIndex);
  FList.insert(FList.begin() + NewIndex, f);
  Changed();
}

// The dataset is told of the change even while it is being destroyed, but the event is then held
// back.
void TFields::Changed() {
  if (!FDataSet) return;
  FDataSet->FieldListChanged();
  if (!FDataSet->ComponentState().Contains(csDestroying)) FDataSet->DataEvent(deFieldListChange, 0);
}

// ---- TLookupList ---------------------------------------------------------------------

Variant TLookupList::ValueOfKey(const Variant& AKey) const {
  // A Null or unassigned key matches nothing, even if the list holds such a key.
  if (VarIsNull(AKey) || VarIsEmpty(AKey)) return Null();
  for (const auto& [key, value] : FList) {
    try {
      // Entries are tried in the order they were added, so with duplicate keys the first one wins.
      if (VarCompare(AKey, key, opCmpEq)) return value;
    } catch (const EVariantError&) {
      // a key that cannot be compared with AKey does not match
    }
  }
  return Null();
}
