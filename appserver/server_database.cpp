#include "appserver/server_database.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

#include "platform/text.h"

std::string PrepareOwnerOnlyFile(const std::string& fileName, const std::string& what) {
  int fd = ::open(fileName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0)
    return "Cannot open " + what + " \"" + Utf8ToAnsi(fileName) + "\": " + Utf8ToAnsi(std::strerror(errno));
  struct stat st {};
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (ok && (st.st_mode & 077) != 0) ok = fchmod(fd, st.st_mode & 0700) == 0;
  int saved = errno;
  ::close(fd);
  if (!ok)
    return "Cannot restrict " + what + " \"" + Utf8ToAnsi(fileName) + "\" to its owner: " +
           Utf8ToAnsi(std::strerror(saved));
  return "";
}

namespace {

void PrepareFile(const std::string& fileName) {
  std::string error = PrepareOwnerOnlyFile(fileName, "database file");
  if (!error.empty()) throw EServerDatabaseError(error);
}

const char* kSchema =
    "PRAGMA journal_mode=WAL;"
    // In WAL mode a commit then waits for no disk flush; a crash of the
    // machine (not of the server) may lose the last commits.
    "PRAGMA synchronous=NORMAL;"
    // The journal's seq is its row id: the next is one above the highest,
    // and the trim never drops the newest row, so seq never comes again
    // (the sequence table AUTOINCREMENT keeps would cost every commit a
    // page; a file made with it keeps it).
    "CREATE TABLE IF NOT EXISTS journal("
    " seq INTEGER PRIMARY KEY,"
    " connection INTEGER NOT NULL,"
    " kind TEXT NOT NULL,"
    " name TEXT NOT NULL DEFAULT '',"
    " detail TEXT NOT NULL DEFAULT '',"
    " at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%f','now')));";

// True when every byte of text is below 0x80, tested a word at a time.
bool IsAscii(std::string_view text) {
  const char* p = text.data();
  size_t n = text.size();
  uint64_t high = 0;
  for (; n >= 8; p += 8, n -= 8) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    high |= word;
  }
  for (; n > 0; ++p, --n) high |= uint64_t(static_cast<unsigned char>(*p));
  return (high & 0x8080808080808080ull) == 0;
}

struct Statement {
  sqlite3_stmt* s = nullptr;
  ~Statement() { sqlite3_finalize(s); }
};

}  // namespace

TServerDatabase::TServerDatabase(const std::string& fileName) : FFileName(fileName) {
  PrepareFile(fileName);
  // Every use of the handle holds FLock: SQLite's own lock around each of
  // its calls would only be taken again.
  int rc = sqlite3_open_v2(fileName.c_str(), &FDb,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    std::string msg = FDb ? sqlite3_errmsg(FDb) : sqlite3_errstr(rc);
    sqlite3_close(FDb);
    FDb = nullptr;
    throw EServerDatabaseError("Cannot open database \"" + Utf8ToAnsi(fileName) +
                               "\": " + Utf8ToAnsi(msg));
  }
  sqlite3_busy_timeout(FDb, 5000);
  ExecScript(kSchema);
  if (sqlite3_open_v2(fileName.c_str(), &FCheckpointDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK) {
    sqlite3_close(FCheckpointDb);
    FCheckpointDb = nullptr;
    return;
  }
  sqlite3_busy_timeout(FCheckpointDb, 5000);
  sqlite3_wal_autocheckpoint(FCheckpointDb, 0);
  // A handle opens the WAL with its first read; until then its checkpoints
  // do nothing (they take it for a file without one).
  sqlite3_exec(FCheckpointDb, "SELECT 1 FROM sqlite_master LIMIT 1", nullptr, nullptr, nullptr);
  FCheckpointer = std::thread([this] { RunCheckpoints(); });
  // In place of SQLite's own checkpoint after a commit.
  sqlite3_wal_hook(FDb, &TServerDatabase::WalCommitted, this);
}

TServerDatabase::~TServerDatabase() {
  if (FCheckpointer.joinable()) {
    {
      std::lock_guard<std::mutex> guard(FCheckpointLock);
      FStopping = true;
    }
    FCheckpointWake.notify_one();
    FCheckpointer.join();
  }
  sqlite3_close(FCheckpointDb);
  for (auto& kept : FKept) sqlite3_finalize(kept.second);
  sqlite3_close(FDb);  // the last handle: it checkpoints what is left
}

int TServerDatabase::WalCommitted(void* self, sqlite3*, const char*, int pages) {
  auto* db = static_cast<TServerDatabase*>(self);
  if (pages >= kCheckpointPages) {
    std::lock_guard<std::mutex> guard(db->FCheckpointLock);
    if (!db->FCheckpointDue) {
      db->FCheckpointDue = true;
      db->FCheckpointWake.notify_one();
    }
  }
  return SQLITE_OK;
}

void TServerDatabase::RunCheckpoints() {
  std::unique_lock<std::mutex> lock(FCheckpointLock);
  for (;;) {
    FCheckpointWake.wait(lock, [this] { return FCheckpointDue || FStopping; });
    if (FStopping) return;
    lock.unlock();
    // Passive: it copies what no reader still needs and never holds up a
    // writer; what it leaves goes with the next one.
    sqlite3_wal_checkpoint_v2(FCheckpointDb, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    // A reader that keeps old pages in use makes every commit ask again:
    // a short rest keeps that from turning into a loop.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    lock.lock();
    FCheckpointDue = false;
  }
}

void TServerDatabase::Fail(const std::string& what) {
  throw EServerDatabaseError(what + ": " + Utf8ToAnsi(sqlite3_errmsg(FDb)));
}

void TServerDatabase::ExecScript(const std::string& sql) {
  std::lock_guard<std::mutex> guard(FLock);
  char* err = nullptr;
  if (sqlite3_exec(FDb, AnsiToUtf8(sql).c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    std::string msg = err ? err : "unknown error";
    sqlite3_free(err);
    throw EServerDatabaseError("Database error: " + Utf8ToAnsi(msg));
  }
}

void TServerDatabase::Bind(sqlite3_stmt* st, const std::vector<Variant>& params) {
  for (size_t i = 0; i < params.size(); ++i) {
    const Variant& v = params[i];
    int idx = int(i) + 1, rc;
    if (VarIsNull(v) || VarIsEmpty(v)) {
      rc = sqlite3_bind_null(st, idx);
    } else if (VarIsOrdinal(v)) {
      rc = sqlite3_bind_int64(st, idx, v.AsInt64());
    } else if (VarIsFloat(v)) {
      rc = sqlite3_bind_double(st, idx, v.AsDouble());
    } else {
      std::string s = AnsiToUtf8(v.AsString());
      rc = sqlite3_bind_text(st, idx, s.data(), int(s.size()), SQLITE_TRANSIENT);
    }
    if (rc != SQLITE_OK) Fail("Database error");
  }
}

sqlite3_stmt* TServerDatabase::Kept(const std::string& sql) {
  auto found = FKept.find(sql);
  if (found != FKept.end()) {
    sqlite3_reset(found->second);  // a failed use may have left it mid-way
    sqlite3_clear_bindings(found->second);
    return found->second;
  }
  Statement st;
  const std::string text = AnsiToUtf8(sql);
  const char* tail = nullptr;
  if (sqlite3_prepare_v3(FDb, text.c_str(), int(text.size()), SQLITE_PREPARE_PERSISTENT, &st.s, &tail) !=
      SQLITE_OK)
    Fail("Database error");
  if (!st.s || (tail && *tail)) throw EServerDatabaseError("Database error: one statement expected");
  FKept.emplace(sql, st.s);
  return std::exchange(st.s, nullptr);
}

void TServerDatabase::RunKept(const std::string& sql) {
  sqlite3_stmt* st = Kept(sql);
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
  }
  sqlite3_reset(st);
  if (rc != SQLITE_DONE) Fail("Database error");
}

void TServerDatabase::TRowBinder::Check(int rc) {
  if (rc != SQLITE_OK) FDb.Fail("Database error");
}

void TServerDatabase::TRowBinder::Int64(int index, int64_t value) {
  Check(sqlite3_bind_int64(FStatement, FBase + index, value));
}

void TServerDatabase::TRowBinder::Text(int index, std::string_view ansi) {
  // Windows-1251 and UTF-8 share ASCII: such text goes as it is.
  if (IsAscii(ansi)) {
    Check(sqlite3_bind_text(FStatement, FBase + index, ansi.data(), int(ansi.size()), SQLITE_STATIC));
    return;
  }
  const std::string s = AnsiToUtf8(ansi);
  Check(sqlite3_bind_text(FStatement, FBase + index, s.data(), int(s.size()), SQLITE_TRANSIENT));
}

void TServerDatabase::TRowBinder::Values(const Row& values) {
  sqlite3_clear_bindings(FStatement);  // a shorter row leaves the rest Null
  FDb.Bind(FStatement, values);
}

int64_t TServerDatabase::RunBatch(const std::string& sql, const std::vector<Row>& rows,
                                  const std::string& after) {
  return RunRows(
      sql, rows.size(), [&rows](size_t row, TRowBinder& binder) { binder.Values(rows[row]); }, after);
}

int64_t TServerDatabase::RunRows(const std::string& sql, size_t count, const TRowBind& bind,
                                 const std::string& after) {
  return RunRows({{sql, 1, 0}}, count, bind, after);
}

int64_t TServerDatabase::RunRows(const std::vector<TRowsStatement>& statements, size_t count,
                                 const TRowBind& bind, const std::string& after) {
  if (statements.empty() || statements.back().Rows != 1)
    throw EServerDatabaseError("Database error: no statement for one row");
  std::lock_guard<std::mutex> guard(FLock);
  RunKept("BEGIN IMMEDIATE");
  sqlite3_stmt* st = nullptr;
  try {
    size_t row = 0;
    for (const TRowsStatement& statement : statements) {
      if (count - row < statement.Rows) continue;
      st = Kept(statement.Sql);
      while (count - row >= statement.Rows) {
        for (size_t i = 0; i < statement.Rows; ++i) {
          TRowBinder binder(*this, st, 1 + int(i) * statement.Width);
          bind(row + i, binder);
        }
        const int rc = sqlite3_step(st);
        sqlite3_reset(st);
        if (rc != SQLITE_DONE) Fail("Database error");
        row += statement.Rows;
      }
      sqlite3_clear_bindings(st);  // no text bound in place outlives its row
      st = nullptr;
    }
    if (!after.empty()) RunKept(after);
    RunKept("COMMIT");
    return sqlite3_last_insert_rowid(FDb);
  } catch (...) {
    if (st) sqlite3_clear_bindings(st);
    sqlite3_exec(FDb, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

std::vector<TServerDatabase::Row> TServerDatabase::Query(const std::string& sql,
                                                         const std::vector<Variant>& params) {
  std::lock_guard<std::mutex> guard(FLock);
  Statement st;
  std::string text = AnsiToUtf8(sql);
  if (sqlite3_prepare_v2(FDb, text.c_str(), int(text.size()), &st.s, nullptr) != SQLITE_OK)
    Fail("Database error");
  Bind(st.s, params);
  std::vector<Row> rows;
  for (;;) {
    int rc = sqlite3_step(st.s);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) Fail("Database error");
    Row row;
    int n = sqlite3_column_count(st.s);
    for (int c = 0; c < n; ++c) {
      switch (sqlite3_column_type(st.s, c)) {
        case SQLITE_INTEGER:
          row.emplace_back(int64_t(sqlite3_column_int64(st.s, c)));
          break;
        case SQLITE_FLOAT:
          row.emplace_back(sqlite3_column_double(st.s, c));
          break;
        case SQLITE_TEXT:
          row.emplace_back(Utf8ToAnsi(std::string(
              reinterpret_cast<const char*>(sqlite3_column_text(st.s, c)),
              size_t(sqlite3_column_bytes(st.s, c)))));
          break;
        case SQLITE_BLOB: {
          auto* p = static_cast<const char*>(sqlite3_column_blob(st.s, c));
          row.emplace_back(std::string(p ? p : "", size_t(sqlite3_column_bytes(st.s, c))));
          break;
        }
        default:
          row.push_back(Variant::Null());
      }
    }
    rows.push_back(std::move(row));
  }
  return rows;
}
