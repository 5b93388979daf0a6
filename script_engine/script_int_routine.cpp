#include "script_engine/script_int_routine.h"

#include "script_engine/script_interpreter_designators.h"
#include "script_engine/script_interpreter_expressions.h"
#include "script_engine/script_interpreter_statements.h"
#include "script_engine/script_object.h"

namespace {

// A number held the way a computed value of it is: Integer when it fits in
// 32 bits, else Int64 (IntegerValue).
inline bool AsComputed(const Variant& V, int64_t& Out) {
  const TVarType type = VarType(V);
  if (type == varInteger) return V.GetPlainInt(Out);
  return type == varInt64 && V.GetPlainInt(Out) && (Out < INT32_MIN || Out > INT32_MAX);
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
    if (Stmt->ClassType() == TfsAssignmentStmt::StaticClass()) {
      auto* assign = static_cast<TfsAssignmentStmt*>(Stmt);
      TfsDesignator* target = assign->Designator();
      if (!target || target->Kind() != dkVariable || target->RefItem != FProc->RefItem || !assign->Expression() ||
          assign->Expression()->SelfOperator())
        return -1;
      return Value(assign->Expression()->Root(), Depth + 1);
    }
    return -1;
  }

 private:
  static constexpr int kMaxDepth = 32;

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
    auto* op = dynamic_cast<TfsOperatorNode*>(Node);
    if (!op || Depth > kMaxDepth) return -1;
    const TfsOperatorCode code = op->Code();
    if ((code == fopNone || code == fopLeftBracket) && op->Left && !op->Right) return Truth(op->Left, Depth + 1);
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

  int32_t Value(TfsExpressionNode* Node, int Depth) {
    if (!Node || Depth > kMaxDepth) return -1;
    if (auto* op = dynamic_cast<TfsOperatorNode*>(Node)) {
      const TfsOperatorCode code = op->Code();
      if ((code == fopNone || code == fopLeftBracket) && op->Left && !op->Right) return Value(op->Left, Depth + 1);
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
  code->Link();  // the nodes stay where they are from here on
  return code;
}

bool TfsIntRoutine::Ready(const TfsProcVariable* Proc) const {
  const TfsCustomVariable* result = FResultItem;
  return Proc->RefItem == result && !result->IsReadOnly && result->Typ != fvtDecimal &&
         !IsAutoTypeName(result->TypeName) && !IsAutoTypeName(Proc->TypeName);
}

bool TfsIntRoutine::Run(int64_t Param, int64_t Result, uintptr_t StackLimit, int64_t& Out) const {
  const TFrame frame{Param, Result, StackLimit};
  const TNode& body = FNodes[static_cast<size_t>(FBody)];
  return body.Eval(body, frame, Out);
}
