/*
 * Builds the tree of a script expression from pushed operands and operators, checks its types and
 * computes its value. Complete has to run after the last push and before any evaluation, because
 * it drops the starting root and sets the type flags that choose between integer, Boolean, set and
 * general Variant work. When first evaluated, an operator records where its operands keep their
 * values (KnowKept), and later evaluations try the shorter integer paths first. Such a path may
 * decline, and the general Variant operations then give the result.
 */
#include "script_engine/script_interpreter_expressions.h"

#include "foundation/object_values.h"
#include "platform/strfunc.h"
#include "script_engine/script_interpreter_designators.h"
#include "script_engine/script_object.h"
#include "script_engine/script_tools.h"

// ---- nodes ----------------------------------------------------------------------

TfsExpressionNode::~TfsExpressionNode() {
  // A node owns both subtrees, so a child that must survive has to be detached first, as Complete
  // and PushOperator do.
  delete Left;
  delete Right;
}

// Records where the operands' values are kept and which short paths apply. The stored pointers are
// borrowed, so AttachChild and DetachChild clear FKeptKnown to have this run again.
void TfsExpressionNode::KnowKept() {
  FLeftKept = Left ? Left->PeekValue() : nullptr;
  FRightKept = Right ? Right->PeekValue() : nullptr;
  // The class must match exactly: designator and set nodes also derive from TfsOperandNode, but
  // their values can change between evaluations.
  FLeftConstant = Left && Left->ClassType() == TfsOperandNode::StaticClass();
  FBothKept = FLeftKept && FRightKept;
  // The short paths of an operator on integers (OptimizeInt is set by
  // then: Complete runs before any evaluation): two kept values, or + - *
  // DIV MOD of two computed ones.
  auto* op = dynamic_cast<TfsOperatorNode*>(this);
  const TfsOperatorCode code = op ? op->Code() : fopNone;
  FFast = kNotFast;
  FFastCode = code;
  // Comparing kept values does not depend on OptimizeInt, so x > 3 with a Variant x takes this
  // path too, while arithmetic needs both sides typed as integers.
  if (op && FBothKept && IsComparison(code))
    FFast = kFastKeptCompare;
  else if (op && op->OptimizeInt && FBothKept)
    FFast = kFastKeptInts;
  else if (op && op->OptimizeInt && Left && Right && !FLeftKept && !FRightKept && IsIntArithmetic(code))
    FFast = kFastComputedInts;
  // A constant plain integer on the right is read once, here (a constant's value never changes).
  FRightConstInt = (FFast == kFastKeptCompare || FFast == kFastKeptInts) &&
                   Right->ClassType() == TfsOperandNode::StaticClass() && FRightKept->GetPlainInt(FRightInt);
  // Marks the nodes whose EvalInt can work without making a Variant. A comparison is left out,
  // which lets IsTrue tell by this flag that FIntCode gives a truth and not a number.
  FIntArith = op && Left &&
              (((code == fopNone || code == fopLeftBracket) && !Right) ||
               (op->OptimizeInt && Right && IsIntArithmetic(code)));
  auto* node = Left && Left->ClassType() == TfsDesignatorNode::StaticClass() ? static_cast<TfsDesignatorNode*>(Left)
                                                                            : nullptr;
  FLeftChar = node && node->Designator()->Kind() == dkStringChar ? node->Designator() : nullptr;
  // Script routines called as operands are called straight (what the
  // designator node's GetValue does for them).
  auto routineOf = [](TfsExpressionNode* Node) -> TfsDesignator* {
    auto* d = Node && Node->ClassType() == TfsDesignatorNode::StaticClass() ? static_cast<TfsDesignatorNode*>(Node)
                                                                            : nullptr;
    return d && d->Designator()->Kind() == dkRoutine ? d->Designator() : nullptr;
  };
  FLeftRoutine = routineOf(Left);
  FRightRoutine = routineOf(Right);
  // With an Integer i, i MOD 2 = 0 gets code for its truth and i * 2 + 1 code for its value. Null
  // is a normal outcome, also when a subtree does not fit, and leaves the work to the other paths.
  FIntCode = !op || !op->OptimizeInt || !Right ? nullptr
             : IsComparison(code)               ? TfsIntCode::MakeTruth(this)
             : FIntArith                        ? TfsIntCode::Make(this)
                                                : nullptr;
  FKeptKnown = true;
}

// ---- integer code ---------------------------------------------------------------------

std::unique_ptr<TfsIntCode> TfsIntCode::Make(TfsExpressionNode* Node) {
  auto code = std::make_unique<TfsIntCode>();
  // Add may have pushed some steps before it fails; they are dropped with the object, so a caller
  // gets either complete code or null.
  if (!code->Add(Node, 0)) return nullptr;
  code->KnowChain();
  return code;
}

// The comparison becomes the last step, applied to the left side's value: i MOD 2 = 0 gives the
// steps i, MOD 2, = 0.
std::unique_ptr<TfsIntCode> TfsIntCode::MakeTruth(TfsExpressionNode* Node) {
  auto* op = dynamic_cast<TfsOperatorNode*>(Node);
  if (!op || !op->OptimizeInt || !IsComparison(op->Code())) return nullptr;
  auto code = std::make_unique<TfsIntCode>();
  if (!code->Add(op->Left, 0) || !code->AddOperator(op->Code(), op->Right, 0)) return nullptr;
  code->KnowChain();
  return code;
}

// The chains: the first operator + - * DIV MOD or a comparison (alone),
// the second any of them (or none).
template <TfsOperatorCode First>
TfsIntCode::TChain TfsIntCode::ChainWith(TfsOperatorCode Second) {
  // Both operators are template arguments, so they are chosen once, here, and not at each run.
  // fopNone as Second stands for code with a single operator.
  switch (Second) {
#define ZARVO_CHAIN(C) \
  case C: return &Chain<First, C>;
    ZARVO_CHAIN(fopNone)
    ZARVO_CHAIN(fopPlus)
    ZARVO_CHAIN(fopMinus)
    ZARVO_CHAIN(fopMul)
    ZARVO_CHAIN(fopDivInt)
    ZARVO_CHAIN(fopMod)
    ZARVO_CHAIN(fopGreat)
    ZARVO_CHAIN(fopLess)
    ZARVO_CHAIN(fopLessEq)
    ZARVO_CHAIN(fopGreatEq)
    ZARVO_CHAIN(fopNonEq)
    ZARVO_CHAIN(fopEq)
#undef ZARVO_CHAIN
    default: return nullptr;
  }
}

// Picks a ready function for the shortest codes: a variable followed by one or two operators with
// constants. For i * 2 + 1 FChain becomes Chain<fopMul, fopPlus>, for i < 10 Chain<fopLess,
// fopNone>. An early return leaves FChain as it was.
void TfsIntCode::KnowChain() {
  const size_t n = FSteps.size();
  if (n < 2 || n > 3 || FSteps[0].Op != Op(fopNone, kVar)) return;
  TfsOperatorCode codes[2] = {fopNone, fopNone};
  for (size_t i = 1; i < n; ++i) {
    // The byte packs the operator times four plus the kind of operand, hence % 4 for the kind and
    // / 4 for the operator.
    const uint8_t op = FSteps[i].Op;
    if (op % 4 != kConst) return;
    codes[i - 1] = static_cast<TfsOperatorCode>(op / 4);
    // A comparison only last; an operator Run knows.
    if (!IsIntArithmetic(codes[i - 1]) && !(IsComparison(codes[i - 1]) && i == n - 1)) return;
    // Divisors 0 and -1 get no chain: nothing can be divided by the first, and INT64_MIN / -1 does
    // not fit in 64 bits. Any other constant divides every value.
    if ((codes[i - 1] == fopDivInt || codes[i - 1] == fopMod) && (FSteps[i].Const == 0 || FSteps[i].Const == -1))
      return;
  }
  switch (codes[0]) {
    case fopPlus: FChain = ChainWith<fopPlus>(codes[1]); break;
    case fopMinus: FChain = ChainWith<fopMinus>(codes[1]); break;
    case fopMul: FChain = ChainWith<fopMul>(codes[1]); break;
    case fopDivInt: FChain = ChainWith<fopDivInt>(codes[1]); break;
    case fopMod: FChain = ChainWith<fopMod>(codes[1]); break;
    case fopGreat: FChain = ChainWith<fopGreat>(codes[1]); break;
    case fopLess: FChain = ChainWith<fopLess>(codes[1]); break;
    case fopLessEq: FChain = ChainWith<fopLessEq>(codes[1]); break;
    case fopGreatEq: FChain = ChainWith<fopGreatEq>(codes[1]); break;
    case fopNonEq: FChain = ChainWith<fopNonEq>(codes[1]); break;
    case fopEq: FChain = ChainWith<fopEq>(codes[1]); break;
    default: return;
  }
}

// Node's steps, Depth values below the value so far; false: not such a tree.
namespace {

// Node is an element of a one-dimensional array the designator reads in
// place by a kept index (TfsDesignator::KeptArrayItem).
bool KeptElement(TfsExpressionNode* Node, const Variant*& Array, const Variant*& Index) {
  return Node->ClassType() == TfsDesignatorNode::StaticClass() &&
         static_cast<TfsDesignatorNode*>(Node)->Designator()->KeptArrayItem(Array, Index);
}

}  // namespace

// Lists a subtree's steps in the order of evaluation, left side first. For a * (b + 2) they are a,
// b, + 2 and then * with kBelow, which joins the two values. Only kept values, array elements and
// integer arithmetic are taken; any other node refuses the whole tree.
bool TfsIntCode::Add(TfsExpressionNode* Node, int Depth) {
  if (!Node) return false;
  const Variant *array, *index;
  if (Node->PeekValue() || KeptElement(Node, array, index)) {
    // A leaf starts a value of its own; what is below stays.
    if (Depth + 1 > kMaxDepth) return false;
    // AddOperator tests for the same two kinds of leaf before it would call Add, so the two cannot
    // recurse endlessly on one node.
    return AddOperator(fopNone, Node, Depth);
  }
  auto* op = dynamic_cast<TfsOperatorNode*>(Node);
  if (!op) return false;
  const TfsOperatorCode code = op->Code();
  if ((code == fopNone || code == fopLeftBracket) && !op->Right) return Add(op->Left, Depth);  // a bracket
  if (!op->OptimizeInt || !op->Left || !op->Right || !IsIntArithmetic(code)) return false;
  return Add(op->Left, Depth) && AddOperator(code, op->Right, Depth);
}

// Code applied to the value so far and Right's value.
bool TfsIntCode::AddOperator(TfsOperatorCode Code, TfsExpressionNode* Right, int Depth) {
  if (!Right) return false;
  const Variant* kept = Right->PeekValue();
  if (kept && Right->ClassType() == TfsOperandNode::StaticClass()) {  // a constant: its number now
    TStep step{Op(Code, kConst), nullptr, 0, nullptr};
    // A constant that is no plain integer, such as 1.5, refuses the tree at once; a variable is
    // taken here without a look at its present value.
    if (!kept->GetPlainInt(step.Const)) return false;
    FSteps.push_back(step);
    return true;
  }
  if (kept) {
    FSteps.push_back(TStep{Op(Code, kVar), kept, 0, nullptr});
    return true;
  }
  const Variant *array, *index;
  if (KeptElement(Right, array, index)) {
    FSteps.push_back(TStep{Op(Code, kElement), array, 0, index});
    return true;
  }
  // The right side is computed one level deeper while the value so far waits, so the kBelow step
  // that combines them must come after its steps.
  if (!Add(Right, Depth + 1)) return false;
  FSteps.push_back(TStep{Op(Code, kBelow), nullptr, 0, nullptr});
  return true;
}

// Fills Left first, then Right, so after a DetachChild the next node lands in the freed slot. A
// full node leaves Node's ParentNode alone, and PushOperand recognises the refusal by that.
void TfsExpressionNode::AttachChild(TfsExpressionNode* Node) {
  if (!Node) return;
  FKeptKnown = false;
  FFast = kNotFast;
  if (!Left)
    Left = Node;
  else if (!Right)
    Right = Node;
  else
    return;  // a full node takes nothing more
  Node->ParentNode = this;
}

// Hands the child back to the caller, who owns it from then on. A node that is no child of this
// one stays as it is.
void TfsExpressionNode::DetachChild(TfsExpressionNode* Node) {
  if (!Node) return;
  FKeptKnown = false;
  FFast = kNotFast;
  if (Left == Node)
    Left = nullptr;
  else if (Right == Node)
    Right = nullptr;
  else
    return;
  Node->ParentNode = nullptr;
}

namespace {

TfsVarType TypeOfValue(const Variant& v) {
  // The mask takes off flags such as the array bit. Kinds not listed, Null among them, count as
  // fvtInt, so the designator and set nodes, which start from Null, set Typ themselves.
  switch (VarType(v) & varTypeMask) {
    case varBoolean: return fvtBool;
    case varSingle:
    case varDouble:
    case varCurrency: return fvtFloat;
    case varString: return fvtString;
    case varOleStr: return fvtWideString;
    default: return fvtInt;
  }
}

}  // namespace

TfsOperandNode::TfsOperandNode(const Variant& AValue) {
  Value = AValue;
  Typ = TypeOfValue(AValue);
}

// Takes over ADesignator, which the destructor deletes. FVar is set only when the designator is
// just a variable, and GetValue then reads that variable directly.
TfsDesignatorNode::TfsDesignatorNode(TfsDesignator* ADesignator) : TfsOperandNode(Null()), FDesignator(ADesignator) {
  Typ = ADesignator->Typ;
  TypeName = ADesignator->TypeName;
  FVar = ADesignator->Kind() == dkVariable ? ADesignator->RefItem : nullptr;
  FPlain = FVar && (FVar->ClassType() == TfsVariable::StaticClass() || dynamic_cast<TfsParamItem*>(FVar));
}

TfsDesignatorNode::~TfsDesignatorNode() { delete FDesignator; }

Variant TfsDesignatorNode::GetValue() {
  if (FVar) return FVar->GetValue();
  if (FDesignator->Kind() == dkRoutine) return FDesignator->CallRoutine();  // what its GetValue does
  return FDesignator->GetValue();
}

TfsSetNode::TfsSetNode(TfsSetExpression* ASet) : TfsOperandNode(Null()), FSet(ASet) { Typ = fvtVariant; }

TfsSetNode::~TfsSetNode() { delete FSet; }

Variant TfsSetNode::GetValue() { return FSet->GetValue(); }

TfsOperatorNode::TfsOperatorNode(uint8_t ACode) : FCode(ACode) {}

// A lower number binds tighter. In a + b * c the * (2) stays below the + (3) and takes b, while an
// open bracket (6) and the root (7) hold back each binary operator. As in Pascal, a > 0 AND b
// reads as a > (0 AND b).
int TfsOperatorNode::Priority() const {
  switch (Code()) {
    case fopNone: return 7;
    case fopLeftBracket: return 6;
    case fopRightBracket: return 5;
    case fopGreat: case fopLess: case fopLessEq: case fopGreatEq: case fopNonEq: case fopEq: case fopIn:
    case fopIs: return 4;
    case fopPlus: case fopMinus: case fopOr: case fopXor: return 3;
    case fopMul: case fopDivFloat: case fopDivInt: case fopMod: case fopAnd: case fopShl: case fopShr: return 2;
    case fopNot: case fopUnMinus: return 1;
  }
  return 0;
}

namespace {

bool IsIntegerKind(const Variant& v) {
  switch (VarType(v)) {
    case varSmallint: case varInteger: case varShortInt: case varByte: case varWord: case varLongWord:
    case varInt64: return true;
    default: return false;
  }
}

// The Integer shortcut on 64-bit values; false leaves it to the Variant operation.
bool IntShortcut(TfsOperatorCode Code, const Variant& L, const Variant& R, Variant& Out) {
  int64_t a, b, r;
  if (!L.GetPlainInt(a) || !R.GetPlainInt(b)) {
    // Values that GetPlainInt declines may still be of an integer kind; a float, a Boolean or a
    // text on either side ends the shortcut.
    if (!IsIntegerKind(L) || !IsIntegerKind(R)) return false;
    a = L.AsInt64();
    b = R.AsInt64();
  }
  switch (Code) {
    case fopPlus: if (__builtin_add_overflow(a, b, &r)) return false; break;
    case fopMinus: if (__builtin_sub_overflow(a, b, &r)) return false; break;
    case fopMul: if (__builtin_mul_overflow(a, b, &r)) return false; break;
    case fopDivInt:
      // Both cases are undefined for the C++ operators, so they are left to the Variant operation.
      // Other divisions truncate toward zero: -7 DIV 2 is -3, and -7 MOD 2 is -1.
      if (b == 0 || (a == INT64_MIN && b == -1)) return false;
      r = a / b;
      break;
    case fopMod:
      if (b == 0 || (a == INT64_MIN && b == -1)) return false;
      r = a % b;
      break;
    default: return false;
  }
  Out = IntegerValue(r);
  return true;
}

bool IsText(const Variant& v) { return VarIsStr(v); }

// Adds (Add) or removes the bit values of Right to or from the set value Left.
Variant SetArithmetic(const Variant& Left, const Variant& Right, bool Add) {
  // A set variable that holds nothing yet counts as the empty set.
  int64_t value = VarIsNull(Left) || VarIsEmpty(Left) ? 0 : Left.AsInt64();
  auto apply = [&](const Variant& e) {
    // An element is added only when absent and removed only when present: 5 + [1, 2] skips 1,
    // whose bit 5 already has, and adds 2 to give 7. This equals OR and AND NOT as long as each
    // element is a single bit.
    int64_t bit = e.AsInt64();
    if (Add) {
      if ((value & bit) == 0) value += bit;
    } else if ((value & bit) != 0) {
      value -= bit;
    }
  };
  if (VarIsArray(Right)) {
    for (int32_t i = VarArrayLowBound(Right, 1); i <= VarArrayHighBound(Right, 1); ++i) apply(VarArrayGet(Right, {i}));
  } else {
    apply(Right);
  }
  return IntegerValue(value);
}

// Takes the right side as a node because a set expression is asked through Contains and not
// evaluated with GetValue. An integer matches when it shares a bit with Left: 6 contains 2 but not
// 1. Null on the right throws like any other unsuitable value.
bool InValue(const Variant& Left, TfsExpressionNode* RightNode) {
  if (auto* set = dynamic_cast<TfsSetNode*>(RightNode)) return set->SetExpression()->Contains(Left);
  Variant right = RightNode ? RightNode->GetValue() : Null();
  if (VarIsArray(right)) {
    // An array is searched for the value.
    for (int32_t i = VarArrayLowBound(right, 1); i <= VarArrayHighBound(right, 1); ++i)
      if (VarSameValue(VarArrayGet(right, {i}), Left)) return true;
    return false;
  }
  if (IsIntegerKind(right)) return (right.AsInt64() & Left.AsInt64()) != 0;  // a mask of element bits
  throw Exception("Operator IN needs a set, a set value or an array on its right side");
}

// The right side is not evaluated; its class comes from the first link of the designator. A nil
// object gives False, while a right side that names no class throws.
bool IsValue(const Variant& Left, TfsExpressionNode* RightNode) {
  auto* node = dynamic_cast<TfsDesignatorNode*>(RightNode);
  TfsClassVariable* cls = nullptr;
  if (node && node->Designator()->Count() > 0)
    cls = dynamic_cast<TfsClassVariable*>(node->Designator()->Links(0)->Ref);
  if (!cls || !cls->ClassRef) throw Exception("Operator IS needs a class on its right side");
  TObject* obj = VarToObject(Left);
  return obj && obj->InheritsFrom(cls->ClassRef);
}

}  // namespace

namespace {

// The operands of a binary operator. Constants and plain variables are read
// where they are kept; a variable on the left is copied when the right side
// is computed, since that may change it.
// The values are made where they stay (no temporary moved in), left first.
class TOperands {
 public:
  // Members are initialised in the order of their declaration, so FLeft is computed before FRight,
  // and both exist before L and R point at them. In x + F(), where F assigns x, FLeftOwn is true
  // and the sum uses the x from before the call.
  TOperands(TfsExpressionNode* Left, TfsExpressionNode* Right, const Variant* LeftKept, const Variant* RightKept,
            bool LeftConstant)
      : FLeftOwn(!LeftKept || (!RightKept && !LeftConstant)),
        FLeft(FLeftOwn ? (LeftKept ? Variant(*LeftKept) : ValueOf(Left)) : Variant()),
        FRight(RightKept ? Variant() : ValueOf(Right)),
        L(FLeftOwn ? &FLeft : LeftKept),
        R(RightKept ? RightKept : &FRight) {}

 private:
  static Variant ValueOf(TfsExpressionNode* Node) { return Node ? Node->GetValue() : Null(); }
  bool FLeftOwn;
  Variant FLeft, FRight;

 public:
  // L and R may point into this object, so they are valid only while it lives, and a copy of it
  // would still point into the original.
  const Variant* const L;
  const Variant* const R;
};

// A code that is no comparison also becomes opCmpEq, so callers have to check IsComparison first.
TVarOp CompareOp(TfsOperatorCode Code) {
  switch (Code) {
    case fopGreat: return opCmpGt;
    case fopLess: return opCmpLt;
    case fopLessEq: return opCmpLe;
    case fopGreatEq: return opCmpGe;
    case fopNonEq: return opCmpNe;
    default: return opCmpEq;
  }
}

}  // namespace

bool TfsOperatorNode::IsTrue() {
  // Two kept plain integers compared: the common condition, first.
  bool truth;
  if (KeptIntsTruth(truth)) return truth;
  int64_t code;  // a comparison's code (made with the kept values at the first IsTrueByValues)
  // When Run declines, the comparison is worked out again from the start; that repeats only reads
  // of kept values and array elements.
  if (FIntCode && !FIntArith && FIntCode->Run(code)) return code != 0;
  return IsTrueByValues(Code());
}

bool TfsOperatorNode::IsTrueByValues(TfsOperatorCode code) {
  if (code == fopNot && Left) {
    // NOT of a Boolean is true when it is False (as VarNot gives it), without the value made.
    const Variant v = Left->GetValue();
    if (VarType(v) == varBoolean) return !v.AsBoolean();
    return VarNot(v).AsBoolean();
  }
  if (!IsComparison(code)) return GetValue().AsBoolean();
  if (!FKeptKnown) KnowKept();
  int64_t a, b;
  if (FBothKept) {
    // The kinds are tested at every evaluation because a kept variable can hold an integer now and
    // something else later.
    if (FLeftKept->GetPlainInt(a) && FRightKept->GetPlainInt(b)) return CompareInts(code, a, b);
    return VarCompare(*FLeftKept, *FRightKept, CompareOp(code));
  }
  if (FLeftChar && FRightKept && (code == fopEq || code == fopNonEq)) {
    // t[i] = 'c': the character (left first, as below) against a kept
    // text, as two Strings compare.
    const char c = FLeftChar->CharValue();
    // A text whose length is not one cannot equal a character. The outer == turns the match round
    // for <>: against 'ab' the match is false and code == fopEq is false, so t[i] <> 'ab' is True.
    if (const std::string* text = FRightKept->PlainString())
      return (text->size() == 1 && (*text)[0] == c) == (code == fopEq);
    return VarCompare(Variant(std::string(1, c)), *FRightKept, CompareOp(code));
  }
  TOperands ops(Left, Right, FLeftKept, FRightKept, FLeftConstant);
  if (ops.L->GetPlainInt(a) && ops.R->GetPlainInt(b)) return CompareInts(code, a, b);
  return VarCompare(*ops.L, *ops.R, CompareOp(code));
}

// On false the computed value is left in Value, and the caller has to go on from there: evaluating
// the node again would repeat any calls in it.
bool TfsExpressionNode::EvalInt(int64_t& Out, Variant& Value) {
  Value = GetValue();
  return IntegerOf(Value, Out);
}

// Computes nested integer arithmetic on plain numbers and makes Variants only when an operand or a
// result does not fit. It can return true without touching Value, so Value counts only after
// false.
bool TfsOperatorNode::EvalInt(int64_t& Out, Variant& Value) {
  if (!FKeptKnown) KnowKept();
  if (!FIntArith) return TfsExpressionNode::EvalInt(Out, Value);
  if (FIntCode && FIntCode->Run(Out)) return true;
  if (!Right) return Left->EvalInt(Out, Value);  // a bracket
  // What ValueByOperands does: the left operand, the right, then the
  // Integer shortcut or the general operation (out of line).
  int64_t a, b;
  if (FLeftKept ? FLeftKept->GetPlainInt(a) : Left->EvalInt(a, Value)) {
    if (FRightKept ? FRightKept->GetPlainInt(b) : Right->EvalInt(b, Value)) {
      if (IntOp(Code(), a, b, Out)) return true;
      // The general operation gets the numbers already read, and no operand is evaluated twice.
      // The left one comes from a, since the right side may have changed the kept variable
      // meanwhile.
      return ByValues(Out, Value, IntOperand(FLeftKept, a), FRightKept ? *FRightKept : IntegerValue(b));
    }
    // Without a kept right side, Value holds the right operand here, left by its EvalInt, and is
    // also where the result goes; ByValues allows for that.
    return ByValues(Out, Value, IntOperand(FLeftKept, a), FRightKept ? *FRightKept : Value);
  }
  // The left value copied first (the right side may change a variable).
  const Variant l = FLeftKept ? *FLeftKept : std::move(Value);
  // The right side is computed only now, which keeps the order left to right.
  return ByValues(Out, Value, l, FRightKept ? *FRightKept : Right->GetValue());
}

Variant TfsOperatorNode::IntOperand(const Variant* Kept, int64_t Int) {
  // A kept Int64 stays one; a computed integer is as IntegerValue made it.
  return Kept && VarType(*Kept) == varInt64 ? Variant(Int) : IntegerValue(Int);
}

bool TfsOperatorNode::ByValues(int64_t& Out, Variant& Value, const Variant& L, const Variant& R) {
  // The result is made in v first because R may be Value itself, which must stay intact until
  // Arithmetic is done.
  Variant v = Arithmetic(Code(), L, R);
  Value = std::move(v);
  return IntegerOf(Value, Out);
}

namespace {

// Out of line here: inlined, its calls would make every operator's GetValue
// save more registers.
[[gnu::noinline]] Variant ComputedValueOf(TfsOperatorNode* Node) { return Node->ComputedArithmetic(); }

}  // namespace

Variant TfsOperatorNode::GetValue() {
  int64_t sum;
  // Integer arithmetic of two kept plain integers: the common operator, first.
  if (FFast == kFastKeptInts) {
    if (KeptIntsValue(sum)) return IntegerValue(sum);
  } else if (FFast == kFastComputedInts) {
    return ComputedValueOf(this);
  }
  return ValueByOperands();
}

Variant TfsOperatorNode::ValueByOperands() {
  const TfsOperatorCode code = Code();
  if (!FKeptKnown) KnowKept();
  switch (code) {
    case fopNone:
    case fopLeftBracket:
      return Left ? Left->GetValue() : Null();
    case fopAnd:
    case fopOr:
      // For two Booleans, False AND x and True OR x return the left value without computing x;
      // otherwise the right value is the answer. Without OptimizeBool both sides are computed, as
      // 6 AND 3 needs them both.
      if (OptimizeBool) {
        Variant l = Left->GetValue();
        bool lt = l.AsBoolean();
        if (code == fopAnd ? lt : !lt) return Right->GetValue();
        return l;
      }
      break;
    case fopNot:
      return VarNot(Left->GetValue());
    case fopUnMinus:
      return VarNeg(Left->GetValue());
    case fopIn:
      return Variant(InValue(Left->GetValue(), Right));
    case fopIs:
      return Variant(IsValue(Left->GetValue(), Right));
    default:
      break;
  }
  int64_t sum;
  // Nothing is computed here that could change the left value, so it needs no copy and TOperands
  // is passed over.
  if (FBothKept) {
    if (OptimizeInt && PlainIntOp(code, *FLeftKept, *FRightKept, sum)) return IntegerValue(sum);
    return Arithmetic(code, *FLeftKept, *FRightKept);
  }
  TOperands ops(Left, Right, FLeftKept, FRightKept, FLeftConstant);
  if (OptimizeInt && PlainIntOp(code, *ops.L, *ops.R, sum)) return IntegerValue(sum);
  return Arithmetic(code, *ops.L, *ops.R);
}

Variant TfsOperatorNode::Arithmetic(TfsOperatorCode code, const Variant& l, const Variant& r) {
  int64_t a, b;
  if (l.GetPlainInt(a) && r.GetPlainInt(b)) {
    // Two plain integers: the comparisons always, the arithmetic of the
    // Integer shortcut when it applies (the same results as below).
    if (IsComparison(code)) return Variant(CompareInts(code, a, b));
    if (OptimizeInt) {
      // Within this block r is the result and hides the right operand. Cases that break out of the
      // switch reach Binary, where IntShortcut declines them as well and VarOp decides.
      int64_t r;
      switch (code) {
        case fopPlus:
          if (!__builtin_add_overflow(a, b, &r)) return IntegerValue(r);
          break;
        case fopMinus:
          if (!__builtin_sub_overflow(a, b, &r)) return IntegerValue(r);
          break;
        case fopMul:
          if (!__builtin_mul_overflow(a, b, &r)) return IntegerValue(r);
          break;
        case fopDivInt:
          if (b != 0 && !(a == INT64_MIN && b == -1)) return IntegerValue(a / b);
          break;
        case fopMod:
          if (b != 0 && !(a == INT64_MIN && b == -1)) return IntegerValue(a % b);
          break;
        default:
          break;
      }
    }
  }
  return Binary(code, l, r);
}

Variant TfsOperatorNode::Binary(TfsOperatorCode code, const Variant& l, const Variant& r) {
  Variant out;
  switch (code) {
    case fopGreat: return Variant(VarCompare(l, r, opCmpGt));
    case fopLess: return Variant(VarCompare(l, r, opCmpLt));
    case fopLessEq: return Variant(VarCompare(l, r, opCmpLe));
    case fopGreatEq: return Variant(VarCompare(l, r, opCmpGe));
    case fopNonEq: return Variant(VarCompare(l, r, opCmpNe));
    case fopEq: return Variant(VarCompare(l, r, opCmpEq));
    case fopPlus:
      if (OptimizeInt && IntShortcut(code, l, r, out)) return out;
      // The order of the tests settles what + means: integers add, a set takes in elements, a text
      // on the left joins ('n=' + 5 gives 'n=5'), and VarOp does the rest. The right side alone
      // being a text does not select the join.
      if (LeftIsSet && !IsStrCat()) return SetArithmetic(l, r, true);
      if (IsText(l)) return Variant(VarToStr(l) + VarToStr(r));
      return VarOp(l, r, opAdd);
    case fopMinus:
      if (OptimizeInt && IntShortcut(code, l, r, out)) return out;
      if (LeftIsSet) return SetArithmetic(l, r, false);
      return VarOp(l, r, opSubtract);
    case fopMul:
      if (OptimizeInt && IntShortcut(code, l, r, out)) return out;
      return VarOp(l, r, opMultiply);
    case fopDivFloat: return VarOp(l, r, opDivide);
    case fopDivInt:
      if (OptimizeInt && IntShortcut(code, l, r, out)) return out;
      return VarOp(l, r, opIntDivide);
    case fopMod:
      if (OptimizeInt && IntShortcut(code, l, r, out)) return out;
      return VarOp(l, r, opModulus);
    case fopAnd: return VarOp(l, r, ::opAnd);
    case fopOr: return VarOp(l, r, ::opOr);
    case fopXor: return VarOp(l, r, ::opXor);
    case fopShl: return VarOp(l, r, opShiftLeft);
    case fopShr: return VarOp(l, r, opShiftRight);
    default: return l;
  }
}

// The caller owns the new node. An unknown token gives null, which PushOperator passes over
// without an error.
TfsOperatorNode* CreateOperatorNode(const std::string& Token) {
  const std::string t = UpperCase(Token);
  if (t == " ") return new TNoneNode;
  if (t == ">") return new TGreatNode;
  if (t == "<") return new TLessNode;
  if (t == "<=") return new TLessEqNode;
  if (t == ">=") return new TGreatEqNode;
  if (t == "<>") return new TNonEqNode;
  if (t == "=") return new TEqNode;
  if (t == "+") return new TPlusNode;
  if (t == "STRCAT") return new TStrCatNode;
  if (t == "-") return new TMinusNode;
  if (t == "OR") return new TOrNode;
  if (t == "XOR") return new TXorNode;
  if (t == "*") return new TMulNode;
  if (t == "/") return new TDivFloatNode;
  if (t == "DIV") return new TDivIntNode;
  if (t == "MOD") return new TModNode;
  if (t == "AND") return new TAndNode;
  if (t == "SHL") return new TShlNode;
  if (t == "SHR") return new TShrNode;
  if (t == "(") return new TLeftBracketNode;
  if (t == ")") return new TRightBracketNode;
  if (t == "NOT") return new TNotNode;
  if (t == "UNMINUS") return new TUnMinusNode;
  if (t == "IN") return new TInNode;
  if (t == "IS") return new TIsNode;
  return nullptr;
}

// ---- the expression -----------------------------------------------------------------

TfsExpression::TfsExpression(TfsScript* AScript) : TfsCustomExpression("", fvtVariant, "") {
  Script = AScript;
  // This root stands above everything while the tree is built, so that each operator finds a
  // parent to hang from; Complete removes it.
  FRoot = FCurrent = new TNoneNode;
}

TfsExpression::~TfsExpression() { delete FRoot; }

// Hangs Node below the current node and makes it the current one. Node is taken over even on
// failure, when it is deleted before the throw, so the caller must not free it.
void TfsExpression::PushOperand(TfsExpressionNode* Node) {
  FCurrent->AttachChild(Node);
  if (Node->ParentNode != FCurrent) {  // a full node: the operand has no place
    delete Node;
    throw Exception("Invalid expression");
  }
  FCurrent = Node;
}

void TfsExpression::PushConstant(const Variant& AValue) {
  auto* node = new TfsOperandNode(AValue);
  node->SourcePos = SourcePos;
  PushOperand(node);
}

void TfsExpression::PushDesignator(TfsDesignator* Designator) {
  auto* node = new TfsDesignatorNode(Designator);
  node->SourcePos = SourcePos;
  PushOperand(node);
}

void TfsExpression::PushSet(TfsSetExpression* SetExpression) {
  auto* node = new TfsSetNode(SetExpression);
  node->SourcePos = SourcePos;
  PushOperand(node);
}

void TfsExpression::PushOperator(const std::string& Token) {
  TfsOperatorNode* node = CreateOperatorNode(Token);
  if (!node) return;
  // CheckExpressionTypes reports a type error by the operator's own position, so SourcePos has to
  // be up to date before each push.
  node->SourcePos = SourcePos;
  // These take no left operand, so they are hung like an operand themselves, and the operand
  // pushed next becomes their Left.
  if (Token == "(" || Token == "unminus" || Token == "not") {
    PushOperand(node);
    return;
  }
  if (Token == ")") {
    delete node;
    // Climbs to the nearest open bracket; arriving at the root, which has no parent, means that
    // none is open. The bracket node is then cut out and its content takes its place.
    TfsExpressionNode* b = FCurrent;
    while (b && 5 >= b->Priority()) b = b->ParentNode;
    if (!b || !b->ParentNode) throw Exception("Invalid expression");  // no "(" to close
    TfsExpressionNode* parent = b->ParentNode;
    TfsExpressionNode* inner = b->Left;
    parent->DetachChild(b);
    b->DetachChild(inner);
    parent->AttachChild(inner);
    delete b;
    // The grouping survives without the bracket node: after (a + b) a following * starts at the +
    // and looks only upward, so it takes the whole sum as its left operand. Empty brackets go on
    // from the parent.
    FCurrent = inner ? inner : parent;
    return;
  }
  if (FCurrent == FRoot) {
    FRoot->AttachChild(node);
  } else {
    TfsExpressionNode *l, *p;
    if (auto* op = dynamic_cast<TfsOperatorNode*>(FCurrent); op && op->Code() == fopLeftBracket) {
      // Directly after an open bracket there is no operand to take over, and the search starts at
      // the bracket itself.
      l = nullptr;
      p = FCurrent;
    } else {
      l = FCurrent;
      p = FCurrent->ParentNode;
    }
    // Equal priority climbs too, which groups operators from the left: in a - b - c the second -
    // passes the first and takes a - b as its left operand.
    while (p && node->Priority() >= p->Priority()) {
      l = p;
      p = p->ParentNode;
    }
    if (!p) {
      delete node;
      throw Exception("Invalid expression");
    }
    // l has to leave p before node goes in; otherwise node would land beside it or find no free
    // slot.
    p->DetachChild(l);
    p->AttachChild(node);
    node->AttachChild(l);
  }
  FCurrent = node;
}

namespace {

bool OperatorAllowed(TfsOperatorCode c, bool StrCat, TfsVarType L) {
  // Goes by the left type only, since TypesCompatible compares it with the right one. Types not
  // listed, numbers and Variants among them, allow every operator.
  switch (L) {
    case fvtBool:
      return c == fopNonEq || c == fopEq || c == fopOr || c == fopXor || c == fopAnd || c == fopNot;
    case fvtChar:
    case fvtString:
    case fvtWideString:
      return IsComparison(c) || c == fopPlus || StrCat || c == fopIn;
    case fvtClass:
    case fvtArray:
    case fvtRecord:
      return c == fopNonEq || c == fopEq;
    default:
      return true;
  }
}

// Works from the leaves up, because an operator's flags and type come from its operands. Checking
// goes on after a misfit, but ErrorPos keeps the first one, and an empty ErrorPos means that the
// types fit.
void CheckExpressionTypes(TfsScript* Script, TfsExpressionNode* Node, std::string& ErrorPos) {
  auto* op = dynamic_cast<TfsOperatorNode*>(Node);
  if (!op) return;  // an operand keeps its own type
  if (op->Left) CheckExpressionTypes(Script, op->Left, ErrorPos);
  if (op->Right) CheckExpressionTypes(Script, op->Right, ErrorPos);
  TfsVarType l = op->Left ? op->Left->Typ : fvtVariant;
  TfsVarType r = op->Right ? op->Right->Typ : fvtVariant;
  std::string lName = op->Left ? op->Left->TypeName : "", rName = op->Right ? op->Right->TypeName : "";
  const TfsOperatorCode code = op->Code();
  if (code == fopNone || code == fopLeftBracket) {
    op->Typ = l;
    op->TypeName = lName;
    return;
  }
  // A missing right operand counts as fvtVariant, so a unary operator gets neither shortcut.
  op->OptimizeInt = l == fvtInt && r == fvtInt;
  op->OptimizeBool = l == fvtBool && r == fvtBool;
  op->LeftIsSet = l == fvtEnum;
  bool fits;
  if (code == fopIs)
    // The right side names a class item, whose code is the class reference.
    fits = (l == fvtClass || l == fvtVariant) && (r == fvtClass || r == fvtClassRef || r == fvtVariant);
  else
    fits = TypesCompatible(Script, l, lName, r, rName) && OperatorAllowed(code, op->IsStrCat(), l);
  if (fits) {
    op->Typ = l;
    op->TypeName = lName;
    // The result otherwise has the left type; here 1 + 0.5 becomes a Float although its left side
    // is an Integer.
    if ((l == fvtInt && r == fvtFloat) || (l == fvtFloat && r == fvtInt)) op->Typ = fvtFloat;
    if (IsComparison(code) || code == fopIn || code == fopIs) {
      op->Typ = fvtBool;
      op->TypeName = "Boolean";
    }
  } else if (ErrorPos.empty()) {
    // An empty position would read as success, so an operator without one reports 0:0.
    ErrorPos = op->SourcePos.empty() ? std::string("0:0") : op->SourcePos;
  }
}

}  // namespace

void TfsExpression::Complete(std::string& ErrorPos) {
  ErrorPos.clear();
  TfsExpressionNode* start = FRoot;
  TfsExpressionNode* root = start->Left;
  if (root) {
    // The real root is detached before start is deleted, as start's destructor would take it
    // along.
    start->DetachChild(root);
    delete start;
    FRoot = FCurrent = root;
  }
  CheckExpressionTypes(Script, FRoot, ErrorPos);
  Typ = FRoot->Typ;
  TypeName = FRoot->TypeName;
}

// Gives the single item that makes up the whole expression, still owned by the tree, or null for
// an operation or a set. The more derived node classes are tested first, because they would also
// pass as TfsOperandNode.
TfsCustomVariable* TfsExpression::OnlyItem() const {
  if (auto* d = dynamic_cast<TfsDesignatorNode*>(FRoot))
    return d->Var() ? d->Var() : static_cast<TfsCustomVariable*>(d->Designator());
  if (dynamic_cast<TfsSetNode*>(FRoot)) return nullptr;
  if (auto* c = dynamic_cast<TfsOperandNode*>(FRoot)) return c;
  return nullptr;
}

// Splits the right side of an assignment such as x := x * 3: Op becomes "*", the 3 stays as the
// tree and the operator moves to FSelfOperator. Op stays " " when nothing is split, as for x := 3
// - x, because only + and * may have their sides swapped.
void TfsExpression::SplitSelfAssignment(TfsDesignator* Designator, std::string& Op) {
  Op = " ";
  if (!Designator || Designator->Kind() != dkVariable) return;
  auto* root = dynamic_cast<TfsOperatorNode*>(FRoot);
  if (!root) return;
  const TfsOperatorCode code = root->Code();
  if (code != fopPlus && code != fopMinus && code != fopMul && code != fopDivFloat) return;
  TfsCustomVariable* var = Designator->RefItem;
  auto same = [var](TfsExpressionNode* n) {
    auto* d = dynamic_cast<TfsDesignatorNode*>(n);
    return d && d->Var() == var;
  };
  TfsExpressionNode* keep = nullptr;
  TfsExpressionNode* self = nullptr;
  if (same(root->Left)) {
    self = root->Left;
    keep = root->Right;
    Op = code == fopPlus ? "+" : code == fopMinus ? "-" : code == fopMul ? "*" : "/";
  } else if (same(root->Right) && (code == fopPlus || code == fopMul) && var->Typ != fvtString &&
             var->Typ != fvtWideString) {
    // Texts are kept out of this branch because 'a' + s is not s + 'a'.
    self = root->Right;
    keep = root->Left;
    Op = code == fopPlus ? "+" : "*";
  } else {
    return;
  }
  // This has to be read before the detaches, which set root->Left to null.
  FSelfSwapped = keep == root->Left;
  root->DetachChild(self);
  root->DetachChild(keep);
  delete self;
  // FSelfOperator now owns root, so FRoot must move on to keep; otherwise the destructor would
  // delete root a second time.
  FSelfOperator.reset(root);
  FRoot = FCurrent = keep;
}

// Prepares an operator that is given separately from the tree and sets the flags as
// CheckExpressionTypes would, with Target as the left operand and this expression as the right.
// Any other token leaves FSelfOperator unchanged.
void TfsExpression::MakeSelfOperator(const std::string& Op, TfsCustomVariable* Target) {
  if (Op != "+" && Op != "-" && Op != "*" && Op != "/") return;
  std::unique_ptr<TfsOperatorNode> node(CreateOperatorNode(Op));
  node->OptimizeInt = Target->Typ == fvtInt && Typ == fvtInt;
  node->LeftIsSet = Target->Typ == fvtEnum;
  FSelfOperator = std::move(node);
  FSelfSwapped = false;
}

Variant TfsExpression::GetValue() { return FRoot->GetValue(); }

// Only an expression that is a lone designator can be assigned to; for a constant, a set or an
// operation the value is dropped without an error.
void TfsExpression::SetValue(const Variant& AValue) {
  if (IsReadOnly) return;
  if (auto* d = dynamic_cast<TfsDesignatorNode*>(FRoot)) d->Designator()->SetValue(AValue);
}
