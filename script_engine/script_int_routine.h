#pragma once
// Integer routines: a recursive function of one Integer parameter whose body
// only computes its Result from that parameter, kept values and calls of
// itself (fib, factorial, sums) runs its recursive calls as integer code:
// no Variant is made or saved per call, and the call gives what the body,
// run the usual way, would have left in Result.
//
// A recursive call changes nothing the caller keeps: its parameter and
// Result are put back when it ends. So, when no statement reports to a
// run-line handler and the body has no effect but its Result, the call's
// value alone is what counts, and the code computes it in one native
// recursion. Anything the code does not know (a value that is no Integer, an
// overflow, a zero divisor, the stack's limit) makes it give up with nothing
// changed; the call then runs the usual way from its start and meets the
// same value or error the usual way. Made per locals layout (the scope's
// items unchanged), at the first recursive call.
//
// Layout: a flat list of nodes; a node names its operands by their index in
// the list. The body is one node that gives the Result.
//
// The shape of a body (anything else: no code, the usual way always):
//   | part            | what it may be                                              |
//   | statement       | Result := value; if truth then statement [else statement];   |
//   |                 | a plain list of none (Result unchanged) or one statement     |
//   | truth           | value (= <> < <= > >=) value, perhaps in brackets            |
//   | value           | the parameter; Result (the value it had when the outermost   |
//   |                 | recursive call began: no call changes it); a constant        |
//   |                 | Integer; a plain variable or constant item (read at each     |
//   |                 | use); value (+ - * DIV MOD) value of Integer operands; the   |
//   |                 | routine itself called with one value; a value in brackets    |
//   | every statement | of the routine's own scope (another's reports to its holder)  |
//   | at each run     | Result neither read-only, Decimal nor Auto, the routine not  |
//   |                 | Auto; no run-line holder; values Integer (or Int64 beyond 32 |
//   |                 | bits: the type a computed value of that number has)          |
//
// With a run-line holder the statements must report, and the handler may
// read or change the parameter and the Result, raise, stop the script or
// call it again. So a second code of the same body (RunHeld) follows the
// statements step by step instead: the values stay in their items the whole
// time, each statement reports as it would and runs inside its list's error
// wrapping, and each call pushes its frame on the holder's call stack. Where
// it cannot go on with integers it hands over to the usual steps from that
// point on, and a value that is no integer goes on as a Variant:
//   | where                          | what runs then                               |
//   | after a statement's report     | parameter or Result no longer an integer of  |
//   |                                | the code's kind, or the run-time conditions  |
//   |                                | above broken: the rest of the statement, the |
//   |                                | usual way                                    |
//   | a value without calls          | not an integer, an overflow, a zero divisor: |
//   |                                | its usual evaluation (reading it changes     |
//   |                                | nothing, so it may be read again)            |
//   | a call's value, + - * DIV MOD  | no integer: the operator on the Variants     |
//   | over calls                     | (what the usual evaluation makes of them)    |
//   | a call at the stack's limit    | the usual call (which raises there)          |
// Its shape is the shape above, less: a call in a condition or in a call's
// argument; a statement list in a list; an assignment whose target the
// statement does not keep as the Result item itself. A call's statements
// report nothing after its calls, so a call of the code's own leaves its
// parameter in the item when it ends, and its caller puts its own value back
// before it reads the item the usual way (when a call raises, both values are
// put back as the usual call puts them).
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/variant.h"

class TfsProcVariable;
class TfsCustomVariable;
class TfsExpressionNode;
class TfsStatement;
class TfsScript;
class TfsOperatorNode;
class TfsDesignator;

class TfsIntRoutine {
 public:
  TfsIntRoutine() = default;
  TfsIntRoutine(const TfsIntRoutine&) = delete;  // the nodes point at each other
  TfsIntRoutine& operator=(const TfsIntRoutine&) = delete;
  // Proc's body as code, or nil when it is not of the shape above.
  static std::shared_ptr<const TfsIntRoutine> Make(TfsProcVariable* Proc);
  // The run-time conditions of the table for Proc (the one the code was made for).
  bool Ready(const TfsProcVariable* Proc) const;
  // The Result of a call with Param, the Result being Result at the call,
  // no native frame below StackLimit; false: given up, nothing changed.
  bool Run(int64_t Param, int64_t Result, uintptr_t StackLimit, int64_t& Out) const;
  // The body has the code that reports (RunHeld).
  bool Held() const { return FHeldBody != nullptr || FHeldEmpty; }
  // A recursive call of Proc with Param while its scope reports to Holder,
  // the parameter and Result holding the Integer values SavedParam and
  // SavedResult (put back when it ends): the value the call gives. The
  // caller has checked Ready and the stack's limit.
  Variant RunHeld(TfsProcVariable* Proc, TfsScript* Holder, int64_t Param, int64_t SavedParam, int64_t SavedResult,
                  uintptr_t StackLimit) const;

 private:
  enum TKind : uint8_t { kParam, kResult, kConst, kVar, kArith, kCompare, kIf, kCall };
  struct TFrame {
    int64_t Param;
    int64_t Result;
    uintptr_t StackLimit;
  };
  struct TNode;
  // A node's value; false: given up.
  using TEval = bool (*)(const TNode& Node, const TFrame& Frame, int64_t& Out);
  // One function per kind, its operands' kinds and its operator (the
  // leaves read in place): a call costs a few of them, not a walk. A
  // comparison has none: it is only an if's truth, which the if's
  // function makes in place.
  struct TNode {
    TKind Kind;
    uint8_t Code = 0;  // kArith, kCompare: the operator (TfsOperatorCode)
    // Operands, by index while building (-1: none), then linked: kArith
    // and kCompare A op B; kIf A ? B : C; kCall A the argument, C the body.
    int32_t IA = -1, IB = -1, IC = -1;
    const TNode* A = nullptr;
    const TNode* B = nullptr;
    const TNode* C = nullptr;
    TEval Eval = nullptr;
    int64_t Const = 0;             // kConst
    const Variant* Var = nullptr;  // kVar
  };
  class TBuilder;
  struct TEvals;
  void Link();
  std::vector<TNode> FNodes;
  int32_t FBody = -1;
  TfsCustomVariable* FResultItem = nullptr;

  // The code that reports: statements, and values over calls (a value
  // without calls is a node above, read with the items' numbers; the
  // parameter, a constant and the parameter plus or minus a constant are
  // read in place).
  struct TPureRead {
    // rLinear: (the parameter, or 0 when ParamMask is 0) + Const.
    enum TKind : uint8_t { rLinear, rNode } Kind = rNode;
    int64_t ParamMask = 0;
    int64_t Const = 0;
    const TNode* Node = nullptr;
  };
  static TPureRead ReadOf(const TNode* Node);
  static bool ReadsResult(const TNode* Node);  // a value without calls that reads the Result
  struct THeldValue {
    enum TKind : uint8_t { hPure, hArith, hCall } Kind = hPure;
    uint8_t Code = 0;  // hArith: the operator
    int32_t IPure = -1, IA = -1, IB = -1;  // by index while building (hCall: IPure the argument)
    TPureRead Pure;  // hPure, hCall's argument
    const THeldValue* A = nullptr;
    const THeldValue* B = nullptr;
    TfsExpressionNode* Expr = nullptr;  // hPure: the usual node; hCall: the call's
    TfsOperatorNode* Op = nullptr;      // hArith
    TfsDesignator* Call = nullptr;      // hCall
  };
  struct THeldStmt {
    enum TKind : uint8_t { hIf, hAssign } Kind = hIf;
    TfsStatement* Stmt = nullptr;
    uint8_t Code = 0;                       // hIf: the comparison
    uint8_t TruthMask = 0;                  // hIf: bit 0 true when less, 1 when equal, 2 when greater
    bool TruthReadsResult = false;          // hIf: its operands read the Result
    int32_t ITruthA = -1, ITruthB = -1;     // hIf: its operands (nodes above)
    int32_t IThen = -1, IElse = -1;         // hIf: -1 for an empty list
    int32_t IValue = -1;                    // hAssign
    TPureRead TruthA, TruthB;
    const THeldStmt* Then = nullptr;
    const THeldStmt* Else = nullptr;
    const THeldValue* Value = nullptr;
  };
  class THeldRun;
  std::vector<THeldValue> FHeldValues;
  std::vector<THeldStmt> FHeldStmts;
  TfsCustomVariable* FParamItem = nullptr;
  const THeldStmt* FHeldBody = nullptr;
  bool FHeldEmpty = false;  // the body is an empty list
};
