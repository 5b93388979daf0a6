// The save of a document: its changes and those of its live descendants in
// one apply (the descendants' deltas travel in the apply's owner data), the
// save stages around it, the server's reply kept as the save log.
#include <algorithm>

#include "documents/document.h"
#include "documents/document_scopes.h"
#include "documents/stages.h"
#include "foundation/date_utils.h"
#include "foundation/language_dictionary.h"
#include "platform/exceptions.h"
#include "platform/string_list.h"
#include "platform/strfunc.h"
#include "platform/text.h"
#include "platform/variant_array.h"

namespace {

const char* const kChangedMessage = "Record not found or changed by another user";
const char* const kAbortedMessage = "Operation aborted";

// A save-log line as the log's readers see it: a two-character prefix
// ending in "|" goes, and then whatever follows the next "|".
std::string NormalisedLine(std::string Line) {
  if (Line.size() >= 2 && Line[1] == '|') {
    Line.erase(0, 2);
    const size_t bar = Line.find('|');
    if (bar != std::string::npos) Line.erase(bar);
  }
  return Line;
}

std::string LinesText(const TStrings& Lines) {
  std::string text;
  for (Integer i = 0; i < Lines.Count(); ++i) text += Lines.Strings(i) + "\r\n";
  return text;
}

}  // namespace

TStagesProcess* TDocument::Stages() {
  if (!FStages) FStages = new TStagesProcess(this, FSession);
  return FStages;
}

// ---- the save log ----------------------------------------------------------------------

void TDocument::AddToSaveLog(const std::string& aMessage) {
  TStringList lines;
  lines.SetText(FSaveLog);
  lines.Add(aMessage);
  FSaveLog = LinesText(lines);
}

bool TDocument::GetSaveLog(TStrings* Lines, bool Errors, bool Warnings, bool Other) {
  if (FSaveLog.empty()) return false;
  TStringList all;
  all.SetText(FSaveLog);
  bool hadError = false;
  std::vector<std::string> kept;
  for (Integer i = 0; i < all.Count(); ++i) {
    const std::string line = NormalisedLine(all.Strings(i));
    if (line.compare(0, 2, "#E") == 0) {
      hadError = true;
      if (!Errors) continue;
    } else if (line.compare(0, 2, "#W") == 0) {
      if (!Warnings) continue;
    } else if (!line.empty() && line[0] == '#') {
      if (!Other) continue;
    }
    kept.push_back(line);
  }
  if (Lines) {
    Lines->Clear();
    for (const std::string& line : kept) Lines->Add(line);
  }
  return hadError;
}

void TDocument::CheckSaveLogErrors() {
  if (FSaveLog.empty()) return;
  TStringList lines;
  if (GetSaveLog(&lines, true, true, true)) throw EDocException(LinesText(lines), this);
}

// ---- collecting the tree's changes -----------------------------------------------------

void TDocument::CollectDeltas(TDocument* RootDoc, TDocument* ParentDoc) {
  if (this != RootDoc && !FIsEmpty && FData->Active()) {
    DoDocEvent(deOnBeforeSave);
    if (DocEditingState(FData)) FData->Post();
    if (FData->ChangeCount() > 0) {
      Variant& od = RootDoc->FOwnerData;
      if (!VarIsArray(od)) od = VarArrayCreate({0, -1}, varVariant);
      const int32_t at = VarArrayHighBound(od, 1) + 1;
      VarArrayRedim(od, at);
      VarArrayPut(od,
                  VarArrayOf({Variant(FData->ProviderName()), FData->Delta(),
                              Variant(ParentDoc->FData->ProviderName())}),
                  {at});
    }
  }
  const std::vector<TDocument*> children = FChildren;
  for (TDocument* child : children)
    if (IsLiveDocument(child)) child->CollectDeltas(RootDoc, this);
}

bool TDocument::TreeHasChanges() {
  for (TDocument* child : FChildren) {
    if (!IsLiveDocument(child)) continue;
    if (child->FData->Active() && !child->FIsEmpty &&
        (DocEditingState(child->FData) || child->FData->ChangeCount() > 0))
      return true;
    if (child->TreeHasChanges()) return true;
  }
  return false;
}

void TDocument::RunSaveStages(TStagesProcess* Process, Byte Phase) {
  if (!FData->Active()) return;
  const std::vector<TDocument*> children = FChildren;
  for (TDocument* child : children)
    if (IsLiveDocument(child)) child->RunSaveStages(Process, Phase);
  const TDateTime date = Date();
  Process->Run(2, FDocOID, this, Phase, "0", date);
  Process->Run(3, FDocOID, this, Phase, IntToStr(State()), date);
}

// ---- the reply -------------------------------------------------------------------------

void TDocument::ProcessSaveReply(Variant& OwnerData) {
  const Variant reply = VarDeref(OwnerData);
  if (VarIsNull(reply) || VarIsEmpty(reply)) {
    CheckSaveLogErrors();
    return;
  }
  if (!VarIsArray(reply)) {
    FSaveLog += VarToStr(reply);
    CheckSaveLogErrors();
    return;
  }
  const int32_t low = VarArrayLowBound(reply, 1), high = VarArrayHighBound(reply, 1);
  if (high > low) FSaveLog += VarToStr(VarDeref(VarArrayGet(reply, {low + 1})));
  const std::string message = high >= low ? VarToStr(VarDeref(VarArrayGet(reply, {low}))) : std::string();
  OwnerData = Variant::Null();
  if (message == kAbortedMessage) Abort();
  throw Exception(message);
}

void TDocument::ReconcileSaveError(EReconcileError& E, TReconcileAction& Action) {
  if (E.Message() == kChangedMessage)
    throw EDocException(
        "#E" + LocalizeMessage(RU("Документ был изменен или удален другим пользователем.[L=ss_docchanordel")),
        this);
  if (E.Message() == kAbortedMessage || Action == raCorrect) return;
  throw EDocException(E.Message(), this);
}

Integer TDocument::ApplyDocumentChanges() {
  FData->CheckBrowseMode();
  if (FData->ChangeCount() > 0 || VarIsNull(FOwnerData) || VarIsEmpty(FOwnerData)) return FData->ApplyUpdates(0);
  // Only descendants changed: their deltas go with an empty one of the
  // root, so that they are saved before they are let go.
  if (!FData->HasAppServer()) throw EDocException("The document has no provider to save to", this);
  int32_t errors = 0;
  Variant od;
  if (FData->BeforeApplyUpdates) FData->BeforeApplyUpdates(FData, od);
  FData->AppServer()->AS_ApplyUpdates(FData->ProviderName(), Variant::Null(), 0, errors, od);
  if (FData->AfterApplyUpdates) FData->AfterApplyUpdates(FData, od);
  return errors;
}

bool TDocument::HasChangesToSave() {
  if (!FData->Active()) return false;
  if (!FIsEmpty && (DocEditingState(FData) || FData->ChangeCount() > 0)) return true;
  return HasFileChanges() || TreeHasChanges();
}

bool TDocument::HasFileChanges() const {
  for (const TFilesEntry& entry : FFiles)
    if (entry.Files->Active() && (DocEditingState(entry.Files.get()) || entry.Files->ChangeCount() > 0)) return true;
  return false;
}

void TDocument::CheckNewDescendantsFiles(TDocument* Root) {
  for (TDocument* child : FChildren) {
    if (!IsLiveDocument(child)) continue;
    if (child->FData->Active() && child->IsNew() && child->HasFileChanges())
      throw EDocException::CreateFmt(
          "#EThe attached files of the new linked document \"%s\" cannot be saved with \"%s\": save that "
          "document first.",
          Root, {child->DocLabel(), Root->DocLabel()});
    child->CheckNewDescendantsFiles(Root);
  }
}

// Each files dataset, in category order, goes to the folder of the
// document's ID (a new document has its server ID by now) and sends its
// changes. Only after the document's own changes are in: a document the
// server refused has no folder of its own. A file the server refuses
// raises, as the document's own rows do: the save must not look complete.
// The descendants' files follow: their documents went in the same apply,
// and are let go after the save.
void TDocument::SaveFilesDatasets() {
  const std::string id = FFiles.empty() ? std::string() : DocID();
  for (TFilesEntry& entry : FFiles) {
    TDocumentFilesDataset& files = *entry.Files;
    if (!files.Active()) continue;
    files.SetFolder(id);
    struct TCleanup {
      TDocumentFilesDataset& F;
      ~TCleanup() { F.OnReconcileError = nullptr; }
    } cleanup{files};
    files.OnReconcileError = [this](TClientDataSet*, EReconcileError& E, TUpdateKind, TReconcileAction& Action) {
      ReconcileSaveError(E, Action);
    };
    if (files.ApplyUpdates(0) != 0)
      throw EDocException::CreateFmt("#EThe attached files of category \"%s\" were not saved.", this,
                                     {entry.Category});
  }
  const std::vector<TDocument*> children = FChildren;
  for (TDocument* child : children)
    if (IsLiveDocument(child) && child->FData->Active()) child->SaveFilesDatasets();
}

// ---- Save ------------------------------------------------------------------------------

bool TDocument::SaveCore(bool InMethodSave, Integer SaveMode) {
  const bool wasNew = IsNew();
  FSaveLog.clear();
  if (FIsEmpty || (SaveMode == 1 && !FInEdit)) return false;
  if (SaveMode == 1) {
    if (DocEditingState(FData)) {
      DoDocEvent(deOnBeforePost);
      if (DocEditingState(FData)) FData->Post();
    }
    if (!DoDocEvent(deOnBeforeSave)) return false;
    if (!InMethodSave && FInMethod) return false;
  } else if (DocEditingState(FData)) {
    FData->Post();
  }
  Integer errors = 0;
  {
    struct TCleanup {
      TDocument& D;
      ~TCleanup() {
        D.FData->BeforeApplyUpdates = nullptr;
        D.FData->AfterApplyUpdates = nullptr;
        D.FData->OnReconcileError = nullptr;
        D.FOwnerData = Variant::Null();
      }
    } cleanup{*this};
    CheckNewDescendantsFiles(this);
    TStagesProcess* runner = Stages();
    RunSaveStages(runner, 1);
    FOwnerData = Variant::Null();
    CollectDeltas(this, this);
    FData->BeforeApplyUpdates = [this](TObject*, Variant& OwnerData) { OwnerData = FOwnerData; };
    FData->AfterApplyUpdates = [this](TObject*, Variant& OwnerData) { ProcessSaveReply(OwnerData); };
    FData->OnReconcileError = [this](TClientDataSet*, EReconcileError& E, TUpdateKind, TReconcileAction& Action) {
      ReconcileSaveError(E, Action);
    };
    FData->SetOptionalParam("GLWORKDATE", Variant(int32_t(Date2Int(FSession->WorkDate()))), true);
    FData->SetOptionalParam("ONDATE", Variant(int32_t(Date2Int(FDocDate))), true);
    FData->SetOptionalParam("SAVEMODE", Variant(int32_t(SaveMode)), true);
    errors = ApplyDocumentChanges();
    if (errors == 0) SaveFilesDatasets();
    RunSaveStages(runner, 2);
  }
  if (errors != 0) return false;
  if (SaveMode == 1) {
    FreeChildDocuments();
    if (wasNew) RegisterInIndex();
    DoDocEvent(deOnAfterSave);
    ApplyRightsAfterOpen();
  } else {
    if (wasNew) RegisterInIndex();
    AfterSaveInMethod(this);
  }
  return true;
}

bool TDocument::Save(bool InMethodSave) {
  TDocumentHold hold(*this);
  TDocTraceScope trace("Save", TraceText());
  return SaveCore(InMethodSave, 1);
}

bool TDocument::SaveInMethod() {
  TDocumentHold hold(*this);
  TDocTraceScope trace("Save", TraceText());
  return SaveCore(true, 2);
}

// Each document of the tree, children first: a descendant's rows went in
// the root's apply, so its change log is what the server now holds (kept,
// a later save would send it again, and the rights check's cancel would take
// it back); then its event and the rights check after a save, which ends
// the edit of a document that the method left in a read-only state.
void TDocument::AfterSaveInMethod(TDocument* RootDoc) {
  const std::vector<TDocument*> children = FChildren;
  for (TDocument* child : children)
    if (IsLiveDocument(child)) child->AfterSaveInMethod(RootDoc);
  if (this != RootDoc && !FIsEmpty && FData->Active() && FData->ChangeCount() > 0) FData->MergeChangeLog();
  DoDocEvent(deOnAfterSave);
  if (FData->Active()) ApplyRightsAfterOpen();
}
