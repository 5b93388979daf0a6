#pragma once
// The server's own tables in the data file, beside the application's:
//   ss_query         stored queries by label (LABEL, SQLTEXT; OID for "#" + OID)
//   ss_dictionary    the language dictionary (LANG, LABEL, CAPTION)
//   ss_field_labels  display labels of columns (TABLE_NAME, FIELD_NAME, DISPLAYLABEL):
//                    by table and column for columns read from a table, by a
//                    stored query's label and the column's name for the others
//   ss_locks         locks set through ILock
//   ss_log           the operation log written through Add2Log
//   ss_enums         enumerations by label (OID for "#" + OID)
//   ss_enum_items    their items (ENUM_OID, CODE, CAPTION)
// They are made when missing; the stored query "ss_load_dictionary" that
// the client loads its dictionary with is added when it is not there.
#include <cstdint>
#include <string>

class TDataConnection;

void EnsureDataCatalogue(TDataConnection& db);
// The display label kept for a column (Windows-1251); empty when none.
std::string FieldDisplayLabel(TDataConnection& db, const std::string& scope, const std::string& field);
// A reference "#" + OID: true with oid set (EServerDataError for one that
// holds no number); false for a label.
bool ParseOidReference(const std::string& oidLabel, int64_t& oid);
