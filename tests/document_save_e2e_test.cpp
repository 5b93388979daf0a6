// Document saves, stages and flow methods over loopback: a real
// zarvo-appserver with the fixture classes (fx_doc inherits fx_base,
// fx_plain stands alone), the replies its saves are set to give, stage rows
// and units in its tables, and the applies and data requests it journals.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "documents/document.h"
#include "documents/documents_unit.h"
#include "documents/script_host.h"
#include "documents/stages.h"
#include "documents/tests/script_il.h"
#include "foundation/date_utils.h"
#include "foundation/language_dictionary.h"
#include "doc_fixture_session.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"
#include "platform/exceptions.h"
#include "platform/string_list.h"
#include "platform/strfunc.h"
#include "platform/tests/error_of.h"
#include "script_engine/script_lib_support.h"
#include "script_engine/script_tools.h"
#include "session/document_services.h"
#include "session/session_unit.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Rows 12 and 15 belong to class 701 and row 16 to class 700, all in state 1. The rights let arc
// '10' run method 901. The SS_DOC_ACCESS row denies 901 for 'u9', so it changes nothing while S_CR
// is 'u1' and starts to count when a test sets a row's S_CR to 'u9'.
constexpr char kRows[] =
    "insert into FX_DOCS(ID, OID, DOC_OID, S_S, S_CR, NAME, NUM, KIND, DOC_DATE) values"
    " (12, 1012, 701, 1, 'u1', 'first', '12', 1, '2025-12-01'),"
    " (15, 1015, 701, 1, 'u1', 'second', '15', 2, '2025-12-01'),"
    " (16, 1016, 700, 1, 'u1', 'base', '16', 1, '2025-12-01');"
    "update FX_DOCS set S_ACCESSLEVEL = 2;"
    "insert into SS_RIGHTS(ARC, ACTION, ALLOWED) values ('10', -1, 1), ('10', -2, 1), ('10', -3, 1), ('10', -4, 1),"
    " ('10', 901, 1);"
    "insert into SS_DOC_ACCESS(ARC, ACTION, DOCID, ALLOWED) values ('10', '901', 'u9', 0);";

// A unit whose procedure Main marks Text.
std::string MainMarks(const std::string& Text) {
  // Text goes unescaped between the quotes of a script literal, so it must not hold an apostrophe.
  // MainMarks("after") gives a Main that appends "after;" to Marks.
  return "procedure Main;\nbegin\n  Mark('" + Text + "');\nend;\n\nbegin\nend.\n";
}

// The script units of a test report back through the functions registered here. A unit calls Mark,
// MarkDoc, Fail or MakeChild, and the test then reads Marks, MarkedDocs and the server's tables
// and journal. A unit that uses one of the four needs it registered first, which is why SetUp does
// it before a test body adds its units.
class DocumentSaveE2E : public DocFixtureSession {
 protected:
  void SetUp() override {
    DocFixtureSession::SetUp();
    Sql(kRows);
    IJ3DocumentServices& services = RequireDocumentServices();
    services.AddScriptFunction(Session->GlobalScript(), "procedure Mark(const S: string)",
                               [this](std::vector<Variant>& a) {
                                 Marks += VarToStr(a.at(0)) + ";";
                                 return Variant();
                               });
    services.AddScriptFunction(Session->GlobalScript(), "procedure MarkDoc(D: Variant)",
                               [this](std::vector<Variant>& a) {
                                 // The document is kept as the text of its handle, not as a
                                 // pointer, so an entry can still be compared after the document
                                 // is freed. The expected side is built the same way, with
                                 // VarToStr(ObjectToVariant(doc)).
                                 MarkedDocs.push_back(VarToStr(a.at(0)));
                                 return Variant();
                               });
    // Throws a C++ exception out of a running script, so that a test can see how the failure
    // passes through RunMethod to the caller.
    services.AddScriptFunction(Session->GlobalScript(), "procedure Fail(const S: string)",
                               [](std::vector<Variant>& a) -> Variant { throw Exception(VarToStr(a.at(0))); });
    services.AddScriptFunction(Session->GlobalScript(), "procedure MakeChild", [this](std::vector<Variant>&) {
      // Lets a test run C++ code in the middle of a flow method. Without a hook the script call
      // does nothing.
      if (OnMakeChild) OnMakeChild();
      return Variant();
    });
  }

  // A stage row under key (kind, class OID, sub-key).
  void Stage(int key, const std::string& cls, const std::string& sub, int ord, const std::string& name, int kind,
             const std::string& oid, int phase, double from, double to, const std::string& entry = "") {
    // The parameter key fills the column KIND, while kind goes to F3, so the two are easily
    // swapped. F5 is the phase: stages of phase 1 run before the rows are applied, those of phase
    // 2 after. F7 and F8 are the first and last day as day numbers, both included, and F9 is the
    // procedure to run, where a blank one means Main.
    Sql(Format("insert into SS_STAGES(KIND, OBJECTOID, SUBKEY, ORD, F0, F1, F2, F3, F4, F5, F6, F7, F8, F9)"
               " values(%d, '%s', '%s', %d, 'a', 'b', '%s', %d, '%s', %d, 0, %s, %s, '%s')",
               {key, cls, sub, ord, name, kind, oid, phase, FloatToStr(from), FloatToStr(to), entry}));
  }
  void Reply(const std::string& cls, const std::string& message, const std::string& log) {
    // The marker "<null>" becomes an SQL null, so that a case can tell a missing message or log
    // from an empty string. Other text is quoted.
    auto lit = [](const std::string& s) { return s == "<null>" ? std::string("null") : QuotedStr(s); };
    Sql("insert or replace into SS_DOC_SAVE_REPLY(CLASS_KEY, MESSAGE, SAVE_LOG) values(" + QuotedStr(cls) + ", " +
        lit(message) + ", " + lit(log) + ")");
  }

  // The document has no parent and gets the session as a plain pointer, so the session must
  // outlive it. Day 46000 is 2025-12-09, eight days after the date of the rows in kRows (45992).
  std::unique_ptr<TDocument> Doc(TJ3Session& s, const std::string& cls = "fx_doc") {
    return std::make_unique<TDocument>(nullptr, cls, 46000, nullptr, &s);
  }
  // Document id opened and in edit mode with NAME changed.
  std::unique_ptr<TDocument> Edited(const std::string& id, const std::string& cls = "fx_doc",
                                    TJ3Session* s = nullptr) {
    // The name change stays pending in the document until the caller saves. The check below is an
    // EXPECT because an ASSERT cannot be used in a function that returns a value.
    auto doc = Doc(s ? *s : *Session, cls);
    doc->OpenByID(id);
    EXPECT_TRUE(doc->Edit(false, false));
    doc->SetA("NAME", Variant("changed " + id));
    return doc;
  }
  // Returns the journalled details of the saves sent under one provider name, oldest first as the
  // journal gives them. A child's rows travel under its root's provider, so a tree is counted by
  // asking for the root's name.
  std::vector<std::string> Applies(const std::string& provider) {
    std::vector<std::string> out;
    for (const JournalRow& r : Server.Journal("apply", provider)) out.push_back(r.Detail);
    return out;
  }
  std::vector<std::string> Requests(const std::string& provider) {
    std::vector<std::string> out;
    for (const JournalRow& r : Server.Journal("datarequest", provider)) out.push_back(r.Detail);
    return out;
  }
  static std::vector<std::string> Lines(TDocument& doc, bool errors, bool* had = nullptr) {
    TStringList list;
    const bool h = doc.GetSaveLog(&list, errors);
    if (had) *had = h;
    std::vector<std::string> out;
    for (Integer i = 0; i < list.Count(); ++i) out.push_back(list.Strings(i));
    return out;
  }

  // Both records grow through the whole test. A test that checks a second save or method clears
  // Marks first, or the earlier marks would still be in front.
  std::string Marks;
  std::vector<std::string> MarkedDocs;
  std::function<void()> OnMakeChild;
};

}  // namespace

// The line, the note below it and the child are all made before the server has given out a single
// key. One save must then replace the provisional links between them with the real ones, down to
// the note's LINE_OID and the leaf's S_PARENTID.
TEST_F(DocumentSaveE2E, ANewTreeGoesInOneApplyAndComesBackWithRealKeys) {
  auto doc = Doc(*Session);
  const std::string provider = doc->Data()->ProviderName();
  doc->AddNew(nullptr);
  doc->SetA("NAME", Variant("tree"));
  TDataSet* lines = doc->Table("fx_lines");
  lines->Append();
  lines->FieldByName("ITEM")->SetAsString("tea");
  lines->Post();
  TDataSet* notes = doc->Table("fx_line_notes");
  // The note is added while 'tea' is the current line, which is what ties it to that line; the
  // check on LINE_OID relies on it.
  notes->Append();
  notes->FieldByName("NOTE")->SetAsString("green");
  notes->Post();
  TDocument* child = doc->FindOrCreateChild("fx_plain", 46000, doc.get());
  child->AddNew(doc.get());
  child->SetA("NAME", Variant("leaf"));
  ASSERT_TRUE(doc->IsNew());

  ASSERT_TRUE(doc->Save());
  const std::vector<std::string> applies = Applies(provider);
  ASSERT_EQ(applies.size(), 1u);
  // SAVEMODE=1 marks a plain save; the saves made by flow methods further down show SAVEMODE=2.
  // OwnerData=1 is also expected later, where only a child has changes.
  EXPECT_THAT(applies[0], HasSubstr("SAVEMODE=1 OwnerData=1"));
  EXPECT_THAT(applies[0], HasSubstr("ONDATE=" + std::to_string(Date2Int(46000))));
  const std::string id = DataValue("select ID from FX_DOCS where NAME = 'tree'");
  ASSERT_GT(StrToIntDef(id, 0), 0);
  const std::string lineOID = DataValue("select OID from FX_LINES where ITEM = 'tea'");
  EXPECT_GT(StrToInt64Def(lineOID, 0), 0);
  EXPECT_EQ(DataValue("select DOC_ID from FX_LINES where ITEM = 'tea'"), id);
  EXPECT_EQ(DataValue("select LINE_OID from FX_LINE_NOTES where NOTE = 'green'"), lineOID);
  EXPECT_EQ(DataValue("select S_PARENTID from FX_DOCS where NAME = 'leaf'"), id);
  EXPECT_FALSE(doc->IsNew());
  EXPECT_EQ(doc->DocID(), id);
  // The root lets go of its children once their rows are saved, so the pointer child must not be
  // used from here on.
  EXPECT_TRUE(doc->Children().empty());
  EXPECT_EQ(Session->FindOpenDocument(doc->IndexKey()), doc.get());
}

// The server counts keys up in memory through a save: every new part row
// still gets the next ID and OID, in the order of the rows, and the next
// save goes on from where this one stopped.
TEST_F(DocumentSaveE2E, ASaveOfThousandsOfNewPartRowsHandsOutConsecutiveKeys) {
  // Read before the first save, since the expected IDs are counted from it. An empty table gives
  // 0, so the first new line would get ID 1.
  const int64_t topId = StrToInt64Def(DataValue("select coalesce(max(ID), 0) from FX_LINES"), -1);
  auto save = [this](const std::string& name, int count) {
    auto doc = Doc(*Session);
    doc->AddNew(nullptr);
    doc->SetA("NAME", Variant(name));
    TDataSet* lines = doc->Table("fx_lines");
    for (int i = 0; i < count; ++i) {
      lines->Append();
      lines->FieldByName("ITEM")->SetAsString(name + "#" + std::to_string(i));
      lines->Post();
    }
    // A failed ASSERT in a lambda leaves only the lambda, and the test goes on after the call.
    ASSERT_TRUE(doc->Save());
  };
  // Line i of a document: the ID and OID after those of line 0.
  auto consecutive = [this](const std::string& name, int64_t id, int64_t oid) {
    // Counts the lines whose distance from the given first ID and first OID equals the number in
    // their ITEM. SQL's substr counts from 1, so for 'bulk' the number starts at position 4 + 2 =
    // 6: 'bulk#7' gives 7, and that line must have ID id + 7 and OID oid + 7.
    return DataValue("select count(*) from FX_LINES l join FX_DOCS d on d.ID = l.DOC_ID where d.NAME = '" + name +
                     "' and l.ID - " + std::to_string(id) + " = CAST(substr(l.ITEM, " +
                     std::to_string(name.size() + 2) + ") AS INTEGER) and l.OID - " + std::to_string(oid) +
                     " = CAST(substr(l.ITEM, " + std::to_string(name.size() + 2) + ") AS INTEGER)");
  };
  save("bulk", 3000);
  const int64_t docOid = StrToInt64Def(DataValue("select OID from FX_DOCS where NAME = 'bulk'"), 0);
  ASSERT_GT(docOid, 0);
  EXPECT_EQ(consecutive("bulk", topId + 1, docOid + 1), "3000");
  EXPECT_EQ(DataValue("select VALUE from SS_SEQUENCES where NAME = 'OID'"), std::to_string(docOid + 3000));

  save("next", 2);
  EXPECT_EQ(DataValue("select OID from FX_DOCS where NAME = 'next'"), std::to_string(docOid + 3001));
  EXPECT_EQ(consecutive("next", topId + 3001, docOid + 3002), "2");
  EXPECT_EQ(DataValue("select VALUE from SS_SEQUENCES where NAME = 'OID'"), std::to_string(docOid + 3003));
}

TEST_F(DocumentSaveE2E, RepliesOfTheServerAndTheSaveLog) {
  struct Case {
    const char* What;
    std::string Message, Log;
    std::string Raised;                       // "" saved, "<abort>" silent abort
    std::vector<std::string> WithoutErrors;   // GetSaveLog(Errors false)
    bool HadError;
    std::string SaveLog;
  };
  // An #E line in the log fails the save even with a null message, and the whole log becomes the
  // error text. Without one, the message decides: "Operation aborted" is a silent abort, other
  // text is raised as it stands, and null lets the save through. In the bar case only the part
  // that starts with #W comes back from GetSaveLog, while SaveLog keeps the raw line.
  const Case cases[] = {
      {"error and warning", "<null>", "#Ebad\r\n#Wcareful\r\n", "#Ebad\r\n#Wcareful\r\n", {"#Wcareful"}, true,
       "#Ebad\r\n#Wcareful\r\n"},
      {"a line cut at its bars", "<null>", "x|#Wtext|more", "", {"#Wtext"}, false, "x|#Wtext|more"},
      {"silent abort", "Operation aborted", "element one", "<abort>", {"element one"}, false, "element one"},
      {"another message", "Refused by the server", "<null>", "Refused by the server", {"untouched"}, false, ""},
      {"an empty log", "<null>", "<null>", "", {"untouched"}, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    Reply("701", c.Message, c.Log);
    auto doc = Edited("15");
    std::string raised;
    bool saved = false;
    // EAbort is caught ahead of Exception so that a silent abort is told apart from an error with
    // a message.
    try {
      saved = doc->Save();
    } catch (const EAbort&) {
      raised = "<abort>";
    } catch (const Exception& e) {
      raised = e.Message();
    }
    EXPECT_EQ(raised, c.Raised);
    EXPECT_EQ(saved, c.Raised.empty());
    EXPECT_EQ(doc->SaveLog(), c.SaveLog);
    TStringList list;
    // This entry shows whether GetSaveLog touched the list: an empty log leaves the caller's lines
    // alone, any other replaces them.
    list.Add("untouched");
    const bool had = doc->GetSaveLog(&list, false);
    std::vector<std::string> got;
    for (Integer i = 0; i < list.Count(); ++i) got.push_back(list.Strings(i));
    EXPECT_EQ(got, c.WithoutErrors);
    EXPECT_EQ(had, c.HadError);
    EXPECT_EQ(DataValue("select NAME from FX_DOCS where ID = 15"), c.Raised.empty() ? "changed 15" : "second");
    // Puts the row and the replies back, so that the next case starts from the same name and meets
    // only its own reply.
    Sql("update FX_DOCS set NAME = 'second' where ID = 15; delete from SS_DOC_SAVE_REPLY");
  }
}

TEST_F(DocumentSaveE2E, AConflictAFalseBeforeSaveAndARootWithoutChanges) {
  // fx_base takes no lock on edit: two users may edit the same row.
  AddUserToServer(Server.DatabaseFile(), "petrov", kPassword, {"--super-admin"});
  // Declared before the document that uses it, so that the session is destroyed after that
  // document.
  auto other = LogInToServer(Server.Port(), "petrov", kPassword);
  // Both documents read row 16 before either saves. When the second save arrives, the row no
  // longer matches what that document loaded, and this is what the server reports as a conflict.
  auto mine = Edited("16", "fx_base");
  auto theirs = Edited("16", "fx_base", other.get());
  ASSERT_TRUE(theirs->Save());
  EXPECT_EQ(ErrorOf([&] { mine->Save(); }),
            "#E" + LocalizeMessage(RU("Документ был изменен или удален другим пользователем.[L=ss_docchanordel")));
  EXPECT_EQ(DataValue("select NAME from FX_DOCS where ID = 16"), "changed 16");

  // A root without changes of its own still sends its child's.
  auto root = Doc(*Session);
  const std::string provider = root->Data()->ProviderName();
  root->OpenByID("12");
  ASSERT_TRUE(root->Edit(false, false));
  TDocument* child = root->FindOrCreateChild("fx_plain", 46000, root.get());
  child->AddNew(root.get());
  child->SetA("NAME", Variant("only the child"));
  ASSERT_TRUE(root->Save());
  ASSERT_EQ(Applies(provider).size(), 1u);
  EXPECT_THAT(Applies(provider)[0], HasSubstr("OwnerData=1"));
  EXPECT_EQ(DataValue("select S_PARENTID from FX_DOCS where NAME = 'only the child'"), "12");
  EXPECT_TRUE(root->Children().empty());
}

TEST_F(DocumentSaveE2E, ABeforeSaveThatSaysNoSendsNothing) {
  Unit(801,
       "function S_OnBeforeSave: Boolean;\nbegin\n  Mark('before');\n  Result := False;\nend;\n\nbegin\nend.\n");
  auto doc = Edited("15");
  const std::string provider = doc->Data()->ProviderName();
  // A False from S_OnBeforeSave is not an error: Save answers false without raising, and no apply
  // reaches the journal.
  EXPECT_FALSE(doc->Save());
  EXPECT_EQ(Marks, "before;");
  EXPECT_TRUE(Applies(provider).empty());
  EXPECT_EQ(DataValue("select NAME from FX_DOCS where ID = 15"), "second");
}

TEST_F(DocumentSaveE2E, StagesAroundTheSave) {
  const double d = 45992;  // 2025-12-01, the rows' date
  Unit(850, MainMarks("expired"));
  Unit(851, "procedure Entry;\nbegin\n  Mark('entry');\nend;\n\n" + MainMarks("from"));
  Unit(852, MainMarks("never"));
  Unit(853, MainMarks("after"));
  Unit(854, MainMarks("state 1"));
  // The document's date is d and its state is 1. The first stage ended the day before and the
  // third is of kind 3, so neither runs. The second starts on d and the fifth ends on d, and both
  // run because the limits count. Under key 3 the sub-key is the state, so only the row for "1" is
  // used. Both keys run their phase 1 before phase 2 begins, which gives "from;entry;state
  // 1;after;".
  Stage(2, "701", "0", 1, "expired", 1, "850", 1, d - 10, d - 1);
  Stage(2, "701", "0", 2, "from the day", 1, "851", 1, d, d + 10, "  ");
  Stage(2, "701", "0", 3, "other kind", 3, "852", 1, d - 10, d + 10);
  Stage(2, "701", "0", 4, "with entry", 1, "851", 1, d - 10, d + 10, "Entry");
  Stage(2, "701", "0", 5, "after", 1, "853", 2, d - 10, d);
  Stage(3, "701", "1", 1, "in state 1", 1, "854", 1, d - 10, d + 10);
  Stage(3, "701", "2", 1, "in state 2", 1, "852", 1, d - 10, d + 10);

  auto doc = Edited("15");
  ASSERT_EQ(doc->Date(), d);
  ASSERT_TRUE(doc->Save());
  EXPECT_EQ(Marks, "from;entry;state 1;after;");
  TStagesDef* def = doc->Stages()->GetStagesDef(2, "701", "0");
  ASSERT_NE(def, nullptr);
  // The definition holds all five rows of its key, also those that are not due. A stage's script
  // is prepared only when the stage is about to run.
  ASSERT_EQ(def->Stages().size(), 5u);
  EXPECT_FALSE(def->Stages()[0]->Prepared) << "never run, never prepared";
  EXPECT_FALSE(def->Stages()[2]->Prepared) << "kind 3";
  // Kept to compare after the second save: the same pointer means that the script was reused and
  // not built again.
  TJ3Script* prepared = def->Stages()[1]->Script;

  Marks.clear();
  doc->SetA("NAME", Variant("again"));
  ASSERT_TRUE(doc->Save());
  EXPECT_EQ(Marks, "from;entry;state 1;after;");
  EXPECT_EQ(doc->Stages()->Definitions().size(), 2u) << "each key fetched once";
  EXPECT_EQ(def->Stages()[1]->Script, prepared) << "prepared once";
  EXPECT_EQ(doc->Stages()->GetStagesDef(2, "ss_meta", "0"), nullptr) << "a system object has no stages";
  EXPECT_EQ(doc->Stages()->Definitions().size(), 2u);
}

TEST_F(DocumentSaveE2E, StagesThatFailAndTheContextOfEachChild) {
  const double d = 45992;
  // A unit the server does not have: the preparation fails every time.
  Stage(2, "700", "0", 1, "missing", 1, "899", 1, d - 10, d + 10);
  auto base = Edited("16", "fx_base");
  // The failure comes before the apply, so the row keeps its name. The stage stays unprepared with
  // no script, and the next save therefore tries again and meets the same error.
  const std::string first = ErrorOf([&] { base->Save(); });
  EXPECT_THAT(first, HasSubstr("899"));
  TStagesDef* def = base->Stages()->GetStagesDef(2, "700", "0");
  ASSERT_NE(def, nullptr);
  EXPECT_FALSE(def->Stages()[0]->Prepared);
  EXPECT_EQ(def->Stages()[0]->Script, nullptr);
  EXPECT_EQ(ErrorOf([&] { base->Save(); }), first) << "prepared again";
  EXPECT_EQ(DataValue("select NAME from FX_DOCS where ID = 16"), "base");

  // Two children of one class, saved together, each run as itself.
  Sql("delete from SS_STAGES");
  Unit(855, "procedure Main;\nbegin\n  MarkDoc(ContextDoc);\nend;\n\nbegin\nend.\n");
  Stage(2, "702", "0", 1, "context", 1, "855", 1, 0, 100000);
  // A template stage after the apply: templates are not in this program yet.
  Stage(2, "702", "0", 2, "template", 2, "777", 2, 0, 100000);
  auto root = Edited("12");
  // The children are handed to the root, which frees them, so there is no delete here.
  TDocument* a = new TDocument(root.get(), "fx_plain", 46000, root.get(), Session.get());
  TDocument* b = new TDocument(root.get(), "fx_plain", 46000, root.get(), Session.get());
  a->AddNew(root.get());
  a->SetA("NAME", Variant("child a"));
  b->AddNew(root.get());
  b->SetA("NAME", Variant("child b"));
  // Taken before the save, while both children are surely alive.
  const std::vector<std::string> expected = {VarToStr(ObjectToVariant(a)), VarToStr(ObjectToVariant(b))};
  EXPECT_THAT(ErrorOf([&] { root->Save(); }),
              ::testing::EndsWith(RU("\"#1003233\" не найден (макет:777)")))
      << "the template stage looks for its template, and this server has no template class";
  // The phase 1 stage has run once for each child, with that child as ContextDoc and in the order
  // of creation. The template error comes only after the apply, so both new rows are on the server
  // although Save raised.
  EXPECT_EQ(MarkedDocs, expected);
  EXPECT_EQ(DataValue("select count(*) from FX_DOCS where NAME like 'child %' and S_PARENTID = '12'"), "2");
}

TEST_F(DocumentSaveE2E, AFlowMethodSavesOnceInsideATransaction) {
  auto doc = Doc(*Session);
  const std::string provider = doc->Data()->ProviderName();
  doc->OpenByID("12");
  ASSERT_TRUE(doc->Edit(false, false));
  // The third argument limits the method to the current row, where false means every open row. The
  // fourth wraps the run in a transaction.
  doc->RunMethod("fx_approve", Variant::Null(), true, true);
  EXPECT_EQ(DataValue("select S_S from FX_DOCS where ID = 12"), "2");
  EXPECT_EQ(DataValue("select S_FLOWOID from FX_DOCS where ID = 12"), "901");
  const std::vector<std::string> applies = Applies(provider);
  ASSERT_EQ(applies.size(), 1u);
  EXPECT_THAT(applies[0], HasSubstr("SAVEMODE=2"));
  const std::vector<std::string> requests = Requests(provider);
  const auto begin = std::find(requests.begin(), requests.end(), "BeginTrans");
  ASSERT_NE(begin, requests.end());
  // The search starts at BeginTrans and not at the front, so it also proves that the commit came
  // later.
  EXPECT_NE(std::find(begin, requests.end(), "Commit"), requests.end());
  EXPECT_FALSE(doc->InMethod());

  // With this S_CR the denying row of SS_DOC_ACCESS applies to document 15, although the general
  // right to method 901 is still there.
  Sql("update FX_DOCS set S_CR = 'u9' where ID = 15");
  auto refused = Edited("15");
  EXPECT_EQ(ErrorOf([&] { refused->RunMethod("fx_approve", Variant::Null(), true, true); }),
            RU("#EУ Вас недостаточно прав для выполнения метода \"Approve\"."));
  const std::vector<std::string> sent = Requests(refused->Data()->ProviderName());
  EXPECT_EQ(sent.back(), "Rollback");
  EXPECT_EQ(DataValue("select S_S || NAME from FX_DOCS where ID = 15"), "1changed 15")
      << "the pending change is saved before the method, the method's state is not";
}

TEST_F(DocumentSaveE2E, FlowMethodsTheirStatesAndTheirFailures) {
  // Methods of fx_doc: OID, label, from, to, in the class script, procedure, module.
  Sql("insert into DEF_DOC_FLOW(DOC_OID, ORD, OID, LABEL, NAME, S_FROM, S_TO, INTERN, PROC_NAME, PROC_OID, CANRUN)"
      " values('701', 2, 902, 'fx_keep', 'Keep', 1, -999999, 0, null, null, 1),"
      " ('701', 3, 903, 'ss_restore', 'Restore', -999999, 0, 1, 'DoRestore', null, 1),"
      " ('701', 4, 904, 'fx_nope', 'Nope', -999999, 0, 1, 'Nope', null, 1),"
      " ('701', 5, 905, 'fx_nomod', 'No module', -999999, 0, 0, 'Go', null, 1),"
      " ('701', 6, 906, 'fx_mod', 'Module', -999999, 0, 0, 'Go', '860', 1),"
      " ('701', 7, 907, 'fx_boom', 'Boom', -999999, 0, 1, 'Boom', null, 1),"
      " ('701', 8, 908, 'fx_modok', 'Module run', -999999, 0, 0, 'Run', '861', 1);"
      "insert into SS_RIGHTS(ARC, ACTION, ALLOWED) values ('10', 902, 1), ('10', 903, 1), ('10', 904, 1),"
      " ('10', 905, 1), ('10', 906, 1), ('10', 907, 1), ('10', 908, 1);"
      "insert into FX_DOCS(ID, OID, DOC_OID, S_S, S_CR, NAME, NUM, DOC_DATE, S_ACCESSLEVEL)"
      " values (17, 1017, 701, 1, 'u1', 'third', '17', '2025-12-01', 2);"
      "update DEF_DOC set CLIENTSCRIPT = '862' where OID = 701");
  // The script has neither DoRestore nor Nope. ss_restore runs all the same without its procedure,
  // while fx_nope fails for want of one.
  Unit(801,
       "function FixtureLevel: String;\nbegin\n  Result := 'fx_doc';\nend;\n\n"
       "procedure Boom;\nbegin\n  Mark('boom');\n  Fail('boom');\nend;\n\n"
       "procedure S_OnAfterApplyMethod;\nbegin\n  Mark('after method');\nend;\n\nbegin\nend.\n");
  Unit(860, MainMarks("module main"));
  Unit(861, "procedure Run;\nbegin\n  Mark('module ran');\nend;\n\nbegin\nend.\n");
  Unit(862, "function ClientOnly: String;\nbegin\n  Result := 'client';\nend;\n\nbegin\nend.\n");

  auto doc = Doc(*Session);
  const std::string provider = doc->Data()->ProviderName();
  ASSERT_EQ(doc->OpenByID("12,15,17"), 3);
  // The false covers all three open rows in one run. Each ends as state 2 joined to method OID
  // 901, hence "2901", and S_OnAfterApplyMethod runs once for the run, not once per row.
  doc->RunMethod("fx_approve", Variant::Null(), false, false);
  EXPECT_EQ(DataValue("select group_concat(S_S || S_FLOWOID, ',') from (select * from FX_DOCS where ID in (12, 15, 17)"
                      " order by ID)"),
            "2901,2901,2901");
  ASSERT_EQ(Applies(provider).size(), 1u) << "three rows, one save";
  EXPECT_THAT(Applies(provider)[0], HasSubstr("SAVEMODE=2"));
  EXPECT_EQ(Marks, "after method;");

  doc->OpenByID("15");
  // The order of these two methods matters: fx_approve left row 15 in state 2, and fx_keep starts
  // from state 1, so ss_restore has to bring the row back first.
  doc->RunMethod("ss_restore", Variant::Null(), true, false);
  EXPECT_EQ(DataValue("select S_S from FX_DOCS where ID = 15"), "1") << "restored without a procedure";
  doc->RunMethod("fx_keep", Variant::Null(), true, false);
  EXPECT_EQ(DataValue("select S_S || S_FLOWOID from FX_DOCS where ID = 15"), "1902") << "no new state";

  Marks.clear();
  doc->RunMethod("fx_modok", Variant::Null(), true, false);
  // The procedure comes from module 861, but the closing S_OnAfterApplyMethod is still the one in
  // the class's own script.
  EXPECT_EQ(Marks, "module ran;after method;");

  const std::pair<const char*, std::string> missing[] = {
      {"fx_nope", RU("Script документа не содержит реализацию (процедура \"Nope\") метода \"fx_nope\" документа.")},
      {"fx_nomod", RU("Не указано OID модуля (PROC_OID) для метода \"fx_nomod\".")},
      {"fx_mod", RU("Модуль \"860\" не содержит реализацию (процедура \"Go\") метода \"fx_mod\" документа.")},
  };
  // The name is copied into m because a lambda could not capture a structured binding before
  // C++20.
  for (const auto& [method, text] : missing)
    EXPECT_EQ(ErrorOf([&, m = method] { doc->RunMethod(m, Variant::Null(), true, false); }), text) << method;

  Marks.clear();
  EXPECT_THAT(ErrorOf([&] { doc->RunMethod("fx_boom", Variant::Null(), true, true); }), HasSubstr("boom"));
  EXPECT_EQ(Marks, "boom;") << "no S_OnAfterApplyMethod after a failure";
  const std::vector<std::string> sent = Requests(provider);
  ASSERT_GE(sent.size(), 2u);
  // BeginTrans directly before Rollback shows that the failed method sent no request of its own in
  // between.
  EXPECT_EQ(sent[sent.size() - 2], "BeginTrans");
  EXPECT_EQ(sent.back(), "Rollback");
  EXPECT_FALSE(doc->InMethod());

  EXPECT_EQ(VarToStr(doc->CallFunction("FixtureLevel", Variant::Null())), "fx_doc");
  // ClientOnly exists only in unit 862, which CLIENTSCRIPT names, so CallFunction looks there as
  // well as in the class script. It raises when neither has the name.
  EXPECT_EQ(VarToStr(doc->CallFunction("ClientOnly", Variant::Null())), "client");
  EXPECT_EQ(ErrorOf([&] { doc->CallFunction("Nowhere", Variant::Null()); }),
            Format(LocalizeMessage(RU("Метод \"%s\" не описан в Script документа.[L=ss_docmethodnotdef")), {"Nowhere"}));
}

TEST_F(DocumentSaveE2E, AChildsMethodEndsAfterItsRootsSaveAndBeforeItsRootsEvent) {
  Sql("insert into DEF_DOC_FLOW(DOC_OID, ORD, OID, LABEL, NAME, S_FROM, S_TO, INTERN, PROC_NAME, CANRUN)"
      " values('701', 2, 909, 'fx_withchild', 'With a child', -999999, 0, 1, 'WithChild', 1);"
      "insert into SS_RIGHTS(ARC, ACTION, ALLOWED) values ('10', 909, 1)");
  Unit(801,
       "procedure WithChild;\nbegin\n  MakeChild;\nend;\n\n"
       "procedure S_OnAfterApplyMethod;\nbegin\n  MarkDoc(ContextDoc);\nend;\n\nbegin\nend.\n");
  auto root = Doc(*Session);
  root->OpenByID("12");
  std::string child;  // its handle: the document is freed at the end
  // The hook holds references to locals of this test, so it may run only while the test body does,
  // here from within RunMethod below.
  OnMakeChild = [&] {
    auto* made = new TDocument(root.get(), "fx_doc", 46000, root.get(), Session.get());
    child = VarToStr(ObjectToVariant(made));
    made->OpenByID("15");
    // The child's method runs inside the root's, so its rows wait for the root's save and its
    // S_OnAfterApplyMethod is put off until then.
    made->RunMethod("fx_approve", Variant::Null(), true, false);
    EXPECT_TRUE(made->AfterApplyPending()) << "waits for the root";
    EXPECT_TRUE(MarkedDocs.empty());
  };
  root->RunMethod("fx_withchild", Variant::Null(), true, false);
  ASSERT_FALSE(child.empty());
  // The child's event comes first and the root's last, both after the one save that carried their
  // rows.
  EXPECT_EQ(MarkedDocs, (std::vector<std::string>{child, VarToStr(ObjectToVariant(root.get()))}));
  EXPECT_EQ(DataValue("select S_S from FX_DOCS where ID = 15"), "2") << "saved with the root";
  EXPECT_TRUE(root->Children().empty());
}
