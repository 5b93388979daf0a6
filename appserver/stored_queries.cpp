/*
 * Looks up SQL text in ss_query, splits it into statements and runs them with values bound by
 * name. FindStoredQuery supplies the text and TQueryParams::FromPairs the values; RunStoredQuery
 * and OpenStoredQuery take both. These two share ForEachStatement, which compiles and binds one
 * statement at a time and hands it to a callback that executes it or keeps it as the result. Both
 * detach the connection's cursors before opening the savepoint, and release it once the walk has
 * ended without an exception. PairsWithOutValues writes a result row back into the client's pairs.
 */
#include "appserver/stored_queries.h"

#include <sqlite3.h>

#include "appserver/data_catalogue.h"
#include "appserver/result_packets.h"
#include "platform/strfunc.h"
#include "platform/text.h"
#include "platform/variant_array.h"

TStoredQuery FindStoredQuery(TDataConnection& db, const std::string& oidLabel) {
  int64_t oid = 0;
  // The condition runs first, so oid is already filled when the first branch binds it.
  std::vector<std::vector<TSqlValue>> rows =
      ParseOidReference(oidLabel, oid)
          ? db.Rows("SELECT OID, LABEL, SQLTEXT FROM ss_query WHERE OID = ?", {TSqlValue::OfInt(oid)})
          : db.Rows("SELECT OID, LABEL, SQLTEXT FROM ss_query WHERE LABEL = ?",
                    {TSqlValue::OfText(AnsiToUtf8(oidLabel))});
  // A row whose SQLTEXT is not text, Null included, counts as no query and gives the same message
  // as an unknown label.
  if (rows.empty() || rows[0][2].Kind != TSqlValue::Text)
    throw EServerDataError("Stored query " + oidLabel + " does not exist");
  TStoredQuery q;
  q.Oid = rows[0][0].Int;
  q.Label = Utf8ToAnsi(rows[0][1].Bytes);
  q.Sql = rows[0][2].Bytes;
  return q;
}

TQueryParams TQueryParams::FromPairs(const Variant& in) {
  TQueryParams out;
  Variant pairs = VarDeref(in);
  if (VarIsNull(pairs) || VarIsEmpty(pairs)) return out;
  auto bad = [] { return EServerDataError("Parameters must be an array of [name, value] arrays"); };
  if (!VarIsArray(pairs) || VarArrayDimCount(pairs) != 1) throw bad();
  for (int32_t i = VarArrayLowBound(pairs, 1); i <= VarArrayHighBound(pairs, 1); ++i) {
    Variant item = VarDeref(VarArrayGet(pairs, {i}));
    if (!VarIsArray(item) || VarArrayDimCount(item) != 1) throw bad();
    int32_t lo = VarArrayLowBound(item, 1);
    // Bounds come from the item itself: with lo = 1 the high bound must be at least 2.
    if (VarArrayHighBound(item, 1) < lo + 1) throw bad();
    Variant name = VarDeref(VarArrayGet(item, {lo}));
    if (!VarIsStr(name)) throw bad();
    out.Set(name.AsString(), VariantToSqlValue(VarArrayGet(item, {lo + 1})));
  }
  return out;
}

void TQueryParams::Set(const std::string& name, const TSqlValue& value) {
  // A repeated name overwrites the earlier value in place: [["A", 1], ["a", 2]] leaves one item, A
  // = 2.
  for (auto& item : FItems)
    if (AnsiSameText(item.first, name)) {
      item.second = value;
      return;
    }
  FItems.emplace_back(name, value);
}

// The pointer leads into FItems, so a later Set that adds a name can invalidate it.
const TSqlValue* TQueryParams::Find(const std::string& name) const {
  for (auto& item : FItems)
    if (AnsiSameText(item.first, name)) return &item.second;
  return nullptr;
}

void BindNamedParams(sqlite3_stmt* st, const TQueryParams& params, const std::string& what) {
  const int n = sqlite3_bind_parameter_count(st);
  // SQLite numbers parameters from 1, and a name used twice has one index, so it is bound once.
  for (int i = 1; i <= n; ++i) {
    const char* raw = sqlite3_bind_parameter_name(st, i);
    // SQLite gives a null name for a plain ? and "?5" for a numbered one; neither offers a name to
    // look up.
    if (!raw || raw[0] == '?')
      throw EServerDataError(what + ": parameters must be named (:NAME)");
    std::string name = Utf8ToAnsi(raw + 1);
    const TSqlValue* v = params.Find(name);
    if (!v) throw EServerDataError(what + ": no value for parameter " + name);
    if (BindSqlValue(st, i, *v) != SQLITE_OK)
      throw EServerDataError(what + ": " + SqliteErrorText(sqlite3_db_handle(st)));
  }
}

bool OnlyBlanks(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    char c = s[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ';' || c == '\f' || c == '\v') {
      ++i;
    } else if (c == '-' && i + 1 < s.size() && s[i + 1] == '-') {
      while (i < s.size() && s[i] != '\n') ++i;
    } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
      size_t end = s.find("*/", i + 2);
      if (end == std::string_view::npos) return true;  // SQLite takes an open comment to the end
      i = end + 2;
    } else {
      return false;
    }
  }
  return true;
}

Variant TStoredRun::Result() const {
  if (FirstRow.empty()) return Variant::Null();
  return FirstRow[0];
}

namespace {

// Walks the statements of a query, binding each; onStatement gets each with
// whether it is the last, and answers whether to go on.
template <class F>
void ForEachStatement(TDataConnection& db, const TStoredQuery& query, const TQueryParams& params, F&& onStatement) {
  // rest is a view into query.Sql, so the query must stay alive and unchanged during the walk.
  std::string_view rest(query.Sql);
  const std::string what = "Stored query " + query.Label;
  bool any = false;
  while (!OnlyBlanks(rest)) {
    size_t used = 0;
    TStatementPtr st;
    try {
      // Each statement is compiled after the callback has dealt with the one before, so it may use
      // a table that an earlier statement creates.
      st = db.Prepare(rest, &used);
    } catch (const ESqliteError& e) {
      throw ESqliteError(what + ": " + e.Message(), e.Code());
    }
    rest.remove_prefix(used);
    if (!st) break;
    BindNamedParams(st.get(), params, what);
    any = true;
    // What follows decides whether this is the last: in "DELETE FROM A; SELECT 1; -- end" the
    // SELECT is, since the rest holds only blanks and a comment.
    if (!onStatement(std::move(st), OnlyBlanks(rest))) return;
  }
  if (!any) throw EServerDataError(what + " holds no statement");
}

}  // namespace

TStoredRun RunStoredQuery(TDataConnection& db, const TStoredQuery& query, const TQueryParams& params) {
  db.DetachCursors();
  TStoredRun run;
  TSavepoint sp(db, "stored_query");
  ForEachStatement(db, query, params, [&](TStatementPtr st, bool last) {
    // A statement that returns rows but is not the last goes to the other branch, and its rows are
    // not reported.
    if (last && sqlite3_column_count(st.get()) > 0) {
      TResultSet rs(db, std::move(st), query.Label);
      run.HasRows = true;
      std::vector<TSqlValue> row;
      // One row at most is fetched. The column names are added even without it, so HasRows can be
      // true while FirstRow is empty.
      if (rs.NextRow(row))
        for (size_t i = 0; i < row.size(); ++i) run.FirstRow.push_back(SqlValueToVariant(rs.Columns()[i].Type, row[i]));
      for (const TResultColumn& c : rs.Columns()) run.Names.push_back(c.Name);
    } else {
      int64_t changes = db.Execute(st.get());
      if (!sqlite3_stmt_readonly(st.get())) run.Changes += changes;
    }
    return true;
  });
  sp.Release();
  return run;
}

TStatementPtr OpenStoredQuery(TDataConnection& db, const TStoredQuery& query, const TQueryParams& params,
                              bool* single) {
  db.DetachCursors();
  TStatementPtr result;
  int statements = 0;
  TSavepoint sp(db, "stored_query");
  ForEachStatement(db, query, params, [&](TStatementPtr st, bool last) {
    ++statements;
    if (last) {
      // By now the earlier statements have run; the exception leaves before sp.Release().
      if (sqlite3_column_count(st.get()) == 0)
        throw EServerDataError("Stored query " + query.Label + " returns no result set");
      // The last statement is handed over before its first step, so the caller reads from the
      // first row.
      result = std::move(st);
      return false;
    }
    db.Execute(st.get());
    return true;
  });
  sp.Release();
  // The count includes the statement handed back, so 1 means that nothing was executed before it.
  if (single) *single = statements == 1;
  return result;
}

Variant PairsWithOutValues(const Variant& in, const std::vector<std::string>& names, const std::vector<Variant>& row) {
  Variant pairs = VarDeref(in);
  if (!VarIsArray(pairs) || row.empty()) return pairs;
  for (int32_t i = VarArrayLowBound(pairs, 1); i <= VarArrayHighBound(pairs, 1); ++i) {
    Variant item = VarDeref(VarArrayGet(pairs, {i}));
    // Items too short to hold a value are passed over here, where FromPairs would raise.
    if (!VarIsArray(item) || VarArrayHighBound(item, 1) < VarArrayLowBound(item, 1) + 1) continue;
    int32_t lo = VarArrayLowBound(item, 1);
    std::string name = VarToStr(VarArrayGet(item, {lo}));
    // The first column of a matching name wins. With names {"id"} and row {7}, [["ID", 0], ["X",
    // 5]] becomes [["ID", 7], ["X", 5]].
    for (size_t k = 0; k < names.size() && k < row.size(); ++k)
      if (AnsiSameText(names[k], name)) {
        VarArrayPut(item, row[k], {lo + 1});
        VarArrayPut(pairs, item, {i});
        break;
      }
  }
  return pairs;
}
