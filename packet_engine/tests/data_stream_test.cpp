// The binary data stream's edge cases: the header and its version rule,
// compact lengths, statuses and flags, tags, attribute names, and how the
// reader treats the results of its sink.
#include <gtest/gtest.h>

#include <new>

#include "packet_engine/data_stream_reader.h"
#include "packet_engine/data_stream_writer.h"
#include "packet_engine/packet_variant.h"
#include "packet_test_support.h"

using namespace packet_test;

namespace {

// These 31 bytes, 25 of text, 4 of version and 2 of column count, start the packets made by hand
// below.
std::string Header(uint32_t version, uint16_t count) { return PacketBuilder(false).Header(version, count).Bytes; }

// Returns the sink's calls as text, one string for each, also when the expected result is an
// error. In "Field 1 0 none" the numbers are the status and the length with its flag in bit 31.
// The word none stands where the packet gave no data part at all, while a data part of length 0
// leaves the end of the string empty.
std::vector<std::string> Read(const std::string& packet, DSResult expected = 0) {
  RecordingSink sink;
  EXPECT_EQ(TDSReader::ReadPacketBytes(&sink, packet.data(), packet.size()), expected);
  return sink.Calls;
}

}  // namespace

TEST(DataStreamWriter, InitWritesExactlyTheHeader) {
  TDSWriter w;
  ASSERT_EQ(w.Init(1, 0), 0u);
  Variant packet;
  ASSERT_EQ(w.GetDataPacket(packet), 0u);
  EXPECT_EQ(VarArrayLowBound(packet, 1), 0);
  // 25 + 4 + 2 = 31 bytes, so the zero-based array ends at 30.
  EXPECT_EQ(VarArrayHighBound(packet, 1), 30);
  const std::string bytes = PacketToBytes(packet);
  // The explicit 25 takes in the closing zero, which is part of the header.
  EXPECT_EQ(bytes, std::string("Zarvo Data Stream 0002\r\n\0", 25) + U32(1) + U16(0));
  // The writer keeps what it wrote.
  EXPECT_EQ(w.Bytes(), bytes);
}

TEST(DataStreamWriter, ResetWritesTheHeaderAgainAndForgetsColumns) {
  TDSWriter w;
  // The header announces 3 columns, but GetColumnCount reports the descriptions added so far,
  // which is 1 below.
  w.Init(11, 3);
  TDSDataPacketFldDesc d{};
  d.Name[0] = 'A';
  w.AddColumnDesc(d);
  // Gives Reset a value to discard besides the column.
  w.PutField(0, 1, "x");
  uint32_t count = 0;
  w.GetColumnCount(count);
  EXPECT_EQ(count, 1u);
  // Takes no arguments: version 11 and count 3 are kept from Init, so the new header equals the
  // first.
  ASSERT_EQ(w.Reset(), 0u);
  EXPECT_EQ(w.Bytes(), Header(11, 3));
  w.GetColumnCount(count);
  EXPECT_EQ(count, 0u);
}

TEST(DataStreamWriter, ColumnDescsAreKeptInOrder) {
  TDSWriter w;
  TDSDataPacketFldDesc descs[2] = {};
  std::strcpy(descs[0].Name, "A");
  std::strcpy(descs[1].Name, "B");
  descs[1].TypeWord = 0x00010004;
  // One call does the work of Init and an AddColumnDesc for each element, in array order, as the
  // byte comparison at the end shows.
  ASSERT_EQ(w.InitSequential(1, 2, descs), 0u);
  TDSDataPacketFldDescList kept;
  w.GetColumnDescs(kept);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_STREQ(kept[1].Name, "B");
  // EXPECT_EQ takes its arguments by reference; the local copy gives it a plain variable to refer
  // to.
  const uint32_t type = kept[1].TypeWord;
  EXPECT_EQ(type, 0x00010004u);
  EXPECT_EQ(w.Bytes(), PacketBuilder(false).Header(1, 2).Column("A", 0).Column("B", 0x00010004).Bytes);
}

// The compact form folds status and flag into the tag: 2, 5 and 6 are status 0, 1 and 2, and 3, 7
// and 8 are the same with the flag. The plain form has only tags 2 and 3 and writes status and
// length as uint32 values.
TEST(DataStreamWriter, ValueForms) {
  // The two sides of the one-byte limit. 255 is the mark for a uint32 length, so 254 is the
  // longest that fits: 254 bytes take 256 in the packet, and 255 bytes take 261.
  const std::string s254(254, 'a'), s255(255, 'b');
  struct Case {
    const char* what;
    // Bit 31 of len is the flag and the rest is the length, so 0x80000001 is a flagged value of
    // one byte. With status 1 in the compact form length and data are dropped, as the case that
    // passes 3 and "xyz" shows.
    uint32_t version, status, len;
    std::string data, expected;
  } cases[] = {
      {"compact length 254 takes one byte", 11, 0, 254, s254, U8(2) + U8(254) + s254},
      {"compact length 255 takes 255 and a uint32", 11, 0, 255, s255, U8(2) + U8(255) + U32(255) + s255},
      {"compact status 1 is the single byte 5", 11, 1, 3, "xyz", U8(5)},
      {"compact flagged status 1 is the single byte 7", 11, 1, 0x80000000u, "", U8(7)},
      {"compact status 2", 11, 2, 1, "q", U8(6) + U8(1) + "q"},
      {"compact flagged status 2", 11, 2, 0x80000001u, "q", U8(8) + U8(1) + "q"},
      {"compact bit 31 alone: no length, no data", 11, 0, 0x80000000u, "", U8(3) + U8(0)},
      {"plain status 1 keeps its length and bytes", 1, 1, 2, "zz", U8(2) + U32(1) + U32(2) + "zz"},
      {"plain bit 31 alone", 1, 0, 0x80000000u, "", U8(3) + U32(0) + U32(0)},
      {"plain passes any status", 1, 7, 1, "s", U8(2) + U32(7) + U32(1) + "s"},
      {"version 10 is still plain", 10, 1, 0, "", U8(2) + U32(1) + U32(0)},
  };
  for (const Case& c : cases) {
    TDSWriter w;
    w.Init(c.version, 1);
    ASSERT_EQ(w.PutField(c.status, c.len, c.data.data()), 0u) << c.what;
    // Skips the 31 bytes of the header, leaving the one value.
    EXPECT_EQ(w.Bytes().substr(31), c.expected) << c.what;
  }
}

TEST(DataStreamWriter, RefusesWhatItCannotWrite) {
  TDSWriter w;
  w.Init(11, 1);
  EXPECT_EQ(w.PutField(3, 1, "x"), errPacketMismatch);    // no compact form
  EXPECT_EQ(w.PutField(0, 4, nullptr), errInvalidBlock);  // data missing
  // Neither refused call left a partial item behind.
  EXPECT_EQ(w.Bytes(), Header(11, 1));
  // Missing attribute data is thrown as an exception, while PutField reports missing data through
  // its result.
  EXPECT_THROW(w.AddAttribute(1, "A", 0, 2, nullptr), EEngineFault);
  std::string text;
  EXPECT_EQ(w.GetErrorString(16389, text), 0u);
  EXPECT_EQ(text, "Mismatch in datapacket");
}

TEST(DataStreamWriter, AttributesAndTheMissingName) {
  TDSWriter w;
  w.Init(1, 0);
  // This is the call that ends a nested table's description in the golden packet. The name is
  // written with length 1, just its zero.
  w.AddAttribute(1, nullptr, 0, 0, nullptr);
  w.AddAttribute(0, "WIDTH", 0x80010004, 4, I32(7).data());
  // After the tag 1 come area, type, name length, name, value length and value. The name length
  // counts the closing zero, so WIDTH gives 6.
  EXPECT_EQ(w.Bytes().substr(31), U8(1) + U32(1) + U32(0) + U32(1) + Z("") + U32(0) + U8(1) + U32(0) + U32(0x80010004) +
                                      U32(6) + Z("WIDTH") + U32(4) + I32(7));
  // A missing name reads back as an empty name, not as a missing one.
  auto calls = Read(std::string(w.Bytes()));
  // Init and the two attributes.
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[1], "Attr 1 '' 0 0 ");
}

TEST(DataStreamWriter, XmlModeIsRefusedUntilTheXmlFormExists) {
  TDSWriter w;
  // Of the two bits only 1 is kept; 8 is dropped without an error.
  w.SetXMLMode(1 | 8);
  EXPECT_EQ(w.GetXMLMode(), 1);
  // The mode is checked when the packet is started, not when it is set. With 8 alone the mode
  // becomes 0 and Init works below.
  EXPECT_EQ(w.Init(1, 0), errNotImplemented);
  w.SetXMLMode(8);
  EXPECT_EQ(w.GetXMLMode(), 0);
  EXPECT_EQ(w.Init(1, 0), 0u);
}

// A stored version above 10 means the compact form, and the sink gets it less 10: 11 becomes 1 and
// 25 becomes 15. Up to 10 the packet is plain and the version is handed on as it is.
TEST(DataStreamReader, VersionRule) {
  struct Case {
    uint32_t stored, handedOn;
    bool compact;
  } cases[] = {{0, 0, false},
               {1, 1, false},
               {10, 10, false},
               {11, 1, true},
               {14, 4, true},
               {25, 15, true},
               // The compact marker is tested signed: such a version is plain.
               {0x80000005u, 0x80000005u, false}};
  for (const Case& c : cases) {
    // A status-1 value: 5 in the compact form, tag 2 with status and length in the plain one.
    std::string packet = Header(c.stored, 2) + (c.compact ? U8(5) : U8(2) + U32(1) + U32(0));
    auto calls = Read(packet);
    ASSERT_EQ(calls.size(), 2u) << c.stored;
    EXPECT_EQ(calls[0], "Init " + std::to_string(c.handedOn) + " 2");
    // The two forms of a status 1 value stay distinguishable to the sink: the compact one brings
    // no data part, the plain one a data part of length 0.
    EXPECT_EQ(calls[1], c.compact ? "Field 1 0 none" : "Field 1 0 ");
  }
}

TEST(DataStreamReader, CompactTagsGiveStatusAndFlag) {
  // The last value uses the long length for only 3 bytes. The writer would use one byte here, but
  // the reader accepts both.
  std::string packet = Header(11, 1) + U8(2) + U8(1) + "a" + U8(3) + U8(0) + U8(5) + U8(6) + U8(1) + "b" + U8(7) +
                       U8(8) + U8(2) + "cd" + U8(2) + U8(255) + U32(3) + "xyz";
  auto calls = Read(packet);
  // 2147483648 is bit 31 alone, and 2147483650 is bit 31 with length 2.
  std::vector<std::string> expected = {"Init 1 1",
                                       "Field 0 1 a",
                                       "Field 0 2147483648 ",
                                       "Field 1 0 none",
                                       "Field 2 1 b",
                                       "Field 1 2147483648 none",
                                       "Field 2 2147483650 cd",
                                       "Field 0 3 xyz"};
  EXPECT_EQ(calls, expected);
}

TEST(DataStreamReader, FlaggedPlainValueGetsBit31Back) {
  // In the plain form the flag is held by tag 3 alone and the stored length is bare. The reader
  // joins them, so length 1 reaches the sink as 2147483649.
  auto calls = Read(Header(1, 1) + U8(3) + U32(0) + U32(0) + U8(3) + U32(2) + U32(1) + "z");
  EXPECT_EQ(calls, (std::vector<std::string>{"Init 1 1", "Field 0 2147483648 ", "Field 2 2147483649 z"}));
}

TEST(DataStreamReader, TagUsesItsLowSevenBits) {
  // 0x82, 0x84 and 0x81 lose their top bit and act as 2, 4 and 1: a value, an end and an
  // attribute.
  std::string packet = Header(1, 1) + U8(0x82) + U32(0) + U32(1) + "v" + U8(0x84) + U8(0x81) + U32(1) + U32(0) +
                       U32(2) + Z("N") + U32(0);
  auto calls = Read(packet);
  EXPECT_EQ(calls, (std::vector<std::string>{"Init 1 1", "Field 0 1 v", "End", "Attr 1 'N' 0 0 "}));
}

TEST(DataStreamReader, UnknownTagsAreAMismatch) {
  // 5 to 8 are value tags in the compact form only, so under version 1 they are refused like the
  // rest.
  for (uint8_t tag : {5, 6, 7, 8, 9, 0x7F}) Read(Header(1, 1) + U8(tag), errPacketMismatch);
  for (uint8_t tag : {9, 10, 0x7F}) Read(Header(11, 1) + U8(tag), errPacketMismatch);
}

TEST(DataStreamReader, SinkResultsThatStopTheReplay) {
  // Replayed in full this makes six calls: Init, the column, the attribute, the row status as a
  // field, the value as a field, and the end. The counts below are read against that order.
  const std::string packet = PacketBuilder(false)
                                 .Header(1, 1)
                                 .Column("A", 0x00010004)
                                 .Attr(0, 0, "X", "")
                                 .Row(0)
                                 .Present(I32(1))
                                 .EndOfNested()
                                 .Bytes;
  {
    RecordingSink sink;
    sink.InitResult = 16389;
    // The sink's own code comes back unchanged, and the call that failed is the last one made.
    EXPECT_EQ(TDSReader::ReadPacketBytes(&sink, packet.data(), packet.size()), 16389u);
    EXPECT_EQ(sink.Calls.size(), 1u);
  }
  {
    RecordingSink sink;
    sink.ColumnResult = 12289;
    EXPECT_EQ(TDSReader::ReadPacketBytes(&sink, packet.data(), packet.size()), 12289u);
    EXPECT_EQ(sink.Calls.size(), 2u);
  }
  {
    RecordingSink sink;
    sink.FieldResult = 16387;
    EXPECT_EQ(TDSReader::ReadPacketBytes(&sink, packet.data(), packet.size()), 16387u);
    // The fourth call is the row status, the first field, so the value after it is never handed
    // on.
    EXPECT_EQ(sink.Calls.size(), 4u);
  }
  {
    // Failing attributes and ends do not stop it.
    RecordingSink sink;
    sink.AttrResult = sink.EndResult = 11522;
    EXPECT_EQ(TDSReader::ReadPacketBytes(&sink, packet.data(), packet.size()), 0u);
    EXPECT_EQ(sink.Calls.size(), 6u);
  }
}

// An engine error becomes its code as the result and a failed allocation becomes errNoMemory. The
// conversion error leaves the reader as EInvalidOperation with its message kept.
TEST(DataStreamReader, SinkExceptionsFollowTheBoundaryRule) {
  struct Throwing : RecordingSink {
    int mode = 0;
    DSResult PutField(uint32_t, uint32_t, const void*) override {
      if (mode == 0) throw ETNDBError(9732);
      if (mode == 1) throw std::bad_alloc();
      throw EConvertError("'x' is not a valid integer value");
    }
  };
  // One empty value is enough to reach PutField once.
  const std::string packet = Header(1, 1) + U8(2) + U32(0) + U32(0);
  Throwing sink;
  EXPECT_EQ(TDSReader::ReadPacketBytes(&sink, packet.data(), packet.size()), 9732u);
  sink.mode = 1;
  EXPECT_EQ(TDSReader::ReadPacketBytes(&sink, packet.data(), packet.size()), errNoMemory);
  sink.mode = 2;
  try {
    TDSReader::ReadPacketBytes(&sink, packet.data(), packet.size());
    // Reached only if nothing was thrown. An exception of another type passes the catch and fails
    // the test as well.
    FAIL();
  } catch (const EInvalidOperation& e) {
    EXPECT_EQ(e.Message(), "'x' is not a valid integer value");
  }
}

// All of these are reported through the result, with no exception.
TEST(DataStreamReader, AnythingButTheBinaryHeaderIsNoPacketYet) {
  // Shorter than the header, another header, and XML (whose reader comes later).
  for (std::string packet : {std::string(), std::string("Zarvo"), std::string("Zarvo Data Stream 0001\r\n\0", 25),
                             std::string("<?xml version=\"1.0\"?><DATAPACKET/>")})
    Read(packet, errPacketMismatch);
}

TEST(DataStreamReader, PacketVariants) {
  TDSReader reader;
  RecordingSink sink;
  const std::string packet = Header(1, 0);
  EXPECT_EQ(reader.ReadPacket(&sink, BytesToPacket(packet)), 0u);
  EXPECT_EQ(reader.ReadPacket(&sink, Variant()), errPacketMismatch);
  // The right bytes in a string are still refused, and so is the array of integers after it: the
  // packet has to be a byte array.
  EXPECT_EQ(reader.ReadPacket(&sink, Variant(packet)), errPacketMismatch);
  EXPECT_EQ(reader.ReadPacket(&sink, VarArrayCreate({0, 40}, varInteger)), errPacketMismatch);
  // A missing sink has its own code, apart from the one for a bad packet.
  EXPECT_EQ(reader.ReadPacket(nullptr, BytesToPacket(packet)), errInvalidBlock);
  // A byte array with another lower bound is read over its own elements.
  Variant shifted = VarArrayCreate({5, 5 + int32_t(packet.size()) - 1}, varByte);
  // The locked pointer addresses the first element, which has index 5 here, so the copy needs no
  // offset. Each lock needs its unlock.
  std::memcpy(VarArrayLock(shifted), packet.data(), packet.size());
  VarArrayUnlock(shifted);
  EXPECT_EQ(reader.ReadPacket(&sink, shifted), 0u);
  // A packet by reference is followed.
  Variant held = BytesToPacket(packet);
  // The reference points at held, which is why the packet sits in a named variable that outlives
  // the call.
  EXPECT_EQ(reader.ReadPacket(&sink, VarByRef(held)), 0u);
  // The array is locked only while it is read.
  VarArrayRedim(shifted, 100);
}

TEST(DataStreamReader, TwoWritersGivenTheSameCallsAgree) {
  auto write = [](TDSWriter& w) {
    w.Init(1, 1);
    // Zeroing the whole description leaves no stray bytes after the short name that could differ
    // between the two writers.
    TDSDataPacketFldDesc d{};
    std::strcpy(d.Name, "A");
    d.TypeWord = 0x00490001;
    w.AddColumnDesc(d);
    w.AddAttribute(0, "WIDTH", 0x80010004, 4, I32(3).data());
    // One zero byte is an empty string with its terminator; the 3 for "ab" counts the terminator
    // too.
    w.PutField(0, 1, "\0");
    w.PutField(0, 3, "ab");
  };
  TDSWriter a, b;
  write(a);
  write(b);
  EXPECT_EQ(a.Bytes(), b.Bytes());
}

TEST(PacketVariant, Helpers) {
  // Null is let through as an empty result, not refused.
  EXPECT_TRUE(VarIsEmpty(DataPacketToSafeArray(Null())));
  // 22 bytes have the upper bound 21, which is accepted. The upper bounds 19 and 20 are refused
  // below, so this is the shortest length that passes.
  const Variant packet = BytesToPacket(std::string(22, 'x'));
  EXPECT_EQ(SafeArrayElementCount(DataPacketToSafeArray(packet)), 22);
  try {
    DataPacketToSafeArray(BytesToPacket(std::string(20, 'x')));  // upper bound 19
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Invalid data packet");
  }
  EXPECT_THROW(DataPacketToSafeArray(VarArrayCreate({0, 20}, varByte)), Exception);  // upper bound 20
  EXPECT_THROW(DataPacketToSafeArray(Variant(5)), Exception);
  // PacketToBytes is as strict about the type: a string is not taken as the packet's bytes.
  EXPECT_THROW(PacketToBytes(Variant("abc")), Exception);
}
