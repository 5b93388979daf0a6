#pragma once
// The journal of what the server served, one row per event in the database's
// "journal" table. Kinds: connect, create, key, names, invoke, provider,
// free, resend, fault, error, refused, disconnect.
//
// Rows are gathered in memory and written in batches, one transaction for
// all that are waiting (whoever calls Sync writes every connection's rows;
// a full batch is written at once), so a busy server does not pay one
// commit per row. The table keeps at most MaxRows rows: each batch drops the
// oldest beyond that (0: no bound). A row's moment is taken when it is
// recorded.
//
// When a row is in the table (committed, seen by every reader of the file):
//   moment                                          | rows written
//   an answer (or a resend request) has left, or a  | every row waiting, before the
//     request without an answer is done             |   connection reads its next request
//   a names lookup answered: the lookup and the     | with the invoke's rows, or once the
//     invoke after it are one call                  |   connection has had no request
//                                                   |   for kQuietMs
//   a reader in another process waits on the        | every row recorded when the wait
//     journal's mark (WaitForJournal)               |   began, before the wait ends
//   Sync, Entries, a connection's end, the journal  | every row recorded so far, before
//     destroyed (a clean stop)                      |   it returns
//   kBatchRows rows are waiting                     | a batch, before Record returns
// The write comes after the answer, not before it: the client reads the
// answer while the transaction is committed. A reader that has an answer in
// hand may look in that gap, which is why it waits on the mark
// (journal_mark.h): a row counts as recorded there before its answer leaves
// (a names lookup's before the invoke's answer). Rows that a failed
// transaction could not write are kept, first in line, for the next Sync;
// the failure is raised. Only a server killed outright loses rows: those of
// its last answers, not yet committed.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "appserver/journal_mark.h"

class TServerDatabase;

struct TJournalEntry {
  int64_t Seq = 0;
  int64_t Connection = 0;
  std::string Kind, Name, Detail;
};

class TServerJournal {
 public:
  // db must remain live while this journal is in use.
  explicit TServerJournal(TServerDatabase& db, int64_t maxRows = kDefaultMaxRows);
  // Writes what is left (a failure is swallowed).
  ~TServerJournal();
  TServerJournal(const TServerJournal&) = delete;
  TServerJournal& operator=(const TServerJournal&) = delete;

  static constexpr int64_t kDefaultMaxRows = 100000;
  // Rows written in one transaction at most, and the count that makes
  // Record write without waiting for a Sync.
  static constexpr size_t kBatchRows = 512;
  // How long a connection waits for the invoke after a names lookup before
  // it writes the lookup's row alone (milliseconds).
  static constexpr int kQuietMs = 2;

  void Record(int64_t connection, const std::string& kind, const std::string& name,
              const std::string& detail = {});
  // Writes every row recorded so far (by any thread) before it returns.
  void Sync();
  // Every entry in order, after a Sync.
  std::vector<TJournalEntry> Entries();

 private:
  struct TPending {
    int64_t Connection;
    std::string Kind, Name, Detail, At;
  };
  void WriteOut(const std::vector<TPending>& rows);

  TServerDatabase& FDb;
  const std::string FTrim;  // the statement that drops rows beyond the cap
  const int64_t FMaxRows;
  // The highest seq in the table, and a bound the lowest never lies below;
  // guarded by FWriteLock.
  int64_t FLastSeq = 0, FLowestSeq = 1;
  TJournalMark FMark;
  std::mutex FPendingLock;  // guards FPending and FRecorded
  std::vector<TPending> FPending;
  uint64_t FRecorded = 0;  // rows recorded since the journal opened
  uint64_t FWritten = 0;   // of those, rows written; guarded by FWriteLock
  std::mutex FWriteLock;  // one batch at a time, in the order rows were recorded
};
