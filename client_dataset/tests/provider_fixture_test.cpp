// The test provider against the engine alone: its packets join behind the
// first one's metadata, and its error packet is one the engine reconciles.
#include <gtest/gtest.h>

#include "client_dataset/tests/test_provider.h"
#include "packet_engine/tests/table_test_support.h"
#include "platform/text.h"

using table_test::TTable;

namespace {

// Uses TTestProvider with engine tables and no client dataset: fetched packets are appended to a
// table, and a table's delta goes to AS_ApplyUpdates, whose error packet is passed on to
// Reconcile. The provider keeps its place between fetches, so the order of calls matters: the
// first asks for metadata, the next continue with options 0, and grReset starts over. A count of
// -1 asks for all rows.
Variant Fetch(TTestProvider& provider, int32_t count, int32_t options, int32_t& recsOut) {
  Variant params, ownerData;
  return provider.AS_GetRecords("prv1", count, recsOut, options, "", params, ownerData);
}

}  // namespace

TEST(TestProvider, PacketsOfCountRowsJoinBehindTheFirst) {
  TTestProvider provider(2500);
  auto table = TDSBase::Create();
  std::vector<int32_t> counts;
  int32_t recsOut = 0;
  ASSERT_EQ(table->AppendData(Fetch(provider, 1000, grMetaData, recsOut), false), 0u);
  counts.push_back(recsOut);
  for (int i = 0; i < 2; ++i) {
    Variant packet = Fetch(provider, 1000, 0, recsOut);
    counts.push_back(recsOut);
    // Only the first packet describes the columns.
    EXPECT_NE(TDSBase::Create()->AppendData(packet, true), 0u);
    // The condition is true for the third packet only, which brings 500 rows of the 1000 asked
    // for.
    ASSERT_EQ(table->AppendData(packet, recsOut < 1000), 0u);
  }
  EXPECT_EQ(counts, (std::vector<int32_t>{1000, 1000, 500}));
  TTable t(table);
  EXPECT_EQ(t.Count(), 2500u);
  ASSERT_EQ(t.Cursor->MoveToSeqNo(2500), 0u);
  EXPECT_EQ(t.GetText(t.Current(), 2), RU("Запись 2500"));
  // The amount is 1.5 times the ID: 2500 gives 3750.
  EXPECT_EQ(t.Get<double>(t.Current(), 3), 3750.0);

  // Asked for the start again, all at once.
  Variant all = Fetch(provider, -1, grMetaData | grReset, recsOut);
  EXPECT_EQ(recsOut, 2500);
  EXPECT_EQ(TTable(table_test::Load(PacketToBytes(all))).Count(), 2500u);
  ASSERT_EQ(provider.Journal.size(), 4u);
  EXPECT_EQ(provider.Journal[0].Options, grMetaData);
  EXPECT_EQ(provider.Journal[1].Count, 1000);
}

TEST(TestProvider, RefusedRowComesBackThroughTheEnginesReconcile) {
  TTestProvider provider(5);
  int32_t recsOut = 0;
  TTable client(table_test::Load(PacketToBytes(Fetch(provider, -1, grMetaData, recsOut))));
  // Rows 2 and 3 get new names; row 3 is refused.
  for (uint32_t seq : {2u, 3u}) {
    ASSERT_EQ(client.Cursor->MoveToSeqNo(seq), 0u);
    auto rec = client.Current();
    client.PutText(rec, 2, RU("Новое имя"));
    ASSERT_EQ(client.Cursor->ModifyRecord(rec.data()), 0u);
  }
  std::shared_ptr<IDSBase> delta;
  // The delta holds the changes to rows 2 and 3, not the whole table.
  ASSERT_EQ(client.Table->GetDelta(delta), 0u);
  Variant deltaPacket;
  ASSERT_EQ(delta->StreamDS(deltaPacket), 0u);
  provider.Refuse[3] = RU("Запись занята");
  int32_t errorCount = 0;
  Variant ownerData;
  Variant errors = provider.AS_ApplyUpdates("prv1", deltaPacket, -1, errorCount, ownerData);
  EXPECT_EQ(errorCount, 1);
  EXPECT_EQ(provider.Name(2), RU("Новое имя"));
  EXPECT_EQ(provider.Name(3), RU("Запись 3"));

  struct TSeen {
    std::string Message;
    int32_t Code = 0;
    bool Conflict = false;
  } seen;
  // The callback captures nothing, so it can be passed as a plain function; the place for its
  // results travels as the integer in data.
  auto callback = [](uintptr_t data, int32_t, int32_t, int32_t, int32_t code, const char* message, const char*,
                     uint8_t*, uint8_t*, uint8_t* conflict) -> int32_t {
    auto* s = reinterpret_cast<TSeen*>(data);
    s->Message = message;
    s->Code = code;
    // A non-null pointer shows that the error packet brought the provider's row along.
    s->Conflict = conflict != nullptr;
    return 1;  // skip: the change stays
  };
  // Reconcile gets the same delta packet that was sent, together with the errors that answer it.
  ASSERT_EQ(client.Table->Reconcile(deltaPacket, errors, reinterpret_cast<uintptr_t>(&seen), callback), 0u);
  EXPECT_EQ(seen.Message, RU("Запись занята"));
  EXPECT_EQ(seen.Code, 12);
  EXPECT_TRUE(seen.Conflict);
  int32_t changed = 0;
  ASSERT_EQ(client.Table->GetProp(tpChangeCount, &changed), 0u);
  // Row 2's change was accepted and has left the log; row 3's was skipped and stays.
  EXPECT_EQ(changed, 1);
}

TEST(TestProvider, TooManyRefusalsApplyNothing) {
  TTestProvider provider(3);
  int32_t recsOut = 0;
  TTable client(table_test::Load(PacketToBytes(Fetch(provider, -1, grMetaData, recsOut))));
  ASSERT_EQ(client.Cursor->MoveToSeqNo(1), 0u);
  ASSERT_EQ(client.Cursor->DeleteRecord(), 0u);
  // With the first row deleted, the second has moved up to sequence number 1, so this deletes row
  // 2.
  ASSERT_EQ(client.Cursor->MoveToSeqNo(1), 0u);
  ASSERT_EQ(client.Cursor->DeleteRecord(), 0u);
  std::shared_ptr<IDSBase> delta;
  ASSERT_EQ(client.Table->GetDelta(delta), 0u);
  Variant deltaPacket;
  ASSERT_EQ(delta->StreamDS(deltaPacket), 0u);
  provider.Refuse[1] = "locked";
  int32_t errorCount = 0;
  Variant ownerData;
  Variant errors = provider.AS_ApplyUpdates("prv1", deltaPacket, 0, errorCount, ownerData);
  // Only row 1 is refused, but MaxErrors 0 allows no error, so both deletions count as failed and
  // all three rows remain.
  EXPECT_EQ(errorCount, 2);
  EXPECT_EQ(provider.RowCount(), 3);
  EXPECT_FALSE(VarIsNull(errors));
}
