/*
 * Gives an ordered, filtered view of a table's records with a current position. FOrder holds the
 * storage indexes of the visible records in sort order, and FPosition is a place in it: -1 before
 * the first, size() after the last. IsVisible decides what belongs in the list and CompareKey
 * where. ReRead builds it anew, while TableChanged patches it as the table reports changes. Edits
 * go to the table first; the cursor then looks up the returned index in FOrder and stands there. A
 * detail cursor follows the record of its master.
 */
#include "packet_engine/cursor.h"

#include <algorithm>
#include <cstring>

#include "packet_engine/cursor_reads.h"
#include "packet_engine/engine_helpers.h"
#include "packet_engine/value_compare.h"
#include "platform/strfunc.h"

TDSCursor::TDSCursor() = default;

// The table, the master and the details hold plain pointers to this cursor, so it has to unhook
// itself from all of them.
TDSCursor::~TDSCursor() { Detach(); }

// Null for a cursor of another implementation.
TDSCursor* TDSCursor::Of(const std::shared_ptr<IDSCursor>& cursor) { return dynamic_cast<TDSCursor*>(cursor.get()); }

TDSCursor* EngineCursorOf(const std::shared_ptr<IDSCursor>& Cursor) { return TDSCursor::Of(Cursor); }

DSResult GetCurrentRecordAndBookMark(TDSCursor* Cursor, uint8_t* RecBuf, uint8_t* Bookmark) {
  return Cursor->GetCurrentRecordAndBookMark(RecBuf, Bookmark);
}

// ---- Attaching ----------------------------------------------------------------

void TDSCursor::Detach() {
  FOrder.clear();
  DropRangeKeys();
  FSavedMaster.reset();
  if (FMaster) FMaster->Unlink(this);
  // Runs over a copy, because Unlink takes the detail out of FDetails.
  for (TDSCursor* detail : std::vector<TDSCursor*>(FDetails)) Unlink(detail);
  if (FTable) FTable->DetachCursor(this);
  FTable = nullptr;
  // Last: letting go of the table may destroy it.
  std::shared_ptr<IDSBase> dataSet = std::move(FDataSet);
  FDataSet.reset();
}

// Cuts the tie from both sides. Without a master the link test in IsVisible no longer applies, so
// the former detail reads its table again.
void TDSCursor::Unlink(TDSCursor* detail) {
  FDetails.erase(std::remove(FDetails.begin(), FDetails.end(), detail), FDetails.end());
  detail->FMaster = nullptr;
  detail->FMasterLink = detail->FDetailLink = 0;
  detail->FSavedMaster.reset();
  if (detail->FTable) detail->ReRead();
}

// Lets go of the table without calling it, unlike Detach.
void TDSCursor::TableGone() {
  FOrder.clear();
  DropRangeKeys();
  FTable = nullptr;
}

// Range keys, the saved master record and the copied index all depend on the field layout, so they
// are dropped. The cursor falls back to the table's first index, if there is one, and reads again.
void TDSCursor::TableStructureChanged() {
  DropRangeKeys();
  FSavedMaster.reset();
  FIndex = DSIDXDesc{};
  if (FTable && !FTable->Indexes().empty()) FIndex = FTable->Indexes().front();
  FDefaultOrder = true;
  FChangeView = false;
  ReRead();
}

// Like InitCursor, but FDataSet stays empty: the cursor holds no reference and does not keep the
// table alive.
void TDSCursor::AttachInternal(TDSBase* table) {
  Detach();
  FTable = table;
  table->AttachCursor(this);
  FIndex = table->Indexes().front();
  FDefaultOrder = true;
  FChangeView = false;
  ReRead();
}

DSResult TDSCursor::InitCursor(const std::shared_ptr<IDSBase>& DataSet) {
  return EngineCall([&] {
    // Comes before the checks, so the cursor is detached even when DataSet is null or of a foreign
    // type.
    Detach();
    if (!DataSet) return errNone;
    TDSBase* table = TDSBase::Of(DataSet);
    if (!table) return errNotApplicable;
    FDataSet = DataSet;
    FTable = table;
    table->AttachCursor(this);
    FIndex = table->Indexes().front();  // "DEFAULT_ORDER"
    FDefaultOrder = true;
    FChangeView = false;
    ReRead();
    return errNone;
  });
}

// Takes over the source's table, order, filter and master, but neither its range nor its position.
// A source without a table leaves this cursor detached.
DSResult TDSCursor::CloneCursor(const std::shared_ptr<IDSCursor>& Cursor) {
  return EngineCall([&] {
    TDSCursor* other = Of(Cursor);
    if (!other) return errNotApplicable;
    if (!other->FTable) {
      Detach();
      return errNone;
    }
    // A source attached through AttachInternal has no FDataSet, so the reference comes from the
    // table itself. The local copy also keeps the table alive while InitCursor detaches.
    std::shared_ptr<IDSBase> table = other->FDataSet ? other->FDataSet : other->FTable->shared_from_this();
    CheckEngineResult(InitCursor(table));
    // The clone orders as its source does.
    FIndex = other->FIndex;
    FDefaultOrder = other->FDefaultOrder;
    FChangeView = other->FChangeView;
    FFilter = other->FFilter;
    FFilterData = other->FFilterData;
    if (TDSCursor* master = other->FMaster) {
      const uint8_t* current = master->FTable && master->PositionCheck() == errNone
                                   ? master->Rec(master->FOrder[static_cast<size_t>(master->FPosition)])
                                   : nullptr;
      if (master->FTable) {
        // Freezes the master's record as it is now. MasterRecord prefers this copy, so the clone
        // stays on it when the master moves, until it is linked anew, unlinked or detached, or the
        // table structure changes.
        FSavedMaster = master->FTable->NewRecordBuffer();
        if (current) std::memcpy(FSavedMaster.get(), current, master->FTable->RecordSize());
      }
      FMaster = master;
      FMasterLink = other->FMasterLink;
      FDetailLink = other->FDetailLink;
      master->FDetails.push_back(this);
    }
    ReRead();
    return errNone;
  });
}

// ---- Order ------------------------------------------------------------------------

const uint8_t* TDSCursor::Rec(uint32_t index) const { return FTable->StoredRecord(index); }

// The saved copy if there is one, else the record the master stands on. Null means that the master
// has no current record.
const uint8_t* TDSCursor::MasterRecord() const {
  if (FSavedMaster) return FSavedMaster.get();
  if (!FMaster || !FMaster->FTable || FMaster->PositionCheck() != errNone) return nullptr;
  return FMaster->Rec(FMaster->FOrder[static_cast<size_t>(FMaster->FPosition)]);
}

// The one test for membership in FOrder: record state first, then master link, range and filter
// callback. The callback comes last, so it sees only records that passed the rest.
bool TDSCursor::IsVisible(uint32_t index) const {
  const uint8_t* rec = Rec(index);
  const uint8_t state = rec[0];
  if ((state & rsOldVersion) || (state & rsReleased)) return false;
  const bool delta = FTable->IsDelta();
  if (!FChangeView) {
    // A delta shows its deleted rows, since they are changes to send; an ordinary table hides them
    // outside the change view.
    if (!delta && (state & rsDeleted)) return false;
  } else if (delta ? !(state & rsNewVersion) : !(state & (rsDeleted | rsInserted | rsModified))) {
    return false;
  }
  if (FMaster) {
    const uint8_t* master = MasterRecord();
    // A detail whose master stands on no record shows nothing at all.
    if (!master) return false;
    if (FMasterLink == 0 && FDetailLink != 0) {
      const DSFLDDesc& link = FTable->Field(FDetailLink);
      // The link field of a detail holds the record id of its master.
      if (LoadUnaligned<uint32_t>(rec + link.Offset) != static_cast<uint32_t>(GetPackedInt(master))) return false;
    }
  }
  if (FLowKey && FHighKey) {
    const int low = CompareKey(rec, FLowKey.get(), static_cast<int>(FRangeFields));
    // With a low key of 10, a record of 10 compares as 0 and stays only if FLowIncl is set. The
    // high key works the same way.
    if (low < 0 || (low == 0 && !FLowIncl)) return false;
    const int high = CompareKey(rec, FHighKey.get(), static_cast<int>(FRangeFields));
    if (high > 0 || (high == 0 && !FHighIncl)) return false;
  }
  if (FFilter && !FFilter(FFilterData, rec)) return false;
  return true;
}

// Negative, zero or positive as a sorts before, with or after b. The default order and the change
// view pass no index, so fieldCount has no effect there. Both sides are whole record images.
int TDSCursor::CompareKey(const uint8_t* a, const uint8_t* b, int fieldCount) const {
  if (FDefaultOrder || FChangeView) return CompareRecords(FTable->Fields(), FTable->LCID(), nullptr, 0, a, b);
  return CompareRecords(FTable->Fields(), FTable->LCID(), &FIndex, fieldCount, a, b);
}

bool TDSCursor::IndexIsUnique() const { return FDefaultOrder || FIndex.Unique != 0; }

// Sorts the records already listed and does not look for others; ReRead is needed when visibility
// has changed.
void TDSCursor::SortOrder() {
  if (FOrder.size() < 2) return;
  std::vector<uint32_t> order = FOrder.Values();
  SortIndexes(order);
  FOrder.Assign(order);
}

// The change view lists records by storage index. Otherwise the sort is stable, so records with
// equal keys keep the order in which they came in.
void TDSCursor::SortIndexes(std::vector<uint32_t>& order) const {
  if (FChangeView) {
    std::sort(order.begin(), order.end());
    return;
  }
  const auto less = [&](uint32_t x, uint32_t y) { return CompareKey(Rec(x), Rec(y), 0) < 0; };
  // Records read in storage order are often in the order already (the
  // default order of a loaded packet); one pass tells, and the sort would
  // change nothing.
  if (!std::is_sorted(order.begin(), order.end(), less)) std::stable_sort(order.begin(), order.end(), less);
}

// Builds FOrder from nothing. FPosition is left alone, so a caller that needs another place sets
// it itself, as SetRange does.
void TDSCursor::ReRead() {
  FOrder.clear();
  if (!FTable) return;
  std::vector<uint32_t> order;
  if (FMaster && FMasterLink == 0 && FDetailLink != 0 && FDetailLink == static_cast<uint32_t>(FTable->LinkFieldNo())) {
    // A detail reads only its master's records, not the whole nested table.
    if (const uint8_t* master = MasterRecord())
      for (uint32_t i : FTable->RecordsLinkedTo(static_cast<uint32_t>(GetPackedInt(master))))
        if (IsVisible(i)) order.push_back(i);
  } else {
    // In the default order the pass that reads each record's state also
    // tells whether the record ids rise already (as a loaded packet's do),
    // so that the sort need not read the records again.
    const bool byId = FDefaultOrder && !FChangeView;
    // Ids 3, 4, 9 leave this true and the list is taken as it is; 3, 9, 4 make it false and the
    // list is sorted below.
    bool rising = true;
    uint32_t lastId = 0;
    const size_t count = FTable->StorageSize();
    order.reserve(count);
    for (size_t i = 0; i < count; ++i) {
      if (!IsVisible(static_cast<uint32_t>(i))) continue;
      if (byId) {
        const auto id = static_cast<uint32_t>(GetPackedInt(Rec(static_cast<uint32_t>(i))));
        if (!order.empty() && id < lastId) rising = false;
        lastId = id;
      }
      order.push_back(static_cast<uint32_t>(i));
    }
    if (byId && rising) {
      FOrder.Assign(order);
      return;
    }
  }
  if (order.size() > 1) SortIndexes(order);
  FOrder.Assign(order);
}

// Binary search for the first place that meets cond, or -1. With keys 10, 20, 20, 30 and key 20,
// ksGreaterOrEqual tests place 1, sees that place 0 is smaller and returns 1. ksGreater passes
// over both equal keys and returns 3. The list must be sorted by the same comparison.
int32_t TDSCursor::KeySearch(int32_t cond, int fieldCount, const uint8_t* key) const {
  const bool unique = IndexIsUnique();
  int32_t lo = 0, hi = static_cast<int32_t>(FOrder.size()) - 1;
  while (lo <= hi) {
    const int32_t m = lo + (hi - lo) / 2;
    const int c = CompareKey(Rec(FOrder[static_cast<size_t>(m)]), key, fieldCount);
    if (c < 0 || (c == 0 && cond == ksGreater)) {
      lo = m + 1;
      continue;
    }
    int p = -1;
    // The entry before m tells whether m is the first match. In a unique order an equal hit is
    // taken without reading it.
    if (!(unique && (cond == ksEqual || c == 0)) && m > 0)
      p = CompareKey(Rec(FOrder[static_cast<size_t>(m - 1)]), key, fieldCount);
    const bool found = (cond == ksGreater && c > 0 && p <= 0) || (cond == ksGreaterOrEqual && c >= 0 && p < 0) ||
                       (cond == ksEqual && c == 0 && (unique || p < 0));
    if (found) return m;
    hi = m - 1;
  }
  return -1;
}

// Puts a visible record in its place; one that is already listed stays where it is. The caller
// tests visibility.
void TDSCursor::InsertIntoOrder(uint32_t index) {
  if (FOrder.Contains(index)) return;
  size_t place;
  if (FChangeView) {
    // Storage order: the first entry above the index.
    size_t lo = 0, hi = FOrder.size();
    while (lo < hi) {
      const size_t m = lo + (hi - lo) / 2;
      if (FOrder[m] < index)
        lo = m + 1;
      else
        hi = m;
    }
    place = lo;
  } else if (!FOrder.empty() && CompareKey(Rec(FOrder.back()), Rec(index), 0) <= 0) {
    place = FOrder.size();  // the common case of a record that sorts last
  } else {
    // ksGreater places the record behind those with an equal key, as the append above does. -1
    // means that no key is greater, so it goes at the end.
    const int32_t found = KeySearch(ksGreater, 0, Rec(index));
    place = found < 0 ? FOrder.size() : static_cast<size_t>(found);
  }
  FOrder.Insert(place, index);
}

// Brings one record's entry up to date after a change: removes it if hidden, adds it if newly
// visible, and moves it if its key no longer fits between its neighbours. An index past the end of
// storage is ignored.
void TDSCursor::Reevaluate(uint32_t index) {
  if (index >= FTable->StorageSize()) return;
  const int32_t found = FOrder.PlaceOf(index);
  if (!IsVisible(index)) {
    if (found >= 0) FOrder.Erase(index);
    return;
  }
  if (found < 0) return InsertIntoOrder(index);
  if (!Ordered()) return;
  // A record whose key changed in place moves to its new place.
  const auto place = static_cast<size_t>(found);
  const uint8_t* rec = Rec(index);
  const bool afterPrevious = place == 0 || CompareKey(Rec(FOrder[place - 1]), rec, 0) <= 0;
  const bool beforeNext = place + 1 >= FOrder.size() || CompareKey(rec, Rec(FOrder[place + 1]), 0) <= 0;
  if (afterPrevious && beforeNext) return;
  // Has to go out first: InsertIntoOrder returns at once for a listed index, and its search needs
  // a list that is sorted.
  FOrder.Erase(index);
  InsertIntoOrder(index);
}

void TDSCursor::RecordsAppended(uint32_t first, uint32_t count) {
  // The run of records that go at the end of the order one after the other,
  // as each would alone, joins it at once; any other record takes the
  // single path, after the run before it.
  std::vector<uint32_t> run;
  const uint8_t* last = nullptr;
  auto flush = [&] {
    FOrder.Append(run);
    run.clear();
  };
  // The sum is taken in 64 bits so that first + count cannot wrap, and is then capped at the
  // storage size.
  const auto end = static_cast<uint32_t>(std::min<uint64_t>(uint64_t(first) + count, FTable->StorageSize()));
  for (uint32_t index = first; index < end; ++index) {
    // The first record of a run is compared with the end of FOrder, the later ones with the record
    // before them in the run, which is not in FOrder yet.
    const bool atEnd = !FOrder.Contains(index) && IsVisible(index) &&
                       (FChangeView ? (run.empty() ? FOrder.empty() || FOrder.back() < index : run.back() < index)
                                    : (run.empty() ? FOrder.empty() || CompareKey(Rec(FOrder.back()), Rec(index), 0) <= 0
                                                   : CompareKey(last, Rec(index), 0) <= 0));
    if (atEnd) {
      run.push_back(index);
      last = Rec(index);
      continue;
    }
    // The waiting run joins first, so that the single path searches the complete list.
    flush();
    Reevaluate(index);
  }
  flush();
}

void TDSCursor::CallNotify() {
  if (!FNotify) return;
  try {
    FNotify(FNotifyData);
  } catch (...) {
    // The dataset's own reaction to a change must not break the change.
  }
}

// Applies one report from the table. Kind 0 reads everything again, 1 looks at one record, 2 at a
// record and the one that replaces it, 3 at a record that goes, 4 and 5 only call the owner, and 6
// takes in appended records, with Shift as their count.
void TDSCursor::TableChanged(int Kind, int32_t Index, int32_t Shift, int32_t NewIndex) {
  if (!FTable) return;
  // Renumbers the entries from Index on. It runs after Reevaluate, which still has to find the
  // record under its old number.
  auto shift = [&] {
    if (Shift != 0 && Index >= 0) FOrder.ShiftFrom(static_cast<uint32_t>(Index), Shift);
  };
  switch (Kind) {
    case 0:
      ReRead();
      break;
    case 1:
      Reevaluate(static_cast<uint32_t>(Index));
      break;
    case 2:
      Reevaluate(static_cast<uint32_t>(Index));
      if (NewIndex >= 0) Reevaluate(static_cast<uint32_t>(NewIndex));
      shift();
      break;
    case 3:
      Reevaluate(static_cast<uint32_t>(Index));
      shift();
      break;
    case 4:
    case 5:
      CallNotify();
      break;
    case 6:
      RecordsAppended(static_cast<uint32_t>(Index), static_cast<uint32_t>(Shift));
      break;
    default:
      break;
  }
  // While an update is open or an undo runs, the owner is not called for each step. FTable is
  // tested again because the callback above may have detached the cursor.
  if (FTable && FTable->UpdateDepth() == 0 && !FUndoing) CallNotify();
}

// moved gives the new storage index for each old one, or a negative value for a record that left.
// With moved {0, -1, 1} the order 2, 0, 1 becomes 1, 0. The remaining records keep their sequence,
// so no sort is needed.
void TDSCursor::StorageCompacted(const std::vector<int32_t>& moved) {
  if (!FTable) return;
  std::vector<uint32_t> order = FOrder.Values();
  size_t kept = 0;
  for (uint32_t index : order)
    if (index < moved.size() && moved[index] >= 0) order[kept++] = static_cast<uint32_t>(moved[index]);
  order.resize(kept);
  FOrder.Assign(order);
}

// ---- Position ----------------------------------------------------------------------

DSResult TDSCursor::PositionCheck() const {
  if (FNoCurrent) return errNoCurrentRecord;
  if (FPosition >= static_cast<int32_t>(FOrder.size())) return errEOF;
  if (FPosition < -1) return errBOF;
  if (FPosition == -1) return errEOF;
  return errNone;
}

// The storage index of the current record. Without one it raises the code from PositionCheck, so
// callers inside EngineCall need no test of their own.
uint32_t TDSCursor::CurrentIndex() const {
  CheckEnginePointer(FTable, "table");
  if (DSResult r = PositionCheck()) RaiseEngineError(r);
  return FOrder[static_cast<size_t>(FPosition)];
}

// The usual way to move: it ends the "no current record" state here and in the details, and has
// the details follow. A move to the place already held returns early and does none of this.
void TDSCursor::SetPosition(int32_t position) {
  if (position == FPosition) return;
  FPosition = position;
  FNoCurrent = false;
  for (TDSCursor* detail : FDetails) detail->FNoCurrent = false;
  ResyncDetails();
}

// Unlike SetPosition this also resyncs when the place number stays the same, since another record
// may have taken that place. False, with nothing changed, if the record is not listed.
bool TDSCursor::StandOnRecord(uint32_t storageIndex) {
  const int32_t place = FOrder.PlaceOf(storageIndex);
  if (place < 0) return false;
  FPosition = place;
  FNoCurrent = false;
  for (TDSCursor* detail : FDetails) detail->FNoCurrent = false;
  ResyncDetails();
  return true;
}

// Loops over a copy, so a change to FDetails during a resync does not disturb the loop.
void TDSCursor::ResyncEachDetail() {
  for (TDSCursor* detail : std::vector<TDSCursor*>(FDetails)) detail->ResyncWithMaster();
}

// The place of the record with this id in FOrder, or -1 if it is gone or not visible.
int32_t TDSCursor::PlaceOfRecordId(uint32_t recordId) const {
  // Only the latest version of a record can be visible: older ones are
  // hidden old versions.
  const int32_t latest = FTable->LatestIndexOf(recordId);
  if (latest < 0) return -1;
  if (const int32_t place = FOrder.PlaceOf(static_cast<uint32_t>(latest)); place >= 0) return place;
  // A packet may carry older versions that are not hidden; then the order
  // decides.
  if (FTable->OldestVersionOf(recordId) == latest) return -1;
  const std::vector<uint32_t> order = FOrder.Values();
  for (size_t i = 0; i < order.size(); ++i)
    if (static_cast<uint32_t>(GetPackedInt(Rec(order[i]))) == recordId) return static_cast<int32_t>(i);
  return -1;
}

DSResult TDSCursor::GetCursorProps(TDSTableProps& Props) {
  return EngineCall([&] {
    CheckEnginePointer(FTable, "table");
    return FTable->GetProps(Props);
  });
}

DSResult TDSCursor::GetIndexDescs(bool CurrentOnly, DSIDXDescList& IndexDesc) {
  return EngineCall([&] {
    // Answered from the cursor's own copy, so it works without a table.
    if (CurrentOnly) {
      IndexDesc.assign(1, FIndex);
      return errNone;
    }
    CheckEnginePointer(FTable, "table");
    return FTable->GetIndexDescs(IndexDesc);
  });
}

DSResult TDSCursor::GetFieldDescs(DSFLDDescList& Descs) {
  return EngineCall([&] {
    CheckEnginePointer(FTable, "table");
    return FTable->GetFieldDescs(Descs);
  });
}

DSResult TDSCursor::GetCurrentRecord(uint8_t* RecBuf) {
  return EngineCall([&] {
    const uint32_t index = CurrentIndex();
    // A null RecBuf turns the call into a test for a current record.
    if (RecBuf) std::memcpy(RecBuf, Rec(index), FTable->RecordSize());
    return errNone;
  });
}

DSResult TDSCursor::GetCurrentRecordAndBookMark(uint8_t* RecBuf, uint8_t* Bookmark) {
  return EngineCall([&] {
    const uint32_t index = CurrentIndex();
    CheckEnginePointer(Bookmark, "bookmark");
    const uint8_t* rec = Rec(index);
    std::memcpy(RecBuf, rec, FTable->RecordSize());
    WriteBookMark(rec, Bookmark);
    return errNone;
  });
}

// rec must be the current record, because the place comes from FPosition. Place 4 gives Position 4
// and SeqNo 5. For finding the record again only RecordId counts.
void TDSCursor::WriteBookMark(const uint8_t* rec, uint8_t* Bookmark) const {
  TDSBookmark b{};
  b.Position = FPosition;
  b.State = rec[0];
  b.RecordId = static_cast<uint32_t>(GetPackedInt(rec));
  b.SeqNo = FPosition + 1;
  std::memcpy(Bookmark, &b, sizeof b);
}

DSResult TDSCursor::GetRecordBlock(uint32_t&, uint8_t*) { return errNotImplemented; }

DSResult TDSCursor::GetCurrentBookMark(uint8_t* Bookmark) {
  return EngineCall([&] {
    const uint32_t index = CurrentIndex();
    CheckEnginePointer(Bookmark, "bookmark");
    WriteBookMark(Rec(index), Bookmark);
    return errNone;
  });
}

DSResult TDSCursor::GetSequenceNumber(uint32_t& SeqNo) {
  return EngineCall([&] {
    // Called for its exception only: without a current record there is no number to give.
    CurrentIndex();
    SeqNo = static_cast<uint32_t>(FPosition + 1);
    return errNone;
  });
}

DSResult TDSCursor::GetRecordNumber(uint32_t& RecNo) {
  return EngineCall([&] {
    CurrentIndex();
    RecNo = static_cast<uint32_t>(FPosition + 1);
    return errNone;
  });
}

DSResult TDSCursor::GetRecordAttribute(uint8_t& Attr) {
  return EngineCall([&] {
    Attr = Rec(CurrentIndex())[0];
    return errNone;
  });
}

// The number of visible records, not of stored ones. A detail first looks into its master's field
// for this nested table.
DSResult TDSCursor::GetRecordCount(uint32_t& Count) {
  return EngineCall([&] {
    CheckEnginePointer(FTable, "table");
    if (FMaster && FTable->FieldNoInParent() > 0 && FMaster->FTable) {
      if (const uint8_t* master = MasterRecord()) {
        const DSFLDDesc& field = FMaster->FTable->Field(static_cast<uint32_t>(FTable->FieldNoInParent()));
        const int32_t value = LoadUnaligned<int32_t>(master + field.Offset);
        // A value below -1 in the master's field says that the details were not fetched, so a
        // count of 0 would mislead the caller.
        if (master[field.NullOffset] == niPresent && value < -1) return errDetailsNotFetched;
      }
    }
    Count = static_cast<uint32_t>(FOrder.size());
    return errNone;
  });
}

DSResult TDSCursor::MoveToBOF() {
  return EngineCall([&] {
    SetPosition(-1);
    return errNone;
  });
}

DSResult TDSCursor::MoveToEOF() {
  return EngineCall([&] {
    SetPosition(static_cast<int32_t>(FOrder.size()));
    return errNone;
  });
}

// Stops at the ends. With 5 records and place 3, an offset of 4 aims at 7, so the cursor goes to
// place 5 and answers errEOF. From place 0, -1 reaches place -1 with errNone, while -2 stops there
// with errBOF.
DSResult TDSCursor::MoveRelative(int32_t Offset) {
  return EngineCall([&] {
    const int64_t count = static_cast<int64_t>(FOrder.size());
    // Added in 64 bits, so that a huge offset cannot overflow.
    const int64_t target = int64_t(FPosition) + Offset;
    if (target < -1) {
      SetPosition(-1);
      return errBOF;
    }
    if (target < count) {
      SetPosition(static_cast<int32_t>(target));
      return errNone;
    }
    SetPosition(static_cast<int32_t>(count));
    return errEOF;
  });
}

DSResult TDSCursor::MoveToSeqNo(uint32_t SeqNo) {
  return EngineCall([&] {
    // Sequence numbers count from 1, so 0 and numbers past the last record are refused.
    if (SeqNo == 0 || SeqNo > FOrder.size()) return errRecordNotFound;
    SetPosition(static_cast<int32_t>(SeqNo - 1));
    return errNone;
  });
}

DSResult TDSCursor::MoveToBookMark(const uint8_t* Bookmark) {
  return EngineCall([&] {
    if (!Bookmark) return errRecordNotFound;
    CheckEnginePointer(FTable, "table");
    const uint32_t id = LoadUnaligned<TDSBookmark>(Bookmark).RecordId;
    // Already on that record: the search is skipped, and so is the resync of the details.
    if (FPosition >= 0 && FPosition < static_cast<int32_t>(FOrder.size()) &&
        static_cast<uint32_t>(GetPackedInt(Rec(FOrder[static_cast<size_t>(FPosition)]))) == id)
      return errNone;
    const int32_t place = PlaceOfRecordId(id);
    // The bookmarked record has gone (or is not visible here).
    if (place < 0) return errRecordNotFound;
    SetPosition(place);
    return errNone;
  });
}

// Compares places in the current order, not ids. A record that is gone or hidden has place -1 and
// so comes before the listed ones; two such records count as equal.
DSResult TDSCursor::CompareBookMarks(const uint8_t* Bookmark1, const uint8_t* Bookmark2, int32_t& Cmp) {
  return EngineCall([&] {
    CheckEnginePointer(FTable, "table");
    CheckEnginePointer(Bookmark1, "bookmark");
    CheckEnginePointer(Bookmark2, "bookmark");
    const int32_t p1 = PlaceOfRecordId(LoadUnaligned<TDSBookmark>(Bookmark1).RecordId);
    const int32_t p2 = PlaceOfRecordId(LoadUnaligned<TDSBookmark>(Bookmark2).RecordId);
    Cmp = p1 > p2 ? 1 : p1 < p2 ? -1 : 0;
    return errNone;
  });
}

// ---- Keys ------------------------------------------------------------------------

DSResult TDSCursor::MoveToKey(int32_t SearchCond, uint32_t FieldCount, uint32_t PartLen, const uint8_t* RecBuf) {
  return EngineCall([&] {
    CheckEnginePointer(FTable, "table");
    if (!Ordered()) return errNotIndexed;
    CheckEnginePointer(RecBuf, "key record");
    // A partial last field counts as one more key field; its length has no effect on the
    // comparison.
    const int fields = static_cast<int>(FieldCount) + (PartLen ? 1 : 0);
    const int32_t place = KeySearch(SearchCond, fields, RecBuf);
    if (place < 0) return errRecordNotFound;
    FPosition = place;
    return errNone;
  });
}

DSResult TDSCursor::GetRecordForKey(uint32_t FieldCount, uint32_t PartLen, const uint8_t* Key, uint8_t* RecBuf) {
  // Only "not found" is reported; a lookup that cannot run (no index, no
  // table, no key) answers 0 and has changed nothing.
  const DSResult moved = MoveToKey(ksEqual, FieldCount, PartLen, Key);
  if (moved == errRecordNotFound) return moved;
  if (moved != errNone) return errNone;
  // A hit leaves the cursor standing on the record found, whether or not it is copied out.
  if (RecBuf) std::memcpy(RecBuf, Rec(FOrder[static_cast<size_t>(FPosition)]), FTable->RecordSize());
  return errNone;
}

DSResult TDSCursor::ExtractKey(const uint8_t* RecBuf, uint8_t* KeyBuf) {
  return EngineCall([&] {
    CheckEnginePointer(FTable, "table");
    if (!Ordered()) return errNotIndexed;
    CheckEnginePointer(RecBuf, "record buffer");
    CheckEnginePointer(KeyBuf, "key buffer");
    // A key is a full record image here, so KeyBuf needs room for RecordSize() bytes.
    std::memcpy(KeyBuf, RecBuf, FTable->RecordSize());
    return errNone;
  });
}

// Tells where the current record stands among those with the same first FieldCount key fields: 1
// first, 2 last, 3 the only one, 0 in between. With keys 10, 20, 20, 20, 30 and place 2, the group
// runs from 1 to 3 and State is 0. On the 30, nothing is greater, so the group ends with the list
// and State is 3.
DSResult TDSCursor::GetSubGroupState(uint32_t FieldCount, int32_t& State) {
  return EngineCall([&] {
    const uint32_t index = CurrentIndex();
    int32_t first = 0, last = static_cast<int32_t>(FOrder.size()) - 1;
    // Without an order or key fields the whole list counts as one group.
    if (Ordered() && FieldCount != 0) {
      const uint8_t* rec = Rec(index);
      first = KeySearch(ksEqual, static_cast<int>(FieldCount), rec);
      const int32_t after = KeySearch(ksGreater, static_cast<int>(FieldCount), rec);
      last = after < 0 ? last : after - 1;
      if (first < 0) first = FPosition;
    }
    if (first == last)
      State = 3;
    else if (FPosition == first)
      State = 1;
    else if (FPosition == last)
      State = 2;
    else
      State = 0;
    return errNone;
  });
}

// Finds the first listed record that equals the given values in all the given fields. Criteria is
// a vector with the field numbers, one more item that is not read, and last a pointer to a record
// image with the values; {2, 5, x, p} compares fields 2 and 5. The last two items are removed from
// the caller's own vector.
DSResult TDSCursor::LocateWithFilter(void* Criteria, uint32_t) {
  return EngineCall([&] {
    CheckEnginePointer(FTable, "table");
    CheckEnginePointer(Criteria, "criteria");
    auto& list = *static_cast<std::vector<uintptr_t>*>(Criteria);
    if (list.size() < 2) throw EEngineFault("Access violation: criteria");
    const auto* values = reinterpret_cast<const uint8_t*>(list.back());
    list.pop_back();
    list.pop_back();
    CheckEnginePointer(values, "criteria values");
    std::vector<const DSFLDDesc*> fields;
    for (uintptr_t n : list) fields.push_back(&FTable->Field(static_cast<uint32_t>(n)));
    TValueCompareOptions options;
    options.LCID = FTable->LCID();
    const std::vector<uint32_t> order = FOrder.Values();
    for (size_t i = 0; i < order.size(); ++i) {
      const uint8_t* rec = Rec(order[i]);
      bool all = true;
      for (const DSFLDDesc* f : fields) {
        // A field that is not present goes into the comparison as null, on either side.
        const uint8_t* a = rec[f->NullOffset] == niPresent ? rec + f->Offset : nullptr;
        const uint8_t* b = values[f->NullOffset] == niPresent ? values + f->Offset : nullptr;
        if (CompareFieldValues(f->FieldType, a, b, options, static_cast<size_t>(f->Length)) != 0) {
          all = false;
          break;
        }
      }
      if (all) {
        SetPosition(static_cast<int32_t>(i));
        return errNone;
      }
    }
    return errRecordNotFound;
  });
}

// ---- Ranges, filters, orders ---------------------------------------------------------

void TDSCursor::DropRangeKeys() {
  FLowKey.reset();
  FHighKey.reset();
  FRangeFields = 0;
  FRangeKeySize = 0;
}

// Adds the records that become visible when a range or filter is lifted; those already listed
// stay. The position is remembered by storage index, since places shift as records are inserted.
void TDSCursor::AddVisibleRecords() {
  const int32_t remembered =
      FPosition >= 0 && FPosition < static_cast<int32_t>(FOrder.size()) ? int32_t(FOrder[size_t(FPosition)]) : -1;
  FPosition = -1;
  const size_t count = FTable->StorageSize();
  for (size_t i = 0; i < count; ++i)
    if (IsVisible(static_cast<uint32_t>(i))) InsertIntoOrder(static_cast<uint32_t>(i));
  if (remembered >= 0) {
    if (const int32_t place = FOrder.PlaceOf(static_cast<uint32_t>(remembered)); place >= 0) FPosition = place;
  }
}

// Limits the view to records between two keys, compared on the first FieldCount key fields. Both
// keys are copied as whole record images, so the caller's buffers need not outlive the call. The
// cursor ends up before the first record.
DSResult TDSCursor::SetRange(uint32_t FieldCount, const uint8_t* Key1, bool Key1Incl, const uint8_t* Key2,
                             bool Key2Incl) {
  return EngineCall([&] {
    CheckEnginePointer(FTable, "table");
    if (!Ordered()) return errNotIndexed;
    CheckEnginePointer(Key1, "low key");
    CheckEnginePointer(Key2, "high key");
    const uint32_t size = FTable->RecordSize();
    // The buffers are used again as long as the record size is the same.
    if (!FLowKey || FRangeKeySize != size) {
      FLowKey.reset(new uint8_t[size]());
      FHighKey.reset(new uint8_t[size]());
      FRangeKeySize = size;
    }
    std::memcpy(FLowKey.get(), Key1, size);
    std::memcpy(FHighKey.get(), Key2, size);
    FRangeFields = FieldCount;
    FLowIncl = Key1Incl;
    FHighIncl = Key2Incl;
    ReRead();
    FPosition = -1;
    return errNone;
  });
}

DSResult TDSCursor::DropRange() {
  return EngineCall([&] {
    // No range is set, so there is nothing to add back and the position stays.
    if (!FLowKey) return errNone;
    DropRangeKeys();
    if (FTable) AddVisibleRecords();
    return errNone;
  });
}

DSResult TDSCursor::AddFilter(const void*, uint32_t, uint32_t& Handle) {
  return EngineCall([&] {
    // Filter expressions are not evaluated.
    Handle = 1;
    ReRead();
    return errNone;
  });
}

// There is one callback at a time: a second call replaces the first, under the same handle 2,
// which is the handle DropFilter accepts.
DSResult TDSCursor::AddFilterCallBack(uintptr_t ClientData, TRecordFilterCallback Callback, uint32_t& Handle) {
  return EngineCall([&] {
    FFilterData = ClientData;
    FFilter = Callback;
    Handle = 2;
    ReRead();
    return errNone;
  });
}

DSResult TDSCursor::DropFilter(uint32_t Handle) {
  return EngineCall([&] {
    if (Handle != 2) return errInvalidFilterHandle;
    FFilter = nullptr;
    FFilterData = 0;
    if (FTable) AddVisibleRecords();
    return errNone;
  });
}

DSResult TDSCursor::UseIndexOrder(const char* Name) {
  return EngineCall([&] {
    CheckEnginePointer(FTable, "table");
    const std::string_view name = Name && *Name ? std::string_view(Name) : kDefaultOrderIndex;
    // The order already in use: nothing is touched, and a range stays in force.
    if (AnsiSameText(DescName(FIndex.Name), name)) return errNone;
    const int found = FindIndex(FTable->Indexes(), name);
    if (found < 0) return errNoSuchIndex;
    DropRangeKeys();
    FIndex = FTable->Indexes()[static_cast<size_t>(found)];
    const bool wasChangeView = FChangeView;
    FChangeView = AnsiSameText(name, kChangeIndex);
    FDefaultOrder = AnsiSameText(name, kDefaultOrderIndex);
    // Entering or leaving the change view alters which records IsVisible lets in, so the list is
    // built anew; otherwise the listed records are just sorted again.
    if (wasChangeView != FChangeView)
      ReRead();
    else
      SortOrder();
    return errNone;
  });
}

// Orders by a list of fields through an unnamed index built here. Descending and CaseInsensitive
// may be null, which means no for every field; a set flag is stored as -1.
DSResult TDSCursor::SortOnFields(uint32_t FieldCount, const uint32_t* Fields, const uint32_t* Descending,
                                 const uint32_t* CaseInsensitive) {
  return EngineCall([&] {
    CheckEnginePointer(FTable, "table");
    // The key arrays of DSIDXDesc are filled by position, so the count is checked before anything
    // is written.
    if (FieldCount > kMaxKeyFields) return errBadOptParam;
    if (FieldCount) CheckEnginePointer(Fields, "key fields");
    DropRangeKeys();
    DSIDXDesc index{};
    index.KeyCount = static_cast<int32_t>(FieldCount);
    for (uint32_t i = 0; i < FieldCount; ++i) {
      FTable->Field(Fields[i]);  // a field the table has
      index.KeyFields[i] = static_cast<int32_t>(Fields[i]);
      index.Descending[i] = Descending && Descending[i] ? -1 : 0;
      index.CaseInsensitive[i] = CaseInsensitive && CaseInsensitive[i] ? -1 : 0;
    }
    FTable->CreateIndex(&index);  // refused for a second unnamed index; the cursor keeps its own copy
    FIndex = index;
    const bool wasChangeView = FChangeView;
    FDefaultOrder = false;
    FChangeView = false;
    if (wasChangeView)
      ReRead();
    else
      SortOrder();
    return errNone;
  });
}

DSResult TDSCursor::SetNotifyCallBack(uintptr_t ClientData, TChangeNotifyCallback Callback) {
  // A null Callback switches notification off, because CallNotify tests for it.
  FNotifyData = ClientData;
  FNotify = Callback;
  return errNone;
}

DSResult TDSCursor::VerifyField(uint32_t, const void*) { return errNone; }

DSResult TDSCursor::AddAggregate(uint32_t, uint32_t, const void*, uint32_t&) { return errNone; }
DSResult TDSCursor::DropAggregate(uint32_t) { return errNone; }
DSResult TDSCursor::GetAggregateValue(uint32_t, void*, bool&) { return errNone; }
DSResult TDSCursor::GetAggregateDesc(uint32_t, DSFLDDesc&) { return errNone; }
DSResult TDSCursor::MoveToNextSubGroup(uint32_t) { return errNotImplemented; }

// ---- Master and detail -----------------------------------------------------------

DSResult TDSCursor::LinkCursors(uint32_t FieldCount, const uint32_t*, const uint32_t*,
                                const std::shared_ptr<IDSCursor>& DetailCursor) {
  return EngineCall([&] {
    // Details are tied to their master by record id through the table's link field; links over
    // chosen fields are refused.
    if (FieldCount != 0) return errNotImplemented;
    TDSCursor* detail = Of(DetailCursor);
    if (!detail || !detail->FTable || detail->FTable->LinkFieldNo() == 0) return errInvalidLinkExpr;
    if (detail == this) return errInvalidLinkExpr;
    // A detail has one master at a time, so it leaves the former one before it joins this one.
    if (detail->FMaster) detail->FMaster->Unlink(detail);
    detail->FSavedMaster.reset();
    // Master link 0 together with a nonzero detail link is the pair that IsVisible and ReRead take
    // as a link by record id.
    detail->FMasterLink = 0;
    detail->FDetailLink = static_cast<uint32_t>(detail->FTable->LinkFieldNo());
    detail->FMaster = this;
    FDetails.push_back(detail);
    return detail->ResyncWithMaster();
  });
}

// Reads this cursor anew for the master's record and passes the change on to its own details.
// Without a master or table it does nothing.
DSResult TDSCursor::ResyncWithMaster() {
  return EngineCall([&] {
    if (!FMaster || !FTable) return errNone;
    // Whatever the master stands on now decides what is visible here, also
    // when it stands on no record at all.
    ReRead();
    ResyncDetails();
    return errNone;
  });
}

DSResult TDSCursor::SetProp(int32_t Prop, uintptr_t Value) {
  return EngineCall([&] {
    if (Prop == cpCurrentRecord) {
      // Any value but 1 puts this cursor and its details into the "no current record" state. The
      // details then find no master record and become empty. A later move to another place ends
      // the state.
      if (Value != 1) {
        FNoCurrent = true;
        for (TDSCursor* detail : FDetails) detail->FNoCurrent = true;
      }
      ResyncDetails();
    }
    return errNone;
  });
}

// The type behind Value depends on Prop: a shared_ptr to the data set, a record buffer, or a
// TDSCursor pointer. Unknown properties answer errNone and write nothing.
DSResult TDSCursor::GetProp(int32_t Prop, void* Value) {
  switch (Prop) {
    case cpTable:
      return EngineCall([&] {
        CheckEnginePointer(Value, "property cell");
        *static_cast<std::shared_ptr<IDSBase>*>(Value) =
            FDataSet ? FDataSet : (FTable ? FTable->shared_from_this() : nullptr);
        return errNone;
      });
    case cpOriginalRecord: {
      // A missing current record leaves as an exception, not as a code.
      const uint32_t index = CurrentIndex();
      return EngineCall([&] {
        CheckEnginePointer(Value, "record buffer");
        const int32_t oldest = FTable->OldestVersionOf(static_cast<uint32_t>(GetPackedInt(Rec(index))));
        // Copies only when an older version is stored before the current one; otherwise the buffer
        // keeps what the caller put there.
        if (oldest >= 0 && static_cast<uint32_t>(oldest) < index)
          std::memcpy(Value, Rec(static_cast<uint32_t>(oldest)), FTable->RecordSize());
        return errNone;
      });
    }
    case cpCursorObject:
      if (Value) *static_cast<TDSCursor**>(Value) = this;
      return errNone;
    default:
      return errNone;
  }
}

// ---- Field access (answered by the table) ---------------------------------------------

DSResult TDSCursor::GetField(const uint8_t* RecBuf, uint32_t FieldNo, void* FieldBuf, uint32_t& Blank) {
  if (!FTable) return errInvalidBlock;
  return FTable->GetField(RecBuf, FieldNo, FieldBuf, Blank);
}

DSResult TDSCursor::PutField(uint8_t* RecBuf, uint32_t FieldNo, const void* FieldBuf) {
  if (!FTable) return errInvalidBlock;
  return FTable->PutField(RecBuf, FieldNo, FieldBuf);
}

DSResult TDSCursor::GetBlobLen(const uint8_t* RecBuf, uint32_t FieldNo, uint32_t& Len) {
  if (!FTable) return errInvalidBlock;
  return FTable->GetBlobLen(RecBuf, FieldNo, Len);
}

DSResult TDSCursor::GetBlob(const uint8_t* RecBuf, uint32_t FieldNo, uint32_t Offset, void* Buf, uint32_t& Len) {
  if (!FTable) return errInvalidBlock;
  return FTable->GetBlob(RecBuf, FieldNo, Offset, Buf, Len);
}

DSResult TDSCursor::PutBlob(uint8_t* RecBuf, uint32_t FieldNo, uint32_t Offset, const void* Buf, uint32_t Len) {
  if (!FTable) return errInvalidBlock;
  return FTable->PutBlob(RecBuf, FieldNo, Offset, Buf, Len);
}

DSResult TDSCursor::InitRecord(uint8_t* RecBuf) {
  if (!FTable) return errInvalidBlock;
  return FTable->InitRecord(RecBuf);
}

// ---- Record changes ----------------------------------------------------------------

DSResult TDSCursor::InsertRecord(const uint8_t* RecBuf) {
  return EngineCall([&] {
    CheckEnginePointer(FTable, "table");
    CheckEnginePointer(RecBuf, "record buffer");
    if (FTable->IsReadOnly()) return errTableReadOnly;
    if (FTable->IsDelta()) return errNotApplicable;
    if (FChangeView) return errIndexReadOnly;
    // A copy, because the link to the master is written into it and the caller's buffer is const.
    std::vector<uint8_t> buffer(RecBuf, RecBuf + FTable->RecordSize());
    if (FMaster) {
      if (DSResult r = FMaster->PositionCheck()) return r;
      uint8_t* master = const_cast<uint8_t*>(FMaster->Rec(FMaster->FOrder[static_cast<size_t>(FMaster->FPosition)]));
      if (FMasterLink == 0 && FDetailLink != 0) {
        const DSFLDDesc& link = FTable->Field(FDetailLink);
        const uint32_t id = static_cast<uint32_t>(GetPackedInt(master));
        std::memcpy(buffer.data() + link.Offset, &id, 4);
        buffer[static_cast<size_t>(link.NullOffset)] = niPresent;
      }
      if (FTable->FieldNoInParent() > 0) {
        const DSFLDDesc& nested = FMaster->FTable->Field(static_cast<uint32_t>(FTable->FieldNoInParent()));
        // The master's nested field is marked as present with -1, a value that GetRecordCount does
        // not read as "not fetched".
        const int32_t present = -1;
        std::memcpy(master + nested.Offset, &present, 4);
        master[nested.NullOffset] = niPresent;
      }
    }
    const int32_t index = FTable->InsertRecordBuffer(buffer.data(), true);
    // The table's report has already put the record into FOrder. If a filter or range hides it,
    // the place is -1 and the cursor stays where it was.
    if (const int32_t place = FOrder.PlaceOf(static_cast<uint32_t>(index)); place >= 0) SetPosition(place);
    return errNone;
  });
}

DSResult TDSCursor::ModifyRecord(const uint8_t* RecBuf) {
  return EngineCall([&] {
    CheckEnginePointer(FTable, "table");
    if (FTable->IsReadOnly()) return errTableReadOnly;
    if (FChangeView) return errIndexReadOnly;
    const uint32_t current = CurrentIndex();
    // The change may be stored as a new version under another index, so the returned index is
    // looked up and not the old one.
    const int32_t index = FTable->ModifyRecordBuffer(current, RecBuf);
    if (const int32_t place = FOrder.PlaceOf(static_cast<uint32_t>(index)); place >= 0) SetPosition(place);
    return errNone;
  });
}

DSResult TDSCursor::DeleteRecord() {
  return EngineCall([&] {
    CheckEnginePointer(FTable, "table");
    if (FTable->IsReadOnly()) return errTableReadOnly;
    if (FTable->IsDelta()) return errNotApplicable;
    const uint32_t current = CurrentIndex();
    if (FChangeView) return errIndexReadOnly;
    FTable->DeleteStoredRecord(current);
    // The place number stays, which puts the cursor on the record that followed. After deleting
    // the last of 5 records, place 4 is past the end and becomes 3; an empty list gives -1.
    if (FOrder.empty())
      FPosition = -1;
    else if (FPosition > static_cast<int32_t>(FOrder.size()) - 1)
      FPosition = static_cast<int32_t>(FOrder.size()) - 1;
    return errNone;
  });
}

// Undo, revert and refresh come with the change log.
DSResult TDSCursor::UndoLastChange(bool FollowChange) {
  return EngineCall([&] {
    CheckEnginePointer(FTable, "table");
    // The cursor tells its owner once, after the undo, not per step.
    FUndoing = true;
    uint32_t record;
    try {
      record = FTable->UndoLastChange();
    } catch (...) {
      // Reset on failure too, or TableChanged would keep holding back the owner's callback.
      FUndoing = false;
      throw;
    }
    FUndoing = false;
    if (FollowChange) {
      if (const int32_t place = FOrder.PlaceOf(record); place >= 0) SetPosition(place);
    }
    CallNotify();
    return errNone;
  });
}

DSResult TDSCursor::RevertRecord() {
  return EngineCall([&] {
    CheckEnginePointer(FTable, "table");
    // A position past the end is pulled back to the last record, so that one is reverted. An empty
    // list or a place before the first record makes the call do nothing.
    if (FOrder.empty())
      FPosition = -1;
    else if (FPosition > static_cast<int32_t>(FOrder.size()) - 1)
      FPosition = static_cast<int32_t>(FOrder.size()) - 1;
    if (FPosition < 0) return errNone;
    FTable->RevertStoredRecord(CurrentIndex());
    return errNone;
  });
}
DSResult TDSCursor::RefreshRecord(const Variant& Packet) {
  if (!FTable) return errNoCurrentRecord;
  if (DSResult r = PositionCheck()) return r;
  // The table is given the storage index plus 1. The position is checked first, so a missing
  // record comes back as a code and not as an exception.
  return FTable->RefreshRecords(Packet, CurrentIndex() + 1, 0, nullptr);
}

DSResult TDSCursor::GetRowRequestPacket(bool KeysOnly, bool FetchAllBlobs, bool FetchAllDetails, bool,
                                        Variant& Packet) {
  return EngineCall([&] {
    const uint32_t index = CurrentIndex();
    // The current index goes along only when the cursor is ordered; otherwise the table gets null.
    FTable->RowRequestPacket(index, Ordered() ? &FIndex : nullptr, KeysOnly, FetchAllBlobs, FetchAllDetails, Packet);
    return errNone;
  });
}
