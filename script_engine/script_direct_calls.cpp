#include "script_engine/script_direct_calls.h"

#include <algorithm>
#include <new>

#include "platform/variant_array.h"
#include "script_engine/script_interpreter_designators.h"
#include "script_engine/script_interpreter_expressions.h"
#include "script_engine/script_items.h"

const Variant& TfsDirectArg::MakeValue() const {
  if (!Made) {
    if (Text) {
      Made = new Variant(*Text);  // what the text variable's GetValue gives
    } else {
      // What the array constructor's GetValue gives.
      Made = new Variant(VarArrayCreate({0, static_cast<int32_t>(Count) - 1}, varVariant));
      size_t n = 0;
      Variant* items = VarArrayVariantItems(*Made, n);
      for (size_t i = 0; i < n; ++i) items[i] = *Items[i];
    }
  }
  return *Made;
}

inline Variant TfsDirectPlan::TStep::Value() const {
  // What the expression's GetValue gives: its designator node's designator read.
  if (Reads) return Reads->GetValue();
  return Expr->GetValue();
}

namespace {

using TPlan = TfsDirectPlan;

constexpr Integer kMaxArgs = 8;
constexpr size_t kMaxItems = 16;

// How an expression is read: a constant, a plain variable (its value in
// place), a text variable, an array constructor, or anything computed.
enum TKind : uint8_t { kConst, kVar, kText, kList, kOther };

TKind KindOf(TfsExpressionNode* Root) {
  const TClassRef cls = Root->ClassType();
  if (cls == TfsOperandNode::StaticClass())
    // A constant; one holding a reference is followed as the general way does.
    return (VarType(Root->Value) & varByRef) ? kOther : kConst;
  if (cls == TfsDesignatorNode::StaticClass()) {
    auto* node = static_cast<TfsDesignatorNode*>(Root);
    if (node->PeekValue()) return kVar;
    if (node->Var() && node->Var()->ClassType() == TfsStringVariable::StaticClass()) return kText;
    return kOther;
  }
  if (cls == TfsSetNode::StaticClass()) return kList;
  return kOther;
}

// The designator Root only reads: a designator node's, unless the node
// reads a variable or calls a script routine (its own steps then).
TfsDesignator* DesignatorRead(TfsExpressionNode* Root) {
  if (Root->ClassType() != TfsDesignatorNode::StaticClass()) return nullptr;
  auto* node = static_cast<TfsDesignatorNode*>(Root);
  if (node->Var() || !node->Designator() || node->Designator()->Kind() == dkRoutine) return nullptr;
  return node->Designator();
}

const Variant& Zero() {
  static const Variant zero(int32_t{0});  // a range marker's element
  return zero;
}

// The plan of Link's arguments for Method: a variable is read in place only
// when nothing of the call is computed (nothing can change it before the
// handler reads it).
void MakePlan(TPlan& Plan, TfsMethodHelper* Method, TfsDesignatorItem* Link) {
  Plan.Method = Method;
  Plan.Usable = false;
  Plan.One = false;
  Plan.OneComputed = false;
  Plan.Computes = false;
  Plan.Lookup = false;
  Plan.LookupInstance = nullptr;
  Plan.Steps.clear();
  const Integer total = Method->Count();
  const Integer params = std::min(total, Link->Count());
  if (total > kMaxArgs) return;
  for (Integer p = params; p < total; ++p)
    if (!Method->ParamAt(p)->IsOptional) return;
  bool computes = false;
  size_t items = 0;
  for (Integer p = 0; p < params; ++p) {
    TfsExpressionNode* root = Link->Arg(p)->Root();
    const TKind kind = KindOf(root);
    if (kind == kOther) computes = true;
    if (kind != kList) continue;
    const auto& entries = static_cast<TfsSetNode*>(root)->SetExpression()->Entries();
    items += entries.size();
    if (items > kMaxItems) return;
    for (TfsExpression* e : entries)
      if (e && KindOf(e->Root()) != kConst && KindOf(e->Root()) != kVar) computes = true;
  }
  for (Integer p = 0; p < params; ++p) {
    TfsExpression* arg = Link->Arg(p);
    TfsExpressionNode* root = arg->Root();
    TPlan::TStep step{TPlan::wComputed, nullptr, nullptr, arg, 0, DesignatorRead(root)};
    switch (KindOf(root)) {
      case kConst:
        step.Way = TPlan::wKept;
        step.Kept = root->PeekValue();
        break;
      case kVar:
        if (!computes) {
          step.Way = TPlan::wKept;
          step.Kept = root->PeekValue();
        }
        break;
      case kText:
        if (!computes) {
          step.Way = TPlan::wText;
          step.Text = &static_cast<TfsStringVariable*>(static_cast<TfsDesignatorNode*>(root)->Var())->Str;
        }
        break;
      case kList: {
        const auto& entries = static_cast<TfsSetNode*>(root)->SetExpression()->Entries();
        step.Way = TPlan::wList;
        step.Items = entries.size();
        Plan.Steps.push_back(step);
        for (TfsExpression* e : entries) {
          TPlan::TStep item{TPlan::wElement, nullptr, nullptr, e, 0, nullptr};
          const TKind kind = e ? KindOf(e->Root()) : kConst;
          if (!e) {
            item.Way = TPlan::wKept;
            item.Kept = &Zero();
          } else if (kind == kConst || (kind == kVar && !computes)) {
            // A variable holding a reference is followed each call (as the general way stores it).
            item.Way = kind == kConst ? TPlan::wKept : TPlan::wElement;
            item.Kept = e->Root()->PeekValue();
          }
          Plan.Steps.push_back(item);
        }
        continue;
      }
      case kOther:
        break;
    }
    Plan.Steps.push_back(step);
  }
  Plan.Computes = computes;
  Plan.OneComputed = total == 1 && Plan.Steps.size() == 1 && Plan.Steps[0].Way == TPlan::wComputed;
  Plan.One = total == 1 && Plan.Steps.size() == 1 &&
             (Plan.Steps[0].Way == TPlan::wKept || Plan.Steps[0].Way == TPlan::wText);
  Plan.Lookup = Method->LookupStamp && Plan.One && params == 1 && KindOf(Link->Arg(0)->Root()) == kConst;
  Plan.LookupInstance = nullptr;
  Plan.LookupValue = Variant();
  Plan.Usable = true;
}

// Values computed for one call, on the stack.
class TRoom {
 public:
  TRoom() = default;
  ~TRoom() {
    for (size_t i = 0; i < FCount; ++i) At(i).~Variant();
  }
  TRoom(const TRoom&) = delete;
  TRoom& operator=(const TRoom&) = delete;
  const Variant* Push(Variant&& Value) {
    Variant* at = new (&At(FCount)) Variant(std::move(Value));
    ++FCount;
    return at;
  }

 private:
  Variant& At(size_t i) { return *std::launder(reinterpret_cast<Variant*>(FBuffer + i * sizeof(Variant))); }
  alignas(Variant) unsigned char FBuffer[(kMaxArgs + kMaxItems) * sizeof(Variant)];
  size_t FCount = 0;
};

// A direct call's use of the routine or method: its script and direct
// arguments for the call's time (a routine's parent item and value cleared
// too; a method's are not read); as they were afterwards (the values made
// freed), also when the handler raises.
template <bool ClearsParent>
class TDirectUse {
 public:
  TDirectUse(TfsMethodHelper* Method, TfsScript* Script, const TfsDirectArg* Args, Integer Count)
      : FMethod(Method), FScript(Method->Script), FOuter(Method->DirectArgs), FArgs(Args), FCount(Count) {
    if constexpr (ClearsParent) {
      Method->ParentRef = nullptr;
      if (!VarIsNull(Method->ParentValue)) Method->ParentValue = Null();
    }
    Method->Script = Script;
    Method->DirectArgs = Args;
  }
  ~TDirectUse() {
    FMethod->DirectArgs = FOuter;
    if constexpr (ClearsParent) {
      FMethod->ParentRef = nullptr;
      if (!VarIsNull(FMethod->ParentValue)) FMethod->ParentValue = Null();
    }
    FMethod->Script = FScript;
    for (Integer p = 0; p < FCount; ++p) delete FArgs[p].Made;
  }
  TDirectUse(const TDirectUse&) = delete;
  TDirectUse& operator=(const TDirectUse&) = delete;

 private:
  TfsMethodHelper* FMethod;
  TfsScript* FScript;
  const TfsDirectArg* FOuter;
  const TfsDirectArg* FArgs;
  Integer FCount;
};
using TRoutineUse = TDirectUse<true>;
using TMethodUse = TDirectUse<false>;

}  // namespace

bool MakeDirectPlan(TfsMethodHelper* Method, TfsDesignatorItem* Link, std::unique_ptr<TfsDirectPlan>& Plan) {
  if (!Plan) Plan = std::make_unique<TPlan>();
  MakePlan(*Plan, Method, Link);
  return Plan->Usable;
}

namespace {

// The one argument of Plan (Plan.One or OneComputed), then Call with it in Method's use (TUse).
template <class TUse, class TCall>
[[gnu::always_inline]] inline Variant CallWithOne(TfsMethodHelper* Method, const TfsDirectPlan& Plan,
                                                  TfsScript* Script, bool NeedResult, const TCall& Call) {
  const TPlan::TStep& only = Plan.Steps[0];
  if (Plan.OneComputed) {
    // Computed into a value of its own, not the room (Length(t + u), IntToStr(i + 1)).
    const Variant value = only.Value();
    const TfsDirectArg arg{&value, nullptr, nullptr, 0, nullptr};
    TUse use(Method, Script, &arg, 0);  // a value of its own: nothing is made from it
    Method->NeedResult = NeedResult;
    return Call();
  }
  // Read in place (Length(s), IntToStr(i)): nothing to compute.
  const TfsDirectArg arg{only.Kept, only.Text, nullptr, 0, nullptr};
  TUse use(Method, Script, &arg, 1);
  Method->NeedResult = NeedResult;
  return Call();
}

// The arguments by Plan's steps, then Call with them in Method's use (TUse).
template <class TUse, class TCall>
[[gnu::always_inline]] inline Variant CallBySteps(TfsMethodHelper* Method, const TfsDirectPlan& Plan,
                                                  TfsScript* Script, bool NeedResult, const TCall& Call) {
  const Integer total = Method->Count();
  const TPlan::TStep* step = Plan.Steps.data();
  const TPlan::TStep* const end = step + Plan.Steps.size();
  TfsDirectArg args[kMaxArgs];
  const Variant* itemValues[kMaxItems];
  size_t usedItems = 0;
  TRoom room;
  Integer p = 0;
  // Each element of an array constructor's as the constructor stores it.
  auto element = [&room](const TPlan::TStep& Item) -> const Variant* {
    if (Item.Way == TPlan::wKept) return Item.Kept;
    if (Item.Kept && !(VarType(*Item.Kept) & varByRef)) return Item.Kept;
    Variant v = Item.Expr->GetValue();
    return room.Push((VarType(v) & varByRef) ? VarDeref(v) : std::move(v));
  };
  for (; step != end; ++step, ++p) {
    TfsDirectArg& a = args[p];
    a = TfsDirectArg{nullptr, nullptr, nullptr, 0, nullptr};
    switch (step->Way) {
      case TPlan::wKept:
        a.Value = step->Kept;
        break;
      case TPlan::wText:
        a.Text = step->Text;
        break;
      case TPlan::wList: {
        a.Items = itemValues + usedItems;
        a.Count = step->Items;
        for (size_t i = 0; i < a.Count; ++i) itemValues[usedItems++] = element(*++step);
        break;
      }
      default:
        a.Value = room.Push(step->Value());
        break;
    }
  }
  for (; p < total; ++p) args[p] = TfsDirectArg{&Method->ParamAt(p)->DefValue, nullptr, nullptr, 0, nullptr};
  TUse use(Method, Script, args, total);
  Method->NeedResult = NeedResult;
  return Call();
}

// A class method's OnCall on the object Parent holds, as the general way finds it.
struct TMethodCall {
  TfsMethodHelper* Method;
  const Variant& Parent;
  TObjectMemo* Memo;
  Variant operator()() const {
    // The instance once the arguments are known.
    TClassRef cls;
    TObject* instance = Method->InstanceFor(Parent, cls, Memo);
    return Method->OnCall(instance, cls, Method->UpperName, Method);
  }
};

// A method's call by steps, out of line: its room on the stack would weigh on the short calls.
[[gnu::noinline]] Variant CallMethodBySteps(TfsMethodHelper* Method, const TfsDirectPlan& Plan, TfsScript* Script,
                                            bool NeedResult, const TMethodCall& Call) {
  return CallBySteps<TMethodUse>(Method, Plan, Script, NeedResult, Call);
}

// A routine's handler called directly.
struct TRoutineCall {
  TfsMethodHelper* Method;
  Variant operator()() const { return Method->Direct(Method); }
};

// A routine's call by steps, out of line as the method's.
[[gnu::noinline]] Variant CallRoutineBySteps(TfsMethodHelper* Method, const TfsDirectPlan& Plan, TfsScript* Script,
                                             bool NeedResult) {
  return CallBySteps<TRoutineUse>(Method, Plan, Script, NeedResult, TRoutineCall{Method});
}

}  // namespace

Variant CallDirect(TfsMethodHelper* Method, const TfsDirectPlan& Plan, TfsScript* Script, bool NeedResult) {
  if (Plan.One || Plan.OneComputed)
    return CallWithOne<TRoutineUse>(Method, Plan, Script, NeedResult, TRoutineCall{Method});
  return CallRoutineBySteps(Method, Plan, Script, NeedResult);
}

Variant CallLookupAgain(TfsMethodHelper* Method, const TfsDirectPlan& Plan, TObject* Instance, TClassRef Cls,
                        TfsScript* Script) {
  Plan.LookupInstance = nullptr;
  const TPlan::TStep& only = Plan.Steps[0];
  const TfsDirectArg arg{only.Kept, only.Text, nullptr, 0, nullptr};
  Variant value;
  {
    TMethodUse use(Method, Script, &arg, 1);
    value = Method->OnCall(Instance, Cls, Method->UpperName, Method);
  }
  if (Instance) {
    Plan.LookupValue = value;
    Plan.LookupStampValue = Method->LookupStamp(Instance);
    Plan.LookupInstance = Instance;
  }
  return value;
}

namespace {

// A lookup method's call (Plan.Lookup): the value kept when the instance and
// its stamp are those of the last call, else the call, its value kept.
[[gnu::noinline]] Variant CallLookup(TfsMethodHelper* Method, const TfsDirectPlan& Plan, const Variant& Parent,
                                     TfsScript* Script, bool NeedResult, TObjectMemo* Memo) {
  TObject* instance;
  TClassRef cls;
  if (const Variant* kept = KeptLookupValue(Method, Plan, Parent, NeedResult, Memo, instance, cls)) return *kept;
  return CallLookupAgain(Method, Plan, instance, cls, Script);
}

}  // namespace

Variant CallMethodDirect(TfsMethodHelper* Method, const TfsDirectPlan& Plan, const Variant& Parent, TfsScript* Script,
                         bool NeedResult, TObjectMemo* Memo) {
  if (Plan.Lookup) return CallLookup(Method, Plan, Parent, Script, NeedResult, Memo);
  const TMethodCall call{Method, Parent, Memo};
  if (Plan.One || Plan.OneComputed) return CallWithOne<TMethodUse>(Method, Plan, Script, NeedResult, call);
  if (Method->Count() == 0) {
    TMethodUse use(Method, Script, nullptr, 0);
    Method->NeedResult = NeedResult;
    return call();
  }
  return CallMethodBySteps(Method, Plan, Script, NeedResult, call);
}
