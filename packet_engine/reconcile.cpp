// Applying the server's answer to an update: the error rows go through the
// reconcile callback, then the accepted changes are merged into the data.
// A change the server refused and the callback skipped or cancelled stays
// in the change log (cancelled ones undone), so it is neither lost nor
// taken as accepted.
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "packet_engine/cursor.h"
#include "packet_engine/engine_errors.h"
#include "packet_engine/table_store.h"
#include "packet_engine/type_words.h"

namespace {

// Answers of the reconcile callback. raSkip and raCancel leave the change in the log, and raCancel
// also undoes it; raAbort ends the run before any accepted change is merged; the other three take
// the change as settled, with or without the server's values.
constexpr int32_t raSkip = 1, raAbort = 2, raMerge = 3, raCorrect = 4, raCancel = 5, raRefresh = 6;

uint32_t IdOf(const uint8_t* rec) { return static_cast<uint32_t>(GetPackedInt(rec)); }

// A value that is not present reads as 0, so an error row without a code counts as one without an
// error.
int32_t IntField(TDSBase& t, const uint8_t* rec, uint32_t fieldNo) {
  const DSFLDDesc& f = t.Field(fieldNo);
  if (rec[f.NullOffset] != niPresent) return 0;
  int32_t v;
  std::memcpy(&v, rec + f.Offset, 4);
  return v;
}

bool IsBlankField(TDSBase& t, const uint8_t* rec, uint32_t fieldNo) {
  return t.Field(fieldNo).NullOffset >= 0 && rec[t.Field(fieldNo).NullOffset] != niPresent;
}

std::string TextField(TDSBase& t, const uint8_t* rec, uint32_t fieldNo) {
  const DSFLDDesc& f = t.Field(fieldNo);
  if (f.FieldType != fcString || rec[f.NullOffset] != niPresent) return {};
  const char* p = reinterpret_cast<const char*>(rec + f.Offset);
  return std::string(p, strnlen(p, static_cast<size_t>(f.Length)));
}

}  // namespace

// State of one reconcile run, shared by its passes. Actions is keyed by the address of a delta
// row, so the delta's records must stay where they are until ApplyReconciledDelta has looked them
// up. Kept and Cancelled hold record ids, because ClearChangeLog removes records and so moves the
// storage positions of the rest.
struct TDSBase::TReconcileRun {
  TReconcileMDCallback Callback = nullptr;
  uintptr_t ClientData = 0;
  std::unordered_map<const TDSBase*, std::shared_ptr<TDSCursor>> Cursors;
  std::vector<uint32_t> Levels;
  std::unordered_map<const uint8_t*, int32_t> Actions;  // by delta row
  std::unordered_map<const TDSBase*, std::unordered_set<uint32_t>> Kept, Cancelled;  // record ids
  TDeltaIndexes Indexes;

  // Temporary cursors over a table and its nested tables, the nested ones
  // linked to their parent's.
  void Open(TDSBase& table, const std::shared_ptr<TDSCursor>& parent) {
    auto cursor = std::make_shared<TDSCursor>();
    CheckEngineResult(cursor->InitCursor(table.shared_from_this()));
    if (parent) CheckEngineResult(parent->LinkCursors(0, nullptr, nullptr, cursor));
    CheckEngineResult(cursor->MoveToBOF());
    Cursors[&table] = cursor;
    for (auto& nested : table.FNested) Open(*nested, cursor);
  }
  void Close(TDSBase& table) {
    for (auto& nested : table.FNested) Close(*nested);
    Cursors.erase(&table);
  }
};

// Walks the error rows of one table level, asks the callback about each failed one and notes the
// answer by delta row. Server values go into the delta here, not yet into the table. False means
// abort and is handed up through the levels above, so that ReconcileMD merges nothing.
bool TDSBase::ReconcileLevel(TDSBase& delta, TDSBase& errors, TReconcileRun& run) {
  if (FParent) run.Levels.push_back(static_cast<uint32_t>(FFieldNoInParent));
  TDSCursor& dc = *run.Cursors.at(&delta);
  TDSCursor& ec = *run.Cursors.at(&errors);
  int32_t previous = 0;
  CheckEngineResult(ec.MoveToBOF());
  for (uint32_t seq = 1;; ++seq) {
    if (ec.MoveToSeqNo(seq) != errNone) break;
    const uint8_t* erow = errors.StoredRecord(ec.CurrentIndex());
    // Field 1 of an error row is the sequence number of the delta row it speaks of. The delta
    // cursor must stand there before the nested levels run, as their cursors are linked to it.
    CheckEngineResult(dc.MoveToSeqNo(static_cast<uint32_t>(IntField(errors, erow, 1))));
    for (size_t n = 0; n < FNested.size() && n < delta.FNested.size() && n < errors.FNested.size(); ++n)
      if (!FNested[n]->ReconcileLevel(*delta.FNested[n], *errors.FNested[n], run)) return false;
    // A blank response says nothing about the delta row itself; such a row served its nested error
    // rows, handled just above.
    if (IsBlankField(errors, erow, 2)) continue;
    const int32_t response = IntField(errors, erow, 2);
    const std::string message = TextField(errors, erow, 3), context = TextField(errors, erow, 4);
    const int32_t code = IntField(errors, erow, 6);
    // The conflict row: the server's values, the rest marked unchanged.
    TRecordBuffer conflict = NewRecordBuffer();
    for (const DSFLDDesc& f : FFields) conflict[f.NullOffset] = niUnchanged;
    bool hasValues = false;
    // Error fields 1 to 6 describe the error and the table's own fields follow: error field 7 is
    // field 1 here, error field 10 is field 4.
    for (uint32_t ef = 7; ef <= errors.FFields.size(); ++ef) {
      const DSFLDDesc& sf = errors.Field(ef);
      if (sf.FieldType == fcNestedTable || static_cast<int32_t>(ef) == errors.FLinkField) continue;
      if (ef - 6 > FFields.size() || erow[sf.NullOffset] == niUnchanged) continue;
      CopyFieldValue(errors, sf, Field(ef - 6), erow, conflict.get());
      hasValues = true;
    }
    uint8_t* update = delta.StoredRecord(dc.CurrentIndex());
    const int32_t kind = update[0] & (rsDeleted | rsInserted | rsModified);
    // A deletion row holds the old values itself. For a modification the old version is the row
    // just before the update: with the update at index 5 it is 4. An insertion has none.
    uint8_t* old = nullptr;
    if (kind == rsDeleted)
      old = update;
    else if (kind != rsInserted && dc.CurrentIndex() > 0)
      old = delta.StoredRecord(dc.CurrentIndex() - 1);
    // Code 0 is no error: the callback is not asked, and the values the server sent are taken into
    // the update row under raCorrect. An error without a callback aborts.
    int32_t action = raCorrect;
    if (code != 0)
      action = run.Callback ? run.Callback(run.ClientData, previous, kind, response, code, message.c_str(),
                                           context.c_str(), update, old, hasValues ? conflict.get() : nullptr,
                                           static_cast<int32_t>(run.Levels.size()), run.Levels.data())
                            : raAbort;
    previous = action;
    // Merging and refreshing need values from the server; without them the change is kept as
    // skipped.
    if (!hasValues && (action == raMerge || action == raRefresh)) action = raSkip;
    auto copyInto = [&](uint8_t* row) {
      for (uint32_t i = 0; i < FFields.size() && i < delta.FFields.size(); ++i)
        if (conflict[FFields[i].NullOffset] != niUnchanged)
          delta.CopyFieldValue(*this, FFields[i], delta.FFields[i], conflict.get(), row);
    };
    switch (action) {
      case raAbort:
        FreeRecordBuffer(std::move(conflict));
        return false;
      case raMerge:
        // The server's values go into the old version. ApplyReconciledDelta writes that row first,
        // and the update row after it into the same record.
        if (kind != rsInserted && old) copyInto(old);
        break;
      case raCorrect:
        if (code == 0) copyInto(update);
        break;
      case raRefresh:
        if (kind != rsInserted) copyInto(update);
        break;
      default:
        break;
    }
    FreeRecordBuffer(std::move(conflict));
    run.Actions[update] = action;
  }
  if (FParent) run.Levels.pop_back();
  return true;
}

// Merges the delta's rows into this table's records. The items are expected in the order of the
// delta's rows, so item i belongs to sequence number i + 1; a delta with fewer rows raises
// errPacketMismatch.
void TDSBase::ApplyReconciledDelta(TDSBase& delta, const uint8_t* master, TReconcileRun& run) {
  const std::vector<TDeltaItem> items = BuildDeltaItems(master, run.Indexes);
  TDSCursor& dc = *run.Cursors.at(&delta);
  // First the changes that stay in the log: skipped or cancelled rows.
  std::unordered_set<uint32_t>& kept = run.Kept[this];
  // This pass must be complete before the next one: an old version stands before its update row
  // but shares its record id, and must be left alone when the update is kept.
  for (size_t i = 0; i < items.size(); ++i) {
    if (dc.MoveToSeqNo(static_cast<uint32_t>(i + 1)) != errNone) throw ETNDBError(errPacketMismatch);
    const auto it = run.Actions.find(delta.StoredRecord(dc.CurrentIndex()));
    if (it == run.Actions.end() || (it->second != raSkip && it->second != raCancel)) continue;
    const uint32_t id = IdOf(StoredRecord(items[i].Index));
    kept.insert(id);
    if (it->second == raCancel) run.Cancelled[this].insert(id);
  }
  for (size_t i = 0; i < items.size(); ++i) {
    const TDeltaItem& item = items[i];
    // An accepted deletion has no values to merge; its record goes in ClearChangeLog.
    if (item.Kind == rsDeleted) continue;
    CheckEngineResult(dc.MoveToSeqNo(static_cast<uint32_t>(i + 1)));
    uint8_t* source = StoredRecord(item.Index);
    if (item.Kind != rsModified)
      for (size_t n = 0; n < FNested.size() && n < delta.FNested.size(); ++n)
        FNested[n]->ApplyReconciledDelta(*delta.FNested[n], source, run);
    CheckEngineResult(dc.MoveToSeqNo(static_cast<uint32_t>(i + 1)));
    if (kept.count(IdOf(source))) continue;
    // An update is written into the record of its old version, the item before it: with the pair
    // at items 4 and 5, the values of 5 land in the record of 4, which gets state 0. The record of
    // 5 keeps its state and is removed by ClearChangeLog.
    uint8_t* target = item.Kind == rsModified && i > 0 ? StoredRecord(items[i - 1].Index) : source;
    CopyFieldValues(delta, target, delta.StoredRecord(dc.CurrentIndex()), true, true);
    target[0] = 0;
  }
}

// Drops the entries of settled changes and the records no longer needed. Nested tables go first,
// so that the entries they have left show which masters must keep a marker.
void TDSBase::ClearChangeLog(TReconcileRun& run) {
  for (auto& nested : FNested) nested->ClearChangeLog(run);
  const std::unordered_set<uint32_t>& kept = run.Kept[this];
  // Masters whose kept details point at them keep their markers.
  std::unordered_set<uint32_t> markedMasters;
  for (auto& nested : FNested)
    for (auto& e : nested->FOwnEntries)
      if (e->Marked && e->Master < FRecords.size()) markedMasters.insert(IdOf(FRecords[e->Master].get()));
  auto keeps = [&](const TChangeEntry& e) {
    const uint32_t id = IdOf(FRecords[e.B].get());
    if (kept.count(id)) return true;
    return e.Kind == rsModified && e.A == e.B && markedMasters.count(id) > 0;
  };
  BeginUpdate();
  try {
    std::unordered_set<const TChangeEntry*> dropped;
    std::vector<std::unique_ptr<TChangeEntry>> stay;
    for (auto& e : FOwnEntries) {
      if (keeps(*e))
        stay.push_back(std::move(e));
      else
        dropped.insert(e.get());
    }
    // The logs of the tables above hold this table's entries too. They are taken out by address,
    // which has to happen before FOwnEntries is replaced and the dropped entries are destroyed.
    for (TDSBase* t = this; t; t = t->FParent) {
      auto& log = t->FChangeLog;
      log.erase(std::remove_if(log.begin(), log.end(),
                               [&](const TLogItem& item) { return item.Table == this && dropped.count(item.Entry); }),
                log.end());
    }
    FOwnEntries = std::move(stay);
    FEntriesById.clear();
    for (auto& e : FOwnEntries) FEntriesById[e->RecordId].push_back(e.get());
    // The storage after the merge: records in their final state 0, and
    // every version of a kept record.
    std::vector<bool> leaves(FRecords.size());
    for (size_t i = 0; i < leaves.size(); ++i) {
      const uint8_t* rec = FRecords[i].get();
      leaves[i] = !(rec[0] == 0 || kept.count(IdOf(rec)));
    }
    RemoveRecordsKeepingEntries(leaves);
    for (size_t i = 0; i < FRecords.size(); ++i) NotifyCursors(1, static_cast<int32_t>(i), 0, -1);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
  NotifyCursors(4, -1, 0, -1);
}

// Loads both packets into tables of their own, walks the errors, merges the accepted changes,
// clears the log and undoes the cancelled ones. An abort returns errNone too, with nothing merged
// and no entry dropped.
DSResult TDSBase::ReconcileMD(const std::shared_ptr<IDSBase>& DSInfo, const Variant& DeltaPacket,
                              const Variant& ErrorPacket, uintptr_t ClientData, TReconcileMDCallback Callback) {
  return EngineCall([&] {
    SettleAll();
    const std::shared_ptr<IDSBase> info = DSInfo;  // held for the call
    auto delta = Create();
    auto errors = Create();
    CheckEngineResult(delta->AppendData(DeltaPacket, true));
    CheckEngineResult(errors->AppendData(ErrorPacket, true));
    TReconcileRun run;
    run.Callback = Callback;
    run.ClientData = ClientData;
    run.Open(*delta, nullptr);
    run.Open(*errors, nullptr);
    if (!ReconcileLevel(*delta, *errors, run)) return errNone;
    run.Close(*errors);
    run.Close(*delta);
    run.Open(*delta, nullptr);
    ApplyReconciledDelta(*delta, nullptr, run);
    run.Cursors.clear();
    ClearChangeLog(run);
    // Cancelled changes go back to the values before them.
    for (auto& [table, ids] : run.Cancelled) {
      // Looked up by id, as ClearChangeLog may have moved the records; an id without an entry is
      // passed over.
      auto* t = const_cast<TDSBase*>(table);
      std::vector<uint32_t> records;
      for (uint32_t id : ids)
        if (const TChangeEntry* e = t->LatestRecordChange(id)) records.push_back(e->B);
      if (!records.empty()) t->RevertStoredRecords(records);
    }
    return errNone;
  });
}

// Bridges the two callback forms: ClientData is the table, which holds the user's callback and
// data, and the nested path is not passed on. Without a callback a response of 1 skips the row and
// any other aborts.
int32_t TDSBase::ReconcileAdapter(uintptr_t ClientData, int32_t PrevAction, int32_t UpdateKind,
                                  int32_t ErrorResponse, int32_t ErrorCode, const char* ErrorMessage,
                                  const char* ErrorContext, uint8_t* UpdateRow, uint8_t* OldRow,
                                  uint8_t* ConflictRow, int32_t, const uint32_t*) {
  auto* table = reinterpret_cast<TDSBase*>(ClientData);
  if (!table->FReconcileCallback) return ErrorResponse == 1 ? raSkip : raAbort;
  return table->FReconcileCallback(table->FReconcileData, PrevAction, UpdateKind, ErrorResponse, ErrorCode,
                                   ErrorMessage, ErrorContext, UpdateRow, OldRow, ConflictRow);
}

DSResult TDSBase::Reconcile(const Variant& DeltaPacket, const Variant& ErrorPacket, uintptr_t ClientData,
                            TReconcileCallback Callback) {
  return EngineCall([&] {
    SettleAll();
    FReconcileData = ClientData;
    FReconcileCallback = Callback;
    std::shared_ptr<IDSBase> info = CloneTable(0, false, false);
    return ReconcileMD(info, DeltaPacket, ErrorPacket, reinterpret_cast<uintptr_t>(this), ReconcileAdapter);
  });
}

// ---- Refresh ------------------------------------------------------------------------

void TDSBase::CopyDetailsFrom(TDSBase& source, const uint8_t* sourceMaster, const uint8_t* target) {
  // Copies the details of the source master, level by level, under the target record. The source
  // table numbers its records on its own, so each copied link is overwritten: a detail linked to
  // master 1 there is linked to 57 here if that is the target's id.
  for (size_t n = 0; n < FNested.size() && n < source.FNested.size(); ++n) {
    TDSBase& into = *FNested[n];
    TDSBase& from = *source.FNested[n];
    if (!into.FLinkField || !from.FLinkField) continue;
    const DSFLDDesc& fromLink = from.Field(static_cast<uint32_t>(from.FLinkField));
    const DSFLDDesc& intoLink = into.Field(static_cast<uint32_t>(into.FLinkField));
    const uint32_t sourceId = IdOf(sourceMaster), targetId = IdOf(target);
    into.BeginUpdate();
    try {
      for (size_t i = 0; i < from.FRecords.size(); ++i) {
        const uint8_t* rec = from.FRecords[i].get();
        uint32_t link;
        std::memcpy(&link, rec + fromLink.Offset, 4);
        if (link != sourceId) continue;
        TRecordBuffer buffer = into.NewRecordBuffer();
        into.CopyRecord(from, rec, buffer.get());
        std::memcpy(buffer.get() + intoLink.Offset, &targetId, 4);
        buffer[intoLink.NullOffset] = niPresent;
        const uint32_t index = into.AddRecord(std::move(buffer));
        into.NotifyCursors(1, static_cast<int32_t>(index), 0, -1);
        into.CopyDetailsFrom(from, rec, into.FRecords[index].get());
      }
    } catch (...) {
      into.EndUpdate();
      throw;
    }
    into.EndUpdate();
    into.NotifyCursors(0, -1, 0, -1);
    into.NotifyCursors(4, -1, 0, -1);
  }
}

// Takes the first record of the packet as the new values of record RecNo, counted from 1 in
// storage order, then its details. The packet is loaded into a clone first, so one that cannot be
// read leaves the record as it was.
DSResult TDSBase::RefreshRecords(const Variant& NewPacket, uint32_t RecNo, uintptr_t, TReconcileCallback) {
  return EngineCall([&] {
    SettleAll();
    auto fresh = CloneTable(1, true, false);
    fresh->FIsPartial = false;
    CheckEngineResult(fresh->AppendData(NewPacket, true));
    // A record number of 0 or beyond the storage names no record.
    if (fresh->FRecords.empty() || RecNo == 0 || RecNo > FRecords.size()) return errRecordNotFound;
    uint8_t* target = FRecords[RecNo - 1].get();
    const uint8_t* source = fresh->FRecords.front().get();
    CopyFieldValues(*fresh, target, source, true, true);
    FLatestValid = false;  // the server's values may name another master
    CommitBlobs(target, true);
    CopyDetailsFrom(*fresh, source, target);
    NotifyCursors(0, -1, 0, -1);
    return errNone;
  });
}

DSResult TDSBase::Refresh(const Variant& NewPacket, uintptr_t ClientData, TReconcileCallback Callback) {
  return RefreshRecords(NewPacket, 0, ClientData, Callback);
}
