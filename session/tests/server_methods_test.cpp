// Every server-method wrapper sends its method's arguments in order, with
// their kinds and by-reference flags as they arrive at the server, and
// takes back what the server writes into by-reference arguments.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/date_time.h"
#include "session_fixture.h"

namespace {

using ::testing::ElementsAre;

// A flag, not a kind by itself: it is joined with the kind of the variable referred to, as in kRef
// | varInteger.
constexpr TVarType kRef = varByRef;
constexpr TVarType kArr = varArray | varVariant;

// One row of the table: the method name the server must see, a call of the wrapper with sample
// arguments, and the kinds expected at the server in sending order. The name can differ from the
// wrapper's, as with NewAdminProvider and _NewProvider.
struct Wrapper {
  std::string Method;
  std::function<void(TJ3Session&)> Call;
  std::vector<TVarType> Kinds;
};

// The members are the variables that by-reference arguments point to, so they must live as long as
// the calls do. var and out start Empty, yet must still be announced as by-reference Variants,
// because the flag depends on the parameter and not on its current content.
struct ServerMethods : SessionFixture {
  Variant pairs = VarArrayOf({VarArrayOf({Variant("P"), Variant(1)})});
  Variant var;
  int32_t a = 0, b = 0, c = 0;
  Variant out;
  TDateTime day = EncodeDate(2024, 3, 1);

  // Built anew at each call. Many of the functions capture this fixture, so a table must not
  // outlive it.
  std::vector<Wrapper> Table() {
    // The expected kinds are often longer than the argument list of the call, since the wrappers
    // fill in the rest themselves: GetInfo with a command alone sends three Nulls behind it,
    // GetUnitSource adds a byte, and IFiles turns three texts into five arguments. Both narrow and
    // wide texts arrive as varOleStr.
    return {
        {"GetInfo",
         [](TJ3Session& s) { s.GetInfo("SPVERSION"); },
         {varOleStr, varNull, varNull, varNull}},
        {"PreLogin",
         [](TJ3Session& s) { s.PreLogin(Variant("u"), Variant("pc"), Variant("A")); },
         {varOleStr, varOleStr, varOleStr}},
        {"Login",
         [](TJ3Session& s) {
           // Two wrappers share the server's Login. This one sends the second argument as an array
           // by value; LoginWindows sends it by reference, so that the server can answer through
           // it, and supplies the leading text itself.
           s.Login(Variant("u"), VarArrayOf({Variant(1)}), Variant("pc"), Variant("1.0"));
         },
         {varOleStr, kArr, varOleStr, varOleStr}},
        {"Login",
         [this](TJ3Session& s) { s.LoginWindows(var, Variant("pc"), Variant("1.0")); },
         {varOleStr, kRef | varVariant, varOleStr, varOleStr}},
        {"GetDOCdef", [](TJ3Session& s) { s.GetDOCdef("#1000001"); }, {varOleStr}},
        {"GetUnitSource", [](TJ3Session& s) { s.GetUnitSource("unit"); }, {varOleStr, varByte}},
        {"IBinding",
         [this](TJ3Session& s) { s.IBinding("obj", day, pairs); },
         {varOleStr, varOleStr, varDate, kArr, varByte, varByte}},
        {"IMessages",
         [](TJ3Session& s) {
           // The values are made as uint8_t on purpose: a plain integer literal in a Variant would
           // arrive as varInteger, as the SetVar row shows, and the kinds would not match.
           s.IMessages(2, Variant(uint8_t(0)), Variant(uint8_t(1)), Variant(uint8_t(0)));
         },
         {varByte, varByte, varByte, varByte}},
        {"IStages",
         [](TJ3Session& s) { s.IStages(3, "1000001", "sub"); },
         {varByte, varByte, varOleStr, varOleStr}},
        {"IFiles",
         [](TJ3Session& s) { s.IFiles("key", "folder", "cat"); },
         {varByte, varOleStr, varOleStr, varOleStr, varBoolean}},
        {"NewProvider", [](TJ3Session& s) { s.NewProvider(); }, {}},
        {"_NewProvider", [](TJ3Session& s) { s.NewAdminProvider(); }, {}},
        {"GetList",
         [this](TJ3Session& s) { s.GetList("ent", day, "f", "o"); },
         {varOleStr, varDate, varOleStr, varOleStr, varByte, varOleStr, varOleStr}},
        {"OpenQuery",
         [this](TJ3Session& s) { s.OpenQuery("q", pairs, out, "", 1); },
         {varOleStr, kArr, kRef | varVariant, varOleStr, varByte}},
        {"GetDoc",
         [this](TJ3Session& s) { s.GetDoc("#5", day, ""); },
         {varOleStr, varDate, varOleStr}},
        {"SaveData",
         [](TJ3Session& s) {
           // The comparison sees only the outer kind of an argument, here an array of Variants;
           // the kinds of the items inside are not checked.
           s.SaveData("SAVETOTEMPWITHTAG", "T", Variant("packet"),
                      VarArrayOf({Variant(true), Variant(7)}));
         },
         {varOleStr, varOleStr, varOleStr, kArr}},
        {"AS_GetRecords",
         [this](TJ3Session& s) { s.GetRecords(u"prov", a, b, c, u"", var, out); },
         {varOleStr, kRef | varInteger, kRef | varInteger, kRef | varInteger, varOleStr,
          kRef | varVariant, kRef | varVariant}},
        {"AS_ApplyUpdates",
         [this](TJ3Session& s) { s.ApplyUpdates("prov", Variant("delta"), -1, a, out); },
         {varOleStr, varOleStr, varInteger, kRef | varInteger, kRef | varVariant}},
        {"AS_DataRequest",
         [this](TJ3Session& s) { s.DataRequest("prov", pairs); },
         {varOleStr, kArr}},
        {"AS_RowRequest",
         [this](TJ3Session& s) { s.RowRequest("prov", Variant("row"), 1, out); },
         {varOleStr, varOleStr, varInteger, kRef | varVariant}},
        {"AS_Execute",
         [this](TJ3Session& s) { s.Execute("prov", "cmd", var, out); },
         {varOleStr, varOleStr, kRef | varVariant, kRef | varVariant}},
        {"AS_GetParams",
         [this](TJ3Session& s) { s.GetParams("prov", out); },
         {varOleStr, kRef | varVariant}},
        {"CheckRight", [](TJ3Session& s) { s.CheckRight(-2, "ARC"); }, {varInteger, varOleStr}},
        {"CheckAccess",
         [](TJ3Session& s) { s.CheckAccess(-1, "ARC", true); },
         {varInteger, varOleStr, varByte}},
        {"FreeProvider", [](TJ3Session& s) { s.FreeProvider("prov"); }, {varOleStr}},
        {"GetUsersNames", [](TJ3Session& s) { s.GetUsersNames("x", 2); }, {varOleStr, varInteger}},
        {"GetVar", [this](TJ3Session& s) { s.GetVar("v", day); }, {varOleStr, varDate}},
        {"RunQuery",
         [this](TJ3Session& s) { s.RunQuery("q", var, out); },
         {varOleStr, kRef | varVariant, kRef | varVariant}},
        {"SetVar",
         [this](TJ3Session& s) { s.SetVar("v", day, day, Variant(5)); },
         {varOleStr, varDate, varDate, varInteger}},
        {"SetVar2",
         [this](TJ3Session& s) { s.SetVar2("v", day, day, Variant("x")); },
         {varOleStr, varDate, varDate, varOleStr}},
        {"QueryAsyn",
         [this](TJ3Session& s) { s.QueryAsyn(1, Variant("q"), "log", pairs); },
         {varByte, varOleStr, varOleStr, kArr}},
        {"Add2Log", [this](TJ3Session& s) { s.Add2Log(pairs); }, {kArr}},
        {"ILock",
         [this](TJ3Session& s) {
           // The limits of the lock are passed as date Variants and must keep that kind on the
           // way, although the parameters would take other kinds as well.
           s.ILock(0, Variant("lock"), VarFromDateTime(day), VarFromDateTime(day));
         },
         {varByte, varOleStr, varDate, varDate}},
    };
  }
};

// Each wrapper must make exactly one server call, under the right name and with the listed kinds.
// Answering Null to everything also shows that the wrappers accept an empty reply.
TEST_F(ServerMethods, EveryWrapperSendsItsMethodsArguments) {
  // Handlers come first because a method without one fails as unsupported. A second entry for the
  // same name, as for Login, simply registers an equal handler again.
  for (const Wrapper& w : Table())
    Server().On(w.Method, [](std::vector<Variant>&) { return Variant::Null(); });
  Connect();
  for (const Wrapper& w : Table()) {
    SCOPED_TRACE(w.Method);
    // Drops the previous row's call, so that the single entry left belongs to this wrapper.
    Server().Calls.clear();
    w.Call(*session);
    // Stops the test when nothing was recorded, since the next lines index the first call.
    ASSERT_EQ(Server().Calls.size(), 1u);
    EXPECT_EQ(Server().Calls[0].Method, w.Method);
    EXPECT_EQ(Server().Calls[0].Types, w.Kinds);
  }
}

// Tells two kinds of by-reference arguments apart. Those that carry data both ways arrive with the
// caller's value, like the count of 50 in GetRecords. Those meant for results alone are emptied
// before sending, so the old content does not travel to the server.
TEST_F(ServerMethods, ByReferenceArgumentsComeBackAndEmptiedOnesGoEmpty) {
  Server().On("RunQuery", [](std::vector<Variant>& args) {
    EXPECT_TRUE(VarIsEmpty(VarDeref(args[2])));  // the caller's old result is not sent
    // Writing through the reference is what changes the caller's variable; assigning to the
    // argument itself would only replace the reference in this list.
    VarRefAssign(args[1], Variant("pairs back"));
    VarRefAssign(args[2], Variant(42));
    return Variant::Null();
  });
  Server().On("OpenQuery", [](std::vector<Variant>& args) {
    EXPECT_TRUE(VarIsEmpty(VarDeref(args[2])));
    VarRefAssign(args[2], VarArrayOf({Variant(1), Variant(2)}));
    return Variant("provider");
  });
  Server().On("AS_GetRecords", [](std::vector<Variant>& args) {
    // The count goes in at position 1, the number of records comes back at position 2 and the
    // owner data at position 6. The arguments not written keep what the caller gave them.
    EXPECT_EQ(VarDeref(args[1]).AsInteger(), 50);
    VarRefAssign(args[2], Variant(int32_t(7)));
    VarRefAssign(args[6], Variant("owner"));
    return Variant("packet");
  });
  Server().On("AS_ApplyUpdates", [](std::vector<Variant>& args) {
    VarRefAssign(args[3], Variant(int32_t(2)));
    VarRefAssign(args[4], Variant("owner back"));
    return Variant("errors");
  });
  Connect();
  // Both variables start with a text, so that a value left unchanged after the call would show.
  Variant pairs = Variant("pairs"), result = Variant("old");
  session->RunQuery("q", pairs, result);
  EXPECT_EQ(VarToStr(pairs), "pairs back");
  EXPECT_EQ(result.AsInteger(), 42);

  Variant outValues = Variant("old");
  EXPECT_EQ(VarToStr(session->OpenQuery("q", Variant::Null(), outValues, "", 0)), "provider");
  // The old text was replaced by a two-item array, whose upper bound is 1.
  EXPECT_EQ(VarArrayHighBound(outValues, 1), 1);

  int32_t count = 50, recsOut = 0, options = 0;
  Variant params, owner;
  EXPECT_EQ(VarToStr(session->GetRecords(u"p", count, recsOut, options, u"", params, owner)),
            "packet");
  EXPECT_EQ(recsOut, 7);
  EXPECT_EQ(VarToStr(owner), "owner");

  // Starts at -1, so the 2 can only have come from the server. owner still holds the text from
  // GetRecords and is overwritten by this call.
  int32_t errors = -1;
  EXPECT_EQ(VarToStr(session->ApplyUpdates("p", Variant("delta"), 0, errors, owner)), "errors");
  EXPECT_EQ(errors, 2);
  EXPECT_EQ(VarToStr(owner), "owner back");
}

// A failure on the server reaches the caller as an exception with exactly the server's text, with
// nothing put before or after it.
TEST_F(ServerMethods, ServerFailuresArriveWithTheServersText) {
  Server().On("CheckRight", [](std::vector<Variant>&) -> Variant {
    throw Exception(RU("Нет такого кода доступа"));
  });
  Connect();
  EXPECT_EQ(ErrorOf([&] { session->CheckRight(1, "X"); }), RU("Нет такого кода доступа"));
  // A method the server does not know.
  EXPECT_EQ(ErrorOf([&] { session->GetVar("v", 0); }),
            "Method 'GetVar' not supported by automation object");
  // The connection stays usable.
  EXPECT_TRUE(VarIsNull(session->GetInfo("ANYTHING")));
}

TEST_F(ServerMethods, ExistenceProbesAreNotAvailableYet) {
  Connect();
  for (auto probe : {&TJ3Session::ViewExists, &TJ3Session::TableExists, &TJ3Session::TriggerExists})
    EXPECT_THROW((session.get()->*probe)("DEF VARS"), ENotSupportedException);
  EXPECT_TRUE(Server().Calls.empty());
}

}  // namespace
