/*
 * Prepares the table of stored files and describes which of its rows belong to one object's folder
 * and category. EnsureFilesTable creates or upgrades the table; FilesCondition selects the rows to
 * list, and FilesBinding names the same three columns and values for changes coming back.
 */
#include "appserver/files_table.h"

#include "appserver/data_connection.h"
#include "appserver/sqlite_collation.h"
#include "platform/strfunc.h"

namespace {

// Doubles each quote so that the text cannot end the literal early: O'Neil becomes 'O''Neil'.
std::string Literal(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

}  // namespace

void EnsureFilesTable(TDataConnection& Db) {
  Db.Run(std::string("CREATE TABLE IF NOT EXISTS ") + kFilesTable +
         "(OBJKEY VARCHAR(100), FOLDER VARCHAR(200), CATEGORY VARCHAR(40), NAME VARCHAR(255),"
         " SIZE BIGINT, DD DATETIME, DATA BLOB)");
  // The statement above leaves an existing table as it is, so its actual columns are read before
  // deciding what to change.
  std::vector<std::string> have;
  for (const auto& r : Db.Rows(std::string("SELECT name FROM pragma_table_info('") + kFilesTable + "')"))
    have.push_back(r[0].Bytes);
  auto has = [&have](const char* name) {
    for (const std::string& h : have)
      if (SameText(h, name)) return true;
    return false;
  };
  struct TColumn {
    const char *Name, *Type, *Before;
  };
  for (const TColumn& c : {TColumn{"NAME", "VARCHAR(255)", "FILENAME"}, TColumn{"SIZE", "BIGINT", "FILESIZE"},
                           TColumn{"DD", "DATETIME", nullptr}, TColumn{"DATA", "BLOB", nullptr}}) {
    if (has(c.Name)) continue;
    // Renaming keeps the stored values; adding a new column beside the old one would leave the
    // existing rows without them.
    if (c.Before && has(c.Before))
      Db.Run(std::string("ALTER TABLE ") + kFilesTable + " RENAME COLUMN " + c.Before + " TO " + c.Name);
    else
      Db.Run(std::string("ALTER TABLE ") + kFilesTable + " ADD COLUMN " + c.Name + " " + c.Type);
  }
}

// The collation applies to the CATEGORY comparison alone. Keep this in step with FilesBinding,
// which carries the same collation, or a row could be listed under one rule and changed under
// another.
std::string FilesCondition(const std::string& Key, const std::string& Folder, const std::string& Category) {
  return "OBJKEY = " + Literal(Key) + " AND FOLDER = " + Literal(Folder) + " AND CATEGORY = " + Literal(Category) +
         " COLLATE " + kRussianCollation;
}

std::vector<TBoundColumn> FilesBinding(const std::string& Key, const std::string& Folder, const std::string& Category) {
  return {{"OBJKEY", TSqlValue::OfText(Key), ""}, {"FOLDER", TSqlValue::OfText(Folder), ""},
          {"CATEGORY", TSqlValue::OfText(Category), kRussianCollation}};
}
