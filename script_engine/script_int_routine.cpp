#include "script_engine/script_int_routine.h"

#include "script_engine/script_interpreter_designators.h"
#include "script_engine/script_interpreter_expressions.h"
#include "script_engine/script_interpreter_statements.h"
#include "script_engine/script_object.h"

#include <new>

namespace {

// A number held the way a computed value of it is: Integer when it fits in
// 32 bits, else Int64 (IntegerValue).
inline bool AsComputed(const Variant& V, int64_t& Out) {
  const TVarType type = VarType(V);
  if (type == varInteger) return V.GetPlainInt(Out);
  return type == varInt64 && V.GetPlainInt(Out) && (Out < INT32_MIN || Out > INT32_MAX);
}

// The run-time conditions of the code (TfsIntRoutine::Ready): Result the
// item the code was made for, neither read-only, Decimal nor Auto, and the
// routine not Auto.
[[gnu::always_inline]] inline bool ReadyFor(const TfsCustomVariable* Result, const TfsProcVariable* Proc) {
  return Proc->RefItem == Result && !Result->IsReadOnly && Result->Typ != fvtDecimal &&
         !IsAutoTypeName(Result->TypeName) && !IsAutoTypeName(Proc->TypeName);
}

// A comparison's truth as bits of the three outcomes (TruthMask).
uint8_t TruthMaskOf(TfsOperatorCode Code) {
  switch (Code) {
    case fopLess: return 0b001;
    case fopLessEq: return 0b011;
    case fopEq: return 0b010;
    case fopGreatEq: return 0b110;
    case fopGreat: return 0b100;
    default: return 0b101;  // fopNonEq
  }
}

}  // namespace

// Builds the nodes from the statements and expressions; -1 for a part
// that is not of the shape.
class TfsIntRoutine::TBuilder {
 public:
  TBuilder(TfsIntRoutine& Code, TfsProcVariable* Proc, TfsCustomVariable* Param)
      : FCode(Code), FProc(Proc), FParam(&Param->Value), FResult(&Proc->RefItem->Value) {}

  int32_t Statement(TfsStatement* Stmt, int Depth) {
    // Another scope's statement reports to that scope's holder.
    if (!Stmt || Depth > kMaxDepth || Stmt->Program() != FProc->Prog()) return -1;
    if (Stmt->ClassType() == TfsStatement::StaticClass()) return List(Stmt, Depth);
    if (Stmt->ClassType() == TfsIfStmt::StaticClass()) {
      auto* ifs = static_cast<TfsIfStmt*>(Stmt);
      if (!ifs->Condition()) return -1;
      const int32_t truth = Truth(ifs->Condition()->Root(), Depth + 1);
      const int32_t then = truth < 0 ? -1 : List(ifs, Depth);  // the then branch: the if's own list
      const int32_t other = then < 0 ? -1 : Statement(ifs->ElseStmt(), Depth + 1);
      if (other < 0) return -1;
      TNode node{kIf};
      node.IA = truth;
      node.IB = then;
      node.IC = other;
      return Add(node);
    }
    if (TfsAssignmentStmt* assign = ResultAssignment(Stmt)) return Value(assign->Expression()->Root(), Depth + 1);
    return -1;
  }

  // The code that reports, for the body list; false: not of its shape.
  bool HeldBody(TfsStatement* Body) {
    const int32_t body = HeldList(Body, 0);
    if (body == -1) return false;
    FCode.FHeldEmpty = body == kEmptyList;
    FHeldBody = body;
    return true;
  }
  int32_t HeldBodyIndex() const { return FHeldBody; }

 private:
  static constexpr int kMaxDepth = 32;
  static constexpr int32_t kEmptyList = -2;

  // Result := value (a plain assignment of the Result item), else nil.
  TfsAssignmentStmt* ResultAssignment(TfsStatement* Stmt) const {
    if (Stmt->ClassType() != TfsAssignmentStmt::StaticClass()) return nullptr;
    auto* assign = static_cast<TfsAssignmentStmt*>(Stmt);
    TfsDesignator* target = assign->Designator();
    if (!target || target->Kind() != dkVariable || target->RefItem != FProc->RefItem || !assign->Expression() ||
        assign->Expression()->SelfOperator())
      return nullptr;
    return assign;
  }
  int32_t FHeldBody = -1;

  // A list's one statement (kEmptyList for none); a list in a list is not
  // of the shape (it reports through its own list's steps).
  int32_t HeldList(TfsStatement* List, int Depth) {
    if (!List || Depth > kMaxDepth || List->Program() != FProc->Prog()) return -1;
    if (List->Count() == 0) return kEmptyList;
    if (List->Count() != 1) return -1;
    TfsStatement* stmt = List->Statement(0);
    if (stmt->Program() != FProc->Prog()) return -1;
    if (stmt->ClassType() == TfsIfStmt::StaticClass()) {
      auto* ifs = static_cast<TfsIfStmt*>(stmt);
      auto* op = ifs->Condition() ? dynamic_cast<TfsOperatorNode*>(Unbracketed(ifs->Condition()->Root())) : nullptr;
      if (!op || !IsComparison(op->Code()) || !op->Left || !op->Right || !Pure(op->Left, Depth) ||
          !Pure(op->Right, Depth))
        return -1;
      THeldStmt node;
      node.Kind = THeldStmt::hIf;
      node.Stmt = ifs;
      node.Code = static_cast<uint8_t>(op->Code());
      node.ITruthA = Value(op->Left, Depth + 1);
      node.ITruthB = node.ITruthA < 0 ? -1 : Value(op->Right, Depth + 1);
      node.IThen = node.ITruthB < 0 ? -1 : HeldList(ifs, Depth + 1);  // the then branch: the if's own list
      node.IElse = node.IThen == -1 ? -1 : HeldList(ifs->ElseStmt(), Depth + 1);
      if (node.IElse == -1) return -1;
      FCode.FHeldStmts.push_back(node);
      return static_cast<int32_t>(FCode.FHeldStmts.size() - 1);
    }
    if (TfsAssignmentStmt* assign = ResultAssignment(stmt)) {
      // The usual steps' plain target (fixed when the statement was made).
      if (!assign->FPlainTarget || assign->FTarget != FProc->RefItem) return -1;
      THeldStmt node;
      node.Kind = THeldStmt::hAssign;
      node.Stmt = assign;
      node.IValue = HeldValue(assign->Expression()->Root(), Depth + 1);
      if (node.IValue < 0) return -1;
      FCode.FHeldStmts.push_back(node);
      return static_cast<int32_t>(FCode.FHeldStmts.size() - 1);
    }
    return -1;
  }

  static TfsExpressionNode* Unbracketed(TfsExpressionNode* Node) {
    for (int depth = 0; depth <= kMaxDepth; ++depth) {
      auto* op = dynamic_cast<TfsOperatorNode*>(Node);
      if (!op || !(op->Code() == fopNone || op->Code() == fopLeftBracket) || !op->Left || op->Right) return Node;
      Node = op->Left;
    }
    return nullptr;
  }

  // A value without calls (reading it changes nothing).
  static bool Pure(TfsExpressionNode* Node, int Depth) {
    if (!Node) return true;
    if (Depth > kMaxDepth) return false;
    if (auto* op = dynamic_cast<TfsOperatorNode*>(Node)) return Pure(op->Left, Depth + 1) && Pure(op->Right, Depth + 1);
    if (auto* des = dynamic_cast<TfsDesignatorNode*>(Node)) return des->PeekValue() != nullptr;
    return Node->ClassType() == TfsOperandNode::StaticClass();
  }

  int32_t AddHeld(const THeldValue& Value) {
    FCode.FHeldValues.push_back(Value);
    return static_cast<int32_t>(FCode.FHeldValues.size() - 1);
  }

  int32_t HeldValue(TfsExpressionNode* Written, int Depth) {
    TfsExpressionNode* Node = Unbracketed(Written);
    if (!Node || Depth > kMaxDepth) return -1;
    if (Pure(Node, Depth)) {
      THeldValue value;
      value.Kind = THeldValue::hPure;
      value.IPure = Value(Node, Depth + 1);
      value.Expr = Written;  // as its parent reads it
      return value.IPure < 0 ? -1 : AddHeld(value);
    }
    if (auto* op = dynamic_cast<TfsOperatorNode*>(Node)) {
      const TfsOperatorCode code = op->Code();
      if (!IsIntArithmetic(code) || op->IsStrCat() || !op->OptimizeInt || op->LeftIsSet || !op->Left || !op->Right)
        return -1;
      THeldValue value;
      value.Kind = THeldValue::hArith;
      value.Code = static_cast<uint8_t>(code);
      value.IA = HeldValue(op->Left, Depth + 1);
      value.IB = value.IA < 0 ? -1 : HeldValue(op->Right, Depth + 1);
      value.Op = op;
      return value.IB < 0 ? -1 : AddHeld(value);
    }
    if (auto* des = dynamic_cast<TfsDesignatorNode*>(Node)) {
      TfsProcVariable* routine = nullptr;
      TfsExpressionNode* arg = des->Designator() ? des->Designator()->OneValueArgument(routine) : nullptr;
      if (!arg || routine != FProc || !Pure(arg, Depth)) return -1;
      THeldValue value;
      value.Kind = THeldValue::hCall;
      value.IPure = Value(arg, Depth + 1);
      value.Expr = Node;
      value.Call = des->Designator();
      return value.IPure < 0 ? -1 : AddHeld(value);
    }
    return -1;
  }

  int32_t Add(const TNode& Node) {
    FCode.FNodes.push_back(Node);
    return static_cast<int32_t>(FCode.FNodes.size() - 1);
  }
  int32_t Leaf(TKind Kind) { return Add(TNode{Kind}); }

  // A plain list (or an if's then branch): none leaves Result as it is.
  int32_t List(TfsStatement* Stmt, int Depth) {
    if (Stmt->Count() == 0) return Leaf(kResult);
    if (Stmt->Count() != 1) return -1;
    return Statement(Stmt->Statement(0), Depth + 1);
  }

  int32_t Truth(TfsExpressionNode* Node, int Depth) {
    auto* op = dynamic_cast<TfsOperatorNode*>(Unbracketed(Node));
    if (!op || Depth > kMaxDepth) return -1;
    const TfsOperatorCode code = op->Code();
    if (!IsComparison(code) || !op->Left || !op->Right) return -1;
    return Binary(kCompare, code, op, Depth);
  }

  int32_t Binary(TKind Kind, TfsOperatorCode Code, TfsOperatorNode* Op, int Depth) {
    const int32_t left = Value(Op->Left, Depth + 1);
    const int32_t right = left < 0 ? -1 : Value(Op->Right, Depth + 1);
    if (right < 0) return -1;
    TNode node{Kind, static_cast<uint8_t>(Code)};
    node.IA = left;
    node.IB = right;
    return Add(node);
  }

  int32_t Value(TfsExpressionNode* Written, int Depth) {
    TfsExpressionNode* Node = Unbracketed(Written);
    if (!Node || Depth > kMaxDepth) return -1;
    if (auto* op = dynamic_cast<TfsOperatorNode*>(Node)) {
      const TfsOperatorCode code = op->Code();
      // Only where the Integer shortcut applies: the general operation may give another value.
      if (!IsIntArithmetic(code) || op->IsStrCat() || !op->OptimizeInt || op->LeftIsSet || !op->Left || !op->Right)
        return -1;
      return Binary(kArith, code, op, Depth);
    }
    if (auto* des = dynamic_cast<TfsDesignatorNode*>(Node)) {
      if (const Variant* kept = des->PeekValue()) {
        if (kept == FParam) return Leaf(kParam);
        if (kept == FResult) return Leaf(kResult);
        TNode node{kVar};
        node.Var = kept;
        return Add(node);
      }
      TfsProcVariable* routine = nullptr;
      TfsExpressionNode* arg = des->Designator() ? des->Designator()->OneValueArgument(routine) : nullptr;
      if (!arg || routine != FProc) return -1;
      const int32_t value = Value(arg, Depth + 1);
      if (value < 0) return -1;
      TNode node{kCall};
      node.IA = value;
      return Add(node);
    }
    if (Node->ClassType() == TfsOperandNode::StaticClass()) {
      int64_t number;
      if (!AsComputed(Node->Value, number)) return -1;
      TNode node{kConst};
      node.Const = number;
      return Add(node);
    }
    return -1;
  }

  TfsIntRoutine& FCode;
  TfsProcVariable* FProc;
  const Variant* FParam;
  const Variant* FResult;
};

// The node functions.
struct TfsIntRoutine::TEvals {
  // How a node reads an operand: the parameter and a constant in place.
  enum TLeaf : uint8_t { lParam, lConst, lNode };
  static TLeaf LeafOf(const TNode& Node) { return Node.Kind == kParam ? lParam : Node.Kind == kConst ? lConst : lNode; }
  template <TLeaf L>
  [[gnu::always_inline]] static bool Get(const TNode* Node, const TFrame& Frame, int64_t& Value) {
    if constexpr (L == lParam) {
      Value = Frame.Param;
      return true;
    } else if constexpr (L == lConst) {
      Value = Node->Const;
      return true;
    } else {
      return Node->Eval(*Node, Frame, Value);
    }
  }

  static bool Param(const TNode&, const TFrame& Frame, int64_t& Out) {
    Out = Frame.Param;
    return true;
  }
  static bool Result(const TNode&, const TFrame& Frame, int64_t& Out) {
    Out = Frame.Result;
    return true;
  }
  static bool Const(const TNode& Node, const TFrame&, int64_t& Out) {
    Out = Node.Const;
    return true;
  }
  static bool Var(const TNode& Node, const TFrame&, int64_t& Out) { return AsComputed(*Node.Var, Out); }
  template <TfsOperatorCode Op, TLeaf L, TLeaf R>
  static bool Arith(const TNode& Node, const TFrame& Frame, int64_t& Out) {
    int64_t a, b;
    return Get<L>(Node.A, Frame, a) && Get<R>(Node.B, Frame, b) && IntOp(Op, a, b, Out);
  }
  // An if, its comparison (A) made in place.
  template <TfsOperatorCode Op, TLeaf L, TLeaf R>
  static bool If(const TNode& Node, const TFrame& Frame, int64_t& Out) {
    const TNode& truth = *Node.A;
    int64_t a, b;
    if (!Get<L>(truth.A, Frame, a) || !Get<R>(truth.B, Frame, b)) return false;
    const TNode* branch = CompareInts(Op, a, b) ? Node.B : Node.C;
    return branch->Eval(*branch, Frame, Out);
  }
  template <TLeaf L>
  static bool Call(const TNode& Node, const TFrame& Frame, int64_t& Out) {
    int64_t arg;
    if (!Get<L>(Node.A, Frame, arg)) return false;
    if (reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < Frame.StackLimit) return false;
    // Every call starts with the Result its caller had, which no call changes.
    const TFrame inner{arg, Frame.Result, Frame.StackLimit};
    return Node.C->Eval(*Node.C, inner, Out);
  }

#define ZARVO_LEAF_PAIRS(F)                                    \
  {                                                            \
    {F(lParam, lParam), F(lParam, lConst), F(lParam, lNode)},  \
        {F(lConst, lParam), F(lConst, lConst), F(lConst, lNode)}, \
        {F(lNode, lParam), F(lNode, lConst), F(lNode, lNode)}  \
  }
  template <TfsOperatorCode Op>
  static TEval ArithOf(TLeaf L, TLeaf R) {
#define ZARVO_ONE(a, b) &Arith<Op, a, b>
    static constexpr TEval table[3][3] = ZARVO_LEAF_PAIRS(ZARVO_ONE);
#undef ZARVO_ONE
    return table[L][R];
  }
  template <TfsOperatorCode Op>
  static TEval IfOf(TLeaf L, TLeaf R) {
#define ZARVO_ONE(a, b) &If<Op, a, b>
    static constexpr TEval table[3][3] = ZARVO_LEAF_PAIRS(ZARVO_ONE);
#undef ZARVO_ONE
    return table[L][R];
  }
#undef ZARVO_LEAF_PAIRS

  static TEval ArithFor(uint8_t Code, TLeaf L, TLeaf R) {
    switch (Code) {
      case fopPlus: return ArithOf<fopPlus>(L, R);
      case fopMinus: return ArithOf<fopMinus>(L, R);
      case fopMul: return ArithOf<fopMul>(L, R);
      case fopDivInt: return ArithOf<fopDivInt>(L, R);
      default: return ArithOf<fopMod>(L, R);
    }
  }
  // The if whose truth is a comparison of L and R by Code.
  static TEval IfFor(uint8_t Code, TLeaf L, TLeaf R) {
    switch (Code) {
      case fopGreat: return IfOf<fopGreat>(L, R);
      case fopLess: return IfOf<fopLess>(L, R);
      case fopLessEq: return IfOf<fopLessEq>(L, R);
      case fopGreatEq: return IfOf<fopGreatEq>(L, R);
      case fopNonEq: return IfOf<fopNonEq>(L, R);
      default: return IfOf<fopEq>(L, R);
    }
  }
  static TEval CallFor(TLeaf L) {
    switch (L) {
      case lParam: return &Call<lParam>;
      case lConst: return &Call<lConst>;
      default: return &Call<lNode>;
    }
  }
};

void TfsIntRoutine::Link() {
  auto at = [&](int32_t Index) -> const TNode* { return Index < 0 ? nullptr : &FNodes[static_cast<size_t>(Index)]; };
  for (TNode& node : FNodes) {
    node.A = at(node.IA);
    node.B = at(node.IB);
    node.C = node.Kind == kCall ? at(FBody) : at(node.IC);
    switch (node.Kind) {
      case kParam: node.Eval = &TEvals::Param; break;
      case kResult: node.Eval = &TEvals::Result; break;
      case kConst: node.Eval = &TEvals::Const; break;
      case kVar: node.Eval = &TEvals::Var; break;
      case kArith: node.Eval = TEvals::ArithFor(node.Code, TEvals::LeafOf(*node.A), TEvals::LeafOf(*node.B)); break;
      case kCompare: break;  // only ever an if's truth, which the if compares in place
      case kIf:
        node.Eval = TEvals::IfFor(node.A->Code, TEvals::LeafOf(*node.A->A), TEvals::LeafOf(*node.A->B));
        break;
      case kCall: node.Eval = TEvals::CallFor(TEvals::LeafOf(*node.A)); break;
    }
  }
  auto value = [&](int32_t Index) -> const THeldValue* {
    return Index < 0 ? nullptr : &FHeldValues[static_cast<size_t>(Index)];
  };
  auto stmt = [&](int32_t Index) -> const THeldStmt* {
    return Index < 0 ? nullptr : &FHeldStmts[static_cast<size_t>(Index)];  // an empty list: none
  };
  for (THeldValue& v : FHeldValues) {
    v.Pure = ReadOf(at(v.IPure));
    v.A = value(v.IA);
    v.B = value(v.IB);
  }
  for (THeldStmt& h : FHeldStmts) {
    h.TruthMask = TruthMaskOf(static_cast<TfsOperatorCode>(h.Code));
    h.TruthReadsResult = ReadsResult(at(h.ITruthA)) || ReadsResult(at(h.ITruthB));
    h.TruthA = ReadOf(at(h.ITruthA));
    h.TruthB = ReadOf(at(h.ITruthB));
    h.Then = stmt(h.IThen);
    h.Else = stmt(h.IElse);
    h.Value = value(h.IValue);
  }
}

bool TfsIntRoutine::ReadsResult(const TNode* Node) {
  if (!Node) return false;
  if (Node->Kind == kResult) return true;
  return Node->Kind == kArith && (ReadsResult(Node->A) || ReadsResult(Node->B));
}

TfsIntRoutine::TPureRead TfsIntRoutine::ReadOf(const TNode* Node) {
  TPureRead read;
  read.Node = Node;
  if (!Node) return read;
  if (Node->Kind == kParam || Node->Kind == kConst) {
    read.Kind = TPureRead::rLinear;
    read.ParamMask = Node->Kind == kParam ? -1 : 0;
    read.Const = Node->Kind == kConst ? Node->Const : 0;
  }
  // n + c, n - c: n + c and n + (-c) overflow alike (but for the c that has no -c).
  if (Node->Kind == kArith && Node->A->Kind == kParam && Node->B->Kind == kConst &&
      (Node->Code == fopPlus || (Node->Code == fopMinus && Node->B->Const != INT64_MIN))) {
    read.Kind = TPureRead::rLinear;
    read.ParamMask = -1;
    read.Const = Node->Code == fopPlus ? Node->B->Const : -Node->B->Const;
  }
  return read;
}

std::shared_ptr<const TfsIntRoutine> TfsIntRoutine::Make(TfsProcVariable* Proc) {
  if (!Proc->IsFunc() || Proc->Count() != 1 || !Proc->RefItem ||
      Proc->RefItem->ClassType() != TfsVariable::StaticClass() || !Proc->Prog())
    return nullptr;
  TfsParamItem* param = Proc->ParamAt(0);
  if (param->IsVarParam) return nullptr;
  auto code = std::make_shared<TfsIntRoutine>();
  code->FResultItem = Proc->RefItem;
  TBuilder builder(*code, Proc, param);
  code->FBody = builder.Statement(Proc->Prog()->MainStatement(), 0);
  if (code->FBody < 0) return nullptr;
  code->FParamItem = param;
  if (!builder.HeldBody(Proc->Prog()->MainStatement())) {
    code->FHeldStmts.clear();
    code->FHeldValues.clear();
  }
  code->Link();  // the nodes stay where they are from here on
  if (builder.HeldBodyIndex() >= 0 && !code->FHeldStmts.empty())
    code->FHeldBody = &code->FHeldStmts[static_cast<size_t>(builder.HeldBodyIndex())];
  return code;
}

bool TfsIntRoutine::Ready(const TfsProcVariable* Proc) const { return ReadyFor(FResultItem, Proc); }

bool TfsIntRoutine::Run(int64_t Param, int64_t Result, uintptr_t StackLimit, int64_t& Out) const {
  const TFrame frame{Param, Result, StackLimit};
  const TNode& body = FNodes[static_cast<size_t>(FBody)];
  return body.Eval(body, frame, Out);
}

// ---- the code that reports -----------------------------------------------------

namespace {

// The usual steps where the code hands over (out of the code's frames).
[[gnu::noinline]] void IfReported(TfsIfStmt* Stmt, TfsScript* Holder) { Stmt->RunReported<rmHeld>(Holder); }
[[gnu::noinline]] void AssignReported(TfsAssignmentStmt* Stmt) { Stmt->AssignReported(); }
// The operator on two values, each a number (Int) or the newest of Slow's
// (B's above A's), taken off.
[[gnu::noinline]] Variant Combined(TfsOperatorNode* Op, bool IntA, int64_t A, bool IntB, int64_t B,
                                   std::vector<Variant>& Slow) {
  Variant b = IntB ? IntegerValue(B) : std::move(Slow.back());
  if (!IntB) Slow.pop_back();
  Variant a = IntA ? IntegerValue(A) : std::move(Slow.back());
  if (!IntA) Slow.pop_back();
  return Op->Apply(a, b);
}

}  // namespace

// One run of the code from a recursive call made the usual way: the
// routine, its holder and the items the calls below it share. A value that
// is no integer goes on Slow (the newest last) where the number would be
// given, and whoever takes the value takes it off.
class TfsIntRoutine::THeldRun {
 public:
  THeldRun(const TfsIntRoutine& Code, TfsProcVariable* Proc, TfsScript* Holder, uintptr_t StackLimit)
      : FCode(Code),
        FProc(Proc),
        FProg(Proc->Prog()),
        FHolder(Holder),
        FParam(&Code.FParamItem->Value),
        FResultItem(Code.FResultItem),
        FResult(&Code.FResultItem->Value),
        FStackLimit(StackLimit) {}

  // A call with Param, the items holding SavedParam and SavedResult (the
  // parameter an Integer or Int64 value): true with its value in Out, false
  // with it on Slow. Entry: the call made the usual way, whose caller reads
  // the items afterwards. A call of the code's own (not Entry) leaves its
  // parameter in the item when it ends: the caller has no statement left
  // to report, and puts its value back itself before anything else reads
  // the item (PushUsualValue); when the call raises, both are put back as
  // usual.
  template <bool Entry>
  bool Call(int64_t Param, int64_t SavedParam, int64_t SavedResult, int64_t& Out) {
    // What the usual call does: the parameter set, the caller's values put
    // back when the value is made (also when the call raises).
    struct TBack {
      Variant* Param;
      Variant* Result;
      int64_t ParamNumber, ResultNumber;
      bool Ended = false;  // the call ended without raising
      [[gnu::always_inline]] ~TBack() {
        if (Entry || !Ended) SetIntegerValue(*Param, ParamNumber);
        SetIntegerValue(*Result, ResultNumber);
      }
    } back{FParam, FResult, SavedParam, SavedResult};
    if constexpr (Entry) {
      // The value it replaces is an Integer value: nothing to free.
      if (Param >= INT32_MIN && Param <= INT32_MAX)
        new (FParam) Variant(static_cast<int32_t>(Param));
      else
        new (FParam) Variant(Param);
    } else {
      SetIntegerValue(*FParam, Param);  // what an inner call left there may be anything
    }
    TfsScript* const prog = FProg;
    TfsCallStack* const stack = FHolder->CallStack();
    // The flag is clear at a call of the code's own: its caller tested it
    // after its report, and every call before clears it as it ends.
    if constexpr (Entry) prog->ExitFlag = false;
    stack->Push(FProc);
    try {
      if (const THeldStmt* body = FCode.FHeldBody) Statement(*body, TVals{Param, SavedResult});  // the flag clear
    } catch (...) {
      prog->ExitFlag = false;
      stack->Pop();
      throw;
    }
    prog->ExitFlag = false;
    stack->Pop();
    // The Result the call gives (as the usual steps make it).
    back.Ended = true;
    if (FProc->RefItem == FResultItem && !IsAutoTypeName(FProc->TypeName) && AsComputed(*FResult, Out)) return true;
    PushResultValue();
    return false;
  }

  std::vector<Variant> Slow;

 private:
  // The call's values as the code last read them from the items.
  struct TVals {
    int64_t Param, Result;
  };

  // A value without calls.
  [[gnu::always_inline]] static bool Pure(const TPureRead& R, TVals F, int64_t& Out) {
    if (R.Kind == TPureRead::rLinear) return !__builtin_add_overflow(F.Param & R.ParamMask, R.Const, &Out);
    return PureNode(R.Node, F.Param, F.Result, Out);
  }
  [[gnu::noinline]] static bool PureNode(const TNode* Node, int64_t Param, int64_t Result, int64_t& Out) {
    const TFrame frame{Param, Result, 0};
    return Node->Eval(*Node, frame, Out);
  }

  [[gnu::noinline]] void PushResultValue() { Slow.push_back(FProc->ResultValue()); }
  // Node's usual value, the parameter's item holding the call's value (an
  // inner call may have left its own there).
  [[gnu::noinline]] void PushUsualValue(TfsExpressionNode* Node, int64_t Param) {
    SetIntegerValue(*FParam, Param);
    Slow.push_back(Node->GetValue());
  }

  // A statement alone in its list, inside the list's error wrapping (an
  // if's only when Ifs), the exit flag known to be clear (as the list
  // tests it first).
  template <bool Ifs = true>
  [[gnu::always_inline]] void Statement(const THeldStmt& S, TVals F) {
    TfsScript* const prog = FProg;
    try {
      if (Ifs && S.Kind == THeldStmt::hIf)
        If(S, F);
      else
        Assign(S, F);
    } catch (...) {
      TfsStatement::WrapFailure(prog, S.Stmt);
    }
  }

  // After a report: the items' values, when the code can go on with them.
  [[gnu::always_inline]] bool Refresh(TVals& F) const {
    return AsComputed(*FParam, F.Param) && AsComputed(*FResult, F.Result);
  }

  [[gnu::always_inline]] void If(const THeldStmt& S, TVals F) {
    auto* ifs = static_cast<TfsIfStmt*>(S.Stmt);
    ifs->ReportOn(FHolder);
    if (FProg->ExitFlag) return;
    // The Result only where the truth reads it (the branch's statement reads it again).
    if (!AsComputed(*FParam, F.Param) || (S.TruthReadsResult && !AsComputed(*FResult, F.Result)))
      return IfReported(ifs, FHolder);
    int64_t a, b;
    bool truth;
    if (Pure(S.TruthA, F, a) && Pure(S.TruthB, F, b))
      truth = (S.TruthMask >> ((a >= b) + (a > b))) & 1;
    else
      truth = ifs->Truth();  // the usual way (reading the values changes nothing)
    const THeldStmt* branch = truth ? S.Then : S.Else;
    if (!branch) return;
    if (branch->Kind == THeldStmt::hAssign)
      Statement<false>(*branch, F);
    else
      Branch(*branch, F.Param, F.Result);
  }
  // An if in a branch (in a native frame of its own). The flag is tested
  // after the if's report, and the truth's reading changes nothing.
  [[gnu::noinline]] void Branch(const THeldStmt& S, int64_t Param, int64_t Result) {
    Statement(S, TVals{Param, Result});
  }

  [[gnu::always_inline]] void Assign(const THeldStmt& S, TVals F) {
    auto* assign = static_cast<TfsAssignmentStmt*>(S.Stmt);
    assign->ReportOn(FHolder);
    if (FProg->ExitFlag) return;
    // The usual steps' conditions (the plain target was checked when the code was made).
    TfsCustomVariable* const result = FResultItem;
    if (!Refresh(F) || !ReadyFor(result, FProc)) return AssignReported(assign);
    const THeldValue& v = *S.Value;
    int64_t out;
    if (v.Kind == THeldValue::hPure) {
      if (!Pure(v.Pure, F, out)) return AssignReported(assign);  // reading it again changes nothing
      SetIntegerValue(*FResult, out);
    } else if (v.Kind == THeldValue::hArith ? ArithOf(v, F, out) : Operand(v, F, out)) {
      SetIntegerValue(*FResult, out);
    } else {
      TakeSlow(*FResult);
    }
    if (IsAutoTypeName(result->TypeName)) assign->TakeSourceType();
  }
  [[gnu::noinline]] void TakeSlow(Variant& Target) {
    Target = std::move(Slow.back());
    Slow.pop_back();
  }

  // A value: true with it in Out, false with it on Slow.
  [[gnu::always_inline]] bool Operand(const THeldValue& V, TVals F, int64_t& Out) {
    if (V.Kind == THeldValue::hPure) {
      if (Pure(V.Pure, F, Out)) return true;
      PushUsualValue(V.Expr, F.Param);
      return false;
    }
    if (V.Kind == THeldValue::hArith) return Arith(V, F.Param, F.Result, Out);
    // A call: the argument has no calls, so the usual call may read it again.
    int64_t arg;
    if (!Pure(V.Pure, F, arg) || reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < FStackLimit) {
      PushUsualValue(V.Expr, F.Param);
      return false;
    }
    FProc->NeedResult = V.Call->NeedResult;
    return Call<false>(arg, F.Param, F.Result, Out);
  }

  // Slow holds a value only from where it is made to where it is taken: a
  // failure in between takes it off (here, the only place with another
  // value to make in between).
  [[gnu::always_inline]] bool ArithOf(const THeldValue& V, TVals F, int64_t& Out) {
    int64_t a = 0, b = 0;
    const bool intA = Operand(*V.A, F, a);
    const bool intB = intA ? Operand(*V.B, F, b) : RightOfSlow(*V.B, F, b);
    if (intA && intB && IntOp(static_cast<TfsOperatorCode>(V.Code), a, b, Out)) return true;
    PushCombined(V.Op, intA, a, intB, b);
    return false;
  }
  [[gnu::noinline]] bool RightOfSlow(const THeldValue& V, TVals F, int64_t& Out) {
    try {
      return Operand(V, F, Out);
    } catch (...) {
      Slow.pop_back();
      throw;
    }
  }
  [[gnu::noinline]] bool Arith(const THeldValue& V, int64_t Param, int64_t Result, int64_t& Out) {
    return ArithOf(V, TVals{Param, Result}, Out);
  }
  [[gnu::noinline]] void PushCombined(TfsOperatorNode* Op, bool IntA, int64_t A, bool IntB, int64_t B) {
    Variant value = Combined(Op, IntA, A, IntB, B, Slow);
    Slow.push_back(std::move(value));
  }

  const TfsIntRoutine& FCode;
  TfsProcVariable* const FProc;
  TfsScript* const FProg;
  TfsScript* const FHolder;
  Variant* const FParam;
  TfsCustomVariable* const FResultItem;
  Variant* const FResult;
  const uintptr_t FStackLimit;
};

Variant TfsIntRoutine::RunHeld(TfsProcVariable* Proc, TfsScript* Holder, int64_t Param, int64_t SavedParam,
                               int64_t SavedResult, uintptr_t StackLimit) const {
  THeldRun run(*this, Proc, Holder, StackLimit);
  int64_t out;
  if (run.Call<true>(Param, SavedParam, SavedResult, out)) return IntegerValue(out);
  return std::move(run.Slow.back());
}
