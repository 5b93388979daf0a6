// Edit mode and its checks (read-only users, rights, access level, locks),
// the rights check after an open, writing attributes, state changes,
// deleting, the document options and the history-date command.
#include "documents/document.h"
#include "documents/document_scopes.h"
#include "foundation/language_dictionary.h"
#include "foundation/process_hooks.h"
#include "foundation/text_helpers.h"
#include "platform/db/fields.h"
#include "platform/strfunc.h"
#include "platform/text.h"
#include "platform/variant_array.h"
#include "session/doc_def.h"

namespace {

// Classes whose documents the rights check after an open leaves alone.
bool SkipsAccessCheck(const std::string& Label) {
  static const char* const kLabels[] = {"ss_doc_templates", "ss_messages",     "ss_messages_in",
                                        "ss_messages_out",  "ss_messages_draft", "ss_messages_fav",
                                        "ss_messages_del",  "ss_lastreports",  "ss_stages"};
  for (const char* l : kLabels)
    if (Label == l) return true;
  return false;
}

const char kNoRight[] = "#EУ Вас не достаточно прав для изменения данных[L=ss_no_right";

}  // namespace

// A closed, empty or new document counts as the current user's own. If reading fails the answer is
// an empty text instead of an exception, so rights checks go on without a creator.
std::string TDocument::CreatorText() {
  try {
    if (!FData->Active() || FData->IsEmpty() || IsNew()) return FSession->UserId();
    TField* cr = MainField("S_CR");
    return cr ? cr->AsString() : std::string();
  } catch (const std::exception&) {
    return std::string();
  }
}

// ---- edit mode ---------------------------------------------------------------------------

bool TDocument::Edit(bool /*Visual*/, bool RaiseIfLocked) {
  TDocumentHold hold(*this);
  TDocTraceScope trace("Edit", TraceText());
  // A read-only user may edit only the classes that allow it, as AddNew
  // checks; whether the session also enforces it does not matter.
  if (FSession->IsReadOnly() && !FDef->AllowReadOnly) throw EDocException(RU(kNoRight), this);
  if (!IsNew()) {
    FDef->CheckRight(2, CreatorText());
    TField* level = MainField("S_ACCESSLEVEL");
    // A null level counts as 0. Too low a level answers false, whereas a missing right raises in
    // the line above, so callers must handle both outcomes.
    if (level && (level->IsNull() ? 0 : level->AsInteger()) < 2) return false;
  }
  const Integer mode = CheckEditLock(RaiseIfLocked);
  FInEdit = mode == 2;
  // The rights check runs for Delete's edit too, and the answer is whether
  // edit mode stands after it: a read-only state or a refused edit access
  // must not let a delete through.
  if (FInEdit) ApplyRightsAfterOpen();
  // The event waits for the rights check because ApplyRightsAfterOpen may have cancelled edit mode
  // again.
  if (FInEdit) DoDocEvent(deOnEditMode, VarArrayOf({Variant(IsNew())}));
  return FInEdit;
}

// Returns 2 when editing may start and 3 when another user holds the document. Two sources are
// asked: the S_LOCK field of the loaded row and, if the class locks on edit, the server. A
// conflict from either one is enough.
Integer TDocument::CheckEditLock(bool RaiseIfLocked) {
  Integer mode = 2;
  FLockUser.clear();
  FLockTime.clear();
  std::string lockText;
  auto lockMessage = [this] {
    return LocalizeMessage(RU("Документ редактируется другим пользователем.[L=ss_doceditotheruser")) + "\r\n\r\n" +
           LocalizeMessage(RU("Пользователь[L=ss_user")) + ": " + FLockUser + "\r\n" +
           LocalizeMessage(RU("Заблокировано[L=ss_blocked")) + ": " + FLockTime;
  };
  TField* lock = MainField("S_LOCK");
  // A lock left by the same user is not a conflict.
  if (lock && !lock->IsNull() && lock->AsString() != FSession->UserId()) {
    FLockUser = FSession->GetUserNameById(lock->AsString());
    if (TField* mdt = MainField("S_MDT")) FLockTime = mdt->AsString();
    lockText = lockMessage();
  }
  if (FDef->LockOnEdit) {
    const Variant reply = SendCommand(Variant("LOCK"));
    // An array as reply means the lock was refused; it carries the holder's name and the time in
    // its second and third elements. Their text replaces the one built from S_LOCK.
    if (VarIsArray(reply)) {
      FLockUser = VarToStr(VarArrayGet(reply, {VarArrayLowBound(reply, 1) + 1}));
      FLockTime = VarToStr(VarArrayGet(reply, {VarArrayLowBound(reply, 1) + 2}));
      lockText = lockMessage();
    } else {
      // Remembered so that ReleaseServerLock sends UNLOCK just for a lock that was obtained.
      FLockGranted = true;
    }
  }
  if (!lockText.empty()) {
    if (RaiseIfLocked) throw Exception("#E" + lockText);
    mode = 3;
  }
  return mode;
}

void TDocument::ReleaseServerLock() {
  if (!FLockGranted) return;
  // Cleared before the command goes out, so a failed UNLOCK is not sent a second time.
  FLockGranted = false;
  try {
    SendCommand(Variant("UNLOCK"));
  } catch (const std::exception&) {
    // On the way out nothing can be reported; elsewhere the caller's own
    // work goes on, and the server drops the lock with the provider.
    if (!FDestroying) throw;
  }
}

void TDocument::CheckEditMode() {
  const TDataSetState state = FData->State();
  // Changes made by calculation, by a workflow method or while searching by key pass without edit
  // mode.
  if (state == dsCalcFields || state == dsSetKey || FInMethod || FCalcGuard || FInEdit) return;
  // The change that triggered this check may already have put the dataset in edit state, so it is
  // undone before the error is raised.
  if (DocEditingState(FData)) {
    FData->Cancel();
    FData->CancelUpdates();
  }
  throw EDocException("#I" + LocalizeMessage(RU("Документ открыт только для просмотра.[L=ss_doconlyview")), this);
}

void TDocument::CancelEdit() {
  // A new document has no stored version to return to, so it stays in edit mode.
  if (IsNew()) return;
  FData->Cancel();
  if (FData->ChangeCount() > 0) FData->CancelUpdates();
  FreeFilesDatasets();
  FInEdit = false;
  // UNLOCK is sent right below, so the flag is cleared to keep ReleaseServerLock from repeating
  // it.
  FLockGranted = false;
  SendCommand(Variant("UNLOCK"));
}

// Access is settled in two steps: the class's own access code first, then the code of the row,
// with the class's answers passed as defaults. Permission to edit includes permission to view.
// Refused viewing cancels editing and sets FReadOnlyByRights; refused editing just ends edit mode.
void TDocument::ApplyRightsAfterOpen() {
  FReadOnlyByRights = false;
  if (FData->Active() && !FData->IsEmpty()) {
    const TDocStateDef* state = FDef->FindStateDef(State());
    // State -1, which Delete assigns, is exempt from the read-only rule.
    if (state && state->OID != -1 && state->ReadOnly && FInEdit) CancelEdit();
  }
  if (SkipsAccessCheck(DocLabel())) return;
  const std::string creator = CreatorText();
  std::string code = FDef->DocsARC;
  bool mayEdit = FDef->CheckDocAccess(code, "-2", creator, false);
  bool mayView = mayEdit || FDef->CheckDocAccess(code, "-1", creator, false);
  if (TField* arc = RowARC()) {
    code = arc->AsString();
    const bool editDefault = mayEdit, viewDefault = mayView;
    mayEdit = FDef->CheckDocAccess(code, "-2", creator, editDefault);
    mayView = mayEdit || FDef->CheckDocAccess(code, "-1", creator, viewDefault);
  }
  if (!mayView) {
    CancelEdit();
    FReadOnlyByRights = true;
  } else if (FInEdit && !mayEdit) {
    CancelEdit();
  }
}

// ---- writing ---------------------------------------------------------------------------

void TDocument::SetA(const std::string& AttrName, const Variant& Value) {
  CheckEditMode();
  TField* field = FindAttributeField(AttrName, true);
  // Writing an equal value leaves the dataset out of edit state, so nothing counts as changed.
  if (VarSameValue(field->AsVariant(), Value)) return;
  TDataSet* ds = field->DataSet();
  // The attribute may belong to a table part, so its own dataset is put in edit state rather than
  // the main one.
  if (!DocEditingState(ds)) ds->Edit();
  WriteLifted(field, Value);
}

void TDocument::SetState(Integer NewState) {
  // Delete sets FInMethod around its own call for this reason.
  if (!FInMethod)
    throw EDocException(RU("#EСмена состояния документа возможна только в методах документооборота."), this);
  TField* ss = MainField("S_S");
  if (!ss || (ss->IsNull() ? 0 : ss->AsInteger()) == NewState) return;
  if (!DocEditingState(FData)) FData->Edit();
  ss->SetAsInteger(NewState);
}

void TDocument::WriteFlowOID(const std::string& Value) {
  TField* flow = MainField("S_FLOWOID");
  if (!flow || flow->AsString() == Value) return;
  if (!DocEditingState(FData)) FData->Edit();
  flow->SetReadOnly(true);
  // The field has just been made read-only, hence WriteLifted instead of a direct assignment.
  WriteLifted(flow, Variant(Value));
}

// Handles the current row or, without OnlyOne, every row from the first. Rows are either removed
// or moved to state -1. The result is true if at least one was dealt with; rows refused by access
// or by the event are passed over.
bool TDocument::Delete(bool OnlyOne, bool WithoutState, bool /*Visual*/) {
  TDocumentHold hold(*this);
  if (FIsEmpty || IsNew()) return false;
  TDocTraceScope trace("Delete", TraceText());
  // Without edit mode (access level, edit access) nothing may be deleted.
  if (!FInEdit && !Edit(false, true)) return false;
  bool deleted = false;
  if (!OnlyOne) FData->First();
  while (!FData->Eof()) {
    const std::string creator = CreatorText();
    FDef->CheckRight(3, creator);
    FDef->CheckRight(2, creator);
    bool allowed = true;
    if (TField* arc = RowARC()) allowed = FSession->HasRight(arc->AsString(), -3);
    bool removed = false, atEnd = false;
    if (allowed) {
      // SetState demands FInMethod, so it is switched on here, and each way out below restores the
      // former value.
      const bool wasInMethod = FInMethod;
      FInMethod = true;
      bool ok = true;
      try {
        // A row already in state -1 is not asked again through the event; a false answer from the
        // event keeps the row.
        ok = State() == -1 || DoDocEvent(deOnDelete);
      } catch (...) {
        FInMethod = wasInMethod;
        throw;
      }
      if (ok) {
        std::string id;
        try {
          // Read before the deletion, because deAfterDelete needs the ID when the row is already
          // gone.
          id = DocID();
          FFlowOID = "-2";
          TField* ss = MainField("S_S");
          if (FDef->NoDeletedState || WithoutState || !ss || State() == -1) {
            // Removing the last row leaves the dataset on the row before it,
            // which was dealt with already.
            atEnd = FData->RecNo() >= FData->RecordCount();
            FData->Delete();
            removed = true;
          } else {
            SetState(-1);
            WriteFlowOID("-2");
            SetParentLink(FParent);
          }
        } catch (...) {
          FInMethod = wasInMethod;
          FFlowOID.clear();
          throw;
        }
        FInMethod = wasInMethod;
        FFlowOID.clear();
        deleted = true;
        DoDocEvent(deAfterDelete, VarArrayOf({Variant(id)}));
      } else {
        FInMethod = wasInMethod;
      }
    }
    if (OnlyOne || atEnd) break;
    // After a removal the next row has moved into the current position, so stepping on would skip
    // it. With rows A, B, C, removing A leaves the dataset on B.
    if (!removed) FData->Next();
  }
  return deleted;
}

// ---- options --------------------------------------------------------------------------

Variant TDocument::Options(const std::string&) const { return Variant(); }

void TDocument::SetOptions(const std::string& Name, const Variant& Value) {
  const std::string name = UpperCase(Name);
  // Just a value equal to false switches an option off; other values send the ON command, and
  // unknown names are ignored.
  const bool off = VarSameValue(Value, Variant(false));
  if (name == "PROPOGATECHANGES")
    SendCommand(Variant(off ? "PROPOGATECHANGES_OFF" : "PROPOGATECHANGES_ON"));
  else if (name == "DOCHISTORY")
    SendCommand(Variant(off ? "DOCHISTORY_OFF" : "DOCHISTORY_ON"));
}

void TDocument::SetSaveHistoryDateField(const std::string& aEntName, const std::string& aFieldName) {
  SendCommand(VarArrayOf({Variant("SETSAVEHISTORYDATEFIELD"), Variant(aEntName), Variant(aFieldName)}));
}
