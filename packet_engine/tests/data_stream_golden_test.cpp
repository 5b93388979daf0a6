// Golden packets: one table with every scalar type, Nulls, unchanged values,
// blobs (zlib data, and one not in the packet), a nested table, and table and
// column attributes, written byte by byte in the plain and the compact form.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "packet_engine/data_stream_reader.h"
#include "packet_engine/data_stream_writer.h"
#include "packet_engine/packet_dump.h"
#include "packet_engine/packet_variant.h"
#include "packet_test_support.h"
#include "platform/text.h"

using namespace packet_test;

namespace {

// 123.45 as a 34-byte decimal: precision 5, scale 2, digits 12345.
std::string Bcd12345() {
  // The digits are packed two to a byte, high half first, from b[2] on. 12345 has an odd count, so
  // the last byte is 0x50 with a zero in its low half. The bytes not set here stay zero and still
  // count towards the 34.
  std::string b(34, '\0');
  b[0] = 5;
  b[1] = 2;
  b[2] = 0x12;
  b[3] = 0x34;
  b[4] = 0x50;
  return b;
}

// -7.25: precision 3, sign and scale 2, digits 725.
std::string BcdMinus725() {
  // Same layout as above. The second byte carries the sign in its top bit over the scale, so 0x80
  // and 2 give 0x82.
  std::string b(34, '\0');
  b[0] = 3;
  b[1] = char(0x82);
  b[2] = 0x72;
  b[3] = 0x50;
  return b;
}

// The length is given because the data contains a zero byte, and a string built from the bare
// literal would stop there.
const std::string kZlibAbc("\x78\x9C\x4B\x4C\x4A\x06\x00\x02\x4D\x01\x27", 11);
// The count takes 0001-01-01 as day 1: 2001-01-01 is 730486, and 33 days more give 730519.
constexpr int32_t kDay = 730519;         // 2001-02-03
// 4 * 3600000 + 5 * 60000 + 6 * 1000 + 7 = 14706007.
constexpr uint32_t kMsOfDay = 14706007;  // 04:05:06.007

// The column types, as the type words stand in the packet.
constexpr uint32_t tI4 = 0x00010004, tI2 = 0x00010002, tI8 = 0x00010008, tBool = 0x00030002, tR8 = 0x00040008,
                   tFixed = 0x00050008, tDate = 0x00060004, tTime = 0x00070004, tStamp = 0x00080008,
                   tString = 0x00490001, tWide = 0x004A0001, tBlob = 0x004B0004, tUI4 = 0x00020004,
                   tDecimal = 0x00120014, tNested = 0x050E0001;
// Both have the top bit set. The table attributes LEVEL, LCID and TITLE use the same words without
// it. A string value starts with a uint16 length that counts the closing zero, so "Text" is stored
// with 5.
constexpr uint32_t aInt = 0x80010004, aString = 0x80490002;

// Both forms hold the same table and rows; the flag changes only the version and how the builder
// encodes. WriteGolden must make the matching calls in the same order, so a change here needs the
// same change there.
std::string GoldenPacket(bool compact) {
  PacketBuilder p(compact);
  // The 15 counts the outer columns only, with LINES as one of them. QTY and NOTE belong to the
  // nested table and are left out.
  p.Header(compact ? 11 : 1, 15);
  // Order gives an attribute its owner. Area 0 belongs to the column just before it, and area 1 to
  // the table being described. LEVEL comes before CloseNested and so belongs to LINES, while LCID
  // and TITLE come after it and belong to the outer table.
  p.Column("ID", tI4)
      .Column("SMALL", tI2)
      .Column("BIG", tI8)
      .Column("FLAG", tBool)
      .Column("AMOUNT", tR8)
      .Column("PRICE", tFixed)
      .Attr(0, aInt, "DECIMALS", I32(2))
      .Attr(0, aInt, "WIDTH", I32(10))
      .Column("BORN", tDate)
      .Column("AT", tTime)
      .Column("STAMP", tStamp)
      .Column("NAME", tString, 4)
      .Attr(0, aInt, "WIDTH", I32(20))
      .Column("WNAME", tWide)
      .Attr(0, aInt, "WIDTH", I32(10))
      .Column("DATA", tBlob)
      .Attr(0, aString, "SUBTYPE", U16(5) + Z("Text"))
      .Column("U32", tUI4)
      .Column("DEC", tDecimal)
      .Attr(0, aInt, "WIDTH", I32(20))
      .Attr(0, aInt, "DECIMALS", I32(4))
      .Column("LINES", tNested)
      .Column("QTY", tI4)
      .Column("NOTE", tString)
      .Attr(0, aInt, "WIDTH", I32(10))
      .Attr(1, 0x00010004, "LEVEL", I32(2))
      .CloseNested()
      .Attr(1, 0x00010004, "LCID", I32(1049))
      .Attr(1, 0x00490002, "TITLE", U16(4) + Z("abc"));

  // Row 1: every value present; two nested rows.
  p.Row(0)
      .Present(I32(1))
      .Present(I16(-2))
      .Present(U64(uint64_t(1) << 40))
      .Present(I16(-1))
      .Present(F64(1.5))
      .Present(Bcd12345())
      .Present(I32(kDay))
      .Present(U32(kMsOfDay))
      .Present(F64(double(kDay) * 86400000.0 + kMsOfDay))
      .Present(Z(RU("Иван")))
      .Present(std::string("\x1F\x04\x51\x04\x42\x04\x40\x04", 8))  // "Пётр"
      .Present(kZlibAbc)
      .Present(U32(4000000000u))
      .Present(BcdMinus725())
      .Present(I32(2));
  // The value 2 just written for LINES announces these two rows. Each starts with its own row
  // status, then QTY and NOTE.
  p.Row(0).Present(I32(5)).Present(Z("x"));
  // NOTE is a present but empty string here, which must stay distinct from the Null in QTY.
  p.Row(4).Null().Present(Z(""));
  p.EndOfNested();

  // Row 2: Nulls, unchanged values, a blob not in the packet, no nested rows.
  p.Row(8)
      .Present(I32(2))
      .Null()
      .Null()
      .Value(2, I16(0))
      .Value(2, F64(-0.25))
      .Null()
      .Null()
      .Null()
      .Null()
      .Value(2, Z("O'Brien \"Jr\""))
      .Null()
      .Value(0, "", true)
      .Null()
      .Null()
      .Present(I32(-1));
  // A count of -1 brings no rows, yet the end item is still written.
  p.EndOfNested();

  // Row 3: the nested rows are not in the packet: neither rows nor the end item follow.
  p.Row(2).Present(I32(3));
  // ID, these 13 and LINES make up the 15 columns.
  for (int i = 0; i < 13; ++i) p.Null();
  p.Present(I32(-2));
  return p.Bytes;
}

// Binary mode keeps the \r\n of the header from being translated. A file that cannot be opened
// reads as an empty string, so the comparison fails instead of the read.
std::string ReadFile(const std::string& name) {
  std::ifstream f(name, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// The committed copy of a golden file; ZARVO_UPDATE_GOLDEN=1 rewrites it.
std::string Golden(const std::string& file, const std::string& actual) {
  const std::string path = std::string(ZARVO_TEST_DATA) + "/" + file;
  // Only the variable's presence counts, so even the value 0 rewrites the file. The temporary
  // stream is closed at the end of the statement, before ReadFile opens the same path.
  if (std::getenv("ZARVO_UPDATE_GOLDEN")) std::ofstream(path, std::ios::binary) << actual;
  return ReadFile(path);
}

// Drives a writer with the calls that made the golden packet.
void WriteGolden(IDSWriter& w, uint32_t version) {
  // ASSERT_EQ returns from the lambda only, so after a failure WriteGolden goes on with its next
  // call.
  auto column = [&](const char* name, uint32_t type, uint16_t attrs = 0) {
    TDSDataPacketFldDesc d{};
    std::strcpy(d.Name, name);
    d.TypeWord = type;
    d.Attributes = attrs;
    ASSERT_EQ(w.AddColumnDesc(d), 0u);
  };
  auto attr = [&](uint32_t area, const char* name, uint32_t type, const std::string& value) {
    ASSERT_EQ(w.AddAttribute(area, name, type, uint32_t(value.size()), value.data()), 0u);
  };
  // The flag goes into bit 31 of the length, the writer's counterpart of the builder's third Value
  // argument.
  auto put = [&](uint32_t status, const std::string& v, uint32_t flag = 0) {
    ASSERT_EQ(w.PutField(status, uint32_t(v.size()) | flag, v.data()), 0u);
  };
  auto null = [&] { ASSERT_EQ(w.PutField(1, 0, nullptr), 0u); };
  ASSERT_EQ(w.Init(version, 15), 0u);
  column("ID", tI4);
  column("SMALL", tI2);
  column("BIG", tI8);
  column("FLAG", tBool);
  column("AMOUNT", tR8);
  column("PRICE", tFixed);
  attr(0, "DECIMALS", aInt, I32(2));
  attr(0, "WIDTH", aInt, I32(10));
  column("BORN", tDate);
  column("AT", tTime);
  column("STAMP", tStamp);
  column("NAME", tString, 4);
  attr(0, "WIDTH", aInt, I32(20));
  column("WNAME", tWide);
  attr(0, "WIDTH", aInt, I32(10));
  column("DATA", tBlob);
  attr(0, "SUBTYPE", aString, U16(5) + Z("Text"));
  column("U32", tUI4);
  column("DEC", tDecimal);
  attr(0, "WIDTH", aInt, I32(20));
  attr(0, "DECIMALS", aInt, I32(4));
  column("LINES", tNested);
  column("QTY", tI4);
  column("NOTE", tString);
  attr(0, "WIDTH", aInt, I32(10));
  attr(1, "LEVEL", 0x00010004, I32(2));
  // An area 1 attribute without a name ends the description of the nested table, as CloseNested
  // does in the builder. Without it LCID and TITLE would land in LINES.
  ASSERT_EQ(w.AddAttribute(1, nullptr, 0, 0, nullptr), 0u);
  attr(1, "LCID", 0x00010004, I32(1049));
  attr(1, "TITLE", 0x00490002, U16(4) + Z("abc"));

  // The writer has no call of its own for a row: the row status goes out as a one-byte field ahead
  // of the columns.
  put(0, U8(0));
  for (const std::string& v :
       {I32(1), I16(-2), U64(uint64_t(1) << 40), I16(-1), F64(1.5), Bcd12345(), I32(kDay), U32(kMsOfDay),
        F64(double(kDay) * 86400000.0 + kMsOfDay), Z(RU("Иван")), std::string("\x1F\x04\x51\x04\x42\x04\x40\x04", 8),
        kZlibAbc, U32(4000000000u), BcdMinus725(), I32(2)})
    put(0, v);
  put(0, U8(0));
  put(0, I32(5));
  put(0, Z("x"));
  put(0, U8(4));
  null();
  put(0, Z(""));
  ASSERT_EQ(w.EndOfNestedRows(), 0u);

  put(0, U8(8));
  put(0, I32(2));
  null();
  null();
  put(2, I16(0));
  put(2, F64(-0.25));
  // PRICE, BORN, AT and STAMP.
  for (int i = 0; i < 4; ++i) null();
  put(2, Z("O'Brien \"Jr\""));
  null();
  // Status 0, length 0 and bit 31 together mark the blob that is not in the packet.
  put(0, "", 0x80000000u);
  null();
  null();
  put(0, I32(-1));
  ASSERT_EQ(w.EndOfNestedRows(), 0u);

  put(0, U8(2));
  put(0, I32(3));
  for (int i = 0; i < 13; ++i) null();
  // No EndOfNestedRows follows a count of -2, unlike the -1 above.
  put(0, I32(-2));
}

// The reader drives the writer directly as its sink, so a value that either side changes shows up
// in the bytes. EXPECT is used because an ASSERT cannot return from a function with a result.
std::string Replay(const std::string& packet) {
  TDSWriter writer;
  TDSReader reader;
  EXPECT_EQ(reader.ReadPacket(&writer, BytesToPacket(packet)), 0u);
  return std::string(writer.Bytes());
}

}  // namespace

TEST(GoldenPacket, CommittedFilesHoldTheHandWrittenBytes) {
  for (bool compact : {false, true}) {
    const std::string packet = GoldenPacket(compact);
    EXPECT_EQ(Golden(compact ? "golden_compact.dp" : "golden_plain.dp", packet), packet);
  }
}

// Checks the writer against the builder, which puts the bytes together separately, so an error in
// one is not hidden by the other.
TEST(GoldenPacket, WriterGivenTheCallsWritesTheGoldenBytes) {
  for (bool compact : {false, true}) {
    TDSWriter writer;
    WriteGolden(writer, compact ? 11 : 1);
    Variant packet;
    ASSERT_EQ(writer.GetDataPacket(packet), 0u);
    EXPECT_EQ(PacketToBytes(packet), GoldenPacket(compact)) << (compact ? "compact" : "plain");
    uint32_t size = 0;
    writer.GetSize(size);
    EXPECT_EQ(size, GoldenPacket(compact).size());
  }
}

TEST(GoldenPacket, PlainReplaysIntoTheSameBytes) { EXPECT_EQ(Replay(GoldenPacket(false)), GoldenPacket(false)); }

// The values widen too: a Null is the single byte 5 in the compact form and nine bytes in the
// plain one, a tag, a uint32 status and a uint32 length.
TEST(GoldenPacket, CompactReplaysIntoThePlainForm) {
  // The reader hands on the version without the added 10.
  EXPECT_EQ(Replay(GoldenPacket(true)), GoldenPacket(false));
}

// On failure the text is printed as the message. The dumps are golden files as well, so a change
// in the dump's layout needs them rewritten.
TEST(GoldenPacket, DumpEqualsTheCommittedText) {
  for (bool compact : {false, true}) {
    std::string text;
    ASSERT_TRUE(DumpPacket(GoldenPacket(compact), text)) << text;
    EXPECT_EQ(Golden(compact ? "golden_compact.txt" : "golden_plain.txt", text), text);
  }
}
