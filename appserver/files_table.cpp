#include "appserver/files_table.h"

#include "appserver/data_connection.h"

namespace {

std::string Literal(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

}  // namespace

void EnsureFilesTable(TDataConnection& Db) {
  Db.Run(std::string("CREATE TABLE IF NOT EXISTS ") + kFilesTable +
         "(OBJKEY VARCHAR(100), FOLDER VARCHAR(200), CATEGORY VARCHAR(40), FILENAME VARCHAR(200),"
         " FILESIZE INTEGER, DATA BLOB)");
}

std::string FilesCondition(const std::string& Key, const std::string& Folder, const std::string& Category) {
  return "OBJKEY = " + Literal(Key) + " AND FOLDER = " + Literal(Folder) + " AND CATEGORY = " + Literal(Category);
}
