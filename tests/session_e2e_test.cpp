// The session against a real zarvo-appserver over loopback: the shell's
// login, refusals, the balancing redirect and its fall-back, the session
// information, and every server-method wrapper as the server's journal
// records it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "platform/tests/error_of.h"
#include "platform/os.h"
#include "platform/text.h"
#include "platform/variant_array.h"
#include "platform/version.h"
#include "server_process.h"
#include "server_users.h"
#include "transport/login_response.h"
#include "session/session.h"
#include "transport/wire_constants.h"

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

const char kPassword[] = "s3cret-Pa55";

// AllowUnencrypted keeps its default, under which a server without a key is refused; tests that
// want such a server set it themselves.
TJ3ConnectionParams ParamsFor(int port) {
  TJ3ConnectionParams p;
  p.Host = "127.0.0.1";
  p.Port = std::to_string(port);
  p.AppCode = "DEMO";
  p.UserName = "admin";
  p.Password = kPassword;
  return p;
}

// The options given here return in the checks: the full name, U1 as UserId, super admin, and 4 as
// the rights word. Servers have separate databases, so a test with two of them adds the user to
// each one that may take the login.
void AddAdmin(const ServerProcess& server) {
  AddUserToServer(server.DatabaseFile(), "admin", kPassword,
                  {"--full-name", "Администратор Системы", "--user-id", "U1", "--super-admin",
                   "--rights", "4"});
}

// What the command shell does after connecting: pre-login, the response,
// login.
void LogIn(TJ3Session& s, const TJ3ConnectionParams& p, const std::string& password) {
  // The reply is either the challenge itself or an array that begins with it. A new challenge is
  // asked for on each call because it serves one attempt; the password only goes into computing
  // the response and is not itself an argument of a session call.
  const Variant reply = s.PreLoginStep(Variant(p.UserName), Variant(GetComputerName()),
                                       Variant(p.AppCode), p.WindowsUser, wire::kClientAppId);
  const Variant challenge = VarIsArray(reply) ? VarArrayGet(reply, {0}) : reply;
  s.LoginStep(Variant(p.UserName), MakeLoginResponse(VarToStr(challenge), password, false),
              Variant(GetComputerName()), Variant(ZARVO_VERSION_TEXT), p.WindowsUser);
}

// Connects but does not log in. A refusal raises out of here, and the unique_ptr then frees the
// session. Assign takes a non-const pointer, hence the cast; connecting with the copy leaves the
// caller's parameters as they were, whatever Connect does to its own.
std::unique_ptr<TJ3Session> Connected(const TJ3ConnectionParams& p) {
  auto s = std::make_unique<TJ3Session>(nullptr);
  s->SetFixedWorkDate(false);
  TJ3ConnectionParams copy;
  copy.Assign(const_cast<TJ3ConnectionParams*>(&p));
  s->Connect(copy, true);
  return s;
}

size_t Rows(const ServerProcess& server, const std::string& kind, const std::string& name = "") {
  return server.Journal(kind, name).size();
}

TEST(SessionE2E, TheShellsLoginAndTheSessionInformation) {
  ServerProcess server;
  AddAdmin(server);
  TJ3ConnectionParams p = ParamsFor(server.Port());
  auto s = Connected(p);
  EXPECT_EQ(s->AddressText(), "127.0.0.1:" + std::to_string(server.Port()));
  LogIn(*s, p, kPassword);

  EXPECT_TRUE(s->IsSuperAdmin());
  EXPECT_FALSE(s->IsSuperUser());
  EXPECT_FALSE(s->IsMF());
  EXPECT_EQ(s->SPVersion(), std::string("Zarvo loopback application server ") + ZARVO_VERSION_TEXT);
  EXPECT_EQ(s->ServerType(), dstMSSQL);
  EXPECT_EQ(s->GetServerTypeName(), "dstMSSQL");
  EXPECT_EQ(s->UserFullName(), RU("Администратор Системы"));
  EXPECT_EQ(s->UserId(), "U1");
  EXPECT_EQ(s->LoginName(), "admin");
  EXPECT_EQ(s->AppName(), "DEMO");
  EXPECT_THAT(s->GetDbmsText(), StartsWith("SQLite "));
  EXPECT_EQ(s->GetRightsWord(), 4);
  EXPECT_FALSE(s->IsDateLocked());
  EXPECT_FALSE(s->MessagesDisabled());
  // An unknown command gives null, not an error.
  EXPECT_TRUE(VarIsNull(s->GetInfo("NO_SUCH_COMMAND")));
  s->BeginTrans();
  EXPECT_TRUE(s->InTransaction());
  s->Rollback();
  EXPECT_FALSE(s->InTransaction());

  // The journal holds the calls with their kinds, never a secret.
  const auto login = server.Journal("invoke", "Login");
  ASSERT_EQ(login.size(), 1u);
  EXPECT_EQ(login[0].Detail, "args=4 kinds=OleStr;Array Variant;OleStr;OleStr");
  EXPECT_EQ(server.Journal("invoke", "PreLogin")[0].Detail,
            "args=3 kinds=OleStr;OleStr;Array Variant");
  // The digest as well as the plain password must be missing from the name and detail of every
  // row.
  const std::string digest = LoginPasswordDigest(kPassword);
  for (const JournalRow& r : server.Journal()) {
    EXPECT_EQ((r.Name + r.Detail).find(kPassword), std::string::npos) << r.Detail;
    EXPECT_EQ((r.Name + r.Detail).find(digest), std::string::npos) << r.Detail;
  }
  // The object outlives its connection: a later call raises the same text as a session that was
  // never connected.
  s->Disconnect();
  EXPECT_EQ(ErrorOf([&] { s->GetInfo("SPVERSION"); }), RU("#EПодключение не установлено"));
}

TEST(SessionE2E, AWrongPasswordIsRefusedWithTheServersText) {
  ServerProcess server;
  AddAdmin(server);
  TJ3ConnectionParams p = ParamsFor(server.Port());
  auto s = Connected(p);
  const std::string refused = RU("Неверное имя пользователя или пароль.");
  // A refused login leaves the connection open, so one session serves the whole test.
  EXPECT_EQ(ErrorOf([&] { LogIn(*s, p, "wrong"); }), refused);
  TJ3ConnectionParams stranger = p;
  stranger.UserName = "nobody";  // an unknown user hears the same
  EXPECT_EQ(ErrorOf([&] { LogIn(*s, stranger, kPassword); }), refused);

  // Not logged in: every other call is refused by the server.
  EXPECT_EQ(ErrorOf([&] { s->GetInfo("SPVERSION"); }),
            RU("Вход не выполнен: вызов метода до входа запрещён."));
  EXPECT_EQ(ErrorOf([&] { s->NewProvider(); }),
            RU("Вход не выполнен: вызов метода до входа запрещён."));

  // A challenge serves one attempt only: after a wrong response, the right
  // one for the same challenge is refused too.
  const Variant challenge =
      s->PreLoginStep(Variant("admin"), Variant("pc"), Variant("DEMO"), false, "");
  // Answers the challenge taken above without asking for another, unlike LogIn.
  auto answer = [&](const std::string& password) {
    s->LoginStep(Variant("admin"), MakeLoginResponse(VarToStr(challenge), password, false),
                 Variant("pc"), Variant("1"), false);
  };
  // The wrong answer uses up the challenge; the right one then finds no login request open, hence
  // the different text.
  EXPECT_EQ(ErrorOf([&] { answer("wrong"); }), refused);
  EXPECT_EQ(ErrorOf([&] { answer(kPassword); }), RU("Вход невозможен: не было запроса на вход."));
  LogIn(*s, p, kPassword);
  EXPECT_TRUE(s->IsSuperAdmin());
  // The text of the last failure on this connection.
  EXPECT_EQ(VarToStr(s->GetInfo("EXCEPTIONSTACK")),
            RU("Вход невозможен: не было запроса на вход."));
}

TEST(SessionE2E, ACallBeforeConnectingIsRefused) {
  // The server runs so that its journal can show that nothing arrived: no connect row means that
  // the session itself refuses these calls.
  ServerProcess server;
  TJ3Session s(nullptr);
  EXPECT_EQ(ErrorOf([&] { s.GetInfo("SPVERSION"); }), RU("#EПодключение не установлено"));
  EXPECT_EQ(
      ErrorOf([&] { s.PreLoginStep(Variant("admin"), Variant("pc"), Variant("DEMO"), false, ""); }),
      RU("#EПодключение не установлено"));
  EXPECT_EQ(Rows(server, "connect"), 0u);
}

TEST(SessionE2E, ARedirectIsFollowed) {
  // Started first because its port goes into the arguments of the other server.
  ServerProcess second;
  ServerProcess first({"--balance", "127.0.0.1:" + std::to_string(second.Port())});
  AddAdmin(first);
  AddAdmin(second);
  TJ3ConnectionParams p = ParamsFor(first.Port());
  auto s = Connected(p);
  EXPECT_EQ(s->AddressText(), "127.0.0.1:" + std::to_string(second.Port()));
  EXPECT_EQ(s->HostText(), "127.0.0.1");
  LogIn(*s, p, kPassword);
  EXPECT_EQ(s->UserId(), "U1");
  EXPECT_EQ(Rows(second, "invoke", "PreLogin"), 1u);
  EXPECT_EQ(Rows(first, "invoke", "PreLogin"), 0u);
  EXPECT_EQ(Rows(first, "invoke", "GetInfo"), 1u);  // only the balancing question
}

TEST(SessionE2E, ADeadRedirectFallsBackToTheFirstHost) {
  // Must live until the connection is made: once the port is free, another process could answer
  // the redirect.
  const TDeadLoopbackPort dead;
  ServerProcess first({"--balance", "127.0.0.1:" + std::to_string(dead.Port())});
  AddAdmin(first);
  TJ3ConnectionParams p = ParamsFor(first.Port());
  auto s = Connected(p);
  EXPECT_TRUE(s->IsConnected());
  EXPECT_EQ(s->AddressText(), "127.0.0.1:" + std::to_string(first.Port()));
  LogIn(*s, p, kPassword);
  EXPECT_EQ(s->LoginName(), "admin");
  EXPECT_EQ(Rows(first, "create"), 2u);  // the first connection, then the fall-back
}

TEST(SessionE2E, ARedirectToAConnectionWithoutAKeyIsNotFollowed) {
  // No admin is added to this server, so the login below can only succeed on the first one, which
  // has to be used again once the redirect is dropped.
  ServerProcess plain({"--unencrypted"});
  ServerProcess first({"--balance", "127.0.0.1:" + std::to_string(plain.Port())});
  AddAdmin(first);
  TJ3ConnectionParams p = ParamsFor(first.Port());
  p.AllowUnencrypted = true;  // allowed for the host we chose, never for a redirect
  auto s = Connected(p);
  EXPECT_EQ(s->AddressText(), "127.0.0.1:" + std::to_string(first.Port()));
  LogIn(*s, p, kPassword);
  // No method call arrived, so neither the user name nor a login response went over the connection
  // without a key.
  EXPECT_EQ(Rows(plain, "invoke"), 0u);
}

TEST(SessionE2E, LoginWithoutAKeyNeedsTheConnectionSetting) {
  ServerProcess plain({"--unencrypted"});
  AddAdmin(plain);
  TJ3ConnectionParams p = ParamsFor(plain.Port());
  // Connected raises before a method is called, as the empty journal shows. Setting the flag is
  // the only change made before the same server is accepted.
  EXPECT_THAT(ErrorOf([&] { Connected(p); }), HasSubstr("unencrypted connection is not allowed"));
  EXPECT_EQ(Rows(plain, "invoke"), 0u);
  p.AllowUnencrypted = true;
  auto s = Connected(p);
  LogIn(*s, p, kPassword);
  EXPECT_EQ(s->UserId(), "U1");
}

// Every wrapper against the server's journal: method name, argument count,
// kinds and by-reference flags, also for the methods this server does not
// serve yet (they answer that, after the journal has the call).
TEST(SessionE2E, EveryWrapperAsTheServerJournalsIt) {
  ServerProcess server;
  AddAdmin(server);
  TJ3ConnectionParams p = ParamsFor(server.Port());
  auto s = Connected(p);
  LogIn(*s, p, kPassword);

  // As a TDateTime this is 2023-03-15 with no time of day, counted in days from 1899-12-30.
  const TDateTime day = 45000;
  Variant pairs = VarArrayOf({VarArrayOf({Variant("P"), Variant(1)})});
  Variant var, out, owner, params;
  // Passed by reference, so they have to be variables; the journal marks them ByRef Integer.
  int32_t count = 10, recs = 0, options = 0;
  // Method is the name in the journal, which can differ from the wrapper's: NewAdminProvider
  // appears as _NewProvider, GetRecords as AS_GetRecords and LoginWindows as Login. Detail is the
  // start of the expected journal text, not always the whole.
  struct Row {
    std::string Method;
    std::function<void()> Call;
    std::string Detail;
  } rows[] = {
      {"GetInfo", [&] { s->GetInfo("NO_SUCH_COMMAND"); }, "args=4 kinds=OleStr;Null;Null;Null"},
      {"GetDOCdef", [&] { s->GetDOCdef("#1000001"); }, "args=1 kinds=OleStr"},
      {"GetUnitSource", [&] { s->GetUnitSource("unit"); }, "args=2 kinds=OleStr;Byte"},
      {"IBinding", [&] { s->IBinding("obj", day, pairs); },
       "args=6 kinds=OleStr;OleStr;Date;Array Variant;Byte;Byte"},
      {"IMessages",
       [&] { s->IMessages(2, Variant(uint8_t(0)), Variant(uint8_t(1)), Variant(uint8_t(0))); },
       "args=4 kinds=Byte;Byte;Byte;Byte"},
      {"IStages", [&] { s->IStages(3, "1000001", "sub"); }, "args=4 kinds=Byte;Byte;OleStr;OleStr"},
      {"IFiles", [&] { s->IFiles("key", "folder", "cat"); },
       "args=5 kinds=Byte;OleStr;OleStr;OleStr;Boolean"},
      {"NewProvider", [&] { s->NewProvider(); }, "args=0"},
      {"_NewProvider", [&] { s->NewAdminProvider(); }, "args=0"},
      {"GetList", [&] { s->GetList("entity", day, "f", "o"); },
       "args=7 kinds=OleStr;Date;OleStr;OleStr;Byte;OleStr;OleStr"},
      {"OpenQuery", [&] { s->OpenQuery("q", pairs, out, "", 0); },
       "args=5 kinds=OleStr;Array Variant;ByRef Variant(Empty);OleStr;Byte"},
      {"GetDoc", [&] { s->GetDoc("#5", day, ""); }, "args=3 kinds=OleStr;Date;OleStr"},
      {"SaveData",
       [&] {
         // The packet is plain text and no real data packet: the test checks how the call is
         // journalled, not whether it succeeds.
         s->SaveData("SAVETOTEMPWITHTAG", "T", Variant("packet"),
                     VarArrayOf({Variant(true), Variant(7)}));
       },
       "args=4 kinds=OleStr;OleStr;OleStr;Array Variant"},
      {"AS_GetRecords", [&] { s->GetRecords(u"prov", count, recs, options, u"", params, owner); },
       "args=7 kinds=OleStr;ByRef Integer;ByRef Integer;ByRef Integer;OleStr;"
       "ByRef Variant(Empty);ByRef Variant(Empty)"},
      {"CheckRight", [&] { s->CheckRight(-2, "ARC"); }, "args=2 kinds=Integer;OleStr"},
      {"CheckAccess", [&] { s->CheckAccess(-1, "ARC", true); }, "args=3 kinds=Integer;OleStr;Byte"},
      {"FreeProvider", [&] { s->FreeProvider("prov"); }, "args=1 kinds=OleStr"},
      {"GetUsersNames", [&] { s->GetUsersNames("x", 2); }, "args=2 kinds=OleStr;Integer"},
      {"GetVar", [&] { s->GetVar("v", day); }, "args=2 kinds=OleStr;Date"},
      {"RunQuery", [&] { s->RunQuery("q", pairs, out); },
       "args=3 kinds=OleStr;ByRef Variant(Array Variant);ByRef Variant(Empty)"},
      {"SetVar", [&] { s->SetVar("v", day, day, Variant(5)); },
       "args=4 kinds=OleStr;Date;Date;Integer"},
      {"SetVar2", [&] { s->SetVar2("v", day, day, Variant("x")); },
       "args=4 kinds=OleStr;Date;Date;OleStr"},
      {"QueryAsyn", [&] { s->QueryAsyn(1, Variant("q"), "log", pairs); },
       "args=4 kinds=Byte;OleStr;OleStr;Array Variant"},
      {"Add2Log", [&] { s->Add2Log(pairs); }, "args=1 kinds=Array Variant"},
      {"ILock", [&] { s->ILock(0, Variant("lock"), VarFromDateTime(day), VarFromDateTime(day)); },
       "args=4 kinds=Byte;OleStr;Date;Date"},
      {"Login", [&] { s->LoginWindows(var, Variant("pc"), Variant("1")); },
       "args=4 kinds=OleStr;ByRef Variant(Empty);OleStr;OleStr"},
  };
  // The rows run in this order on one logged-in session and share the by-reference variables. The
  // row that calls Login again stands last, so the others run under the first login.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Method);
    // Connecting and logging in have already journalled some of these methods, such as GetInfo and
    // Login, so the check is for one row more and not for one row in all.
    const size_t before = Rows(server, "invoke", r.Method);
    // The error is taken as text, so a method that fails on these made-up arguments still has its
    // journal row checked.
    const std::string error = ErrorOf(r.Call);
    // The provider and service methods are served (over the data file); the others answer
    // that they are not.
    static const std::set<std::string> served = {
        "IBinding",   "NewProvider", "_NewProvider", "GetList",       "OpenQuery", "SaveData",
        "AS_GetRecords", "FreeProvider", "RunQuery", "Add2Log",       "ILock",     "GetDOCdef",
        "GetUnitSource", "IMessages",  "IStages",    "CheckRight",    "CheckAccess", "GetUsersNames",
        "GetVar",     "SetVar",      "SetVar2",      "QueryAsyn",     "IFiles",      "GetDoc"};
    if (r.Method != "GetInfo" && r.Method != "Login" && !served.count(r.Method)) {
      EXPECT_EQ(error, RU("Метод ") + r.Method + RU(" этим сервером пока не обслуживается."));
    }
    const auto journal = server.Journal("invoke", r.Method);
    // One call makes exactly one row; stopping here otherwise also keeps back() from an empty
    // vector.
    ASSERT_EQ(journal.size(), before + 1);
    EXPECT_THAT(journal.back().Detail, StartsWith(r.Detail));
    // Only an error text may follow the expected kinds: for GetInfo, " error=" and its message may
    // come after the fourth kind, but a fifth kind may not.
    const std::string rest = journal.back().Detail.substr(r.Detail.size());
    EXPECT_TRUE(rest.empty() || rest.rfind(" error=", 0) == 0) << rest;
  }
}

}  // namespace
