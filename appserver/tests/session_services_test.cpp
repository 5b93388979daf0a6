// The server's service methods on their own: what they refuse, and the
// answers that the client's end-to-end tests do not reach.
#include "appserver/session_services.h"

#include <gtest/gtest.h>

#include "appserver/data_connection.h"
#include "appserver/login_methods.h"
#include "appserver/server_session.h"
#include "appserver/session_methods.h"
#include "platform/tests/error_of.h"
#include "platform/tests/scratch_folder.h"
#include "platform/text.h"
#include "platform/variant_array.h"
#include "transport/login_response.h"

namespace {

// Gives each test a fresh database file with one user, admin with password "pw", and a session on
// which nobody has logged in yet. The tests reach the services through Call, so the login check
// applies to them as well; a test that needs a logged-in session starts with LogIn.
struct Services : ::testing::Test {
  ScratchFolder dir;
  std::unique_ptr<TServerContext> ctx;
  std::unique_ptr<TServerSession> session;

  Services() {
    TAppServerOptions o;
    o.DatabaseFile = dir.Path() + "server.db";
    ctx = std::make_unique<TServerContext>(o);
    session = std::make_unique<TServerSession>(*ctx, 1);
    session->Keyed = true;  // logins go only over a connection that agreed a key
    TServerUser admin;
    admin.Login = "admin";
    admin.UserId = "U1";
    AddServerUser(ctx->Db, admin, "pw");
  }
  // The session was built on the context, and the context's database file lies in dir, so they go
  // in that order: session, context, then the folder as the last member destroyed.
  ~Services() override {
    session.reset();
    ctx.reset();
  }
  // Runs the login check first, then looks the method up by name and calls it. Find's result is
  // dereferenced unchecked, so the name must be a registered one.
  Variant Call(const std::string& method, std::vector<Variant> args) {
    RequireLoginFor(*session, method);
    TServerCall call{*session, method, args, 1};
    return (*ctx->Methods.Find(method))(call);
  }
  // GetInfo gets four arguments here: the word, its parameter, and two Nulls to fill the places
  // left.
  Variant Info(const std::string& word, Variant p1 = Variant::Null()) {
    return Call("GetInfo", {Variant(word), p1, Variant::Null(), Variant::Null()});
  }
  // PreLogin must come first on the same session: its answer is the challenge from which, with the
  // password, the response for Login is made.
  void LogIn() {
    const std::string challenge =
        VarToStr(Call("PreLogin", {Variant("admin"), Variant("pc"), Variant("DEMO")}));
    Call("Login", {Variant("admin"), MakeLoginResponse(challenge, "pw", false), Variant("pc"), Variant("1")});
  }
  void Sql(const std::string& sql) { ServiceData(*session).Run(sql); }
};

TEST_F(Services, NothingIsServedBeforeLogin) {
  // The array is also too short for CHECKACCESS3, which has its own error for that once logged in.
  // Getting the login refusal instead shows that the login check runs before the arguments are
  // looked at.
  EXPECT_EQ(ErrorOf([&] { Info("CHECKACCESS3", VarArrayOf({Variant("A")})); }),
            RU("Вход не выполнен: вызов метода до входа запрещён."));
  EXPECT_NE(ErrorOf([&] { Call("QueryAsyn", {Variant(1), Variant("q"), Variant(""), Variant()}); }),
            "(no error)");
}

TEST_F(Services, JobsCountTheirPollsAndUnknownOnesAreRefused) {
  LogIn();
  // Mode 1 starts a job and returns its name; mode 2 polls it by that name.
  const Variant pairs = VarArrayOf({VarArrayOf({Variant("POLLS"), Variant(3)})});
  const std::string job = VarToStr(Call("QueryAsyn", {Variant(1), Variant("q"), Variant(""), pairs}));
  std::vector<int> seen;
  for (int i = 0; i < 4; ++i)
    seen.push_back(VarArrayGet(Call("QueryAsyn", {Variant(2), Variant(job), Variant(""), Variant()}), {0}).AsInteger());
  // With POLLS at 3 the first two polls answer 1 and the third answers 0. A further poll still
  // finds the job and answers 0 again.
  EXPECT_EQ(seen, (std::vector<int>{1, 1, 0, 0}));
  EXPECT_EQ(ErrorOf([&] { Call("QueryAsyn", {Variant(2), Variant("job99"), Variant(""), Variant()}); }),
            "QueryAsyn: unknown job job99");
  EXPECT_EQ(ErrorOf([&] { Call("QueryAsyn", {Variant(7), Variant(job), Variant(""), Variant()}); }),
            "QueryAsyn: unknown mode 7");
  // A query of blanks alone counts as missing.
  EXPECT_EQ(ErrorOf([&] { Call("QueryAsyn", {Variant(1), Variant("  "), Variant(""), Variant()}); }),
            "QueryAsyn: the query is missing");
}

TEST_F(Services, RightsAnswerFromTheirTablesOrTheDefault) {
  LogIn();
  // The rows cover only action -1 for rights and document D1 for access. CheckRight on -2
  // therefore answers 0, and CheckAccess on -2 answers the 1 passed to it. For CHECKACCESS3 the
  // row's 0 wins over the default "1" on D1, while D2, with no row, gives Null and not that
  // default.
  Sql("INSERT INTO SS_RIGHTS VALUES('A', -1, 1)");
  Sql("INSERT INTO SS_DOC_ACCESS VALUES('A', '-2', 'D1', 0)");
  EXPECT_EQ(Call("CheckRight", {Variant(-1), Variant("A")}).AsInteger(), 1);
  EXPECT_EQ(Call("CheckRight", {Variant(-2), Variant("A")}).AsInteger(), 0);
  EXPECT_EQ(Call("CheckAccess", {Variant(-2), Variant("A"), Variant(uint8_t(1))}).AsInteger(), 1);
  const auto access3 = [&](const char* docId) {
    return Info("CHECKACCESS3", VarArrayOf({Variant("A"), Variant("-2"), Variant("1"), Variant(docId)}));
  };
  EXPECT_EQ(VarToStr(access3("D1")), "0");
  EXPECT_TRUE(VarIsNull(access3("D2")));
  EXPECT_EQ(ErrorOf([&] { Info("CHECKACCESS3", VarArrayOf({Variant("A")})); }),
            "CHECKACCESS3: [ARC, action, default, document id] expected");
  EXPECT_TRUE(VarIsNull(Info("EMBEDDEDCLASSACCESS", Variant("ss_log"))));
}

TEST_F(Services, ClassDefinitionsRefuseUnknownClassesAndInheritanceCycles) {
  LogIn();
  // Class 1 has parent 2 and class 2 has parent 1, so a walk up from "a" comes back to "a" and
  // would not end by itself.
  Sql("INSERT INTO DEF_DOC(OID, PARENTOID, LABEL) VALUES(1, 2, 'a'), (2, 1, 'b')");
  EXPECT_EQ(ErrorOf([&] { Call("GetDOCdef", {Variant("a")}); }), RU("Цикл в наследовании класса \"a\""));
  EXPECT_EQ(ErrorOf([&] { Call("GetDOCdef", {Variant("#x")}); }), RU("Класс документов \"#x\" не найден"));
  // A unit or stage that does not exist is answered with Null, unlike an unknown class, which is
  // an error.
  EXPECT_TRUE(VarIsNull(Call("GetUnitSource", {Variant("none"), Variant(uint8_t(0))})));
  EXPECT_TRUE(VarIsNull(Call("IStages", {Variant(2), Variant(1), Variant("x"), Variant("")})));
  EXPECT_EQ(ErrorOf([&] { Call("IStages", {Variant(1), Variant(1), Variant("x"), Variant("")}); }),
            "IStages: only mode 2 (read) is served");
}

TEST_F(Services, SwitchesSetTheDialectAndTheMailStore) {
  LogIn();
  EXPECT_EQ(VarToStr(Info("SPFULLINFO")).substr(0, 4), "0|0|");
  EXPECT_FALSE(Info("MESSAGESDISABLED").AsBoolean());
  // The rows go in after both words have been answered once, so the new answers show that the
  // switches are not kept from the first call or from the login.
  Sql("INSERT INTO SS_SWITCHES VALUES('DIALECT', '1'), ('VERSIONING', '1'), ('MESSAGESDISABLED', '1')");
  EXPECT_EQ(VarToStr(Info("SPFULLINFO")).substr(0, 7), "1|1|U1|");
  EXPECT_TRUE(Info("MESSAGESDISABLED").AsBoolean());
  EXPECT_EQ(ErrorOf([&] { Call("IMessages", {Variant(uint8_t(1)), Variant("M9"), Variant(0), Variant(0)}); }),
            "IMessages: no message M9");
  EXPECT_EQ(ErrorOf([&] { Call("IMessages", {Variant(uint8_t(5)), Variant(0), Variant(0), Variant(0)}); }),
            "IMessages: unknown mode 5");
}

}  // namespace

// GetInfo's words: the handlers added last come first, a handler can hand
// the call on, every other word reaches the GetInfo registered before, and
// a GetInfo kept from before keeps serving as it did.
TEST_F(Services, GetInfoWordsTakeThePlaceOfTheHandlersBefore) {
  // Answers with its own name and never calls the rest. The name is captured by value because the
  // handler outlives this call.
  auto says = [](std::string who) {
    return [who](TServerCall&, const TInfoRest&) -> Variant { return Variant(who); };
  };
  // Puts its name before whatever the rest answers, so the final string spells out the chain of
  // handlers passed.
  auto handsOn = [](std::string who) {
    return [who](TServerCall& call, const TInfoRest& rest) -> Variant { return Variant(who + ">" + VarToStr(rest(call))); };
  };
  TServerMethodTable table;
  table.Register("Echo", [](TServerCall&) -> Variant { return Variant(); });
  table.Register("GetInfo", [](TServerCall& call) -> Variant { return Variant("first:" + CommandWord(call)); });
  // Adding words replaces the method under the same name, and callers hold its id, so the id must
  // survive both additions below.
  const int32_t id = table.DispIdOf("GetInfo");
  AddInfoWords(table, {{"X", says("A")}, {"Y", handsOn("A")}, {"FAIL", [](TServerCall&, const TInfoRest&) -> Variant {
                         throw Exception("failed");
                       }}});
  // A copy, not a pointer into the table: the next AddInfoWords changes what the table holds under
  // this name.
  const TServerMethod kept = *table.Find("GetInfo");
  AddInfoWords(table, {{"X", says("B")}, {"Y", handsOn("B")}, {"Z", handsOn("B")}});
  EXPECT_EQ(table.DispIdOf("GetInfo"), id);
  auto info = [&](const TServerMethod& getInfo, const char* word) {
    std::vector<Variant> args{Variant(word), Variant::Null(), Variant::Null(), Variant::Null()};
    TServerCall call{*session, "GetInfo", args, 1};
    return VarToStr(getInfo(call));
  };
  // "Y" now runs B's handler, then A's, then the first GetInfo, giving "B>A>first:Y"; the kept
  // copy starts at A. "Z" has no handler in A's layer, so B hands it straight to the first. The
  // lower-case "x" still finds "X", as words match in any case.
  const struct {
    const char* Word;
    std::string Now, Kept;
  } cases[] = {{"x", "B", "A"}, {"Y", "B>A>first:Y", "A>first:Y"}, {"Z", "B>first:Z", "first:Z"},
               {"W", "first:W", "first:W"}};
  for (const auto& c : cases) {
    EXPECT_EQ(info(*table.Find("GetInfo"), c.Word), c.Now) << c.Word;
    EXPECT_EQ(info(kept, c.Word), c.Kept) << c.Word;
  }
  // A failure is kept as the connection's last.
  EXPECT_EQ(ErrorOf([&] { info(*table.Find("GetInfo"), "Fail"); }), "failed");
  EXPECT_EQ(VarToStr(session->Values[kLastExceptionKey]), "failed");

  // Without a GetInfo before, the first words' own answer serves the rest.
  TServerMethodTable bare;
  // The last argument answers words without a handler, since this table has no GetInfo to fall
  // back on. The second addition needs none: it falls back on the GetInfo made by the first, so
  // "X" is still served, and "Y" handed on by B ends in the "unknown" error.
  AddInfoWords(bare, {{"X", says("A")}}, [](TServerCall& call) -> Variant {
    throw Exception("unknown " + CommandWord(call));
  });
  AddInfoWords(bare, {{"Y", handsOn("B")}});
  EXPECT_EQ(info(*bare.Find("GetInfo"), "X"), "A");
  EXPECT_EQ(ErrorOf([&] { info(*bare.Find("GetInfo"), "Y"); }), "unknown Y");
  EXPECT_EQ(ErrorOf([&] { info(*bare.Find("GetInfo"), "W"); }), "unknown W");
}
