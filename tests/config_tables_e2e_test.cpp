// End-to-end: parts II and III of the configuration import and the update
// log against a real zarvo-appserver with its configuration tables. The
// exchange files are assembled by the tools' builder from packets written
// here; the server's rows are read beside it in SQLite.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "appserver/config_tables.h"
#include "client_dataset/client_dataset.h"
#include "packet_engine/blob_codec.h"
#include "packet_engine/data_stream_format.h"
#include "shell/exchange_file.h"
#include "platform/base64.h"
#include "logged_in_session.h"
#include "documents/documents_unit.h"
#include "documents/script_host.h"
#include "script_engine/script_xml.h"
#include "platform/strfunc.h"
#include "session/document_services.h"
#include "session/session_unit.h"
#include "session/trigger_services.h"
#include "platform/text.h"
#include "script_engine/script_lib_support.h"
#include "session/operation_log.h"
#include "shell/config_importer.h"
#include "shell/tables_config.h"

namespace {

// The texts of these three helpers are joined into a packet's field list. Nothing is escaped, so
// names and types must be plain attribute text.
std::string F(const std::string& name, const std::string& type) {
  return "<FIELD attrname=\"" + name + "\" fieldtype=\"" + type + "\"/>";
}
std::string S(const std::string& name, int width = 100) {
  return "<FIELD attrname=\"" + name + "\" fieldtype=\"string\" WIDTH=\"" + std::to_string(width) + "\"/>";
}
// Values for such a field are given in a row as base64 text, or as "@file" for the builder to fill
// in.
std::string B(const std::string& name) { return "<FIELD attrname=\"" + name + "\" fieldtype=\"bin.hex\" SUBTYPE=\"Binary\"/>"; }

// Each row is a ready-made list of attributes and is copied in unchanged, so quotes or ampersands
// in a value must already be escaped. A column that a row does not mention has no attribute there,
// which differs from one with an empty value.
std::string Packet(const std::string& fields, const std::vector<std::string>& rows) {
  std::string text = "<?xml version=\"1.0\" standalone=\"yes\"?>\n<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>" +
                     fields + "</FIELDS><PARAMS/></METADATA><ROWDATA>";
  for (const std::string& r : rows) text += "<ROW " + r + "/>";
  return text + "</ROWDATA></DATAPACKET>\n";
}

// The stream is a temporary and closes at the end of the statement, so the file is complete before
// the builder is started. Binary mode keeps the bytes of pictures and compressed blobs as they
// are.
void Write(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// The columns of an enumeration packet for all the tests below. A row may leave out the ones its
// test does not care about.
const std::string kEnumFields = F("OID", "i8") + F("ID", "i4") + S("LABEL") + S("NAME") + S("OVER_NAME") +
                                F("MODULE_OID", "i8") + F("VERSION", "i4") + F("OVERWRITE_DD", "i4") +
                                F("S_LOCK", "i4") + F("S_S", "i4");

// Runs real imports against a server process with configuration tables. A test seeds rows with
// Sql, builds a file with Xcf or XcfOf, runs Import and then compares both the report and the rows
// that DataValue reads. Report, Errors and Warnings describe the latest import that returned; the
// next one overwrites them.
class ConfigImport : public LoggedInSession {
 protected:
  ConfigImport() : LoggedInSession({"--config-tables"}) {}
  void SetUp() override {
    // The update log is a document: the document layer saves it.
    StartSessionUnit();
    // The units are started before the base class's SetUp, so the document layer is there once the
    // session is. The table registry is shared by the whole process and is filled anew, so the
    // result does not depend on what an earlier test left in it.
    StartScriptLibrary();
    StartDocumentsUnit();
    LoggedInSession::SetUp();
    TablesConfig().Clear();
    TablesConfig().Fill();
  }

  // Statements on the server's data file.
  void Sql(const std::string& sql) {
    // Each call opens and closes its own connection to the file the server works with. The timeout
    // lets a statement wait up to five seconds for a lock the server holds instead of failing at
    // once. The text may hold several statements; sqlite3_exec runs them in turn and stops at the
    // first error, which the failure message shows with the whole text.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((Server.DatabaseFile() + ".data").c_str(), &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 5000);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    EXPECT_EQ(rc, SQLITE_OK) << (error ? error : "") << "\n" << sql;
    sqlite3_free(error);
    sqlite3_close(db);
  }

  // An exchange file of one module with the tables' packets (name -> XML);
  // a packet's blob fields may name further files ("@x.xml") in Files.
  std::string Xcf(const std::map<std::string, std::string>& Tables, const std::string& Oid = "1000001",
                  const std::map<std::string, std::string>& Files = {}) {
    // A single module with nothing in Stored. Tests whose result depends on several modules call
    // XcfOf themselves.
    return XcfOf({{Oid, "Customer", Tables, {}}}, Files);
  }

  // One module record: its tables' packets (name -> XML), and blobs given
  // as the file stores them (name -> the compressed packet), for damage.
  struct Module {
    std::string Oid, Name;
    std::map<std::string, std::string> Tables, Stored;
  };
  // An exchange file of the module records in this order.
  std::string XcfOf(const std::vector<Module>& Modules, const std::map<std::string, std::string>& Files = {}) {
    // The packet has one column for every table that any module carries. A module without that
    // table gets no attribute for it, which is how a file with uneven modules is expressed.
    std::vector<std::string> names;
    for (const Module& m : Modules)
      for (const auto* tables : {&m.Tables, &m.Stored})
        for (const auto& [name, xml] : *tables)
          if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    // Sorting fixes the column order, so changing the order of the modules changes only the rows.
    std::sort(names.begin(), names.end());
    std::string fields = F("OID", "i8") + F("ID", "i4") + S("MODULENAME") + F("VERSION", "i4");
    for (const std::string& name : names) fields += B(name);
    std::vector<std::string> rows;
    int id = 0;
    for (const Module& m : Modules) {
      // ID numbers the modules in the order given, and the rows keep that order, which the tests
      // with several modules depend on.
      std::string row = "OID=\"" + m.Oid + "\" ID=\"" + std::to_string(++id) + "\" MODULENAME=\"" + m.Name +
                        "\" VERSION=\"5\"";
      for (const std::string& name : names) {
        // Tables wins over Stored when a module has both under one name, so a test that damages a
        // blob has to remove the undamaged packet.
        if (m.Tables.count(name)) {
          // The module's OID is part of the name because two modules may carry the same table:
          // DEF_ENUM_1000001.xml and DEF_ENUM_1000002.xml exist side by side.
          const std::string file = name + "_" + m.Oid + ".xml";
          Write(Dir.Path() + "/" + file, m.Tables.at(name));
          row += " " + name + "=\"@" + file + "\"";
        } else if (m.Stored.count(name)) {
          // As the builder writes a blob value: compressed once more, in base64.
          row += " " + name + "=\"" + Base64Encode(CompressBlob(m.Stored.at(name))) + "\"";
        }
      }
      rows.push_back(row);
    }
    // The additional files have to exist before the builder runs, because the packets refer to
    // them by name.
    for (const auto& [name, bytes] : Files) Write(Dir.Path() + "/" + name, bytes);
    Write(Dir.Path() + "/modules.xml", Packet(fields, rows));
    // A counter gives every file of a test its own name, f1.xcf, f2.xcf and so on, so a file built
    // earlier can still be imported again.
    const std::string out = Dir.Path() + "/f" + std::to_string(++FFiles) + ".xcf";
    const std::string cmd = std::string(ZARVO_XCF_BUILD) + " " + Dir.Path() + "/modules.xml " + out;
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    return out;
  }

  // The report of one import of the parts given.
  std::vector<std::string> Import(const std::string& File, Integer Mode, Integer Parts = 2) {
    // A new importer for each call, so no list or refusal is carried over from the run before.
    // Parts is a sum: 1 for the structure, 2 for the configuration tables, 4 for the reference
    // data, so 6 asks for the last two. If ImportFile throws, the results of the previous call
    // stay in place.
    TConfigImporter importer(Session.get());
    importer.ImportFile(File, Mode, nullptr, Parts);
    Errors = importer.ErrorCount();
    Warnings = importer.WarningCount();
    std::vector<std::string> lines;
    for (Integer i = 0; i < importer.OperationLog().Count(); ++i) lines.push_back(importer.OperationLog().GetText(i));
    Report = lines;
    return lines;
  }
  // Has wants the complete line and Count below only its beginning, so a count also covers lines
  // that end in details the test does not spell out.
  bool Has(const std::string& line) const { return std::find(Report.begin(), Report.end(), line) != Report.end(); }
  size_t Count(const std::string& start) const {
    return size_t(std::count_if(Report.begin(), Report.end(), [&](const std::string& l) { return l.rfind(start, 0) == 0; }));
  }
  // The objects the report shows as changed or new, in order.
  std::string Changed() const {
    // Deletions are left out, because update lists do not affect them and the tests check them
    // separately.
    std::string text;
    for (const std::string& l : Report)
      if (l.rfind(RU("Изменен "), 0) == 0 || l.rfind(RU("Новый "), 0) == 0) text += (text.empty() ? "" : " | ") + l;
    return text;
  }
  std::string Dump() const {
    std::string text;
    for (const std::string& l : Report) text += l + "\n";
    return text;
  }
  size_t Calls(const std::string& method) const { return Server.Journal("invoke", method).size(); }

  ScratchDir Dir;
  std::vector<std::string> Report;
  Integer Errors = 0, Warnings = 0;
  int FFiles = 0;
};

// ---- part II ---------------------------------------------------------------------------------

TEST_F(ConfigImport, OneTableIsDeletedUpdatedAndInsertedAndTheLogFollowsTheApply) {
  // Each row has its part: 1000100 differs from the file, 1000101 differs only in Null against
  // empty text, 1000102 is missing from the file, 500 is missing too but is a system row, and
  // 1000103 belongs to another module until the file claims it.
  Sql("insert into DEF_ENUM (OID, ID, LABEL, NAME, OVER_NAME, MODULE_OID, VERSION, S_LOCK, S_S) values "
      "(1000100, 7, 'kind', 'Old name', 'keep', 1000001, 4, 1, 0),"
      "(1000101, 8, '', 'Same', NULL, 1000001, 5, 0, 1),"
      "(1000102, 9, 'gone', 'Vanished', NULL, 1000001, 5, 0, 1),"
      "(500, 10, 'system', 'System row', NULL, 1000001, 5, 0, 1),"
      "(1000103, 11, 'other', 'Other module', NULL, 1000002, 5, 0, 1)");
  const std::string file = Xcf({{"DEF_ENUM", Packet(kEnumFields,
      {"OID=\"1000100\" ID=\"70\" LABEL=\"kind\" NAME=\"New name\" OVER_NAME=\"mine\" MODULE_OID=\"1000001\" VERSION=\"5\" S_LOCK=\"0\" S_S=\"0\"",
       "OID=\"1000101\" ID=\"8\" NAME=\"Same\" OVER_NAME=\"\" MODULE_OID=\"1000001\" VERSION=\"5\" S_LOCK=\"0\" S_S=\"1\"",
       "OID=\"1000103\" ID=\"11\" LABEL=\"other\" NAME=\"Taken over\" MODULE_OID=\"1000001\" VERSION=\"5\" S_S=\"1\"",
       "OID=\"1000104\" ID=\"12\" LABEL=\"fresh\" NAME=\"Fresh\" MODULE_OID=\"1000001\" VERSION=\"5\" S_LOCK=\"1\" S_S=\"0\""})}});
  // Null is printed as "-", so it cannot be mistaken for an empty text, and the inner select fixes
  // the order in which group_concat sees the rows.
  const std::string dump = "select group_concat(OID || ':' || ID || ':' || NAME || ':' || ifnull(OVER_NAME, '-') || ':' || "
                           "MODULE_OID || ':' || ifnull(S_LOCK, '-') || ':' || ifnull(S_S, '-'), ' ') from (select * from DEF_ENUM order by OID)";
  const std::string before = DataValue(dump);

  // The log-only run comes first: it must announce everything while the rows stay equal to the
  // text taken before it.
  Import(file, 3);
  EXPECT_EQ(DataValue(dump), before);
  EXPECT_EQ(Errors, 0) << Dump();
  EXPECT_TRUE(Has(RU("Удален: \"Vanished\"; Label=\"gone\"; OID=\"1000102\""))) << Dump();
  EXPECT_TRUE(Has(RU("Изменен перечисление: \"New name\"; Label=\"kind\"; OID=\"1000100\""))) << Dump();
  EXPECT_TRUE(Has(RU("Изменен перечисление: \"Taken over\"; Label=\"other\"; OID=\"1000103\""))) << Dump();
  EXPECT_TRUE(Has(RU("Новый перечисление: \"Fresh\"; Label=\"fresh\"; OID=\"1000104\""))) << Dump();
  // The file gives 0 for the new row, yet the report already shows the 1 that will be stored.
  EXPECT_TRUE(Has(" S_S = \"1\"")) << Dump();
  // Two changed rows and one new one make 3. The deletion is reported above but is not part of
  // this number.
  EXPECT_TRUE(Has(RU("(Изменений:3)"))) << Dump();
  EXPECT_EQ(Count(RU("Сохранение изменений")), 0u);
  EXPECT_EQ(Count(RU("Изменен перечисление: \"Same\"")), 0u);

  Import(file, 1);
  EXPECT_EQ(Errors, 0) << Dump();
  EXPECT_TRUE(Has(RU("Сохранение изменений в таблицу \"DEF_ENUM\"   OK"))) << Dump();
  // ID, OVER_NAME and S_LOCK stay; S_S is 1 on insert; the system row and
  // the equal row are untouched; the other module's row is taken over.
  EXPECT_EQ(DataValue(dump), "500:10:System row:-:1000001:0:1 1000100:7:New name:keep:1000001:1:0 "
                             "1000101:8:Same:-:1000001:0:1 1000103:11:Taken over:-:1000001:0:1 "
                             "1000104:12:Fresh:-:1000001:-:1");
  EXPECT_EQ(DataValue("select FILE_PATH || ' ' || FILE_TYPE || ' ' || SUCCESS from SS_UPDATE_LOG"), file + " XCF 1");
  // The versions show which side had the row: a deleted object has only an old version ("5>"), a
  // new one only a new version (">5"), and a changed one has both ("4>5").
  EXPECT_EQ(DataValue("select group_concat(ACTION || ' ' || CLASS_LABEL || ' ' || ITEM_OID || ' ' || ITEM_NAME || ' ' || "
                      "OLD_VERSION || '>' || NEW_VERSION, '; ') from (select * from SS_UPDATE_LOG_ITEM order by ITEM_OID)"),
            "1 ss_enum 1000100 New name 4>5; 0 ss_enum 1000102 Vanished 5>; 1 ss_enum 1000103 Taken over 5>5; "
            "2 ss_enum 1000104 Fresh >5");

  // The file still says ID 70 and OVER_NAME "mine" where the server kept 7 and "keep". The count
  // of 0 shows that columns the import preserves do not make a row look changed again.
  Import(file, 1);
  EXPECT_TRUE(Has(RU("(Изменений:0)"))) << Dump();
  EXPECT_EQ(Count(RU("Сохранение изменений")), 0u) << Dump();
  EXPECT_EQ(Warnings, 0) << Dump();
}

const std::string kMetaFields = F("OID", "i8") + F("PARENTOID", "i8") + F("ITEMTYPE", "i4") + S("ITEMNAME") +
                                F("MODULE_OID", "i8") + S("VERSION", 50);

TEST_F(ConfigImport, WhatWaitsForTheApplyIsDoneOnlyForChangesTheServerTook) {
  // Two SQLite triggers play the part of a server that refuses single rows: an update to the name
  // "refuse" and the deletion of root 1000300. The children of both old roots have a Null
  // MODULE_OID, so the test can see whether they disappear with their root or stay with it.
  Sql("insert into DEF_ENUM (OID, LABEL, NAME, MODULE_OID, VERSION) values (1000100, 'a', 'A', 1000001, 5), "
      "(1000101, 'b', 'B', 1000001, 5);"
      "insert into DEF_METADATA (OID, PARENTOID, ITEMTYPE, ITEMNAME, MODULE_OID, VERSION) values "
      "(1000200, NULL, 1, 'OLD_TABLE', 1000001, '1'), (1000201, 1000200, 2, 'X', NULL, '1'), "
      "(1000202, 1000200, 2, 'Y', NULL, '1'), (1000300, NULL, 1, 'KEPT_TABLE', 1000001, '1'), "
      "(1000301, 1000300, 2, 'Z', NULL, '1');"
      "create trigger REFUSE_ENUM before update on DEF_ENUM when new.NAME = 'refuse' "
      "begin select raise(abort, 'refused by rule'); end;"
      "create trigger KEEP_META before delete on DEF_METADATA when old.OID = 1000300 "
      "begin select raise(abort, 'kept by rule'); end;");
  const std::string file = Xcf(
      {{"DEF_ENUM", Packet(kEnumFields, {"OID=\"1000100\" LABEL=\"a\" NAME=\"refuse\" MODULE_OID=\"1000001\" VERSION=\"6\"",
                                         "OID=\"1000101\" LABEL=\"b\" NAME=\"B2\" MODULE_OID=\"1000001\" VERSION=\"6\""})},
       {"DEF_METADATA", Packet(kMetaFields, {"OID=\"1000400\" ITEMTYPE=\"1\" ITEMNAME=\"NEW_TABLE\" MODULE_OID=\"1000001\" VERSION=\"1\"",
                                             "OID=\"1000401\" PARENTOID=\"1000400\" ITEMTYPE=\"2\" ITEMNAME=\"C\" MODULE_OID=\"1000001\" VERSION=\"1\""})}});
  Import(file, 1);
  // The refused update: the message, the server's statement, the count.
  auto at = std::find(Report.begin(), Report.end(), RU("   ОШИБКА refused by rule"));
  // The two lines after the message are read through the iterator, so the test stops here and at
  // the next check if the report is too short.
  ASSERT_NE(at, Report.end()) << Dump();
  ASSERT_LT(at + 2, Report.end());
  EXPECT_EQ(*(at + 1), "<error SQL>");
  EXPECT_NE((at + 2)->find("refused by rule"), std::string::npos) << *(at + 2);
  EXPECT_NE((at + 2)->find("DEF_ENUM"), std::string::npos) << *(at + 2);
  EXPECT_TRUE(Has(RU("   ОШИБОК:1"))) << Dump();
  EXPECT_TRUE(Has(RU("   ОШИБКА kept by rule"))) << Dump();
  // One refused row does not undo its neighbour: 1000100 keeps "A" while 1000101 becomes "B2" in
  // the same apply.
  EXPECT_EQ(DataValue("select group_concat(NAME, ',') from (select NAME from DEF_ENUM order by OID)"), "A,B2");
  // The deleted root's children went after the apply; the kept root keeps its own.
  EXPECT_EQ(DataValue("select group_concat(OID, ',') from (select OID from DEF_METADATA order by OID)"),
            "1000300,1000301,1000400,1000401");
  // Items only for what the server took: the refused update and the kept root have none.
  EXPECT_EQ(DataValue("select group_concat(ACTION || ' ' || ITEM_OID, ',') from (select * from SS_UPDATE_LOG_ITEM order by ID)"),
            "1 1000101,0 1000200,2 1000400,2 1000401");
}

// An exchange file written by hand as the format gives it: the module
// packet declares its table blobs "bin.hex" with a WIDTH (with the subtype
// Binary, Text, or none), each a compressed blob value of the compressed
// table packet.
TEST_F(ConfigImport, TableBlobsDeclaredWithAWidthAreImported) {
  const std::string values = F("OID", "i8") + F("ENUM_OID", "i8") + F("CODE", "i4") + S("ENUM_TEXT");
  const std::string counters = F("OID", "i8") + S("LABEL") + S("NAME") + F("MODULE_OID", "i8") + F("CURVALUE", "i4");
  // Each table uses a different form of the declaration, so one import covers all three. The order
  // matters as well: the enumeration stands before the value that refers to it.
  const struct {
    const char* Table;
    const char* Declared;
    std::string Packet;
  } tables[] = {
      {"DEF_ENUM", "SUBTYPE=\"Binary\" WIDTH=\"100\"",
       Packet(kEnumFields, {"OID=\"1000100\" LABEL=\"w\" NAME=\"Wide\" MODULE_OID=\"1000001\" VERSION=\"5\""})},
      {"DEF_ENUM_V", "SUBTYPE=\"Text\" WIDTH=\"100\"",
       Packet(values, {"OID=\"1000101\" ENUM_OID=\"1000100\" CODE=\"1\" ENUM_TEXT=\"one\""})},
      {"DEF_AUTONUM", "WIDTH=\"100\"",
       Packet(counters, {"OID=\"1000102\" LABEL=\"n\" NAME=\"Counter\" MODULE_OID=\"1000001\" CURVALUE=\"0\""})},
  };
  std::string fields = F("OID", "i8") + F("ID", "i4") + S("MODULENAME") + F("VERSION", "i4");
  std::string row = "OID=\"1000001\" ID=\"1\" MODULENAME=\"Customer\" VERSION=\"5\"";
  for (const auto& t : tables) {
    fields += std::string("<FIELD attrname=\"") + t.Table + "\" fieldtype=\"bin.hex\" " + t.Declared + "/>";
    // Compressed twice: the inner layer is the table packet as the importer unpacks it, the outer
    // one the form of a blob value in the file. XcfOf does the same for its stored blobs, but this
    // test writes the file without the builder.
    const std::string stored = CompressBlob(CompressBlob(t.Packet));
    // The stored value must be longer than the declared WIDTH of 100. A shorter one would pass
    // even if the reader cut blobs at that width, and the test would show nothing.
    ASSERT_GT(stored.size(), 100u);
    row += std::string(" ") + t.Table + "=\"" + Base64Encode(stored) + "\"";
  }
  const std::string file = Dir.Path() + "/wide.xcf";
  Write(file, Packet(fields, {row}));
  const std::string state = "select (select group_concat(OID || ':' || NAME, ',') from DEF_ENUM) || ' ' || "
                            "(select group_concat(OID || ':' || ENUM_TEXT, ',') from DEF_ENUM_V) || ' ' || "
                            "(select group_concat(OID || ':' || NAME, ',') from DEF_AUTONUM)";
  const std::string before = DataValue(state);
  // Log-only first, then the real run. The other way round the second run would find the rows
  // already there and report no new ones.
  for (Integer mode : {3, 1}) {
    SCOPED_TRACE(mode);
    Import(file, mode);
    EXPECT_EQ(Errors, 0) << Dump();
    EXPECT_TRUE(Has(RU("Новый перечисление: \"Wide\"; Label=\"w\"; OID=\"1000100\""))) << Dump();
    EXPECT_TRUE(Has(RU("Новый значение перечисления: \"one\"; OID=\"1000101\""))) << Dump();
    EXPECT_TRUE(Has(RU("Новый автонумератор: \"Counter\"; Label=\"n\"; OID=\"1000102\""))) << Dump();
    EXPECT_EQ(Count(RU("(Изменений:1)")), 3u) << Dump();
    if (mode == 3) {
      EXPECT_EQ(DataValue(state), before);
    }
  }
  EXPECT_EQ(DataValue(state), "1000100:Wide 1000101:one 1000102:Counter");
}

// A child row of DEF_METADATA is an object of the table's class, as a root
// row is: its report line and its update-log item name that class.
TEST_F(ConfigImport, AChangedMetadataChildIsNamedByTheTablesClass) {
  // The child's version goes from 1 to 2 while the root row equals the file's, so the child is the
  // only change and the single log item must be its own.
  Sql("insert into DEF_METADATA (OID, PARENTOID, ITEMTYPE, ITEMNAME, MODULE_OID, VERSION) values "
      "(1000200, NULL, 1, 'T', 1000001, '1'), (1000201, 1000200, 2, 'C', 1000001, '1')");
  const std::string file = Xcf({{"DEF_METADATA", Packet(kMetaFields,
      {"OID=\"1000200\" ITEMTYPE=\"1\" ITEMNAME=\"T\" MODULE_OID=\"1000001\" VERSION=\"1\"",
       "OID=\"1000201\" PARENTOID=\"1000200\" ITEMTYPE=\"2\" ITEMNAME=\"C2\" MODULE_OID=\"1000001\" VERSION=\"2\""})}});
  for (Integer mode : {3, 1}) {
    Import(file, mode);
    EXPECT_EQ(Errors, 0) << Dump();
    EXPECT_TRUE(Has(RU("Изменен описание метаданных: \"C2\"; OID=\"1000201\""))) << Dump();
    EXPECT_EQ(Count(RU("Изменен ")), 1u) << Dump();
    EXPECT_EQ(Count(RU("Изменен состав")), 0u) << Dump();
  }
  EXPECT_EQ(DataValue("select ITEMNAME || ' ' || VERSION from DEF_METADATA where OID = 1000201"), "C2 2");
  EXPECT_EQ(DataValue("select group_concat(ACTION || ' ' || CLASS_LABEL || ' ' || ITEM_OID || ' ' || ITEM_NAME, ',') "
                      "from SS_UPDATE_LOG_ITEM"),
            "1 ss_meta 1000201 C2");
}

// The update log is a document of its class: the class's scripts run on
// each of its saves (made, each table's items, SUCCESS), and one refusing
// its save is reported while the import goes on.
TEST_F(ConfigImport, TheUpdateLogIsSavedAsADocumentOfItsClass) {
  std::string marks;
  // The working Mark is added to the session's global script and collects its calls in marks. The
  // lambda holds a reference to that local variable, so it may run only while this test does.
  RequireDocumentServices().AddScriptFunction(Session->GlobalScript(), "procedure Mark(const S: string)",
                                              [&marks](std::vector<Variant>& a) {
                                                marks += VarToStr(a.at(0)) + ";";
                                                return Variant();
                                              });
  // The class's unit, compiled in the session's scripts (they know the document).
  TJ3Script script(nullptr);
  // The unit is compiled with the global script as its parent so that ContextDoc is known. Mark is
  // declared here without a handler, which is enough for compiling; the one that does the work was
  // added to the session above.
  script.Parent = dynamic_cast<TfsScript*>(Session->GlobalScript());
  script.SetContext(nullptr, nullptr, nullptr);
  script.AddMethod("procedure Mark(const S: string)", nullptr);
  script.Lines()->SetText(
      "function S_OnBeforeSave: Boolean;\nbegin\n"
      "  Mark(ContextDoc.A['FILE_TYPE'] + ' ' + VarToStr(ContextDoc.A['SUCCESS']));\n"
      "  Result := Pos('refuse', ContextDoc.A['FILE_PATH']) = 0;\nend;\n\nbegin\nend.\n");
  // Compile fills this document with the unit's compiled form. That text, and not the source, is
  // stored in DEF_UNITS, and the class's LIVESCRIPT is then pointed at the new unit.
  TfsXMLDocument il;
  ASSERT_TRUE(script.Compile(false, &il)) << script.ErrorMsg;
  Sql("insert into DEF_UNITS (OID, LABEL, UNITTEXT, VERSION) values (960, 'ss_update_log_unit', " +
      QuotedStr(AnsiToUtf8(il.SaveToString())) + ", '1');"
      "update DEF_DOC set LIVESCRIPT = '960' where OID = 950");
  Sql("insert into DEF_ENUM (OID, LABEL, NAME, MODULE_OID, VERSION) values (1000100, 'a', 'A', 1000001, 4), "
      "(1000101, 'b', 'B', 1000001, 5)");
  // Two tables with root objects give two saves of items. The enumeration 1000101 is missing from
  // the file, so a deletion is part of the first one.
  const std::string file = Xcf(
      {{"DEF_ENUM", Packet(kEnumFields, {"OID=\"1000100\" LABEL=\"a\" NAME=\"A2\" MODULE_OID=\"1000001\" VERSION=\"5\"",
                                         "OID=\"1000102\" LABEL=\"c\" NAME=\"C\" MODULE_OID=\"1000001\" VERSION=\"5\""})},
       {"DEF_METADATA", Packet(kMetaFields, {"OID=\"1000400\" ITEMTYPE=\"1\" ITEMNAME=\"NEW_TABLE\" MODULE_OID=\"1000001\" VERSION=\"1\""})}});
  Import(file, 1);
  EXPECT_EQ(Errors, 0) << Dump();
  // Made; the enumerations' items; the metadata's; SUCCESS.
  EXPECT_EQ(marks, "XCF ;XCF ;XCF ;XCF 1;");
  EXPECT_EQ(DataValue("select FILE_PATH || ' ' || FILE_TYPE || ' ' || SUCCESS || ' ' || DOC_OID from SS_UPDATE_LOG"),
            file + " XCF 1 950");
  // Ordered by ID, the items appear as they were appended: the deletion before the changed and the
  // new row, and the metadata in a later save. The condition on PARENT_ID also proves that they
  // hang on the one document.
  EXPECT_EQ(DataValue("select group_concat(ACTION || ' ' || CLASS_LABEL || ' ' || ITEM_OID || ' ' || ITEM_LABEL || ' ' || "
                      "ITEM_NAME || ' ' || OLD_VERSION || '>' || NEW_VERSION, '; ') from "
                      "(select * from SS_UPDATE_LOG_ITEM where PARENT_ID = (select ID from SS_UPDATE_LOG) order by ID)"),
            "0 ss_enum 1000101 b B 5>; 1 ss_enum 1000100 a A2 4>5; 2 ss_enum 1000102 c C >5; "
            "2 ss_meta 1000400  NEW_TABLE >1");

  // The script refuses the save of this file: no log, one error, the import done.
  marks.clear();
  // The enumeration inserted by the first import is removed, so the second import has something to
  // do and the test can see that it was done without a log.
  Sql("delete from SS_UPDATE_LOG; delete from SS_UPDATE_LOG_ITEM; delete from DEF_ENUM where OID = 1000102");
  // Only the name differs: the script returns False as soon as the path contains "refuse".
  const std::string refused = Dir.Path() + "/refuse.xcf";
  std::filesystem::copy_file(file, refused);
  Import(refused, 1);
  // One mark means one attempt to save. BeginUpdateLog drops the writer after it, so neither the
  // tables nor the end of the import try again.
  EXPECT_EQ(marks, "XCF ;");
  EXPECT_EQ(Count(RU("Ошибка записи в лог: ")), 1u) << Dump();
  EXPECT_TRUE(Has(RU("*** Обновление завершено с ошибками . Ошибок: 1"))) << Dump();
  EXPECT_TRUE(Has(RU("Новый перечисление: \"C\"; Label=\"c\"; OID=\"1000102\""))) << Dump();
  EXPECT_EQ(DataValue("select count(*) from DEF_ENUM where OID = 1000102"), "1");
  EXPECT_EQ(DataValue("select count(*) from SS_UPDATE_LOG"), "0");
}

TEST_F(ConfigImport, DatesCountersBlobsAndTablesTheFileLacks) {
  // Pairs of almost equal rows: two enumerations whose values have the same old date, and one
  // counter that has already counted to 41. DEF_DOC gets a row although the file will not mention
  // that table.
  Sql("insert into DEF_ENUM (OID, LABEL, NAME, MODULE_OID, VERSION) values (1000500, 'o', 'O', 1000001, 5), "
      "(1000600, 'k', 'K', 1000001, 5);"
      "insert into DEF_ENUM_V (OID, ENUM_OID, CODE, ENUM_TEXT, D_BEG) values (1000501, 1000500, 1, 'one', '2020-01-01'), "
      "(1000601, 1000600, 1, 'one', '2020-01-01');"
      "insert into DEF_AUTONUM (OID, LABEL, NAME, MODULE_OID, CURVALUE) values (1000700, 'n', 'Counter', 1000001, 41);"
      "insert into DEF_DOC (OID, LABEL, NAME, MODULE_OID) values (1000800, 'doc', 'Untouched', 1000001)");
  const std::string values = F("OID", "i8") + F("ENUM_OID", "i8") + F("CODE", "i4") + S("ENUM_TEXT") + F("D_BEG", "date");
  const std::string counters = F("OID", "i8") + S("LABEL") + S("NAME") + F("MODULE_OID", "i8") + F("CURVALUE", "i4");
  const std::string pictures = F("OID", "i8") + S("LABEL") + S("NAME") + F("MODULE_OID", "i8") + B("PICTURE");
  // The enumerations differ in OVERWRITE_DD, 1 for the first and 0 for the second, while both
  // values carry the same new date. The picture's bytes contain zeros, so its string is built with
  // an explicit length of 18; without it the text would end at the first zero.
  const std::string file = Xcf(
      {{"DEF_ENUM", Packet(kEnumFields, {"OID=\"1000500\" LABEL=\"o\" NAME=\"O\" MODULE_OID=\"1000001\" VERSION=\"5\" OVERWRITE_DD=\"1\"",
                                         "OID=\"1000600\" LABEL=\"k\" NAME=\"K\" MODULE_OID=\"1000001\" VERSION=\"5\" OVERWRITE_DD=\"0\""})},
       {"DEF_ENUM_V", Packet(values, {"OID=\"1000501\" ENUM_OID=\"1000500\" CODE=\"1\" ENUM_TEXT=\"one\" D_BEG=\"20260101\"",
                                      "OID=\"1000601\" ENUM_OID=\"1000600\" CODE=\"1\" ENUM_TEXT=\"one\" D_BEG=\"20260101\""})},
       {"DEF_AUTONUM", Packet(counters, {"OID=\"1000700\" LABEL=\"n\" NAME=\"Renamed\" MODULE_OID=\"1000001\" CURVALUE=\"0\"",
                                         "OID=\"1000701\" LABEL=\"m\" NAME=\"New counter\" MODULE_OID=\"1000001\" CURVALUE=\"0\""})},
       {"DEF_PICT", Packet(pictures, {"OID=\"1000900\" LABEL=\"p\" NAME=\"Picture\" MODULE_OID=\"1000001\" PICTURE=\"@pic.bin\""})}},
      "1000001", {{"pic.bin", std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\xff\xfe", 18)}});
  Import(file, 1);
  EXPECT_EQ(Errors, 0) << Dump();
  // D_BEG follows the file only where the enumeration overwrites its dates.
  EXPECT_EQ(DataValue("select group_concat(substr(D_BEG, 1, 10), ',') from (select D_BEG from DEF_ENUM_V order by OID)"),
            "2026-01-01,2020-01-01");
  // A counter on the server stays as it is; a new one is inserted.
  EXPECT_EQ(DataValue("select group_concat(NAME || ':' || CURVALUE, ',') from (select * from DEF_AUTONUM order by OID)"),
            "Counter:41,New counter:0");
  EXPECT_EQ(DataValue("select length(PICTURE) > 10 from DEF_PICT where OID = 1000900"), "1");
  // No module of the file carries DEF_DOC: its rows stay.
  EXPECT_EQ(Count(RU("11. документы  НЕ НАЙДЕНО В ИСТОЧНИКЕ")), 1u) << Dump();
  EXPECT_EQ(DataValue("select NAME from DEF_DOC where OID = 1000800"), "Untouched");

  Import(file, 1);
  // Four tables are in the file and each reports no changes. The date that was kept and the
  // counter's different name are therefore not counted as differences either.
  EXPECT_EQ(Count(RU("(Изменений:0)")), 4u) << Dump();
  EXPECT_EQ(Count(RU("Изменен ")), 0u) << Dump();
}

// ---- the update list -----------------------------------------------------------------------------

TEST_F(ConfigImport, UpdateListsLimitUpdatesAndInsertionsNeverDeletions) {
  // The value 1000111 belongs to enumeration B, so each case also shows what a decision about B
  // does to a detail row. C is missing from the file and has to be deleted in every case.
  const std::string seed =
      "insert into DEF_ENUM (OID, LABEL, NAME, MODULE_OID, VERSION) values (1000100, 'a', 'A', 1000001, 5), "
      "(1000101, 'b', 'B', 1000001, 5), (1000102, 'c', 'C', 1000001, 5);"
      "insert into DEF_ENUM_V (OID, ENUM_OID, CODE, ENUM_TEXT) values (1000111, 1000101, 1, 'b1');";
  const std::string values = F("OID", "i8") + F("ENUM_OID", "i8") + F("CODE", "i4") + S("ENUM_TEXT");
  const std::string file = Xcf(
      {{"DEF_ENUM", Packet(kEnumFields, {"OID=\"1000100\" LABEL=\"a\" NAME=\"A2\" MODULE_OID=\"1000001\" VERSION=\"5\"",
                                         "OID=\"1000101\" LABEL=\"b\" NAME=\"B2\" MODULE_OID=\"1000001\" VERSION=\"5\"",
                                         "OID=\"1000103\" LABEL=\"d\" NAME=\"D\" MODULE_OID=\"1000001\" VERSION=\"5\""})},
       {"DEF_ENUM_V", Packet(values, {"OID=\"1000111\" ENUM_OID=\"1000101\" CODE=\"1\" ENUM_TEXT=\"b2\""})}});
  const std::string state = "select (select group_concat(OID || NAME, ',') from (select * from DEF_ENUM order by OID)) || ' ' || "
                            "(select ENUM_TEXT from DEF_ENUM_V)";
  // For the second case the include set is {"ss_enum#1000100"}. Enumeration 1000101 is not in it
  // and goes into RejectedKeys; value 1000111 then finds its master's key there and is refused
  // before the include set is looked at. The new 1000103 is refused because it is not listed.
  struct Case {
    const char* lists;
    const char* after;
    std::string changed;
  } cases[] = {
      // No DEF_UPDATE_LIST: everything may change.
      {"", "1000100A2,1000101B2,1000103D b2",
       RU("Изменен перечисление: \"A2\"; Label=\"a\"; OID=\"1000100\" | Изменен перечисление: \"B2\"; Label=\"b\"; "
          "OID=\"1000101\" | Новый перечисление: \"D\"; Label=\"d\"; OID=\"1000103\" | Изменен значение перечисления: "
          "\"b2\"; OID=\"1000111\"")},
      // An ACTION 0 list naming 1000100: only it changes (no insertion either);
      // B's value is refused with its master.
      {"insert into DEF_UPDATE_LIST values (1, 1000001, 0); insert into DEF_UPDATE_LIST_ITEM values (1, 1, 11, 1000100);",
       "1000100A2,1000101B b1", RU("Изменен перечисление: \"A2\"; Label=\"a\"; OID=\"1000100\"")},
      // An ACTION 0 list naming only B: B changes, and its value with it.
      {"insert into DEF_UPDATE_LIST values (1, 1000001, 0); insert into DEF_UPDATE_LIST_ITEM values (1, 1, 11, 1000101);",
       "1000100A,1000101B2 b2",
       RU("Изменен перечисление: \"B2\"; Label=\"b\"; OID=\"1000101\" | Изменен значение перечисления: \"b2\"; "
          "OID=\"1000111\"")},
      // An ACTION 1 list naming 1000101: everything but it (and its value).
      {"insert into DEF_UPDATE_LIST values (1, 1000001, 1); insert into DEF_UPDATE_LIST_ITEM values (1, 1, 11, 1000101);",
       "1000100A2,1000101B,1000103D b1",
       RU("Изменен перечисление: \"A2\"; Label=\"a\"; OID=\"1000100\" | Новый перечисление: \"D\"; Label=\"d\"; "
          "OID=\"1000103\"")},
      // Both kinds: only the ACTION 0 list counts.
      {"insert into DEF_UPDATE_LIST values (1, 1000001, 0), (2, 1000001, 1);"
       "insert into DEF_UPDATE_LIST_ITEM values (1, 1, 11, 1000103), (2, 2, 11, 1000100);",
       "1000100A,1000101B,1000103D b1", RU("Новый перечисление: \"D\"; Label=\"d\"; OID=\"1000103\"")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lists);
    // The list tables are dropped as well as the rows. The first case needs a server without them,
    // and the later cases need them empty.
    Sql("delete from DEF_ENUM; delete from DEF_ENUM_V; drop table if exists DEF_UPDATE_LIST;"
        "drop table if exists DEF_UPDATE_LIST_ITEM; drop table if exists DEF_SYSCLASS;" + seed);
    // An empty text means that the tables are not created at all, which is a different situation
    // from having tables without entries.
    if (*c.lists) Sql(std::string(kUpdateListTables) + ";" + c.lists);
    const std::string before = DataValue(state);
    // Log-only and real runs report the same; only the real one changes rows.
    for (Integer mode : {3, 1}) {
      Import(file, mode);
      EXPECT_EQ(Errors, 0) << Dump();
      EXPECT_EQ(Changed(), c.changed) << mode << "\n" << Dump();
      // 1000102 is not in the file: deleted whatever the lists say.
      EXPECT_TRUE(Has(RU("Удален: \"C\"; Label=\"c\"; OID=\"1000102\""))) << Dump();
      if (mode == 3) {
      EXPECT_EQ(DataValue(state), before);
    }
    }
    EXPECT_EQ(DataValue(state), c.after);
  }
}

// In a file of several modules the detail tables' rows switch between the
// modules; a refusal of one module's lists still holds for the rows of its
// detail tables, whatever the order of the modules and of their rows.
TEST_F(ConfigImport, ARefusalHoldsForTheDetailRowsInAFileOfSeveralModules) {
  // Module A has one enumeration with one value, module B two with one value each. The values'
  // texts begin with "va", "vb" or "vc", so a line of the report shows by itself which enumeration
  // it belongs to.
  const std::string seed =
      "insert into DEF_ENUM (OID, LABEL, NAME, MODULE_OID, VERSION) values (1000100, 'a', 'A', 1000001, 5), "
      "(1000200, 'b', 'B', 1000002, 5), (1000210, 'c', 'C', 1000002, 5);"
      "insert into DEF_ENUM_V (OID, ENUM_OID, CODE, ENUM_TEXT) values (1000101, 1000100, 1, 'va-old'), "
      "(1000201, 1000200, 1, 'vb-old'), (1000211, 1000210, 1, 'vc-old');";
  const std::string values = F("OID", "i8") + F("ENUM_OID", "i8") + F("CODE", "i4") + S("ENUM_TEXT");
  auto enumRow = [](const char* oid, const char* label, const char* name, const char* module) {
    return std::string("OID=\"") + oid + "\" LABEL=\"" + label + "\" NAME=\"" + name + "\" MODULE_OID=\"" + module +
           "\" VERSION=\"5\"";
  };
  auto valueRow = [](const char* oid, const char* master, const char* text) {
    return std::string("OID=\"") + oid + "\" ENUM_OID=\"" + master + "\" CODE=\"1\" ENUM_TEXT=\"" + text + "\"";
  };
  const Module a{"1000001", "A",
                 {{"DEF_ENUM", Packet(kEnumFields, {enumRow("1000100", "a", "A2", "1000001")})},
                  {"DEF_ENUM_V", Packet(values, {valueRow("1000101", "1000100", "va-new")})}},
                 {}};
  // B's values: a new one and a changed one of the refused enumeration
  // around one of the allowed enumeration.
  const Module b{"1000002", "B",
                 {{"DEF_ENUM", Packet(kEnumFields, {enumRow("1000200", "b", "B2", "1000002"),
                                                    enumRow("1000210", "c", "C2", "1000002")})},
                  {"DEF_ENUM_V", Packet(values, {valueRow("1000202", "1000200", "vb-added"),
                                                 valueRow("1000211", "1000210", "vc-new"),
                                                 valueRow("1000201", "1000200", "vb-new")})}},
                 {}};
  // B's rows stay refused wherever A's rows come.
  const char* const refusedB = "1000100A2,1000200B,1000210C2 1000101:va-new,1000201:vb-old,1000211:vc-new";
  // In the list table's rows the first number is the list, the second the module and the third the
  // action. This is an exclude list of module 1000002 that names enumeration 1000200.
  const char* const excludeB =
      "insert into DEF_UPDATE_LIST values (1, 1000002, 1); insert into DEF_UPDATE_LIST_ITEM values (1, 1, 11, 1000200);";
  // In "A then B" the refusal of 1000200 is recorded while the enumerations are handled. Its
  // values 1000202 and 1000201 come later, after A's value and with 1000211 between them, and are
  // still refused, because RejectedKeys is kept for the whole import and not for a module.
  struct Case {
    const char* name;
    std::vector<Module> modules;
    const char* lists;
    const char* after;
  } cases[] = {
      {"B alone", {b}, excludeB, "1000100A,1000200B,1000210C2 1000101:va-old,1000201:vb-old,1000211:vc-new"},
      {"A then B", {a, b}, excludeB, refusedB},
      {"B then A", {b, a}, excludeB, refusedB},
      // An include list that names only the other enumeration: its value
      // comes with it, the refused one's do not.
      {"B's include list, A then B", {a, b},
       "insert into DEF_UPDATE_LIST values (1, 1000002, 0); insert into DEF_UPDATE_LIST_ITEM values (1, 1, 11, 1000210);",
       refusedB},
      // A's own list refuses its enumeration: each module's refusals hold.
      {"both modules' lists, B then A", {b, a},
       "insert into DEF_UPDATE_LIST values (1, 1000002, 1), (2, 1000001, 1);"
       "insert into DEF_UPDATE_LIST_ITEM values (1, 1, 11, 1000200), (2, 2, 11, 1000100);",
       "1000100A,1000200B,1000210C2 1000101:va-old,1000201:vb-old,1000211:vc-new"},
  };
  const std::string state =
      "select (select group_concat(OID || NAME, ',') from (select * from DEF_ENUM order by OID)) || ' ' || "
      "(select group_concat(OID || ':' || ENUM_TEXT, ',') from (select * from DEF_ENUM_V order by OID))";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts from the same rows and from fresh list tables, so the order of the cases
    // has no influence.
    Sql("delete from DEF_ENUM; delete from DEF_ENUM_V; drop table if exists DEF_UPDATE_LIST;"
        "drop table if exists DEF_UPDATE_LIST_ITEM; drop table if exists DEF_SYSCLASS;" + seed +
        kUpdateListTables + ";" + c.lists);
    const std::string file = XcfOf(c.modules);
    const std::string before = DataValue(state);
    Import(file, 3);
    EXPECT_EQ(Errors, 0) << Dump();
    EXPECT_EQ(DataValue(state), before);
    // Copied now, because the next Import replaces the report this text is made from.
    const std::string logged = Changed();
    Import(file, 1);
    EXPECT_EQ(Errors, 0) << Dump();
    // Log-only and real runs report the same changes.
    EXPECT_EQ(Changed(), logged) << Dump();
    EXPECT_EQ(DataValue(state), c.after) << Dump();
    // Neither the added nor the changed value of the refused enumeration may be mentioned, so the
    // report is checked as well as the rows.
    EXPECT_EQ(logged.find("vb-"), std::string::npos) << logged;
  }
}

// An include list lets its object's details through, and their details in
// turn, also when another module's rows come between the levels.
TEST_F(ConfigImport, AnIncludedObjectsDetailsOfDetailsChangeInAFileOfSeveralModules) {
  // The include list names only trigger 1000960. Action 1000961 is allowed because its master's
  // key is in the include set, and its own key is then put into AllowedDetailKeys. Field 1000962
  // has that action as its master, which is not listed, and is allowed through this second set.
  // Without it the permission would end after one level.
  Sql("delete from DEF_TRIGGER; delete from DEF_TRIGGER_ACTION; delete from DEF_TRIGGER_FIELD;"
      "insert into DEF_TRIGGER (OID, MODULE_OID, ENABLED, CAPTION, NAME, TABLE_NAME, VERSION) values "
      "(1000950, 1000001, 0, 'A', 'TR_A', 'DEMO_T', 3), (1000960, 1000002, 0, 'B', 'TR_B', 'DEMO_T', 3);"
      "insert into DEF_TRIGGER_ACTION (OID, TRIGGER_OID, EXEC_ORDER) values (1000951, 1000950, 10), "
      "(1000961, 1000960, 10), (1000971, 1000960, 10);"
      "insert into DEF_TRIGGER_FIELD (OID, ACTION_OID, FIELD_NAME, FIELD_VALUE) values "
      "(1000952, 1000951, 'F', 'a-old'), (1000962, 1000961, 'F', 'b-old'), (1000972, 1000971, 'F', 'c-old');" +
      std::string(kUpdateListTables) +
      ";insert into DEF_UPDATE_LIST values (1, 1000002, 0); insert into DEF_UPDATE_LIST_ITEM values (1, 1, 40, 1000960);");
  const std::string triggers = F("OID", "i8") + S("CAPTION") + S("NAME") + F("MODULE_OID", "i8") + F("VERSION", "i4") +
                               S("TABLE_NAME") + F("ENABLED", "i4");
  const std::string actions = F("OID", "i8") + F("TRIGGER_OID", "i8") + F("EXEC_ORDER", "i4");
  const std::string fields = F("OID", "i8") + F("ACTION_OID", "i8") + S("FIELD_NAME") + S("FIELD_VALUE");
  auto trigger = [](const char* oid, const char* name, const char* module) {
    return std::string("OID=\"") + oid + "\" CAPTION=\"" + name + "\" NAME=\"TR_" + name + "\" MODULE_OID=\"" + module +
           "\" VERSION=\"3\" TABLE_NAME=\"DEMO_T\" ENABLED=\"0\"";
  };
  auto action = [](const char* oid, const char* master) {
    return std::string("OID=\"") + oid + "\" TRIGGER_OID=\"" + master + "\" EXEC_ORDER=\"20\"";
  };
  auto field = [](const char* oid, const char* master, const char* value) {
    return std::string("OID=\"") + oid + "\" ACTION_OID=\"" + master + "\" FIELD_NAME=\"F\" FIELD_VALUE=\"" + value + "\"";
  };
  const Module a{"1000001", "A",
                 {{"DEF_TRIGGER", Packet(triggers, {trigger("1000950", "A", "1000001")})},
                  {"DEF_TRIGGER_ACTION", Packet(actions, {action("1000951", "1000950")})},
                  {"DEF_TRIGGER_FIELD", Packet(fields, {field("1000952", "1000951", "a-new")})}},
                 {}};
  const Module b{"1000002", "B",
                 {{"DEF_TRIGGER", Packet(triggers, {trigger("1000960", "B", "1000002")})},
                  {"DEF_TRIGGER_ACTION", Packet(actions, {action("1000961", "1000960"), action("1000971", "1000960")})},
                  {"DEF_TRIGGER_FIELD", Packet(fields, {field("1000962", "1000961", "b-new"),
                                                        field("1000972", "1000971", "c-new")})}},
                 {}};
  const std::string state =
      "select (select group_concat(OID || ':' || EXEC_ORDER, ',') from (select * from DEF_TRIGGER_ACTION order by OID)) "
      "|| ' ' || (select group_concat(OID || ':' || FIELD_VALUE, ',') from (select * from DEF_TRIGGER_FIELD order by OID))";
  // With A first, A's action and field rows come before B's on each level; with B first they come
  // after them. The result must be the same.
  for (const auto& modules : {std::vector<Module>{a, b}, std::vector<Module>{b, a}}) {
    SCOPED_TRACE(modules.front().Name + " then " + modules.back().Name);
    // Only the actions and fields are set back, because the triggers in the file equal those on
    // the server and are not changed by the import.
    Sql("update DEF_TRIGGER_ACTION set EXEC_ORDER = 10; update DEF_TRIGGER_FIELD set FIELD_VALUE = "
        "case OID when 1000952 then 'a-old' when 1000962 then 'b-old' else 'c-old' end");
    Import(XcfOf(modules), 1);
    EXPECT_EQ(DataValue(state), "1000951:20,1000961:20,1000971:20 1000952:a-new,1000962:b-new,1000972:c-new") << Dump();
  }
}

// ---- auto triggers ----------------------------------------------------------------------------------

TEST_F(ConfigImport, ADeletedDefinitionsTriggerIsDroppedAfterTheApply) {
  // Without the document layer no trigger DDL can be built.
  RegisterDocumentServices(nullptr);
  RegisterTriggerServices(nullptr);
  // Both triggers exist on the server, but only TR_OLD has a definition below. TR_SAFE has none
  // and must survive, which shows that the import drops triggers by the deleted definitions and
  // not by what it finds on the server.
  Session->ExecSQLScript("create trigger TR_OLD on DEMO_T for insert as begin select 1 end");
  Session->ExecSQLScript("create trigger TR_SAFE on DEMO_T for insert as begin select 1 end");
  EXPECT_TRUE(Session->TriggerExists("TR_OLD"));
  EXPECT_EQ(Server.Journal("trigger").size(), 2u);
  // The second name is not a valid identifier. It has to be reported as an invalid trigger name
  // and must not reach the server as part of a statement, which the check on DEF_DOC further down
  // confirms.
  Sql("insert into DEF_TRIGGER (OID, CAPTION, NAME, MODULE_OID, VERSION, ENABLED) values "
      "(1000900, 'old', 'TR_OLD', 1000001, 1, 1), (1000902, 'bad', 'X; drop table DEF_DOC', 1000001, 1, 1)");
  const std::string fields = F("OID", "i8") + S("CAPTION") + S("NAME") + F("MODULE_OID", "i8") + F("VERSION", "i4") + F("ENABLED", "i4");
  const std::string file = Xcf({{"DEF_TRIGGER", Packet(fields, {"OID=\"1000901\" CAPTION=\"new\" NAME=\"TR_NEW\" "
                                                                "MODULE_OID=\"1000001\" VERSION=\"1\" ENABLED=\"1\""})}});
  // Log only: the drop is in the report, nothing is sent.
  Import(file, 3);
  // The statement appears in the report although the trigger is still there afterwards.
  EXPECT_TRUE(Has("drop trigger TR_OLD")) << Dump();
  EXPECT_TRUE(Session->TriggerExists("TR_OLD"));
  Import(file, 1);
  EXPECT_FALSE(Session->TriggerExists("TR_OLD")) << Dump();
  EXPECT_TRUE(Session->TriggerExists("TR_SAFE"));
  EXPECT_EQ(Count(RU("   Ошибка применения автотриггера X; drop table DEF_DOC: Недопустимое имя триггера")), 1u) << Dump();
  EXPECT_EQ(DataValue("select count(*) from sqlite_master where name = 'DEF_DOC'"), "1");
  // The new definition's trigger needs the document layer.
  EXPECT_EQ(Count(RU("   Ошибка применения автотриггера 1000901: ")), 1u) << Dump();
  // The definition with the invalid name is gone as well: the error concerns dropping its trigger,
  // not the deletion of its row.
  EXPECT_EQ(DataValue("select group_concat(OID, ',') from DEF_TRIGGER"), "1000901");
}

// The definition is read as an "ss_trigger" document and built by the
// document layer for the server's dialect.
TEST_F(ConfigImport, AnAutoTriggerIsLoggedThenCreatedThenReplaced) {
  StartSessionUnit();
  StartDocumentsUnit();
  // The destructor removes the registered services on every way out of the test, also when a
  // failed assertion returns early.
  struct TForget {
    ~TForget() {
      RegisterDocumentServices(nullptr);
      RegisterTriggerServices(nullptr);
    }
  } forget;
  // The complete definition, with its action and field, is already on the server. The file carries
  // only the DEF_TRIGGER row and the same values in it, so the trigger has to be built although no
  // row changes, and from detail rows the file does not contain.
  Sql("insert into DEF_TRIGGER (OID, MODULE_OID, ENABLED, CAPTION, NAME, TABLE_NAME, VERSION) values "
      "(1000950, 1000001, 1, 'Log', 'TR_AUTO', 'DEMO_T', 3);"
      "insert into DEF_TRIGGER_ACTION (OID, TRIGGER_OID, ACTN_TYPE, ENABLED, COND_INSERT, COND_UPDATE, COND_DELETE, "
      "EXEC_ORDER, LOG_TABLE_NAME) values (1000951, 1000950, 0, 1, 1, 0, 0, 10, 'DEMO_T_LOG');"
      "insert into DEF_TRIGGER_FIELD (OID, ACTION_OID, FIELD_NAME, FIELD_VALUE, IS_AUTO, USE_IN_INS, USE_IN_UPD) "
      "values (1000952, 1000951, 'T_ID', 'NEW.ID', 0, 1, 0)");
  const std::string fields = F("OID", "i8") + S("CAPTION") + S("NAME") + F("MODULE_OID", "i8") + F("VERSION", "i4") +
                             S("TABLE_NAME") + F("ENABLED", "i4");
  const std::string row = "OID=\"1000950\" CAPTION=\"Log\" NAME=\"TR_AUTO\" MODULE_OID=\"1000001\" VERSION=\"3\" "
                          "TABLE_NAME=\"DEMO_T\" ENABLED=\"1\"";
  const std::string file = Xcf({{"DEF_TRIGGER", Packet(fields, {row})}});
  // Log only: the DDL is in the report, nothing is sent.
  Import(file, 3);
  EXPECT_EQ(Errors, 0) << Dump();
  EXPECT_EQ(Count("create trigger TR_AUTO"), 1u) << Dump();
  EXPECT_FALSE(Session->TriggerExists("TR_AUTO"));
  EXPECT_TRUE(Server.Journal("trigger").empty());
  Import(file, 1);
  EXPECT_EQ(Errors, 0) << Dump();
  EXPECT_TRUE(Session->TriggerExists("TR_AUTO"));
  // The body must name the log table, which comes from the action row, and the definition's
  // version, so the details were read and not just the row from the file.
  const std::string body = DataValue("select BODY from ss_objects where NAME = 'TR_AUTO'");
  EXPECT_NE(body.find("DEMO_T_LOG"), std::string::npos) << body;
  EXPECT_NE(body.find("; Версия: 3"), std::string::npos) << body;
  // Replaced: the existing one dropped, the new one made.
  const size_t sent = Server.Journal("trigger").size();
  Import(file, 1);
  EXPECT_EQ(Errors, 0) << Dump();
  EXPECT_EQ(Server.Journal("trigger").size() - sent, 2u);
  EXPECT_TRUE(Session->TriggerExists("TR_AUTO"));
  // A disabled definition drops the trigger.
  Sql("update DEF_TRIGGER set ENABLED = 0");
  // The text replaced is 11 characters long: seven for the name, one for the equals sign, one for
  // the digit and two quotes. The server's row was set to 0 as well, so again the file brings no
  // change.
  std::string disabled = row;
  disabled.replace(disabled.find("ENABLED=\"1\""), 11, "ENABLED=\"0\"");
  Import(Xcf({{"DEF_TRIGGER", Packet(fields, {disabled})}}), 1);
  EXPECT_EQ(Errors, 0) << Dump();
  EXPECT_FALSE(Session->TriggerExists("TR_AUTO"));
}

// ---- part I -----------------------------------------------------------------------------------

// The structure update of a table whose file description narrows a column,
// drops the identity of another and changes a default: the comparison's
// warnings are counted in the summary, the identity change (which MS SQL
// cannot make) is left out, and the server's own catalogue names the
// default to drop.
TEST_F(ConfigImport, StructureWarningsIdentityAndTheDefaultToDrop) {
  // The table exists with the properties the file will contradict: an identity column, a column of
  // length 100 and a default. Its one row makes any rebuilding of the table visible.
  Sql("create table DEMO_W (OID int identity, CODE varchar(100), NOTE varchar(30) default 'old');"
      "insert into DEMO_W values (1, 'abc', 'x')");
  std::string fields = F("OID", "i8") + F("PARENTOID", "i8") + F("ITEMTYPE", "i4") + F("ITEMINDEX", "i4") +
                       S("ITEMNAME") + S("ITEMSCHEMA", 30);
  for (const char* p : {"PARAM1", "PARAM2", "PARAM3", "PARAM4", "PARAM5"}) fields += F(p, "i4");
  for (const char* p : {"PARAMS1", "PARAMS2", "PARAMS3", "PARAMS4", "PARAMS5"}) fields += S(p, 255);
  fields += S("PARAMM", 1000) + S("ITEMLONGMSS", 4000) + S("ITEMLONGORA", 4000) + S("VERSION", 50) + S("LABEL");
  // OID has no PARAM4, the slot that ColumnRow uses for identity, so the file describes a plain
  // column. CODE gives length 50 in PARAM2, and NOTE gives the new default in PARAMS5 with its
  // quotes, as it goes into the statement.
  const std::string file = Xcf({{"DEF_METADATA", Packet(fields,
      {"OID=\"1000010\" ITEMTYPE=\"1\" ITEMINDEX=\"0\" ITEMNAME=\"DEMO_W\" ITEMSCHEMA=\"dbo\" VERSION=\"5\" LABEL=\"demo_w\"",
       "OID=\"1000011\" PARENTOID=\"1000010\" ITEMTYPE=\"2\" ITEMINDEX=\"1\" ITEMNAME=\"OID\" PARAM1=\"1\" PARAM5=\"1\" "
       "PARAMS1=\"DEMO_W\" VERSION=\"5\"",
       "OID=\"1000012\" PARENTOID=\"1000010\" ITEMTYPE=\"2\" ITEMINDEX=\"2\" ITEMNAME=\"CODE\" PARAM1=\"4\" PARAM2=\"50\" "
       "PARAMS1=\"DEMO_W\" VERSION=\"5\"",
       "OID=\"1000013\" PARENTOID=\"1000010\" ITEMTYPE=\"2\" ITEMINDEX=\"3\" ITEMNAME=\"NOTE\" PARAM1=\"4\" PARAM2=\"30\" "
       "PARAMS1=\"DEMO_W\" PARAMS5=\"'new'\" VERSION=\"5\""})}});
  const std::string shape = "select group_concat(name || ' ' || type || ' ' || ifnull(dflt_value, '-'), '; ') || ' | ' || "
                            "(select group_concat(OID || ':' || CODE || ':' || NOTE) from DEMO_W) "
                            "from pragma_table_info('DEMO_W')";
  const std::string before = DataValue(shape);
  const std::vector<std::string> alerts = {
      "DEMO_W.OID  " + RU("Изменение свойства identity не поддерживается: ") + "int identity -> int",
      "DEMO_W.CODE  " + RU("Уменьшение длины поля не поддерживается: ") + "varchar(100) -> varchar(50)"};
  for (Integer mode : {3, 1}) {
    SCOPED_TRACE(mode);
    // The journal grows over both runs. Its size at this point separates the statements of this
    // run from earlier ones.
    const size_t seen = Server.Journal("metascript").size();
    // The importer is used directly here because the test needs the kind of each log line, and
    // Import keeps only the texts.
    TConfigImporter importer(Session.get());
    importer.ImportFile(file, mode, nullptr, 1);
    const TJ3OperationLog& log = importer.OperationLog();
    Report.clear();
    Integer alertLines = 0;
    for (Integer i = 0; i < log.Count(); ++i) {
      Report.push_back(log.GetText(i));
      // Summary lines are alerts too, but they start with stars and are not counted here. That is
      // why WarningCount is expected to be one higher than this number.
      if (log.GetKind(i) == okAlert && log.GetText(i).rfind("*** ", 0) != 0) ++alertLines;
    }
    for (const std::string& a : alerts) EXPECT_TRUE(Has(a)) << Dump();
    // Every alert line of the report is counted, and the summary says so.
    EXPECT_GE(alertLines, 2);
    EXPECT_TRUE(Has(RU("*** Предупреждений при обновлении: ") + std::to_string(alertLines))) << Dump();
    EXPECT_EQ(importer.WarningCount(), alertLines + 1);  // and the summary line itself
    EXPECT_TRUE(Has(RU("*** Обновление завершено. "))) << Dump();
    EXPECT_EQ(importer.ErrorCount(), 0) << Dump();
    // The default goes by the name the server's catalogue gives it (a real
    // run logs each statement with its header).
    auto logged = [this](const std::string& statement) {
      return std::any_of(Report.begin(), Report.end(), [&](const std::string& l) {
        // Compares the end of the line, so a statement is found with or without a header in front
        // of it. The length is tested first because the subtraction would wrap around for a
        // shorter line.
        return l.size() >= statement.size() && l.compare(l.size() - statement.size(), statement.size(), statement) == 0;
      });
    };
    EXPECT_TRUE(logged("alter table DEMO_W drop constraint DF_DEMO_W_NOTE")) << Dump();
    EXPECT_TRUE(logged("alter table DEMO_W add default 'new' for NOTE")) << Dump();
    for (const std::string& l : Report)
      if (l.find("alter table") != std::string::npos) {
        // The identity change may appear as a warning but not as a statement, so only lines with
        // "alter table" are examined.
        EXPECT_EQ(l.find("identity"), std::string::npos) << l;
        EXPECT_EQ(l.find("alter column OID"), std::string::npos) << l;
      }
    const auto sent = Server.Journal("metascript");
    // Statements reach the server in the real run and only there. The loop after this checks that
    // none of those sent mentions identity.
    EXPECT_EQ(sent.size() > seen, mode == 1);
    for (size_t i = seen; i < sent.size(); ++i) EXPECT_EQ(sent[i].Name.find("identity"), std::string::npos) << sent[i].Name;
  }
  // What this server cannot do in SQLite it leaves: the table and its row stay.
  EXPECT_EQ(DataValue(shape), before);
}

// ---- part III ------------------------------------------------------------------------------------

const std::string kDataFields = F("OID", "i8") + S("TABNAME") + F("TABPOS", "i4") + F("APLMODE", "i4") + S("KEYFIELD") +
                                S("NOINSERT") + S("NOUPDATE") + F("ALL_ORG", "i4") + F("IDENT_OFF", "i4") + B("TABDATA") +
                                B("DEF_DATA");

TEST_F(ConfigImport, ReferencePacketsMergeByKeyAndRefuseWhatTheyCannot) {
  // Row 500 lies below the customer range and must survive although the packet lacks it. 1000002
  // is missing from the packet and is deleted. DEMO_KEYED is matched by CODE, so the different
  // OIDs of "a" on the two sides must not matter.
  Sql("create table DEMO_REF (OID bigint primary key, NAME varchar(50), NOTE varchar(50));"
      "insert into DEMO_REF values (500, 'sys', NULL), (1000001, 'Old', 'kept'), (1000002, 'Gone', NULL);"
      "create table DEMO_KEYED (CODE varchar(10) primary key, OID bigint, NAME varchar(50));"
      "insert into DEMO_KEYED values ('a', 5, 'old'), ('z', 6, 'gone');"
      "create table DEMO_FULL (OID bigint primary key, NAME varchar(50)); insert into DEMO_FULL values (1, 'x');");
  const std::string ref = F("OID", "i8") + S("NAME") + S("NOTE");
  const std::string keyed = S("CODE", 10) + F("OID", "i8") + S("NAME");
  // Row 400 in the first packet is a system row the server does not have. It is not added, as the
  // expected state after the real run shows.
  const std::map<std::string, std::string> files = {
      {"ref.xml", Packet(ref, {"OID=\"400\" NAME=\"sys-changed\"", "OID=\"1000001\" NAME=\"New\" NOTE=\"n\"",
                               "OID=\"1000003\" NAME=\"Fresh\" NOTE=\"x\""})},
      {"keyed.xml", Packet(keyed, {"CODE=\"a\" OID=\"7\" NAME=\"new\"", "CODE=\"b\" OID=\"8\" NAME=\"b\""})},
      {"full.xml", Packet(F("OID", "i8") + S("NAME"), {"OID=\"2\" NAME=\"y\""})},
      {"defs.xml", Packet(F("OID", "i8") + S("TABNAME") + F("APLMODE", "i4"), {"OID=\"1000200\" TABNAME=\"DEMO_REF\" APLMODE=\"1\""})}};
  // The six packets cover the outcomes: a merge by OID with protected columns, a merge by a text
  // key, a load that needs an empty table, a mode that is not processed, a key column that does
  // not exist, and a table name the database does not have.
  const std::string file = Xcf(
      {{"DEF_DATA", Packet(kDataFields,
          {"OID=\"1000200\" TABNAME=\"DEMO_REF\" TABPOS=\"1\" APLMODE=\"1\" KEYFIELD=\"OID\" NOINSERT=\"NOTE\" "
           "NOUPDATE=\"NOTE\" IDENT_OFF=\"1\" TABDATA=\"@ref.xml\" DEF_DATA=\"@defs.xml\"",
           "OID=\"1000201\" TABNAME=\"DEMO_KEYED\" TABPOS=\"2\" APLMODE=\"3\" KEYFIELD=\"CODE\" TABDATA=\"@keyed.xml\"",
           "OID=\"1000202\" TABNAME=\"DEMO_FULL\" TABPOS=\"3\" APLMODE=\"2\" TABDATA=\"@full.xml\"",
           "OID=\"1000203\" TABNAME=\"DEMO_REF\" TABPOS=\"4\" APLMODE=\"5\" KEYFIELD=\"OID\" TABDATA=\"@ref.xml\"",
           "OID=\"1000204\" TABNAME=\"DEMO_REF\" TABPOS=\"5\" APLMODE=\"1\" KEYFIELD=\"NOPE\" TABDATA=\"@ref.xml\"",
           "OID=\"1000205\" TABNAME=\"X; drop table DEMO_FULL\" TABPOS=\"6\" APLMODE=\"1\" KEYFIELD=\"OID\" TABDATA=\"@ref.xml\""})}},
      "1000001", files);
  const std::string state = "select (select group_concat(OID || ':' || NAME || ':' || ifnull(NOTE, '-'), ',') from "
                            "(select * from DEMO_REF order by OID)) || ' ' || (select group_concat(CODE || ':' || NAME, ',') "
                            "from (select * from DEMO_KEYED order by CODE)) || ' ' || (select count(*) from DEMO_FULL)";
  const std::string before = DataValue(state);
  Import(file, 3, 4);
  EXPECT_EQ(DataValue(state), before);
  EXPECT_TRUE(Has(RU("Удалено записей: 1"))) << Dump();
  EXPECT_TRUE(Has(RU("Изменено записей в DEMO_REF: 1"))) << Dump();
  EXPECT_TRUE(Has(RU("Добавлено записей в DEMO_REF: 1"))) << Dump();
  EXPECT_TRUE(Server.Journal("providercommand").empty() == false);

  // Taken after the log-only run, which has left entries of its own, so that only the commands of
  // the real run are examined below.
  const size_t commands = Server.Journal("providercommand").size();
  Import(file, 1, 4);
  // NOTE is listed in both NOINSERT and NOUPDATE: 1000001 gets its new name but keeps "kept", and
  // the new 1000003 gets no note although the file has one. DEMO_FULL still holds its single row.
  EXPECT_EQ(DataValue(state), "500:sys:-,1000001:New:kept,1000003:Fresh:- a:new,b:b 1") << Dump();
  EXPECT_EQ(DataValue("select TABNAME || ' ' || APLMODE from DEF_DATA where OID = 1000200"), "DEMO_REF 1");
  EXPECT_TRUE(Has(RU("   таблица DEMO_FULL в базе не пуста. Загрузка не производится."))) << Dump();
  // A packet that is not processed is mentioned once in each of the three passes, hence 3 here and
  // in the next checks.
  EXPECT_EQ(Count(RU("Обработка не производилась DEMO_REF")), 3u) << Dump();
  EXPECT_EQ(Count(RU("Обработка не производилась DEMO_FULL")), 3u) << Dump();
  EXPECT_EQ(Count(RU(" ОШИБКА Ключевое поле \"NOPE\" не найдено в приемнике данных.")), 3u) << Dump();
  EXPECT_EQ(Count(RU("Пакет данных. Таблица X; drop table DEMO_FULL не найдена в базе.")), 3u) << Dump();
  EXPECT_EQ(Errors, 7) << Dump();  // six rows' errors and the summary
  // NOOIDSEQ, NOIDSEQ, IDENT_OFF, NOIDSEQ for the packet that asks for IDENT_OFF, in each of its three passes.
  std::string words;
  const auto journal = Server.Journal("providercommand");
  // The command names of this run are joined into one text, which turns the check for their order
  // into a search for a phrase.
  for (size_t i = commands; i < journal.size(); ++i) words += journal[i].Name + " ";
  size_t runs = 0;
  for (size_t at = words.find("NOOIDSEQ NOIDSEQ IDENT_OFF NOIDSEQ "); at != std::string::npos;
       at = words.find("NOOIDSEQ NOIDSEQ IDENT_OFF NOIDSEQ ", at + 1))
    ++runs;
  EXPECT_EQ(runs, 3u) << words;
  // The whole journal is searched, from both runs: the invalid table name may appear in the report
  // but not in anything the server received.
  for (const JournalRow& r : Server.Journal()) EXPECT_EQ(r.Detail.find("drop table"), std::string::npos) << r.Detail;
}

// A column listed in NOINSERT stays empty on the rows the pass for new rows
// adds, also through the pass for changes after it: a real run counts and
// stores what a log-only run reports.
// A damaged blob anywhere in the file ends the import with the error its
// unpacking gives, before anything changed on the server: no earlier table
// applied, no update log. Log-only mode ends the same.
TEST_F(ConfigImport, ADamagedBlobAnywhereInTheFileChangesNothing) {
  const std::string seed =
      "delete from DEF_ENUM; delete from DEF_ENUM_V; delete from SS_UPDATE_LOG; delete from SS_UPDATE_LOG_ITEM;"
      "drop table if exists DEMO_REF; create table DEMO_REF (OID bigint primary key, NAME varchar(50));"
      "insert into DEMO_REF values (1000001, 'ref-old');"
      "insert into DEF_ENUM (OID, LABEL, NAME, MODULE_OID, VERSION) values (1000100, 'a', 'A', 1000001, 5), "
      "(1000200, 'b', 'B', 1000002, 5);"
      "insert into DEF_ENUM_V (OID, ENUM_OID, CODE, ENUM_TEXT) values (1000101, 1000100, 1, 'va-old');";
  const std::string values = F("OID", "i8") + F("ENUM_OID", "i8") + F("CODE", "i4") + S("ENUM_TEXT");
  const std::string enumA =
      Packet(kEnumFields, {"OID=\"1000100\" LABEL=\"a\" NAME=\"A2\" MODULE_OID=\"1000001\" VERSION=\"5\""});
  const std::string enumB =
      Packet(kEnumFields, {"OID=\"1000200\" LABEL=\"b\" NAME=\"B2\" MODULE_OID=\"1000002\" VERSION=\"5\""});
  const std::string valuesA = Packet(values, {"OID=\"1000101\" ENUM_OID=\"1000100\" CODE=\"1\" ENUM_TEXT=\"va-new\""});
  const std::string refRows = Packet(F("OID", "i8") + S("NAME"), {"OID=\"1000001\" NAME=\"ref-new\""});
  const std::string defs = Packet(F("OID", "i8") + S("TABNAME") + F("APLMODE", "i4"),
                                  {"OID=\"1000300\" TABNAME=\"DEMO_REF\" APLMODE=\"1\""});
  // A reference packet row whose blobs are given as stored (compressed).
  auto dataPacket = [&](const std::string& rows, const std::string& definitions) {
    // Both arguments arrive already compressed, or damaged, and are compressed once more before
    // they are encoded. That puts the damage inside the blob value, where only unpacking the inner
    // packet finds it.
    return Packet(kDataFields, {"OID=\"1000300\" TABNAME=\"DEMO_REF\" TABPOS=\"1\" APLMODE=\"1\" KEYFIELD=\"OID\" "
                                "TABDATA=\"" + Base64Encode(CompressBlob(rows)) + "\" DEF_DATA=\"" +
                                Base64Encode(CompressBlob(definitions)) + "\""});
  };
  // The damage done to a packet as the file stores it.
  struct Kind {
    // A kind turns an intact packet into the bytes to store. It gets the packet as plain text and
    // does the compression itself, because two of the three damages are done to the compressed
    // form.
    const char* name;
    std::function<std::string(const std::string&)> damage;
  } kinds[] = {
      {"bad zlib check", [](const std::string& p) { std::string z = CompressBlob(p); z.back() ^= 0x5A; return z; }},
      {"version 5", [](const std::string&) {
         // The original packet is ignored. This blob decompresses without trouble and fails only
         // when its header is read. The length 6 is given explicitly because the bytes after the
         // first are zeros.
         std::string header(dsstream::kHeaderText);
         header += std::string("\x05\0\0\0\0\0", 6);
         return CompressBlob(header);
       }},
      {"cut short", [](const std::string& p) { const std::string z = CompressBlob(p); return z.substr(0, z.size() / 2); }},
  };
  // Where the damaged blob is: the table, the module named, what it holds.
  enum Place { FirstTable, LaterTable, LaterModule, ReferenceRows, ReferenceDefinitions };
  // The module text is the one the error message is expected to contain: name and OID for a table
  // blob, the OID of the packet's row for reference rows, and nothing for the definitions.
  struct Where {
    const char* name;
    Place place;
    const char* table;
    const char* module;
  } places[] = {
      {"first table", FirstTable, "DEF_ENUM", "A (OID 1000001)"},
      {"later table", LaterTable, "DEF_ENUM_V", "A (OID 1000001)"},
      {"later module", LaterModule, "DEF_ENUM", "B (OID 1000002)"},
      {"reference rows", ReferenceRows, "TABDATA", "1000300"},
      {"reference definitions", ReferenceDefinitions, "DEF_DATA", ""},
  };
  const std::string state =
      "select (select group_concat(OID || NAME, ',') from (select * from DEF_ENUM order by OID)) || ' ' || "
      "(select group_concat(OID || ':' || ENUM_TEXT, ',') from DEF_ENUM_V) || ' ' || "
      "(select group_concat(OID || ':' || NAME, ',') from DEMO_REF) || ' ' || "
      "(select count(*) from SS_UPDATE_LOG) || ' ' || (select count(*) from SS_UPDATE_LOG_ITEM)";
  for (const Kind& k : kinds) {
    for (const Where& w : places) {
      SCOPED_TRACE(std::string(k.name) + " in " + w.name);
      // Every branch is a named string, so the reference binds to the original and nothing is
      // copied.
      const std::string& original = w.place == FirstTable    ? enumA
                                    : w.place == LaterTable    ? valuesA
                                    : w.place == LaterModule   ? enumB
                                    : w.place == ReferenceRows ? refRows
                                                               : defs;
      const std::string stored = k.damage(original);
      Module a{"1000001", "A", {{"DEF_ENUM", enumA}, {"DEF_ENUM_V", valuesA}}, {}}, b{"1000002", "B", {{"DEF_ENUM", enumB}}, {}};
      a.Tables["DEF_DATA"] = dataPacket(w.place == ReferenceRows ? stored : CompressBlob(refRows),
                                        w.place == ReferenceDefinitions ? stored : CompressBlob(defs));
      // Table blobs go into Stored, and the intact packet is erased because XcfOf would prefer it.
      // The two reference places need nothing here, since their damage was passed to dataPacket
      // above.
      if (w.place == FirstTable || w.place == LaterTable || w.place == LaterModule) {
        Module& m = w.place == LaterModule ? b : a;
        m.Tables.erase(w.table);
        m.Stored[w.table] = stored;
      }
      const std::string file = XcfOf({a, b});
      // The text that unpacking this blob gives.
      std::string expected;
      // The expected message comes from unpacking the same bytes directly. The import must raise
      // exactly this text, so the test does not repeat the wording.
      try {
        UnpackTablePacket(stored, w.table, w.module);
      } catch (const EExchangeFileError& e) {
        expected = e.Message();
      }
      // Guards the comparison below: if the damage raised nothing, both texts would be empty and
      // equal, and the case would pass without testing anything.
      ASSERT_FALSE(expected.empty());
      for (Integer mode : {3, 1}) {
        // Seeded again for each mode, so a run that did change something cannot affect the next
        // one.
        Sql(seed);
        const std::string before = DataValue(state);
        std::string raised;
        try {
          Import(file, mode, 6);
        } catch (const EExchangeFileError& e) {
          raised = e.Message();
        }
        EXPECT_EQ(raised, expected) << mode;
        // The state includes the number of log documents and items, so a log begun before the
        // error would show up here.
        EXPECT_EQ(DataValue(state), before) << mode;
      }
    }
  }
  // The same file undamaged imports every part.
  Sql(seed);
  Module a{"1000001", "A", {{"DEF_ENUM", enumA}, {"DEF_ENUM_V", valuesA},
                            {"DEF_DATA", dataPacket(CompressBlob(refRows), CompressBlob(defs))}}, {}};
  Module b{"1000002", "B", {{"DEF_ENUM", enumB}}, {}};
  Import(XcfOf({a, b}), 1, 6);
  EXPECT_EQ(Errors, 0) << Dump();
  // The last two numbers are one log document with two items, one for each enumeration. The
  // changed value and the reference row add no item.
  EXPECT_EQ(DataValue(state), "1000100A2,1000200B2 1000101:va-new 1000001:ref-new 1 2");
}

TEST_F(ConfigImport, NoInsertColumnsStayEmptyOnNewRowsInBothPasses) {
  // The existing row has no NOTE, so the file's "n1" is a real change to it. The second row of the
  // packet is new and brings a note that NOINSERT holds back.
  Sql("create table DEMO_N (OID bigint primary key, NAME varchar(50), NOTE varchar(50));"
      "insert into DEMO_N values (1000001, 'Old', NULL);");
  const std::map<std::string, std::string> files = {
      {"n.xml", Packet(F("OID", "i8") + S("NAME") + S("NOTE"),
                       {"OID=\"1000001\" NAME=\"Old\" NOTE=\"n1\"", "OID=\"1000002\" NAME=\"New\" NOTE=\"n2\""})}};
  const std::string file = Xcf(
      {{"DEF_DATA", Packet(kDataFields, {"OID=\"1000200\" TABNAME=\"DEMO_N\" TABPOS=\"1\" APLMODE=\"1\" KEYFIELD=\"OID\" "
                                         "NOINSERT=\"NOTE\" TABDATA=\"@n.xml\""})}},
      "1000001", files);
  const std::string state = "select group_concat(OID || ':' || NAME || ':' || ifnull(NOTE, '-'), ',') from "
                            "(select * from DEMO_N order by OID)";
  for (Integer mode : {3, 1}) {
    SCOPED_TRACE(mode);
    Import(file, mode, 4);
    EXPECT_EQ(Errors, 0) << Dump();
    EXPECT_TRUE(Has(RU("Удалено записей: 0"))) << Dump();
    EXPECT_TRUE(Has(RU("Добавлено записей в DEMO_N: 1"))) << Dump();
    // Only 1000001 is counted. If the pass for changes treated the row just added as an ordinary
    // one, it would fill in "n2" and the number would be 2.
    EXPECT_TRUE(Has(RU("Изменено записей в DEMO_N: 1"))) << Dump();
    // The log-only run leaves the table as it was, so the same statement expects the old single
    // row in one mode and the merged rows in the other.
    EXPECT_EQ(DataValue(state), mode == 3 ? "1000001:Old:-" : "1000001:Old:n1,1000002:New:-");
  }
  // Once there, the new row is an ordinary one: NOTE follows the file.
  Import(file, 1, 4);
  // Another run with the same file finds 1000002 already on the server, so its note now counts as
  // a change and is stored.
  EXPECT_TRUE(Has(RU("Изменено записей в DEMO_N: 1"))) << Dump();
  EXPECT_EQ(DataValue(state), "1000001:Old:n1,1000002:New:n2");
}

TEST_F(ConfigImport, ABigLoadAppliesEveryFiveThousandRowsAndAllOrgLoadsEachOrganisation) {
  // DEMO_ORG is a view that shows organisation 1 of the table behind it. Organisation 2 already
  // holds 1000001 under an old name, so it is the one with a row to change; the other rows are all
  // new.
  Sql("create table DEMO_BIG (OID bigint primary key, NAME varchar(20));"
      "create table DEMO_ORG_MF (OID bigint, S_ORG integer, NAME varchar(20), primary key (OID, S_ORG));"
      "create view DEMO_ORG as select * from DEMO_ORG_MF where S_ORG = 1;"
      "insert into DEMO_ORG_MF values (1000001, 2, 'old');" + std::string(kOrganisationTables));
  // The organisation tables were created after the login in SetUp, so a second login lets the
  // session see them. The assertion stops the test if it does not.
  Login();
  ASSERT_TRUE(Session->IsMF());
  std::vector<std::string> rows;
  // 40000 rows with OIDs from 1000000 upwards are eight times the step of 5000 named in the test,
  // enough to show repeated applies.
  for (int i = 0; i < 40000; ++i) rows.push_back("OID=\"" + std::to_string(1000000 + i) + "\" NAME=\"n" + std::to_string(i) + "\"");
  const std::map<std::string, std::string> files = {
      {"big.xml", Packet(F("OID", "i8") + S("NAME", 20), rows)},
      {"org.xml", Packet(F("OID", "i8") + S("NAME", 20), {"OID=\"1000001\" NAME=\"A\"", "OID=\"1000002\" NAME=\"B\""})}};
  const std::string file = Xcf(
      {{"DEF_DATA", Packet(kDataFields, {"OID=\"1000300\" TABNAME=\"DEMO_BIG\" TABPOS=\"1\" APLMODE=\"2\" TABDATA=\"@big.xml\"",
                                         "OID=\"1000301\" TABNAME=\"DEMO_ORG\" TABPOS=\"2\" APLMODE=\"1\" KEYFIELD=\"OID\" "
                                         "ALL_ORG=\"1\" TABDATA=\"@org.xml\""})}},
      "1000001", files);
  const size_t applies = Calls("AS_ApplyUpdates");
  Import(file, 1, 4);
  EXPECT_EQ(Errors, 0) << Dump();
  // The greatest name is "n9999" and not "n39999", because names are compared as text.
  EXPECT_EQ(DataValue("select count(*) || ' ' || min(OID) || ' ' || max(NAME) from DEMO_BIG"), "40000 1000000 n9999");
  // After 5000, 10000, ... 40000 rows and once more at the end; then the
  // organisations' packets: one apply of the new rows per organisation
  // (pass 2) and one of the changed row (pass 1); the update log's two.
  EXPECT_EQ(Calls("AS_ApplyUpdates") - applies, 9u + 3u + 1u + 2u);
  // All three organisations end with the same two rows, although the packet contains each only
  // once and no organisation number.
  EXPECT_EQ(DataValue("select group_concat(S_ORG || ':' || OID || ':' || NAME, ',') from "
                      "(select * from DEMO_ORG_MF order by S_ORG, OID)"),
            "1:1000001:A,1:1000002:B,2:1000001:A,2:1000002:B,3:1000001:A,3:1000002:B");
  EXPECT_EQ(Count(RU("Обработка завершена South")), 3u) << Dump();
  EXPECT_TRUE(Has(RU("Многофилиальная конфигурация"))) << Dump();
}

// ---- round trips ----------------------------------------------------------------------------------

// A file and a server of N rows of DEF_ENUM (a quarter each changed, held
// under another module, vanished and new) and of a reference packet.
class RoundTrips : public ConfigImport {
 protected:
  // Builds a file and a server state of N rows, imports both parts and returns how many journal
  // entries that took. N has to be a multiple of 4, because the expected number of rows is
  // computed as N / 4 * 3.
  size_t JournalRowsOfImport(int N) {
    Sql("delete from DEF_ENUM; drop table if exists DEMO_REF; create table DEMO_REF (OID bigint primary key, NAME varchar(20));");
    std::string seed, ref;
    std::vector<std::string> fileRows, packetRows;
    for (int i = 0; i < N; ++i) {
      const std::string oid = std::to_string(1000000 + i);
      const int kind = i % 4;  // 0 changed, 1 other module, 2 vanished, 3 new
      // Kinds 0, 1 and 2 exist on the server, and kinds 0, 1 and 3 are in the file. For N = 12
      // that is 9 rows on each side, with 3 of them only on the server and 3 only in the file.
      if (kind != 3) {
        seed += std::string(seed.empty() ? "" : ",") + "(" + oid + ", 'l" + oid + "', 'old', " +
                (kind == 1 ? "1000002" : "1000001") + ", 5)";
        ref += std::string(ref.empty() ? "" : ",") + "(" + oid + ", 'old')";
      }
      if (kind != 2) {
        fileRows.push_back("OID=\"" + oid + "\" LABEL=\"l" + oid + "\" NAME=\"new\" MODULE_OID=\"1000001\" VERSION=\"5\"");
        packetRows.push_back("OID=\"" + oid + "\" NAME=\"new\"");
      }
    }
    Sql("insert into DEF_ENUM (OID, LABEL, NAME, MODULE_OID, VERSION) values " + seed + ";"
        "insert into DEMO_REF values " + ref + ";");
    const std::string file = Xcf(
        {{"DEF_ENUM", Packet(kEnumFields, fileRows)},
         {"DEF_DATA", Packet(kDataFields, {"OID=\"1000200\" TABNAME=\"DEMO_REF\" TABPOS=\"1\" APLMODE=\"1\" KEYFIELD=\"OID\" "
                                           "TABDATA=\"@ref.xml\""})}},
        "1000001", {{"ref.xml", Packet(F("OID", "i8") + S("NAME", 20), packetRows)}});
    // Taken after the seeding and the building of the file, so the difference at the end covers
    // the import.
    const size_t before = Server.Journal().size();
    Import(file, 1, 6);
    EXPECT_EQ(Errors, 0) << Dump();
    // Every row from the file must carry the new name, 9 of them for N = 12. An import that did
    // less work would also need fewer calls, so the comparison of call counts relies on this
    // check.
    EXPECT_EQ(DataValue("select count(*) from DEF_ENUM where NAME = 'new'"), std::to_string(N / 4 * 3));
    EXPECT_EQ(DataValue("select count(*) from DEMO_REF where NAME = 'new'"), std::to_string(N / 4 * 3));
    return Server.Journal().size() - before;
  }
};

TEST_F(RoundTrips, TheServerSeesTheSameCallsForTenAndForAThousandRows) {
  // The first import asks the session's once-only questions.
  JournalRowsOfImport(4);
  // The count for 12 rows is the yardstick: with 1000 rows it has to be equal, so any call made
  // for single rows or for a few at a time would make the test fail.
  const size_t small = JournalRowsOfImport(12);
  EXPECT_EQ(JournalRowsOfImport(1000), small);
}

}  // namespace
