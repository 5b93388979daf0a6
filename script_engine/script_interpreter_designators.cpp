#include "script_engine/script_interpreter_designators.h"

#include <optional>
#include <utility>
#include <vector>

#include "platform/exceptions.h"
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
  }
}

void TfsDesignator::TakeOver(TfsDesignator* Other) {
  std::swap(FItems, Other->FItems);
  FKind = Other->FKind;
  FIndex = Other->FIndex;
  FArrayItem = Other->FArrayItem;
  FIndexLink = Other->FIndexLink;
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

namespace {

// The values of a routine's local scope, put back when the recursive call
// ends, also when it raises: the outer call keeps its own values.
class TLocalsGuard {
 public:
  explicit TLocalsGuard(TfsProcVariable* Proc) {
    TfsScript* prog = Proc->Prog();
    if (Proc->SavedLocalsCount != prog->ItemCount()) {
      Proc->SavedLocals.clear();
      for (Integer i = 0; i < prog->ItemCount(); ++i) {
        TfsCustomVariable* item = prog->Items(i);
        if (dynamic_cast<TfsVariable*>(item) || dynamic_cast<TfsParamItem*>(item))
          Proc->SavedLocals.push_back(
              {item, dynamic_cast<TfsStringVariable*>(item) || dynamic_cast<TfsWideStringVariable*>(item)});
      }
      Proc->SavedLocalsCount = prog->ItemCount();
    }
    FSaved.reserve(Proc->SavedLocals.size());
    for (const auto& local : Proc->SavedLocals) FSaved.emplace_back(local, local.Item->GetValue());
  }
  ~TLocalsGuard() {
    for (auto& [local, value] : FSaved) {
      if (local.Text)
        local.Item->SetValue(value);
      else
        local.Item->Value = std::move(value);
    }
  }
  TLocalsGuard(const TLocalsGuard&) = delete;
  TLocalsGuard& operator=(const TLocalsGuard&) = delete;

 private:
  std::vector<std::pair<TfsProcVariable::TLocal, Variant>> FSaved;
};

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

Variant TfsDesignator::Walk(const Variant& AValue, bool Assign) {
  Variant current = Null();
  TfsCustomVariable* prev = nullptr;
  const Integer n = Count();
  // Arguments of calls with few parameters stay on the stack.
  constexpr Integer kInlineArgs = 8;
  Variant inlineArgs[kInlineArgs];
  std::vector<Variant> moreArgs;
  for (Integer i = 0; i < n; ++i) {
    TfsDesignatorItem* link = Links(i);
    TfsCustomVariable* item = link->Ref;
    if (!link->Resolved) {
      link->NestedRef = dynamic_cast<TfsDesignator*>(item);
      link->ProcRef = dynamic_cast<TfsProcVariable*>(item);
      link->HelperRef = dynamic_cast<TfsCustomHelper*>(item);
      link->Resolved = true;
    }
    if (TfsDesignator* nested = link->NestedRef) {
      current = nested->GetValue();
      prev = nested;
      continue;
    }
    std::optional<TLocalsGuard> saved;
    if (TfsProcVariable* proc = link->ProcRef; proc && proc->Executing) saved.emplace(proc);
    const Integer params = std::min(item->Count(), link->Count());
    if (params > 0) {
      // Every argument first, so a recursive call sees the caller's values.
      Variant* args = inlineArgs;
      if (params > kInlineArgs) {
        moreArgs.resize(static_cast<size_t>(params));
        args = moreArgs.data();
      }
      for (Integer p = 0; p < params; ++p) args[p] = link->Arg(p)->GetValue();
      for (Integer p = 0; p < params; ++p) {
        TfsParamItem* param = item->GetParamItem(p);
        param->Value = Variant();
        param->SetValue(args[p]);
      }
    }
    // Omitted trailing arguments take their declared defaults, not a former call's values.
    for (Integer p = params; p < item->Count(); ++p) {
      TfsParamItem* param = item->GetParamItem(p);
      if (param->IsOptional) param->Value = param->DefValue;
    }
    THelperUse use(link->HelperRef, prev, current, Script);
    prev = item;
    if (Assign && i == n - 1) {
      item->SetValue(AValue);
    } else {
      item->NeedResult = i == n - 1 ? NeedResult : true;
      current = item->GetValue();
    }
    use.End();
    for (Integer p = 0; p < params; ++p) {
      TfsParamItem* param = item->GetParamItem(p);
      if (param->IsVarParam) link->Arg(p)->SetValue(param->GetValue());
    }
  }
  return current;
}

void StringIndexError(int64_t Index) {
  throw Exception("String index out of bounds (" + std::to_string(Index) + ")");
}

void TfsDesignator::PrepareArrayItem() {
  static_cast<TfsCustomHelper*>(FArrayItem)->ParentRef = RefItem;
  const Integer params = std::min(FArrayItem->Count(), FIndexLink->Count());
  for (Integer p = 0; p < params; ++p) FArrayItem->GetParamItem(p)->Value = FIndexLink->Arg(p)->GetValue();
}

Variant TfsDesignator::GetValue() {
  switch (FKind) {
    case dkVariable:
      return RefItem->GetValue();
    case dkStringChar: {
      const std::string& text = static_cast<TfsStringVariable*>(RefItem)->Str;
      int64_t index = FIndex->GetValue().AsInt64();
      if (index < 1 || index > static_cast<int64_t>(text.size())) StringIndexError(index);
      return Variant(std::string(1, text[static_cast<size_t>(index - 1)]));
    }
    case dkArrayItem:
      PrepareArrayItem();
      return FArrayItem->GetValue();
    default:
      BuildLazy();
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
      PrepareArrayItem();
      FArrayItem->SetValue(AValue);
      return;
    default:
      BuildLazy();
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
  for (int32_t i = 0; i < n; ++i)
    VarArrayPut(out, FEntries[static_cast<size_t>(i)] ? FEntries[static_cast<size_t>(i)]->GetValue() : Variant(int32_t{0}),
                {i});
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
