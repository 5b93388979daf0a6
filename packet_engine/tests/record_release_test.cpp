// Records that leave storage without the change log (deletions, undone
// changes) are released in place and taken out together later: every
// cursor's order and position, bookmarks, sequence numbers and the packet
// written stay as if each had gone at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "packet_engine/tests/table_test_support.h"

using namespace table_test;

namespace {

std::vector<int32_t> Range(int32_t from, int32_t to, int32_t step) {
  std::vector<int32_t> out;
  for (int32_t v = from; v < to; v += step) out.push_back(v);
  return out;
}

// The value of field 1 of the record at a storage index.
int32_t ValueAt(const TTable& t, uint32_t index) {
  int32_t v;
  std::memcpy(&v, t.Table->StoredRecord(index) + t.Table->Field(1).Offset, 4);
  return v;
}

}  // namespace

TEST(RecordRelease, DeletingWithoutTheLogKeepsEveryCursorRight) {
  TTable t({Fld("V", fcInt32)});
  for (int32_t v = 0; v < 200; ++v) t.InsertInt(v);
  ASSERT_EQ(t.Table->SetProp(tpLogChanges, 0), 0u);
  TDSCursor down;
  const uint32_t field[] = {1}, descending[] = {1};
  ASSERT_EQ(down.InitCursor(t.Table), 0u);
  ASSERT_EQ(down.SortOnFields(1, field, descending, nullptr), 0u);
  // The owner of the first cursor reads the table whenever it is told of
  // a change, before the second cursor is told.
  ASSERT_EQ(t.Cursor->SetNotifyCallBack(reinterpret_cast<uintptr_t>(t.Table.get()),
                                        [](uintptr_t table) { reinterpret_cast<TDSBase*>(table)->RecordCount(); }),
            0u);
  ASSERT_EQ(t.Cursor->MoveToSeqNo(152), 0u);  // V = 151
  uint8_t mark[kBookmarkSize];
  ASSERT_EQ(t.Cursor->GetCurrentBookMark(mark), 0u);

  // The first deletion leaves the later records where they are.
  ASSERT_EQ(t.Cursor->MoveToSeqNo(1), 0u);
  ASSERT_EQ(t.Cursor->DeleteRecord(), 0u);
  EXPECT_EQ(ValueAt(t, 1), 1);
  // Every even value, each taking the place the next one moves into; the
  // released records are taken out on the way, more than once.
  for (int32_t seq = 1; seq < 100; ++seq) {
    ASSERT_EQ(t.Cursor->MoveToSeqNo(static_cast<uint32_t>(seq + 1)), 0u);
    ASSERT_EQ(t.Get<int32_t>(t.Current(), 1), 2 * seq) << seq;
    ASSERT_EQ(t.Cursor->DeleteRecord(), 0u);
    uint32_t seqNo = 0;
    ASSERT_EQ(t.Cursor->GetSequenceNumber(seqNo), 0u);
    ASSERT_EQ(seqNo, static_cast<uint32_t>(seq + 1));
    ASSERT_EQ(t.Get<int32_t>(t.Current(), 1), 2 * seq + 1);
  }
  EXPECT_EQ(t.Ints(), Range(1, 200, 2));
  std::vector<int32_t> expectedDown = Range(1, 200, 2);
  std::reverse(expectedDown.begin(), expectedDown.end());
  std::vector<int32_t> actualDown;
  for (uint32_t index : down.Order()) actualDown.push_back(ValueAt(t, index));
  EXPECT_EQ(actualDown, expectedDown);

  ASSERT_EQ(t.Cursor->MoveToBookMark(mark), 0u);
  EXPECT_EQ(t.Get<int32_t>(t.Current(), 1), 151);
  uint32_t seqNo = 0;
  ASSERT_EQ(t.Cursor->GetSequenceNumber(seqNo), 0u);
  EXPECT_EQ(seqNo, 76u);
  EXPECT_EQ(t.Count(), 100u);
  EXPECT_EQ(t.Table->RecordCount(), 100u);
  TTable loaded(Load(Stream(t.Table)));
  EXPECT_EQ(loaded.Ints(), Range(1, 200, 2));
}

// Undoing a change whose new version is not the last record in storage
// (more rows were fetched after it).
TEST(RecordRelease, UndoingAChangeBeforeLaterRecords) {
  TTable t({Fld("V", fcInt32)});
  for (int32_t v = 0; v < 10; ++v) t.InsertInt(v);
  ASSERT_EQ(t.Table->AcceptChanges(), 0u);
  TDSCursor down;
  const uint32_t field[] = {1}, descending[] = {1};
  ASSERT_EQ(down.InitCursor(t.Table), 0u);
  ASSERT_EQ(down.SortOnFields(1, field, descending, nullptr), 0u);
  ASSERT_EQ(t.Cursor->MoveToSeqNo(4), 0u);
  auto rec = t.Current();
  t.Put(rec, 1, int32_t(33));
  ASSERT_EQ(t.Cursor->ModifyRecord(rec.data()), 0u);
  TTable more({Fld("V", fcInt32)});
  for (int32_t v = 100; v < 105; ++v) more.InsertInt(v);
  ASSERT_EQ(more.Table->AcceptChanges(), 0u);
  ASSERT_EQ(t.Table->AppendData(more.Stream(), true), 0u);
  ASSERT_EQ(t.Cursor->MoveToSeqNo(15), 0u);  // V = 104
  uint8_t mark[kBookmarkSize];
  ASSERT_EQ(t.Cursor->GetCurrentBookMark(mark), 0u);

  const uint32_t fetched = static_cast<uint32_t>(t.Table->StorageSize()) - 1;
  ASSERT_EQ(ValueAt(t, fetched), 104);
  ASSERT_EQ(t.Cursor->UndoLastChange(true), 0u);
  EXPECT_EQ(ValueAt(t, fetched), 104);  // nothing after the undone version moved
  EXPECT_EQ(t.Get<int32_t>(t.Current(), 1), 3);
  std::vector<int32_t> all = Range(0, 10, 1), fetchedRows = Range(100, 105, 1);
  all.insert(all.end(), fetchedRows.begin(), fetchedRows.end());
  EXPECT_EQ(t.Ints(), all);
  std::vector<int32_t> actualDown;
  for (uint32_t index : down.Order()) actualDown.push_back(ValueAt(t, index));
  EXPECT_EQ(actualDown, std::vector<int32_t>(all.rbegin(), all.rend()));
  ASSERT_EQ(t.Cursor->MoveToBookMark(mark), 0u);
  EXPECT_EQ(t.Get<int32_t>(t.Current(), 1), 104);
  EXPECT_EQ(t.Table->ChangeLogLength(), 0u);

  // The log goes on from there, and the packet holds what the cursor shows.
  ASSERT_EQ(t.Cursor->MoveToSeqNo(6), 0u);
  rec = t.Current();
  t.Put(rec, 1, int32_t(55));
  ASSERT_EQ(t.Cursor->ModifyRecord(rec.data()), 0u);
  all[5] = 55;
  EXPECT_EQ(t.Ints(), all);
  TTable loaded(Load(Stream(t.Table)));
  EXPECT_EQ(loaded.Count(), 15u);
  EXPECT_EQ(loaded.Table->ChangeLogLength(), 1u);
}
