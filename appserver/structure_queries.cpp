#include "appserver/structure_queries.h"

#include <sqlite3.h>

#include "appserver/method_table.h"
#include "appserver/sqlite_types.h"
#include "platform/variant_array.h"

namespace {

// The server's own tables stay out of the application's structure.
const char* kTablesAndViews =
    "SELECT CAST(CASE type WHEN 'table' THEN 1 ELSE 2 END AS integer) AS TYPE, name AS NAME "
    "FROM sqlite_master WHERE type IN ('table', 'view') AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' "
    "AND lower(name) NOT IN ('ss_query', 'ss_dictionary', 'ss_field_labels', 'ss_locks', 'ss_log', "
    "'ss_enums', 'ss_enum_items', 'ss_objects') ORDER BY name";

bool IsTablesAndViews(const Variant& data) {
  return VarIsStr(data) && VarToStr(data) == "TABLESANDVIEWS";
}

void ObjectId(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
    sqlite3_result_null(ctx);
    return;
  }
  sqlite3* db = sqlite3_context_db_handle(ctx);
  sqlite3_stmt* st = nullptr;
  // No sysobjects table: no object has an id.
  if (sqlite3_prepare_v2(db, "SELECT id FROM sysobjects WHERE name = ?1 COLLATE NOCASE LIMIT 1", -1, &st,
                         nullptr) != SQLITE_OK) {
    sqlite3_finalize(st);
    sqlite3_result_null(ctx);
    return;
  }
  sqlite3_bind_value(st, 1, argv[0]);
  const int rc = sqlite3_step(st);
  if (rc == SQLITE_ROW) sqlite3_result_value(ctx, sqlite3_column_value(st, 0));
  else if (rc == SQLITE_DONE) sqlite3_result_null(ctx);
  else sqlite3_result_error(ctx, sqlite3_errmsg(db), -1);
  sqlite3_finalize(st);
}

// The catalogue of a server of the other dialect, read from SQLite's own:
// sysobjects (id, name, xtype: U table, V view, D default) and syscolumns
// (id of the table, name, colid, cdefault: the id of the column's default
// or 0). A column's default is named DF_<table>_<column>. Ids hold within
// one statement. Temporary views of the connection, made only when the
// data file has no objects of those names of its own.
const char* kCatalogueViews[][2] = {
    {"sysobjects",
     "CREATE TEMP VIEW sysobjects AS "
     "WITH objects(name, xtype) AS ("
     "SELECT name, CASE type WHEN 'table' THEN 'U' ELSE 'V' END FROM main.sqlite_master "
     "WHERE type IN ('table', 'view') AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' "
     "UNION ALL "
     "SELECT 'DF_' || m.name || '_' || c.name, 'D' FROM main.sqlite_master m JOIN pragma_table_info(m.name) c "
     "WHERE m.type = 'table' AND c.dflt_value IS NOT NULL AND m.name NOT LIKE 'sqlite\\_%' ESCAPE '\\') "
     "SELECT CAST(row_number() OVER (ORDER BY xtype, name) AS integer) AS id, name COLLATE NOCASE AS name, xtype "
     "FROM objects"},
    {"syscolumns",
     "CREATE TEMP VIEW syscolumns AS "
     "SELECT t.id AS id, c.name COLLATE NOCASE AS name, CAST(c.cid + 1 AS integer) AS colid, "
     "ifnull((SELECT d.id FROM sysobjects d WHERE d.xtype = 'D' AND d.name = 'DF_' || t.name || '_' || c.name), 0) "
     "AS cdefault FROM sysobjects t JOIN pragma_table_info(t.name) c WHERE t.xtype = 'U'"},
};

bool DataFileHas(sqlite3* db, const char* name) {
  sqlite3_stmt* st = nullptr;
  bool found = false;
  if (sqlite3_prepare_v2(db, "SELECT 1 FROM main.sqlite_master WHERE name = ?1 COLLATE NOCASE", -1, &st, nullptr) ==
      SQLITE_OK) {
    sqlite3_bind_text(st, 1, name, -1, SQLITE_STATIC);
    found = sqlite3_step(st) == SQLITE_ROW;
  }
  sqlite3_finalize(st);
  return found;
}

}  // namespace

void RegisterStructureQueries(TServerMethodTable& table) {
  const TServerMethod* found = table.Find("AS_DataRequest");
  if (!found) return;
  TServerMethod previous = *found;
  table.Register("AS_DataRequest", [previous](TServerCall& call) -> Variant {
    if (call.Args.size() < 2 || !IsTablesAndViews(call.Args[1])) return previous(call);
    // The rows wait on the provider as a query's would.
    std::vector<Variant> args = {call.Args[0],
                                 VarArrayOf({Variant("RUNQUERY"), Variant(kTablesAndViews), Variant::Null()})};
    TServerCall inner{call.Session, call.Method, args, call.Flags};
    previous(inner);
    return Variant::Null();
  });
}

void RegisterStructureFunctions(sqlite3* db) {
  const int rc = sqlite3_create_function_v2(db, "object_id", 1, SQLITE_UTF8, nullptr, ObjectId, nullptr, nullptr,
                                            nullptr);
  if (rc != SQLITE_OK) throw EServerDataError(std::string("Cannot register object_id(): ") + sqlite3_errmsg(db));
  for (const auto& [name, sql] : kCatalogueViews) {
    if (DataFileHas(db, name)) continue;
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
      const std::string text = error ? error : sqlite3_errmsg(db);
      sqlite3_free(error);
      throw EServerDataError("Cannot make the catalogue view " + std::string(name) + ": " + text);
    }
  }
}
