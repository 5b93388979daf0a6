// An import script against a real zarvo-appserver over loopback: the
// lookup table filled from FX_LOOKUP by the server, a table source over a
// TCDS and a TImportDoc into the fixture class fx_import (FX_ITEMS), with
// the script's own handlers; what they wrote reaches SQLite through the
// document's save.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "client_dataset/client_dataset.h"
#include "documents/document.h"
#include "foundation/language_dictionary.h"
#include "foundation/object_values.h"
#include "logged_in_session.h"
#include "platform/db/field_defs.h"
#include "platform/db/fields.h"
#include "platform/text.h"
#include "script_library/tests/script_library_fixture.h"
#include "server_users.h"
#include "session/local_datasets.h"

namespace {

// The source rows' names come from the lookup table by code; a code it does
// not hold gives "none". Kinds records each handler with EventKind.
const char kImport[] =
    "var Imp: TImportDoc; L: TImportLookupTable; Main, Data: TDataSet; Kinds: string;\r\n"
    "procedure Named;\r\nvar S: string;\r\nbegin\r\n"
    "  if not L.FindValue(Data.FieldByName('CODE').AsString, S) then S := 'none';\r\n"
    "  Main.FieldByName('NAME').AsString := S;\r\n"
    "  Main.FieldByName('PRICE').AsFloat := Data.FieldByName('PRICE').AsFloat;\r\nend;\r\n"
    "procedure OnUpd(Sender: TObject);\r\nbegin\r\n"
    "  Kinds := Kinds + 'u' + IntToStr(Imp.EventKind);\r\n  Main.Edit;\r\n  Named;\r\nend;\r\n"
    "procedure OnNew(Sender: TObject);\r\nbegin\r\n"
    "  Kinds := Kinds + 'n' + IntToStr(Imp.EventKind);\r\n"
    "  Main.FieldByName('CODE').AsString := Data.FieldByName('CODE').AsString;\r\n"
    "  Main.FieldByName('DOC_OID').AsInteger := 703;\r\n  Named;\r\nend;\r\n"
    "procedure OnDel(Sender: TObject);\r\nbegin\r\n  Kinds := Kinds + 'd';\r\n  Main.Delete;\r\nend;\r\n"
    "function Test(Doc, MainDS, SrcDS: Variant; Mode: Integer): Variant;\r\n"
    "var Src: TImportDocTableSource;\r\nbegin\r\n"
    "  Main := MainDS;\r\n  Data := SrcDS;\r\n  Kinds := '';\r\n"
    "  L := TImportLookupTable.Create(nil);\r\n  Src := TImportDocTableSource.Create(nil);\r\n"
    "  Imp := TImportDoc.Create(nil);\r\n  try\r\n"
    "    L.FillByDB('FX_LOOKUP', 'KOD', 'NAME');\r\n"
    "    Src.Table := Data;\r\n    Imp.Source := Src;\r\n    Imp.Document := Doc;\r\n"
    "    Imp.SourceKey := 'CODE';\r\n    Imp.DestinationKey := 'CODE';\r\n"
    "    case Mode of\r\n"
    "      0: Imp.Options := [dioAddNew, dioUpdate];\r\n"
    "      1: Imp.Options := [];\r\n"
    "      2: Imp.Options := [dioDelete];\r\n"
    "    end;\r\n"
    "    Imp.OnNewDocument := 'OnNew';\r\n    Imp.OnUpdateDocument := 'OnUpd';\r\n"
    "    Imp.OnDeleteDocument := 'OnDel';\r\n"
    "    Imp.Execute;\r\n    Result := Kinds + '/' + IntToStr(Imp.EventKind);\r\n"
    "  finally\r\n    Imp.Free;\r\n    Src.Free;\r\n    L.Free;\r\n  end;\r\nend;\r\n"
    "function Refusal(Table: string): Variant;\r\nbegin\r\n"
    "  L := TImportLookupTable.Create(nil);\r\n  try\r\n"
    "    try\r\n      L.FillByDB(Table, 'KOD', 'NAME');\r\n      Result := 'filled';\r\n"
    "    except\r\n      Result := ExceptionMessage;\r\n    end;\r\n"
    "  finally\r\n    L.Free;\r\n  end;\r\nend;\r\n"
    "begin\r\nend.";

class ImportScriptE2E : public LoggedInSession {
 protected:
  void SetUp() override {
    scriptlib::StartLibrary();
    LoggedInSession::SetUp();
    RunDocFixture(Server.DatabaseFile() + ".data");
    const std::string adm = Session->NewAdminProvider().AsString();
    const Variant r = ExecSql(
        adm, RU("insert into FX_ITEMS(ID, OID, DOC_OID, S_S, S_CR, ARC, S_ACCESSLEVEL, CODE, NAME, PRICE) values"
                " (1, 5001, 703, 1, 'u1', '10', 2, 'Ключ0001', 'old 1', 1),"
                " (2, 5002, 703, 1, 'u1', '10', 2, 'Ключ0002', 'old 2', 2);"
                "insert into SS_RIGHTS(ARC, ACTION, ALLOWED) values ('10', -1, 1), ('10', -2, 1), ('10', -3, 1),"
                " ('10', -4, 1);"));
    ASSERT_EQ(VarArrayGet(r, {0}).AsInteger(), 0) << VarToStr(VarArrayGet(r, {3}));
  }
  // The import of rows (code, price) into the fixture items of ids, with
  // the options of mode (0 add and update, 1 none, 2 delete only).
  std::string Import(const std::vector<std::pair<std::string, double>>& rows, int mode,
                     const std::string& ids = "1,2") {
    TDocument doc(nullptr, "fx_import", 46000, nullptr, Session.get());
    if (doc.OpenByID(ids) > 0) {
      EXPECT_TRUE(doc.Edit(false, false));
    }
    TCDS src(nullptr, Session.get());
    src.FieldDefs()->Add("CODE", ftString, 20);
    src.FieldDefs()->Add("PRICE", ftFloat);
    src.CreateDataSet();
    for (const auto& [code, price] : rows) src.AppendRecord({Variant(code), Variant(price)});
    return VarToStr(scriptlib::RunIn(Session.get(), kImport, "Test",
                                     {ObjectToVar(&doc), ObjectToVar(doc.Table("main")), ObjectToVar(&src),
                                      Variant(int32_t(mode))}));
  }
  std::string Items() {
    return DataValue("select group_concat(CODE || ':' || NAME || ':' || PRICE, ',') from"
                     " (select * from FX_ITEMS order by ID)");
  }
};

TEST_F(ImportScriptE2E, AddsAndUpdatesByTheLookupTableAndDeletesNothing) {
  // Ключ0001 is gone from the source: without dioDelete it stays. The
  // source runs in key order (Latin before Cyrillic); the data file holds
  // UTF-8.
  EXPECT_EQ(Import({{RU("Ключ0002"), 20}, {RU("Ключ0300"), 300}, {"X9", 9}}, 0), "n1u3n1/0");
  EXPECT_EQ(Items(), "Ключ0001:old 1:1,Ключ0002:Значение 2:20,X9:none:9,Ключ0300:Значение 300:300");
}

TEST_F(ImportScriptE2E, TheEmptyOptionSetChangesNothing) {
  const std::string before = Items();
  EXPECT_EQ(Import({{RU("Ключ0002"), 20}, {RU("Ключ0300"), 300}}, 1), "/0");
  EXPECT_EQ(Items(), before);
}

// Delete only, into a document that opened empty: nothing runs, and the
// save at the end, with nothing to send, is no failure.
TEST_F(ImportScriptE2E, ADeleteOnlyImportIntoAnEmptyDocumentRunsNothing) {
  const std::string before = Items();
  EXPECT_EQ(Import({{RU("Ключ0002"), 20}}, 2, "999"), "/0");
  EXPECT_EQ(Items(), before);
  EXPECT_EQ(Import({}, 2), "dd/0") << "with rows, both vanished ones meet the handler";
  EXPECT_EQ(Items(), "NULL") << "no rows left";
}

// A message with an English alternative reaches the script's exception
// text in the dictionary's language.
TEST_F(ImportScriptE2E, TheLookupTablesRefusalIsLocalized) {
  const auto refusal = [&] {
    return VarToStr(scriptlib::RunIn(Session.get(), kImport, "Refusal", {Variant("FX_LOOKUP; --")}));
  };
  EXPECT_EQ(refusal(), RU("Недопустимое имя объекта базы данных: \"FX_LOOKUP; --\""));
  LanguageDictionary().Load(nullptr, "EN");
  EXPECT_EQ(refusal(), "Invalid database object name: \"FX_LOOKUP; --\"");
  LanguageDictionary().Load(nullptr, "RU");
}

}  // namespace
