/*
 * Keeps a client-side list in step with a provider on the server: setters store filter and order
 * texts, Send passes them on as short requests, and closing and opening fetches the rows again.
 * Send first calls EnsureProvider, so a provider is taken when first needed and again after the
 * entity changes. The three filter parts meet in ComposeServerFilter, whose result goes out before
 * each open. The document variant loads a class definition first, because the entity, the class
 * filter and the state names come from it.
 */
#include "session/dict_datasets.h"

#include "foundation/text_helpers.h"
#include "platform/db/fields.h"
#include "platform/number_format.h"
#include "platform/strfunc.h"
#include "platform/text.h"
#include "session/dataset_guards.h"
#include "session/display_labels.h"
#include "session/late_call.h"

namespace {

constexpr Byte kStateKind = 10;  // shows the value by its lookup list

bool Blank(const std::string& s) { return Trim(s).empty(); }

// Shows a user id as the user's name (nothing for 0 and below).
void ShowUserNames(TField* Field, TJ3Session* Session) {
  Field->SetAlignment(taLeftJustify);
  Field->OnGetText = [Session](TField* Sender, std::string& Text, bool) {
    Text.clear();
    if (Sender->IsNull() || !Session) return;
    const Int64 id = Sender->AsLargeInt();
    if (id > 0) Text = Session->GetUserNameById(IntToStr(id));
  };
}

}  // namespace

// ---- TDictDataSet ------------------------------------------------------------------------

TDictDataSet::TDictDataSet(TComponent* AOwner, TJ3Session* Session) : TJ3ClientDataset(AOwner, Session) {}

void TDictDataSet::SetEntityLabelOID(const std::string& Value) {
  if (Value == FEntityLabelOID) return;
  FEntityLabelOID = Value;
  // Another entity needs its own list provider.
  FreeProvider();
  // The blank name is what makes the next EnsureProvider ask the server again.
  SetProviderName("");
}

void TDictDataSet::SetNestLevels(Integer Value) {
  if (Value >= 1 && Value <= 15) FNestLevels = Value;
}

void TDictDataSet::EnsureProvider() {
  // A provider already named is kept, so this can run before each request without another server
  // call.
  if (!HasAppServer() || !Session() || !Blank(ProviderName())) return;
  // Named variables are needed because VarByRef passes references that must stay valid during the
  // call. The cast drops the time of day: 45000.75 goes out as 45000.
  Variant entity(FEntityLabelOID), day(static_cast<int32_t>(FOnDate)), filter(FServerFilter);
  std::vector<Variant> args{VarByRef(entity), VarByRef(day), VarByRef(filter), Variant(std::string()),
                            Variant(uint8_t(0)), Variant(std::string()), Variant(std::string())};
  const Variant answer = DispatchCall(Session()->GetAppServer(), "GetList", args);
  const std::string name = VarIsNull(answer) || VarIsEmpty(answer) ? std::string() : VarToStr(answer);
  if (!Blank(name) && name != "0") TakeProvider(Variant(name));
}

Variant TDictDataSet::Send(const std::string& Text) {
  EnsureProvider();
  return DataRequest(Variant(Text));
}

void TDictDataSet::ComposeServerFilter() {
  std::string filter;
  // Blank parts are left out, so class filter A=1, an empty level 0 and level 1 B=2 give (A=1) AND
  // (B=2). The parentheses keep an OR inside one part from taking in the next.
  for (const std::string* part : {&FClassFilter, &FFilter0Lev, &FFilter1Lev}) {
    if (Blank(*part)) continue;
    if (!Blank(filter)) filter += " AND ";
    filter += "(" + *part + ")";
  }
  const bool changed = filter != FServerFilter;
  FServerFilter = filter;
  if (Active() && changed) Reopen();
}

void TDictDataSet::SetFilter0Lev(const std::string& Value) {
  if (Value == FFilter0Lev) return;
  FFilter0Lev = Value;
  ComposeServerFilter();
}

void TDictDataSet::SetFilter1Lev(const std::string& Value) {
  FFilter1Lev = Value;
  ComposeServerFilter();
}

void TDictDataSet::SetFilterUser(const std::string& Value) {
  if (Value == FFilterUser) return;
  FFilterUser = Value;
  if (Active()) Reopen();
}

void TDictDataSet::SetFilterTree(const std::string& Value) {
  EnsureProvider();
  if (Value == FFilterTree) return;
  Send("FILTERTREE=" + Value);
  if (Active()) Reopen();
  // Stored last, so an exception from the request or the reopen leaves the old value and the same
  // filter can be set again.
  FFilterTree = Value;
}

void TDictDataSet::SetServerOrder(const std::string& Value) {
  EnsureProvider();
  FServerOrder = Value;
  Send("ORDER=" + FServerOrder);
  Reopen();
}

Integer TDictDataSet::ServerRecordCount() {
  const Variant answer = Send("RECCOUNT");
  if (VarIsNull(answer) || VarIsEmpty(answer)) return RecordCount();
  return answer.AsInteger();
}

void TDictDataSet::Reopen() {
  Send("FILTERUSER=" + FFilterUser);
  Send("FILTER=" + FServerFilter);
  TControlsDisabled controls(*this);
  Close();
  Open();
}

void TDictDataSet::DoBeforeOpen() {
  // Must come before the base class opens; Send also tries to take a provider by then.
  Send("FILTER=" + FServerFilter);
  Send("FILTERUSER=" + FFilterUser);
  TJ3ClientDataset::DoBeforeOpen();
}

void TDictDataSet::DoAfterOpen() {
  TJ3ClientDataset::DoAfterOpen();
  const auto text = [&](const char* name) {
    const Variant v = GetOptionalParam(name);
    return VarIsNull(v) || VarIsEmpty(v) ? std::string() : VarToStr(v);
  };
  const Variant refType = GetOptionalParam("SelfRefType");
  FSelfRefType = VarIsNull(refType) || VarIsEmpty(refType) ? 0 : refType.AsInteger();
  FSelfRefField = text("SelfRefField");
  FSelfRefToField = text("SelfRefToField");
  FMainTable = text("MainTable");
  FIDField = text("IDField");
  FEntityName = text("EntityName");
  if (Blank(FIDField)) FIDField = "ID";
  // Comes after the ID default because it falls back on it: with both parameters blank, both names
  // end as ID.
  if (Blank(FSelfRefToField)) FSelfRefToField = FIDField;
  for (const char* name : {"S_CR", "S_MR"})
    if (TField* f = FindField(name)) ShowUserNames(f, Session());
}

// ---- TDocDataSet -------------------------------------------------------------------------

TDocDataSet::TDocDataSet(TComponent* AOwner, TJ3Session* Session)
    : TDictDataSet(AOwner, Session), FDocDef(new TDocDef(this, Session)) {}

TDocDataSet::~TDocDataSet() { CloseOnDestroy(); }

void TDocDataSet::SetDocLabelOID(const std::string& Value) {
  if (Value == FDocLabelOID) return;
  FDocLabelOID = Value;
  FDocDef->SetDocLabelOID(Value);
  // Drops the old provider when the entity differs, so it has to come before EnsureProvider and
  // the class request.
  SetEntityLabelOID("#" + FDocDef->GetDataObject());
  FDocLabel = FDocDef->DocLabel;
  FDocOID = FDocDef->DocOID;
  EnsureProvider();
  Send("DOCOID=#" + FDocOID);
  FClassFilter = FDocDef->GetMainFilter();
  FServerFilter = FClassFilter;
}

void TDocDataSet::DoBeforeOpen() {
  // Sent ahead of the inherited filters on each open, because SetEntityLabelOID can have dropped
  // the provider that was told the class.
  Send("DOCOID=#" + FDocDef->DocOID);
  TDictDataSet::DoBeforeOpen();
}

void TDocDataSet::DoAfterOpen() {
  TDictDataSet::DoAfterOpen();
  TField* state = FindField("S_S");
  if (!state) return;
  TLookupList* list = state->LookupList();
  // Rebuilt on each open, so the list follows the current class and does not gather duplicates.
  list->Clear();
  for (Integer i = 0; i < FDocDef->StateCount(); ++i)
    list->Add(Variant(int32_t(FDocDef->States(i)->OID)), Variant(FDocDef->States(i)->Name));
  state->SetDisplayLabel(RU("Состояние"));
  state->SetAttrKind(kStateKind);
  state->OnGetText = FieldDisplayTextHandler();
}
