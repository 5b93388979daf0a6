// Expressions, set constructors and designators of the intermediate form.
#include "platform/strfunc.h"
#include "platform/variant_array.h"
#include "script_engine/script_builder_program.h"
#include "script_engine/script_late_calls.h"
#include "script_engine/script_tools.h"

namespace {

// Counts only the parameter items among what Item holds. CheckArguments takes the result as the
// largest number of arguments a link may have.
Integer ParamCount(const TfsCustomVariable* Item) {
  Integer n = 0;
  for (Integer i = 0; i < Item->Count(); ++i)
    if (dynamic_cast<TfsParamItem*>(Item->ItemAt(i))) ++n;
  return n;
}

}  // namespace

// Walks the element in document order, pushes operands and operators onto a new expression, and
// lets Complete work out the result. The caller owns what is returned; until then a unique_ptr
// holds it, because Error throws.
TfsExpression* TfsILBuilder::BuildExpression(TfsXMLItem* Element, TfsScript* Script) {
  if (!Element) Error("Expression expected");
  SetPos(Element);
  auto e = std::make_unique<TfsExpression>(Script);
  e->SourcePos = CurrentPos;
  int operands = 0;
  // Nested expr elements stand as if their content stood in place.
  std::vector<std::pair<TfsXMLItem*, Integer>> stack{{Element, 0}};
  while (!stack.empty()) {
    // These refer into the vector, so they must not be used after the emplace_back below, which
    // may move its contents.
    auto& [item, index] = stack.back();
    if (index >= item->Count()) {
      stack.pop_back();
      continue;
    }
    // The index moves on before a nested expr is entered, so the walk resumes at the next sibling
    // when the inner element is used up.
    TfsXMLItem* c = item->Items(index++);
    SetPos(c);
    e->SourcePos = CurrentPos;
    const std::string& n = c->Name;
    if (n == "op") {
      e->PushOperator(LowerCase(ILText(c)));
    } else if (n == "number" || n == "string") {
      e->PushConstant(LiteralToVariant(ILText(c)));
      ++operands;
    } else if (n == "dsgn") {
      e->PushDesignator(BuildDesignator(c, Script, 0));
      ++operands;
    } else if (n == "new") {
      // Mode 1 builds a constructor call. A missing dsgn is reported by BuildDesignator, which
      // tests for null.
      e->PushDesignator(BuildDesignator(ILChild(c, "dsgn"), Script, 1));
      ++operands;
    } else if (n == "set") {
      e->PushSet(BuildSet(c, Script));
      ++operands;
    } else if (n == "expr") {
      stack.emplace_back(c, 0);
    }
  }
  // Operators are not counted, so an element with nothing but operators is refused here.
  if (operands == 0) Error("Expression expected");
  std::string errorPos;
  e->Complete(errorPos);
  if (!errorPos.empty()) {
    // Complete reports a type clash by its position. Error throws with CurrentPos, so that has to
    // be set first.
    CurrentPos = errorPos;
    Error("Incompatible types");
  }
  return e.release();
}

// Expressions and range markers are added in document order; the place of a marker among the
// expressions is what tells a range. An element without children gives an empty set.
TfsSetExpression* TfsILBuilder::BuildSet(TfsXMLItem* Element, TfsScript* Script) {
  SetPos(Element);
  auto set = std::make_unique<TfsSetExpression>();
  for (Integer i = 0; i < Element->Count(); ++i) {
    TfsXMLItem* c = Element->Items(i);
    if (c->Name == "expr")
      set->AddElement(BuildExpression(c, Script));
    else if (c->Name == "range")
      set->AddRangeMarker();
  }
  return set.release();
}

// Tries the first name of a designator against the open with statements, innermost first. True
// means the designator has been begun here; Lazy then tells whether it is left to be built at run
// time.
bool TfsILBuilder::WithLookup(TfsXMLItem* Element, TfsScript* Script, const std::string& Name,
                              TfsDesignator* Designator, bool& Lazy) {
  for (auto it = FWith.rbegin(); it != FWith.rend(); ++it) {
    // The numeric names of with variables can recur in different scripts. An entry counts only if
    // this script's own variable of that name is the very one recorded.
    if (Script->FindLocal(it->Name) != it->Variable) continue;
    TfsCustomVariable* v = it->Variable;
    if (v->Typ == fvtVariant) {
      // The members of a Variant are unknown now, so a name the script already knows wins, and the
      // outer with entries are not tried.
      if (Script->Find(Name)) return false;
      auto* copy = new TfsXMLItem;
      copy->CopyFrom(Element);
      // Puts the with variable in front: inside a with on variable 0, Caption becomes 0 followed
      // by Caption. The later build then finds the variable by ordinary lookup, which it must,
      // since the builder made by BuildLazyDesignator has no with entries.
      TfsXMLItem* first = copy->Add();
      first->Name = "node";
      first->Text = "text=\"" + EscapeXMLChars(it->Name) + "\" pos=\"" + Element->Attr("pos") + "\"";
      copy->InsertItem(0, first);
      Designator->SetLazyXML(copy);
      Lazy = true;
      return true;
    }
    TfsClassVariable* cls = Script->FindClass(v->TypeName);
    TfsCustomHelper* member = cls ? cls->FindMember(Name) : nullptr;
    // Linked as if the object had been written out before the member. If the class lacks the name,
    // the next outer entry is tried.
    if (member) {
      Designator->AddLink(new TfsDesignatorItem(v));
      Designator->AddLink(new TfsDesignatorItem(member));
      return true;
    }
  }
  return false;
}

// Follows the nodes one by one; the item behind the last link decides how the next node is read.
// Mode 0 is a plain designator, 1 a class name to which Create is added, 2 an object to which Free
// is added at the end. The caller owns the result.
TfsDesignator* TfsILBuilder::BuildDesignator(TfsXMLItem* Element, TfsScript* Script, int Mode) {
  if (!Element) Error("Identifier expected");
  SetPos(Element);
  auto d = std::make_unique<TfsDesignator>(Script);
  d->SourcePos = CurrentPos;
  // The address form holds exactly addr and one name, and yields a string with that name: addr
  // followed by OnClick gives 'OnClick'.
  if (Element->Count() > 0 && Element->Items(0)->Name == "addr") {
    if (Element->Count() != 2) Error("Variable required");
    auto* name = new TfsStringVariable("", fvtString, "String");
    name->SetValue(Variant(ILText(Element->Items(1))));
    Script->Add(name);
    d->AddLink(new TfsDesignatorItem(name));
    return FinishDesignator(std::move(d));
  }
  TfsDesignatorItem* last = nullptr;
  bool indexPending = false;
  auto link = [&](TfsCustomVariable* Item) {
    last = new TfsDesignatorItem(Item);
    last->SourcePos = CurrentPos;
    d->AddLink(last);
  };
  // An indexed property takes the index that follows as its arguments.
  auto expectIndex = [&](TfsCustomVariable* Member) {
    auto* method = dynamic_cast<TfsMethodHelper*>(Member);
    if (method && method->IndexMethod) indexPending = true;
  };
  for (Integer i = 0; i < Element->Count(); ++i) {
    TfsXMLItem* c = Element->Items(i);
    SetPos(c);
    if (c->Name == "expr") {
      if (last) last->AddArg(BuildExpression(c, Script));
      continue;
    }
    if (c->Name != "node") continue;
    const std::string t = ILText(c);
    if (!last) {
      bool lazy = false;
      // Tried before the script's own names, so a member of a with object hides a variable of the
      // same name. A lazy result already covers the whole element.
      if (WithLookup(Element, Script, t, d.get(), lazy)) {
        if (lazy) return d.release();
        // WithLookup added two links, the object and its member; what follows belongs to the
        // member.
        last = d->Links(d->Count() - 1);
        last->SourcePos = CurrentPos;
        expectIndex(last->Ref);
        continue;
      }
      TfsCustomVariable* item = Script->Find(t);
      if (!item) {
        // Where declarations are not required, an unknown name becomes a new Variant variable of
        // this script.
        if (NeedDeclareVars) Error("Undeclared identifier: '" + t + "'");
        item = new TfsVariable(t, fvtVariant, "Variant");
        Script->Add(item);
      }
      if (Mode == 1) {
        auto* cls = dynamic_cast<TfsClassVariable*>(item);
        if (!cls) Error("Class type required");
        link(cls);
        // Create is linked at once, so that the expressions that follow become the constructor's
        // arguments.
        TfsCustomHelper* create = cls->FindMember("Create");
        if (!create) Error("Undeclared identifier: 'Create'");
        link(create);
        continue;
      }
      link(item);
      continue;
    }
    // The bracket after an indexed property adds no link. In o.Items[3] the 3 thus goes straight
    // to the link of Items.
    if (indexPending) {
      if (t != "[") Error("Index required");
      indexPending = false;
      continue;
    }
    TfsCustomVariable* p = last->Ref;
    TfsVarType code = p->Typ;
    std::string typeName = p->TypeName;
    if (code == fvtVariant) {
      const Variant& v = p->Value;
      // A routine's Variant result, and the Variant a member gives (a
      // property, an element of an array), are known only at each use, every
      // time anew: what follows is reached by what they hold then
      // (F(x).Member, F(x)[i], o.Value[i], a[i][j]).
      const bool perUse = dynamic_cast<TfsProcVariable*>(p) || dynamic_cast<TfsCustomHelper*>(p);
      if (!perUse && (VarIsNull(v) || VarIsEmpty(v))) {
        // Known only at run time: built at the first use.
        auto* copy = new TfsXMLItem;
        // The whole element is copied, not only the rest, because the later build starts again
        // from the first name. No argument check is made here either.
        copy->CopyFrom(Element);
        d->SetLazyXML(copy);
        return d.release();
      }
      if (perUse || VarType(v) == varDispatch) {
        // An automation object: the rest of the element is called by name.
        // An index right after a routine's result is a nameless member.
        for (Integer j = i; j < Element->Count(); ++j) {
          TfsXMLItem* rest = Element->Items(j);
          SetPos(rest);
          const bool index = rest->Name == "node" && ILText(rest) == "[";
          // Other brackets are passed over: in F(x).Item[2] the 2 becomes an argument of Item. In
          // F(x)[2] the last link is still F, so a member without a name is made to take it.
          if (rest->Name == "node" && (!index || (perUse && last->Ref == p))) {
            auto* member = new TfsOLEHelper(index ? std::string() : ILText(rest));
            Script->AddOleHelper(member);
            link(member);
          } else if (rest->Name == "expr") {
            if (last->Count() >= fsMaxOleArguments) Error("Too many actual parameters");
            last->AddArg(BuildExpression(rest, Script));
            if (auto* member = dynamic_cast<TfsOLEHelper*>(last->Ref)) member->AddArgument();
          }
        }
        // Leaves the outer loop, as the inner one has used up the remaining children.
        break;
      }
      if (VarIsArray(v)) {
        if (t != "[") Error("Index required");
        link(Script->Find("__ArrayHelper"));
        continue;
      }
      if (VarType(v) == varOleStr) {
        code = fvtWideString;
      } else if (VarIsStr(v)) {
        code = fvtString;
      } else {
        // A Variant that is neither array nor string must hold an object. Its actual class then
        // guides the lookup, and p keeps that class name too.
        TObject* obj = VariantToObject(v);
        if (!obj) Error("Class type required");
        typeName = obj->ClassName();
        p->TypeName = typeName;
        code = fvtClass;
      }
    }
    switch (code) {
      case fvtChar:
      case fvtString:
      case fvtWideString:
        if (t != "[") Error("Strings doesn't have properties or methods");
        link(Script->Find(code == fvtWideString ? "__WideStringHelper" : "__StringHelper"));
        break;
      case fvtClass:
      case fvtClassRef: {
        TfsClassVariable* cls = Script->FindClass(typeName);
        if (!cls) Error("Unknown type: '" + typeName + "'");
        if (t == "[") {
          // The bracket has been consumed by this link, so expectIndex is not called: in List[0]
          // the 0 becomes an argument of the default property.
          if (!cls->DefProperty) Error("Class " + cls->Name + " does not have a default property");
          link(cls->DefProperty);
        } else {
          TfsCustomHelper* member = cls->FindMember(t);
          if (!member) Error("Undeclared identifier: '" + t + "'");
          link(member);
          expectIndex(member);
        }
        break;
      }
      case fvtArray:
        if (t != "[") Error("Index required");
        // An array declared by BuildVariable has its own helper carrying the element type, so the
        // node after a[1] is judged by that type.
        link(p->RefItem ? p->RefItem : Script->Find("__ArrayHelper"));
        break;
      case fvtRecord: {
        TfsRecordVariable* rec = Script->FindRecordType(typeName);
        TfsRecordHelper* field = rec ? rec->FindField(t) : nullptr;
        if (!field) Error("Undeclared identifier: '" + t + "'");
        link(field);
        break;
      }
      default:
        Error("Array type required");
    }
  }
  if (!last) Error("Identifier expected");
  // The element ended right after an indexed property, without its bracket.
  if (indexPending) Error("Index required");
  if (Mode == 2) {
    if (last->Ref->Typ != fvtClass && last->Ref->Typ != fvtVariant) Error("Class type required");
    TfsClassVariable* tobject = Script->FindClass("TObject");
    TfsCustomHelper* free = tobject ? tobject->FindMember("Free") : nullptr;
    if (!free) Error("Undeclared identifier: 'Free'");
    link(free);
  }
  return FinishDesignator(std::move(d));
}

// Finish must run first, since Kind is read after it. Variables, string characters and array items
// move into a specialised class through TakeOver; other kinds are returned as they are. The caller
// owns the result.
TfsDesignator* TfsILBuilder::FinishDesignator(std::unique_ptr<TfsDesignator> Designator) {
  Designator->Finish();
  CheckArguments(Designator->Script, Designator.get());
  std::unique_ptr<TfsDesignator> typed;
  switch (Designator->Kind()) {
    case dkVariable:
      typed = std::make_unique<TfsVariableDesignator>(Designator->Script);
      break;
    case dkStringChar:
      typed = std::make_unique<TfsStringDesignator>(Designator->Script);
      break;
    case dkArrayItem:
      typed = std::make_unique<TfsArrayDesignator>(Designator->Script);
      break;
    default:
      return Designator.release();
  }
  typed->SourcePos = Designator->SourcePos;
  typed->TakeOver(Designator.get());
  return typed.release();
}

// Checks the number and types of the arguments of each link and adds the defaults that were left
// out.
void TfsILBuilder::CheckArguments(TfsScript* Script, TfsDesignator* Designator) {
  for (Integer i = 0; i < Designator->Count(); ++i) {
    TfsDesignatorItem* link = Designator->Links(i);
    TfsCustomVariable* item = link->Ref;
    if (!item || dynamic_cast<TfsDesignator*>(item)) continue;
    if (!link->SourcePos.empty()) CurrentPos = link->SourcePos;
    Integer given = link->Count();
    Integer params = ParamCount(item);
    // With three parameters of which one is required, no argument is too few, four are too many,
    // and one gets two defaults appended.
    if (given < item->RequiredParamCount()) Error("Not enough actual parameters");
    if (given > params) Error("Too many actual parameters");
    for (Integer k = given; k < params; ++k) {
      auto* e = new TfsExpression(Script);
      e->PushConstant(item->GetParamItem(k)->DefValue);
      std::string ignored;
      e->Complete(ignored);
      link->AddArg(e);
    }
    // Only the arguments written in the program are checked; a default was checked against its
    // parameter's type in BuildVariable.
    for (Integer k = 0; k < given; ++k) {
      TfsExpression* arg = link->Arg(k);
      if (!arg->SourcePos.empty()) CurrentPos = arg->SourcePos;
      CheckCompatible(Script, item->GetParamItem(k), arg);
    }
  }
}

// Builds an element set aside by SetLazyXML, now that its Variants may hold values. The fresh
// builder has no with entries and no type map, and the caller owns the result.
TfsDesignator* BuildLazyDesignator(TfsScript* Script, TfsXMLItem* Element) {
  TfsILBuilder builder(Script);
  return builder.BuildDesignator(Element, Script, 0);
}
