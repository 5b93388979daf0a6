#include "script_engine/script_interpreter_designators.h"

#include <pthread.h>
#include <sys/resource.h>

#include <new>
#include <utility>
#include <vector>

#include "platform/exceptions.h"
#include "script_engine/script_int_routine.h"
#include "script_engine/script_interpreter_statements.h"
#include "script_engine/script_object.h"
#include "script_engine/script_xml.h"

TfsDesignator::TfsDesignator(TfsScript* AScript) : TfsCustomVariable("", fvtVariant, "") { Script = AScript; }

TfsDesignator::~TfsDesignator() { delete FLazyXML; }

void TfsDesignator::SetLazyXML(TfsXMLItem* Item) {
  delete FLazyXML;
  FLazyXML = Item;
}

void TfsDesignator::Finish() {
  if (Count() == 0) return;
  TfsCustomVariable* last = Links(Count() - 1)->Ref;
  Typ = last->Typ;
  TypeName = last->TypeName;
  if (Typ == fvtConstructor) {
    Typ = fvtClass;
    if (Count() > 1) TypeName = Links(Count() - 2)->Ref->TypeName;
  }
  IsReadOnly = last->IsReadOnly;
  FKind = dkOther;
  FIndex = nullptr;
  FArrayItem = nullptr;
  FIndexLink = nullptr;
  FRoutine = nullptr;
  FRoutineCall = rcUnknown;
  FMethod = nullptr;
  FProperty = nullptr;
  FIndexKeptKnown = false;
  FHostChain = hcUnknown;
  TfsCustomVariable* first = Links(0)->Ref;
  // A variable or a routine's parameter named alone is read and written
  // directly; the walk would do the same through more steps.
  if (Count() == 1 && (dynamic_cast<TfsVariable*>(first) || dynamic_cast<TfsParamItem*>(first))) {
    FKind = dkVariable;
    RefItem = first;
  } else if (Count() == 2 && dynamic_cast<TfsStringVariable*>(first) && Links(1)->Count() > 0) {
    FKind = dkStringChar;
    RefItem = first;
    FIndex = Links(1)->Arg(0);
  } else if (Count() == 2 && dynamic_cast<TfsVariable*>(first) && first->Typ == fvtArray && first->RefItem) {
    FKind = dkArrayItem;
    RefItem = first;
    FArrayItem = first->RefItem;
    FIndexLink = Links(1);
  } else if (Count() == 1 && first->ClassType() == TfsProcVariable::StaticClass()) {
    // A script routine called alone: no member, no helper, no nested designator.
    FKind = dkRoutine;
    FRoutine = static_cast<TfsProcVariable*>(first);
    FIndexLink = Links(0);
  } else if (Count() == 2 && first->ClassType() == TfsVariable::StaticClass() && first->Count() == 0 &&
             Links(0)->Count() == 0 &&
             Links(1)->Ref->ClassType() == TfsMethodHelper::StaticClass()) {
    // A method of the object a plain variable holds: Obj.Method(...).
    FKind = dkMethod;
    RefItem = first;
    FMethod = static_cast<TfsMethodHelper*>(Links(1)->Ref);
    FIndexLink = Links(1);
  } else if (Count() == 2 && first->ClassType() == TfsVariable::StaticClass() && first->Count() == 0 &&
             Links(0)->Count() == 0 && Links(1)->Count() == 0 && Links(1)->Ref->Count() == 0 &&
             Links(1)->Ref->ClassType() == TfsPropertyHelper::StaticClass()) {
    // A property of the object a plain variable holds, read without arguments: Obj.Prop.
    FKind = dkProperty;
    RefItem = first;
    FProperty = static_cast<TfsPropertyHelper*>(Links(1)->Ref);
    FIndexLink = Links(1);
  } else if (Count() == 1 && first->ClassType() == TfsMethodHelper::StaticClass()) {
    // A host routine called alone: no value before it.
    FKind = dkFunction;
    FMethod = static_cast<TfsMethodHelper*>(first);
    FIndexLink = Links(0);
  }
}

void TfsDesignator::TakeOver(TfsDesignator* Other) {
  std::swap(FItems, Other->FItems);
  FKind = Other->FKind;
  FIndex = Other->FIndex;
  FArrayItem = Other->FArrayItem;
  FIndexLink = Other->FIndexLink;
  FRoutine = Other->FRoutine;
  FRoutineCall = rcUnknown;
  FMethod = Other->FMethod;
  FProperty = Other->FProperty;
  FIndexKeptKnown = false;
  FHostChain = hcUnknown;
  Typ = Other->Typ;
  TypeName = Other->TypeName;
  IsReadOnly = Other->IsReadOnly;
  RefItem = Other->RefItem;
}

namespace {
TfsLazyDesignatorBuilder g_lazyBuilder = nullptr;
}  // namespace

void SetLazyDesignatorBuilder(TfsLazyDesignatorBuilder Builder) { g_lazyBuilder = Builder; }

void TfsDesignator::BuildLazy() {
  if (!FLazyXML) return;
  std::unique_ptr<TfsXMLItem> xml(FLazyXML);
  FLazyXML = nullptr;
  if (!g_lazyBuilder) throw Exception("Lazy designator cannot be built without the intermediate-form builder");
  std::unique_ptr<TfsDesignator> built(g_lazyBuilder(Script, xml.get()));
  if (built->FLazyXML) {
    // Still Null: nothing to take over yet; tried again at the next use.
    FLazyXML = xml.release();
    throw Exception("Member of a Null value cannot be reached");
  }
  TakeOver(built.get());
}

// ---- routines -----------------------------------------------------------------------

namespace {

// Script calls nest C++ frames of a size that varies with the statements in
// between (and with the sanitizers): the limit is on the stack bytes used
// since the outermost script call, half of this thread's stack, so a runaway
// recursion ends in a runtime error instead of overflowing the native stack.
thread_local int t_callDepth = 0;
thread_local const char* t_stackBase = nullptr;
thread_local size_t t_stackBudget = 0;
thread_local uintptr_t t_stackLimit = 0;  // the lowest frame address allowed (t_stackBase less the budget)

size_t ThreadStackSize() {
  pthread_attr_t attr;
  size_t size = 0;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    pthread_attr_getstacksize(&attr, &size);
    pthread_attr_destroy(&attr);
  }
  rlimit limit{};
  // The main thread reports its current mapping; the limit says how far it may grow.
  if (getrlimit(RLIMIT_STACK, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && size > limit.rlim_cur)
    size = limit.rlim_cur;
  return size ? size : size_t{1} << 20;
}

struct TDepthGuard {
  TDepthGuard() {
    const char* frame = static_cast<const char*>(__builtin_frame_address(0));
    if (t_callDepth == 0) {
      t_stackBase = frame;
      if (!t_stackBudget) t_stackBudget = ThreadStackSize() / 2;
      const uintptr_t base = reinterpret_cast<uintptr_t>(frame);
      t_stackLimit = base > t_stackBudget ? base - t_stackBudget : 0;
    } else if (t_stackBase > frame && static_cast<size_t>(t_stackBase - frame) > t_stackBudget) {
      throw EStackOverflow("Stack overflow");
    }
    ++t_callDepth;
  }
  ~TDepthGuard() { --t_callDepth; }
  TDepthGuard(const TDepthGuard&) = delete;
  TDepthGuard& operator=(const TDepthGuard&) = delete;
};

// TDepthGuard's test for a call nested in a running one (t_callDepth stays
// above 0 while the outer call runs, so the depth need not change).
[[gnu::cold, gnu::noinline]] void NestedStackOverflow() { throw EStackOverflow("Stack overflow"); }
[[gnu::always_inline]] inline void CheckNestedDepth() {
  if (reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < t_stackLimit) NestedStackOverflow();
}

}  // namespace

// Inlined where routines are called: one native frame less per script call.
[[gnu::always_inline]] inline Variant TfsProcVariable::Run() {
  TDepthGuard depth;
  const bool wasExecuting = Executing;
  if (!wasExecuting && CurrentLayout) CurrentLayout->IntGaveUp = false;
  Executing = true;
  // The holder is found when the scope starts running; its recursive calls
  // keep it (the scope's statements report to it all the while anyway).
  const bool outermost = !FProg->FHolderKnown;
  if (outermost) {
    FProg->FHolder = FProg->FindRunLineHolder();
    FProg->FHolderKnown = true;
  }
  TfsScript* holder = FProg->FHolder;
  if (holder) holder->FCallStack.Push(this);
  auto restore = [&] {
    FProg->ExitFlag = false;
    if (holder) holder->FCallStack.Pop();
    if (outermost) {
      FProg->FHolderKnown = false;
      FProg->FHolder = nullptr;
    }
    Executing = wasExecuting;
  };
  FProg->ExitFlag = false;
  try {
    // Always a plain list; the statements of the scope report to its holder.
    if (holder)
      FProg->MainStatement()->RunBody<rmHeld>(holder);
    else
      FProg->MainStatement()->RunBody<rmNone>();
  } catch (...) {
    restore();
    throw;
  }
  restore();
  return RunResult();
}

// The outer call of the routine set its scope's holder and keeps it, and
// keeps the routine executing, until it ends: only the stack's depth is
// tested, and the holder's call stack and the exit flag change here.
[[gnu::always_inline]] inline Variant TfsProcVariable::RunAgain() {
  CheckNestedDepth();
  TfsScript* const prog = FProg;
  TfsScript* const holder = prog->FHolder;
  prog->ExitFlag = false;
  if (!holder) {
    // None of the body's statements reports (their holder is known, and none).
    try {
      prog->MainStatement()->RunBody<rmNone>();  // always a plain list
    } catch (...) {
      prog->ExitFlag = false;
      throw;
    }
    prog->ExitFlag = false;
    return RunResult();
  }
  holder->FCallStack.Push(this);
  try {
    prog->MainStatement()->RunBody<rmHeld>(holder);  // always a plain list
  } catch (...) {
    prog->ExitFlag = false;
    holder->FCallStack.Pop();
    throw;
  }
  prog->ExitFlag = false;
  holder->FCallStack.Pop();
  return RunResult();
}

[[gnu::always_inline]] inline Variant TfsProcVariable::RunResult() {
  TfsCustomVariable* const result = RefItem;
  // FResultItem is set for a function's Result item only: the same item
  // again, and there is one.
  if (result != FResultItem || !result) {
    if (!FIsFunc || !result) return Null();
    FResultItem = RefItem;
    FResultPlain = RefItem->ClassType() == TfsVariable::StaticClass();
  }
  if (IsAutoTypeName(TypeName)) {
    Typ = RefItem->Typ;
    TypeName = RefItem->TypeName;
  }
  // Made in the caller's place (no named value between).
  return FResultPlain ? Variant(RefItem->Value) : RefItem->GetValue();  // a plain variable's GetValue
}

Variant TfsProcVariable::GetValue() { return Run(); }

inline bool TfsProcVariable::RunsQuiet() const { return !FProg->FHolder; }

namespace {

inline const TfsIntRoutine* IntCodeOf(TfsProcVariable* Proc, TfsProcVariable::TLocalsLayout* Layout) {
  if (!Layout->IntKnown) {
    Layout->IntKnown = true;
    if (Proc->RefItem && Layout->Pair[1] == &Proc->RefItem->Value) Layout->Int = TfsIntRoutine::Make(Proc);
  }
  return Layout->Int.get();
}

}  // namespace

Variant TfsProcVariable::ResultValue() { return RunResult(); }

const TfsIntRoutine* TfsProcVariable::HeldCode(TLocalsLayout* Layout) {
  const TfsIntRoutine* code = IntCodeOf(this, Layout);
  if (!code || !code->Held() || !code->Ready(this) ||
      reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < t_stackLimit)
    return nullptr;
  return code;
}

bool TfsProcVariable::RunAsInts(TLocalsLayout* Layout, int64_t Param, int64_t Result, int64_t& Out) {
  const TfsIntRoutine* code = IntCodeOf(this, Layout);
  if (!code || !code->Ready(this)) return false;
  if (code->Run(Param, Result, t_stackLimit, Out)) return true;
  Layout->IntGaveUp = true;  // the call runs the usual way, and so do the others until the routine ends
  return false;
}

// ---- calls ------------------------------------------------------------------------

namespace {

constexpr size_t kFewLocals = 8;  // a recursive call keeps so many values on the stack

// The layout of Proc's local scope (TfsProcVariable::TLocalsLayout), made
// at the first recursive call after the scope's items changed.
[[gnu::noinline]] const TfsProcVariable::TLocalsLayout& MakeLocalsLayout(TfsProcVariable* Proc) {
  TfsScript* prog = Proc->Prog();
  auto layout = std::make_unique<TfsProcVariable::TLocalsLayout>();
  for (Integer i = 0; i < prog->ItemCount(); ++i) {
    TfsCustomVariable* item = prog->Items(i);
    if (dynamic_cast<TfsStringVariable*>(item) || dynamic_cast<TfsWideStringVariable*>(item))
      layout->Texts.push_back(item);
    else if (dynamic_cast<TfsVariable*>(item) || dynamic_cast<TfsParamItem*>(item))
      layout->Values.push_back(&item->Value);
  }
  layout->Few = layout->Values.size() <= kFewLocals && layout->Texts.empty();
  layout->FewCount = layout->Values.size();
  layout->FewValues = layout->Values.data();
  if (layout->Few && layout->FewCount == 2 && Proc->Count() == 1) {
    Variant* param = &Proc->ParamAt(0)->Value;
    Variant* const* values = layout->FewValues;
    if (values[0] == param || values[1] == param) {
      layout->Pair[0] = param;
      layout->Pair[1] = values[0] == param ? values[1] : values[0];
    }
  }
  Proc->LocalsLayouts.push_back(std::move(layout));
  Proc->CurrentLayout = Proc->LocalsLayouts.back().get();
  return *Proc->CurrentLayout;
}

inline const TfsProcVariable::TLocalsLayout& LocalsLayoutOf(TfsProcVariable* Proc) {
  if (const TfsProcVariable::TLocalsLayout* layout = Proc->CurrentLayout) return *layout;
  return MakeLocalsLayout(Proc);
}

// The values of a routine's local scope, put back when the recursive call
// ends (Restore, or the destructor when the inner call raises): the outer
// call keeps its own values. Saving copies (the inner call starts with the
// outer call's values, as its first statements may read them). A few
// values stay on the stack (Integer values as their numbers only); more,
// and texts, take the longer way.
class TLocalsFrame {
 public:
  explicit TLocalsFrame(TfsProcVariable* Proc) : FLayout(LocalsLayoutOf(Proc)) {
    if (!FLayout.Few) {
      SaveMore();
      return;
    }
    const size_t n = FLayout.FewCount;
    Variant* const* from = FLayout.FewValues;
    // Integer values only (the usual locals of a recursive routine): kept
    // as numbers, made again as Integer values.
    int64_t* numbers = reinterpret_cast<int64_t*>(FBuffer);
    if (TakeNumbers(n, from, numbers)) {
      FNumbers = true;
      return;
    }
    Variant* saved = reinterpret_cast<Variant*>(FBuffer);
    size_t i = 0;
    try {
      for (; i < n; ++i) new (&saved[i]) Variant(*from[i]);  // numbers copy as bits
    } catch (...) {
      Drop(saved, i);
      throw;
    }
    FSaved = saved;
  }
  [[gnu::always_inline]] ~TLocalsFrame() {
    if (FNumbers)
      PutNumbers();
    else if (FSaved)
      Restore();
  }
  void Restore() {
    if (FNumbers) {
      FNumbers = false;
      PutNumbers();
      return;
    }
    Variant* saved = FSaved;
    FSaved = nullptr;
    if (saved != reinterpret_cast<Variant*>(FBuffer)) return RestoreMore(saved);
    const size_t n = FLayout.FewCount;
    Variant* const* to = FLayout.FewValues;
    for (size_t i = 0; i < n; ++i) {
      *to[i] = saved[i];  // numbers copy as bits: fewer steps than a move
      saved[i].~Variant();
    }
  }
  TLocalsFrame(const TLocalsFrame&) = delete;
  TLocalsFrame& operator=(const TLocalsFrame&) = delete;

 private:
  // The numbers of N Integer values (false: one is not). The usual few
  // are taken without a loop (two: a parameter and the Result).
  [[gnu::always_inline]] static bool TakeNumbers(size_t N, Variant* const* From, int64_t* Numbers) {
    switch (N) {
      case 1:
        return IntegerOf(*From[0], Numbers[0]);
      case 2:
        return IntegerOf(*From[0], Numbers[0]) && IntegerOf(*From[1], Numbers[1]);
      case 3:
        return IntegerOf(*From[0], Numbers[0]) && IntegerOf(*From[1], Numbers[1]) &&
               IntegerOf(*From[2], Numbers[2]);
      default: {
        size_t i = 0;
        while (i < N && IntegerOf(*From[i], Numbers[i])) ++i;
        return i == N;
      }
    }
  }
  [[gnu::always_inline]] void PutNumbers() {
    const size_t n = FLayout.FewCount;
    Variant* const* to = FLayout.FewValues;
    const int64_t* numbers = reinterpret_cast<const int64_t*>(FBuffer);
    auto put = [&](size_t i) {
      to[i]->~Variant();
      new (to[i]) Variant(static_cast<int32_t>(numbers[i]));  // an Integer value's number
    };
    switch (n) {
      case 3:
        put(2);
        [[fallthrough]];
      case 2:
        put(1);
        [[fallthrough]];
      case 1:
        put(0);
        return;
      default:
        for (size_t i = 0; i < n; ++i) put(i);
    }
  }
  static void Drop(Variant* Saved, size_t Count) {
    for (size_t k = 0; k < Count; ++k) Saved[k].~Variant();
  }
  // More values than the stack room, or texts (through the item: kept as
  // native text), in room of their own.
  [[gnu::noinline]] void SaveMore() {
    const size_t values = FLayout.Values.size();
    const size_t n = values + FLayout.Texts.size();
    auto* saved = static_cast<Variant*>(::operator new(n * sizeof(Variant)));
    size_t i = 0;
    try {
      for (; i < values; ++i) new (&saved[i]) Variant(*FLayout.Values[i]);
      for (; i < n; ++i) new (&saved[i]) Variant(FLayout.Texts[i - values]->GetValue());
    } catch (...) {
      Drop(saved, i);
      ::operator delete(saved);
      throw;
    }
    FSaved = saved;
  }
  [[gnu::noinline]] void RestoreMore(Variant* Saved) {
    const size_t values = FLayout.Values.size();
    struct TRoom {  // freed also when a text's SetValue raises
      Variant* P;
      size_t N;
      ~TRoom() {
        Drop(P, N);
        ::operator delete(P);
      }
    } room{Saved, values + FLayout.Texts.size()};
    for (size_t i = 0; i < values; ++i) *FLayout.Values[i] = Saved[i];
    for (size_t i = 0; i < FLayout.Texts.size(); ++i) FLayout.Texts[i]->SetValue(Saved[values + i]);
  }
  const TfsProcVariable::TLocalsLayout& FLayout;
  Variant* FSaved = nullptr;
  bool FNumbers = false;  // FBuffer holds the values' numbers
  alignas(Variant) unsigned char FBuffer[kFewLocals * sizeof(Variant)];  // else FSaved is room of its own
};

// A frame made only when the call is recursive, in room of its own (an
// optional would clear that room at every call).
class TMaybeFrame {
 public:
  TMaybeFrame() = default;
  ~TMaybeFrame() {
    if (FMade) Frame()->~TLocalsFrame();
  }
  TMaybeFrame(const TMaybeFrame&) = delete;
  TMaybeFrame& operator=(const TMaybeFrame&) = delete;
  void Make(TfsProcVariable* Proc) {
    new (FRoom) TLocalsFrame(Proc);
    FMade = true;
  }
  explicit operator bool() const { return FMade; }
  TLocalsFrame* operator->() { return Frame(); }

 private:
  TLocalsFrame* Frame() { return std::launder(reinterpret_cast<TLocalsFrame*>(FRoom)); }
  alignas(TLocalsFrame) unsigned char FRoom[sizeof(TLocalsFrame)];
  bool FMade = false;
};

// Argument values of one call, evaluated before any parameter is set (so a
// recursive call sees the caller's values); a few stay on the stack.
class TArgValues {
 public:
  explicit TArgValues(Integer Count) {
    if (Count > kInline) {
      FMore = std::make_unique<Variant[]>(static_cast<size_t>(Count));
      FValues = FMore.get();
    } else {
      FValues = reinterpret_cast<Variant*>(FBuffer);
    }
  }
  ~TArgValues() {
    if (!FMore)
      for (Integer i = 0; i < FCount; ++i) FValues[i].~Variant();
  }
  TArgValues(const TArgValues&) = delete;
  TArgValues& operator=(const TArgValues&) = delete;
  void Push(Variant&& Value) {
    if (!FMore)
      new (&FValues[FCount]) Variant(std::move(Value));
    else
      FValues[FCount] = std::move(Value);
    ++FCount;
  }
  Variant& operator[](Integer Index) { return FValues[Index]; }

 private:
  static constexpr Integer kInline = 8;
  alignas(Variant) unsigned char FBuffer[kInline * sizeof(Variant)];
  std::unique_ptr<Variant[]> FMore;
  Variant* FValues;
  Integer FCount = 0;
};

// Sets each parameter from its argument, then the omitted trailing ones to
// their declared defaults, not a former call's values.
[[gnu::noinline]] void SetParamBySetValue(TfsParamItem* Param, const Variant& Value) {
  Param->Value = Variant();
  Param->SetValue(Value);
}

inline void SetParam(TfsParamItem* Param, Variant&& Value) {
  if (!Param->IsReadOnly && Param->Typ != fvtDecimal)
    Param->Value = std::move(Value);  // what SetValue does for these
  else
    SetParamBySetValue(Param, Value);
}

// The arguments are all evaluated first; then BeforeSet runs (for a
// recursive call it saves the routine's locals: after the arguments, so a
// change an argument makes to them is kept); then the parameters are set.
template <class TBeforeSet>
void PassArguments(TfsCustomVariable* Item, TfsDesignatorItem* Link, Integer Params, const TBeforeSet& BeforeSet) {
  if (Params == 1) {
    Variant value = Link->Arg(0)->Root()->GetValue();  // the expression's GetValue
    BeforeSet();
    SetParam(Item->ParamAt(0), std::move(value));
  } else if (Params > 1) {
    TArgValues args(Params);
    for (Integer p = 0; p < Params; ++p) args.Push(Link->Arg(p)->GetValue());
    BeforeSet();
    for (Integer p = 0; p < Params; ++p) SetParam(Item->ParamAt(p), std::move(args[p]));
  } else {
    BeforeSet();
  }
  for (Integer p = Params; p < Item->Count(); ++p) {
    TfsParamItem* param = Item->GetParamItem(p);
    if (param->IsOptional) param->Value = param->DefValue;
  }
}

struct TNoSave {
  void operator()() const {}
};

// Saves the locals of Proc, when set (a routine that runs already), in Frame.
struct TSaveLocals {
  TMaybeFrame* Frame;
  TfsProcVariable* Proc;
  void operator()() const {
    if (Proc) Frame->Make(Proc);
  }
};

// A var parameter among Item's first Params (the ones that take arguments).
bool TakesVarArgument(TfsCustomVariable* Item, Integer Params) {
  for (Integer p = 0; p < Params; ++p)
    if (Item->ParamAt(p)->IsVarParam) return true;
  return false;
}

// Var arguments take their parameters' final values, after the caller's
// locals are back (a recursive call's argument may be the caller's local).
void ReturnVarArguments(TfsCustomVariable* Item, TfsDesignatorItem* Link, Integer Params,
                        TMaybeFrame* Frame) {
  if (!Frame || !*Frame) {
    for (Integer p = 0; p < Params; ++p) {
      TfsParamItem* param = Item->ParamAt(p);
      if (param->IsVarParam) Link->Arg(p)->SetValue(param->GetValue());
    }
    return;
  }
  TArgValues finals(Params);
  for (Integer p = 0; p < Params; ++p) {
    TfsParamItem* param = Item->ParamAt(p);
    finals.Push(param->IsVarParam ? param->GetValue() : Variant());
  }
  (*Frame)->Restore();
  for (Integer p = 0; p < Params; ++p)
    if (Item->ParamAt(p)->IsVarParam) Link->Arg(p)->SetValue(finals[p]);
}

}  // namespace

namespace {

// A member's parent item, parent value and owning script for one use. The
// member's own script comes back afterwards, also when the use raises: a
// walk's script may be a routine scope that dies before the member does.
class THelperUse {
 public:
  THelperUse(TfsCustomHelper* Helper, TfsCustomVariable* Prev, const Variant& Current, TfsScript* Script)
      : FHelper(Helper), FScript(Helper ? Helper->Script : nullptr) {
    if (!FHelper) return;
    FHelper->ParentRef = Prev;
    FHelper->ParentValue = Current;
    FHelper->Script = Script;
  }
  ~THelperUse() { End(); }
  THelperUse(const THelperUse&) = delete;
  THelperUse& operator=(const THelperUse&) = delete;
  void End() {
    if (!FHelper) return;
    FHelper->ParentRef = nullptr;
    FHelper->ParentValue = Null();
    FHelper->Script = FScript;
    FHelper = nullptr;
  }

 private:
  TfsCustomHelper* FHelper;
  TfsScript* FScript;
};

}  // namespace

namespace {

// The members of an assignment's chain, in use until the value is set: a
// character or element written through the chain sets the member before it,
// which needs its own parent item and value still (a.Name[1] := 'X' sets
// Name of a's object). Ended last first, also when the walk raises.
class THelperUses {
 public:
  THelperUses() = default;
  ~THelperUses() {
    for (size_t i = FEntries.size(); i-- > 0;) {
      TfsCustomHelper* helper = FEntries[i].Helper;
      helper->ParentRef = nullptr;
      helper->ParentValue = Null();
      helper->Script = FEntries[i].Script;
    }
  }
  THelperUses(const THelperUses&) = delete;
  THelperUses& operator=(const THelperUses&) = delete;
  void Begin(TfsCustomHelper* Helper, TfsCustomVariable* Prev, const Variant& Current, TfsScript* Script) {
    FEntries.push_back({Helper, Helper->Script});
    Helper->ParentRef = Prev;
    Helper->ParentValue = Current;
    Helper->Script = Script;
  }

 private:
  struct TEntry {
    TfsCustomHelper* Helper;
    TfsScript* Script;
  };
  std::vector<TEntry> FEntries;
};

// One link of a walk: its arguments, the member's use of the value before
// it, and its value (or, last of an assignment, the value set). With Kept,
// the member stays in use until Kept ends.
void WalkLink(TfsDesignator* Designator, TfsDesignatorItem* Link, TfsCustomVariable*& Prev, Variant& Current,
              bool Last, bool Assign, const Variant& AValue, THelperUses* Kept) {
  TfsCustomVariable* item = Link->Ref;
  const Integer params = std::min(item->Count(), Link->Count());
  TfsProcVariable* proc = Link->ProcRef;
  if (!proc && !Link->VarArgs && !Kept) {
    // A member or host routine without var parameters: nothing to save, nothing to give back.
    PassArguments(item, Link, params, TNoSave{});
    THelperUse use(Link->HelperRef, Prev, Current, Designator->Script);
    Prev = item;
    item->NeedResult = Last ? Designator->NeedResult : true;
    Current = item->GetValue();
    return;
  }
  TMaybeFrame frame;
  PassArguments(item, Link, params, TSaveLocals{&frame, proc && proc->Executing ? proc : nullptr});
  THelperUse use(Kept ? nullptr : Link->HelperRef, Prev, Current, Designator->Script);
  if (Kept && Link->HelperRef) Kept->Begin(Link->HelperRef, Prev, Current, Designator->Script);
  Prev = item;
  if (Assign && Last) {
    item->SetValue(AValue);
  } else {
    item->NeedResult = Last ? Designator->NeedResult : true;
    Current = item->GetValue();
  }
  use.End();
  ReturnVarArguments(item, Link, params, &frame);
}

}  // namespace

Variant TfsDesignator::Walk(const Variant& AValue, bool Assign) {
  Variant current = Null();
  TfsCustomVariable* prev = nullptr;
  const Integer n = Count();
  THelperUses kept;
  for (Integer i = 0; i < n; ++i) {
    TfsDesignatorItem* link = Links(i);
    if (!link->Resolved) {
      link->NestedRef = dynamic_cast<TfsDesignator*>(link->Ref);
      link->ProcRef = dynamic_cast<TfsProcVariable*>(link->Ref);
      link->HelperRef = dynamic_cast<TfsCustomHelper*>(link->Ref);
      const Integer params = link->NestedRef ? 0 : std::min(link->Ref->Count(), link->Count());
      link->VarArgs = TakesVarArgument(link->Ref, params);
      const bool bare = !link->NestedRef && link->Count() == 0 && link->Ref->Count() == 0;
      link->PlainVariable = bare && link->Ref->ClassType() == TfsVariable::StaticClass();
      if (bare && link->Ref->ClassType() == TfsPropertyHelper::StaticClass())
        link->PropertyRef = static_cast<TfsPropertyHelper*>(link->Ref);
      if (!link->VarArgs && link->Ref->ClassType() == TfsMethodHelper::StaticClass() &&
          static_cast<TfsMethodHelper*>(link->Ref)->CallsDirectly())
        link->DirectMethodRef = static_cast<TfsMethodHelper*>(link->Ref);
      link->Resolved = true;
    }
    if (TfsDesignator* nested = link->NestedRef) {
      current = nested->GetValue();
      prev = nested;
      continue;
    }
    // What the link's walk does for these, without the member's use around it
    // (a property's value needs only the value before it).
    const bool last = i == n - 1;
    if (!Assign || !last) {
      if (link->PlainVariable) {
        prev = link->Ref;
        link->Ref->NeedResult = last ? NeedResult : true;
        current = link->Ref->Value;
        continue;
      }
      if (link->PropertyRef && !Assign) {
        prev = link->Ref;
        link->Ref->NeedResult = last ? NeedResult : true;
        current = link->PropertyRef->ValueOf(current, &link->Memo);
        continue;
      }
      if (TfsMethodHelper* method = link->DirectMethodRef;
          method && !Assign && CanCallDirect(method, link, link->DirectPlan)) {
        prev = link->Ref;
        current = CallMethodDirect(method, *link->DirectPlan, current, Script, last ? NeedResult : true, &link->Memo);
        continue;
      }
    }
    WalkLink(this, link, prev, current, last, Assign, AValue, Assign ? &kept : nullptr);
  }
  if (!Assign && FHostChain == hcUnknown) KnowHostChain();
  return current;
}

void TfsDesignator::KnowHostChain() {
  const Integer n = Count();
  bool chain = FKind == dkOther && !FLazyXML && n >= 2 && Links(0)->Resolved && Links(0)->PlainVariable;
  for (Integer i = 1; chain && i < n; ++i) {
    TfsDesignatorItem* link = Links(i);
    const TfsDirectPlan* plan = link->DirectPlan.get();
    chain = link->Resolved && !link->NestedRef &&
            (link->PropertyRef || (link->DirectMethodRef && plan && plan->Method == link->DirectMethodRef && plan->Usable));
  }
  FHostChain = chain ? hcYes : hcNo;
}

namespace {

// One member link of a host chain read on Current (HostChainValue).
inline Variant HostLinkValue(TfsDesignatorItem* Link, const Variant& Current, TfsScript* Script, bool Need) {
  if (TfsPropertyHelper* property = Link->PropertyRef) {
    property->NeedResult = Need;
    return property->ValueOf(Current, &Link->Memo);
  }
  return CallMethodDirect(Link->DirectMethodRef, *Link->DirectPlan, Current, Script, Need, &Link->Memo);
}

}  // namespace

Variant TfsDesignator::HostChainValue() {
  // What the walk does for these links (their plans stay as made).
  const Integer last = Count() - 1;
  TfsCustomVariable* first = static_cast<TfsDesignatorItem*>(FItems[0])->Ref;
  first->NeedResult = true;
  if (last == 2) {
    // Two members (DS.FieldByName('N').AsInteger): each value made where the
    // next reads it; the variable's read in place unless an argument computed
    // may change it (as CallMethod reads it).
    auto* member = static_cast<TfsDesignatorItem*>(FItems[1]);
    auto* next = static_cast<TfsDesignatorItem*>(FItems[2]);
    if (!member->PropertyRef && member->DirectPlan->Lookup) {
      // A lookup (FieldByName('N')): the value it keeps read in place by a
      // property, which reads it before its getter runs.
      TObject* instance;
      TClassRef cls;
      const TfsDirectPlan& plan = *member->DirectPlan;
      if (const Variant* kept = KeptLookupValue(member->DirectMethodRef, plan, first->Value, true, &member->Memo,
                                                instance, cls)) {
        if (next->PropertyRef) return HostLinkValue(next, *kept, Script, NeedResult);
        const Variant middle = *kept;
        return HostLinkValue(next, middle, Script, NeedResult);
      }
      const Variant middle = CallLookupAgain(member->DirectMethodRef, plan, instance, cls, Script);
      return HostLinkValue(next, middle, Script, NeedResult);
    }
    if (member->PropertyRef || !member->DirectPlan->Computes) {
      const Variant middle = HostLinkValue(member, first->Value, Script, true);
      return HostLinkValue(next, middle, Script, NeedResult);
    }
    const Variant value = first->Value;
    const Variant middle = HostLinkValue(member, value, Script, true);
    return HostLinkValue(next, middle, Script, NeedResult);
  }
  Variant current = first->Value;
  for (Integer i = 1; i <= last; ++i) {
    auto* link = static_cast<TfsDesignatorItem*>(FItems[static_cast<size_t>(i)]);
    const bool need = i == last ? NeedResult : true;
    if (TfsPropertyHelper* property = link->PropertyRef) {
      property->NeedResult = need;
      current = property->ValueOf(current, &link->Memo);
    } else {
      current = CallMethodDirect(link->DirectMethodRef, *link->DirectPlan, current, Script, need, &link->Memo);
    }
  }
  return current;
}

void TfsDesignator::KnowRoutineCall() {
  TfsProcVariable* proc = FRoutine;
  const Integer params = std::min(proc->Count(), FIndexLink->Count());
  FRoutineCall = TakesVarArgument(proc, params) ? rcVarParams : rcPlain;
  if (FRoutineCall == rcPlain && proc->Count() == 1 && params == 1) {
    TfsParamItem* param = proc->ParamAt(0);
    if (!param->IsReadOnly && param->Typ != fvtDecimal) {
      FRoutineCall = rcOneValue;
      FRoutineArg = FIndexLink->Arg(0)->Root();
    }
  }
}

namespace {

// A routine that runs already, called with its one parameter's value: the
// locals saved around the call (one named result, returned in place).
// The parameter's value: a Variant, or an integer made in place.
inline void SetOneParam(TfsProcVariable* Proc, Variant&& Value) { Proc->ParamAt(0)->Value = std::move(Value); }
inline void SetOneParam(TfsProcVariable* Proc, int64_t Value) { SetIntegerValue(Proc->ParamAt(0)->Value, Value); }

template <class TValue>
[[gnu::always_inline]] inline Variant CallAgainFramed(TfsProcVariable* Proc, TValue&& Value) {
  TLocalsFrame saved(Proc);  // put back when the result is made
  SetOneParam(Proc, std::forward<TValue>(Value));
  return Proc->RunAgain();
}
inline Variant CallAgain(TfsProcVariable* Proc, Variant&& Value) { return CallAgainFramed(Proc, std::move(Value)); }

[[gnu::noinline]] Variant CallAgainSaving(TfsProcVariable* Proc, int64_t Value) {
  return CallAgainFramed(Proc, Value);
}

// Two Integer values put back as numbers (TLocalsFrame's steps for a pair).
struct TPairBack {
  Variant* First;
  Variant* Second;
  int64_t FirstNumber;
  int64_t SecondNumber;
  [[gnu::always_inline]] ~TPairBack() {
    First->~Variant();
    new (First) Variant(static_cast<int32_t>(FirstNumber));
    Second->~Variant();
    new (Second) Variant(static_cast<int32_t>(SecondNumber));
  }
};

// CallAgain with an integer: a layout of two Integer values (the usual
// recursive function of one parameter) saves them without a frame; the
// parameter, an Integer value, is set without its value's release.
[[gnu::always_inline]] inline Variant CallAgain(TfsProcVariable* Proc, int64_t Value) {
  TfsProcVariable::TLocalsLayout* layout = Proc->CurrentLayout;
  int64_t first, second;
  if (!layout || !layout->Pair[0] || !IntegerOf(*layout->Pair[0], first) || !IntegerOf(*layout->Pair[1], second))
    return CallAgainSaving(Proc, Value);
  if (Proc->RunsQuiet()) {
    int64_t out;
    if (!layout->IntGaveUp && Proc->RunAsInts(layout, Value, second, out)) return IntegerValue(out);
  } else if (const TfsIntRoutine* code = Proc->HeldCode(layout)) {
    return code->RunHeld(Proc, Proc->Prog()->RunLineHolder(), Value, first, second, t_stackLimit);
  }
  Variant* const param = layout->Pair[0];
  TPairBack back{param, layout->Pair[1], first, second};  // put back when the result is made
  if (Value >= INT32_MIN && Value <= INT32_MAX)
    new (param) Variant(static_cast<int32_t>(Value));
  else
    new (param) Variant(Value);
  return Proc->RunAgain();
}

// The one-value call (rcOneValue) once the argument's value is known.
template <class TValue>
[[gnu::always_inline]] inline Variant CallWithOne(TfsProcVariable* Proc, bool NeedResult, TValue&& Value) {
  Proc->NeedResult = NeedResult;
  if (Proc->Executing) return CallAgain(Proc, std::forward<TValue>(Value));
  SetOneParam(Proc, std::forward<TValue>(Value));
  return Proc->TfsProcVariable::GetValue();
}

}  // namespace

Variant TfsDesignator::CallRoutine() {
  if (FRoutineCall == rcOneValue) {
    // One parameter, its argument given, set as SetParam sets it.
    int64_t arg;
    if (FRoutineArg->KeptIntsValue(arg)) return CallWithOne(FRoutine, NeedResult, arg);
    return CallWithValue();
  }
  return CallPassing();
}

TfsExpressionNode* TfsDesignator::OneValueArgument(TfsProcVariable*& Routine) {
  if (FKind != dkRoutine) return nullptr;
  if (FRoutineCall == rcUnknown) KnowRoutineCall();
  if (FRoutineCall != rcOneValue) return nullptr;
  Routine = FRoutine;
  return FRoutineArg;
}

Variant TfsDesignator::CallWithValue() { return CallWithOne(FRoutine, NeedResult, FRoutineArg->GetValue()); }

Variant TfsDesignator::CallPassing() {
  if (FRoutineCall == rcUnknown) {
    KnowRoutineCall();
    if (FRoutineCall == rcOneValue) return CallRoutine();
  }
  TfsProcVariable* proc = FRoutine;
  TfsDesignatorItem* link = FIndexLink;
  const Integer params = std::min(proc->Count(), link->Count());
  TMaybeFrame frame;
  PassArguments(proc, link, params, TSaveLocals{&frame, proc->Executing ? proc : nullptr});
  proc->NeedResult = NeedResult;
  Variant result = proc->TfsProcVariable::GetValue();
  if (FRoutineCall == rcVarParams)
    ReturnVarArguments(proc, link, params, &frame);
  else if (frame)
    frame->Restore();
  return result;
}

Variant TfsDesignator::CallMethod() {
  TfsCustomVariable* object = RefItem;
  object->NeedResult = true;
  TfsMethodHelper* method = FMethod;
  TfsDesignatorItem* link = FIndexLink;
  if (method->CallsDirectly() && CanCallDirect(method, link, link->DirectPlan)) {
    // The variable's value read in place, unless an argument computed may change it.
    if (!link->DirectPlan->Computes)
      return CallMethodDirect(method, *link->DirectPlan, object->Value, Script, NeedResult, &link->Memo);
    const Variant current = object->Value;
    return CallMethodDirect(method, *link->DirectPlan, current, Script, NeedResult, &link->Memo);
  }
  Variant current = object->Value;  // a plain variable's GetValue
  const Integer params = std::min(method->Count(), link->Count());
  PassArguments(method, link, params, TNoSave{});
  THelperUse use(method, object, current, Script);
  method->NeedResult = NeedResult;
  current = method->ValueFor(&link->Memo);
  use.End();
  if (params > 0 && FMethodVarArgs != mvNone) {
    if (FMethodVarArgs == mvUnknown) FMethodVarArgs = TakesVarArgument(method, params) ? mvSome : mvNone;
    if (FMethodVarArgs == mvSome) ReturnVarArguments(method, link, params, nullptr);
  }
  return current;
}

namespace {

// A host routine called by name with its parameters set (the general way).
[[gnu::noinline]] Variant CallHostByParameters(TfsMethodHelper* method, TfsDesignatorItem* link, TfsScript* Script,
                                               bool NeedResult) {
  const Integer params = std::min(method->Count(), link->Count());
  PassArguments(method, link, params, TNoSave{});
  THelperUse use(method, nullptr, Null(), Script);
  method->NeedResult = NeedResult;
  Variant result = method->TfsMethodHelper::GetValue();
  use.End();
  ReturnVarArguments(method, link, params, nullptr);
  return result;
}

}  // namespace

Variant TfsDesignator::CallHostRoutine() {
  TfsMethodHelper* method = FMethod;
  TfsDesignatorItem* link = FIndexLink;
  if (method->Direct && CanCallDirect(method, link, link->DirectPlan))
    return CallDirect(method, *link->DirectPlan, Script, NeedResult);
  return CallHostByParameters(method, link, Script, NeedResult);
}

void StringIndexError(int64_t Index) {
  throw Exception("String index out of bounds (" + std::to_string(Index) + ")");
}

void TfsDesignator::KnowIndexes() {
  FIndexCount = std::min(FArrayItem->Count(), FIndexLink->Count());
  for (Integer p = 0; p < 3; ++p) FIndexKept[p] = p < FIndexCount ? FIndexLink->Arg(p)->Root()->PeekValue() : nullptr;
  // The helper's parameters hold the indexes only for its own reading, so
  // kept indexes can be read where they are.
  FIndexDirect = FArrayItem->ClassType() == TfsArrayHelper::StaticClass() && FIndexCount == 3 && FIndexKept[0] &&
                 FIndexKept[1] && FIndexKept[2];
  FIndexKeptKnown = true;
}

bool TfsDesignator::KeptArrayItem(const Variant*& Array, const Variant*& Index) {
  if (FKind != dkArrayItem) return false;
  if (!FIndexKeptKnown) KnowIndexes();
  if (!FIndexDirect) return false;
  Array = &RefItem->Value;
  Index = FIndexKept[0];
  return true;
}

void TfsDesignator::PrepareArrayItem() {
  static_cast<TfsCustomHelper*>(FArrayItem)->ParentRef = RefItem;
  if (!FIndexKeptKnown) KnowIndexes();
  for (Integer p = 0; p < FIndexCount; ++p) {
    const Variant* kept = p < 3 ? FIndexKept[p] : nullptr;
    if (kept)
      FArrayItem->ParamAt(p)->Value = *kept;
    else
      FArrayItem->ParamAt(p)->Value = FIndexLink->Arg(p)->GetValue();
  }
}

char TfsDesignator::CharValue() {
  const std::string& text = static_cast<TfsStringVariable*>(RefItem)->Str;
  int64_t index = FIndex->GetValue().AsInt64();
  if (index < 1 || index > static_cast<int64_t>(text.size())) StringIndexError(index);
  return text[static_cast<size_t>(index - 1)];
}

Variant TfsDesignator::GetValue() {
  switch (FKind) {
    case dkVariable:
      return RefItem->GetValue();
    case dkStringChar:
      return Variant(std::string(1, CharValue()));
    case dkArrayItem:
      if (!FIndexKeptKnown) KnowIndexes();
      if (FIndexDirect) return TfsArrayHelper::ReadItem(RefItem->Value, FIndexKept);
      PrepareArrayItem();
      return FArrayItem->GetValue();
    case dkRoutine:
      return CallRoutine();
    case dkMethod:
      return CallMethod();
    case dkFunction:
      return CallHostRoutine();
    case dkProperty:
      // The walk's steps: the variable's value, the property read from it.
      RefItem->NeedResult = true;
      FProperty->NeedResult = NeedResult;
      return FProperty->ValueOf(RefItem->Value, &FIndexLink->Memo);
    default:
      if (FHostChain == hcYes) return HostChainValue();
      if (FLazyXML) BuildLazy();
      return Walk(Null(), false);
  }
}

void TfsDesignator::SetValue(const Variant& AValue) {
  switch (FKind) {
    case dkVariable:
      RefItem->SetValue(AValue);
      return;
    case dkStringChar: {
      std::string& text = static_cast<TfsStringVariable*>(RefItem)->Str;
      int64_t index = FIndex->GetValue().AsInt64();
      if (index < 1 || index > static_cast<int64_t>(text.size())) StringIndexError(index);
      std::string value = VarToStr(AValue);
      if (!value.empty()) text[static_cast<size_t>(index - 1)] = value[0];
      return;
    }
    case dkArrayItem:
      if (!FIndexKeptKnown) KnowIndexes();
      if (FIndexDirect) {
        TfsArrayHelper::WriteItem(RefItem->Value, FIndexKept, AValue);
        return;
      }
      PrepareArrayItem();
      FArrayItem->SetValue(AValue);
      return;
    default:
      if (FLazyXML) BuildLazy();
      Walk(AValue, true);
  }
}

// ---- set constructors -------------------------------------------------------------

TfsSetExpression::~TfsSetExpression() {
  for (TfsExpression* e : FEntries) delete e;
}

void TfsSetExpression::AddElement(TfsExpression* Element) { FEntries.push_back(Element); }

Variant TfsSetExpression::GetValue() {
  const int32_t n = static_cast<int32_t>(FEntries.size());
  Variant out = VarArrayCreate({0, n - 1}, varVariant);
  // Each value is stored as an element put would store it (a reference
  // followed), moved into place.
  size_t count = 0;
  Variant* items = VarArrayVariantItems(out, count);
  for (size_t i = 0; i < count; ++i) {
    Variant v = FEntries[i] ? FEntries[i]->GetValue() : Variant(int32_t{0});
    items[i] = (VarType(v) & varByRef) ? VarDeref(v) : std::move(v);
  }
  return out;
}

bool TfsSetExpression::Contains(const Variant& AValue) {
  const size_t n = FEntries.size();
  for (size_t i = 0; i < n; ++i) {
    TfsExpression* e = FEntries[i];
    if (!e) continue;  // a marker without a range before it
    if (i + 2 < n && !FEntries[i + 1] && FEntries[i + 2]) {
      if (!VarCompare(AValue, e->GetValue(), opCmpLt) && VarCompare(AValue, FEntries[i + 2]->GetValue(), opCmpLe))
        return true;
      i += 2;
      continue;
    }
    if (VarCompare(AValue, e->GetValue(), opCmpEq)) return true;
  }
  return false;
}
