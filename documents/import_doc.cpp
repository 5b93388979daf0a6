/*
 * Brings a document's main table into line with a source by comparing key texts and calling
 * handlers for the differences. Execute checks the set-up, then RunPasses prepares the destination
 * and the source, each of which scans its table once into a sorted index of keys and bookmarks.
 * The delete pass walks the destination and looks each key up in the source; the add and update
 * pass walks the source and looks each key up in the destination. The handlers do the actual
 * changes, and the document is saved at the end if asked. Finish then gives both tables their
 * controls back.
 */
#include "documents/import_doc.h"

#include <algorithm>

#include "documents/document.h"
#include "foundation/core_classes.h"
#include "foundation/language_dictionary.h"
#include "foundation/text_helpers.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"
#include "platform/number_format.h"
#include "platform/strfunc.h"
#include "platform/text.h"

namespace {

// One entry of a key index: where its row is, and its place in row order.
class TImportBookmark : public TObject {
 public:
  TImportBookmark(TBookmark B, Integer N) : Value(std::move(B)), Row(N) {}
  TBookmark Value;
  // Counts rows in the order they were added and settles ties when the index is sorted.
  Integer Row;
};

// The cast relies on TImportKeyIndex::Add being the one place that puts objects into the list.
const TImportBookmark& EntryOf(const TStringList& List, Integer Index) {
  return *static_cast<const TImportBookmark*>(List.Objects(Index));
}

// The order of the names matters: source key "A,B" against destination key "X,Y" compares A with X
// and B with Y.
std::vector<std::string> SplitKeyList(const std::string& KeyFields) {
  TStringList names;
  SplitToStrings(&names, KeyFields, ',', true);
  std::vector<std::string> out;
  for (Integer i = 0; i < names.Count(); ++i) out.push_back(names[i]);
  return out;
}

// The bar after each value keeps column borders in the key: "ab" and "c" give "ab|c|", while "a"
// and "bc" give "a|bc|".
std::string KeyTextOf(const std::vector<TField*>& Fields) {
  std::string key;
  for (TField* f : Fields) key += f->AsString() + "|";
  return key;
}

// Out of edit mode: posted when changed, else cancelled.
void PostOrCancel(TDataSet* DS) {
  // A null dataset, or one that is not being edited, is left alone. Cancelling an unchanged insert
  // keeps a blank row out of the table.
  if (!DS || (DS->State() != dsEdit && DS->State() != dsInsert)) return;
  if (DS->Modified())
    DS->Post();
  else
    DS->Cancel();
}

}  // namespace

// ---- key index ---------------------------------------------------------------------------

TImportKeyIndex::TImportKeyIndex() : FList(true) { FList.SetDuplicates(dupAccept); }

void TImportKeyIndex::Clear() {
  FList.Clear();
  FAdded = 0;
}

// Entries are appended in row order, so Sort must run before Find or CheckTwins is used.
void TImportKeyIndex::Add(const std::string& Key, TDataSet* DS) {
  FList.AddObject(Key, new TImportBookmark(DS->Bookmark(), FAdded++));
}

// Keys are compared without regard to letter case, and equal keys keep the order of their rows, so
// the result does not depend on how the sort treats ties.
void TImportKeyIndex::Sort() {
  FList.CustomSort([](TStringList* List, Integer I1, Integer I2) {
    const int c = AnsiCompareText(List->Strings(I1), List->Strings(I2));
    if (c != 0) return c;
    const Integer a = EntryOf(*List, I1).Row, b = EntryOf(*List, I2).Row;
    return a < b ? -1 : (a > b ? 1 : 0);
  });
}

Integer TImportKeyIndex::Find(const std::string& Key) const {
  Integer index = 0;
  return FList.Find(Key, index) ? index : -1;
}

void TImportKeyIndex::Go(TDataSet* DS, Integer Index) const { DS->GotoBookmark(EntryOf(FList, Index).Value); }

// Expects a sorted index. Each run of keys equal but for case is sorted again by exact text, which
// brings true twins together: abc, ABC, abc becomes ABC, abc, abc and raises for abc, whereas ABC
// and abc alone pass.
void TImportKeyIndex::CheckTwins(const std::string& DuplicateFmt) const {
  // Neighbours alone would miss abc, ABC, abc: the twins of a run of keys
  // equal but for letter case need not be side by side.
  const Integer n = FList.Count();
  for (Integer start = 0; start < n;) {
    Integer end = start + 1;
    while (end < n && AnsiCompareText(FList[start], FList[end]) == 0) ++end;
    if (end - start > 1) {
      std::vector<std::string> run;
      for (Integer i = start; i < end; ++i) run.push_back(FList[i]);
      std::stable_sort(run.begin(), run.end());
      auto twin = std::adjacent_find(run.begin(), run.end());
      if (twin != run.end()) throw EZarvoError(Format(DuplicateFmt, {*twin}));
    }
    start = end;
  }
}

// ---- table source ------------------------------------------------------------------------

TImportDocTableSource::TImportDocTableSource(TComponent* AOwner) : TImportDocSource(AOwner) {}

TImportDocTableSource::~TImportDocTableSource() { Finish(); }

void TImportDocTableSource::SetTable(TDataSet* Value) {
  // Done before the comparison, so assigning even the same table drops the key fields and a new
  // Prepare is needed.
  FKeyFields.clear();  // they belong to the dataset before
  if (Value == FTable) return;
  // Must run while FTable is still the old table, whose controls it switches on again.
  Finish();
  FIndex.Clear();
  FPosition = 0;
  if (FTable) FTable->RemoveFreeNotification(this);
  FTable = Value;
  if (FTable) FTable->FreeNotification(this);
}

// The table is going away, so the flag is simply reset; there is nothing left to enable controls
// on.
void TImportDocTableSource::Notification(TComponent* AComponent, TOperation Operation) {
  TImportDocSource::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FTable) {
    FTable = nullptr;
    FKeyFields.clear();
    FIndex.Clear();
    FPosition = 0;
    FControlsDisabled = false;
  }
}

// Affects only the field filter used by Prepare; the OnRecordFilter handler stays in place.
void TImportDocTableSource::ClearFilter() {
  FFilterField.clear();
  FFilterValue = Variant::Null();
  FFilterNotNull = false;
}

void TImportDocTableSource::SetFilter(const std::string& Field, const Variant& Value) {
  FFilterField = Field;
  FFilterValue = Value;
}

void TImportDocTableSource::SetFilterNonEmptyField(const std::string& FieldName) {
  FFilterField = FieldName;
  FFilterNotNull = true;
}

// The handler judges the table's current row, so the table is moved before each question. With no
// handler the loop ends at once.
void TImportDocTableSource::SkipFiltered() {
  while (FPosition < FIndex.Count() && OnRecordFilter) {
    bool filtered = false;
    OnRecordFilter(this, filtered);
    if (!filtered) break;
    ++FPosition;
    if (FPosition < FIndex.Count()) FIndex.Go(FTable, FPosition);
  }
}

void TImportDocTableSource::First() {
  FPosition = 0;
  if (FIndex.Count() > 0) FIndex.Go(FTable, 0);
  SkipFiltered();
}

// Walks the index, so rows come in key order and not in table order.
void TImportDocTableSource::Next() {
  ++FPosition;
  if (FPosition < FIndex.Count()) FIndex.Go(FTable, FPosition);
  SkipFiltered();
}

void TImportDocTableSource::GetKey(std::string& Key) { Key = KeyTextOf(FKeyFields); }

bool TImportDocTableSource::Eof() { return FIndex.Count() == 0 || FPosition >= FIndex.Count(); }

bool TImportDocTableSource::Active() {
  if (!FTable) throw EZarvoError(RU("Не назначена таблица источника."));
  return FTable->Active();
}

// Counts the table's rows, including those that the filters leave out.
Integer TImportDocTableSource::RecordCount() { return FTable ? FTable->RecordCount() : 0; }

// Moves the table but not FPosition, so First must be called before walking on. Rows rejected only
// by OnRecordFilter are still in the index and are found here, so the delete pass does not report
// their documents as missing.
bool TImportDocTableSource::Locate(const std::string& Key) {
  const Integer i = FIndex.Find(Key);
  if (i < 0) return false;
  FIndex.Go(FTable, i);
  return true;
}

void TImportDocTableSource::Prepare() {
  if (!FTable) throw EZarvoError(RU("Не назначена таблица источника."));
  // Looked up before the controls are disabled, so a wrong field name leaves nothing to undo.
  TField* filter = IsEmptyOrSpaces(FFilterField) ? nullptr : FTable->FieldByName(FFilterField);
  // The flag keeps one disable matched with one enable when Prepare runs twice without Finish.
  if (!FControlsDisabled) {
    FTable->DisableControls();
    FControlsDisabled = true;
  }
  FIndex.Clear();
  FKeyFields.clear();
  FPosition = 0;
  FTable->First();
  for (const std::string& name : SplitKeyList(KeyFields)) {
    TField* f = FTable->FindField(name);
    if (!f) throw EZarvoError(Format(RU("Не найдено поле %s, указанное в качестве ключевого."), {name}));
    FKeyFields.push_back(f);
  }
  while (!FTable->Eof()) {
    bool takesPart = true;
    if (filter)
      takesPart = FFilterNotNull ? !filter->IsNull() : VarCompare(filter->Value(), FFilterValue, opCmpEq);
    if (takesPart) FIndex.Add(KeyTextOf(FKeyFields), FTable);
    FTable->Next();
  }
  FTable->First();
  FIndex.Sort();
  // With NoNeedUnique set, rows sharing a key all stay in the index and are visited one after
  // another.
  if (!NoNeedUnique) FIndex.CheckTwins(RU("Дубликат в значениях ключевого выражения источника. \"%s\""));
}

void TImportDocTableSource::Finish() {
  if (!FControlsDisabled) return;
  FControlsDisabled = false;
  if (FTable) FTable->EnableControls();
}

// ---- destination -------------------------------------------------------------------------

TImportDocDestination::~TImportDocDestination() { Finish(); }

// Finish comes first because it needs the old table. FTable is then cleared, as it belongs to the
// old document, and Prepare fetches the new one.
void TImportDocDestination::SetDocument(TDocument* Value) {
  if (Value == FDocument) return;
  Finish();
  if (FDocument) FDocument->RemoveFreeNotification(this);
  FDocument = Value;
  FTable = nullptr;
  FKeyFields.clear();
  if (FDocument) FDocument->FreeNotification(this);
}

void TImportDocDestination::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FDocument) {
    // The main table dies with its document.
    FDocument = nullptr;
    FTable = nullptr;
    FKeyFields.clear();
    FIndex.Clear();
    FControlsDisabled = false;
  }
}

void TImportDocDestination::Prepare() {
  if (!FDocument) throw EZarvoError(RU("Не назначен документ назначения."));
  TDataSet* table = FDocument->Table("main");
  // If the document now has another main table, the former one gets its controls back before the
  // pointer is replaced.
  if (table != FTable) Finish();
  FTable = table;
  FIndex.Clear();
  FKeyFields.clear();
  if (!FControlsDisabled) {
    FTable->DisableControls();
    FControlsDisabled = true;
  }
  FTable->First();
  for (const std::string& name : SplitKeyList(KeyFields)) {
    TField* f = FTable->FindField(name);
    if (!f) throw EZarvoError(Format(RU("Не найден атрибут \"%s\", указанный в качестве ключевого."), {name}));
    FKeyFields.push_back(f);
  }
  while (!FTable->Eof()) {
    FIndex.Add(KeyTextOf(FKeyFields), FTable);
    FTable->Next();
  }
  FIndex.Sort();
  // Unlike the source, the destination has no way to allow twins, since a key must lead to one
  // document.
  FIndex.CheckTwins(RU("Дубликат в значениях ключевого выражения приемника. \"%s\""));
}

void TImportDocDestination::Finish() {
  // The index is dropped even when the controls were not disabled.
  FIndex.Clear();
  if (!FControlsDisabled) return;
  FControlsDisabled = false;
  if (FTable) FTable->EnableControls();
}

bool TImportDocDestination::Locate(const std::string& Key) {
  const Integer i = FIndex.Find(Key);
  if (i < 0) return false;
  FIndex.Go(FTable, i);
  return true;
}

std::string TImportDocDestination::GetKey() { return KeyTextOf(FKeyFields); }

// ---- the import --------------------------------------------------------------------------

TImportDoc::TImportDoc(TComponent* AOwner) : TComponent(AOwner), FDestination(new TImportDocDestination(this)) {}

TImportDoc::~TImportDoc() = default;  // the destination goes with the owned components

void TImportDoc::SetSource(TImportDocSource* Value) {
  if (Value == FSource) return;
  if (FSource) FSource->RemoveFreeNotification(this);
  FSource = Value;
  if (FSource) FSource->FreeNotification(this);
}

TDocument* TImportDoc::Document() const { return FDestination ? FDestination->Document() : nullptr; }

void TImportDoc::SetDocument(TDocument* Value) {
  if (FDestination) FDestination->SetDocument(Value);
}

// Only the pointers are dropped; Document and SetDocument test FDestination for this reason.
void TImportDoc::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation != opRemove) return;
  if (AComponent == FSource) FSource = nullptr;
  if (AComponent == FDestination) FDestination = nullptr;
}

// Called from a handler, the exception leaves RunPasses before the save step, and Execute cleans
// up and passes it on.
void TImportDoc::Cancel() { throw EZarvoError(RU("#IПрервано пользователем.")); }

void TImportDoc::SetSaveHistoryDateField(const std::string& EntityName, const std::string& FieldName) {
  if (!Document()) throw EZarvoError(RU("Не назначен документ назначения."));
  Document()->SetSaveHistoryDateField(EntityName, FieldName);
}

// Copies both key lists to their sides, which must happen before Prepare reads them.
void TImportDoc::CheckSetup() {
  if (!FSource) throw EZarvoError(RU("Источник импорта документов не назначен."));
  if (!Document()) throw EZarvoError(RU("Не назначен документ назначения."));
  if (IsEmptyOrSpaces(DestinationKey)) throw EZarvoError(RU("Не указаны поля ключа документа назначения."));
  FDestination->KeyFields = DestinationKey;
  if (IsEmptyOrSpaces(SourceKey)) throw EZarvoError(RU("Не указаны поля ключа источника."));
  FSource->KeyFields = SourceKey;
  if (!FSource->Active()) throw EZarvoError(RU("Не открыт источник импорта."));
}

// With ProgressStep 10 the handler is called at 10, 20 and so on. RunPasses raises the step to at
// least 1 first, which keeps the remainder from dividing by zero. EventKind still holds the last
// handler's kind at this point, not necessarily that of the current row.
void TImportDoc::StepProgress() {
  ++FProgress;
  if (FProgress % ProgressStep == 0 && OnProgress) OnProgress(this);
}

void TImportDoc::LeaveEditMode() { PostOrCancel(FDestination->Table()); }

void TImportDoc::RunPasses() {
  TImportDocDestination& dest = *FDestination;
  dest.Prepare();
  TDataSet* table = dest.Table();
  // With deletion as the sole option and no documents there is nothing to look up, so the source
  // is not scanned.
  if (!(FOptions == dioDelete && table->IsEmpty())) FSource->Prepare();
  const bool addOrUpdate = (FOptions & (dioAddNew | dioUpdate)) != 0;
  // With all options on, 40 documents and 100 source rows give 140.
  FProgressMax = ((FOptions & dioDelete) ? table->RecordCount() : 0) + (addOrUpdate ? FSource->RecordCount() : 0);
  if (ProgressStep <= 0) ProgressStep = 1;

  if (FOptions & dioDelete) {
    table->First();
    while (!table->Eof()) {
      const std::string key = dest.GetKey();
      const Integer count = table->RecordCount();
      // Read before the handler runs, because a deletion changes both the count and the position.
      // With three rows, deleting row 3 leaves two and ends the pass; deleting row 2 leaves the
      // table on the former row 3, so Next is skipped.
      const bool last = table->RecNo() >= count;
      if (!FSource->Locate(key) && OnDeleteDocument) {
        FEventKind = dieDelete;
        OnDeleteDocument(this);
        LeaveEditMode();
      }
      StepProgress();
      // A handler that deleted the row has moved the table on already; when
      // the row was the last one, onto the row before it, which is done.
      // Told by the count, so a handler that rewrote the key cannot hold
      // the pass on one row.
      if (table->RecordCount() < count) {
        if (last) break;
      } else {
        table->Next();
      }
    }
  }
  if (addOrUpdate) {
    std::string key;
    FSource->First();
    while (!FSource->Eof()) {
      FSource->GetKey(key);
      // The index dates from Prepare and does not include documents added during this pass. Two
      // source rows with the same new key therefore both count as new.
      if (dest.Locate(key)) {
        if ((FOptions & dioUpdate) && OnUpdateDocument) {
          FEventKind = dieUpdate;
          OnUpdateDocument(this);
          LeaveEditMode();
        }
      } else if ((FOptions & dioAddNew) && OnNewDocument) {
        FEventKind = dieAddNew;
        // The new document is made before the handler is called, so the handler only has to fill
        // it.
        Document()->AddNew(nullptr);
        OnNewDocument(this);
        LeaveEditMode();
      }
      FSource->Next();
      StepProgress();
    }
  }
  if (SaveDocAfterExec) {
    // A save that finds nothing to send answers false too; only changes
    // left unsaved make the import incomplete.
    const bool pending = Document()->HasChangesToSave();
    // The pending state is taken before saving, as it must describe what there was to send.
    if (!Document()->Save(false) && pending)
      throw EDocException(Format(LocalizeMessage(RU("Документ \"%s\" не сохранен: импорт не завершен.[EN=The "
                                                    "document \"%s\" was not saved: the import is not complete.")),
                                 {Document()->DocLabel()}),
                          Document());
  }
}

void TImportDoc::Execute() {
  FProgress = 0;
  // Stands outside the try because no controls have been disabled by this run yet.
  CheckSetup();
  // Both sides' Finish runs whatever happens, so neither keeps its
  // controls disabled, also when its Prepare failed.
  try {
    RunPasses();
  } catch (...) {
    if (FDestination) FDestination->Finish();
    if (FSource) FSource->Finish();
    FEventKind = dieNone;
    throw;
  }
  FDestination->Finish();
  FSource->Finish();
  FEventKind = dieNone;
}
