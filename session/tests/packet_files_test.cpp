// Packet files and temporary-table transfers against the fake server: the
// walker over real and damaged packets, and the batches of a dataset copy.
#include "session/packet_files.h"

#include <gtest/gtest.h>

#include <cstring>

#include "packet_engine/data_stream_format.h"
#include "packet_engine/data_stream_writer.h"
#include "packet_engine/engine_errors.h"
#include "packet_engine/field_descriptors.h"
#include "packet_engine/packet_variant.h"
#include "packet_engine/type_words.h"
#include "platform/db/field_kinds.h"
#include "platform/variant_array.h"
#include "session/local_datasets.h"
#include "session/session_unit.h"
#include "session_fixture.h"

namespace {

// A packet in the compact row form, as the server sends: ID int32 and NAME
// string(20), every third name blank.
std::string PacketOf(int rows) {
  // The writer is told two columns, and both descriptors go in before the first row. A row then
  // takes three puts in a fixed order: a one-byte row state, the ID, the NAME. A blank name still
  // needs its own put, with 1 as the first argument and no data, or the next row's state would
  // land in the NAME slot. For 5 rows the names are n1, n2, blank, n4, n5.
  TDSWriter w;
  CheckEngineResult(w.Init(dsstream::kCompactVersionOffset + 1, 2));
  TDSDataPacketFldDesc id{}, name{};
  SetDescName(id.Name, "ID");
  id.TypeWord = (uint32_t(pkInt) << twKindShift) | 4;
  SetDescName(name.Name, "NAME");
  name.TypeWord = (uint32_t(pkString) << twKindShift) | twVarying | 20;
  CheckEngineResult(w.AddColumnDesc(id));
  CheckEngineResult(w.AddColumnDesc(name));
  for (int32_t i = 1; i <= rows; ++i) {
    const uint8_t state = 0;
    CheckEngineResult(w.PutField(0, 1, &state));
    CheckEngineResult(w.PutField(0, 4, &i));
    const std::string text = "n" + std::to_string(i);
    CheckEngineResult(i % 3 ? w.PutField(0, uint32_t(text.size()), text.data()) : w.PutField(1, 0, nullptr));
  }
  return std::string(w.Bytes());
}

// Rows of a packet, through a client dataset.
int RowsOf(const Variant& packet) {
  TClientDataSet ds(nullptr);
  ds.SetData(packet);
  return ds.RecordCount();
}

// Gives the exception text, or an empty string for a walk that reached the end. The walker is
// built inside the try, so a refusal of the header is reported the same way as a failure at a
// later record. The count is stored only after a complete walk and keeps its old value otherwise.
std::string ErrorOfWalk(const std::string& bytes, int* records = nullptr) {
  TMemoryStream s;
  s.WriteBuffer(bytes.data(), Int64(bytes.size()));
  try {
    TPacketFileWalker w(s);
    int n = 0;
    while (w.NextRecord()) ++n;
    if (records) *records = n;
  } catch (const Exception& e) {
    return e.Message();
  }
  return "";
}

TEST(PacketFileWalker, CountsRecordsAndRefusesWhatItCannotWalk) {
  StartSessionUnit();
  const std::string good = PacketOf(5);
  // Starts at a value no walk can give, so the 5 and the later 0 must both have been written by
  // the walks.
  int records = -1;
  EXPECT_EQ(ErrorOfWalk(good, &records), "");
  EXPECT_EQ(records, 5);
  EXPECT_EQ(ErrorOfWalk(PacketOf(0), &records), "");
  EXPECT_EQ(records, 0);

  // Copies the good packet and overwrites the four version bytes right behind the header text;
  // everything else stays valid, so the version alone causes the refusal.
  const auto withVersion = [&](uint32_t v) {
    std::string s = good;
    std::memcpy(&s[dsstream::kHeaderTextSize], &v, 4);
    return s;
  };
  // A nested-rows column: the first descriptor's type word made composite.
  std::string nested = good;
  uint32_t word = 0;
  // The word is moved with memcpy because its offset in the byte string need not be aligned for a
  // 32-bit access. The composite bits are added to the existing kind and size, not put in their
  // place.
  std::memcpy(&word, &nested[dsstream::kHeaderSize + 1 + 32], 4);
  word |= twComposite | twCompositeNested;
  std::memcpy(&nested[dsstream::kHeaderSize + 1 + 32], &word, 4);
  std::string unknownTag = good;
  unknownTag += '\x09';
  // The two messages separate the stages: a head that is too short or has an unaccepted version is
  // no packet file at all, while a good head followed by columns or records that cannot be walked
  // is a mismatch.
  struct {
    const char* what;
    std::string bytes, error;
  } cases[] = {
      {"plain form", withVersion(10), "Invalid CDS file"},
      {"old version", withVersion(2), "Invalid CDS file"},
      {"short head", good.substr(0, 20), "Invalid CDS file"},
      {"nested rows", nested, "Mismatch in datapacket"},
      {"unknown tag", unknownTag, "Mismatch in datapacket"},
      {"record cut short", good.substr(0, good.size() - 2), "Mismatch in datapacket"},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorOfWalk(c.bytes), c.error) << c.what;
}

// Stands in for the receiving side of a copy: each SaveData call adds the row count of its packet,
// the third argument, to batches and answers 0.
struct TempTransfers : SessionFixture {
  TempTransfers() {
    StartSessionUnit();
    Server().On("SaveData", [this](std::vector<Variant>& args) {
      batches.push_back(RowsOf(args.at(2)));
      return Variant(int32_t(0));
    });
  }
  std::vector<int> batches;
};

// Each round gives the server's information text, the source row count and the batch sizes
// expected. With a leading 0 the limit is 300, so 650 rows go as 300, 300 and 50. With a leading 1
// the limit is 7000, and exactly 7000 rows fill one batch that an empty one follows. An empty
// source sends nothing.
TEST_F(TempTransfers, BatchesOf300AndOnOracleOf7000) {
  for (auto [info, rows, expected] : {std::tuple{"0|0|u", 650, std::vector<int>{300, 300, 50}},
                                      std::tuple{"1|0|u", 7000, std::vector<int>{7000, 0}},
                                      std::tuple{"0|0|u", 0, std::vector<int>{}}}) {
    SCOPED_TRACE(info);
    Server().OnInfo("SPFULLINFO", [info = std::string(info)](const std::vector<Variant>&) { return Variant(info); });
    LogIn();
    // Dropped after the login and before the copy, so that only this round's transfers are
    // counted.
    batches.clear();
    Server().Calls.clear();
    TCDS source(nullptr, session.get());
    source.CreateStructure("[ID|N][NAME|S|10]");
    for (int i = 0; i < rows; ++i) source.AppendRecord({i, "x"});
    EXPECT_EQ(SaveDataSetToTempST(*session, source, "T"), rows);
    EXPECT_EQ(batches, expected);
    const auto calls = Server().CallsOf("SaveData");
    for (size_t k = 0; k < calls.size(); ++k) {
      EXPECT_EQ(VarToStr(calls[k].Values[0]), "SAVETOTEMPWITHTAG");
      const Variant flags = calls[k].Values[3];
      // The first flag is true for the opening batch alone, which lets the server tell the start
      // of a transfer from its continuation. The second must arrive as a byte whatever its value.
      EXPECT_EQ(VarArrayGet(flags, {0}).AsBoolean(), k == 0);
      EXPECT_EQ(VarArrayGet(flags, {1}).VarType(), varByte);
    }
  }
}

}  // namespace
