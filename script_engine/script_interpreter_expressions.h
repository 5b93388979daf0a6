#pragma once
// Expressions of the interpreter: a tree of operand and operator nodes. The
// builder pushes operands, operators and brackets from left to right; the
// expression arranges them by priority (a lower priority binds tighter;
// equal priorities group to the left), checks the operand types once at
// Complete and marks the operators whose operands are both Integer or both
// Boolean, so that evaluation can take a shortcut.
//
// Ownership: an expression owns its nodes; a node owns its children; a
// designator node owns its designator, a set node its set constructor.
//
// Evaluation rules beyond the platform's Variant operations (variant.h),
// tested as a table in tests/script_interpreter_expressions_test.cpp:
//   | operator       | rule                                                         |
//   | + - * DIV MOD  | Integer shortcut on 64-bit values; on overflow (or a zero     |
//   |                | divisor) the Variant operation decides                       |
//   | AND OR         | Boolean shortcut: the right side is skipped when the left    |
//   |                | decides; otherwise the Variant operation (bitwise on ints)   |
//   | + - on a set   | left type an enumeration/set: the right value (or each array |
//   |                | element) is added as a bit it lacks / removed when present   |
//   | + on a text    | left a text Variant: the right value appended as text        |
//   |                | (STRCAT the same; otherwise both the Variant addition)       |
//   | x := x op e,   | the "+=" statement combines target and source by the very    |
//   | x := e op x    | operator taken off (its Apply), in the written order: the    |
//   |                | value is the expression's, whatever x holds at run time      |
//   | IN             | right a set constructor: membership; right an integer: a bit |
//   |                | mask of elements; right an array: searched; else an error    |
//   | IS             | left value as an object (nil: False) against the class item  |
//   |                | named on the right; accepted at Complete for a class item    |
//   | type check     | Boolean only with = <> OR XOR AND NOT; texts only with the    |
//   |                | comparisons, + STRCAT IN; objects, arrays, records only with  |
//   |                | = and <>                                                     |
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/exceptions.h"
#include "platform/variant_array.h"
#include "script_engine/script_items.h"

class TfsDesignator;
class TfsSetExpression;

enum TfsOperatorCode : uint8_t {
  fopNone = 0, fopGreat, fopLess, fopLessEq, fopGreatEq, fopNonEq, fopEq, fopPlus, fopMinus, fopOr, fopXor,
  fopMul, fopDivFloat, fopDivInt, fopMod, fopAnd, fopShl, fopShr, fopLeftBracket, fopRightBracket, fopNot,
  fopUnMinus, fopIn, fopIs
};
constexpr uint8_t kStrCatFlag = 0x80;  // "STRCAT" shares the code of "+"

constexpr bool IsComparison(TfsOperatorCode c) { return c >= fopGreat && c <= fopEq; }
// The operators of the Integer shortcut (IntOp).
inline bool IsIntArithmetic(TfsOperatorCode c) {
  return c == fopPlus || c == fopMinus || c == fopMul || c == fopDivInt || c == fopMod;
}

// An integer result as the Integer shortcut makes it: Integer when it fits, else Int64.
inline Variant IntegerValue(int64_t v) {
  if (v >= INT32_MIN && v <= INT32_MAX) return Variant(static_cast<int32_t>(v));
  return Variant(v);
}

// Target := IntegerValue(v), made in place (a number's two words, with no
// call of the general assignment).
[[gnu::always_inline]] inline void SetIntegerValue(Variant& Target, int64_t v) {
  Target.~Variant();
  if (v >= INT32_MIN && v <= INT32_MAX)
    new (&Target) Variant(static_cast<int32_t>(v));
  else
    new (&Target) Variant(v);
}

// + - * DIV MOD of two integers by the Integer shortcut, before the general
// path (which gives the same results); false: that path decides.
[[gnu::always_inline]] inline bool IntOp(TfsOperatorCode Code, int64_t a, int64_t b, int64_t& Out) {
  // Tests in order, not a jump table: + and - cost two compares.
  if (Code == fopPlus) return !__builtin_add_overflow(a, b, &Out);
  if (Code == fopMinus) return !__builtin_sub_overflow(a, b, &Out);
  if (Code == fopMul) return !__builtin_mul_overflow(a, b, &Out);
  if (Code != fopDivInt && Code != fopMod) return false;
  if (b == 0 || (a == INT64_MIN && b == -1)) return false;
  Out = Code == fopDivInt ? a / b : a % b;
  return true;
}
[[gnu::always_inline]] inline bool PlainIntOp(TfsOperatorCode Code, const Variant& L, const Variant& R, int64_t& Out) {
  int64_t a, b;
  return L.GetPlainInt(a) && R.GetPlainInt(b) && IntOp(Code, a, b, Out);
}

// An Integer value's number (false for any other value, Int64 too).
inline bool IntegerOf(const Variant& V, int64_t& Out) {
  if (VarType(V) != varInteger) return false;
  return V.GetPlainInt(Out);
}

// Target := Source, an Integer value made in place from its number.
[[gnu::always_inline]] inline void CopyValue(Variant& Target, const Variant& Source) {
  int64_t v;
  if (IntegerOf(Source, v)) {
    Target.~Variant();
    new (&Target) Variant(static_cast<int32_t>(v));
  } else {
    Target = Source;
  }
}

// A comparison (IsComparison) of two integers.
inline bool CompareInts(TfsOperatorCode Code, int64_t A, int64_t B) {
  switch (Code) {
    case fopGreat: return A > B;
    case fopLess: return A < B;
    case fopLessEq: return A <= B;
    case fopGreatEq: return A >= B;
    case fopNonEq: return A != B;
    default: return A == B;
  }
}

class TfsExpressionNode;

// The integer code of a tree of + - * DIV MOD on Integer operands whose
// leaves are kept values (constants, plain variables): the tree's value as
// the Integer shortcut gives it, in a flat list of steps instead of a call
// per node. Reading a kept value changes nothing, so a run that meets
// anything else (a value not a plain integer, an overflow, a zero divisor)
// gives up and the tree is evaluated the general way from the start, with
// the same result as without the code.
//
// Layout: one step per leaf, in postfix order; a leaf that is the right
// operand of its operator carries that operator (applied to the value so
// far and the leaf); an operator whose right operand is computed is a step
// of its own (applied to the value below and the value so far). The first
// step is always the leftmost leaf. A comparison, last, leaves 1 or 0.
// A variable followed by one or two operators each on a constant (i mod 7,
// (i mod 7) * 3, i mod 10 = 7) runs as one function made for its operators
// (the same steps, without the loop).
class TfsIntCode {
 public:
  // The code of Node's tree (a leaf alone too), or nil when it is not such a tree.
  static std::unique_ptr<TfsIntCode> Make(TfsExpressionNode* Node);
  // The code of a comparison of two such trees (Integer operands): Run gives 1 when true, else 0.
  static std::unique_ptr<TfsIntCode> MakeTruth(TfsExpressionNode* Node);
  [[gnu::always_inline]] inline bool Run(int64_t& Out) const;

 private:
  enum TKind : uint8_t { kVar, kConst, kBelow, kElement };
  // A step's operator (fopNone: the leaf starts a value of its own) and
  // operand (the leaf's value, an element of a one-dimensional array by a
  // kept index, or the value so far: kBelow) in one code.
  static constexpr uint8_t Op(TfsOperatorCode Code, TKind Kind) { return static_cast<uint8_t>(Code * 4 + Kind); }
  struct TStep {
    uint8_t Op;
    const Variant* Var;    // kVar; kElement: the array
    int64_t Const;         // kConst
    const Variant* Index;  // kElement
  };
  // kElement: the element's number, in place (VarArrayVariantItem); false
  // when the index or the element is no plain integer or the index is out
  // of bounds (the general way gives the error).
  [[gnu::noinline]] static bool Element(const TStep& Step, int64_t& Out) {
    int64_t i;
    if (!Step.Index->GetPlainInt(i) || i < INT32_MIN || i > INT32_MAX) return false;
    const Variant* item = VarArrayVariantItem(*Step.Var, static_cast<int32_t>(i));
    return item && item->GetPlainInt(Out);
  }
  static constexpr int kMaxDepth = 8;
  bool Add(TfsExpressionNode* Node, int Depth);
  bool AddOperator(TfsOperatorCode Code, TfsExpressionNode* Right, int Depth);
  void KnowChain();  // FChain for the steps, when they are such a chain
  // Code applied to the value so far (A) and the constant B, as Run's case
  // for it (a chain has no divisor 0 or -1, the two Run gives up on).
  template <TfsOperatorCode Code>
  [[gnu::always_inline]] static bool Apply(int64_t& A, int64_t B) {
    if constexpr (Code == fopDivInt || Code == fopMod) {
      A = Code == fopDivInt ? A / B : A % B;
      return true;
    } else if constexpr (IsComparison(Code)) {
      A = CompareInts(Code, A, B);
      return true;
    } else {
      return IntOp(Code, A, B, A);
    }
  }
  template <TfsOperatorCode First, TfsOperatorCode Second>
  static bool Chain(const TfsIntCode& Code, int64_t& Out) {
    const TStep* steps = Code.FSteps.data();
    int64_t acc;
    if (!steps[0].Var->GetPlainInt(acc) || !Apply<First>(acc, steps[1].Const)) return false;
    if constexpr (Second != fopNone)
      if (!Apply<Second>(acc, steps[2].Const)) return false;
    Out = acc;
    return true;
  }
  using TChain = bool (*)(const TfsIntCode&, int64_t&);
  template <TfsOperatorCode First>
  static TChain ChainWith(TfsOperatorCode Second);  // Chain<First, Second>
  std::vector<TStep> FSteps;
  TChain FChain = nullptr;
};

inline bool TfsIntCode::Run(int64_t& Out) const {
  if (FChain) return FChain(*this, Out);
  int64_t below[kMaxDepth];
  int depth = 0;
  int64_t acc = 0, b;
  // One case per operator and operand: the operand read, then the operator applied.
#define ZARVO_INT_OPERAND(Kind)                                       \
  if constexpr (Kind == kVar) {                                       \
    if (!step.Var->GetPlainInt(b)) return false;                      \
  } else if constexpr (Kind == kElement) {                            \
    int64_t element; /* in memory here only */                        \
    if (!Element(step, element)) return false;                        \
    b = element;                                                      \
  } else if constexpr (Kind == kConst) {                              \
    b = step.Const;                                                   \
  } else {                                                            \
    b = acc;                                                          \
    acc = below[--depth];                                             \
  }
#define ZARVO_INT_CASES(Code, Apply)                                  \
  case Op(Code, kVar): {                                              \
    ZARVO_INT_OPERAND(kVar) Apply break;                              \
  }                                                                   \
  case Op(Code, kConst): {                                            \
    ZARVO_INT_OPERAND(kConst) Apply break;                            \
  }                                                                   \
  case Op(Code, kBelow): {                                            \
    ZARVO_INT_OPERAND(kBelow) Apply break;                            \
  }                                                                   \
  case Op(Code, kElement): {                                          \
    ZARVO_INT_OPERAND(kElement) Apply break;                          \
  }
  // The first step is a leaf starting the value: read without the switch
  // (nothing below it is ever taken back).
  const TStep* step0 = FSteps.data();
  const TStep* const end = step0 + FSteps.size();
  if (step0->Op == Op(fopNone, kVar)) {
    if (!step0->Var->GetPlainInt(acc)) return false;
  } else if (step0->Op == Op(fopNone, kConst)) {
    acc = step0->Const;
  } else {
    int64_t element;
    if (!Element(*step0, element)) return false;
    acc = element;
  }
  for (const TStep* p = step0 + 1; p != end; ++p) {
    const TStep& step = *p;
    switch (step.Op) {
      ZARVO_INT_CASES(fopNone, below[depth++] = acc; acc = b;)
      ZARVO_INT_CASES(fopPlus, if (__builtin_add_overflow(acc, b, &acc)) return false;)
      ZARVO_INT_CASES(fopMinus, if (__builtin_sub_overflow(acc, b, &acc)) return false;)
      ZARVO_INT_CASES(fopMul, if (__builtin_mul_overflow(acc, b, &acc)) return false;)
      ZARVO_INT_CASES(fopDivInt, if (b == 0 || (acc == INT64_MIN && b == -1)) return false; acc /= b;)
      ZARVO_INT_CASES(fopMod, if (b == 0 || (acc == INT64_MIN && b == -1)) return false; acc %= b;)
      ZARVO_INT_CASES(fopGreat, acc = acc > b;)
      ZARVO_INT_CASES(fopLess, acc = acc < b;)
      ZARVO_INT_CASES(fopLessEq, acc = acc <= b;)
      ZARVO_INT_CASES(fopGreatEq, acc = acc >= b;)
      ZARVO_INT_CASES(fopNonEq, acc = acc != b;)
      ZARVO_INT_CASES(fopEq, acc = acc == b;)
      default: return false;
    }
  }
#undef ZARVO_INT_CASES
#undef ZARVO_INT_OPERAND
  Out = acc;
  return true;
}

class TfsExpressionNode : public TfsCustomVariable {
  ZARVO_CLASS(TfsExpressionNode, TfsCustomVariable)
  TfsExpressionNode() : TfsCustomVariable("", fvtVariant, "") {}
  ~TfsExpressionNode() override;
  virtual int Priority() const { return 0; }
  // The node's value where it is kept (a constant, a plain variable), so
  // that an operator can read it without a copy; nil for nodes that compute
  // their value.
  virtual const Variant* PeekValue() { return nullptr; }
  // The value as a condition: GetValue().AsBoolean(), which a comparison
  // answers without making a Boolean value.
  virtual bool IsTrue() { return GetValue().AsBoolean(); }
  // The value, evaluated once, by the type the builder knows: true when it
  // is an Integer, IntegerValue(Out) (Value then holds nothing of use);
  // false: the value is in Value. + - * DIV MOD of Integer operands give
  // theirs without making a Variant on the way.
  virtual bool EvalInt(int64_t& Out, Variant& Value);
  void AttachChild(TfsExpressionNode* Node);
  void DetachChild(TfsExpressionNode* Node);
  TfsExpressionNode* Left = nullptr;
  TfsExpressionNode* Right = nullptr;
  TfsExpressionNode* ParentNode = nullptr;
  // The short paths a caller takes without the virtual call, known from the
  // first evaluation on (false before it, and for any other node):
  // a comparison of two kept plain integers, its truth in Out;
  [[gnu::always_inline]] bool KeptIntsTruth(bool& Out) const {
    int64_t a, b;
    if (!KeptOperands(kFastKeptCompare, a, b)) return false;
    Out = CompareInts(FFastCode, a, b);
    return true;
  }
  // + - * DIV MOD of two kept plain integers (the Integer shortcut), the result in Out;
  [[gnu::always_inline]] bool KeptIntsValue(int64_t& Out) const {
    int64_t a, b;
    if (!KeptOperands(kFastKeptInts, a, b)) return false;
    return IntOp(FFastCode, a, b, Out);
  }
  // + - * DIV MOD of two computed integer operands: the operator node's
  // ComputedArithmetic gives its value.
  bool ComputesInts() const { return FFast == kFastComputedInts; }

 protected:
  // The children's kept values (PeekValue, which does not change once the
  // tree is built), found at the first evaluation; a child attached or
  // detached makes them found again.
  void KnowKept();
  bool FKeptKnown = false;
  bool FLeftConstant = false;  // Left is a constant
  bool FBothKept = false;      // a binary operator whose operands are both kept
  // The operator's short path in GetValue, found with the kept values.
  enum TFast : uint8_t { kNotFast, kFastKeptInts, kFastComputedInts, kFastKeptCompare };
  TFast FFast = kNotFast;
  TfsOperatorCode FFastCode = fopNone;  // the operator of a short path
  // Two kept values, the right one a constant plain integer: its number.
  bool FRightConstInt = false;
  int64_t FRightInt = 0;
  // The two operands of the short path Kind (kept plain integers, the right
  // one perhaps the constant): false when it is not this node's path or an
  // operand holds no plain integer now.
  [[gnu::always_inline]] bool KeptOperands(TFast Kind, int64_t& A, int64_t& B) const {
    if (FFast != Kind || !FLeftKept->GetPlainInt(A)) return false;
    if (FRightConstInt) {
      B = FRightInt;
      return true;
    }
    return FRightKept->GetPlainInt(B);
  }
  bool FIntArith = false;  // + - * DIV MOD (or a bracket) whose EvalInt works on integers
  TfsDesignator* FLeftChar = nullptr;  // Left is a character of a text variable (dkStringChar)
  TfsDesignator* FLeftRoutine = nullptr;   // Left calls a script routine (dkRoutine)
  TfsDesignator* FRightRoutine = nullptr;  // Right the same
  const Variant* FLeftKept = nullptr;
  const Variant* FRightKept = nullptr;
  // The integer code of an arithmetic operator's tree (EvalInt), or of a
  // comparison's (IsTrue); made with the kept values.
  std::unique_ptr<TfsIntCode> FIntCode;
};

class TfsOperandNode : public TfsExpressionNode {
  ZARVO_CLASS(TfsOperandNode, TfsExpressionNode)
  explicit TfsOperandNode(const Variant& AValue);
  Variant GetValue() override { return Value; }
  const Variant* PeekValue() override { return &Value; }
};

class TfsDesignatorNode : public TfsOperandNode {
  ZARVO_CLASS(TfsDesignatorNode, TfsOperandNode)
  // Takes ownership of ADesignator (finished).
  explicit TfsDesignatorNode(TfsDesignator* ADesignator);
  ~TfsDesignatorNode() override;
  Variant GetValue() override;
  const Variant* PeekValue() override { return FPlain ? &FVar->Value : nullptr; }
  TfsDesignator* Designator() const { return FDesignator; }
  // The variable of a single-variable designator, else nil.
  TfsCustomVariable* Var() const { return FVar; }

 private:
  TfsDesignator* FDesignator;
  TfsCustomVariable* FVar;
  bool FPlain = false;  // FVar keeps its value in Value (a variable or parameter without an accessor of its own)
};

class TfsSetNode : public TfsOperandNode {
  ZARVO_CLASS(TfsSetNode, TfsOperandNode)
  explicit TfsSetNode(TfsSetExpression* ASet);  // takes ownership
  ~TfsSetNode() override;
  Variant GetValue() override;
  const Variant* PeekValue() override { return nullptr; }
  TfsSetExpression* SetExpression() const { return FSet; }

 private:
  TfsSetExpression* FSet;
};

class TfsOperatorNode : public TfsExpressionNode {
  ZARVO_CLASS(TfsOperatorNode, TfsExpressionNode)
  explicit TfsOperatorNode(uint8_t ACode);
  int Priority() const override;
  Variant GetValue() override;
  bool IsTrue() override;
  bool EvalInt(int64_t& Out, Variant& Value) override;
  TfsOperatorCode Code() const { return static_cast<TfsOperatorCode>(FCode & ~kStrCatFlag); }
  bool IsStrCat() const { return (FCode & kStrCatFlag) != 0; }
  bool OptimizeInt = false;
  bool OptimizeBool = false;
  bool LeftIsSet = false;  // the left operand's type is an enumeration or set (+ and - work on its bits)
  inline Variant ComputedArithmetic();  // GetValue when ComputesInts() (script_interpreter_designators.h)
  inline void AssignComputed(Variant& Target);  // Target := ComputedArithmetic()
  // The operator on two values as its GetValue combines its operands' (the
  // "+=" statements combine their target and source by it).
  Variant Apply(const Variant& L, const Variant& R) {
    int64_t out;
    if (OptimizeInt && PlainIntOp(Code(), L, R, out)) return IntegerValue(out);
    return Arithmetic(Code(), L, R);
  }

 private:
  Variant Arithmetic(TfsOperatorCode Code, const Variant& L, const Variant& R);  // the Integer fast path first
  [[gnu::noinline]] bool IsTrueByValues(TfsOperatorCode Code);  // IsTrue but for two kept plain integers
  [[gnu::noinline]] Variant ValueByOperands();
  // EvalInt's general operation on the operands' values.
  [[gnu::noinline, gnu::cold]] bool ByValues(int64_t& Out, Variant& Value, const Variant& L, const Variant& R);
  [[gnu::noinline, gnu::cold]] static Variant IntOperand(const Variant* Kept, int64_t Int);  // GetValue but for integer arithmetic of two kept plain integers
  Variant Binary(TfsOperatorCode Code, const Variant& L, const Variant& R);
  uint8_t FCode;
};

// One class per operator, as the builder names them.
#define ZARVO_OPERATOR_NODE(Cls, ACode)                  \
  class Cls : public TfsOperatorNode {                   \
    ZARVO_CLASS(Cls, TfsOperatorNode)                    \
    Cls() : TfsOperatorNode(ACode) {}                    \
  };
ZARVO_OPERATOR_NODE(TNoneNode, fopNone)
ZARVO_OPERATOR_NODE(TGreatNode, fopGreat)
ZARVO_OPERATOR_NODE(TLessNode, fopLess)
ZARVO_OPERATOR_NODE(TLessEqNode, fopLessEq)
ZARVO_OPERATOR_NODE(TGreatEqNode, fopGreatEq)
ZARVO_OPERATOR_NODE(TNonEqNode, fopNonEq)
ZARVO_OPERATOR_NODE(TEqNode, fopEq)
ZARVO_OPERATOR_NODE(TPlusNode, fopPlus)
ZARVO_OPERATOR_NODE(TStrCatNode, fopPlus | kStrCatFlag)
ZARVO_OPERATOR_NODE(TMinusNode, fopMinus)
ZARVO_OPERATOR_NODE(TOrNode, fopOr)
ZARVO_OPERATOR_NODE(TXorNode, fopXor)
ZARVO_OPERATOR_NODE(TMulNode, fopMul)
ZARVO_OPERATOR_NODE(TDivFloatNode, fopDivFloat)
ZARVO_OPERATOR_NODE(TDivIntNode, fopDivInt)
ZARVO_OPERATOR_NODE(TModNode, fopMod)
ZARVO_OPERATOR_NODE(TAndNode, fopAnd)
ZARVO_OPERATOR_NODE(TShlNode, fopShl)
ZARVO_OPERATOR_NODE(TShrNode, fopShr)
ZARVO_OPERATOR_NODE(TLeftBracketNode, fopLeftBracket)
ZARVO_OPERATOR_NODE(TRightBracketNode, fopRightBracket)
ZARVO_OPERATOR_NODE(TNotNode, fopNot)
ZARVO_OPERATOR_NODE(TUnMinusNode, fopUnMinus)
ZARVO_OPERATOR_NODE(TInNode, fopIn)
ZARVO_OPERATOR_NODE(TIsNode, fopIs)
#undef ZARVO_OPERATOR_NODE

// The node of a token (compared upper-cased); nil for an unknown token.
TfsOperatorNode* CreateOperatorNode(const std::string& Token);

class TfsExpression : public TfsCustomExpression {
  ZARVO_CLASS(TfsExpression, TfsCustomExpression)
  explicit TfsExpression(TfsScript* AScript);
  ~TfsExpression() override;

  void PushConstant(const Variant& AValue);
  void PushDesignator(TfsDesignator* Designator);  // takes ownership
  void PushSet(TfsSetExpression* SetExpression);    // takes ownership
  void PushOperand(TfsExpressionNode* Node);        // takes ownership
  // "(", "unminus" and "not" are the prefix forms.
  void PushOperator(const std::string& Token);
  // Arranges and checks the tree; ErrorPos is the position of the first
  // operator whose operands do not fit, '' when all fit.
  void Complete(std::string& ErrorPos);
  // The one item the expression consists of, or nil.
  TfsCustomVariable* OnlyItem() const;
  // x := x op e (and x := e op x for + and * on non-texts) becomes x op= e:
  // Op is "+", "-", "*", "/" or " " when nothing changed. The operator taken
  // off stays as SelfOperator, so that the statement combines the values
  // as the expression would have (SelfSwapped: the target was the right
  // operand).
  void SplitSelfAssignment(TfsDesignator* Designator, std::string& Op);
  // The operator of an explicit x op= e, as the expression x op e would
  // have it: Op "+", "-", "*" or "/"; nothing for any other text.
  void MakeSelfOperator(const std::string& Op, TfsCustomVariable* Target);
  TfsOperatorNode* SelfOperator() const { return FSelfOperator.get(); }
  bool SelfSwapped() const { return FSelfSwapped; }

  Variant GetValue() override;
  bool IsTrue() { return FRoot->IsTrue(); }  // GetValue().AsBoolean()
  // Sets the designator of the root node (var arguments); ignored when
  // read-only or when the root is no designator.
  void SetValue(const Variant& AValue) override;
  TfsExpressionNode* Root() const { return FRoot; }

 private:
  TfsExpressionNode* FRoot;
  TfsExpressionNode* FCurrent;
  std::unique_ptr<TfsOperatorNode> FSelfOperator;
  bool FSelfSwapped = false;
};
