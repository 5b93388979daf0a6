// Orders, indexes, key search, ranges and clones of a client dataset.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "client_dataset/field_mapping.h"
#include "client_dataset/index_state.h"
#include "foundation/field_helpers.h"
#include "packet_engine/type_words.h"
#include "packet_engine/engine_registration.h"
#include "platform/db/db_consts.h"
#include "platform/string_list.h"
#include "platform/strfunc.h"
#include "platform/variant.h"

namespace {

// Keeps a client dataset's record order and the work that depends on it: index definitions, key
// searches, ranges and clones. The shared TClientIndexState holds the chosen order by field names
// or by index name, and ApplyIndexState turns it into an engine order plus OrderFields, the list
// of engine field numbers that key searches and ranges rely on. Keys are edited in one of three
// record buffers picked by Current, so a search or range first begins a key edit, then fills
// fields, then moves the cursor or applies the range. Locate borrows the same order for a direct
// key lookup when the request is simple enough, and otherwise uses the general search.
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
  // The bound includes Text.size(), so an empty text makes one pass, yields an empty item and
  // returns no fields. After the last item pos is size + 1, which ends the loop.
  while (pos <= Text.size()) {
    size_t end = Text.find(';', pos);
    if (end == std::string::npos) end = Text.size();
    std::string item = Trim(std::string_view(Text).substr(pos, end - pos));
    pos = end + 1;
    if (item.empty()) continue;
    TOrderField f;
    // Only a colon directly before a final A or D is a direction. "C:D" gives C descending, while
    // a colon anywhere else stays part of the field name.
    const size_t colon = item.rfind(':');
    if (colon != std::string::npos && colon + 2 == item.size() &&
        (item[colon + 1] == 'D' || item[colon + 1] == 'd' || item[colon + 1] == 'A' || item[colon + 1] == 'a')) {
      f.Descending = item[colon + 1] == 'D' || item[colon + 1] == 'd';
      item = Trim(std::string_view(item).substr(0, colon));
    } else if (item.size() > 5 && SameText(std::string_view(item).substr(item.size() - 5), " DESC")) {
      // The compared suffix includes its leading blank, so "B DESC" gives B descending, but a
      // field named just "DESC" is kept as a name.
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

// Orders by field names whose fields compare in a mode of their own (sort
// hints) live as table indexes under names that start with this character;
// they never show among the dataset's indexes.
constexpr char kHintedOrderMark = '~';

// The built-in indexes, the unnamed one a sort on fields leaves in the table
// and the hinted orders are no index definitions of the dataset.
bool IsOwnIndexName(std::string_view Name) {
  return !Name.empty() && Name[0] != kHintedOrderMark && !IsBuiltInIndexName(Name);
}

// The list goes through ParseOrder, so blanks and direction marks around its names don't hinder
// the match. An empty list matches nothing.
bool InList(const std::string& List, const std::string& Name) {
  for (const TOrderField& f : ParseOrder(List))
    if (AnsiSameText(f.Name, Name)) return true;
  return false;
}

}  // namespace

// Returns 0 for a field that is not found. ApplyIndexState takes 0 as a plain comparison that a
// sort on fields can do.
int32_t TClientDataSet::CompareModeOf(const std::string& FieldName) {
  TField* field = FindField(FieldName);
  return field ? static_cast<int32_t>(SortHintValue(field->SortHint(), field->Size())) : 0;
}

// Looks the number up in the table's own descriptors on each call and raises when there is no
// table or no such field, so callers never get a placeholder number. Link fields are passed over
// even when their name matches.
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

// Runs a change of order and then returns to the record that was current. The bookmark has to be
// taken before Change, while the old order still stands. If the record can't be reached
// afterwards, or the dataset was empty, the first record becomes current. An exception from Change
// skips the repositioning.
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
    // A closed dataset only stores the names; nothing is checked against the table here.
    if (!Active()) return;
    try {
      ApplyIndexState();
    } catch (...) {
      // An order that cannot be had leaves the one before.
      st.FieldNames = oldFields;
      st.IndexName = oldName;
      // The failed attempt may have left OrderFields cleared or half filled and the cursor on
      // another order, so restoring the names is not enough: the old order is applied again before
      // the error goes on.
      ApplyIndexState();
      throw;
    }
  });
}

// Order by fields and order by index exclude each other: setting one clears the other, even when
// the new value is empty.
void TClientDataSet::SetIndexFieldNames(const std::string& Value) { SetOrder(Value, ""); }

void TClientDataSet::SetIndexName(const std::string& Value) { SetOrder("", Value); }

void TClientDataSet::ApplyIndexState() {
  if (!FDSCursor) return;
  TClientIndexState& st = *FIndexState;
  // Cleared before any branch, so branches that fill nothing leave no key fields. Under the change
  // order and the default order, key searches therefore raise and an active range is switched off
  // below.
  st.OrderFields.clear();
  st.FirstCaseInsensitive = false;
  if (FStatusFilter.Contains(usDeleted)) {
    // Deleted records are only seen in the order of the changes.
    Check(FDSCursor->UseIndexOrder(std::string(kChangeIndex).c_str()));
  } else if (!st.IndexName.empty()) {
    DSIDXDescList indexes;
    Check(FDSBase->GetIndexDescs(indexes));
    const int at = FindIndex(indexes, st.IndexName);
    if (at < 0) DatabaseErrorFmt(SIndexNotFound, st.IndexName, this);
    Check(FDSCursor->UseIndexOrder(indexes[static_cast<size_t>(at)].Name));
    const DSIDXDesc& index = indexes[static_cast<size_t>(at)];
    // The engine's key field numbers are taken in index order; IndexFields, GotoKeyWith and the
    // range all count from the front of this list.
    for (int32_t i = 0; i < index.KeyCount; ++i) st.OrderFields.push_back(static_cast<uint32_t>(index.KeyFields[i]));
    // KeyForOrder reads this flag and declines its direct lookup, because Locate without options
    // must tell upper from lower case. Only a named index can set it.
    st.FirstCaseInsensitive = index.KeyCount > 0 && index.CaseInsensitive[0] != 0;
  } else if (!st.FieldNames.empty()) {
    std::vector<TOrderField> order = ParseOrder(st.FieldNames);
    std::vector<uint32_t> desc;
    std::vector<int32_t> modes;
    for (const TOrderField& f : order) {
      st.OrderFields.push_back(EngineFieldNo(f.Name));
      desc.push_back(f.Descending ? 1 : 0);
      modes.push_back(CompareModeOf(f.Name));
    }
    if (std::all_of(modes.begin(), modes.end(), [](int32_t m) { return m == 0; })) {
      Check(FDSCursor->SortOnFields(static_cast<uint32_t>(st.OrderFields.size()), st.OrderFields.data(), desc.data(),
                                    nullptr));
    } else {
      // A sort on fields carries no compare modes: the order becomes a table
      // index of its own, one per distinct order, kept with the table.
      if (order.size() > static_cast<size_t>(kMaxKeyFields)) DatabaseError(SInvalidFieldSize, this);
      DSIDXDesc index{};
      std::string key;
      index.KeyCount = static_cast<int32_t>(order.size());
      for (size_t i = 0; i < order.size(); ++i) {
        index.KeyFields[i] = static_cast<int32_t>(st.OrderFields[i]);
        index.Descending[i] = desc[i] ? -1 : 0;
        index.CompareModes[i] = modes[i];
        // The key spells out number, direction and mode of each field. Field 3 descending in mode
        // 1, then field 5 ascending in mode 0, gives "3d1;5a0;". Any part that differs makes
        // another key.
        key += std::to_string(st.OrderFields[i]) + (desc[i] ? "d" : "a") + std::to_string(modes[i]) + ";";
      }
      char name[32];
      // The name is the mark plus the key's hash padded to 16 hex digits, which fits the 32-byte
      // buffer with its terminator. Asking for the same order again yields the same name, so the
      // index found in the table is reused.
      std::snprintf(name, sizeof name, "%c%016zx", kHintedOrderMark, std::hash<std::string>()(key));
      SetDescName(index.Name, name);
      DSIDXDescList indexes;
      Check(FDSBase->GetIndexDescs(indexes));
      if (FindIndex(indexes, name) < 0) Check(FDSBase->CreateIndex(&index));
      Check(FDSCursor->UseIndexOrder(name));
    }
  } else {
    Check(FDSCursor->UseIndexOrder(std::string(kDefaultOrderIndex).c_str()));
  }
  // Each change of order comes through here, so an active range is put on the new order as well.
  // It needs both end keys and at least one key field; otherwise the flag is dropped so that it
  // doesn't claim a range that isn't there.
  if (st.RangeActive && st.KeySet[TClientIndexState::kiRangeStart] && st.KeySet[TClientIndexState::kiRangeEnd] &&
      !st.OrderFields.empty()) {
    // The start key decides how many fields the range compares. With the order A;B and a count of
    // 1 only A is compared; a count of 0 means both.
    const Integer count = st.KeyFields[TClientIndexState::kiRangeStart];
    Check(FDSCursor->SetRange(count > 0 ? static_cast<uint32_t>(count) : static_cast<uint32_t>(st.OrderFields.size()),
                              st.Keys[TClientIndexState::kiRangeStart], !st.Exclusive[TClientIndexState::kiRangeStart],
                              st.Keys[TClientIndexState::kiRangeEnd], !st.Exclusive[TClientIndexState::kiRangeEnd]));
  } else {
    st.RangeActive = false;
  }
}

// Rebuilds IndexDefs from the table, dropping what the list held. Built-in indexes, the unnamed
// one and hinted orders are left out, so they don't appear in GetIndexNames.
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
    if (!IsOwnIndexName(DescName(x.Name))) continue;
    std::string fields, descFields, caseFields;
    for (int32_t i = 0; i < x.KeyCount; ++i) {
      const std::string name = nameOf(x.KeyFields[i]);
      if (name.empty()) continue;  // the link field of a nested table
      fields += (fields.empty() ? "" : ";") + name;
      if (x.Descending[i]) descFields += (descFields.empty() ? "" : ";") + name;
      if (x.CaseInsensitive[i]) caseFields += (caseFields.empty() ? "" : ";") + name;
    }
    // Only uniqueness comes back as an option. Direction and case are recorded per field, so an
    // index added with ixDescending on A;B reads back with DescFields "A;B".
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
  // Rejects an empty field list as well as one longer than the descriptor's fixed arrays, before
  // anything is written to them.
  if (order.empty() || order.size() > static_cast<size_t>(kMaxKeyFields)) DatabaseError(SInvalidFieldSize, this);
  DSIDXDesc desc{};
  SetDescName(desc.Name, Name);
  desc.KeyCount = static_cast<int32_t>(order.size());
  // A primary index is also created as unique. The engine flags use -1 for true and 0 for false.
  desc.Unique = Options.Contains(ixUnique) || Options.Contains(ixPrimary) ? -1 : 0;
  for (size_t i = 0; i < order.size(); ++i) {
    desc.KeyFields[i] = static_cast<int32_t>(EngineFieldNo(order[i].Name));
    // Three sources can make a field descending: the option for the whole index, a direction
    // written in Fields, or a mention in DescFields. None of them can turn a field back to
    // ascending.
    desc.Descending[i] = Options.Contains(ixDescending) || order[i].Descending || InList(DescFields, order[i].Name) ? -1 : 0;
    desc.CaseInsensitive[i] = Options.Contains(ixCaseInsensitive) || InList(CaseInsFields, order[i].Name) ? -1 : 0;
    desc.CompareModes[i] = CompareModeOf(order[i].Name);
  }
  Check(FDSBase->CreateIndex(&desc));
  if (Active()) ReadIndexDefs();
}

void TClientDataSet::DeleteIndex(const std::string& Name) {
  if (!FDSBase) {
    if (TIndexDef* def = FIndexDefs->Find(Name)) delete def;
    return;
  }
  // If the dataset is ordered by this index, the order is given up first, so the cursor has left
  // the index before the table removes it.
  if (AnsiSameText(FIndexState->IndexName, Name)) SetIndexName("");
  Check(FDSBase->RemoveIndex(Name.c_str()));
  ReadIndexDefs();
}

void TClientDataSet::GetIndexNames(TStrings* List) {
  List->Clear();
  FIndexDefs->GetItemNames(List);
}

Integer TClientDataSet::IndexFieldCount() { return static_cast<Integer>(FIndexState->OrderFields.size()); }

// An index outside the current order raises, but a key field without a matching data field object
// gives null. Callers must test for that, as SetKeyValues does.
TField* TClientDataSet::IndexFields(Integer Index) {
  if (Index < 0 || Index >= IndexFieldCount()) DatabaseError(SFieldIndexError, this);
  const uint32_t no = FIndexState->OrderFields[static_cast<size_t>(Index)];
  for (TField* f : FieldList())
    if (f->FieldNo() == static_cast<Integer>(no) && f->FieldKind() == fkData) return f;
  return nullptr;
}

// ---- keys -------------------------------------------------------------------------------

TRecordBuffer TClientDataSet::KeyBuffer() { return FIndexState->Keys[FIndexState->Current]; }

// The buffers are released through the base class's own FreeRecordBuffer, the counterpart of the
// AllocRecordBuffer call in BeginKeyEdit. Clearing the pointer makes the next key edit allocate
// and initialise a new one.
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
    // A new buffer holds no key yet, so it is initialised even when the caller, such as EditKey,
    // asked to keep the earlier values.
    Clear = true;
  }
  if (Clear) {
    Check(FDSCursor->InitRecord(st.Keys[Key]));
    st.KeyFields[Key] = 0;
    st.Exclusive[Key] = false;
  }
  // From here on KeyBuffer, the key field count and the exclusive flag refer to this key, until
  // another key edit begins. The key counts as set as soon as editing starts, not when it ends.
  st.Current = Key;
  st.KeySet[Key] = true;
  SetState(dsSetKey);
  SetModified(false);
  DataEvent(deDataSetChange, 0);
}

// Data controls get the chance to write pending input into the key while the state is still
// dsSetKey. In other states this does nothing, so callers needn't test first.
void TClientDataSet::EndKeyEdit() {
  if (State() == dsSetKey) {
    DataEvent(deUpdateRecord, 0);
    SetState(dsBrowse);
  }
}

// The Set variants start from an empty key, counting every field and inclusive; the Edit variants
// keep the values, count and exclusive flag of the last time.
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
  // A count outside the order falls back to the whole order. With three key fields, a count of 2
  // compares two, while 0 or 5 compares all three.
  const uint32_t fields = count > 0 && static_cast<size_t>(count) <= st.OrderFields.size()
                              ? static_cast<uint32_t>(count)
                              : static_cast<uint32_t>(st.OrderFields.size());
  // An exclusive key turns "at or after" into "after". GotoKey's search for equality is not
  // affected by the flag.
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
  // Not found and end of file are ordinary outcomes of a search; other failures are raised.
  if (r != errRecordNotFound && r != errEOF) Check(r);
  if (Condition != kSearchEqual) {
    // Past every key: the nearest is the end.
    Last();
    return false;
  }
  // The active record stays as it was, but the failed search may have moved the engine's cursor,
  // so its position is no longer taken as known.
  CursorPosChanged();
  return false;
}

bool TClientDataSet::GotoKey() { return GotoKeyWith(kSearchEqual); }
void TClientDataSet::GotoNearest() { GotoKeyWith(kSearchGreaterOrEqual); }

// Values go to the order's fields from the front, and those beyond the last key field are not
// written. The number of values becomes the key's field count, so FindKey with one value on the
// order A;B matches on A alone. On a failed assignment the key edit is ended, so the dataset isn't
// left in dsSetKey.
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

// ---- searches by the order ----------------------------------------------------------

bool TClientDataSet::KeyForOrder(const std::string& KeyFields, const Variant& KeyValues, TLocateOptions Options,
                                 std::vector<uint8_t>& Key) {
  const TClientIndexState& st = *FIndexState;
  // The lookup serves only a plain Locate on one field. Options, filters, a master dataset or a
  // case-insensitive first key field would need more than an exact key comparison, so returning
  // false here sends LocateRecord to the general search.
  if (!FDSCursor || FMasterDataSet || !Options.Empty() || Filtered() || StatusFilterActive() ||
      st.OrderFields.empty() || st.FirstCaseInsensitive || KeyFields.find(';') != std::string::npos)
    return false;
  const Variant key = VarDeref(KeyValues);
  if (VarIsArray(key) || VarIsNull(key) || VarIsEmpty(key)) return false;
  TField* field = FindField(Trim(KeyFields));
  const DSFLDDesc* d = field && field->FieldKind() == fkData ? DescOf(field) : nullptr;
  // The field must lead the order, since the key is searched by its first field only. An order of
  // A;B helps to locate by A but not by B.
  if (!d || static_cast<uint32_t>(d->FieldID) != st.OrderFields.front()) return false;
  uint8_t value[8] = {};
  const void* data = value;
  std::string text;
  const bool integer = VarIsOrdinal(key) && VarType(key) != varBoolean;
  auto fits = [&](int64_t lo, int64_t hi) {
    if (!integer) return false;
    // A value outside the field's range is refused before its bytes are copied, as cutting it down
    // would search for another number: 70000 in a 16-bit field would become 4464. A value of 300
    // is stored as the bytes 2C 01 followed by zeros, so one buffer serves each integer width.
    const int64_t v = key.AsInt64();
    if (v < lo || v > hi) return false;
    std::memcpy(value, &v, sizeof v);  // little-endian: the low bytes first
    return true;
  };
  switch (d->FieldType) {
    case fcInt16:
      if (!fits(INT16_MIN, INT16_MAX)) return false;
      break;
    case fcUInt16:
      if (!fits(0, UINT16_MAX)) return false;
      break;
    case fcInt32:
      if (!fits(INT32_MIN, INT32_MAX)) return false;
      break;
    case fcInt64:
      if (!fits(INT64_MIN, INT64_MAX)) return false;
      break;
    case fcString:
      if (!VarIsStr(key)) return false;
      text = VarToStr(key);
      // The text is handed over as a C string, so an embedded zero byte would end it early; a text
      // longer than the field's units is left to the general search too.
      if (text.size() > static_cast<size_t>(d->Units1) || text.find('\0') != std::string::npos) return false;
      data = text.c_str();
      break;
    default:
      return false;
  }
  // The key is a whole record buffer, because PutField places the value at the field's position
  // and LocateRecord later compares it there.
  Key.assign(static_cast<size_t>(FRecordSize), 0);
  Check(FDSCursor->InitRecord(Key.data()));
  Check(FDSCursor->PutField(Key.data(), static_cast<uint32_t>(d->FieldID), data));
  return true;
}

bool TClientDataSet::LocateRecord(const std::string& KeyFields, const Variant& KeyValues, TLocateOptions Options,
                                  bool SyncCursor) {
  CheckBrowseMode();
  std::vector<uint8_t> key;
  if (!KeyForOrder(KeyFields, KeyValues, Options, key))
    return TDataSet::LocateRecord(KeyFields, KeyValues, Options, SyncCursor);
  // The leftmost record of the key in the order is the first match, when
  // its value is the key itself (the order's text comparison is the
  // locale's, Locate's is exact).
  CursorPosChanged();
  if (FDSCursor->MoveToKey(kSearchEqual, 1, 0, key.data()) != 0) return false;
  TRecordBuffer buffer = TempBuffer();
  if (GetRecord(buffer, gmCurrent, false) != grOK) return false;
  const DSFLDDesc* d = DescOf(FindField(Trim(KeyFields)));
  // Both buffers share the record layout, so the field's bytes can be compared in place. If they
  // differ, an exact match may still lie among the other records the order treats as equal, and
  // the general search looks for it.
  const bool same = std::memcmp(buffer + d->Offset, key.data() + d->Offset, static_cast<size_t>(d->Length)) == 0;
  if (!same) return TDataSet::LocateRecord(KeyFields, KeyValues, Options, SyncCursor);
  GetCalcFields(buffer);
  return true;
}

// ---- ranges -------------------------------------------------------------------------------

void TClientDataSet::ApplyRange() {
  CheckActive();
  EndKeyEdit();
  CheckBrowseMode();
  TClientIndexState& st = *FIndexState;
  if (st.OrderFields.empty()) DatabaseError(SNoIndexOrder, this);
  if (!st.KeySet[TClientIndexState::kiRangeStart] || !st.KeySet[TClientIndexState::kiRangeEnd]) return;
  // The flag must be set before ApplyIndexState, which sends the range to the engine only when it
  // is on.
  st.RangeActive = true;
  ApplyIndexState();
  First();
}

void TClientDataSet::CancelRange() {
  CheckBrowseMode();
  TClientIndexState& st = *FIndexState;
  if (!st.RangeActive) return;
  // The two end keys stay set, so ApplyRange can bring the same range back without new values.
  st.RangeActive = false;
  if (FDSCursor) Check(FDSCursor->DropRange());
  if (Active()) First();
}

// Both keys start cleared and so inclusive: start 10 and end 20 on one field take in both 10 and
// 20. The call replaces the keys of an earlier range.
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
  // The table itself is shared, not copied: both datasets hold the same engine object, each with
  // its own order and filter settings.
  FDSBase = Source->FDSBase;
  FIndexState->CloneSource = Source;
  FIndexState->CloneReset = Reset;
  if (!KeepSettings) {
    if (Reset) {
      // The names are written directly instead of through SetOrder, as the dataset is closed and
      // has no cursor to reorder. With KeepSettings the order, filter and read-only flag all stay
      // as they were.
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
    // A failed open gives up this dataset's reference to the shared table; the source keeps its
    // own. CloneSource is cleared on both paths, since it is meant only for the Open call above
    // and must not outlive it.
    FDSBase.reset();
    throw;
  }
  FIndexState->CloneSource = nullptr;
}
