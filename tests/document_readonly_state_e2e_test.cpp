// A save that leaves a document in a read-only state ends its edit mode,
// whatever the save: a plain one, the one at the end of a flow method (one
// row, every row, in a transaction), and the save that carries a child's or
// a linked document's rows with its root's. Each path runs over loopback
// against the fixture class fx_doc, whose method fx_approve moves a row to
// the read-only state 2; the document must be out of edit mode, its lock
// given back ("UNLOCK" in the server's journal) and a later change refused,
// so that the approved row on the server stays as it was.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "documents/document.h"
#include "doc_fixture_session.h"
#include "foundation/language_dictionary.h"
#include "platform/object.h"
#include "platform/tests/error_of.h"
#include "session/document_services.h"

namespace {

constexpr char kRows[] =
    "insert into FX_DOCS(ID, OID, DOC_OID, S_S, S_CR, NAME, NUM, KIND, DOC_DATE, CLIENT_ID, S_ACCESSLEVEL) values"
    " (12, 1012, 701, 1, 'u1', 'first', '12', 1, '2025-12-01', 15, 2),"
    " (15, 1015, 701, 1, 'u1', 'second', '15', 2, '2025-12-01', null, 2);"
    "insert into SS_RIGHTS(ARC, ACTION, ALLOWED) values ('10', -1, 1), ('10', -2, 1), ('10', -3, 1), ('10', -4, 1),"
    " ('10', 901, 1), ('10', 909, 1), ('10', 910, 1);"
    // Two methods of the root that leave its own state alone: one makes a
    // child that approves itself, one approves the document behind CLIENT_ID.
    "insert into DEF_DOC_FLOW(DOC_OID, ORD, OID, LABEL, NAME, S_FROM, S_TO, INTERN, PROC_NAME, CANRUN)"
    " values('701', 2, 909, 'fx_withchild', 'With a child', -999999, 0, 1, 'WithChild', 1),"
    " ('701', 3, 910, 'fx_withlinked', 'With a linked one', -999999, 0, 1, 'WithLinked', 1);"
    // CLIENT_ID refers to fx_doc here, so that the linked document has states.
    "update ss_field_labels set DISPLAYLABEL = replace(DISPLAYLABEL, 'fx_plain', '701')"
    " where TABLE_NAME = 'FX_DOCS' and FIELD_NAME = 'CLIENT_ID'";

constexpr char kUnit[] =
    "procedure WithChild;\nbegin\n  MakeChild(ContextDoc);\nend;\n\n"
    "procedure WithLinked;\nvar x: TDocument;\nbegin\n"
    "  x := ContextDoc.GetXDocument('CLIENT_ID');\n  x.RunMethod('fx_approve', Null);\nend;\n\n"
    "procedure S_OnAfterApplyMethod;\nbegin\n  Probe(ContextDoc);\nend;\n\nbegin\nend.\n";

// What the document shows right after the save.
struct TSeen {
  bool Seen = false;
  bool InEdit = true;
  Integer State = 0;  // as the document shows it
  size_t Unlocks = 0;
  std::string Refusal;  // the error of a later change
  std::string SavedAgain;  // a later Save's answer, or its error
};

class DocumentReadOnlyStateE2E : public DocFixtureSession {
 protected:
  void SetUp() override {
    DocFixtureSession::SetUp();
    Sql(kRows);
    IJ3DocumentServices& services = RequireDocumentServices();
    services.AddScriptFunction(Session->GlobalScript(), "procedure MakeChild(Root: Variant)",
                               [this](std::vector<Variant>& a) {
                                 auto* root = HandleToObjectAs<TDocument>(a.at(0).AsInteger());
                                 auto* child = new TDocument(root, "fx_doc", 46000, root, Session.get());
                                 child->OpenByID("15");
                                 EXPECT_TRUE(child->Edit(false, false));
                                 child->RunMethod("fx_approve", Variant::Null(), true, false);
                                 return Variant();
                               });
    // Inside S_OnAfterApplyMethod, the last moment a child of the root is
    // alive after the save that carried its rows.
    services.AddScriptFunction(Session->GlobalScript(), "procedure Probe(D: Variant)",
                               [this](std::vector<Variant>& a) {
                                 auto* doc = HandleToObjectAs<TDocument>(a.at(0).AsInteger());
                                 if (doc->Parent()) Seen = Look(*doc);
                                 return Variant();
                               });
    SessionUnit(801, kUnit);  // compiled where the two procedures above are known
  }

  std::unique_ptr<TDocument> Doc() {
    return std::make_unique<TDocument>(nullptr, "fx_doc", 46000, nullptr, Session.get());
  }

  size_t Unlocks(TDocument& doc) {
    size_t n = 0;
    for (const JournalRow& r : Server.Journal("datarequest", doc.Data()->ProviderName())) n += r.Detail == "UNLOCK";
    return n;
  }
  TSeen Look(TDocument& doc) {
    TSeen s;
    s.Seen = true;
    s.InEdit = doc.InEdit();
    s.State = doc.State();
    s.Unlocks = Unlocks(doc);
    s.Refusal = ErrorOf([&] { doc.SetA("NAME", Variant("changed after approval")); });
    try {
      s.SavedAgain = doc.Save(false) ? "true" : "false";
    } catch (const std::exception& e) {
      s.SavedAgain = e.what();
    }
    return s;
  }

  TSeen Seen;
};

}  // namespace

TEST_F(DocumentReadOnlyStateE2E, EverySaveEndsTheEditOfADocumentInAReadOnlyState) {
  struct TPath {
    const char* Name;
    const char* Open;    // the IDs the root opens in edit mode
    const char* Stored;  // the rows the save leaves in state 2, as the server holds them
    bool OfAChild;       // the document looked at is a child, seen in its S_OnAfterApplyMethod
    std::function<void(TDocument&)> Run;
  };
  const TPath paths[] = {
      {"plain save", "12", "2:n12", false,
       [](TDocument& d) {
         d.SetA("S_S", Variant(int32_t(2)));
         ASSERT_TRUE(d.Save(false));
       }},
      {"save at the end of a method", "12", "2:n12", false,
       [](TDocument& d) { d.RunMethod("fx_approve", Variant::Null(), true, false); }},
      {"... inside a transaction", "12", "2:n12", false,
       [](TDocument& d) { d.RunMethod("fx_approve", Variant::Null(), true, true); }},
      {"... over every row", "12,15", "2:n12,2:n15", false,
       [](TDocument& d) { d.RunMethod("fx_approve", Variant::Null(), false, false); }},
      {"a child's, saved with its root", "12", "2:n15", true,
       [](TDocument& d) { d.RunMethod("fx_withchild", Variant::Null(), true, false); }},
      {"a linked document's, saved with its root", "12", "2:n15", true,
       [](TDocument& d) { d.RunMethod("fx_withlinked", Variant::Null(), true, false); }},
  };
  const std::string refused = "#I" + LocalizeMessage(RU("Документ открыт только для просмотра.[L=ss_doconlyview"));
  for (const TPath& p : paths) {
    SCOPED_TRACE(p.Name);
    Sql("update FX_DOCS set S_S = 1, NAME = 'n' || ID, S_FLOWOID = null");
    Seen = TSeen();
    auto doc = Doc();
    doc->OpenByID(p.Open);
    ASSERT_TRUE(doc->Edit(false, false));
    const size_t before = Unlocks(*doc);
    p.Run(*doc);
    if (p.OfAChild) {
      ASSERT_TRUE(Seen.Seen) << "the child's S_OnAfterApplyMethod ran";
      EXPECT_TRUE(doc->InEdit()) << "the root's own state is not read-only";
    } else {
      Seen = Look(*doc);
      Seen.Unlocks -= before;
    }
    EXPECT_FALSE(Seen.InEdit);
    EXPECT_EQ(Seen.State, 2) << "leaving the edit keeps what was saved";
    EXPECT_EQ(Seen.Unlocks, 1u) << "the lock goes back with the edit";
    EXPECT_EQ(Seen.Refusal, refused);
    EXPECT_EQ(Seen.SavedAgain, "false");
    EXPECT_EQ(DataValue("select group_concat(S_S || ':' || NAME, ',') from (select * from FX_DOCS where S_S = 2"
                        " order by ID)"),
              p.Stored);
  }
}
