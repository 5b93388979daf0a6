// Running scripts: host calls, the execution bracket,
// run-line reporting, the call stack and the system indexing items.
#include <pthread.h>
#include <sys/resource.h>

#include <memory>

#include "platform/exceptions.h"
#include "script_engine/script_interpreter_statements.h"
#include "script_engine/script_object.h"

// ---- call stack ---------------------------------------------------------------------

TfsCallStack::~TfsCallStack() {
  while (TfsCallFrame* frame = FBottom) {
    FBottom = frame->Newer;
    delete frame;
  }
}

TfsCallFrame* TfsCallStack::AddFrame() {
  auto* frame = new TfsCallFrame;
  frame->Next = FTop;
  (FTop ? FTop->Newer : FBottom) = frame;
  return frame;
}

// ---- routines -----------------------------------------------------------------------

// Routine calls run in script_interpreter_designators.cpp (TfsProcVariable::Run).

// ---- host calls ---------------------------------------------------------------------

namespace {

// Sets the routine's parameters from Params[From..high] (index = position)
// and keeps their former values.
struct TParamSaver {
  TfsProcVariable* Proc;
  std::vector<std::pair<Integer, Variant>> Saved;
  void Fill(const Variant& Params, int32_t From) {
    const int32_t high = VarArrayHighBound(Params, 1);
    for (int32_t i = From; i <= high && i < Proc->Count(); ++i) {
      if (i < 0) continue;
      TfsParamItem* p = Proc->GetParamItem(i);
      Saved.emplace_back(i, p->Value);
      p->Value = VarArrayGet(Params, {i});
    }
  }
  void Restore() {
    for (auto& [i, v] : Saved) Proc->GetParamItem(i)->Value = v;
  }
};

// Sets the parameters from Params (index = position, from From on), runs
// the routine inside the execution bracket and gives the parameters their
// former values back; CopyBack first receives their final values. After an
// error the parameters keep the call's arguments.
Variant CallRoutine(TfsScript* Script, TfsProcVariable* Proc, const Variant& Params, bool FromZero,
                    Variant* CopyBack) {
  TParamSaver saver{Proc, {}};
  const bool isArray = VarIsArray(Params);
  if (isArray) {
    int32_t low = VarArrayLowBound(Params, 1);
    if (FromZero && low > 0) VarArrayGet(Params, {0});  // the platform's bounds error
    saver.Fill(Params, FromZero ? 0 : low);
  }
  Script->EnterExecution();
  Variant result;
  try {
    result = Proc->GetValue();
  } catch (...) {
    Script->LeaveExecution();
    throw;
  }
  Script->LeaveExecution();
  if (CopyBack && isArray)
    for (auto& [i, v] : saver.Saved) VarArrayPut(*CopyBack, Proc->GetParamItem(i)->Value, {static_cast<int32_t>(i)});
  saver.Restore();
  return result;
}

}  // namespace

Variant TfsScript::CallFunction(const std::string& Name, const Variant& Params) {
  auto* proc = dynamic_cast<TfsProcVariable*>(FindLocal(Name));
  return proc ? CallRoutine(this, proc, Params, false, nullptr) : Null();
}

Variant TfsScript::CallFunctionIfExists(const std::string& Name, const Variant& Params, bool& Found) {
  auto* proc = dynamic_cast<TfsProcVariable*>(FindLocal(Name));
  Found = proc != nullptr;
  return proc ? CallRoutine(this, proc, Params, true, nullptr) : Null();
}

Variant TfsScript::CallFunctionIfExistsByRef(const std::string& Name, Variant& Params, bool& Found) {
  auto* proc = dynamic_cast<TfsProcVariable*>(FindLocal(Name));
  Found = proc != nullptr;
  return proc ? CallRoutine(this, proc, Params, true, &Params) : Null();
}

void TfsScript::EnterExecution() {
  if (ExecutionDepth == 0) DoBeforeExecute();
  ++ExecutionDepth;
}

void TfsScript::LeaveExecution() {
  if (ExecutionDepth > 0) --ExecutionDepth;
  if (ExecutionDepth == 0) DoAfterExecute();
}

TfsScript* TfsScript::FindRunLineHolder() const {
  for (const TfsScript* s = this; s; s = s->Parent)
    if (s->OnRunLine) return const_cast<TfsScript*>(s);
  return nullptr;
}

void TfsScript::RunLine(const std::string& UnitName, const std::string& SourcePos, bool IsForm,
                        TfsStatement* ActiveStmt) {
  if (TfsScript* holder = RunLineHolder()) RunLineOn(holder, UnitName, SourcePos, IsForm, ActiveStmt);
}

void TfsScript::RunLineOn(TfsScript* Holder, const std::string& UnitName, const std::string& SourcePos, bool IsForm,
                          TfsStatement* ActiveStmt) {
  if (!Holder->OnRunLine) return;
  Holder->SetLastSourcePos(SourcePos);
  Holder->OnRunLine(this, UnitName, SourcePos, IsForm, ActiveStmt);
}

[[gnu::noinline]] void TfsScript::UnlinkLastStatement(bool KeepText) {
  if (!FLastStmt) return;
  if (KeepText) FLastSourcePos = FLastStmt->SourcePos;
  FLastStmt = nullptr;
}

const std::string& TfsScript::LastSourcePos() const { return FLastStmt ? FLastStmt->SourcePos : FLastSourcePos; }

void TfsScript::SetLastSourcePos(const std::string& Value) {
  UnlinkLastStatement(false);
  if (FLastSourcePos != Value) FLastSourcePos = Value;
}

// ---- system indexing items ------------------------------------------------------------

namespace {

size_t CharIndex(const Variant& Index, size_t Length) {
  int64_t index = Index.AsInt64();
  if (index < 1 || static_cast<uint64_t>(index) > Length) StringIndexError(index);
  return static_cast<size_t>(index - 1);
}

size_t CharIndex(TfsCustomVariable* Helper, size_t Length) { return CharIndex(Helper->GetParamItem(0)->Value, Length); }

}  // namespace

TfsStringHelper::TfsStringHelper() : TfsSystemHelper("__StringHelper", fvtChar, "Char") {
  AddParam(new TfsParamItem("Index", fvtInt, "Integer", false, false));
}

Variant TfsStringHelper::ReadChar(const Variant& Text, const Variant& Index) {
  std::string text = VarToStr(Text);
  return Variant(std::string(1, text[CharIndex(Index, text.size())]));
}

void TfsStringHelper::WriteChar(Variant& Text, const Variant& Index, const Variant& AValue) {
  std::string text = VarToStr(Text);
  size_t i = CharIndex(Index, text.size());
  std::string value = VarToStr(AValue);
  if (!value.empty()) text[i] = value[0];
  Text = Variant(text);
}

Variant TfsStringHelper::GetValue() { return ReadChar(ParentValue, GetParamItem(0)->Value); }

void TfsStringHelper::SetValue(const Variant& AValue) {
  WriteChar(ParentValue, GetParamItem(0)->Value, AValue);
  if (ParentRef) ParentRef->SetValue(ParentValue);
}

TfsWideStringHelper::TfsWideStringHelper() : TfsSystemHelper("__WideStringHelper", fvtChar, "Char") {
  AddParam(new TfsParamItem("Index", fvtInt, "Integer", false, false));
}

Variant TfsWideStringHelper::GetValue() {
  std::u16string text = VarToWideStr(ParentValue);
  return Variant(static_cast<uint16_t>(text[CharIndex(this, text.size())]));
}

void TfsWideStringHelper::SetValue(const Variant& AValue) {
  std::u16string text = VarToWideStr(ParentValue);
  size_t i = CharIndex(this, text.size());
  std::u16string value = VarToWideStr(AValue);
  if (!value.empty()) text[i] = value[0];
  ParentValue = Variant(text);
  if (ParentRef) ParentRef->SetValue(ParentValue);
}

TfsArrayHelper::TfsArrayHelper() : TfsSystemHelper("__ArrayHelper", fvtVariant, "") {
  AddParam(new TfsParamItem("p0", fvtInt, "Integer", false, false));
  AddParam(new TfsParamItem("p1", fvtInt, "Integer", true, false));
  AddParam(new TfsParamItem("p2", fvtInt, "Integer", true, false));
}

namespace {

// Whether Parent keeps its value in its own Value: a variable (a global, a
// local, a Result) or a routine's parameter, by value or var.
bool KeepsValue(const TfsCustomVariable* Parent) {
  const TClassRef cls = Parent->ClassType();
  return cls == TfsVariable::StaticClass() || cls == TfsParamItem::StaticClass() ||
         Parent->InheritsFrom(TfsVariable::StaticClass());
}

// The array in place: the parent item's own value, else the value before.
Variant& ArrayOf(TfsCustomHelper* Helper) {
  TfsCustomVariable* parent = Helper->ParentRef;
  if (parent && KeepsValue(parent)) return parent->Value;
  return Helper->ParentValue;
}

// At most three dimensions, the indexes converted to Integer.
struct TArrayIndexes {
  TArrayIndexes(const Variant* const* Indexes, int Dims) : Count(static_cast<size_t>(Dims)) {
    for (int d = 0; d < Dims; ++d) At[d] = Indexes[d]->AsInteger();
  }
  int32_t At[3] = {0, 0, 0};
  size_t Count;
};

}  // namespace

namespace {

// The element of a one-dimensional array of Variants at a plain integer
// index, in place; nil: the general path decides.
Variant* PlainItem(const Variant& Array, const Variant* const* Indexes) {
  int64_t i;
  if (!Indexes[0] || !Indexes[0]->GetPlainInt(i) || i < INT32_MIN || i > INT32_MAX) return nullptr;
  return VarArrayVariantItem(Array, static_cast<int32_t>(i));
}

}  // namespace

Variant TfsArrayHelper::ReadItem(const Variant& Array, const Variant* const* Indexes) {
  if (const Variant* item = PlainItem(Array, Indexes)) return *item;
  int dims = VarArrayDimCount(Array);
  if (dims < 1 || dims > 3) return Null();
  TArrayIndexes idx(Indexes, dims);
  return VarArrayGet(Array, idx.At, idx.Count);
}

bool TfsArrayHelper::WriteItem(Variant& Array, const Variant* const* Indexes, const Variant& AValue) {
  if (Variant* item = PlainItem(Array, Indexes)) {
    // What VarArrayPut stores: a reference followed.
    if (AValue.VarType() & varByRef)
      *item = VarDeref(AValue);
    else
      *item = AValue;
    return true;
  }
  int dims = VarArrayDimCount(Array);
  if (dims < 1 || dims > 3) return false;
  TArrayIndexes idx(Indexes, dims);
  VarArrayPut(Array, AValue, idx.At, idx.Count);
  return true;
}

Variant TfsArrayHelper::GetValue() {
  const Variant* indexes[3] = {&ParamAt(0)->Value, &ParamAt(1)->Value, &ParamAt(2)->Value};
  return ReadItem(ArrayOf(this), indexes);
}

void TfsArrayHelper::SetValue(const Variant& AValue) {
  const Variant* indexes[3] = {&ParamAt(0)->Value, &ParamAt(1)->Value, &ParamAt(2)->Value};
  TfsCustomVariable* parent = ParentRef;
  if (!parent || KeepsValue(parent)) {
    WriteItem(ArrayOf(this), indexes, AValue);
    return;
  }
  // The array read from a member before it (an object's property): the
  // element goes into that value, which goes back to the member, as a
  // character written into a text does.
  if (WriteItem(ParentValue, indexes, AValue)) parent->SetValue(ParentValue);
}
