#pragma once
// Small helpers the document's operations share: the trace bracket around
// an operation, a flag set for the length of a scope, the edit-state test
// and a write past a field's read-only state.
#include <string>

#include "foundation/process_hooks.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"
#include "platform/variant.h"

// TraceBegin / TraceEnd around one operation.
class TDocTraceScope {
 public:
  TDocTraceScope(const std::string& Name, const std::string& Detail, bool Enabled = true,
                 const std::string& Kind = std::string())
      : FEnabled(Enabled) {
    TraceBegin(Name, Enabled, Kind, Detail);
  }
  ~TDocTraceScope() { TraceEnd(FEnabled); }
  TDocTraceScope(const TDocTraceScope&) = delete;
  TDocTraceScope& operator=(const TDocTraceScope&) = delete;

 private:
  bool FEnabled;
};

// Sets Flag to Value and puts the old value back, also when the scope ends
// by an exception.
class TDocFlagScope {
 public:
  TDocFlagScope(bool& Flag, bool Value) : FFlag(Flag), FOld(Flag) { FFlag = Value; }
  ~TDocFlagScope() { FFlag = FOld; }
  TDocFlagScope(const TDocFlagScope&) = delete;
  TDocFlagScope& operator=(const TDocFlagScope&) = delete;

 private:
  bool& FFlag;
  bool FOld;
};

inline bool DocEditingState(TDataSet* DS) { return DS->State() == dsEdit || DS->State() == dsInsert; }

// Writes Value with the field's read-only state lifted meanwhile; the state
// comes back also when the write raises.
inline void WriteLifted(TField* Field, const Variant& Value) {
  const bool ro = Field->ReadOnly();
  Field->SetReadOnly(false);
  try {
    Field->SetAsVariant(Value);
  } catch (...) {
    Field->SetReadOnly(ro);
    throw;
  }
  Field->SetReadOnly(ro);
}
