// The script chain: which unit's procedure runs, how far "inherited" goes,
// the call state after a call, also one that raised or one made from inside
// a handler.
#include "documents/script_chain.h"

#include <gtest/gtest.h>

#include <map>

#include "documents/tests/script_il.h"
#include "platform/exceptions.h"
#include "script_engine/script_lib_support.h"

namespace {

const char kEmpty[] = "begin\r\nend.";

class ScriptChain : public ::testing::Test {
 protected:
  void SetUp() override { StartScriptLibrary(); }
  // A chain of units A, B, C (base first) built from the given sources;
  // Mark(S) appends S to Marks, Fire(S) calls the chain's procedure S.
  void Build(const std::vector<std::string>& Sources) {
    std::vector<std::string> refs;
    for (size_t i = 0; i < Sources.size(); ++i) refs.push_back(std::string(1, static_cast<char>('A' + i)));
    Chain.Prepare(refs);
    TJ3Script* base = Chain.Script(0);
    base->AddMethod("procedure Mark(const S: string)", [this](TObject*, TClassRef, const std::string&,
                                                             TfsMethodHelper* c) {
      Marks += VarToStr(c->GetParamValue(0));
      return Variant();
    });
    base->AddMethod("procedure Fire(const S: string)", [this](TObject*, TClassRef, const std::string&,
                                                             TfsMethodHelper* c) {
      Variant r;
      Chain.CallProcedure(VarToStr(c->GetParamValue(0)), Variant(), r);
      return Variant();
    });
    for (size_t i = 0; i < Sources.size(); ++i) Chain.Script(static_cast<Integer>(i))->CompileUnitText(IL(Sources[i], i > 0));
  }
  TJ3ScriptsInherited Chain{nullptr, nullptr};
  std::string Marks;
};

std::string Proc(const std::string& Unit, const std::string& Body = "") {
  return "procedure P;\r\nbegin\r\n  Mark('" + Unit + "');" + Body + "\r\nend;\r\nprocedure Q;\r\nbegin\r\n  Mark('q" +
         Unit + "');\r\nend;\r\nbegin\r\nend.";
}

}  // namespace

TEST_F(ScriptChain, MostDerivedRunsAndInheritedGoesOneLevel) {
  struct Case {
    const char* Name;
    std::vector<std::string> Sources;
    bool Found;
    const char* Marks;
  };
  const Case cases[] = {
      {"AandC", {Proc("A"), kEmpty, Proc("C", " inherited;")}, true, "C"},
      {"OnlyA", {Proc("A"), kEmpty, kEmpty}, true, "A"},
      {"None", {kEmpty, kEmpty, kEmpty}, false, ""},
      {"TwoInherited", {Proc("A"), Proc("B"), Proc("C", " inherited; inherited;")}, true, "CBA"},
      // A nested call on the chain leaves the outer call's level alone.
      {"Nested", {Proc("A"), Proc("B"), Proc("C", " Fire('Q'); inherited;")}, true, "CqCB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Marks.clear();
    Build(c.Sources);
    Variant result = 42;
    EXPECT_EQ(Chain.CallProcedure("P", Variant(), result), c.Found);
    EXPECT_EQ(Marks, c.Marks);
    if (!c.Found) {
      EXPECT_EQ(result.AsInteger(), 42);
    }
    EXPECT_EQ(Chain.Current(), -1);
  }
}

TEST_F(ScriptChain, ChainWithoutUnitsAndTheBase) {
  Chain.Prepare({});
  ASSERT_EQ(Chain.Count(), 1);
  EXPECT_EQ(Chain.LastScript(), Chain.Script(0));
  EXPECT_EQ(Chain.Reference(0), "");
  Variant result;
  EXPECT_FALSE(Chain.CallProcedure("P", Variant(), result));
  // The base has no "inherited".
  Build({kEmpty, kEmpty});
  EXPECT_EQ(Chain.Script(0)->FindLocal("inherited"), nullptr);
  EXPECT_NE(Chain.Script(1)->FindLocal("inherited"), nullptr);
  EXPECT_THROW(Chain.Script(0)->CompileUnitText(IL(Proc("A", " inherited;"), true)), Exception);
}

TEST_F(ScriptChain, StateIsResetAfterARaisingCall) {
  Build({Proc("A"), "procedure P;\r\nbegin\r\n  RaiseException('boom');\r\nend;\r\nbegin\r\nend."});
  Variant result;
  EXPECT_THROW(Chain.CallProcedure("P", Variant(), result), std::exception);
  EXPECT_EQ(Chain.Current(), -1);
}
