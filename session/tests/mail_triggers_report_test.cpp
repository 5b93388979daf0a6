// Mail bodies and what SendMail refuses, trigger DDL over fake documents
// and builders, and the error report of plain, script and document errors.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>

#include "client_dataset/client_dataset.h"
#include "null_document_services.h"
#include "session/mail.h"
#include "session/script_errors.h"
#include "session/session_unit.h"
#include "session/trigger_services.h"
#include "session_fixture.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

TEST(MailBodies, TheLinkMessageIsWrittenOutInFull) {
  // Backslashes and braces are RTF syntax and get a backslash in front; a line break becomes \line
  // and keeps its own CR LF.
  EXPECT_EQ(EscapeRtfText("a\\b{c}\r\nd"), "a\\\\b\\{c\\}\\line\r\nd");
  // The brace in the link text must come out escaped, or it would close the field group early.
  // \cf1 picks the blue entry, because the empty entry before the first semicolon of the colour
  // table is number 0.
  EXPECT_EQ(BuildRtfLinkMessage("Hi {all}", "//zrvlink.doc.ls_inv(42)", "Inv } 42"),
            "{\\rtf1\\ansi\\ansicpg1251Hi \\{all\\}\\line\r\n"
            "{\\colortbl ;\\red0\\green0\\blue255;}"
            "{\\field{\\*\\fldinst{HYPERLINK \"//zrvlink.doc.ls_inv(42)\"}}"
            "{\\fldrslt{\\ul\\cf1 Inv \\} 42}}}\\f0\\fs22  \\par}");
}

// The replies are set before Connect so that they are in place for whatever the session asks while
// connecting.
struct Mail : SessionFixture {
  bool disabled = false;
  Mail() {
    StartSessionUnit();
    Server().OnInfo("SPFULLINFO", [](const std::vector<Variant>&) {
      return Variant("0|0|U1|User One|SQLite|APP|admin");
    });
    // The flag is read at the time of the call, so a test can change it after the fixture has
    // connected.
    Server().OnInfo("MESSAGESDISABLED", [this](const std::vector<Variant>&) { return Variant(disabled); });
    Connect();
  }
};

TEST_F(Mail, DisabledMessagesTouchNothingAndAMissingStoreIsReported) {
  disabled = true;
  // Drops the calls made while connecting, so the checks below see only what SendMail sent.
  Server().Calls.clear();
  EXPECT_EQ(session->SendMail("a", "", "s", "t", nullptr, "", 1, ""), "");
  for (const auto& name : Server().Names()) EXPECT_THAT(name, Not(HasSubstr("IMessages")));
  EXPECT_TRUE(Server().CallsOf("AS_GetRecords").empty());

  // The flag is changed between two connections, so the test does not depend on whether the
  // session asks at connect or at each send.
  session->Disconnect();
  disabled = false;
  Connect();
  // A null in place of a mail store is what leads to the error about the mail base not being set
  // up.
  Server().On("IMessages", [](std::vector<Variant>&) { return Variant::Null(); });
  EXPECT_EQ(ErrorOf([&] { session->SendMail("a", "", "s", "t", nullptr, "", 1, ""); }),
            RU("Не настроена почтовая база"));
  // The argument's type is checked along with its value: the first one has to travel as a byte
  // holding 2. Using at() makes a missing call a test failure instead of undefined behaviour.
  const FakeCall ask = Server().CallsOf("IMessages").at(0);
  EXPECT_EQ(ask.Types[0], varByte);
  EXPECT_EQ(ask.Values[0].AsInteger(), 2);
  EXPECT_EQ(ask.Values[2].AsInteger(), 1);
}

TEST_F(Mail, ABodyAbove200100BytesIsRefusedBeforeAnythingIsApplied) {
  Server().On("IMessages", [](std::vector<Variant>&) { return Variant("mail1"); });
  Server().On("FreeProvider", [](std::vector<Variant>&) { return Variant(); });
  // Replies with an empty dataset that has just the message fields, and writes 0 through the
  // by-reference argument to match. SendMail can then fill in a message without any stored one.
  Server().On("AS_GetRecords", [](std::vector<Variant>& a) {
    TClientDataSet ds(nullptr);
    for (const char* name : {"ID", "MES_TO", "MES_TCC", "MES_SUBJECT"}) ds.FieldDefs()->Add(name, ftString, 50);
    ds.FieldDefs()->Add("MES_TYPE", ftInteger);
    ds.FieldDefs()->Add("MES_IMPORTANCE", ftInteger);
    ds.FieldDefs()->Add("MES_CREATED", ftDateTime);
    ds.FieldDefs()->Add("MES_BODY", ftBlob);
    ds.CreateDataSet();
    VarRefAssign(a[2], Variant(int32_t(0)));
    return ds.Data();
  });
  // The fixed seed gives the same text on every run.
  std::mt19937 random(7);
  std::string noise(300000, ' ');
  // The characters come from 90 values, "!" to "z", so each carries about 6.5 bits. 300000 of them
  // cannot shrink much below 243000 bytes, which stays above the limit even after compression. A
  // text of blanks would shrink to almost nothing and pass.
  for (char& c : noise) c = char('!' + random() % 90);  // hardly compresses
  EXPECT_EQ(ErrorOf([&] { session->SendMail("a", "", "s", noise, nullptr, "", 1, "box"); }),
            RU("#EРазмер сообщения превышает установленный лимит в 200КБ."));
  EXPECT_TRUE(Server().CallsOf("AS_ApplyUpdates").empty());
  // The one call is the request for the mail store; a second would mean that something was sent.
  EXPECT_EQ(Server().CallsOf("IMessages").size(), 1u) << "nothing sent";
}

// ---- Triggers

struct FakeDocument : IJ3Document {
  // Drives both the result of OpenBy and IsEmpty, so the two cannot disagree.
  bool Empty = false;
  std::string Opened;
  Integer OpenBy(const std::string& AttrName, const Variant& V) override {
    Opened = AttrName + "=" + VarToStr(V);
    return Empty ? 0 : 1;
  }
  bool IsEmpty() const override { return Empty; }
  // Any attribute reads as "3", which is where the version number in the expected script header
  // comes from.
  Variant A(const std::string&) const override { return Variant("3"); }
  std::string ShortName() const override { return "Trigger 1"; }
  std::string DocID() const override { return "1"; }
  std::string DocLabel() const override { return "ss_trigger"; }
  TDataSet* MainDataSet() const override { return nullptr; }
};

// Load ignores the dataset, so the trigger's state is just what CreateTrigger put into the fields.
struct FakeTrigger : IJ3Trigger {
  bool On = true;
  std::string TheName = "dbo.TR_ORDERS";
  void Load(TDataSet*) override {}
  bool Enabled() const override { return On; }
  std::string Name() const override { return TheName; }
};

// Header points to a string owned by someone else and has to be set before Build is called;
// CreateTriggerBuilder does that.
struct FakeBuilder : IJ3TriggerBuilder {
  std::string* Header;
  std::string Out;
  void Build(IJ3Trigger& T, const std::string& H, std::string& Text) override {
    *Header = H;
    // With Out empty the text is empty too, which is how a test plays a builder that produces
    // nothing.
    Text = Out.empty() ? std::string() : Out + " " + T.Name();
  }
};

// One object plays both service interfaces. Its fields are copied into each new document, trigger
// and builder, so a change made by a test takes effect from the next BuildTriggerScript call, and
// what was asked for is noted here.
struct TriggerServices : NullDocumentServices, IJ3TriggerServices {
  bool Empty = false, Enabled = true;
  std::string Name = "dbo.TR_ORDERS", Built = "create trigger", Header, DocClass, Opened;
  std::vector<TDraskServerType> Dialects;
  std::unique_ptr<IJ3Document> CreateDocument(const std::string& Label, TDateTime, TJ3Session*) override {
    DocClass = Label;
    // The document is handed over as a unique_ptr and may be gone when the test looks, so the
    // opening key is written into the services object, which the fixture keeps alive.
    struct Recording : FakeDocument {
      std::string* Where;
      Integer OpenBy(const std::string& N, const Variant& V) override {
        *Where = N + "=" + VarToStr(V);
        return FakeDocument::OpenBy(N, V);
      }
    };
    auto r = std::make_unique<Recording>();
    r->Empty = Empty;
    r->Where = &Opened;
    return r;
  }
  std::unique_ptr<IJ3Trigger> CreateTrigger() override {
    auto t = std::make_unique<FakeTrigger>();
    t->On = Enabled;
    t->TheName = Name;
    return t;
  }
  std::unique_ptr<IJ3TriggerBuilder> CreateTriggerBuilder(TDraskServerType D) override {
    // Each request is added to the list, so the test can see the dialect and also that only one
    // builder was made.
    Dialects.push_back(D);
    auto b = std::make_unique<FakeBuilder>();
    b->Header = &Header;
    b->Out = Built;
    return b;
  }
};

struct Triggers : SessionFixture {
  std::shared_ptr<TriggerServices> services = std::make_shared<TriggerServices>();
  bool exists = false;
  std::vector<std::string> probes;
  Triggers() {
    StartSessionUnit();
    RegisterDocumentServices(services);
    RegisterTriggerServices(services);
    Server().OnInfo("SPFULLINFO", [](const std::vector<Variant>&) {
      return Variant("1|0|U1|User One|SQLite|APP|admin");
    });
    Server().On("_NewProvider", [](std::vector<Variant>&) { return Variant("adm"); });
    Server().On("FreeProvider", [](std::vector<Variant>&) { return Variant(); });
    // Notes the text of each request and answers from the exists flag, so one test can move the
    // trigger in and out of the database. The reply is the text "1" or "0".
    Server().On("AS_DataRequest", [this](std::vector<Variant>& a) {
      probes.push_back(VarToStr(VarDeref(a[1])));
      return Variant(std::string(exists ? "1" : "0"));
    });
    Connect();
  }
  // The registrations are global and would outlast the fixture, leaving these fakes in force for
  // later tests.
  ~Triggers() override {
    RegisterDocumentServices(nullptr);
    RegisterTriggerServices(nullptr);
  }
};

// The result tells what the script is for: 2 creates a trigger the server does not have, 1 goes
// with one that exists, 3 drops a disabled one, and 0 means there is nothing to run. The steps
// change one condition at a time, so their order matters.
TEST_F(Triggers, ModesFollowTheTriggerAndTheServer) {
  std::string script;
  EXPECT_EQ(session->BuildTriggerScript("501", script), 2);
  EXPECT_EQ(script, "create trigger dbo.TR_ORDERS");
  EXPECT_EQ(services->DocClass, "ss_trigger");
  EXPECT_EQ(services->Opened, "OID=501");
  EXPECT_THAT(services->Header, HasSubstr(RU(", User One; Версия: 3")));
  // The dialect does not follow the database name in the server's reply, which says SQLite.
  EXPECT_EQ(services->Dialects, std::vector<TDraskServerType>{dstOracle});
  EXPECT_EQ(probes, std::vector<std::string>{"TRIGGEREXISTSdbo.TR_ORDERS"});

  exists = true;
  EXPECT_EQ(session->BuildTriggerScript("501", script), 1);
  // An empty text from the builder turns mode 1 into 0, although the trigger exists.
  services->Built.clear();
  EXPECT_EQ(session->BuildTriggerScript("501", script), 0) << "nothing built";
  EXPECT_EQ(script, "");

  services->Enabled = false;
  // Built is still empty here, so the drop statement does not come from the builder.
  EXPECT_EQ(session->BuildTriggerScript("501", script), 3);
  EXPECT_EQ(script, "drop trigger dbo.TR_ORDERS");
  // A disabled trigger that the server does not have needs no drop, so the mode falls back to 0.
  exists = false;
  EXPECT_EQ(session->BuildTriggerScript("501", script), 0);
  EXPECT_EQ(script, "");
  services->Empty = true;
  EXPECT_EQ(session->BuildTriggerScript("999", script), 0);
}

TEST_F(Triggers, ANameThatIsNoIdentifierIsRefusedBeforeAnythingIsSent) {
  // In turn: a statement separator and blanks, too many dotted parts, no name at all, a leading
  // digit, an empty owner part, and dashes. The name goes into DDL text as it stands, so it is
  // checked first.
  for (const char* bad : {"TR; drop table X", "a.b.c", "", "1TR", ".TR", "TR--"}) {
    SCOPED_TRACE(bad);
    services->Name = bad;
    probes.clear();
    services->Header.clear();
    // The old text shows that the output is emptied even when the call raises.
    std::string script = "old";
    EXPECT_EQ(ErrorOf([&] { session->BuildTriggerScript("501", script); }),
              RU("Недопустимое имя триггера \"") + bad + "\".");
    EXPECT_TRUE(probes.empty());
    EXPECT_EQ(services->Header, "") << "nothing built";
    EXPECT_EQ(script, "");
  }
  // Digits, "$", "_" and "#" are accepted after the first letter, and the owner part may be left
  // out.
  services->Name = "TR_$1#";
  std::string script;
  EXPECT_EQ(session->BuildTriggerScript("501", script), 2);
}

// ---- Error report

struct ScriptErrorReader : IJ3ScriptErrors {
  // Recognises an error by its message alone, so a test picks the script branch by the text it
  // gives the exception.
  bool GetScriptErrorInfo(const std::exception& E, TJ3ScriptErrorInfo& Info) override {
    if (std::string(E.what()) != "script failed") return false;
    Info.CauseClassName = "EDivByZero";
    Info.Location = "ut_tools: 12:5";
    return true;
  }
};

struct DocErrorServices : NullDocumentServices {
  std::string GetExceptionStackText(const std::exception& E) override {
    return std::string("stack of ") + E.what();
  }
  bool GetDocErrorInfo(const std::exception& E, TJ3DocErrorInfo& Info) override {
    if (std::string(E.what()) != "doc failed") return false;
    // In the report these become the class name and its OID, then the document's ID and label,
    // then the stack printed under the call stack heading.
    Info = {"Invoices", "1000200", "77", "Invoice 77", "doc stack"};
    return true;
  }
};

// Connecting is left to the tests, because the script error is reported without a connection on
// purpose.
struct ErrorReport : SessionFixture {
  ErrorReport() {
    StartSessionUnit();
    RegisterDocumentServices(std::make_shared<DocErrorServices>());
    RegisterScriptErrors(std::make_shared<ScriptErrorReader>());
    Server().OnInfo("SPFULLINFO", [](const std::vector<Variant>&) {
      return Variant("0|0|U1|User One|SQLite 3|APP|admin");
    });
    Server().OnInfo("SPVERSION", [](const std::vector<Variant>&) { return Variant("srv 9"); });
    Server().OnInfo("EXCEPTIONSTACK", [](const std::vector<Variant>&) { return Variant("server stack"); });
  }
  ~ErrorReport() override {
    RegisterDocumentServices(nullptr);
    RegisterScriptErrors(nullptr);
  }
  std::string Report(const Exception& e) {
    std::string text;
    session->BuildErrorReport(e, text);
    return text;
  }
  // The cast to void gives the address of the whole object, whichever base the reference is to, so
  // it can be compared with the address printed in the report.
  static std::string Address(const Exception& e) {
    return Format("%p", {dynamic_cast<const void*>(&e)});
  }
};

TEST_F(ErrorReport, APlainErrorHasNoDocumentLinesAndNoCallStackHeading) {
  Connect();
  EConvertError e("bad value");
  const std::string text = Report(e);
  EXPECT_THAT(text, testing::StartsWith("bad value== "));
  EXPECT_THAT(text, HasSubstr("\r\nClient Version: "));
  EXPECT_THAT(text, HasSubstr("\r\nServer Version: srv 9\r\nCPU: "));
  EXPECT_THAT(text, HasSubstr("\r\nDBMS: SQLite 3\r\n"));
  EXPECT_THAT(text, HasSubstr("\r\nEConvertError at " + Address(e) + "\r\nbad value\r\n"));
  EXPECT_THAT(text, Not(HasSubstr("Call stack")));
  EXPECT_THAT(text, Not(HasSubstr("OID:")));
  // The client's stack comes first and the server's last, with an empty line between them.
  EXPECT_THAT(text, testing::EndsWith("\r\nstack of bad value\r\n\r\nserver stack"));
  char exe[4096] = {};
  // readlink does not terminate the string, so the buffer is zeroed and one byte is held back.
  ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
  EXPECT_THAT(text, HasSubstr("\r\n" + std::string(exe) + "\r\n"));
}

TEST_F(ErrorReport, AScriptErrorNamesItsCauseAndPlace) {
  Exception e("script failed");
  const std::string text = Report(e);
  EXPECT_THAT(text, HasSubstr("\r\nException(EDivByZero) at address " + Address(e) + "\r\n"));
  EXPECT_THAT(text, HasSubstr("Call stack\r\nut_tools: 12:5\r\n"));
  // Without a connection the report ends at the client's stack, and no server stack follows.
  EXPECT_THAT(text, testing::EndsWith("stack of script failed\r\n")) << "not connected";
}

TEST_F(ErrorReport, ADocumentErrorNamesTheDocumentAndTheClass) {
  Connect();
  Exception e("doc failed");
  const std::string text = Report(e);
  EXPECT_THAT(text, HasSubstr(RU("\r\nДокумент: Invoice 77 (ID:77)\r\nКласс: Invoices (OID:1000200)\r\n")));
  EXPECT_THAT(text, HasSubstr("Call stack\r\ndoc stack\r\n"));
}

TEST_F(ErrorReport, AFailureWhileBuildingCutsTheTextShort) {
  Connect();
  // Set after Connect, so connecting succeeds and the failure strikes while the report is being
  // built. The exception does not escape: what was written before that point is kept and the rest
  // is missing.
  Server().OnInfo("SPFULLINFO", [](const std::vector<Variant>&) -> Variant { throw Exception("down"); });
  Exception e("x");
  const std::string text = Report(e);
  EXPECT_THAT(text, HasSubstr("Client Version: "));
  EXPECT_THAT(text, Not(HasSubstr("CPU: ")));
}

}  // namespace
