#pragma once
// Changes a client sends back: a delta applied to its table in one
// transaction, and a row request answered with the row as it now stands.
//
// The table and its columns are found from the columns' "ORIGIN" attributes
// (the server's own packets carry them), else the caller's default table
// and the columns' names; names are checked against the database's
// catalogue and quoted, values are always bound. A row is located by the
// columns marked for the where clause ("PROVFLAGS", else the table's key
// and every column that is not a blob or memo) with their original values,
// so that a row another session changed meanwhile is refused, not
// overwritten.
//
// Each change runs in a savepoint of its own: a refused one leaves no trace,
// and its row goes into the error packet with SQLite's words. When more
// rows are refused than maxErrors allows (maxErrors -1: any number), the
// whole delta is rolled back and every change of it is reported as refused,
// so that the client keeps them all.
#include <cstdint>
#include <string>
#include <vector>

#include "appserver/sqlite_types.h"
#include "platform/variant.h"

class TDataConnection;

struct TApplyResult {
  int32_t ErrorCount = 0;
  // Null when every change was applied. Otherwise the error packet: the
  // columns ERROR_RECORDNO (the refused row's place in the delta, from 1),
  // ERROR_RESPONSE (1, or 2 when nothing was applied), ERROR_MESSAGE,
  // ERROR_CONTEXT (the statement), ERROR_CATEGORY, ERROR_CODE (SQLite's
  // extended code; 12 for a row not found or changed by another user), then
  // the delta's columns holding the row's current values where it still
  // exists, "not changed" elsewhere.
  Variant ErrorPacket;
  bool RolledBack = false;
};

// A column every change of a delta is bound to (its name in the table,
// UTF-8): inserted rows take Value whatever the delta holds, updates and
// deletes reach only rows that hold it (compared under Collation when one
// is named), and an update may not change it.
struct TBoundColumn {
  std::string Column;
  TSqlValue Value;
  std::string Collation;
};

TApplyResult ApplyDelta(TDataConnection& db, const Variant& delta, int32_t maxErrors,
                        const std::string& defaultTable, const std::vector<TBoundColumn>& bound = {});

// The current values of the row that rowPacket's first row names, as a
// packet with rowPacket's columns (those the table lacks "not changed").
Variant RefreshRow(TDataConnection& db, const Variant& rowPacket, const std::string& defaultTable);

// The term that finds a column's original value: dates compare as dates,
// whatever text they were written with ("column IS ?" otherwise).
std::string DeltaWhereTerm(const std::string& quotedColumn, const TColumnType& type);

// A change of a delta: its kind (kDeltaDeleted, kDeltaInserted,
// kDeltaModified), the row it applies (a modification's new values) and a
// modification's row of original values (SIZE_MAX when it came without one).
inline constexpr uint8_t kDeltaDeleted = 2, kDeltaInserted = 4, kDeltaModified = 8;
struct TPacketContent;
struct TDeltaChange {
  uint8_t Kind;
  size_t Row;
  size_t OldRow;
};
std::vector<TDeltaChange> DeltaChanges(const TPacketContent& c);

// A change the data file refused: SQLite's words and code, the statement.
class ERowRefused : public EServerDataError {
  ZARVO_CLASS(ERowRefused, EServerDataError)
  ERowRefused(std::string message, int code, std::string context)
      : EServerDataError(std::move(message)), FCode(code), FContext(std::move(context)) {}
  int Code() const { return FCode; }
  const std::string& Context() const { return FContext; }

 private:
  int FCode;
  std::string FContext;
};
// Runs one change (ERowRefused when SQLite refuses it); the rows it changed.
int64_t RunDeltaChange(TDataConnection& db, const std::string& sql, const std::vector<TSqlValue>& params);
// ERowRefused with kRecordChanged (code SQLITE_NOTFOUND) for no row, with
// kTooManyRecords for more than one.
void CheckOneRowChanged(int64_t changed, const std::string& sql);

// The texts of refusals of the server's own.
inline constexpr const char* kRecordChanged = "Record not found or changed by another user";
inline constexpr const char* kTooManyRecords = "Update affected more than one record.";
