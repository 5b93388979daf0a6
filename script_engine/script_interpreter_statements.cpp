/*
 * Runs the statements of a built script and turns their failures into located errors. A list calls
 * Execute on its children through RunOne, and a child that throws lands in WrapFailure, which
 * either absorbs the failure or sends it on with one more location. Control flow travels through
 * BreakFlag, ContinueFlag and ExitFlag on the owning script: statements raise them, lists stop on
 * them, and loops clear the first two. Assignments sort their target and source once in Prepare,
 * so that each run can pick a direct path or fall back to GetValue and SetValue. Most statements
 * report their line first and test ExitFlag right after it.
 */
#include "script_engine/script_interpreter_statements.h"

#include <exception>
#include <vector>

#include "platform/string_list.h"
#include "script_engine/script_interpreter_expressions.h"
#include "script_engine/script_object.h"

TfsStatement::TfsStatement(TfsScript* AProgram, bool AIsForm, const std::string& ASourcePos,
                           const std::string& AUnitName)
    : UnitName(AUnitName), IsForm(AIsForm), FProgram(AProgram) {
  // SourcePos is inherited, so it cannot stand in the initializer list with the others.
  SourcePos = ASourcePos;
}

// A script still reading this statement's position keeps a copy of it.
TfsStatement::~TfsStatement() {
  if (FReportedTo) LeaveReporters();
}

// Needs FReportedTo to be set. Removal takes constant time by moving the last entry into the freed
// place: with A, B, C listed and A leaving, C goes to index 0 and takes that index, then the end
// is popped. When this statement is itself the last, it is moved onto itself and popped.
void TfsStatement::LeaveReporters() {
  TfsScript* holder = FReportedTo;
  // FLastStmt is a bare pointer to this statement, so it has to be unlinked before the statement
  // can go away.
  if (holder->FLastStmt == this) holder->UnlinkLastStatement(true);
  std::vector<TfsStatement*>& list = holder->FReporters;
  TfsStatement* moved = list.back();
  list[FReporterIndex] = moved;
  moved->FReporterIndex = FReporterIndex;
  list.pop_back();
  FReportedTo = nullptr;
}

// A statement has room for one holder and one index, so it can be in one reporters list at a time.
// ReportOn calls this only when the holder differs, which keeps duplicates out of the list.
void TfsStatement::JoinReporters(TfsScript* Holder) {
  if (FReportedTo) LeaveReporters();
  Holder->FReporters.push_back(this);
  FReporterIndex = Holder->FReporters.size() - 1;
  FReportedTo = Holder;
}

// Without a program the first part is empty and the text begins with the space, as in " Unit1
// 3:5".
std::string TfsStatement::Location() const {
  return (FProgram ? FProgram->UnitInfo() : std::string()) + " " + UnitName + " " + SourcePos;
}


void TfsStatement::Execute() { RunList(); }

// Must be called while an exception is being handled: the bare throw picks up the current one, and
// with none active it would end the process. An exception outside the classes caught here leaves
// unchanged.
void TfsStatement::WrapFailure(TfsScript* Prog, TfsStatement* Child) {
  try {
    throw;
  } catch (EFSError& e) {
    // The exception is caught by reference and rethrown as the same object, so the added line
    // stays with it. This clause has to precede the one for Exception, its base; it also means
    // that an error already wrapped is not offered to DoError again by the outer lists.
    e.Location += "\r\n" + Child->Location();
    throw;
  } catch (EAbort&) {
    throw;
  } catch (Exception& e) {
    // No native call stack is recorded: the list stays empty.
    TStringList errorStack;
    // A true result means handled: the function returns normally and the list goes on with its
    // next child.
    if (!Prog->DoError(e, Child->UnitName, Child->SourcePos, Child->IsForm, Child, &errorStack))
      throw EFSError(e.Message(), e.ClassName(), Child->Location(), errorStack.Text());
  }
}

// ---- assignments ------------------------------------------------------------------

TfsAssignmentStmt::~TfsAssignmentStmt() {
  delete FDesignator;
  delete FExpression;
}

// The parts held before are freed first, so the pointers passed in must not be the ones already
// held.
void TfsAssignmentStmt::SetParts(TfsDesignator* ADesignator, TfsExpression* AExpression) {
  delete FDesignator;
  delete FExpression;
  FDesignator = ADesignator;
  FExpression = AExpression;
  Prepare();
}

void TfsAssignmentStmt::Prepare() {
  // Classes are compared exactly here and below, since a derived class may override the very
  // methods that the direct paths skip.
  FKind = ClassType() == TfsAssignmentStmt::StaticClass() ? skAssignment : skOther;  // x op= e runs its own Execute
  // A designator that is just a variable is bypassed and its RefItem is written directly; any
  // other designator is itself the target.
  FTarget = FDesignator && FDesignator->Kind() == dkVariable ? FDesignator->RefItem : FDesignator;
  TfsCustomVariable* only = FExpression ? FExpression->OnlyItem() : nullptr;
  FSource = only ? only : FExpression;
  FPlainTarget = FTarget && (FTarget->ClassType() == TfsVariable::StaticClass() ||
                             FTarget->ClassType() == TfsParamItem::StaticClass());
  FPlainSource = only && (only->ClassType() == TfsVariable::StaticClass() ||
                          only->ClassType() == TfsParamItem::StaticClass() ||
                          only->ClassType() == TfsOperandNode::StaticClass());
  FOperator = FExpression ? FExpression->SelfOperator() : nullptr;
  FSwapped = FExpression && FExpression->SelfSwapped();
  // Asks for a whole expression as the source, while FCodeSource below also accepts a single item.
  FIntSource = FPlainTarget && FOperator && FOperator->OptimizeInt && FSource == FExpression && FExpression;
  FStringTarget = FTarget && FTarget->ClassType() == TfsStringVariable::StaticClass();
  FCodeSource = FPlainTarget && FOperator && FOperator->OptimizeInt && FExpression;
  // Code made from an earlier expression no longer applies; the next run makes it anew through
  // KnowIntCode.
  FIntCode.reset();
  FIntCodeKnown = false;
}

namespace {

// Target := Source through the target's SetValue (out of line: plain
// variables are the common case).
[[gnu::noinline]] void SetTarget(TfsCustomVariable* Target, TfsCustomVariable* Source) {
  Target->SetValue(Source->GetValue());
}

}  // namespace

// x op= e: the right side first, then the target's value (a call on the
// right may change the target).
void TfsAssignmentStmt::CombineValues(TVarOp Op) {
  // With x = 1 and x += F(), where F sets x to 5 and returns 2, source is 2, the target is then
  // read as 5, and x becomes 7.
  const Variant source = FSource->GetValue();
  if (FPlainTarget && !FTarget->IsReadOnly && FTarget->Typ != fvtDecimal) {
    // What SetValue does for these; two integers added as the operator's
    // Integer shortcut adds them.
    int64_t out;
    if (FOperator && FOperator->OptimizeInt && PlainIntOp(FOperator->Code(), FTarget->Value, source, out))
      SetIntegerValue(FTarget->Value, out);
    else
      FTarget->Value = Combined(FTarget->Value, source, Op);
    return;
  }
  // Other targets are read and written through their own methods, because their value need not lie
  // in Value.
  FTarget->SetValue(Combined(FTarget->GetValue(), source, Op));
}

void TfsAssignmentStmt::AssignOther(TfsCustomVariable* Source) {
  if (!FIntCodeKnown) KnowIntCode();
  // An element written in place (only when the target is one: the code of
  // x op= e alone leaves no element kept): what the designator's SetValue
  // does with the value the code gives (a code that gives up, or an index out of
  // bounds, takes the general way).
  int64_t number, index;
  // The range test comes before the narrowing cast: an index of 4294967297 would otherwise turn
  // into 1 and hit a wrong element.
  if (FElementArray && FIntCode && FIntCode->Run(number) && FElementIndex->GetPlainInt(index) && index >= INT32_MIN &&
      index <= INT32_MAX) {
    if (Variant* item = VarArrayVariantItem(*FElementArray, static_cast<int32_t>(index))) {
      SetIntegerValue(*item, number);
      return;
    }
  }
  SetTarget(FTarget, Source);
}

// Runs once per Prepare. FIntCodeKnown is set even when no code could be made, so a statement
// without one does not try again at each run.
void TfsAssignmentStmt::KnowIntCode() {
  FIntCode = FCodeSource ? TfsIntCode::Make(FExpression->Root()) : nullptr;
  // x := e, e an Integer operator tree, into an element read in place.
  if (!FCodeSource && !FOperator && FDesignator && FExpression && FSource == FExpression &&
      dynamic_cast<TfsOperatorNode*>(FExpression->Root()) &&
      FDesignator->KeptArrayItem(FElementArray, FElementIndex))
    FIntCode = TfsIntCode::Make(FExpression->Root());
  FIntOpCode = FOperator ? FOperator->Code() : fopNone;
  FIntCodeKnown = true;
}

void TfsAssignmentStmt::CombineInts(TVarOp Op) {
  // The right side's integer combined with the target's as the operator's
  // Integer shortcut does; any other value as Combined does.
  int64_t b, a, out;
  Variant value;
  // EvalInt leaves its result either in b, when it returns true, or in value.
  const bool isInt = FExpression->Root()->EvalInt(b, value);
  // FSwapped decides the operand order: for a subtraction with target 3 and right side 10, it
  // gives 10 - 3 when swapped and 3 - 10 when not.
  if (isInt && FTarget->Value.GetPlainInt(a) &&
      (FSwapped ? IntOp(FOperator->Code(), b, a, out) : IntOp(FOperator->Code(), a, b, out))) {
    SetIntegerValue(FTarget->Value, out);
    return;
  }
  // The right side has already been evaluated into b. Boxing it here avoids evaluating the
  // expression a second time, which would repeat the effects of any call in it.
  if (isInt) value = IntegerValue(b);
  FTarget->Value = Combined(FTarget->Value, value, Op);
}

void TfsAssignmentStmt::Execute() { Assign(); }

// Called by AssignReported after the value is stored, and only while the target's type name is
// still an automatic one.
void TfsAssignmentStmt::TakeSourceType() {
  FTarget->TypeName = FSource->TypeName;
  FTarget->Typ = FSource->Typ;
}

void TfsAssignPlusStmt::Execute() {
  Report();
  // When AppendText declines it has changed nothing, so Combine can do the whole operation. That
  // includes a set ExitFlag, on which Combine returns at once.
  if (FStringTarget && AppendText()) return;
  Combine(opAdd);
}

bool TfsAssignPlusStmt::AppendText() {
  // Text appended to a String variable grows it in place (s := s + 'x'
  // in a loop stays linear). Only where reading the source cannot change
  // the target: a constant or a variable.
  if (FProgram->ExitFlag ||
      !(FSource->ClassType() == TfsOperandNode::StaticClass() || FSource->InheritsFrom(TfsVariable::StaticClass())))
    return false;
  const Variant& tail = FSource->ClassType() == TfsOperandNode::StaticClass() ? FSource->Value : FSource->GetValue();
  const std::string* text = tail.PlainString();
  // A value that is not a plain string is left to the general way, which decides how to convert
  // it.
  if (!text) return false;
  static_cast<TfsStringVariable*>(FTarget)->Str += *text;
  return true;
}
// Like the other op= forms, this bypasses Assign, so TakeSourceType is not called on this path.
// ExitFlag is tested inside Combine, after the report.
void TfsAssignMinusStmt::Execute() {
  Report();
  Combine(opSubtract);
}
void TfsAssignMulStmt::Execute() {
  Report();
  Combine(opMultiply);
}
void TfsAssignDivStmt::Execute() {
  Report();
  Combine(opDivide);
}

// ---- calls ------------------------------------------------------------------------

TfsCallStmt::~TfsCallStmt() { delete FDesignator; }

void TfsCallStmt::Execute() {
  Report();
  if (FProgram->ExitFlag) return;
  if (Modificator.empty()) {
    // Set before the call, to tell the designator that nobody uses its result.
    FDesignator->NeedResult = false;
    FDesignator->GetValue();
  } else {
    // The increment form: the value is read, combined with Integer 1 and written back, so 7
    // becomes 8 for "+" and 6 for any other non-empty Modificator.
    FDesignator->SetValue(VarOp(FDesignator->GetValue(), Variant(int32_t{1}), Modificator == "+" ? opAdd : opSubtract));
  }
}

// ---- conditions -------------------------------------------------------------------

TfsConditionStmt::~TfsConditionStmt() { delete FCondition; }

bool TfsConditionStmt::ConditionTrue() { return FCondition->IsTrue(); }

TfsIfStmt::TfsIfStmt(TfsScript* AProgram, bool AIsForm, const std::string& ASourcePos, const std::string& AUnitName)
    : TfsConditionStmt(AProgram, AIsForm, ASourcePos, AUnitName),
      FElse(std::make_unique<TfsStatement>(AProgram, AIsForm, ASourcePos, AUnitName)) {
  // This mark lets RunListInPlace cast to TfsIfStmt and call Run directly, so an Execute
  // overridden in a derived class would be passed over there.
  FKind = skIf;
}

TfsIfStmt::~TfsIfStmt() {
  // The links after this one are taken out of the else lists that own them
  // and freed one by one.
  std::vector<TfsIfStmt*> links;
  TfsStatement* owner = FElse.get();
  for (TfsIfStmt* link = FNext; link; link = links.back()->FNext) {
    // Each link is taken out of its owner before anything is deleted, so no else list frees it a
    // second time.
    if (owner->Remove(link) < 0) break;  // no longer its else list's: freed with it
    links.push_back(link);
    owner = link->FElse.get();
  }
  for (TfsIfStmt* link : links) {
    // With FNext cleared, the link's own destructor has no chain to walk; its successor is already
    // in links and is freed by this loop.
    link->FNext = nullptr;
    delete link;
  }
}

// The link must belong to the same program because RunChain tests the flags of one script for the
// whole chain. Any other else list, empty or longer, clears FNext.
void TfsIfStmt::LinkChain() {
  TfsStatement* only = FElse->Count() == 1 ? FElse->Statement(0) : nullptr;
  FNext = only && only->ClassType() == TfsIfStmt::StaticClass() && only->Program() == FProgram
              ? static_cast<TfsIfStmt*>(only)
              : nullptr;
}

void TfsIfStmt::Execute() {
  if (FNext)
    RunChain();
  else
    Run();
}

// Each link as its Execute would run it from the else list before it: the
// report, the exit test, the condition, the branch.
void TfsIfStmt::RunChain() {
  TfsScript* prog = FProgram;
  TfsIfStmt* link = this;
  try {
    for (;;) {
      link->Report();
      if (prog->ExitFlag) return;
      if (link->Truth()) {
        // An if alone in this branch runs by its Execute, so a chain starting there is followed as
        // a chain too.
        link->RunListInPlace<false, rmFind>(nullptr);
        return;
      }
      if (!link->FNext) {
        link->FElse->RunBranch<rmFind>(nullptr);
        return;
      }
      // Evaluating the condition may have raised ExitFlag. A nested else list would test it before
      // running its child, so the next link must not even report.
      if (prog->ExitFlag) return;
      // Advanced before the next link's report, so that a failure in its report or condition is
      // charged to that link.
      link = link->FNext;
    }
  } catch (...) {
    WrapChainFailure(link);
  }
}

// The failure of Link as the else lists of the links passed would wrap it,
// innermost first: each adds its link's location, or the host's OnError
// handles it and the chain ends there.
void TfsIfStmt::WrapChainFailure(TfsIfStmt* Link) {
  std::vector<TfsIfStmt*> passed;
  // Collects the links entered through an else list. For a chain A, B, C failing in C this is B,
  // C, wrapped as C and then B; A is left to the list that runs it. A failure in A itself leaves
  // passed empty and goes on unchanged.
  for (TfsIfStmt* link = this; link != Link; link = link->FNext) passed.push_back(link->FNext);
  std::exception_ptr failure = std::current_exception();
  for (auto it = passed.rbegin(); it != passed.rend(); ++it) {
    try {
      // WrapFailure works on the exception being handled, so the stored one is thrown again to
      // make it current.
      std::rethrow_exception(failure);
    } catch (...) {
      try {
        WrapFailure(FProgram, *it);
        // Reached only when OnError handled the failure; the if then ends normally and the links
        // further out add nothing.
        return;
      } catch (...) {
        failure = std::current_exception();
      }
    }
  }
  std::rethrow_exception(failure);
}

TfsCaseSelector::~TfsCaseSelector() { delete FSet; }

// A selector without a set matches no value.
bool TfsCaseSelector::Matches(const Variant& AValue) { return FSet && FSet->Contains(AValue); }

TfsCaseStmt::TfsCaseStmt(TfsScript* AProgram, bool AIsForm, const std::string& ASourcePos,
                         const std::string& AUnitName)
    : TfsConditionStmt(AProgram, AIsForm, ASourcePos, AUnitName),
      FElse(std::make_unique<TfsStatement>(AProgram, AIsForm, ASourcePos, AUnitName)) {}

void TfsCaseStmt::Execute() {
  // Evaluated before the report, unlike an if's condition: lines reported by a routine called here
  // come first, and a failure here leaves the case unreported.
  Variant value = FCondition->GetValue();
  Report();
  if (FProgram->ExitFlag) return;
  for (TfsItemList* item : FItems) {
    // The cast is unchecked, so items must come in through AddSelector. The first match wins and
    // later selectors are not tested.
    auto* selector = static_cast<TfsCaseSelector*>(item);
    if (selector->Matches(value)) {
      selector->Execute();
      return;
    }
  }
  FElse->Execute();
}

// ---- loops ------------------------------------------------------------------------

void TfsRepeatStmt::Execute() {
  Report();
  TfsScript* prog = FProgram;
  if (prog->ExitFlag) return;
  for (;;) {
    RunList();
    // A break or exit leaves before the condition is evaluated, while a continue only cuts the
    // body short and still reaches the test.
    if (prog->BreakFlag || prog->ExitFlag) break;
    prog->ContinueFlag = false;
    bool cond = ConditionTrue();
    // Normally a true condition ends the loop; with InverseCondition a false one does.
    if (InverseCondition ? !cond : cond) break;
  }
  // Clearing the flag limits a break to the innermost loop. ExitFlag stays set, so the enclosing
  // lists stop as well.
  prog->BreakFlag = false;
}

void TfsWhileStmt::Execute() {
  Report();
  TfsScript* prog = FProgram;
  if (prog->ExitFlag) return;
  while (ConditionTrue()) {
    RunList();
    if (prog->BreakFlag || prog->ExitFlag) break;
    prog->ContinueFlag = false;
  }
  prog->BreakFlag = false;
}

TfsForStmt::~TfsForStmt() {
  delete FBegin;
  delete FEnd;
}

void TfsForStmt::SetParts(TfsCustomVariable* AVariable, TfsExpression* ABegin, TfsExpression* AEnd, bool ADown) {
  FVariable = AVariable;
  FBegin = ABegin;
  FEnd = AEnd;
  FDown = ADown;
}

void TfsForStmt::Execute() {
  // Both bounds are evaluated once, before the report, so changes made by the body do not move
  // them.
  const int64_t first = FBegin->GetValue().AsInt64();
  const int64_t last = FEnd->GetValue().AsInt64();
  Report();
  TfsScript* prog = FProgram;
  if (prog->ExitFlag) return;
  // An empty range skips the body and leaves the variable untouched.
  if (FDown ? first >= last : last >= first) {
    // The number of iterations is fixed before the first one.
    uint64_t count = FDown ? static_cast<uint64_t>(first) - static_cast<uint64_t>(last) + 1
                           : static_cast<uint64_t>(last) - static_cast<uint64_t>(first) + 1;
    // Kept apart from the variable, so a body that assigns to the variable does not change the
    // number of passes.
    int64_t counter = first;
    const int64_t step = FDown ? -1 : 1;
    if (FItems.size() == 1) {
      // One statement: RunList's steps for it, its test made once.
      auto* body = static_cast<TfsStatement*>(FItems[0]);
      for (uint64_t i = 0;; ++i) {
        SetIntegerValue(FVariable->Value, counter);
        if (prog->ExitFlag) break;
        RunOne(prog, body);
        if (prog->BreakFlag || prog->ExitFlag) break;
        prog->ContinueFlag = false;
        // Tested before stepping, so counter never passes last, which would overflow at the end of
        // the 64-bit range. From 1 to 3 count is 3, and the loop ends at i = 2 with counter still
        // 3. For the full range count wraps to 0, and so does i + 1 on the final pass.
        if (i + 1 == count) break;
        counter += step;
      }
    } else {
      for (uint64_t i = 0;; ++i) {
        SetIntegerValue(FVariable->Value, counter);
        RunList();
        if (prog->BreakFlag || prog->ExitFlag) break;
        prog->ContinueFlag = false;
        if (i + 1 == count) break;
        counter += step;
      }
    }
  }
  prog->BreakFlag = false;
}

TfsVbForStmt::~TfsVbForStmt() {
  delete FBegin;
  delete FEnd;
  delete FStep;
}

void TfsVbForStmt::SetParts(TfsCustomVariable* AVariable, TfsExpression* ABegin, TfsExpression* AEnd,
                            TfsExpression* AStep) {
  FVariable = AVariable;
  FBegin = ABegin;
  FEnd = AEnd;
  FStep = AStep;
}

void TfsVbForStmt::Execute() {
  Variant current = FBegin->GetValue();
  Variant last = FEnd->GetValue();
  Variant step = FStep ? FStep->GetValue() : Variant(int32_t{1});
  // The sign of the step picks the comparison; a zero step uses the upward one.
  const bool down = VarCompare(step, Variant(int32_t{0}), opCmpLt);
  Report();
  TfsScript* prog = FProgram;
  if (prog->ExitFlag) return;
  while (down ? VarCompare(current, last, opCmpGe) : VarCompare(current, last, opCmpLe)) {
    FVariable->Value = current;
    RunList();
    if (prog->BreakFlag || prog->ExitFlag) break;
    prog->ContinueFlag = false;
    // Steps the private copy, not the variable. From 10 to 1 by -4 the body sees 10, 6 and 2; then
    // current is -2 and the loop ends, the variable keeping 2 unless the body changed it.
    current = VarOp(current, step, opAdd);
  }
  prog->BreakFlag = false;
}

TfsCppForStmt::TfsCppForStmt(TfsScript* AProgram, bool AIsForm, const std::string& ASourcePos,
                             const std::string& AUnitName)
    : TfsConditionStmt(AProgram, AIsForm, ASourcePos, AUnitName),
      FFirst(std::make_unique<TfsStatement>(AProgram, AIsForm, ASourcePos, AUnitName)),
      FSecond(std::make_unique<TfsStatement>(AProgram, AIsForm, ASourcePos, AUnitName)) {}

void TfsCppForStmt::Execute() {
  Report();
  TfsScript* prog = FProgram;
  if (prog->ExitFlag) return;
  FFirst->Execute();
  // The init part may raise ExitFlag, and then the condition is not evaluated at all.
  if (!prog->ExitFlag) {
    while (ConditionTrue()) {
      RunList();
      if (prog->BreakFlag || prog->ExitFlag) break;
      // Cleared before the step part runs; a flag still set would stop a step list of several
      // statements after its first.
      prog->ContinueFlag = false;
      FSecond->Execute();
    }
  }
  prog->BreakFlag = false;
}

// ---- try --------------------------------------------------------------------------

TfsTryStmt::TfsTryStmt(TfsScript* AProgram, bool AIsForm, const std::string& ASourcePos,
                       const std::string& AUnitName)
    : TfsStatement(AProgram, AIsForm, ASourcePos, AUnitName),
      FExcept(std::make_unique<TfsStatement>(AProgram, AIsForm, ASourcePos, AUnitName)) {}

void TfsTryStmt::Execute() {
  Report();
  TfsScript* prog = FProgram;
  if (prog->ExitFlag) return;
  if (IsExcept) {
    // An error that OnError already handled inside the body never arrives here, so the except part
    // does not run for it.
    prog->HasLastException = false;
    try {
      RunList();
    } catch (Exception& e) {
      // The body's list has usually wrapped the error by now, so the script is given the class
      // name stored in the wrapper rather than the wrapper's own.
      auto* wrapped = dynamic_cast<EFSError*>(&e);
      std::string className = wrapped && !wrapped->ExceptionClassName.empty() ? wrapped->ExceptionClassName
                                                                              : e.ClassName();
      prog->HasLastException = true;
      prog->LastExceptionClassName = className;
      prog->LastExceptionMessage = e.Message();
      // Clears the flag on leaving the handler, also when the except part throws.
      struct TClearLast {
        TfsScript* P;
        ~TClearLast() { P->HasLastException = false; }
      } clear{prog};
      prog->SetVariable("ExceptionClassName", Variant(className));
      prog->SetVariable("ExceptionMessage", Variant(e.Message()));
      prog->SetVariable("ExceptionInfo", Variant(prog->GetSourcePos(e)));
      FExcept->Execute();
    }
    return;
  }
  std::exception_ptr failure;
  try {
    RunList();
  } catch (...) {
    failure = std::current_exception();
  }
  // Lists run nothing while ExitFlag is set, so it is lowered for the finally part and put back
  // afterwards. The saved value overwrites whatever the finally part left in the flag.
  const bool exitFlag = prog->ExitFlag;
  prog->ExitFlag = false;
  try {
    FExcept->Execute();
  } catch (...) {
    // A failure in the finally part takes the place of the body's, but the flag is restored first.
    prog->ExitFlag = exitFlag;
    throw;
  }
  prog->ExitFlag = exitFlag;
  if (failure) std::rethrow_exception(failure);
}

// ---- flags and with ---------------------------------------------------------------

void TfsBreakStmt::Execute() {
  Report();
  // Each enclosing list stops after the child that raised this, up to the nearest loop, which
  // clears it.
  FProgram->BreakFlag = true;
}
void TfsContinueStmt::Execute() {
  Report();
  FProgram->ContinueFlag = true;
}
void TfsExitStmt::Execute() {
  Report();
  // No loop clears this flag, so it unwinds all the enclosing lists of the same script.
  FProgram->ExitFlag = true;
}

TfsWithStmt::~TfsWithStmt() { delete FDesignator; }

void TfsWithStmt::SetParts(TfsDesignator* ADesignator, TfsCustomVariable* AVariable) {
  // Only the designator is replaced with its old one freed; the variable is merely referenced.
  delete FDesignator;
  FDesignator = ADesignator;
  FVariable = AVariable;
}

void TfsWithStmt::Execute() {
  RunList();
  FVariable->Value = FDesignator->GetValue();
}
