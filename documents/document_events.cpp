// The document event dispatcher: the built-in handling of system classes,
// the class's inherited scripts and its client script, each asked once per
// event whether it has the handler; and the handlers the binding installs on
// datasets and fields.
#include "documents/document.h"
#include "documents/document_scopes.h"
#include "documents/script_chain.h"
#include "documents/script_host.h"
#include "foundation/process_hooks.h"
#include "platform/db/data_source.h"
#include "platform/db/fields.h"
#include "platform/db/object_fields.h"
#include "platform/variant_array.h"
#include "script_engine/script_tools.h"
#include "session/doc_def.h"

namespace {

// An entry's position is the event number, so the order must agree with the de... constants that
// callers pass. The names are also the procedure names looked up in the scripts.
const char* const kEventNames[kDocEventCount] = {
    "S_OnAttChange",    "S_OnValidate",      "S_OnDataChange",       "S_OnCalcFields",    "S_OnBeforeSave",
    "S_OnAfterSave",    "S_OnDelete",        "S_OnBeforeOpen",       "S_OnAfterOpen",     "S_OnNewRecord",
    "S_OnEditMode",     "S_AfterRowDelete",  "S_OnContextInfo",      "S_OnContextOpen",   "S_OnBeforePost",
    "S_OnAfterCopy",    "S_OnCreate",        "S_OnDestroy",          "S_OnAfterApplyMethod", "S_OnGetReportList",
    "S_OnAfterAddNew",  "S_OnContextOpenLink", "S_AfterDelete",      "S_OnContextEnumFilter"};

// One such mark is kept per event and script. Only kHasNot suppresses the lookup.
constexpr uint8_t kUnknown = 0, kHas = 1, kHasNot = 2;

}  // namespace

const char* DocEventName(Integer Index) {
  return Index >= 0 && Index < kDocEventCount ? kEventNames[Index] : "";
}

// Runs the system handling, then the inherited scripts, then the client script, and a later
// Boolean replaces an earlier one: inherited false followed by client true gives true. A suspended
// or out-of-range event answers true.
bool TDocument::DoDocEvent(Integer Index, const Variant& Params) {
  bool answer = true;
  if (FEventSuspension > 0 || Index < 0 || Index >= kDocEventCount) return answer;
  const std::string name = kEventNames[Index];
  if (FIsSystemClass) answer = SystemContextInfo(name, Params);
  // The first failed lookup stores kHasNot, so frequent events such as field changes stop
  // searching a script without the handler.
  if (FScripts && FInheritedHandlers[size_t(Index)] != kHasNot) {
    TDocTraceScope trace(name, TraceText(), false);
    Variant result;
    const bool found = FScripts->CallProcedure(name, Params, result);
    FInheritedHandlers[size_t(Index)] = found ? kHas : kHasNot;
    // A handler that returns no Boolean counts as consent.
    answer = found && VarType(result) == varBoolean ? result.AsBoolean() : true;
  }
  if (FClientScript && FClientHandlers[size_t(Index)] != kHasNot) {
    TDocTraceScope trace("Client." + name, TraceText(), false);
    bool found = false;
    const Variant result = FClientScript->CallFunctionIfExists(name, Params, found);
    FClientHandlers[size_t(Index)] = found ? kHas : kHasNot;
    if (found && VarType(result) == varBoolean) answer = result.AsBoolean();
  }
  // The visual listeners would read and replace the parameters here; a
  // host without a user interface attaches none.
  FEventParams.push_back(Params);
  FEventParams.pop_back();
  return answer;
}

Variant TDocument::CurrentEventParams() const { return FEventParams.empty() ? Variant() : FEventParams.back(); }

void TDocument::FireCalc(TDataSet* DS) {
  if (!DS) return;
  // While the guard is up, FieldEvent returns at once and the post handlers skip their
  // calculation, so values written by the handler don't start another round.
  TDocFlagScope guard(FCalcGuard, true);
  DoDocEvent(deOnCalcFields, VarArrayOf({ObjectToVariant(DS)}));
}

void TDocument::ForceCalcFields(TDataSet* aDS) {
  if (!aDS || aDS->IsEmpty()) return;
  // The row is left in edit state; posting it is up to the caller.
  if (!DocEditingState(aDS)) aDS->Edit();
  FireCalc(aDS);
}

void TDocument::FieldEvent(Integer Index, TField* Field) {
  TDataSet* ds = Field->DataSet();
  // Calculated values are not user edits, so they skip both the edit mode check and the events.
  if ((ds && ds->State() == dsCalcFields) || FCalcGuard) return;
  CheckEditMode();
  // BindField gives a table part's field a name such as "PART.FIELD"; a field without one is
  // reported by its plain name.
  const std::string name = Field->AttrFullName().empty() ? Field->FieldName() : Field->AttrFullName();
  DoDocEvent(Index, VarArrayOf({Variant(name), ObjectToVariant(Field)}));
}

bool TDocument::SystemContextInfo(const std::string& EventName, const Variant& /*Params*/) {
  if (EventName != "S_OnBeforeSave") return true;
  if (FDocOID == "ss_meta") {
    const std::string module = VarToStr(A("MODULE_OID"));
    for (const char* partName : {"ss_meta_t1", "ss_meta_t2"}) {
      TDataSet* part = Table(partName);
      TField* field = part->FindField("MODULE_OID");
      if (!field) continue;
      part->First();
      while (!part->Eof()) {
        // Comparing first keeps rows that already match from being edited and posted.
        if (field->AsString() != module) {
          part->Edit();
          field->SetAsString(module);
          part->Post();
        }
        part->Next();
      }
    }
  }
  if (FSession->ConfigVersioning() && FData->Active() && !FData->IsEmpty() && MainField("S_LOCK") &&
      MainField("S_S")) {
    // A state below 1 clears the lock; from 1 upwards the saving user takes it and S_S becomes 8.
    if (State() < 1) {
      SetA("S_LOCK", Variant::Null());
    } else {
      SetA("S_LOCK", Variant(FSession->UserId()));
      SetA("S_S", Variant(8));
    }
  }
  return true;
}
