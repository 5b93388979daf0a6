#pragma once
// Designators: every name a statement or expression uses at run time is a
// chain of links (a variable, a property of the object it holds, a method
// with arguments, an element of the array that returned, ...). Walking the
// chain passes each link's arguments to the parameters of the item it names,
// gives member items the value they belong to, writes var arguments back
// and, for an assignment, sets the last link. The common shapes take the
// same steps without the walk (their kind, found at Finish): a variable
// alone, a character of a text, an array item, a script routine called
// alone, a method of the object a variable holds, a host routine called
// alone (Format(...), Length(s)). Also the set constructor
// of "IN" and of case branches.
//
// Ownership: a designator owns its links; a link owns its argument
// expressions; the items the links name belong to their scripts.
//
// Rules chosen here (tested in tests/script_interpreter_expressions_test.cpp;
// recursion in tests/script_interpreter_statements_test.cpp and, with lazy
// designators, in tests/script_compile_test.cpp; array elements through
// every item kind and grammar in tests/script_array_elements_test.cpp):
//   | case                                         | behaviour                                    |
//   | a routine called while it runs (recursion)   | its local scope's values are saved and       |
//   |                                              | restored, also when the inner call raises;   |
//   |                                              | var arguments take their values after that   |
//   |                                              | (an argument may be the caller's local)      |
//   | an argument of a recursive call that changes | the change stays: the locals are saved after |
//   | the caller's local (through a nested routine)| the arguments are evaluated                  |
//   | character index outside 1..length            | Exception "String index out of bounds (%d)"  |
//   | a member after its use (also after an error) | parent item and value cleared, its own       |
//   |                                              | owning script back                           |
//   | the members of an assignment's chain         | stay in use until the value is set (then     |
//   |                                              | cleared, last first): a character or element |
//   |                                              | written through a chain reaches the member   |
//   |                                              | before it (a[2][1], c.Name[1], sl[0][2])     |
//   | an element of the array a parameter holds    | read and written in the parameter's value    |
//   | (by value or var)                            | (a var argument takes it back after the call)|
//   | an element of the array an object's property | written into the value read from it, which   |
//   | gives (o.Data[1] := x)                       | goes back through the property's writer (a   |
//   |                                              | Variant property: script_late_calls.h)       |
//   | array of other than 1 to 3 dimensions        | reads Null, ignores writes                   |
//   | a designator kept as XML (built lazily)      | built by the builder installed with          |
//   |                                              | SetLazyDesignatorBuilder at its first use;   |
//   |                                              | none installed: Exception "Lazy designator   |
//   |                                              | cannot be built without the intermediate-    |
//   |                                              | form builder"                                |
//   | a lazy designator whose value is still Null  | Exception "Member of a Null value cannot be  |
//   |                                              | reached"; tried again at the next use        |
#include <memory>
#include <string>
#include <vector>

#include "platform/object_memo.h"
#include "script_engine/script_direct_calls.h"
#include "script_engine/script_interpreter_expressions.h"
#include "script_engine/script_items.h"

class TfsXMLItem;

// The builder stage builds kept designators; it installs itself at the
// engine's start-up (calls go from the builder to the interpreter only).
class TfsDesignator;
using TfsLazyDesignatorBuilder = TfsDesignator* (*)(TfsScript* Script, TfsXMLItem* Element);
void SetLazyDesignatorBuilder(TfsLazyDesignatorBuilder Builder);

// A character index outside the text: Exception "String index out of bounds (%d)".
[[noreturn]] void StringIndexError(int64_t Index);

// One link: the item it names and one argument expression per parameter.
class TfsDesignatorItem : public TfsItemList {
  ZARVO_CLASS(TfsDesignatorItem, TfsItemList)
  explicit TfsDesignatorItem(TfsCustomVariable* ARef) : Ref(ARef) {}
  void AddArg(TfsExpression* Arg) { Add(Arg); }  // takes ownership
  TfsExpression* Arg(Integer Index) const { return static_cast<TfsExpression*>(ItemAt(Index)); }
  TfsCustomVariable* Ref;
  // What Ref is, found once at the first walk (the walk runs per use).
  bool Resolved = false;
  TfsDesignator* NestedRef = nullptr;
  TfsProcVariable* ProcRef = nullptr;
  TfsCustomHelper* HelperRef = nullptr;
  // A host property read without arguments: its value from the value before it.
  TfsPropertyHelper* PropertyRef = nullptr;
  // A class method called on the value before it without its parameters (DirectMethod).
  TfsMethodHelper* DirectMethodRef = nullptr;
  bool VarArgs = false;  // a var parameter takes one of the arguments
  bool PlainVariable = false;  // a plain variable named without arguments: its Value
  std::unique_ptr<TfsDirectPlan> DirectPlan;  // a library routine's direct call (script_direct_calls.h)
  TObjectMemo Memo;  // the object of the value before a member, as last looked up
};

enum TfsDesignatorKind : uint8_t { dkOther = 0, dkVariable = 1, dkStringChar = 2, dkArrayItem = 3, dkRoutine = 4,
                                     dkMethod = 5, dkFunction = 6, dkProperty = 7 };

class TfsDesignator : public TfsCustomVariable {
  ZARVO_CLASS(TfsDesignator, TfsCustomVariable)
  explicit TfsDesignator(TfsScript* AScript);
  ~TfsDesignator() override;

  void AddLink(TfsDesignatorItem* Link) { Add(Link); }  // takes ownership
  TfsDesignatorItem* Links(Integer Index) const { return static_cast<TfsDesignatorItem*>(ItemAt(Index)); }
  // Types, read-only flag and kind from the links; after the last link.
  void Finish();
  void TakeOver(TfsDesignator* Other);
  void BuildLazy();
  // Keeps Item (owned) to build the designator from at its first use.
  void SetLazyXML(TfsXMLItem* Item);

  Variant GetValue() override;
  void SetValue(const Variant& AValue) override;
  TfsDesignatorKind Kind() const { return FKind; }
  // dkStringChar: the character (the index checked as GetValue does).
  char CharValue();
  // dkRoutine: the walk's steps for one link naming a script routine.
  Variant CallRoutine();
  // dkRoutine passing its one argument as the value of the routine's one
  // parameter: the argument's root node, the routine in Routine; else nil.
  TfsExpressionNode* OneValueArgument(TfsProcVariable*& Routine);
  // dkArrayItem read by the array's own helper with kept indexes: the
  // variable's value (the array) and the first index, which GetValue reads
  // the element by; false for any other designator.
  bool KeptArrayItem(const Variant*& Array, const Variant*& Index);

 protected:
  Variant Walk(const Variant& AValue, bool Assign);
  // A walk read (dkOther) whose links, once resolved, are a plain variable,
  // then host properties without arguments and directly called methods:
  // the walk's steps for them alone.
  Variant HostChainValue();
  void KnowHostChain();
  // dkMethod: the walk's steps for a variable and a method of its object.
  Variant CallMethod();
  // dkFunction: the walk's steps for one link naming a host routine.
  Variant CallHostRoutine();
  void KnowIndexes();
  void PrepareArrayItem();  // the array item's parent and indexes
  TfsDesignatorKind FKind = dkOther;
  TfsExpression* FIndex = nullptr;             // dkStringChar: the index (not owned)
  TfsCustomVariable* FArrayItem = nullptr;     // dkArrayItem: the variable's "__ArrayHelper"
  TfsDesignatorItem* FIndexLink = nullptr;     // dkArrayItem: the link holding the indexes;
                                               // dkRoutine: the call's link; dkProperty: the property's
  TfsProcVariable* FRoutine = nullptr;         // dkRoutine: the routine called
  // dkRoutine: how the call passes its arguments, found at the first call.
  enum TRoutineCall : uint8_t { rcUnknown, rcPlain, rcVarParams, rcOneValue };
  TRoutineCall FRoutineCall = rcUnknown;
  TfsExpressionNode* FRoutineArg = nullptr;    // rcOneValue: the argument's root node (not owned)
  void KnowRoutineCall();
  // dkRoutine, out of CallRoutine's frame: rcOneValue with an argument not
  // a kept integer; the other calls (the arguments passed by PassArguments).
  [[gnu::noinline]] Variant CallWithValue();
  [[gnu::noinline]] Variant CallPassing();
  TfsMethodHelper* FMethod = nullptr;          // dkMethod, dkFunction: the method called (FIndexLink its link)
  // dkMethod: whether a var parameter of FMethod takes an argument (found at the first call).
  enum TMethodVarArgs : uint8_t { mvUnknown, mvNone, mvSome };
  TMethodVarArgs FMethodVarArgs = mvUnknown;
  TfsPropertyHelper* FProperty = nullptr;      // dkProperty: the property read (RefItem the variable)
  // dkArrayItem: the index arguments' kept values (constants, plain
  // variables; nil: computed), found at the first use; all three kept and
  // the array's own helper: the item is reached without the helper.
  bool FIndexKeptKnown = false;
  bool FIndexDirect = false;
  Integer FIndexCount = 0;
  const Variant* FIndexKept[3] = {nullptr, nullptr, nullptr};
  TfsXMLItem* FLazyXML = nullptr;
  enum THostChain : uint8_t { hcUnknown, hcYes, hcNo };
  THostChain FHostChain = hcUnknown;  // found after the first read by the walk
};

// The subclasses the builder makes by kind; they behave by their kind.
class TfsVariableDesignator : public TfsDesignator {
  ZARVO_CLASS(TfsVariableDesignator, TfsDesignator)
  using TfsDesignator::TfsDesignator;
};
class TfsStringDesignator : public TfsDesignator {
  ZARVO_CLASS(TfsStringDesignator, TfsDesignator)
  using TfsDesignator::TfsDesignator;
};
class TfsArrayDesignator : public TfsDesignator {
  ZARVO_CLASS(TfsArrayDesignator, TfsDesignator)
  using TfsDesignator::TfsDesignator;
};

// A set constructor: elements in order; a nil entry between two makes them
// the bounds of an inclusive range.
class TfsSetExpression : public TfsCustomVariable {
  ZARVO_CLASS(TfsSetExpression, TfsCustomVariable)
  TfsSetExpression() : TfsCustomVariable("", fvtVariant, "") {}
  ~TfsSetExpression() override;
  void AddElement(TfsExpression* Element);  // takes ownership
  void AddRangeMarker() { FEntries.push_back(nullptr); }
  Variant GetValue() override;  // a Variant array, 0 for a range marker
  bool Contains(const Variant& AValue);
  // The elements in order; nil for a range marker.
  const std::vector<TfsExpression*>& Entries() const { return FEntries; }

 private:
  std::vector<TfsExpression*> FEntries;
};

// Here, where designators are known: inlined into the nodes and statements
// that take this short path.
inline Variant TfsOperatorNode::ComputedArithmetic() {
  // What ValueByOperands does for these operators and operands, in fewer steps.
  const Variant l = FLeftRoutine ? FLeftRoutine->CallRoutine() : Left->GetValue();
  const Variant r = FRightRoutine ? FRightRoutine->CallRoutine() : Right->GetValue();
  int64_t out;
  if (PlainIntOp(Code(), l, r, out)) return IntegerValue(out);
  return Arithmetic(Code(), l, r);
}
[[gnu::always_inline]] inline void TfsOperatorNode::AssignComputed(Variant& Target) {
  // Target := ComputedArithmetic(), an integer made in place.
  const Variant l = FLeftRoutine ? FLeftRoutine->CallRoutine() : Left->GetValue();
  const Variant r = FRightRoutine ? FRightRoutine->CallRoutine() : Right->GetValue();
  int64_t out;
  if (PlainIntOp(Code(), l, r, out))
    SetIntegerValue(Target, out);
  else
    Target = Arithmetic(Code(), l, r);
}
