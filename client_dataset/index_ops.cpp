// Orders, indexes, key search, ranges and clones of a client dataset.
#include <cstring>

#include "client_dataset/field_mapping.h"
#include "client_dataset/index_state.h"
#include "packet_engine/engine_registration.h"
#include "platform/db_consts.h"
#include "platform/string_list.h"
#include "platform/strfunc.h"

namespace {

constexpr int32_t kSearchEqual = 0;
constexpr int32_t kSearchGreater = 1;
constexpr int32_t kSearchGreaterOrEqual = 2;
constexpr char SNoIndexOrder[] = "Cannot perform this operation without an index";

struct TOrderField {
  std::string Name;
  bool Descending = false;
};

// "A;B DESC;C:D": the fields with their directions.
std::vector<TOrderField> ParseOrder(const std::string& Text) {
  std::vector<TOrderField> out;
  size_t pos = 0;
  while (pos <= Text.size()) {
    size_t end = Text.find(';', pos);
    if (end == std::string::npos) end = Text.size();
    std::string item = Trim(std::string_view(Text).substr(pos, end - pos));
    pos = end + 1;
    if (item.empty()) continue;
    TOrderField f;
    const size_t colon = item.rfind(':');
    if (colon != std::string::npos && colon + 2 == item.size() &&
        (item[colon + 1] == 'D' || item[colon + 1] == 'd' || item[colon + 1] == 'A' || item[colon + 1] == 'a')) {
      f.Descending = item[colon + 1] == 'D' || item[colon + 1] == 'd';
      item = Trim(std::string_view(item).substr(0, colon));
    } else if (item.size() > 5 && SameText(std::string_view(item).substr(item.size() - 5), " DESC")) {
      f.Descending = true;
      item = Trim(std::string_view(item).substr(0, item.size() - 5));
    } else if (item.size() > 4 && SameText(std::string_view(item).substr(item.size() - 4), " ASC")) {
      item = Trim(std::string_view(item).substr(0, item.size() - 4));
    }
    f.Name = item;
    out.push_back(f);
  }
  return out;
}

bool InList(const std::string& List, const std::string& Name) {
  for (const TOrderField& f : ParseOrder(List))
    if (AnsiSameText(f.Name, Name)) return true;
  return false;
}

}  // namespace

uint32_t TClientDataSet::EngineFieldNo(const std::string& Name) {
  if (FDSBase) {
    DSFLDDescList descs;
    Check(FDSBase->GetFieldDescs(descs));
    for (const DSFLDDesc& d : descs)
      if (!(d.Attributes & fldAttrLinkField) && AnsiSameText(DescName(d.Name), Name)) return d.FieldID;
  }
  DatabaseErrorFmt(SFieldNotFound, Name, this);
}

const std::string& TClientDataSet::IndexFieldNames() const { return FIndexState->FieldNames; }
const std::string& TClientDataSet::IndexName() const { return FIndexState->IndexName; }

void TClientDataSet::KeepPositionWhile(const std::function<void()>& Change) {
  if (!Active()) return Change();
  CheckBrowseMode();
  TBookmark bookmark = IsEmpty() ? TBookmark() : Bookmark();
  Change();
  CursorPosChanged();
  if (!bookmark.empty() && FDSCursor->MoveToBookMark(reinterpret_cast<const uint8_t*>(bookmark.data())) == 0)
    Resync({rmCenter});
  else
    First();
}

void TClientDataSet::SetOrder(const std::string& FieldNames, const std::string& IndexName) {
  KeepPositionWhile([&] {
    TClientIndexState& st = *FIndexState;
    const std::string oldFields = st.FieldNames, oldName = st.IndexName;
    st.FieldNames = FieldNames;
    st.IndexName = IndexName;
    if (!Active()) return;
    try {
      ApplyIndexState();
    } catch (...) {
      // An order that cannot be had leaves the one before.
      st.FieldNames = oldFields;
      st.IndexName = oldName;
      ApplyIndexState();
      throw;
    }
  });
}

void TClientDataSet::SetIndexFieldNames(const std::string& Value) { SetOrder(Value, ""); }

void TClientDataSet::SetIndexName(const std::string& Value) { SetOrder("", Value); }

void TClientDataSet::ApplyIndexState() {
  if (!FDSCursor) return;
  TClientIndexState& st = *FIndexState;
  st.OrderFields.clear();
  if (FStatusFilter.Contains(usDeleted)) {
    // Deleted records are only seen in the order of the changes.
    Check(FDSCursor->UseIndexOrder(std::string(kChangeIndex).c_str()));
  } else if (!st.IndexName.empty()) {
    DSIDXDescList indexes;
    Check(FDSBase->GetIndexDescs(indexes));
    const int at = FindIndex(indexes, st.IndexName);
    if (at < 0) DatabaseErrorFmt(SIndexNotFound, st.IndexName, this);
    Check(FDSCursor->UseIndexOrder(indexes[static_cast<size_t>(at)].Name));
    for (int32_t i = 0; i < indexes[static_cast<size_t>(at)].KeyCount; ++i)
      st.OrderFields.push_back(static_cast<uint32_t>(indexes[static_cast<size_t>(at)].KeyFields[i]));
  } else if (!st.FieldNames.empty()) {
    std::vector<TOrderField> order = ParseOrder(st.FieldNames);
    std::vector<uint32_t> desc;
    for (const TOrderField& f : order) {
      st.OrderFields.push_back(EngineFieldNo(f.Name));
      desc.push_back(f.Descending ? 1 : 0);
    }
    Check(FDSCursor->SortOnFields(static_cast<uint32_t>(st.OrderFields.size()), st.OrderFields.data(), desc.data(),
                                  nullptr));
  } else {
    Check(FDSCursor->UseIndexOrder(std::string(kDefaultOrderIndex).c_str()));
  }
  if (st.RangeActive && st.KeySet[TClientIndexState::kiRangeStart] && st.KeySet[TClientIndexState::kiRangeEnd] &&
      !st.OrderFields.empty()) {
    const Integer count = st.KeyFields[TClientIndexState::kiRangeStart];
    Check(FDSCursor->SetRange(count > 0 ? static_cast<uint32_t>(count) : static_cast<uint32_t>(st.OrderFields.size()),
                              st.Keys[TClientIndexState::kiRangeStart], !st.Exclusive[TClientIndexState::kiRangeStart],
                              st.Keys[TClientIndexState::kiRangeEnd], !st.Exclusive[TClientIndexState::kiRangeEnd]));
  } else {
    st.RangeActive = false;
  }
}

void TClientDataSet::ReadIndexDefs() {
  if (!FDSBase) return;
  DSIDXDescList indexes;
  Check(FDSBase->GetIndexDescs(indexes));
  DSFLDDescList descs;
  Check(FDSBase->GetFieldDescs(descs));
  auto nameOf = [&](int32_t no) -> std::string {
    for (const DSFLDDesc& d : descs)
      if (d.FieldID == no) return std::string(DescName(d.Name));
    return std::string();
  };
  FIndexDefs->Clear();
  for (const DSIDXDesc& x : indexes) {
    if (IsBuiltInIndexName(DescName(x.Name))) continue;
    std::string fields, descFields, caseFields;
    for (int32_t i = 0; i < x.KeyCount; ++i) {
      const std::string name = nameOf(x.KeyFields[i]);
      if (name.empty()) continue;  // the link field of a nested table
      fields += (fields.empty() ? "" : ";") + name;
      if (x.Descending[i]) descFields += (descFields.empty() ? "" : ";") + name;
      if (x.CaseInsensitive[i]) caseFields += (caseFields.empty() ? "" : ";") + name;
    }
    TIndexOptions options;
    if (x.Unique) options.Include(ixUnique);
    TIndexDef* def = FIndexDefs->Add(std::string(DescName(x.Name)), fields, options);
    def->SetDescFields(descFields);
    def->SetCaseInsFields(caseFields);
  }
}

void TClientDataSet::AddIndex(const std::string& Name, const std::string& Fields, TIndexOptions Options,
                              const std::string& DescFields, const std::string& CaseInsFields,
                              Integer GroupingLevel) {
  if (!FDSBase) {
    // Before the table exists the index waits in IndexDefs for CreateDataSet.
    TIndexDef* def = FIndexDefs->Add(Name, Fields, Options);
    def->SetDescFields(DescFields);
    def->SetCaseInsFields(CaseInsFields);
    def->SetGroupingLevel(GroupingLevel);
    return;
  }
  std::vector<TOrderField> order = ParseOrder(Fields);
  if (order.empty() || order.size() > static_cast<size_t>(kMaxKeyFields)) DatabaseError(SInvalidFieldSize, this);
  DSIDXDesc desc{};
  SetDescName(desc.Name, Name);
  desc.KeyCount = static_cast<int32_t>(order.size());
  desc.Unique = Options.Contains(ixUnique) || Options.Contains(ixPrimary) ? -1 : 0;
  for (size_t i = 0; i < order.size(); ++i) {
    desc.KeyFields[i] = static_cast<int32_t>(EngineFieldNo(order[i].Name));
    desc.Descending[i] = Options.Contains(ixDescending) || order[i].Descending || InList(DescFields, order[i].Name) ? -1 : 0;
    desc.CaseInsensitive[i] = Options.Contains(ixCaseInsensitive) || InList(CaseInsFields, order[i].Name) ? -1 : 0;
  }
  Check(FDSBase->CreateIndex(&desc));
  if (Active()) ReadIndexDefs();
}

void TClientDataSet::DeleteIndex(const std::string& Name) {
  if (!FDSBase) {
    if (TIndexDef* def = FIndexDefs->Find(Name)) delete def;
    return;
  }
  if (AnsiSameText(FIndexState->IndexName, Name)) SetIndexName("");
  Check(FDSBase->RemoveIndex(Name.c_str()));
  ReadIndexDefs();
}

void TClientDataSet::GetIndexNames(TStrings* List) {
  List->Clear();
  FIndexDefs->GetItemNames(List);
}

Integer TClientDataSet::IndexFieldCount() { return static_cast<Integer>(FIndexState->OrderFields.size()); }

TField* TClientDataSet::IndexFields(Integer Index) {
  if (Index < 0 || Index >= IndexFieldCount()) DatabaseError(SFieldIndexError, this);
  const uint32_t no = FIndexState->OrderFields[static_cast<size_t>(Index)];
  for (TField* f : FieldList())
    if (f->FieldNo() == static_cast<Integer>(no) && f->FieldKind() == fkData) return f;
  return nullptr;
}

// ---- keys -------------------------------------------------------------------------------

TRecordBuffer TClientDataSet::KeyBuffer() { return FIndexState->Keys[FIndexState->Current]; }

void TClientDataSet::FreeKeyBuffers() {
  TClientIndexState& st = *FIndexState;
  for (int i = 0; i < TClientIndexState::kiCount; ++i) {
    if (st.Keys[i]) TDataSet::FreeRecordBuffer(st.Keys[i]);
    st.Keys[i] = nullptr;
    st.KeySet[i] = false;
  }
  st.RangeActive = false;
}

void TClientDataSet::BeginKeyEdit(int Key, bool Clear) {
  CheckBrowseMode();
  TClientIndexState& st = *FIndexState;
  if (!st.Keys[Key]) {
    st.Keys[Key] = TDataSet::AllocRecordBuffer();
    Clear = true;
  }
  if (Clear) {
    Check(FDSCursor->InitRecord(st.Keys[Key]));
    st.KeyFields[Key] = 0;
    st.Exclusive[Key] = false;
  }
  st.Current = Key;
  st.KeySet[Key] = true;
  SetState(dsSetKey);
  SetModified(false);
  DataEvent(deDataSetChange, 0);
}

void TClientDataSet::EndKeyEdit() {
  if (State() == dsSetKey) {
    DataEvent(deUpdateRecord, 0);
    SetState(dsBrowse);
  }
}

void TClientDataSet::SetKey() { BeginKeyEdit(TClientIndexState::kiLookup, true); }
void TClientDataSet::EditKey() { BeginKeyEdit(TClientIndexState::kiLookup, false); }
void TClientDataSet::SetRangeStart() { BeginKeyEdit(TClientIndexState::kiRangeStart, true); }
void TClientDataSet::SetRangeEnd() { BeginKeyEdit(TClientIndexState::kiRangeEnd, true); }
void TClientDataSet::EditRangeStart() { BeginKeyEdit(TClientIndexState::kiRangeStart, false); }
void TClientDataSet::EditRangeEnd() { BeginKeyEdit(TClientIndexState::kiRangeEnd, false); }

Integer TClientDataSet::KeyFieldCount() const { return FIndexState->KeyFields[FIndexState->Current]; }
void TClientDataSet::SetKeyFieldCount(Integer Value) { FIndexState->KeyFields[FIndexState->Current] = Value; }
bool TClientDataSet::KeyExclusive() const { return FIndexState->Exclusive[FIndexState->Current]; }
void TClientDataSet::SetKeyExclusive(bool Value) { FIndexState->Exclusive[FIndexState->Current] = Value; }

bool TClientDataSet::GotoKeyWith(int32_t Condition) {
  CheckActive();
  EndKeyEdit();
  CheckBrowseMode();
  TClientIndexState& st = *FIndexState;
  if (st.OrderFields.empty()) DatabaseError(SNoIndexOrder, this);
  if (!st.KeySet[TClientIndexState::kiLookup]) return false;
  const Integer count = st.KeyFields[TClientIndexState::kiLookup];
  const uint32_t fields = count > 0 && static_cast<size_t>(count) <= st.OrderFields.size()
                              ? static_cast<uint32_t>(count)
                              : static_cast<uint32_t>(st.OrderFields.size());
  if (Condition == kSearchGreaterOrEqual && st.Exclusive[TClientIndexState::kiLookup]) Condition = kSearchGreater;
  UpdateCursorPos();
  DoBeforeScroll();
  const DSResult r = FDSCursor->MoveToKey(Condition, fields, 0, st.Keys[TClientIndexState::kiLookup]);
  if (r == 0) {
    CursorPosChanged();
    Resync({rmCenter});
    DoAfterScroll();
    return true;
  }
  if (r != errRecordNotFound && r != errEOF) Check(r);
  if (Condition != kSearchEqual) {
    // Past every key: the nearest is the end.
    Last();
    return false;
  }
  CursorPosChanged();
  return false;
}

bool TClientDataSet::GotoKey() { return GotoKeyWith(kSearchEqual); }
void TClientDataSet::GotoNearest() { GotoKeyWith(kSearchGreaterOrEqual); }

void TClientDataSet::SetKeyValues(const std::vector<Variant>& Values) {
  try {
    for (size_t i = 0; i < Values.size() && i < FIndexState->OrderFields.size(); ++i)
      if (TField* f = IndexFields(static_cast<Integer>(i))) f->SetAsVariant(Values[i]);
    SetKeyFieldCount(static_cast<Integer>(Values.size()));
  } catch (...) {
    EndKeyEdit();
    throw;
  }
}

bool TClientDataSet::FindKey(const std::vector<Variant>& KeyValues) {
  SetKey();
  SetKeyValues(KeyValues);
  return GotoKey();
}

void TClientDataSet::FindNearest(const std::vector<Variant>& KeyValues) {
  SetKey();
  SetKeyValues(KeyValues);
  GotoNearest();
}

// ---- ranges -------------------------------------------------------------------------------

void TClientDataSet::ApplyRange() {
  CheckActive();
  EndKeyEdit();
  CheckBrowseMode();
  TClientIndexState& st = *FIndexState;
  if (st.OrderFields.empty()) DatabaseError(SNoIndexOrder, this);
  if (!st.KeySet[TClientIndexState::kiRangeStart] || !st.KeySet[TClientIndexState::kiRangeEnd]) return;
  st.RangeActive = true;
  ApplyIndexState();
  First();
}

void TClientDataSet::CancelRange() {
  CheckBrowseMode();
  TClientIndexState& st = *FIndexState;
  if (!st.RangeActive) return;
  st.RangeActive = false;
  if (FDSCursor) Check(FDSCursor->DropRange());
  if (Active()) First();
}

void TClientDataSet::SetRange(const std::vector<Variant>& StartValues, const std::vector<Variant>& EndValues) {
  SetRangeStart();
  SetKeyValues(StartValues);
  SetRangeEnd();
  SetKeyValues(EndValues);
  ApplyRange();
}

// ---- clones -------------------------------------------------------------------------------

void TClientDataSet::CloneCursor(TClientDataSet* Source, bool Reset, bool KeepSettings) {
  if (!Source || !Source->FDSBase || !Source->Active()) DatabaseError(SDataSetClosed, Source ? Source : this);
  Close();
  FDSBase = Source->FDSBase;
  FIndexState->CloneSource = Source;
  FIndexState->CloneReset = Reset;
  if (!KeepSettings) {
    if (Reset) {
      FIndexState->FieldNames.clear();
      FIndexState->IndexName.clear();
      SetFilter("");
      SetFiltered(false);
    } else {
      FIndexState->FieldNames = Source->FIndexState->FieldNames;
      FIndexState->IndexName = Source->FIndexState->IndexName;
      SetFilter(Source->Filter());
      SetFilterOptions(Source->FilterOptions());
      SetFiltered(Source->Filtered());
    }
    FReadOnly = Source->FReadOnly;
  }
  try {
    Open();
  } catch (...) {
    FIndexState->CloneSource = nullptr;
    FDSBase.reset();
    throw;
  }
  FIndexState->CloneSource = nullptr;
}
