#pragma once
// The journal of what the server served, one row per event in the database's
// "journal" table. Kinds: connect, create, key, names, invoke, provider,
// free, resend, fault, error, refused, disconnect.
//
// Rows are gathered in memory and written in batches, one transaction for
// all that are waiting (whoever calls Sync writes every connection's rows;
// a full batch is written at once), so a busy server does not pay one
// commit per row. A connection calls Sync before its answer leaves and when
// it ends, so a client that has its answer can read the entry; Entries and
// the destructor write what is left. The table keeps at most MaxRows rows:
// each batch drops the oldest beyond that (0: no bound).
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class TServerDatabase;

struct TJournalEntry {
  int64_t Seq = 0;
  int64_t Connection = 0;
  std::string Kind, Name, Detail;
};

class TServerJournal {
 public:
  // db must remain live while this journal is in use.
  explicit TServerJournal(TServerDatabase& db, int64_t maxRows = kDefaultMaxRows)
      : FDb(db), FMaxRows(maxRows) {}
  ~TServerJournal();
  TServerJournal(const TServerJournal&) = delete;
  TServerJournal& operator=(const TServerJournal&) = delete;

  static constexpr int64_t kDefaultMaxRows = 100000;
  // Rows written in one transaction at most, and the count that makes
  // Record write without waiting for a Sync.
  static constexpr size_t kBatchRows = 512;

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
  void WriteOut(std::vector<TPending>& rows);

  TServerDatabase& FDb;
  const int64_t FMaxRows;
  std::mutex FPendingLock;  // guards FPending
  std::vector<TPending> FPending;
  std::mutex FWriteLock;  // one batch at a time, in the order rows were recorded
};
