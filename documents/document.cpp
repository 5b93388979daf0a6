// The document's construction and lifetime, identity, attributes and table
// parts, its entries in the session's registries, and its children.
#include "documents/document.h"

#include <algorithm>
#include <unordered_set>

#include "documents/script_chain.h"
#include "documents/script_host.h"
#include "documents/stages.h"
#include "foundation/dataset_utils.h"
#include "foundation/language_dictionary.h"
#include "foundation/process_hooks.h"
#include "foundation/text_helpers.h"
#include "platform/db/data_source.h"
#include "platform/db/fields.h"
#include "platform/number_format.h"
#include "platform/string_list.h"
#include "platform/strfunc.h"
#include "platform/text.h"
#include "script_engine/script_interpreter_statements.h"
#include "session/doc_def.h"
#include "session/object_names.h"
#include "session/shared_vars.h"

// ---- the document error -------------------------------------------------------------

EDocException::EDocException(const std::string& Msg, TDocument* Doc) : Exception(Msg) {
  // The live test comes first because Doc may already be freed: it is looked up by address before
  // anything is read through it. A document that is not live leaves only the message.
  if (TDocument::IsLiveDocument(Doc) && Doc->FDef) Fill(Doc);
}

EDocException EDocException::CreateFmt(const std::string& Fmt, TDocument* Doc, const std::vector<TVarRec>& Args) {
  // The TRaw constructor keeps the live test out, so a document its session no longer lists still
  // fills the fields. Doc is read directly here and must be null or an existing object.
  EDocException e(TRaw{}, Format(Fmt, Args));
  if (Doc && Doc->FDef) e.Fill(Doc);
  return e;
}

EDocException EDocException::CreateFromError(const std::exception& E, TDocument* Doc) {
  EDocException e(E.what(), Doc);
  // Only a script error carries a position and stack; for other exceptions both texts stay empty.
  if (const auto* fs = dynamic_cast<const EFSError*>(&E)) {
    e.Location = fs->Location;
    e.StackText = fs->StackText;
  }
  return e;
}

void EDocException::Fill(TDocument* Doc) {
  ClassCaption = Doc->FDef->GetDisplayName();
  DocOID = Doc->FDocOID;
  if (Doc->FData && Doc->FData->Active()) {
    // The error being built is the one to report, not a second one here.
    try {
      // DocID raises when the ID field is missing. Each of the two reads has its own try, so one
      // failing still leaves the other's text in the error.
      DocID = Doc->DocID();
    } catch (const std::exception&) {
    }
    try {
      ShortName = Doc->ShortName();
    } catch (const std::exception&) {
    }
  }
}

// ---- construction and lifetime ------------------------------------------------------

namespace {

// Every document constructed and not yet destroyed: a child list may hold
// a document freed elsewhere, which must be recognised without reading it.
std::unordered_set<const TDocument*>& Constructed() {
  // Holds addresses for comparison only; an entry is added and erased by the document itself.
  static std::unordered_set<const TDocument*> documents;
  return documents;
}

}  // namespace

TDocument::TDocument(TComponent* AOwner, const std::string& OIDlabel, TDateTime onDate, TDocument* Parent,
                     TJ3Session* Session)
    : TComponent(AOwner), FSession(Session) {
  // Thrown before the document is registered anywhere, so there is nothing to take back.
  if (!FSession) throw EDocDefinitionError("TDocument: no session");
  // Registered before the parts are built, so that IsLiveDocument can already recognise this
  // document while its scripts load and its create event runs. The catch block below undoes it.
  Constructed().insert(this);
  FSession->AddBoundDocument(this);
  try {
    FDef = new TDocDef(this, FSession);
    FIsSystemClass = IsSystemObjectName(OIDlabel);
    FData = new TDocumentDataset(this, FSession);
    FScripts = new TJ3ScriptsInherited(this, FSession);
    FDef->SetDocLabelOID(OIDlabel);
    // The cast drops the time of day: 45123.75 is kept as 45123.
    FDocDate = static_cast<TDateTime>(static_cast<int64_t>(onDate));
    // The OID can be read only after SetDocLabelOID has resolved the label.
    FDocOID = FDef->DocOID;
    FDef->GetDataObject();
    FNewTempID = 0;

    TStringList units;
    FDef->GetLiveScriptOIDs(&units);
    std::vector<std::string> refs;
    for (Integer i = 0; i < units.Count(); ++i) refs.push_back(units.Strings(i));
    FScripts->Prepare(refs);
    FScripts->AddObject("ContextDoc", this);
    FScripts->LoadUnits();

    // Without client script text FClientScript stays null, so users of ClientScript() must allow
    // for that.
    if (!IsEmptyOrSpaces(FDef->ClientScript)) {
      FClientScript = new TJ3Script(this);
      FClientScript->SetSession(FSession);
      FClientScript->AddObject("ContextDoc", this);
      FClientScript->LoadUnit(FDef->ClientScript);
    }

    // The parent is linked before the create event, so a handler can reach it, and the search
    // keeps the document from being listed twice.
    FParent = Parent;
    if (FParent && std::find(FParent->FChildren.begin(), FParent->FChildren.end(), this) == FParent->FChildren.end())
      FParent->FChildren.push_back(this);

    FData->UseProvider(FSession->GetDoc("#" + FDocOID, FDocDate, ""));
    FSaveLog.clear();
    // Runs last, with definition, scripts, parent and provider in place. An exception that leaves
    // it makes the construction fail.
    DoDocEvent(deOnCreate);
  } catch (...) {
    // A constructor that throws gets no destructor call, so the entries in the parent's list, the
    // session and the constructed set are removed by hand. Left there, they would point at freed
    // memory.
    if (FParent) {
      auto& list = FParent->FChildren;
      list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
    if (FSession) FSession->RemoveBoundDocument(this);
    Constructed().erase(this);
    throw;
  }
}

TDocument::~TDocument() {
  // Set first, so that a Release or FreeWhenIdle reached from the destroy event cannot delete the
  // document a second time.
  FDestroying = true;
  UnregisterFromIndex();
  // A destructor reports nothing: a script or a server that fails here
  // must not stop the document from going.
  if (FScripts) {
    try {
      // The document is still registered with its session here, so the handler can work with it as
      // a live one.
      DoDocEvent(deOnDestroy);
    } catch (const std::exception&) {
    }
  }
  ReleaseServerLock();
  if (FSession) FSession->RemoveBoundDocument(this);
  Constructed().erase(this);
  // The parent may have gone first; its list is touched only when it is still live.
  if (FParent && IsLiveDocument(FParent)) {
    auto& list = FParent->FChildren;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
  }
  // This document has already left the constructed set, so each child's destructor finds its
  // parent not live and leaves FChildren alone while the loop empties it.
  FreeChildDocuments();
  // The binding goes while the dataset it was made on still exists.
  ClearBinding();
  delete FStages;
  FStages = nullptr;
  delete FClientScript;
  FClientScript = nullptr;
  delete FScripts;
  FScripts = nullptr;
  delete FData;
  FData = nullptr;
  delete FDef;
  FDef = nullptr;
}

// From here on IsLive answers false, and code that needs the session must test FSession for null.
void TDocument::ClearSession() { FSession = nullptr; }

bool TDocument::IsLive() const { return FSession && FSession->IsDocumentLive(this); }

// The order matters: IsLive reads a member, so the address must first be found among the
// constructed documents.
bool TDocument::IsLiveDocument(const TDocument* Doc) { return Doc && Constructed().count(Doc) && Doc->IsLive(); }

void TDocument::AddRef() { ++FCallCount; }

void TDocument::Release() {
  --FCallCount;
  // May delete the document, so the caller must not touch it afterwards. With two holds and a
  // FreeWhenIdle between, the first Release leaves 1 and the second reaches 0 and frees.
  if (FCallCount == 0 && FPendingFree && !FDestroying) delete this;
}

void TDocument::FreeWhenIdle() {
  // With no hold the document is gone when this returns.
  if (FCallCount <= 0) {
    if (!FDestroying) delete this;
  } else {
    FPendingFree = true;
  }
}

TDocument* TDocument::Root() {
  TDocument* d = this;
  while (d->FParent && IsLiveDocument(d->FParent)) d = d->FParent;
  return d;
}

// The root's counter serves the whole tree, giving -1, -2, -3 and so on, so new rows of parent and
// child never share an identifier. IsNew relies on these being negative.
Integer TDocument::NextTempID() { return --Root()->FNewTempID; }

// ---- identity -----------------------------------------------------------------------

std::string TDocument::DocLabel() const { return FDef->DocLabel; }

TField* TDocument::MainField(const std::string& Name) const {
  // Null stands both for a closed dataset and for an unknown field.
  return FData && FData->Active() ? FData->FindField(Name) : nullptr;
}

std::string TDocument::DocID() {
  TField* f = MainField(FData->IDField);
  if (!f)
    throw EDocDefinitionError(
        Format(LocalizeMessage(RU("Поле идентификатора документа \"%s\" не найдено.[L=ss_idnotfound")),
               {FData->IDField}));
  return f->AsString();
}

std::string TDocument::DocFlowOID() { return IsNew() ? std::string("-1") : FFlowOID; }

Integer TDocument::State() {
  // A closed or empty document has state 0. A new row answers its S_S when above 0, else 1; a
  // saved row with a Null S_S answers 0, but 1 when the field does not exist at all.
  if (!FData->Active() || FData->IsEmpty()) return 0;
  TField* ss = MainField("S_S");
  if (IsNew()) {
    if (ss && !ss->IsNull() && ss->AsInteger() > 0) return ss->AsInteger();
    return 1;
  }
  if (!ss) return 1;
  return ss->IsNull() ? 0 : ss->AsInteger();
}

bool TDocument::IsNew() {
  // A document opened as new counts as new even before it has a row. Otherwise the row's ID
  // decides: -3 is new, while 15, Null or a missing ID field is not.
  if (FOpenedAsNew && (!FData->Active() || FData->IsEmpty())) return true;
  TField* id = MainField(FData->IDField);
  if (!id) return false;
  return (id->IsNull() ? 0 : id->AsLargeInt()) < 0;
}

bool TDocument::InFlow() const {
  const TDocument* d = this;
  while (d->FParent && IsLiveDocument(d->FParent)) d = d->FParent;
  // The flag is read from the topmost live ancestor, so a child is in flow while its root runs a
  // method, even if its own InMethod is false.
  return d->FInMethod;
}

TDateTime TDocument::Date() {
  TField* f = FDef->GetTimeField().empty() ? nullptr : MainField(FDef->GetTimeField());
  if (f && !f->IsNull()) return f->AsDateTime();
  return FDocDate;
}

// -1 tells a closed dataset from an open one with 0 rows.
Integer TDocument::DocsInSessionCount() { return FData->Active() ? FData->RecordCount() : -1; }

TField* TDocument::RowARC() const {
  TField* arc = MainField("ARC");
  return arc && !arc->IsNull() && StrToInt64Def(Trim(arc->AsString()), 0) > 0 ? arc : nullptr;
}

std::string TDocument::DocARC() {
  TField* arc = RowARC();
  // A code on the row takes precedence over the class's.
  return arc ? arc->AsString() : FDef->DocsARC;
}

std::string TDocument::ClassARC() const { return FDef->DocsARC; }

std::string TDocument::ShortName() {
  if (!FData->Active()) return std::string();
  if (IsNew()) return FDef->GetDisplayName() + ": " + LocalizeMessage(RU("Новый[L=ss_new"));
  return FillTemplateFromDataSet(FDef->ShortNameMask(), FData);
}

std::string TDocument::TraceText() {
  // DocID can raise; a trace line must not break the operation it describes, so a failure gives an
  // empty text.
  try {
    if (!FData->Active()) return "doc." + DocLabel();
    if (IsNew()) return "doc." + DocLabel() + ".new";
    return "doc." + DocLabel() + "(" + DocID() + ")";
  } catch (const std::exception&) {
    return std::string();
  }
}

// ---- attributes and table parts -------------------------------------------------------

TDataSource* TDocument::DataSource(const std::string& TablePartName) const {
  // Only "MAIN" is matched without regard to case; the part names below are compared exactly.
  const std::string name = SameText(TablePartName, "MAIN") ? FRootEntityLabel : TablePartName;
  for (const TTablePart& part : FTableParts)
    if (part.Name == name) return part.Source.get();
  // The commas around both texts force whole-name matches: ",LINE," is not found in
  // ",LINES,PARTS,", while ",PARTS," is.
  const std::string wanted = "," + name + ",";
  for (const auto& [entities, source] : FInheritedEntities)
    if (("," + entities + ",").find(wanted) != std::string::npos) return source;
  return nullptr;
}

TDataSet* TDocument::Table(const std::string& TablePartName) {
  TDataSource* source = DataSource(TablePartName);
  if (!source || !source->DataSet())
    throw EDocException::CreateFmt(
        LocalizeMessage(RU("Набор данных \"%s\" в документе не найден.[L=ss_datasetnotfound")), this,
        {TablePartName});
  return source->DataSet();
}

TField* TDocument::FindAttributeField(const std::string& Name, bool MustExist) {
  const size_t dots = static_cast<size_t>(std::count(Name.begin(), Name.end(), '.'));
  TField* field = nullptr;
  if (dots == 0) {
    field = MainField(Name);
  } else if (dots == 1) {
    // "LINES.QTY" splits at position 5 into part LINES and field QTY. A missing part raises here
    // even when MustExist is false.
    const size_t dot = Name.find('.');
    const std::string part = Name.substr(0, dot);
    TDataSource* source = DataSource(part);
    if (!source || !source->DataSet())
      throw EDocException::CreateFmt(
          LocalizeMessage(RU("Сущность \"%s\" в документе не найдена.[L=ss_entitynotfound")), this, {part});
    field = source->DataSet()->FindField(Name.substr(dot + 1));
  } else {
    throw EDocException::CreateFmt(RU("Неверное обращение к атрибуту документа \"%s\"."), this, {Name});
  }
  if (!field && MustExist)
    throw EDocException::CreateFmt(
        LocalizeMessage(RU("Атрибут \"%s\" в документе не найден.[L=ss_attrnotfound")), this, {Name});
  return field;
}

// MustExist makes a missing field raise, so the pointer is never null here.
Variant TDocument::A(const std::string& AttrName) { return FindAttributeField(AttrName, true)->AsVariant(); }

// Follows the same name rules as FindAttributeField but answers false where that one raises.
bool TDocument::AttrExists(const std::string& AttrName) {
  const size_t dots = static_cast<size_t>(std::count(AttrName.begin(), AttrName.end(), '.'));
  if (dots == 0) return MainField(AttrName) != nullptr;
  if (dots > 1) return false;
  const size_t dot = AttrName.find('.');
  TDataSource* source = DataSource(AttrName.substr(0, dot));
  if (!source || !source->DataSet()) return false;
  return source->DataSet()->FindField(AttrName.substr(dot + 1)) != nullptr;
}

// Reading does not create the store; until the first SetV every name gives Null.
Variant TDocument::V(const std::string& Name) const { return FShared ? FShared->GetValue(Name) : Variant::Null(); }

void TDocument::SetV(const std::string& Name, const Variant& Value) {
  if (!FShared) FShared = std::make_unique<TSharedVars>();
  FShared->SetValue(Name, Value);
}

std::vector<std::string> TDocument::TablePartNames() const {
  std::vector<std::string> names;
  for (const TTablePart& part : FTableParts) names.push_back(part.Name);
  return names;
}

// ---- the session's index of open documents ------------------------------------------

void TDocument::RegisterInIndex() {
  if (!FSession) return;
  // A temporary ID names no row on the server, so a new document gives up any key it held instead
  // of taking one.
  if (!MainField(FData->IDField) || IsNew()) {
    UnregisterFromIndex();
    return;
  }
  // Class OID 12 and row 345 give the key 12\345.
  const std::string key = FDocOID + "\\" + DocID();
  if (key == FIndexKey) return;
  // The old key must go before FIndexKey is overwritten, since that field is what tells which
  // entry to remove.
  UnregisterFromIndex();
  FIndexKey = key;
  FSession->RegisterOpenDocument(key, this);
}

void TDocument::UnregisterFromIndex() {
  // Another document open on the same row may have taken the key since.
  if (FSession && !FIndexKey.empty() && FSession->FindOpenDocument(FIndexKey) == this)
    FSession->UnregisterOpenDocument(FIndexKey);
  FIndexKey.clear();
}

// ---- children -------------------------------------------------------------------------

TDocument* TDocument::FindOrCreateChild(const std::string& AOIDlabel, TDateTime AonDate, TDocument* ParentDoc) {
  std::string label, oid;
  const bool byOID = ParseOIDOrLabel(AOIDlabel, label, oid);
  // Searched from the end, so the latest matching child wins. AonDate is compared as given,
  // without the constructor's dropping of the time, so it should be a whole day.
  for (auto it = FChildren.rbegin(); it != FChildren.rend(); ++it) {
    TDocument* child = *it;
    if (!IsLiveDocument(child) || child->FDocDate != AonDate) continue;
    if (byOID ? child->FDocOID == oid : child->DocLabel() == label) return child;
  }
  // This document becomes the component owner, while ParentDoc's list receives the child; a later
  // search here finds it only when ParentDoc is this document.
  return new TDocument(this, AOIDlabel, AonDate, ParentDoc, FSession);
}

TDocument* TDocument::FindChild(const std::string& ClassRef, const std::string& ID) {
  for (TDocument* child : FChildren) {
    // A closed child is skipped before DocID is asked, since that would raise for it.
    if (!IsLiveDocument(child) || !child->FData->Active()) continue;
    if ((child->FDocOID == ClassRef || child->DocLabel() == ClassRef) && child->DocID() == ID) return child;
  }
  return nullptr;
}

void TDocument::FreeChildDocuments() {
  while (!FChildren.empty()) {
    TDocument* child = FChildren.back();
    // Taken off the list before the delete, and the list is tested afresh on each pass, because a
    // child's destroy event runs scripts. Entries already freed are just dropped.
    FChildren.pop_back();
    if (IsLiveDocument(child)) delete child;
  }
}

void TDocument::SetParentLink(TDocument* P) {
  if (!P) return;
  TField* poid = MainField("S_PARENTOID");
  TField* pid = MainField("S_PARENTID");
  TField* pflow = MainField("S_PARENTFLOWOID");
  // The link is written whole or not at all: a class lacking one of the three fields is left
  // unchanged.
  if (!poid || !pid || !pflow) return;
  // An edit or insert in progress is kept. The row is not posted here, so it stays in edit for the
  // caller.
  if (FData->State() != dsEdit && FData->State() != dsInsert) FData->Edit();
  poid->SetAsString(P->DocOID());
  pid->SetAsString(P->DocID());
  // For a new parent this writes "-1", beside its temporary negative ID.
  pflow->SetAsString(P->DocFlowOID());
}
