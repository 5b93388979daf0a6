// Late-bound calls on a recording dispatch object.
#include "script_engine/script_late_calls.h"

#include "platform/dispatch.h"
#include "platform/dispatch_factory.h"
#include "platform/text.h"
#include "script_engine/tests/library_fixture.h"
#include "script_engine/tests/recording_dispatch.h"

using namespace testprog;

namespace {

// Drives the engine's late-bound calls into a recording object and checks what arrives there. Each
// test chains `obj`, a script variable holding `rec`, with a helper that declares a member name
// and an argument count, then executes, evaluates or stores through that chain. The flags,
// arguments and result request are read back from `rec`, where a later call overwrites them, so
// they are checked before the next call.
class LateCallTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    obj = Var(*s, "Obj", fvtVariant, "Variant", Variant(rec));
  }
  TfsOLEHelper* Helper(const std::string& Name, int Args) {
    auto* h = new TfsOLEHelper(Name);
    for (int i = 0; i < Args; ++i) h->AddArgument();
    s->AddOleHelper(h);
    return h;
  }
  std::shared_ptr<TRecorder> rec = std::make_shared<TRecorder>();
  TfsVariable* obj = nullptr;
};

TEST_F(LateCallTest, AStatementAsksNoResultAnExpressionDoes) {
  TfsOLEHelper* run = Helper("Run", 1);
  std::unique_ptr<TfsCallStmt> st(Call(*s, Des(*s, {obj, run}, {{}, {Const(*s, Variant("a"))}})));
  st->Execute();
  EXPECT_EQ(rec->Flags, DISPATCH_METHOD);
  EXPECT_FALSE(rec->WantedResult);
  ASSERT_EQ(rec->Args.size(), 1u);
  EXPECT_EQ(rec->Args[0].AsString(), "a");

  // Read as an expression, the same chain adds the property-get flag, since the script text alone
  // cannot tell a method from a property.
  EXPECT_EQ(Eval({obj, run}, {{}, {Const(*s, Variant("b"))}}).AsInteger(), 42);
  EXPECT_EQ(rec->Flags, DISPATCH_METHOD | DISPATCH_PROPERTYGET);
  EXPECT_TRUE(rec->WantedResult);
}

TEST_F(LateCallTest, ATwoIndexPutPassesTheValueLastNamedPropertyPut) {
  TfsOLEHelper* cells = Helper("Cells", 2);
  // In effect Cells[1, 2] := "v": the indexes keep their source order, the value follows them, and
  // it alone carries a name.
  Store({obj, cells}, Variant("v"), {{}, {Const(*s, Variant(int32_t{1})), Const(*s, Variant(int32_t{2}))}});
  EXPECT_EQ(rec->Flags, DISPATCH_PROPERTYPUT);
  ASSERT_EQ(rec->Args.size(), 3u);
  EXPECT_EQ(rec->Args[0].AsInteger(), 1);
  EXPECT_EQ(rec->Args[1].AsInteger(), 2);
  EXPECT_EQ(rec->Args[2].AsString(), "v");
  EXPECT_EQ(rec->Named, std::vector<TDispId>{DISPID_PROPERTYPUT});
  EXPECT_FALSE(rec->WantedResult);
}

TEST_F(LateCallTest, FailuresAndRefusals) {
  TfsOLEHelper* nope = Helper("Nope", 0);
  EXPECT_EQ(ErrorOf([&] { Eval({obj, nope}); }),
            "OLE error:80020003: Nope\r\nSource :: Recorder\r\nDescription :: no such member");
  // 65 arguments never reach the object.
  TfsOLEHelper* many = Helper("Run", 65);
  // Zeroed because the failed lookup above already reached the recorder; the count then covers the
  // 65-argument call alone.
  rec->Calls = 0;
  EXPECT_EQ(ErrorOf([&] { Eval({obj, many}); }), "Too many parameters for Run");
  EXPECT_EQ(rec->Calls, 0);
  // A value that holds no object.
  TfsVariable* number = Var(*s, "Number", fvtVariant, "Variant", Variant(int32_t{5}));
  EXPECT_NE(ErrorOf([&] { Eval({number, Helper("Run", 0)}); }), "(no error)");
}

TEST_F(LateCallTest, CreateOleObjectAsksTheFactories) {
  EXPECT_EQ(ErrorOf([&] { CallGlobal("CreateOleObject", {Variant("No.Such")}); }), "Invalid class string");
  RegisterDispatchFactory("Test.Recorder", [r = rec] { return r; });
  // Asked in lower case for a name registered in mixed case: the lookup ignores case.
  const Variant made = CallGlobal("CreateOleObject", {Variant("test.recorder")});
  EXPECT_EQ(made.AsDispatch(), rec);
  // A null factory withdraws the name, so the next request fails as an unknown class does.
  RegisterDispatchFactory("Test.Recorder", nullptr);
  EXPECT_EQ(ErrorOf([&] { CallGlobal("CreateOleObject", {Variant("Test.Recorder")}); }), "Invalid class string");
}

}  // namespace
