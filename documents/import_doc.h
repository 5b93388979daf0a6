#pragma once
// Document import: brings the rows of a document's main table part in line
// with the rows of a source, matched by key. The import decides which
// source rows are new, which match a destination row and which destination
// rows have vanished from the source; the script's handlers do the work for
// each, called with both sides positioned on the rows concerned.
//
//   TImportDocSource       the abstract source: rows, each with a key text
//   TImportDocTableSource  the source over any dataset, with a row filter
//   TImportDocDestination  the key index over the document's main table
//   TImportDoc             the engine; owns its destination
//
// A key text is each key field's text followed by "|" ("12|A|"); key lists
// are field names split at every comma, blanks kept. Both sides index their
// rows by key text in a string list with its default comparison (letter
// case ignored, the locale's order); equal keys stay in row order, and a
// lookup answers the first of them. An index owns the bookmarks it holds.
//
// Nothing here owns the source, the document or the source's dataset; each
// is forgotten when it dies. Controls of the source dataset and of the main
// table are disabled from their side's Prepare to its Finish.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/component.h"
#include "platform/persistent.h"
#include "platform/string_list.h"
#include "platform/variant.h"

class TDataSet;
class TDocument;
class TField;

// Filtered starts false; a handler that sets it skips the current row.
using TRecFilterNotifyEvent = std::function<void(TObject* Sender, bool& Filtered)>;

// The rows of one side, by key text, each with the bookmark of its row.
class TImportKeyIndex {
 public:
  TImportKeyIndex();
  void Clear();
  void Add(const std::string& Key, TDataSet* DS);
  // Sorts by key text, equal keys in the order they were added.
  void Sort();
  Integer Count() const { return FList.Count(); }
  const std::string Key(Integer Index) const { return FList[Index]; }
  // The first entry whose key compares equal; -1 when none.
  Integer Find(const std::string& Key) const;
  // Moves DS to the row of entry Index.
  void Go(TDataSet* DS, Integer Index) const;
  // Raises Format(DuplicateFmt, key) for the first key text held twice
  // exactly (letter case counting) among the keys that compare equal.
  void CheckTwins(const std::string& DuplicateFmt) const;

 private:
  TStringList FList;  // owns the bookmark objects
  Integer FAdded = 0;
};

class TImportDocSource : public TComponent {
  ZARVO_CLASS(TImportDocSource, TComponent)
  explicit TImportDocSource(TComponent* AOwner) : TComponent(AOwner) {}

  // Go to the first or the next row that OnRecordFilter lets through.
  virtual void First() = 0;
  virtual void Next() = 0;
  // The key text of the current row.
  virtual void GetKey(std::string& Key) = 0;
  virtual bool Eof() = 0;
  virtual bool Active() = 0;
  // Every row of the source, the filter not applied.
  virtual Integer RecordCount() = 0;
  // Makes the row of Key current when there is one.
  virtual bool Locate(const std::string& Key) = 0;
  virtual void Prepare() = 0;
  // Undoes what Prepare did to the source's surroundings.
  virtual void Finish() = 0;

  std::string KeyFields;  // TImportDoc.Execute copies SourceKey here
  TRecFilterNotifyEvent OnRecordFilter;
};

class TImportDocTableSource : public TImportDocSource {
  ZARVO_CLASS(TImportDocTableSource, TImportDocSource)
  explicit TImportDocTableSource(TComponent* AOwner);
  ~TImportDocTableSource() override;

  TDataSet* Table() const { return FTable; }
  // Forgets the key fields resolved on the dataset before.
  void SetTable(TDataSet* Value);
  bool NoNeedUnique = false;  // equal keys allowed in the source

  void ClearFilter();
  // Rows take part only when Field equals Value (or, after
  // SetFilterNonEmptyField, when the field is not null).
  void SetFilter(const std::string& Field, const Variant& Value);
  void SetFilterNonEmptyField(const std::string& FieldName);

  void First() override;
  void Next() override;
  void GetKey(std::string& Key) override;
  bool Eof() override;
  // Raises "Не назначена таблица источника." without a Table.
  bool Active() override;
  Integer RecordCount() override;
  bool Locate(const std::string& Key) override;
  // Indexes the rows that pass the filter; raises for a missing key field
  // or, unless NoNeedUnique, a key held twice.
  void Prepare() override;
  void Finish() override;

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  void SkipFiltered();

  TDataSet* FTable = nullptr;
  std::vector<TField*> FKeyFields;
  TImportKeyIndex FIndex;
  std::string FFilterField;
  Variant FFilterValue = Variant::Null();
  bool FFilterNotNull = false;
  Integer FPosition = 0;
  bool FControlsDisabled = false;
};

class TImportDocDestination : public TComponent {
  ZARVO_CLASS(TImportDocDestination, TComponent)
  explicit TImportDocDestination(TComponent* AOwner) : TComponent(AOwner) {}
  ~TImportDocDestination() override;

  TDocument* Document() const { return FDocument; }
  void SetDocument(TDocument* Value);
  // The document's main table part (set by Prepare).
  TDataSet* Table() const { return FTable; }
  std::string KeyFields;  // TImportDoc.Execute copies DestinationKey here

  // Indexes every row of the main table, leaving it after its last row;
  // raises for a missing key attribute or a key held twice.
  virtual void Prepare();
  // Enables the main table's controls and clears the index.
  virtual void Finish();
  // Makes the main table's row of Key current when there is one.
  virtual bool Locate(const std::string& Key);
  // The key text of the main table's current row.
  std::string GetKey();

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  TDocument* FDocument = nullptr;
  TDataSet* FTable = nullptr;
  std::vector<TField*> FKeyFields;
  TImportKeyIndex FIndex;
  bool FControlsDisabled = false;
};

// The options, as a set of these bits.
enum TImportDocOption : Integer { dioAddNew = 1, dioDelete = 2, dioUpdate = 4 };
using TImportDocOptions = Integer;
enum TImportDocEventKind : Integer { dieNone = 0, dieAddNew, dieDelete, dieUpdate };

class TImportDoc : public TComponent {
  ZARVO_CLASS(TImportDoc, TComponent)
  explicit TImportDoc(TComponent* AOwner);
  ~TImportDoc() override;

  // Runs the import: the checks, both indexes, the delete pass, the add and
  // update pass and, with SaveDocAfterExec, the document's save; a save the
  // document refuses raises. Failures propagate after both sides' Finish;
  // the document keeps what the handlers changed, unsaved.
  void Execute();
  // Raises "#IПрервано пользователем."; from a handler it ends Execute.
  [[noreturn]] void Cancel();
  // Passed on to the document.
  void SetSaveHistoryDateField(const std::string& EntityName, const std::string& FieldName);

  TImportDocSource* Source() const { return FSource; }
  void SetSource(TImportDocSource* Value);
  TDocument* Document() const;
  void SetDocument(TDocument* Value);
  TImportDocDestination* Destination() const { return FDestination; }
  TImportDocOptions Options() const { return FOptions; }
  // Bits other than the three options are dropped.
  void SetOptions(TImportDocOptions Value) { FOptions = Value & (dioAddNew | dioDelete | dioUpdate); }
  Integer Progress() const { return FProgress; }
  Integer ProgressMax() const { return FProgressMax; }
  TImportDocEventKind EventKind() const { return FEventKind; }

  std::string SourceKey;
  std::string DestinationKey;
  bool SaveDocAfterExec = true;
  Integer ProgressStep = 100;  // 0 or less runs as 1
  TNotifyEvent OnNewDocument, OnDeleteDocument, OnUpdateDocument, OnProgress;

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  void CheckSetup();
  void RunPasses();
  void StepProgress();
  void LeaveEditMode();

  TImportDocSource* FSource = nullptr;
  TImportDocDestination* FDestination;  // owned
  TImportDocOptions FOptions = dioAddNew | dioDelete | dioUpdate;
  Integer FProgress = 0, FProgressMax = 0;
  TImportDocEventKind FEventKind = dieNone;
};
