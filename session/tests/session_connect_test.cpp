// The session's life, its connection (types, ports, the balancing
// redirect), the challenge login and the guard of every server call,
// against fake servers reached through the real block interpreter.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "foundation/dictionaries.h"
#include "foundation/log_sink.h"
#include "platform/date_time.h"
#include "platform/rtti.h"
#include "platform/text.h"
#include "session/document_services.h"
#include "session/globals.h"
#include "session/session_errors.h"
#include "session/session_registries.h"
#include "session/session_unit.h"
#include "transport/web_connection.h"
#include "transport/wire_constants.h"
#include "null_document_services.h"
#include "session_fixture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The refusal of a call that never reaches the server. A link that breaks during a call gives a
// read error instead, and the tests below tell the two apart.
const std::string kNotConnected = RU("#EПодключение не установлено");

// ---------------------------------------------------------------------------
// Life: registrators, the global script, destruction order

std::vector<std::string>* gEvents = nullptr;

// Writes each step of its life to gEvents, so the tests can compare the order of steps as one
// list. gEvents must be set for as long as a registrator lives, because the destructor writes to
// it too.
struct FirstRegistrator : TJ3SessionRTTIRegistrator {
  ZARVO_CLASS(FirstRegistrator, TJ3SessionRTTIRegistrator)
  using TJ3SessionRTTIRegistrator::TJ3SessionRTTIRegistrator;
  void Publish() override { gEvents->push_back("publish first"); }
  void Register() override { gEvents->push_back("register first"); }
  ~FirstRegistrator() override { gEvents->push_back("free first"); }
};
// Has no Publish of its own, so no "publish second" appears in the expected lists.
struct SecondRegistrator : TJ3SessionRTTIRegistrator {
  ZARVO_CLASS(SecondRegistrator, TJ3SessionRTTIRegistrator)
  using TJ3SessionRTTIRegistrator::TJ3SessionRTTIRegistrator;
  void Register() override { gEvents->push_back("register second"); }
  ~SecondRegistrator() override { gEvents->push_back("free second"); }
};

// Stands in for the global script and keeps what the session publishes to it, so a test can look
// at the names and call the function.
struct FakeScript : TComponent {
  ZARVO_CLASS(FakeScript, TComponent)
  using TComponent::TComponent;
  ~FakeScript() override { gEvents->push_back("free script"); }
  // Objects and functions go into one list, in the order they were added.
  std::vector<std::string> Published;
  TJ3ScriptFunction J3Log;
  // Not owned: it points at the globals of the session that made the script.
  TObject* Globals = nullptr;
};

// A script host that implements just the three script calls and inherits the rest from the null
// services.
struct FakeServices : NullDocumentServices {
  TComponent* CreateGlobalScript(TComponent* owner, TJ3Session*) override {
    gEvents->push_back("create script");
    // The script gets the session's component as its owner and is freed with it. No test deletes
    // it.
    return new FakeScript(owner);
  }
  void AddScriptObject(TComponent* script, const std::string& name, TObject* object) override {
    // The cast holds because CreateGlobalScript above makes the only scripts that come here.
    auto* s = static_cast<FakeScript*>(script);
    s->Published.push_back(name);
    s->Globals = object;
  }
  void AddScriptFunction(TComponent* script, const std::string& declaration,
                         TJ3ScriptFunction fn) override {
    auto* s = static_cast<FakeScript*>(script);
    s->Published.push_back(declaration);
    s->J3Log = std::move(fn);
  }
};

// A document with a plain pointer back to its session. ClearSession is the session's last chance
// to have that pointer reset before it dangles.
struct BoundDocument : IJ3SessionBound {
  TJ3Session* Session = nullptr;
  void ClearSession() override {
    Session = nullptr;
    gEvents->push_back("document let go");
  }
};

// Sets up the registries for sessions that the tests make themselves. Those sessions are local to
// the test bodies, so they are gone before the event list they write to.
struct SessionLife : ::testing::Test {
  std::vector<std::string> events;
  SessionLife() {
    gEvents = &events;
    // The order of these two lines is the order in which the registrators are made, registered and
    // freed in the lists below.
    RegisterSessionRTTI<FirstRegistrator>();
    RegisterSessionRTTI<SecondRegistrator>();
  }
  // The registered services and classes outlive a session, so they are taken back here. Otherwise
  // sessions in later tests would pick them up and write through a null gEvents.
  ~SessionLife() override {
    RegisterDocumentServices(nullptr);
    ClearSessionRTTI();
    gEvents = nullptr;
  }
};

TEST_F(SessionLife, WithoutAScriptHostThereIsNoGlobalScript) {
  auto s = std::make_unique<TJ3Session>(nullptr);
  // Asking for the script is what triggers the registrators. They register even though there is no
  // host and the answer is null.
  EXPECT_EQ(s->GlobalScript(), nullptr);
  EXPECT_THAT(events, ElementsAre("publish first", "register first", "register second"));
  EXPECT_EQ(s->Registrators().size(), 2u);
  EXPECT_FALSE(s->IsConnected());
  EXPECT_TRUE(s->FixedWorkDate());
  EXPECT_EQ(s->WorkDate(), Date());
  EXPECT_EQ(s->PacketRecords(), 1000);
  EXPECT_EQ(s->Params().Port, "211");
  EXPECT_EQ(s->Params().ConnectionType, spcIP);
}

TEST_F(SessionLife, TheScriptHostGetsTheGlobalsAndTheLogFunction) {
  RegisterDocumentServices(std::make_shared<FakeServices>());
  auto s = std::make_unique<TJ3Session>(nullptr);
  auto* script = dynamic_cast<FakeScript*>(s->GlobalScript());
  ASSERT_NE(script, nullptr);
  EXPECT_EQ(script->Owner(), s.get());
  EXPECT_THAT(script->Published, ElementsAre("J3Globals", "function J3Log: TJ3Log"));
  // The script gets the address of the session's own globals and not a copy.
  EXPECT_EQ(script->Globals, &s->Globals());
  // The function answers the session's log of the moment, as a handle.
  std::vector<Variant> none;
  // The log is looked up at each call. Before one is set the handle is 0, and after SetJ3Log the
  // same function answers the new log.
  EXPECT_EQ(script->J3Log(none).AsInteger(), 0);
  TJ3Log log;
  s->SetJ3Log(&log);
  EXPECT_EQ(HandleToObject(script->J3Log(none).AsInteger()), &log);
  // Made at its first use, then filled.
  EXPECT_THAT(events, ElementsAre("publish first", "create script", "register first", "register second"));
}

TEST_F(SessionLife, TheScriptComesFromTheHostRegisteredWhenTheSessionWasMade) {
  RegisterDocumentServices(std::make_shared<FakeServices>());
  auto s = std::make_unique<TJ3Session>(nullptr);
  // The host is taken at construction and kept. The first session can still make its script after
  // the registration is withdrawn, and the second stays without one although a host is registered
  // again before it is asked.
  RegisterDocumentServices(nullptr);
  auto none = std::make_unique<TJ3Session>(nullptr);
  RegisterDocumentServices(std::make_shared<FakeServices>());
  EXPECT_NE(dynamic_cast<FakeScript*>(s->GlobalScript()), nullptr);
  EXPECT_EQ(none->GlobalScript(), nullptr);
}

TEST_F(SessionLife, DestructionLetsDocumentsAndListenersGoThenFreesScriptThenRegistrators) {
  RegisterDocumentServices(std::make_shared<FakeServices>());
  // The document and the listener are declared outside the inner block, so they outlive the
  // session and their pointers can be checked afterwards.
  BoundDocument doc;
  TJ3SessionListener listener;
  {
    auto s = std::make_unique<TJ3Session>(nullptr);
    s->AddBoundDocument(&doc);
    // Set by hand, because adding a bound document does not fill its pointer here, while
    // AddListener sets the listener's own.
    doc.Session = s.get();
    s->AddListener(&listener);
    EXPECT_EQ(listener.Session, s.get());
    EXPECT_TRUE(s->IsDocumentLive(&doc));
    // The script is made at its first use, so without this line there would be none to free and
    // the list below would lack "free script".
    ASSERT_NE(s->GlobalScript(), nullptr);
    // Drops the events of construction and registration, which leaves those of destruction alone.
    events.clear();
  }
  EXPECT_EQ(doc.Session, nullptr);
  EXPECT_EQ(listener.Session, nullptr);
  EXPECT_THAT(events, ElementsAre("document let go", "free script", "free first", "free second"));
}

TEST_F(SessionLife, RegistratorsRegisterOnceAtTheFirstUseOfTheScript) {
  RegisterDocumentServices(std::make_shared<FakeServices>());
  {
    auto s = std::make_unique<TJ3Session>(nullptr);
    // Construction publishes and nothing more. The script and the registrations wait for the first
    // call of GlobalScript.
    EXPECT_THAT(events, ElementsAre("publish first"));
    // The classes listed when the session was made are its own.
    UnregisterSessionRTTI(SecondRegistrator::StaticClass());
    auto* script = dynamic_cast<FakeScript*>(s->GlobalScript());
    ASSERT_NE(script, nullptr);
    // The second call returns the same script. The event list below shows that it registers
    // nothing again.
    EXPECT_EQ(s->GlobalScript(), script);
    EXPECT_EQ(s->Registrators().size(), 2u);
    EXPECT_THAT(events,
                ElementsAre("publish first", "create script", "register first", "register second"));
    EXPECT_THAT(script->Published, ElementsAre("J3Globals", "function J3Log: TJ3Log"));
  }
  events.clear();
  {
    // One listed class now; the script never used, it is never made.
    TJ3Session unused(nullptr);
  }
  EXPECT_THAT(events, ElementsAre("publish first", "free first"));
}

TEST_F(SessionLife, ScriptsSeeThePublishedProperties) {
  StartSessionUnit();
  std::vector<std::string> names;
  // The names come sorted without regard to case, which is why ServerType stands before SPVersion.
  // A new published property must be put into the list below at its sorted place.
  for (const TPropInfo* p : GetPropList(TJ3Session::StaticClass(), true)) names.push_back(p->Name);
  EXPECT_THAT(names,
              ElementsAre("AppCode", "AppId", "AppName", "IsAuditor", "IsDateLocked", "IsMF",
                          "IsReadOnly", "IsSuperAdmin", "IsSuperUser", "J3Log", "LoginName",
                          "MessagesDisabled", "Name", "OrgId", "OrgName", "ServerType", "SPVersion",
                          "Tag", "UseAntiFreeze", "UserFullName", "UserId", "WorkDate"));
  TJ3Session s(nullptr);
  // An enumeration is read as the name of its value, not as a number.
  EXPECT_EQ(VarToStr(GetPropValue(&s, "ServerType")), "dstMSSQL");
  SetPropValue(&s, "WorkDate", Variant(45001.7));
  // The setter drops the time of day: 45001.7 is kept as 45001.
  EXPECT_EQ(s.WorkDate(), 45001.0);
  SetPropValue(&s, "UseAntiFreeze", Variant(true));
  EXPECT_TRUE(s.UseAntiFreeze());
  // A property without a setter refuses the write with an exception instead of ignoring it.
  EXPECT_THROW(SetPropValue(&s, "LoginName", Variant("x")), EPropertyError);
}

// ---------------------------------------------------------------------------
// The guard of every call

TEST_F(SessionFixture, CallsBeforeConnectingAreRefusedWithoutSending) {
  int asked = 0;
  // The guard asks this handler before it refuses. False means there is still no connection, so
  // the call fails.
  session->OnReconnect = [&](TJ3Session*) {
    ++asked;
    return false;
  };
  EXPECT_EQ(ErrorOf([&] { session->GetInfo("SPVERSION"); }), kNotConnected);
  EXPECT_EQ(ErrorOf([&] { session->NewProvider(); }), kNotConnected);
  EXPECT_EQ(ErrorOf([&] { session->ViewExists("V"); }), kNotConnected);
  // One question for each refused call. No attempt to open the connection was made on the way.
  EXPECT_EQ(asked, 3);
  EXPECT_EQ(first.Opens, 0);

  // A handler that reconnects lets the call through.
  session->OnReconnect = [&](TJ3Session* s) {
    // The handler must really connect before it returns true, as the waiting call then goes on
    // over the new connection.
    s->Connect(params, false);
    return true;
  };
  Server().OnInfo("SPVERSION", [](const std::vector<Variant>&) { return Variant("9.1"); });
  EXPECT_EQ(VarToStr(session->GetInfo("SPVERSION")), "9.1");
}

TEST_F(SessionFixture, ALostLinkIsNoticedByTheNextCall) {
  Connect();
  first.Broken = true;
  // The session does not learn of the break until it uses the link, so this call fails with the
  // read error and not with the refusal.
  EXPECT_THAT(ErrorOf([&] { session->GetInfo("SPVERSION"); }), HasSubstr("Error reading"));
  // The server is well again before the next call. The refusal below therefore comes from the
  // session's own state, and it does not reconnect by itself.
  first.Broken = false;
  EXPECT_FALSE(session->IsConnected());
  EXPECT_EQ(ErrorOf([&] { session->GetInfo("SPVERSION"); }), kNotConnected);
}

TEST_F(SessionFixture, DisconnectForgetsTheLoginTheDocumentsAndTheCaches) {
  LogIn();
  int cleared = 0;
  // Set after the login, so that only the clearing done by Disconnect is counted.
  session->OnCachesCleared = [&](TJ3Session* s) {
    EXPECT_EQ(s, session.get());
    ++cleared;
  };
  TObject doc;
  session->RegisterOpenDocument("ss_modules\\1", &doc);
  EXPECT_EQ(session->FindOpenDocument("ss_modules\\1"), &doc);
  EXPECT_EQ(session->FindOpenDocument("SS_MODULES\\1"), nullptr);  // keys keep their case
  EXPECT_EQ(session->OpenDocuments().BucketCount(), 11u);
  session->Disconnect();
  EXPECT_FALSE(session->IsConnected());
  EXPECT_EQ(session->LoginName(), "");
  EXPECT_EQ(session->OpenDocumentCount(), 0u);
  EXPECT_EQ(cleared, 1);
  EXPECT_NE(session->Connection(), nullptr);  // kept until the next connect
  EXPECT_EQ(ErrorOf([&] { session->GetInfo("SPVERSION"); }), kNotConnected);
  session->OnCachesCleared = nullptr;  // the session's end disconnects again
}

// ---------------------------------------------------------------------------
// Connections by type and port

TEST_F(SessionFixture, PortsDecideAddressAndTarget) {
  // A second port on the same host, so the case with port 2111 has something to connect to.
  net.Add("srv", 2111);
  struct Case {
    std::string Port, Address, Info, Error;
  } cases[] = {
      {"", "srv", "srv  211", ""},  // the connection's default port
      {" 2111 ", "srv:2111", "srv  2111", ""},
      {"2x", "", "", "'2x' is not a valid integer value"},
      {"x83F", "", "", "'x83F' is not a valid integer value"},  // no hex: a port is decimal
      {"$83F", "", "", "'$83F' is not a valid integer value"},
      {"0", "", "", RU("Недопустимый номер порта сервера: 0")},
      {"70000", "", "", RU("Недопустимый номер порта сервера: 70000")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Port);
    // A new session for each case. The check for a null connection after an error would mean
    // nothing if an earlier case had left one behind.
    auto s = std::make_unique<TestSession>(net);
    params.Port = c.Port;
    if (!c.Error.empty()) {
      // The port is checked before a connection is created, so a bad one leaves no half-made
      // connection.
      EXPECT_EQ(ErrorOf([&] { s->Connect(params, false); }), c.Error);
      EXPECT_EQ(s->Connection(), nullptr);
      continue;
    }
    s->Connect(params, false);
    EXPECT_TRUE(s->IsConnected());
    EXPECT_EQ(s->AddressText(), c.Address);
    EXPECT_EQ(s->HostText(), "srv");
    EXPECT_EQ(s->ConnectionInfoText(), c.Info);
  }
}

TEST_F(SessionFixture, OtherConnectionTypes) {
  params.ConnectionType = static_cast<TJ3ConnectionType>(7);  // only an XML load gives this
  // An unknown type is not an error yet. Creating leaves the connection null, the texts stay
  // empty, and the error is raised on opening.
  session->CreateConnection(params);
  EXPECT_EQ(session->Connection(), nullptr);
  EXPECT_EQ(session->ConnectionInfoText(), "");
  EXPECT_EQ(ErrorOf([&] { session->OpenConnection(true); }),
            RU("Ошибка в параметрах подключения. Соединение не создано."));

  params.ConnectionType = spcWEB;
  params.Url = "https://app.example/zarvo";
  params.Proxy = "proxy:3128";
  params.IISPass = "iis-secret";
  session->CreateConnection(params);
  auto* web = dynamic_cast<TWebConnection*>(session->Connection());
  ASSERT_NE(web, nullptr);
  // The connection's password is the one given for IIS.
  EXPECT_EQ(web->Password(), "iis-secret");
  EXPECT_EQ(web->ServerGUID(), wire::kServerGuid);
  // For a web connection the address is the URL, and the host text is the fixed word HTTP.
  EXPECT_EQ(session->AddressText(), "https://app.example/zarvo");
  EXPECT_EQ(session->HostText(), "HTTP");
  EXPECT_EQ(session->ConnectionInfoText(), "web https://app.example/zarvo proxy proxy:3128");

  for (auto type : {spcDCOM, spcLocalHost}) {
    params.ConnectionType = type;
    session->CreateConnection(params);
    // The local type ignores the host in the parameters and uses localhost.
    const std::string computer = type == spcDCOM ? "srv" : "localhost";
    EXPECT_EQ(session->AddressText(), computer);
    EXPECT_EQ(session->ConnectionInfoText(), "dcom " + computer);
    // These connections can be created and described, but opening them is refused and leaves the
    // session unconnected.
    EXPECT_THROW(session->OpenConnection(false), ENotSupportedException);
    EXPECT_FALSE(session->IsConnected());
  }
}

// ---------------------------------------------------------------------------
// The balancing redirect

struct Balancing : SessionFixture {
  // The target of the redirects, on the same host as the first server but with a port of its own.
  FakeNetwork::Endpoint& second = net.Add("srv", 212);
  // Sets the balancing reply and checks the request at the same time: four arguments, the last
  // three Null. The reply is captured by value because the handler outlives this call.
  void Answer(Variant reply) {
    Server().OnInfo("GETBALANCEINFO", [reply](const std::vector<Variant>& args) {
      EXPECT_EQ(args.size(), 4u);
      for (size_t i = 1; i < args.size(); ++i) EXPECT_TRUE(VarIsNull(args[i]));
      return reply;
    });
  }
};

TEST_F(Balancing, TheSameHostAndPortStay) {
  Answer(VarArrayOf({Variant("srv"), Variant(211)}));
  Connect(true);
  EXPECT_EQ(first.Opens, 1);
  EXPECT_EQ(second.Opens, 0);
  // The balancing question is the only call that connecting sends.
  EXPECT_EQ(Server().Names(), std::vector<std::string>{"GetInfo GETBALANCEINFO"});
}

TEST_F(Balancing, ADifferentPortAloneIsFollowed) {
  // The port may come as a number or as text, and both must lead to the same target.
  for (Variant port : {Variant(212), Variant("212")}) {
    Answer(VarArrayOf({Variant("srv"), port}));
    Connect(true);
    EXPECT_TRUE(session->IsConnected());
    EXPECT_EQ(session->AddressText(), "srv:212");
    // This handler is set on the second server alone, so the answer "2" shows that calls now go
    // there.
    second.Server->OnInfo("SPVERSION", [](const std::vector<Variant>&) { return Variant("2"); });
    EXPECT_EQ(VarToStr(session->GetInfo("SPVERSION")), "2");
  }
  // One opening for each of the two passes. Each Connect starts at the first server again and is
  // redirected anew.
  EXPECT_EQ(second.Opens, 2);
}

TEST_F(Balancing, ATargetThatCannotBeOpenedFallsBackToTheFirstHost) {
  Answer(VarArrayOf({Variant("srv"), Variant(999)}));
  Connect(true);
  EXPECT_TRUE(session->IsConnected());
  // Opened once to ask for the target and once more to return, as the first connection was given
  // up for the attempt.
  EXPECT_EQ(first.Opens, 2);
  EXPECT_EQ(session->AddressText(), "srv:211");
  EXPECT_EQ(session->HostText(), "srv");
  Server().OnInfo("SPVERSION", [](const std::vector<Variant>&) { return Variant("1"); });
  EXPECT_EQ(VarToStr(session->GetInfo("SPVERSION")), "1");
}

TEST_F(Balancing, ARedirectIsFollowedOnlyToAKeyedConnection) {
  second.Keyed = false;
  params.AllowUnencrypted = true;  // allowed for the first host, never for a redirect
  Answer(VarArrayOf({Variant("srv"), Variant(212)}));
  Connect(true);
  // The lack of a key shows only after opening, so the second server is opened once and then left.
  // The first is opened again, as after a failed redirect.
  EXPECT_EQ(second.Opens, 1);
  EXPECT_EQ(first.Opens, 2);
  EXPECT_EQ(session->AddressText(), "srv:211");
  EXPECT_TRUE(session->IsConnected());
}

TEST_F(Balancing, RepliesThatAreNoRedirectKeepTheFirstConnection) {
  // In turn: no reply, a text instead of an array, an array without a port, ports below and above
  // the range 1 to 65535, a port that is no number, and a blank host.
  Variant replies[] = {Variant::Null(),
                       Variant("srv:212"),
                       VarArrayOf({Variant("srv")}),
                       VarArrayOf({Variant("srv"), Variant(0)}),
                       VarArrayOf({Variant("srv"), Variant(65536)}),
                       VarArrayOf({Variant("srv"), Variant("abc")}),
                       VarArrayOf({Variant(" "), Variant(212)})};
  for (const Variant& reply : replies) {
    Answer(reply);
    Connect(true);
    EXPECT_TRUE(session->IsConnected());
    EXPECT_EQ(session->AddressText(), "srv:211");
  }
  // An exception from the balancing question is swallowed and counts as no redirect.
  Server().OnInfo("GETBALANCEINFO", [](const std::vector<Variant>&) -> Variant {
    throw Exception("no balancing here");
  });
  Connect(true);
  EXPECT_TRUE(session->IsConnected());
  // Seven replies and the exception make eight connects with one opening each. The first
  // connection is kept as it is and not opened again.
  EXPECT_EQ(first.Opens, 8);
  EXPECT_EQ(second.Opens, 0);
}

// ---------------------------------------------------------------------------
// Login

TEST_F(SessionFixture, TheShellsLoginSequence) {
  LogIn();
  // The work date is sent last, once the login has succeeded.
  EXPECT_THAT(Server().Names(), ElementsAre("PreLogin", "Login", "GetInfo SET_WORKDATE"));
  const FakeCall pre = Server().CallsOf("PreLogin")[0];
  // With a client id, the third argument is an array of the application code and the id.
  EXPECT_THAT(pre.Types, ElementsAre(varOleStr, varOleStr, varArray | varVariant));
  EXPECT_EQ(VarToStr(VarArrayGet(pre.Values[2], {0})), "TEST");
  EXPECT_EQ(VarToStr(VarArrayGet(pre.Values[2], {1})), "APP-ID");
  const FakeCall login = Server().CallsOf("Login")[0];
  EXPECT_THAT(login.Types, ElementsAre(varOleStr, varArray | varVariant, varOleStr, varOleStr));
  const FakeCall date = Server().CallsOf("GetInfo SET_WORKDATE")[0];
  // The date goes as a whole day number of integer type, not as a date value.
  EXPECT_THAT(date.Types, ElementsAre(varOleStr, varInteger, varNull, varNull));
  EXPECT_EQ(date.Values[1].AsInteger(), static_cast<int32_t>(Date()));

  EXPECT_EQ(session->AppCode(), "TEST");
  EXPECT_EQ(session->AppId(), "APP-ID");
  EXPECT_EQ(session->LoginName(), "admin");
  EXPECT_EQ(session->Params().UserName, "admin");
  EXPECT_TRUE(session->IsSuperAdmin());
  EXPECT_FALSE(session->IsSuperUser());
  EXPECT_TRUE(session->IsAuditor());
  EXPECT_FALSE(session->IsMF());  // no administrative provider here: a failed probe is False
}

TEST_F(SessionFixture, WithoutAClientIdThePreLoginSendsTheApplicationCodeAlone) {
  Connect();
  session->PreLoginStep(Variant("admin"), Variant("pc"), Variant("PRODUCTION"), false, "");
  const FakeCall pre = Server().CallsOf("PreLogin")[0];
  // With an empty client id the code goes as a plain text and not as an array of one.
  EXPECT_EQ(pre.Types[2], varOleStr);
  EXPECT_EQ(VarToStr(pre.Values[2]), "PRODUCTION");
  EXPECT_EQ(session->AppCode(), "PRODUCTION");
}

TEST_F(SessionFixture, TheLoginReplyGivesTheFlags) {
  // The flags are read by position: super admin at 1, super user at 3 and auditor at 4. A flag is
  // set by 1, as a number of another width or as the text "1". Null, "x" and 2 leave it off, and
  // so does an array too short to reach it.
  struct Case {
    Variant Reply;
    bool SuperAdmin, SuperUser, Auditor;
  } cases[] = {
      {Variant::Null(), false, false, false},
      {VarArrayOf({Variant(0), Variant(1)}), true, false, false},
      {VarArrayOf({Variant(0), Variant(0), Variant(0), Variant(1)}), false, true, false},
      {VarArrayOf({Variant("1"), Variant("1"), Variant("x"), Variant("1"), Variant(int8_t(1))}),
       true, true, true},
      {VarArrayOf({Variant("x"), Variant("x"), Variant::Null(), Variant(2), Variant::Null()}),
       false, false, false},
  };
  for (const Case& c : cases) {
    Variant reply = c.Reply;
    Server().On("Login", [reply](std::vector<Variant>&) { return reply; });
    // The same session logs in again for each case, so a reply must also turn flags off. The last
    // case follows one that set all three.
    LogIn();
    EXPECT_EQ(session->IsSuperAdmin(), c.SuperAdmin);
    EXPECT_EQ(session->IsSuperUser(), c.SuperUser);
    EXPECT_EQ(session->IsAuditor(), c.Auditor);
  }
}

TEST_F(SessionFixture, ARefusedLoginCarriesTheServersText) {
  Server().On("Login", [](std::vector<Variant>&) -> Variant {
    throw Exception(RU("Неверное имя пользователя или пароль."));
  });
  Connect();
  session->PreLoginStep(Variant("admin"), Variant("pc"), Variant("TEST"), false, "");
  // The server's message must arrive unchanged, with nothing put before or after it.
  EXPECT_EQ(ErrorOf([&] {
              session->LoginStep(Variant("admin"), Variant(VarArrayOf({Variant(1)})), Variant("pc"),
                                 Variant("1.0"), false);
            }),
            RU("Неверное имя пользователя или пароль."));
  EXPECT_THAT(Server().Names(), ElementsAre("PreLogin", "Login"));  // no work date sent
}

TEST_F(SessionFixture, WindowsUserLoginIsNotSupported) {
  Connect();
  EXPECT_THAT(ErrorOf([&] {
                session->PreLoginStep(Variant("admin"), Variant("pc"), Variant("TEST"), true, "");
              }),
              HasSubstr("Windows"));
  // The request for a Windows login is remembered although the step fails, but no login name is
  // set.
  EXPECT_TRUE(session->WindowsAuthentication());
  EXPECT_EQ(session->LoginName(), "");
  EXPECT_THROW(session->LoginStep(Variant(""), Variant(), Variant("pc"), Variant("1.0"), true),
               ENotSupportedException);
  EXPECT_THROW(GetCurrentUserSid(), ENotSupportedException);
  // Both steps fail before anything goes out, so the server has seen no call at all.
  EXPECT_TRUE(Server().Calls.empty());
}

TEST_F(SessionFixture, LoginWithoutAKeyOnlyWhenTheParametersAllowIt) {
  first.Keyed = false;
  // Without a key, and without leave in the parameters, the connection itself is refused, so no
  // login step is reached.
  EXPECT_THAT(ErrorOf([&] { Connect(); }), HasSubstr("unencrypted connection is not allowed"));
  EXPECT_FALSE(session->IsConnected());

  params.AllowUnencrypted = true;
  LogIn();
  EXPECT_TRUE(session->IsSuperAdmin());

  // The session checks again before it sends a login.
  Connect();
  // Withdrawn after the connection was opened, so the check made on connecting has passed and only
  // the one in the login step can refuse.
  session->Params().AllowUnencrypted = false;
  // The server has already recorded the login above, so the number of calls is compared and not
  // checked for zero.
  const size_t sent = Server().Calls.size();
  EXPECT_EQ(ErrorOf([&] {
              session->PreLoginStep(Variant("admin"), Variant("pc"), Variant("TEST"), false, "");
            }),
            RU("#EВход по соединению без шифрования запрещён параметрами подключения."));
  EXPECT_EQ(Server().Calls.size(), sent);
}

}  // namespace
