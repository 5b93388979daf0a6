// Blocks, declarations and statements of the intermediate form.
#include "script_engine/script_builder_program.h"

#include "platform/number_format.h"
#include "platform/strfunc.h"
#include "platform/variant_array.h"
#include "script_engine/script_tools.h"

namespace {

// The elements of all arrays one build declares are capped: sizes come from
// the program text and must not exhaust memory.
constexpr int64_t kMaxArrayElements = int64_t{1} << 22;

}  // namespace

TfsILBuilder::TfsILBuilder(TfsScript* AScript) : FScript(AScript) {
  UnitName = AScript->GetUnitName();
  IsForm = AScript->GetIsForm();
}

// Does not return: both branches throw. The position reported is CurrentPos, so callers move it to
// the faulty element first.
void TfsILBuilder::Error(const std::string& Message) const {
  if (RecordErrors) throw EfsParserBypassException(Message, "EfsParserBypassException", CurrentPos, "");
  throw EfsParserException(Message, "EfsParserException", CurrentPos, "");
}

// An element without a position leaves the last one in force, so an error then points at the
// nearest element read before it that had one.
void TfsILBuilder::SetPos(const TfsXMLItem* Element) {
  std::string pos = Element->Attr("pos");
  if (!pos.empty()) CurrentPos = pos;
}

// Entry point for a whole program. Failures do not leave it as exceptions but end up in the
// script's ErrorMsg, ErrorPos and ErrorUnit.
void TfsILBuilder::ILToProgram(TfsXMLItem* Root) {
  FRoot = Root;
  FWith.clear();
  FInterface = false;
  FScript->ErrorUnit.clear();
  UnitName = FScript->GetUnitName();
  IsForm = FScript->GetIsForm();
  try {
    BuildBlock(Root, FScript);
    // In record-errors mode BuildBlock returns normally even after errors, so the position is
    // cleared only when no message was kept.
    if (FScript->ErrorMsg.empty()) FScript->ErrorPos.clear();
  } catch (const Exception& e) {
    FScript->ErrorMsg = e.Message();
    FScript->ErrorPos = CurrentPos;
    FScript->ErrorUnit = UnitName;
  }
}

namespace {

// Runs one element's building; in record-errors mode an error is recorded
// and building goes on with the next element.
template <typename Fn>
void Guarded(TfsILBuilder& B, TfsScript* Main, Fn&& Build) {
  // Without recording, the exception passes through to ILToProgram and ends the build at the first
  // error.
  if (!B.RecordErrors) {
    Build();
    return;
  }
  try {
    Build();
  } catch (const Exception& e) {
    Main->AddErrorInfo(e.Message(), B.CurrentPos, B.UnitName);
    // Every recorded error goes into the list, but the first one stays the script's main error.
    if (Main->ErrorMsg.empty()) {
      Main->ErrorMsg = e.Message();
      Main->ErrorPos = B.CurrentPos;
      Main->ErrorUnit = B.UnitName;
    }
  }
}

}  // namespace

// Two passes: routines are declared first and statements built second, so a call may stand before
// the routine it names. The same steps serve the main program, the body of a routine and each
// child of a uses element.
void TfsILBuilder::BuildBlock(TfsXMLItem* Element, TfsScript* Script) {
  DeclarePass(Element, Script);
  for (Integer i = 0; i < Element->Count(); ++i) {
    TfsXMLItem* child = Element->Items(i);
    Guarded(*this, FScript, [&] { BuildStatement(child, Script, Script->MainStatement()); });
  }
}

// Enters routines and used units into the script without building any bodies. Only compound
// statements are searched further down; the body of a routine gets its own pass when BuildBlock
// reaches it.
void TfsILBuilder::DeclarePass(TfsXMLItem* Element, TfsScript* Script) {
  for (Integer i = 0; i < Element->Count(); ++i) {
    TfsXMLItem* child = Element->Items(i);
    const std::string& name = child->Name;
    if (name == "compoundstmt") {
      DeclarePass(child, Script);
    } else if (name == "procedure" || name == "function") {
      Guarded(*this, FScript, [&] { DeclareRoutine(child, Script, name == "function"); });
    } else if (name == "interface") {
      // A marker, not a container: the flag holds for the siblings that follow, until
      // implementation clears it.
      FInterface = true;
    } else if (name == "implementation") {
      FInterface = false;
    } else if (name == "uses" && child->HasAttr("unit")) {
      Guarded(*this, FScript, [&] {
        SetPos(child);
        std::string unit = child->Attr("unit");
        // A unit's name is entered like any identifier, so using a unit twice in one script is
        // reported as a redeclaration.
        CheckRedeclared(Script, unit);
        Script->Add(new TfsUsersUnit(unit, fvtVariant, ""));
      });
    }
  }
}

void TfsILBuilder::CheckRedeclared(TfsScript* Script, const std::string& Name) const {
  if (Script->FindLocal(Name)) Error("Identifier redeclared: '" + Name + "'");
}

// Translates a type name of the source language through the types element of the root, ignoring
// case: an entry named int with type="Integer" turns INT into Integer. Names without an entry pass
// unchanged, as do all names when there is no root, which is the case for a lazy designator.
std::string TfsILBuilder::MapType(const std::string& TypeName) const {
  if (!FRoot) return TypeName;
  Integer t = FRoot->Find("types");
  if (t < 0) return TypeName;
  TfsXMLItem* types = FRoot->Items(t);
  for (Integer i = 0; i < types->Count(); ++i)
    if (SameText(types->Items(i)->Name, TypeName)) return types->Items(i)->Attr("type");
  return TypeName;
}

TfsVarType TfsILBuilder::TypeCode(TfsScript* Script, const std::string& TypeName) const {
  TfsVarType code = TypeCodeOf(Script, TypeName);
  // A class or record code is not enough by itself: the script must also know the type by that
  // name.
  if ((code == fvtClass && !Script->FindClass(TypeName)) || (code == fvtRecord && !Script->FindRecordType(TypeName)))
    Error("Unknown type: '" + TypeName + "'");
  return code;
}

void TfsILBuilder::CheckCompatible(TfsScript* Script, TfsCustomVariable* Target, TfsCustomVariable* Source) const {
  if (!VariablesCompatible(Script, Target, Source))
    Error("Incompatible types: '" + Target->GetTypeText() + "', '" + Source->GetTypeText() + "'");
}

// Creates the routine with its parameters but without its body, which BuildStatement adds later
// after finding the routine by name. The name stands in the name child of a function and in the
// first child of a procedure.
void TfsILBuilder::DeclareRoutine(TfsXMLItem* Element, TfsScript* Script, bool IsFunc) {
  SetPos(Element);
  std::string name;
  std::string typeName;
  TfsVarType typ = fvtInt;
  if (IsFunc) {
    name = ILText(ILChild(Element, "name"));
    std::string typeText = ILText(ILChild(Element, "type"));
    // A void function is declared as a procedure, one without a type returns a Variant, and any
    // other type goes through MapType and must be known.
    if (SameText(typeText, "void")) {
      IsFunc = false;
    } else if (typeText.empty()) {
      typ = fvtVariant;
      typeName = "Variant";
    } else {
      typeName = MapType(typeText);
      typ = TypeCode(Script, typeName);
    }
  } else if (Element->Count() > 0) {
    name = ILText(Element->Items(0));
  }
  if (name.empty()) Error("Identifier expected");
  CheckRedeclared(Script, name);
  auto proc = std::make_unique<TfsProcVariable>(name, typ, typeName, Script, IsFunc);
  proc->SourcePos = CurrentPos;
  proc->UnitName = UnitName;
  proc->IsForm = IsForm;
  proc->IsInterface = FInterface;
  for (Integer i = 0; i < Element->Count(); ++i)
    if (Element->Items(i)->Name == "parameters") BuildParameters(Element->Items(i), proc.get());
  Script->Add(proc.get());
  // Released only after Add has returned, so the routine is still freed if Add throws.
  proc.release();
}

// By-reference marks come in two forms. A varparams element covers all names of the next var
// group, while a varparam inside a group covers only the next name: varparam, a, b passes a by
// reference and b by value.
void TfsILBuilder::BuildParameters(TfsXMLItem* Element, TfsProcVariable* Proc) {
  SetPos(Element);
  bool groupByRef = false;
  for (Integer i = 0; i < Element->Count(); ++i) {
    TfsXMLItem* group = Element->Items(i);
    if (group->Name == "varparams") {
      groupByRef = true;
      continue;
    }
    if (group->Name != "var") continue;
    SetPos(group);
    bool nextByRef = false;
    for (Integer j = 0; j < group->Count(); ++j) {
      TfsXMLItem* sub = group->Items(j);
      if (sub->Name == "varparam") {
        nextByRef = true;
      } else if (sub->Name == "ident") {
        std::string name = ILText(sub);
        CheckRedeclared(Proc->Prog(), name);
        // One name at a time, though the whole group is handed over: BuildVariable picks out the
        // part that belongs to this name.
        std::unique_ptr<TfsCustomVariable> param(
            BuildVariable(group, Proc->Prog(), groupByRef || nextByRef, true, nullptr, name));
        // The cast holds because BuildVariable makes a TfsParamItem whenever IsParam is true.
        auto* p = static_cast<TfsParamItem*>(param.release());
        Proc->AddParam(p);
        // Entered in the routine's own script as well, so the body finds the parameter by name and
        // a second one of the same name is refused.
        Proc->Prog()->Add(p);
        nextByRef = false;
      }
    }
    groupByRef = false;
  }
}

// Makes one variable or parameter out of a group that may declare several. The caller checks the
// name beforehand and adds the result to the script afterwards; only the array helper is added
// here. List is where the assignment of an initial value goes; parameters do not use it.
TfsCustomVariable* TfsILBuilder::BuildVariable(TfsXMLItem* Element, TfsScript* Script, bool ByRef, bool IsParam,
                                               TfsStatement* List, const std::string& Name) {
  SetPos(Element);
  const std::string varPos = CurrentPos;
  TfsXMLItem* typeElem = ILChild(Element, "type");
  std::string typeName = MapType(typeElem ? ILText(typeElem) : std::string("Variant"));
  TfsVarType code = TypeCode(Script, typeName);
  Variant init = InitialValueOf(code);
  TfsXMLItem* arrayElem = nullptr;
  TfsXMLItem* initElem = nullptr;
  for (Integer i = 0; i < Element->Count(); ++i) {
    TfsXMLItem* c = Element->Items(i);
    if (c->Name != "ident" || !SameText(ILText(c), Name)) continue;
    // Array bounds and initial value belong to the name they follow, so the search stops at the
    // next ident. In a, b[10], c only b becomes an array.
    for (Integer j = i + 1; j < Element->Count() && Element->Items(j)->Name != "ident"; ++j) {
      if (Element->Items(j)->Name == "array") arrayElem = Element->Items(j);
      if (Element->Items(j)->Name == "init") initElem = Element->Items(j);
    }
    break;
  }
  std::unique_ptr<TfsArrayHelper> helper;
  if (arrayElem) {
    SetPos(arrayElem);
    std::vector<int32_t> bounds;
    int64_t elements = 1;
    for (Integer i = 0; i < arrayElem->Count(); ++i) {
      TfsXMLItem* dim = arrayElem->Items(i);
      if (dim->Name != "dim") continue;
      SetPos(dim);
      std::vector<int64_t> values;
      for (Integer j = 0; j < dim->Count(); ++j)
        if (dim->Items(j)->Name == "expr") {
          std::unique_ptr<TfsExpression> e(BuildExpression(dim->Items(j), Script));
          // Bounds are calculated now, during the build, so they must have their values before the
          // program runs.
          values.push_back(e->GetValue().AsInt64());
        }
      int64_t lo = 0, hi = 0;
      // A single value is a size, a pair gives both bounds: 10 means 0 to 9, and 1 with 10 means 1
      // to 10.
      if (values.size() == 1) {
        hi = values[0] - 1;
      } else if (values.size() == 2) {
        lo = values[0];
        hi = values[1];
      } else {
        Error("Expression expected");
      }
      // An upper bound one below the lower is accepted and gives an empty dimension. Limiting both
      // bounds to 32 bits also keeps the product below in range: at most 2^22 elements so far
      // times 2^32 is 2^54, which fits 64 bits.
      if (lo < INT32_MIN || hi > INT32_MAX || hi < lo - 1) Error("Invalid array bounds");
      elements *= hi - lo + 1;
      // Tested after each dimension and before any memory is taken. The limit is 4194304, so 1000
      // by 5000 is refused with 5000000 elements, and arrays declared earlier in the build reduce
      // what is left.
      if (elements > kMaxArrayElements - FArrayElements) Error("Array too large");
      bounds.push_back(static_cast<int32_t>(lo));
      bounds.push_back(static_cast<int32_t>(hi));
    }
    if (bounds.empty()) Error("Expression expected");
    FArrayElements += elements;
    init = VarArrayCreate(bounds, varVariant);
    // The variable itself becomes an array; its element type lives in this helper, which
    // BuildDesignator links for an index.
    helper = std::make_unique<TfsArrayHelper>();
    helper->Name.clear();  // one per array; the script's own "__ArrayHelper" keeps the name
    helper->TypeName = typeName;
    helper->Typ = code;
    code = fvtArray;
  }
  bool optional = false;
  std::unique_ptr<TfsExpression> initExpr;
  if (initElem) {
    SetPos(initElem);
    TfsXMLItem* e = ILChild(initElem, "expr");
    if (!e) Error("Expression expected");
    initExpr.reset(BuildExpression(e, Script));
    // A parameter's default, and an initial value with no statement list to go to, are calculated
    // at once. The unnamed variable exists only for the type check.
    if (IsParam || !List) {
      TfsVariable temp("", code, typeName);
      CheckCompatible(Script, &temp, initExpr.get());
      init = initExpr->GetValue();
      initExpr.reset();
      optional = true;
    }
  }
  std::unique_ptr<TfsCustomVariable> item;
  if (IsParam) {
    auto p = std::make_unique<TfsParamItem>(Name, code, typeName, optional, ByRef);
    // This is the value CheckArguments supplies when a call leaves the argument out.
    if (optional) p->DefValue = init;
    item = std::move(p);
  } else if (code == fvtChar || code == fvtString) {
    item = std::make_unique<TfsStringVariable>(Name, code, typeName);
  } else if (code == fvtWideString) {
    item = std::make_unique<TfsWideStringVariable>(Name, code, typeName);
  } else {
    item = std::make_unique<TfsVariable>(Name, code, typeName);
  }
  if (item->ClassType() == TfsVariable::StaticClass() && item->Typ != fvtDecimal)
    item->Value = std::move(init);  // what SetValue does, without copying an array
  else
    item->SetValue(init);
  item->SourcePos = varPos;
  item->UnitName = UnitName;
  item->IsForm = IsForm;
  item->IsInterface = FInterface;
  if (helper) {
    // The variable only points to its helper. The script takes it over, and it is released here
    // once Add has returned.
    item->RefItem = helper.get();
    Script->Add(helper.get());
    helper.release();
  }
  // With a statement list the initial value becomes an assignment at this place in the program, so
  // it is calculated anew each time the place is reached. The target is linked to the item
  // directly because the caller has not added it to the script yet, and a lookup by name would
  // miss it.
  if (initExpr && List) {
    auto stmt = std::make_unique<TfsAssignmentStmt>(Script, IsForm, varPos, UnitName);
    auto target = std::make_unique<TfsVariableDesignator>(Script);
    target->AddLink(new TfsDesignatorItem(item.get()));
    target->Finish();
    CheckCompatible(Script, target.get(), initExpr.get());
    stmt->SetParts(target.release(), initExpr.release());
    stmt->Prepare();
    List->AddStatement(stmt.release());
  }
  return item.release();
}

TfsStatement* TfsILBuilder::NewStatement(TfsXMLItem*, TfsScript*, TfsStatement* List, TfsStatement* Stmt) {
  List->AddStatement(Stmt);
  return Stmt;
}

// From lets a caller skip leading children it has handled itself; if it lies past the end, nothing
// is built.
void TfsILBuilder::BuildList(TfsXMLItem* Element, TfsScript* Script, TfsStatement* List, Integer From) {
  for (Integer i = From; i < Element->Count(); ++i) BuildStatement(Element->Items(i), Script, List);
}

// Builds one element and appends the resulting statements to List. Declarations go into Script
// instead, and a name that no branch knows adds nothing. Each statement stays in a unique_ptr
// until it is complete, because building its parts may throw.
void TfsILBuilder::BuildStatement(TfsXMLItem* Element, TfsScript* Script, TfsStatement* List) {
  SetPos(Element);
  const std::string& n = Element->Name;
  // Kept apart from CurrentPos, which moves on as the children are built.
  const std::string pos = Element->Attr("pos");
  auto required = [&](const char* Name) {
    TfsXMLItem* c = ILChild(Element, Name);
    if (!c) Error(std::string(Name) == "dsgn" ? "Identifier expected" : "Expression expected");
    return c;
  };
  if (n == "var") {
    for (Integer i = 0; i < Element->Count(); ++i) {
      if (Element->Items(i)->Name != "ident") continue;
      std::string name = ILText(Element->Items(i));
      // Building the previous name may have moved the position into its bounds or initial value.
      SetPos(Element);
      CheckRedeclared(Script, name);
      std::unique_ptr<TfsCustomVariable> v(BuildVariable(Element, Script, false, false, List, name));
      Script->Add(v.get());
      v.release();
    }
  } else if (n == "const") {
    std::string name = ILText(required("ident"));
    CheckRedeclared(Script, name);
    std::unique_ptr<TfsExpression> e(BuildExpression(required("expr"), Script));
    auto v = std::make_unique<TfsVariable>(name, e->Typ, e->TypeName);
    // A constant takes both type and value from its expression, which is calculated now and not
    // when the program runs.
    v->Value = e->GetValue();
    v->IsReadOnly = true;
    v->IsInterface = FInterface;
    v->SourcePos = pos;
    v->UnitName = UnitName;
    v->IsForm = IsForm;
    Script->Add(v.get());
    v.release();
  } else if (n == "procedure" || n == "function") {
    std::string name = n == "procedure" ? (Element->Count() > 0 ? ILText(Element->Items(0)) : std::string())
                                        : ILText(ILChild(Element, "name"));
    auto* proc = dynamic_cast<TfsProcVariable*>(Script->FindLocal(name));
    // DeclarePass has already made the routine; here its body is built into its own script. If the
    // declaration failed in record-errors mode, no routine is found and the body is skipped, which
    // avoids follow-up errors.
    if (proc) BuildBlock(Element, proc->Prog());
  } else if (n == "uses") {
    std::string savedUnit = UnitName;
    bool savedForm = IsForm;
    // Whatever the unit declares goes into the same script, but marked with the unit's name and as
    // not belonging to a form. When an error ends the build, the restoring below is skipped, so
    // ILToProgram still reads the name of the unit that failed.
    UnitName = Element->Attr("unit");
    IsForm = false;
    for (Integer i = 0; i < Element->Count(); ++i) BuildBlock(Element->Items(i), Script);
    UnitName = savedUnit;
    IsForm = savedForm;
  } else if (n == "assignstmt") {
    BuildAssign(Element, Script, List);
  } else if (n == "callstmt") {
    std::unique_ptr<TfsDesignator> d(BuildDesignator(required("dsgn"), Script, 0));
    auto stmt = std::make_unique<TfsCallStmt>(Script, IsForm, pos, UnitName);
    // A second child names an operation that changes the designated value, so a read-only one is
    // refused.
    if (Element->Count() > 1) {
      stmt->Modificator = ILText(Element->Items(1));
      if (d->IsReadOnly) Error("Left side cannot be assigned to");
    }
    stmt->SetDesignator(d.release());
    List->AddStatement(stmt.release());
  } else if (n == "ifstmt") {
    auto stmt = std::make_unique<TfsIfStmt>(Script, IsForm, pos, UnitName);
    stmt->SetCondition(BuildExpression(required("expr"), Script));
    if (TfsXMLItem* t = ILChild(Element, "thenstmt")) BuildList(t, Script, stmt.get());
    // A chain of else-ifs stands flat in the element; each link is the if
    // alone in the else list of the one before, as if it had been nested.
    TfsIfStmt* last = stmt.get();
    for (Integer i = 0; i < Element->Count(); ++i) {
      TfsXMLItem* link = Element->Items(i);
      if (link->Name != "elseif") continue;
      SetPos(link);
      auto next = std::make_unique<TfsIfStmt>(Script, IsForm, link->Attr("pos"), UnitName);
      TfsXMLItem* cond = ILChild(link, "expr");
      if (!cond) Error("Expression expected");
      next->SetCondition(BuildExpression(cond, Script));
      if (TfsXMLItem* t = ILChild(link, "thenstmt")) BuildList(t, Script, next.get());
      // Keeps a plain pointer, as ownership goes to the else list on the next line. For if A,
      // else-if B, else-if C, the else list of A holds only B and that of B only C.
      TfsIfStmt* built = next.get();
      last->ElseStmt()->AddStatement(next.release());
      last->LinkChain();
      last = built;
    }
    // The final else belongs to the last if of the chain, or to the first when there are no
    // else-ifs. Its LinkChain call waits until the else list is filled.
    if (TfsXMLItem* e = ILChild(Element, "elsestmt")) BuildList(e, Script, last->ElseStmt());
    last->LinkChain();
    List->AddStatement(stmt.release());
  } else if (n == "casestmt") {
    auto stmt = std::make_unique<TfsCaseStmt>(Script, IsForm, pos, UnitName);
    TfsXMLItem* cond = required("expr");
    stmt->SetCondition(BuildExpression(cond, Script));
    for (Integer i = 0; i < Element->Count(); ++i) {
      TfsXMLItem* c = Element->Items(i);
      // Compared by address, so just the case expression is passed over. Children that are not
      // selectors are statements of the else part.
      if (c == cond) continue;
      if (c->Name == "caseselector") {
        SetPos(c);
        auto sel = std::make_unique<TfsCaseSelector>(Script, IsForm, c->Attr("pos"), UnitName);
        TfsXMLItem* set = ILChild(c, "set");
        if (!set) Error("Expression expected");
        sel->SetSetExpression(BuildSet(set, Script));
        // Besides its set of values, everything in a selector is its body.
        for (Integer j = 0; j < c->Count(); ++j)
          if (c->Items(j) != set) BuildStatement(c->Items(j), Script, sel.get());
        stmt->AddSelector(sel.release());
      } else {
        BuildStatement(c, Script, stmt->ElseStmt());
      }
    }
    List->AddStatement(stmt.release());
  } else if (n == "forstmt") {
    BuildFor(Element, Script, List, false);
  } else if (n == "vbforstmt") {
    BuildFor(Element, Script, List, true);
  } else if (n == "cppforstmt") {
    auto stmt = std::make_unique<TfsCppForStmt>(Script, IsForm, pos, UnitName);
    // The first expr divides the element: what precedes it is the start part, the next child the
    // step, and the rest the body. With one start statement k is 1, the step is child 2 and the
    // body begins at child 3.
    Integer k = 0;
    while (k < Element->Count() && Element->Items(k)->Name != "expr") ++k;
    if (k >= Element->Count()) Error("Expression expected");
    for (Integer i = 0; i < k; ++i) BuildStatement(Element->Items(i), Script, stmt->FirstStmt());
    stmt->SetCondition(BuildExpression(Element->Items(k), Script));
    if (k + 1 < Element->Count()) BuildStatement(Element->Items(k + 1), Script, stmt->SecondStmt());
    BuildList(Element, Script, stmt.get(), k + 2);
    List->AddStatement(stmt.release());
  } else if (n == "whilestmt") {
    auto stmt = std::make_unique<TfsWhileStmt>(Script, IsForm, pos, UnitName);
    TfsXMLItem* cond = required("expr");
    stmt->SetCondition(BuildExpression(cond, Script));
    for (Integer i = 0; i < Element->Count(); ++i)
      if (Element->Items(i) != cond) BuildStatement(Element->Items(i), Script, stmt.get());
    List->AddStatement(stmt.release());
  } else if (n == "repeatstmt") {
    auto stmt = std::make_unique<TfsRepeatStmt>(Script, IsForm, pos, UnitName);
    // The condition comes last, after the body, and may be followed by an inverse marker, which is
    // taken off first. With two statements, a condition and the marker, last goes from 3 to 2 and
    // the body is children 0 and 1.
    Integer last = Element->Count() - 1;
    if (last >= 0 && Element->Items(last)->Name == "inverse") {
      stmt->InverseCondition = true;
      --last;
    }
    if (last < 0 || Element->Items(last)->Name != "expr") Error("Expression expected");
    for (Integer i = 0; i < last; ++i) BuildStatement(Element->Items(i), Script, stmt.get());
    stmt->SetCondition(BuildExpression(Element->Items(last), Script));
    List->AddStatement(stmt.release());
  } else if (n == "trystmt") {
    auto stmt = std::make_unique<TfsTryStmt>(Script, IsForm, pos, UnitName);
    for (Integer i = 0; i < Element->Count(); ++i) {
      TfsXMLItem* c = Element->Items(i);
      if (c->Name == "exceptstmt" || c->Name == "finallystmt") {
        // Both kinds share one list; the flag tells which of them it is. The other children form
        // the body that is tried.
        stmt->IsExcept = c->Name == "exceptstmt";
        BuildList(c, Script, stmt->ExceptStmt());
      } else {
        BuildStatement(c, Script, stmt.get());
      }
    }
    List->AddStatement(stmt.release());
  } else if (n == "break") {
    List->AddStatement(new TfsBreakStmt(Script, IsForm, pos, UnitName));
  } else if (n == "continue") {
    List->AddStatement(new TfsContinueStmt(Script, IsForm, pos, UnitName));
  } else if (n == "exit") {
    List->AddStatement(new TfsExitStmt(Script, IsForm, pos, UnitName));
  } else if (n == "return") {
    if (Element->Count() > 0) {
      // A return with a value is rewritten as an assignment to Result followed by an exit. The
      // small tree exists only during this call; the value is copied into it so that the original
      // element stays where it is.
      TfsXMLItem assign;
      assign.Name = "assignstmt";
      assign.Text = Element->Text;
      std::string valuePos = Element->Items(0)->Attr("pos");
      TfsXMLItem* dsgn = assign.Add();
      dsgn->Name = "dsgn";
      dsgn->Text = "pos=\"" + valuePos + "\"";
      TfsXMLItem* node = dsgn->Add();
      node->Name = "node";
      node->Text = "text=\"Result\" pos=\"" + valuePos + "\"";
      assign.Add()->CopyFrom(Element->Items(0));
      BuildAssign(&assign, Script, List);
    }
    List->AddStatement(new TfsExitStmt(Script, IsForm, pos, UnitName));
  } else if (n == "with") {
    BuildWith(Element, Script, List);
  } else if (n == "delete") {
    // Mode 2 appends the call of Free, so deleting an object becomes an ordinary call statement.
    std::unique_ptr<TfsDesignator> d(BuildDesignator(required("dsgn"), Script, 2));
    auto stmt = std::make_unique<TfsCallStmt>(Script, IsForm, pos, UnitName);
    stmt->SetDesignator(d.release());
    List->AddStatement(stmt.release());
  } else if (n == "compoundstmt" || n == "thenstmt" || n == "elsestmt" || n == "exceptstmt" ||
             n == "finallystmt") {
    // Grouping elements make no statement of their own; their children go straight into the
    // surrounding list.
    BuildList(Element, Script, List);
  }
}

// Builds the target, then the value, checks that their types fit, and picks the statement class by
// operator.
void TfsILBuilder::BuildAssign(TfsXMLItem* Element, TfsScript* Script, TfsStatement* List) {
  SetPos(Element);
  const std::string pos = Element->Attr("pos");
  TfsXMLItem* dsgnE = ILChild(Element, "dsgn");
  TfsXMLItem* exprE = nullptr;
  // Searched from the end, so the last expr child is the value.
  for (Integer i = Element->Count() - 1; i >= 0 && !exprE; --i)
    if (Element->Items(i)->Name == "expr") exprE = Element->Items(i);
  if (!dsgnE) Error("Identifier expected");
  if (!exprE) Error("Expression expected");
  // The target comes first; where declarations are not required, this creates an unknown variable
  // before the value that may mention it is built.
  std::unique_ptr<TfsDesignator> d(BuildDesignator(dsgnE, Script, 0));
  if (d->IsReadOnly) Error("Left side cannot be assigned to");
  std::unique_ptr<TfsExpression> e(BuildExpression(exprE, Script));
  // A class reference is treated as a class from here on, for the type check as well as for the
  // assignment.
  if (e->Typ == fvtClassRef) e->Typ = fvtClass;
  CheckCompatible(Script, d.get(), e.get());
  // An operator written in the program goes through MakeSelfOperator. Otherwise op starts empty
  // and SplitSelfAssignment receives it along with the target. What op holds afterwards selects
  // the class below; anything but the four operators gives a plain assignment.
  std::string op = ILText(ILChild(Element, "modificator"));
  if (op.empty())
    e->SplitSelfAssignment(d.get(), op);
  else
    e->MakeSelfOperator(op, d.get());
  std::unique_ptr<TfsAssignmentStmt> stmt;
  if (op == "*")
    stmt = std::make_unique<TfsAssignMulStmt>(Script, IsForm, pos, UnitName);
  else if (op == "+")
    stmt = std::make_unique<TfsAssignPlusStmt>(Script, IsForm, pos, UnitName);
  else if (op == "-")
    stmt = std::make_unique<TfsAssignMinusStmt>(Script, IsForm, pos, UnitName);
  else if (op == "/")
    stmt = std::make_unique<TfsAssignDivStmt>(Script, IsForm, pos, UnitName);
  else
    stmt = std::make_unique<TfsAssignmentStmt>(Script, IsForm, pos, UnitName);
  stmt->SetParts(d.release(), e.release());
  // Prepare needs the parts in place, so it follows SetParts.
  stmt->Prepare();
  List->AddStatement(stmt.release());
}

// Finds the loop variable or, where declarations are not required, creates it as a Variant. Only
// whole number, floating point and Variant variables are accepted.
TfsCustomVariable* TfsILBuilder::LoopVariable(TfsXMLItem* Element, TfsScript* Script) {
  if (!Element) Error("Identifier expected");
  SetPos(Element);
  std::string name = ILText(Element);
  TfsCustomVariable* item = Script->Find(name);
  if (!item) {
    if (NeedDeclareVars) Error("Undeclared identifier: '" + name + "'");
    item = new TfsVariable(name, fvtVariant, "Variant");
    Script->Add(item);
  }
  if (!dynamic_cast<TfsVariable*>(item) || (item->Typ != fvtInt && item->Typ != fvtFloat && item->Typ != fvtVariant))
    Error("For loop variable must be numeric variable");
  return item;
}

// Serves both counting loops. Two expressions give the start and end values; the Vb form takes a
// third as its step.
void TfsILBuilder::BuildFor(TfsXMLItem* Element, TfsScript* Script, TfsStatement* List, bool Vb) {
  const std::string pos = Element->Attr("pos");
  TfsCustomVariable* var = LoopVariable(ILChild(Element, "ident"), Script);
  std::vector<TfsXMLItem*> exprs;
  Integer lastExpr = -1;
  for (Integer i = 0; i < Element->Count(); ++i)
    if (Element->Items(i)->Name == "expr") {
      exprs.push_back(Element->Items(i));
      lastExpr = i;
    }
  if (exprs.size() < 2) Error("Expression expected");
  std::vector<std::unique_ptr<TfsExpression>> built;
  // Each value is checked against the loop variable, the step included. Further expressions are
  // not built.
  for (size_t i = 0; i < exprs.size() && i < (Vb ? 3u : 2u); ++i) {
    built.emplace_back(BuildExpression(exprs[i], Script));
    CheckCompatible(Script, var, built.back().get());
  }
  std::unique_ptr<TfsStatement> stmt;
  if (Vb) {
    auto s = std::make_unique<TfsVbForStmt>(Script, IsForm, pos, UnitName);
    // Null tells the statement that no step was written.
    TfsExpression* step = built.size() > 2 ? built[2].release() : nullptr;
    s->SetParts(var, built[0].release(), built[1].release(), step);
    stmt = std::move(s);
  } else {
    auto s = std::make_unique<TfsForStmt>(Script, IsForm, pos, UnitName);
    s->SetParts(var, built[0].release(), built[1].release(), ILChild(Element, "downto") != nullptr);
    stmt = std::move(s);
  }
  // The body is everything after the last expression, except the mark for counting down.
  for (Integer i = lastExpr + 1; i < Element->Count(); ++i)
    if (Element->Items(i)->Name != "downto") BuildStatement(Element->Items(i), Script, stmt.get());
  List->AddStatement(stmt.release());
}

// The last child is the body, and each dsgn before it names an object. Every object is stored in a
// hidden variable by a statement placed ahead of the body, and WithLookup searches these variables
// while the body is built.
void TfsILBuilder::BuildWith(TfsXMLItem* Element, TfsScript* Script, TfsStatement* List) {
  const size_t depth = FWith.size();
  // Closes the entries opened here even when an exception leaves the method. In record-errors mode
  // building goes on after an error, and leftover entries would then catch names outside the with.
  struct TRestore {
    std::vector<TWithEntry>& With;
    size_t Depth;
    ~TRestore() { With.resize(Depth); }
  } restore{FWith, depth};
  for (Integer i = 0; i + 1 < Element->Count(); ++i) {
    TfsXMLItem* c = Element->Items(i);
    if (c->Name != "dsgn") continue;
    // Built while the objects before it are already open, so in with a, b the name b may be a
    // member of a.
    std::unique_ptr<TfsDesignator> d(BuildDesignator(c, Script, 0));
    if (d->Typ != fvtClass && d->Typ != fvtVariant) Error("Class type required");
    std::string name;
    // Takes the lowest number that neither this script nor an open with uses: 0 for the first
    // object, 1 for the next. A number cannot clash with an identifier of the program.
    for (int k = 0;; ++k) {
      name = IntToStr(k);
      bool taken = Script->FindLocal(name) != nullptr;
      for (const TWithEntry& w : FWith) taken = taken || SameText(w.Name, name);
      if (!taken) break;
    }
    auto* var = new TfsVariable(name, d->Typ, d->TypeName);
    Script->Add(var);
    auto stmt = std::make_unique<TfsWithStmt>(Script, IsForm, c->Attr("pos"), UnitName);
    stmt->SetParts(d.release(), var);
    List->AddStatement(stmt.release());
    // Added only after the object's own designator is built, so that designator cannot refer to
    // itself.
    FWith.push_back({name, var});
  }
  if (Element->Count() > 0) BuildStatement(Element->Items(Element->Count() - 1), Script, List);
}
