#pragma once
// The server's SQLite database file. It holds password digests, which the
// login scheme makes as good as passwords, so the file is created readable
// by its owner only (and an existing one is narrowed to that). One handle is
// shared by all connection threads; every call holds the database's lock.
//
// The file is in WAL mode. Its checkpoints (the WAL's pages copied into the
// file, with the disk flushes that go with them) run on a thread of their
// own, over a handle of their own, once the WAL holds kCheckpointPages
// pages: a commit never waits for the disk. Without that handle SQLite's
// own checkpoint after a commit stands in.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/exceptions.h"
#include "platform/variant.h"

struct sqlite3;
struct sqlite3_stmt;

ZARVO_EXCEPTION(EServerDatabaseError, Exception)

// Creates fileName (a UTF-8 path) with owner-only access, or narrows an
// existing regular file to its owner, before SQLite opens it; SQLite gives its
// journal files the same permissions. Returns '' or the error text, naming
// the file as `what`.
std::string PrepareOwnerOnlyFile(const std::string& fileName, const std::string& what);

class TServerDatabase {
 public:
  // Opens (creating when missing) the file at the UTF-8 path fileName and
  // makes sure the server's own tables exist.
  explicit TServerDatabase(const std::string& fileName);
  ~TServerDatabase();
  TServerDatabase(const TServerDatabase&) = delete;
  TServerDatabase& operator=(const TServerDatabase&) = delete;

  using Row = std::vector<Variant>;
  // Runs one statement with ? parameters bound from params (integers,
  // floats, strings, Null); text is Windows-1251 on our side, UTF-8 in the
  // file. Returns the rows it yields (integers as int64, floats as double,
  // text as strings, blobs as strings of bytes, NULL as Null).
  std::vector<Row> Query(const std::string& sql, const std::vector<Variant>& params = {});
  // Runs sql once per row of params in one transaction, and after (when not
  // empty) inside the same one; all or nothing. Its statements are prepared
  // once and kept (the journal runs the same ones for every answer).
  // Returns the row id of the last row inserted on this handle.
  int64_t RunBatch(const std::string& sql, const std::vector<Row>& params,
                   const std::string& after = {});
  // Binds the ? parameters of one row of RunRows, by position from 1.
  class TRowBinder {
   public:
    void Int64(int index, int64_t value);
    // Windows-1251 text (UTF-8 in the file). Plain ASCII is bound where it
    // lies: it must stay live until the row has run.
    void Text(int index, std::string_view ansi);
    // Every parameter from these values, as RunBatch binds a row (a
    // statement of one row only).
    void Values(const Row& values);

   private:
    friend class TServerDatabase;
    TRowBinder(TServerDatabase& db, sqlite3_stmt* st, int first) : FDb(db), FStatement(st), FBase(first - 1) {}
    void Check(int rc);
    TServerDatabase& FDb;
    sqlite3_stmt* FStatement;
    int FBase;  // the parameter before the row's first
  };
  using TRowBind = std::function<void(size_t row, TRowBinder& binder)>;
  // RunBatch with count rows, each bound by bind(row, binder), which binds
  // every parameter of the statement (or calls Values).
  int64_t RunRows(const std::string& sql, size_t count, const TRowBind& bind, const std::string& after = {});
  // One statement that puts in Rows rows at a time: each row's Width
  // parameters follow the row before's (the VALUES lists of an INSERT).
  struct TRowsStatement {
    std::string Sql;
    size_t Rows;
    int Width;
  };
  // RunRows over statements that take rows several at a time, the most
  // rows first down to one (the last must take one): the rows go through
  // the largest that the rows left fill, in their order, in one transaction
  // with after. A row binds its parameters from 1, as with one statement.
  int64_t RunRows(const std::vector<TRowsStatement>& statements, size_t count, const TRowBind& bind,
                  const std::string& after = {});
  // Runs statements without parameters or results (schema scripts).
  void ExecScript(const std::string& sql);

  const std::string& FileName() const { return FFileName; }

 private:
  [[noreturn]] void Fail(const std::string& what);
  void Bind(sqlite3_stmt* st, const std::vector<Variant>& params);
  // The kept statement of one SQL statement's text (Windows-1251), reset
  // and unbound; prepared at its first use. The lock is held.
  sqlite3_stmt* Kept(const std::string& sql);
  // Runs a kept statement without parameters to its end.
  void RunKept(const std::string& sql);

  static int WalCommitted(void* self, sqlite3*, const char*, int pages);
  void RunCheckpoints();

  static constexpr int kCheckpointPages = 1000;

  std::string FFileName;
  sqlite3* FDb = nullptr;
  std::mutex FLock;
  std::map<std::string, sqlite3_stmt*> FKept;
  // The checkpoints' handle and thread; the flags are guarded by FCheckpointLock.
  sqlite3* FCheckpointDb = nullptr;
  std::thread FCheckpointer;
  std::mutex FCheckpointLock;
  std::condition_variable FCheckpointWake;
  bool FCheckpointDue = false, FStopping = false;
};
