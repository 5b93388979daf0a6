// Expressions, designators and set constructors, built through the constructors.
#include "script_engine/script_interpreter_expressions.h"

#include <gtest/gtest.h>

#include "foundation/object_values.h"
#include "platform/tests/error_of.h"
#include "script_engine/script_interpreter_designators.h"
#include "script_engine/script_xml.h"
#include "script_engine/tests/program_builder.h"

using namespace testprog;

namespace {

// Each test gets its own script below the global one, so variables declared by one test do not
// meet those of another.
class ScriptExpressionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartScriptEngine();
    s.Parent = GetGlobalScript();
  }
  // Builds the expression, evaluates it once and frees it. Tests that need several evaluations of
  // one expression build it with Ex themselves.
  Variant Eval(std::initializer_list<Tok> Tokens) {
    std::unique_ptr<TfsExpression> e(Ex(s, Tokens));
    return e->GetValue();
  }
  TfsScript s{nullptr};
};

TEST_F(ScriptExpressionsTest, ArithmeticTable) {
  struct Case {
    const char* Text;
    std::initializer_list<Tok> Tokens;
    std::string Value;
    TVarType Type;
  };
  TfsVariable* text = Var(s, "t", fvtVariant, "Variant", Variant("ab"));
  // Text and type are both compared, since 4000000000 must also come back as varInt64 once the sum
  // passes the 32-bit limit of 2147483647. 2 * 3 DIV 4 runs from the left: 6 DIV 4 is 1, whereas 3
  // DIV 4 first would give 0. NOT binds tighter than the equals sign: not 1 is -2, which differs
  // from 1, so the result is False. The expected texts use a decimal comma.
  const Case cases[] = {
      {"1 + 2 * 3", {1, "+", 2, "*", 3}, "7", varInteger},
      {"(1 + 2) * 3", {"(", 1, "+", 2, ")", "*", 3}, "9", varInteger},
      {"10 - 4 - 3", {10, "-", 4, "-", 3}, "3", varInteger},
      {"2 * 3 DIV 4", {2, "*", 3, "div", 4}, "1", varInteger},
      {"7 / 2", {7, "/", 2}, "3,5", varDouble},
      {"7 DIV 2", {7, "DIV", 2}, "3", varInteger},
      {"-7 MOD 2", {"unminus", 7, "MOD", 2}, "-1", varInteger},
      {"not 1 = 1 groups as (not 1) = 1", {"not", 1, "=", 1}, "False", varBoolean},
      {"text Variant + 5", {text, "+", 5}, "ab5", varString},
      {"2000000000 + 2000000000", {2000000000, "+", 2000000000}, "4000000000", varInt64},
      {"3000000000 + 1", {Variant(int64_t{3000000000LL}), "+", 1}, "3000000001", varInt64},
      {"int64 max + 1 falls back to the Variant operation", {Variant(INT64_MAX), "+", 1}, "9,22337203685478E18",
       varDouble},
      {"1 shl 4", {1, "shl", 4}, "16", varInteger},
      {"5 xor 1", {5, "xor", 1}, "4", varInteger},
      {"'a' strcat 1", {Variant("a"), "strcat", 1}, "a1", varString},
      {"2 < 3", {2, "<", 3}, "True", varBoolean},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    Variant v = Eval(c.Tokens);
    EXPECT_EQ(VarToStr(v), c.Value);
    EXPECT_EQ(VarType(v), c.Type);
  }
  std::unique_ptr<TfsExpression> half(Ex(s, {7, "/", 2}));
  EXPECT_EQ(half->Typ, fvtInt);  // the static type stays Integer
  EXPECT_EQ(ErrorOf([&] { Eval({1, "div", 0}); }), "Division by zero");
}

// NOT as a condition is true exactly when its value is (an error the same):
// a Boolean turned, a number's bits, a text's Boolean meaning.
TEST_F(ScriptExpressionsTest, NotAsAConditionIsTheTruthOfItsValue) {
  struct Case {
    const char* Text;
    Variant Operand;
  };
  // For integers NOT flips the bits: not 0 is -1 and counts as True, not -1 is 0 and counts as
  // False. The remaining rows cover texts, Null and a fraction, where only agreement between the
  // two routes is demanded.
  const Case cases[] = {
      {"not True", Variant(true)},   {"not False", Variant(false)},  {"not 0", Variant(int32_t{0})},
      {"not -1", Variant(int32_t{-1})}, {"not 'True'", Variant("True")}, {"not 'no'", Variant("no")},
      {"not Null", Null()},          {"not 2.5", Variant(2.5)},
  };
  // All operands live in the same script, so the counter gives each variable a name of its own.
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    TfsVariable* v = Var(s, "v" + std::to_string(n++), fvtVariant, "Variant", c.Operand);
    std::unique_ptr<TfsExpression> e(Ex(s, {"not", v}));
    std::string truth, value;
    // The two routes are run apart and their errors kept as text. If both raise, the messages must
    // match and both results stay empty, so the last comparison still holds.
    const std::string truthError = ErrorOf([&] { truth = e->IsTrue() ? "True" : "False"; });
    const std::string valueError = ErrorOf([&] { value = e->GetValue().AsBoolean() ? "True" : "False"; });
    EXPECT_EQ(truthError, valueError);
    EXPECT_EQ(truth, value);
  }
}

// A variable against an integer constant: the condition and the difference
// follow whatever the variable holds at each evaluation (the constant's
// number is read once).
TEST_F(ScriptExpressionsTest, VariableAgainstAConstantFollowsItsValue) {
  TfsVariable* v = Var(s, "v", fvtVariant, "Variant", Variant(1));
  // Both expressions are built once, while v holds 1, and then reused for each row. An evaluation
  // that relied on the type seen at build time would fail as soon as v holds an Int64 or a
  // fraction.
  std::unique_ptr<TfsExpression> less(Ex(s, {v, "<", 2}));
  std::unique_ptr<TfsExpression> minus(Ex(s, {v, "-", 1}));
  struct Case {
    Variant Value;
    bool Less;
    std::string Minus;
  };
  // The rows cross the type limits: -3000000000 needs 64 bits, and the lowest Int64 minus 1 no
  // longer fits, so that difference comes out as a floating value.
  const Case cases[] = {
      {Variant(1), true, "0"},
      {Variant(2), false, "1"},
      {Variant(int64_t{-3000000000LL}), true, "-3000000001"},
      {Variant(1.5), true, "0,5"},
      {Variant(2.5), false, "1,5"},
      {Variant(INT64_MIN), true, "-9,22337203685478E18"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(VarToStr(c.Value));
    v->Value = c.Value;
    EXPECT_EQ(less->IsTrue(), c.Less);
    EXPECT_EQ(less->GetValue().AsBoolean(), c.Less);
    EXPECT_EQ(VarToStr(minus->GetValue()), c.Minus);
  }
}

TEST_F(ScriptExpressionsTest, TypeErrorsAtComplete) {
  TfsVariable* str = Var(s, "str", fvtString, "String", Variant("x"));
  TfsVariable* b = Var(s, "b", fvtBool, "Boolean", Variant(true));
  TfsVariable* v = Var(s, "v", fvtVariant, "Variant", Variant("x"));
  struct Case {
    const char* Text;
    std::initializer_list<Tok> Tokens;
    std::string ErrorPos;
  };
  // The expected column matches the operator's index among the tokens, counted from 0. In 1 + 2 +
  // str the first sum is fine and the second plus is token 3, hence 1:3. An empty position means
  // that the types fit. Declared types decide, not contents: v holds a text, yet Variant + number
  // is accepted.
  const Case cases[] = {
      {"String + number", {str, "+", 5}, "1:1"},
      {"number + String", {5, "+", str}, "1:1"},
      {"Boolean = text", {b, "=", Variant("t")}, "1:1"},
      {"Boolean + Boolean", {b, "+", b}, "1:1"},
      {"String * String", {str, "*", str}, "1:1"},
      {"the first error only", {1, "+", 2, "+", str}, "1:3"},
      {"Variant + number fits", {v, "+", 5}, ""},
      {"String + String fits", {str, "+", str}, ""},
      {"Boolean and Boolean fits", {b, "and", b}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    std::string pos;
    std::unique_ptr<TfsExpression> e(Ex(s, c.Tokens, &pos));
    EXPECT_EQ(pos, c.ErrorPos);
  }
}

TEST_F(ScriptExpressionsTest, BooleanShortcutsSkipTheRightSide) {
  int calls = 0;
  // One body serves both functions, so only the declared result type can explain why FB is skipped
  // and FV is not. The counter shows whether the right side was really called.
  auto count = [&](TObject*, TClassRef, const std::string&, TfsMethodHelper*) {
    ++calls;
    return Variant(true);
  };
  TfsMethodHelper* fb = s.AddMethod("function FB: Boolean", count);
  TfsMethodHelper* fv = s.AddMethod("function FV: Variant", count);
  TfsVariable* no = Var(s, "no", fvtBool, "Boolean", Variant(false));
  TfsVariable* yes = Var(s, "yes", fvtBool, "Boolean", Variant(true));
  // The left side already settles these two: False for AND, True for OR. The counter must
  // therefore still be 0 afterwards.
  EXPECT_FALSE(Eval({no, "and", fb}).AsBoolean());
  EXPECT_TRUE(Eval({yes, "or", fb}).AsBoolean());
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(Eval({yes, "and", fb}).AsBoolean());
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(Eval({no, "and", fv}).AsBoolean());  // a Variant right side is evaluated
  EXPECT_EQ(calls, 2);
}

TEST_F(ScriptExpressionsTest, SetsMembershipAndClassTest) {
  s.AddEnumSet("TFlags", "fa, fb, fc, fd");
  // Members are bits: fa is 1, fb 2, fc 4 and fd 8, so 3 means fa and fb. Plus and minus act on
  // membership rather than as sums, which is why adding 2 to 3 leaves 3.
  TfsVariable* flags = Var(s, "flags", fvtEnum, "TFlags", Variant(int32_t{3}));
  EXPECT_EQ(Eval({flags, "+", 2}).AsInteger(), 3);  // already there: unchanged
  EXPECT_EQ(Eval({flags, "+", 4}).AsInteger(), 7);
  EXPECT_EQ(Eval({flags, "-", 8}).AsInteger(), 3);  // missing: unchanged
  EXPECT_EQ(Eval({flags, "-", 1}).AsInteger(), 2);
  // An array on the right adds its elements one after another: 3 with 4, 8 and 1 gives 15, and the
  // 1 that was already there changes nothing.
  EXPECT_EQ(Eval({flags, "+", Variant(VarArrayOf({Variant(4), Variant(8), Variant(1)}))}).AsInteger(), 15);

  // [1, 5..7, 10]
  auto makeSet = [&] {
    auto* set = new TfsSetExpression;
    set->AddElement(Const(s, Variant(1)));
    set->AddElement(Const(s, Variant(5)));
    // The marker stands between the two bounds, so 5, marker, 7 is read as the range from 5 to 7,
    // both included.
    set->AddRangeMarker();
    set->AddElement(Const(s, Variant(7)));
    set->AddElement(Const(s, Variant(10)));
    return set;
  };
  struct Case {
    int Value;
    bool In;
  };
  // The values probe the edges: 4 and 8 lie just outside the range, 6 appears only through it, and
  // 11 is past the last element.
  for (Case c : {Case{6, true}, Case{10, true}, Case{1, true}, Case{4, false}, Case{8, false}, Case{11, false}}) {
    SCOPED_TRACE(c.Value);
    // The expression is filled by hand here. Complete has to follow the last push and come before
    // the value is read. A new set is made for each round because every expression is given its
    // own.
    TfsExpression e(&s);
    e.PushConstant(Variant(c.Value));
    e.PushOperator("in");
    e.PushSet(makeSet());
    std::string err;
    e.Complete(err);
    EXPECT_EQ(e.GetValue().AsBoolean(), c.In);
  }
  std::unique_ptr<TfsSetExpression> set(makeSet());
  Variant v = set->GetValue();
  // The set's value has five slots, 1, 5, marker, 7 and 10, so its high bound is 4 and the marker
  // sits at index 2.
  EXPECT_EQ(VarArrayHighBound(v, 1), 4);
  EXPECT_EQ(VarArrayGet(v, {2}).AsInteger(), 0);  // the range marker

  // IN without a set constructor: a mask, an array, else a clear error.
  EXPECT_TRUE(Eval({2, "in", flags}).AsBoolean());
  // flags is 3, which has no bit 4, so the mask test fails; 2 is one of its bits and passes.
  EXPECT_FALSE(Eval({4, "in", flags}).AsBoolean());
  EXPECT_TRUE(Eval({5, "in", Variant(VarArrayOf({Variant(1), Variant(5)}))}).AsBoolean());
  EXPECT_FALSE(Eval({6, "in", Variant(VarArrayOf({Variant(1), Variant(5)}))}).AsBoolean());
  // A text on the right is not searched for the left one; the operator refuses it.
  EXPECT_EQ(ErrorOf([&] { Eval({Variant("a"), "in", Variant("abc")}); }),
            "Operator IN needs a set, a set value or an array on its right side");

  // IS: nil gives False; an object of the class or a descendant True.
  TfsClassVariable* cls = s.AddClass(TComponent::StaticClass(), "TPersistent");
  // An object variable holds nil as integer zero, so IS must give False here rather than look at
  // an instance.
  TfsVariable* obj = Var(s, "obj", fvtClass, "TComponent", Variant(int32_t{0}));
  std::string pos;
  // Built once and evaluated three times while obj changes, so the class test has to look at the
  // current object each time.
  std::unique_ptr<TfsExpression> is(Ex(s, {obj, "is", cls}, &pos));
  EXPECT_EQ(pos, "");
  EXPECT_FALSE(is->GetValue().AsBoolean());
  TComponent c(nullptr);
  obj->Value = ObjectToVar(&c);
  EXPECT_TRUE(is->GetValue().AsBoolean());
  // TObject is an ancestor of TComponent, not a descendant, so the answer is False although the
  // variable is declared as TComponent.
  TObject plain;
  obj->Value = ObjectToVar(&plain);
  EXPECT_FALSE(is->GetValue().AsBoolean());
}

TEST_F(ScriptExpressionsTest, SplitSelfAssignment) {
  TfsVariable* x = Var(s, "x");
  TfsStringVariable* str = StrVar(s, "str", "b");
  struct Case {
    const char* Text;
    TfsCustomVariable* Target;
    std::initializer_list<Tok> Tokens;
    std::string Op;
    std::string Rest;  // the value of what is left
  };
  // A blank operator means that the expression was left whole. For x := 2 - x, taking x out would
  // reverse the subtraction; for 'a' + str it would append where the source prepends. 1 + x and 3
  // * x may be split because numbers commute there. The whole 2 - x gives 2, as x has no value yet
  // and counts as zero.
  const Case cases[] = {
      {"x := x + 1", x, {x, "+", 1}, "+", "1"},
      {"x := 1 + x", x, {1, "+", x}, "+", "1"},
      {"x := x - 2", x, {x, "-", 2}, "-", "2"},
      {"x := 2 - x stays", x, {2, "-", x}, " ", "2"},
      {"x := 3 * x", x, {3, "*", x}, "*", "3"},
      {"str := 'a' + str stays (texts do not commute)", str, {Variant("a"), "+", str}, " ", "ab"},
      {"str := str + 'a'", str, {str, "+", Variant("a")}, "+", "a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    std::unique_ptr<TfsExpression> e(Ex(s, c.Tokens));
    std::unique_ptr<TfsDesignator> d(Des(s, {c.Target}));
    std::string op;
    // The split changes the expression itself: after x + 1 only the 1 is left to evaluate and the
    // operator is returned in op. Expression and operator therefore have to be used together from
    // here on.
    e->SplitSelfAssignment(d.get(), op);
    EXPECT_EQ(op, c.Op);
    EXPECT_EQ(VarToStr(e->GetValue()), c.Rest);
  }
}

TEST_F(ScriptExpressionsTest, TextsArraysAndArguments) {
  // 'abc' with X written at 2 gives 'aXc'; reading it back gives 'X'.
  TfsStringVariable* t = StrVar(s, "t", "abc");
  TfsStringHelper* chars = static_cast<TfsStringHelper*>(s.Find("__StringHelper"));
  // One argument list per link: none for the variable, the index for the helper. Indexes into a
  // text count from 1, so 2 is the b of abc.
  std::unique_ptr<TfsDesignator> at2(Des(s, {t, chars}, {{}, {Const(s, Variant(2))}}));
  // A string variable followed by the string helper gets a kind of its own, unlike the Variant
  // further down, which ends as dkOther.
  EXPECT_EQ(at2->Kind(), dkStringChar);
  at2->SetValue(Variant("X"));
  EXPECT_EQ(t->Str, "aXc");
  EXPECT_EQ(VarToStr(at2->GetValue()), "X");
  // Building with a bad index succeeds; the bounds are checked at each read or write, against the
  // text as it is then.
  std::unique_ptr<TfsDesignator> at9(Des(s, {t, chars}, {{}, {Const(s, Variant(9))}}));
  EXPECT_EQ(ErrorOf([&] { at9->GetValue(); }), "String index out of bounds (9)");
  EXPECT_EQ(ErrorOf([&] { at9->SetValue(Variant("Y")); }), "String index out of bounds (9)");

  // The same through the generic walk (a Variant holding a text).
  TfsVariable* vt = Var(s, "vt", fvtVariant, "Variant", Variant("abc"));
  // Assembled link by link, without Des. Finish must come after the last link, since the kind and
  // the value are asked for only after it.
  auto* generic = new TfsDesignator(&s);
  generic->AddLink(new TfsDesignatorItem(vt));
  auto* link = new TfsDesignatorItem(chars);
  link->AddArg(Const(s, Variant(3)));
  generic->AddLink(link);
  generic->Finish();
  std::unique_ptr<TfsDesignator> g(generic);
  EXPECT_EQ(g->Kind(), dkOther);
  g->SetValue(Variant("Z"));
  EXPECT_EQ(VarToStr(vt->Value), "abZ");
  EXPECT_EQ(VarToStr(g->GetValue()), "Z");

  // Element (1, 2) of a two-dimensional array; four dimensions read Null.
  Variant grid = VarArrayCreate({0, 2, 0, 3}, varVariant);
  // The bounds are low and high pairs, so the grid runs from 0 to 2 and from 0 to 3, and (1, 2)
  // lies inside.
  VarArrayPut(grid, Variant(12), {1, 2});
  TfsVariable* arr = Var(s, "grid", fvtArray, "Array", grid);
  arr->RefItem = s.Find("__ArrayHelper");
  // The designator refers to the variable, not to the array it holds now, which is why the same
  // cell can be used again after arr gets another array.
  std::unique_ptr<TfsDesignator> cell(Des(s, {arr, arr->RefItem}, {{}, {Const(s, Variant(1)), Const(s, Variant(2))}}));
  EXPECT_EQ(cell->Kind(), dkArrayItem);
  EXPECT_EQ(cell->GetValue().AsInteger(), 12);
  cell->SetValue(Variant(21));
  EXPECT_EQ(VarArrayGet(arr->Value, {1, 2}).AsInteger(), 21);  // written in place
  // Row 5 is past the high bound of 2. Only the fact that an error is raised is checked, not its
  // wording.
  std::unique_ptr<TfsDesignator> outside(Des(s, {arr, arr->RefItem}, {{}, {Const(s, Variant(5)), Const(s, Variant(0))}}));
  EXPECT_NE(ErrorOf([&] { outside->GetValue(); }), "(no error)");
  // The variable now holds four dimensions while cell still passes two indexes; reading gives Null
  // instead of an error.
  arr->Value = VarArrayCreate({0, 1, 0, 1, 0, 1, 0, 1}, varVariant);
  EXPECT_TRUE(VarIsNull(cell->GetValue()));
  cell->SetValue(Variant(1));  // ignored

  // An omitted optional argument takes the default; a var argument is written back.
  int seenB = 0;
  TfsMethodHelper* m = s.AddMethod("procedure Bump(var A: Integer; B: Integer = 7)",
                                   [&](TObject*, TClassRef, const std::string&, TfsMethodHelper* Caller) {
                                     seenB = Caller->GetParamValue(1).AsInteger();
                                     // Parameters are numbered from 0 in the order of the
                                     // declaration, so A is 0 and B is 1.
                                     Caller->SetParamValue(0, Variant(Caller->GetParamValue(0).AsInteger() + 1));
                                     return Variant();
                                   });
  TfsVariable* a = Var(s, "a", fvtInt, "Integer", Variant(40));
  // The test supplies the default itself, as a constant taken from the parameter's DefValue. The
  // first argument is a reference to a, which gives the var parameter a place to write back: 40
  // becomes 41.
  std::unique_ptr<TfsDesignator> call(
      Des(s, {m}, {{Ref(s, a), Const(s, m->GetParamItem(1)->DefValue)}}));
  call->GetValue();
  EXPECT_EQ(seenB, 7);
  EXPECT_EQ(a->Value.AsInteger(), 41);

  // A member gets the value before it; the result-wanted flag is the designator's.
  bool wanted = false;
  TfsClassVariable* cls = s.AddClass(TComponent::StaticClass(), "TPersistent");
  TfsMethodHelper* tag = cls->AddMethod("function GetTag: Integer",
                                        [&](TObject* Instance, TClassRef, const std::string&, TfsMethodHelper* Caller) {
                                          // The flag is readable on the helper during the call, so
                                          // a method can tell whether its result will be used.
                                          wanted = Caller->NeedResult;
                                          return Variant(static_cast<TComponent*>(Instance)->Tag());
                                        });
  TComponent comp(nullptr);
  comp.SetTag(99);
  TfsVariable* o = Var(s, "o", fvtClass, "TComponent", ObjectToVar(&comp));
  std::unique_ptr<TfsDesignator> member(Des(s, {o, tag}));
  EXPECT_EQ(member->GetValue().AsInteger(), 99);
  EXPECT_TRUE(wanted);
  EXPECT_TRUE(VarIsNull(tag->ParentValue));  // cleared after the use
  // The same designator is used again with the flag turned off, so the change has to reach the
  // helper at the next call and not only when the designator is built.
  member->NeedResult = false;
  member->GetValue();
  EXPECT_FALSE(wanted);
  // A member's var argument is written back at every call; one without var parameters leaves its argument.
  TfsMethodHelper* grow = cls->AddMethod("procedure Grow(var A: Integer; B: Integer)",
                                         [&](TObject*, TClassRef, const std::string&, TfsMethodHelper* Caller) {
                                           Caller->SetParamValue(0, Variant(Caller->GetParamValue(0).AsInteger() +
                                                                            Caller->GetParamValue(1).AsInteger()));
                                           return Variant();
                                         });
  TfsMethodHelper* peek = cls->AddMethod("function Peek(A: Integer): Integer",
                                         [&](TObject*, TClassRef, const std::string&, TfsMethodHelper* Caller) {
                                           // Writes to a parameter that is not declared var. The
                                           // caller's variable must not see this zero.
                                           Caller->SetParamValue(0, Variant(0));
                                           return Variant(1);
                                         });
  a->Value = Variant(1);
  std::unique_ptr<TfsDesignator> growing(Des(s, {o, grow}, {{}, {Ref(s, a), Const(s, Variant(10))}}));
  std::unique_ptr<TfsDesignator> peeking(Des(s, {o, peek}, {{}, {Ref(s, a)}}));
  EXPECT_EQ(growing->Kind(), dkMethod);
  // Two rounds show that the write-back is repeated: 1 + 10 is 11, then 21. If Peek's zero leaked
  // into a, the final value would be 0 instead.
  for (int i = 0; i < 2; ++i) {
    growing->GetValue();
    EXPECT_EQ(peeking->GetValue().AsInteger(), 1);
  }
  EXPECT_EQ(a->Value.AsInteger(), 21);

  // A kept designator is built by the builder at its first use; an empty
  // element is its clear error.
  std::unique_ptr<TfsDesignator> lazy(new TfsDesignator(&s));
  // Handing over the element raises nothing yet; the designator is built from it when GetValue
  // first needs it, and the error appears there.
  lazy->SetLazyXML(new TfsXMLItem);
  EXPECT_EQ(ErrorOf([&] { lazy->GetValue(); }), "Identifier expected");
}

}  // namespace
