#pragma once
// The journal of what the server served, one row per event in the database's
// "journal" table. Kinds: connect, create, key, names, invoke, provider,
// free, resend, fault, error, refused, disconnect.
//
// Rows are gathered in memory and written in groups by the journal's own
// writer thread, one transaction for all that are waiting, so a call pays no
// commit of its own: the writer wakes when the first row of a group comes,
// lets the group gather for kGroupMs (or until kBatchRows rows wait) and
// writes it. Rows recorded while a group is written make the next group,
// which gathers for its own time from its first row. A batch's rows go in
// through inserts of several rows each. The table keeps at most MaxRows
// rows: each batch drops the oldest beyond that (0: no bound). A row's
// moment is taken when it is recorded.
//
// When a row is in the table (committed, seen by every reader of the file):
//   moment                                          | rows written
//   a row recorded, nothing else asked              | by the writer thread, within
//                                                   |   kGroupMs (its group's first row
//                                                   |   starts the clock)
//   kBatchRows rows are waiting                     | by the writer thread, at once
//   kBacklogRows rows are waiting (the writer is    | by the recording thread, before
//     behind)                                       |   Record returns
//   a reader in another process waits on the        | every row recorded when the wait
//     journal's mark (WaitForJournal)               |   began, before the wait ends
//   Sync, Entries, the journal destroyed (a clean   | every row recorded so far, before
//     stop)                                         |   it returns
// A reader that has an answer in hand may look before its rows' group is
// written, which is why it waits on the mark (journal_mark.h): a row counts
// as recorded there before its answer leaves (a names lookup's before the
// invoke's answer). Rows that a failed transaction could not write are
// kept, first in line, for the next try (the writer's next group, or a
// Sync, which raises the failure). Only a server killed outright loses
// rows: those of its last kGroupMs, not yet committed.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "appserver/journal_mark.h"
#include "appserver/server_database.h"

struct TJournalEntry {
  int64_t Seq = 0;
  int64_t Connection = 0;
  std::string Kind, Name, Detail;
};

class TServerJournal {
 public:
  // db must remain live while this journal is in use. groupMs: how long
  // the writer lets a group gather.
  explicit TServerJournal(TServerDatabase& db, int64_t maxRows = kDefaultMaxRows, int groupMs = kGroupMs);
  // Stops the writer and writes what is left (a failure is swallowed).
  ~TServerJournal();
  TServerJournal(const TServerJournal&) = delete;
  TServerJournal& operator=(const TServerJournal&) = delete;

  static constexpr int64_t kDefaultMaxRows = 100000;
  // Rows written in one transaction at most, and the count that makes the
  // writer write without waiting out its group.
  static constexpr size_t kBatchRows = 512;
  // Rows waiting that make Record write them itself: the writer cannot
  // keep up, and memory must not grow without bound.
  static constexpr size_t kBacklogRows = 8 * kBatchRows;
  // How long the writer lets a group of rows gather (milliseconds), unless
  // the journal is made with another time.
  static constexpr int kGroupMs = 5;

  // The texts are copied: into the memory of a row written before, once
  // rows have been written, so a steady stream of rows allocates nothing.
  void Record(int64_t connection, std::string_view kind, std::string_view name, std::string_view detail = {});
  // Writes every row recorded so far (by any thread) before it returns.
  void Sync();
  // Every entry in order, after a Sync.
  std::vector<TJournalEntry> Entries();

  // A row's moment as its text, kept in place.
  struct TMoment {
    char Text[84];
    size_t Size = 0;
    std::string_view View() const { return {Text, Size}; }
  };

 private:
  // A row waiting: its moment is the clock's reading at Record, made into
  // text by the writer (the recording thread only reads the clock).
  struct TPending {
    int64_t Connection;
    std::string Kind, Name, Detail;
    std::chrono::system_clock::time_point At;
  };
  void WriteOut(std::span<const TPending> rows);
  // Writes rows in batches until the first `recorded` rows are in the
  // table (a batch may take rows recorded after them).
  void WriteUpTo(uint64_t recorded);
  void RunWriter();

  TServerDatabase& FDb;
  // The statements: rows put in (several at a time, down to one), and the
  // one that drops rows beyond the cap. Members, not statics: the writer of
  // a journal never destroyed may still run while the process's statics
  // are torn down.
  const std::vector<TServerDatabase::TRowsStatement> FInserts;
  const std::string FTrim;
  const int64_t FMaxRows;
  const int FGroupMs;
  // The highest seq in the table, and a bound the lowest never lies below;
  // guarded by FWriteLock.
  int64_t FLastSeq = 0, FLowestSeq = 1;
  TJournalMark FMark;
  std::mutex FPendingLock;  // guards FPending, FPendingCount, FSpare, FRecorded and FStopping
  // The rows waiting are FPending's first FPendingCount; the slots after
  // them hold rows written before, whose texts' memory the next rows take.
  std::vector<TPending> FPending;
  size_t FPendingCount = 0;
  // The slots of a batch written, for the rows that come next: they go in
  // without the vector growing step by step or their texts allocating.
  std::vector<TPending> FSpare;
  // A slot keeps a text's memory up to this size for the next row.
  static constexpr size_t kKeptText = 256;
  uint64_t FRecorded = 0;  // rows recorded since the journal opened
  // When the first row of the group waiting came.
  std::chrono::steady_clock::time_point FGroupStart;
  bool FStopping = false;
  std::condition_variable FWake;  // the writer: a group begins, a batch is full, stop
  uint64_t FWritten = 0;   // of those, rows written; guarded by FWriteLock
  std::mutex FWriteLock;  // one batch at a time, in the order rows were recorded
  // The texts of a batch's moments while it is written (bound in place);
  // guarded by FWriteLock.
  std::vector<TMoment> FMoments;
  std::thread FWriter;    // started last, stopped first
};
