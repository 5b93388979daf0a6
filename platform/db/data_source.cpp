/*
 * Relays a dataset's state and data events to data links and to the source's own handlers.
 * TDataSource mirrors the dataset's state, shown as dsInactive while it is disabled, and passes
 * other events on only while it is not inactive, links first and handlers second. A link turns
 * each event into virtual calls and keeps a window of FBufferCount records placed around the
 * dataset's active record. TMasterDataLink uses those calls to tell a detail dataset that its
 * master fields changed. Sources and links hold raw pointers to each other, so they must be
 * detached before either one dies.
 */
#include "platform/db/data_source.h"

#include <algorithm>

#include "platform/db/db_consts.h"

// ---- TDataSource ---------------------------------------------------------------

TDataSource::TDataSource(TComponent* AOwner) : TComponent(AOwner) {}

TDataSource::~TDataSource() {
  Destroying();
  // Works on a copy because each SetDataSource(nullptr) comes back through RemoveDataLink and
  // erases from FDataLinks.
  std::vector<TDataLink*> links = FDataLinks;
  for (TDataLink* link : links) link->SetDataSource(nullptr);
  SetDataSet(nullptr);
}

void TDataSource::Notification(TComponent* AComponent, TOperation Operation) {
  if (Operation == opRemove && AComponent == FDataSet) {
    // the dataset is dying: it has let go of this source already
    FDataSet = nullptr;
    // FDataSet is already null here, so the state falls to dsInactive without a call into the
    // dying dataset.
    UpdateState();
  }
  TComponent::Notification(AComponent, Operation);
}

void TDataSource::SetDataSet(TDataSet* ADataSet) {
  if (ADataSet == FDataSet) return;
  // Checked before anything changes, so a refused dataset leaves the old connection whole. Null
  // passes, as it has no masters.
  if (IsLinkedTo(ADataSet)) DatabaseError(SCircularDataLink, this);
  if (FDataSet) {
    FDataSet->RemoveFreeNotification(this);
    FDataSet->RemoveDataSource(this);
  }
  FDataSet = ADataSet;
  if (ADataSet) {
    ADataSet->FreeNotification(this);
    ADataSet->AddDataSource(this);
  }
  UpdateState();
}

void TDataSource::SetEnabled(bool Value) {
  FEnabled = Value;
  UpdateState();
}

void TDataSource::SetState(TDataSetState Value) {
  if (FState == Value) return;
  TDataSetState prior = FState;
  FState = Value;
  // FState is set first, so links that read State() during this call see the new value.
  NotifyDataLinks(deUpdateState, 0);
  if (!ComponentState().Contains(csDestroying)) {
    if (OnStateChange) OnStateChange(this);
    // Leaving dsInactive also counts as a data change; the null field stands for the whole record.
    if (prior == dsInactive && OnDataChange) OnDataChange(this, nullptr);
  }
}

void TDataSource::UpdateState() {
  if (FEnabled && FDataSet)
    SetState(FDataSet->State());
  else
    SetState(dsInactive);
}

void TDataSource::Edit() {
  if (FAutoEdit && FState == dsBrowse && FDataSet) FDataSet->Edit();
}

bool TDataSource::IsLinkedTo(TDataSet* ADataSet) {
  // walks from ADataSet up through its masters
  while (ADataSet) {
    TDataSource* master = ADataSet->DataSource();
    if (!master) break;
    if (master == this) return true;
    ADataSet = master->DataSet();
  }
  return false;
}

void TDataSource::AddDataLink(TDataLink* Link) {
  FDataLinks.push_back(Link);
  Link->UpdateState();
  if (FDataSet) FDataSet->UpdateBufferCount();
}

void TDataSource::RemoveDataLink(TDataLink* Link) {
  std::erase(FDataLinks, Link);
  Link->SetActive(false);
  if (FDataSet) FDataSet->UpdateBufferCount();
}

void TDataSource::NotifyDataLinks(TDataEvent Event, intptr_t Info) {
  // A link may be detached while the loop runs, so it walks a copy and skips links that have left
  // FDataLinks meanwhile.
  std::vector<TDataLink*> links = FDataLinks;
  for (TDataLink* link : links)
    if (std::find(FDataLinks.begin(), FDataLinks.end(), link) != FDataLinks.end())
      link->DataEvent(Event, Info);
}

void TDataSource::DataEvent(TDataEvent Event, intptr_t Info) {
  if (Event == deUpdateState) {
    UpdateState();
    return;
  }
  if (FState == dsInactive) return;
  NotifyDataLinks(Event, Info);
  switch (Event) {
    case deFieldChange:
      if (OnDataChange) OnDataChange(this, reinterpret_cast<TField*>(Info));
      break;
    case deRecordChange:
    case deDataSetChange:
    case deDataSetScroll:
    case deLayoutChange:
      if (OnDataChange) OnDataChange(this, nullptr);
      break;
    case deUpdateRecord:
      if (OnUpdateData) OnUpdateData(this);
      break;
    default:
      break;
  }
}

// ---- TDataLink ---------------------------------------------------------------

TDataLink::~TDataLink() { SetDataSource(nullptr); }

void TDataLink::SetDataSource(TDataSource* ADataSource) {
  if (ADataSource == FDataSource) return;
  if (FDataSource) FDataSource->RemoveDataLink(this);
  // Set before AddDataLink, whose UpdateState call reads FDataSource to work out whether the link
  // is active.
  FDataSource = ADataSource;
  if (ADataSource) ADataSource->AddDataLink(this);
}

TDataSet* TDataLink::DataSet() const { return FDataSource ? FDataSource->DataSet() : nullptr; }

void TDataLink::SetReadOnly(bool Value) {
  if (FReadOnly == Value) return;
  FReadOnly = Value;
  UpdateState();
}

void TDataLink::UpdateState() {
  SetActive(FDataSource && FDataSource->State() != dsInactive);
  SetEditing(FDataSource && dsEditModes.Contains(FDataSource->State()) && !FReadOnly);
}

void TDataLink::SetActive(bool Value) {
  if (FActive == Value) return;
  FActive = Value;
  if (Value)
    UpdateRange();
  else
    FFirstRecord = 0;
  ActiveChanged();
}

void TDataLink::SetEditing(bool Value) {
  if (FEditing == Value) return;
  FEditing = Value;
  EditingChanged();
}

// Moves the window no further than needed to hold the active record. With ActiveRecord() 7,
// BufferCount() 10 and FBufferCount 5, minFirst is 3 and maxFirst is 5, so a window starting at 0
// moves to 3.
void TDataLink::UpdateRange() {
  TDataSet* ds = DataSet();
  if (!ds) return;
  Integer minFirst = std::max(0, ds->ActiveRecord() - FBufferCount + 1);
  Integer maxFirst = std::min(std::max(0, ds->BufferCount() - FBufferCount), ds->ActiveRecord());
  FFirstRecord = std::clamp(FFirstRecord, minFirst, std::max(minFirst, maxFirst));
}

Integer TDataLink::ActiveRecord() const {
  TDataSet* ds = DataSet();
  if (!ds || !FActive) return 0;
  return ds->ActiveRecord() - FFirstRecord;
}

void TDataLink::SetActiveRecord(Integer Value) {
  TDataSet* ds = DataSet();
  if (!ds || !FActive) return;
  // With FFirstRecord 3 and the dataset on record 7, Value 0 gives target 3 and a move by -4.
  Integer target = std::clamp(Value + FFirstRecord, 0, std::max(0, ds->BufferRecordCount() - 1));
  ds->MoveBy(target - ds->ActiveRecord());
}

void TDataLink::SetBufferCount(Integer Value) {
  Value = std::max(1, Value);
  if (FBufferCount == Value) return;
  FBufferCount = Value;
  // The dataset is asked first, because UpdateRange reads its BufferCount().
  if (FDataSource && FDataSource->DataSet()) FDataSource->DataSet()->UpdateBufferCount();
  if (FActive) UpdateRange();
}

Integer TDataLink::RecordCount() const {
  TDataSet* ds = DataSet();
  if (!ds || !FActive) return 0;
  // The window may be partly filled: 5 rows from FFirstRecord 3 over 6 buffered records hold 3.
  return std::min(FBufferCount, ds->BufferRecordCount() - FFirstRecord);
}

bool TDataLink::Edit() {
  if (!FReadOnly && FDataSource) FDataSource->Edit();
  return FEditing;
}

void TDataLink::UpdateRecord() {
  // While this is set, DataEvent holds back RecordChanged, so field changes caused by the link's
  // own UpdateData don't come back to it.
  FUpdating = true;
  try {
    UpdateData();
  } catch (...) {
    FUpdating = false;
    throw;
  }
  FUpdating = false;
}

void TDataLink::DataEvent(TDataEvent Event, intptr_t Info) {
  if (Event == deUpdateState) {
    UpdateState();
    return;
  }
  if (!FActive) return;
  switch (Event) {
    case deFieldChange:
    case deRecordChange:
      if (!FUpdating) RecordChanged(reinterpret_cast<TField*>(Info));
      break;
    case deDataSetChange:
      UpdateRange();
      DataSetChanged();
      break;
    case deDataSetScroll: {
      // The window start is shifted before UpdateRange pulls it back around the active record.
      FFirstRecord += static_cast<Integer>(Info);
      UpdateRange();
      DataSetScrolled(static_cast<Integer>(Info));
      break;
    }
    case deLayoutChange:
      UpdateRange();
      LayoutChanged();
      break;
    case deUpdateRecord:
      UpdateRecord();
      break;
    case deCheckBrowseMode:
      CheckBrowseMode();
      break;
    case deFocusControl:
      FocusControl(reinterpret_cast<TField*>(Info));
      break;
    default:
      OtherEvent(Event, Info);
      break;
  }
}

// ---- TMasterDataLink ---------------------------------------------------------------

void TMasterDataLink::SetFieldNames(const std::string& Value) {
  if (FFieldNames == Value) return;
  FFieldNames = Value;
  ActiveChanged();
}

void TMasterDataLink::FindFields() {
  FFields.clear();
  if (Active() && DataSet()) {
    try {
      FFields = DataSet()->GetFieldList(FFieldNames);
    } catch (...) {
      FFields.clear();
      throw;
    }
  }
}

// Without master fields OnMasterDisable runs even when the master is open. Neither event runs
// while the detail is closed or being destroyed.
void TMasterDataLink::ActiveChanged() {
  FindFields();
  if (FDataSet->Active() && !FDataSet->ComponentState().Contains(csDestroying)) {
    if (Active() && !FFields.empty()) {
      if (OnMasterChange) OnMasterChange(this);
    } else if (OnMasterDisable) {
      OnMasterDisable(this);
    }
  }
}

void TMasterDataLink::CheckBrowseMode() {
  if (FDataSet->Active()) FDataSet->CheckBrowseMode();
}

// A layout change can replace the master's field objects, so the pointers in FFields are looked up
// again.
void TMasterDataLink::LayoutChanged() { ActiveChanged(); }

void TMasterDataLink::RecordChanged(TField* Field) {
  if (DataSource()->State() != dsSetKey && FDataSet->Active() && !FFields.empty() &&
      (!Field || std::find(FFields.begin(), FFields.end(), Field) != FFields.end()) && OnMasterChange)
    OnMasterChange(this);
}
