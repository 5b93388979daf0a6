/*
 * Assembles interpreter objects by hand, so a test can run a program without any grammar or
 * parser. The pieces nest from the inside out: variables go into designators, designators and
 * constants into expressions, and those into statements. Designators must be finished after their
 * last link and expressions completed after their last token, which Des, Const, Ref and Ex do
 * before returning. The statement helpers only build; the caller runs the result.
 */
#pragma once
// Builds small programs through the interpreter's constructors, as the
// intermediate-form builder will: variables, designators, expressions and
// statements, with short helpers so tests read like the script they stand for.
#include <initializer_list>
#include <string>
#include <vector>

#include "script_engine/script_interpreter_statements.h"
#include "script_engine/script_object.h"

namespace testprog {

inline TfsVariable* Var(TfsScript& S, const std::string& Name, TfsVarType Typ = fvtInt,
                        const std::string& TypeName = "Integer", const Variant& Value = Variant(int32_t{0})) {
  auto* v = new TfsVariable(Name, Typ, TypeName);
  // Typ, TypeName and Value are independent arguments, so a caller who changes one must pass the
  // matching others; the defaults describe an Integer holding 0.
  v->Value = Value;
  S.Add(v);
  return v;
}

inline TfsStringVariable* StrVar(TfsScript& S, const std::string& Name, const std::string& Value) {
  auto* v = new TfsStringVariable(Name, fvtString, "String");
  v->SetValue(Variant(Value));
  S.Add(v);
  return v;
}

// A finished designator of one link per item; Args[i] are the arguments of link i.
inline TfsDesignator* Des(TfsScript& S, std::initializer_list<TfsCustomVariable*> Items,
                          std::vector<std::vector<TfsExpression*>> Args = {}) {
  auto* d = new TfsDesignator(&S);
  size_t i = 0;
  for (TfsCustomVariable* item : Items) {
    auto* link = new TfsDesignatorItem(item);
    // Args may be shorter than Items, and links beyond it get no arguments: with two items and
    // {{}, {i}} only the second link receives i.
    if (i < Args.size())
      for (TfsExpression* a : Args[i]) link->AddArg(a);
    d->AddLink(link);
    ++i;
  }
  d->Finish();
  return d;
}

inline TfsExpression* Const(TfsScript& S, const Variant& V) {
  auto* e = new TfsExpression(&S);
  e->PushConstant(V);
  std::string err;
  // The text Complete puts in err is dropped here; Ex can hand it to the caller.
  e->Complete(err);
  return e;
}

inline TfsExpression* Ref(TfsScript& S, TfsDesignator* D) {
  auto* e = new TfsExpression(&S);
  e->PushDesignator(D);
  std::string err;
  e->Complete(err);
  return e;
}

inline TfsExpression* Ref(TfsScript& S, TfsCustomVariable* Item) { return Ref(S, Des(S, {Item})); }

// An expression from tokens: operands are Variants or items, the rest operators.
struct Tok {
  // A plain string literal is always taken as an operator, so a text operand has to be wrapped in
  // a Variant.
  Tok(const char* Op) : IsOp(true), Text(Op) {}
  Tok(const Variant& V) : Value(V) {}
  Tok(int V) : Value(int32_t{V}) {}
  Tok(double V) : Value(V) {}
  Tok(TfsCustomVariable* I) : Item(I) {}
  Tok(TfsDesignator* D) : Designator(D) {}
  bool IsOp = false;
  std::string Text;
  Variant Value;
  TfsCustomVariable* Item = nullptr;
  TfsDesignator* Designator = nullptr;
};

inline TfsExpression* Ex(TfsScript& S, std::initializer_list<Tok> Tokens, std::string* ErrorPos = nullptr) {
  auto* e = new TfsExpression(&S);
  int n = 0;
  for (const Tok& t : Tokens) {
    // Each token gets its index as its column, so for {a, "+", 2} the positions are 1:0, 1:1 and
    // 1:2 and an error can be traced to one token.
    e->SourcePos = "1:" + std::to_string(n++);
    if (t.IsOp)
      e->PushOperator(t.Text);
    else if (t.Item)
      e->PushDesignator(Des(S, {t.Item}));
    else if (t.Designator)
      e->PushDesignator(t.Designator);
    else
      e->PushConstant(t.Value);
  }
  std::string err;
  e->Complete(err);
  if (ErrorPos) *ErrorPos = err;
  return e;
}

inline TfsAssignmentStmt* Assign(TfsScript& S, TfsDesignator* Target, TfsExpression* Source,
                                 const std::string& Pos = "1:1") {
  auto* st = new TfsAssignmentStmt(&S, false, Pos, "Unit");
  st->SetParts(Target, Source);
  return st;
}

inline TfsAssignmentStmt* Assign(TfsScript& S, TfsCustomVariable* Target, TfsExpression* Source,
                                 const std::string& Pos = "1:1") {
  return Assign(S, Des(S, {Target}), Source, Pos);
}

inline TfsCallStmt* Call(TfsScript& S, TfsDesignator* D, const std::string& Pos = "1:1") {
  auto* st = new TfsCallStmt(&S, false, Pos, "Unit");
  st->SetDesignator(D);
  return st;
}

// A routine of S with typed parameters (name, code) and a body to fill.
inline TfsProcVariable* Routine(TfsScript& S, const std::string& Name, bool IsFunc,
                                std::initializer_list<std::pair<std::string, TfsVarType>> Params = {}) {
  auto* proc = new TfsProcVariable(Name, fvtInt, IsFunc ? "Integer" : "", &S, IsFunc);
  for (const auto& [name, typ] : Params) {
    // A type other than fvtInt gets the type name Variant. The same object enters the parameter
    // list and the routine's own program, so both refer to one variable.
    auto* p = new TfsParamItem(name, typ, typ == fvtInt ? "Integer" : "Variant", false, false);
    proc->AddParam(p);
    proc->Prog()->Add(p);
  }
  S.Add(proc);
  return proc;
}

// The statement is returned empty of any additions from Routine; the test fills it.
inline TfsStatement* Body(TfsProcVariable* Proc) { return Proc->Prog()->MainStatement(); }

}  // namespace testprog
