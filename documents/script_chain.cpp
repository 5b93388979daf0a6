/*
 * Builds a stack of scripts linked through Parent and runs event procedures on it from the last
 * script towards the first. Prepare must come before AddObject, LoadUnits and CallProcedure, since
 * these work on the scripts it made. CallProcedure and the script-side "inherited" share the top
 * entry of FFrames, which records the level now running.
 */
#include "documents/script_chain.h"

#include "session/session.h"

TJ3ScriptsInherited::TJ3ScriptsInherited(TComponent* AOwner, TJ3Session* ASession)
    : TComponent(AOwner), Session(ASession) {}

TJ3ScriptsInherited::~TJ3ScriptsInherited() { Clear(); }

void TJ3ScriptsInherited::Prepare(const std::vector<std::string>& UnitReferences) {
  Clear();
  std::vector<std::string> refs = UnitReferences;
  if (refs.empty()) refs.emplace_back();  // the chain's LastScript, without unit
  TfsScript* previous = nullptr;
  for (const std::string& ref : refs) {
    auto* script = new TJ3Script(this);
    // SetSession assigns Parent itself, so the link to the previous script has to follow it; the
    // base script keeps the parent set here.
    script->SetSession(Session);
    FScripts.emplace_back(ref, script);
    if (previous) {
      script->Parent = previous;
      script->AddMethod("procedure inherited", [this](TObject*, TClassRef, const std::string&, TfsMethodHelper*) {
        Inherited();
        return Variant();
      });
    }
    previous = script;
  }
}

void TJ3ScriptsInherited::AddObject(const std::string& Name, TObject* Object) {
  for (auto& [ref, script] : FScripts) script->AddObject(Name, Object);
}

void TJ3ScriptsInherited::LoadUnits() {
  for (auto& [ref, script] : FScripts)
    if (!ref.empty()) script->LoadUnit(ref);
}

TJ3Script* TJ3ScriptsInherited::LastScript() const { return FScripts.empty() ? nullptr : FScripts.back().second; }

bool TJ3ScriptsInherited::CallProcedure(const std::string& ProcedureName, const Variant& Parameters,
                                        Variant& Result) {
  bool found = false;
  for (Integer i = Count() - 1; i >= 0 && !found; --i) {
    FFrames.push_back({ProcedureName, Parameters, i});
    try {
      Variant value = Script(i)->CallFunctionIfExists(ProcedureName, Parameters, found);
      if (found) Result = value;
    } catch (...) {
      // The frame goes on failure too, or a later "inherited" would act on a call that has ended.
      FFrames.pop_back();
      throw;
    }
    FFrames.pop_back();
  }
  return found;
}

void TJ3ScriptsInherited::Inherited() {
  if (FFrames.empty()) return;
  // Not restored: a second "inherited" goes one level further down.
  TCallFrame& frame = FFrames.back();
  // With three scripts a handler at 2 reaches 1, then 0; at the base "inherited" does nothing.
  if (frame.Current <= 0) return;
  --frame.Current;
  // Copied because a nested CallProcedure may grow FFrames and leave the reference dangling.
  std::string name = frame.ProcedureName;
  Variant params = frame.Parameters;
  bool found = false;
  Script(frame.Current)->CallFunctionIfExists(name, params, found);
}

void TJ3ScriptsInherited::Clear() {
  while (!FScripts.empty()) {
    TJ3Script* script = FScripts.back().second;
    FScripts.pop_back();
    delete script;
  }
}
