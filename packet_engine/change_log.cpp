// The change table (delta) built from the change log.
#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "packet_engine/engine_errors.h"
#include "packet_engine/table_store.h"
#include "packet_engine/type_words.h"

namespace {

uint32_t RecordIdOf(const uint8_t* rec) { return static_cast<uint32_t>(GetPackedInt(rec)); }

uint32_t LoadU32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

}  // namespace

// Indexes this table's entries once per TDeltaIndexes and returns the same index afterwards, so
// that filling the details of many masters does not scan all entries for each. ByMaster groups
// entry places by the link value in record A, in rising order; an unlinked table puts them all
// under 0.
const TDSBase::TDeltaIndex& TDSBase::DeltaIndex(TDeltaIndexes& indexes) const {
  auto& slot = indexes[this];
  if (slot) return *slot;
  slot = std::make_unique<TDeltaIndex>();
  const bool linked = FParent && FLinkField;
  const DSFLDDesc* link = linked ? &Field(static_cast<uint32_t>(FLinkField)) : nullptr;
  for (uint32_t i = 0; i < FOwnEntries.size(); ++i) {
    const TChangeEntry& e = *FOwnEntries[i];
    const uint8_t* a = StoredRecord(e.A);
    const uint32_t master = link ? LoadU32(a + link->Offset) : 0;
    slot->ByMaster[master].push_back(i);
    // Later entries overwrite earlier ones, which leaves the place of the last entry for each
    // record id.
    slot->Latest[RecordIdOf(StoredRecord(e.B))] = i;
  }
  return *slot;
}

// Folds all changes of a record into at most two items, from the first entry's A (the original) to
// the last entry's B (the final version). With entries 5 to 9 and 9 to 12 the result is {0, 5},
// {rsModified, 12}. If the record was deleted in the end, it is the single item {rsDeleted, 5}; an
// inserted record gives only {rsInserted, last B}.
std::vector<TDSBase::TDeltaItem> TDSBase::BuildDeltaItems(const uint8_t* master, TDeltaIndexes& indexes) {
  std::vector<TDeltaItem> items;
  const TDeltaIndex& index = DeltaIndex(indexes);
  const bool filtered = master && FParent && FLinkField;
  std::vector<uint32_t> all;
  const std::vector<uint32_t>* places = &all;
  if (filtered) {
    const auto group = index.ByMaster.find(RecordIdOf(master));
    // No entry for this master means that its details have nothing to send.
    if (group == index.ByMaster.end()) return items;
    places = &group->second;
  } else {
    all.resize(FOwnEntries.size());
    for (uint32_t i = 0; i < all.size(); ++i) all[i] = i;
  }
  std::unordered_set<uint32_t> produced;
  for (uint32_t place : *places) {
    const TChangeEntry& e = *FOwnEntries[place];
    uint8_t* recA = StoredRecord(e.A);
    const uint32_t id = RecordIdOf(recA);
    // The first entry of a record id has already accounted for the later ones.
    if (produced.count(id)) continue;
    uint8_t finalKind = e.Kind;
    uint32_t finalIndex = e.A;
    if (e.Kind != rsDeleted) {
      const auto latest = index.Latest.find(id);
      if (latest != index.Latest.end() && latest->second >= place) {
        const TChangeEntry& last = *FOwnEntries[latest->second];
        finalKind = last.Kind;
        finalIndex = last.B;
      }
    }
    produced.insert(id);
    if (e.Kind == rsInserted) {
      if (finalKind == rsDeleted) continue;  // inserted and deleted: nothing to send
      finalKind = rsInserted;
    }
    if (finalKind != rsInserted) items.push_back({static_cast<uint8_t>(finalKind == rsDeleted ? rsDeleted : 0), e.A});
    if (finalKind == rsInserted) {
      // A record changed back to its original values sends the original alone, without a modified
      // row.
      items.push_back({rsInserted, finalIndex});
    } else if (finalKind == rsModified && !RecordsEqual(StoredRecord(finalIndex), recA, true)) {
      items.push_back({rsModified, finalIndex});
    }
  }
  return items;
}

// Writes the folded changes of this table into delta, then does the same for the nested tables
// under each row. item.Index and source belong to this table, row and added to delta. Logging in
// delta is off meanwhile, so the rows do not count as changes of their own.
void TDSBase::FillDelta(TDSBase& delta, const uint8_t* master, uint32_t blobLimit, const uint8_t* parentRow,
                        TDeltaIndexes& indexes) {
  delta.FIsDelta = true;
  delta.FLogChanges = false;
  const std::vector<TDeltaItem> items = BuildDeltaItems(master, indexes);
  int32_t previous = -1;
  for (const TDeltaItem& item : items) {
    const uint8_t* source = StoredRecord(item.Index);
    TRecordBuffer buffer = delta.NewRecordBuffer();
    int32_t row;
    try {
      delta.CopyRecord(*this, source, buffer.get());
      buffer[0] = item.Kind;
      // The previous row is the original version of the same record, because BuildDeltaItems puts
      // {0, A} directly before its rsModified item.
      if (item.Kind == rsModified && previous >= 0)
        delta.RecordsEqual(buffer.get(), delta.StoredRecord(static_cast<uint32_t>(previous)), false);
      // The detail row is linked to its parent's row in the delta, so the id comes from parentRow
      // and not from the master in this table.
      if (parentRow && delta.FLinkField) {
        const DSFLDDesc& link = delta.Field(static_cast<uint32_t>(delta.FLinkField));
        const uint32_t id = RecordIdOf(parentRow);
        std::memcpy(buffer.get() + link.Offset, &id, 4);
        buffer[link.NullOffset] = niPresent;
      }
      row = delta.InsertRecordBuffer(buffer.get(), false);
    } catch (...) {
      delta.FreeRecordBuffer(std::move(buffer));
      throw;
    }
    delta.FreeRecordBuffer(std::move(buffer));
    previous = row;
    uint8_t* added = delta.StoredRecord(static_cast<uint32_t>(row));
    // A modified row gets no nested rows: the details were filled under the original row before
    // it. Only its large blobs are dealt with here.
    if (item.Kind == rsModified) {
      if (blobLimit == 0) continue;
      for (const DSFLDDesc& f : delta.FFields) {
        if (f.FieldType != fcBlob || added[f.NullOffset] != niPresent) continue;
        TBlobSlot slot = delta.Slot(added, f);
        // A blob of exactly blobLimit stays and a longer one is dropped. It is freed while the
        // slot still names it; then the slot is cleared and the field marked blank.
        if (slot.CommittedLen < 0 || static_cast<uint32_t>(slot.CommittedLen) <= blobLimit) continue;
        delta.FreeBlob(slot.Committed);
        delta.SetSlot(added, f, TBlobSlot{});
        added[f.NullOffset] = niBlank;
      }
      continue;
    }
    for (size_t n = 0; n < FNested.size() && n < delta.FNested.size(); ++n)
      FNested[n]->FillDelta(*delta.FNested[n], source, blobLimit, added, indexes);
  }
  delta.FLogChanges = true;
}

DSResult TDSBase::GetDelta(std::shared_ptr<IDSBase>& Delta) {
  return EngineCall([&] {
    // Settling comes before the entries are read. One TDeltaIndexes then serves the whole
    // recursion, and the caller's Delta is set only after the fill has succeeded.
    SettleAll();
    auto delta = CloneTable(1, true, true);
    TDeltaIndexes indexes;
    FillDelta(*delta, nullptr, FBlobLimit, nullptr, indexes);
    Delta = delta;
    return errNone;
  });
}

// ---- Undo ---------------------------------------------------------------------------

void TDSBase::ClearOwnEntries() {
  FOwnEntries.clear();
  FEntriesPerRecord.clear();
  FEntriesById.clear();
  FChangedRecords = 0;
}

// The newest entry of the record that is not a marker. A marker is an rsModified entry with A ==
// B; it records that details changed and holds no other version of the record.
TChangeEntry* TDSBase::LatestRecordChange(uint32_t recordId) const {
  const auto it = FEntriesById.find(recordId);
  if (it == FEntriesById.end()) return nullptr;
  for (size_t k = it->second.size(); k-- > 0;) {
    TChangeEntry* e = it->second[k];
    if (!(e->Kind == rsModified && e->A == e->B)) return e;
  }
  return nullptr;
}

// Takes one entry out of everything that refers to it: the change logs of this table and its
// parents, the counts and the index by record id. Without deferred the entry is freed here. With
// deferred it is only flagged, and the caller must run PurgeDroppedEntries afterwards.
void TDSBase::DropEntry(TChangeEntry* entry, bool deferred) {
  for (TDSBase* t = this; t && !deferred; t = t->FParent) {
    auto& log = t->FChangeLog;
    for (size_t i = log.size(); i-- > 0;)
      if (log[i].Entry == entry) {
        log.erase(log.begin() + static_cast<std::ptrdiff_t>(i));
        break;
      }
  }
  // The counts are kept per B; FChangedRecords is the number of records with at least one entry.
  if (auto it = FEntriesPerRecord.find(entry->B); it != FEntriesPerRecord.end() && --it->second == 0) {
    FEntriesPerRecord.erase(it);
    --FChangedRecords;
  }
  if (auto it = FEntriesById.find(entry->RecordId); it != FEntriesById.end()) {
    auto& entries = it->second;
    for (size_t i = entries.size(); i-- > 0;)
      if (entries[i] == entry) {
        entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(i));
        break;
      }
    if (entries.empty()) FEntriesById.erase(it);
  }
  // Read now, because the erase below frees the entry.
  const bool marked = entry->Marked;
  const uint32_t master = entry->Master;
  entry->Dropped = true;
  for (size_t i = FOwnEntries.size(); i-- > 0 && !deferred;)
    if (FOwnEntries[i].get() == entry) {
      FOwnEntries.erase(FOwnEntries.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  if (!marked || !FParent || master >= FParent->FRecords.size()) return;
  // The latest marker of the master is the one this change made; the
  // master's own entries are the only ones that can be it.
  const auto it = FParent->FEntriesById.find(static_cast<uint32_t>(GetPackedInt(FParent->FRecords[master].get())));
  if (it == FParent->FEntriesById.end()) return;
  for (size_t i = it->second.size(); i-- > 0;) {
    TChangeEntry* e = it->second[i];
    if (e->B == master && e->A == master && e->Kind == rsModified) {
      FParent->DropEntry(e, deferred);
      break;
    }
  }
}

// Removes the entries that DropEntry flagged, from this table upwards. The logs go first in every
// table, since their items point to entries that the second loop frees.
void TDSBase::PurgeDroppedEntries() {
  // Markers dropped with them belong to the tables above.
  for (TDSBase* t = this; t; t = t->FParent) {
    auto& log = t->FChangeLog;
    log.erase(std::remove_if(log.begin(), log.end(), [](const TLogItem& item) { return item.Entry->Dropped; }),
              log.end());
  }
  for (TDSBase* t = this; t; t = t->FParent) {
    auto& own = t->FOwnEntries;
    own.erase(std::remove_if(own.begin(), own.end(), [](const auto& e) { return e->Dropped; }), own.end());
  }
}

// Removes the flagged records from storage and renumbers the entries to match. With leaves {no,
// yes, no} the new indexes are {0, -1, 1}; an entry on record 1 moves to the last staying record
// with the same id. If there is none, its index stays as it was.
void TDSBase::RemoveRecordsKeepingEntries(const std::vector<bool>& leaves) {
  // An entry follows its record; one whose record goes moves to the latest
  // version of its record id that stays.
  std::vector<int64_t> newIndex(FRecords.size(), -1);
  std::unordered_map<uint32_t, uint32_t> survivorOf;
  uint32_t next = 0;
  for (size_t i = 0; i < FRecords.size(); ++i) {
    if (i < leaves.size() && leaves[i]) continue;
    newIndex[i] = next;
    survivorOf[RecordIdOf(FRecords[i].get())] = next;
    ++next;
  }
  auto remap = [&](uint32_t index) {
    if (index < newIndex.size() && newIndex[index] >= 0) return static_cast<uint32_t>(newIndex[index]);
    const auto it = index < FRecords.size() ? survivorOf.find(RecordIdOf(FRecords[index].get())) : survivorOf.end();
    return it != survivorOf.end() ? it->second : index;
  };
  FEntriesPerRecord.clear();
  FChangedRecords = 0;
  for (auto& e : FOwnEntries) {
    e->A = remap(e->A);
    e->B = remap(e->B);
    if (FEntriesPerRecord[e->B]++ == 0) ++FChangedRecords;
  }
  // Marked entries of the nested tables hold a storage index of this table as Master, so they move
  // along.
  for (auto& nested : FNested)
    for (auto& e : nested->FOwnEntries)
      if (e->Marked) e->Master = remap(e->Master);
  // Must come last: remap still reads record ids from the old storage.
  CompactStorage(leaves);
}

// Reverses one entry and returns its A. With leaving, the records that go are only flagged as
// released and noted there, and storage is compacted later by the caller; the vector must cover
// every storage index. A marker has no record state to restore, so only its entry goes.
uint32_t TDSBase::UndoChange(TChangeEntry* entry, std::vector<bool>* leaving) {
  const TChangeEntry e = *entry;
  DropEntry(entry, leaving != nullptr);  // frees entry, unless deferred
  if (e.Kind == rsDeleted) {
    StoredRecord(e.A)[0] = e.Prior;
    NotifyCursors(1, static_cast<int32_t>(e.A), 0, -1);
  } else if (e.Kind == rsInserted) {
    if (leaving) {
      StoredRecord(e.B)[0] = rsReleased;
      NotifyCursors(3, static_cast<int32_t>(e.B), 0, -1);
      leaving->at(e.B) = true;
      return e.A;
    }
    // Released, not shifted out: no later entry or cursor entry moves.
    ReleaseAndNotify(e.B, -1, 3);
  } else if (e.A != e.B) {
    // The older version becomes current and the newer one is released before the cursors hear of
    // it, because they judge both records by their state bytes.
    StoredRecord(e.A)[0] &= static_cast<uint8_t>(~rsOldVersion);
    StoredRecord(e.B)[0] = rsReleased;
    if (leaving) {
      NotifyCursors(2, static_cast<int32_t>(e.B), 0, static_cast<int32_t>(e.A));
      leaving->at(e.B) = true;
      return e.A;
    }
    ReleaseAndNotify(e.B, static_cast<int32_t>(e.A), 2);
  }
  return e.A;
}

// The last log item may belong to a nested table; the undo then runs in that table, on its own
// newest entry.
uint32_t TDSBase::UndoLastChange() {
  if (FChangeLog.empty()) throw ETNDBError(errNothingToUndo);
  TDSBase* owner = FChangeLog.back().Table;
  if (owner->FOwnEntries.empty()) throw ETNDBError(errNothingToUndo);
  owner->SettleIfDue();
  return owner->UndoChange(owner->FOwnEntries.back().get());
}

// SavePoint is a length of the change log. With 8 items logged, save point 5 undoes three changes;
// a value at or above the current length undoes nothing.
DSResult TDSBase::RollBack(int32_t SavePoint) {
  return EngineCall([&] {
    if (!FLogChanges) return errNothingToUndo;
    if (SavePoint < 0) return errBadOptParam;
    if (static_cast<size_t>(SavePoint) >= FChangeLog.size()) return errNone;
    BeginUpdate();
    try {
      while (FChangeLog.size() > static_cast<size_t>(SavePoint)) UndoLastChange();
    } catch (...) {
      EndUpdate();
      throw;
    }
    EndUpdate();
    NotifyCursors(4, -1, 0, -1);
    return errNone;
  });
}

void TDSBase::RevertStoredRecord(uint32_t index) { RevertStoredRecords({index}); }

// Undoes all changes of the given records, except for the markers of their details. A table
// without entries raises errNothingToUndo.
void TDSBase::RevertStoredRecords(const std::vector<uint32_t>& indexes) {
  if (FOwnEntries.empty()) throw ETNDBError(errNothingToUndo);
  Settle();
  BeginUpdate();
  // The undone entries and the records that leave storage go together at
  // the end, so storage indexes stay put meanwhile and no list is searched
  // or shifted per record.
  std::vector<bool> leaving(FRecords.size());
  // Also runs when an undo fails, so that no flagged entry stays behind. The purge comes first,
  // because the renumbering counts every entry that is left.
  auto finish = [&] {
    PurgeDroppedEntries();
    if (std::find(leaving.begin(), leaving.end(), true) != leaving.end()) RemoveRecordsKeepingEntries(leaving);
    EndUpdate();
  };
  try {
    for (uint32_t index : indexes) {
      // Only the record's own entries can have it as B. The list is a
      // copy: undoing takes entries out of it, and frees no other of them.
      const auto it = FEntriesById.find(RecordIdOf(StoredRecord(index)));
      const std::vector<TChangeEntry*> entries = it == FEntriesById.end() ? std::vector<TChangeEntry*>() : it->second;
      for (size_t k = entries.size(); k-- > 0;) {
        if (StoredRecord(index)[0] & rsOldVersion) break;
        TChangeEntry* e = entries[k];
        if (e->B != index) continue;
        // A marker belongs to the details' changes, which stay.
        if (e->Kind == rsModified && e->A == e->B) continue;
        const bool inserted = e->Kind == rsInserted;
        // Goes on from the version now current. With entries 5 to 9 and 9 to 12, index runs from
        // 12 to 9 to 5, which is why the newest entry has to come first.
        index = UndoChange(e, &leaving);
        if (inserted) break;  // the record is gone
      }
    }
  } catch (...) {
    finish();
    throw;
  }
  finish();
  NotifyCursors(4, -1, 0, -1);
}
