// Tables in and out of binary packets: loading (structure, rows, nested
// rows, the change log, key indexes), appending, writing, cloning and row
// requests. Packets are laid out by hand from the format's tables.
#include <gtest/gtest.h>

#include <algorithm>

#include "packet_engine/data_stream_format.h"
#include "packet_engine/data_stream_reader.h"
#include "packet_engine/data_stream_writer.h"
#include "packet_engine/packet_dump.h"
#include "packet_engine/tests/packet_test_support.h"
#include "packet_engine/tests/table_test_support.h"

using namespace packet_test;
using namespace table_test;

namespace {

constexpr uint32_t kInt32 = 0x00010004;    // kind 1, size 4
constexpr uint32_t kString1 = 0x00490001;  // kind 9, varying, size 1
constexpr uint32_t kWidth = 0x80010004;    // WIDTH as the table store writes it
constexpr uint32_t kNested = 0x050E0001;   // kind 14, composite nested, one column
constexpr uint32_t kUInt32 = 0x00020004;   // kind 2, size 4

// ID int32, NAME string(10), LCID 1024, and the rows given.
PacketBuilder Simple(uint16_t fields = 2) {
  PacketBuilder p(false);
  p.Header(1, fields).Column("ID", kInt32).Column("NAME", kString1).Attr(0, kWidth, "WIDTH", I32(10));
  return p;
}

PacketBuilder& Row(PacketBuilder& p, uint8_t state, int32_t id, std::string_view name) {
  return p.Row(state).Present(I32(id)).Present(Z(name));
}

std::string Dump(std::string_view bytes) {
  std::string text;
  EXPECT_TRUE(DumpPacket(bytes, text)) << text;
  return text;
}

TEST(TablePackets, LoadedAndStreamedAgainTheSame) {
  PacketBuilder p = Simple();
  p.Attr(1, 0x10004, "LCID", I32(1024));
  Row(p, 0, 1, "one");
  Row(p, 0, 2, "");
  p.Row(0).Present(I32(3)).Null();
  auto table = Load(p.Bytes);
  ASSERT_EQ(table->Fields().size(), 2u);
  EXPECT_EQ(table->Field(2).Units1, 10);
  EXPECT_EQ(table->Field(1).Units1, 4);
  EXPECT_EQ(table->RecordCount(), 3u);
  EXPECT_EQ(Stream(table), p.Bytes);
  // Without the structure: the header and the rows.
  ASSERT_EQ(table->SetProp(tpExcludeMetadata, 1), 0u);
  PacketBuilder rows(false);
  rows.Header(1, 2);
  Row(rows, 0, 1, "one");
  Row(rows, 0, 2, "");
  rows.Row(0).Present(I32(3)).Null();
  EXPECT_EQ(Stream(table), rows.Bytes);
}

TEST(TablePackets, TheChangeLogIsReplayed) {
  // Row 0 is the old version of row 1 (modified); row 2 was inserted.
  PacketBuilder p = Simple();
  Row(p, rsOldVersion, 1, "old");
  Row(p, rsModified, 1, "new");
  Row(p, rsInserted, 2, "added");
  std::string log = U32(2) + U32(2) + U8(4) + U32(0) + U32(0) + U32(1) + U8(8) + U32(0);
  p.Attr(1, 4915201, "CHANGE_LOG", log);
  auto table = Load(p.Bytes);
  ASSERT_EQ(table->OwnEntries().size(), 2u);
  EXPECT_EQ(table->OwnEntries()[0]->Kind, 4);
  EXPECT_EQ(table->OwnEntries()[1]->A, 0u);
  EXPECT_EQ(table->OwnEntries()[1]->B, 1u);
  EXPECT_EQ(GetPackedInt(table->StoredRecord(0)), GetPackedInt(table->StoredRecord(1)));
  EXPECT_NE(GetPackedInt(table->StoredRecord(2)), GetPackedInt(table->StoredRecord(0)));
  uint32_t changes = 0;
  ASSERT_EQ(table->GetProp(tpChangeCount, &changes), 0u);
  EXPECT_EQ(changes, 2u);
  TTable t(table);
  EXPECT_EQ(t.Count(), 2u);
  // Saved again, the log comes out as it went in: the table reloads as it was.
  const std::string saved = Stream(table);
  EXPECT_EQ(Stream(Load(saved)), saved);
  EXPECT_NE(saved.find(log), std::string::npos);

  // An entry that names no row of the packet is refused.
  PacketBuilder bad = Simple();
  Row(bad, 0, 1, "x");
  bad.Attr(1, 4915201, "CHANGE_LOG", U32(0) + U32(5) + U8(8) + U32(0));
  auto refused = Load(bad.Bytes, errPacketMismatch);
  EXPECT_EQ(refused->RecordCount(), 0u);
}

TEST(TablePackets, ASecondPacketKeepsTheFirstColumns) {
  PacketBuilder first = Simple();
  Row(first, 0, 1, "a");
  auto table = TDSBase::Create();
  ASSERT_EQ(table->AppendData(BytesToPacket(first.Bytes), false), 0u);
  uint32_t partial = 0;
  ASSERT_EQ(table->GetProp(tpPartial, &partial), 0u);
  EXPECT_EQ(partial, 0xFFFFFFFFu);
  PacketBuilder second(false);
  second.Header(1, 2).Column("OTHER", kInt32).Column("COLUMNS", kString1).Attr(0, kWidth, "WIDTH", I32(99));
  Row(second, 0, 2, "b");
  ASSERT_EQ(table->AppendData(BytesToPacket(second.Bytes), true), 0u);
  ASSERT_EQ(table->GetProp(tpPartial, &partial), 0u);
  EXPECT_EQ(partial, 0u);
  EXPECT_EQ(DescName(table->Field(1).Name), "ID");
  EXPECT_EQ(table->Field(2).Units1, 10);
  TTable t(table);
  EXPECT_EQ(t.Ints(), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(GetPackedInt(table->StoredRecord(1)), 1);
}

// Cursors open while a packet is appended take its rows in: in their order
// where they sort after the rows before them and where they do not, and in
// the change view only the changed ones.
TEST(TablePackets, OpenCursorsTakeAnAppendedPacketsRows) {
  PacketBuilder first = Simple();
  for (int32_t id : {5, 1, 9}) Row(first, 0, id, "a");
  auto table = TDSBase::Create();
  ASSERT_EQ(table->AppendData(BytesToPacket(first.Bytes), false), 0u);
  TTable plain(table), sorted(table), changes(table);
  const uint32_t byId[] = {1};
  ASSERT_EQ(sorted.Cursor->SortOnFields(1, byId, nullptr, nullptr), 0u);
  ASSERT_EQ(changes.Cursor->UseIndexOrder("changeindex"), 0u);
  EXPECT_EQ(sorted.Ints(), (std::vector<int32_t>{1, 5, 9}));
  PacketBuilder second = Simple();
  for (int32_t id : {10, 11, 3, 12, 2, 2}) Row(second, id == 3 ? rsInserted : 0, id, "b");
  ASSERT_EQ(table->AppendData(BytesToPacket(second.Bytes), true), 0u);
  EXPECT_EQ(plain.Ints(), (std::vector<int32_t>{5, 1, 9, 10, 11, 3, 12, 2, 2}));
  EXPECT_EQ(sorted.Ints(), (std::vector<int32_t>{1, 2, 2, 3, 5, 9, 10, 11, 12}));
  EXPECT_EQ(changes.Ints(), (std::vector<int32_t>{3}));
}

// A small packet cannot make the load reserve more than a bounded multiple
// of its size: a huge width and a few blank rows are refused with 11016,
// and the table keeps what it had.
TEST(TablePackets, LoadingIsBoundedByThePacketsSize) {
  PacketBuilder wide(true);  // the compact form: version 1 + 10
  wide.Header(1 + 10, 1).Column("S", kString1).Attr(0, kWidth, "WIDTH", I32(60000000));
  for (int r = 0; r < 40; ++r) wide.Row(0).Null();
  EXPECT_LT(wide.Bytes.size(), 300u);
  auto refused = Load(wide.Bytes, errNoMemory);
  EXPECT_EQ(refused->RecordCount(), 0u);

  // Nothing is half-loaded into a table that has rows, under a tight bound.
  PacketBuilder first = Simple();
  Row(first, 0, 1, "a");
  auto table = Load(first.Bytes);
  PacketBuilder more = Simple();
  for (int r = 0; r < 1000; ++r) Row(more, 0, r, "b");
  const TPacketLoadBound normal = PacketLoadBound();
  SetPacketLoadBound({1, 1000});
  EXPECT_EQ(table->AppendData(BytesToPacket(more.Bytes), true), errNoMemory);
  SetPacketLoadBound(normal);
  EXPECT_EQ(table->RecordCount(), 1u);
  EXPECT_EQ(table->AppendData(BytesToPacket(more.Bytes), true), 0u);
  EXPECT_EQ(table->RecordCount(), 1001u);

  // An ordinary packet of 100,000 rows loads under the default bound.
  PacketBuilder big(true);
  big.Header(1 + 10, 2).Column("ID", kInt32).Column("NAME", kString1).Attr(0, kWidth, "WIDTH", I32(255));
  for (int r = 0; r < 100000; ++r) Row(big, 0, r, r % 3 ? "customer" : "");
  EXPECT_EQ(Load(big.Bytes)->RecordCount(), 100000u);
}

// A packet that fails part way leaves the table as it was: the rows and
// blobs of an earlier packet stay readable, and a later load still works.
TEST(TablePackets, AFailedLoadLeavesTheEarlierRowsAndBlobs) {
  TTable source({Fld("ID", fcInt32), Fld("B", fcBlob)});
  for (int32_t id = 1; id <= 300; ++id) {
    auto rec = source.NewRecord();
    source.Put(rec, 1, id);
    source.PutBlob(rec, 2, std::string(static_cast<size_t>(id), static_cast<char>('a' + id % 26)));
    ASSERT_EQ(source.Insert(rec), 0u);
  }
  ASSERT_EQ(source.Table->SetProp(tpLogChanges, 0), 0u);
  const std::string packet = PacketToBytes(source.Stream());
  auto table = Load(packet);
  const std::string before = Stream(table);
  // Cut inside the last row's blob, then a value that is not a row state.
  for (const std::string& bad : {packet.substr(0, packet.size() - 10), packet + std::string("\x02\x01\0\0\0", 5)}) {
    // A packet cut short raises the stream's read error; a bad item gives 16389.
    bool refused = true;
    try {
      refused = table->AppendData(BytesToPacket(bad), true) != 0;
    } catch (const Exception&) {
    }
    EXPECT_TRUE(refused);
    EXPECT_EQ(table->RecordCount(), 300u);
    EXPECT_EQ(Stream(table), before);
  }
  TTable t(table);
  const auto row = t.Current();
  EXPECT_EQ(t.GetBlob(row, 2), "b");
  EXPECT_EQ(table->AppendData(BytesToPacket(packet), true), 0u);
  EXPECT_EQ(table->RecordCount(), 600u);
}

TEST(TablePackets, NestedRowsFollowTheirMaster) {
  PacketBuilder p(false);
  p.Header(1, 2).Column("ID", kInt32).Column("D", kNested).Column("X", kInt32).CloseNested();
  p.Row(0).Present(I32(1)).Present(I32(2));
  p.Row(0).Present(I32(10));
  p.Row(0).Present(I32(11));
  p.EndOfNested();
  p.Row(0).Present(I32(2)).Present(I32(-1));
  p.EndOfNested();
  p.Row(0).Present(I32(3)).Present(I32(-1));
  p.Row(0).Present(I32(30));
  p.EndOfNested();
  p.Row(0).Present(I32(4)).Present(I32(-5));  // details not in the packet
  auto table = Load(p.Bytes);
  ASSERT_EQ(table->RecordCount(), 4u);
  TDSBase* nested = table->NestedTableOfField(2);
  ASSERT_NE(nested, nullptr);
  ASSERT_EQ(nested->RecordCount(), 3u);
  const DSFLDDesc& link = nested->Field(2);
  const uint32_t expected[] = {0, 0, 2};
  for (uint32_t i = 0; i < 3; ++i) {
    uint32_t value;
    std::memcpy(&value, nested->StoredRecord(i) + link.Offset, 4);
    EXPECT_EQ(value, expected[i]) << i;
  }
  // Written again, counts say how many rows follow.
  PacketBuilder out(false);
  out.Header(1, 2).Column("ID", kInt32).Column("D", kNested).Column("X", kInt32);
  out.Attr(1, 0x10004, "LCID", I32(1024)).CloseNested().Attr(1, 0x10004, "LCID", I32(1024));
  out.Row(0).Present(I32(1)).Present(I32(2)).Row(0).Present(I32(10)).Row(0).Present(I32(11)).EndOfNested();
  out.Row(0).Present(I32(2)).Present(I32(-1)).EndOfNested();
  out.Row(0).Present(I32(3)).Present(I32(1)).Row(0).Present(I32(30)).EndOfNested();
  out.Row(0).Present(I32(4)).Present(I32(-5));
  EXPECT_EQ(Dump(Stream(table)), Dump(out.Bytes));
  EXPECT_EQ(Stream(table), out.Bytes);
}

// A master's columns after its nested one take the values that follow its
// details, with details, with none and with none in the packet.
TEST(TablePackets, MasterValuesAfterTheDetailsFillTheMaster) {
  PacketBuilder p(false);
  p.Header(1, 3).Column("ID", kInt32).Column("D", kNested).Column("X", kInt32).CloseNested().Column("Y", kInt32);
  p.Row(0).Present(I32(1)).Present(I32(2)).Row(0).Present(I32(10)).Row(0).Present(I32(11)).EndOfNested();
  p.Present(I32(100));
  p.Row(0).Present(I32(2)).Present(I32(-1)).EndOfNested().Present(I32(200));
  p.Row(0).Present(I32(3)).Present(I32(-5)).Present(I32(300));
  auto table = Load(p.Bytes);
  ASSERT_EQ(table->RecordCount(), 3u);
  const DSFLDDesc& y = table->Field(3);
  ASSERT_EQ(DescName(y.Name), "Y");
  const int32_t ys[] = {100, 200, 300};
  for (uint32_t r = 0; r < 3; ++r) {
    int32_t value;
    std::memcpy(&value, table->StoredRecord(r) + y.Offset, 4);
    EXPECT_EQ(value, ys[r]) << r;
  }
  TDSBase* nested = table->NestedTableOfField(2);
  ASSERT_NE(nested, nullptr);
  ASSERT_EQ(nested->RecordCount(), 2u);
  const int32_t xs[] = {10, 11};
  for (uint32_t r = 0; r < 2; ++r) {
    int32_t value;
    std::memcpy(&value, nested->StoredRecord(r) + nested->Field(1).Offset, 4);
    EXPECT_EQ(value, xs[r]) << r;
  }
}

TEST(TablePackets, PrimaryAndUniqueKeysMakeIndexes) {
  PacketBuilder p(false);
  p.Header(1, 3).Column("ID", kInt32).Column("A", kInt32).Column("B", kInt32);
  const uint32_t array = MakeTypeWord(pkUInt, 4, twArray);
  p.Attr(1, array, "PRIMARY_KEY", U32(1) + U32(1));
  p.Attr(1, array, "UNIQUE_KEY", U32(2) + U32(2) + U32(3));
  auto table = Load(p.Bytes);
  ASSERT_EQ(table->Indexes().size(), 4u);
  EXPECT_EQ(DescName(table->Indexes()[2].Name), "PRIMARY_KEY");
  EXPECT_EQ(DescName(table->Indexes()[3].Name), "A;B");
  EXPECT_EQ(table->Indexes()[3].KeyCount, 2);
  EXPECT_EQ(table->Indexes()[3].Unique, -1);
  EXPECT_EQ(table->Indexes()[3].KeyFields[1], 3);
}

TEST(TablePackets, ValuesAreCopiedAtMostAtTheirFieldsLength) {
  PacketBuilder p(false);
  p.Header(1, 3).Column("I", kInt32).Column("S", kString1).Attr(0, kWidth, "WIDTH", I32(3)).Column("J", kInt32);
  p.Row(0).Present(std::string(12, '\x7F')).Present("abcdefgh").Present(U8(5));
  auto table = Load(p.Bytes);
  TTable t(table);
  auto rec = t.Current();
  EXPECT_EQ(t.Get<int32_t>(rec, 1), 0x7F7F7F7F);
  EXPECT_EQ(t.GetText(rec, 2), "abc");
  EXPECT_EQ(t.Get<int32_t>(rec, 3), 5);  // a short value is zero-filled
}

// Loaded records are laid out in memory a freed table gave back: what its
// longer values left there shows nowhere in the next table's short ones.
TEST(TablePackets, ShortValuesAreZeroFilledInReusedMemory) {
  auto packet = [](std::string_view i, std::string_view s) {
    PacketBuilder p(false);
    p.Header(1, 2).Column("I", kInt32).Column("S", kString1).Attr(0, kWidth, "WIDTH", I32(8));
    for (int r = 0; r < 300; ++r) p.Row(0).Present(i).Present(s);
    return p.Bytes;
  };
  const std::string longer = packet(std::string(4, '\x7F'), std::string(8, 'x'));
  Load(longer).reset();
  auto table = Load(packet(U8(5), "ab"));
  ASSERT_EQ(table->RecordCount(), 300u);
  const DSFLDDesc& i = table->Field(1);
  const DSFLDDesc& s = table->Field(2);
  for (uint32_t r = 0; r < 300; ++r) {
    const uint8_t* rec = table->StoredRecord(r);
    int32_t value;
    std::memcpy(&value, rec + i.Offset, 4);
    ASSERT_EQ(value, 5) << r;
    ASSERT_EQ(std::string(reinterpret_cast<const char*>(rec + s.Offset), static_cast<size_t>(s.Length)),
              std::string("ab") + std::string(static_cast<size_t>(s.Length) - 2, '\0'))
        << r;
  }
}

namespace {

// Rows of every kind of value, in both forms: blank, unchanged and present
// values, a string past its width and one with a NUL inside, an empty and a
// flagged blob, and one long enough for the compact form's long length.
// With sep, a table attribute follows every value.
std::string EveryValuePacket(bool compact, bool sep, std::vector<size_t>* rowStarts = nullptr) {
  const std::vector<DSFLDDesc> fields = {Fld("I", fcInt32),        Fld("S", fcString, 6), Fld("W", fcWideString, 8),
                                         Fld("B", fcBlob),         Fld("D", fcFloat),     Fld("P", fcBCD, 18, 0, 0, 4),
                                         Fld("L", fcInt64)};
  TDSWriter writer;
  EXPECT_EQ(writer.Init(compact ? 11 : 1, static_cast<uint16_t>(fields.size())), 0u);
  for (size_t i = 0; i < fields.size(); ++i) {
    TAttrInfos attrs;
    EXPECT_EQ(writer.AddColumnDesc(TDSBase::ColumnDescOfField(fields[i], static_cast<int32_t>(i + 1), attrs)), 0u);
    WriteAttrInfos(writer, attrs, static_cast<int32_t>(i + 1));
  }
  const std::string blob(300, 'b'), bcd(34, '\x01');
  const std::u16string wide = u"wide text, cut";
  for (int r = 0; r < 12; ++r) {
    if (rowStarts) rowStarts->push_back(writer.Bytes().size());
    auto put = [&](uint32_t status, uint32_t len, const void* data) {
      EXPECT_EQ(writer.PutField(status, len, data), 0u);
      if (sep) writer.AddAttribute(dsstream::kAreaTable, "SEP", 0x10004, 4, &r);
    };
    const uint8_t state = r == 5 ? rsInserted : 0;
    const int32_t id = r * 7;
    const std::string text = r % 3 == 0 ? "too long for it" : r % 3 == 1 ? std::string("a\0b", 3) : "ab";
    const double d = r * 1.5;
    const int64_t l = int64_t(r) << 40;
    put(0, 1, &state);
    if (r % 4 == 1) put(dsstream::kStatusBlank, 0, nullptr); else if (r % 4 == 2) put(dsstream::kStatusUnchanged, 0, nullptr); else put(0, 4, &id);
    put(0, static_cast<uint32_t>(text.size() + 1), text.c_str());
    put(0, static_cast<uint32_t>((r % 2 ? wide.size() : 2) * 2), wide.data());
    if (r % 3 == 0) put(0, 0, nullptr);                             // an empty blob
    else if (r % 3 == 1) put(0, dsstream::kLengthFlag | 5, blob.data());      // not fetched
    else put(0, static_cast<uint32_t>(r < 6 ? 7 : blob.size()), blob.data());
    put(r == 3 ? dsstream::kStatusBlank : 0, 8, &d);
    put(0, static_cast<uint32_t>(r % 2 ? bcd.size() : 3), bcd.data());
    put(0, 8, &l);
  }
  if (rowStarts) rowStarts->push_back(writer.Bytes().size());
  return std::string(writer.Bytes());
}

// A record's bytes, and its blobs' bytes through the cursor.
std::string RecordImage(TDSBase& table, uint32_t index) {
  const uint8_t* rec = table.StoredRecord(index);
  std::string image(reinterpret_cast<const char*>(rec), table.RecordSize());
  for (uint32_t f = 1; f <= table.Fields().size(); ++f) {
    if (table.Field(f).FieldType != fcBlob) continue;
    uint32_t len = 0;
    if (table.GetBlobLen(rec, f, len) != 0) continue;
    std::string bytes(len, '\0');
    EXPECT_EQ(table.GetBlob(rec, f, 0, bytes.data(), len), 0u);
    image += "|" + bytes;
  }
  return image;
}

// The outcome of loading bytes into a new table: its code, or the message
// of the exception it raised.
std::string LoadOutcome(const std::string& bytes, std::shared_ptr<TDSBase>& table) {
  table = TDSBase::Create();
  try {
    return std::to_string(table->AppendData(BytesToPacket(bytes), true));
  } catch (const EInvalidOperation& e) {
    return e.Message();
  }
}

}  // namespace

// Values that come one after another are stored as those that come alone
// (here, each after an attribute): the same records, byte for byte. And a
// packet cut anywhere in its rows fails as reading it fails, or, cut at a
// row's end, keeps the rows before the cut and nothing else.
TEST(TablePackets, ValuesInARunAreStoredAsSingleOnes) {
  for (const bool compact : {false, true}) {
    std::vector<size_t> rowStarts;
    const std::string packet = EveryValuePacket(compact, false, &rowStarts);
    std::shared_ptr<TDSBase> run, single;
    ASSERT_EQ(LoadOutcome(packet, run), "0");
    ASSERT_EQ(LoadOutcome(EveryValuePacket(compact, true), single), "0");
    ASSERT_EQ(run->StorageSize(), 12u);
    ASSERT_EQ(single->StorageSize(), 12u);
    for (uint32_t r = 0; r < 12; ++r) EXPECT_EQ(RecordImage(*run, r), RecordImage(*single, r)) << compact << r;

    for (size_t n = rowStarts.front(); n < packet.size(); ++n) {
      const std::string cut = packet.substr(0, n);
      TDSWriter writer;
      TDSReader reader;
      std::string read;
      try {
        read = std::to_string(reader.ReadPacket(&writer, BytesToPacket(cut)));
      } catch (const EInvalidOperation& e) {
        read = e.Message();
      }
      std::shared_ptr<TDSBase> table;
      const std::string outcome = LoadOutcome(cut, table);
      const auto row = std::find(rowStarts.begin(), rowStarts.end(), n);
      if (read != "0") {
        EXPECT_EQ(outcome, read) << compact << " cut at " << n;
        EXPECT_EQ(table->StorageSize(), 0u);
      } else if (row == rowStarts.end()) {
        EXPECT_EQ(outcome, "16389") << compact << " cut at " << n;
        EXPECT_EQ(table->StorageSize(), 0u);
      } else {
        ASSERT_EQ(outcome, "0") << compact << " cut at " << n;
        const auto rows = static_cast<uint32_t>(row - rowStarts.begin());
        ASSERT_EQ(table->StorageSize(), rows);
        for (uint32_t r = 0; r < rows; ++r) EXPECT_EQ(RecordImage(*table, r), RecordImage(*run, r)) << n << " " << r;
      }
    }
  }
}

TEST(TablePackets, UnsignedValuesKeepTheirValue) {
  TTable t({Fld("U", fcUInt32), Fld("W", fcUInt16), Fld("L", fcUInt64)});
  auto rec = t.NewRecord();
  t.Put(rec, 1, uint32_t(3000000000u));
  t.Put(rec, 2, uint16_t(60000));
  t.Put(rec, 3, uint64_t(18000000000000000000ull));
  ASSERT_EQ(t.Insert(rec), 0u);
  const std::string packet = PacketToBytes(t.Stream());
  auto loaded = Load(packet);
  EXPECT_EQ(loaded->Field(1).FieldType, fcUInt32);
  EXPECT_EQ(loaded->Field(2).FieldType, fcUInt16);
  EXPECT_EQ(loaded->Field(3).FieldType, fcUInt64);
  TTable back(loaded);
  auto row = back.Current();
  EXPECT_EQ(back.Get<uint32_t>(row, 1), 3000000000u);
  EXPECT_EQ(back.Get<uint64_t>(row, 3), 18000000000000000000ull);
  EXPECT_NE(Dump(packet).find("3000000000"), std::string::npos);
}

TEST(TablePackets, BadPacketsAreRefused) {
  PacketBuilder noColumns(false);
  noColumns.Header(1, 0).Row(0);
  struct Case {
    const char* what;
    std::string bytes;
    DSResult result;
  } cases[] = {
      {"newer version", PacketBuilder(false).Header(5, 0).Bytes, errPacketMismatch},
      {"rows without columns", noColumns.Bytes, errNoMetaData},
      {"a nested end at the top", Simple().EndOfNested().Bytes, errPacketMismatch},
      {"a string without WIDTH", PacketBuilder(false).Header(1, 1).Column("S", kString1).Bytes, errOptParamMissing},
      {"a row cut short", Simple().Row(0).Present(I32(1)).Bytes, errPacketMismatch},
      {"a blank row state", Simple().Null().Bytes, errPacketMismatch},
  };
  for (const Case& c : cases) {
    auto table = TDSBase::Create();
    EXPECT_EQ(table->AppendData(BytesToPacket(c.bytes), true), c.result) << c.what;
    EXPECT_EQ(table->RecordCount(), 0u) << c.what;
  }
  // The sink only works while a packet is appended.
  auto table = TDSBase::Create();
  EXPECT_EQ(table->Sink().Init(1, 0), errNotApplicable);
  EXPECT_EQ(table->Sink().Reset(), errNotApplicable);
}

TEST(TablePackets, Clones) {
  TTable t({Fld("ID", fcInt32, 4, 0, fldAttrRequired), Fld("D", fcNestedTable, 1), Fld("X", fcInt32)}, 2);
  ASSERT_EQ(t.Table->AddOptParameter(1, "ORIGIN", 0x00490002, 2, "a"), 0u);
  t.InsertInt(1);
  std::shared_ptr<IDSBase> ds;
  ASSERT_EQ(t.Table->Clone(0, true, true, ds), 0u);
  TDSBase* clone = TDSBase::Of(ds);
  EXPECT_EQ(clone->RecordCount(), 0u);
  ASSERT_EQ(clone->Fields().size(), 2u);
  ASSERT_NE(clone->NestedTableOfField(2), nullptr);
  EXPECT_EQ(clone->NestedTableOfField(2)->Fields().size(), 2u);
  EXPECT_EQ(clone->Attributes().size(), 1u);
  ASSERT_EQ(t.Table->Clone(0, false, false, ds), 0u);
  EXPECT_EQ(TDSBase::Of(ds)->NestedTableOfField(2)->Fields().size(), 1u);  // the link field alone
  EXPECT_TRUE(TDSBase::Of(ds)->Attributes().empty());
  // An error table of a change table: six error fields first, flags cleared.
  ASSERT_EQ(t.Table->SetProp(tpIsDelta, 1), 0u);
  ASSERT_EQ(t.Table->Clone(2, true, true, ds), 0u);
  clone = TDSBase::Of(ds);
  ASSERT_EQ(clone->Fields().size(), 8u);
  EXPECT_EQ(DescName(clone->Field(3).Name), "ERROR_MESSAGE");
  EXPECT_EQ(clone->Field(3).Units1, 257);
  EXPECT_EQ(clone->Field(7).Attributes & fldAttrRequired, 0);
  EXPECT_EQ(clone->Attributes()[0].Owner, 7);
  EXPECT_FALSE(clone->IsDelta());
}

TEST(TablePackets, RowRequests) {
  TTable t({Fld("ID", fcInt32), Fld("NAME", fcString, 10, 0, fldAttrRequired), Fld("B", fcBlob)});
  auto rec = t.NewRecord();
  t.Put(rec, 1, int32_t(7));
  t.PutText(rec, 2, "seven");
  t.PutBlob(rec, 3, "bytes");
  ASSERT_EQ(t.Insert(rec), 0u);
  const uint32_t key[] = {1};
  ASSERT_EQ(t.Cursor->SortOnFields(1, key, nullptr, nullptr), 0u);
  struct Case {
    bool keysOnly, fetchBlobs;
    bool hasName, hasBlob;
  } cases[] = {{false, false, true, true}, {true, false, false, false}, {false, true, true, false}};
  for (const Case& c : cases) {
    Variant packet;
    ASSERT_EQ(t.Cursor->GetRowRequestPacket(c.keysOnly, c.fetchBlobs, false, false, packet), 0u);
    TTable r(Load(PacketToBytes(packet)));
    ASSERT_EQ(r.Count(), 1u);
    auto row = r.Current();
    EXPECT_EQ(row[0], 0);
    EXPECT_EQ(r.Get<int32_t>(row, 1), 7);
    EXPECT_EQ(r.Indicator(row, 2) == 0, c.hasName);
    EXPECT_EQ(r.Indicator(row, 3) == 0, c.hasBlob);
    if (c.hasBlob) {
      EXPECT_EQ(r.GetBlob(row, 3), "bytes");
    }
  }
  ASSERT_EQ(t.Cursor->MoveToBOF(), 0u);
  Variant packet;
  EXPECT_EQ(t.Cursor->GetRowRequestPacket(false, false, false, false, packet), errEOF);
}

TEST(TablePackets, ATableWithNestedChangesReloadsAsItWas) {
  TTable t({Fld("ID", fcInt32), Fld("D", fcNestedTable, 1), Fld("X", fcInt32)}, 2);
  auto detail = std::make_shared<TDSCursor>();
  TDSBase* nested = t.Table->NestedTableOfField(2);
  ASSERT_EQ(detail->InitCursor(nested->shared_from_this()), 0u);
  ASSERT_EQ(t.Cursor->LinkCursors(0, nullptr, nullptr, detail), 0u);
  auto addDetail = [&](int32_t x) {
    std::vector<uint8_t> rec(nested->RecordSize());
    ASSERT_EQ(detail->InitRecord(rec.data()), 0u);
    ASSERT_EQ(detail->PutField(rec.data(), 1, &x), 0u);
    ASSERT_EQ(detail->InsertRecord(rec.data()), 0u);
  };
  t.InsertInt(1);
  addDetail(10);
  t.InsertInt(2);
  addDetail(20);
  addDetail(21);
  // Accepted, then changed again: a modified master, a new detail of the
  // first master, a deleted detail of the second.
  ASSERT_EQ(t.Table->SetProp(tpLogChanges, 0), 0u);
  ASSERT_EQ(t.Table->SetProp(tpLogChanges, 1), 0u);
  ASSERT_EQ(t.Cursor->MoveToSeqNo(1), 0u);
  auto master = t.Current();
  t.Put(master, 1, int32_t(100));
  ASSERT_EQ(t.Cursor->ModifyRecord(master.data()), 0u);
  addDetail(11);
  ASSERT_EQ(t.Cursor->MoveToSeqNo(2), 0u);
  ASSERT_EQ(detail->MoveToSeqNo(1), 0u);
  ASSERT_EQ(detail->DeleteRecord(), 0u);

  const std::string saved = Stream(t.Table);
  auto reloaded = Load(saved);
  EXPECT_EQ(Stream(reloaded), saved);
  // The details of the modified master are there once.
  TDSBase* again = reloaded->NestedTableOfField(2);
  EXPECT_EQ(again->RecordCount(), 4u);
  EXPECT_EQ(again->OwnEntries().size(), nested->OwnEntries().size());
  TTable view(reloaded);
  EXPECT_EQ(view.Ints(), (std::vector<int32_t>{100, 2}));
}

}  // namespace
