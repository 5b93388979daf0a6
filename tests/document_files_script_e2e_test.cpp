// Attached files from scripts over loopback: server units, run through
// TJ3Session.RunScript against a real zarvo-appserver with the fixture
// classes, attach, list, detach and delete a document's files and save
// them; a flow method's procedure attaches a file that the method's own
// save stores, and a file the server refuses fails the method.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "client_dataset/client_dataset.h"
#include "doc_fixture_session.h"
#include "documents/document.h"
#include "documents/script_host.h"
#include "foundation/language_dictionary.h"
#include "packet_engine/tests/packet_reading.h"
#include "platform/db/data_source.h"
#include "platform/file_bytes.h"
#include "platform/os.h"
#include "platform/strfunc.h"
#include "platform/tests/error_of.h"
#include "platform/variant_array.h"
#include "script_engine/script_xml.h"
#include "session/document_services.h"

namespace {

using ::testing::HasSubstr;

constexpr char kRows[] =
    "insert into FX_DOCS(ID, OID, DOC_OID, S_S, S_CR, NAME, NUM, KIND, DOC_DATE, ARC, S_ACCESSLEVEL) values"
    " (12, 1012, 701, 1, 'u1', 'first', '12', 1, '2025-12-01', '10', 2);"
    "insert into SS_RIGHTS(ARC, ACTION, ALLOWED) values ('10', -1, 1), ('10', -2, 1), ('10', -3, 1), ('10', -4, 1),"
    " ('10', 931, 1);"
    "insert into DEF_DOC_FLOW(DOC_OID, ORD, OID, LABEL, NAME, S_FROM, S_TO, INTERN, PROC_NAME, CANRUN)"
    " values('701', 4, 931, 'fx_attach', 'Attach', -999999, 0, 1, 'AttachScan', 1);";

// The files table as the server makes it, with a check on NAME of the test's own.
std::string FilesTable(const std::string& NameCheck = "") {
  return "create table SS_FILES(OBJKEY VARCHAR(100), FOLDER VARCHAR(200), CATEGORY VARCHAR(40), NAME VARCHAR(255)" +
         NameCheck + ", SIZE BIGINT, DD DATETIME, DATA BLOB)";
}

// Bytes no text conversion leaves alone: a NUL, CR LF, the high half.
const std::string kBytes("scan\0\r\n\xC0\xFF end", 13);

// The unit the tests run; Dir is the folder with in/scan.bin and out/.
constexpr char kUnit[] =
    "function Opened(Edit: Boolean): TDocument;\r\n"
    "begin\r\n"
    "  Result := TDocument.Create(nil, 'fx_doc', 46000, nil);\r\n"
    "  Result.OpenByID('12');\r\n"
    "  if Edit then Result.Edit;\r\n"
    "end;\r\n"
    "function AttachAndSave(Dir: string): Variant;\r\n"
    "var d: TDocument;\r\n"
    "begin\r\n"
    "  d := Opened(True);\r\n"
    "  try\r\n"
    "    d.AttachFile(Dir + '/in/scan.bin', 'Scan');\r\n"
    "    Result := VarToStr(d.GetFilesDatasource('SCAN').DataSet.RecordCount) + ':'\r\n"
    "      + VarToStr(d.GetFilesDatasource.DataSet.RecordCount);\r\n"
    "    if d.Save then Result := Result + ':saved';\r\n"
    "  finally\r\n"
    "    d.Free;\r\n"
    "  end;\r\n"
    "end;\r\n"
    "function ListAndDetach(Dir: string): Variant;\r\n"
    "var d: TDocument; s: TDataSource;\r\n"
    "begin\r\n"
    "  d := Opened(False);\r\n"
    "  try\r\n"
    "    s := d.GetFilesDatasource('scan');\r\n"
    "    Result := s.DataSet.FieldByName('NAME').AsString + ':' + VarToStr(s.DataSet.FieldByName('SIZE').AsInteger);\r\n"
    "    d.DetachFile(s, Dir + '/out');\r\n"
    "    d.DetachFile(s, Dir + '/out', 'copy.bin');\r\n"
    "  finally\r\n"
    "    d.Free;\r\n"
    "  end;\r\n"
    "end;\r\n"
    "function DeleteAndSave: Variant;\r\n"
    "var d: TDocument;\r\n"
    "begin\r\n"
    "  d := Opened(True);\r\n"
    "  try\r\n"
    "    d.GetFilesDatasource('Scan').DataSet.Delete;\r\n"
    "    Result := d.Save;\r\n"
    "  finally\r\n"
    "    d.Free;\r\n"
    "  end;\r\n"
    "end;\r\n"
    "function Wrong(Which: Integer; Dir: string): Variant;\r\n"
    "var d: TDocument; s: TDataSource; v: Variant;\r\n"
    "begin\r\n"
    "  d := Opened(Which <> 5);\r\n"
    "  v := d;\r\n"
    "  try\r\n"
    "    case Which of\r\n"
    "      0: d.AttachFile(Dir + '/in/missing.txt');\r\n"
    "      1: d.DetachFile(nil, Dir + '/out');\r\n"
    "      2: d.DetachFile(v, Dir + '/out');\r\n"
    "      3: d.DetachFile(d.DataSource('fx_lines'), Dir + '/out');\r\n"
    "      4: d.DetachFile(d.GetFilesDatasource('Scan'), Dir + '/out', '', False);\r\n"
    "      5: d.AttachFile(Dir + '/in/scan.bin', 'Scan');\r\n"
    "      6: begin\r\n"
    "           s := d.GetFilesDatasource('Scan');\r\n"
    "           d.OpenByID('12');\r\n"
    "           d.DetachFile(s, Dir + '/out');\r\n"
    "         end;\r\n"
    "      7: d.DetachFile(d.GetFilesDatasource('none'), Dir + '/out', 'empty.bin');\r\n"
    "    end;\r\n"
    "    Result := VarToStr(d.GetFilesDatasource('Scan').DataSet.RecordCount);\r\n"
    "  finally\r\n"
    "    d.Free;\r\n"
    "  end;\r\n"
    "end;\r\n"
    "function ChildFile(Dir: string): Variant;\r\n"
    "var d, x: TDocument;\r\n"
    "begin\r\n"
    "  d := Opened(True);\r\n"
    "  try\r\n"
    "    x := d.GetXDocument('CLIENT_ID');\r\n"
    "    x.AttachFile(Dir + '/in/scan.bin', 'Scan');\r\n"
    "    Result := d.Save;\r\n"
    "  finally\r\n"
    "    d.Free;\r\n"
    "  end;\r\n"
    "end;\r\n"
    "function Attach(Dir: string; InTrans: Boolean): Variant;\r\n"
    "var d: TDocument;\r\n"
    "begin\r\n"
    "  d := Opened(False);\r\n"
    "  try\r\n"
    "    d.RunMethod('fx_attach', [Dir + '/in/scan.bin'], True, InTrans);\r\n"
    "    Result := VarToStr(d.GetFilesDatasource('Scan').DataSet.RecordCount);\r\n"
    "  finally\r\n"
    "    d.Free;\r\n"
    "  end;\r\n"
    "end;\r\n"
    "function AttachNew(Dir: string): Variant;\r\n"
    "var d: TDocument;\r\n"
    "begin\r\n"
    "  d := TDocument.Create(nil, 'fx_doc', 46000, nil);\r\n"
    "  try\r\n"
    "    d.AddNew(nil);\r\n"
    "    d.A['NAME'] := 'new one';\r\n"
    "    d.RunMethod('fx_attach', [Dir + '/in/scan.bin']);\r\n"
    "    Result := d.DocID;\r\n"
    "  finally\r\n"
    "    d.Free;\r\n"
    "  end;\r\n"
    "end;\r\n"
    "begin\r\n"
    "end.";

// fx_doc's own unit: the method's procedure attaches the file it is given.
constexpr char kDocUnit[] =
    "procedure AttachScan(FileName: string);\r\n"
    "begin\r\n"
    "  ContextDoc.AttachFile(FileName, 'Scan');\r\n"
    "  Mark('attached');\r\n"
    "end;\r\n"
    "procedure S_OnAfterApplyMethod;\r\n"
    "begin\r\n"
    "  Mark('after');\r\n"
    "end;\r\n"
    "begin\r\n"
    "end.";

class DocumentFilesScriptE2E : public DocFixtureSession {
 protected:
  void SetUp() override {
    DocFixtureSession::SetUp();
    RequireDocumentServices().AddScriptFunction(Session->GlobalScript(), "procedure Mark(const S: string)",
                                                [this](std::vector<Variant>& a) {
                                                  Marks += VarToStr(a.at(0)) + ";";
                                                  return Variant();
                                                });
    Sql(kRows);
    SessionUnit(1000902, kUnit);
    SessionUnit(801, kDocUnit);
    Dir = Server.DatabaseFile() + ".files";
    ASSERT_TRUE(ForceDirectories(Dir + "/in"));
    ASSERT_TRUE(ForceDirectories(Dir + "/out"));
    ASSERT_TRUE(WriteFileAtomically(ToSysPath(Dir + "/in/scan.bin"), kBytes));
  }
  Variant Run(const std::string& routine, std::vector<Variant> args) {
    return Session->RunScript("unit_1000902", routine, VarArrayOf(args));
  }
  std::string Stored(const std::string& what, const std::string& where = "1") {
    return DataValue("select " + what + " from SS_FILES where " + where);
  }
  static std::string Bytes(const std::string& file) {
    std::string out;
    EXPECT_TRUE(ReadFileBytes(ToSysPath(file), out)) << file;
    return out;
  }

  std::string Dir, Marks;
};

}  // namespace

TEST_F(DocumentFilesScriptE2E, AScriptAttachesSavesDetachesAndDeletesAFile) {
  EXPECT_EQ(VarToStr(Run("AttachAndSave", {Variant(Dir)})), "1:0:saved")
      << "one file under Scan, whatever the case; none without a category";
  EXPECT_EQ(Stored("OBJKEY || '|' || FOLDER || '|' || CATEGORY || '|' || NAME || '|' || SIZE || '|' || hex(DATA)"),
            "701|12|Scan|scan.bin|13|7363616E000D0AC0FF20656E64");

  ASSERT_TRUE(WriteFileAtomically(ToSysPath(Dir + "/out/scan.bin"), "older"));
  EXPECT_EQ(VarToStr(Run("ListAndDetach", {Variant(Dir)})), "scan.bin:13") << "read-only: listing and detaching";
  EXPECT_EQ(Bytes(Dir + "/out/scan.bin"), kBytes) << "replaced: Overwrite is true unless given";
  EXPECT_EQ(Bytes(Dir + "/out/copy.bin"), kBytes) << "a name of the script's own";

  EXPECT_TRUE(Run("DeleteAndSave", {}).AsBoolean());
  EXPECT_EQ(Stored("count(*)"), "0");
}

TEST_F(DocumentFilesScriptE2E, WrongArgumentsGiveClearErrors) {
  Sql(FilesTable() + "; insert into SS_FILES(OBJKEY, FOLDER, CATEGORY, NAME, SIZE, DATA) values ('701', '12', 'Scan',"
      " 'scan.bin', 1, x'41'); insert into FX_LINES(ID, OID, DOC_ID, ITEM) values (1, 2001, 12, 'tea')");
  ASSERT_TRUE(WriteFileAtomically(ToSysPath(Dir + "/out/scan.bin"), "older"));
  auto wrong = [&](int which) { return ErrorOf([&] { Run("Wrong", {Variant(which), Variant(Dir)}); }); };
  EXPECT_THAT(wrong(0), HasSubstr(RU("Файл \"") + Dir + "/in/missing.txt" + RU("\" не найден")));
  EXPECT_THAT(wrong(1), HasSubstr(RU("Не указан источник данных файлов")));
  // The compiler refuses a document where a data source is declared; a
  // Variant holding one reaches the handle table's check.
  EXPECT_THAT(wrong(2), HasSubstr("is a TDocument, not a TDataSource"));
  EXPECT_THAT(wrong(3), HasSubstr("NAME")) << "a data source without files";
  EXPECT_THAT(wrong(4), HasSubstr(RU("Файл \"") + Dir + "/out/scan.bin" + RU("\" уже существует!")));
  EXPECT_THAT(wrong(5), HasSubstr(LocalizeMessage(RU("Документ открыт только для просмотра.[L=ss_doconlyview"))));
  EXPECT_THAT(wrong(6), HasSubstr("the object does not exist")) << "a data source the next open freed";
  EXPECT_THAT(wrong(7), HasSubstr(RU("В источнике данных нет файла"))) << "a category without files";
  EXPECT_FALSE(FileExists(Dir + "/out/empty.bin"));
  EXPECT_EQ(Bytes(Dir + "/out/scan.bin"), "older") << "nothing overwritten";
  EXPECT_EQ(Stored("count(*)"), "1") << "nothing added or lost";
}

TEST_F(DocumentFilesScriptE2E, AFileAttachedInAFlowMethodIsStoredByTheMethodsSave) {
  EXPECT_EQ(VarToStr(Run("Attach", {Variant(Dir), Variant(false)})), "1");
  EXPECT_EQ(Marks, "attached;after;");
  EXPECT_EQ(Stored("FOLDER || '|' || CATEGORY || '|' || NAME || '|' || SIZE || '|' || hex(DATA)"),
            "12|Scan|scan.bin|13|7363616E000D0AC0FF20656E64");
  EXPECT_EQ(DataValue("select S_FLOWOID from FX_DOCS where ID = 12"), "931") << "saved with the method's row";
  // Inside a transaction the same.
  Marks.clear();
  EXPECT_EQ(VarToStr(Run("Attach", {Variant(Dir), Variant(true)})), "2");
  EXPECT_EQ(Marks, "attached;after;");
  EXPECT_EQ(Stored("count(*)"), "2");
  // A new document is saved before the method runs: its file goes under its server ID.
  const std::string id = VarToStr(Run("AttachNew", {Variant(Dir)}));
  EXPECT_EQ(DataValue("select ID from FX_DOCS where NAME = 'new one'"), id);
  EXPECT_EQ(Stored("count(*)", "FOLDER = " + QuotedStr(id) + " and NAME = 'scan.bin'"), "1");
}

TEST_F(DocumentFilesScriptE2E, AFileRefusedInAFlowMethodFailsTheMethod) {
  Sql(FilesTable(" CHECK (NAME <> 'scan.bin')"));
  for (bool inTrans : {true, false}) {
    SCOPED_TRACE(inTrans ? "in a transaction" : "no transaction");
    Marks.clear();
    EXPECT_THAT(ErrorOf([&] { Run("Attach", {Variant(Dir), Variant(inTrans)}); }), HasSubstr("CHECK constraint failed"));
    EXPECT_EQ(Marks, "attached;") << "no after-method event";
    EXPECT_EQ(Stored("count(*)"), "0");
    EXPECT_EQ(DataValue("select ifnull(S_FLOWOID, 'none') from FX_DOCS where ID = 12"), inTrans ? "none" : "931")
        << "a transaction takes the method's row back with the file";
  }
}

TEST_F(DocumentFilesScriptE2E, AChildDocumentsFilesAreSavedWithItsRoot) {
  Sql("update ss_field_labels set DISPLAYLABEL = replace(DISPLAYLABEL, 'fx_plain', '702')"
      " where FIELD_NAME = 'CLIENT_ID'");
  // No client yet: the child is new, and its server ID would never reach
  // the client to file the attachment under.
  EXPECT_THAT(ErrorOf([&] { Run("ChildFile", {Variant(Dir)}); }),
              HasSubstr("#EThe attached files of the new linked document \"fx_plain\" cannot be saved with \"fx_doc\""));
  EXPECT_EQ(Stored("count(*)"), "0");
  EXPECT_EQ(DataValue("select count(*) from FX_DOCS"), "1") << "nothing sent";

  Sql("insert into FX_DOCS(ID, OID, DOC_OID, S_S, S_CR, NAME, NUM, ARC, S_ACCESSLEVEL) values"
      " (50, 1050, 702, 1, 'u1', 'client', '50', '10', 2); update FX_DOCS set CLIENT_ID = 50 where ID = 12");
  EXPECT_TRUE(Run("ChildFile", {Variant(Dir)}).AsBoolean());
  EXPECT_EQ(Stored("OBJKEY || '|' || FOLDER || '|' || CATEGORY || '|' || NAME || '|' || SIZE"), "702|50|Scan|scan.bin|13");
}

// Changes a client puts together by hand, with the columns a files list
// does not show, stay within the list's object, folder and category.
TEST_F(DocumentFilesScriptE2E, HandMadeChangesOfAFilesListStayInItsFolder) {
  Sql(FilesTable() + "; insert into SS_FILES(OBJKEY, FOLDER, CATEGORY, NAME, SIZE, DATA) values"
      " ('701', '12', 'Scan', 'a.txt', 1, x'41'), ('701', '15', 'Scan', 'b.txt', 1, x'42')");
  TDocument doc(nullptr, "fx_doc", 46000, nullptr, Session.get());
  ASSERT_EQ(doc.OpenByID("12"), 1);
  const std::string files =
      static_cast<TClientDataSet*>(doc.GetFilesDatasource("Scan")->DataSet())->ProviderName();
  const std::string adm = Call("_NewProvider").AsString();
  ExecSql(adm, "select NAME, FOLDER from SS_FILES order by FOLDER");
  int32_t count = -1, recs = -1, opts = 1;
  Variant params, owner;
  const TestPacket rows = ReadTestPacket(Call("AS_GetRecords", {Variant(AnsiToWide(adm)), VarByRef(count),
                                                                 VarByRef(recs), VarByRef(opts), Variant(u""),
                                                                 VarByRef(params), VarByRef(owner)}));
  Call("FreeProvider", {Variant(AnsiToWide(adm))});
  ASSERT_EQ(rows.Rows.size(), 2u);
  auto apply = [&](TestPacketWriter& d) {
    int32_t errors = -1;
    Variant od;
    const Variant answer =
        Call("AS_ApplyUpdates", {Variant(AnsiToWide(files)), d.Packet(), Variant(-1), VarByRef(errors), VarByRef(od)});
    if (errors == 0) return std::string();
    return ReadTestPacket(answer).Text(0, "ERROR_MESSAGE");
  };
  TestPacketWriter move(rows, true);
  move.Row(0).Copy(rows.Rows[0]).Row(8).Unchanged().Put(Z("15"));
  EXPECT_EQ(apply(move), "Column FOLDER of table SS_FILES cannot be changed here");
  TestPacketWriter other(rows, true);
  other.Row(2).Copy(rows.Rows[1]);
  EXPECT_EQ(apply(other), "Record not found or changed by another user") << "another document's file";
  EXPECT_EQ(Stored("group_concat(FOLDER || NAME, ',')"), "12a.txt,15b.txt");
  TestPacketWriter added(rows, true);
  added.Row(4).Put(Z("c.txt")).Put(Z("15"));
  EXPECT_EQ(apply(added), "");
  EXPECT_EQ(Stored("OBJKEY || FOLDER || CATEGORY", "NAME = 'c.txt'"), "70112Scan") << "filed under the list's folder";
}
