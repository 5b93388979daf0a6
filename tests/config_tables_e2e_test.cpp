// End-to-end: parts II and III of the configuration import and the update
// log against a real zarvo-appserver with its configuration tables. The
// exchange files are assembled by the tools' builder from packets written
// here; the server's rows are read beside it in SQLite.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>

#include "appserver/config_tables.h"
#include "logged_in_session.h"
#include "platform/text.h"
#include "shell/config_importer.h"
#include "shell/tables_config.h"

namespace {

std::string F(const std::string& name, const std::string& type) {
  return "<FIELD attrname=\"" + name + "\" fieldtype=\"" + type + "\"/>";
}
std::string S(const std::string& name, int width = 100) {
  return "<FIELD attrname=\"" + name + "\" fieldtype=\"string\" WIDTH=\"" + std::to_string(width) + "\"/>";
}
std::string B(const std::string& name) { return "<FIELD attrname=\"" + name + "\" fieldtype=\"bin.hex\" SUBTYPE=\"Binary\"/>"; }

std::string Packet(const std::string& fields, const std::vector<std::string>& rows) {
  std::string text = "<?xml version=\"1.0\" standalone=\"yes\"?>\n<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>" +
                     fields + "</FIELDS><PARAMS/></METADATA><ROWDATA>";
  for (const std::string& r : rows) text += "<ROW " + r + "/>";
  return text + "</ROWDATA></DATAPACKET>\n";
}

void Write(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

const std::string kEnumFields = F("OID", "i8") + F("ID", "i4") + S("LABEL") + S("NAME") + S("OVER_NAME") +
                                F("MODULE_OID", "i8") + F("VERSION", "i4") + F("OVERWRITE_DD", "i4") +
                                F("S_LOCK", "i4") + F("S_S", "i4");

class ConfigImport : public LoggedInSession {
 protected:
  ConfigImport() : LoggedInSession({"--config-tables"}) {}
  void SetUp() override {
    LoggedInSession::SetUp();
    TablesConfig().Clear();
    TablesConfig().Fill();
  }

  // Statements on the server's data file.
  void Sql(const std::string& sql) {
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
    std::string fields = F("OID", "i8") + F("ID", "i4") + S("MODULENAME") + F("VERSION", "i4");
    std::string row = "OID=\"" + Oid + "\" ID=\"1\" MODULENAME=\"Customer\" VERSION=\"5\"";
    for (const auto& [name, xml] : Tables) {
      fields += B(name);
      Write(Dir.Path() + "/" + name + ".xml", xml);
      row += " " + name + "=\"@" + name + ".xml\"";
    }
    for (const auto& [name, bytes] : Files) Write(Dir.Path() + "/" + name, bytes);
    Write(Dir.Path() + "/modules.xml", Packet(fields, {row}));
    const std::string out = Dir.Path() + "/f" + std::to_string(++FFiles) + ".xcf";
    const std::string cmd = std::string(ZARVO_XCF_BUILD) + " " + Dir.Path() + "/modules.xml " + out;
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    return out;
  }

  // The report of one import of the parts given.
  std::vector<std::string> Import(const std::string& File, Integer Mode, Integer Parts = 2) {
    TConfigImporter importer(Session.get());
    importer.ImportFile(File, Mode, nullptr, Parts);
    Errors = importer.ErrorCount();
    Warnings = importer.WarningCount();
    std::vector<std::string> lines;
    for (Integer i = 0; i < importer.OperationLog().Count(); ++i) lines.push_back(importer.OperationLog().GetText(i));
    Report = lines;
    return lines;
  }
  bool Has(const std::string& line) const { return std::find(Report.begin(), Report.end(), line) != Report.end(); }
  size_t Count(const std::string& start) const {
    return size_t(std::count_if(Report.begin(), Report.end(), [&](const std::string& l) { return l.rfind(start, 0) == 0; }));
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
  const std::string dump = "select group_concat(OID || ':' || ID || ':' || NAME || ':' || ifnull(OVER_NAME, '-') || ':' || "
                           "MODULE_OID || ':' || ifnull(S_LOCK, '-') || ':' || ifnull(S_S, '-'), ' ') from (select * from DEF_ENUM order by OID)";
  const std::string before = DataValue(dump);

  Import(file, 3);
  EXPECT_EQ(DataValue(dump), before);
  EXPECT_EQ(Errors, 0) << Dump();
  EXPECT_TRUE(Has(RU("Удален: \"Vanished\"; Label=\"gone\"; OID=\"1000102\""))) << Dump();
  EXPECT_TRUE(Has(RU("Изменен перечисление: \"New name\"; Label=\"kind\"; OID=\"1000100\""))) << Dump();
  EXPECT_TRUE(Has(RU("Изменен перечисление: \"Taken over\"; Label=\"other\"; OID=\"1000103\""))) << Dump();
  EXPECT_TRUE(Has(RU("Новый перечисление: \"Fresh\"; Label=\"fresh\"; OID=\"1000104\""))) << Dump();
  EXPECT_TRUE(Has(" S_S = \"1\"")) << Dump();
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
  EXPECT_EQ(DataValue("select group_concat(ACTION || ' ' || CLASS_LABEL || ' ' || ITEM_OID || ' ' || ITEM_NAME || ' ' || "
                      "OLD_VERSION || '>' || NEW_VERSION, '; ') from (select * from SS_UPDATE_LOG_ITEM order by ITEM_OID)"),
            "1 ss_enum 1000100 New name 4>5; 0 ss_enum 1000102 Vanished 5>; 1 ss_enum 1000103 Taken over 5>5; "
            "2 ss_enum 1000104 Fresh >5");

  Import(file, 1);
  EXPECT_TRUE(Has(RU("(Изменений:0)"))) << Dump();
  EXPECT_EQ(Count(RU("Сохранение изменений")), 0u) << Dump();
  EXPECT_EQ(Warnings, 0) << Dump();
}

const std::string kMetaFields = F("OID", "i8") + F("PARENTOID", "i8") + F("ITEMTYPE", "i4") + S("ITEMNAME") +
                                F("MODULE_OID", "i8") + S("VERSION", 50);

TEST_F(ConfigImport, WhatWaitsForTheApplyIsDoneOnlyForChangesTheServerTook) {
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
  ASSERT_NE(at, Report.end()) << Dump();
  ASSERT_LT(at + 2, Report.end());
  EXPECT_EQ(*(at + 1), "<error SQL>");
  EXPECT_NE((at + 2)->find("refused by rule"), std::string::npos) << *(at + 2);
  EXPECT_NE((at + 2)->find("DEF_ENUM"), std::string::npos) << *(at + 2);
  EXPECT_TRUE(Has(RU("   ОШИБОК:1"))) << Dump();
  EXPECT_TRUE(Has(RU("   ОШИБКА kept by rule"))) << Dump();
  EXPECT_EQ(DataValue("select group_concat(NAME, ',') from (select NAME from DEF_ENUM order by OID)"), "A,B2");
  // The deleted root's children went after the apply; the kept root keeps its own.
  EXPECT_EQ(DataValue("select group_concat(OID, ',') from (select OID from DEF_METADATA order by OID)"),
            "1000300,1000301,1000400,1000401");
  // Items only for what the server took: the refused update and the kept root have none.
  EXPECT_EQ(DataValue("select group_concat(ACTION || ' ' || ITEM_OID, ',') from (select * from SS_UPDATE_LOG_ITEM order by ID)"),
            "1 1000101,0 1000200,2 1000400");
}

}  // namespace
