/*
 * Keeps period locks and log entries as rows of the data file, each tied to a session id. Setting
 * a lock first looks for overlapping rows with the same text, and inserts one only when there are
 * none; the search and the insert share a savepoint. Clearing and releasing match on the session
 * id, so one session cannot drop another's lock. Dates are turned into ISO text first, which lets
 * SQL compare them as plain strings.
 */
#include "appserver/locks_and_log.h"

#include <sqlite3.h>

#include "appserver/data_connection.h"
#include "appserver/sqlite_collation.h"
#include "platform/text.h"
#include "platform/variant_array.h"

namespace {

// A lock's end of period as stored: ISO text, or NULL when open.
TSqlValue PeriodEnd(const Variant& in) {
  Variant v = VarDeref(in);
  if (VarIsNull(v) || VarIsEmpty(v)) return TSqlValue();
  TDateTime d = 0;
  try {
    d = VarIsStr(v) ? VarToDateTime(v) : v.AsDateTime();
  } catch (const Exception&) {
    throw EServerDataError("A lock period needs dates, not " + VarToStr(v));
  }
  // A zero date is stored as NULL, just like a missing one, so the overlap query has a single form
  // of open end to test.
  if (d == 0) return TSqlValue();
  return TSqlValue::OfText(IsoDateTimeText(d, TColumnKind::DateTime));
}

// The first ten characters of ISO text are its day, so the time is left out; an open end shows as
// "...".
std::string Shown(const TSqlValue& v) { return v.IsNull() ? "..." : Utf8ToAnsi(v.Bytes.substr(0, 10)); }

}  // namespace

Variant SetLock(TDataConnection& db, int64_t session, const std::string& user, const std::string& param,
                const Variant& dateBeg, const Variant& dateEnd) {
  if (param.empty()) throw EServerDataError("A lock needs a text to lock");
  TSqlValue beg = PeriodEnd(dateBeg), end = PeriodEnd(dateEnd);
  TSqlValue text = TSqlValue::OfText(AnsiToUtf8(param));
  db.DetachCursors();
  TSavepoint sp(db, "set_lock");
  // Two periods overlap unless one ends before the other begins.
  auto rows = db.Rows(std::string("SELECT ID, SESSION_ID, PARAM, DATE_BEG, DATE_END, USER_NAME FROM ss_locks"
                                  " WHERE PARAM = ?1 COLLATE ") + kRussianCollation +
                          " AND (DATE_END IS NULL OR ?2 IS NULL OR DATE_END >= ?2)"
                          " AND (DATE_BEG IS NULL OR ?3 IS NULL OR DATE_BEG <= ?3)"
                          " ORDER BY SESSION_ID = ?4, ID",
                      {text, beg, end, TSqlValue::OfInt(session)});
  // Locks of other sessions are looked at first: a conflict is answered even when this session
  // also holds an overlapping lock.
  for (auto& r : rows) {
    if (r[1].Int == session) continue;
    Variant held = VarArrayCreate({0, 2}, varVariant);
    VarArrayPut(held, Variant(r[0].Int), {0});
    VarArrayPut(held, Variant(Utf8ToAnsi(r[2].Bytes) + " (" + Shown(r[3]) + " - " + Shown(r[4]) + ")"), {1});
    VarArrayPut(held, Variant(Utf8ToAnsi(r[5].Bytes)), {2});
    return held;
  }
  // A session asking again gets the id of its own overlapping lock, and no second row is made. The
  // stored period stays as it was: with 1 to 10 March held, asking for 5 to 20 March returns the
  // same id.
  for (auto& r : rows)
    if (r[1].Int == session) return Variant(r[0].Int);
  db.Run("INSERT INTO ss_locks(PARAM, DATE_BEG, DATE_END, USER_NAME, SESSION_ID) VALUES(?, ?, ?, ?, ?)",
         {text, beg, end, TSqlValue::OfText(AnsiToUtf8(user)), TSqlValue::OfInt(session)});
  // The row id belongs to the connection's latest insert, so it is read before anything else runs
  // on that handle.
  Variant id(int64_t(sqlite3_last_insert_rowid(db.Handle())));
  sp.Release();
  return id;
}

void ClearLock(TDataConnection& db, int64_t session, const Variant& lockId) {
  int64_t id = 0;
  try {
    id = VarDeref(lockId).AsInt64();
  } catch (const Exception&) {
    throw EServerDataError("Invalid lock id: " + VarToStr(lockId));
  }
  db.DetachCursors();
  // Zero rows deleted means the id is unknown or belongs to another session; both are refused
  // alike.
  if (db.Run("DELETE FROM ss_locks WHERE ID = ? AND SESSION_ID = ?", {TSqlValue::OfInt(id), TSqlValue::OfInt(session)}) == 0)
    throw EServerDataError("Lock " + std::to_string(id) + " is not held by this session");
}

void ReleaseSessionLocks(TDataConnection& db, int64_t session) {
  db.DetachCursors();
  db.Run("DELETE FROM ss_locks WHERE SESSION_ID = ?", {TSqlValue::OfInt(session)});
}

void AddLogEntry(TDataConnection& db, int64_t session, const Variant& in) {
  Variant entry = VarDeref(in);
  if (!VarIsArray(entry) || VarArrayDimCount(entry) != 1 ||
      VarArrayHighBound(entry, 1) - VarArrayLowBound(entry, 1) + 1 < 9)
    throw EServerDataError("Add2Log expects an array of nine items");
  const int32_t lo = VarArrayLowBound(entry, 1);
  std::vector<TSqlValue> values;
  values.push_back(TSqlValue::OfInt(session));
  // Item 0, the session given by the caller, is skipped: the session passed to this function is
  // stored instead. Items are counted from the array's own low bound, and those past the ninth are
  // ignored.
  for (int32_t i = 1; i < 9; ++i) values.push_back(VariantToSqlValue(VarArrayGet(entry, {lo + i})));
  // The work date travels as a date; keep its day.
  Variant workDate = VarDeref(VarArrayGet(entry, {lo + 1}));
  // values[0] is the session, so values[1] is the work date. Only a value of date type is
  // rewritten; text goes in as converted above.
  if (workDate.VarType() == varDate) values[1] = TSqlValue::OfText(IsoDateTimeText(workDate.AsDateTime(), TColumnKind::Date));
  db.DetachCursors();
  db.Run("INSERT INTO ss_log(SESSION_ID, WORK_DATE, SEVERITY, CODE, MESS, OBJ_TYPE, OBJ_OID, OBJ_ID, EXTRA)"
         " VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)",
         values);
}
