/*
 * Answers enumeration, object and routed-query commands, keeping nothing between calls. An
 * enumeration reference is first resolved to an OID, by which its items are then read. A routed
 * request is decoded from XML, run as a stored query and encoded again, and the shape of its
 * parameters decides the shape of the reply.
 */
#include "appserver/utility_commands.h"

#include "appserver/data_catalogue.h"
#include "appserver/data_connection.h"
#include "appserver/sqlite_types.h"
#include "appserver/stored_queries.h"
#include "foundation/variant_xml.h"
#include "platform/strfunc.h"
#include "platform/text.h"
#include "platform/variant_array.h"

Variant EnumItems(TDataConnection& db, const std::string& oidLabel) {
  int64_t oid = 0;
  std::vector<std::vector<TSqlValue>> found =
      ParseOidReference(oidLabel, oid)
          ? db.Rows("SELECT OID FROM ss_enums WHERE OID = ?", {TSqlValue::OfInt(oid)})
          : db.Rows("SELECT OID FROM ss_enums WHERE LABEL = ?", {TSqlValue::OfText(AnsiToUtf8(oidLabel))});
  if (found.empty()) throw EServerDataError("Enumeration " + oidLabel + " does not exist");
  auto rows = db.Rows("SELECT CODE, CAPTION FROM ss_enum_items WHERE ENUM_OID = ? ORDER BY CODE",
                      {TSqlValue::OfInt(found[0][0].Int)});
  // Without items the bounds are 0 to -1, an empty array; an unknown enumeration has already
  // thrown above.
  Variant items = VarArrayCreate({0, int32_t(rows.size()) - 1}, varVariant);
  for (size_t i = 0; i < rows.size(); ++i)
    VarArrayPut(items, VarArrayOf({SqlValueToVariant(rows[i][0]), SqlValueToVariant(rows[i][1])}), {int32_t(i)});
  return items;
}

Variant ServerObjectCall(const std::string& className, const std::string& method, const Variant& params) {
  if (!SameText(className, "Server.Echo"))
    throw EServerDataError("Class " + className + " is not registered on this server");
  if (!SameText(method, "Echo")) throw EServerDataError("Class " + className + " has no method " + method);
  return VarDeref(params);
}

std::u16string RouteRequest(TDataConnection& db, const std::string& path, const std::u16string& paramsXml) {
  const Variant params = paramsXml.empty() ? Variant::Null() : XmlToVariant(paramsXml);
  const bool pairs = VarIsArray(params);
  const TStoredQuery query = FindStoredQuery(db, path);
  const TStoredRun run = RunStoredQuery(db, query, pairs ? TQueryParams::FromPairs(params) : TQueryParams());
  // Empty parameter text became Null above, so it takes this branch too. With pairs, the result is
  // appended even when the query gave no row.
  if (!pairs) return run.FirstRow.empty() ? std::u16string() : VariantToXml(run.Result(), "params");
  Variant back = PairsWithOutValues(params, run.Names, run.FirstRow);
  // Two pairs give high 1: the upper bound grows to 2 and the result lands there, behind the
  // pairs.
  const int32_t high = VarArrayHighBound(back, 1);
  VarArrayRedim(back, high + 1);
  VarArrayPut(back, run.Result(), {high + 1});
  return VariantToXml(back, "params");
}
