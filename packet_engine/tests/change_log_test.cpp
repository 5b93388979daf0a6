// The change log seen through the delta a table sends: every case is
// checked on the streamed delta, reloaded as the server would read it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "packet_engine/packet_dump.h"
#include "packet_engine/tests/table_test_support.h"

namespace {

using namespace table_test;

// A table of three accepted records (1 "a", 2 "b", 3 "c").
struct TPeople {
  TTable T{{Fld("ID", fcInt32), Fld("NAME", fcString, 10)}};
  // Accepting the three inserts empties the change log, so a test's log holds just its own
  // changes. The records lie at storage indexes 0 to 2 and have sequence numbers 1 to 3.
  TPeople() {
    for (int32_t i = 1; i <= 3; ++i) Add(i, std::string(1, char('a' + i - 1)));
    EXPECT_EQ(T.Table->AcceptChanges(), 0u);
  }
  void Add(int32_t id, const std::string& name) {
    auto rec = T.NewRecord();
    T.Put(rec, 1, id);
    T.PutText(rec, 2, name);
    ASSERT_EQ(T.Insert(rec), 0u);
  }
  void To(uint32_t seq) { ASSERT_EQ(T.Cursor->MoveToSeqNo(seq), 0u); }
  // Current gives a copy, so the new name reaches the table when ModifyRecord is called. For an
  // accepted record that stores a new version and keeps the old one, which the delta needs as its
  // old row.
  void Rename(uint32_t seq, const std::string& name) {
    To(seq);
    auto rec = T.Current();
    T.PutText(rec, 2, name);
    ASSERT_EQ(T.Cursor->ModifyRecord(rec.data()), 0u);
  }
  void Delete(uint32_t seq) {
    To(seq);
    ASSERT_EQ(T.Cursor->DeleteRecord(), 0u);
  }
  std::string DeltaBytes() {
    std::shared_ptr<IDSBase> delta;
    EXPECT_EQ(T.Table->GetDelta(delta), 0u);
    return Stream(std::static_pointer_cast<TDSBase>(delta));
  }
};

// The rows of a delta packet as "state ID NAME", with "=" for a value
// marked unchanged and "~" for a blank one.
std::vector<std::string> Rows(const std::string& packet) {
  auto table = Load(packet);
  std::vector<std::string> rows;
  for (size_t i = 0; i < table->RecordCount(); ++i) {
    // Storage is read directly, because a cursor would hide old versions and deleted rows. The
    // first byte of a record is its state: in the rows expected here 0 is an old row, 2 a
    // deletion, 4 an insertion and 8 the new version of a modified record.
    const uint8_t* rec = table->StoredRecord(i);
    std::string row = std::to_string(rec[0]);
    const DSFLDDesc& id = table->Field(1);
    const DSFLDDesc& name = table->Field(2);
    auto show = [&](const DSFLDDesc& f, const std::string& value) {
      // The indicator is one byte at the field's NullOffset and takes precedence over the value. A
      // new version that keeps its ID has that field marked, so renaming record 1 to "x" shows as
      // "8 = x".
      const uint8_t ind = rec[f.NullOffset];
      row += ' ';
      row += ind == niUnchanged ? "=" : ind == niBlank ? "~" : value;
    };
    int32_t v;
    std::memcpy(&v, rec + id.Offset, 4);
    show(id, std::to_string(v));
    show(name, reinterpret_cast<const char*>(rec + name.Offset));
    rows.push_back(row);
  }
  return rows;
}

// The cases fix how several edits of one record fold into one change. An insertion takes in later
// edits and vanishes if the record is deleted; a deletion takes in earlier edits and carries the
// accepted values, as "2 3 c" does, not the "x" in between.
TEST(ChangeLog, DeltaRowsForEachKindOfChange) {
  struct TCase {
    const char* What;
    std::function<void(TPeople&)> Change;
    std::vector<std::string> Expected;
  };
  const TCase cases[] = {
      {"nothing changed", [](TPeople&) {}, {}},
      {"inserted", [](TPeople& p) { p.Add(9, "n"); }, {"4 9 n"}},
      {"inserted then deleted",
       [](TPeople& p) {
         p.Add(9, "n");
         p.Delete(4);
       },
       {}},
      {"inserted then modified",
       [](TPeople& p) {
         p.Add(9, "n");
         p.Rename(4, "m");
       },
       {"4 9 m"}},
      {"deleted", [](TPeople& p) { p.Delete(2); }, {"2 2 b"}},
      {"modified", [](TPeople& p) { p.Rename(1, "x"); }, {"0 1 a", "8 = x"}},
      {"modified twice",
       [](TPeople& p) {
         p.Rename(1, "x");
         p.Rename(1, "y");
       },
       {"0 1 a", "8 = y"}},
      {"modified back to the old values",
       [](TPeople& p) {
         // Nothing differs from the accepted record any more, so its old row comes without a row
         // of state 8 after it. The delta has one row here, not none.
         p.Rename(1, "x");
         p.Rename(1, "a");
       },
       {"0 1 a"}},
      {"modified then deleted",
       [](TPeople& p) {
         p.Rename(3, "x");
         p.Delete(3);
       },
       {"2 3 c"}},
      {"changes in the order made",
       [](TPeople& p) {
         // Storage order would put record 1 before record 3. The delta follows the log instead:
         // the modification of 3, the deletion of 1, the insertion of 7.
         p.Rename(3, "z");
         p.Delete(1);
         p.Add(7, "q");
       },
       {"0 3 c", "8 = z", "2 1 a", "4 7 q"}},
  };
  for (const TCase& c : cases) {
    // A fresh table for each case keeps the sequence numbers in the lambdas true, such as 4 for a
    // record just added.
    TPeople p;
    c.Change(p);
    EXPECT_EQ(Rows(p.DeltaBytes()), c.Expected) << c.What;
  }
}

// Masters 1..3 with details 10, 20, 30, accepted.
struct TOrders {
  TTable Master{{Fld("ID", fcInt32), Fld("D", fcNestedTable, 1), Fld("X", fcInt32)}, 2};
  TDSBase* Nested = nullptr;
  std::shared_ptr<TDSCursor> Detail = std::make_shared<TDSCursor>();
  // The detail cursor is linked before the inserts because AddDetail puts its record under the
  // master the cursor stands on, which is the one InsertInt has just added. So 10 goes under
  // master 1, 20 under 2 and 30 under 3.
  TOrders() {
    Nested = Master.Table->NestedTableOfField(2);
    EXPECT_EQ(Detail->InitCursor(Nested->shared_from_this()), 0u);
    EXPECT_EQ(Master.Cursor->LinkCursors(0, nullptr, nullptr, Detail), 0u);
    for (int32_t i = 1; i <= 3; ++i) {
      Master.InsertInt(i);
      AddDetail(i * 10);
    }
    // Accepting through the master accepts the nested details too, so a later SetDetail has an
    // accepted old row to set against its new one.
    EXPECT_EQ(Master.Table->AcceptChanges(), 0u);
  }
  void MasterTo(uint32_t seq) { ASSERT_EQ(Master.Cursor->MoveToSeqNo(seq), 0u); }
  void AddDetail(int32_t x) {
    std::vector<uint8_t> rec(Nested->RecordSize());
    ASSERT_EQ(Detail->InitRecord(rec.data()), 0u);
    ASSERT_EQ(Detail->PutField(rec.data(), 1, &x), 0u);
    ASSERT_EQ(Detail->InsertRecord(rec.data()), 0u);
  }
  void SetDetail(int32_t x) {
    ASSERT_EQ(Detail->MoveToSeqNo(1), 0u);
    std::vector<uint8_t> rec(Nested->RecordSize());
    ASSERT_EQ(Detail->GetCurrentRecord(rec.data()), 0u);
    ASSERT_EQ(Detail->PutField(rec.data(), 1, &x), 0u);
    ASSERT_EQ(Detail->ModifyRecord(rec.data()), 0u);
  }
  std::string DeltaBytes() {
    std::shared_ptr<IDSBase> delta;
    EXPECT_EQ(Master.Table->GetDelta(delta), 0u);
    return Stream(std::static_pointer_cast<TDSBase>(delta));
  }
};

TEST(ChangeLog, DeltaDumpShowsOldAndNewRows) {
  TOrders o;
  o.MasterTo(1);
  o.SetDetail(11);
  o.MasterTo(2);
  o.AddDetail(21);
  o.MasterTo(3);
  auto rec = o.Master.Current();
  o.Master.Put(rec, 1, int32_t(300));
  ASSERT_EQ(o.Master.Cursor->ModifyRecord(rec.data()), 0u);
  // The committed packet is dumped by dptool in the tool tests; here the
  // delta must give exactly those bytes. ZARVO_UPDATE_GOLDEN=1 rewrites it.
  const std::string bytes = o.DeltaBytes();
  const std::string path = std::string(ZARVO_TEST_DATA) + "/delta_nested.dp";
  // Rewriting comes before the file is read, so with the variable set the comparison sees the
  // bytes just written. Without it a missing file reads as an empty string and the comparison
  // fails.
  if (std::getenv("ZARVO_UPDATE_GOLDEN")) std::ofstream(path, std::ios::binary) << bytes;
  std::ifstream in(path, std::ios::binary);
  const std::string golden((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes, golden);
  // A master whose only changes are its details' gives its unchanged row
  // with the detail changes under it; a modified master its old row, then
  // its new row; unchanged details are not sent.
  std::string text;
  ASSERT_TRUE(DumpPacket(bytes, text));
  // Master 1 itself is unchanged. Its two nested rows are the old and the new version of one
  // detail, 10 and 11, not two details.
  EXPECT_NE(text.find("  row 1, state 0:\n    ID = 1\n    D = 2 nested rows\n      row 1, state 0:\n"
                      "        X = 10\n      row 2, state 8:\n        X = 11\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("  row 2, state 0:\n    ID = 2\n    D = 1 nested row\n      row 1, state 4:\n        X = 21\n"),
            std::string::npos)
      << text;
  // Three masters give four rows, since master 3 takes rows 3 and 4 with the IDs 3 and 300. Its
  // detail 30 did not change and is absent.
  EXPECT_NE(text.find("  row 3, state 0:\n    ID = 3\n    D = no nested rows (-1)\n  row 4, state 8:\n    ID = 300\n"),
            std::string::npos)
      << text;
}

// The value starts at -1 so that a read that stores nothing is not taken for a count or save point
// of 0.
int32_t Prop(const std::shared_ptr<TDSBase>& table, int32_t prop) {
  int32_t v = -1;
  EXPECT_EQ(table->GetProp(prop, &v), 0u);
  return v;
}

TEST(ChangeLog, UndoGivesBackEachChangeInTurn) {
  TPeople p;
  p.Rename(1, "x");
  p.Delete(2);
  p.Add(9, "n");
  EXPECT_EQ(Prop(p.T.Table, tpChangeCount), 3);
  // The insertion goes first, then the deletion (the cursor follows it to
  // the record that came back), then the modification.
  ASSERT_EQ(p.T.Cursor->UndoLastChange(true), 0u);
  // Undoing takes changes off the end of the log. After one step 9 is gone, 2 is still deleted,
  // and 1 is listed under its new name.
  EXPECT_EQ(p.T.Ints(), (std::vector<int32_t>{1, 3}));
  ASSERT_EQ(p.T.Cursor->UndoLastChange(true), 0u);
  EXPECT_EQ(p.T.Ints(), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(p.T.Get<int32_t>(p.T.Current(), 1), 2);
  EXPECT_EQ(p.T.Table->StoredRecord(1)[0], 0);
  ASSERT_EQ(p.T.Cursor->UndoLastChange(false), 0u);
  // The rename had put its new version at storage index 3 and the insertion went to 4. Both have
  // left storage again.
  EXPECT_EQ(p.T.Table->RecordCount(), 3u);
  EXPECT_EQ(p.T.Table->StoredRecord(0)[0], 0);
  EXPECT_EQ(Rows(p.DeltaBytes()), std::vector<std::string>{});
  EXPECT_EQ(Prop(p.T.Table, tpChangeCount), 0);
  EXPECT_EQ(p.T.Cursor->UndoLastChange(false), errNothingToUndo);
}

TEST(ChangeLog, UndoingADeletionGivesBackTheEarlierState) {
  // Mended: the record comes back inserted or modified, as it was, so its
  // change still goes to the server.
  TPeople p;
  p.Add(9, "n");
  p.Delete(4);
  ASSERT_EQ(p.T.Cursor->UndoLastChange(false), 0u);
  EXPECT_EQ(Rows(p.DeltaBytes()), std::vector<std::string>{"4 9 n"});
  p.Rename(1, "x");
  p.Delete(1);
  // One undo takes back the deletion of record 1 but not its rename. The insertion of 9 keeps its
  // earlier place in the delta.
  ASSERT_EQ(p.T.Cursor->UndoLastChange(false), 0u);
  EXPECT_EQ(Rows(p.DeltaBytes()), (std::vector<std::string>{"4 9 n", "0 1 a", "8 = x"}));
}

TEST(ChangeLog, AReloadedChangeLogUndoesAsTheOriginal) {
  TPeople p;
  p.Add(9, "n");
  p.Delete(4);
  p.Rename(1, "x");
  p.Delete(1);
  // The whole table is streamed here, not its delta, so the log travels with it: insert 9, delete
  // it, rename 1, delete 1. Three undos take back the last three and leave the insertion.
  TTable reloaded(Load(Stream(p.T.Table)));
  ASSERT_EQ(reloaded.Cursor->UndoLastChange(false), 0u);
  ASSERT_EQ(reloaded.Cursor->UndoLastChange(false), 0u);
  ASSERT_EQ(reloaded.Cursor->UndoLastChange(false), 0u);
  std::shared_ptr<IDSBase> delta;
  ASSERT_EQ(reloaded.Table->GetDelta(delta), 0u);
  EXPECT_EQ(Rows(Stream(std::static_pointer_cast<TDSBase>(delta))), std::vector<std::string>{"4 9 n"});
}

TEST(ChangeLog, RollBackToASavePoint) {
  TPeople p;
  p.Rename(1, "x");
  // The save point is read after the first rename, so rolling back to it keeps that change and
  // loses the three made later.
  int32_t save = Prop(p.T.Table, tpSavePoint);
  p.Rename(2, "y");
  p.Delete(3);
  p.Add(9, "n");
  ASSERT_EQ(p.T.Table->RollBack(save), 0u);
  EXPECT_EQ(Prop(p.T.Table, tpSavePoint), save);
  EXPECT_EQ(Rows(p.DeltaBytes()), (std::vector<std::string>{"0 1 a", "8 = x"}));
  EXPECT_EQ(p.T.Ints(), (std::vector<int32_t>{1, 2, 3}));
  // A save point past the end of the log leaves nothing to take back and is accepted, while a
  // negative one is refused.
  EXPECT_EQ(p.T.Table->RollBack(save + 5), 0u);
  EXPECT_EQ(p.T.Table->RollBack(-1), errBadOptParam);
  ASSERT_EQ(p.T.Table->SetProp(tpLogChanges, 0), 0u);
  EXPECT_EQ(p.T.Table->RollBack(0), errNothingToUndo);
}

TEST(ChangeLog, RevertTakesBackEveryChangeOfOneRecord) {
  TPeople p;
  p.Rename(2, "x");
  p.Rename(1, "y");
  p.Rename(2, "z");
  p.To(2);
  ASSERT_EQ(p.T.Cursor->RevertRecord(), 0u);
  EXPECT_EQ(Rows(p.DeltaBytes()), (std::vector<std::string>{"0 1 a", "8 = y"}));
  EXPECT_EQ(p.T.GetText(p.T.Current(), 2), "b");
  EXPECT_EQ(Prop(p.T.Table, tpChangeCount), 1);
  p.To(3);
  EXPECT_EQ(p.T.Cursor->RevertRecord(), 0u);  // unchanged: nothing happens
  ASSERT_EQ(p.T.Table->AcceptChanges(), 0u);
  // Record 3 was just as unchanged before the accept, but the log then still held the change of
  // record 1. Now the log as a whole is empty, and that is an error.
  EXPECT_EQ(p.T.Cursor->RevertRecord(), errNothingToUndo);
}

TEST(ChangeLog, RevertingSeveralRecordsKeepsTheOtherChanges) {
  TPeople p;
  p.Rename(1, "x");  // new version at 3
  p.Add(9, "n");     // 4
  p.Rename(2, "y");  // new version at 5
  p.Delete(3);
  // Both leave storage below the modification of 2, whose entry moves down.
  p.T.Table->RevertStoredRecords({3, 4});
  // Storage held six records, 0 to 5. Without 3 and 4 the new version of record 2 moves from index
  // 5 to 3, and its log entry must follow, or the delta and the undos would look for it in the
  // wrong place.
  EXPECT_EQ(p.T.Table->RecordCount(), 4u);
  EXPECT_EQ(Prop(p.T.Table, tpChangeCount), 2);
  EXPECT_EQ(Rows(p.DeltaBytes()), (std::vector<std::string>{"0 2 b", "8 = y", "2 3 c"}));
  EXPECT_EQ(p.T.Ints(), (std::vector<int32_t>{1, 2}));
  ASSERT_EQ(p.T.Cursor->UndoLastChange(false), 0u);
  ASSERT_EQ(p.T.Cursor->UndoLastChange(false), 0u);
  EXPECT_EQ(p.T.Table->RecordCount(), 3u);
  EXPECT_EQ(Rows(p.DeltaBytes()), std::vector<std::string>{});
  p.To(2);
  EXPECT_EQ(p.T.GetText(p.T.Current(), 2), "b");
}

TEST(ChangeLog, UndoingADetailChangeTakesTheMastersMarkerToo) {
  TOrders o;
  o.MasterTo(2);
  o.SetDetail(22);
  EXPECT_EQ(Prop(o.Master.Table, tpSavePoint), 2);  // the marker and the change
  // The marker is an entry of its own in the master's log, so the save point counts it but the
  // change count does not.
  EXPECT_EQ(Prop(o.Master.Table, tpChangeCount), 1);
  ASSERT_EQ(o.Master.Cursor->UndoLastChange(false), 0u);
  EXPECT_EQ(Prop(o.Master.Table, tpSavePoint), 0);
  EXPECT_EQ(Prop(o.Master.Table, tpChangeCount), 0);
  EXPECT_EQ(o.Nested->RecordCount(), 3u);
  std::string text;
  ASSERT_TRUE(DumpPacket(o.DeltaBytes(), text));
  EXPECT_EQ(text.find("row 1"), std::string::npos) << text;
}

TEST(ChangeLog, RevertingADetailTakesTheMastersMarkerToo) {
  TOrders o;
  o.MasterTo(1);
  o.SetDetail(11);
  o.MasterTo(2);
  o.SetDetail(22);
  EXPECT_EQ(Prop(o.Master.Table, tpSavePoint), 4);
  ASSERT_EQ(o.Detail->RevertRecord(), 0u);
  // The first master's marker and change stay, in both change logs.
  EXPECT_EQ(Prop(o.Master.Table, tpSavePoint), 2);
  EXPECT_EQ(Prop(o.Master.Table, tpChangeCount), 1);
  // The nested table's own log holds the detail change without a marker, so it stands at 1 where
  // the master's stands at 2.
  EXPECT_EQ(Prop(o.Nested->shared_from_this(), tpSavePoint), 1);
  ASSERT_EQ(o.Master.Cursor->UndoLastChange(false), 0u);
  EXPECT_EQ(Prop(o.Master.Table, tpSavePoint), 0);
  EXPECT_EQ(o.Nested->RecordCount(), 3u);
}

TEST(ChangeLog, ADetailChangeAfterAnUndoneMasterChangeMarksTheMastersRecord) {
  TOrders o;
  o.MasterTo(2);
  auto rec = o.Master.Current();
  o.Master.Put(rec, 1, int32_t(20));
  ASSERT_EQ(o.Master.Cursor->ModifyRecord(rec.data()), 0u);  // a new version at 3
  o.SetDetail(21);  // its marker names 3
  // The first undo takes the detail change together with its marker, the second the master's new
  // version, so storage index 3 no longer exists.
  ASSERT_EQ(o.Master.Cursor->UndoLastChange(false), 0u);
  ASSERT_EQ(o.Master.Cursor->UndoLastChange(false), 0u);
  EXPECT_EQ(o.Master.Table->RecordCount(), 3u);
  // Master 2 is held by storage index 1 again, and the next detail change must go by that index,
  // not by the 3 used before.
  o.MasterTo(2);
  o.SetDetail(22);
  // The marker goes to the record that holds the master now.
  ASSERT_FALSE(o.Master.Table->OwnEntries().empty());
  EXPECT_EQ(o.Master.Table->OwnEntries().back()->B, 1u);
  EXPECT_EQ(Prop(o.Master.Table, tpChangeCount), 1);
}

// Masters 1 and 2, each with details m1 and m2 and, at two levels, each
// detail d with its own details d1 and d2; every row accepted.
struct TCascade {
  std::unique_ptr<TTable> Master;
  TDSBase* L1 = nullptr;
  TDSBase* L2 = nullptr;
  std::shared_ptr<TDSCursor> C1 = std::make_shared<TDSCursor>(), C2 = std::make_shared<TDSCursor>();
  explicit TCascade(int levels) {
    // With one level D takes one nested field, N. With two it takes N and E, and E takes Q, so the
    // flat list becomes ID, D, N, E, Q while the top level keeps two fields.
    std::vector<DSFLDDesc> f = {Fld("ID", fcInt32), Fld("D", fcNestedTable, levels == 1 ? 1 : 2), Fld("N", fcInt32)};
    if (levels == 2) {
      f.push_back(Fld("E", fcNestedTable, 1));
      f.push_back(Fld("Q", fcInt32));
    }
    Master = std::make_unique<TTable>(f, 2);
    L1 = Master->Table->NestedTableOfField(2);
    EXPECT_EQ(C1->InitCursor(L1->shared_from_this()), 0u);
    EXPECT_EQ(Master->Cursor->LinkCursors(0, nullptr, nullptr, C1), 0u);
    if (levels == 2) {
      L2 = L1->NestedTableOfField(2);
      EXPECT_EQ(C2->InitCursor(L2->shared_from_this()), 0u);
      EXPECT_EQ(C1->LinkCursors(0, nullptr, nullptr, C2), 0u);
    }
    for (int32_t m = 1; m <= 2; ++m) {
      Master->InsertInt(m);
      // The values spell out the path: master 1 has 11 and 12, and 11 has 111 and 112. A parent is
      // inserted before its children because they go under the record its cursor stands on.
      for (int32_t d = m * 10 + 1; d <= m * 10 + 2; ++d) {
        Insert(*C1, *L1, d);
        if (L2)
          for (int32_t q = d * 10 + 1; q <= d * 10 + 2; ++q) Insert(*C2, *L2, q);
      }
    }
    EXPECT_EQ(Master->Table->AcceptChanges(), 0u);
  }
  static void Insert(TDSCursor& cursor, TDSBase& table, int32_t value) {
    std::vector<uint8_t> rec(table.RecordSize());
    ASSERT_EQ(cursor.InitRecord(rec.data()), 0u);
    ASSERT_EQ(cursor.PutField(rec.data(), 1, &value), 0u);
    ASSERT_EQ(cursor.InsertRecord(rec.data()), 0u);
  }
  // The first values of the rows a plain cursor on the table shows.
  static std::string Live(TDSBase* table) {
    if (!table) return "";
    // The view's cursor is linked to no master, so it shows the details of both masters at once
    // and leaves out deleted rows.
    TTable view(table->shared_from_this());
    std::string out;
    for (int32_t v : view.Ints()) out += (out.empty() ? "" : " ") + std::to_string(v);
    return out;
  }
};

// A delta table's rows, level by level: "state:value" of each row.
std::string DeltaRows(TDSBase* table) {
  std::string out;
  for (size_t i = 0; i < table->RecordCount(); ++i) {
    const uint8_t* rec = table->StoredRecord(i);
    int32_t v;
    std::memcpy(&v, rec + table->Field(1).Offset, 4);
    out += (out.empty() ? "" : " ") + std::to_string(rec[0]) + ":" + std::to_string(v);
  }
  return out;
}

TEST(ChangeLog, CascadingDeletesFollowTheMasterDetailSemantics) {
  // Without cascading, the details of master 1 stay live and the delta sends the master's row
  // alone. With logging off the same rows disappear, but the delta is empty and the change count
  // stays 0.
  struct Case {
    int levels;
    bool cascade, log;
    const char *live1, *live2;                // detail rows left after deleting master 1
    const char *delta0, *delta1, *delta2;     // the delta's rows at each level
    // With two levels a cascading deletion takes master 1 and six rows under it, and still counts
    // as one change.
    int32_t changes;
  } cases[] = {
      {1, true, true, "21 22", "", "2:1", "2:11 2:12", "", 1},
      {1, false, true, "11 12 21 22", "", "2:1", "", "", 1},
      {1, true, false, "21 22", "", "", "", "", 0},
      {1, false, false, "11 12 21 22", "", "", "", "", 0},
      {2, true, true, "21 22", "211 212 221 222", "2:1", "2:11 2:12", "2:111 2:112 2:121 2:122", 1},
      {2, false, true, "11 12 21 22", "111 112 121 122 211 212 221 222", "2:1", "", "", 1},
      {2, true, false, "21 22", "211 212 221 222", "", "", "", 0},
      {2, false, false, "11 12 21 22", "111 112 121 122 211 212 221 222", "", "", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.levels << " levels, cascade " << c.cascade << ", log " << c.log);
    TCascade t(c.levels);
    // The semantics are set on the top-level table only, as a packet sets them.
    ASSERT_EQ(t.Master->Table->SetProp(tpMDSemantics, c.cascade ? 1 : 0), 0u);
    ASSERT_EQ(t.Master->Table->SetProp(tpLogChanges, c.log ? 1 : 0), 0u);
    ASSERT_EQ(t.Master->Cursor->MoveToSeqNo(1), 0u);
    ASSERT_EQ(t.Master->Cursor->DeleteRecord(), 0u);
    EXPECT_EQ(TCascade::Live(t.Master->Table.get()), "2");
    EXPECT_EQ(TCascade::Live(t.L1), c.live1);
    EXPECT_EQ(TCascade::Live(t.L2), c.live2);
    EXPECT_EQ(Prop(t.Master->Table, tpChangeCount), c.changes);
    std::shared_ptr<IDSBase> delta;
    ASSERT_EQ(t.Master->Table->GetDelta(delta), 0u);
    auto d0 = Load(Stream(std::static_pointer_cast<TDSBase>(delta)));
    EXPECT_EQ(DeltaRows(d0.get()), c.delta0);
    EXPECT_EQ(DeltaRows(d0->NestedTableOfField(2)), c.delta1);
    if (c.levels == 2) {
      EXPECT_EQ(DeltaRows(d0->NestedTableOfField(2)->NestedTableOfField(2)), c.delta2);
    }
  }
}

}  // namespace
