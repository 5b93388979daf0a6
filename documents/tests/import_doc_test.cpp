// The document import over a fake server's document and a local source
// dataset: which handler runs for which row with both sides positioned,
// the checks before anything runs, key lists, twins, filters, progress and
// a cancel from a handler. Saving is left off here (tests/ saves for real).
#include <gmock/gmock.h>

#include "documents/import_doc.h"
#include "documents/tests/document_fixture.h"
#include "platform/rtti.h"

namespace {

using ::testing::ElementsAre;

// One import: a document, a source dataset, the import and what its
// handlers saw.
struct TImportRig {
  explicit TImportRig(DocumentFixture& Fixture) : F(Fixture) {}
  // The handlers set in Wire capture this, so a copy's handlers would go on working on the
  // original rig.
  TImportRig(const TImportRig&) = delete;
  DocumentFixture& F;
  // Members are destroyed in reverse order, so the import goes before the source, the dataset and
  // the document that it points to.
  std::unique_ptr<TDocument> doc;
  TClientDataSet src{nullptr};
  TImportDocTableSource source{nullptr};
  TImportDoc imp{nullptr};
  std::vector<std::string> log;

  // A document of one row per name (IDs 1, 2, ...).
  void OpenDoc(const std::vector<std::string>& names) {
    std::vector<TDocRow> rows;
    int id = 0;
    for (const std::string& n : names) {
      TDocRow r;
      r.Id = ++id;
      r.Name = n;
      rows.push_back(r);
    }
    // The rows are captured by value because the function is called again after this local list is
    // gone.
    F.Rows = [this, rows](const Variant&) { return DocPacket(rows, F.Shape); };
    doc = F.NewDoc();
    // The ID hardly matters, since the fake answers with the whole list. Edit mode is needed next
    // because the handlers change rows directly.
    doc->OpenByID("1");
    ASSERT_TRUE(doc->Edit(false, false));
  }
  // The source rows: KEY and QTY (a QTY of -1 stays null).
  void FillSource(const std::vector<std::pair<std::string, int>>& rows) {
    src.FieldDefs()->Add("KEY", ftString, 20);
    src.FieldDefs()->Add("QTY", ftInteger);
    src.CreateDataSet();
    for (const auto& [k, q] : rows) {
      src.Append();
      src.FieldByName("KEY")->SetAsString(k);
      if (q >= 0) src.FieldByName("QTY")->SetAsInteger(q);
      src.Post();
    }
    source.SetTable(&src);
  }
  void Wire(bool withHandlers = true) {
    imp.SetSource(&source);
    imp.SetDocument(doc.get());
    imp.SourceKey = "KEY";
    imp.DestinationKey = "NAME";
    imp.SaveDocAfterExec = false;
    if (!withHandlers) return;
    imp.OnUpdateDocument = [this](TObject*) {
      // "U abc=ABC 3" reads as document row, source row and event kind, so the log shows where
      // both cursors stood when the handler ran.
      log.push_back("U " + Name() + "=" + src.FieldByName("KEY")->AsString() + " " + Kind());
    };
    imp.OnNewDocument = [this](TObject*) {
      log.push_back("N " + src.FieldByName("KEY")->AsString() + " " + Kind());
      // The handler sets NAME without appending, because the import has already put the document
      // on a new row.
      doc->Data()->FieldByName("NAME")->SetAsString(src.FieldByName("KEY")->AsString());
    };
    imp.OnDeleteDocument = [this](TObject*) {
      log.push_back("D " + Name() + " " + Kind());
      // Deleting is left to the handler: the import positions the row and calls it, and the row
      // goes only through this line.
      doc->Data()->Delete();
    };
  }
  std::string Name() { return doc->Data()->FieldByName("NAME")->AsString(); }
  std::string Kind() { return std::to_string(imp.EventKind()); }
  std::vector<std::string> Names() {
    std::vector<std::string> out;
    // Moves the document's cursor to the end, so it is called only after the import has finished.
    for (doc->Data()->First(); !doc->Data()->Eof(); doc->Data()->Next()) out.push_back(Name());
    return out;
  }
};

// The fixture is the first base and is therefore built before the rig that keeps a reference to
// it, and destroyed after it.
struct ImportDocTest : DocumentFixture, TImportRig {
  ImportDocTest() : TImportRig(static_cast<DocumentFixture&>(*this)) {}
};

}  // namespace

TEST_F(ImportDocTest, EachRowMeetsItsHandlerWithBothSidesPositioned) {
  OpenDoc({"a", "b", "c"});
  // The delete pass walks the three document rows first and finds no source row for "a". The
  // second pass walks the four source rows: b and c match and are updated, d and e are new. That
  // makes 3 + 4 = 7 progress steps.
  FillSource({{"b", 1}, {"c", 2}, {"d", 3}, {"e", 4}});
  Wire();
  std::vector<int> progress;
  imp.ProgressStep = 0;
  imp.OnProgress = [&](TObject*) { progress.push_back(imp.Progress()); };
  imp.Execute();
  EXPECT_THAT(log, ElementsAre("D a 2", "U b=b 3", "U c=c 3", "N d 1", "N e 1"));
  EXPECT_THAT(Names(), ElementsAre("b", "c", "d", "e"));
  EXPECT_EQ(imp.EventKind(), dieNone);
  EXPECT_EQ(imp.Progress(), 7);
  EXPECT_EQ(imp.ProgressMax(), 7);
  EXPECT_EQ(imp.ProgressStep, 1) << "0 is stored as 1";
  EXPECT_THAT(progress, ElementsAre(1, 2, 3, 4, 5, 6, 7));
  EXPECT_FALSE(src.ControlsDisabled());
  EXPECT_FALSE(doc->Data()->ControlsDisabled());
}

TEST_F(ImportDocTest, TheChecksInTheirOrder) {
  OpenDoc({"a"});
  FillSource({{"a", 1}});
  TImportDocTableSource unset(nullptr), closedSource(nullptr);
  TClientDataSet closed(nullptr);
  closedSource.SetTable(&closed);
  // The steps build on one another: each mends what the one before it reported and so uncovers the
  // next check. They cannot be reordered or run alone.
  struct Step {
    std::function<void()> Change;
    std::string Error;
  } steps[] = {
      {[] {}, RU("Источник импорта документов не назначен.")},
      {[&] { imp.SetSource(&source); }, RU("Не назначен документ назначения.")},
      {[&] {
         imp.SetDocument(doc.get());
         // Blanks alone count as no key. SourceKey is still empty here too, which shows that the
         // destination key is checked first.
         imp.DestinationKey = "  ";
       },
       RU("Не указаны поля ключа документа назначения.")},
      {[&] { imp.DestinationKey = "NAME"; }, RU("Не указаны поля ключа источника.")},
      {[&] {
         imp.SourceKey = "KEY";
         imp.SetSource(&closedSource);
       },
       RU("Не открыт источник импорта.")},
      {[&] { imp.SetSource(&unset); }, RU("Не назначена таблица источника.")},
      {[&] {
         imp.SetSource(&source);
         // The empty name between the two commas is looked up like any other, hence the message
         // with nothing where the field name belongs.
         imp.SourceKey = "KEY,,QTY";
       },
       RU("Не найдено поле , указанное в качестве ключевого.")},
      {[&] {
         imp.SourceKey = "KEY";
         imp.DestinationKey = "NAME,NOPE";
       },
       RU("Не найден атрибут \"NOPE\", указанный в качестве ключевого.")},
  };
  imp.SaveDocAfterExec = false;
  for (const Step& s : steps) {
    s.Change();
    EXPECT_EQ(ErrorOf([&] { imp.Execute(); }), s.Error);
    EXPECT_FALSE(src.ControlsDisabled()) << s.Error;
    EXPECT_FALSE(doc->Data()->ControlsDisabled()) << s.Error;
  }
  // A trailing comma adds no field.
  imp.DestinationKey = "NAME,";
  imp.SourceKey = "KEY,";
  imp.Execute();
  std::string key;
  // A key is each field's value followed by a bar, so the single field KEY gives "a|". A second
  // field would add its own value and bar.
  source.First();
  source.GetKey(key);
  EXPECT_EQ(key, "a|");
}

TEST_F(ImportDocTest, EdgeCases) {
  // Each case runs on its own rig. Doc and Src are the rows on the two sides, After the document's
  // names at the end. Twins are found by exact text even when a key that differs only in case lies
  // between them: abc, ABC, abc is an error, but abc, ABC is not.
  struct Case {
    const char* What;
    std::vector<std::string> Doc;
    std::vector<std::pair<std::string, int>> Src;
    std::function<void(TImportRig&)> Setup;
    std::vector<std::string> Log;
    std::string Error;
    std::vector<std::string> After;
  } cases[] = {
      {"an empty source with dioDelete deletes every row",
       {"a", "b", "c"}, {}, [](TImportRig&) {}, {"D a 2", "D b 2", "D c 2"}, "", {}},
      {"letter case alone is no duplicate; both match one row",
       {"abc"}, {{"abc", 1}, {"ABC", 2}}, [](TImportRig&) {}, {"U abc=abc 3", "U abc=ABC 3"}, "", {"abc"}},
      {"twins apart in a run of keys equal but for case",
       {"x"}, {{"abc", 1}, {"ABC", 2}, {"abc", 3}}, [](TImportRig&) {}, {},
       RU("Дубликат в значениях ключевого выражения источника. \"abc|\""), {"x"}},
      {"destination twins even with NoNeedUnique",
       {"q", "Q", "q"}, {{"a", 1}}, [](TImportRig& t) { t.source.NoNeedUnique = true; }, {},
       RU("Дубликат в значениях ключевого выражения приемника. \"q|\""), {"q", "Q", "q"}},
      {"two source rows of one key are both new under NoNeedUnique",
       {"a"}, {{"n", 1}, {"n", 2}},
       [](TImportRig& t) {
         // The second "n" is not matched with the row that the first one has just added, so the
         // document ends up with two of them.
         t.source.NoNeedUnique = true;
         t.imp.SetOptions(dioAddNew);
       },
       {"N n 1", "N n 1"}, "", {"a", "n", "n"}},
      {"a filter rejecting every row: no handler",
       {"a"}, {{"a", 1}, {"b", 2}},
       [](TImportRig& t) {
         t.imp.SetOptions(dioAddNew | dioUpdate);
         // Filtered set to true means that the row is skipped. Without the filter, "a" would be
         // updated and "b" added.
         t.source.OnRecordFilter = [](TObject*, bool& Filtered) { Filtered = true; };
       },
       {}, "", {"a"}},
      {"an empty key field is the separator alone and takes part",
       {"a"}, {{"", 1}}, [](TImportRig& t) { t.imp.SetOptions(dioAddNew); }, {"N  1"}, "", {"a", ""}},
      {"SetFilter after SetFilterNonEmptyField keeps the not-null test",
       {"a"}, {{"b", -1}, {"c", 5}, {"d", 6}},
       [](TImportRig& t) {
         t.imp.SetOptions(dioAddNew);
         // The not-null test set here outlives the SetFilter call below, which only moves it to
         // QTY; its value 5 is not compared. So 5 and 6 both pass and only the null QTY of "b" is
         // dropped.
         t.source.SetFilterNonEmptyField("KEY");
         t.source.SetFilter("QTY", Variant(5));
       },
       {"N c 1", "N d 1"}, "", {"a", "c", "d"}},
      {"SetFilter alone tests equality",
       {"a"}, {{"b", -1}, {"c", 5}, {"d", 6}},
       [](TImportRig& t) {
         t.imp.SetOptions(dioAddNew);
         // Compare with the case before: here the value does count, so the QTY of 6 is dropped
         // along with the null one.
         t.source.SetFilter("QTY", Variant(5));
       },
       {"N c 1"}, "", {"a", "c"}},
      {"only dioDelete on an empty destination leaves the source unprepared",
       {}, {{"a", 1}, {"a", 2}}, [](TImportRig& t) { t.imp.SetOptions(dioDelete); }, {}, "", {}},
      {"the same source is prepared when the destination has rows",
       {"z"}, {{"a", 1}, {"a", 2}}, [](TImportRig& t) { t.imp.SetOptions(dioDelete); }, {},
       RU("Дубликат в значениях ключевого выражения источника. \"a|\""), {"z"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    // A fresh rig per case, separate from the one this test inherits, keeps options and filters
    // from leaking into the next case.
    TImportRig t(static_cast<DocumentFixture&>(*this));
    t.OpenDoc(c.Doc);
    t.FillSource(c.Src);
    t.Wire();
    // Runs after Wire so that its options and filters have the last word.
    c.Setup(t);
    EXPECT_EQ(ErrorOf([&] { t.imp.Execute(); }), c.Error.empty() ? "(no error)" : c.Error);
    EXPECT_EQ(t.log, c.Log);
    EXPECT_EQ(t.Names(), c.After);
    EXPECT_EQ(t.imp.EventKind(), dieNone);
    EXPECT_FALSE(t.src.ControlsDisabled());
  }
}

TEST_F(ImportDocTest, FilterAndRowOrderOfTheSourceItself) {
  FillSource({{"b", 1}, {"A", 2}, {"c", 3}});
  source.KeyFields = "KEY,QTY";
  // Used without an import here. Prepare disables the table's controls, and they stay disabled
  // until Finish.
  source.Prepare();
  EXPECT_TRUE(src.ControlsDisabled());
  std::vector<std::string> keys;
  std::string key;
  source.OnRecordFilter = [&](TObject*, bool& Filtered) { Filtered = src.FieldByName("KEY")->AsString() == "b"; };
  for (source.First(); !source.Eof(); source.Next()) {
    source.GetKey(key);
    keys.push_back(key);
  }
  EXPECT_THAT(keys, ElementsAre("A|2|", "c|3|")) << "in key order, b skipped";
  // Locate ignores letter case but needs the complete key: "C|3|" finds the row of "c", while "c|"
  // below lacks the second field and finds nothing.
  EXPECT_TRUE(source.Locate("C|3|"));
  EXPECT_EQ(src.FieldByName("QTY")->AsInteger(), 3);
  EXPECT_FALSE(source.Locate("c|"));
  // The new key list and the row appended below are taken up by the next Prepare, which may be
  // called without a Finish in between.
  source.KeyFields = "KEY";
  src.Append();
  src.FieldByName("QTY")->SetAsInteger(9);
  src.Post();
  source.Prepare();
  EXPECT_TRUE(source.Locate("|")) << "an empty key field leaves the separator alone";
  EXPECT_EQ(src.FieldByName("QTY")->AsInteger(), 9);
  EXPECT_EQ(source.RecordCount(), 4) << "the rows the filter skips count";
  source.Finish();
  // A second Finish must do no harm, since controls are counted and must not be enabled more often
  // than they were disabled.
  source.Finish();
  EXPECT_FALSE(src.ControlsDisabled());
  // A new table forgets the fields of the old one.
  TClientDataSet other(nullptr);
  other.FieldDefs()->Add("KEY", ftString, 5);
  other.CreateDataSet();
  source.SetTable(&other);
  EXPECT_TRUE(source.Eof());
  // With the field list dropped the key is wholly empty; a remembered KEY field would have given
  // at least the separator.
  source.GetKey(key);
  EXPECT_EQ(key, "");
}

TEST_F(ImportDocTest, CancelInAHandlerEndsTheImportWithBothSidesFinished) {
  OpenDoc({"a", "b"});
  FillSource({{"a", 1}, {"b", 2}, {"c", 3}});
  Wire();
  imp.OnUpdateDocument = [this](TObject*) {
    doc->Data()->Edit();
    doc->Data()->FieldByName("NAME")->SetAsString("changed");
    doc->Data()->Post();
    // Cancel comes while the first source row is handled, so "b" is not updated and "c" is not
    // added. The row in hand is not counted, which leaves Progress at the 2 of the delete pass.
    imp.Cancel();
  };
  EXPECT_EQ(ErrorOf([&] { imp.Execute(); }), RU("#IПрервано пользователем."));
  EXPECT_EQ(imp.EventKind(), dieNone);
  EXPECT_FALSE(src.ControlsDisabled());
  EXPECT_FALSE(doc->Data()->ControlsDisabled());
  EXPECT_THAT(Names(), ElementsAre("changed", "b")) << "the change stays, unsaved";
  EXPECT_EQ(doc->Data()->ChangeCount(), 1);
  EXPECT_EQ(imp.Progress(), 2) << "the delete pass counted both rows";
}

TEST_F(ImportDocTest, FreedPartnersAreForgotten) {
  OpenDoc({"a"});
  auto other = std::make_unique<TImportDocTableSource>(nullptr);
  imp.SetSource(other.get());
  imp.SetDocument(doc.get());
  // The import still points at the source when it is destroyed. The pointer has to be cleared by
  // the destruction, or Execute would use freed memory.
  other.reset();
  EXPECT_EQ(imp.Source(), nullptr);
  doc.reset();
  EXPECT_EQ(imp.Document(), nullptr);
  // Both partners are gone, and the source is reported because it is checked first.
  EXPECT_EQ(ErrorOf([&] { imp.Execute(); }), RU("Источник импорта документов не назначен."));
}

TEST_F(ImportDocTest, ASaveTheDocumentRefusesFailsTheImport) {
  Levels[0].Values["LIVESCRIPT"] = Variant("1000201");
  // The script must be in place before OpenDoc creates the document. Returning False from
  // S_OnBeforeSave is what refuses the save.
  Units["#1000201"] = IL("function S_OnBeforeSave: Boolean; begin Result := False; end;\r\nbegin end.");
  OpenDoc({"a"});
  FillSource({{"b", 1}});
  Wire();
  // Set after Wire, which turns saving off.
  imp.SaveDocAfterExec = true;
  // Both handlers have done their work by the time the save is refused, so the error does not roll
  // the rows back: "a" is gone and "b" is there.
  EXPECT_EQ(ErrorOf([&] { imp.Execute(); }),
            RU("Документ \"ls_doc\" не сохранен: импорт не завершен."));
  EXPECT_THAT(log, ElementsAre("D a 2", "N b 1"));
  EXPECT_THAT(Names(), ElementsAre("b")) << "the changes stay in the document";
  EXPECT_GT(doc->Data()->ChangeCount(), 0) << "unsaved";
  EXPECT_EQ(imp.EventKind(), dieNone);
  EXPECT_FALSE(doc->Data()->ControlsDisabled());
}

TEST_F(ImportDocTest, PublishedMembersReachTheImportByName) {
  const TPropInfo* options = FindPropInfo(&imp, "Options");
  // The set is written as combined bits but read back by GetPropValue as element names joined by
  // commas.
  SetOrdProp(&imp, options, dioAddNew | dioUpdate);
  EXPECT_EQ(imp.Options(), dioAddNew | dioUpdate) << "the set's elements are the bits 1, 2 and 4";
  EXPECT_EQ(VarToStr(GetPropValue(&imp, "Options")), "dioAddNew,dioUpdate");
  EXPECT_EQ(VarToStr(GetPropValue(&imp, "EventKind")), "dieNone");
  EXPECT_EQ(ErrorOf([&] { SetPropValue(&imp, "Progress", Variant(3)); }), "Property Progress is read-only");
  SetPropValue(&imp, "DestinationKey", Variant("NAME"));
  EXPECT_EQ(imp.DestinationKey, "NAME");
  SetObjectProp(&imp, FindPropInfo(&imp, "Source"), &source);
  EXPECT_EQ(imp.Source(), &source);
  bool called = false;
  // The event has to be wrapped in its exact declared type before it goes into std::any.
  SetMethodProp(&source, FindPropInfo(&source, "OnRecordFilter"),
                std::any(TRecFilterNotifyEvent([&](TObject*, bool&) { called = true; })));
  bool filtered = false;
  source.OnRecordFilter(&source, filtered);
  EXPECT_TRUE(called);
  SetMethodProp(&imp, FindPropInfo(&imp, "OnProgress"), std::any(TNotifyEvent([&](TObject*) {})));
  EXPECT_TRUE(static_cast<bool>(imp.OnProgress));
  SetPropValue(&source, "NoNeedUnique", Variant(true));
  EXPECT_TRUE(source.NoNeedUnique);
}
