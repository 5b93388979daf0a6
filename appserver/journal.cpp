#include "appserver/journal.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iterator>
#include <utility>

#include "appserver/server_database.h"

namespace {

// The moment of the event, as the table's own default would have written it
// (UTC, milliseconds). The text of a second is made once, for the rows that
// fall in it.
void MakeMomentText(std::chrono::system_clock::time_point now, TServerJournal::TMoment& moment) {
  using namespace std::chrono;
  const std::time_t seconds = system_clock::to_time_t(now);
  const int ms = int(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
  thread_local std::time_t madeFor = -1;
  thread_local char second[80];
  thread_local size_t secondSize = 0;
  if (seconds != madeFor) {
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    const int n = std::snprintf(second, sizeof second, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900,
                                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    secondSize = n < 0 ? 0 : std::min(size_t(n), sizeof second - 1);
    madeFor = seconds;
  }
  std::memcpy(moment.Text, second, secondSize);
  char* p = moment.Text + secondSize;
  *p++ = '.';
  *p++ = char('0' + ms / 100);
  *p++ = char('0' + ms / 10 % 10);
  *p++ = char('0' + ms % 10);
  moment.Size = size_t(p - moment.Text);
}

}  // namespace

namespace {

// The insert of rows rows at a time, the most first.
std::vector<TServerDatabase::TRowsStatement> Inserts() {
  std::vector<TServerDatabase::TRowsStatement> out;
  for (size_t rows : {64, 16, 4, 1}) {
    std::string sql = "INSERT INTO journal(connection, kind, name, detail, at) VALUES(?, ?, ?, ?, ?)";
    for (size_t i = 1; i < rows; ++i) sql += ", (?, ?, ?, ?, ?)";
    out.push_back({std::move(sql), rows, 5});
  }
  return out;
}

}  // namespace

TServerJournal::TServerJournal(TServerDatabase& db, int64_t maxRows, int groupMs)
    : FDb(db),
      FInserts(Inserts()),
      FTrim(maxRows > 0 ? "DELETE FROM journal WHERE seq <= (SELECT MAX(seq) FROM journal) - " +
                              std::to_string(maxRows)
                        : std::string()),
      FMaxRows(maxRows),
      FGroupMs(groupMs),
      FMark(db.FileName()) {
  const auto span = FDb.Query("SELECT MIN(seq), MAX(seq) FROM journal");
  if (!span.empty() && !VarIsNull(span[0][0])) {
    FLowestSeq = span[0][0].AsInt64();
    FLastSeq = span[0][1].AsInt64();
  }
  FWriter = std::thread([this] { RunWriter(); });
}

TServerJournal::~TServerJournal() {
  {
    std::lock_guard<std::mutex> guard(FPendingLock);
    FStopping = true;
  }
  FWake.notify_one();
  FWriter.join();
  try {
    Sync();
  } catch (...) {
  }
}

void TServerJournal::RunWriter() {
  std::unique_lock<std::mutex> lock(FPendingLock);
  for (;;) {
    FWake.wait(lock, [this] { return FStopping || FPendingCount != 0; });
    if (FStopping) return;
    // The group gathers from its first row on: the rows of the calls served
    // meanwhile go in the same transaction. Rows recorded while a group is
    // written start the next one, which waits its own time too.
    FWake.wait_until(lock, FGroupStart + std::chrono::milliseconds(FGroupMs),
                     [this] { return FStopping || FPendingCount >= kBatchRows; });
    if (FStopping) return;  // the destructor writes what is left
    const uint64_t group = FRecorded;
    lock.unlock();
    try {
      WriteUpTo(group);
      lock.lock();
    } catch (...) {
      // The rows stay first in line; the next try waits a group's time, so
      // that a write that keeps failing (a full disk) does not spin.
      lock.lock();
      FWake.wait_for(lock, std::chrono::milliseconds(std::max(FGroupMs, 5)), [this] { return FStopping; });
    }
  }
}

void TServerJournal::Record(int64_t connection, std::string_view kind, std::string_view name,
                            std::string_view detail) {
  size_t waiting;
  {
    std::lock_guard<std::mutex> guard(FPendingLock);
    if (FPendingCount == FPending.size()) FPending.emplace_back();
    TPending& row = FPending[FPendingCount];
    row.Connection = connection;
    row.Kind.assign(kind);
    row.Name.assign(name);
    row.Detail.assign(detail);
    row.At = std::chrono::system_clock::now();
    ++FPendingCount;  // a row counts once all of it is in
    FMark.SetRecorded(++FRecorded);
    waiting = FPendingCount;
    if (waiting == 1) FGroupStart = std::chrono::steady_clock::now();
  }
  // The writer is woken once a group: by its first row, and by a full batch.
  if (waiting == 1 || waiting == kBatchRows) FWake.notify_one();
  if (waiting >= kBacklogRows) Sync();
}

void TServerJournal::Sync() {
  uint64_t recorded;
  {
    std::lock_guard<std::mutex> guard(FPendingLock);
    recorded = FRecorded;
  }
  WriteUpTo(recorded);
}

void TServerJournal::WriteUpTo(uint64_t recorded) {
  // Taking the write lock first keeps batches in the order of their rows:
  // rows recorded while one batch is written go in the next.
  std::lock_guard<std::mutex> write(FWriteLock);
  while (FWritten < recorded) {
    std::vector<TPending> rows;
    size_t count;
    {
      std::lock_guard<std::mutex> guard(FPendingLock);
      if (FPendingCount == 0) return;
      if (FPendingCount <= kBatchRows) {
        count = FPendingCount;
        rows.swap(FPending);
        FPending.swap(FSpare);
        FPendingCount = 0;
      } else {
        count = kBatchRows;
        rows.assign(std::make_move_iterator(FPending.begin()),
                    std::make_move_iterator(FPending.begin() + kBatchRows));
        FPending.erase(FPending.begin(), FPending.begin() + kBatchRows);
        FPendingCount -= kBatchRows;
      }
    }
    try {
      WriteOut({rows.data(), count});
    } catch (...) {
      // Kept for the next try, before the rows recorded since.
      std::lock_guard<std::mutex> guard(FPendingLock);
      FPending.insert(FPending.begin(), std::make_move_iterator(rows.begin()),
                      std::make_move_iterator(rows.begin() + long(count)));
      FPendingCount += count;
      throw;
    }
    FWritten += count;
    FMark.SetWritten(FWritten);
    // The slots go to the rows to come, without the memory of a long text.
    for (TPending& row : rows)
      for (std::string* text : {&row.Kind, &row.Name, &row.Detail})
        if (text->capacity() > kKeptText) std::string().swap(*text);
    std::lock_guard<std::mutex> guard(FPendingLock);
    if (FSpare.size() < rows.size()) FSpare.swap(rows);
  }
}

void TServerJournal::WriteOut(std::span<const TPending> rows) {
  // The trim goes along only when rows beyond the cap may be there: seq
  // grows by one a row, and FLowestSeq never lies above the table's lowest.
  const bool trim = FMaxRows > 0 && FLowestSeq <= FLastSeq + int64_t(rows.size()) - FMaxRows;
  FMoments.resize(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) MakeMomentText(rows[i].At, FMoments[i]);
  FLastSeq = FDb.RunRows(
      FInserts, rows.size(),
      [&rows, this](size_t row, TServerDatabase::TRowBinder& binder) {
        const TPending& r = rows[row];
        binder.Int64(1, r.Connection);
        binder.Text(2, r.Kind);
        binder.Text(3, r.Name);
        binder.Text(4, r.Detail);
        binder.Text(5, FMoments[row].View());
      },
      trim ? FTrim : std::string());
  if (FMaxRows > 0 && FLowestSeq <= FLastSeq - FMaxRows) {
    if (!trim) FDb.RunBatch(FInserts.back().Sql, {}, FTrim);  // the row ids ran ahead of the count
    FLowestSeq = FLastSeq - FMaxRows + 1;
  }
}

std::vector<TJournalEntry> TServerJournal::Entries() {
  Sync();
  std::vector<TJournalEntry> out;
  for (auto& row : FDb.Query("SELECT seq, connection, kind, name, detail FROM journal ORDER BY seq"))
    out.push_back({row[0].AsInt64(), row[1].AsInt64(), row[2].AsString(), row[3].AsString(),
                   row[4].AsString()});
  return out;
}
