// The server's side of the session on its own: users and their digests,
// pre-login challenges, the login check, the gate before login, the
// information commands and how the journal describes arguments.
#include "appserver/session_methods.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>

#include "appserver/info_methods.h"
#include "appserver/login_methods.h"
#include "appserver/server_session.h"
#include "platform/text.h"
#include "platform/variant_array.h"
#include "transport/login_response.h"
#include "transport/wire_constants.h"

namespace {

using ::testing::StartsWith;

// Each test gets its own temporary directory, database, context, one user and one session. Methods
// are called straight from the context's table, with no transport in between. The session is built
// on the context, and the database file lies in the directory, so the three are created in that
// order and torn down in reverse.
struct ServerSide : ::testing::Test {
  // mkdtemp writes the chosen name over the X's, so the template has to be a writable array and
  // not a pointer to a literal.
  std::string dir = [] {
    char tmpl[] = "/tmp/zarvo-session-methods-XXXXXX";
    return std::string(mkdtemp(tmpl));
  }();
  std::unique_ptr<TServerContext> ctx;
  std::unique_ptr<TServerSession> session;

  explicit ServerSide(std::string balance = "") {
    TAppServerOptions o;
    o.DatabaseFile = dir + "/server.db";
    o.BalanceTo = std::move(balance);
    o.LoginDelayMs = 0;  // the delay of failed logins is tested on its own
    ctx = std::make_unique<TServerContext>(o);
    session = std::make_unique<TServerSession>(*ctx, 1);
    // No key exchange takes place here, so the flag is set by hand. Without it PreLogin and Login
    // refuse the connection.
    session->Keyed = true;
    TServerUser admin;
    admin.Login = "Admin";
    admin.UserId = "U7";
    // The bar in the name is deliberate: SPFULLINFO separates its fields with bars, and
    // InformationCommands expects this one to come back as a slash.
    admin.FullName = RU("Петров | Пётр");
    admin.SuperUser = true;
    admin.Rights = 0x8001;
    AddServerUser(ctx->Db, admin, "pw-1");
  }
  ~ServerSide() override {
    session.reset();
    ctx.reset();
    std::filesystem::remove_all(dir);
  }

  // The login gate runs before the lookup, so before login a closed method is refused as such even
  // if no method of that name is registered. A null session means the fixture's own. Methods come
  // from the fixture's context even when the session belongs to another one.
  Variant Call(const std::string& method, std::vector<Variant> args, TServerSession* s = nullptr) {
    s = s ? s : session.get();
    RequireLoginFor(*s, method);
    const TServerMethod* m = ctx->Methods.Find(method);
    if (!m) throw Exception("no method " + method);
    TServerCall call{*s, method, args, DISPATCH_METHOD};
    return (*m)(call);
  }
  Variant Info(const std::string& command, Variant p1 = Variant::Null()) {
    return Call("GetInfo", {Variant(command), p1, Variant::Null(), Variant::Null()});
  }
  std::string PreLogin(const std::string& login = "admin", TServerSession* s = nullptr) {
    return VarToStr(Call("PreLogin", {Variant(login), Variant("pc"), Variant("DEMO")}, s));
  }
  // The challenge must come from the latest PreLogin of the fixture's session and for the same
  // login; any attempt, even a failed one, uses it up.
  Variant Login(const std::string& challenge, const std::string& password,
                const std::string& login = "admin") {
    return Call("Login", {Variant(login), MakeLoginResponse(challenge, password, false),
                          Variant("pc"), Variant("1.0")});
  }
  // If nothing is thrown, the placeholder text makes the comparison fail with a readable message.
  static std::string ErrorOf(const std::function<void()>& fn) {
    try {
      fn();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "(no error)";
  }
};

// A wrong password, a login other than the pre-logged one, an unknown user and a malformed
// response all get this text, so the reply does not tell which it was.
const std::string kRefused = RU("Неверное имя пользователя или пароль.");
const std::string kNotLoggedIn = RU("Вход не выполнен: вызов метода до входа запрещён.");

TEST_F(ServerSide, UsersKeepOnlyTheDigest) {
  auto rows = ctx->Db.Query("SELECT login, digest FROM users");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][1].AsString(), LoginPasswordDigest("pw-1"));
  for (const auto& v : rows[0]) EXPECT_EQ(v.AsString().find("pw-1"), std::string::npos);
  TServerUser u;
  std::string digest;
  EXPECT_TRUE(FindServerUser(ctx->Db, "ADMIN", u, digest));  // logins ignore letter case
  EXPECT_EQ(u.UserId, "U7");
  EXPECT_FALSE(FindServerUser(ctx->Db, "other", u, digest));
  EXPECT_THROW(AddServerUser(ctx->Db, TServerUser{}, "x"), Exception);
}

TEST_F(ServerSide, EachPreLoginGivesAFreshChallenge) {
  std::set<std::string> seen;
  TServerSession other(*ctx, 2);
  other.Keyed = true;
  for (int i = 0; i < 20; ++i) {
    for (TServerSession* s : {session.get(), &other}) {
      const std::string c = PreLogin("admin", s);
      ASSERT_EQ(c.size(), size_t(wire::kLoginChallengeLength));
      EXPECT_EQ(c.find_first_not_of("0123456789"), std::string::npos);
      seen.insert(c);
    }
  }
  // Two sessions times 20 rounds give 40 challenges. A repeat, within one session or across both,
  // would leave the set smaller.
  EXPECT_EQ(seen.size(), 40u);
  EXPECT_THAT(ErrorOf([&] {
                Call("PreLogin", {VarArrayOf({Variant("sid")}), Variant("pc"), Variant("A")});
              }),
              ::testing::HasSubstr("Windows"));
  // A login made only of blanks counts as missing.
  EXPECT_EQ(ErrorOf([&] {
              Call("PreLogin", {Variant(" "), Variant("pc"), Variant("A")});
            }),
            RU("Не указано имя пользователя."));
  EXPECT_EQ(ErrorOf([&] { Call("PreLogin", {Variant("a")}); }),
            "PreLogin: 3 arguments expected, 1 given");
}

TEST_F(ServerSide, LoginChecksTheResponseOnceAgainstTheDigest) {
  std::string c = PreLogin();
  EXPECT_EQ(ErrorOf([&] { Login(c, "pw-2"); }), kRefused);
  EXPECT_FALSE(IsLoggedIn(*session));
  // The challenge is gone with the attempt.
  EXPECT_EQ(ErrorOf([&] { Login(c, "pw-1"); }), RU("Вход невозможен: не было запроса на вход."));

  c = PreLogin();
  EXPECT_EQ(ErrorOf([&] { Login(c, "pw-1", "someone"); }), kRefused);  // not who pre-logged in
  // PreLogin hands out a challenge for an unknown user too; the refusal comes only at Login.
  c = PreLogin("ghost");
  EXPECT_EQ(ErrorOf([&] { Login(c, "pw-1", "ghost"); }), kRefused);  // unknown: the same words

  // Responses of the wrong shape.
  for (Variant bad : {Variant("text"), VarArrayOf({Variant(1)}), Variant::Null(),
                      VarArrayOf(std::vector<Variant>(32, Variant("x")))}) {
    // Each bad response needs a new challenge. Otherwise the second round would fail for want of a
    // pre-login and the shape of the response would go untested.
    c = PreLogin();
    EXPECT_EQ(ErrorOf([&] {
                Call("Login", {Variant("admin"), bad, Variant("pc"), Variant("1.0")});
              }),
              kRefused);
  }

  c = PreLogin();
  Variant reply = Login(c, "pw-1");
  EXPECT_TRUE(IsLoggedIn(*session));
  // A high bound of 4 means elements 0 to 4, which makes the indexes read below valid.
  ASSERT_EQ(VarArrayHighBound(reply, 1), 4);
  EXPECT_EQ(VarArrayGet(reply, {1}).AsInteger(), 0);  // super administrator
  EXPECT_EQ(VarArrayGet(reply, {3}).AsInteger(), 1);  // super user
  EXPECT_EQ(VarArrayGet(reply, {4}).AsInteger(), 0);  // auditor
  // The client typed "admin", but the session holds the spelling stored in the database.
  EXPECT_EQ(LoggedInUser(*session).Login, "Admin");

  // A new pre-login ends the login of the connection.
  PreLogin();
  EXPECT_FALSE(IsLoggedIn(*session));
}

TEST_F(ServerSide, LoginNeedsAKeyedConnectionUnlessTheServerRunsUnencrypted) {
  const std::string kPlain = RU("Вход невозможен: соединение не зашифровано.");
  TServerSession plain(*ctx, 2);  // agreed no key
  EXPECT_EQ(ErrorOf([&] { PreLogin("admin", &plain); }), kPlain);
  // There was no successful pre-login and the response is null, yet the answer is about
  // encryption: the key is checked before either of those.
  EXPECT_EQ(ErrorOf([&] {
              Call("Login", {Variant("admin"), Variant::Null(), Variant("pc"), Variant("1.0")},
                   &plain);
            }),
            kPlain);
  TAppServerOptions o;
  o.DatabaseFile = dir + "/plain.db";
  o.Unencrypted = true;
  TServerContext open(o);
  TServerSession s(open, 1);
  // The method is found in the fixture's table but runs on a session of the unencrypted context,
  // so the setting that counts is that of the session's context.
  EXPECT_EQ(VarToStr(Call("PreLogin", {Variant("x"), Variant("pc"), Variant("A")}, &s)).size(),
            size_t(wire::kLoginChallengeLength));
}

TEST(LoginDelays, GrowPerFailureOfAUserUpToTheBoundAndEndWithALogin) {
  // The first delay is 100 and the bound 700. Doubling gives 100, 200, 400, and the next step,
  // 800, is cut to 700.
  TLoginDelays delays(100, 700);
  EXPECT_EQ(delays.Failed("admin"), 100);
  EXPECT_EQ(delays.Failed("ADMIN"), 200);  // the same user, whatever the letter case
  EXPECT_EQ(delays.Failed("other"), 100);  // counted per user
  EXPECT_EQ(delays.Failed("admin"), 400);
  EXPECT_EQ(delays.Failed("admin"), 700);
  EXPECT_EQ(delays.Failed("admin"), 700);
  delays.Succeeded("Admin");
  EXPECT_EQ(delays.Failed("admin"), 100);
  // No value is checked here; the loop only has to get through 10000 different names.
  for (int i = 0; i < 10000; ++i) delays.Failed("made-up " + std::to_string(i));  // bounded table
}

TEST(LoginDelays, AFailedLoginAnswersAfterTheDelay) {
  char tmpl[] = "/tmp/zarvo-login-delay-XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  {
    // The inner block destroys the session and the context before the directory with their
    // database is removed.
    TAppServerOptions o;
    o.DatabaseFile = dir + "/server.db";
    o.LoginDelayMs = 150;
    TServerContext ctx(o);
    TServerUser user;
    user.Login = "u";
    AddServerUser(ctx.Db, user, "pw");
    TServerSession s(ctx, 1);
    s.Keyed = true;
    auto call = [&](const std::string& method, std::vector<Variant> args) {
      TServerCall c{s, method, args, DISPATCH_METHOD};
      return (*ctx.Methods.Find(method))(c);
    };
    // The second failure of the same user doubles the delay from 150 to 300 ms. Each round
    // pre-logs in again because the failure used up the challenge.
    for (int expectMs : {150, 300}) {
      const std::string challenge =
          VarToStr(call("PreLogin", {Variant("u"), Variant("pc"), Variant("A")}));
      // The clock starts after PreLogin, so only Login is timed.
      const auto start = std::chrono::steady_clock::now();
      EXPECT_THROW(call("Login", {Variant("u"), MakeLoginResponse(challenge, "wrong", false),
                                  Variant("pc"), Variant("1.0")}),
                   Exception);
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - start).count();
      // Only the lower bound is checked, since a busy machine may take longer.
      EXPECT_GE(ms, expectMs);
    }
  }
  std::filesystem::remove_all(dir);
}

TEST_F(ServerSide, BeforeLoginOnlyTheLoginMethodsAndTheBalancingQuestion) {
  // These calls pass by not throwing. The lower-case "login" shows that the gate does not depend
  // on the letter case there.
  for (const char* open : {"PreLogin", "login", "GetInfo", "Echo", "RaiseError"})
    RequireLoginFor(*session, open);
  for (const char* closed : {"NewProvider", "AS_GetRecords", "GetVar", "Anything"})
    EXPECT_EQ(ErrorOf([&] { RequireLoginFor(*session, closed); }), kNotLoggedIn) << closed;
  // GetInfo passes the gate by its name, so the commands are held back one by one inside it. An
  // unknown command is refused before login as well, whereas after login it answers null.
  EXPECT_TRUE(VarIsNull(Info("GETBALANCEINFO")));
  for (const char* command : {"SPVERSION", "SET_WORKDATE", "NO_SUCH"})
    EXPECT_EQ(ErrorOf([&] { Info(command); }), kNotLoggedIn) << command;
}

TEST_F(ServerSide, InformationCommands) {
  Login(PreLogin(), "pw-1");
  EXPECT_EQ(VarToStr(Info("SPVERSION")), ServerVersionText());
  const std::string full = VarToStr(Info("spfullinfo"));  // command words ignore case
  // The fields run from the user's id and name at the front to, at the end, the third argument of
  // PreLogin and the stored login.
  EXPECT_THAT(full, StartsWith("0|0|U7|" + RU("Петров / Пётр") + "|SQLite "));
  EXPECT_THAT(full, ::testing::EndsWith("|DEMO|Admin"));
  EXPECT_EQ(Info("ACCOUNTADMOPTIONS").AsInteger(), 0x8001);
  EXPECT_EQ(Info("SP_TIME").VarType(), varDate);
  EXPECT_TRUE(VarIsNull(Info("MYEXEPATH", Variant("/opt/j3"))));
  EXPECT_TRUE(VarIsNull(Info("NO_SUCH_COMMAND")));
  EXPECT_TRUE(VarIsNull(Info("SET_WORKDATE", Variant(int32_t(45000)))));
  // A day number must be an integer within range: 45000 was accepted above, while the same number
  // as text, 3000000, a fraction and a boolean are refused.
  for (Variant bad : {Variant("45000"), Variant(int32_t(3000000)), Variant(2.5), Variant(true)})
    EXPECT_THAT(ErrorOf([&] { Info("SET_WORKDATE", bad); }), StartsWith("SET_WORKDATE"));
  // This depends on the failures just above: the command returns the text of an earlier error, so
  // another failing call placed in between could change the result.
  EXPECT_EQ(VarToStr(Info("EXCEPTIONSTACK")),
            RU("SET_WORKDATE: рабочая дата должна быть числом дня."));
  EXPECT_EQ(ErrorOf([&] { Call("GetInfo", {Variant("SPVERSION")}); }),
            "GetInfo: 4 arguments expected, 1 given");
}

TEST(ServerBalancing, TheRedirectNamesTheOtherServer) {
  // TEST_F builds its fixture without arguments, so the balancing address needs a derived one made
  // by hand. The empty TestBody is there because the base class leaves it pure virtual.
  struct Redirecting : ServerSide {
    Redirecting() : ServerSide("127.0.0.1:4711") {}
    void TestBody() override {}
  } s;
  // No login comes first; this is the one command GetInfo answers before it.
  Variant reply = s.Info("GETBALANCEINFO");
  ASSERT_TRUE(VarIsArray(reply));
  EXPECT_EQ(VarToStr(VarArrayGet(reply, {0})), "127.0.0.1");
  // The address is split at the colon, and the port arrives as an integer, not as text.
  EXPECT_EQ(VarArrayGet(reply, {1}).VarType(), varInteger);
  EXPECT_EQ(VarArrayGet(reply, {1}).AsInteger(), 4711);
}

TEST_F(ServerSide, UnservedMethodsAnswerSoAndRegisteredOnesAreKept) {
  Login(PreLogin(), "pw-1");
  // GetDoc is served now: it names the class it cannot find.
  EXPECT_EQ(ErrorOf([&] {
              Call("GetDoc", {Variant("v"), Variant(1.0)});
            }),
            "Entity v is not in the entity catalogue");
  // Registering again replaces the handler, but RegisterSessionMethods must leave a name that is
  // already taken alone. The answer 5 proves that the replacement survived.
  ctx->Methods.Register("GetDoc", [](TServerCall&) { return Variant(5); });
  RegisterSessionMethods(*ctx);
  EXPECT_EQ(Call("GetDoc", {}).AsInteger(), 5);
}

TEST(ServerJournalArgs, KindsAndReferencesButNeverValues) {
  // The referenced variables are declared before the argument list so that they outlive it.
  Variant inner = VarArrayOf({Variant(1)});
  int32_t n = 3;
  std::vector<Variant> args = {Variant("secret"),  Variant(int32_t(5)), inner,
                               VarByRef(inner),    VarByRef(n),         Variant::Null(),
                               Variant(uint8_t(1))};
  // Kinds follow the order of the arguments, separated by semicolons. An array behind a reference
  // is named in brackets, and the text "secret" appears only as String.
  EXPECT_EQ(DescribeCallArgs(args),
            "args=7 kinds=String;Integer;Array Variant;ByRef Variant(Array Variant);"
            "ByRef Integer;Null;Byte");
  // With no arguments the kinds part is left out altogether.
  EXPECT_EQ(DescribeCallArgs({}), "args=0");
}

}  // namespace
