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
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/variant.h"

class TfsProcVariable;
class TfsCustomVariable;
class TfsExpressionNode;
class TfsStatement;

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
};
