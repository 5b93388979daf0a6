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
}
