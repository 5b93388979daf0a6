// TDataSet: the ring of record buffers, moving, bookmarks and re-reading.
#include <algorithm>
#include <utility>

#include "platform/db/data_source.h"
#include "platform/db/dataset.h"
#include "platform/db/db_consts.h"

// ---- the buffer ring ---------------------------------------------------------------

void TDataSet::UpdateBufferCount() {
  // The ring is sized only once the open has completed and a cursor exists; before that the call
  // does nothing.
  if (!FInternalOpenComplete || !IsCursorOpen()) return;
  Integer count = 1;
  // The largest need among the links of all sources wins, with a floor of one: links wanting 1, 10
  // and 4 rows give a ring of 10.
  for (TDataSource* s : FDataSources)
    for (TDataLink* link : s->DataLinks()) count = std::max(count, link->BufferCount());
  SetBufferCount(count);
}

void TDataSet::SetBufferCount(Integer Value) {
  if (Value == FBufferCount) return;
  // Shrinking rotates leading buffers to the back, where SetBufListSize frees them. Going from 5
  // to 3 with record 4 active gives drop = 4 - 2 = 2, so records 2, 3 and 4 land in slots 0 to 2
  // and the active index becomes 2.
  if (FBufferCount > Value && FRecordCount > 0) {
    // keep the active record inside the smaller ring
    Integer drop = std::max(0, FActiveRecord - (Value - 1));
    for (Integer i = 0; i < drop; ++i) MoveBuffer(0, FBufferCount);
    FActiveRecord -= drop;
    FRecordCount -= drop;
    if (FCurrentRecord >= 0) FCurrentRecord -= drop;
    if (FRecordCount > Value) FRecordCount = Value;
    // A current record that fell out of either end becomes -1, meaning no buffer is known to match
    // the cursor.
    if (FCurrentRecord < 0 || FCurrentRecord >= FRecordCount) FCurrentRecord = -1;
  }
  SetBufListSize(Value);
  FBufferCount = Value;
  // Free slots are filled from below first. Only if the data ends early are earlier records added
  // on top, which raises FActiveRecord along with them.
  GetNextRecords();
  if (FRecordCount > 0 && FRecordCount < FBufferCount) GetPriorRecords();
}

void TDataSet::SetBufListSize(Integer Value) {
  // One buffer more than the ring shows is kept as the spare slot that each fetch reads into, so a
  // failed fetch spoils no visible record.
  size_t want = Value > 0 ? static_cast<size_t>(Value) + 1 : 0;
  while (FBuffers.size() > want) {
    FreeRecordBuffer(FBuffers.back());
    FBuffers.pop_back();
  }
  while (FBuffers.size() < want) FBuffers.push_back(AllocRecordBuffer());
}

void TDataSet::MoveBuffer(Integer CurIndex, Integer NewIndex) {
  if (CurIndex == NewIndex) return;
  // The buffer at CurIndex goes to NewIndex, those between move one place
  // towards CurIndex. The ring is a handful of pointers (two while a walk
  // steps on), so a plain shift beats a general rotation.
  TRecordBuffer* const buffers = FBuffers.data();
  // The moved pointer must be held aside because the shift overwrites its slot. MoveBuffer(0, 3)
  // turns A B C D into B C D A, and MoveBuffer(3, 0) turns it into D A B C.
  const TRecordBuffer moved = buffers[CurIndex];
  if (CurIndex < NewIndex)
    for (Integer i = CurIndex; i < NewIndex; ++i) buffers[i] = buffers[i + 1];
  else
    for (Integer i = CurIndex; i > NewIndex; --i) buffers[i] = buffers[i - 1];
  buffers[NewIndex] = moved;
}

void TDataSet::ClearBuffers() {
  // Only the counters are reset and the buffers stay allocated. FBOF and FEOF both true is the
  // mark of an empty set.
  FRecordCount = 0;
  FActiveRecord = 0;
  FCurrentRecord = -1;
  FBOF = true;
  FEOF = true;
}

void TDataSet::ActivateBuffers() {
  // Expects the fetched record to be in slot 0 already, and makes it the sole and active one.
  FRecordCount = 1;
  FActiveRecord = 0;
  FCurrentRecord = 0;
  FBOF = false;
  FEOF = false;
}

void TDataSet::MoveCursorTo(Integer Index) {
  TRecordBuffer b = FBuffers[static_cast<size_t>(Index)];
  // The buffer's flag decides how the cursor is placed: a real or inserted record by its own
  // position, the two end marks by going to that end. FCurrentRecord follows last, so it keeps its
  // old value if positioning throws.
  switch (GetBookmarkFlag(b)) {
    case bfCurrent:
    case bfInserted:
      InternalSetToRecord(b);
      break;
    case bfBOF:
      InternalFirst();
      break;
    case bfEOF:
      InternalLast();
      break;
  }
  FCurrentRecord = Index;
}

void TDataSet::UpdateCursorPos() {
  if (FRecordCount > 0) SetCurrentRecord(FActiveRecord);
}

TGetResult TDataSet::FetchRecord(TRecordBuffer Buffer, TGetMode GetMode, bool DoCheck) {
  // FilteredRecordPasses sets FCalcDoneFor when it has already calculated this buffer's fields,
  // which saves doing it twice. It is cleared before and after, since buffers are reused and an
  // old mark would skip a needed calculation.
  FCalcDoneFor = nullptr;
  TGetResult r = GetRecord(Buffer, GetMode, DoCheck);
  if (r == grOK && FHasCalcFields && FCalcDoneFor != Buffer) GetCalcFields(Buffer);
  FCalcDoneFor = nullptr;
  return r;
}

bool TDataSet::GetNextRecord() {
  TGetMode mode = gmNext;
  if (FRecordCount > 0) {
    SetCurrentRecord(FRecordCount - 1);
    // When the active record is an insert in the last slot whose flag is bfCurrent, the record
    // under the cursor itself comes next, so it is read with gmCurrent instead of being stepped
    // over.
    if (FState == dsInsert && FCurrentRecord == FActiveRecord && GetBookmarkFlag(ActiveBuffer()) == bfCurrent)
      mode = gmCurrent;
  }
  bool ok = FetchRecord(FBuffers[static_cast<size_t>(FRecordCount)], mode, true) == grOK;
  if (ok) {
    // With free room the spare slot simply joins the ring. When full, A B C with spare D becomes B
    // C D with spare A; FActiveRecord is untouched and so names the following record, which MoveBy
    // relies on.
    if (FRecordCount == 0)
      ActivateBuffers();
    else if (FRecordCount < FBufferCount)
      ++FRecordCount;
    else if (FRecordCount == 1)
      std::swap(FBuffers[0], FBuffers[1]);  // a one-record ring's step: MoveBuffer(0, 1)
    else
      MoveBuffer(0, FRecordCount);
    FCurrentRecord = FRecordCount - 1;
  } else {
    CursorPosChanged();
  }
  return ok;
}

bool TDataSet::GetPriorRecord() {
  if (FRecordCount > 0) SetCurrentRecord(0);
  bool ok = FetchRecord(FBuffers[static_cast<size_t>(FRecordCount)], gmPrior, true) == grOK;
  if (ok) {
    if (FRecordCount == 0) {
      ActivateBuffers();
    } else {
      // The spare comes to the front. In a growing ring FActiveRecord rises too, so the same
      // record stays active; in a full one the last record drops into the spare slot and the index
      // now names an earlier record.
      MoveBuffer(FRecordCount, 0);
      if (FRecordCount < FBufferCount) {
        ++FRecordCount;
        ++FActiveRecord;
      }
    }
    FCurrentRecord = 0;
  } else {
    CursorPosChanged();
  }
  return ok;
}

Integer TDataSet::GetNextRecords() {
  Integer n = 0;
  while (FRecordCount < FBufferCount && GetNextRecord()) ++n;
  return n;
}

Integer TDataSet::GetPriorRecords() {
  Integer n = 0;
  while (FRecordCount < FBufferCount && GetPriorRecord()) ++n;
  return n;
}

// ---- moving --------------------------------------------------------------------------

void TDataSet::First() {
  CheckBrowseMode();
  DoBeforeScroll();
  // Clearing first leaves FRecordCount at 0, so GetNextRecord reads from where InternalFirst put
  // the cursor instead of returning to a buffered record.
  ClearBuffers();
  try {
    InternalFirst();
    GetNextRecord();
    GetNextRecords();
  } catch (...) {
    FBOF = true;
    DataEvent(deDataSetChange, 0);
    throw;
  }
  // ActivateBuffers cleared both end flags, so FBOF is set again here; for an empty set FEOF is
  // still true from ClearBuffers.
  FBOF = true;
  DataEvent(deDataSetChange, 0);
  DoAfterScroll();
}

void TDataSet::Last() {
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  try {
    InternalLast();
    GetPriorRecord();
    // Each record added in front raises FActiveRecord, so the last record stays active: three
    // records in a ring of five end with index 2.
    GetPriorRecords();
  } catch (...) {
    FEOF = true;
    DataEvent(deDataSetChange, 0);
    throw;
  }
  FEOF = true;
  DataEvent(deDataSetChange, 0);
  DoAfterScroll();
}

Integer TDataSet::MoveBy(Integer Distance) {
  CheckBrowseMode();
  Integer result = 0;
  if (!((Distance > 0 && !FEOF) || (Distance < 0 && !FBOF))) return 0;
  DoBeforeScroll();
  FBOF = false;
  FEOF = false;
  Integer oldRecordCount = FRecordCount;
  Integer scrollCount = 0;
  // A changed record count needs a full redraw notice; otherwise the links are told only how many
  // rows the contents shifted.
  auto announce = [&] {
    if (FRecordCount != oldRecordCount)
      DataEvent(deDataSetChange, 0);
    else
      DataEvent(deDataSetScroll, scrollCount);
  };
  try {
    while (Distance > 0) {
      if (FActiveRecord < FRecordCount - 1) {
        ++FActiveRecord;
      } else {
        // Must be read before the fetch, which may change FRecordCount. Moving by 2 from the last
        // row of a full ring of 3 gives scrollCount -2, an unchanged active index and a result of
        // 2.
        Integer shift = FRecordCount < FBufferCount ? 0 : 1;
        if (!GetNextRecord()) {
          FEOF = true;
          break;
        }
        scrollCount -= shift;
        if (FActiveRecord < FRecordCount - 1) ++FActiveRecord;
      }
      --Distance;
      ++result;
    }
    while (Distance < 0) {
      if (FActiveRecord > 0) {
        --FActiveRecord;
      } else {
        Integer shift = FRecordCount < FBufferCount ? 0 : 1;
        if (!GetPriorRecord()) {
          FBOF = true;
          break;
        }
        scrollCount += shift;
        if (FActiveRecord > 0) --FActiveRecord;
      }
      ++Distance;
      --result;
    }
  } catch (...) {
    announce();
    throw;
  }
  announce();
  DoAfterScroll();
  return result;
}

void TDataSet::Resync(TResyncMode Mode) {
  CheckActive();
  TRecordBuffer spare = FBuffers[static_cast<size_t>(FRecordCount)];
  // An exact resync demands the current record and throws without it. Otherwise the next record,
  // then the prior one, may stand in, and if none can be read the set is shown as empty.
  if (Mode.Contains(rmExact)) {
    CursorPosChanged();
    if (FetchRecord(spare, gmCurrent, true) != grOK) DatabaseError(SRecordNotFound, this);
  } else if (FetchRecord(spare, gmCurrent, false) != grOK && FetchRecord(spare, gmNext, false) != grOK &&
             FetchRecord(spare, gmPrior, false) != grOK) {
    ClearBuffers();
    DataEvent(deDataSetChange, 0);
    return;
  }
  // How many records should sit above the found one: centred, a ring of 5 gives 2; otherwise the
  // old row is kept. It must be taken before ActivateBuffers zeroes FActiveRecord.
  Integer count = Mode.Contains(rmCenter) ? (FBufferCount - 1) / 2 : FActiveRecord;
  MoveBuffer(FRecordCount, 0);
  ActivateBuffers();
  try {
    while (count > 0 && GetPriorRecord()) --count;
    GetNextRecords();
    GetPriorRecords();
  } catch (...) {
    DataEvent(deDataSetChange, 0);
    throw;
  }
  DataEvent(deDataSetChange, 0);
}

void TDataSet::Refresh() {
  DoBeforeRefresh();
  CheckBrowseMode();
  // The cursor is put on the active record so that the later Resync starts from it. Resync also
  // runs after a failure, so the ring matches the cursor before the error goes on.
  UpdateCursorPos();
  try {
    InternalRefresh();
  } catch (...) {
    Resync({});
    throw;
  }
  Resync({});
  DoAfterRefresh();
}

// ---- bookmarks -----------------------------------------------------------------------

TBookmark TDataSet::Bookmark() {
  if ((FState == dsBrowse || FState == dsEdit || FState == dsInsert) && !IsEmpty() &&
      GetBookmarkFlag(ActiveBuffer()) == bfCurrent)
    return GetBookmarkData(ActiveBuffer());
  return {};
}

void TDataSet::GotoBookmark(const TBookmark& Value) {
  if (Value.empty()) return;
  CheckBrowseMode();
  DoBeforeScroll();
  InternalGotoBookmark(Value);
  Resync({rmExact, rmCenter});
  DoAfterScroll();
}

Integer TDataSet::CompareBookmarks(const TBookmark& Bookmark1, const TBookmark& Bookmark2) {
  // An empty bookmark sorts before a filled one and two empty ones are equal; other results are
  // reduced to -1, 0 or 1.
  if (Bookmark1.empty() || Bookmark2.empty())
    return Bookmark1.empty() == Bookmark2.empty() ? 0 : (Bookmark1.empty() ? -1 : 1);
  int c = Bookmark1.compare(Bookmark2);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}
