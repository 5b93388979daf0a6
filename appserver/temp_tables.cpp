/*
 * Inserts the rows of a client packet into a temporary table and returns their number.
 * SaveToTempWithTag reads the packet, derives a type for each column, creates the table if it is
 * absent and runs one prepared INSERT per row, all inside one savepoint. The column list, the
 * parameter marks and the bound values must keep the same order, with an added TAG at the end.
 */
#include "appserver/temp_tables.h"

#include <sqlite3.h>

#include "appserver/data_connection.h"
#include "appserver/method_table.h"
#include "appserver/packet_content.h"
#include "appserver/server_session.h"
#include "appserver/sqlite_types.h"
#include "packet_engine/engine_errors.h"
#include "platform/strfunc.h"
#include "platform/text.h"
#include "platform/variant_array.h"

namespace {

// The packet's "Aliases" lines joined by "|"; empty without the parameter.
std::string AliasLines(const TPacketContent& c) {
  Variant v;
  try {
    v = GetAttrVariant(c.Attributes, "Aliases", 0, false);
  } catch (const ETNDBError&) {
    // A packet without the parameter is an ordinary case here, so the exception becomes an empty
    // string.
    return {};
  }
  if (VarIsEmpty(v) || VarIsNull(v)) return {};
  const std::string text = VarToStr(v);
  std::string out;
  size_t from = 0;
  while (from < text.size()) {
    size_t end = text.find('\n', from);
    if (end == std::string::npos) end = text.size();
    const std::string line = Trim(text.substr(from, end - from));
    // Blank lines leave no separator behind: "A=B\n\nC=D" gives "A=B|C=D".
    if (!line.empty()) out += (out.empty() ? "" : "|") + line;
    from = end + 1;
  }
  return out;
}

}  // namespace

Variant SaveToTempWithTag(TServerCall& call, TDataConnection& db, const std::string& name, const Variant& packet,
                          const Variant& args) {
  if (Trim(name).empty()) throw EServerDataError("SAVETOTEMPWITHTAG needs a table name");
  bool recreate = false;
  int64_t tag = 0;
  if (VarIsArray(args)) {
    const int32_t lo = VarArrayLowBound(args, 1), hi = VarArrayHighBound(args, 1);
    // Both arguments may be left out: [true] re-creates the table and keeps tag 0, as does a Null
    // tag.
    if (hi >= lo) recreate = VarDeref(VarArrayGet(args, {lo})).AsBoolean();
    if (hi >= lo + 1 && !VarIsNull(VarArrayGet(args, {lo + 1}))) tag = VarDeref(VarArrayGet(args, {lo + 1})).AsInt64();
  }
  TPacketContent c = ReadPacketContent(packet);
  std::vector<TColumnType> types;
  for (size_t i = 0; i < c.Columns.size(); ++i) types.push_back(TypeFromFieldDesc(c.FieldDesc(i)));
  const bool hasTag = c.ColumnIndex("TAG") >= 0;
  // The temp. prefix keeps DROP and INSERT away from a table of the same name in the data file.
  const std::string table = "temp." + QuoteIdentifier(AnsiToUtf8(name));
  db.DetachCursors();
  TSavepoint sp(db, "save_to_temp");
  if (recreate) db.Run("DROP TABLE IF EXISTS " + table);
  std::string columns, names, marks;
  for (size_t i = 0; i < c.Columns.size(); ++i) {
    const std::string q = QuoteIdentifier(AnsiToUtf8(DescName(c.Columns[i].Name)));
    columns += (columns.empty() ? "" : ", ") + q + " " + SqlTypeName(types[i]);
    names += (names.empty() ? "" : ", ") + q;
    marks += marks.empty() ? "?" : ", ?";
  }
  if (!hasTag) {
    columns += std::string(columns.empty() ? "" : ", ") + "\"TAG\" integer";
    names += std::string(names.empty() ? "" : ", ") + "\"TAG\"";
    marks += marks.empty() ? "?" : ", ?";
  }
  // An existing table is kept as it is. The INSERT names its columns, so their order in that table
  // may differ from the packet's.
  db.Run("CREATE TEMP TABLE IF NOT EXISTS " + QuoteIdentifier(AnsiToUtf8(name)) + " (" + columns + ")");
  TStatementPtr insert = db.Prepare("INSERT INTO " + table + " (" + names + ") VALUES (" + marks + ")");
  int32_t count = 0;
  for (const TPacketRow& row : c.Rows) {
    // SQLite refuses new bindings on a statement that has been stepped and not reset.
    sqlite3_reset(insert.get());
    std::vector<TSqlValue> values;
    for (size_t i = 0; i < c.Columns.size(); ++i) {
      const TPacketField& f = row.Fields[i];
      values.push_back(f.Status == 0 ? DecodePacketValue(types[i], f.Bytes.data(), f.Bytes.size()) : TSqlValue());
    }
    if (!hasTag) values.push_back(TSqlValue::OfInt(tag));
    db.Bind(insert.get(), values);
    db.Execute(insert.get());
    ++count;
  }
  // The statement is given up before the savepoint is released, so it is no longer held when that
  // SQL runs.
  insert.reset();
  sp.Release();
  // Recorded after the release, so a call that raised earlier leaves no "temp" row.
  call.Session.Context.Journal.Record(call.Session.Id, "temp", name,
                                      std::string("recreate=") + (recreate ? "true" : "false") +
                                          " rows=" + std::to_string(count) + " Aliases=" + AliasLines(c));
  return Variant(count);
}

