#pragma once
// The script chain of a document class: one TJ3Script per unit of the
// class's inheritance, base first, each the parent of the next, so a unit
// sees what the units below it define. An event procedure runs in the most
// derived unit that defines it; "inherited" in it calls the same procedure
// one level down.
//
// The chain owns its scripts (as their owner and in Clear, last first).
// Each CallProcedure has its own call frame, so a call made from inside a
// handler (an event fired again on the same chain) leaves the outer call's
// state as it was.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "documents/script_host.h"
#include "platform/component.h"
#include "platform/variant.h"

class TJ3ScriptsInherited : public TComponent {
  ZARVO_CLASS(TJ3ScriptsInherited, TComponent)
  TJ3ScriptsInherited(TComponent* AOwner, TJ3Session* ASession);
  ~TJ3ScriptsInherited() override;

  // One script per reference (one without unit when there are none).
  void Prepare(const std::vector<std::string>& UnitReferences);
  // Offered to every script base first, never overwriting what is visible.
  void AddObject(const std::string& Name, TObject* Object);
  void LoadUnits();
  TJ3Script* LastScript() const;
  // Runs ProcedureName in the most derived script that defines it.
  bool CallProcedure(const std::string& ProcedureName, const Variant& Parameters, Variant& Result);
  void Clear();

  Integer Count() const { return static_cast<Integer>(FScripts.size()); }
  const std::string& Reference(Integer Index) const { return FScripts.at(static_cast<size_t>(Index)).first; }
  TJ3Script* Script(Integer Index) const { return FScripts.at(static_cast<size_t>(Index)).second; }
  // The script index of the call in progress; -1 when none is.
  Integer Current() const { return FFrames.empty() ? -1 : FFrames.back().Current; }

  TJ3Session* Session = nullptr;

 private:
  struct TCallFrame {
    std::string ProcedureName;
    Variant Parameters;
    Integer Current = -1;
  };
  void Inherited();
  std::vector<std::pair<std::string, TJ3Script*>> FScripts;
  std::vector<TCallFrame> FFrames;
};
