/*
 * Moves rows between the application server and a local dataset, with the session making the
 * server calls. Loading closes the dataset, gives back the provider it held, takes the name the
 * server answers with and then opens on it; that order matters, because the name is the only
 * handle on the provider. Saving copies rows into a scratch dataset, or takes the whole packet,
 * and hands it to the session's SaveData. The provider name and the connection opening it was
 * taken on are kept as a pair, so that a name from an earlier connection is not sent.
 */
#include "session/session_datasets.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "foundation/date_utils.h"
#include "foundation/language_dictionary.h"
#include "foundation/text_helpers.h"
#include "platform/db/field_defs.h"
#include "platform/db/fields.h"
#include "platform/exceptions.h"
#include "platform/number_format.h"
#include "platform/streams.h"
#include "platform/strfunc.h"
#include "platform/text.h"
#include "platform/variant_array.h"
#include "session/dataset_guards.h"
#include "session/display_labels.h"
#include "session/integer_text.h"
#include "session/operation_manager.h"
#include "session/param_arrays.h"
#include "session/session_app_server.h"

namespace {

constexpr Integer kDefaultPacketRecords = 1000;
constexpr Integer kBatchRows = 500;
constexpr char kVariablesQuery[] = "#ss_vars_view_list";
constexpr char kUpdateStatusField[] = "S_UPDATESTATUS";

// A provider name from a server answer; '' for Null or Empty.
std::string ProviderNameOf(const Variant& Answer) {
  return VarIsNull(Answer) || VarIsEmpty(Answer) ? std::string() : VarToStr(Answer);
}

Variant ParamPairs(const Variant& Names, const Variant& Values) {
  Variant pairs;
  BuildParamArray(Names, Values, pairs);
  return pairs;
}

// The current record, the status filter and the controls of a dataset, put
// back however the walk over its rows ends.
class TRowWalk {
 public:
  // The bookmark and the old filter are read in the initializer list, before the new filter can
  // change which rows are visible or where the cursor stands.
  TRowWalk(TJ3ClientDataset& DataSet, bool SetFilter, TUpdateStatusSet Filter)
      : FDataSet(DataSet), FBookmark(DataSet.GetBookmark()), FFilter(DataSet.StatusFilter()), FSetFilter(SetFilter) {
    FDataSet.DisableControls();
    if (FSetFilter) FDataSet.SetStatusFilter(Filter);
  }
  // The old filter returns before the bookmark is used, since the remembered row may be hidden
  // under the walk's filter. Errors are swallowed because one leaving a destructor while another
  // exception unwinds would end the program. Controls are enabled outside the try, so they come
  // back even when restoring the position fails.
  ~TRowWalk() {
    try {
      if (FSetFilter) FDataSet.SetStatusFilter(FFilter);
      if (!FBookmark.empty() && FDataSet.BookmarkValid(FBookmark)) FDataSet.GotoBookmark(FBookmark);
    } catch (...) {
      // The walk's own error, if any, is the one to report.
    }
    FDataSet.FreeBookmark(FBookmark);
    FDataSet.EnableControls();
  }
  TRowWalk(const TRowWalk&) = delete;
  TRowWalk& operator=(const TRowWalk&) = delete;

 private:
  TJ3ClientDataset& FDataSet;
  TBookmark FBookmark;
  TUpdateStatusSet FFilter;
  bool FSetFilter;
};

// Whether FieldNames selects Name: every name when it is no array,
// otherwise the names it holds (letter case ignored).
bool FieldSelected(const Variant& FieldNames, const std::string& Name) {
  // A Null or unset argument therefore means all columns, while an array without a match for the
  // name leaves the column out.
  if (!VarIsArray(FieldNames)) return true;
  for (int32_t i = VarArrayLowBound(FieldNames, 1); i <= VarArrayHighBound(FieldNames, 1); ++i)
    if (AnsiSameText(VarToStr(VarArrayGet(FieldNames, {i})), Name)) return true;
  return false;
}

// Null is tested first, because reading a null field as a number would turn it into 0. Large
// integers use their own accessor pair instead of passing through a Variant.
void CopyValue(TField* From, TField* To) {
  if (From->IsNull())
    To->Clear();
  else if (To->DataType() == ftLargeint)
    To->SetAsLargeInt(From->AsLargeInt());
  else
    To->SetAsVariant(From->AsVariant());
}

}  // namespace

// ---- binding and providers ---------------------------------------------------------

TJ3ClientDataset::TJ3ClientDataset(TComponent* AOwner, TJ3Session* Session) : TClientDataSet(AOwner) {
  // Set here because SetSession returns at once when Session is null, its value being equal to the
  // initial FSession; without this line such a dataset would miss the 1000 record default.
  SetPacketRecords(kDefaultPacketRecords);
  SetSession(Session);
}

// FreeProvider comes first, while FSession and the provider name are still usable. If the session
// ended earlier, ClearSession has set FSession to null, and both the release and the unbinding are
// skipped.
TJ3ClientDataset::~TJ3ClientDataset() {
  FreeProvider();
  CloseOnDestroy();
  if (FSession) FSession->RemoveBoundDocument(this);
}

// Everything that concerns the old session happens before FSession is reassigned, because
// FreeProvider sends the name through whatever FSession points to. Binding to the same session
// again changes nothing and leaves an open dataset open.
void TJ3ClientDataset::SetSession(TJ3Session* Value) {
  if (Value == FSession) return;
  Close();
  if (FSession) {
    // The name means nothing to another session, and may name one of its own.
    FreeProvider();
    SetProviderName("");
    FProviderOpening = 0;
    FSession->RemoveBoundDocument(this);
  }
  FSession = Value;
  if (FSession) {
    FSession->AddBoundDocument(this);
    SetPacketRecords(FSession->GetPacketRecords());
    SetAppServer(std::make_shared<TJ3SessionAppServer>(*FSession));
  } else {
    SetPacketRecords(kDefaultPacketRecords);
    SetAppServer(nullptr);
  }
}

void TJ3ClientDataset::ClearSession() {
  // The session is going: nothing may reach it through this dataset.
  FSession = nullptr;
  // The app server object was built on a reference to the session, so it is dropped along with the
  // pointer.
  SetAppServer(nullptr);
}

TJ3Session& TJ3ClientDataset::RequireSession() const {
  if (!FSession) throw Exception(RU("Набор данных не связан с сессией."));
  return *FSession;
}

void TJ3ClientDataset::FreeProvider() {
  if (!FSession) return;
  // A provider taken at opening 3 is not sent once the session counts 4 openings. An opening of 0
  // means unknown, and then the name is sent without this check.
  if (FProviderOpening != 0 && FProviderOpening != FSession->ConnectionOpenings()) return;
  FSession->FreeProviderQuiet(ProviderName());
}

// Name and opening number are stored together; a name set without the number would defeat the
// check in FreeProvider. Null or Empty gives an empty name.
void TJ3ClientDataset::TakeProvider(const Variant& Name) {
  SetProviderName(ProviderNameOf(Name));
  FProviderOpening = FSession ? FSession->ConnectionOpenings() : 0;
}

// The session is required first, so an unbound dataset raises before anything changes. The old
// provider must go back before TakeProvider overwrites the only copy of its name.
void TJ3ClientDataset::NewProvider() {
  TJ3Session& session = RequireSession();
  FreeProvider();
  TakeProvider(session.NewProvider());
}

// ---- opening -----------------------------------------------------------------------

void TJ3ClientDataset::DoAfterOpen() {
  TClientDataSet::DoAfterOpen();
  ApplyFieldDescriptors(this, true, true, FieldDisplayTextHandler());
}

void TJ3ClientDataset::LoadFromQuery(const std::string& OIDLabel, const Variant& ArrParamNames,
                                     const Variant& ArrParamValues, const std::string& ConnectionStr) {
  TJ3Session& session = RequireSession();
  Close();
  FreeProvider();
  // A packet size of 0 or a negative one has a special meaning to a client dataset, so it is
  // replaced by 1000 and rows arrive in packets.
  if (PacketRecords() < 1) SetPacketRecords(kDefaultPacketRecords);
  const Variant pairs = ParamPairs(ArrParamNames, ArrParamValues);
  Variant outValues;
  TakeProvider(session.OpenQuery(OIDLabel, pairs, outValues, ConnectionStr, 0));
  // Checked before Open, so that the caller gets this message and not an error about a missing
  // provider.
  if (IsEmptyOrSpaces(ProviderName())) throw Exception(RU("Запрос не вернул набор данных!"));
  Open();
  // Persistent fields that do not cover the result get the missing ones.
  // Fields join a closed dataset only, so it is closed for them and reads
  // its result again from the start.
  FieldDefs()->Update();
  // Names are collected first and the fields created after Close. With fields ID and NAME present
  // and a result of ID, NAME and PRICE, only PRICE is added; when nothing is missing the dataset
  // stays open and is not read twice.
  std::vector<std::string> missing;
  for (Integer i = 0; i < FieldDefs()->Count(); ++i)
    if (!FindField(FieldDefs()->Items(i)->Name())) missing.push_back(FieldDefs()->Items(i)->Name());
  if (!missing.empty()) {
    Close();
    for (const std::string& name : missing) {
      TField* field = FieldDefs()->Find(name)->CreateField(Owner());
      try {
        field->SetName(this->Name() + name);
      } catch (const EComponentError&) {
        // The name is a convenience: a column name that makes no identifier
        // leaves the field unnamed.
      }
    }
    Open();
  }
  SetReadOnly(false);
  // Installed after the last Open, when the field objects exist. The comparison is exact,
  // including letter case and the leading "#".
  if (OIDLabel == kVariablesQuery) InstallVariableValueDisplay();
}

void TJ3ClientDataset::LoadFromEntity(const std::string& OIDLabel, TDateTime OnDate, const std::string& Filter,
                                      const std::string& Order) {
  TJ3Session& session = RequireSession();
  Close();
  FreeProvider();
  TakeProvider(session.GetList(OIDLabel, OnDate, Filter, Order));
  if (PacketRecords() < 1) SetPacketRecords(kDefaultPacketRecords);
  Open();
  SetReadOnly(false);
  // Clearing the dataset's own flag is not enough for editing, since each field carries a
  // read-only flag too.
  for (Integer i = 0; i < FieldCount(); ++i) Fields()->Fields(i)->SetReadOnly(false);
}

void TJ3ClientDataset::RunQuery(const std::string& SQL) {
  // The result replaces whatever the dataset showed, and the provider that
  // showed it goes back to the server.
  Close();
  NewProvider();
  // The statement goes to the provider that NewProvider has just taken, so this must stand between
  // taking it and Open, which fetches the result.
  DataRequest(VarArrayOf({Variant("RUNQUERY"), Variant(SQL), Variant::Null()}));
  Open();
}

// Changes only the text shown for VARVALUE; the stored value stays as it is. The companion fields
// are looked up on each call, so the handler holds no pointers to them and leaves the plain text
// when one is absent.
void TJ3ClientDataset::InstallVariableValueDisplay() {
  TField* value = FindField("VARVALUE");
  if (!value) return;
  value->OnGetText = [this](TField* Sender, std::string& Text, bool) {
    Text = Sender->AsString();
    if (Sender->IsNull()) return;
    TField* kind = FindField("V_TYPE");
    if (!kind) return;
    // A null or non-numeric type counts as 0, which matches neither special case, so the value is
    // shown unchanged.
    const Integer type = kind->IsNull() ? 0 : StrToIntDef(kind->AsString(), 0);
    if (type == 5) {
      int32_t day = 0;
      // The stored text is a day number; when it does not parse as a decimal integer it is shown
      // as it stands.
      if (TryDecimalToInt(Trim(Text), day)) Text = DateToStr(Int2Date(day));
    } else if (type == 2) {
      TField* typeParam = FindField("TYPEPARAM");
      TField* isNull = FindField("VISNULL");
      if (!typeParam || !isNull || typeParam->IsNull()) return;
      const std::string p = AnsiUpperCase(typeParam->AsString());
      // Type 2 shows asterisks only when TYPEPARAM is PASS or PASSWORD, in either letter case, and
      // VISNULL reads "1".
      if ((p == "PASS" || p == "PASSWORD") && !isNull->IsNull() && isNull->AsString() == "1") Text = "*****";
    }
  };
}

// ---- sending rows to the server ------------------------------------------------------

Integer TJ3ClientDataset::SaveToQuery(const std::string& OIDLabel, const Variant& FieldNames,
                                      TUpdateStatusSet WhatSave, const Variant& ParamNames,
                                      const Variant& ParamValues) {
  (void)FieldNames;
  TJ3Session& session = RequireSession();
  TOperationScope operation(RU("Сохранение пакета данных"), 0, false);
  TClientDataSet copy(nullptr);
  // The status column is added before the source columns, because the copy's own rows are all
  // fresh inserts and cannot tell the server what happened to the originals.
  copy.FieldDefs()->Add(kUpdateStatusField, ftInteger);
  FieldDefs()->Update();
  for (Integer i = 0; i < FieldDefs()->Count(); ++i) {
    const TFieldDef* def = FieldDefs()->Items(i);
    copy.FieldDefs()->Add(def->Name(), def->DataType(), def->Size(), false);
  }
  copy.CreateDataSet();
  TField* status = copy.FieldByName(kUpdateStatusField);
  {
    // Deleted rows are normally hidden from a walk, so the status filter is replaced only when
    // they are wanted. The inner block ends the walk, restoring cursor and controls, before the
    // server call.
    TRowWalk walk(*this, WhatSave.Contains(usDeleted), WhatSave);
    for (First(); !Eof(); Next()) {
      const TUpdateStatus rowStatus = UpdateStatus();
      // Still needed when the filter was left alone: with only modified and inserted rows
      // requested, unmodified rows also come by and are skipped here.
      if (!WhatSave.Contains(rowStatus)) continue;
      copy.Append();
      for (Integer i = 0; i < copy.FieldCount(); ++i) {
        TField* to = copy.Fields()->Fields(i);
        if (to == status) continue;
        if (TField* from = FindField(to->FieldName())) CopyValue(from, to);
      }
      status->SetAsInteger(static_cast<Integer>(rowStatus));
      copy.Post();
    }
  }
  const Variant pairs = ParamPairs(ParamNames, ParamValues);
  OperationManager().Step(RU("Передача и обработка пакета данных на сервере."), false);
  const Variant answer = session.SaveData("SAVETOQUERY", OIDLabel, copy.Data(), pairs);
  // Here -1 stands for no answer, which keeps it apart from a real count of 0; SaveToTempST gives
  // 0 in the same case.
  return VarIsNull(answer) || VarIsEmpty(answer) ? -1 : answer.AsInteger();
}

Integer TJ3ClientDataset::SaveToTempST(const std::string& TempTableName, const Variant& FieldNames, bool ReCreate,
                                       Integer TagValue) {
  (void)FieldNames;
  TJ3Session& session = RequireSession();
  TOperationScope operation(RU("Передача пакета данных и сохранение во временную таблицу на сервере."), 0, false);
  const Variant answer = session.SaveData("SAVETOTEMPWITHTAG", TempTableName, Data(),
                                          VarArrayOf({Variant(ReCreate), Variant(int32_t(TagValue))}));
  return VarIsNull(answer) || VarIsEmpty(answer) ? 0 : answer.AsInteger();
}

// Walks the dataset itself and reuses one scratch dataset for all batches. Selected columns and
// constant columns are resolved to field pointers once, before the loop, so no name is looked up
// per row.
Integer TJ3ClientDataset::SaveToTempST2(const std::string& TempTableName, const std::string& Caption,
                                        const Variant& FieldNames, bool Recreate, Integer Tag,
                                        const Variant& CFNames, const Variant& CFTypes, const Variant& CFSizes,
                                        const Variant& CFValues) {
  TJ3Session& session = RequireSession();
  First();
  TOperationScope operation(
      IsEmptyOrSpaces(Caption) ? RU("Передача пакета данных и сохранение во временную таблицу на сервере.") : Caption,
      RecordCount() / kBatchRows, true);

  TClientDataSet batch(nullptr);
  FieldDefs()->Update();
  std::vector<std::pair<std::string, std::string>> copied;  // source field, batch field
  for (Integer i = 0; i < FieldDefs()->Count(); ++i) {
    TFieldDef* def = FieldDefs()->Items(i);
    if (!FieldSelected(FieldNames, def->Name())) continue;
    batch.FieldDefs()->AddFieldDef()->Assign(def);
    copied.emplace_back(def->Name(), def->Name());
  }
  std::vector<std::string> constants;
  if (VarIsArray(CFNames)) {
    for (int32_t i = VarArrayLowBound(CFNames, 1); i <= VarArrayHighBound(CFNames, 1); ++i) {
      const std::string name = VarToStr(VarArrayGet(CFNames, {i}));
      batch.FieldDefs()->Add(name, static_cast<TFieldType>(VarArrayGet(CFTypes, {i}).AsInteger()),
                             VarArrayGet(CFSizes, {i}).AsInteger());
      constants.push_back(name);
    }
  }
  batch.CreateDataSet();
  // Without this each appended row would also be recorded as a change, and the scratch dataset
  // would carry a log nobody needs.
  batch.SetLogChanges(false);

  std::vector<std::pair<TField*, TField*>> columns;
  for (const auto& [from, to] : copied) columns.emplace_back(FieldByName(from), batch.FieldByName(to));
  std::vector<TField*> constantFields;
  for (const std::string& name : constants) constantFields.push_back(batch.FieldByName(name));

  bool first = true;
  while (!Eof()) {
    batch.Append();
    for (const auto& [from, to] : columns) CopyValue(from, to);
    for (size_t k = 0; k < constantFields.size(); ++k)
      constantFields[k]->SetAsVariant(VarArrayGet(CFValues, {static_cast<int32_t>(k)}));
    batch.Post();
    Next();
    // Tested after Next, so RecNo is already that of the following row. With 1200 rows the first
    // batch goes out at record 500 and holds 499 rows, the second at 1000 holds 500, and the last
    // at the end holds 201.
    if (Eof() || RecNo() % kBatchRows == 0) {
      session.SaveData("SAVETOTEMPWITHTAG", TempTableName, batch.Data(),
                       VarArrayOf({Variant(Recreate && first), Variant(int32_t(Tag))}));
      first = false;
      batch.EmptyDataSet();
      OperationManager().Step(RU("Перенесено ") + IntToStr(RecNo()) + RU(" из ") + IntToStr(RecordCount()), true);
      // Looked at after the batch is stored, so a cancel leaves the batches sent so far in the
      // server table.
      if (OperationManager().Cancelled) throw Exception(RU("#IПрервано пользователем."));
    }
  }
  return 0;
}

Integer TJ3ClientDataset::SaveToCSV(const std::string& Path, const std::string& ValueSeparator) {
  TControlsDisabled controls(*this);
  First();
  TFileStream file(Path, fmCreate);
  Integer rows = 0;
  for (; !Eof(); Next()) {
    std::string line;
    for (Integer i = 0; i < FieldCount(); ++i) {
      if (i > 0) line += ValueSeparator;
      std::string text = Fields()->Fields(i)->AsString();
      // Line breaks are removed before quoting is decided, which keeps each row on a single line
      // of the file.
      text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; }), text.end());
      // A value holding the separator or a quote goes in quotes, its quotes
      // doubled, so that it cannot shift the columns after it.
      if ((!ValueSeparator.empty() && text.find(ValueSeparator) != std::string::npos) ||
          text.find('"') != std::string::npos) {
        // With the separator ";" the value a;"b" is written as "a;""b""". An empty separator never
        // causes quoting; only a quote in the value does.
        std::string quoted = "\"";
        for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
        text = quoted + "\"";
      }
      line += text;
    }
    line += "\r\n";
    file.WriteBuffer(line.data(), static_cast<Integer>(line.size()));
    ++rows;
  }
  return rows;
}

// ---- the administrative dataset --------------------------------------------------------

TAdminCDS::TAdminCDS(TComponent* AOwner, TJ3Session* Session) : TCustomCDS(AOwner, Session) {
  // RequireSession raises on a null session, so the constructor fails before it asks for a
  // provider.
  TakeProvider(RequireSession().NewAdminProvider());
  OnReconcileError = [](TClientDataSet*, EReconcileError& E, TUpdateKind, TReconcileAction&) {
    // Throwing from the handler stops the reconcile at the first refused row instead of choosing
    // an action for it.
    throw Exception(E.Message());
  };
}

// Closes before the base destructor runs, and that one then gives the provider back.
TAdminCDS::~TAdminCDS() { CloseOnDestroy(); }

// ---- the dictionary from the server -----------------------------------------------------

void RegisterSessionDictionaryLoader() {
  SetDictionaryServerLoader([](TObject* Session, const std::string& Language, TDictionaryRows& Rows) {
    auto* session = dynamic_cast<TJ3Session*>(Session);
    // False tells the caller that nothing was loaded: the object is no session, or it is not
    // connected.
    if (!session || !session->ConnectedFlag()) return false;
    // A local dataset without an owner, so its provider goes back on leaving the scope, also when
    // an exception is raised.
    TJ3ClientDataset ds(nullptr, session);
    ds.LoadFromQuery("ss_load_dictionary", VarArrayOf({Variant("LANGLABEL")}), VarArrayOf({Variant(Language)}));
    if (!ReadDictionaryRows(&ds, Rows)) throw Exception("ss_load_dictionary gives no LABEL and CAPTION");
    return true;
  });
}
