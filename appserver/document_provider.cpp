/*
 * Serves one document class to a client: it resolves the class to an entity tree, selects
 * documents, sends them with their table parts as nested packets, and locks them. A selection is
 * only stored as a condition with its parameters; it is run when records are fetched or locks are
 * taken, and later fetches continue where the last one stopped. The entity tree comes from the
 * catalogue and the tables' own columns, and fixes the column order of the queries and the packets
 * alike. Locks are rows in the database, tied to a session and a provider name, and go when the
 * provider is destroyed.
 */
#include "appserver/document_provider.h"

#include <sqlite3.h>

#include <algorithm>
#include <mutex>
#include <set>

#include "appserver/data_catalogue.h"
#include "appserver/data_connection.h"
#include "appserver/login_methods.h"
#include "appserver/providers.h"
#include "appserver/server_session.h"
#include "appserver/session_services.h"
#include "platform/base64.h"
#include "appserver/document_entities.h"
#include "appserver/packet_content.h"
#include "appserver/result_packets.h"
#include "appserver/trigger_tables.h"
#include "packet_engine/type_words.h"
#include "platform/date_time.h"
#include "platform/number_format.h"
#include "platform/strfunc.h"
#include "platform/text.h"
#include "platform/variant_array.h"

namespace {

// Levels below the root, which is level 0: level 8 may exist but may have no parts of its own. The
// limit also ends the recursion when PARENT_LABEL values form a loop. LoadEntityLevel and
// PutPartRows count against the same number.
constexpr int kMaxPartDepth = 8;

// SS_USER_CONTEXT must stay the last table made here, because EnsureDocumentCatalogue takes its
// presence as the sign that the whole script has run. Seed rows use INSERT OR IGNORE, so an entry
// already in the catalogue is kept, while the three UPDATE statements set their filters whatever
// was there.
const char* kDocumentCatalogue =
    "CREATE TABLE IF NOT EXISTS SS_DOC_ENTITY("
    " LABEL varchar(100) PRIMARY KEY COLLATE NOCASE, TABLE_NAME varchar(100) NOT NULL,"
    " ID_FIELD varchar(100), PARENT_LABEL varchar(100) COLLATE NOCASE, MASTER_FIELD varchar(100),"
    " DETAIL_FIELD varchar(100), ORD integer, CAPTION varchar(255), TAG integer,"
    " INHERITED_FROM varchar(255), HAS_CALC_FIELDS integer, TREE_MODE integer,"
    " TREE_ID varchar(100), TREE_PARENT varchar(100), FILTER varchar(400));"
    "CREATE TABLE IF NOT EXISTS SS_DOC_LOCKS(CLASS_KEY varchar(100) NOT NULL, DOC_ID varchar(40) NOT NULL,"
    " SESSION_ID bigint NOT NULL, PROVIDER varchar(40) NOT NULL, HOLDER varchar(255), LOCKED_AT float,"
    " PRIMARY KEY(CLASS_KEY, DOC_ID));"
    "CREATE TABLE IF NOT EXISTS SS_DOC_SAVE_REPLY(CLASS_KEY varchar(100) PRIMARY KEY COLLATE NOCASE,"
    " MESSAGE varchar(1000), SAVE_LOG text);"
    "CREATE TABLE IF NOT EXISTS SS_SEQUENCES(NAME varchar(40) PRIMARY KEY, VALUE bigint NOT NULL);"
    ZARVO_TRIGGER_TABLES_SQL
    "CREATE TABLE IF NOT EXISTS S_BPM_MITEMS(ID integer PRIMARY KEY, OID bigint, ITEMTYPE integer,"
    " ITEMOID bigint, MODULE_OID bigint, USID varchar(40), DD datetime, ITEMVERSION integer,"
    " ITEMNAME varchar(255), CONFIG_ID varchar(40), ITEMDATA blob);"
    "INSERT OR IGNORE INTO SS_DOC_ENTITY(LABEL, TABLE_NAME, ID_FIELD, PARENT_LABEL, MASTER_FIELD, DETAIL_FIELD, ORD)"
    " VALUES('ss_trigger', 'DEF_TRIGGER', 'ID', NULL, NULL, NULL, 0),"
    " ('ss_trigger_action', 'DEF_TRIGGER_ACTION', 'ID', 'ss_trigger', 'OID', 'TRIGGER_OID', 1),"
    " ('ss_trigger_field', 'DEF_TRIGGER_FIELD', 'ID', 'ss_trigger_action', 'OID', 'ACTION_OID', 1),"
    " ('s_bpm_mitems', 'S_BPM_MITEMS', 'ID', NULL, NULL, NULL, 0);"
    // The other configuration classes read their tables as the application
    // has them (ID, else OID, as their key); the document classes come
    // with their states, methods and environment.
    "INSERT OR IGNORE INTO SS_DOC_ENTITY(LABEL, TABLE_NAME, PARENT_LABEL, MASTER_FIELD, DETAIL_FIELD, ORD) VALUES"
    " ('ss_modules', 'DEF_MODULES', NULL, NULL, NULL, 0), ('ss_document_classes', 'DEF_DOC', NULL, NULL, NULL, 0),"
    " ('ss_doc_states', 'DEF_DOC_STATE', 'ss_document_classes', 'OID', 'DOC_OID', 1),"
    " ('ss_doc_flow', 'DEF_DOC_FLOW', 'ss_document_classes', 'OID', 'DOC_OID', 2),"
    " ('ss_doc_env', 'DEF_DOC_ENV', 'ss_document_classes', 'OID', 'DOC_OID', 3),"
    " ('ss_entity', 'DEF_D_OBJ', NULL, NULL, NULL, 0), ('ss_query', 'DEF_QUERYES', NULL, NULL, NULL, 0),"
    " ('ss_reports', 'DEF_REPORT', NULL, NULL, NULL, 0), ('ss_vars', 'DEF_VARS', NULL, NULL, NULL, 0),"
    " ('ss_units', 'DEF_UNITS', NULL, NULL, NULL, 0), ('ss_forms', 'DEF_FORMS', NULL, NULL, NULL, 0),"
    " ('ss_enum', 'DEF_ENUM', NULL, NULL, NULL, 0), ('ss_proc', 'DEF_PROC', NULL, NULL, NULL, 0),"
    " ('ss_views', 'DEF_VIEW', NULL, NULL, NULL, 0), ('ss_autonum', 'DEF_AUTONUM', NULL, NULL, NULL, 0),"
    " ('ss_meta', 'DEF_METADATA', NULL, NULL, NULL, 0), ('ss_stages', 'DEF_STAGES', NULL, NULL, NULL, 0),"
    " ('ss_interface', 'DEF_INTERFACE', NULL, NULL, NULL, 0), ('ss_help_book', 'DEF_HELP_BOOK', NULL, NULL, NULL, 0),"
    " ('ss_pict', 'DEF_PICT', NULL, NULL, NULL, 0), ('ss_constrmess', 'DEF_CONSTRMESS', NULL, NULL, NULL, 0),"
    " ('ss_useractions', 'DEF_USACTIONS', NULL, NULL, NULL, 0), ('ss_handler', 'DEF_HANDLER', NULL, NULL, NULL, 0),"
    " ('ss_resource_folder', 'DEF_RESOURCE', NULL, NULL, NULL, 0),"
    " ('ss_resource_file', 'DEF_RESOURCE', NULL, NULL, NULL, 0);"
    "UPDATE SS_DOC_ENTITY SET FILTER = '(PARENTOID IS NULL) OR (PARENTOID = 0)' WHERE LABEL = 'ss_meta';"
    "UPDATE SS_DOC_ENTITY SET FILTER = '(ISFOLDER = 1)' WHERE LABEL = 'ss_resource_folder';"
    "UPDATE SS_DOC_ENTITY SET FILTER = '(ISFOLDER = 0)' WHERE LABEL = 'ss_resource_file';"
    "CREATE TABLE IF NOT EXISTS SS_USER_CONTEXT(USER_ID varchar(40), NAME varchar(100), VALUE text);";

// Variant text of an argument: Null and Empty read as ''.
std::string TextOf(const Variant& in) {
  // Wide strings are brought to the ANSI code page explicitly; other types take the general
  // conversion to text.
  Variant v = VarDeref(in);
  if (VarIsNull(v) || VarIsEmpty(v)) return {};
  if (v.VarType() == varOleStr) return WideToAnsi(v.AsWideString());
  return VarToStr(v);
}

// Pieces are neither trimmed nor dropped: "1,,2" gives "1", "", "2", and "5," gives "5" and "".
// Only a text that is blank as a whole gives an empty list, so callers can treat that as "nothing
// asked for".
std::vector<std::string> SplitCommas(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t comma = text.find(',', start);
    out.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  if (out.size() == 1 && Trim(out[0]).empty()) out.clear();
  return out;
}

// Anything but a one-dimensional array gives an empty list, so a caller cannot tell a scalar from
// an empty array here and has to check the size. The loop runs from the array's own lower bound,
// which need not be 0.
std::vector<Variant> Elements(const Variant& in) {
  Variant v = VarDeref(in);
  std::vector<Variant> out;
  if (!VarIsArray(v) || VarArrayDimCount(v) != 1) return out;
  for (int32_t i = VarArrayLowBound(v, 1); i <= VarArrayHighBound(v, 1); ++i) out.push_back(VarDeref(VarArrayGet(v, {i})));
  return out;
}

// The order is that of e.Columns. PutRow matches values to columns by position alone, so a query
// whose rows go there must use this list.
std::string SelectList(const TDocEntity& e) {
  std::string list;
  for (const TEntityColumn& c : e.Columns) list += (list.empty() ? "" : ", ") + QuoteIdentifier(c.Name);
  return list;
}

// A selection within the rows the catalogue lets the entity show.
std::string EntityWhere(const TDocEntity& e, const std::string& where) {
  // Both sides need their parentheses: a filter such as "(PARENTOID IS NULL) OR (PARENTOID = 0)"
  // has an OR at its top level, and AND binds tighter, so without them the selection would apply
  // to only one half of it.
  return Trim(e.Filter).empty() ? where : "(" + where + ") AND (" + e.Filter + ")";
}

// Callers put the returned column's Name into their SQL, never the text the client sent, so an
// unknown name ends here with an error. The reference points into e.Columns and lives as long as
// the entity does.
const TEntityColumn& CheckedColumn(const TDocEntity& e, const std::string& name) {
  int i = e.ColumnIndex(name);
  // "A.NAME": the client's alias of the main entity.
  if (i < 0 && name.size() > 2 && (name[0] == 'A' || name[0] == 'a') && name[1] == '.') i = e.ColumnIndex(name.substr(2));
  if (i < 0) throw EServerDataError("Entity " + e.Label + " has no attribute " + name);
  return e.Columns[size_t(i)];
}

// --- Packets ---------------------------------------------------------------------

void AddTableParam(TPacketContent& t, const char* name, const Variant& value) {
  // Owner 0 stands for the table itself; attributes of a column carry its position counted from 1.
  AddAttrFromVariant(t.Attributes, 0, name, true, false, value);
}

// The structure of entity e's dataset (no rows).
TPacketContent EntityStructure(const TDocEntity& e, bool root) {
  TPacketContent t;
  for (const TEntityColumn& c : e.Columns) {
    // Taken before the push, so it is the 1-based position the new column is about to get.
    const int32_t owner = int32_t(t.Columns.size()) + 1;
    t.Columns.push_back(FieldDescToColumnDesc(FieldDescOf(Utf8ToAnsi(c.Name), c.Type), owner, t.Attributes));
    if (!c.Label.empty()) AddAttrFromVariant(t.Attributes, owner, "DISPLAYLABEL", true, false, Variant(c.Label));
  }
  // Parts come after all plain columns, one nested-table column each, and t.Nested[k] belongs to
  // e.Parts[k]. PutRow and PutPartRows rely on both orders.
  for (const auto& part : e.Parts) {
    TPacketContent child = EntityStructure(*part, false);
    DSFLDDesc d{};
    SetDescName(d.Name, part->Label);
    d.FieldType = fcNestedTable;
    // The child is complete at this point, so its own nested-table columns are counted too: 5
    // plain columns and 1 part give 7.
    d.Units1 = int32_t(child.Columns.size()) + 1;
    const int32_t owner = int32_t(t.Columns.size()) + 1;
    t.Columns.push_back(FieldDescToColumnDesc(d, owner, t.Attributes));
    t.Nested.push_back(std::move(child));
  }
  if (root) AddTableParam(t, "RootEntityLabel", Variant(e.Label));
  AddTableParam(t, "IDField", Variant(Utf8ToAnsi(e.IdField)));
  AddTableParam(t, "MainTable", Variant(Utf8ToAnsi(e.Table)));
  // The link to the master and the entity name are sent for parts only; the root carries
  // RootEntityLabel instead.
  if (!root) {
    AddTableParam(t, "EntityName", Variant(e.Caption.empty() ? e.Label : e.Caption));
    AddTableParam(t, "MasterField", Variant(Utf8ToAnsi(e.MasterField)));
    AddTableParam(t, "DetailField", Variant(Utf8ToAnsi(e.DetailField)));
  }
  if (e.HasTag) AddTableParam(t, "Tag", Variant(int32_t(e.Tag)));
  if (!e.InheritedFrom.empty()) AddTableParam(t, "InheritedFrom", Variant(e.InheritedFrom));
  if (e.HasCalcFields) AddTableParam(t, "HasCalcFields", Variant(int32_t(1)));
  if (e.TreeMode > 0) {
    AddTableParam(t, "TreeMode", Variant(int32_t(e.TreeMode)));
    AddTableParam(t, "TreeID", Variant(e.TreeId));
    AddTableParam(t, "TreeParent", Variant(e.TreeParent));
  }
  return t;
}

void PutRow(TPacketContent& t, const TDocEntity& e, const std::vector<TSqlValue>& values) {
  TPacketRow row;
  // One list of child row numbers for each part, filled later by PutPartRows; a part without rows
  // keeps its empty list.
  row.Children.resize(e.Parts.size());
  std::string bytes;
  for (size_t i = 0; i < e.Columns.size(); ++i) {
    TPacketField f;
    try {
      if (EncodePacketValue(e.Columns[i].Type, values[i], bytes))
        f.Bytes = bytes;
      else
        f.Status = 1;
    } catch (const EServerDataError& ex) {
      // The encoder knows only a type and a value, so the column's name is added here to make the
      // error traceable.
      throw EServerDataError("Column " + Utf8ToAnsi(e.Columns[i].Name) + ": " + ex.Message());
    }
    row.Fields.push_back(std::move(f));
  }
  // Placeholders for the nested-table columns, so that a row has as many fields as the structure
  // has columns.
  for (size_t k = 0; k < e.Parts.size(); ++k) row.Fields.push_back(TPacketField{});
  t.Rows.push_back(std::move(row));
}

// The rows of entity e's parts under the row just put into t, recursively.
void PutPartRows(TDataConnection& db, TPacketContent& t, const TDocEntity& e, int depth) {
  // The master is simply the last row of t, so this must be called straight after PutRow, before
  // another row is added. The same holds for the recursive call on the child.
  const size_t masterIndex = t.Rows.size() - 1;
  for (size_t k = 0; k < e.Parts.size(); ++k) {
    const TDocEntity& part = *e.Parts[k];
    const int master = e.ColumnIndex(part.MasterField.empty() ? e.IdField : part.MasterField);
    if (master < 0) throw EServerDataError("Entity " + e.Label + " has no column " + Utf8ToAnsi(part.MasterField));
    // Nested values travel as counts; the master's value is read from its row's bytes again.
    const TPacketField& mf = t.Rows[masterIndex].Fields[size_t(master)];
    TSqlValue key = mf.Status == 1 ? TSqlValue()
                                   : DecodePacketValue(e.Columns[size_t(master)].Type, mf.Bytes.data(), mf.Bytes.size());
    // A master without a key value has no part rows; its lists in Children stay empty.
    if (key.IsNull()) continue;
    auto rows = db.Rows("SELECT " + SelectList(part) + " FROM " + QuoteIdentifier(part.Table) + " WHERE " +
                            QuoteIdentifier(part.DetailField) + " = ? ORDER BY rowid",
                        {key});
    TPacketContent& child = t.Nested[k];
    for (const auto& r : rows) {
      PutRow(child, part, r);
      // One child table collects the rows of all masters, and each master lists its own by number.
      // With two rows under the first master and three under the second, the lists are 0, 1 and 2,
      // 3, 4.
      t.Rows[masterIndex].Children[k].push_back(child.Rows.size() - 1);
      // The grandchildren are read before the next row goes into child, since the callee takes the
      // last row as its master. Depth is 1 for the root's parts, so rows are filled down to the
      // same level that LoadEntityLevel accepts.
      if (depth < kMaxPartDepth) PutPartRows(db, child, part, depth + 1);
    }
  }
}

}  // namespace

// --- Entities ------------------------------------------------------------------------

int TDocEntity::ColumnIndex(const std::string& name) const {
  for (size_t i = 0; i < Columns.size(); ++i)
    if (SameText(Columns[i].Name, name)) return int(i);
  return -1;
}

// Looks at the direct parts only, not at parts of parts, and ignores ASCII case. The pointer
// belongs to the entity; nullptr means there is no such part.
const TDocEntity* TDocEntity::PartByLabel(const std::string& label) const {
  for (const auto& p : Parts)
    if (SameText(p->Label, label)) return p.get();
  return nullptr;
}

// Quote marks stay in the result. "Name[a|[|b[c" gives "Name" for 0, "a|[|b" for 1 because the
// quoted bracket does not separate, and "c" for 2. A token past the end gives '', the same as a
// token that is there but empty.
std::string DescriptorToken(const std::string& displayLabel, int n) {
  int token = 0;
  bool quoted = false;
  std::string out;
  for (char c : displayLabel) {
    if (c == '|') {
      quoted = !quoted;
      if (token == n) out += c;
      continue;
    }
    if (c == '[' && !quoted) {
      if (token == n) return out;
      ++token;
      continue;
    }
    if (token == n) out += c;
  }
  return token == n ? out : std::string();
}

namespace {

// Builds one entity from its catalogue row and then calls itself for each part. The row is read by
// position, so the SELECT below and the one in LoadDocEntity must list the same columns in the
// same order.
std::shared_ptr<TDocEntity> LoadEntityLevel(TDataConnection& db, const std::vector<TSqlValue>& r, int depth) {
  // LABEL, TABLE_NAME, ID_FIELD, MASTER_FIELD, DETAIL_FIELD, CAPTION, TAG, INHERITED_FROM,
  // HAS_CALC_FIELDS, TREE_MODE, TREE_ID, TREE_PARENT, FILTER
  auto text = [&](size_t i) { return r[i].Kind == TSqlValue::Text ? r[i].Bytes : std::string(); };
  auto e = std::make_shared<TDocEntity>();
  e->Label = Utf8ToAnsi(text(0));
  const std::string table = text(1);
  // The catalogue may spell the table in another case; the name kept in the entity is the one the
  // database itself has. Views are accepted as well as tables.
  auto found = db.Rows("SELECT name FROM sqlite_master WHERE type IN ('table', 'view') AND name = ? COLLATE NOCASE",
                       {TSqlValue::OfText(table)});
  if (found.empty()) throw EServerDataError("Entity " + e->Label + ": table " + Utf8ToAnsi(table) + " does not exist");
  e->Table = found[0][0].Bytes;
  for (auto& c : db.Rows("SELECT name, type FROM pragma_table_info(?) ORDER BY cid", {TSqlValue::OfText(e->Table)})) {
    TEntityColumn col;
    col.Name = c[0].Bytes;
    // A column with no declared type, or one that is not recognised, is handled as a string of
    // 255.
    if (!TypeFromDeclaration(c[1].Kind == TSqlValue::Text ? c[1].Bytes : std::string(), col.Type))
      col.Type = TColumnType{TColumnKind::String, 255};
    col.Label = FieldDisplayLabel(db, Utf8ToAnsi(e->Table), Utf8ToAnsi(col.Name));
    col.Reference = DescriptorToken(col.Label, 10) == "1";
    e->Columns.push_back(std::move(col));
  }
  // Turns a name from the catalogue into the table's own spelling. An empty name stays empty and
  // is left for the caller to judge; a name the table does not have is an error.
  auto column = [&](const std::string& name, const char* what) -> std::string {
    if (name.empty()) return {};
    const int i = e->ColumnIndex(name);
    if (i < 0) throw EServerDataError("Entity " + e->Label + ": " + what + " " + Utf8ToAnsi(name) + " is no column");
    return e->Columns[size_t(i)].Name;
  };
  std::string id = text(2);
  // Without an ID field in the catalogue, OID is taken only if the table has OID and no ID. With
  // neither, "ID" is chosen and the check on the next line reports it as missing.
  if (id.empty()) id = e->ColumnIndex("ID") < 0 && e->ColumnIndex("OID") >= 0 ? "OID" : "ID";
  e->IdField = column(id, "the ID field");
  // This level knows only its own columns. The calling level replaces the name by its real column
  // once this part is returned.
  e->MasterField = text(3);  // a column of the master, checked there
  e->DetailField = column(text(4), "the detail field");
  e->Caption = Utf8ToAnsi(text(5));
  // A tag of 0 and no tag are different things: the attribute is sent whenever the catalogue has
  // an integer, 0 included.
  e->HasTag = r[6].Kind == TSqlValue::Integer;
  e->Tag = r[6].Int;
  e->InheritedFrom = Utf8ToAnsi(text(7));
  e->HasCalcFields = r[8].Kind == TSqlValue::Integer && r[8].Int != 0;
  e->TreeMode = r[9].Kind == TSqlValue::Integer ? r[9].Int : 0;
  e->TreeId = Utf8ToAnsi(text(10));
  e->TreeParent = Utf8ToAnsi(text(11));
  // Kept in UTF-8, unlike the texts around it, because EntityWhere puts it into the SQL as it
  // stands.
  e->Filter = text(12);
  auto parts = db.Rows(
      "SELECT LABEL, TABLE_NAME, ID_FIELD, MASTER_FIELD, DETAIL_FIELD, CAPTION, TAG, INHERITED_FROM,"
      " HAS_CALC_FIELDS, TREE_MODE, TREE_ID, TREE_PARENT, FILTER FROM SS_DOC_ENTITY WHERE PARENT_LABEL = ?"
      " ORDER BY ORD, LABEL",
      {r[0]});
  // Raised only if there really are parts below the last permitted level, so a tree that ends
  // exactly there still loads.
  if (!parts.empty() && depth >= kMaxPartDepth)
    throw EServerDataError("Entity " + e->Label + ": table parts nest deeper than " + std::to_string(kMaxPartDepth));
  for (const auto& p : parts) {
    auto part = LoadEntityLevel(db, p, depth + 1);
    if (part->DetailField.empty()) throw EServerDataError("Table part " + part->Label + " has no detail field");
    // A part without a master field hangs on the master's ID field. Whichever is used is stored in
    // the part, so after loading MasterField of a part is a true column name of its master.
    const std::string master = part->MasterField.empty() ? e->IdField : part->MasterField;
    const int m = e->ColumnIndex(master);
    if (m < 0) throw EServerDataError("Table part " + part->Label + ": master field " + Utf8ToAnsi(master) + " is no column");
    part->MasterField = e->Columns[size_t(m)].Name;
    e->Parts.push_back(std::move(part));
  }
  return e;
}

}  // namespace

std::shared_ptr<TDocEntity> LoadDocEntity(TDataConnection& db, const std::string& label) {
  // Any label in the catalogue can be the root, a part's too: 'ss_trigger_action' asked for by
  // name becomes a root with 'ss_trigger_field' as its part. The LABEL column is NOCASE, so case
  // does not matter.
  auto rows = db.Rows(
      "SELECT LABEL, TABLE_NAME, ID_FIELD, MASTER_FIELD, DETAIL_FIELD, CAPTION, TAG, INHERITED_FROM,"
      " HAS_CALC_FIELDS, TREE_MODE, TREE_ID, TREE_PARENT, FILTER FROM SS_DOC_ENTITY WHERE LABEL = ?",
      {TSqlValue::OfText(AnsiToUtf8(label))});
  if (rows.empty()) throw EServerDataError("Entity " + label + " is not in the entity catalogue");
  return LoadEntityLevel(db, rows[0], 0);
}

void EnsureDocumentCatalogue(TDataConnection& db, bool ownsLocks) {
  db.DetachCursors();
  // Despite the name, true means the catalogue was there before this call. Only then does
  // SS_DOC_LOCKS surely exist to be cleared below.
  const bool made = !db.Rows("SELECT 1 FROM sqlite_master WHERE name = 'SS_USER_CONTEXT'").empty();
  {
    // Session ids start again with each server process: locks of an
    // earlier one would be held by nobody, or by a stranger.
    static std::mutex lock;
    // Database files whose old locks have been dealt with in this process. ownsLocks is tested
    // first, so a call without it does not use up a file's one turn. A file whose catalogue is
    // made just now is entered too, so locks taken in it later are not cleared by the next call.
    static std::set<std::string> seen;
    std::lock_guard<std::mutex> guard(lock);
    if (ownsLocks && seen.insert(db.FileName()).second && made) db.Run("DELETE FROM SS_DOC_LOCKS");
  }
  if (made) return;
  db.RunScript(kDocumentCatalogue);
  // Reached only on the call that makes the catalogue. A stored query with this label that exists
  // already keeps its text.
  if (db.Rows("SELECT 1 FROM ss_query WHERE LABEL = 'ss_user_clearcontext'").empty())
    db.Run("INSERT OR IGNORE INTO ss_query(LABEL, CAPTION, SQLTEXT) VALUES('ss_user_clearcontext', ?, ?)",
           {TSqlValue::OfText("Clears the context values of a user"),
            TSqlValue::OfText("DELETE FROM SS_USER_CONTEXT WHERE USER_ID = :vID")});
}

// --- The provider -----------------------------------------------------------------------

struct TDocumentProvider::TSelection {
  bool Any = false;  // false: nothing selected (no rows)
  // An SQL condition with "?" marks; Params holds the values in the order of the marks.
  std::string Where;
  std::vector<TSqlValue> Params;
  // The rows read for the client, and how many of them went.
  bool Read = false;
  std::vector<std::vector<TSqlValue>> Rows;
  // Index of the next row to send, never above Rows.size(). It goes back to 0 whenever Rows is
  // cleared.
  size_t Sent = 0;
};

// The class may be given as "#1204", "1204" or a label. Digits must name a row of DEF_DOC that has
// an entity. A label is tried as a class first and otherwise taken as an entity label itself.
TDocumentProvider::TDocumentProvider(TDataConnection& db, const std::string& classRef, std::string name,
                                     int64_t session, std::string holder)
    : FDb(db), FName(std::move(name)), FSession(session), FHolder(std::move(holder)),
      FSelection(std::make_unique<TSelection>()) {
  EnsureDocumentCatalogue(db);
  std::string ref = Trim(classRef);
  if (!ref.empty() && ref[0] == '#') ref.erase(0, 1);
  if (ref.empty()) throw EServerDataError("GetDoc needs a document class");
  FClassKey = ref;
  std::string entity = ref;
  if (!ref.empty() && std::all_of(ref.begin(), ref.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    // A number too large for 64 bits becomes -1 here, so it is looked up as that OID rather than
    // failing in the conversion.
    auto rows = db.Rows("SELECT DATAOBJECT FROM DEF_DOC WHERE OID = ?", {TSqlValue::OfInt(StrToInt64Def(ref, -1))});
    if (rows.empty()) throw EServerDataError("Document class #" + ref + " does not exist");
    if (rows[0][0].Kind != TSqlValue::Text || Trim(rows[0][0].Bytes).empty())
      throw EServerDataError("Document class #" + ref + " names no entity");
    entity = Utf8ToAnsi(Trim(rows[0][0].Bytes));
    FClassOid = ref;
  } else {
    // If no class with an entity is found, entity stays the given label and FClassOid stays empty.
    // GetRecords then does not narrow the rows by DOC_OID.
    auto rows = db.Rows("SELECT OID, DATAOBJECT FROM DEF_DOC WHERE LABEL = ?", {TSqlValue::OfText(AnsiToUtf8(ref))});
    if (!rows.empty() && rows[0][1].Kind == TSqlValue::Text && !Trim(rows[0][1].Bytes).empty()) {
      entity = Utf8ToAnsi(Trim(rows[0][1].Bytes));
      FClassOid = rows[0][0].Kind == TSqlValue::Integer ? std::to_string(rows[0][0].Int) : std::string();
    }
  }
  FEntity = LoadDocEntity(db, entity);
}

// Releasing runs SQL and may throw, and an exception leaving a destructor would end the process,
// so it is swallowed.
TDocumentProvider::~TDocumentProvider() {
  try {
    ReleaseLocks();
  } catch (...) {
  }
}

const std::string& TDocumentProvider::TableName() const { return FEntity->Table; }

// Replaces the selection as a whole, so rows read for the former one and the sending position go
// with it. Nothing is queried yet.
void TDocumentProvider::Select(std::string where, std::vector<TSqlValue> params) {
  FSelection = std::make_unique<TSelection>();
  FSelection->Any = true;
  FSelection->Where = std::move(where);
  FSelection->Params = std::move(params);
}

// An array is a word with its arguments and mostly sets the selection; a plain text is a command
// on the current state. The answer is Null, except that LOCK may return who holds a document.
Variant TDocumentProvider::DataRequest(const Variant& in) {
  const Variant data = VarDeref(in);
  const TDocEntity& e = *FEntity;
  if (VarIsArray(data)) {
    const std::vector<Variant> items = Elements(data);
    if (items.empty()) throw EServerDataError("Invalid data request");
    const std::string word = UpperCase(TextOf(items[0]));
    if (word == "OPENIDS") {
      const std::string ids = items.size() > 1 ? TextOf(items[1]) : std::string();
      std::vector<TSqlValue> params;
      std::string marks;
      for (const std::string& id : SplitCommas(ids)) {
        // At most 18 digits, which always fit a 64-bit integer, so the conversion below cannot
        // fall back to 0. Blanks are refused too: "1,2" passes and "1, 2" does not.
        if (id.empty() || !std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
            id.size() > 18)
          throw EServerDataError("OPENIDS takes document ids (digits) separated by commas, not \"" + ids + "\"");
        params.push_back(TSqlValue::OfInt(StrToInt64Def(id, 0)));
        marks += marks.empty() ? "?" : ", ?";
      }
      if (params.empty()) throw EServerDataError("OPENIDS takes at least one document id");
      Select(QuoteIdentifier(e.IdField) + " IN (" + marks + ")", std::move(params));
      return Variant::Null();
    }
    if (word == "OPENATTR") {
      if (items.size() < 3) throw EServerDataError("OPENATTR takes an attribute and its values");
      const TEntityColumn& c = CheckedColumn(e, TextOf(items[1]));
      std::vector<TSqlValue> params;
      std::string marks;
      // The values are handed on as trimmed strings, whatever the column's type. Unlike in
      // OPENIDS, an empty piece between commas is a value here.
      for (const std::string& v : SplitCommas(TextOf(items[2]))) {
        params.push_back(VariantToSqlValue(Variant(Trim(v))));
        marks += marks.empty() ? "?" : ", ?";
      }
      // "0" is a condition that is false for every row, so an empty list of values selects
      // nothing.
      std::string where = params.empty() ? "0" : QuoteIdentifier(c.Name) + " IN (" + marks + ")";
      Select(std::move(where), std::move(params));
      return Variant::Null();
    }
    if (word == "OPENATTRS") {
      // [[name, value], ...] or [name, value, name, value, ...]
      std::vector<std::pair<std::string, Variant>> pairs;
      const std::vector<Variant> attrs = items.size() > 1 ? Elements(items[1]) : std::vector<Variant>();
      // The first element decides which of the two forms the whole list is read as.
      if (!attrs.empty() && VarIsArray(attrs[0])) {
        for (const Variant& a : attrs) {
          const std::vector<Variant> pair = Elements(a);
          if (pair.size() < 2) throw EServerDataError("OPENATTRS takes pairs of an attribute and a value");
          pairs.emplace_back(TextOf(pair[0]), pair[1]);
        }
      } else {
        if (attrs.size() % 2) throw EServerDataError("OPENATTRS takes pairs of an attribute and a value");
        for (size_t i = 0; i + 1 < attrs.size(); i += 2) pairs.emplace_back(TextOf(attrs[i]), attrs[i + 1]);
      }
      std::string where;
      std::vector<TSqlValue> params;
      for (const auto& [name, value] : pairs) {
        const TEntityColumn& c = CheckedColumn(e, name);
        where += (where.empty() ? "" : " AND ") + QuoteIdentifier(c.Name) + (VarIsNull(value) ? " IS NULL" : " = ?");
        // A null has no mark in the condition, so it must add no parameter either. LABEL = 'x'
        // with DOC_OID null gives "LABEL = ? AND DOC_OID IS NULL" and one value; "= NULL" would
        // match no row at all.
        if (!VarIsNull(value)) params.push_back(VariantToSqlValue(value));
      }
      // No attributes select nothing.
      Select(where.empty() ? "0" : where, std::move(params));
      return Variant::Null();
    }
    if (word == "OPENPARENT") {
      std::string where;
      std::vector<TSqlValue> params;
      // The arguments are taken by position in this order, items[1] to items[3].
      const char* names[] = {"S_PARENTOID", "S_PARENTID", "S_PARENTFLOWOID"};
      for (size_t i = 0; i < 3; ++i) {
        const std::string value = i + 1 < items.size() ? TextOf(items[i + 1]) : std::string();
        // Only the flow may be left out. The first two columns are always compared, a missing
        // value as ''.
        if (i == 2 && Trim(value).empty()) continue;
        const TEntityColumn& c = CheckedColumn(e, names[i]);
        where += (where.empty() ? "" : " AND ") + QuoteIdentifier(c.Name) + " = ?";
        params.push_back(TSqlValue::OfText(AnsiToUtf8(Trim(value))));
      }
      Select(where, std::move(params));
      return Variant::Null();
    }
    // Accepted so that the client can go on; it changes nothing here.
    if (word == "SETSAVEHISTORYDATEFIELD") return Variant::Null();
    throw EServerDataError("Unknown document request: " + TextOf(items[0]));
  }
  const std::string word = TextOf(data);
  const std::string upper = UpperCase(word);
  if (upper == "OPENNEW") {
    // A fresh selection has Any false, so the next GetRecords returns the structure without rows,
    // ready for a new document.
    FSelection = std::make_unique<TSelection>();
    return Variant::Null();
  }
  if (upper == "NEEDREFRESH") {
    // The condition and its parameters stay; the next GetRecords runs the query again and sends
    // from the first row.
    FSelection->Read = false;
    FSelection->Rows.clear();
    FSelection->Sent = 0;
    return Variant::Null();
  }
  if (upper == "LOCK") return Lock();
  if (upper == "UNLOCK") {
    ReleaseLocks();
    return Variant::Null();
  }
  if (upper == "BEGINTRANS" || upper == "COMMIT" || upper == "ROLLBACK") {
    FDb.DetachCursors();
    if (upper == "BEGINTRANS") {
      // SQLite does not nest BEGIN, so a second one is refused with a clearer message; COMMIT and
      // ROLLBACK below likewise need a running transaction.
      if (FDb.InTransaction()) throw EServerDataError("A transaction is running already");
      FDb.Run("BEGIN");
    } else if (!FDb.InTransaction()) {
      throw EServerDataError("No transaction is running");
    } else {
      FDb.Run(upper == "COMMIT" ? "COMMIT" : "ROLLBACK");
    }
    return Variant::Null();
  }
  // These options are recognised and answered, but have no effect here.
  for (const char* option : {"PROPOGATECHANGES_ON", "PROPOGATECHANGES_OFF", "DOCHISTORY_ON", "DOCHISTORY_OFF"})
    if (upper == option) return Variant::Null();
  throw EServerDataError("Unknown document request: " + word);
}

// The main rows are read all at once on the first call or on reset, then handed out in portions;
// the rows of their parts are read as each main row is sent. With 10 rows and a count of 4, the
// calls give 4, 4, 2 and then 0. A negative count takes all that is left, and 0 gives just the
// structure.
Variant TDocumentProvider::GetRecords(int32_t count, bool reset, int32_t& rows) {
  const TDocEntity& e = *FEntity;
  TSelection& s = *FSelection;
  FDb.DetachCursors();
  if (reset || !s.Read) {
    s.Rows.clear();
    s.Sent = 0;
    if (s.Any) {
      std::string where = EntityWhere(e, s.Where);
      std::vector<TSqlValue> params = s.Params;
      // An entity that holds several classes tells them apart by DOC_OID.
      if (!FClassOid.empty() && e.ColumnIndex("DOC_OID") >= 0) {
        where = "(" + where + ") AND CAST(" + QuoteIdentifier(e.Columns[size_t(e.ColumnIndex("DOC_OID"))].Name) +
                " AS INTEGER) = ?";
        // Added last because its mark stands after all those of the selection.
        params.push_back(TSqlValue::OfInt(StrToInt64Def(FClassOid, 0)));
      }
      s.Rows = FDb.Rows("SELECT " + SelectList(e) + " FROM " + QuoteIdentifier(e.Table) + " WHERE " + where +
                            " ORDER BY rowid",
                        params);
    }
    s.Read = true;
  }
  TPacketContent t = EntityStructure(e, true);
  const size_t wanted = count < 0 ? s.Rows.size() : size_t(count);
  size_t taken = 0;
  while (s.Sent < s.Rows.size() && taken < wanted) {
    PutRow(t, e, s.Rows[s.Sent++]);
    // Must follow PutRow directly, as the part rows are attached to the last row of t.
    PutPartRows(FDb, t, e, 1);
    ++taken;
  }
  rows = int32_t(taken);
  return WritePacketContent(t);
}

// Locks every selected document or none. Null means all are locked or nothing was selected;
// otherwise the answer is the id, the holder and the lock time of the first document that another
// session holds.
Variant TDocumentProvider::Lock() {
  const TDocEntity& e = *FEntity;
  TSelection& s = *FSelection;
  std::vector<std::string> ids;
  if (s.Any) {
    FDb.DetachCursors();
    for (auto& r : FDb.Rows("SELECT " + QuoteIdentifier(e.IdField) + " FROM " + QuoteIdentifier(e.Table) + " WHERE " +
                                EntityWhere(e, s.Where),
                            s.Params))
      ids.push_back(r[0].Kind == TSqlValue::Integer ? std::to_string(r[0].Int) : Utf8ToAnsi(r[0].Bytes));
  }
  if (ids.empty()) return Variant::Null();
  FDb.DetachCursors();
  TSavepoint sp(FDb, "doc_lock");
  const TSqlValue key = TSqlValue::OfText(AnsiToUtf8(FClassKey));
  for (const std::string& id : ids) {
    const TSqlValue doc = TSqlValue::OfText(AnsiToUtf8(id));
    // Taken unless held: two sessions asking at once cannot both have it.
    FDb.Run("INSERT OR IGNORE INTO SS_DOC_LOCKS(CLASS_KEY, DOC_ID, SESSION_ID, PROVIDER, HOLDER, LOCKED_AT)"
            " VALUES(?, ?, ?, ?, ?, ?)",
            {key, doc, TSqlValue::OfInt(FSession), TSqlValue::OfText(AnsiToUtf8(FName)),
             TSqlValue::OfText(AnsiToUtf8(FHolder)), TSqlValue::OfReal(double(Now()))});
    // The insert does not tell whether it was ignored, so the row is read back to see whose it is.
    // A row of this session counts as success, even if another of its providers made it, and keeps
    // that provider's name.
    auto held = FDb.Rows("SELECT SESSION_ID, HOLDER, LOCKED_AT FROM SS_DOC_LOCKS WHERE CLASS_KEY = ? AND DOC_ID = ?",
                         {key, doc});
    if (!held.empty() && held[0][0].Int != FSession) {
      // Takes back the locks already made in this call: with documents 1, 2, 3 and 2 held
      // elsewhere, the new lock on 1 goes too. Rolling back to a savepoint leaves it open in
      // SQLite, so the release is still needed.
      sp.RollBack();
      sp.Release();
      const double at = held[0][2].Kind == TSqlValue::Float ? held[0][2].Real : double(held[0][2].Int);
      return VarArrayOf({Variant(id), Variant(Utf8ToAnsi(held[0][1].Bytes)), VarFromDateTime(at)});
    }
  }
  sp.Release();
  return Variant::Null();
}

// Drops all locks of a session, whichever provider took them.
void ReleaseDocumentLocks(TDataConnection& db, int64_t session) {
  db.DetachCursors();
  db.Run("DELETE FROM SS_DOC_LOCKS WHERE SESSION_ID = ?", {TSqlValue::OfInt(session)});
}

// Drops only the locks taken under this provider's name, so other providers of the same session
// keep theirs.
void TDocumentProvider::ReleaseLocks() {
  FDb.DetachCursors();
  FDb.Run("DELETE FROM SS_DOC_LOCKS WHERE SESSION_ID = ? AND PROVIDER = ?",
          {TSqlValue::OfInt(FSession), TSqlValue::OfText(AnsiToUtf8(FName))});
}

// Reads one row straight from the table, independent of the current selection, and returns a
// [name, value, type] triple for each attribute in the order asked. If several rows match, the
// first by rowid counts. Null means that no attributes were asked for or no row was found.
Variant TDocumentProvider::AttributesAt(const std::string& retAttrs, const std::string& keyAttr, const Variant& keyValue,
                                        bool withDeleted) {
  const TDocEntity& e = *FEntity;
  const TEntityColumn& key = CheckedColumn(e, Trim(keyAttr));
  std::vector<const TEntityColumn*> wanted;
  for (const std::string& name : SplitCommas(retAttrs)) wanted.push_back(&CheckedColumn(e, Trim(name)));
  if (wanted.empty()) return Variant::Null();
  std::string list;
  for (const TEntityColumn* c : wanted) list += (list.empty() ? "" : ", ") + QuoteIdentifier(c->Name);
  std::string where = QuoteIdentifier(key.Name) + " = ?";
  const int state = e.ColumnIndex("S_S");
  // -1 in S_S marks a deleted row. Without coalesce a row whose state is NULL would be dropped as
  // well, since NULL <> -1 is not true. A table without S_S gets no such condition.
  if (!withDeleted && state >= 0) where += " AND coalesce(" + QuoteIdentifier(e.Columns[size_t(state)].Name) + ", 0) <> -1";
  FDb.DetachCursors();
  auto rows = FDb.Rows("SELECT " + list + " FROM " + QuoteIdentifier(e.Table) + " WHERE " + where + " ORDER BY rowid LIMIT 1",
                       {VariantToSqlValue(keyValue)});
  if (rows.empty()) return Variant::Null();
  std::vector<Variant> out;
  for (size_t i = 0; i < wanted.size(); ++i) {
    const TEntityColumn& c = *wanted[i];
    const TSqlValue& v = rows[0][i];
    // The type codes the client's answer reader knows: 25 a 64-bit integer
    // as text, 37 a decimal as text, 15 bytes in Base64; the rest as they are.
    int32_t type = 1;
    Variant value = v.IsNull() ? Variant::Null() : SqlValueToVariant(c.Type, v);
    // The code follows the column and not the value, so a null still tells its type. Kinds not
    // named here keep code 1.
    switch (c.Type.Kind) {
      case TColumnKind::Int16: type = 2; break;
      case TColumnKind::Int32: type = 3; break;
      case TColumnKind::Int64:
        type = 25;
        if (!v.IsNull()) value = Variant(v.Kind == TSqlValue::Integer ? std::to_string(v.Int) : Utf8ToAnsi(v.Bytes));
        break;
      case TColumnKind::Boolean: type = 5; break;
      case TColumnKind::Float: type = 6; break;
      case TColumnKind::Bcd:
        type = 37;
        if (!v.IsNull()) value = Variant(VarToStr(value));
        break;
      case TColumnKind::Date: type = 9; break;
      case TColumnKind::Time: type = 10; break;
      case TColumnKind::DateTime: type = 11; break;
      case TColumnKind::Memo: type = 16; break;
      case TColumnKind::Blob:
        type = 15;
        if (!v.IsNull()) value = Variant(Base64Encode(v.Bytes));
        break;
      default: break;
    }
    out.push_back(VarArrayOf({Variant(Utf8ToAnsi(c.Name)), value, Variant(type)}));
  }
  return VarArrayOf(out);
}

void RegisterDocumentMethods(TServerMethodTable& table) {
  ExtendGetInfo(table,
                {{"USERREADONLY", [](TServerCall& call) -> Variant { return Variant(LoggedInUser(call.Session).ReadOnly); }},
                 {"GETDOCUMENTAT", [](TServerCall& call) -> Variant {
                    // The request's own arguments come as one array; if it is no array, the list
                    // is empty and the size check rejects it.
                    const std::vector<Variant> a = Elements(call.Args[1]);
                    if (a.size() != 6)
                      throw EServerDataError("GETDOCUMENTAT takes [class, date, flags, attributes, key, value]");
                    int32_t flags = 0;
                    try {
                      // Missing flags count as 0; a value that cannot be read as an integer gets a
                      // message naming the request.
                      flags = VarIsNull(a[2]) || VarIsEmpty(a[2]) ? 0 : a[2].AsInteger();
                    } catch (const Exception&) {
                      throw EServerDataError("GETDOCUMENTAT: the flags must be an integer");
                    }
                    // A provider for this one call, used to resolve the class. Its destructor
                    // releases locks by name, so the fixed name keeps it from touching those that
                    // the session's providers hold under other names.
                    TDocumentProvider doc(ServiceData(call.Session), TextOf(a[0]), "getdocumentat", call.Session.Id, {});
                    // The bit of value 2 includes deleted documents: flags 2 and 3 do, 0 and 1 do
                    // not.
                    return doc.AttributesAt(TextOf(a[3]), TextOf(a[4]), a[5], (flags & 2) != 0);
                  }}});
}
