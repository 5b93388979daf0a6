#pragma once
// The journal of what the server served, one row per event in the database's
// "journal" table, written before the answer leaves so that a client that
// has its answer can read the entry. Kinds: connect, create, names, invoke,
// free, resend, fault, error, disconnect.
#include <cstdint>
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
  explicit TServerJournal(TServerDatabase& db) : FDb(db) {}

  void Record(int64_t connection, const std::string& kind, const std::string& name,
              const std::string& detail = {});
  // Every entry in order.
  std::vector<TJournalEntry> Entries();

 private:
  TServerDatabase& FDb;
};
