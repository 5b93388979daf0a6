// Cursors: positions, key search, orders that follow changes, bookmarks,
// ranges, filters, the change view and linked detail cursors.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "packet_engine/tests/table_test_support.h"

using namespace table_test;

namespace {

// A table of one int32 field (and a string), with these values inserted
// and the changes accepted, the cursor ordered by the int32 field.
struct TKeys : TTable {
  explicit TKeys(std::vector<int32_t> values, bool sorted = true)
      : TTable({Fld("K", fcInt32), Fld("S", fcString, 10)}) {
    for (int32_t v : values) InsertInt(v);
    // Switching the log off and on again drops the insertions from it, so the records count as
    // loaded. Otherwise a modification would change a record in place instead of adding a version,
    // and the change view would list all of them.
    EXPECT_EQ(Table->SetProp(tpLogChanges, 0), 0u);
    EXPECT_EQ(Table->SetProp(tpLogChanges, 1), 0u);
    if (sorted) SortBy(*Cursor);
  }
  static void SortBy(TDSCursor& cursor) {
    const uint32_t fields[] = {1};
    EXPECT_EQ(cursor.SortOnFields(1, fields, nullptr, nullptr), 0u);
  }
  std::vector<uint8_t> Key(int32_t k) const {
    auto rec = NewRecord();
    Put(rec, 1, k);
    return rec;
  }
};

TEST(Cursor, MovesOnAnEmptyTable) {
  TKeys t({}, false);
  EXPECT_EQ(t.Cursor->Position(), 0);
  EXPECT_EQ(t.Cursor->MoveToBOF(), 0u);
  // With no records the place after the last one is 0, so a step forward gives errEOF and the
  // position still reads 0.
  EXPECT_EQ(t.Cursor->MoveRelative(1), errEOF);
  EXPECT_EQ(t.Cursor->Position(), 0);
  EXPECT_EQ(t.Cursor->GetCurrentRecord(nullptr), errEOF);
  EXPECT_EQ(t.Cursor->MoveToSeqNo(1), errRecordNotFound);
}

TEST(Cursor, RelativeMoves) {
  TKeys t({10, 20, 30}, false);
  // Positions run from -1, before the first record, to 3, after the last. The two ends differ:
  // stepping exactly onto -1 succeeds and going further gives errBOF, while stepping onto 3
  // already gives errEOF. Longer moves stop at the end, as 2 + 100 stops at 3.
  struct Case {
    int32_t from, offset;
    DSResult result;
    int32_t position;
  } cases[] = {{0, -1, 0, -1}, {0, -2, errBOF, -1}, {0, 2, 0, 2},       {0, 3, errEOF, 3},
               {3, -4, 0, -1}, {-1, 1, 0, 0},       {2, 100, errEOF, 3}};
  for (const Case& c : cases) {
    ASSERT_EQ(t.Cursor->MoveToBOF(), 0u);
    // MoveToBOF leaves the cursor at -1, so from + 1 steps lead to from. For 3 that is four steps,
    // which end after the last record and so give errEOF.
    ASSERT_EQ(t.Cursor->MoveRelative(c.from + 1), c.from == 3 ? errEOF : 0u);
    EXPECT_EQ(t.Cursor->MoveRelative(c.offset), c.result) << c.from << " " << c.offset;
    EXPECT_EQ(t.Cursor->Position(), c.position) << c.from << " " << c.offset;
  }
  // Before the first record there is no current record.
  ASSERT_EQ(t.Cursor->MoveToSeqNo(1), 0u);
  ASSERT_EQ(t.Cursor->MoveRelative(-1), 0u);
  EXPECT_EQ(t.Cursor->GetCurrentRecord(nullptr), errEOF);
  ASSERT_EQ(t.Cursor->MoveToSeqNo(3), 0u);
  uint32_t seq = 0;
  ASSERT_EQ(t.Cursor->GetSequenceNumber(seq), 0u);
  EXPECT_EQ(seq, 3u);
  EXPECT_EQ(t.Cursor->MoveToSeqNo(4), errRecordNotFound);
  EXPECT_EQ(t.Cursor->MoveToSeqNo(0), errRecordNotFound);
  // Losing the current record is told apart from the ends.
  ASSERT_EQ(t.Cursor->SetProp(cpCurrentRecord, 0), 0u);
  EXPECT_EQ(t.Cursor->GetCurrentRecord(nullptr), errNoCurrentRecord);
  ASSERT_EQ(t.Cursor->MoveToSeqNo(1), 0u);
  EXPECT_EQ(t.Cursor->GetCurrentRecord(nullptr), 0u);
}

TEST(Cursor, KeySearch) {
  TKeys t({1, 2, 2, 2, 3});
  // The sorted keys 1, 2, 2, 2, 3 stand at positions 0 to 4. Greater than 2 gives 4, at least 2
  // gives the first of the equal keys at 1, and a search that fails leaves the cursor at 2, where
  // each round puts it.
  struct Case {
    int32_t cond, key;
    DSResult result;
    int32_t position;
  } cases[] = {{ksEqual, 2, 0, 1},          {ksGreater, 2, 0, 4},
               {ksGreaterOrEqual, 2, 0, 1}, {ksEqual, 4, errRecordNotFound, 2},
               {ksGreaterOrEqual, 0, 0, 0}, {ksGreater, 3, errRecordNotFound, 2},
               {ksEqual, 1, 0, 0}};
  for (const Case& c : cases) {
    ASSERT_EQ(t.Cursor->MoveToSeqNo(3), 0u);
    const auto key = t.Key(c.key);
    EXPECT_EQ(t.Cursor->MoveToKey(c.cond, 1, 0, key.data()), c.result) << c.cond << " " << c.key;
    EXPECT_EQ(t.Cursor->Position(), c.position) << c.cond << " " << c.key;
  }
  // The first 2 is the first inserted.
  ASSERT_EQ(t.Cursor->MoveToKey(ksEqual, 1, 0, t.Key(2).data()), 0u);
  // CurrentIndex is the storage index, not the position. Both are 1 here because the values were
  // inserted in sorted order.
  EXPECT_EQ(t.Cursor->CurrentIndex(), 1u);

  std::vector<uint8_t> found(t.Table->RecordSize());
  EXPECT_EQ(t.Cursor->GetRecordForKey(1, 0, t.Key(3).data(), found.data()), 0u);
  EXPECT_EQ(t.Get<int32_t>(found, 1), 3);
  // A failed lookup reports it.
  EXPECT_EQ(t.Cursor->GetRecordForKey(1, 0, t.Key(9).data(), found.data()), errRecordNotFound);
  // The default order has no key fields, so key searches and key extraction are refused until the
  // cursor is sorted again.
  ASSERT_EQ(t.Cursor->UseIndexOrder(nullptr), 0u);
  EXPECT_EQ(t.Cursor->MoveToKey(ksEqual, 1, 0, t.Key(3).data()), errNotIndexed);
  EXPECT_EQ(t.Cursor->ExtractKey(found.data(), found.data()), errNotIndexed);
}

// The calls whose failures give 0: each answers 0 and leaves the record
// buffer, the property cell and the position as they were.
TEST(Cursor, FailuresThatAnswerZeroChangeNothing) {
  TKeys t({1, 2, 3});
  // Two changes, so that the change view has a second record to stand on.
  t.InsertInt(4);
  t.InsertInt(5);
  const auto key = t.Key(3);
  struct Case {
    const char* what;
    // A null index keeps the sort order set at the start of the round. The empty name is not null
    // and selects the default order.
    const char* index;  // the cursor's order before the call
    std::function<DSResult(TDSCursor&, uint8_t*)> call;
  } cases[] = {
      {"lookup under the default order", "", [&](TDSCursor& c, uint8_t* buf) { return c.GetRecordForKey(1, 0, key.data(), buf); }},
      {"lookup in the change view", "CHANGEINDEX",
       [&](TDSCursor& c, uint8_t* buf) { return c.GetRecordForKey(1, 0, key.data(), buf); }},
      {"lookup without a key", nullptr, [](TDSCursor& c, uint8_t* buf) { return c.GetRecordForKey(1, 0, nullptr, buf); }},
      {"lookup on a detached cursor", nullptr,
       [&](TDSCursor&, uint8_t* buf) { return TDSCursor().GetRecordForKey(1, 0, key.data(), buf); }},
      {"unknown property", nullptr, [](TDSCursor& c, uint8_t* buf) { return c.GetProp(77, buf); }},
      {"field check", nullptr, [](TDSCursor& c, uint8_t* buf) { return c.VerifyField(1, buf); }},
      {"aggregate value", nullptr, [](TDSCursor& c, uint8_t* buf) { bool blank = false; return c.GetAggregateValue(1, buf, blank); }},
      {"range drop without a range", nullptr, [](TDSCursor& c, uint8_t*) { return c.DropRange(); }},
      {"resync without a master", nullptr, [](TDSCursor& c, uint8_t*) { return c.ResyncWithMaster(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cursor is sorted anew because the case before may have left it on the default order or
    // the change view.
    TKeys::SortBy(*t.Cursor);
    if (c.index) {
      ASSERT_EQ(t.Cursor->UseIndexOrder(c.index), 0u);
    }
    ASSERT_EQ(t.Cursor->MoveToSeqNo(2), 0u);
    // The buffer is filled with a fixed pattern so that a write into it shows up. Sequence number
    // 2 puts the cursor at position 1, which must also survive the call.
    std::vector<uint8_t> buf(t.Table->RecordSize(), 0xAB);
    EXPECT_EQ(c.call(*t.Cursor, buf.data()), 0u);
    EXPECT_EQ(buf, std::vector<uint8_t>(t.Table->RecordSize(), 0xAB));
    EXPECT_EQ(t.Cursor->Position(), 1);
  }
}

TEST(Cursor, SubGroups) {
  TKeys t({1, 2, 2, 2, 3, 3});
  // The state is 1 on the first record of a group, 2 on the last and 0 in between. A group of one
  // record is both first and last: 1 + 2 = 3 for sequence number 1.
  struct Case {
    uint32_t seq;
    int32_t state;
  } cases[] = {{5, 1}, {6, 2}, {1, 3}, {3, 0}, {2, 1}, {4, 2}};
  for (const Case& c : cases) {
    ASSERT_EQ(t.Cursor->MoveToSeqNo(c.seq), 0u);
    int32_t state = -1;
    ASSERT_EQ(t.Cursor->GetSubGroupState(1, state), 0u);
    EXPECT_EQ(state, c.state) << c.seq;
  }
  int32_t state = -1;
  ASSERT_EQ(t.Cursor->MoveToSeqNo(3), 0u);
  ASSERT_EQ(t.Cursor->GetSubGroupState(0, state), 0u);  // the whole order is one group
  EXPECT_EQ(state, 0);
  EXPECT_EQ(t.Cursor->MoveToNextSubGroup(1), errNotImplemented);
}

TEST(Cursor, InsertedRecordsGoAfterEqualKeysInEveryCursor) {
  TKeys t({2, 1, 2, 3});
  auto other = std::make_shared<TDSCursor>();
  ASSERT_EQ(other->InitCursor(t.Table), 0u);
  TKeys::SortBy(*other);
  t.InsertInt(2);
  for (TDSCursor* c : {t.Cursor.get(), other.get()}) {
    // By storage index the loaded keys are 2, 1, 2, 3, so sorting gives 1, 0, 2, 3. The new 2 at
    // index 4 goes behind the equal keys at 0 and 2 and before the 3.
    EXPECT_EQ(c->Order(), (std::vector<uint32_t>{1, 0, 2, 4, 3}));
  }
  // The inserting cursor stands on the new record; the other keeps its place.
  EXPECT_EQ(t.Cursor->CurrentIndex(), 4u);
}

TEST(Cursor, ARecordWhoseKeyChangesMovesToItsNewPlace) {
  TKeys t({1, 2, 3});
  auto other = std::make_shared<TDSCursor>();
  ASSERT_EQ(other->InitCursor(t.Table), 0u);
  TKeys::SortBy(*other);
  // The first change of a loaded record adds a new version; the second
  // replaces that version in place; both times the record moves.
  for (int32_t value : {5, 0}) {
    // The first round looks up 1 and makes it 5; the second looks up that 5 and makes it 0.
    ASSERT_EQ(t.Cursor->MoveToKey(ksEqual, 1, 0, t.Key(value == 5 ? 1 : 5).data()), 0u);
    auto rec = t.Current();
    t.Put(rec, 1, value);
    ASSERT_EQ(t.Cursor->ModifyRecord(rec.data()), 0u);
    const std::vector<int32_t> expected = value == 5 ? std::vector<int32_t>{2, 3, 5} : std::vector<int32_t>{0, 2, 3};
    EXPECT_EQ(t.Ints(), expected);
    TTable view(t.Table);
    // Ints reads through the Cursor member, so putting the other cursor there lists the table in
    // that cursor's order.
    view.Cursor = other;
    EXPECT_EQ(view.Ints(), expected);
    // Later key searches find it, and the modifying cursor stands on it.
    EXPECT_EQ(t.Get<int32_t>(t.Current(), 1), value);
    ASSERT_EQ(other->MoveToKey(ksEqual, 1, 0, t.Key(value).data()), 0u);
    EXPECT_EQ(other->CurrentIndex(), t.Cursor->CurrentIndex());
  }
  // The old version is hidden but kept, and the cursor can reach it.
  std::vector<uint8_t> old(t.Table->RecordSize());
  // The original is the version from before both changes, with key 1, not the 5 in between.
  // Storage has the three loaded records and one new version, since the second change added none.
  ASSERT_EQ(t.Cursor->GetProp(cpOriginalRecord, old.data()), 0u);
  EXPECT_EQ(t.Get<int32_t>(old, 1), 1);
  EXPECT_EQ(t.Table->RecordCount(), 4u);
}

TEST(Cursor, ChangeView) {
  TKeys t({1, 2, 3}, false);
  t.InsertInt(4);
  ASSERT_EQ(t.Cursor->MoveToSeqNo(1), 0u);
  auto rec = t.Current();
  t.Put(rec, 1, int32_t(10));
  ASSERT_EQ(t.Cursor->ModifyRecord(rec.data()), 0u);
  // The new version of 1 took the place of the old one in the default order, so sequence number 2
  // is still the record with key 2.
  ASSERT_EQ(t.Cursor->MoveToSeqNo(2), 0u);
  ASSERT_EQ(t.Cursor->DeleteRecord(), 0u);
  EXPECT_EQ(t.Count(), 3u);
  ASSERT_EQ(t.Cursor->UseIndexOrder("changeindex"), 0u);
  EXPECT_EQ(t.Count(), 3u);
  // Storage order: the deleted 2, the inserted 4, the new version of 1.
  EXPECT_EQ(t.Ints(), (std::vector<int32_t>{2, 4, 10}));
  EXPECT_EQ(t.Cursor->InsertRecord(t.NewRecord().data()), errIndexReadOnly);
  EXPECT_EQ(t.Cursor->MoveToKey(ksEqual, 1, 0, t.Key(2).data()), errNotIndexed);
  EXPECT_EQ(t.Cursor->UseIndexOrder("NOSUCH"), errNoSuchIndex);
  ASSERT_EQ(t.Cursor->UseIndexOrder(""), 0u);
  EXPECT_EQ(t.Ints(), (std::vector<int32_t>{10, 3, 4}));
  // Built-in indexes and indexes in use stay.
  EXPECT_EQ(t.Table->RemoveIndex("DEFAULT_ORDER"), errActiveIndex);
  EXPECT_EQ(t.Table->RemoveIndex("NOSUCH"), errNoSuchIndex);
}

// The record and its bookmark in one step give what the two reads give,
// on every place and where there is no current record.
TEST(Cursor, RecordAndBookmarkInOneStep) {
  TKeys t({3, 1, 2});
  const auto both = [&t](std::vector<uint8_t>& rec, TDSBookmark& mark) {
    return t.Cursor->GetCurrentRecordAndBookMark(rec.data(), reinterpret_cast<uint8_t*>(&mark));
  };
  for (int32_t from = -1; from <= 3; ++from) {
    ASSERT_EQ(t.Cursor->MoveToBOF(), 0u);
    t.Cursor->MoveRelative(from + 1);
    // Both buffers and both bookmarks start out alike, so on the places without a record the
    // comparisons check that the two ways of reading leave the same contents behind.
    auto one = t.NewRecord(), apart = t.NewRecord();
    TDSBookmark oneMark{}, apartMark{};
    const DSResult r = t.Cursor->GetCurrentRecord(apart.data());
    EXPECT_EQ(t.Cursor->GetCurrentBookMark(reinterpret_cast<uint8_t*>(&apartMark)), r) << from;
    EXPECT_EQ(both(one, oneMark), r) << from;
    EXPECT_EQ(one, apart) << from;
    EXPECT_EQ(std::memcmp(&oneMark, &apartMark, sizeof oneMark), 0) << from;
    EXPECT_EQ(r == 0, from >= 0 && from < 3) << from;
  }
  ASSERT_EQ(t.Cursor->MoveToSeqNo(2), 0u);
  ASSERT_EQ(t.Cursor->SetProp(cpCurrentRecord, 0), 0u);
  auto rec = t.NewRecord();
  TDSBookmark mark{};
  EXPECT_EQ(both(rec, mark), errNoCurrentRecord);
  ASSERT_EQ(t.Cursor->MoveToSeqNo(2), 0u);
  EXPECT_NE(t.Cursor->GetCurrentRecordAndBookMark(rec.data(), nullptr), 0u);
}

TEST(Cursor, Bookmarks) {
  TKeys t({1, 2, 3}, false);
  ASSERT_EQ(t.Cursor->MoveToSeqNo(2), 0u);
  TDSBookmark second{}, third{};
  ASSERT_EQ(t.Cursor->GetCurrentBookMark(reinterpret_cast<uint8_t*>(&second)), 0u);
  // Position counts from 0 and SeqNo from 1, so 1 and 2 name the same place. RecordId is 1 because
  // the ids count the inserted records from 0.
  EXPECT_EQ(second.Position, 1);
  EXPECT_EQ(second.SeqNo, 2);
  EXPECT_EQ(second.RecordId, 1u);
  ASSERT_EQ(t.Cursor->MoveToSeqNo(3), 0u);
  ASSERT_EQ(t.Cursor->GetCurrentBookMark(reinterpret_cast<uint8_t*>(&third)), 0u);
  int32_t cmp = 0;
  ASSERT_EQ(t.Cursor->CompareBookMarks(reinterpret_cast<uint8_t*>(&second), reinterpret_cast<uint8_t*>(&third), cmp),
            0u);
  EXPECT_EQ(cmp, -1);
  ASSERT_EQ(t.Cursor->MoveToBookMark(reinterpret_cast<uint8_t*>(&second)), 0u);
  EXPECT_EQ(t.Cursor->Position(), 1);
  EXPECT_EQ(t.Cursor->MoveToBookMark(nullptr), errRecordNotFound);
  // A bookmark whose record has gone reports it and leaves the position.
  ASSERT_EQ(t.Cursor->DeleteRecord(), 0u);
  ASSERT_EQ(t.Cursor->MoveToSeqNo(1), 0u);
  EXPECT_EQ(t.Cursor->MoveToBookMark(reinterpret_cast<uint8_t*>(&second)), errRecordNotFound);
  EXPECT_EQ(t.Cursor->Position(), 0);
}

TEST(Cursor, FiltersAndRanges) {
  TKeys t({1, 2, 3, 4, 5, 6});
  uint32_t handle = 0;
  // The 2 comes back to the callback as data, so the filter keeps multiples of 2. In this record
  // layout rec[6] is the low byte of K, which is enough for keys this small.
  ASSERT_EQ(t.Cursor->AddFilterCallBack(
                2, [](uintptr_t data, const uint8_t* rec) { return rec[6] % data == 0; }, handle),
            0u);
  EXPECT_EQ(handle, 2u);
  EXPECT_EQ(t.Ints(), (std::vector<int32_t>{2, 4, 6}));
  ASSERT_EQ(t.Cursor->MoveToSeqNo(2), 0u);
  EXPECT_EQ(t.Cursor->DropFilter(1), errInvalidFilterHandle);
  EXPECT_EQ(t.Ints(), (std::vector<int32_t>{2, 4, 6}));
  ASSERT_EQ(t.Cursor->DropFilter(2), 0u);
  EXPECT_EQ(t.Ints(), (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));
  // Sequence number 2 among 2, 4, 6 was the 4. Without the filter that record is the fourth, and
  // the cursor stays on the record, not on the number.
  EXPECT_EQ(t.Get<int32_t>(t.Current(), 1), 4);

  struct Range {
    int32_t low, high;
    bool lowIncl, highIncl;
    std::vector<int32_t> visible;
  } ranges[] = {
      {2, 4, true, true, {2, 3, 4}}, {2, 4, false, true, {3, 4}}, {2, 4, true, false, {2, 3}}, {4, 2, true, true, {}}};
  for (const Range& r : ranges) {
    ASSERT_EQ(t.Cursor->SetRange(1, t.Key(r.low).data(), r.lowIncl, t.Key(r.high).data(), r.highIncl), 0u);
    EXPECT_EQ(t.Ints(), r.visible);
    // A new range leaves the cursor before the first record, so a move is needed before reading. A
    // range with its low key above its high key is empty, not an error.
    EXPECT_EQ(t.Cursor->Position(), -1);
  }
  ASSERT_EQ(t.Cursor->SetRange(1, t.Key(2).data(), true, t.Key(4).data(), true), 0u);
  ASSERT_EQ(t.Cursor->MoveToSeqNo(2), 0u);
  ASSERT_EQ(t.Cursor->DropRange(), 0u);
  EXPECT_EQ(t.Get<int32_t>(t.Current(), 1), 3);  // the same record as before
  // Both bounds are needed: a null one is refused rather than read as an open end.
  EXPECT_EQ(t.Cursor->SetRange(1, t.Key(2).data(), true, nullptr, true), errInvalidBlock);
  ASSERT_EQ(t.Cursor->UseIndexOrder(nullptr), 0u);
  EXPECT_EQ(t.Cursor->SetRange(1, t.Key(2).data(), true, t.Key(4).data(), true), errNotIndexed);
}

TEST(Cursor, LocateWithFilter) {
  TKeys t({5, 6, 7}, false);
  ASSERT_EQ(t.Cursor->MoveToSeqNo(1), 0u);
  auto values = t.NewRecord();
  t.Put(values, 1, int32_t(7));
  // The criteria are the field numbers, a 0 that ends them, and the address of a record with the
  // values sought. A successful call cuts the list back to the field numbers, so it has to be
  // built again for the next search.
  std::vector<uintptr_t> criteria = {1, 0, reinterpret_cast<uintptr_t>(values.data())};
  ASSERT_EQ(t.Cursor->LocateWithFilter(&criteria, 0), 0u);
  EXPECT_EQ(criteria, std::vector<uintptr_t>{1});
  EXPECT_EQ(t.Cursor->Position(), 2);
  t.Put(values, 1, int32_t(8));
  criteria = {1, 0, reinterpret_cast<uintptr_t>(values.data())};
  EXPECT_EQ(t.Cursor->LocateWithFilter(&criteria, 0), errRecordNotFound);
  EXPECT_EQ(t.Cursor->Position(), 2);
  // A blank value finds a blank field.
  t.Null(values, 2);
  criteria = {2, 0, reinterpret_cast<uintptr_t>(values.data())};
  ASSERT_EQ(t.Cursor->LocateWithFilter(&criteria, 0), 0u);
  // The search starts from the first record, not from the current place: the cursor stood at 2,
  // and the blank S of the first record is found at 0.
  EXPECT_EQ(t.Cursor->Position(), 0);
}

TEST(Cursor, ChangeNotificationsKeepThePosition) {
  TKeys t({1, 2, 3});
  static int calls = 0;
  // A static is initialised once, so the count is put back here for repeated runs of the test
  // within one process.
  calls = 0;
  ASSERT_EQ(t.Cursor->SetNotifyCallBack(0,
                                        [](uintptr_t) {
                                          // The callback counts first and then throws. The
                                          // insertion through the other cursor must still return
                                          // 0, so the exception may not pass out of the
                                          // notification into the call that caused it.
                                          ++calls;
                                          throw std::runtime_error("a dataset's handler failed");
                                        }),
            0u);
  auto other = std::make_shared<TDSCursor>();
  ASSERT_EQ(other->InitCursor(t.Table), 0u);
  ASSERT_EQ(t.Cursor->MoveToSeqNo(3), 0u);
  ASSERT_EQ(other->InsertRecord(t.Key(0).data()), 0u);
  EXPECT_GE(calls, 1);
  EXPECT_EQ(t.Cursor->Position(), 2);  // the number stays, now on the 2
  EXPECT_EQ(t.Get<int32_t>(t.Current(), 1), 2);
}

TEST(Cursor, AcceptingKeepsEveryOrderAndPosition) {
  TKeys t({1, 2, 3, 4});
  auto byId = std::make_shared<TDSCursor>(), changes = std::make_shared<TDSCursor>();
  ASSERT_EQ(byId->InitCursor(t.Table), 0u);
  ASSERT_EQ(changes->InitCursor(t.Table), 0u);
  ASSERT_EQ(changes->UseIndexOrder("CHANGEINDEX"), 0u);
  ASSERT_EQ(t.Cursor->MoveToKey(ksEqual, 1, 0, t.Key(2).data()), 0u);
  auto rec = t.Current();
  t.Put(rec, 1, int32_t(5));
  ASSERT_EQ(t.Cursor->ModifyRecord(rec.data()), 0u);
  ASSERT_EQ(t.Cursor->MoveToKey(ksEqual, 1, 0, t.Key(3).data()), 0u);
  ASSERT_EQ(t.Cursor->DeleteRecord(), 0u);
  t.InsertInt(0);
  ASSERT_EQ(byId->MoveToSeqNo(2), 0u);
  ASSERT_EQ(t.Table->AcceptChanges(), 0u);
  // The old version and the deleted record left storage; the orders kept
  // their records in place, under their new storage indexes.
  EXPECT_EQ(t.Table->RecordCount(), 4u);
  // Storage held 1, 2, 3, 4, the new version 5 and the inserted 0. The old 2 and the deleted 3
  // leave, so the three records behind them move down by two, and the cursors' orders have to
  // follow.
  EXPECT_EQ(t.Ints(), (std::vector<int32_t>{0, 1, 4, 5}));
  TTable view(t.Table);
  view.Cursor = byId;
  // In this unsorted order 5 stands where 2 stood, because a new version takes the place of its
  // old one, and the cursor is still on it.
  EXPECT_EQ(view.Ints(), (std::vector<int32_t>{1, 5, 4, 0}));
  EXPECT_EQ(t.Get<int32_t>(view.Current(), 1), 5);
  view.Cursor = changes;
  EXPECT_EQ(view.Count(), 0u);
  ASSERT_EQ(t.Cursor->MoveToKey(ksEqual, 1, 0, t.Key(4).data()), 0u);
  EXPECT_EQ(t.Get<int32_t>(t.Current(), 1), 4);
}

TEST(Cursor, ClonesOrderAsTheirSource) {
  TKeys t({3, 1, 2});
  uint32_t handle = 0;
  t.Cursor->AddFilterCallBack(
      0, [](uintptr_t, const uint8_t* rec) { return rec[6] != 2; }, handle);
  auto clone = std::make_shared<TDSCursor>();
  ASSERT_EQ(clone->CloneCursor(t.Cursor), 0u);
  TTable view(t.Table);
  view.Cursor = clone;
  // The list shows both copied parts: it is sorted, so 1 comes before 3, and filtered, so 2 is
  // missing.
  EXPECT_EQ(view.Ints(), (std::vector<int32_t>{1, 3}));
  DSIDXDescList index;
  ASSERT_EQ(clone->GetIndexDescs(true, index), 0u);
  ASSERT_EQ(index.size(), 1u);
  EXPECT_EQ(index[0].KeyFields[0], 1);
}

// A master table of eight records with a nested table, its cursor, and a
// detail cursor linked to it.
struct TMasterDetail {
  TTable Master{{Fld("ID", fcInt32), Fld("D", fcNestedTable, 1), Fld("X", fcInt32)}, 2};
  TDSBase* Nested = nullptr;
  std::shared_ptr<TDSCursor> Detail = std::make_shared<TDSCursor>();

  // The masters get the record ids 0 to 7 in the order inserted, so sequence number n belongs to
  // id n - 1.
  TMasterDetail() {
    for (int32_t i = 0; i < 8; ++i) Master.InsertInt(i);
    Nested = Master.Table->NestedTableOfField(2);
    EXPECT_EQ(Detail->InitCursor(Nested->shared_from_this()), 0u);
    EXPECT_EQ(Master.Cursor->LinkCursors(0, nullptr, nullptr, Detail), 0u);
  }
  void MasterTo(uint32_t seq) { ASSERT_EQ(Master.Cursor->MoveToSeqNo(seq), 0u); }
  // No link is set here: the linked cursor files the record under the master that the master
  // cursor stands on.
  void AddDetail(int32_t x) {
    std::vector<uint8_t> rec(Nested->RecordSize());
    ASSERT_EQ(Detail->InitRecord(rec.data()), 0u);
    ASSERT_EQ(Detail->PutField(rec.data(), 1, &x), 0u);
    ASSERT_EQ(Detail->InsertRecord(rec.data()), 0u);
  }
  uint32_t DetailCount() {
    uint32_t n = 0;
    EXPECT_EQ(Detail->GetRecordCount(n), 0u);
    return n;
  }
};

TEST(Cursor, DetailCursorsFollowTheirMaster) {
  TMasterDetail md;
  md.MasterTo(8);  // record id 7
  md.AddDetail(70);
  md.AddDetail(71);
  md.MasterTo(4);
  md.AddDetail(30);
  EXPECT_EQ(md.DetailCount(), 1u);
  md.MasterTo(8);
  EXPECT_EQ(md.DetailCount(), 2u);
  for (uint32_t index : md.Detail->Order()) {
    uint32_t link;
    // Field 2 of the nested table is the link. It holds the record id of the master, 7 for
    // sequence number 8, not its sequence number.
    std::memcpy(&link, md.Nested->StoredRecord(index) + md.Nested->Field(2).Offset, 4);
    EXPECT_EQ(link, 7u);
  }
  // Inserting a detail marks the master's nested field present.
  const auto master = md.Master.Current();
  int32_t nested;
  std::memcpy(&nested, master.data() + md.Master.Table->Field(2).Offset, 4);
  EXPECT_EQ(nested, -1);
  EXPECT_EQ(md.Master.Indicator(master, 2), 0u);
  // On a master without details there are none, also after one with them.
  md.MasterTo(1);
  EXPECT_EQ(md.DetailCount(), 0u);
  // Details that were not fetched are reported.
  const int32_t notFetched = -2;
  // The value goes straight into the stored record of the first master, not through its cursor.
  // With -2 in the nested field the count fails, where a master without details gave 0.
  std::memcpy(md.Master.Table->StoredRecord(md.Master.Cursor->CurrentIndex()) + md.Master.Table->Field(2).Offset,
              &notFetched, 4);
  uint32_t n;
  EXPECT_EQ(md.Detail->GetRecordCount(n), errDetailsNotFetched);
  // A cursor without a link field cannot be a detail.
  auto plain = std::make_shared<TDSCursor>();
  ASSERT_EQ(plain->InitCursor(md.Master.Table), 0u);
  EXPECT_EQ(md.Master.Cursor->LinkCursors(0, nullptr, nullptr, plain), errInvalidLinkExpr);
  // Linking by pairs of fields, here one pair, is not offered; the links in this fixture go
  // through the nested table with a count of 0.
  EXPECT_EQ(md.Master.Cursor->LinkCursors(1, nullptr, nullptr, md.Detail), errNotImplemented);
}

TEST(Cursor, ADetailLinkedToAnotherMasterShowsUnderIt) {
  TMasterDetail md;
  md.MasterTo(8);  // record id 7
  md.AddDetail(70);
  md.AddDetail(71);
  md.MasterTo(4);  // record id 3
  EXPECT_EQ(md.DetailCount(), 0u);
  md.MasterTo(8);
  // The inserted detail is changed in place, its link now naming id 3.
  ASSERT_EQ(md.Detail->MoveToSeqNo(1), 0u);
  std::vector<uint8_t> rec(md.Nested->RecordSize());
  ASSERT_EQ(md.Detail->GetCurrentRecord(rec.data()), 0u);
  const uint32_t other = 3;
  // Writing field 2 moves the detail to the master with id 3, which is sequence number 4. The
  // detail was inserted and not accepted, so the stored row itself changes and no old version
  // stays behind under the first master.
  std::memcpy(rec.data() + md.Nested->Field(2).Offset, &other, 4);
  ASSERT_EQ(md.Detail->ModifyRecord(rec.data()), 0u);
  EXPECT_EQ(md.DetailCount(), 1u);
  md.MasterTo(4);
  ASSERT_EQ(md.DetailCount(), 1u);
  ASSERT_EQ(md.Detail->MoveToSeqNo(1), 0u);
  ASSERT_EQ(md.Detail->GetCurrentRecord(rec.data()), 0u);
  int32_t x;
  std::memcpy(&x, rec.data() + md.Nested->Field(1).Offset, 4);
  EXPECT_EQ(x, 70);
}

TEST(Cursor, InterfaceLeftovers) {
  TKeys t({1});
  uint32_t count = 0, handle = 0;
  bool blank = false;
  DSFLDDesc desc{};
  EXPECT_EQ(t.Cursor->GetRecordBlock(count, nullptr), errNotImplemented);
  EXPECT_EQ(t.Cursor->AddFilter("x", 1, handle), 0u);
  EXPECT_EQ(handle, 1u);
  EXPECT_EQ(t.Cursor->VerifyField(1, nullptr), 0u);
  EXPECT_EQ(t.Cursor->AddAggregate(0, 0, nullptr, handle), 0u);
  EXPECT_EQ(t.Cursor->GetAggregateValue(0, nullptr, blank), 0u);
  EXPECT_EQ(t.Cursor->GetAggregateDesc(0, desc), 0u);
  std::shared_ptr<IDSBase> ds;
  ASSERT_EQ(t.Cursor->GetProp(cpTable, &ds), 0u);
  EXPECT_EQ(ds, t.Table);
  // Without a current record the original record is an exception.
  ASSERT_EQ(t.Cursor->MoveToBOF(), 0u);
  std::vector<uint8_t> old(t.Table->RecordSize());
  // This property throws where the other reads return a result code, so a caller must have a
  // current record before asking for it.
  EXPECT_THROW(t.Cursor->GetProp(cpOriginalRecord, old.data()), ETNDBError);
  // A detached cursor refuses record work.
  ASSERT_EQ(t.Cursor->InitCursor(nullptr), 0u);
  EXPECT_EQ(t.Cursor->MoveToKey(0, 1, 0, nullptr), errInvalidBlock);
  EXPECT_EQ(t.Cursor->InitRecord(nullptr), errInvalidBlock);
}

}  // namespace
