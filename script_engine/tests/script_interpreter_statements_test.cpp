// Statements, runtime errors and running scripts, built through the constructors.
#include "script_engine/script_interpreter_statements.h"

#include <gtest/gtest.h>

#include "platform/number_format.h"
#include "platform/tests/error_of.h"
#include "script_engine/script_int_routine.h"
#include "script_engine/tests/program_builder.h"

using namespace testprog;

namespace {

class ScriptRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartScriptEngine();
    s.Parent = GetGlobalScript();
    s.SetUnitInfo("info");
    fail = s.AddMethod("function Fail: Integer", [](TObject*, TClassRef, const std::string&, TfsMethodHelper*) -> Variant {
      throw EConvertError("boom");
    });
  }
  void TearDown() override {
    TfsScript* g = GetGlobalScript();
    g->OnBeforeExecute = nullptr;
    g->OnAfterExecute = nullptr;
    g->OnError = nullptr;
  }
  TfsScript s{nullptr};
  TfsMethodHelper* fail = nullptr;
};

// function Fact(n): k := n; if n <= 1 then Result := 1 else Result := n * Fact(n - 1); Result := Result + k - n
TEST_F(ScriptRunTest, RecursionKeepsEachCallsLocals) {
  TfsProcVariable* fact = Routine(s, "Fact", true, {{"n", fvtInt}});
  TfsScript& p = *fact->Prog();
  TfsCustomVariable* n = p.FindLocal("n");
  TfsVariable* k = Var(p, "k");
  Body(fact)->AddStatement(Assign(p, k, Ref(p, n)));
  auto* ifs = new TfsIfStmt(&p, false, "2:1", "Unit");
  ifs->SetCondition(Ex(p, {n, "<=", 1}));
  ifs->AddStatement(Assign(p, fact->RefItem, Const(p, Variant(1))));
  ifs->ElseStmt()->AddStatement(
      Assign(p, fact->RefItem, Ex(p, {n, "*", Des(p, {fact}, {{Ex(p, {n, "-", 1})}})})));
  Body(fact)->AddStatement(ifs);
  Body(fact)->AddStatement(Assign(p, fact->RefItem, Ex(p, {fact->RefItem, "+", k, "-", n})));
  EXPECT_EQ(s.CallFunction("Fact", VarArrayOf({Variant(5)})).AsInteger(), 120);
  EXPECT_TRUE(VarIsNull(n->Value));  // the host call restored the parameter
  EXPECT_EQ(k->Value.AsInteger(), 5);  // a local keeps the last call's value
}

// A chain of else-ifs linked as the builder links it runs and is freed link
// after link: however long, no native frame per link (here far more links
// than the stack would hold frames of, also under the sanitizers).
TEST_F(ScriptRunTest, LinkedChainRunsAndFreesWithoutRecursion) {
  constexpr int kLinks = 30000;
  TfsProcVariable* f = Routine(s, "F", true, {{"n", fvtInt}});
  TfsScript& p = *f->Prog();
  TfsCustomVariable* n = p.FindLocal("n");
  TfsStatement* list = Body(f);
  std::vector<TfsIfStmt*> links;
  for (int i = 0; i < kLinks; ++i) {
    auto* link = new TfsIfStmt(&p, false, "1:1", "Unit");
    link->SetCondition(Ex(p, {n, "=", i}));
    link->AddStatement(Assign(p, f->RefItem, Const(p, Variant(i))));
    list->AddStatement(link);
    list = link->ElseStmt();
    links.push_back(link);
  }
  list->AddStatement(Assign(p, f->RefItem, Const(p, Variant(-1))));
  for (auto it = links.rbegin(); it != links.rend(); ++it) (*it)->LinkChain();
  for (int x : {0, kLinks / 2, kLinks - 1, kLinks})
    EXPECT_EQ(s.CallFunction("F", VarArrayOf({Variant(x)})).AsInteger(), x < kLinks ? x : -1) << x;
  Body(f)->Clear();
}

// Each call's Integer locals (the Result among them) survive its recursive
// call whatever their number: function G(n) with k1..kL: Result := n;
// ki := n + i; if n > 0 then Result := G(n - 1) + Result (Result read after
// the call); Result := Result + ki for each i. And a procedure of one
// parameter: P(n): if n > 0 then P(n - 1); t := t + n.
TEST_F(ScriptRunTest, RecursionKeepsAnyNumberOfIntegerLocals) {
  for (int locals = 0; locals <= 4; ++locals) {
    SCOPED_TRACE(locals);
    const std::string name = "G" + std::to_string(locals);
    TfsProcVariable* g = Routine(s, name, true, {{"n", fvtInt}});
    TfsScript& p = *g->Prog();
    TfsCustomVariable* n = p.FindLocal("n");
    Body(g)->AddStatement(Assign(p, g->RefItem, Ref(p, n)));
    std::vector<TfsVariable*> k;
    for (int i = 1; i <= locals; ++i) {
      k.push_back(Var(p, "k" + std::to_string(i)));
      Body(g)->AddStatement(Assign(p, k.back(), Ex(p, {n, "+", i})));
    }
    auto* ifs = new TfsIfStmt(&p, false, "1:1", "Unit");
    ifs->SetCondition(Ex(p, {n, ">", 0}));
    ifs->AddStatement(Assign(p, g->RefItem, Ex(p, {Des(p, {g}, {{Ex(p, {n, "-", 1})}}), "+", g->RefItem})));
    Body(g)->AddStatement(ifs);
    for (TfsVariable* ki : k) Body(g)->AddStatement(Assign(p, g->RefItem, Ex(p, {g->RefItem, "+", ki})));
    // Calls n = 4..0: the sum of n, and of n + i for each local.
    EXPECT_EQ(s.CallFunction(name, VarArrayOf({Variant(4)})).AsInteger(), 10 + locals * 10 + 5 * locals * (locals + 1) / 2);
  }
  TfsVariable* t = Var(s, "t", fvtInt, "Integer", Variant(0));
  TfsProcVariable* proc = Routine(s, "P", false, {{"n", fvtInt}});
  TfsScript& p = *proc->Prog();
  TfsCustomVariable* n = p.FindLocal("n");
  auto* ifs = new TfsIfStmt(&p, false, "1:1", "Unit");
  ifs->SetCondition(Ex(p, {n, ">", 0}));
  ifs->AddStatement(Call(p, Des(p, {proc}, {{Ex(p, {n, "-", 1})}})));
  Body(proc)->AddStatement(ifs);
  Body(proc)->AddStatement(Assign(p, t, Ex(p, {t, "+", n})));
  s.CallFunction("P", VarArrayOf({Variant(4)}));
  EXPECT_EQ(t->Value.AsInteger(), 10);
}

// A local added to a routine's scope after its first recursive calls is
// saved by the later ones: function R(n): if n > 0 then R(n - 1); then k
// added and the body becomes k := n; if n > 0 then R(n - 1); Result := k.
TEST_F(ScriptRunTest, RecursionSavesALocalAddedLater) {
  TfsProcVariable* r = Routine(s, "R", true, {{"n", fvtInt}});
  TfsScript& p = *r->Prog();
  TfsCustomVariable* n = p.FindLocal("n");
  auto recurse = [&] {
    auto* ifs = new TfsIfStmt(&p, false, "1:1", "Unit");
    ifs->SetCondition(Ex(p, {n, ">", 0}));
    ifs->AddStatement(Call(p, Des(p, {r}, {{Ex(p, {n, "-", 1})}})));
    return ifs;
  };
  Body(r)->AddStatement(recurse());
  s.CallFunction("R", VarArrayOf({Variant(3)}));
  TfsVariable* k = Var(p, "k");
  Body(r)->Clear();
  Body(r)->AddStatement(Assign(p, k, Ref(p, n)));
  Body(r)->AddStatement(recurse());
  Body(r)->AddStatement(Assign(p, r->RefItem, Ref(p, k)));
  EXPECT_EQ(s.CallFunction("R", VarArrayOf({Variant(3)})).AsInteger(), 3);
}

// function F(n): k := n; if n = 1 then Fail; try F(n - 1) except end; Result := k
TEST_F(ScriptRunTest, RaisingInnerCallRestoresTheOuterLocals) {
  TfsProcVariable* f = Routine(s, "F", true, {{"n", fvtInt}});
  TfsScript& p = *f->Prog();
  TfsCustomVariable* n = p.FindLocal("n");
  TfsVariable* k = Var(p, "k");
  Body(f)->AddStatement(Assign(p, k, Ref(p, n)));
  auto* ifs = new TfsIfStmt(&p, false, "2:1", "Unit");
  ifs->SetCondition(Ex(p, {n, "=", 1}));
  ifs->AddStatement(Call(p, Des(p, {fail})));
  Body(f)->AddStatement(ifs);
  auto* tryStmt = new TfsTryStmt(&p, false, "3:1", "Unit");
  tryStmt->AddStatement(Call(p, Des(p, {f}, {{Ex(p, {n, "-", 1})}})));
  Body(f)->AddStatement(tryStmt);
  Body(f)->AddStatement(Assign(p, f->RefItem, Ref(p, k)));
  EXPECT_EQ(s.CallFunction("F", VarArrayOf({Variant(3)})).AsInteger(), 3);
}

TEST_F(ScriptRunTest, ErrorThreeCallsDeepIsOneLocatedError) {
  TfsVariable* x = Var(s, "x");
  TfsProcVariable* c = Routine(s, "C", false);
  Body(c)->AddStatement(Assign(*c->Prog(), x, Ref(*c->Prog(), Des(*c->Prog(), {fail})), "30:3"));
  TfsProcVariable* b = Routine(s, "B", false);
  Body(b)->AddStatement(Call(*b->Prog(), Des(*b->Prog(), {c}), "20:2"));
  TfsProcVariable* a = Routine(s, "A", false);
  Body(a)->AddStatement(Call(*a->Prog(), Des(*a->Prog(), {b}), "10:1"));
  try {
    s.CallFunction("A", Null());
    FAIL() << "no error";
  } catch (const EFSError& e) {
    EXPECT_EQ(e.Message(), "boom");
    EXPECT_EQ(e.ExceptionClassName, "EConvertError");
    EXPECT_EQ(e.Location, "info Unit 30:3\r\ninfo Unit 20:2\r\ninfo Unit 10:1");
    EXPECT_EQ(e.StackText, "");
  }
}

TEST_F(ScriptRunTest, HandledErrorSkipsOnlyThatStatement) {
  TfsVariable* x = Var(s, "x");
  TfsProcVariable* r = Routine(s, "R", false);
  TfsScript& p = *r->Prog();
  Body(r)->AddStatement(Assign(p, x, Const(p, Variant(1))));
  Body(r)->AddStatement(Assign(p, x, Ref(p, Des(p, {fail})), "2:1"));
  Body(r)->AddStatement(Assign(p, x, Ex(p, {x, "+", 10})));
  std::string seen;
  TfsScript* sender = nullptr;
  GetGlobalScript()->OnError = [&](TfsScript* Sender, const Exception& E, const std::string&,
                                   const std::string& Pos, bool, TfsStatement*, TStrings*, bool& Handled) {
    sender = Sender;
    seen = E.Message() + "@" + Pos;
    Handled = true;
  };
  s.CallFunction("R", Null());
  EXPECT_EQ(x->Value.AsInteger(), 11);
  EXPECT_EQ(seen, "boom@2:1");
  EXPECT_EQ(sender, GetGlobalScript());  // the global handler is its own Sender
}

TEST_F(ScriptRunTest, SilentAbortPassesUnwrapped) {
  TfsMethodHelper* stop = s.AddMethod("procedure Stop", [](TObject*, TClassRef, const std::string&,
                                                           TfsMethodHelper*) -> Variant { Abort(); });
  TfsProcVariable* r = Routine(s, "R", false);
  Body(r)->AddStatement(Call(*r->Prog(), Des(*r->Prog(), {stop})));
  EXPECT_THROW(s.CallFunction("R", Null()), EAbort);
  try {
    s.CallFunction("R", Null());
  } catch (const EFSError&) {
    FAIL() << "wrapped";
  } catch (const EAbort&) {
  }
}

TEST_F(ScriptRunTest, LoopsTable) {
  TfsVariable* i = Var(s, "i", fvtInt, "Integer", Variant(-1));
  TfsVariable* count = Var(s, "count");
  struct Case {
    const char* Name;
    std::function<TfsStatement*(TfsScript&)> Make;
    int Count;
    int I;  // the control variable afterwards
  };
  auto counting = [&](TfsScript& p, TfsStatement* loop) {
    loop->AddStatement(Assign(p, count, Ex(p, {count, "+", 1})));
    return loop;
  };
  auto forStmt = [&](TfsScript& p, int from, int to, bool down) {
    auto* f = new TfsForStmt(&p, false, "1:1", "Unit");
    f->SetParts(i, Const(p, Variant(from)), Const(p, Variant(to)), down);
    return f;
  };
  auto vbFor = [&](TfsScript& p, int from, int to, int step) {
    auto* f = new TfsVbForStmt(&p, false, "1:1", "Unit");
    f->SetParts(i, Const(p, Variant(from)), Const(p, Variant(to)), Const(p, Variant(step)));
    return f;
  };
  const Case cases[] = {
      {"for 5 to 1 runs none", [&](TfsScript& p) { return counting(p, forStmt(p, 5, 1, false)); }, 0, -1},
      {"for 1 downto 5 runs none", [&](TfsScript& p) { return counting(p, forStmt(p, 1, 5, true)); }, 0, -1},
      {"for 1 to 3 with i := 10 in the body runs three times",
       [&](TfsScript& p) {
         TfsStatement* f = counting(p, forStmt(p, 1, 3, false));
         f->AddStatement(Assign(p, i, Const(p, Variant(10))));
         return f;
       },
       3, 10},
      {"for 3 downto 1", [&](TfsScript& p) { return counting(p, forStmt(p, 3, 1, true)); }, 3, 1},
      {"stepped 3 to 1 step -1", [&](TfsScript& p) { return counting(p, vbFor(p, 3, 1, -1)); }, 3, 1},
      {"stepped with step 0 until break",
       [&](TfsScript& p) {
         TfsStatement* f = counting(p, vbFor(p, 1, 2, 0));
         auto* ifs = new TfsIfStmt(&p, false, "1:1", "Unit");
         ifs->SetCondition(Ex(p, {count, "=", 4}));
         ifs->AddStatement(new TfsBreakStmt(&p, false, "1:1", "Unit"));
         f->AddStatement(ifs);
         return f;
       },
       4, 1},
      {"repeat with break and continue",
       [&](TfsScript& p) {
         // repeat count += 1; if count < 3 then continue; break; until False
         auto* r = new TfsRepeatStmt(&p, false, "1:1", "Unit");
         r->SetCondition(Const(p, Variant(false)));
         counting(p, r);
         auto* ifs = new TfsIfStmt(&p, false, "1:1", "Unit");
         ifs->SetCondition(Ex(p, {count, "<", 3}));
         ifs->AddStatement(new TfsContinueStmt(&p, false, "1:1", "Unit"));
         r->AddStatement(ifs);
         r->AddStatement(new TfsBreakStmt(&p, false, "1:1", "Unit"));
         return r;
       },
       3, -1},
      {"while count < 4", [&](TfsScript& p) {
         auto* w = new TfsWhileStmt(&p, false, "1:1", "Unit");
         w->SetCondition(Ex(p, {count, "<", 4}));
         return counting(p, w);
       },
       4, -1},
      {"three-part for", [&](TfsScript& p) {
         auto* f = new TfsCppForStmt(&p, false, "1:1", "Unit");
         f->FirstStmt()->AddStatement(Assign(p, i, Const(p, Variant(0))));
         f->SetCondition(Ex(p, {i, "<", 5}));
         f->SecondStmt()->AddStatement(Assign(p, i, Ex(p, {i, "+", 2})));
         return counting(p, f);
       },
       3, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    i->Value = Variant(-1);
    count->Value = Variant(0);
    TfsProcVariable* r = Routine(s, std::string("L") + std::to_string(&c - cases), false);
    Body(r)->AddStatement(c.Make(*r->Prog()));
    s.CallFunction(r->Name, Null());
    EXPECT_EQ(count->Value.AsInteger(), c.Count);
    EXPECT_EQ(i->Value.AsInteger(), c.I);
    EXPECT_FALSE(r->Prog()->BreakFlag);
  }
}

TEST_F(ScriptRunTest, TryExitAndCase) {
  TfsVariable* x = Var(s, "x");
  // try exit finally x := 1 end; x := 2   -> x = 1, and the routine left
  TfsProcVariable* r1 = Routine(s, "R1", false);
  {
    TfsScript& p = *r1->Prog();
    auto* t = new TfsTryStmt(&p, false, "1:1", "Unit");
    t->IsExcept = false;
    t->AddStatement(new TfsExitStmt(&p, false, "1:1", "Unit"));
    t->ExceptStmt()->AddStatement(Assign(p, x, Const(p, Variant(1))));
    Body(r1)->AddStatement(t);
    Body(r1)->AddStatement(Assign(p, x, Const(p, Variant(2))));
  }
  s.CallFunction("R1", Null());
  EXPECT_EQ(x->Value.AsInteger(), 1);

  // try x := 1 finally exit end; x := 3   -> exit does not survive the finally part
  TfsProcVariable* r2 = Routine(s, "R2", false);
  {
    TfsScript& p = *r2->Prog();
    auto* t = new TfsTryStmt(&p, false, "1:1", "Unit");
    t->IsExcept = false;
    t->AddStatement(Assign(p, x, Const(p, Variant(1))));
    t->ExceptStmt()->AddStatement(new TfsExitStmt(&p, false, "1:1", "Unit"));
    Body(r2)->AddStatement(t);
    Body(r2)->AddStatement(Assign(p, x, Const(p, Variant(3))));
  }
  s.CallFunction("R2", Null());
  EXPECT_EQ(x->Value.AsInteger(), 3);

  // try Fail except x := 4 end; the exception variables stay set afterwards
  TfsProcVariable* r3 = Routine(s, "R3", false);
  {
    TfsScript& p = *r3->Prog();
    auto* t = new TfsTryStmt(&p, false, "1:1", "Unit");
    t->AddStatement(Call(p, Des(p, {fail}), "5:5"));
    t->ExceptStmt()->AddStatement(Assign(p, x, Const(p, Variant(4))));
    Body(r3)->AddStatement(t);
  }
  s.CallFunction("R3", Null());
  EXPECT_EQ(x->Value.AsInteger(), 4);
  EXPECT_EQ(VarToStr(GetGlobalScript()->FindLocal("ExceptionClassName")->GetValue()), "EConvertError");
  EXPECT_EQ(VarToStr(GetGlobalScript()->FindLocal("ExceptionMessage")->GetValue()), "boom");
  EXPECT_EQ(VarToStr(GetGlobalScript()->FindLocal("ExceptionInfo")->GetValue()), "boom");
  EXPECT_FALSE(r3->Prog()->HasLastException);

  // try Fail except Raise end  -> re-raised with the message
  TfsProcVariable* r4 = Routine(s, "R4", false);
  {
    TfsScript& p = *r4->Prog();
    auto* t = new TfsTryStmt(&p, false, "1:1", "Unit");
    t->AddStatement(Call(p, Des(p, {fail})));
    t->ExceptStmt()->AddStatement(Call(p, Des(p, {s.Find("Raise")})));
    Body(r4)->AddStatement(t);
  }
  EXPECT_EQ(ErrorOf([&] { s.CallFunction("R4", Null()); }), "boom");

  // case 6 of 1, 5..7: x := 10; 6..9: x := 20 else x := 30 -> only the first branch
  TfsProcVariable* r5 = Routine(s, "R5", false);
  {
    TfsScript& p = *r5->Prog();
    auto* cs = new TfsCaseStmt(&p, false, "1:1", "Unit");
    cs->SetCondition(Const(p, Variant(6)));
    auto branch = [&](int lo, int hi, int value) {
      auto* sel = new TfsCaseSelector(&p, false, "1:1", "Unit");
      auto* set = new TfsSetExpression;
      set->AddElement(Const(p, Variant(lo)));
      set->AddRangeMarker();
      set->AddElement(Const(p, Variant(hi)));
      sel->SetSetExpression(set);
      sel->AddStatement(Assign(p, x, Const(p, Variant(value))));
      cs->AddSelector(sel);
    };
    branch(5, 7, 10);
    branch(6, 9, 20);
    cs->ElseStmt()->AddStatement(Assign(p, x, Const(p, Variant(30))));
    Body(r5)->AddStatement(cs);
  }
  s.CallFunction("R5", Null());
  EXPECT_EQ(x->Value.AsInteger(), 10);
}

// A host's script class gives its own exception information.
class THostScript : public TfsScript {
 public:
  using TfsScript::TfsScript;
  std::string GetSourcePos(const Exception& Error) override { return "host: " + Error.Message(); }
};

TEST_F(ScriptRunTest, HostExceptionInfoReachesRoutines) {
  THostScript host(nullptr);
  host.Parent = GetGlobalScript();
  TfsProcVariable* r = Routine(host, "R", false);
  TfsScript& p = *r->Prog();
  auto* t = new TfsTryStmt(&p, false, "1:1", "Unit");
  t->AddStatement(Call(p, Des(p, {fail})));
  Body(r)->AddStatement(t);
  host.CallFunction("R", Null());
  EXPECT_EQ(VarToStr(GetGlobalScript()->FindLocal("ExceptionInfo")->GetValue()), "host: boom");
}

TEST_F(ScriptRunTest, CallStatementsAndAssignments) {
  bool wanted = true;
  TfsMethodHelper* m = s.AddMethod("function M: Integer",
                                   [&](TObject*, TClassRef, const std::string&, TfsMethodHelper* Caller) {
                                     wanted = Caller->NeedResult;
                                     return Variant(5);
                                   });
  TfsVariable* x = Var(s, "x", fvtInt, "Integer", Variant(1));
  TfsVariable* autoVar = Var(s, "av", fvtVariant, "Auto", Null());
  TfsProcVariable* r = Routine(s, "R", false);
  TfsScript& p = *r->Prog();
  Body(r)->AddStatement(Call(p, Des(p, {m})));
  auto* inc = Call(p, Des(p, {x}));
  inc->Modificator = "+";
  Body(r)->AddStatement(inc);
  auto* plus = new TfsAssignPlusStmt(&p, false, "1:1", "Unit");
  plus->SetParts(Des(p, {x}), Const(p, Variant(10)));
  Body(r)->AddStatement(plus);
  auto* div = new TfsAssignDivStmt(&p, false, "1:1", "Unit");
  div->SetParts(Des(p, {x}), Const(p, Variant(4)));
  Body(r)->AddStatement(div);
  Body(r)->AddStatement(Assign(p, autoVar, Const(p, Variant("text"))));
  s.CallFunction("R", Null());
  EXPECT_FALSE(wanted);  // a call statement asks no result
  EXPECT_EQ(VarToStr(x->Value), "3"); // (1 + 1 + 10) / 4
  EXPECT_EQ(autoVar->TypeName, "");   // takes the source's type
  EXPECT_EQ(autoVar->Typ, fvtString);
  std::unique_ptr<TfsDesignator> inExpr(Des(s, {m}));
  inExpr->GetValue();
  EXPECT_TRUE(wanted);
}

TEST_F(ScriptRunTest, HostCallsTable) {
  TfsVariable* seen = Var(s, "seen", fvtString, "String", Variant(""));
  // procedure P(a, b): seen := a + '/' + b
  TfsProcVariable* pr = Routine(s, "P", false, {{"a", fvtVariant}, {"b", fvtVariant}});
  {
    TfsScript& p = *pr->Prog();
    Body(pr)->AddStatement(
        Assign(p, seen, Ex(p, {p.FindLocal("a"), "strcat", Variant("/"), "strcat", p.FindLocal("b")})));
  }
  pr->GetParamItem(0)->Value = Variant("A0");
  pr->GetParamItem(1)->Value = Variant("B0");
  Variant oneBased = VarArrayCreate({1, 1}, varVariant);
  VarArrayPut(oneBased, Variant("one"), {1});
  struct Case {
    const char* Name;
    Variant Params;
    std::string Seen;
  };
  const Case cases[] = {
      {"extra elements are ignored", VarArrayOf({Variant("x"), Variant("y"), Variant("z")}), "x/y"},
      {"a 1-based array leaves parameter 0", oneBased, "A0/one"},
      {"no array: no arguments", Variant(5), "A0/B0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    s.CallFunction("P", c.Params);
    EXPECT_EQ(VarToStr(seen->Value), c.Seen);
    EXPECT_EQ(VarToStr(pr->GetParamItem(0)->Value), "A0");  // restored
    EXPECT_EQ(VarToStr(pr->GetParamItem(1)->Value), "B0");
  }

  // A missing routine: Null, no events.
  int before = 0, after = 0;
  TfsScript* sender = nullptr;
  GetGlobalScript()->OnBeforeExecute = [&](TfsScript* Sender, const std::string&, bool) {
    ++before;
    sender = Sender;
  };
  GetGlobalScript()->OnAfterExecute = [&](TfsScript*, const std::string&, bool) { ++after; };
  EXPECT_TRUE(VarIsNull(s.CallFunction("Missing", Null())));
  bool found = true;
  EXPECT_TRUE(VarIsNull(s.CallFunctionIfExists("Missing", Null(), found)));
  EXPECT_FALSE(found);
  EXPECT_EQ(before, 0);

  // The global script's handler fires with the called script as Sender, once
  // for a host call that calls the script again from inside.
  TfsMethodHelper* reenter = s.AddMethod("procedure Reenter", [&](TObject*, TClassRef, const std::string&,
                                                                  TfsMethodHelper*) {
    s.CallFunction("P", VarArrayOf({Variant("in"), Variant("ner")}));
    return Variant();
  });
  TfsProcVariable* outer = Routine(s, "Outer", false);
  Body(outer)->AddStatement(Call(*outer->Prog(), Des(*outer->Prog(), {reenter})));
  s.CallFunctionIfExists("Outer", VarArrayOf({}), found);
  EXPECT_TRUE(found);
  EXPECT_EQ(before, 1);
  EXPECT_EQ(after, 1);
  EXPECT_EQ(sender, &s);
  EXPECT_EQ(VarToStr(seen->Value), "in/ner");
  EXPECT_EQ(s.ExecutionDepth, 0);

  // By reference: the parameters' final values come back.
  Variant params = VarArrayOf({Variant("p"), Variant("q")});
  s.CallFunctionIfExistsByRef("P", params, found);
  EXPECT_EQ(VarToStr(VarArrayGet(params, {1})), "q");
  EXPECT_NE(ErrorOf([&] { s.CallFunctionIfExists("P", oneBased, found); }), "(no error)");

  // "Auto" result type: the routine reports the type of what it returned.
  auto* autoFn = new TfsProcVariable("AutoFn", fvtVariant, "Auto", &s, true);
  s.Add(autoFn);
  autoFn->RefItem->TypeName = "Auto";
  Body(autoFn)->AddStatement(Assign(*autoFn->Prog(), autoFn->RefItem, Const(*autoFn->Prog(), Variant(1.5))));
  EXPECT_EQ(s.CallFunction("AutoFn", Null()).AsDouble(), 1.5);
  EXPECT_EQ(autoFn->Typ, fvtFloat);
}

TEST_F(ScriptRunTest, CallStackOfTheRunLineHolder) {
  std::vector<int> depths;
  std::vector<std::string> positions;
  s.OnRunLine = [&](TfsScript*, const std::string&, const std::string& Pos, bool, TfsStatement*) {
    depths.push_back(s.CallStack()->Count());
    positions.push_back(Pos);
  };
  TfsProcVariable* inner = Routine(s, "Inner", false);
  Body(inner)->AddStatement(new TfsBreakStmt(inner->Prog(), false, "9:9", "Unit"));
  TfsProcVariable* outer = Routine(s, "Outer", false);
  Body(outer)->AddStatement(Call(*outer->Prog(), Des(*outer->Prog(), {inner}), "1:2"));
  s.CallFunction("Outer", Null());
  EXPECT_EQ(depths, (std::vector<int>{1, 2}));
  EXPECT_EQ(positions, (std::vector<std::string>{"1:2", "9:9"}));
  EXPECT_EQ(s.CallStack()->Count(), 0);
  EXPECT_EQ(s.ProgRunning(), nullptr);
  EXPECT_EQ(s.LastSourcePos(), "9:9");
}

namespace {

// Compiles Text into S (PascalScript); the routines' statements report to
// the nearest OnRunLine up S's chain.
void CompileInto(TfsScript& S, const std::string& Text) {
  S.Lines()->SetText(Text);
  ASSERT_TRUE(S.Compile()) << S.ErrorPos << ": " << S.ErrorMsg;
}

const char* const kNested =
    "function Inner(n: Integer): Integer;\r\n"
    "begin\r\n"
    "  Result := n;\r\n"
    "  if n > 1 then Fail;\r\n"
    "end;\r\n"
    "procedure Outer(n: Integer);\r\n"
    "begin\r\n"
    "  Inner(n);\r\n"
    "end;\r\n"
    "begin\r\n"
    "end.";

// "Outer@6:1 ..." (routine and its position), newest first.
std::string Frames(const TfsCallStack& Stack) {
  std::string text;
  for (TfsCallFrame* f = Stack.Top(); f; f = f->Next)
    text += (text.empty() ? "" : " ") + f->Routine->Name + "@" + f->SourcePos();
  return text;
}

}  // namespace

// Frames popped are reused by later pushes; each frame still links the one below it.
TEST_F(ScriptRunTest, CallStackReusesItsFrames) {
  TfsProcVariable* a = Routine(s, "A", false);
  TfsProcVariable* b = Routine(s, "B", false);
  TfsProcVariable* c = Routine(s, "C", false);
  auto names = [](const TfsCallStack& Stack) {
    std::string text;
    for (TfsCallFrame* f = Stack.Top(); f; f = f->Next) text += f->Routine->Name;
    return text;
  };
  TfsCallStack stack;
  stack.Push(a);
  stack.Push(b);
  stack.Push(c);
  stack.Pop();
  stack.Pop();
  stack.Push(c);
  EXPECT_EQ(names(stack), "CA");
  stack.Push(b);
  stack.Push(a);
  EXPECT_EQ(names(stack), "ABCA");
  EXPECT_EQ(stack.Count(), 4);
  for (int i = 0; i < 5; ++i) stack.Pop();  // one more than pushed: nothing happens
  EXPECT_EQ(stack.Count(), 0);
  EXPECT_EQ(stack.Top(), nullptr);
  stack.Push(b);
  EXPECT_EQ(names(stack), "B");
}

// What the handler sees two calls deep, and what is left after an error
// inside the inner call.
TEST_F(ScriptRunTest, RunLineHandlerSeesNestedCallsAndTheFailingPosition) {
  CompileInto(s, kNested);
  std::vector<std::string> seen;
  s.OnRunLine = [&](TfsScript* Sender, const std::string&, const std::string& Pos, bool, TfsStatement* Stmt) {
    TfsScript* running = s.ProgRunning();
    seen.push_back(Pos + " [" + Frames(*s.CallStack()) + "] last " + s.LastSourcePos() +
                   (Sender == Stmt->Program() ? "" : " other sender") +
                   (running && running == Stmt->Program() ? "" : " other scope"));
  };
  s.CallFunction("Outer", VarArrayOf({Variant(1)}));
  const std::string frames = "[Inner@" + s.FindLocal("Inner")->SourcePos + " Outer@" + s.FindLocal("Outer")->SourcePos + "]";
  const std::vector<std::string> once = {"8:3 [Outer@" + s.FindLocal("Outer")->SourcePos + "] last 8:3",
                                         "3:3 " + frames + " last 3:3", "4:3 " + frames + " last 4:3"};
  EXPECT_EQ(seen, once);
  EXPECT_EQ(s.LastSourcePos(), "4:3");

  seen.clear();
  std::string error = ErrorOf([&] { s.CallFunction("Outer", VarArrayOf({Variant(2)})); });
  EXPECT_EQ(error, "boom");
  ASSERT_EQ(seen.size(), 4u);  // Fail's own statement too
  EXPECT_EQ(seen[3], "4:17 " + frames + " last 4:17");
  EXPECT_EQ(s.LastSourcePos(), "4:17");
  EXPECT_EQ(s.CallStack()->Count(), 0);
  EXPECT_EQ(s.ProgRunning(), nullptr);

  // An OnError handler on the chain is given the failing statement's position too.
  std::string errorPos;
  s.OnError = [&](TfsScript*, const Exception&, const std::string&, const std::string& Pos, bool, TfsStatement*,
                  TStrings*, bool& Handled) {
    errorPos = Pos + " last " + s.LastSourcePos();
    Handled = true;
  };
  s.OnRunLine = nullptr;
  s.CallFunction("Outer", VarArrayOf({Variant(2)}));
  EXPECT_EQ(errorPos, "4:17 last 4:17");
}

// The holder reads the last statement's position in place: freeing the
// statement, its script or the holder, in any order, keeps the text.
TEST_F(ScriptRunTest, LastSourcePosOutlivesTheStatementsItCameFrom) {
  auto handler = [](TfsScript*, const std::string&, const std::string&, bool, TfsStatement*) {};
  s.OnRunLine = handler;
  auto child = std::make_unique<TfsScript>(nullptr);
  child->Parent = &s;
  CompileInto(*child, kNested);
  child->CallFunction("Outer", VarArrayOf({Variant(1)}));
  EXPECT_EQ(s.LastSourcePos(), "4:3");

  // A nearer handler takes the same statements over; the first holder keeps its text.
  child->OnRunLine = handler;
  child->CallFunction("Inner", VarArrayOf({Variant(1)}));
  EXPECT_EQ(child->LastSourcePos(), "4:3");
  EXPECT_EQ(s.LastSourcePos(), "4:3");
  child->Clear();  // frees the old statements
  CompileInto(*child, "procedure P;\r\nbegin\r\nend;\r\nbegin\r\nend.");
  EXPECT_EQ(child->LastSourcePos(), "4:3");
  EXPECT_EQ(s.LastSourcePos(), "4:3");

  child->OnRunLine = nullptr;
  child->Clear();
  CompileInto(*child, kNested);
  child->CallFunction("Inner", VarArrayOf({Variant(1)}));
  EXPECT_EQ(s.LastSourcePos(), "4:3");
  child.reset();
  EXPECT_EQ(s.LastSourcePos(), "4:3");

  // The holder goes first: the statement it read must not reach back into it.
  auto holder = std::make_unique<TfsScript>(nullptr);
  holder->Parent = &s;
  holder->OnRunLine = handler;
  auto script = std::make_unique<TfsScript>(nullptr);
  script->Parent = holder.get();
  CompileInto(*script, kNested);
  script->CallFunction("Inner", VarArrayOf({Variant(1)}));
  EXPECT_EQ(holder->LastSourcePos(), "4:3");
  holder.reset();
  script->Parent = &s;  // the new holder
  script->CallFunction("Inner", VarArrayOf({Variant(1)}));
  script.reset();
  EXPECT_EQ(s.LastSourcePos(), "4:3");

  s.SetLastSourcePos("7:7");
  EXPECT_EQ(s.LastSourcePos(), "7:7");
}

TEST_F(ScriptRunTest, RunawayRecursionIsARuntimeError) {
  auto overflows = [&](const char* Name, const Variant& Params) {
    try {
      s.CallFunction(Name, Params);
      ADD_FAILURE() << "no error";
    } catch (const EFSError& e) {
      EXPECT_EQ(e.Message(), "Stack overflow");
      EXPECT_EQ(e.ExceptionClassName, "EStackOverflow");
    }
  };
  // function Loop: Result := Loop
  TfsProcVariable* loop = Routine(s, "Loop", true);
  Body(loop)->AddStatement(Assign(*loop->Prog(), loop->RefItem, Ref(*loop->Prog(), Des(*loop->Prog(), {loop}))));
  overflows("Loop", Null());
  EXPECT_FALSE(loop->Executing);
  EXPECT_EQ(s.ExecutionDepth, 0);
  // The same for a routine of one Integer argument: function Down(n): Result := Down(n - 1)
  TfsProcVariable* down = Routine(s, "Down", true, {{"n", fvtInt}});
  {
    TfsScript& p = *down->Prog();
    TfsCustomVariable* n = p.FindLocal("n");
    Body(down)->AddStatement(Assign(p, down->RefItem, Ref(p, Des(p, {down}, {{Ex(p, {n, "-", 1})}}))));
  }
  overflows("Down", VarArrayOf({Variant(1)}));
  EXPECT_FALSE(down->Executing);
  EXPECT_EQ(down->Prog()->FindLocal("n")->Value.AsInteger(), 1);  // the outermost call's value put back
  // The same with a run-line handler (every call reports).
  int reports = 0;
  s.OnRunLine = [&](TfsScript*, const std::string&, const std::string&, bool, TfsStatement*) { ++reports; };
  overflows("Down", VarArrayOf({Variant(1)}));
  s.OnRunLine = nullptr;
  EXPECT_GT(reports, 100);
  EXPECT_EQ(s.CallStack()->Count(), 0);
  EXPECT_FALSE(down->Executing);
  EXPECT_EQ(down->Prog()->FindLocal("n")->Value.AsInteger(), 1);
  // A deep but finite recursion runs: function Sum(n): if n > 0 then Result := n + Sum(n - 1)
  TfsProcVariable* sum = Routine(s, "Sum", true, {{"n", fvtInt}});
  {
    TfsScript& p = *sum->Prog();
    TfsCustomVariable* n = p.FindLocal("n");
    auto* ifs = new TfsIfStmt(&p, false, "1:1", "Unit");
    ifs->SetCondition(Ex(p, {n, ">", 0}));
    ifs->AddStatement(Assign(p, sum->RefItem, Ex(p, {n, "+", Des(p, {sum}, {{Ex(p, {n, "-", 1})}})})));
    ifs->ElseStmt()->AddStatement(Assign(p, sum->RefItem, Const(p, Variant(0))));
    Body(sum)->AddStatement(ifs);
  }
  EXPECT_EQ(s.CallFunction("Sum", VarArrayOf({Variant(500)})).AsInteger(), 125250);
  // The script still runs afterwards.
  TfsProcVariable* one = Routine(s, "One", true);
  Body(one)->AddStatement(Assign(*one->Prog(), one->RefItem, Const(*one->Prog(), Variant(1))));
  EXPECT_EQ(s.CallFunction("One", Null()).AsInteger(), 1);
}

// Puts the one statement of List into a plain list of its own, which runs
// it by its Execute (the general way), and so through an if's branches.
void WrapAlone(TfsStatement* List) {
  if (List->Count() != 1) return;
  TfsStatement* child = List->Statement(0);
  if (auto* ifs = dynamic_cast<TfsIfStmt*>(child)) {
    WrapAlone(ifs);
    WrapAlone(ifs->ElseStmt());
  }
  List->Remove(child);
  auto* wrap = new TfsStatement(child->Program(), child->IsForm, child->SourcePos, child->UnitName);
  wrap->AddStatement(child);
  List->AddStatement(wrap);
}

// An error's location lines, a line repeated at once given once (a list
// made by WrapAlone adds its statement's line again).
std::string LinesOnce(const std::string& Location) {
  std::string out, last;
  size_t from = 0;
  while (from <= Location.size()) {
    size_t to = Location.find("\r\n", from);
    if (to == std::string::npos) to = Location.size();
    const std::string line = Location.substr(from, to - from);
    if (line != last) out += line + "|";
    last = line;
    from = to + 2;
  }
  return out;
}

// A routine's body of one if or one assignment, and an if's branch of one
// assignment, run in place; anything else runs by its Execute. Each body
// runs as built and with its statements alone wrapped (WrapAlone): the
// results, the errors, what OnRunLine sees (its handler on the script or on
// the parent up the chain) and what a handling OnError sees are the same.
// With no handler at all, the recursive calls run their bodies without the
// run-line checks.
TEST_F(ScriptRunTest, StatementsRunInPlaceAsTheListRunsThem) {
  struct TCase {
    const char* Body;
    int Arg;
  };
  const TCase cases[] = {
      {"if n < 2 then Result := n else Result := F(n - 1) + F(n - 2)", 10},  // if and both branches in place
      {"Result := n * 2", 3},                                              // an assignment alone
      {"Result := -n", 3},                                                 // a value by its node's GetValue
      {"if n > 0 then Result := F(n - 1) + n", 5},                         // no else
      {"if n > 0 then Result := Result + n", 4},                           // x := x + e: an operator statement
      {"if n > 0 then Result := F(n - 1) else Result := Result - 1", 3},   // the same in the else
      {"if n > 0 then begin Result := F(n - 1); Result := Result * 2 end else Result := 1", 5},  // a branch of two
      {"if n > 0 then if n > 2 then Result := F(n - 1) + 1 else Result := F(n - 1) - 1", 5},     // an if in a branch
      {"if n > 0 then F(n - 1) else Result := 7", 3},                      // a call statement
      {"if n > 2 then Result := F(n - 1) else Result := 10 div (n - 1)", 4},  // raises two calls deep
      {"if n > 0 then Result := F(n - 1) + Fail else Result := 1", 2},     // a host routine raises
      {"if n > 0 then begin Result := n; Exit; end", 2},                   // Exit in a branch
      {"while n > 0 do n := n - 1", 3},                                    // a loop alone
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Body);
    std::string seen[2][4];
    for (int general = 0; general < 2; ++general) {
      for (int mode = 0; mode < 4; ++mode) {
        TfsScript script(nullptr);
        script.Parent = &s;
        CompileInto(script, std::string("function F(n: Integer): Integer;\r\nbegin\r\n  ") + c.Body +
                                "\r\nend;\r\nbegin\r\nend.");
        TfsProcVariable* f = static_cast<TfsProcVariable*>(script.FindLocal("F"));
        ASSERT_EQ(Body(f)->Count(), 1);
        if (general) WrapAlone(Body(f));
        std::string& out = seen[general][mode];
        if (mode == 1)
          script.OnRunLine = [&](TfsScript*, const std::string&, const std::string& Pos, bool, TfsStatement*) {
            out += Pos + " ";
          };
        if (mode == 2)
          script.OnError = [&](TfsScript*, const Exception& E, const std::string&, const std::string& Pos, bool,
                               TfsStatement*, TStrings*, bool& Handled) {
            out += "handled " + E.Message() + " at " + Pos + "; ";
            Handled = true;
          };
        if (mode == 3)
          s.OnRunLine = [&](TfsScript*, const std::string&, const std::string& Pos, bool, TfsStatement*) {
            out += Pos + " ";
          };
        for (int run = 0; run < 2; ++run) {  // the first run finds the statements' kinds
          try {
            const Variant v = script.CallFunction("F", VarArrayOf({Variant(c.Arg)}));
            out += "= " + std::to_string(VarType(v)) + " " + v.AsString() + "; ";
          } catch (const EFSError& e) {
            out += "error " + e.ExceptionClassName + " " + e.Message() + " at " + LinesOnce(e.Location) + "; ";
          }
        }
        s.OnRunLine = nullptr;
      }
    }
    EXPECT_EQ(seen[0][1], seen[0][3]);  // the parent's handler sees what the script's sees
    for (int mode = 0; mode < 4; ++mode) EXPECT_EQ(seen[0][mode], seen[1][mode]) << "mode " << mode;
  }
}

// A recursive call of a routine whose scope holds two values (its one
// parameter and the Result) saves them as numbers when both are Integer
// values; any other pair, or another local (an Integer or a text), takes the
// general frame. Each body runs in all three scopes: the results and errors
// are the same.
TEST_F(ScriptRunTest, RecursionSavesTwoIntegerValuesAsTheFrameDoes) {
  struct TCase {
    const char* Body;
    const char* Arg;
  };
  const TCase cases[] = {
      {"if n < 2 then Result := n else Result := F(n - 1) + F(n - 2)", "12"},    // both Integer
      {"Result := n; if n > 0 then Result := Result + F(n - 1)", "6"},           // Result read after the call
      {"if n > 0 then Result := F(n - 1) * 2 else Result := 1", "5"},            // Result not yet set at the call
      {"Result := 'a'; if n > 0 then Result := F(n - 1) + Result", "3"},         // Result a text at the call
      {"Result := 1.5; if n > 0 then Result := F(n - 1) + Result", "3"},         // Result a Double at the call
      {"if n > 4999999997 then Result := F(n - 1) + 1 else Result := n", "5000000000"},  // n an Int64 value
      {"Result := n; try if n > 0 then Result := F(n - 1) + Fail; except end; Result := Result * 10 + n", "3"},
      {"Result := n; if n > 0 then begin Result := Result + F(n - 1); Exit; end; Result := 100", "4"},
      {"if n > 0 then Result := F(n - 1) + F(n - 1) + 10 div (n - 1) else Result := 0", "3"},  // raises
  };
  const char* const scopes[] = {"", "var extra: Integer;\r\n", "var extra: String;\r\n"};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Body);
    std::string seen[3];
    for (int scope = 0; scope < 3; ++scope) {
      TfsScript script(nullptr);
      script.Parent = &s;
      CompileInto(script, std::string("function F(n: Integer): Variant;\r\n") + scopes[scope] + "begin\r\n  " +
                              c.Body + ";\r\nend;\r\nbegin\r\nend.");
      for (int run = 0; run < 2; ++run) {  // the first recursive call makes the scope's layout
        try {
          const Variant v = script.CallFunction("F", VarArrayOf({Variant(StrToInt64(c.Arg))}));
          seen[scope] += "= " + std::to_string(VarType(v)) + " " + v.AsString() + "; ";
        } catch (const EFSError& e) {
          seen[scope] += "error " + e.ExceptionClassName + " " + e.Message() + "; ";
        }
      }
    }
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(seen[0], seen[2]);
  }
}

// function F(n: Integer): Integer; Locals begin Body end, with a constant K,
// compiled into Script (a child of s); F's item.
TfsProcVariable* CompileF(TfsScript& Script, TfsScript& Parent, const char* Locals, const char* Body) {
  Script.Parent = &Parent;
  CompileInto(Script, std::string("const K = 3;\r\nfunction F(n: Integer): Integer;") + Locals + "\r\nbegin\r\n  " +
                          Body + ";\r\nend;\r\nbegin\r\nend.");
  return static_cast<TfsProcVariable*>(Script.FindLocal("F"));
}

// A recursive function whose body only computes its Result from its one
// Integer parameter runs its recursive calls as integer code (the shapes
// "Code" marks); the code gives up on anything it does not know and the call
// runs the usual way. Each body runs in a scope the code serves and in one
// with another local, which it does not: the results and their types, the
// errors, what a handling OnError and OnRunLine see, and the parameter and
// Result after the call are the same.
TEST_F(ScriptRunTest, RecursiveIntegerBodiesGiveWhatTheStatementsGive) {
  struct TCase {
    const char* Body;
    const char* Arg;
    bool Code;  // the scope of the parameter and the Result alone has the integer code
    bool Runaway = false;  // without handlers only: a handled overflow goes on at a depth the frames decide
  };
  const TCase cases[] = {
      {"if n < 2 then Result := n else Result := F(n - 1) + F(n - 2)", "18", true},
      {"if (n <= 1) then Result := (1) else Result := (n * (F(n - 1)))", "25", true},  // Int64, then an overflow
      {"if n <= 0 then Result := 2147483000 else Result := F(n - 1) + 100", "9", true},  // past 32 bits
      {"if n < 1 then Result := 0 - 7 else Result := F(n - 1) div 3 mod 5 + n * 2 - F(n - 1) mod 4", "9", true},
      {"if n > 2 then Result := F(n - 1) + 1 else Result := 10 div (n - 2)", "6", true},  // a zero divisor deep
      {"if n > 0 then Result := F(n - 1) - Result", "5", true},                         // no else; Result read
      {"if n < K then Result := n else Result := F(n - 1) + F(n - K) + K", "14", true},  // a constant item
      {"if n < 2 then Result := 1 else if n mod 2 = 0 then Result := F(n - 1) * 2 else Result := F(n - 1) + 1",
       "20", true},
      {"if n < 2 then Result := 1 else if F(n - 1) >= 30 then Result := 30 else Result := F(n - 1) + F(n - 2)", "12",
       true},  // a call in a condition
      {"if n > 0 then Result := F(n - 1) + 1 else Result := 0", "300", true},
      {"Result := F(n - 1) + 1", "1", true, true},  // runaway: the stack's limit (its depth varies with the frames)
      {"if n > 4999999997 then Result := F(n - 1) + 1 else Result := n", "5000000000", false},  // an Int64 value
      {"if n < 2 then Result := -n else Result := F(n - 1) + F(n - 2)", "10", false},  // unary minus
      {"if n < 2 then Result := n else Result := F(n - 1) + F(n - 2) + Fail", "5", false},  // a host routine
      {"if n < 2 then Result := n else Result := F(F(n - 1) - F(n - 1) + n - 1) + 1", "8", true},
      {"if n < 2 then Result := n else begin Result := F(n - 1); Result := Result + 1 end", "6", false},
  };
  const char* const scopes[] = {"", " var extra: Integer;"};  // on the header's line: the same positions
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Body);
    for (int mode = 0; mode < (c.Runaway ? 1 : 3); ++mode) {
      std::string seen[2];
      for (int scope = 0; scope < 2; ++scope) {
        TfsScript script(nullptr);
        TfsProcVariable* f = CompileF(script, s, scopes[scope], c.Body);
        ASSERT_NE(f, nullptr);
        std::string& out = seen[scope];
        if (mode == 1)
          script.OnError = [&](TfsScript*, const Exception& E, const std::string&, const std::string& Pos, bool,
                               TfsStatement*, TStrings*, bool& Handled) {
            out += "handled " + E.Message() + " at " + Pos + "; ";
            Handled = true;
          };
        if (mode == 2)
          script.OnRunLine = [&](TfsScript*, const std::string&, const std::string& Pos, bool, TfsStatement*) {
            out += Pos + " ";
          };
        for (int run = 0; run < 2; ++run) {  // the first recursive call makes the scope's layout
          try {
            const Variant v = script.CallFunction("F", VarArrayOf({Variant(StrToInt64(c.Arg))}));
            out += "= " + std::to_string(VarType(v)) + " " + v.AsString() + "; ";
          } catch (const EFSError& e) {
            out += "error " + e.ExceptionClassName + " " + e.Message() + "; ";
          }
          const Variant& n = f->ParamAt(0)->Value;
          const Variant& result = f->RefItem->Value;
          out += "n " + std::to_string(VarType(n)) + " " + n.AsString() + ", Result " +
                 std::to_string(VarType(result)) + " " + result.AsString() + "; ";
        }
        if (scope == 0 && mode == 0) {
          const bool made = f->CurrentLayout && f->CurrentLayout->Int;
          EXPECT_EQ(made, c.Code);
        }
      }
      EXPECT_EQ(seen[0], seen[1]) << "mode " << mode;
    }
  }
}

// With OnRunLine set, a body of the integer code's shape runs its recursive
// calls as the code that reports ("Held" marks the shapes it takes): each
// statement reports, runs in its list's error wrapping, and hands over to
// the usual steps where it cannot go on. What a handler does at its At-th
// report (change the parameter or the Result to another integer, an Int64
// or a text; raise, with a handling OnError or without; stop the routine;
// clear itself) gives the same reports (each with the parameter, the
// Result and the call stack's depth), results, errors and values after the
// call as in a scope with another local, which the code does not serve.
TEST_F(ScriptRunTest, ReportingIntegerBodiesGiveWhatTheStatementsGive) {
  struct TCase {
    const char* Body;
    const char* Arg;
    bool Held;
  };
  const TCase cases[] = {
      {"if n < 2 then Result := n else Result := F(n - 1) + F(n - 2)", "6", true},
      {"if (n <= 1) then Result := (1) else Result := (n * (F(n - 1)))", "5", true},
      {"if n <= 0 then Result := 2147483000 else Result := F(n - 1) + 100", "9", true},  // past 32 bits
      {"if n < 1 then Result := 0 - 7 else Result := F(n - 1) div 3 mod 5 + n * 2 - F(n - 1) mod 4", "4", true},
      {"if n > 2 then Result := F(n - 1) + 1 else Result := 10 div (n - 2)", "5", true},  // a zero divisor deep
      {"if n > 0 then Result := F(n - 1) - Result", "4", true},                          // no else; Result read
      {"if n < K then Result := n else Result := F(n - 1) + F(n - K) + K", "6", true},  // a constant item
      {"if n < 2 then Result := 1 else if n mod 2 = 0 then Result := F(n - 1) * 2 else Result := F(n - 1) + 1", "6",
       true},
      {"if n > 0 then Result := n + F(n - 1) * (n + 1) else Result := n", "5", true},
      {"if n < 2 then Result := n else Result := F(n - 1) + n * 4611686018427387904", "4", true},  // n read again
      {"if n < 2 then Result := 1 else if F(n - 1) >= 3 then Result := 3 else Result := F(n - 1) + F(n - 2)", "5",
       false},  // a call in a condition
      {"if n < 2 then Result := n else Result := F(n - (F(n - 1) - F(n - 1) + 1)) + 1", "4", false},  // in an argument
  };
  enum TAction { acNone, acParamInt, acParamInt64, acParamText, acResultInt, acResultText, acRaise, acHandled,
                 acExit, acClear, acCallAgain, acCount };
  const int ats[] = {1, 3, 4, 7};  // the outer call's report, then recursive calls' (the code's)
  const char* const scopes[] = {"", " var extra: Integer;"};  // on the header's line: the same positions
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Body);
    std::vector<std::string> seen[2];
    for (int scope = 0; scope < 2; ++scope) {
      TfsScript script(nullptr);
      TfsProcVariable* f = CompileF(script, s, scopes[scope], c.Body);
      ASSERT_NE(f, nullptr);
      Variant& n = f->ParamAt(0)->Value;
      Variant& result = f->RefItem->Value;
      auto show = [](const Variant& V) { return std::to_string(VarType(V)) + ":" + V.AsString(); };
      for (int action = acNone; action < acCount; ++action) {
        for (int at : ats) {
          if (action == acNone && at != 1) continue;
          seen[scope].push_back("action " + std::to_string(action) + " at " + std::to_string(at) + ": ");
          std::string& out = seen[scope].back();
          script.OnError = nullptr;
          if (action == acHandled)
            script.OnError = [&](TfsScript*, const Exception& E, const std::string&, const std::string& Pos, bool,
                                 TfsStatement*, TStrings*, bool& Handled) {
              out += "handled " + E.Message() + " at " + Pos + "; ";
              Handled = true;
            };
          int reports = 0;
          TfsRunLineEvent handler = [&](TfsScript* Sender, const std::string&, const std::string& Pos, bool,
                                        TfsStatement*) {
            out += Pos + " n " + show(n) + " r " + show(result) + " @" + std::to_string(script.CallStack()->Count()) +
                   "; ";
            if (++reports != at) return;
            switch (action) {
              case acParamInt: n = Variant(n.AsInteger() + 1); break;
              case acParamInt64: n = Variant(static_cast<int64_t>(n.AsInteger())); break;
              case acParamText: n = Variant(std::string("x")); break;
              case acResultInt: result = Variant(40); break;
              case acResultText: result = Variant(std::string("r")); break;
              case acRaise:
              case acHandled: throw EConvertError("stop");
              case acExit: Sender->ExitFlag = true; break;
              case acClear: script.OnRunLine = nullptr; break;
              case acCallAgain:  // the routine called again from the handler, while it runs
                out += "(again " + show(script.CallFunction("F", VarArrayOf({Variant(3)}))) + ") ";
                break;
              default: break;
            }
          };
          for (int run = 0; run < 2; ++run) {  // the first recursive call of the first run makes the scope's layout
            reports = 0;
            script.OnRunLine = handler;
            try {
              const Variant arg(static_cast<int32_t>(StrToInt64(c.Arg)));  // an Integer: the code from the first call
              const Variant v = script.CallFunction("F", VarArrayOf({arg}));
              out += "= " + show(v) + "; ";
            } catch (const EFSError& e) {
              out += "error " + e.ExceptionClassName + " " + e.Message() + " at " + LinesOnce(e.Location) + "; ";
            }
            out += "n " + show(n) + ", Result " + show(result) + "; ";
            EXPECT_EQ(script.CallStack()->Count(), 0);
          }
          script.OnRunLine = nullptr;
        }
      }
      if (scope == 0) {
        const bool held = f->CurrentLayout && f->CurrentLayout->Int && f->CurrentLayout->Int->Held();
        EXPECT_EQ(held, c.Held);
      }
    }
    ASSERT_EQ(seen[0].size(), seen[1].size());
    for (size_t i = 0; i < seen[0].size(); ++i) EXPECT_EQ(seen[0][i], seen[1][i]);
  }
}

// A statement of another scope in a body of the integer code's shape keeps
// the body from the code: it reports to its own scope's holder at every call.
TEST_F(ScriptRunTest, AnotherScopesStatementKeepsABodyFromIntegerCode) {
  TfsScript other(nullptr);
  other.Parent = GetGlobalScript();
  int reports = 0;
  other.OnRunLine = [&](TfsScript*, const std::string&, const std::string&, bool, TfsStatement*) { ++reports; };
  // function F(n): if n > 1 then Result := F(n - 1) + F(n - 2) else (other's) Result := 1
  TfsProcVariable* f = Routine(s, "F", true, {{"n", fvtInt}});
  TfsScript& p = *f->Prog();
  TfsCustomVariable* n = p.FindLocal("n");
  auto* ifs = new TfsIfStmt(&p, false, "1:1", "Unit");
  ifs->SetCondition(Ex(p, {n, ">", 1}));
  ifs->AddStatement(Assign(p, f->RefItem,
                           Ex(p, {Des(p, {f}, {{Ex(p, {n, "-", 1})}}), "+", Des(p, {f}, {{Ex(p, {n, "-", 2})}})})));
  ifs->ElseStmt()->AddStatement(Assign(other, f->RefItem, Const(other, Variant(1)), "8:8"));
  Body(f)->AddStatement(ifs);
  for (int run = 0; run < 2; ++run) {
    reports = 0;
    EXPECT_EQ(s.CallFunction("F", VarArrayOf({Variant(10)})).AsInteger(), 89);
    EXPECT_EQ(reports, 89);  // one per call that ends in the else branch
  }
  EXPECT_TRUE(f->CurrentLayout && !f->CurrentLayout->Int);
}

// What a handler does at its At-th report while a recursive routine runs
// (F(4), 9 calls, two reports each): the reports before and after, each
// with the call stack's depth and the holder's last position, and the error
// a raising handler gives, are the same whether the body's statements run
// in place or through their lists (WrapAlone). A handler cleared on the
// holder leaves the routine's calls without reports even when the parent
// has one: the holder is the one found when the outermost call began.
TEST_F(ScriptRunTest, RunLineHandlerChangedWhileARoutineRuns) {
  enum TAction { acClear, acReplace, acRaise, acClearToParent };
  struct TCase {
    TAction Action;
    int At;
    const char* Expected;  // per run: how many reports each handler saw, and the result or error
  };
  const TCase cases[] = {
      {acClear, 1, "a1 = 3; = 3; "},
      {acClear, 7, "a7 = 3; = 3; "},
      {acReplace, 7, "a7 b11 = 3; b18 = 3; "},
      {acReplace, 18, "a18 = 3; b18 = 3; "},
      {acRaise, 5, "a5 error EConvertError stop; a5 error EConvertError stop; "},
      {acClearToParent, 7, "a7 = 3; p18 = 3; "},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Action) + " at " + std::to_string(c.At));
    std::string seen[2], counts[2];
    for (int general = 0; general < 2; ++general) {
      TfsScript script(nullptr);
      script.Parent = &s;
      CompileInto(script, "function F(n: Integer): Integer;\r\nbegin\r\n"
                          "  if n < 2 then Result := n else Result := F(n - 1) + F(n - 2)\r\nend;\r\nbegin\r\nend.");
      if (general) WrapAlone(Body(static_cast<TfsProcVariable*>(script.FindLocal("F"))));
      int a = 0, b = 0, p = 0;
      std::string& out = seen[general];
      auto record = [&](const char* Tag, TfsScript& Holder, const std::string& Pos) {
        out += std::string(Tag) + Pos + "@" + std::to_string(Holder.CallStack()->Count()) +
               (Holder.LastSourcePos() == Pos ? " " : " other last ");
      };
      TfsRunLineEvent second = [&](TfsScript*, const std::string&, const std::string& Pos, bool, TfsStatement*) {
        ++b;
        record("b", script, Pos);
      };
      script.OnRunLine = [&](TfsScript*, const std::string&, const std::string& Pos, bool, TfsStatement*) {
        ++a;
        record("a", script, Pos);
        if (a % c.At) return;
        switch (c.Action) {
          case acClear: script.OnRunLine = nullptr; break;
          case acReplace: script.OnRunLine = second; break;
          case acRaise: throw EConvertError("stop");
          case acClearToParent:
            s.OnRunLine = [&](TfsScript*, const std::string&, const std::string& Pos, bool, TfsStatement*) {
              ++p;
              record("p", s, Pos);
            };
            script.OnRunLine = nullptr;
            break;
        }
      };
      for (int run = 0; run < 2; ++run) {
        const int before[] = {a, b, p};
        std::string outcome;
        try {
          outcome = "= " + script.CallFunction("F", VarArrayOf({Variant(4)})).AsString() + "; ";
        } catch (const EFSError& e) {
          out += "error at " + LinesOnce(e.Location) + "; ";
          outcome = "error " + e.ExceptionClassName + " " + e.Message() + "; ";
        }
        const int after[] = {a, b, p};
        for (int i = 0; i < 3; ++i)
          if (after[i] != before[i]) counts[general] += "abp"[i] + std::to_string(after[i] - before[i]) + " ";
        counts[general] += outcome;
        EXPECT_EQ(script.CallStack()->Count(), 0);
        EXPECT_EQ(s.CallStack()->Count(), 0);
      }
      s.OnRunLine = nullptr;
    }
    EXPECT_EQ(counts[0], c.Expected);
    EXPECT_EQ(counts[1], c.Expected);
    EXPECT_EQ(seen[0], seen[1]);
  }
}

// A statement of another scope alone in a routine's body, or alone in an
// if's branch there, reports to its own scope's holder, whether the
// routine's scope has one or none.
TEST_F(ScriptRunTest, AnotherScopesStatementInABodyReportsToItsOwnHolder) {
  TfsScript other(nullptr);
  other.Parent = GetGlobalScript();
  TfsVariable* v = Var(other, "v");
  std::string theirs;
  other.OnRunLine = [&](TfsScript* Sender, const std::string&, const std::string& Pos, bool, TfsStatement*) {
    theirs += Pos + (Sender == &other ? " " : " other sender ");
  };
  // function F(n): if n > 0 then Result := F(n - 1) else (other's) v := 7
  TfsProcVariable* f = Routine(s, "F", true, {{"n", fvtInt}});
  TfsScript& p = *f->Prog();
  TfsCustomVariable* n = p.FindLocal("n");
  auto* ifs = new TfsIfStmt(&p, false, "1:1", "Unit");
  ifs->SetCondition(Ex(p, {n, ">", 0}));
  ifs->AddStatement(Assign(p, f->RefItem, Ref(p, Des(p, {f}, {{Ex(p, {n, "-", 1})}})), "1:2"));
  ifs->ElseStmt()->AddStatement(Assign(other, v, Const(other, Variant(7)), "8:8"));
  Body(f)->AddStatement(ifs);
  // procedure G: (other's) v := 7
  TfsProcVariable* g = Routine(s, "G", false);
  Body(g)->AddStatement(Assign(other, v, Const(other, Variant(7)), "9:9"));
  for (int held = 0; held < 2; ++held) {
    SCOPED_TRACE(held ? "the routine's scope has a holder" : "none");
    std::string ours;
    if (held)
      s.OnRunLine = [&](TfsScript*, const std::string&, const std::string& Pos, bool, TfsStatement*) {
        ours += Pos + " ";
      };
    theirs.clear();
    s.CallFunction("F", VarArrayOf({Variant(2)}));
    s.CallFunction("G", Null());
    EXPECT_EQ(theirs, "8:8 9:9 ");
    EXPECT_EQ(ours, held ? "1:1 1:2 1:1 1:2 1:1 " : "");
    EXPECT_EQ(other.LastSourcePos(), "9:9");
    s.OnRunLine = nullptr;
  }
}

}  // namespace
