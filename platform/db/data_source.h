#pragma once
// TDataSource connects a dataset to the things that watch it: data links
// (bound controls, master/detail links) and its own events. A data link
// hears the dataset's data events as calls of its virtual operations.
#include <functional>
#include <string>
#include <vector>

#include "platform/component.h"
#include "platform/db/dataset.h"

class TDataLink;

using TDataChangeEvent = std::function<void(TObject* Sender, TField* Field)>;

class TDataSource : public TComponent {
  ZARVO_CLASS(TDataSource, TComponent)
  explicit TDataSource(TComponent* AOwner);
  // Detaches the links (their DataSource becomes null) and the dataset.
  ~TDataSource() override;

  TDataSet* DataSet() const { return FDataSet; }
  // "Circular datalinks are not allowed" when this source is among
  // ADataSet's masters.
  void SetDataSet(TDataSet* ADataSet);
  // A disabled source tells its links the dataset is inactive.
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool Value);
  bool AutoEdit() const { return FAutoEdit; }
  void SetAutoEdit(bool Value) { FAutoEdit = Value; }
  // The dataset's state as this source shows it (dsInactive when disabled).
  TDataSetState State() const { return FState; }
  // Puts the dataset into edit mode when AutoEdit allows and it browses.
  void Edit();
  // Whether this source is among ADataSet's masters (up the whole chain).
  bool IsLinkedTo(TDataSet* ADataSet);
  const std::vector<TDataLink*>& DataLinks() const { return FDataLinks; }

  TNotifyEvent OnStateChange;
  TDataChangeEvent OnDataChange;
  TNotifyEvent OnUpdateData;

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  friend class TDataSet;
  friend class TDataLink;
  void DataEvent(TDataEvent Event, intptr_t Info);
  void NotifyDataLinks(TDataEvent Event, intptr_t Info);
  void SetState(TDataSetState Value);
  void UpdateState();
  void AddDataLink(TDataLink* Link);
  void RemoveDataLink(TDataLink* Link);

  TDataSet* FDataSet = nullptr;
  bool FEnabled = true;
  bool FAutoEdit = true;
  TDataSetState FState = dsInactive;
  std::vector<TDataLink*> FDataLinks;
};

// A watcher of a data source. Descendants override the operations they
// care about; the base keeps the link's window of BufferCount records.
class TDataLink : public TPersistent {
  ZARVO_CLASS(TDataLink, TPersistent)
  TDataLink() = default;
  ~TDataLink() override;
  TDataLink(const TDataLink&) = delete;
  TDataLink& operator=(const TDataLink&) = delete;

  TDataSource* DataSource() const { return FDataSource; }
  void SetDataSource(TDataSource* ADataSource);
  TDataSet* DataSet() const;
  // The source's dataset is open (and the source enabled).
  bool Active() const { return FActive; }
  bool Editing() const { return FEditing; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value);
  // The dataset's active record relative to the link's window.
  Integer ActiveRecord() const;
  void SetActiveRecord(Integer Value);
  Integer BufferCount() const { return FBufferCount; }
  void SetBufferCount(Integer Value);
  // Records in the link's window.
  Integer RecordCount() const;
  // Puts the dataset into edit mode through the source; true when editing.
  bool Edit();
  // Writes the link's pending changes into the record (UpdateData).
  void UpdateRecord();

 protected:
  virtual void ActiveChanged() {}
  virtual void CheckBrowseMode() {}
  virtual void DataSetChanged() { RecordChanged(nullptr); }
  virtual void DataSetScrolled(Integer Distance) {
    (void)Distance;
    DataSetChanged();
  }
  virtual void EditingChanged() {}
  virtual void FocusControl(TField* Field) { (void)Field; }
  virtual void LayoutChanged() { DataSetChanged(); }
  virtual void RecordChanged(TField* Field) { (void)Field; }
  virtual void UpdateData() {}
  // Every other event (deHiliteControls, deConnectChange, ...).
  virtual void OtherEvent(TDataEvent Event, intptr_t Info) {
    (void)Event;
    (void)Info;
  }
  virtual void DataEvent(TDataEvent Event, intptr_t Info);

 private:
  friend class TDataSource;
  void UpdateState();
  void SetActive(bool Value);
  void SetEditing(bool Value);
  void UpdateRange();

  TDataSource* FDataSource = nullptr;
  bool FActive = false;
  bool FEditing = false;
  bool FReadOnly = false;
  bool FUpdating = false;
  Integer FBufferCount = 1;
  Integer FFirstRecord = 0;
};

// The link of a detail dataset to its master: OnMasterChange runs when the
// master opens, scrolls or changes one of the master fields; OnMasterDisable
// when the master closes.
class TMasterDataLink : public TDataLink {
  ZARVO_CLASS(TMasterDataLink, TDataLink)
  // ADataSet is the detail dataset; it must outlive the link.
  explicit TMasterDataLink(TDataSet* ADataSet) : FDataSet(ADataSet) {}

  TDataSet* DetailDataSet() const { return FDataSet; }
  // "A;B": the master fields the detail follows.
  const std::string& FieldNames() const { return FFieldNames; }
  void SetFieldNames(const std::string& Value);
  // The master fields, found while the master is open.
  const std::vector<TField*>& Fields() const { return FFields; }

  TNotifyEvent OnMasterChange;
  TNotifyEvent OnMasterDisable;

 protected:
  void ActiveChanged() override;
  void CheckBrowseMode() override;
  void LayoutChanged() override;
  void RecordChanged(TField* Field) override;

 private:
  void FindFields();
  TDataSet* FDataSet;
  std::string FFieldNames;
  std::vector<TField*> FFields;
};
