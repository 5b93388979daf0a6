// Class definitions from GetDOCdef packets, their cache, and the rights
// checks of a class, over a fake server.
#include "session/doc_def.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "doc_def_packets.h"
#include "platform/string_list.h"
#include "session/session_caches.h"
#include "session/session_unit.h"
#include "session_fixture.h"

namespace {

using ::testing::ElementsAre;

// A two-level class: "ls_invoice" (OID 1000200) over "ls_base" (1000100).
std::vector<TDefLevel> TwoLevels() {
  // Rows run from the nearest class to the farthest, so near goes first and far last. LABEL, OID,
  // ARC, NAME, DATAOBJECT, EDITFORM and LIVESCRIPT stand in both levels, which lets the tests tell
  // which value wins.
  TDefLevel near, far;
  near.Values = {{"LABEL", Variant("ls_invoice")}, {"OID", Variant(1000200)},
                 {"VERSION", Variant("4")},       {"ARC", Variant("ARC_INV")},
                 {"NAME", Variant(RU("Счета"))},   {"LOCKONEDIT", Variant(1)},
                 {"DATAOBJECT", Variant("INVOICE")}, {"LIVESCRIPT", Variant("1000201")},
                 {"EDITFORM", Variant("frm_near")}};
  // OVER_OID in place of OID makes this row a change to the inherited state 1 and not a new state.
  // It brings a name alone; colour, read-only flag and default ARC have to come from far.
  near.States = {{{"OVER_OID", Variant("1")}, {"NAME", Variant(RU("Черновик"))}}};
  // DOC_OID ties the method to the level that declares it, and GetMethodARC later turns that into
  // ARC_INV. There is no NAME, which is why the error texts below quote an empty method name.
  near.Methods = {{{"OID", Variant(7)}, {"LABEL", Variant("m_post")}, {"S_FROM", Variant(1)},
                   {"S_TO", Variant(2)}, {"DOC_OID", Variant("1000200")},
                   {"SHCUT", Variant("Ctrl+F9")}}};
  near.Environment = {{{"OID", Variant(1)}, {"LABEL", Variant("e1")}, {"RELTYPE", Variant(2)}},
                      {{"OID", Variant(2)}, {"LABEL", Variant("gone")}, {"DISABLED", Variant(1)},
                       {"RELTYPE", Variant(40)}}};
  far.Values = {{"LABEL", Variant("ls_base")},  {"OID", Variant(1000100)},
                {"ARC", Variant("ARC_BASE")},   {"NAME", Variant("Base")},
                {"DATAOBJECT", Variant("BASE")}, {"EDITFORM", Variant("frm_far")},
                {"LIVESCRIPT", Variant("1000101")}};
  far.States = {{{"OID", Variant(1)}, {"NAME", Variant(RU("Создан"))},
                 {"STATECOLOR", Variant("$00FF00")}, {"READONLY", Variant(1)},
                 {"DEFAULTARC", Variant("S1")}},
                {{"OID", Variant(2)}, {"NAME", Variant(RU("Проведен"))}}};
  // m_any is open to every state, while m_zero leaves out its OID and so counts as OID 0.
  far.Methods = {{{"OID", Variant(5)}, {"LABEL", Variant("m_any")}, {"S_FROM", Variant(kAnyState)},
                  {"DOC_OID", Variant("1000100")}},
                 {{"LABEL", Variant("m_zero")}, {"S_FROM", Variant(2)}}};
  return {near, far};
}

// The server handlers capture this and read the fields at the time of a request. A test can
// therefore change rights or levels after the constructor has connected, but a definition already
// cached keeps its old content until ClearCaches.
struct DocDefs : SessionFixture {
  Integer rights = 0;
  bool auditor = false;
  std::vector<TDefLevel> levels = TwoLevels();
  DocDefs() {
    StartSessionUnit();
    Server().OnInfo("SPFULLINFO", [](const std::vector<Variant>&) {
      return Variant("0|0|U1|User One|SQLite|APP|admin");
    });
    Server().OnInfo("ACCOUNTADMOPTIONS", [this](const std::vector<Variant>&) { return Variant(rights); });
    Server().On("GetDOCdef", [this](std::vector<Variant>&) { return DocDefPacket(levels); });
    Connect();
  }
  size_t Count(const std::string& name) { return Server().CallsOf(name).size(); }
};

TEST_F(DocDefs, NearerLevelsWinAndTheFarthestIsLevelOne) {
  auto def = session->GetDocDef("ls_invoice");
  EXPECT_EQ(def->DocLabel, "ls_invoice");
  EXPECT_EQ(def->DocOID, "1000200");
  EXPECT_EQ(def->DocsARC, "ARC_INV");
  EXPECT_EQ(def->DataObject, "INVOICE") << "both levels have it: the first row wins";
  ASSERT_EQ(def->LevelCount(), 2);
  EXPECT_EQ(def->Levels(0)->Level, 1);
  EXPECT_EQ(def->Levels(0)->OID, 1000100) << "the last row is read first";
  TStringList scripts;
  // The list follows level order, farthest first, with "#" put before each OID: 1000101 of ls_base
  // comes ahead of 1000201 of ls_invoice.
  def->GetLiveScriptOIDs(&scripts);
  EXPECT_EQ(scripts.Text(), "#1000101\r\n#1000201\r\n");

  levels[0].Values.erase("DATAOBJECT");
  // Without this the next lookup would find the cached definition, which still says INVOICE, and
  // the changed packet would not be requested.
  session->ClearCaches();
  EXPECT_EQ(session->GetDocDef("ls_invoice")->DataObject, "BASE") << "only the second row has it";
}

TEST_F(DocDefs, StatesOverridesStandardStatesAndMethodsForEveryState) {
  auto def = session->GetDocDef("ls_invoice");
  // State 1 is merged from two rows: the name comes from the OVER_OID row of near, the rest from
  // the OID 1 row of far.
  TDocStateDef* one = def->GetStateDef(1);
  EXPECT_EQ(one->Name, RU("Черновик"));
  EXPECT_EQ(one->StateColor, 0x00FF00) << "Null columns keep the inherited values";
  EXPECT_TRUE(one->ReadOnly);
  EXPECT_EQ(one->DefaultARC, "S1");
  // Standard states come after the loaded ones: 1 is the server's, 0 and -1 are added.
  EXPECT_EQ(def->StateCount(), 5);
  // State 0 is in neither level, so its form is the class's own EDITFORM, where frm_near wins over
  // frm_far.
  EXPECT_EQ(def->GetStateDef(0)->EditForm, "frm_near");
  EXPECT_TRUE(def->GetStateDef(-1)->ReadOnly);
  for (Integer s : {0, 1, 2, -1})
    EXPECT_EQ(def->GetMethodDef("m_any", s)->OID, 5) << "state " << s;
  // After "#" the key is an OID, otherwise a label. The state must fit as well: m_post starts from
  // state 1, the one asked for here.
  EXPECT_EQ(def->GetMethodDef("#7", 1)->Label, "m_post");
  EXPECT_EQ(def->GetMethodDef("#", 2)->Label, "m_zero") << "\"#\" alone is OID 0";
  // The hexadecimal spellings are refused along with trailing letters: the OID has to be plain
  // decimal. key + 1 skips the "#", as the error quotes just the number part.
  for (const char* key : {"#x7", "#$7", "#0x7", "#7a"})
    EXPECT_EQ(ErrorOf([&] { def->GetMethodDef(key, 1); }), "'" + std::string(key + 1) + "' is not a valid integer value")
        << key;
  // Ctrl is 0x4000 and F9 is 0x78, together 0x4078.
  EXPECT_EQ(def->GetMethodDef("#7", 1)->ShortCut, 0x4078);
  // The method exists, but it starts from state 1, so in state 2 the lookup fails. The text gives
  // the state by its name.
  EXPECT_EQ(ErrorOf([&] { def->GetMethodDef("m_post", 2); }),
            RU("Счета:Метод \"m_post\" для документа в состоянии \"Проведен\" не определен."));
  EXPECT_EQ(ErrorOf([&] { def->GetMethodDef("#x", 2); }), "'x' is not a valid integer value");
  EXPECT_EQ(ErrorOf([&] { def->GetStateDef(9); }),
            RU("Состояние с номером \"9\" не описано для класса документов \"Счета\"."));
  ASSERT_EQ(def->EnvironmentCount(), 1) << "the disabled entry is dropped";
  EXPECT_EQ(def->Environment(0)->SortOrd, 100) << "RELTYPE 2 without SORTORD";
  EXPECT_EQ(def->Environment(0)->InState, kAnyState);
  EXPECT_EQ(def->Environment(0)->TimePeriod, -1);
}

TEST_F(DocDefs, AdministratorsWithMask1024CanRestoreDeletedDocuments) {
  rights = 1024;
  auto def = session->GetDocDef("ls_invoice");
  // No row of the packet holds this method; the definition adds it for the deleted state -1, with
  // a negative OID that cannot meet the positive ones used by the loaded methods.
  TDocMethodDef* restore = def->GetMethodDef("ss_restore", -1);
  EXPECT_EQ(restore->OID, -3);
  EXPECT_EQ(restore->ProcName, "S_OnRestore");
  EXPECT_TRUE(restore->Intern);
}

TEST_F(DocDefs, ASystemClassMapsVersionStatesToStateOne) {
  // Built directly, so neither the session's lookup nor its cache takes part.
  TDocDef def(nullptr, session.get());
  levels[0].Values["LABEL"] = Variant("ss_custom");
  def.LoadFromServer("ss_custom");
  // An ordinary class refuses state 9, as tested above. Here it leads to state 1, while 11 lies
  // outside the mapped states and still fails.
  EXPECT_EQ(def.GetStateDef(9)->OID, 1);
  EXPECT_EQ(ErrorOf([&] { def.GetStateDef(11); }).substr(0, 9), RU("Состояние"));
}

TEST_F(DocDefs, APacketWithoutARequiredColumnOrAnUnknownOverrideIsRefused) {
  // The row goes into the far level, which is read first, so there is no state 77 for it to
  // override.
  levels[1].States.push_back({{"OVER_OID", Variant("77")}});
  EXPECT_EQ(ErrorOf([&] { session->GetDocDef("ls_invoice"); }),
            RU("Состояние с номером \"77\" не описано для класса документов \"Счета\"."));
  EXPECT_TRUE(session->Caches().DocDefs.empty()) << "nothing cached";
  // Setting the handler again replaces the fixture's one. This packet has a LABEL column but no
  // OID column.
  Server().On("GetDOCdef", [](std::vector<Variant>&) {
    TClientDataSet ds(nullptr);
    ds.FieldDefs()->Add("LABEL", ftString, 10);
    ds.CreateDataSet();
    ds.AppendRecord({Variant("x")});
    return ds.Data();
  });
  EXPECT_EQ(ErrorOf([&] { session->GetDocDef("x"); }), "Field 'OID' not found");
}

TEST_F(DocDefs, TheCacheFindsByOIDOrLabelAndKeepsFortyNine) {
  auto def = session->GetDocDef("ls_invoice");
  EXPECT_EQ(session->GetDocDef("#1000200"), def);
  EXPECT_EQ(Count("GetDOCdef"), 1u);
  // A weak pointer watches the object without keeping it alive, so the end of the test can show
  // that the cache has let go of it.
  std::weak_ptr<TDocDef> first = def;
  // Label and OID both change on every pass, since the cache finds by either one. With ls_invoice
  // that makes 50 definitions for 49 places, and the oldest is dropped.
  for (int i = 0; i < 49; ++i) {
    levels[0].Values["LABEL"] = Variant("c" + std::to_string(i));
    levels[0].Values["OID"] = Variant(2000 + i);
    session->GetDocDef("c" + std::to_string(i));
  }
  EXPECT_EQ(session->Caches().DocDefs.size(), 49u);
  EXPECT_EQ(def->DocLabel, "ls_invoice") << "evicted, but alive while held";
  def.reset();
  EXPECT_TRUE(first.expired());
}

// ---- Rights

struct DocRights : DocDefs {
  // One entry per CHECKACCESS3 request, its four arguments as text: the ARC code comes first, the
  // right or method second and the document last.
  std::vector<std::vector<std::string>> asked;
  Variant access3 = Variant("1");
  DocRights() {
    Server().OnInfo("CHECKACCESS3", [this](const std::vector<Variant>& a) {
      std::vector<std::string> args;
      for (int32_t i = 0; i < 4; ++i) args.push_back(VarToStr(VarArrayGet(a[1], {i})));
      asked.push_back(args);
      return access3;
    });
    // The session's own check refuses by default, so a granted right in these tests comes from
    // CHECKACCESS3 unless a test sets this handler again.
    Server().On("CheckRight", [](std::vector<Variant>&) { return Variant(false); });
    Server().On("Login", [this](std::vector<Variant>&) {
      return VarArrayOf({Variant(1), Variant(0), Variant(0), Variant(0), Variant(auditor ? 1 : 0)});
    });
  }
};

TEST_F(DocRights, EmbeddedRightsAnswerWithoutTheServerAndAShortTextRefuses) {
  struct Case {
    const char* Rights;
    bool Auditor;
    bool Create, View, Edit, Delete;
  };
  // The first character answers for viewing and the second for editing, unlike the argument of
  // HasRight, where 0 is create, 1 view, 2 edit and 3 delete. "01" thus grants editing, and its
  // missing characters refuse create and delete. An auditor may view even where the first
  // character is 0, but gains nothing else.
  const Case cases[] = {{"1000", false, false, true, false, false},
                        {"0000", true, false, true, false, false},
                        {"0111", false, true, false, true, true},
                        {"10", false, false, true, false, false},
                        {"01", true, false, true, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Rights);
    auditor = c.Auditor;
    // The auditor flag arrives in the Login answer, so a new value needs a new login.
    session->Disconnect();
    LogIn();
    TDocDef def(nullptr, session.get());
    def.SetDocLabelOID("x");
    def.EmbeddedRights = c.Rights;
    // Drops the calls made by logging in, so that the check for no calls covers the four HasRight
    // questions alone.
    Server().Calls.clear();
    EXPECT_EQ(def.HasRight(0, "D1"), c.Create);
    EXPECT_EQ(def.HasRight(1, "D1"), c.View);
    EXPECT_EQ(def.HasRight(2, "D1"), c.Edit);
    EXPECT_EQ(def.HasRight(3, "D1"), c.Delete);
    EXPECT_TRUE(Server().Calls.empty());
  }
}

TEST_F(DocRights, TheServerIsAskedOncePerDocumentAndAnEmptyCodeTravelsAsZero) {
  auto def = session->GetDocDef("ls_invoice");
  def->DocsARC = "";
  EXPECT_TRUE(def->HasRight(2, "D1"));
  EXPECT_TRUE(def->HasRight(2, "D1"));
  // Two questions left one request. Right 2 travels as "-2", and the empty ARC code as "0".
  EXPECT_THAT(asked, ElementsAre(ElementsAre("0", "-2", "0", "D1")));
  def->CheckRight(2, "D1");

  // The new answer reaches just the questions not asked before. Editing D1 already has a kept yes,
  // which is why the refusal to edit is tried on D2.
  access3 = Variant("0");
  EXPECT_EQ(ErrorOf([&] { def->CheckRight(3, "D1"); }),
            RU("#EУ Вас нет прав для удаления документов \"Счета\"."));
  EXPECT_EQ(ErrorOf([&] { def->CheckRight(0, "D1"); }),
            RU("#EУ Вас нет прав для создания новых документов \"Счета\"."));
  EXPECT_EQ(ErrorOf([&] { def->CheckRight(1, "D1"); }),
            RU("#EУ Вас нет прав для просмотра документов \"Счета\"."));
  EXPECT_EQ(ErrorOf([&] { def->CheckRight(2, "D2"); }),
            RU("#EУ Вас нет прав для редактирования документов \"Счета\"."));
}

TEST_F(DocRights, ANullAnswerFallsBackToTheSessionsRightAndIsKeptPerDocument) {
  // Null means that the server leaves the matter open, and then the session's CheckRight decides.
  access3 = Variant::Null();
  Server().On("CheckRight", [](std::vector<Variant>&) { return Variant(int32_t(1)); });
  auto def = session->GetDocDef("ls_invoice");
  EXPECT_TRUE(def->CheckDocAccess("ARC9", "-1", "D1", false));
  EXPECT_TRUE(def->CheckDocAccess("ARC9", "-1", "D1", false));
  EXPECT_TRUE(def->CheckDocAccess("ARC9", "-1", "D2", false));
  EXPECT_EQ(asked.size(), 2u) << "once per document";
  EXPECT_EQ(Count("CheckRight"), 1u) << "the session's entry serves both documents";
  EXPECT_TRUE(def->CheckDocAccess("ARC9", "-1", "", false)) << "no document: the session's check";
  EXPECT_EQ(asked.size(), 2u);
}

TEST_F(DocRights, MethodsCheckTheStateThenTheRightOfTheirLevel) {
  auto def = session->GetDocDef("ls_invoice");
  TDocMethodDef* post = def->GetMethodDef("m_post", 1);
  // The ARC code is that of the level named by DOC_OID: 1000200 gives ARC_INV, 1000100 gives
  // ARC_BASE.
  EXPECT_EQ(def->GetMethodARC(*post), "ARC_INV");
  EXPECT_EQ(def->GetMethodARC(*def->GetMethodDef("m_any", 1)), "ARC_BASE");
  // The state is checked before the right: access is still granted here, yet state 2 is refused
  // for a method that starts from 1.
  EXPECT_EQ(ErrorOf([&] { def->CheckMethodRun(*post, 2, "", false, "D1"); }),
            RU("Метод \"\" нельзя вызвать для документа в состоянии \"Проведен\" (2)."));
  def->CheckMethodRun(*def->GetMethodDef("m_any", 2), 2, "", true, "D1");
  // With an empty code the method's own ARC_INV is sent, as the recorded request shows.
  def->CheckMethodRun(*post, 1, "", false, "D1");
  EXPECT_THAT(asked.back(), ElementsAre("ARC_INV", "7", "1", "D1"));
  access3 = Variant("0");
  EXPECT_EQ(ErrorOf([&] { def->CheckMethodRun(*post, 1, "OTHER", false, "D1"); }),
            RU("#EУ Вас недостаточно прав для выполнения метода \"\"."));
  // Without a document the question goes to CheckRight, which the fixture answers with false.
  EXPECT_EQ(ErrorOf([&] { def->CheckMethodRun(*post, 1, "OTHER", false, ""); }),
            RU("#EУ Вас недостаточно прав для выполнения метода \"\".")) << "CheckRight said no";
}

TEST(TextToShortCut, NamesModifiersAndKeys) {
  EXPECT_EQ(TextToShortCut("Ctrl+F9"), 0x4078);
  EXPECT_EQ(TextToShortCut("F5"), 0x74);
  // Modifiers add up: 0x2000 for Shift, 0x4000 for Ctrl and 0x41 for A give 0x6041.
  EXPECT_EQ(TextToShortCut("Shift+Ctrl+A"), 0x6041);
  EXPECT_EQ(TextToShortCut("Alt+Del"), 0x802E);
  // A modifier without a key, a function key past F24 and an empty text all give 0, meaning no
  // shortcut.
  EXPECT_EQ(TextToShortCut("Ctrl+"), 0);
  EXPECT_EQ(TextToShortCut("F25"), 0);
  EXPECT_EQ(TextToShortCut(""), 0);
}

}  // namespace
