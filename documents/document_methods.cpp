// Flow methods: a method of the class's workflow applied to one row or to
// every row, the tree saved once at the end (optionally inside a server
// transaction), S_OnAfterApplyMethod fired children first; the built-in
// methods of system classes; CallFunction.
#include <memory>

#include "documents/document.h"
#include "documents/document_scopes.h"
#include "documents/script_chain.h"
#include "documents/script_host.h"
#include "documents/stages.h"
#include "foundation/language_dictionary.h"
#include "foundation/process_hooks.h"
#include "foundation/text_helpers.h"
#include "platform/date_time.h"
#include "platform/db/fields.h"
#include "platform/exceptions.h"
#include "platform/streams.h"
#include "platform/strfunc.h"
#include "platform/text.h"
#include "platform/variant_array.h"
#include "session/doc_def.h"
#include "session/object_names.h"
#include "session/sys_class_defs.h"

namespace {

// In a method definition's STo this value, like 0, means that the state stays as it is.
constexpr Integer kNoNewState = -999999;

}  // namespace

void TDocument::BeginTrans() { SendCommand(Variant("BeginTrans")); }
void TDocument::Commit() { SendCommand(Variant("Commit")); }
void TDocument::Rollback() { SendCommand(Variant("Rollback")); }

// A root document saves its pending changes, runs the method on the rows, saves the tree, ends the
// transaction and then fires the after-apply events. A document with a live parent only runs the
// rows and marks itself pending, because saving and firing belong to the root's run.
void TDocument::RunMethod(const std::string& MethodName, const Variant& Params, bool OnlyOne, bool Transaction) {
  TDocumentHold hold(*this);
  TDocTraceScope trace(MethodName, TraceText(), true, RU("Метод"));
  FSaveLog.clear();
  // Outside edit mode, pending changes are dropped so that the method's save can't carry them
  // along.
  if (!FInEdit) {
    FData->Cancel();
    FData->CancelUpdates();
  }
  if (DocEditingState(FData)) {
    DoDocEvent(deOnBeforePost);
    // The event handler may already have posted or cancelled the row, hence the second test.
    if (DocEditingState(FData)) FData->Post();
  }
  bool failed = true;
  const bool isRoot = !(FParent && IsLiveDocument(FParent));
  if (isRoot) {
    FData->CheckBrowseMode();
    // Children with changes are saved with the root, never dropped.
    if (FData->ChangeCount() == 0 && !(FInEdit && TreeHasChanges()))
      FreeChildDocuments();
    else if (!Save(InFlow()))
      return;
  }
  // Begun only after the preliminary save, so a later rollback doesn't undo that save, and a
  // refused save returns with no transaction open.
  if (Transaction) BeginTrans();

  std::unique_ptr<TJ3Script> module(new TJ3Script(nullptr));
  TStagesProcess* runner = Stages();
  // RunFlowMethodRow overwrites both members for each row, and a method may be started from within
  // another, so the outer values are put back by finish on success and on failure.
  const bool oldInMethod = FInMethod;
  const std::string oldFlowOID = FFlowOID;
  FData->DisableControls();
  auto finish = [&] {
    FData->EnableControls();
    FInMethod = oldInMethod;
    FFlowOID = oldFlowOID;
    module.reset();
  };
  try {
    if (OnlyOne) {
      RunFlowMethodRow(MethodName, Params, runner, module.get());
    } else {
      FData->First();
      while (!FData->Eof()) {
        RunFlowMethodRow(MethodName, Params, runner, module.get());
        FData->Next();
      }
    }
    if (!isRoot) {
      // A child has nothing to save here; its changes wait for the root.
      failed = false;
    } else if (SaveInMethod()) {
      failed = false;
    } else if (FInMethod && !FSaveLog.empty()) {
      // Thrown inside the try block, so the catch below cancels the changes and rolls back.
      // FInMethod is true once a row has been run.
      throw EDocException(FSaveLog, this);
    } else {
      // With no message to report, the changes are dropped quietly: failed stays true, so the
      // transaction is rolled back and no after-apply event fires.
      FData->CancelUpdates();
    }
  } catch (const std::exception& e) {
    if (isRoot) {
      // An error while cancelling must not replace the one being handled.
      try {
        FData->Cancel();
        FData->CancelUpdates();
      } catch (const std::exception&) {
      }
    }
    finish();
    // The method's own error is the one to report, not a failed rollback.
    if (Transaction) {
      try {
        Rollback();
      } catch (const std::exception&) {
      }
    }
    if (isRoot) FreeChildDocuments();
    // Document errors and EAbort keep their type for the caller; others are wrapped with this
    // document as context.
    if (dynamic_cast<const EDocException*>(&e) || dynamic_cast<const EAbort*>(&e)) throw;
    throw EDocException::CreateFromError(e, this);
  }
  finish();
  if (Transaction) {
    if (failed)
      Rollback();
    else
      Commit();
  }
  // Fired after the commit, so an error in a handler can no longer undo the method. The children
  // are freed only afterwards, since the event walks through them.
  if (!failed) {
    if (isRoot)
      FireAfterApplyMethod();
    else
      FAfterApplyPending = true;
  }
  if (isRoot) FreeChildDocuments();
}

void TDocument::RunFlowMethodRow(const std::string& MethodName, const Variant& Params, TStagesProcess* Process,
                                 TJ3Script* ModuleScript) {
  // Read before anything changes: the same method name can have a different definition in each
  // state, and the permission check needs the starting state too.
  const Integer state = State();
  TDocMethodDef* def = FDef->GetMethodDef(MethodName, state);
  FFlowOID = IntToStr(def->OID);
  FInMethod = true;
  TField* arc = MainField("ARC");
  FDef->CheckMethodRun(*def, state, arc ? arc->AsString() : std::string(), false, CreatorText());
  RecalcTableParts();
  // The stage process is run twice around the method, with 1 before the work and 2 after it; an
  // exception in between skips the second run.
  Process->Run(1, FDocOID, this, 1, FFlowOID, Date());

  if (IsEmptyOrSpaces(def->ProcName)) {
    // A method without a procedure is a plain transition: STo 9 moves the row to state 9.
    if (def->STo != 0 && def->STo != kNoNewState) SetState(def->STo);
  } else if (FIsSystemClass) {
    RunSystemMethod(def->ProcName);
  } else if (def->Intern) {
    Variant result;
    const bool found = FScripts->CallProcedure(def->ProcName, Params, result);
    // Tested before found, so a restore method sets state 1 even when no script implements its
    // procedure.
    if (def->Label == "ss_restore")
      SetState(1);
    else if (!found)
      throw EDocException::CreateFmt(
          RU("Script документа не содержит реализацию (процедура \"%s\") метода \"%s\" документа."), this,
          {def->ProcName, MethodName});
  } else {
    if (IsEmptyOrSpaces(def->ProcOID))
      throw EDocException::CreateFmt(RU("Не указано OID модуля (PROC_OID) для метода \"%s\"."), this, {MethodName});
    // One script object serves all rows, so it is emptied and given its session, ContextDoc and
    // unit afresh each time.
    ModuleScript->Clear();
    ModuleScript->SetSession(FSession);
    ModuleScript->AddObject("ContextDoc", this);
    ModuleScript->LoadUnit("#" + Trim(def->ProcOID));
    bool found = false;
    ModuleScript->CallFunctionIfExists(def->ProcName, Params, found);
    if (!found)
      throw EDocException::CreateFmt(
          RU("Модуль \"%s\" не содержит реализацию (процедура \"%s\") метода \"%s\" документа."), this,
          {def->ProcOID, def->ProcName, MethodName});
  }

  Process->Run(1, FDocOID, this, 2, FFlowOID, Date());
  WriteFlowOID(FFlowOID);
  SetParentLink(FParent);
}

// True means that the row was given a new state; false covers unknown names and branches that
// leave the state alone.
bool TDocument::RunSystemMethod(const std::string& ProcName) {
  std::string name;
  if (!IsSystemObjectName(ProcName) || !GetSystemObjectName(ProcName, name)) return false;
  if (name == "ss_user_unblock") {
    SetA("MISPCOUNT", Variant(int32_t(0)));
    SetA("LCOUNT", Variant(int32_t(200)));
    SetA("WLASTCH", A("WCOUNT"));
    // Read once so that both stamps carry the same moment.
    const TDateTime now = Now();
    SetA("DLASTCH", Variant(now));
    SetA("DLASTW", Variant(now));
    SetA("CHP", Variant(int32_t(0)));
    SetA("DBLK", Variant::Null());
    SetState(1);
    return true;
  }
  if (name == "ss_user_clearcontext") {
    Variant values = VarArrayOf({A("ID")});
    // Works through a session query on this row's ID; no attribute of the document is written.
    FSession->Query("ss_user_clearcontext", VarArrayOf({Variant("vID")}), values, false);
    return false;
  }
  if (name == "ss_vers") {
    if (!FSession->ConfigVersioning()) return false;
    const Variant lock = A("S_LOCK");
    // A null or empty lock counts as free, and the user's own lock doesn't block.
    if (!VarIsNull(lock) && !VarIsEmpty(lock) && VarToStr(lock) != FSession->UserId())
      throw Exception(RU("#EДокумент заблокирован на разработку другим пользователем."));
    // Comes before the lock is cleared and the state set, so the stored packet still holds the row
    // as it was, and a failed store leaves both untouched.
    StoreVersionItem();
    SetA("S_LOCK", Variant::Null());
    SetState(9);
    return true;
  }
  return false;
}

void TDocument::StoreVersionItem() {
  // The version is a document of its own with its own save, released when this method ends, also
  // by an exception.
  auto item = std::make_unique<TDocument>(nullptr, "s_bpm_mitems", Now(), nullptr, FSession);
  item->AddNew(nullptr);
  const TDateTime now = Now();
  const Variant version = A("VERSION");
  item->SetA("ITEMTYPE", Variant(int32_t(SysClassIndexByLabel(DocLabel()))));
  item->SetA("ITEMOID", A("OID"));
  item->SetA("MODULE_OID", A("MODULE_OID"));
  item->SetA("USID", Variant(FSession->UserId()));
  item->SetA("DD", Variant(now));
  // A missing version counts as 0, so the first item gets 1; version 4 gives 5.
  item->SetA("ITEMVERSION",
             Variant(int32_t((VarIsNull(version) || VarIsEmpty(version) ? 0 : VarAsType(version, varInteger).AsInteger()) + 1)));
  item->SetA("ITEMNAME", Variant(ShortName()));
  item->SetA("CONFIG_ID", Variant(FSession->GetAppModeText()));
  TMemoryStream packet;
  FData->SaveToStream(&packet, dfBinary);
  TField* data = item->F("ITEMDATA");
  if (!DocEditingState(item->Data())) item->Data()->Edit();
  // The explicit size keeps zero bytes inside the binary packet, which a plain C string conversion
  // would cut off at.
  data->SetAsString(std::string(static_cast<const char*>(packet.Memory()), static_cast<size_t>(packet.Size())));
  // A version that did not reach the server must not let the method go on
  // to the released state.
  if (!item->Save())
    throw EDocException::CreateFmt("#EThe version of \"%s\" was not saved.", this, {ShortName()});
}

void TDocument::FireAfterApplyMethod() {
  // Walks a copy because a child's handler may change FChildren; the live check guards against
  // children freed meanwhile.
  const std::vector<TDocument*> children = FChildren;
  for (TDocument* child : children)
    if (IsLiveDocument(child) && child->FAfterApplyPending) child->FireAfterApplyMethod();
  // Uses the current list, so flags set while the handlers ran are cleared as well.
  for (TDocument* child : FChildren)
    if (IsLiveDocument(child)) child->FAfterApplyPending = false;
  TDocTraceScope trace("After Apply Method", TraceText());
  DoDocEvent(deOnAfterApplyMethod);
  FAfterApplyPending = false;
}

Variant TDocument::CallFunction(const std::string& FunctionName, const Variant& Params) {
  Variant result;
  // The inherited scripts take precedence; the client script is asked only when they lack the
  // function, and an error is raised when neither has it.
  if (FScripts && FScripts->CallProcedure(FunctionName, Params, result)) return result;
  if (FClientScript) {
    bool found = false;
    result = FClientScript->CallFunctionIfExists(FunctionName, Params, found);
    if (found) return result;
  }
  throw EDocException::CreateFmt(LocalizeMessage(RU("Метод \"%s\" не описан в Script документа.[L=ss_docmethodnotdef")),
                                 this, {FunctionName});
}
