// A table saved with pending changes and loaded again shows its records in
// the order it showed before: the new version of a changed record carries
// the record's id, and the default order is by record id. Binary and XML,
// again after a second save, and in a nested table.
#include <gtest/gtest.h>

#include <cstring>

#include "packet_engine/tests/table_test_support.h"

using namespace table_test;

namespace {

void Modify(TDSCursor& cursor, TDSBase& table, uint32_t seq, int32_t value) {
  ASSERT_EQ(cursor.MoveToSeqNo(seq), 0u);
  std::vector<uint8_t> rec(table.RecordSize());
  ASSERT_EQ(cursor.GetCurrentRecord(rec.data()), 0u);
  ASSERT_EQ(cursor.PutField(rec.data(), 1, &value), 0u);
  ASSERT_EQ(cursor.ModifyRecord(rec.data()), 0u);
}

// Field 1 of every record the cursor shows, in its order.
std::vector<int32_t> Shown(TDSCursor& cursor, TDSBase& table) {
  std::vector<int32_t> out;
  for (uint32_t index : cursor.Order()) {
    int32_t v;
    std::memcpy(&v, table.StoredRecord(index) + table.Field(1).Offset, 4);
    out.push_back(v);
  }
  return out;
}

}  // namespace

TEST(ReloadOrder, ChangedRecordsKeepTheirPlaces) {
  TTable t({Fld("V", fcInt32)});
  for (int32_t v = 0; v < 6; ++v) t.InsertInt(v);
  ASSERT_EQ(t.Table->AcceptChanges(), 0u);
  Modify(*t.Cursor, *t.Table, 2, 11);
  Modify(*t.Cursor, *t.Table, 2, 111);  // twice
  Modify(*t.Cursor, *t.Table, 4, 33);
  t.InsertInt(7);
  Modify(*t.Cursor, *t.Table, 7, 77);  // inserted, then changed
  ASSERT_EQ(t.Cursor->MoveToSeqNo(6), 0u);
  ASSERT_EQ(t.Cursor->DeleteRecord(), 0u);
  const std::vector<int32_t> expected{0, 111, 2, 33, 4, 77};
  ASSERT_EQ(t.Ints(), expected);
  for (int32_t mode : {0, 1}) {
    TTable once(Load(Stream(t.Table, mode)));
    EXPECT_EQ(once.Ints(), expected) << mode;
    // Changed once more after the load, and saved again.
    Modify(*once.Cursor, *once.Table, 5, 44);
    TTable twice(Load(Stream(once.Table, mode)));
    EXPECT_EQ(twice.Ints(), (std::vector<int32_t>{0, 111, 2, 33, 44, 77})) << mode;
  }
}

TEST(ReloadOrder, ChangedDetailsKeepTheirPlaces) {
  TTable t({Fld("ID", fcInt32), Fld("D", fcNestedTable, 1), Fld("N", fcInt32)}, 2);
  TDSBase& lines = *t.Table->NestedTableOfField(2);
  auto detail = std::make_shared<TDSCursor>();
  ASSERT_EQ(detail->InitCursor(lines.shared_from_this()), 0u);
  ASSERT_EQ(t.Cursor->LinkCursors(0, nullptr, nullptr, detail), 0u);
  for (int32_t m = 0; m < 2; ++m) {
    t.InsertInt(m);
    for (int32_t n = 0; n < 4; ++n) {
      std::vector<uint8_t> rec(lines.RecordSize());
      const int32_t v = m * 10 + n;
      ASSERT_EQ(detail->InitRecord(rec.data()), 0u);
      ASSERT_EQ(detail->PutField(rec.data(), 1, &v), 0u);
      ASSERT_EQ(detail->InsertRecord(rec.data()), 0u);
    }
  }
  ASSERT_EQ(t.Table->AcceptChanges(), 0u);
  ASSERT_EQ(t.Cursor->MoveToSeqNo(2), 0u);
  Modify(*detail, lines, 2, 99);
  Modify(*detail, lines, 1, 98);
  const std::vector<int32_t> expected{98, 99, 12, 13};
  ASSERT_EQ(Shown(*detail, lines), expected);
  for (int32_t mode : {0, 1}) {
    TTable loaded(Load(Stream(t.Table, mode)));
    TDSBase& loadedLines = *loaded.Table->NestedTableOfField(2);
    auto loadedDetail = std::make_shared<TDSCursor>();
    ASSERT_EQ(loadedDetail->InitCursor(loadedLines.shared_from_this()), 0u);
    ASSERT_EQ(loaded.Cursor->LinkCursors(0, nullptr, nullptr, loadedDetail), 0u);
    ASSERT_EQ(loaded.Cursor->MoveToSeqNo(2), 0u);
    EXPECT_EQ(Shown(*loadedDetail, loadedLines), expected) << mode;
  }
}
