#pragma once
// TDataSet: the abstract dataset. It keeps the state machine (inactive,
// browse, edit, insert and the temporary states), a ring of record buffers
// around the current record, the fields and field definitions, calculated
// and lookup fields, filtering, bookmarks, searching, the data sources that
// watch it and its nested datasets. A descendant supplies the records: it
// implements the protected record-buffer operations below over its own
// storage (the client dataset does so over the packet engine's cursor).
//
// Event order (each step only when the operation gets that far):
//   Open    BeforeOpen, AfterOpen, AfterScroll (not for an empty dataset)
//   Close   BeforeClose, AfterClose
//   Append, Insert  BeforeInsert, BeforeScroll, OnNewRecord, AfterInsert, AfterScroll
//   Edit    BeforeEdit, AfterEdit   (Edit of an empty dataset inserts)
//   Post    BeforePost, the required-field check, AfterPost
//   Cancel  BeforeCancel, AfterCancel
//   Delete  BeforeDelete, BeforeScroll, AfterDelete, AfterScroll
//   moves   BeforeScroll, AfterScroll (First, Last, MoveBy, bookmarks, RecNo,
//           Locate and Find...; a search that finds nothing fires BeforeScroll only)
//   Refresh BeforeRefresh, AfterRefresh
// OnValidate runs when a field value is set, before it is stored; OnChange
// after it is stored. Posting and moving leave a pending edit through
// CheckBrowseMode first, which posts a modified record and cancels an
// unmodified one.
//
// ---------------------------------------------------------------------------
// RULES chosen here where the platform's own behaviour is not written down
// (each has a test named after it in platform/db/tests/dataset_rules_test.cpp;
// R22's is DataSetFilter.HostileTextsAreRefusedOrCheap):
//   R1  MoveBy, Next and Prior that cannot move (Eof for forward moves, Bof
//       for backward ones) fire no scroll events at all.
//   R2  Cancel calls InternalCancel in insert state as well as in edit state,
//       so that a descendant can drop what the new record holds.
//   R3  Delete of a dataset that cannot be modified raises "Cannot modify a
//       read-only dataset" before any event.
//   R4  OnChange of a field runs after the calculated fields were computed
//       again, so a handler sees them current; data links hear the change
//       last.
//   R5  Nested datasets hear their master's scrolls (and go to their first
//       row) also while the master's controls are disabled: they are data,
//       not controls.
//   R6  Writing a data field while the dataset is computing calculated
//       fields raises "Dataset not in edit or insert mode"; only calculated
//       and lookup fields can be written then.
//   R7  A read-only data field refuses writes ("Field '%s' cannot be
//       modified") except while a filter or key is being set up.
//   R8  Locate compares texts of string kinds (plain and wide strings,
//       memos, GUIDs) by the options; every other kind converts the key to
//       the field's Variant type first (so a key that does not convert
//       raises the conversion error) and compares Variants. A Null or Empty
//       key matches only null values.
//   R9  Locate and Lookup take a single key value for one key field and an
//       array of exactly as many values as key fields otherwise; any other
//       count raises "Field count mismatch".
//   R10 A filter text is checked when it becomes active (set while Filtered,
//       Filtered set, or open with a filter): a bad text raises and the
//       previous filter stays. So does a filter change whose first pass over
//       the records fails (a comparison that cannot convert, an exception
//       from OnFilterRecord): the change is withdrawn and the error raised.
//   R11 Filter comparisons with a Null operand are false (also for <>),
//       except IS NULL / IS NOT NULL; a text constant ending in "*" matches
//       by prefix unless foNoPartialCompare; foCaseInsensitive folds
//       Windows-1251 letter case.
//   R12 Calculated and lookup fields of kinds without a record buffer
//       (blobs, composites, Variants) are refused when the dataset opens
//       ("Field '%s' cannot be a calculated or lookup field").
//   R13 A nested dataset that its master field made is owned by that field
//       and dies with it.
//   R14 OnCalcFields runs once per record fetched, also when the filter
//       already needed the calculated fields of that record.
//   R15 FindFirst/FindLast/FindNext/FindPrior search by the filter text and
//       OnFilterRecord whether or not Filtered is set; without either they
//       move as First/Last/Next/Prior do.
//   R16 AsInteger of a 64-bit integer, float or BCD value outside the 32-bit
//       range raises the field's range error instead of cutting the value.
//   R17 AsInteger of a Boolean field is 1 or 0; SetAsInteger stores "not 0".
//   R18 The Variant form of a timestamp field is a date (varDate).
//   R19 Display and edit formats of FMTBcd fields apply to the value as a
//       double (FormatFloat has no decimal form); without a format the text
//       is exact.
//   R20 Children of ADT and array fields are found by FindField under their
//       full name ("ADDR.CITY"); Fields holds the top-level fields whatever
//       ObjectView says.
//   R21 String fields hold up to 65534 characters and wide string fields up
//       to 32767 (their length must fit the record's 16-bit length); other
//       sizes raise "Invalid field size".
//   R22 Filter texts nested deeper than 200 levels (parentheses, NOT, signs)
//       or making an expression tree deeper than 1000 (a chain of 1000
//       ANDs) raise "Filter expression is too complex"; LIKE matches in time
//       linear in the lengths of text and pattern together.
// ---------------------------------------------------------------------------
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/component.h"
#include "platform/db/db_types.h"
#include "platform/db/field_defs.h"
#include "platform/db/fields.h"
#include "platform/variant.h"

class TDataSet;
class TDataSource;
class TDataSetField;
class TFilterExpression;
class TStream;
class TStrings;

using TDataSetNotifyEvent = std::function<void(TDataSet* DataSet)>;
using TFilterRecordEvent = std::function<void(TDataSet* DataSet, bool& Accept)>;
// E is the EDatabaseError the operation raised; Action says what happens
// next (daFail re-raises, daAbort aborts silently, daRetry tries again).
using TDataSetErrorEvent = std::function<void(TDataSet* DataSet, Exception& E, TDataAction& Action)>;

class TDataSet : public TComponent {
  ZARVO_CLASS(TDataSet, TComponent)
  explicit TDataSet(TComponent* AOwner);
  // A descendant must close the dataset in its own destructor (Destroying()
  // then Close(), or CloseOnDestroy()): the base cannot reach its cursor.
  ~TDataSet() override;

  // ---- opening and state -----------------------------------------------------
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  bool Active() const { return FState != dsInactive && FState != dsOpening; }
  void SetActive(bool Value);
  TDataSetState State() const { return FState; }
  bool Modified() const { return FModified; }
  bool CanModify() { return GetCanModify(); }
  bool DefaultFields() const { return FDefaultFields; }
  bool AutoCalcFields() const { return FAutoCalcFields; }
  void SetAutoCalcFields(bool Value) { FAutoCalcFields = Value; }
  bool ObjectView() const { return FObjectView; }
  void SetObjectView(bool Value);
  // Raise "Cannot perform this operation on a closed/open dataset".
  void CheckActive() const {
    if (!Active()) RaiseDataSetClosed();
  }
  void CheckInactive() const;

  // ---- navigation -----------------------------------------------------------------
  void First();
  void Last();
  void Next() { MoveBy(1); }
  void Prior() { MoveBy(-1); }
  // Moves up to Distance records; the number moved (negative backwards).
  Integer MoveBy(Integer Distance);
  bool Bof() const { return FBOF; }
  bool Eof() const { return FEOF; }
  bool IsEmpty() const { return FActiveRecord >= FRecordCount; }
  // The current record's number (1-based) and the number of records, as the
  // descendant counts them; -1 when it does not.
  virtual Integer RecNo() { return -1; }
  virtual void SetRecNo(Integer Value) { (void)Value; }
  virtual Integer RecordCount() { return -1; }
  bool FindFirst() { return FindRecord(true, true); }
  bool FindLast() { return FindRecord(true, false); }
  bool FindNext() { return FindRecord(false, true); }
  bool FindPrior() { return FindRecord(false, false); }
  bool Found() const { return FFound; }
  // Re-reads the records around the current one (rmExact: the current
  // record must still exist, "Record not found" otherwise).
  void Resync(TResyncMode Mode);
  void Refresh();

  // ---- bookmarks --------------------------------------------------------------------
  // The current record's bookmark; empty when there is no current record
  // (closed, empty, or a record being inserted).
  TBookmark Bookmark();
  void SetBookmark(const TBookmark& Value) { GotoBookmark(Value); }
  TBookmark GetBookmark() { return Bookmark(); }
  // An empty bookmark does nothing; a record that is gone raises "Record
  // not found".
  void GotoBookmark(const TBookmark& Value);
  void FreeBookmark(TBookmark& Value) { Value.clear(); }
  virtual bool BookmarkValid(const TBookmark& Value) {
    (void)Value;
    return false;
  }
  // -1, 0 or 1 by the records' order; empty bookmarks sort first.
  virtual Integer CompareBookmarks(const TBookmark& Bookmark1, const TBookmark& Bookmark2);

  // ---- editing ---------------------------------------------------------------------
  void Append();
  void Insert();
  void Edit();
  void Post();
  void Cancel();
  void Delete();
  // Append or Insert, set the fields in order from Values (Empty leaves a
  // field alone, Null clears it), Post.
  void AppendRecord(const std::vector<Variant>& Values);
  void InsertRecord(const std::vector<Variant>& Values);
  void SetFields(const std::vector<Variant>& Values);
  // Clears every data field of the record being edited.
  void ClearFields();
  // Leaves edit or insert state: posts a modified record, cancels another.
  // Inline: every step of a walk asks.
  void CheckBrowseMode() {
    CheckActive();
    DataEvent(deCheckBrowseMode, 0);
    if (FState == dsEdit || FState == dsInsert || FState == dsSetKey) LeavePendingState();
  }
  // Lets the data links write pending control edits into the record.
  void UpdateRecord();
  virtual TUpdateStatus UpdateStatus() { return usUnmodified; }

  // ---- searching --------------------------------------------------------------------
  // Moves to the first record whose KeyFields ("A;B") equal KeyValues (one
  // value, or an array with one value per field); see R8, R9. False, and no
  // move, when none matches.
  virtual bool Locate(const std::string& KeyFields, const Variant& KeyValues, TLocateOptions Options);
  // The ResultFields values (one value, or an array) of the first record
  // matching exactly, without moving; Null when none matches.
  virtual Variant Lookup(const std::string& KeyFields, const Variant& KeyValues,
                         const std::string& ResultFields);

  // ---- controls ---------------------------------------------------------------------
  // While disabled (nested calls count), data sources hear nothing; enabling
  // the last time tells them of the state and of the data at once.
  void DisableControls();
  void EnableControls();
  bool ControlsDisabled() const { return FDisableCount != 0; }

  // ---- fields -----------------------------------------------------------------------
  TFields* Fields() const { return FFields.get(); }
  Integer FieldCount() const { return FFields->Count(); }
  TFieldDefs* FieldDefs() const { return FFieldDefs.get(); }
  // Every field, children of composite fields included, in order.
  const std::vector<TField*>& FieldList();
  // By name (letter case ignored), or a composite's child by its full name.
  TField* FindField(const std::string& FieldName);
  // The same, raising "Field '%s' not found" with the dataset's name.
  TField* FieldByName(const std::string& FieldName);
  // Moves on (to a value no dataset had before) whenever a field joins or
  // leaves the fields, moves among them or is renamed: while it stays,
  // FindField gives what it gave for the same name.
  uint64_t FieldsStamp() const { return FFieldsStamp; }
  TField* FieldByNumber(Integer FieldNo) { return FFields->FieldByNumber(FieldNo); }
  void GetFieldNames(TStrings* List);
  // The fields named in "A;B", each found by FieldByName.
  std::vector<TField*> GetFieldList(const std::string& FieldNames);
  // A value, or an array of the values of several fields ("A;B").
  Variant FieldValues(const std::string& FieldNames);
  void SetFieldValues(const std::string& FieldNames, const Variant& Value);

  // ---- filtering ----------------------------------------------------------------------
  // Filter is an expression over field names: comparisons (= <> < > <= >=),
  // AND, OR, NOT, IS [NOT] NULL, [NOT] IN (list), [NOT] LIKE, + - * /,
  // parentheses, text in '...' ("''" for a quote), numbers, NULL, TRUE,
  // FALSE, field names plain or in [...] / "...", and the functions UPPER,
  // LOWER, TRIM, TRIMLEFT, TRIMRIGHT, SUBSTRING(s, from[, count]), YEAR,
  // MONTH, DAY, HOUR, MINUTE, SECOND, DATE, TIME, GETDATE. OnFilterRecord
  // decides after it. Both apply while Filtered is set (R10, R11).
  const std::string& Filter() const { return FFilterText; }
  void SetFilter(const std::string& Value);
  bool Filtered() const { return FFiltered; }
  void SetFiltered(bool Value);
  TFilterOptions FilterOptions() const { return FFilterOptions; }
  void SetFilterOptions(TFilterOptions Value);
  void SetOnFilterRecord(TFilterRecordEvent Value);
  const TFilterRecordEvent& OnFilterRecord() const { return FOnFilterRecord; }

  // ---- field data (the fields read and write through these) ---------------------
  // The field's value in its data format from the record the state points
  // at; false when it is null or there is no such record.
  virtual bool GetFieldData(TField* Field, void* Buffer);
  // Writes the value (null clears) after the state, read-only and
  // validation checks, and announces the change (deFieldChange).
  virtual void SetFieldData(TField* Field, const void* Buffer);
  // A stream over a blob field's value of the current record; the caller
  // owns it. Writing modes need edit or insert state.
  virtual std::unique_ptr<TStream> CreateBlobStream(TField* Field, TBlobStreamMode Mode);
  // The field's value in the old-value, new-value or current-value view.
  virtual Variant GetStateFieldValue(TDataSetState AState, TField* Field);
  virtual void SetStateFieldValue(TDataSetState AState, TField* Field, const Variant& Value);

  // ---- data sources, events and nesting ---------------------------------------------
  // Tells the data sources (and, for scrolls, the nested datasets) of a
  // change; descendants and fields send events through it.
  virtual void DataEvent(TDataEvent Event, intptr_t Info) {
    // A scroll or the browse-mode check that no source and no nested dataset
    // hears does nothing (every row of a walk sends both): inline, so that
    // the walk's calls cost only the test.
    if ((Event == deDataSetScroll || Event == deCheckBrowseMode) && FDataSources.empty() && FNestedDataSets.empty())
      return;
    HandleDataEvent(Event, Info);
  }
  // The master data source of a detail dataset; none here.
  virtual TDataSource* DataSource() { return nullptr; }
  bool IsLinkedTo(TDataSource* ADataSource);
  // The master field of a nested dataset; setting it needs both closed.
  TDataSetField* DataSetField() const { return FDataSetField; }
  void SetDataSetField(TDataSetField* Value);
  const std::vector<TDataSet*>& NestedDataSets() const { return FNestedDataSets; }
  // Whether RecNo and RecordCount are meaningful.
  virtual bool IsSequenced() { return RecordCount() >= 0; }
  // The number of record buffers the data links ask for (at least 1).
  Integer BufferCount() const { return FBufferCount; }

  TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
  TDataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
  TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
  TDataSetNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
  TDataSetNotifyEvent BeforeRefresh, AfterRefresh, OnCalcFields, OnNewRecord;
  TDataSetErrorEvent OnDeleteError, OnEditError, OnPostError;

 protected:
  // ==== what a descendant implements ==================================================
  // Record buffers. A buffer is one block: the descendant's GetRecordSize()
  // bytes first, then the calculated fields (CalcFieldsSize() bytes: per
  // field a null byte, 0 for null, and the value), then the bookmark flag
  // and BookmarkSize() bookmark bytes. The defaults allocate and free that
  // block zero-filled; an override must keep the layout.
  virtual TRecordBuffer AllocRecordBuffer();
  virtual void FreeRecordBuffer(TRecordBuffer& Buffer);
  virtual Integer GetRecordSize() = 0;
  // Fills Buffer with the record before (gmPrior), after (gmNext) or at
  // (gmCurrent) the cursor and moves the cursor there: its data, its
  // bookmark (SetBookmarkData) and bfCurrent. Candidates for which
  // RecordPassesFilter(Buffer) is false are skipped. grBOF/grEOF at either
  // end; grError (or, with DoCheck, an exception) on failure. The base
  // computes the calculated fields of the records it gets.
  virtual TGetResult GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool DoCheck) = 0;
  // Opens the cursor, positioned before the first record, and sets
  // BookmarkSize. The base then describes the fields (InternalInitFieldDefs),
  // makes default fields and binds them, and reads the records.
  virtual void InternalOpen() = 0;
  virtual void InternalClose() = 0;
  virtual bool IsCursorOpen() = 0;
  // Fills FieldDefs() from the cursor (clearing it first).
  virtual void InternalInitFieldDefs() = 0;
  // Before the first record / after the last.
  virtual void InternalFirst() = 0;
  virtual void InternalLast() = 0;
  // An empty record (defaults applied) in Buffer's data part.
  virtual void InternalInitRecord(TRecordBuffer Buffer) = 0;
  // Stores ActiveBuffer(): a new record in insert state (before the record
  // of its bookmark for bfInserted, first for bfBOF, last for bfEOF), the
  // current record in edit state; leaves the cursor on the stored record.
  // Call the base first: it checks the required fields.
  virtual void InternalPost();
  // The base's check: every required, writable data field that is null
  // gets the focus and raises "Field '%s' must have a value".
  virtual void CheckRequiredFields();
  // Removes the current record; the cursor stays near its place.
  virtual void InternalDelete() = 0;
  virtual void InternalEdit() {}
  virtual void InternalInsert() {}
  virtual void InternalCancel() {}
  virtual void InternalRefresh() {}
  virtual void InternalGotoBookmark(const TBookmark& Bookmark) = 0;
  // Puts the cursor on Buffer's record; the default goes to its bookmark.
  virtual void InternalSetToRecord(TRecordBuffer Buffer);
  // A data field's value in a record buffer (the field data formats of
  // field_kinds.h and blob_fields.h); false when null. For blob fields
  // only the null test (Buffer null) is asked.
  virtual bool GetRecordFieldData(TRecordBuffer RecBuf, TField* Field, void* Buffer) = 0;
  // Stores a data field's value (null clears) into a record buffer.
  virtual void SetRecordFieldData(TRecordBuffer RecBuf, TField* Field, const void* Buffer) = 0;
  virtual bool GetCanModify() { return true; }
  // Fetches the record in the cursor's direction that matches the filter
  // (see R15); used by the Find... operations.
  virtual bool FindRecord(bool Restart, bool GoForward);
  // The generic search behind Locate and Lookup: walks the records from the
  // first, leaving the match in TempBuffer() and the cursor on it.
  virtual bool LocateRecord(const std::string& KeyFields, const Variant& KeyValues, TLocateOptions Options,
                            bool SyncCursor);
  // A nested dataset for a nested-dataset field (owned by the field); none here.
  virtual TDataSet* CreateNestedDataSet(TDataSetField* DataSetField);
  // A master scrolled: the default goes to the first detail row.
  virtual void DoParentScroll();
  // Filter, Filtered, FilterOptions or OnFilterRecord changed while open;
  // the default goes to the first record.
  virtual void FilterChanged();
  // The index definitions are to be read again; nothing here.
  virtual void UpdateIndexDefs() {}
  virtual void InternalHandleException() {}
  // The opening and closing steps around InternalOpen/InternalClose.
  // InfoQuery only describes the fields.
  virtual void OpenCursor(bool InfoQuery);
  virtual void CloseCursor();
  // Binds (sets FieldNo and offsets, checks types against the definitions)
  // or releases the fields.
  virtual void BindFields(bool Binding);

  virtual void DoBeforeOpen() {
    if (BeforeOpen) BeforeOpen(this);
  }
  virtual void DoAfterOpen() {
    if (AfterOpen) AfterOpen(this);
  }
  virtual void DoBeforeClose() {
    if (BeforeClose) BeforeClose(this);
  }
  virtual void DoAfterClose() {
    if (AfterClose) AfterClose(this);
  }
  virtual void DoBeforeInsert() {
    if (BeforeInsert) BeforeInsert(this);
  }
  virtual void DoAfterInsert() {
    if (AfterInsert) AfterInsert(this);
  }
  virtual void DoBeforeEdit() {
    if (BeforeEdit) BeforeEdit(this);
  }
  virtual void DoAfterEdit() {
    if (AfterEdit) AfterEdit(this);
  }
  virtual void DoBeforePost() {
    if (BeforePost) BeforePost(this);
  }
  virtual void DoAfterPost() {
    if (AfterPost) AfterPost(this);
  }
  virtual void DoBeforeCancel() {
    if (BeforeCancel) BeforeCancel(this);
  }
  virtual void DoAfterCancel() {
    if (AfterCancel) AfterCancel(this);
  }
  virtual void DoBeforeDelete() {
    if (BeforeDelete) BeforeDelete(this);
  }
  virtual void DoAfterDelete() {
    if (AfterDelete) AfterDelete(this);
  }
  virtual void DoBeforeScroll() {
    if (BeforeScroll) BeforeScroll(this);
  }
  virtual void DoAfterScroll() {
    if (AfterScroll) AfterScroll(this);
  }
  virtual void DoBeforeRefresh() {
    if (BeforeRefresh) BeforeRefresh(this);
  }
  virtual void DoAfterRefresh() {
    if (AfterRefresh) AfterRefresh(this);
  }
  virtual void DoOnCalcFields() {
    if (OnCalcFields) OnCalcFields(this);
  }
  virtual void DoOnNewRecord() {
    if (OnNewRecord) OnNewRecord(this);
  }

  // ==== what the base offers descendants ===============================================
  // The record buffer the current state reads and writes: the active buffer
  // (browse with records, edit, insert, and by default the old-, new- and
  // current-value views), the calculation buffer, the filter buffer.
  virtual TRecordBuffer GetActiveRecordBuffer();
  // The buffer of the old-value, new-value, current-value, set-key and
  // block-read views; the default gives the active buffer.
  virtual TRecordBuffer GetStateRecordBuffer(TDataSetState AState);
  // The filter text and OnFilterRecord for a candidate record (true when
  // neither applies). An unfiltered dataset answers without a call: every
  // record a walk reads asks.
  bool RecordPassesFilter(TRecordBuffer Buffer) {
    return (!FFiltered && !FFindFiltering) || FilteredRecordPasses(Buffer);
  }
  // Runs the lookup fields and OnCalcFields for Buffer in calculation state.
  void GetCalcFields(TRecordBuffer Buffer);
  virtual void CalculateFields(TRecordBuffer Buffer);
  void ClearCalcFields(TRecordBuffer Buffer);
  // An empty record: InternalInitRecord, calculated fields cleared, bfInserted.
  void InitRecord(TRecordBuffer Buffer);

  virtual TBookmarkFlag GetBookmarkFlag(TRecordBuffer Buffer);
  virtual void SetBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Value);
  virtual TBookmark GetBookmarkData(TRecordBuffer Buffer);
  virtual void SetBookmarkData(TRecordBuffer Buffer, const TBookmark& Data);
  Integer BookmarkSize() const { return FBookmarkSize; }
  void SetBookmarkSize(Integer Value) { FBookmarkSize = Value; }

  TRecordBuffer ActiveBuffer() const {
    return FBuffers.empty() ? nullptr : FBuffers[static_cast<size_t>(FActiveRecord)];
  }
  Integer ActiveRecord() const { return FActiveRecord; }
  // Records held in the ring (at most BufferCount()).
  Integer BufferRecordCount() const { return FRecordCount; }
  TRecordBuffer Buffers(Integer Index) const { return FBuffers.at(static_cast<size_t>(Index)); }
  TRecordBuffer CalcBuffer() const { return FCalcBuffer; }
  // A spare buffer for searches (made on first use, freed on close).
  TRecordBuffer TempBuffer();
  Integer CalcFieldsSize() const { return FCalcFieldsSize; }
  // The byte where the calculated part of a buffer begins.
  Integer CalcFieldsOffset() const { return FRecBufSize; }

  void SetState(TDataSetState Value);
  // Switches the state without telling anyone; RestoreState goes back.
  TDataSetState SetTempState(TDataSetState Value);
  void RestoreState(TDataSetState Value);
  void SetModified(bool Value) { FModified = Value; }
  // The cursor no longer stands on the active record / put it back there.
  void CursorPosChanged() { FCurrentRecord = -1; }
  void UpdateCursorPos();
  void ClearBuffers();
  // Re-reads the whole ring (for descendants whose order changed).
  void UpdateBufferCount();
  // Default fields from the definitions, and their removal.
  void CreateFields();
  void DestroyFields();
  // Describes the fields: InternalInitFieldDefs with an open cursor, else
  // through a describing-only OpenCursor.
  void InitFieldDefs();
  void CheckCanModify();
  // Closes for destruction: no close events.
  void CloseOnDestroy();

 private:
  friend class TField;
  friend class TFields;
  friend class TDataSetField;
  friend class TDataSource;
  friend class TDataLink;
  friend class TFieldDefs;
  friend class TIndexDefs;
  [[noreturn]] void RaiseDataSetClosed() const;
  // CheckBrowseMode's step out of edit, insert or set-key state.
  void LeavePendingState();
  // RecordPassesFilter for a filtered dataset.
  bool FilteredRecordPasses(TRecordBuffer Buffer);
  // DataEvent past the events nobody hears.
  [[gnu::noinline]] void HandleDataEvent(TDataEvent Event, intptr_t Info);

  // opening
  void DoInternalOpen();
  void OpenCursorComplete();
  void PrepareFilter();
  void ApplyFilterChange(std::string Text, bool Filtered, TFilterOptions Options, TFilterRecordEvent Event);
  // the buffer ring
  void SetBufListSize(Integer Value);
  void SetBufferCount(Integer Value);
  void MoveBuffer(Integer CurIndex, Integer NewIndex);
  void ActivateBuffers();
  // Puts the cursor on the record of buffer Index (nothing when it is there).
  void SetCurrentRecord(Integer Index) {
    if (FCurrentRecord != Index) MoveCursorTo(Index);
  }
  void MoveCursorTo(Integer Index);
  bool GetNextRecord();
  bool GetPriorRecord();
  Integer GetNextRecords();
  Integer GetPriorRecords();
  TGetResult FetchRecord(TRecordBuffer Buffer, TGetMode GetMode, bool DoCheck);
  void FreeFieldBuffers();
  // editing
  void BeginInsertAppend();
  void EndInsertAppend();
  void CheckParentState();
  void CheckOperation(const std::function<void()>& Operation, const TDataSetErrorEvent& ErrorEvent);
  void UpdateCalcFields(TField* Field);
  // fields
  void AddField(TField* Field);
  void RemoveField(TField* Field);
  void FieldListChanged() {
    FFieldListValid = false;
    FFieldsStamp = NewFieldsStamp();
  }
  static uint64_t NewFieldsStamp();
  TRecordBuffer CalcSlot(TRecordBuffer RecBuf, TField* Field) const;
  // data sources
  void AddDataSource(TDataSource* Source);
  void RemoveDataSource(TDataSource* Source);
  bool KeyMatches(TField* Field, const Variant& Key, TLocateOptions Options);

  TDataSetState FState = dsInactive;
  bool FModified = false;
  bool FBOF = true, FEOF = true;
  bool FDefaultFields = false;
  bool FInternalOpenComplete = false;
  bool FAutoCalcFields = true;
  bool FObjectView = false;
  bool FFound = false;

  std::unique_ptr<TFields> FFields;
  std::unique_ptr<TFieldDefs> FFieldDefs;
  std::vector<TField*> FFieldList;
  bool FFieldListValid = false;
  uint64_t FFieldsStamp = NewFieldsStamp();

  // the buffer ring: FBuffers[0 .. FRecordCount-1] hold records around the
  // current one; FBuffers[FBufferCount] is the spare
  std::vector<TRecordBuffer> FBuffers;
  Integer FBufferCount = 0;
  Integer FRecordCount = 0;
  Integer FActiveRecord = 0;
  Integer FCurrentRecord = -1;
  Integer FRecBufSize = 0;
  Integer FCalcFieldsSize = 0;
  Integer FBookmarkSize = 0;
  TRecordBuffer FCalcBuffer = nullptr;
  TRecordBuffer FFilterBuffer = nullptr;
  TRecordBuffer FTempBuffer = nullptr;
  TRecordBuffer FCalcDoneFor = nullptr;  // the buffer the filter already calculated
  bool FHasCalcFields = false;

  // filtering
  std::string FFilterText;
  bool FFiltered = false;
  TFilterOptions FFilterOptions;
  TFilterRecordEvent FOnFilterRecord;
  std::unique_ptr<TFilterExpression> FFilterExpr;
  bool FFindFiltering = false;

  // controls and sources
  Integer FDisableCount = 0;
  TDataSetState FDisableState = dsInactive;
  TDataEvent FEnableEvent = deDataSetChange;
  std::vector<TDataSource*> FDataSources;

  // nesting
  TDataSetField* FDataSetField = nullptr;
  std::vector<TDataSet*> FNestedDataSets;
};
