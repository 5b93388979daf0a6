// The client side of the provider protocol: packets fetched from the
// provider (the first with the metadata, the others on demand), data
// requests, changes sent as a delta and the provider's error packet
// reconciled with the change log, and rows read again.
#include <string>
#include <vector>

#include "client_dataset/provider_state.h"
#include "packet_engine/engine_interfaces.h"
#include "platform/variant_array.h"

namespace {

constexpr const char* kMissingProvider = "Missing data provider or data packet";

// The engine counts the reconcile actions from 1.
int32_t EngineAction(TReconcileAction Action) { return static_cast<int32_t>(Action) + 1; }

TUpdateKind UpdateKindOf(int32_t EngineKind) {
  switch (EngineKind) {
    case 2:
      return ukDelete;
    case 4:
      return ukInsert;
    default:
      return ukModify;
  }
}

void Fire(const TRemoteEvent& Event, TClientDataSet* DataSet, Variant& OwnerData) {
  if (Event) Event(DataSet, OwnerData);
}

bool IsNothing(const Variant& Value) { return VarIsNull(Value) || VarIsEmpty(Value); }

// Parameters as provider calls carry them: Null for none, else one array
// [name, value, data type, parameter type, size, precision, scale] each.
Variant PackParams(const TParams* Params) {
  if (!Params || Params->Count() == 0) return Variant::Null();
  std::vector<Variant> items;
  for (Integer i = 0; i < Params->Count(); ++i) {
    const TParam* p = Params->Items(i);
    items.push_back(
        VarArrayOf({Variant(p->Name()), p->Value(), Variant(static_cast<int32_t>(p->DataType())),
                    Variant(static_cast<int32_t>(p->ParamType())), Variant(static_cast<int32_t>(p->Size())),
                    Variant(static_cast<int32_t>(p->Precision())), Variant(static_cast<int32_t>(p->NumericScale()))}));
  }
  return VarArrayOf(items);
}

// A provider's parameter array into Params: a parameter of a name Params
// has takes the value (and the type or direction the provider names); the
// others are added. Items need a name and a value; type, direction and
// sizes may be left out.
void UnpackParams(const Variant& Packed, TParams* Params) {
  const Variant list = VarDeref(Packed);
  if (IsNothing(list)) return;
  auto bad = [] { DatabaseError("Invalid parameter list from the provider"); };
  if (!VarIsArray(list) || VarArrayDimCount(list) != 1) bad();
  for (int32_t i = VarArrayLowBound(list, 1); i <= VarArrayHighBound(list, 1); ++i) {
    const Variant item = VarDeref(VarArrayGet(list, {i}));
    if (!VarIsArray(item) || VarArrayDimCount(item) != 1) bad();
    const int32_t lo = VarArrayLowBound(item, 1), hi = VarArrayHighBound(item, 1);
    if (hi < lo + 1) bad();
    const Variant name = VarDeref(VarArrayGet(item, {lo}));
    if (!VarIsStr(name)) bad();
    auto number = [&](int32_t k) -> int32_t {
      if (lo + k > hi) return 0;
      const Variant v = VarDeref(VarArrayGet(item, {lo + k}));
      if (IsNothing(v)) return 0;
      if (!VarIsOrdinal(v)) bad();
      return v.AsInteger();
    };
    const int32_t type = number(2), direction = number(3);
    if (type < 0 || type >= FieldTypeCount || direction < ptUnknown || direction > ptResult) bad();
    TParam* p = Params->FindParam(name.AsString());
    if (!p) p = Params->CreateParam(ftUnknown, name.AsString(), ptUnknown);
    if (type != ftUnknown) p->SetDataType(static_cast<TFieldType>(type));
    if (direction != ptUnknown) p->SetParamType(static_cast<TParamType>(direction));
    if (const int32_t size = number(4)) p->SetSize(size);
    if (const int32_t precision = number(5)) p->SetPrecision(precision);
    if (const int32_t scale = number(6)) p->SetNumericScale(scale);
    p->SetValue(VarDeref(VarArrayGet(item, {lo + 1})));
  }
}

// Whether the provider has rows left after a packet that asked for Asked
// rows (-1: all of them) and brought RecsOut: none once all were asked for
// or fewer came than asked.
bool MoreAfter(Integer Asked, int32_t RecsOut) { return Asked >= 0 && RecsOut >= Asked; }

// The engine's table property: the records in storage.
constexpr int32_t kPropStoredRecords = 5;

int32_t StoredRecords(TClientDataSet& DataSet) {
  int32_t count = 0;
  if (DataSet.DSBase()) DataSet.DSBase()->GetProp(kPropStoredRecords, &count);
  return count;
}

}  // namespace

// ---- the provider's state -------------------------------------------------------------

void TClientProviderState::CheckProvider(const TClientDataSet& DataSet) {
  if (!DataSet.HasAppServer() || DataSet.ProviderName().empty()) DatabaseError(kMissingProvider, &DataSet);
}

int32_t TClientProviderState::ReconcileCallback(uintptr_t ClientData, int32_t PrevAction, int32_t UpdateKind,
                                                int32_t ErrorResponse, int32_t ErrorCode, const char* ErrorMessage,
                                                const char* ErrorContext, uint8_t* UpdateRow, uint8_t* OldRow,
                                                uint8_t* ConflictRow, int32_t Levels, const uint32_t* FieldIDs) {
  auto& run = *reinterpret_cast<TReconcileRun*>(ClientData);
  run.Refused = true;
  TClientDataSet& ds = *run.DataSet;
  // Without a handler a refusal the provider could skip stays in the log;
  // one that undid the whole update leaves everything as it was.
  if (!ds.OnReconcileError) return EngineAction(ErrorResponse == 1 ? raSkip : raAbort);
  // The engine cannot carry an exception: it stops the reconcile here and
  // is raised again when the engine has returned.
  try {
    EReconcileError error(ErrorMessage ? ErrorMessage : "", ErrorContext ? ErrorContext : "", ErrorCode, PrevAction);
    const TUpdateKind kind = UpdateKindOf(UpdateKind);
    TReconcileAction action = raSkip;
    // A row of a nested table has that table's layout: only its own
    // dataset can show it. Without one the handler sees no row at all.
    TClientDataSet* nested = Levels > 0 ? ds.ReconcileViewAt(Levels, FieldIDs) : nullptr;
    TClientDataSet& view = nested ? *nested : ds;
    if (Levels > 0 && !nested)
      view.ShowReconcileRow(nullptr, nullptr, nullptr, kind);
    else
      view.ShowReconcileRow(UpdateRow, OldRow, ConflictRow, kind);
    try {
      ds.OnReconcileError(&view, error, kind, action);
    } catch (...) {
      view.EndReconcileRow();
      throw;
    }
    if (action < raSkip || action > raRefresh) action = raAbort;
    if (action == raCorrect && (Levels == 0 || nested)) view.KeepReconcileCorrections(UpdateRow);
    view.EndReconcileRow();
    return EngineAction(action);
  } catch (...) {
    run.Failure = std::current_exception();
    return EngineAction(raAbort);
  }
}

bool TClientProviderState::ReconcileDelta(TClientDataSet& DataSet, const Variant& DeltaPacket, const Variant& Results) {
  const Variant results = VarDeref(Results);
  if (IsNothing(results)) {
    // Nothing refused: every change is now the provider's.
    if (DataSet.ChangeCount() > 0) DataSet.MergeChangeLog();
    return true;
  }
  if (IsNothing(DeltaPacket)) return true;
  TReconcileRun run;
  run.DataSet = &DataSet;
  DataSet.BeginReconcileDelta(DeltaPacket);
  const DSResult result =
      DataSet.FDSBase->ReconcileMD(DataSet.FDSBase, DeltaPacket, results, reinterpret_cast<uintptr_t>(&run),
                                   ReconcileCallback);
  DataSet.EndReconcileDelta();
  DataSet.ResyncAfterTableChange();
  if (run.Failure) std::rethrow_exception(run.Failure);
  DataSet.Check(result);
  return !run.Refused;
}

void TClientProviderState::RowRequest(TClientDataSet& DataSet, int32_t RequestType) {
  DataSet.CheckActive();
  CheckProvider(DataSet);
  DataSet.CheckBrowseMode();
  if (DataSet.IsEmpty()) return;
  // Refreshing a changed record would mix the provider's values into a
  // change the log still holds.
  if (RequestType == 0 && DataSet.UpdateStatus() != usUnmodified)
    DatabaseError("The record has changes not yet applied and cannot be read again", &DataSet);
  DataSet.UpdateCursorPos();
  Variant row;
  DataSet.Check(DataSet.FDSCursor->GetRowRequestPacket((RequestType & xrfKeysOnly) != 0,
                                                       (RequestType & xrfFetchAllBlobs) != 0,
                                                       (RequestType & xrfFetchAllDetails) != 0, false, row));
  Variant ownerData;
  Fire(DataSet.BeforeRowRequest, &DataSet, ownerData);
  const Variant answer = DataSet.FAppServer->AS_RowRequest(DataSet.FProviderName, row, RequestType, ownerData);
  Fire(DataSet.AfterRowRequest, &DataSet, ownerData);
  if (IsNothing(VarDeref(answer))) DatabaseError("The provider sent no row for the record", &DataSet);
  DataSet.Check(DataSet.FDSCursor->RefreshRecord(VarDeref(answer)));
  DataSet.ResyncAfterTableChange();
}

// ---- fetching -------------------------------------------------------------------------

void TClientDataSet::SetProviderName(const std::string& Value) {
  if (Value == FProviderName) return;
  // Another provider is another conversation: rows still due belong to the
  // one that was named.
  if (FProviderState) *FProviderState = TClientProviderState();
  FProviderName = Value;
}

void TClientDataSet::SetAppServer(std::shared_ptr<IAppServer> Value) {
  if (Value == FAppServer) return;
  if (FProviderState) *FProviderState = TClientProviderState();
  FAppServer = std::move(Value);
}

void TClientDataSet::SetPacketRecords(Integer Value) {
  if (Value < -1) DatabaseError("PacketRecords must be -1, 0 or more", this);
  FPacketRecords = Value;
}

Variant TClientDataSet::FetchInitialPacket() {
  if (!HasAppServer() || FProviderName.empty()) return Variant();
  if (!FProviderState) FProviderState = std::make_unique<TClientProviderState>();
  TClientProviderState& state = *FProviderState;
  state.MoreRecords = false;
  int32_t count = FPacketRecords, recsOut = 0;
  // A dataset that read from the provider before asks it to start again.
  int32_t options = grMetaData | (state.Fetched ? grReset : 0);
  Variant params = PackParams(FParams.get());
  Variant ownerData;
  Fire(BeforeGetRecords, this, ownerData);
  const Variant packet =
      FAppServer->AS_GetRecords(FProviderName, count, recsOut, options, FCommandText, params, ownerData);
  state.Fetched = true;
  UnpackParams(params, FParams.get());
  Fire(AfterGetRecords, this, ownerData);
  if (IsNothing(VarDeref(packet))) DatabaseError(kMissingProvider, this);
  state.MoreRecords = MoreAfter(FPacketRecords, recsOut);
  return VarDeref(packet);
}

Integer TClientDataSet::GetNextPacket() { return TakeNextPacket(FetchNextPacket()); }

TClientDataSet::TFetchedPacket TClientDataSet::FetchNextPacket() {
  if (AllRecordsFetched()) return {};
  return FetchPacketAhead();
}

bool TClientDataSet::MoreFollow(const TFetchedPacket& Fetched) {
  return Fetched.Asked && MoreAfter(Fetched.Count, Fetched.RecsOut);
}

TClientDataSet::TFetchedPacket TClientDataSet::FetchPacketAhead() {
  TFetchedPacket fetched;
  // PacketRecords 0 asks for the metadata only: no rows until it changes.
  if (FPacketRecords == 0 || !FDSBase) return fetched;
  TClientProviderState::CheckProvider(*this);
  fetched.Asked = true;
  fetched.Count = FPacketRecords;
  int32_t count = fetched.Count, options = 0;
  Variant params = PackParams(FParams.get());
  Variant ownerData;
  Fire(BeforeGetRecords, this, ownerData);
  const Variant packet =
      FAppServer->AS_GetRecords(FProviderName, count, fetched.RecsOut, options, "", params, ownerData);
  UnpackParams(params, FParams.get());
  Fire(AfterGetRecords, this, ownerData);
  fetched.Packet = VarDeref(packet);  // one copy of the packet's bytes, not two
  if (IsNothing(fetched.Packet)) DatabaseError(kMissingProvider, this);
  return fetched;
}

Integer TClientDataSet::TakeNextPacket(const TFetchedPacket& Fetched) {
  if (!Fetched.Asked) return 0;
  const bool more = MoreFollow(Fetched);
  const int32_t before = StoredRecords(*this);
  AppendPacket(Fetched.Packet, !more);
  // The rows that came, not the provider's word for them: a provider that
  // counts rows it does not send must not keep the fetch going forever.
  const int32_t came = StoredRecords(*this) - before;
  FProviderState->MoreRecords = more && MoreAfter(Fetched.Count, came);
  DoFetchProgress();
  return came;
}

void TClientDataSet::DoFetchProgress() {
  if (!OnFetchProgress) return;
  bool cancel = false;
  OnFetchProgress(this, StoredRecords(*this), AllRecordsFetched(), cancel);
  if (cancel && FProviderState) FProviderState->MoreRecords = false;
}

bool TClientDataSet::AllRecordsFetched() const { return !FProviderState || !FProviderState->MoreRecords; }

// ---- requests -------------------------------------------------------------------------

Variant TClientDataSet::DataRequest(const Variant& Data) {
  TClientProviderState::CheckProvider(*this);
  return FAppServer->AS_DataRequest(FProviderName, Data);
}

void TClientDataSet::Execute() {
  TClientProviderState::CheckProvider(*this);
  Variant params = PackParams(FParams.get());
  Variant ownerData;
  Fire(BeforeExecute, this, ownerData);
  FAppServer->AS_Execute(FProviderName, FCommandText, params, ownerData);
  UnpackParams(params, FParams.get());
  Fire(AfterExecute, this, ownerData);
}

void TClientDataSet::FetchParams() {
  TClientProviderState::CheckProvider(*this);
  Variant ownerData;
  Fire(BeforeGetParams, this, ownerData);
  const Variant params = FAppServer->AS_GetParams(FProviderName, ownerData);
  // The provider's list replaces ours, values and all; a list it cannot
  // read leaves ours as it was.
  TParams fetched;
  UnpackParams(params, &fetched);
  FParams->Assign(&fetched);
  Fire(AfterGetParams, this, ownerData);
}

// ---- changes --------------------------------------------------------------------------

Integer TClientDataSet::ApplyUpdates(Integer MaxErrors) {
  CheckBrowseMode();
  TClientProviderState::CheckProvider(*this);
  if (ChangeCount() == 0) return 0;
  const Variant delta = Delta();
  int32_t errorCount = 0;
  Variant ownerData;
  Fire(BeforeApplyUpdates, this, ownerData);
  const Variant results = FAppServer->AS_ApplyUpdates(FProviderName, delta, MaxErrors, errorCount, ownerData);
  Fire(AfterApplyUpdates, this, ownerData);
  // The answer belongs to the delta that went, not to one made again.
  TClientProviderState::ReconcileDelta(*this, delta, results);
  return errorCount;
}

bool TClientDataSet::Reconcile(const Variant& Results) {
  CheckActive();
  return TClientProviderState::ReconcileDelta(*this, Delta(), Results);
}

// ---- rows read again ------------------------------------------------------------------

void TClientDataSet::RefreshRecord() { TClientProviderState::RowRequest(*this, 0); }

void TClientDataSet::FetchBlobs() { TClientProviderState::RowRequest(*this, xrfFetchAllBlobs); }

void TClientDataSet::FetchDetails() { TClientProviderState::RowRequest(*this, xrfFetchAllDetails); }
