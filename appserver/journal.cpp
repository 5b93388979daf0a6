#include "appserver/journal.h"

#include "appserver/server_database.h"

void TServerJournal::Record(int64_t connection, const std::string& kind, const std::string& name,
                            const std::string& detail) {
  FDb.Query("INSERT INTO journal(connection, kind, name, detail) VALUES(?, ?, ?, ?)",
            {Variant(connection), Variant(kind), Variant(name), Variant(detail)});
}

std::vector<TJournalEntry> TServerJournal::Entries() {
  std::vector<TJournalEntry> out;
  for (auto& row : FDb.Query("SELECT seq, connection, kind, name, detail FROM journal ORDER BY seq"))
    out.push_back({row[0].AsInt64(), row[1].AsInt64(), row[2].AsString(), row[3].AsString(),
                   row[4].AsString()});
  return out;
}
