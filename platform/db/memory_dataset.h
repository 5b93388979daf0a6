#pragma once
// TMemDataSet: a small dataset over rows kept in memory. It tests TDataSet
// without the packet engine and is the base of the dBase table (TDbf), which
// loads a file's rows into it and writes them back. Columns are declared before opening;
// rows are kept in insertion order and carry a record id that serves as the
// bookmark. Blob and Variant values live behind pointers in the record
// buffer (the buffers are allocated and freed by the overrides), so the
// buffer ring's ownership rules are exercised. A nested-dataset column keeps
// detail rows per master row; its nested dataset follows the master.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/db/dataset.h"
#include "platform/db/field_defs.h"

class TMemDataSet : public TDataSet {
  ZARVO_CLASS(TMemDataSet, TDataSet)
  struct Column {
    std::string Name;
    TFieldType Type = ftUnknown;
    Integer Size = 0;
    Integer Precision = 0;
    bool Required = false;
    bool ReadOnly = false;
    bool Hidden = false;
    std::vector<Column> Children;  // a nested-dataset column's columns
  };
  struct Row {
    Integer Id = 0;
    std::vector<std::string> Values;  // per column: raw field data, blob bytes; empty = null
    std::vector<bool> Present;
    std::vector<Variant> Variants;
    std::map<Integer, std::vector<Row>> Details;  // by nested column
  };

  explicit TMemDataSet(TComponent* AOwner);
  ~TMemDataSet() override;

  Column& AddColumn(const std::string& Name, TFieldType Type, Integer Size = 0, bool Required = false);
  const std::vector<Column>& Columns() const { return FColumns; }
  // Rows as stored (of the master's current row for a nested dataset).
  std::vector<Row>& Rows();
  void SetReadOnly(bool Value) { FReadOnly = Value; }
  bool ReadOnly() const { return FReadOnly; }
  void ClearColumns() { FColumns.clear(); }
  // A new row of Null values with its own record id.
  Row NewRow();
  // A row's value as a Variant (Null when absent), and the reverse, for the
  // plain kinds: strings, integers, floats, Booleans, dates, date-times and
  // blobs (their bytes as a string).
  Variant ValueOf(const Row& R, size_t Column) const;
  void SetValue(Row& R, size_t Column, const Variant& Value) const;

  Integer RecNo() override;
  void SetRecNo(Integer Value) override;
  Integer RecordCount() override;
  bool BookmarkValid(const TBookmark& Value) override;
  Integer CompareBookmarks(const TBookmark& Bookmark1, const TBookmark& Bookmark2) override;
  std::unique_ptr<TStream> CreateBlobStream(TField* Field, TBlobStreamMode Mode) override;

  // Counts of the descendant operations the base called.
  Integer EditCalls = 0, CancelCalls = 0, InsertCalls = 0;
  // Runs when InternalPost has stored the record.
  std::function<void()> OnStored;

 protected:
  TRecordBuffer AllocRecordBuffer() override;
  void FreeRecordBuffer(TRecordBuffer& Buffer) override;
  Integer GetRecordSize() override { return FRecordSize; }
  TGetResult GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool DoCheck) override;
  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() override { return FOpen; }
  void InternalInitFieldDefs() override;
  void InternalFirst() override {
    FPos = -1;
    FLost = false;
  }
  void InternalLast() override {
    FPos = static_cast<Integer>(Rows().size());
    FLost = false;
  }
  void InternalInitRecord(TRecordBuffer Buffer) override;
  void InternalPost() override;
  void InternalDelete() override;
  void InternalEdit() override { ++EditCalls; }
  void InternalInsert() override { ++InsertCalls; }
  void InternalCancel() override {
    ++CancelCalls;
    if (State() == dsInsert) FPendingDetails.clear();
  }
  void InternalGotoBookmark(const TBookmark& Bookmark) override;
  bool GetRecordFieldData(TRecordBuffer RecBuf, TField* Field, void* Buffer) override;
  void SetRecordFieldData(TRecordBuffer RecBuf, TField* Field, const void* Buffer) override;
  bool GetCanModify() override { return !FReadOnly; }
  TRecordBuffer GetStateRecordBuffer(TDataSetState AState) override;
  TDataSet* CreateNestedDataSet(TDataSetField* DataSetField) override;
  // The index in Rows() of the cursor's row (-1 before the first).
  Integer CursorIndex() const { return FPos; }

 private:
  struct Slot {
    Integer Offset;    // the presence byte; the value follows
    Integer DataSize;  // bytes of the value in the record (a pointer for blobs)
    bool Indirect;     // blob bytes or a Variant behind a pointer
  };
  friend class TMemBlobStream;
  void Layout();
  const Column& ColumnOf(const TField* Field) const;
  Integer IndexOfId(Integer Id);
  void RowToBuffer(const Row& R, TRecordBuffer Buffer, bool WithBookmark = true);
  void BufferToRow(TRecordBuffer Buffer, Row& R);
  std::string& BlobOf(TRecordBuffer Buffer, Integer Column);
  TRecordBuffer ActiveRecordBuffer() { return GetActiveRecordBuffer(); }
  void FieldChanged(TField* Field) { DataEvent(deFieldChange, reinterpret_cast<intptr_t>(Field)); }
  std::vector<Row>& PendingDetails(Integer Column) { return FPendingDetails[Column]; }

  std::vector<Column> FColumns;
  std::vector<Slot> FSlots;
  Integer FRecordSize = 4;
  std::vector<Row> FRows;
  Integer FPos = -1;
  bool FLost = false;  // the cursor's record is gone
  bool FOpen = false;
  bool FReadOnly = false;
  Integer FNextId = 0;
  TRecordBuffer FOldBuffer = nullptr;
  // a nested dataset reads its master's current row
  TMemDataSet* FMaster = nullptr;
  Integer FMasterColumn = -1;
  std::map<Integer, std::vector<Row>> FPendingDetails;  // details of a master row being inserted
};
