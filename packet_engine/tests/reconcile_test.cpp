// Reconciling a table with the server's answer to its delta.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "packet_engine/tests/table_test_support.h"

namespace {

using namespace table_test;

// Pending changes are put into a table, its delta is taken, and the delta goes with an error
// table, both as packets, to ReconcileMD. For refused rows the table calls back Answer, which logs
// its arguments in TAnswers and replies with the next scripted action. TChanged supplies the
// common starting state, to which a test adds its error rows before reconciling. The checks read
// the visible records, the count of pending changes and the storage count. The last tests refresh
// records from a packet instead.
struct TCall {
  int32_t Kind, Code, Levels;
  uint32_t FirstLevel;
  std::string Message;
  bool HasOld, HasConflict;
};

struct TAnswers {
  std::vector<int32_t> Actions;  // one per call, in order
  std::vector<TCall> Calls;
};

// The data word is the address of the test's TAnswers. The call is logged before the reply is
// chosen, so the first call sees a size of 1 and takes Actions[0]; once the script runs out the
// reply is 1, skip.
int32_t Answer(uintptr_t data, int32_t, int32_t kind, int32_t, int32_t code, const char* message, const char*,
               uint8_t*, uint8_t* old, uint8_t* conflict, int32_t levels, const uint32_t* fields) {
  auto& a = *reinterpret_cast<TAnswers*>(data);
  a.Calls.push_back({kind, code, levels, levels > 0 ? fields[0] : 0u, message, old != nullptr, conflict != nullptr});
  return a.Calls.size() <= a.Actions.size() ? a.Actions[a.Calls.size() - 1] : 1;
}

// Records 1 "a", 2 "b", 3 "c" accepted, then record 1 renamed "x" (delta
// rows 1 and 2), record 2 deleted (row 3) and record 9 "n" inserted (row 4).
struct TChanged {
  TTable T{{Fld("ID", fcInt32), Fld("NAME", fcString, 10)}};
  std::shared_ptr<TDSBase> Delta;
  std::shared_ptr<TDSBase> Errors;
  // EXPECT is used because gtest's fatal assertions do not compile in a constructor. AcceptChanges
  // has to come before the edits: it makes the first three inserts the base, which leaves three
  // pending changes in four delta rows.
  TChanged() {
    for (int32_t i = 1; i <= 3; ++i) Add(i, std::string(1, char('a' + i - 1)));
    EXPECT_EQ(T.Table->AcceptChanges(), 0u);
    EXPECT_EQ(T.Cursor->MoveToSeqNo(1), 0u);
    auto rec = T.Current();
    T.PutText(rec, 2, "x");
    EXPECT_EQ(T.Cursor->ModifyRecord(rec.data()), 0u);
    // The renamed record keeps its place, so sequence number 2 is still record 2.
    EXPECT_EQ(T.Cursor->MoveToSeqNo(2), 0u);
    EXPECT_EQ(T.Cursor->DeleteRecord(), 0u);
    Add(9, "n");
    std::shared_ptr<IDSBase> delta, errors;
    EXPECT_EQ(T.Table->GetDelta(delta), 0u);
    Delta = std::static_pointer_cast<TDSBase>(delta);
    // The error table has six error fields ahead of the delta's own, so ID is field 7 and NAME
    // field 8 in Error.
    EXPECT_EQ(Delta->Clone(2, true, false, errors), 0u);
    Errors = std::static_pointer_cast<TDSBase>(errors);
  }
  void Add(int32_t id, const std::string& name) {
    auto rec = T.NewRecord();
    T.Put(rec, 1, id);
    T.PutText(rec, 2, name);
    ASSERT_EQ(T.Insert(rec), 0u);
  }
  // An error row for delta row recNo; serverName "" sends no values.
  void Error(int32_t recNo, int32_t code, const std::string& serverName = "") {
    TTable e(Errors);
    auto rec = e.NewRecord();
    e.Put(rec, 1, recNo);
    e.Put(rec, 2, int32_t(1));
    e.PutText(rec, 3, "refused");
    e.Put(rec, 6, code);
    // ID is marked "not changed" and not blank, so the row offers no server value for it.
    ASSERT_EQ(Errors->PutBlank(rec.data(), 0, 7, niUnchanged), 0u);
    if (serverName.empty())
      ASSERT_EQ(Errors->PutBlank(rec.data(), 0, 8, niUnchanged), 0u);
    else
      e.PutText(rec, 8, serverName);
    ASSERT_EQ(e.Insert(rec), 0u);
  }
  DSResult Reconcile(TAnswers& answers) {
    return T.Table->ReconcileMD(nullptr, BytesToPacket(Stream(Delta)), BytesToPacket(Stream(Errors)),
                                reinterpret_cast<uintptr_t>(&answers), Answer);
  }
  int32_t Changes() {
    // -1 is no valid count, so a property that was never written cannot pass for zero changes.
    int32_t v = -1;
    EXPECT_EQ(T.Table->GetProp(tpChangeCount, &v), 0u);
    return v;
  }
  // "ID NAME" of the visible records.
  std::vector<std::string> Records() {
    // Going by the cursor's order leaves out the deleted record and the old version of a changed
    // one, which storage may still hold.
    std::vector<std::string> out;
    for (uint32_t index : T.Cursor->Order()) {
      const uint8_t* rec = T.Table->StoredRecord(index);
      int32_t id;
      std::memcpy(&id, rec + T.Table->Field(1).Offset, 4);
      out.push_back(std::to_string(id) + " " + reinterpret_cast<const char*>(rec + T.Table->Field(2).Offset));
    }
    return out;
  }
};

// Only delta row 2, the new version of record 1, gets an error row. The deletion and the insertion
// have none and are merged in every case, so the 3 pending changes drop to 1 after a skip and to 0
// otherwise.
TEST(Reconcile, EachActionOnARefusedModification) {
  struct TCase {
    const char* What;
    // With code 0 the callback is not asked and Action has no effect.
    int32_t Code;
    const char* ServerName;
    int32_t Action;
    std::vector<std::string> Records;
    int32_t ChangesLeft;
  };
  const TCase cases[] = {
      {"accepted with the server's values", 0, "srv", 0, {"1 srv", "3 c", "9 n"}, 0},
      {"skip keeps the change", 1, "srv", 1, {"1 x", "3 c", "9 n"}, 1},
      {"merge", 1, "srv", 3, {"1 x", "3 c", "9 n"}, 0},
      {"correct", 1, "srv", 4, {"1 x", "3 c", "9 n"}, 0},
      {"cancel gives back the old values", 1, "srv", 5, {"1 a", "3 c", "9 n"}, 0},
      {"refresh takes the server's values", 1, "srv", 6, {"1 srv", "3 c", "9 n"}, 0},
      {"refresh without values skips", 1, "", 6, {"1 x", "3 c", "9 n"}, 1},
  };
  for (const TCase& c : cases) {
    TChanged t;
    t.Error(2, c.Code, c.ServerName);
    TAnswers answers{{c.Action}, {}};
    ASSERT_EQ(t.Reconcile(answers), 0u) << c.What;
    EXPECT_EQ(answers.Calls.size(), c.Code == 0 ? 0u : 1u) << c.What;
    EXPECT_EQ(t.Records(), c.Records) << c.What;
    EXPECT_EQ(t.Changes(), c.ChangesLeft) << c.What;
  }
}

// The error rows name delta rows 2, 3 and 4, and the calls come in that order. Server values are
// sent just for the modification, so the deletion has no conflict record.
TEST(Reconcile, TheCallbackSeesEachRefusedRow) {
  TChanged t;
  t.Error(2, 7, "srv");
  t.Error(3, 8);
  t.Error(4, 9);
  TAnswers answers{{1, 1, 1}, {}};
  ASSERT_EQ(t.Reconcile(answers), 0u);
  ASSERT_EQ(answers.Calls.size(), 3u);
  EXPECT_EQ(answers.Calls[0].Kind, rsModified);
  EXPECT_TRUE(answers.Calls[0].HasOld);
  EXPECT_TRUE(answers.Calls[0].HasConflict);
  EXPECT_EQ(answers.Calls[0].Message, "refused");
  EXPECT_EQ(answers.Calls[1].Kind, rsDeleted);
  EXPECT_FALSE(answers.Calls[1].HasConflict);
  EXPECT_EQ(answers.Calls[2].Kind, rsInserted);
  EXPECT_FALSE(answers.Calls[2].HasOld);
  EXPECT_EQ(answers.Calls[2].Levels, 0);
  // Every change was skipped: all stay.
  EXPECT_EQ(t.Changes(), 3);
}

// Action 2 stops the whole reconcile: the rename and the insertion have no error row, yet they are
// not merged either. The call still returns 0, so its result does not tell an abort from a
// finished reconcile.
TEST(Reconcile, AbortLeavesTheDataAndTheChangeLog) {
  TChanged t;
  t.Error(3, 5);
  TAnswers answers{{2}, {}};
  ASSERT_EQ(t.Reconcile(answers), 0u);
  EXPECT_EQ(t.Changes(), 3);
  EXPECT_EQ(t.Records(), (std::vector<std::string>{"1 x", "3 c", "9 n"}));
  // Storage holds the three first records, the deleted one included, the new version of record 1
  // and the inserted record: 3 + 1 + 1 = 5.
  EXPECT_EQ(t.T.Table->RecordCount(), 5u);
}

// The delta has four rows, so record number 99 matches none. The call fails, and the changes
// without an error row stay unmerged too.
TEST(Reconcile, AnErrorRowForNoDeltaRowIsRefused) {
  TChanged t;
  t.Error(99, 1);
  TAnswers answers;
  EXPECT_NE(t.Reconcile(answers), 0u);
  EXPECT_EQ(t.Changes(), 3);
  EXPECT_EQ(t.T.Table->RecordCount(), 5u);
}

TEST(Reconcile, WithoutErrorsEverythingIsMerged) {
  TChanged t;
  TAnswers answers;
  ASSERT_EQ(t.Reconcile(answers), 0u);
  EXPECT_EQ(t.Changes(), 0);
  // Merging drops the old version of record 1 and the deleted record 2, so storage goes from 5 to
  // 3.
  EXPECT_EQ(t.T.Table->RecordCount(), 3u);
  EXPECT_EQ(t.Records(), (std::vector<std::string>{"1 x", "3 c", "9 n"}));
}

TEST(Reconcile, NestedLevelsReachTheCallback) {
  // The last argument counts the top-level fields, ID and D; X is the one child that D declares.
  TTable master{{Fld("ID", fcInt32), Fld("D", fcNestedTable, 1), Fld("X", fcInt32)}, 2};
  TDSBase* nested = master.Table->NestedTableOfField(2);
  auto detail = std::make_shared<TDSCursor>();
  ASSERT_EQ(detail->InitCursor(nested->shared_from_this()), 0u);
  ASSERT_EQ(master.Cursor->LinkCursors(0, nullptr, nullptr, detail), 0u);
  // Details are inserted under the master cursor's current record, so the master row has to come
  // first.
  master.InsertInt(1);
  std::vector<uint8_t> rec(nested->RecordSize());
  ASSERT_EQ(detail->InitRecord(rec.data()), 0u);
  int32_t x = 10;
  ASSERT_EQ(detail->PutField(rec.data(), 1, &x), 0u);
  ASSERT_EQ(detail->InsertRecord(rec.data()), 0u);
  ASSERT_EQ(master.Table->AcceptChanges(), 0u);
  // The change takes two detail rows in the delta: row 1 with X = 10 and row 2 with X = 11.
  x = 11;
  ASSERT_EQ(detail->MoveToSeqNo(1), 0u);
  ASSERT_EQ(detail->GetCurrentRecord(rec.data()), 0u);
  ASSERT_EQ(detail->PutField(rec.data(), 1, &x), 0u);
  ASSERT_EQ(detail->ModifyRecord(rec.data()), 0u);

  std::shared_ptr<IDSBase> d;
  ASSERT_EQ(master.Table->GetDelta(d), 0u);
  auto delta = std::static_pointer_cast<TDSBase>(d);
  // The server's error packet has error fields at every level.
  std::vector<DSFLDDesc> fields;
  auto errorFields = [&] {
    fields.push_back(Fld("ERROR_RECORDNO", fcInt32));
    fields.push_back(Fld("ERROR_RESPONSE", fcInt32));
    fields.push_back(Fld("ERROR_MESSAGE", fcString, 257));
    fields.push_back(Fld("ERROR_CONTEXT", fcString, 257));
    fields.push_back(Fld("ERROR_CATEGORY", fcInt32));
    fields.push_back(Fld("ERROR_CODE", fcInt32));
  };
  errorFields();
  fields.push_back(Fld("ID", fcInt32));
  fields.push_back(Fld("D", fcNestedTable, 7));
  errorFields();
  fields.push_back(Fld("X", fcInt32));
  auto errors = TDSBase::Create();
  // 8 counts the top level alone, six error fields plus ID and D; with D's 7 children the vector
  // holds 15 descriptors.
  ASSERT_EQ(errors->CreateDS(8, fields.data(), "E"), 0u);
  // The master's error row has no response; its detail's row refuses the
  // modification (row 2 under that master).
  TTable top(errors);
  auto row = top.NewRecord();
  top.Put(row, 1, int32_t(1));
  ASSERT_EQ(errors->PutBlank(row.data(), 0, 2, niBlank), 0u);
  ASSERT_EQ(top.Insert(row), 0u);
  TDSBase* nestedErrors = errors->NestedTableOfField(8);
  ASSERT_NE(nestedErrors, nullptr);
  auto errorDetail = std::make_shared<TDSCursor>();
  ASSERT_EQ(errorDetail->InitCursor(nestedErrors->shared_from_this()), 0u);
  ASSERT_EQ(top.Cursor->LinkCursors(0, nullptr, nullptr, errorDetail), 0u);
  ASSERT_EQ(top.Cursor->MoveToSeqNo(1), 0u);
  std::vector<uint8_t> erow(nestedErrors->RecordSize());
  ASSERT_EQ(errorDetail->InitRecord(erow.data()), 0u);
  const int32_t recNo = 2, response = 1, code = 3;
  ASSERT_EQ(errorDetail->PutField(erow.data(), 1, &recNo), 0u);
  ASSERT_EQ(errorDetail->PutField(erow.data(), 2, &response), 0u);
  ASSERT_EQ(errorDetail->PutField(erow.data(), 6, &code), 0u);
  ASSERT_EQ(nestedErrors->PutBlank(erow.data(), 0, 7, niUnchanged), 0u);
  ASSERT_EQ(errorDetail->InsertRecord(erow.data()), 0u);

  TAnswers answers{{1}, {}};
  ASSERT_EQ(master.Table->ReconcileMD(nullptr, BytesToPacket(Stream(delta)), BytesToPacket(Stream(errors)),
                                      reinterpret_cast<uintptr_t>(&answers), Answer),
            0u);
  ASSERT_EQ(answers.Calls.size(), 1u);
  EXPECT_EQ(answers.Calls[0].Kind, rsModified);
  EXPECT_EQ(answers.Calls[0].Levels, 1);
  // The path to the refused row has one step: field 2, D, of the master.
  EXPECT_EQ(answers.Calls[0].FirstLevel, 2u);
  // Skipped: the detail change and its master's marker stay, and go out
  // again in the next delta.
  int32_t changes = -1;
  ASSERT_EQ(nested->GetProp(tpChangeCount, &changes), 0u);
  EXPECT_EQ(changes, 1);
  std::shared_ptr<IDSBase> again;
  ASSERT_EQ(master.Table->GetDelta(again), 0u);
  EXPECT_EQ(Stream(std::static_pointer_cast<TDSBase>(again)), Stream(delta));
}

TEST(Reconcile, RefreshCopiesTheServersRecord) {
  TChanged t;
  std::shared_ptr<IDSBase> fresh;
  ASSERT_EQ(t.T.Table->Clone(1, true, false, fresh), 0u);
  TTable r(std::static_pointer_cast<TDSBase>(fresh));
  // With the log off, the inserted row goes into the packet as a plain record and not as a pending
  // insertion.
  ASSERT_EQ(r.Table->SetProp(tpLogChanges, 0), 0u);
  auto rec = r.NewRecord();
  r.Put(rec, 1, int32_t(3));
  r.PutText(rec, 2, "fresh");
  ASSERT_EQ(r.Insert(rec), 0u);
  // Record 3 "c" is at storage index 2.
  ASSERT_EQ(t.T.Table->RefreshRecords(BytesToPacket(Stream(r.Table)), 3, 0, nullptr), 0u);
  EXPECT_EQ(t.Records(), (std::vector<std::string>{"1 x", "3 fresh", "9 n"}));
}

TEST(Reconcile, RefreshWithoutARecordIs8710) {
  TChanged t;
  std::shared_ptr<IDSBase> empty;
  ASSERT_EQ(t.T.Table->Clone(1, true, false, empty), 0u);
  const Variant packet = BytesToPacket(Stream(std::static_pointer_cast<TDSBase>(empty)));
  EXPECT_EQ(t.T.Table->Refresh(packet, 0, nullptr), errRecordNotFound);
  EXPECT_EQ(t.T.Table->RefreshRecords(packet, 1, 0, nullptr), errRecordNotFound);
  EXPECT_EQ(t.T.Table->RefreshRecords(packet, 99, 0, nullptr), errRecordNotFound);
}

}  // namespace
