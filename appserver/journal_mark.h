#pragma once
// The journal's mark: a small file beside the server's database (its name
// and ".journal-mark") that tells a reader in another process whether the
// journal table holds every row the server has recorded. The server maps it
// shared and keeps it; a reader maps it and waits on it.
//
// Layout (native byte order: writer and reader share the machine), 24 bytes:
//   offset | field    | meaning
//   0      | recorded | rows recorded since the server opened the journal
//   8      | written  | of those, rows committed to the journal table
//   16     | pid      | the process id of the server that keeps the mark
//
// The server counts a row as recorded before the answer of its request
// leaves, and as written once its transaction is committed; both counts
// only grow. A reader that has an answer in hand and waits until written
// reaches the recorded count it saw first finds that answer's rows in the
// table. Opening the mark starts both counts at 0 again.
#include <cstdint>
#include <string>

// The mark's file for the database file dbFile.
std::string JournalMarkFile(const std::string& dbFile);

// The server's side: the mapped file, or nothing when it could not be made
// (the journal then works unmarked; readers do not wait on it).
class TJournalMark {
 public:
  explicit TJournalMark(const std::string& dbFile);
  ~TJournalMark();
  TJournalMark(const TJournalMark&) = delete;
  TJournalMark& operator=(const TJournalMark&) = delete;

  void SetRecorded(uint64_t rows);
  void SetWritten(uint64_t rows);

 private:
  uint64_t* FCounts = nullptr;  // recorded, written, pid
};

// The reader's side: waits until the server keeping dbFile's mark has
// written every row it had recorded when the wait began. True at once when
// there is no mark; false when timeoutMs ran out or the server is gone with
// rows unwritten.
bool WaitForJournal(const std::string& dbFile, int timeoutMs = 10000);
