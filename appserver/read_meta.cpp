/*
 * Carries out structure statements written in another server's SQL dialect on the SQLite data
 * file, and reads the structure back as rows of one description table. RunMSSQLForm matches a
 * statement against a list of patterns, runs the SQLite equivalent and notes in the table
 * ss_objects what SQLite itself cannot hold, such as key kinds, clustering and procedure text.
 * RegisterReadMetaOne wraps the registered AS_DataRequest handler: a READMETAONE request fills a
 * temporary table from SQLite's own schema and from ss_objects, then has the wrapped handler open
 * a query on it. Whatever the first half writes to ss_objects is thus what the second half
 * reports.
 */
#include "appserver/read_meta.h"

#include <sqlite3.h>

#include <cctype>
#include <regex>

#include "appserver/data_connection.h"
#include "appserver/login_methods.h"
#include "appserver/method_table.h"
#include "appserver/providers.h"
#include "appserver/server_session.h"
#include "appserver/sqlite_types.h"
#include "platform/exceptions.h"
#include "platform/number_format.h"
#include "platform/strfunc.h"
#include "platform/text.h"
#include "platform/variant_array.h"

namespace {

// NAME alone is the key and ignores case, so a view, an index and a procedure can never share a
// name here, and lookups by name need no case folding.
const char* kCatalogue =
    "CREATE TABLE IF NOT EXISTS ss_objects (NAME varchar(128) NOT NULL PRIMARY KEY COLLATE NOCASE, "
    "KIND varchar(4) NOT NULL, TABLE_NAME varchar(128), FIELDS varchar(1000), PARAM integer, BODY text)";

// The column types of the other server's dialect, read back into the
// description's type codes (the writer's table of type names).
struct TTypeName {
  const char* Name;
  int Code;
};
// ReadDeclaredType compares these names with lower-cased text, so they must stay in lower case.
const TTypeName kTypeNames[] = {{"int", 1},      {"smallint", 2}, {"decimal", 3}, {"varchar", 4}, {"datetime", 5},
                                {"image", 6},    {"text", 7},     {"float", 8}};

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string TrimText(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return s.substr(a, b - a);
}

// Schema prefixes and brackets of names go: SQLite has one schema.
std::string Plain(std::string s) {
  // The prefix goes first, then the brackets: "[dbo].[Orders]" becomes "[Orders]" and then
  // "Orders".
  static const std::regex dbo(R"((\[dbo\]|\bdbo)\.)", std::regex::icase);
  s = std::regex_replace(s, dbo, "");
  // Only brackets around a plain identifier are taken off. A bracketed name with a space in it
  // stays as it is, which SQLite also reads as a quoted name.
  static const std::regex bracket(R"(\[([A-Za-z_][A-Za-z0-9_$#]*)\])");
  return std::regex_replace(s, bracket, "$1");
}

void EnsureCatalogue(TDataConnection& db) { db.Run(kCatalogue); }

void Catalogue(TDataConnection& db, const std::string& name, const std::string& kind, const std::string& table,
               const std::string& fields, int64_t param, const std::string& body) {
  EnsureCatalogue(db);
  // An existing entry of the same name is overwritten, which is how an altered view or procedure
  // gets its new body.
  db.Run("INSERT OR REPLACE INTO ss_objects (NAME, KIND, TABLE_NAME, FIELDS, PARAM, BODY) VALUES (?, ?, ?, ?, ?, ?)",
         {TSqlValue::OfText(name), TSqlValue::OfText(kind), TSqlValue::OfText(table), TSqlValue::OfText(fields),
          TSqlValue::OfInt(param), TSqlValue::OfText(body)});
}

void Uncatalogue(TDataConnection& db, const std::string& name) {
  // The table is made first because the DELETE would fail in a file that has no catalogue yet.
  EnsureCatalogue(db);
  db.Run("DELETE FROM ss_objects WHERE NAME = ?", {TSqlValue::OfText(name)});
}

// Reading never makes the catalogue: a log-only import leaves the file as it was.
bool HasCatalogue(TDataConnection& db) {
  return !db.Rows("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'ss_objects'").empty();
}

// Returns the kind noted for a name, or an empty string both when the name is unknown and when
// there is no catalogue at all.
std::string CatalogueKind(TDataConnection& db, const std::string& name) {
  if (!HasCatalogue(db)) return {};
  auto rows = db.Rows("SELECT KIND FROM ss_objects WHERE NAME = ?", {TSqlValue::OfText(name)});
  return rows.empty() ? std::string() : rows[0][0].Bytes;
}

// Runs every statement of Sql (no parameters allowed).
void RunText(TDataConnection& db, const std::string& sql) {
  // Each round compiles the first statement of what is left and cuts off the bytes it used; a
  // piece that compiles to no statement ends the loop. Statements before a failing one have
  // already run, so callers that pair this with a catalogue change hold a savepoint around both.
  std::string_view rest(sql);
  for (;;) {
    size_t used = 0;
    TStatementPtr st = db.Prepare(rest, &used);
    rest.remove_prefix(used);
    if (!st) break;
    if (sqlite3_bind_parameter_count(st.get()) > 0)
      throw EServerDataError("A statement of a structure script cannot have parameters");
    db.Execute(st.get());
  }
}

std::string Name(const std::string& s) { return Plain(TrimText(s)); }

}  // namespace

std::string WithoutLeadingComments(const std::string& s) {
  size_t at = 0;
  for (;;) {
    while (at < s.size() && std::isspace(static_cast<unsigned char>(s[at]))) ++at;
    if (s.compare(at, 2, "/*") == 0) {
      const size_t end = s.find("*/", at + 2);
      if (end == std::string::npos) return {};
      at = end + 2;
    } else if (s.compare(at, 2, "--") == 0) {
      const size_t end = s.find('\n', at);
      if (end == std::string::npos) return {};
      at = end + 1;
    } else {
      return s.substr(at);
    }
  }
}


// Tries the forms from top to bottom and leaves at the first that fits, so their order matters. A
// default result means done, code 2 a form this server does not support, and code 9 a statement
// that failed or an object that is missing or already there.
TMetaScriptResult RunMSSQLForm(TDataConnection& db, const std::string& Statement) {
  const std::string text = TrimText(WithoutLeadingComments(Statement));
  const std::string low = Lower(text);
  static const std::regex setForm(R"(^set\s+\w+\s+(on|off)$)", std::regex::icase);
  // Groups: 1 table, 2 key name, 3 kind, 4 clustering, 5 field list. "alter table dbo.Orders add
  // constraint PK_Orders primary key clustered (ID)" makes the unique index PK_Orders on Orders
  // (ID), noted as PK with PARAM 1.
  static const std::regex addKey(
      R"(^alter\s+table\s+(\S+)\s+add\s+constraint\s+(\S+)\s+(primary\s+key|unique)\s*(clustered|nonclustered)?\s*\(([^)]*)\)$)",
      std::regex::icase);
  static const std::regex dropKey(R"(^alter\s+table\s+(\S+)\s+drop\s+constraint\s+(\S+)$)", std::regex::icase);
  // This also fits the key statements that addKey handles, so it must be tried after addKey, or
  // every new key would be refused.
  static const std::regex cannot(R"(^alter\s+table\s+\S+\s+(alter\s+column|add\s+default|add\s+constraint)\b)",
                                 std::regex::icase);
  static const std::regex createIndex(
      R"(^create\s+(unique\s+)?(clustered\s+|nonclustered\s+)?index\s+(\S+)\s+on\s+(\S+)\s*\(([^)]*)\)$)",
      std::regex::icase);
  static const std::regex dropIndex(R"(^drop\s+index\s+(\S+)$)", std::regex::icase);
  static const std::regex view(R"(^(create|alter)\s+view\s+(\S+))", std::regex::icase);
  static const std::regex dropView(R"(^drop\s+view\s+(\S+)$)", std::regex::icase);
  static const std::regex code(R"(^(create|alter)\s+(procedure|proc|function|trigger)\s+([^\s(]+))",
                               std::regex::icase);
  static const std::regex dropCode(R"(^drop\s+(procedure|proc|function|trigger)\s+(\S+)$)", std::regex::icase);
  std::smatch m;
  try {
    // Session options such as "set nocount on" have no counterpart here and count as done.
    if (text.empty() || std::regex_match(text, setForm)) return {};
    if (std::regex_match(text, m, addKey)) {
      const std::string table = Name(m[1]), key = Name(m[2]), fields = TrimText(m[5]);
      // Index and catalogue entry belong together; the savepoint is released only once both steps
      // have succeeded.
      TSavepoint sp(db, "ss_meta_key");
      // SQLite cannot add a key to an existing table, so a unique index of the same name stands in
      // for it. The kind in the catalogue is what later tells it from a plain index.
      RunText(db, "CREATE UNIQUE INDEX \"" + key + "\" ON \"" + table + "\" (" + fields + ")");
      Catalogue(db, key, Lower(m[3].str()).starts_with("primary") ? "PK" : "UQ", table, fields,
                Lower(m[4].str()) == "clustered" ? 1 : 0, "");
      sp.Release();
      return {};
    }
    if (std::regex_match(text, m, dropKey)) {
      const std::string key = Name(m[2]);
      const std::string kind = CatalogueKind(db, key);
      // Only names noted as PK or UQ pass, so a drop of a constraint cannot remove a plain index
      // or a view of that name.
      if (kind != "PK" && kind != "UQ") return {2, "This server keeps no constraint " + key + " that it could drop"};
      TSavepoint sp(db, "ss_meta_key");
      RunText(db, "DROP INDEX \"" + key + "\"");
      Uncatalogue(db, key);
      sp.Release();
      return {};
    }
    if (std::regex_search(text, m, cannot))
      return {2, "This server cannot do \"" + Lower(m[1].str()) + "\" on a table"};
    if (low.starts_with("if ")) return {2, "This server cannot run a conditional structure statement"};
    if (std::regex_match(text, m, createIndex)) {
      const std::string key = Name(m[3]), table = Name(m[4]), fields = TrimText(m[5]);
      TSavepoint sp(db, "ss_meta_index");
      RunText(db, std::string("CREATE ") + (m[1].matched ? "UNIQUE " : "") + "INDEX \"" + key + "\" ON \"" + table +
                      "\" (" + fields + ")");
      // The second group takes in the spaces after the word, hence the trim before comparing.
      Catalogue(db, key, "IX", table, fields, m[2].matched && Lower(TrimText(m[2])) == "clustered" ? 1 : 0, "");
      sp.Release();
      return {};
    }
    if (std::regex_match(text, m, dropIndex)) {
      std::string key = Name(m[1]);
      // The other dialect puts the table before the index name. SQLite wants the index alone, so
      // "Orders.IX_Date" becomes "IX_Date".
      if (size_t dot = key.rfind('.'); dot != std::string::npos) key = key.substr(dot + 1);
      TSavepoint sp(db, "ss_meta_index");
      RunText(db, "DROP INDEX \"" + key + "\"");
      Uncatalogue(db, key);
      sp.Release();
      return {};
    }
    if (std::regex_search(text, m, view)) {
      const std::string name = Name(m[2]);
      // The statement is rebuilt from the view's name onward, so that an alter also ends up as a
      // create: "alter view dbo.V as select 1" gives "create view V as select 1".
      const std::string create = "create view " + Plain(text.substr(static_cast<size_t>(m.position(2))));
      TSavepoint sp(db, "ss_meta_view");
      // SQLite has no ALTER VIEW, so the old view is dropped first, inside the same savepoint as
      // the new one.
      if (Lower(m[1].str()) == "alter") RunText(db, "DROP VIEW \"" + name + "\"");
      RunText(db, create);
      // The body kept is the text before the rewriting, with its prefixes and brackets, so a later
      // read returns it in the dialect it came in.
      Catalogue(db, name, "V", "", "", 0, text);
      sp.Release();
      return {};
    }
    if (std::regex_match(text, m, dropView)) {
      TSavepoint sp(db, "ss_meta_view");
      RunText(db, "DROP VIEW \"" + Name(m[1]) + "\"");
      Uncatalogue(db, Name(m[1]));
      sp.Release();
      return {};
    }
    // Procedures, functions and triggers are not run in SQLite; their text is only stored, for
    // ReadCatalogued to return.
    if (std::regex_search(text, m, code)) {
      const std::string word = Lower(m[2].str());
      const std::string kind = word == "function" ? "FN" : word == "trigger" ? "TR" : "P";
      const std::string name = Name(m[3]);
      // An alter needs an entry of the same kind, while a create needs a name that no entry of
      // whatever kind has taken.
      if (Lower(m[1].str()) == "alter" && CatalogueKind(db, name) != kind)
        return {9, "There is no " + word + " " + name};
      if (Lower(m[1].str()) == "create" && !CatalogueKind(db, name).empty())
        return {9, "There is already an object named " + name};
      Catalogue(db, name, kind, "", "", 0, text);
      return {};
    }
    if (std::regex_match(text, m, dropCode)) {
      const std::string name = Name(m[2]);
      if (CatalogueKind(db, name).empty()) return {9, "There is no object " + name};
      Uncatalogue(db, name);
      return {};
    }
    // What fits no form is taken as SQL that SQLite understands once prefixes and brackets are
    // gone, and it may hold several statements.
    RunText(db, Plain(text));
  } catch (const EServerDataError& e) {
    // Only data errors turn into a result; other exceptions go on to the caller.
    return {9, e.Message()};
  }
  return {};
}

// ---- READMETAONE ---------------------------------------------------------------------------

namespace {

// The rows wait in a temporary table of the session's connection, read by
// the provider as a query's rows.
const char* kResultTable =
    "CREATE TEMP TABLE ss_meta_one (OID integer, PARENTOID integer, ITEMTYPE integer, ITEMINDEX integer, "
    "ITEMNAME varchar(128), ITEMSCHEMA varchar(30), PARAM1 integer, PARAM2 integer, PARAM3 integer, "
    "PARAM4 integer, PARAM5 integer, PARAMS1 varchar(255), PARAMS2 varchar(255), PARAMS3 varchar(255), "
    "PARAMS4 varchar(255), PARAMS5 varchar(255), PARAMM varchar(1000), ITEMLONGMSS text, ITEMLONGORA text)";
// OIDs are given out in the order of insertion, so this order brings the table first, then its
// columns, then its indexes.
const char* kResultQuery = "SELECT * FROM temp.ss_meta_one ORDER BY OID";

// One row of the description; the arrays count from 0, so Param[0] is PARAM1. A column uses Param
// for type code, length, scale, identity and not null. An index or key uses Param[2] for
// clustering and ParamM for its field list; Param[0] marks a primary key and Param[1] a unique
// plain index.
struct TMetaRow {
  int64_t OID = 0, ParentOID = 0;
  int ItemType = 0, ItemIndex = 0;
  std::string ItemName;
  int64_t Param[5] = {0, 0, 0, 0, 0};
  std::string Params[5];
  std::string ParamM, LongMSS;
};

// The values go in by position, so their order must follow the 19 columns of the temporary table.
// A parent of 0 is written as null, and ITEMLONGORA is always null.
void Insert(TDataConnection& db, const TMetaRow& r) {
  std::vector<TSqlValue> v = {TSqlValue::OfInt(r.OID),
                              r.ParentOID ? TSqlValue::OfInt(r.ParentOID) : TSqlValue{},
                              TSqlValue::OfInt(r.ItemType),
                              TSqlValue::OfInt(r.ItemIndex),
                              TSqlValue::OfText(r.ItemName),
                              TSqlValue::OfText("dbo")};
  for (int64_t p : r.Param) v.push_back(TSqlValue::OfInt(p));
  for (const std::string& p : r.Params) v.push_back(TSqlValue::OfText(p));
  v.push_back(TSqlValue::OfText(r.ParamM));
  v.push_back(TSqlValue::OfText(r.LongMSS));
  v.push_back(TSqlValue{});
  db.Run("INSERT INTO temp.ss_meta_one VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)", v);
}

// "decimal(12,2) identity" -> code 3, length 12, scale 2, identity 1.
void ReadDeclaredType(const std::string& declared, TMetaRow& c) {
  // Length, scale and identity are each optional: "varchar(50)" gives code 4, length 50 and scale
  // 0. A type name missing from the table leaves the code at 0.
  static const std::regex form(R"(^\s*([a-z]+)\s*(\(\s*(\d+)\s*(,\s*(\d+)\s*)?\))?\s*(identity)?)", std::regex::icase);
  std::smatch m;
  const std::string low = Lower(declared);
  if (!std::regex_search(low, m, form)) return;
  for (const TTypeName& t : kTypeNames)
    if (m[1].str() == t.Name) c.Param[0] = t.Code;
  int32_t n = 0;
  if (m[3].matched && TryReadDecimal(m[3].str(), n)) c.Param[1] = n;
  if (m[5].matched && TryReadDecimal(m[5].str(), n)) c.Param[2] = n;
  if (m[6].matched) c.Param[3] = 1;
}

void ReadTable(TDataConnection& db, const std::string& name) {
  auto found = db.Rows("SELECT name FROM sqlite_master WHERE type = 'table' AND name = ? COLLATE NOCASE",
                       {TSqlValue::OfText(name)});
  // An unknown table adds no rows, so the client receives an empty result rather than an error.
  if (found.empty()) return;
  // From here on the name is used as SQLite stores it, whatever case the client asked in.
  const std::string table = found[0][0].Bytes;
  TMetaRow root;
  root.OID = 1;
  root.ItemType = 1;
  root.ItemName = table;
  Insert(db, root);
  int64_t oid = 2;
  auto columns = db.Rows("SELECT cid, name, type, \"notnull\", dflt_value FROM pragma_table_info(?) ORDER BY cid",
                         {TSqlValue::OfText(table)});
  for (const auto& col : columns) {
    TMetaRow c;
    c.OID = oid++;
    c.ParentOID = 1;
    c.ItemType = 2;
    // SQLite counts columns from 0, the description from 1.
    c.ItemIndex = static_cast<int>(col[0].Int) + 1;
    c.ItemName = col[1].Bytes;
    c.Params[0] = table;
    ReadDeclaredType(col[2].Bytes, c);
    // An identity column never holds a null.
    c.Param[4] = (col[3].Int != 0 || c.Param[3] == 1) ? 1 : 0;
    if (!col[4].IsNull()) c.Params[4] = col[4].Bytes;
    Insert(db, c);
  }
  // Origin 'c' keeps the indexes made by CREATE INDEX and leaves out those SQLite builds itself
  // for keys in the table's declaration. The left join keeps indexes that are not in the
  // catalogue, with nulls. Without a catalogue the second query yields the same five columns, so
  // the loop below reads both alike.
  auto indexes = db.Rows(HasCatalogue(db)
                             ? "SELECT l.name, l.\"unique\", o.KIND, o.FIELDS, o.PARAM FROM pragma_index_list(?) l "
                               "LEFT JOIN ss_objects o ON o.NAME = l.name WHERE l.origin = 'c' ORDER BY l.name"
                             : "SELECT name, \"unique\", NULL, NULL, NULL FROM pragma_index_list(?) "
                               "WHERE origin = 'c' ORDER BY name",
                         {TSqlValue::OfText(table)});
  int index = 0;
  for (const auto& ix : indexes) {
    TMetaRow k;
    k.OID = oid++;
    k.ParentOID = 1;
    k.ItemIndex = ++index;
    k.ItemName = ix[0].Bytes;
    k.Params[0] = table;
    std::string fields = ix[3].IsNull() ? std::string() : ix[3].Bytes;
    // An index without a catalogue entry gets its field list from SQLite, joined in index order,
    // for example "A,B".
    if (fields.empty()) {
      for (const auto& f : db.Rows("SELECT name FROM pragma_index_info(?) ORDER BY seqno", {TSqlValue::OfText(k.ItemName)}))
        fields += (fields.empty() ? "" : ",") + f[0].Bytes;
    }
    k.ParamM = fields;
    const std::string kind = ix[2].IsNull() ? std::string() : ix[2].Bytes;
    k.Param[2] = ix[4].IsNull() ? 0 : ix[4].Int;
    // Only the catalogue can tell a key from an index; everything else is reported as a plain
    // index with SQLite's own unique flag.
    if (kind == "PK" || kind == "UQ") {
      k.ItemType = 5;
      k.Param[0] = kind == "PK" ? 1 : 0;
    } else {
      k.ItemType = 3;
      k.Param[1] = ix[1].Int != 0 ? 1 : 0;
    }
    Insert(db, k);
  }
}

void ReadCatalogued(TDataConnection& db, int itemType, const std::string& name) {
  // An item type outside these four gives an empty kind and therefore no rows.
  const char* kind = itemType == 12 ? "V" : itemType == 10 ? "P" : itemType == 11 ? "FN" : itemType == 15 ? "TR" : "";
  if (!*kind || !HasCatalogue(db)) return;
  // The kind must fit as well, so asking for a procedure by the name of a view finds nothing.
  auto rows = db.Rows("SELECT NAME, BODY FROM ss_objects WHERE NAME = ? AND KIND = ?",
                      {TSqlValue::OfText(name), TSqlValue::OfText(kind)});
  if (rows.empty()) return;
  TMetaRow r;
  r.OID = 1;
  r.ItemType = itemType;
  r.ItemName = rows[0][0].Bytes;
  r.LongMSS = rows[0][1].IsNull() ? std::string() : rows[0][1].Bytes;
  Insert(db, r);
}

}  // namespace

// Gives the text in the ANSI code page, empty for null or unset values; a caller that takes it to
// the data file converts it to UTF-8 first.
std::string RequestText(const Variant& Value) {
  Variant v = VarDeref(Value);
  if (VarIsNull(v) || VarIsEmpty(v)) return {};
  if (v.VarType() == varOleStr) return WideToAnsi(v.AsWideString());
  return VarToStr(v);
}

// Tests for a one-dimensional array that is not empty before its first element is read. The word
// must match exactly, including case.
bool IsDataRequestOf(const Variant& Data, const char* Word) {
  if (!VarIsArray(Data) || VarArrayDimCount(Data) != 1) return false;
  const int32_t lo = VarArrayLowBound(Data, 1);
  if (VarArrayHighBound(Data, 1) < lo) return false;
  const Variant word = VarArrayGet(Data, {lo});
  return VarIsStr(word) && VarToStr(word) == Word;
}

// Must run after AS_DataRequest has been registered; with no handler to wrap it does nothing.
void RegisterReadMetaOne(TServerMethodTable& table) {
  const TServerMethod* found = table.Find("AS_DataRequest");
  if (!found) return;
  // A copy, because the registration below puts a new handler under the same name, and the wrapper
  // still needs the old one.
  TServerMethod previous = *found;
  table.Register("AS_DataRequest", [previous](TServerCall& call) -> Variant {
    if (call.Args.size() < 2 || !IsDataRequestOf(VarDeref(call.Args[1]), "READMETAONE")) return previous(call);
    const Variant data = VarDeref(call.Args[1]);
    const int32_t lo = VarArrayLowBound(data, 1), hi = VarArrayHighBound(data, 1);
    if (!IsLoggedIn(call.Session)) throw Exception("READMETAONE needs a login");
    // The request is an array of the word, the item type and the name, so the last needed element
    // is at lo + 2.
    if (hi < lo + 2) throw Exception("READMETAONE takes an item type and a name");
    const Variant type = VarDeref(VarArrayGet(data, {lo + 1}));
    if (VarIsNull(type) || VarIsEmpty(type)) throw Exception("READMETAONE: the item type is missing");
    const int itemType = VarAsType(type, varInteger).AsInteger();
    const std::string ansiName = RequestText(VarArrayGet(data, {lo + 2}));
    const std::string name = AnsiToUtf8(ansiName);
    call.Session.Context.Journal.Record(call.Session.Id, "readmetaone", ansiName, std::to_string(itemType));
    // The provider must be one of the session's before anything is read.
    std::vector<Variant> probe = {call.Args[0], Variant("RECCOUNT")};
    TServerCall check{call.Session, call.Method, probe, call.Flags};
    // This call is made for the handler's own checks on the provider; its answer is dropped.
    previous(check);
    TDataConnection& db = SessionData(call.Session);
    // SQLite refuses to drop a table while a statement is still reading it, so this comes before
    // the drop.
    db.DetachCursors();
    // A temporary table lives as long as its connection, so the one from the session's previous
    // request may still be there.
    db.Run("DROP TABLE IF EXISTS temp.ss_meta_one");
    db.Run(kResultTable);
    if (itemType == 1 || itemType == 20) ReadTable(db, name);
    else ReadCatalogued(db, itemType, name);
    // The rows reach the client through the provider: the wrapped handler runs the query on it,
    // and the request itself returns null.
    std::vector<Variant> args = {call.Args[0],
                                 VarArrayOf({Variant("RUNQUERY"), Variant(kResultQuery), Variant::Null()})};
    TServerCall inner{call.Session, call.Method, args, call.Flags};
    previous(inner);
    return Variant::Null();
  });
}
