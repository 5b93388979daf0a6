#include "appserver/data_connection.h"

#include <sqlite3.h>

#include <algorithm>

#include "appserver/server_database.h"
#include "appserver/sqlite_collation.h"
#include "appserver/structure_queries.h"
#include "platform/text.h"

void TStatementFinalizer::operator()(sqlite3_stmt* st) const { sqlite3_finalize(st); }

std::string DataFileName(const std::string& serverDatabaseFile) { return serverDatabaseFile + ".data"; }

namespace {

// The data file is the application's database; like the server's own file it
// is readable by its owner only.
void PrepareDataFile(const std::string& fileName) {
  std::string error = PrepareOwnerOnlyFile(fileName, "data file");
  if (!error.empty()) throw EServerDataError(error);
}

// A session's SQL reaches the data file and nothing else: no other file may
// be attached (the server's own file holds every user's password digest, and
// VACUUM INTO writes a copy wherever the server may write), and nothing may
// be detached. ATTACH '' makes a private temporary database, which is what a
// plain VACUUM does; a name that is not a literal comes as null and is
// refused.
int AuthorizeStatement(void*, int action, const char* arg1, const char*, const char*,
                       const char*) {
  const bool outside =
      (action == SQLITE_ATTACH && (arg1 == nullptr || *arg1 != '\0')) || action == SQLITE_DETACH;
  return outside ? SQLITE_DENY : SQLITE_OK;
}

}  // namespace

std::string SqliteErrorText(sqlite3* db) {
  // The authorizer is the only one to refuse, and it refuses only these.
  if (sqlite3_errcode(db) == SQLITE_AUTH) return OutsideDataText();
  return Utf8ToAnsi(sqlite3_errmsg(db));
}

std::string OutsideDataText() {
  return "ATTACH, DETACH and VACUUM INTO are not allowed: a session's SQL reaches only the "
         "application's data";
}

TDataConnection::TDataConnection(const std::string& fileName) : FFileName(fileName) {
  PrepareDataFile(fileName);
  // A data connection belongs to one client connection and is used by its
  // thread only: SQLite need not lock around each call (each value read
  // would take the connection's mutex twice).
  int rc = sqlite3_open_v2(fileName.c_str(), &FDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    std::string msg = FDb ? sqlite3_errmsg(FDb) : sqlite3_errstr(rc);
    sqlite3_close(FDb);
    FDb = nullptr;
    throw ESqliteError("Cannot open data file \"" + Utf8ToAnsi(fileName) + "\": " + Utf8ToAnsi(msg), rc);
  }
  sqlite3_extended_result_codes(FDb, 1);
  sqlite3_busy_timeout(FDb, 5000);
  try {
    RegisterCyrillicFunctions(FDb);
    RegisterStructureFunctions(FDb);
    // Readers never wait for a writer of another session.
    Rows("PRAGMA journal_mode=WAL");
    Run("PRAGMA foreign_keys=ON");
    // No statement may change the schema's own rows or the file's layout
    // behind SQLite's back.
    sqlite3_db_config(FDb, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_set_authorizer(FDb, AuthorizeStatement, nullptr);
  } catch (...) {
    sqlite3_close(FDb);
    FDb = nullptr;
    throw;
  }
}

TDataConnection::~TDataConnection() {
  while (!FCursors.empty()) {
    IOpenCursor* c = FCursors.back();
    try {
      c->Detach();
    } catch (...) {
    }
    RemoveCursor(c);
  }
  // A transaction still open is rolled back by the close.
  sqlite3_close_v2(FDb);
}

void TDataConnection::Fail() {
  throw ESqliteError(SqliteErrorText(FDb), sqlite3_extended_errcode(FDb));
}

bool TDataConnection::InTransaction() const { return sqlite3_get_autocommit(FDb) == 0; }

TStatementPtr TDataConnection::Prepare(std::string_view sql, size_t* used) {
  sqlite3_stmt* st = nullptr;
  const char* tail = nullptr;
  if (sql.size() > size_t(INT32_MAX)) throw EServerDataError("Statement too long");
  if (sqlite3_prepare_v2(FDb, sql.data(), int(sql.size()), &st, &tail) != SQLITE_OK) {
    sqlite3_finalize(st);
    Fail();
  }
  if (used) *used = tail ? size_t(tail - sql.data()) : sql.size();
  return TStatementPtr(st);
}

void TDataConnection::Bind(sqlite3_stmt* st, const std::vector<TSqlValue>& params) {
  for (size_t i = 0; i < params.size(); ++i)
    if (BindSqlValue(st, int(i) + 1, params[i]) != SQLITE_OK) Fail();
}

int64_t TDataConnection::Execute(sqlite3_stmt* st) {
  for (;;) {
    int rc = sqlite3_step(st);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) {
      // The statement's own error text, not the reset's.
      std::string msg = SqliteErrorText(FDb);
      int code = sqlite3_extended_errcode(FDb);
      sqlite3_reset(st);
      throw ESqliteError(msg, code);
    }
  }
  return sqlite3_changes64(FDb);
}

void TDataConnection::RunScript(std::string_view sql) {
  while (!sql.empty()) {
    size_t used = 0;
    TStatementPtr st = Prepare(sql, &used);
    if (st) Execute(st.get());
    sql.remove_prefix(used);
  }
}

int64_t TDataConnection::Run(std::string_view sql, const std::vector<TSqlValue>& params) {
  TStatementPtr st = Prepare(sql);
  if (!st) return 0;
  Bind(st.get(), params);
  return Execute(st.get());
}

std::vector<std::vector<TSqlValue>> TDataConnection::Rows(std::string_view sql,
                                                          const std::vector<TSqlValue>& params) {
  TStatementPtr st = Prepare(sql);
  std::vector<std::vector<TSqlValue>> rows;
  if (!st) return rows;
  Bind(st.get(), params);
  const int n = sqlite3_column_count(st.get());
  for (;;) {
    int rc = sqlite3_step(st.get());
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) Fail();
    std::vector<TSqlValue> row;
    row.reserve(size_t(n));
    for (int c = 0; c < n; ++c) row.push_back(ReadSqlColumn(st.get(), c));
    rows.push_back(std::move(row));
  }
  return rows;
}

void TDataConnection::AddCursor(IOpenCursor* cursor) { FCursors.push_back(cursor); }

void TDataConnection::RemoveCursor(IOpenCursor* cursor) {
  FCursors.erase(std::remove(FCursors.begin(), FCursors.end(), cursor), FCursors.end());
}

void TDataConnection::DetachCursors() {
  // Detach removes the cursor from the list.
  while (!FCursors.empty()) {
    IOpenCursor* c = FCursors.back();
    c->Detach();
    RemoveCursor(c);
  }
}

TSavepoint::TSavepoint(TDataConnection& db, const char* name) : FDb(db), FName(QuoteIdentifier(name)) {
  FDb.Run("SAVEPOINT " + FName);
}

TSavepoint::~TSavepoint() {
  if (FDone) return;
  try {
    FDb.Run("ROLLBACK TO " + FName);
    FDb.Run("RELEASE " + FName);
  } catch (...) {
  }
}

void TSavepoint::Release() {
  FDb.Run("RELEASE " + FName);
  FDone = true;
}

void TSavepoint::RollBack() { FDb.Run("ROLLBACK TO " + FName); }

std::string QuoteIdentifier(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}
