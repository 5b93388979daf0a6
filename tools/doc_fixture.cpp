// zarvo-doc-fixture FILE [--unit OID=SCRIPT]...: puts the document classes
// that the documents' tests run against into the loopback server's data
// file (its --db file with ".data" appended), beside the server's own
// tables, which it makes when missing. Classes and their rows already there
// are replaced.
//
//   #700 fx_base   the base level: unit #800, no lock on edit, read-only
//                  users refused
//   #701 fx_doc    inherits fx_base: unit #801, LOCKONEDIT, ALLOWREADONLY,
//                  states 1 "Draft", 2 "Approved" (read-only) and the method
//                  fx_approve from 1 to 2
//   #702 fx_plain  one level, no unit, no states of its own
//   #703 fx_import one level, no unit, over the entity fx_items (FX_ITEMS:
//                  CODE, NAME, PRICE), which the import tests bring in line
//   #704 s_bpm_mitems  the class of the configuration items' version
//                  records, over the built-in entity of that name
//   #705 fx_outline one level, unit #802, copies dated with the work date
//                  (COPYMODE 2, time field DOC_DATE), states 1 "Draft" and
//                  2 "Stamped", the method fx_stamp from 1 to 2 done by the
//                  unit's procedure FxStamp; over the entity fx_outlines
//                  (FX_OUTLINES: DOC_DATE, NAME) with the tree-shaped part
//                  fx_nodes (FX_NODES by DOC_ID: NAME, PARENT_ID naming
//                  the parent node's ID)
//
// The system class ss_users reads FX_USERS (ID, OID, S_S, LOGIN, FULLNAME
// and the lock counters its built-in methods reset: MISPCOUNT, LCOUNT,
// WCOUNT, WLASTCH, DLASTCH, DLASTW, CHP, DBLK); the tests bring the rows.
//
// FX_LOOKUP holds 4000 rows (KOD "Ключ0001".., NAME "Значение 1"..) for
// the import lookup table.
//
// All three read the entity fx_docs (FX_DOCS) with the table part fx_lines
// (FX_LINES by DOC_ID), which has the part fx_line_notes (FX_LINE_NOTES by
// the line's OID). Descriptors in the display labels make NUM
// auto-numbered, KIND a lookup list, TOTAL and FX_LINES.SUM calculated and
// CLIENT_ID a reference to another class. Units are stored in the
// intermediate form the script engine compiles them to; --unit replaces a
// unit's source (PascalScript, Windows-1251) with the file's.
#include <cstdio>
#include <map>
#include <string>

#include "appserver/data_catalogue.h"
#include "appserver/data_connection.h"
#include "appserver/document_provider.h"
#include "appserver/session_services.h"
#include "platform/exceptions.h"
#include "platform/file_bytes.h"
#include "platform/text.h"
#include "script_engine/script_object.h"
#include "script_engine/script_xml.h"

namespace {

const char* const kTables =
    "DROP TABLE IF EXISTS FX_LINE_NOTES;"
    "DROP TABLE IF EXISTS FX_LINES;"
    "DROP TABLE IF EXISTS FX_DOCS;"
    "DROP TABLE IF EXISTS FX_ITEMS;"
    "DROP TABLE IF EXISTS FX_LOOKUP;"
    "DROP TABLE IF EXISTS FX_USERS;"
    "CREATE TABLE FX_USERS(ID integer PRIMARY KEY, OID bigint, S_S integer, LOGIN varchar(40), FULLNAME varchar(100),"
    " MISPCOUNT integer, LCOUNT integer, WCOUNT integer, WLASTCH integer, DLASTCH datetime, DLASTW datetime,"
    " CHP integer, DBLK datetime);"
    "CREATE TABLE FX_ITEMS(ID integer PRIMARY KEY, OID bigint, DOC_OID integer, S_S integer, S_LOCK varchar(40),"
    " S_MDT datetime, S_CR varchar(40), ARC varchar(100), S_ACCESSLEVEL integer, CODE varchar(20),"
    " NAME varchar(60), PRICE decimal(12,2));"
    "CREATE TABLE FX_LOOKUP(KOD varchar(20), NAME varchar(60));"
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 4000)"
    " INSERT INTO FX_LOOKUP(KOD, NAME) SELECT 'Ключ' || printf('%04d', i), 'Значение ' || i FROM n;"
    "CREATE TABLE FX_DOCS(ID integer PRIMARY KEY, OID bigint, DOC_OID integer, S_S integer,"
    " S_LOCK varchar(40), S_MDT datetime, S_CR varchar(40), ARC varchar(100), S_ACCESSLEVEL integer,"
    " S_FLOWOID varchar(40), S_PARENTOID varchar(40), S_PARENTID varchar(40), S_PARENTFLOWOID varchar(40),"
    " DOC_DATE date, NUM varchar(20), NAME varchar(60), KIND integer, TOTAL decimal(12,2), CLIENT_ID integer);"
    "CREATE TABLE FX_LINES(ID integer PRIMARY KEY, OID bigint, DOC_ID integer, ITEM varchar(40), QTY integer,"
    " PRICE decimal(12,2), SUM decimal(12,2));"
    "CREATE TABLE FX_LINE_NOTES(ID integer PRIMARY KEY, OID bigint, LINE_OID bigint, NOTE varchar(80));"
    "DELETE FROM DEF_DOC WHERE OID IN (700, 701, 702, 703, 704);"
    "DELETE FROM DEF_DOC_STATE WHERE DOC_OID IN (700, 701, 702);"
    "DELETE FROM DEF_DOC_FLOW WHERE CAST(DOC_OID AS INTEGER) IN (700, 701, 702);"
    "DELETE FROM DEF_UNITS WHERE OID IN (800, 801);"
    "DELETE FROM SS_DOC_ENTITY WHERE LABEL IN ('fx_docs', 'fx_lines', 'fx_line_notes', 'fx_items', 'ss_users');"
    "DELETE FROM ss_field_labels WHERE TABLE_NAME IN ('FX_DOCS', 'FX_LINES', 'FX_LINE_NOTES', 'FX_ITEMS');"
    "INSERT INTO DEF_DOC(OID, PARENTOID, LABEL, NAME, DATAOBJECT, LOCKONEDIT, ALLOWREADONLY, AUTOTIME, TIMEFIELD,"
    " LIVESCRIPT, SHORT_NAME, ARC)"
    " VALUES(700, NULL, 'fx_base', 'Fixture base', 'fx_docs', 0, 0, 1, 'DOC_DATE', '800', 'Base <NUM>', '10'),"
    " (701, 700, 'fx_doc', 'Fixture document', 'fx_docs', 1, 1, 1, 'DOC_DATE', '801', 'Document <NUM>', '10'),"
    " (702, NULL, 'fx_plain', 'Fixture plain', 'fx_docs', 0, 0, 0, NULL, NULL, 'Plain <NUM>', '10'),"
    " (703, NULL, 'fx_import', 'Fixture import', 'fx_items', 0, 0, 0, NULL, NULL, 'Item <CODE>', '10'),"
    " (704, NULL, 's_bpm_mitems', 'Item versions', 's_bpm_mitems', 0, 0, 0, NULL, NULL, 'Version <ITEMVERSION>', '10');"
    "INSERT INTO DEF_DOC_STATE(DOC_OID, ORD, OID, NAME, READONLY, DISABLED, FIN_STATE)"
    " VALUES(701, 1, 1, 'Draft', 0, 0, 0), (701, 2, 2, 'Approved', 1, 0, 1);"
    "INSERT INTO DEF_DOC_FLOW(DOC_OID, ORD, OID, LABEL, NAME, S_FROM, S_TO, INTERN, HIDDEN, DISABLED, CANRUN,"
    " SORTORD, RUNINTRANS) VALUES('701', 1, 901, 'fx_approve', 'Approve', 1, 2, 0, 0, 0, 1, 1, 0);"
    "INSERT INTO SS_DOC_ENTITY(LABEL, TABLE_NAME, ID_FIELD, PARENT_LABEL, MASTER_FIELD, DETAIL_FIELD, ORD, CAPTION,"
    " HAS_CALC_FIELDS) VALUES('fx_docs', 'FX_DOCS', 'ID', NULL, NULL, NULL, 0, 'Documents', 1),"
    " ('fx_lines', 'FX_LINES', 'ID', 'fx_docs', 'ID', 'DOC_ID', 1, 'Lines', 1),"
    " ('fx_line_notes', 'FX_LINE_NOTES', 'ID', 'fx_lines', 'OID', 'LINE_OID', 1, 'Notes', NULL),"
    " ('fx_items', 'FX_ITEMS', 'ID', NULL, NULL, NULL, 0, 'Items', NULL),"
    " ('ss_users', 'FX_USERS', 'ID', NULL, NULL, NULL, 0, 'Users', NULL);";

const char* const kOutlineTables =
    "DROP TABLE IF EXISTS FX_NODES;"
    "DROP TABLE IF EXISTS FX_OUTLINES;"
    "CREATE TABLE FX_OUTLINES(ID integer PRIMARY KEY, OID bigint, DOC_OID integer, S_S integer, S_LOCK varchar(40),"
    " S_MDT datetime, S_CR varchar(40), ARC varchar(100), S_ACCESSLEVEL integer, S_FLOWOID varchar(40),"
    " S_PARENTOID varchar(40), S_PARENTID varchar(40), S_PARENTFLOWOID varchar(40), DOC_DATE date, NAME varchar(60));"
    "CREATE TABLE FX_NODES(ID integer PRIMARY KEY, OID bigint, DOC_ID integer, PARENT_ID integer, NAME varchar(60));"
    "DELETE FROM DEF_DOC WHERE OID = 705;"
    "DELETE FROM DEF_DOC_STATE WHERE DOC_OID = 705;"
    "DELETE FROM DEF_DOC_FLOW WHERE CAST(DOC_OID AS INTEGER) = 705;"
    "DELETE FROM DEF_UNITS WHERE OID = 802;"
    "DELETE FROM SS_DOC_ENTITY WHERE LABEL IN ('fx_outlines', 'fx_nodes');"
    "DELETE FROM ss_field_labels WHERE TABLE_NAME IN ('FX_OUTLINES', 'FX_NODES');"
    "INSERT INTO DEF_DOC(OID, PARENTOID, LABEL, NAME, DATAOBJECT, LOCKONEDIT, ALLOWREADONLY, AUTOTIME, TIMEFIELD,"
    " COPYMODE, LIVESCRIPT, SHORT_NAME, ARC)"
    " VALUES(705, NULL, 'fx_outline', 'Fixture outline', 'fx_outlines', 0, 0, 0, 'DOC_DATE', 2, '802',"
    " 'Outline <NAME>', '10');"
    "INSERT INTO DEF_DOC_STATE(DOC_OID, ORD, OID, NAME, READONLY, DISABLED, FIN_STATE)"
    " VALUES(705, 1, 1, 'Draft', 0, 0, 0), (705, 2, 2, 'Stamped', 0, 0, 0);"
    "INSERT INTO DEF_DOC_FLOW(DOC_OID, ORD, OID, LABEL, NAME, S_FROM, S_TO, INTERN, PROC_NAME, HIDDEN, DISABLED,"
    " CANRUN, SORTORD, RUNINTRANS) VALUES('705', 1, 902, 'fx_stamp', 'Stamp', 1, 2, 1, 'FxStamp', 0, 0, 1, 1, 0);"
    "INSERT INTO SS_DOC_ENTITY(LABEL, TABLE_NAME, ID_FIELD, PARENT_LABEL, MASTER_FIELD, DETAIL_FIELD, ORD, CAPTION,"
    " TREE_MODE, TREE_ID, TREE_PARENT) VALUES('fx_outlines', 'FX_OUTLINES', 'ID', NULL, NULL, NULL, 0, 'Outlines',"
    " NULL, NULL, NULL), ('fx_nodes', 'FX_NODES', 'ID', 'fx_outlines', 'ID', 'DOC_ID', 1, 'Nodes', 1, 'ID', 'PARENT_ID');"
    "INSERT INTO ss_field_labels(TABLE_NAME, FIELD_NAME, DISPLAYLABEL) VALUES('FX_OUTLINES', 'NAME', 'Name[[S'),"
    " ('FX_OUTLINES', 'DOC_DATE', 'Date[[D'), ('FX_NODES', 'NAME', 'Name[[S');";

// A display label: the caption and descriptor tokens 1 to the highest given.
std::string Label(const std::string& caption, const std::map<int, std::string>& tokens) {
  std::string out = caption;
  const int last = tokens.empty() ? 0 : tokens.rbegin()->first;
  for (int k = 1; k <= last; ++k) {
    auto it = tokens.find(k);
    out += "[" + (it == tokens.end() ? std::string() : it->second);
  }
  return out;
}

struct TLabel {
  const char* Table;
  const char* Field;
  std::string Text;
};

const char* const kBaseUnit =
    "function FixtureLevel: String;\n"
    "begin\n"
    "  Result := 'fx_base';\n"
    "end;\n"
    "\n"
    "begin\n"
    "end.\n";
const char* const kOutlineUnit =
    "procedure FxStamp(N: Integer; S: String);\n"
    "begin\n"
    "end;\n"
    "\n"
    "begin\n"
    "end.\n";
const char* const kDocUnit =
    "function FixtureLevel: String;\n"
    "begin\n"
    "  Result := 'fx_doc';\n"
    "end;\n"
    "\n"
    "begin\n"
    "end.\n";

// The unit's intermediate form, with its XML declaration.
std::string Compiled(const std::string& source, const std::string& what) {
  TfsScript script(nullptr);
  script.Parent = GetGlobalScript();
  script.Lines()->SetText(source);
  TfsXMLDocument il;
  if (!script.Compile(false, &il))
    throw Exception(what + ": " + script.ErrorPos + ": " + script.ErrorMsg);
  return il.SaveToString();
}

int Usage() {
  std::fprintf(stderr, "usage: zarvo-doc-fixture FILE [--unit OID=SCRIPT]...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  std::map<std::string, std::string> units = {{"800", kBaseUnit}, {"801", kDocUnit}, {"802", kOutlineUnit}};
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    if (a != "--unit" || i + 1 >= argc) return Usage();
    const std::string unitArg = argv[++i];
    const size_t eq = unitArg.find('=');
    if (eq == std::string::npos || !units.count(unitArg.substr(0, eq))) return Usage();
    std::string text;
    if (!ReadFileBytes(unitArg.substr(eq + 1), text)) {
      std::fprintf(stderr, "zarvo-doc-fixture: cannot read %s\n", unitArg.substr(eq + 1).c_str());
      return 1;
    }
    units[unitArg.substr(0, eq)] = text;
  }
  StartScriptEngine();
  int rc = 0;
  try {
    TDataConnection db(argv[1]);
    EnsureDataCatalogue(db);
    EnsureServiceTables(db);
    EnsureDocumentCatalogue(db, false);
    TSavepoint sp(db, "fixture");
    db.RunScript(kTables);
    db.RunScript(kOutlineTables);
    const TLabel labels[] = {
        {"FX_DOCS", "NUM", Label("Number", {{2, "S"}, {7, "1"}, {15, "1"}})},
        {"FX_DOCS", "NAME", Label("Name", {{2, "S"}})},
        {"FX_DOCS", "KIND", Label("Kind", {{2, "E"}, {8, "1|One~2|Two~3|Three"}})},
        {"FX_DOCS", "TOTAL", Label("Total", {{2, "N"}, {7, "1"}, {12, "1"}})},
        {"FX_DOCS", "CLIENT_ID", Label("Client", {{2, "O"}, {4, "fx_plain"}, {10, "1"}})},
        {"FX_DOCS", "DOC_DATE", Label("Date", {{2, "D"}, {7, "2"}})},
        {"FX_LINES", "ITEM", Label("Item", {{2, "S"}})},
        {"FX_LINES", "QTY", Label("Quantity", {{2, "N"}})},
        {"FX_LINES", "SUM", Label("Sum", {{2, "N"}, {7, "1"}, {12, "1"}})},
        {"FX_LINE_NOTES", "NOTE", Label("Note", {{2, "S"}})},
        {"FX_ITEMS", "CODE", Label("Code", {{2, "S"}})},
        {"FX_ITEMS", "NAME", Label("Name", {{2, "S"}})},
        {"FX_ITEMS", "PRICE", Label("Price", {{2, "N"}})},
    };
    for (const TLabel& l : labels)
      db.Run("INSERT INTO ss_field_labels(TABLE_NAME, FIELD_NAME, DISPLAYLABEL) VALUES(?, ?, ?)",
             {TSqlValue::OfText(l.Table), TSqlValue::OfText(l.Field), TSqlValue::OfText(l.Text)});
    const std::pair<const char*, const char*> names[] = {{"800", "fx_base_unit"}, {"801", "fx_doc_unit"},
                                                         {"802", "fx_outline_unit"}};
    for (const auto& [oid, label] : names)
      db.Run("INSERT INTO DEF_UNITS(OID, LABEL, UNITTEXT, VERSION) VALUES(?, ?, ?, '1')",
             {TSqlValue::OfInt(std::stoll(oid)), TSqlValue::OfText(label),
              TSqlValue::OfText(AnsiToUtf8(Compiled(units[oid], std::string("unit #") + oid)))});
    sp.Release();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zarvo-doc-fixture: %s\n", AnsiToUtf8(e.what()).c_str());
    rc = 1;
  }
  EndScriptEngine();
  return rc;
}
