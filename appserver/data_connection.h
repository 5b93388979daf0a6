#pragma once
// The application's data as one client session of the server sees it: a
// connection of its own to the data file, so that the session's transactions
// are its own (as on a real database server) and a transaction a client
// leaves open never holds up the journal, which lives in the server's own
// file. The connection carries the Cyrillic-aware text functions, and its
// statements cannot reach any other file (see OutsideDataText).
//
// Result sets are read lazily, a packet at a time. Before any other
// statement runs, the open ones read their remaining rows into memory and
// close (Detach), so that a new statement never runs inside the stale
// snapshot of an old one and writes are never refused for it.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "appserver/sqlite_types.h"

struct sqlite3;
struct sqlite3_stmt;

// An SQLite failure: the message is SQLite's own text (Windows-1251).
class ESqliteError : public EServerDataError {
  ZARVO_CLASS(ESqliteError, EServerDataError)
  ESqliteError(std::string message, int code) : EServerDataError(std::move(message)), FCode(code) {}
  // SQLite's extended result code.
  int Code() const { return FCode; }

 private:
  int FCode;
};

struct TStatementFinalizer {
  void operator()(sqlite3_stmt* st) const;
};
using TStatementPtr = std::unique_ptr<sqlite3_stmt, TStatementFinalizer>;

// A result set that still holds a statement open.
class IOpenCursor {
 public:
  virtual ~IOpenCursor() = default;
  // Reads the remaining rows into memory and closes the statement.
  virtual void Detach() = 0;
};

// The data file that belongs to the server's database file.
std::string DataFileName(const std::string& serverDatabaseFile);

class TDataConnection {
 public:
  // Opens (creating when missing, readable by its owner only) the data file
  // at the UTF-8 path fileName.
  explicit TDataConnection(const std::string& fileName);
  ~TDataConnection();
  TDataConnection(const TDataConnection&) = delete;
  TDataConnection& operator=(const TDataConnection&) = delete;

  sqlite3* Handle() const { return FDb; }
  const std::string& FileName() const { return FFileName; }

  // Compiles the first statement of sql (UTF-8); *used receives the bytes it
  // took. Null for text without a statement (blanks, comments).
  TStatementPtr Prepare(std::string_view sql, size_t* used = nullptr);
  // Binds params to ?1.. in order.
  void Bind(sqlite3_stmt* st, const std::vector<TSqlValue>& params);
  // Steps a statement to its end; the rows it changed.
  int64_t Execute(sqlite3_stmt* st);
  // One statement with parameters: run to its end / its rows.
  int64_t Run(std::string_view sql, const std::vector<TSqlValue>& params = {});
  std::vector<std::vector<TSqlValue>> Rows(std::string_view sql, const std::vector<TSqlValue>& params = {});
  // Every statement of a script of the server's own, in order, without parameters.
  void RunScript(std::string_view sql);

  // Raises ESqliteError with SQLite's message for the last failure.
  [[noreturn]] void Fail();
  bool InTransaction() const;

  // Cursors register while they hold a statement open.
  void AddCursor(IOpenCursor* cursor);
  void RemoveCursor(IOpenCursor* cursor);
  // Detaches every open cursor; called before a statement of the session runs.
  void DetachCursors();

 private:
  std::string FFileName;
  sqlite3* FDb = nullptr;
  std::vector<IOpenCursor*> FCursors;
};

// The error of a statement that would reach past the data file (ATTACH of a
// file, DETACH, VACUUM INTO): every session's statements run under an
// authorizer that refuses them.
std::string OutsideDataText();
// SQLite's message for the last failure on db (Windows-1251), or that text
// for a statement the authorizer refused.
std::string SqliteErrorText(sqlite3* db);

// A savepoint: released by Release, rolled back when it goes out of scope
// without. Outside a transaction it is the transaction.
class TSavepoint {
 public:
  TSavepoint(TDataConnection& db, const char* name);
  ~TSavepoint();
  void Release();
  // Undoes what was done since it was set, keeping it set.
  void RollBack();

 private:
  TDataConnection& FDb;
  std::string FName;
  bool FDone = false;
};

// Quotes an identifier for SQL ("a""b").
std::string QuoteIdentifier(std::string_view name);
