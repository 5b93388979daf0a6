// Files attached to documents over loopback: a real zarvo-appserver with
// the fixture classes keeps them in its SS_FILES table per class, document
// ID and category; the document's save sends them after its own rows, and
// they come back when the document is opened again.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "client_dataset/client_dataset.h"
#include "documents/document.h"
#include "documents/documents_unit.h"
#include "documents/tests/script_il.h"
#include "foundation/language_dictionary.h"
#include "doc_fixture_session.h"
#include "platform/db/data_source.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"
#include "platform/file_bytes.h"
#include "platform/os.h"
#include "platform/strfunc.h"
#include "platform/tests/error_of.h"
#include "script_engine/script_lib_support.h"
#include "session/document_services.h"
#include "session/session_unit.h"

namespace {

using ::testing::HasSubstr;

constexpr char kRows[] =
    "insert into FX_DOCS(ID, OID, DOC_OID, S_S, S_CR, NAME, NUM, KIND, DOC_DATE, ARC, S_ACCESSLEVEL) values"
    " (12, 1012, 701, 1, 'u1', 'first', '12', 1, '2025-12-01', '10', 2),"
    " (15, 1015, 701, 1, 'u1', 'second', '15', 2, '2025-12-01', '10', 2);"
    "insert into SS_RIGHTS(ARC, ACTION, ALLOWED) values ('10', -1, 1), ('10', -2, 1), ('10', -3, 1), ('10', -4, 1);";

// Bytes no text conversion leaves alone: a NUL, CR LF, the high half.
const std::string kBytes("scan\0\r\n\xC0\xFF end", 13);

class DocumentFilesE2E : public DocFixtureSession {
 protected:
  void SetUp() override {
    DocFixtureSession::SetUp();
    Admin = Call("_NewProvider").AsString();
    Sql(kRows);
    RequireDocumentServices().AddScriptFunction(Session->GlobalScript(), "procedure Mark(const S: string)",
                                                [this](std::vector<Variant>& a) {
                                                  Marks += VarToStr(a.at(0)) + ";";
                                                  return Variant();
                                                });
    Dir = Server.DatabaseFile() + ".files";
    ASSERT_TRUE(ForceDirectories(Dir + "/in"));
    ASSERT_TRUE(ForceDirectories(Dir + "/out"));
    ASSERT_TRUE(WriteFileAtomically(ToSysPath(Dir + "/in/scan.bin"), kBytes));
  }
  void TearDown() override { Call("FreeProvider", {Variant(AnsiToWide(Admin))}); }

  void Sql(const std::string& Text) {
    const Variant r = ExecSql(Admin, Text);
    ASSERT_EQ(VarArrayGet(r, {0}).AsInteger(), 0) << VarToStr(VarArrayGet(r, {3}));
  }
  std::unique_ptr<TDocument> Opened(const std::string& id, bool edit = true) {
    auto doc = std::make_unique<TDocument>(nullptr, "fx_doc", 46000, nullptr, Session.get());
    doc->OpenByID(id);
    if (edit) {
      EXPECT_TRUE(doc->Edit(false, false));
    }
    return doc;
  }
  std::string Stored(const std::string& what, const std::string& where) {
    return DataValue("select " + what + " from SS_FILES where " + where);
  }
  static std::string Bytes(const std::string& file) {
    std::string out;
    EXPECT_TRUE(ReadFileBytes(ToSysPath(file), out)) << file;
    return out;
  }

  std::string Admin, Dir, Marks;
};

}  // namespace

TEST_F(DocumentFilesE2E, AttachFileThenSaveStoresBaseNameSizeAndBytes) {
  auto doc = std::make_unique<TDocument>(nullptr, "fx_doc", 46000, nullptr, Session.get());
  doc->AddNew(nullptr);
  doc->SetA("NAME", Variant("with files"));
  const std::string tempId = doc->DocID();
  doc->AttachFile(Dir + "/in/scan.bin", "Scan");
  TDataSet* files = doc->GetFilesDatasource("SCAN")->DataSet();
  EXPECT_EQ(files->RecordCount(), 1);
  EXPECT_EQ(Stored("count(*)", "1"), "0") << "nothing sent before the save";

  ASSERT_TRUE(doc->Save());
  const std::string id = DataValue("select ID from FX_DOCS where NAME = 'with files'");
  ASSERT_GT(StrToIntDef(id, 0), 0);
  ASSERT_NE(id, tempId);
  EXPECT_EQ(Stored("count(*)", "1"), "1");
  EXPECT_EQ(Stored("OBJKEY || '|' || FOLDER || '|' || CATEGORY || '|' || NAME || '|' || SIZE", "1"),
            "701|" + id + "|Scan|scan.bin|13")
      << "under the document's server ID, not its temporary one";
  EXPECT_EQ(Stored("hex(DATA)", "1"), "7363616E000D0AC0FF20656E64");
  EXPECT_EQ(Stored("abs(julianday(DD) - julianday('now', 'localtime')) < 0.01", "1"), "1");
  // The folder is set on the files provider once the document has its ID.
  bool folderSet = false;
  for (const JournalRow& r : Server.Journal("datarequest"))
    folderSet |= r.Detail.find(id) != std::string::npos && r.Detail.find("Scan") != std::string::npos;
  EXPECT_TRUE(folderSet);

  // Opened again (to read: the first one holds the lock), the same bytes come out.
  auto again = Opened(id, false);
  TDataSource* source = again->GetFilesDatasource("scan");
  ASSERT_EQ(source->DataSet()->RecordCount(), 1);
  EXPECT_EQ(source->DataSet()->FieldByName("NAME")->AsString(), "scan.bin");
  EXPECT_EQ(source->DataSet()->FieldByName("SIZE")->AsInteger(), 13);
  again->DetachFile(source, Dir + "/out");
  EXPECT_EQ(Bytes(Dir + "/out/scan.bin"), kBytes);
  EXPECT_EQ(ErrorOf([&] { again->DetachFile(source, Dir + "/out", "", false); }),
            RU("Файл \"") + Dir + "/out/scan.bin" + RU("\" уже существует!"));
  EXPECT_TRUE(again->GetFilesDatasource("")->DataSet()->IsEmpty()) << "another category lists nothing";

  // The first document deletes the row it added, without opening again.
  files->Delete();
  ASSERT_TRUE(doc->Save());
  EXPECT_EQ(Stored("count(*)", "1"), "0");
}

TEST_F(DocumentFilesE2E, ChangesReachOnlyTheDocumentsOwnFiles) {
  {
    auto doc = Opened("12");
    doc->AttachFile(Dir + "/in/scan.bin");
    doc->AttachFile(Dir + "/in/scan.bin", "Scan");
    ASSERT_TRUE(doc->Save());
  }
  EXPECT_EQ(Stored("count(*)", "OBJKEY = '701' and FOLDER = '12'"), "2");
  // Document 15 gets a file equal in every column but its folder.
  Sql("insert into SS_FILES(OBJKEY, FOLDER, CATEGORY, NAME, SIZE, DD, DATA) select OBJKEY, '15', CATEGORY, NAME,"
      " SIZE, DD, DATA from SS_FILES where FOLDER = '12' and CATEGORY = ''");

  auto doc = Opened("12");
  TDataSet* files = doc->GetFilesDatasource("")->DataSet();
  ASSERT_EQ(files->RecordCount(), 1);
  files->Delete();
  ASSERT_TRUE(doc->Save());
  EXPECT_EQ(Stored("count(*)", "FOLDER = '12' and CATEGORY = ''"), "0");
  EXPECT_EQ(Stored("count(*)", "FOLDER = '12' and CATEGORY = 'Scan'"), "1") << "the other category stays";
  EXPECT_EQ(Stored("count(*)", "FOLDER = '15'"), "1") << "the twin of another document stays";
  EXPECT_TRUE(Opened("12")->GetFilesDatasource("")->DataSet()->IsEmpty()) << "the list after the delete";
  EXPECT_EQ(Opened("15")->GetFilesDatasource("")->DataSet()->RecordCount(), 1);
}

TEST_F(DocumentFilesE2E, AFileTheServerRefusesFailsTheSaveAndStaysToBeSentAgain) {
  // A table of the current layout whose data file refuses some names.
  Sql("create table SS_FILES(OBJKEY VARCHAR(100), FOLDER VARCHAR(200), CATEGORY VARCHAR(40),"
      " NAME VARCHAR(255) CHECK (NAME <> 'scan.bin'), SIZE BIGINT, DD DATETIME, DATA BLOB)");
  auto doc = Opened("12");
  doc->AttachFile(Dir + "/in/scan.bin", "Scan");
  EXPECT_THAT(ErrorOf([&] { doc->Save(); }), HasSubstr("CHECK constraint failed"));
  EXPECT_EQ(Stored("count(*)", "1"), "0");
  auto* files = static_cast<TClientDataSet*>(doc->GetFilesDatasource("Scan")->DataSet());
  EXPECT_EQ(files->ChangeCount(), 1) << "the refused file is kept";
  files->Edit();
  files->FieldByName("NAME")->SetAsString("renamed.bin");
  files->Post();
  ASSERT_TRUE(doc->Save());
  EXPECT_EQ(Stored("NAME || '|' || SIZE", "FOLDER = '12' and CATEGORY = 'Scan'"), "renamed.bin|13");
}

TEST_F(DocumentFilesE2E, BadNamesAreRefused) {
  auto doc = Opened("12");
  EXPECT_EQ(ErrorOf([&] { doc->AttachFile(Dir + "/in/missing.txt", "Scan"); }),
            RU("Файл \"") + Dir + "/in/missing.txt" + RU("\" не найден"));
  EXPECT_TRUE(doc->GetFilesDatasource("Scan")->DataSet()->IsEmpty()) << "no row for a missing file";

  // Names with path parts stored on the server land in the path or not at all.
  Sql("insert into SS_FILES(OBJKEY, FOLDER, CATEGORY, NAME, SIZE, DATA) values"
      " ('701', '12', 'odd', '../../up.txt', 1, x'41'), ('701', '12', 'odd', '..\\..\\back.txt', 1, x'42'),"
      " ('701', '12', 'odd', '/etc/', 1, x'43'), ('701', '12', 'odd', '..', 1, x'44')");
  auto again = Opened("12");
  TDataSource* source = again->GetFilesDatasource("odd");
  TDataSet* files = source->DataSet();
  ASSERT_EQ(files->RecordCount(), 4);
  const std::string out = Dir + "/out/deep";
  ASSERT_TRUE(ForceDirectories(out));
  struct Case {
    const char* Name;
    const char* Lands;  // the file written, or nullptr for a refusal
  };
  for (const Case& c : {Case{"../../up.txt", "up.txt"}, Case{"..\\..\\back.txt", "back.txt"}, Case{"/etc/", nullptr},
                        Case{"..", nullptr}}) {
    SCOPED_TRACE(c.Name);
    ASSERT_TRUE(files->Locate("NAME", Variant(c.Name), {}));
    if (c.Lands) {
      again->DetachFile(source, out);
      EXPECT_TRUE(FileExists(out + "/" + c.Lands));
    } else {
      EXPECT_THAT(ErrorOf([&] { again->DetachFile(source, out); }), HasSubstr(RU("Недопустимое имя файла")));
    }
  }
  EXPECT_FALSE(FileExists(Dir + "/up.txt"));
  EXPECT_FALSE(FileExists(Dir + "/out/up.txt"));
}

TEST_F(DocumentFilesE2E, ChangingTheFilesIsChangingTheDocument) {
  Sql("insert or replace into DEF_UNITS(OID, LABEL, UNITTEXT, VERSION) values(801, 'fx_doc_unit', " +
      QuotedStr(IL("procedure S_OnAttChange(N: string; F: Variant);\nbegin\n  Mark(N);\nend;\n"
                   "procedure S_AfterRowDelete(D: Variant);\nbegin\n  Mark('deleted');\nend;\n\nbegin\nend.\n")) +
      ", '1')");
  {
    auto view = Opened("12", false);
    EXPECT_EQ(ErrorOf([&] { view->AttachFile(Dir + "/in/scan.bin"); }),
              "#I" + LocalizeMessage(RU("Документ открыт только для просмотра.[L=ss_doconlyview")));
    TDataSet* files = view->GetFilesDatasource()->DataSet();
    EXPECT_TRUE(files->IsEmpty()) << "no half row";
    EXPECT_EQ(files->State(), dsBrowse);
  }
  EXPECT_EQ(Marks, "");

  auto doc = Opened("12");
  doc->AttachFile(Dir + "/in/scan.bin");
  EXPECT_EQ(Marks, "NAME;SIZE;DD;DATA;");
  EXPECT_EQ(doc->Data()->State(), dsEdit) << "the document counts as changed";
  ASSERT_TRUE(doc->Save());
  EXPECT_EQ(Stored("count(*)", "FOLDER = '12'"), "1");
  EXPECT_EQ(doc->Data()->State(), dsBrowse);

  Marks.clear();
  doc->GetFilesDatasource()->DataSet()->Delete();
  EXPECT_EQ(Marks, "deleted;");
  EXPECT_EQ(doc->Data()->State(), dsEdit);
  ASSERT_TRUE(doc->Save());
  EXPECT_EQ(Stored("count(*)", "FOLDER = '12'"), "0");
  EXPECT_EQ(DataValue("select NAME from FX_DOCS where ID = 12"), "first");
}
