/*
 * Keeps each value in a heap object attached to its name in a string list, so one IndexOf finds
 * both.
 */
#include "session/shared_vars.h"

namespace {

class TSharedVar : public TObject {
  ZARVO_CLASS(TSharedVar, TObject)
  explicit TSharedVar(const Variant& AValue) : Value(AValue) {}
  Variant Value;
};

}  // namespace

TSharedVars::TSharedVars() = default;

TSharedVars::~TSharedVars() { Clear(); }

Variant TSharedVars::GetValue(const std::string& Name) const {
  const Integer i = FNames.IndexOf(Name);
  if (i < 0) return Null();
  // The cast holds because SetValue is the only place that adds entries, and it attaches a
  // TSharedVar each time.
  return static_cast<TSharedVar*>(FNames.Objects(i))->Value;
}

void TSharedVars::SetValue(const std::string& Name, const Variant& Value) {
  const Integer i = FNames.IndexOf(Name);
  if (i >= 0) {
    static_cast<TSharedVar*>(FNames.Objects(i))->Value = Value;
    return;
  }
  auto* var = new TSharedVar(Value);
  try {
    FNames.AddObject(Name, var);
  } catch (...) {
    // The list owns the holder only once AddObject has succeeded; until then it must be freed
    // here.
    delete var;
    throw;
  }
}

void TSharedVars::Delete(const std::string& Name) {
  const Integer i = FNames.IndexOf(Name);
  // The owning list frees the holder with the name.
  if (i >= 0) FNames.Delete(i);
}

void TSharedVars::Clear() {
  // First to last, as the entries were made.
  while (FNames.Count() > 0) FNames.Delete(0);
}
