// The session's caches, class definitions, rights, jobs and mail against a
// real zarvo-appserver over loopback, with the server's tables filled by SQL
// and the answers checked in its data file and journal.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "packet_engine/blob_codec.h"
#include "platform/date_time.h"
#include "session/mail.h"
#include "platform/tests/error_of.h"
#include "platform/text.h"
#include "platform/variant_array.h"
#include "server_process.h"
#include "server_users.h"
#include "session/doc_def.h"
#include "session/document_services.h"
#include "session/session.h"
#include "session/session_unit.h"

namespace {

constexpr char kPassword[] = "s3rvices-Pa55";

// A class "ls_invoice" (1000200) over "ls_base" (1000100).
const char kClasses[] =
    "insert into DEF_DOC(OID, PARENTOID, LABEL, VERSION, ARC, NAME, LOCKONEDIT, DATAOBJECT, EDITFORM,"
    " LIVESCRIPT) values(1000200, 1000100, 'ls_invoice', '4', 'ARC_INV', 'Invoices', 1, 'INVOICE',"
    " 'frm_near', '1000201')\r\nGO\r\n"
    "insert into DEF_DOC(OID, LABEL, ARC, NAME, DATAOBJECT, EDITFORM, LIVESCRIPT) values(1000100,"
    " 'ls_base', 'ARC_BASE', 'Base', 'BASE', 'frm_far', '1000101')\r\nGO\r\n"
    "insert into DEF_DOC(OID, LABEL, ARC, NAME, DATAOBJECT) values(500, 'ss_custom', '', 'Custom', 'X')\r\nGO\r\n"
    "insert into DEF_DOC_STATE(DOC_OID, ORD, OID, NAME, STATECOLOR, READONLY, DEFAULTARC)"
    " values(1000100, 1, 1, 'Created', '$00FF00', 1, 'S1'), (1000100, 2, 2, 'Posted', null, null, null)\r\nGO\r\n"
    "insert into DEF_DOC_STATE(DOC_OID, ORD, OVER_OID, NAME) values(1000200, 1, '1', 'Draft')\r\nGO\r\n"
    "insert into DEF_DOC_FLOW(DOC_OID, ORD, OID, LABEL, S_FROM, S_TO, SHCUT) values"
    " ('1000200', 1, 7, 'm_post', 1, 2, 'Ctrl+F9'), ('1000100', 1, 5, 'm_any', -999999, 0, null),"
    " ('1000100', 2, 0, 'm_zero', 2, 2, null)\r\nGO\r\n"
    "insert into DEF_DOC_ENV(DOC_OID, ORD, OID, LABEL, RELTYPE, DISABLED) values"
    " (1000200, 1, 1, 'e1', 2, 0), (1000200, 2, 2, 'gone', 3, 1)\r\n";

class SessionServicesE2E : public ::testing::Test {
 protected:
  // The order matters: both users must be in the database file before the login, and the service
  // tables must exist before a test inserts into them.
  void SetUp() override {
    StartSessionUnit();
    AddUserToServer(Server.DatabaseFile(), "admin", kPassword,
                    {"--super-admin", "--full-name", "Anna Admin", "--user-id", "U1"});
    AddUserToServer(Server.DatabaseFile(), "aud", kPassword, {"--auditor", "--user-id", "U2", "--full-name", "Otto"});
    Session = LogIn("admin");
    Session->GetInfo("MESSAGESDISABLED");  // the service tables exist from here on
  }

  // Each call opens a further session with caches of its own. All users are created with
  // kPassword, so the name alone selects the account.
  std::unique_ptr<TJ3Session> LogIn(const std::string& user, const std::string& app = "DEMO") {
    return LogInToServer(Server.Port(), user, kPassword, app);
  }
  // Scripts of several statements put GO on a line of its own between them, as the seeds do.
  void Sql(const std::string& script) { Session->ExecSQLScript(script); }
  // The count runs from the server's start, so it includes what the login and the seeding caused.
  // Tests therefore take a baseline first, unless the method cannot have been called before.
  size_t Invokes(const std::string& method) { return Server.Journal("invoke", method).size(); }
  size_t InfoCalls() { return Invokes("GetInfo"); }

  // Members are destroyed in reverse order, so with Server declared first the session goes away
  // while its server still exists.
  ServerProcess Server;
  std::unique_ptr<TJ3Session> Session;
};

TEST_F(SessionServicesE2E, ATwoLevelClassReadsAsTheClientExpects) {
  Sql(kClasses);
  auto def = Session->GetDocDef("ls_invoice");
  EXPECT_EQ(def->DataObject, "INVOICE") << "the nearer level's entity wins";
  ASSERT_EQ(def->LevelCount(), 2);
  EXPECT_EQ(def->Levels(0)->OID, 1000100) << "the last row is level 1";
  EXPECT_EQ(def->Levels(0)->Level, 1);
  // State 1 is merged from two rows: the nearer one overrides OID 1 and gives only the name Draft,
  // while the colour $00FF00 and the read-only flag come from the base row named Created.
  TDocStateDef* one = def->GetStateDef(1);
  EXPECT_EQ(one->Name, "Draft");
  EXPECT_EQ(one->StateColor, 0x00FF00);
  EXPECT_TRUE(one->ReadOnly);
  // The flow row of m_any starts from -999999, which matches whatever state is asked for, even -1.
  for (Integer s : {0, 1, 2, -1}) EXPECT_EQ(def->GetMethodDef("m_any", s)->OID, 5) << s;
  // The row m_zero has OID 0 and leads from state 2 back to 2; asking for "#" in state 2 must find
  // it, not m_any, which also fits that state.
  EXPECT_EQ(def->GetMethodDef("#", 2)->Label, "m_zero");
  // Ctrl+F9 becomes the Ctrl flag 0x4000 plus the key code of F9, 0x78, which makes 0x4078.
  EXPECT_EQ(def->GetMethodDef("m_post", 1)->ShortCut, 0x4078);
  EXPECT_EQ(def->GetMethodDef("ss_restore", -1)->OID, -3) << "a super administrator has mask 1024";
  EXPECT_EQ(ErrorOf([&] { def->GetStateDef(9); }),
            RU("Состояние с номером \"9\" не описано для класса документов \"Invoices\"."));
  // Two rows were stored, but the one labelled gone has DISABLED set and must not be read.
  ASSERT_EQ(def->EnvironmentCount(), 1);
  EXPECT_EQ(def->Environment(0)->SortOrd, 100);
  // The pointers are compared, so the name and the "#OID" form must lead to one cached object, and
  // the journal must show a single request for both.
  EXPECT_EQ(Session->GetDocDef("#1000200"), def) << "cached";
  EXPECT_EQ(Invokes("GetDOCdef"), 1u);

  TDocDef custom(nullptr, Session.get());
  custom.LoadFromServer("#500");
  // An undescribed state is an error for ls_invoice above, but a class whose label starts with ss_
  // answers with state 1 instead.
  EXPECT_EQ(custom.GetStateDef(9)->OID, 1) << "a system class";
  EXPECT_EQ(ErrorOf([&] { Session->GetDocDef("ls_none"); }), RU("Класс документов \"ls_none\" не найден"));
}

TEST_F(SessionServicesE2E, RightsFromTheServerAndFromTheClass) {
  Sql(kClasses);
  // The document row holds '-2' for D1, the negated number of right 2. D9 has no such row, so its
  // checks fall through to SS_RIGHTS, where only -1 is granted.
  Sql("insert into SS_EMBEDDED_ACCESS values('ls_base', '1000')\r\nGO\r\n"
      "insert into SS_DOC_ACCESS values('0', '-2', 'D1', 1)\r\nGO\r\n"
      "insert into SS_RIGHTS values('0', -1, 1)");
  auto def = Session->GetDocDef("ls_invoice");
  // With the class's own ARC emptied, the checks are made under '0', the value the seeded rows
  // carry.
  def->DocsARC = "";
  // Taken after GetDocDef, so that requests made while loading the class do not count.
  const size_t before = InfoCalls();
  EXPECT_TRUE(def->HasRight(2, "D1"));
  EXPECT_TRUE(def->HasRight(2, "D1"));
  EXPECT_EQ(InfoCalls(), before + 1) << "one CHECKACCESS3 for two checks";
  EXPECT_TRUE(def->HasRight(1, "D9")) << "Null: the session's CheckRight of '0' and -1";
  EXPECT_FALSE(def->HasRight(3, "D9"));
  EXPECT_EQ(ErrorOf([&] { def->CheckRight(3, "D9"); }),
            RU("#EУ Вас нет прав для удаления документов \"Invoices\"."));

  // The text holds one digit per right, counted from 1: in "1000" right 1 is granted and right 2
  // refused, and right 0 has no digit and is refused too.
  def->EmbeddedRights = VarToStr(Session->GetInfo("EMBEDDEDCLASSACCESS", Variant("ls_base")));
  EXPECT_EQ(def->EmbeddedRights, "1000");
  // The whole journal is counted here, not only GetInfo, so a request of any other kind would show
  // as well.
  const size_t calls = Server.Journal().size();
  EXPECT_TRUE(def->HasRight(1, "D5"));
  EXPECT_FALSE(def->HasRight(2, "D5"));
  EXPECT_FALSE(def->HasRight(0, "D5"));
  EXPECT_EQ(Server.Journal().size(), calls) << "embedded rights ask nothing";

  auto auditor = LogIn("aud");
  TDocDef audited(nullptr, auditor.get());
  // Every digit refuses, so the granted right 1 can only come from the auditor's account; right 2
  // stays refused even so.
  audited.EmbeddedRights = "0000";
  EXPECT_TRUE(audited.HasRight(1));
  EXPECT_FALSE(audited.HasRight(2));
}

TEST_F(SessionServicesE2E, VariablesUnitsModulesAndUserNames) {
  const TDateTime day = EncodeDate(2026, 5, 1);
  // The value holds from 21 April to 11 May, so a read for 21 May returns the default. The second
  // write covers 12 to 31 May and adds a row beside the first, hence the count of 2.
  Session->WriteVar("V_RATE", Variant(int32_t(12)), day - 10, day + 10);
  EXPECT_EQ(Session->ReadVar("V_RATE", Variant("none"), day).AsInteger(), 12);
  EXPECT_EQ(VarToStr(Session->ReadVar("V_RATE", Variant("none"), day + 20)), "none");
  Session->WriteVar2("V_RATE", Variant(int32_t(13)), day + 11, day + 30);
  EXPECT_EQ(Session->ReadVar("V_RATE", Variant("none"), day + 20).AsInteger(), 13);
  EXPECT_EQ(Server.DataValue("select count(*) from SS_VARS"), "2");

  Sql("insert into DEF_UNITS values(1000123, 'ut_tools', '<unit/>', '3')\r\nGO\r\n"
      "insert into SS_MODULE_VERSIONS values('#7', 12, '1.12', null)");
  // The first call asks by name and the second by "#OID", yet one GetUnitSource request must serve
  // both.
  EXPECT_EQ(Session->GetUnitDef("ut_tools")->OID, "1000123");
  EXPECT_EQ(Session->GetUnitText("#1000123"), "<unit/>");
  EXPECT_EQ(Invokes("GetUnitSource"), 1u);
  EXPECT_EQ(Session->ModuleVerStr("#7", false), "1.12");
  Sql("insert into SS_SWITCHES values('NO_MODULE_VER2', '1')");
  // The version of #7 has been read already, so the caches are emptied to make the next calls ask
  // the server again under the new switch. The old command yields only the number, so the text
  // becomes "12" instead of "1.12".
  Session->ClearCaches();
  EXPECT_EQ(Session->ModuleVer("#7", true), 12) << "the old command serves";
  EXPECT_EQ(Session->ModuleVerStr("#7", false), "12");

  EXPECT_EQ(Session->GetUserNameById("U2"), "Otto");
  EXPECT_EQ(Session->GetUserNameById("U1"), "Anna Admin");
  EXPECT_EQ(Session->GetUserNameById("nobody"), "");
}

TEST_F(SessionServicesE2E, AResourceByPathOrOID) {
  // Two resources are named page.txt: one at Reports\O'Brien and one at the root. A lookup that
  // ignored the folders could return the wrong one.
  Sql("insert into DEF_RESOURCE(OID, PARENTOID, NAME, DATA) values(1, null, 'Reports', null),"
      " (2, 1, 'O''Brien', null), (3, 2, 'page.txt', cast('hello' as blob)),"
      " (4, null, 'page.txt', cast('other' as blob))");
  // The path differs from the stored names in case and contains a quote, which must reach the
  // query as part of the name.
  EXPECT_EQ(Session->GetResourceText("reports\\o'brien\\PAGE.TXT"), u"hello");
  EXPECT_EQ(Session->GetResourceText("#4"), u"other");
  // A missing folder in the middle ends the search with empty text; it must not fall back to the
  // page.txt at the root.
  EXPECT_EQ(Session->GetResourceText("Reports\\x\\page.txt"), u"");
  // The text after "#" counts as a whole, so this is not OID 4. The second argument true turns
  // "not found" from empty text into an error.
  EXPECT_EQ(ErrorOf([&] { Session->GetResourceText("#4 or 1=1", true); }),
            RU("Ресурс не найден (#4 or 1=1)"));
}

// Stage definitions as the document layer would make them: the key and the rows.
struct TestStages : TJ3StagesDefBase {
  using TJ3StagesDefBase::TJ3StagesDefBase;
  Integer TheKind = 0;
  std::string Oid, Sub;
  std::vector<std::string> Rows;
  // Keeps the first and the tenth value of each row, such as "s1/last1", which shows that all ten
  // columns arrived in order. A reply that is not an array leaves Rows empty.
  void Load(Integer Kind, const std::string& ObjectOID, const Variant& Reply, const std::string& SubKey) override {
    TheKind = Kind;
    Oid = ObjectOID;
    Sub = SubKey;
    if (VarIsArray(Reply))
      for (int32_t i = 0; i <= VarArrayHighBound(Reply, 1); ++i)
        Rows.push_back(VarToStr(VarArrayGet(VarArrayGet(Reply, {i}), {0})) + "/" +
                       VarToStr(VarArrayGet(VarArrayGet(Reply, {i}), {9})));
  }
  Integer Kind() const override { return TheKind; }
  std::string ObjectOID() const override { return Oid; }
  std::string SubKey() const override { return Sub; }
  // Copies the key as well as the rows; a field left out here would be missing from any copy made
  // through Assign.
  void Assign(TPersistent* Source) override {
    auto* s = dynamic_cast<TestStages*>(Source);
    if (!s) return TJ3StagesDefBase::Assign(Source);
    TheKind = s->TheKind;
    Oid = s->Oid;
    Sub = s->Sub;
    Rows = s->Rows;
  }
};

struct StagesServices : IJ3DocumentServices {
  TComponent* CreateGlobalScript(TComponent*, TJ3Session*) override { return nullptr; }
  void AddScriptObject(TComponent*, const std::string&, TObject*) override {}
  void AddScriptFunction(TComponent*, const std::string&, TJ3ScriptFunction) override {}
  Variant RunUnitFunctionParams(TJ3Session*, const std::string&, const std::string&, const Variant&) override {
    return Variant();
  }
  // The test's static_cast to TestStages relies on this being the type created.
  TJ3StagesDefBase* CreateStagesDef(TComponent* Owner, TJ3Session*) override { return new TestStages(Owner); }
  std::unique_ptr<IJ3Document> CreateDocument(const std::string&, TDateTime, TJ3Session*) override { return nullptr; }
  std::string GetExceptionStackText(const std::exception&) override { return ""; }
  bool GetDocErrorInfo(const std::exception&, TJ3DocErrorInfo&) override { return false; }
};

TEST_F(SessionServicesE2E, StageDefinitionsAreCachedAndEveryCallerGetsACopy) {
  // Starts without a documents layer (another test of this program may have
  // registered the real one) and gives back whatever was registered.
  struct KeepServices {
    // The member initializer runs before the constructor's body, so the registered layer is saved
    // before it is cleared. The destructor puts it back even when the test leaves early.
    std::shared_ptr<IJ3DocumentServices> Kept = SharedDocumentServices();
    KeepServices() { RegisterDocumentServices(nullptr); }
    ~KeepServices() { RegisterDocumentServices(Kept); }
  } keep;
  EXPECT_EQ(ErrorOf([&] { Session->GetStagesDef(nullptr, 1, "1000200", ""); }),
            RU("Документы недоступны: в этой сборке не зарегистрирован слой документов."));
  RegisterDocumentServices(std::make_shared<StagesServices>());
  // The rows are stored in the order 2, 1 and must come back as s1, s2. The third belongs to kind
  // 2 and must not appear in the answer for kind 1.
  Sql("insert into SS_STAGES values(1, '1000200', 'ON_SAVE', 2, 's2', 1, 2, 3, 4, 5, 6, 7, 8, 'last2'),"
      " (1, '1000200', 'ON_SAVE', 1, 's1', 1, 2, 3, 4, 5, 6, 7, 8, 'last1'),"
      " (2, '1000200', 'ON_SAVE', 1, 'other', 1, 2, 3, 4, 5, 6, 7, 8, 9)");
  TComponent owner(nullptr);
  auto* first = static_cast<TestStages*>(Session->GetStagesDef(&owner, 1, "1000200", "ON_SAVE"));
  auto* second = static_cast<TestStages*>(Session->GetStagesDef(&owner, 1, "1000200", "ON_SAVE"));
  // Separate objects from a single IStages request: the cache answers the second call, but a
  // caller may change its copy without touching another's.
  EXPECT_NE(first, second);
  EXPECT_EQ(first->Owner(), &owner);
  EXPECT_EQ(second->Rows, (std::vector<std::string>{"s1/last1", "s2/last2"}));
  EXPECT_EQ(Invokes("IStages"), 1u);
  EXPECT_EQ(Session->GetStagesDef(&owner, 1, "ss_modules", "ON_SAVE"), nullptr);
  EXPECT_EQ(Invokes("IStages"), 1u) << "system objects have no stages";
}

TEST_F(SessionServicesE2E, AJobIsPolledUntilItEnds) {
  int ticks = 0, statuses = 0;
  Session->OnAsyncTick = [&](TJ3Session*, TJ3AsyncOperation*) { ++ticks; };
  Session->OnAsyncStatus = [&](TJ3Session*, TJ3AsyncOperation*, const Variant&) { ++statuses; };
  EXPECT_TRUE(Session->RunAsyncQuery("ss_long", "", VarArrayOf({Variant("POLLS")}), VarArrayOf({Variant(2)}))
                  .AsBoolean());
  // Two statuses with 20 ticks make ten ticks per status. The three QueryAsyn requests are the one
  // that starts the job and two that ask after it.
  EXPECT_EQ(statuses, 2);
  EXPECT_EQ(ticks, 20);
  EXPECT_EQ(Invokes("QueryAsyn"), 3u);
}

TEST_F(SessionServicesE2E, MailIsStoredCompressedSentAndRefusedByTheStore) {
  const std::string id = Session->SendMail("U2", "", "Hello", "Body text", nullptr, "", 2, "inbox");
  EXPECT_EQ(id, "M1");
  EXPECT_EQ(Server.DataValue("select MES_SENT from SS_MESSAGES where ID = 'M1'"), "1");
  // No ID is needed in these queries while the table holds a single message; once a second is
  // sent, the body is selected by its ID.
  EXPECT_EQ(Server.DataValue("select MES_MAILBOX || '/' || MES_TYPE || '/' || MES_IMPORTANCE from SS_MESSAGES"),
            "inbox/2/2");
  EXPECT_EQ(Server.DataValue("select length(MES_BODY) > 0 from SS_MESSAGES"), "1");
  Session->SetImportanceMail(id, 5);
  EXPECT_EQ(Server.DataValue("select MES_IMPORTANCE from SS_MESSAGES"), "5");
  Session->RevertMail(id);
  EXPECT_EQ(Server.DataValue("select MES_SENT from SS_MESSAGES"), "0");

  // A link to a document: the body is the RTF message, zlib-compressed.
  struct LinkedDocument : IJ3Document {
    Integer OpenBy(const std::string&, const Variant&) override { return 1; }
    bool IsEmpty() const override { return false; }
    Variant A(const std::string&) const override { return Variant(); }
    // Braces delimit groups in RTF, so this caption would break the message unless they are
    // escaped. Label and ID form the link target, ls_invoice(42).
    std::string ShortName() const override { return "Invoice {42}"; }
    std::string DocID() const override { return "42"; }
    std::string DocLabel() const override { return "ls_invoice"; }
    TDataSet* MainDataSet() const override { return nullptr; }
  } doc;
  const std::string linked = Session->SendMail("U2", "", "Linked", "See it", &doc, "", 1, "");
  const std::string hex = Server.DataValue("select hex(MES_BODY) from SS_MESSAGES where ID = '" + linked + "'");
  std::string packed;
  // Two hex digits make one byte, so "78" becomes the character x. The blob is fetched as hex
  // because it holds arbitrary bytes.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) packed += char(std::stoi(hex.substr(i, 2), nullptr, 16));
  EXPECT_EQ(DecompressBlob(packed),
            BuildRtfLinkMessage("See it", "//zrvlink.doc.ls_invoice(42)", "Invoice {42}"));
  EXPECT_NE(DecompressBlob(packed).find("Invoice \\{42\\}"), std::string::npos) << "the caption escaped";

  Sql("insert into SS_SWITCHES values('MAIL_REFUSE', '1')");
  // A normal send makes two IMessages requests, one for the provider and one for the message. A
  // refusal must stop after the first, so the count grows by one and the table keeps its two
  // messages.
  const size_t sends = Invokes("IMessages");
  EXPECT_EQ(ErrorOf([&] { Session->SendMail("U2", "", "Again", "x", nullptr, "", 1, ""); }),
            "The mail store takes no new messages");
  EXPECT_EQ(Invokes("IMessages"), sends + 1) << "the provider asked for, nothing sent";
  EXPECT_EQ(Server.DataValue("select count(*) from SS_MESSAGES"), "2");

  Sql("insert into SS_SWITCHES values('MESSAGESDISABLED', '1')");
  // SetUp already asked for MESSAGESDISABLED in the first session, so a fresh login is used to see
  // the switch. Sending then returns an empty ID and makes no IMessages request.
  auto other = LogIn("admin");
  EXPECT_EQ(other->SendMail("U2", "", "s", "t", nullptr, "", 1, ""), "");
  EXPECT_EQ(Invokes("IMessages"), sends + 1);
}

// The callers of the server's methods, as the journal sees their
// arguments: mode words and 0/1 fillers travel as one-byte integers, other
// integers as 32-bit ones, texts as strings, dates as dates.
TEST_F(SessionServicesE2E, EveryCallerSendsModeWordsAndFillersAsOneByteIntegers) {
  // Filled by the send mail row and read by the two rows after it, so those rows must stay in this
  // order.
  std::string mail, lock;
  struct Row {
    std::string What, Method;
    std::function<void()> Call;
    std::vector<std::string> Kinds;  // one per call the step makes, in order
  } rows[] = {
      {"send mail", "IMessages", [&] { mail = Session->SendMail("U2", "", "s", "t", nullptr, "", 3, ""); },
       {"Byte;Byte;Byte;Byte", "Byte;OleStr;Byte;Byte"}},
      {"importance", "IMessages", [&] { Session->SetImportanceMail(mail, 7); }, {"Byte;OleStr;Integer;Byte"}},
      {"take back", "IMessages", [&] { Session->RevertMail(mail); }, {"Byte;OleStr;Byte;Byte"}},
      {"set lock", "ILock",
       [&] {
         std::string err;
         // The dates are written as plain numbers, yet they must travel as Date and not as
         // integers.
         Session->SetLock("L1", 46000, 46001, lock, err);
       },
       {"Byte;OleStr;Date;Date"}},
      {"clear lock", "ILock", [&] { Session->ClearLock("7"); }, {"Byte;OleStr;Byte;Byte"}},
      {"enumeration", "GetInfo",
       [&] {
         Variant items;
         Session->GetEnumArray("ss_enum", items, 46000);
       },
       {"OleStr;OleStr;Date;Byte"}},
      {"job", "QueryAsyn",
       [&] { Session->RunAsyncQuery("ss_long", "", VarArrayOf({Variant("POLLS")}), VarArrayOf({Variant(0)})); },
       {"Byte;OleStr;OleStr;Array Variant", "Byte;OleStr;OleStr;Null"}},
      {"access", "CheckAccess", [&] { Session->HasAccess("ARC_X", -3, true); }, {"Integer;OleStr;Byte"}},
      {"unit", "GetUnitSource", [&] { Session->GetUnitSource("no_unit"); }, {"OleStr;Byte"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.What);
    // The journal entries from this index on belong to the current row, even when an earlier row
    // called the same method.
    const size_t before = Invokes(r.Method);
    ErrorOf(r.Call);  // a method this server does not serve answers so, after the journal has the call
    const auto journal = Server.Journal("invoke", r.Method);
    // Stops before the loop could index past the end; extra requests after the expected ones are
    // allowed.
    ASSERT_GE(journal.size(), before + r.Kinds.size());
    for (size_t i = 0; i < r.Kinds.size(); ++i) {
      // The argument count is the number of semicolons plus one: "Integer;OleStr;Byte" gives
      // "args=3 kinds=Integer;OleStr;Byte". Only this beginning is compared, as the entry may say
      // more.
      const std::string expected = "args=" + std::to_string(std::count(r.Kinds[i].begin(), r.Kinds[i].end(), ';') + 1) +
                                   " kinds=" + r.Kinds[i];
      EXPECT_EQ(journal[before + i].Detail.substr(0, expected.size()), expected) << journal[before + i].Detail;
    }
  }
}

TEST_F(SessionServicesE2E, BuiltInClassesFollowTheDialectAndTheApplicationMode) {
  Sql("insert into SS_SWITCHES values('DIALECT', '1')\r\nGO\r\n"
      "insert into SS_SWITCHES values('VERSIONING', '1')\r\nGO\r\n"
      "insert into SS_EMBEDDED_ACCESS values('ss_db', '1000')");
  // Logs in after the switches are stored, so that the new session starts with the dialect and
  // versioning they set.
  auto oracle = LogIn("admin", "PRODUCTION");
  EXPECT_EQ(oracle->ServerType(), dstOracle);
  EXPECT_EQ(oracle->AppMode(), 3);
  auto db = oracle->GetDocDef("ss_db");
  EXPECT_EQ(db->EnvironmentCount(), 2);
  EXPECT_EQ(db->EmbeddedRights, "1000");
  auto modules = oracle->GetDocDef("ss_modules");
  EXPECT_EQ(modules->Environment(1)->Label, "ss_make_version");
  // The definitions of both ss_ classes are built in the client, so not one class request may
  // reach the server, although the embedded rights come from its table.
  EXPECT_EQ(Invokes("GetDOCdef"), 0u);
}

}  // namespace
