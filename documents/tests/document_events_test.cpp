// Document events over a two-level class: which unit's procedure runs for
// each operation and in what order, what the answers decide, the handler
// cache, the calculation guard and the release of the provider.
#include <gmock/gmock.h>

#include "documents/tests/document_fixture.h"

namespace {

// Levels[0] is the near class and Levels[1] its base, each with its own live script. Every handler
// writes a mark, so one string records which unit ran and in what order; tests clear it between
// steps to look at one operation at a time.
struct DocumentEvents : DocumentFixture {
  TDocument* Current = nullptr;
  DocumentEvents() {
    // Base level: most events; near level: the attribute change, which
    // passes on to the base through "inherited".
    Levels[1].Values["LIVESCRIPT"] = Variant("1000101");
    Levels[0].Values["LIVESCRIPT"] = Variant("1000201");
    Units["#1000101"] = IL(
        "procedure S_OnCreate; begin Mark('create'); end;\r\n"
        "procedure S_OnDestroy; begin Mark('destroy'); end;\r\n"
        "procedure S_OnBeforeOpen(AsNew: Boolean); begin if AsNew then Mark('beforeopen:new') else "
        "Mark('beforeopen'); end;\r\n"
        "procedure S_OnAfterOpen(AsNew: Boolean); begin Mark('afteropen'); end;\r\n"
        "procedure S_OnEditMode(IsNew: Boolean); begin if IsNew then Mark('edit:new') else Mark('edit'); end;\r\n"
        "procedure S_OnNewRecord(DS: Variant); begin Mark('newrecord'); end;\r\n"
        "procedure S_OnAfterAddNew; begin Mark('addnew'); end;\r\n"
        "procedure S_OnAttChange(Name: string; F: Variant); begin Mark('base.att:' + Name); end;\r\n"
        "function S_OnDelete: Boolean; begin Mark('delete'); Result := True; end;\r\n"
        "procedure S_AfterDelete(ID: string); begin Mark('afterdelete:' + ID); end;\r\n"
        "procedure S_AfterRowDelete(DS: Variant); begin Mark('rowdelete'); end;\r\n"
        "procedure S_OnCalcFields(DS: Variant); begin Mark('calc'); Poke; end;\r\n"
        "begin end.");
    Units["#1000201"] = IL(
        "procedure S_OnAttChange(Name: string; F: Variant); begin Mark('near.att:' + Name); inherited; end;\r\n"
        "begin end.",
        true);
    // Poke gives S_OnCalcFields a native way to write and post a line of the current document, the
    // very action that could start the calculation again.
    RequireDocumentServices().AddScriptFunction(session->GlobalScript(), "procedure Poke",
                                                [this](std::vector<Variant>&) {
                                                  TDataSet* lines = Current->Table("LINES");
                                                  lines->FieldByName("QTY")->SetAsInteger(99);
                                                  lines->Post();
                                                  return Variant();
                                                });
  }
  // Poke works on Current, so a document made here takes over from the one made before; a test
  // with two documents must keep that in mind.
  std::unique_ptr<TDocument> Doc() {
    auto doc = NewDoc();
    Current = doc.get();
    return doc;
  }
};

}  // namespace

TEST_F(DocumentEvents, OrderOfEventsOnOpenEditChangeAddAndDelete) {
  auto doc = Doc();
  EXPECT_EQ(Marks, "create;");
  Marks.clear();
  doc->OpenByID("12");
  EXPECT_EQ(Marks, "beforeopen;afteropen;");
  Marks.clear();
  ASSERT_TRUE(doc->Edit(false, false));
  doc->SetA("NAME", Variant("changed"));
  EXPECT_EQ(Marks, "edit;near.att:NAME;base.att:NAME;");
  Marks.clear();
  doc->Table("LINES")->Delete();
  EXPECT_EQ(Marks, "rowdelete;");
  Marks.clear();
  // The near handler calls "inherited", so each attribute written by the delete leaves two marks,
  // near before base. S_OnDelete comes before both writes and S_AfterDelete after them.
  EXPECT_TRUE(doc->Delete(true));
  EXPECT_EQ(Marks, "delete;near.att:S_S;base.att:S_S;near.att:S_FLOWOID;base.att:S_FLOWOID;afterdelete:12;")
      << "the state and the flow OID are written inside the delete";
  Marks.clear();

  Rows = [this](const Variant&) { return DocPacket({}, Shape); };
  auto added = Doc();
  // Drops the mark of the second document's creation, so the string compared below starts with the
  // open that AddNew makes.
  Marks.clear();
  added->AddNew(nullptr);
  EXPECT_EQ(Marks,
            "beforeopen:new;afteropen;near.att:ID;base.att:ID;near.att:OID;base.att:OID;newrecord;edit:new;addnew;")
      << "an open as new counts as rows; the new row's identifiers are attribute changes";
  Marks.clear();
  added.reset();
  EXPECT_EQ(Marks, "destroy;");
}

// The handler state goes from 0, not asked yet, to 2 once the first write has searched all levels
// in vain; 1 stands for a handler that was found. The kept answer saves later writes the search.
TEST_F(DocumentEvents, AMissingHandlerIsAskedOnceAndAnswersTrue) {
  auto doc = Doc();
  doc->OpenByID("12");
  EXPECT_EQ(doc->InheritedHandlerState(deOnValidate), 0);
  ASSERT_TRUE(doc->Edit(false, false));
  doc->SetA("NAME", Variant("a"));
  EXPECT_EQ(doc->InheritedHandlerState(deOnValidate), 2) << "no level has S_OnValidate";
  EXPECT_EQ(doc->InheritedHandlerState(deOnAttChange), 1);
  // A missing validation handler has to count as consent, or classes without one would refuse
  // every change.
  EXPECT_TRUE(doc->DoDocEvent(deOnValidate, VarArrayOf({Variant("NAME"), Variant()})));
  // Needs the matching ResumeEvents below; in between, the write is made but no handler hears of
  // it.
  doc->SuspendEvents();
  Marks.clear();
  doc->SetA("NAME", Variant("b"));
  EXPECT_EQ(Marks, "") << "suspended";
  doc->ResumeEvents();
}

TEST_F(DocumentEvents, ForceCalcFieldsDoesNotReenter) {
  Shape.HasCalcFields = true;
  auto doc = Doc();
  doc->OpenByID("12");
  Marks.clear();
  ASSERT_TRUE(doc->Edit(false, false));
  // Drops what opening and editing have marked, so the single "calc" can come only from the forced
  // calculation.
  Marks.clear();
  doc->ForceCalcFields(doc->Table("LINES"));
  EXPECT_EQ(Marks, "calc;") << "the handler's own write and post fire nothing";
  // Proves that the handler really ran to its end: 99 is the value Poke writes, so the one mark is
  // not the result of a calculation cut short.
  EXPECT_EQ(doc->A("LINES.QTY").AsInteger(), 99);
}

// The provider must be returned exactly once, and under the same name, when the document is
// destroyed.
TEST_F(DocumentEvents, TheProviderGoesBackWithTheDocument) {
  auto doc = Doc();
  doc->OpenByID("12");
  doc.reset();
  const auto frees = Server().CallsOf("FreeProvider");
  ASSERT_EQ(frees.size(), 1u);
  EXPECT_EQ(VarToStr(frees[0].Values.at(0)), "DOCPRV");
}

TEST_F(DocumentEvents, VersioningLocksASystemClassDocumentBeforeItIsSaved) {
  Server().OnInfo("SPFULLINFO", [](const std::vector<Variant>&) {
    return Variant("0|1|U1|User One|SQLite|APP|admin");  // configuration versioning on
  });
  // The reply set above is read only by this call, so the order matters: versioning has to be
  // known before the document exists.
  session->LoadSessionInfo();
  Levels[0].Values["LABEL"] = Variant("ss_docsys");
  Rows = [this](const Variant&) { return DocPacket({{12, "x", 3, "U1", Variant::Null(), Variant::Null(), {}}}, Shape); };
  // Built by hand to pass the label that the near level was just given.
  auto doc = std::make_unique<TDocument>(nullptr, "ss_docsys", 46000, nullptr, session.get());
  ASSERT_TRUE(doc->IsSystemClass());
  doc->OpenByID("12");
  ASSERT_TRUE(doc->Edit(false, false));
  // Raises the before-save event alone, without a save, so the changes checked below come from the
  // event itself: the session's user in S_LOCK and the state moved from 3 to 8.
  EXPECT_TRUE(doc->DoDocEvent(deOnBeforeSave));
  EXPECT_EQ(VarToStr(doc->A("S_LOCK")), "U1");
  EXPECT_EQ(doc->A("S_S").AsInteger(), 8);
}

// Opening alone must calculate every line, with no edit or forced call. LINES has two rows, hence
// two marks, and both come after S_OnAfterOpen.
TEST_F(DocumentEvents, CalculatedAttributesAreComputedForEveryPartRowAfterAnOpen) {
  Shape.QtyDesc = Desc("N", {{12, "1"}});
  auto doc = Doc();
  Marks.clear();
  doc->OpenByID("12");
  EXPECT_EQ(Marks, "beforeopen;afteropen;calc;calc;") << "one S_OnCalcFields per line of LINES";
  // The calculation walks through the rows and Poke posts in each, so the cursor and the dataset
  // state are checked to show that the walk leaves neither displaced.
  EXPECT_EQ(doc->Table("LINES")->RecNo(), 1) << "back on the first row";
  EXPECT_EQ(doc->Table("LINES")->State(), dsBrowse);
}
