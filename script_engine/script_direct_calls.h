#pragma once
// The direct call of a library routine (TfsMethodHelper::Direct) called by
// name: its arguments are evaluated left to right as for any call, but none
// is copied into a parameter: a constant is read where it is kept, a
// variable too when no argument of the call is computed (nothing can change
// it before the handler reads it), a text variable's text in place, and an
// array constructor's elements one by one, its array made only when the
// handler asks for the value itself. Everything else is computed into the
// call's room on the stack. The handler sees the same values the parameters
// would have held:
//   | argument                        | as the parameter held it              |
//   | an array constructor's element  | a reference followed, 0 for a marker  |
//   | a trailing omitted optional one | the parameter's declared default      |
// A call that cannot go this way (a required parameter omitted, more
// arguments or elements than the room takes) goes the general way.
// A lookup method (TfsMethodHelper::LookupStamp) called with one constant
// argument keeps what its last call at the link gave: called again on the
// same instance while the stamp stays, it gives that value without its
// handler (the instance is still found as for every call, with its errors);
// a call that raises keeps nothing.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/variant.h"
#include "script_engine/script_items.h"

class TfsDesignator;
class TfsDesignatorItem;
class TfsExpression;
class TfsScript;

// How a call link's arguments are read, found at its first direct call (the
// expressions and the items they read do not change once built).
struct TfsDirectPlan {
  enum TWay : uint8_t { wKept, wText, wList, wComputed, wElement };
  struct TStep {
    TWay Way;
    const Variant* Kept;      // wKept: the value
    const std::string* Text;  // wText
    TfsExpression* Expr;      // wComputed, wElement (an element computed, a reference followed)
    size_t Items;             // wList: the steps of its elements that follow (wKept or wElement)
    // wComputed: the designator an argument only reads (Length(DS.FieldByName('S').AsString)),
    // read without the expression's steps to it; nil for the others.
    TfsDesignator* Reads = nullptr;
    Variant Value() const;  // wComputed: the argument's value (used by script_direct_calls.cpp only)
  };
  TfsMethodHelper* Method = nullptr;
  bool Usable = false;  // false: the general way
  bool One = false;     // one parameter, its argument kept or a text variable's text
  bool OneComputed = false;  // one parameter, its argument computed
  bool Computes = false;  // an argument (or an element) is computed: it may change a variable
  bool Lookup = false;    // a lookup method with one constant argument: its last value is kept
  std::vector<TStep> Steps;
  // Lookup: the instance, its stamp and the value of the last call (none: nil).
  mutable TObject* LookupInstance = nullptr;
  mutable uint64_t LookupStampValue = 0;
  mutable Variant LookupValue;
};

// Whether Method (Direct set) may be called directly with Link's arguments;
// Plan keeps the link's plan (made at the first call).
bool MakeDirectPlan(TfsMethodHelper* Method, TfsDesignatorItem* Link, std::unique_ptr<TfsDirectPlan>& Plan);
inline bool CanCallDirect(TfsMethodHelper* Method, TfsDesignatorItem* Link, std::unique_ptr<TfsDirectPlan>& Plan) {
  if (Plan && Plan->Method == Method) return Plan->Usable;
  return MakeDirectPlan(Method, Link, Plan);
}
// The direct call by Plan (CanCallDirect true).
Variant CallDirect(TfsMethodHelper* Method, const TfsDirectPlan& Plan, TfsScript* Script, bool NeedResult);
// A class method's call (DirectMethod set, CanCallDirect true) on the object
// Parent holds, the value before the member (read after the arguments, as
// the general way reads it): its OnCall with the arguments by Plan; the
// object's handle looked up through Memo.
Variant CallMethodDirect(TfsMethodHelper* Method, const TfsDirectPlan& Plan, const Variant& Parent, TfsScript* Script,
                         bool NeedResult, TObjectMemo* Memo);
// A lookup method's call (Plan.Lookup) in two steps, the first inline: its
// instance found for Parent as InstanceFor finds it (its errors raised),
// Method->NeedResult set; the value kept when the instance and its stamp are
// those of the last call (valid until the link is called again), else nil,
// and then CallLookupAgain makes the call with the instance found and keeps
// its value.
[[gnu::always_inline]] inline const Variant* KeptLookupValue(TfsMethodHelper* Method, const TfsDirectPlan& Plan,
                                                              const Variant& Parent, bool NeedResult,
                                                              TObjectMemo* Memo, TObject*& Instance, TClassRef& Cls) {
  Method->NeedResult = NeedResult;
  Instance = Method->InstanceFor(Parent, Cls, Memo);
  if (Instance && Instance == Plan.LookupInstance && Method->LookupStamp(Instance) == Plan.LookupStampValue)
    return &Plan.LookupValue;
  return nullptr;
}
[[gnu::noinline]] Variant CallLookupAgain(TfsMethodHelper* Method, const TfsDirectPlan& Plan, TObject* Instance,
                                          TClassRef Cls, TfsScript* Script);
