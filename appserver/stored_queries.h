#pragma once
// Stored queries: SQL kept by label in the catalogue table ss_query and run
// with named parameters (":NAME", "@NAME" or "$NAME", letter case ignored)
// bound from the client's parameter pairs. A value is always bound, never
// written into the SQL. A query may hold several statements; they run in
// order inside one savepoint, and the last one's rows are its result.
#include <cstdint>
#include <string>
#include <vector>

#include "appserver/data_connection.h"
#include "platform/variant.h"

struct TStoredQuery {
  int64_t Oid = 0;
  std::string Label;  // Windows-1251
  std::string Sql;    // UTF-8
};

// By "#" + OID or by label (case ignored); EServerDataError when none.
TStoredQuery FindStoredQuery(TDataConnection& db, const std::string& oidLabel);

// Parameter values by name, from the pairs [[name, value], ...] (longer
// items, as the platform packs parameters, are read for their first two).
class TQueryParams {
 public:
  TQueryParams() = default;
  // Null and Empty give none; anything but an array of such items raises EServerDataError.
  static TQueryParams FromPairs(const Variant& pairs);
  void Set(const std::string& name, const TSqlValue& value);  // replaces one of the same name
  const TSqlValue* Find(const std::string& name) const;
  bool Empty() const { return FItems.empty(); }

 private:
  std::vector<std::pair<std::string, TSqlValue>> FItems;
};

// Binds every parameter of st by name; one without a value raises
// EServerDataError naming it. what names the query in that message.
void BindNamedParams(sqlite3_stmt* st, const TQueryParams& params, const std::string& what);

// What a stored query gave.
struct TStoredRun {
  bool HasRows = false;             // the last statement returns rows
  std::vector<std::string> Names;   // its columns (Windows-1251)
  std::vector<Variant> FirstRow;    // its first row; empty when it had none
  int64_t Changes = 0;              // rows changed by the statements that change rows
  // The first column of the first row, or Null.
  Variant Result() const;
};
TStoredRun RunStoredQuery(TDataConnection& db, const TStoredQuery& query, const TQueryParams& params);
// Runs every statement but the last, and hands the last back compiled and
// bound; it must return rows (EServerDataError otherwise). *single tells
// whether the query is that one statement.
TStatementPtr OpenStoredQuery(TDataConnection& db, const TStoredQuery& query, const TQueryParams& params,
                              bool* single = nullptr);

// The client's pairs with their out-values: each pair whose name is a
// column of row takes the row's value. Pairs that are no array come back as
// they are.
Variant PairsWithOutValues(const Variant& pairs, const std::vector<std::string>& names,
                           const std::vector<Variant>& row);

// True when text holds nothing but blanks, comments and semicolons.
bool OnlyBlanks(std::string_view text);
