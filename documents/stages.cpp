// Stage rows, their definitions and the runner a document keeps.
#include "documents/stages.h"

#include "documents/document.h"
#include "documents/document_templates.h"
#include "documents/script_host.h"
#include "foundation/process_hooks.h"
#include "foundation/text_helpers.h"
#include "platform/exceptions.h"
#include "platform/strfunc.h"
#include "platform/text.h"
#include "platform/variant_array.h"
#include "script_engine/script_items.h"
#include "script_engine/script_tools.h"

namespace {

// Load reads columns 0 to 9, so a shorter row is refused before its first cell is touched; a
// longer row passes and its surplus values are ignored.
constexpr int32_t kStageColumns = 10;

// Index counts from 0 whatever the array's own low bound: with a low bound of 1, Index 3 reads
// element 4. The range is not checked here, so the caller must have measured the row first, as
// Load does.
Variant Column(const Variant& Row, int32_t Index) {
  return VarDeref(VarArrayGet(Row, {VarArrayLowBound(Row, 1) + Index}));
}

std::string TextOf(const Variant& V) { return VarIsNull(V) || VarIsEmpty(V) ? std::string() : VarToStr(V); }

// A null or empty cell counts as 0. For the kind that means a stage Prepare leaves unprepared and
// Execute passes over. A failed conversion is reported again with the row's index and the column's
// role, which the converter does not know.
Integer IntOf(const Variant& V, const char* What, int32_t Row) {
  if (VarIsNull(V) || VarIsEmpty(V)) return 0;
  try {
    return VarAsType(V, varInteger).AsInteger();
  } catch (const std::exception&) {
    throw Exception(Format("Stage row %d: %s is not a number", {Row, std::string(What)}));
  }
}

// Empty is turned into Null because Run tests the bounds with VarIsNull alone before it calls
// AsDateTime.
Variant DateOf(const Variant& V, const char* What, int32_t Row) {
  if (VarIsNull(V) || VarIsEmpty(V)) return Variant::Null();
  try {
    return Variant(VarAsType(V, varDate).AsDateTime());
  } catch (const std::exception&) {
    throw Exception(Format("Stage row %d: %s is not a date", {Row, std::string(What)}));
  }
}


}  // namespace

// ---- TStage ---------------------------------------------------------------------------

TStage::~TStage() { delete Script; }

// Script is an owning raw pointer, so it must stay out of this list: with a shared pointer both
// destructors would delete the same script.
void TStage::Assign(TPersistent* Source) {
  auto* s = dynamic_cast<TStage*>(Source);
  if (!s) return TPersistent::Assign(Source);
  Field0 = s->Field0;
  Field1 = s->Field1;
  Name = s->Name;
  Kind = s->Kind;
  OID = s->OID;
  Phase = s->Phase;
  Field6 = s->Field6;
  DateFrom = s->DateFrom;
  DateTo = s->DateTo;
  EntryProcedure = s->EntryProcedure;
}

void TStage::Prepare(TStagesDef& Def) {
  if (Kind == 2) {
    Prepared = true;
    return;
  }
  // Prepared stays false here, so Execute does nothing for such a stage and comes back to this
  // test on each run.
  if (Kind != 1) return;
  delete Script;
  // Cleared at once because the steps below can throw, and the destructor would then delete the
  // old script a second time.
  Script = nullptr;
  // The local pointer holds the script until every step has succeeded, so an error in LoadUnit
  // frees it. It is created without an owner component, which leaves the stage as the one that
  // deletes it.
  auto script = std::make_unique<TJ3Script>(nullptr);
  script->SetSession(Def.Session);
  script->AddObject("ContextDoc", Def.Document);
  script->LoadUnit("#" + OID);
  script->SetUnitInfo(RU("Сценарий (unit:") + OID + ")" + Name);
  Script = script.release();
  Prepared = true;
}

// Preparation waits for the first execution, so a stage whose phase or dates never match loads no
// unit. Later runs on the same definition reuse the script.
void TStage::Execute(TStagesDef& Def) {
  if (!Prepared) Prepare(Def);
  if (!Prepared) return;
  if (Kind == 1) {
    // The script outlives one document: several documents of the class
    // (children saved together) run it, each as its own "ContextDoc".
    if (TfsCustomVariable* context = Script->FindLocal("ContextDoc")) {
      // The read-only flag is lifted for this one assignment and then put back to what it was, not
      // simply set.
      const bool constant = context->IsReadOnly;
      context->IsReadOnly = false;
      context->SetValue(ObjectToVariant(Def.Document));
      context->IsReadOnly = constant;
    } else {
      Script->AddObject("ContextDoc", Def.Document);
    }
    const std::string entry = IsEmptyOrSpaces(EntryProcedure) ? std::string("Main") : EntryProcedure;
    std::string detail;
    if (Def.Document) {
      try {
        // The trace detail reads like "ls_doc.12". Failing to get the ID must not stop the stage,
        // so the label and the dot are used alone in that case.
        detail = Def.Document->DocLabel() + "." + Def.Document->DocID();
      } catch (const std::exception&) {
        detail = Def.Document->DocLabel() + ".";
      }
    }
    TraceBegin(Name, true, RU("Сценарий"), detail);
    try {
      Script->CallFunction(entry, Variant());
    } catch (...) {
      // TraceBegin needs its TraceEnd on the failing path too; the error then goes on to Run,
      // which ends its loop.
      TraceEnd(true);
      throw;
    }
    TraceEnd(true);
  } else if (Kind == 2) {
    try {
      if (!Def.Session) throw Exception("The stage \"" + Name + "\" has no session");
      CreateDocByTemplate(*Def.Session, OID, Def.Document);
    } catch (Exception& e) {
      // The caught object itself is changed and rethrown, so the caller gets the original
      // exception type with the template's OID added to the message.
      e.SetMessage(e.Message() + RU(" (макет:") + OID + ")");
      throw;
    }
  }
}

// ---- TStagesDef ------------------------------------------------------------------------

TStagesDef::TStagesDef(TComponent* AOwner, TJ3Session* ASession) : TJ3StagesDefBase(AOwner), Session(ASession) {}

TStagesDef::~TStagesDef() { Clear(); }

// Popping from the back destroys the stages, and the scripts they own, from the last row to the
// first.
void TStagesDef::Clear() {
  while (!FStages.empty()) FStages.pop_back();
}

void TStagesDef::Assign(TPersistent* Source) {
  auto* s = dynamic_cast<TStagesDef*>(Source);
  if (!s) return TJ3StagesDefBase::Assign(Source);
  Clear();
  FKind = s->FKind;
  FObjectOID = s->FObjectOID;
  FSubKey = s->FSubKey;
  for (const auto& stage : s->FStages) {
    auto copy = std::make_unique<TStage>();
    // Each stage is copied into a new object, so the two definitions share no script and can run
    // for different documents.
    copy->Assign(stage.get());
    FStages.push_back(std::move(copy));
  }
}

// The key is stored before Rows is looked at: a result that is no array gives a valid definition
// without stages, which GetStagesDef keeps, so that key is not asked for again.
void TStagesDef::Load(Integer AKind, const std::string& AObjectOID, const Variant& Rows, const std::string& ASubKey) {
  FKind = static_cast<Byte>(AKind);
  FObjectOID = AObjectOID;
  FSubKey = ASubKey;
  const Variant rows = VarDeref(Rows);
  if (!VarIsArray(rows) || VarArrayDimCount(rows) != 1) return;
  // Rows are gathered aside, so a bad row raises before any stage of this call reaches FStages.
  std::vector<std::unique_ptr<TStage>> loaded;
  for (int32_t i = VarArrayLowBound(rows, 1); i <= VarArrayHighBound(rows, 1); ++i) {
    const Variant row = VarDeref(VarArrayGet(rows, {i}));
    if (!VarIsArray(row) || VarArrayDimCount(row) != 1 ||
        VarArrayHighBound(row, 1) - VarArrayLowBound(row, 1) + 1 < kStageColumns)
      throw Exception(Format("Stage row %d: not an array of %d values", {i, kStageColumns}));
    auto s = std::make_unique<TStage>();
    s->Field0 = TextOf(Column(row, 0));
    s->Field1 = TextOf(Column(row, 1));
    s->Name = TextOf(Column(row, 2));
    s->Kind = static_cast<Byte>(IntOf(Column(row, 3), "the kind", i));
    s->OID = Trim(TextOf(Column(row, 4)));
    s->Phase = static_cast<Byte>(IntOf(Column(row, 5), "the phase", i));
    s->Field6 = IntOf(Column(row, 6), "column 6", i);
    s->DateFrom = DateOf(Column(row, 7), "the first day", i);
    s->DateTo = DateOf(Column(row, 8), "the last day", i);
    s->EntryProcedure = TextOf(Column(row, 9));
    loaded.push_back(std::move(s));
  }
  for (auto& s : loaded) FStages.push_back(std::move(s));
}

// ---- TStagesProcess --------------------------------------------------------------------

TStagesProcess::TStagesProcess(TComponent* ADocument, TJ3Session* ASession)
    : TComponent(ADocument), Session(ASession) {}

TStagesProcess::~TStagesProcess() {
  while (!FDefinitions.empty()) {
    delete FDefinitions.back();
    FDefinitions.pop_back();
  }
}

TStagesDef* TStagesProcess::GetStagesDef(Byte Kind, const std::string& ObjectOID, const std::string& SubKey) {
  // The definitions are few per document, so a linear search over the whole key is enough.
  for (auto it = FDefinitions.rbegin(); it != FDefinitions.rend(); ++it)
    if ((*it)->Kind() == Kind && (*it)->ObjectOID() == ObjectOID && (*it)->SubKey() == SubKey) return *it;
  if (!Session) return nullptr;
  TJ3StagesDefBase* got = Session->GetStagesDef(this, Kind, ObjectOID, SubKey);
  if (!got) return nullptr;
  auto* def = dynamic_cast<TStagesDef*>(got);
  if (!def) {
    // The session's answer belongs to the caller, so an object of another type has to be freed
    // here before it is dropped.
    delete got;
    return nullptr;
  }
  // Assign does not carry the session over, and Prepare passes Def.Session to the script, so it
  // must be set before any stage runs.
  def->Session = Session;
  FDefinitions.push_back(def);
  return def;
}

void TStagesProcess::Run(Byte Kind, const std::string& ObjectOID, TDocument* Document, Byte Phase,
                         const std::string& SubKey, TDateTime Date) {
  TStagesDef* def = GetStagesDef(Kind, ObjectOID, SubKey);
  if (!def) return;
  // A null Document keeps the one from the previous run on this definition.
  if (Document) def->Document = Document;
  for (const auto& stage : def->Stages()) {
    if (stage->Phase != Phase) continue;
    // Both bounds are inclusive and compared with their time of day: for 46000 to 46010, a Date of
    // 46000 or 46010 runs the stage, while 46010.5 is already past the end.
    if (!VarIsNull(stage->DateFrom) && stage->DateFrom.AsDateTime() > Date) continue;
    if (!VarIsNull(stage->DateTo) && Date > stage->DateTo.AsDateTime()) continue;
    stage->Execute(*def);
  }
}
