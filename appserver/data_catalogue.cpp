/*
 * Keeps the server's own tables in a session's data file and answers small questions for the code
 * that uses them. EnsureDataCatalogue may run on each connection: it looks before it writes,
 * creates what is lacking, and empties the lock table once per data file in the life of the
 * process. FieldDisplayLabel takes and returns Windows-1251 and converts to UTF-8 for its query.
 * ParseOidReference works on the text alone and touches no table.
 */
#include "appserver/data_catalogue.h"

#include <charconv>
#include <mutex>
#include <set>

#include "appserver/data_connection.h"
#include "platform/strfunc.h"
#include "platform/text.h"

namespace {

// Each statement says IF NOT EXISTS, so the whole script can run again when only some of the
// tables are there.
const char* kCatalogue =
    "CREATE TABLE IF NOT EXISTS ss_query("
    " OID integer PRIMARY KEY,"
    " LABEL varchar(100) NOT NULL UNIQUE COLLATE NOCASE,"
    " CAPTION varchar(255),"
    " SQLTEXT text NOT NULL);"
    "CREATE TABLE IF NOT EXISTS ss_dictionary("
    " LANG varchar(10) NOT NULL COLLATE NOCASE,"
    " LABEL varchar(100) NOT NULL COLLATE NOCASE,"
    " CAPTION varchar(1000),"
    " PRIMARY KEY(LANG, LABEL));"
    "CREATE TABLE IF NOT EXISTS ss_field_labels("
    " TABLE_NAME varchar(100) NOT NULL COLLATE NOCASE,"
    " FIELD_NAME varchar(100) NOT NULL COLLATE NOCASE,"
    " DISPLAYLABEL varchar(1000) NOT NULL,"
    " PRIMARY KEY(TABLE_NAME, FIELD_NAME));"
    "CREATE TABLE IF NOT EXISTS ss_locks("
    " ID integer PRIMARY KEY,"
    " PARAM varchar(255) NOT NULL,"
    " DATE_BEG datetime,"
    " DATE_END datetime,"
    " USER_NAME varchar(100),"
    " SESSION_ID bigint NOT NULL);"
    "CREATE TABLE IF NOT EXISTS ss_log("
    " ID integer PRIMARY KEY,"
    " SESSION_ID bigint,"
    " WORK_DATE date,"
    " SEVERITY integer,"
    " CODE integer,"
    " MESS text,"
    " OBJ_TYPE integer,"
    " OBJ_OID bigint,"
    " OBJ_ID bigint,"
    " EXTRA text,"
    " LOGGED_AT datetime DEFAULT (strftime('%Y-%m-%d %H:%M:%f','now')));"
    "CREATE TABLE IF NOT EXISTS ss_enums("
    " OID integer PRIMARY KEY,"
    " LABEL varchar(100) NOT NULL UNIQUE COLLATE NOCASE,"
    " CAPTION varchar(255));"
    "CREATE TABLE IF NOT EXISTS ss_enum_items("
    " ENUM_OID integer NOT NULL REFERENCES ss_enums(OID),"
    " CODE integer NOT NULL,"
    " CAPTION varchar(255),"
    " PRIMARY KEY(ENUM_OID, CODE));";

const char* kLoadDictionary =
    "SELECT LABEL, CAPTION FROM ss_dictionary WHERE LANG = :LANGLABEL ORDER BY LABEL";

}  // namespace

void EnsureDataCatalogue(TDataConnection& db) {
  // Reading first: a session that finds everything in place takes no write
  // lock, so it never waits for another session's transaction.
  auto rows = db.Rows(
      "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN "
      "('ss_query', 'ss_dictionary', 'ss_field_labels', 'ss_locks', 'ss_log', 'ss_enums', 'ss_enum_items')");
  // The 7 is the number of names in the list above. A table added to kCatalogue but not to the
  // list and the count would never be made in a file that already has these seven.
  if (rows.empty() || rows[0][0].Int != 7) {
    TStatementPtr st;
    std::string_view rest(kCatalogue);
    while (!rest.empty()) {
      // Prepare compiles one statement and tells how many bytes it took, which is how the loop
      // walks the script; a piece without a statement gives null and is passed over.
      size_t used = 0;
      st = db.Prepare(rest, &used);
      if (st) db.Execute(st.get());
      rest.remove_prefix(used);
    }
  }
  // A query already stored under this label is kept as it is. Two sessions may both find it
  // missing, and OR IGNORE lets the later insert pass over the unique LABEL.
  if (db.Rows("SELECT 1 FROM ss_query WHERE LABEL = 'ss_load_dictionary'").empty())
    db.Run("INSERT OR IGNORE INTO ss_query(LABEL, CAPTION, SQLTEXT) VALUES('ss_load_dictionary', ?, ?)",
           {TSqlValue::OfText("Language dictionary"), TSqlValue::OfText(kLoadDictionary)});

  // Locks belong to the sessions of the server that set them; those of an
  // earlier run of the server are gone with its sessions.
  static std::mutex lock;
  // Shared by the sessions of the process, hence the mutex. A later connection to the same file
  // name must not delete the locks that live sessions hold.
  static std::set<std::string> cleared;
  std::lock_guard<std::mutex> guard(lock);
  if (cleared.insert(db.FileName()).second) db.Run("DELETE FROM ss_locks");
}

std::string FieldDisplayLabel(TDataConnection& db, const std::string& scope, const std::string& field) {
  std::vector<std::vector<TSqlValue>> rows;
  try {
    rows = db.Rows("SELECT DISPLAYLABEL FROM ss_field_labels WHERE TABLE_NAME = ? AND FIELD_NAME = ?",
                   {TSqlValue::OfText(AnsiToUtf8(scope)), TSqlValue::OfText(AnsiToUtf8(field))});
  } catch (const ESqliteError&) {
    return {};  // a session dropped the table: columns go without labels until it is made again
  }
  if (rows.empty() || rows[0][0].Kind != TSqlValue::Text) return {};
  return Utf8ToAnsi(rows[0][0].Bytes);
}

bool ParseOidReference(const std::string& oidLabel, int64_t& oid) {
  if (oidLabel.empty() || oidLabel[0] != '#') return false;
  const std::string digits = Trim(oidLabel.substr(1));
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), oid);
  // The number must take up the whole text: "#12" gives 12, while "#", "#12a" and a number beyond
  // 64 bits raise the error.
  if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty())
    throw EServerDataError("Invalid OID: " + oidLabel);
  return true;
}
