// The document import and the import lookup table over loopback: a real
// zarvo-appserver with the fixture class fx_import (FX_ITEMS: CODE, NAME,
// PRICE) and the 4000 rows of FX_LOOKUP; what the handlers wrote reaches
// SQLite through the document's save, and the lookup table's query, its
// packets and its provider show in the server's journal.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "client_dataset/client_dataset.h"
#include "documents/document.h"
#include "documents/documents_unit.h"
#include "documents/import_doc.h"
#include "documents/import_lookup_table.h"
#include "foundation/language_dictionary.h"
#include "doc_fixture_session.h"
#include "platform/db/field_defs.h"
#include "platform/db/fields.h"
#include "platform/tests/error_of.h"
#include "script_engine/script_lib_support.h"
#include "session/session_unit.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Three items of class 703 with the codes A1, B2 and C3, plus rights for actions -1 to -4 under
// access code 10, the ARC value the rows carry. Against a source of B2, C3, D4 and E5 this gives
// one vanished row, two matching ones and two new ones.
constexpr char kItems[] =
    "insert into FX_ITEMS(ID, OID, DOC_OID, S_S, S_CR, ARC, S_ACCESSLEVEL, CODE, NAME, PRICE) values"
    " (1, 5001, 703, 1, 'u1', '10', 2, 'A1', 'anchor', 1.5),"
    " (2, 5002, 703, 1, 'u1', '10', 2, 'B2', 'bolt', 2.5),"
    " (3, 5003, 703, 1, 'u1', '10', 2, 'C3', 'cable', 3.5);"
    "insert into SS_RIGHTS(ARC, ACTION, ALLOWED) values ('10', -1, 1), ('10', -2, 1), ('10', -3, 1), ('10', -4, 1);";

// Changes are made through a TDocument, while Items() reads FX_ITEMS with a query of its own.
// Comparing the two tells what a save stored from what the client still holds as pending changes.
class DocumentImportE2E : public DocFixtureSession {
 protected:
  void SetUp() override {
    // The base set-up has to run first: FX_ITEMS and SS_RIGHTS, which kItems fills, are not
    // created here.
    DocFixtureSession::SetUp();
    Sql(kItems);
  }

  // The fixture's three items, in edit mode.
  std::unique_ptr<TDocument> OpenItems() {
    auto doc = std::make_unique<TDocument>(nullptr, "fx_import", 46000, nullptr, Session.get());
    // EXPECT is used because the ASSERT macros return without a value and cannot stand in a
    // function that returns the document.
    EXPECT_EQ(doc->OpenByID("1,2,3"), 3);
    EXPECT_TRUE(doc->Edit(false, false));
    return doc;
  }
  // A local dataset of CODE, NAME, PRICE rows.
  static void FillSource(TClientDataSet& src, const std::vector<std::tuple<std::string, std::string, double>>& rows) {
    // The field definitions must be complete before CreateDataSet, which builds the dataset's
    // columns from them.
    src.FieldDefs()->Add("CODE", ftString, 20);
    src.FieldDefs()->Add("NAME", ftString, 60);
    src.FieldDefs()->Add("PRICE", ftFloat);
    src.CreateDataSet();
    for (const auto& [c, n, p] : rows) {
      src.Append();
      src.FieldByName("CODE")->SetAsString(c);
      src.FieldByName("NAME")->SetAsString(n);
      src.FieldByName("PRICE")->SetAsFloat(p);
      src.Post();
    }
  }
  // The import of src into doc, keyed by CODE on both sides.
  static void Connect(TImportDoc& imp, TImportDocTableSource& source, TClientDataSet& src, TDocument& doc) {
    // Plain addresses are handed over, so the document, the dataset and the source have to outlive
    // the import. The tests declare the import last, which makes it the first to be destroyed.
    source.SetTable(&src);
    imp.SetSource(&source);
    imp.SetDocument(&doc);
    imp.SourceKey = "CODE";
    imp.DestinationKey = "CODE";
  }
  // The ordered subquery fixes the order of the joined text, so one string compares the whole
  // table. After kItems it is "A1:anchor:1.5,B2:bolt:2.5,C3:cable:3.5".
  std::string Items() {
    return DataValue("select group_concat(CODE || ':' || NAME || ':' || PRICE, ',') from"
                     " (select * from FX_ITEMS order by CODE)");
  }
  // The journal also holds calls made by the set-up, so tests take this count before and after a
  // step and compare the two.
  size_t Invokes(const std::string& method) { return Server.Journal("invoke", method).size(); }
};

TEST_F(DocumentImportE2E, HandlersRunForMatchingNewAndVanishedRowsAndTheSaveStoresWhatTheyWrote) {
  auto doc = OpenItems();
  TDataSet* main = doc->Table("main");
  TClientDataSet src(nullptr);
  FillSource(src, {{"B2", "bolt M8", 2.75}, {"C3", "cable 2m", 4}, {"D4", "drill", 40}, {"E5", "epoxy", 7.25}});
  TImportDocTableSource source(nullptr);
  TImportDoc imp(nullptr);
  Connect(imp, source, src, *doc);
  // A step of 0 is raised to 1 by Execute, as the check after the run shows, so OnProgress then
  // fires for each of the seven rows.
  imp.ProgressStep = 0;
  std::vector<std::string> events;
  std::vector<int> progress;
  // Setting a field needs a dataset in edit or insert state. The update handler calls Edit first;
  // the handler for new rows already finds the document's table inserting.
  auto copyRow = [&] {
    main->FieldByName("NAME")->SetAsString(src.FieldByName("NAME")->AsString());
    main->FieldByName("PRICE")->SetAsFloat(src.FieldByName("PRICE")->AsFloat());
  };
  // The import places both datasets before calling a handler, so the handler reads the current
  // rows directly. EventKind is 3 here, 1 for a new row and 2 for a vanished one.
  imp.OnUpdateDocument = [&](TObject* Sender) {
    EXPECT_EQ(Sender, &imp);
    events.push_back("update " + main->FieldByName("CODE")->AsString() + "=" + src.FieldByName("CODE")->AsString() +
                     " kind " + std::to_string(imp.EventKind()));
    main->Edit();
    copyRow();
  };
  imp.OnNewDocument = [&](TObject*) {
    events.push_back("new " + src.FieldByName("CODE")->AsString() + " kind " + std::to_string(imp.EventKind()) +
                     (main->State() == dsInsert ? " inserting" : " ?"));
    // The key and the class number are written by the handler itself; 703 matches the fixture's
    // rows.
    main->FieldByName("CODE")->SetAsString(src.FieldByName("CODE")->AsString());
    main->FieldByName("DOC_OID")->SetAsInteger(703);
    copyRow();
  };
  imp.OnDeleteDocument = [&](TObject*) {
    events.push_back("delete " + main->FieldByName("CODE")->AsString() + " kind " + std::to_string(imp.EventKind()));
    // The handler does the deleting. The import only reports that the row's key is missing from
    // the source.
    main->Delete();
  };
  imp.OnProgress = [&](TObject*) { progress.push_back(imp.Progress()); };

  imp.Execute();
  // The document's rows come first, in key order, as deletes or updates; new source rows follow.
  // B2 and C3 are counted in both passes but reported once, so five events stand against a
  // progress of 3 + 4 = 7.
  EXPECT_THAT(events, ElementsAre("delete A1 kind 2", "update B2=B2 kind 3", "update C3=C3 kind 3",
                                  "new D4 kind 1 inserting", "new E5 kind 1 inserting"));
  EXPECT_EQ(imp.EventKind(), dieNone);
  EXPECT_EQ(imp.Progress(), 7);
  EXPECT_EQ(imp.ProgressMax(), 7);
  EXPECT_EQ(imp.ProgressStep, 1);
  EXPECT_THAT(progress, ElementsAre(1, 2, 3, 4, 5, 6, 7));
  // The test never calls Save: the stored rows come from the save that ends Execute.
  EXPECT_EQ(Items(), "B2:bolt M8:2.75,C3:cable 2m:4,D4:drill:40,E5:epoxy:7.25");
  EXPECT_FALSE(src.ControlsDisabled());
  EXPECT_FALSE(main->ControlsDisabled());
}

// The save log serves as the probe. A marker line is put in before each run: an empty log
// afterwards means a save started, a log that still has text means none did. The source names and
// prices differ from the stored ones, so copying fields without a handler would show in Items().
TEST_F(DocumentImportE2E, WithoutHandlersNothingChangesYetTheDocumentIsSaved) {
  auto doc = OpenItems();
  TClientDataSet src(nullptr);
  FillSource(src, {{"B2", "x", 1}, {"C3", "y", 2}, {"D4", "z", 3}, {"E5", "w", 4}});
  TImportDocTableSource source(nullptr);
  TImportDoc imp(nullptr);
  Connect(imp, source, src, *doc);
  const std::string before = Items();
  doc->AddToSaveLog("#Ifrom before");  // every save starts a new log
  imp.Execute();
  EXPECT_EQ(imp.Progress(), 7) << "destination rows plus source rows";
  EXPECT_EQ(Items(), before);
  EXPECT_EQ(doc->SaveLog(), "") << "saved all the same";
  imp.SaveDocAfterExec = false;
  doc->AddToSaveLog("#Ifrom before");
  imp.Execute();
  EXPECT_NE(doc->SaveLog(), "") << "not saved";
}

// A save that refuses changes fails the import, in the dictionary's
// language; one that finds nothing to send does not.
TEST_F(DocumentImportE2E, ASaveTheDocumentRefusesIsAnErrorAndTheChangesStay) {
  // The script's S_OnBeforeSave returns False, which refuses the save. The unit is tied to class
  // 703 before the document is opened.
  Unit(1000777, "function S_OnBeforeSave: Boolean; begin Result := False; end;\r\nbegin end.");
  Sql("update DEF_DOC set LIVESCRIPT = '1000777' where OID = 703");
  auto doc = OpenItems();
  TClientDataSet src(nullptr);
  FillSource(src, {{"B2", "bolt M8", 2.75}});
  TImportDocTableSource source(nullptr);
  TImportDoc imp(nullptr);
  Connect(imp, source, src, *doc);
  // With updates alone switched on, B2 is the one row that reaches a handler; A1 and C3 have no
  // source row.
  imp.SetOptions(dioUpdate);
  bool change = true;
  imp.OnUpdateDocument = [&](TObject*) {
    if (!change) return;
    doc->Data()->Edit();
    doc->Data()->FieldByName("NAME")->SetAsString("bolt M8");
  };
  const std::string before = Items();
  EXPECT_EQ(ErrorOf([&] { imp.Execute(); }), RU("Документ \"fx_import\" не сохранен: импорт не завершен."));
  EXPECT_EQ(Items(), before);
  EXPECT_EQ(doc->Data()->FieldByName("NAME")->AsString(), "bolt M8") << "kept, unsaved";
  EXPECT_EQ(imp.EventKind(), dieNone);

  // The refused edit is still pending, so the second run fails in the same way and only the
  // language of the message differs. Russian is loaded again afterwards because later checks
  // expect Russian texts.
  LanguageDictionary().Load(nullptr, "EN");
  EXPECT_EQ(ErrorOf([&] { imp.Execute(); }), "The document \"fx_import\" was not saved: the import is not complete.");
  LanguageDictionary().Load(nullptr, "RU");

  // Dropping the pending edit and silencing the handler leaves no change to send, and the refusing
  // script then causes no error.
  doc->Data()->CancelUpdates();
  change = false;
  EXPECT_EQ(ErrorOf([&] { imp.Execute(); }), "(no error)") << "nothing to save";
  EXPECT_EQ(Items(), before);
}

// A delete-only import walks the document's rows, and here there are none. The single source row
// is not counted either, so progress stays 0 and no handler runs.
TEST_F(DocumentImportE2E, ADeleteOnlyImportIntoAnEmptyDocumentRunsNothingAndSavesNothing) {
  TDocument doc(nullptr, "fx_import", 46000, nullptr, Session.get());
  EXPECT_EQ(doc.OpenByID("999"), 0);
  TClientDataSet src(nullptr);
  FillSource(src, {{"A1", "anchor", 1}});
  TImportDocTableSource source(nullptr);
  TImportDoc imp(nullptr);
  Connect(imp, source, src, doc);
  imp.SetOptions(dioDelete);
  bool ran = false;
  imp.OnDeleteDocument = [&](TObject*) { ran = true; };
  imp.OnProgress = [&](TObject*) { ran = true; };
  const size_t applies = Invokes("AS_ApplyUpdates");
  EXPECT_EQ(ErrorOf([&] { imp.Execute(); }), "(no error)");
  EXPECT_FALSE(ran);
  EXPECT_EQ(imp.Progress(), 0);
  EXPECT_EQ(Invokes("AS_ApplyUpdates"), applies);
  EXPECT_FALSE(src.ControlsDisabled()) << "the source was not prepared, nor left disabled";
}

TEST_F(DocumentImportE2E, TheLookupTableFillsFromTheServerInPacketsAndAnswersByKey) {
  TImportLookupTable table(nullptr, Session.get());
  const size_t fetches = Invokes("AS_GetRecords");
  table.FillByDB("FX_LOOKUP", "KOD", "NAME");
  EXPECT_EQ(table.Count(), 4000);
  // 4000 rows arrive as 1500 + 1500 + 1000, and the short third packet ends the reading without a
  // fourth request.
  EXPECT_EQ(Invokes("AS_GetRecords") - fetches, 3u) << "1500, 1500 and 1000 rows";
  const auto providers = Server.Journal("provider");
  // At least two entries are needed before back() is read: the provider's creation and its
  // release.
  ASSERT_GE(providers.size(), 2u);
  EXPECT_EQ(providers.back().Detail, "freed");
  const std::string provider = providers.back().Name;
  EXPECT_THAT(Server.Journal("datarequest", provider).at(0).Detail, HasSubstr("select KOD, NAME from FX_LOOKUP"));
  EXPECT_EQ(table.ComponentCount(), 0) << "the dataset went with its provider";

  std::string v = "kept";
  // The stored key is matched without regard to letter case, Cyrillic included.
  EXPECT_TRUE(table.FindValue(RU("кЛЮЧ0005"), v));
  EXPECT_EQ(v, RU("Значение 5"));
  EXPECT_TRUE(table.FindValue(RU("кЛЮЧ0005"), v)) << "from the cache";
  EXPECT_TRUE(table.FindValue(RU("ключ4000"), v));
  EXPECT_EQ(v, RU("Значение 4000"));
  // A miss must leave the caller's variable alone, so it is preset to a value the table does not
  // return.
  v = "kept";
  EXPECT_FALSE(table.FindValue(RU("Ключ4001"), v));
  EXPECT_EQ(v, "kept");
  EXPECT_FALSE(table.FindValue("~1~!~!~", v));

  // A refill from a local dataset replaces all.
  TClientDataSet local(nullptr);
  local.FieldDefs()->Add("K", ftString, 10);
  local.FieldDefs()->Add("V", ftString, 10);
  local.CreateDataSet();
  local.AppendRecord({Variant("x"), Variant("1")});
  // The refill has to drop cached answers too: key 0005 was answered from the cache above and must
  // now be missing.
  table.FillByDS(&local, "K", "V");
  EXPECT_EQ(table.Count(), 1);
  EXPECT_FALSE(table.FindValue(RU("Ключ0005"), v));
  EXPECT_TRUE(table.FindValue("X", v));
  EXPECT_EQ(v, "1");
}

// Three names break the rule in different ways: a statement separator, a quote and an empty
// string. The unchanged counts of requests and providers show that the check comes before any
// traffic.
TEST_F(DocumentImportE2E, TheLookupTableRefusesNamesBeforeAskingAndFreesItsDatasetOnFailure) {
  TImportLookupTable table(nullptr, Session.get());
  const size_t requests = Server.Journal("datarequest").size();
  const size_t providers = Invokes("NewProvider");
  for (const auto& [t, k, n] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {"T; drop table X", "KOD", "NAME"}, {"FX_LOOKUP", "KOD'", "NAME"}, {"FX_LOOKUP", "KOD", ""}}) {
    EXPECT_THAT(ErrorOf([&] { table.FillByDB(t, k, n); }), HasSubstr(RU("Недопустимое имя"))) << t << k << n;
  }
  EXPECT_EQ(Server.Journal("datarequest").size(), requests) << "nothing was sent";
  EXPECT_EQ(Invokes("NewProvider"), providers);

  // A column the table lacks fails on the server; a dotted name reaches the
  // server but names no field of the result. Either way the dataset and its
  // provider are gone.
  EXPECT_NE(ErrorOf([&] { table.FillByDB("FX_LOOKUP", "KOD", "NOPE"); }), "(no error)");
  EXPECT_EQ(table.ComponentCount(), 0);
  EXPECT_EQ(Server.Journal("provider").back().Detail, "freed");
  EXPECT_NE(ErrorOf([&] { table.FillByDB("FX_LOOKUP", "FX_LOOKUP.KOD", "NAME"); }), "(no error)");
  EXPECT_EQ(table.ComponentCount(), 0);
  EXPECT_EQ(Server.Journal("provider").back().Detail, "freed");
  EXPECT_EQ(DataValue("select count(*) from FX_LOOKUP"), "4000");
}

}  // namespace
