#pragma once
// Statements of the interpreter: a built program is a tree of statement
// lists. A statement steers by the break, continue and exit flags of its
// owning script (a routine's local scope for a routine's statements, so a
// routine never disturbs its caller's flags). Every list runs its children
// inside the error wrapping that turns any failure of the platform's
// exception family into one EFSError carrying where it happened: one
// location line per statement list it leaves, innermost first, each
// "UnitInfo unit position", joined by CR LF. The host's OnError may handle
// an error first; then only the failing statement is skipped. The silent
// abort (EAbort) passes unchanged.
//
// Ownership: a statement owns its children, its expressions, designators and
// the sub-statements it makes (else, except, finally, init, step parts).
//
// Rules chosen here (tested in tests/script_interpreter_statements_test.cpp):
//   | case                                      | behaviour                                   |
//   | EFSError.StackText                        | empty: no native call stack is recorded     |
//   | ExceptionClassName after a wrapped error  | the class of the error the script caused    |
//   | for-loop counters                         | 64-bit; the variable gets Integer when the  |
//   |                                           | value fits, else Int64                      |
//   | x := x + F() (x op= e), F changing x      | the right side first, then x's value: F's   |
//   |                                           | change counts                               |
//   | an if whose else list is one if (a chain  | the links run and are freed one after the   |
//   | of else-ifs, linked by the builder)       | other, not one native frame each; lines     |
//   |                                           | reported, failure locations (one per link   |
//   |                                           | passed) and OnError as the nested ifs give  |
#include <memory>
#include <string>

#include "platform/exceptions.h"
#include "script_engine/script_interpreter_designators.h"
#include "script_engine/script_interpreter_expressions.h"
#include "script_engine/script_items.h"
#include "script_engine/script_object.h"

class EFSError : public Exception {
  ZARVO_CLASS(EFSError, Exception)
  EFSError(const std::string& Message, const std::string& AExceptionClassName, const std::string& ALocation,
           const std::string& AStackText)
      : Exception(Message), ExceptionClassName(AExceptionClassName), Location(ALocation), StackText(AStackText) {}
  std::string ExceptionClassName;
  std::string Location;
  std::string StackText;
};
// The builder's errors.
ZARVO_EXCEPTION(EfsParserException, EFSError)
ZARVO_EXCEPTION(EfsParserBypassException, EFSError)

// How the statements a list runs in place (TfsStatement::RunBody) report:
// each finds its holder (rmFind); the list's scope is known to have none
// (rmNone); or the list's scope is known to report to the holder given
// (rmHeld). The last two hold for the statements of the list's own scope,
// the others run by their Execute.
enum TfsReportMode : uint8_t { rmFind, rmNone, rmHeld };

class TfsStatement : public TfsItemList {
  ZARVO_CLASS(TfsStatement, TfsItemList)
  TfsStatement(TfsScript* AProgram, bool AIsForm, const std::string& ASourcePos, const std::string& AUnitName);
  ~TfsStatement() override;
  virtual void Execute();  // the list: children in order, error wrapping
  void AddStatement(TfsStatement* Stmt) { Add(Stmt); }  // takes ownership
  TfsStatement* Statement(Integer Index) const { return static_cast<TfsStatement*>(ItemAt(Index)); }
  // "UnitInfo unit position".
  std::string Location() const;
  TfsScript* Program() const { return FProgram; }
  // The children in order, with the error wrapping (what a plain list's
  // Execute does). Inlined where lists run: each place then has a call of
  // its own, which the processor predicts for the statements found there
  // (an if's branch, a loop's body, a routine's body).
  [[gnu::always_inline]] inline void RunList() {
    TfsScript* prog = FProgram;
    if (FItems.size() == 1) {
      // One statement (a branch's body, a short routine): the same steps
      // without the loop.
      if (!prog->ExitFlag) RunOne(prog, static_cast<TfsStatement*>(FItems[0]));
      return;
    }
    RunEach(prog);
  }
  // The children in order until a flag of Prog stops them.
  [[gnu::always_inline]] void RunEach(TfsScript* Prog) {
    for (TfsItemList* item : FItems) {
      if (Prog->ExitFlag) break;
      RunOne(Prog, static_cast<TfsStatement*>(item));
      if (Prog->BreakFlag || Prog->ContinueFlag || Prog->ExitFlag) break;
    }
  }
  // One child of a list run, with the error wrapping.
  [[gnu::always_inline]] static void RunOne(TfsScript* Prog, TfsStatement* Child) {
    try {
      Child->Execute();
    } catch (...) {
      WrapFailure(Prog, Child);
    }
  }
  // A routine's body (RunList's steps): an if or an assignment alone runs
  // in place, and so does an assignment alone in that if's branch (no call
  // of their own): a routine of such a body calling itself takes one
  // native frame per call. Defined below the statements it runs. With
  // rmNone (a scope known to have no run-line holder: its routine running,
  // FHolderKnown with no FHolder) Report would return at once for the
  // statements run in place, so they leave it out; with rmHeld (Holder the
  // scope's FHolder) they report to Holder without looking it up.
  template <TfsReportMode Mode = rmFind>
  [[gnu::always_inline]] inline void RunBody(TfsScript* Holder = nullptr);
  // A branch of an if (RunList's steps): an assignment alone runs in place.
  template <TfsReportMode Mode = rmFind>
  [[gnu::always_inline]] inline void RunBranch(TfsScript* Holder = nullptr);
  std::string UnitName;
  bool IsForm;

 protected:
  // The run-line hook; nothing to do unless a script up the chain has one.
  // The position is linked, not copied: LastSourcePos reads it in place.
  // Inline: without a handler it costs two loads; with one, the handler is
  // called from the statement itself.
  [[gnu::always_inline]] void Report() {
    if (TfsScript* holder = FProgram->RunLineHolder()) ReportOn(holder);
  }
  // The same to Holder, FProgram->RunLineHolder() found by the caller (not nil).
  // The handler is tested once: nothing between the test and the call sets it.
  [[gnu::always_inline]] void ReportOn(TfsScript* Holder) {
    const auto call = Holder->OnRunLine.FCall;
    if (!call) return;  // cleared while a routine of the chain runs
    if (FReportedTo != Holder) JoinReporters(Holder);
    Holder->FLastStmt = this;
    call(Holder->OnRunLine.FTarget, FProgram, UnitName, SourcePos, IsForm, this);
  }
  // Report as Mode says (see TfsReportMode).
  template <TfsReportMode Mode>
  [[gnu::always_inline]] void ReportAs(TfsScript* Holder) {
    if constexpr (Mode == rmFind)
      Report();
    else if constexpr (Mode == rmHeld)
      ReportOn(Holder);
  }
  TfsScript* FProgram;
  // What Execute runs, for the lists that run some statements in place
  // (RunBody, RunBranch): an if's (set when made), a plain assignment's
  // (set by Prepare), or another's.
  enum TKind : uint8_t { skOther, skIf, skAssignment };
  TKind FKind = skOther;
  // RunList's steps; a statement alone of the list runs in place when it
  // is an assignment, or (Body) an if (and, unless Mode is rmFind, of the
  // list's scope).
  template <bool Body, TfsReportMode Mode>
  [[gnu::always_inline]] inline void RunListInPlace(TfsScript* Holder);
  // The error wrapping of a list, for the failure of Child being handled
  // (out of line, so that the list's loop stays small). Returns when the
  // host's OnError handled the failure; else the failure goes on, wrapped.
  [[gnu::cold, gnu::noinline]] static void WrapFailure(TfsScript* Prog, TfsStatement* Child);

 private:
  friend class TfsScript;
  friend class TfsIntRoutine;  // its code reports and wraps failures as the lists do
  // Lists this statement with Holder's reporters (leaving another holder's list first).
  [[gnu::noinline]] void JoinReporters(TfsScript* Holder);
  void LeaveReporters();
  TfsScript* FReportedTo = nullptr;  // the script this statement reports to (its LastSourcePos may read it)
  size_t FReporterIndex = 0;         // the place in FReportedTo's reporters
};

class TfsAssignmentStmt : public TfsStatement {
  ZARVO_CLASS(TfsAssignmentStmt, TfsStatement)
  using TfsStatement::TfsStatement;
  ~TfsAssignmentStmt() override;
  // Takes ownership of both; Prepare picks the fast paths.
  void SetParts(TfsDesignator* ADesignator, TfsExpression* AExpression);
  void Prepare();
  void Execute() override;
  // Execute's steps, inlined where the statement runs in place.
  template <TfsReportMode Mode = rmFind>
  [[gnu::always_inline]] void Assign(TfsScript* Holder = nullptr) {
    ReportAs<Mode>(Holder);
    AssignReported();
  }
  // Assign's steps after the report.
  [[gnu::always_inline]] void AssignReported() {
    if (FProgram->ExitFlag) return;
    // An expression's value is its root's.
    TfsExpressionNode* root = FSource == FExpression ? FExpression->Root() : nullptr;
    TfsCustomVariable* source = root ? root : FSource;
    if (FPlainTarget && !FTarget->IsReadOnly && FTarget->Typ != fvtDecimal) {
      // What SetValue does for these, from what the source's GetValue gives.
      if (FPlainSource)
        CopyValue(FTarget->Value, source->Value);
      else if (root && root->ComputesInts())
        static_cast<TfsOperatorNode*>(root)->AssignComputed(FTarget->Value);
      else
        FTarget->Value = source->GetValue();
    } else {
      AssignOther(source);
    }
    if (IsAutoTypeName(FTarget->TypeName)) TakeSourceType();
  }
  TfsDesignator* Designator() const { return FDesignator; }
  TfsExpression* Expression() const { return FExpression; }

 protected:
  friend class TfsIntRoutine;  // its code runs a plain assignment's steps with a run-line holder
  TfsDesignator* FDesignator = nullptr;
  TfsExpression* FExpression = nullptr;
  TfsCustomVariable* FTarget = nullptr;  // the variable itself or the designator
  TfsCustomVariable* FSource = nullptr;  // the only item or the expression
  bool FPlainTarget = false;             // FTarget keeps its value in Value (no SetValue of its own)
  bool FPlainSource = false;             // FSource is an item that keeps its value in Value (no GetValue of its own)
  // x op= e: the operator the expression gives (TfsExpression::SelfOperator),
  // nil for a statement made without one; the target its right operand.
  TfsOperatorNode* FOperator = nullptr;
  bool FSwapped = false;
  bool FIntSource = false;    // x op= e with a plain target and Integer operands: CombineInts
  bool FStringTarget = false;  // FTarget is a String variable
  // x op= e: the target's value and the right side's, combined by the
  // operator (by the Variant operation Op without one).
  [[gnu::always_inline]] void Combine(TVarOp Op) {
    if (FProgram->ExitFlag) return;
    if (FCodeSource && CombineByCode()) return;
    if (FIntSource && !FTarget->IsReadOnly && FTarget->Typ != fvtDecimal)
      CombineInts(Op);
    else
      CombineValues(Op);
  }
  // CombineInts' steps when the right side has an integer code and every
  // value is a plain integer (false: nothing done, the general way decides).
  [[gnu::always_inline]] bool CombineByCode() {
    if (!FIntCodeKnown) KnowIntCode();
    int64_t a, b, out;
    if (!FIntCode || FTarget->IsReadOnly || FTarget->Typ == fvtDecimal || !FIntCode->Run(b) ||
        !FTarget->Value.GetPlainInt(a) || !(FSwapped ? IntOp(FIntOpCode, b, a, out) : IntOp(FIntOpCode, a, b, out)))
      return false;
    SetIntegerValue(FTarget->Value, out);
    return true;
  }
  [[gnu::noinline]] void KnowIntCode();
  [[gnu::noinline]] void TakeSourceType();  // an Auto target takes the source's type
  [[gnu::noinline]] void AssignOther(TfsCustomVariable* Source);  // x := e, x no plain variable
  // x op= e with a plain target and Integer operands (e a tree or one item):
  // e's integer code; x := e into an element of a one-dimensional array
  // read in place (TfsDesignator::KeptArrayItem), e an Integer operator
  // tree: e's code, the array and the index. Made at the first run.
  bool FCodeSource = false;
  const Variant* FElementArray = nullptr;
  const Variant* FElementIndex = nullptr;
  std::unique_ptr<TfsIntCode> FIntCode;
  bool FIntCodeKnown = false;
  TfsOperatorCode FIntOpCode = fopNone;  // FOperator's code
  [[gnu::noinline]] void CombineInts(TVarOp Op);
  [[gnu::noinline]] void CombineValues(TVarOp Op);
  Variant Combined(const Variant& Target, const Variant& Source, TVarOp Op) const {
    if (!FOperator) return VarOp(Target, Source, Op);
    return FSwapped ? FOperator->Apply(Source, Target) : FOperator->Apply(Target, Source);
  }
};

class TfsAssignPlusStmt : public TfsAssignmentStmt {
  ZARVO_CLASS(TfsAssignPlusStmt, TfsAssignmentStmt)
  using TfsAssignmentStmt::TfsAssignmentStmt;
  void Execute() override;

 private:
  [[gnu::noinline]] bool AppendText();  // a String target grown in place; false: Combine decides
};
class TfsAssignMinusStmt : public TfsAssignmentStmt {
  ZARVO_CLASS(TfsAssignMinusStmt, TfsAssignmentStmt)
  using TfsAssignmentStmt::TfsAssignmentStmt;
  void Execute() override;
};
class TfsAssignMulStmt : public TfsAssignmentStmt {
  ZARVO_CLASS(TfsAssignMulStmt, TfsAssignmentStmt)
  using TfsAssignmentStmt::TfsAssignmentStmt;
  void Execute() override;
};
class TfsAssignDivStmt : public TfsAssignmentStmt {
  ZARVO_CLASS(TfsAssignDivStmt, TfsAssignmentStmt)
  using TfsAssignmentStmt::TfsAssignmentStmt;
  void Execute() override;
};

class TfsCallStmt : public TfsStatement {
  ZARVO_CLASS(TfsCallStmt, TfsStatement)
  using TfsStatement::TfsStatement;
  ~TfsCallStmt() override;
  void SetDesignator(TfsDesignator* ADesignator) { FDesignator = ADesignator; }  // takes ownership
  void Execute() override;
  std::string Modificator;  // "", "+" or "-"

 private:
  TfsDesignator* FDesignator = nullptr;
};

// Holds a condition expression (owned).
class TfsConditionStmt : public TfsStatement {
  ZARVO_CLASS(TfsConditionStmt, TfsStatement)
  using TfsStatement::TfsStatement;
  ~TfsConditionStmt() override;
  void SetCondition(TfsExpression* ACondition) { FCondition = ACondition; }
  TfsExpression* Condition() const { return FCondition; }

 protected:
  bool ConditionTrue();
  TfsExpression* FCondition = nullptr;
};

class TfsIfStmt : public TfsConditionStmt {
  ZARVO_CLASS(TfsIfStmt, TfsConditionStmt)
  TfsIfStmt(TfsScript* AProgram, bool AIsForm, const std::string& ASourcePos, const std::string& AUnitName);
  ~TfsIfStmt() override;
  void Execute() override;
  TfsStatement* ElseStmt() const { return FElse.get(); }
  // For the builder, once the else list is complete: an else list that is
  // one if of the same program makes this if a link of a chain (else if),
  // which Execute runs link after link and the destructor frees so, not
  // one native frame per link.
  void LinkChain();
  // Execute's steps, inlined where the statement runs in place.
  template <TfsReportMode Mode = rmFind>
  [[gnu::always_inline]] void Run(TfsScript* Holder = nullptr) {
    ReportAs<Mode>(Holder);
    RunReported<Mode>(Holder);
  }
  // Run's steps after the report.
  template <TfsReportMode Mode>
  [[gnu::always_inline]] void RunReported(TfsScript* Holder) {
    if (FProgram->ExitFlag) return;
    if (Truth())
      RunListInPlace<false, Mode>(Holder);
    else
      FElse->RunBranch<Mode>(Holder);  // a plain list, made here
  }
  // The condition's truth, as Run finds it.
  [[gnu::always_inline]] bool Truth() {
    bool truth;
    if (!FCondition->Root()->KeptIntsTruth(truth)) truth = ConditionTrue();
    return truth;
  }

 private:
  void RunChain();
  [[gnu::cold, gnu::noinline]] void WrapChainFailure(TfsIfStmt* Link);
  std::unique_ptr<TfsStatement> FElse;
  TfsIfStmt* FNext = nullptr;  // the else list's one if, when this is a link of a chain
};

class TfsCaseSelector : public TfsStatement {
  ZARVO_CLASS(TfsCaseSelector, TfsStatement)
  using TfsStatement::TfsStatement;
  ~TfsCaseSelector() override;
  void SetSetExpression(TfsSetExpression* ASet) { FSet = ASet; }  // takes ownership
  bool Matches(const Variant& AValue);

 private:
  TfsSetExpression* FSet = nullptr;
};

class TfsCaseStmt : public TfsConditionStmt {
  ZARVO_CLASS(TfsCaseStmt, TfsConditionStmt)
  TfsCaseStmt(TfsScript* AProgram, bool AIsForm, const std::string& ASourcePos, const std::string& AUnitName);
  void AddSelector(TfsCaseSelector* Selector) { Add(Selector); }
  void Execute() override;
  TfsStatement* ElseStmt() const { return FElse.get(); }

 private:
  std::unique_ptr<TfsStatement> FElse;
};

class TfsRepeatStmt : public TfsConditionStmt {
  ZARVO_CLASS(TfsRepeatStmt, TfsConditionStmt)
  using TfsConditionStmt::TfsConditionStmt;
  void Execute() override;
  bool InverseCondition = false;  // the do-while form
};

class TfsWhileStmt : public TfsConditionStmt {
  ZARVO_CLASS(TfsWhileStmt, TfsConditionStmt)
  using TfsConditionStmt::TfsConditionStmt;
  void Execute() override;
};

class TfsForStmt : public TfsStatement {
  ZARVO_CLASS(TfsForStmt, TfsStatement)
  using TfsStatement::TfsStatement;
  ~TfsForStmt() override;
  // Takes ownership of the expressions; Variable belongs to its script.
  void SetParts(TfsCustomVariable* AVariable, TfsExpression* ABegin, TfsExpression* AEnd, bool ADown);
  void Execute() override;

 private:
  TfsCustomVariable* FVariable = nullptr;
  TfsExpression* FBegin = nullptr;
  TfsExpression* FEnd = nullptr;
  bool FDown = false;
};

class TfsVbForStmt : public TfsStatement {
  ZARVO_CLASS(TfsVbForStmt, TfsStatement)
  using TfsStatement::TfsStatement;
  ~TfsVbForStmt() override;
  // AStep may be nil (a step of 1).
  void SetParts(TfsCustomVariable* AVariable, TfsExpression* ABegin, TfsExpression* AEnd, TfsExpression* AStep);
  void Execute() override;

 private:
  TfsCustomVariable* FVariable = nullptr;
  TfsExpression* FBegin = nullptr;
  TfsExpression* FEnd = nullptr;
  TfsExpression* FStep = nullptr;
};

class TfsCppForStmt : public TfsConditionStmt {
  ZARVO_CLASS(TfsCppForStmt, TfsConditionStmt)
  TfsCppForStmt(TfsScript* AProgram, bool AIsForm, const std::string& ASourcePos, const std::string& AUnitName);
  void Execute() override;
  TfsStatement* FirstStmt() const { return FFirst.get(); }
  TfsStatement* SecondStmt() const { return FSecond.get(); }

 private:
  std::unique_ptr<TfsStatement> FFirst, FSecond;
};

class TfsTryStmt : public TfsStatement {
  ZARVO_CLASS(TfsTryStmt, TfsStatement)
  TfsTryStmt(TfsScript* AProgram, bool AIsForm, const std::string& ASourcePos, const std::string& AUnitName);
  void Execute() override;
  bool IsExcept = true;  // except form; false: finally form
  TfsStatement* ExceptStmt() const { return FExcept.get(); }

 private:
  std::unique_ptr<TfsStatement> FExcept;
};

class TfsBreakStmt : public TfsStatement {
  ZARVO_CLASS(TfsBreakStmt, TfsStatement)
  using TfsStatement::TfsStatement;
  void Execute() override;
};
class TfsContinueStmt : public TfsStatement {
  ZARVO_CLASS(TfsContinueStmt, TfsStatement)
  using TfsStatement::TfsStatement;
  void Execute() override;
};
class TfsExitStmt : public TfsStatement {
  ZARVO_CLASS(TfsExitStmt, TfsStatement)
  using TfsStatement::TfsStatement;
  void Execute() override;
};

class TfsWithStmt : public TfsStatement {
  ZARVO_CLASS(TfsWithStmt, TfsStatement)
  using TfsStatement::TfsStatement;
  ~TfsWithStmt() override;
  // Takes ownership of the designator; the hidden variable is its script's.
  void SetParts(TfsDesignator* ADesignator, TfsCustomVariable* AVariable);
  void Execute() override;

 private:
  TfsDesignator* FDesignator = nullptr;
  TfsCustomVariable* FVariable = nullptr;
};

template <bool Body, TfsReportMode Mode>
inline void TfsStatement::RunListInPlace(TfsScript* Holder) {
  TfsScript* prog = FProgram;
  if (FItems.size() == 1) {
    if (prog->ExitFlag) return;
    auto* child = static_cast<TfsStatement*>(FItems[0]);
    try {
      if (Mode != rmFind && child->FProgram != prog)
        child->Execute();  // another scope's statement: it finds its own holder
      else if (child->FKind == skAssignment)
        static_cast<TfsAssignmentStmt*>(child)->Assign<Mode>(Holder);
      else if (Body && child->FKind == skIf)
        static_cast<TfsIfStmt*>(child)->Run<Mode>(Holder);
      else
        child->Execute();
    } catch (...) {
      WrapFailure(prog, child);
    }
    return;
  }
  RunEach(prog);
}

template <TfsReportMode Mode>
inline void TfsStatement::RunBody(TfsScript* Holder) {
  RunListInPlace<true, Mode>(Holder);
}
template <TfsReportMode Mode>
inline void TfsStatement::RunBranch(TfsScript* Holder) {
  RunListInPlace<false, Mode>(Holder);
}
