// Packets are outside input: truncated, oversized and garbled packets are
// refused cleanly, with 16389 or the stream's read error.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "packet_engine/data_stream_reader.h"
#include "packet_engine/data_stream_writer.h"
#include "packet_engine/packet_dump.h"
#include "packet_engine/packet_variant.h"
#include "packet_test_support.h"

// The entry point that libFuzzer calls, used here as a plain function. The C linkage has to match
// its definition, or the link fails.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

using namespace packet_test;

namespace {

// A file that cannot be opened gives an empty string and no error, so callers have to check what
// they got. Binary mode keeps the packet's bytes from being translated on Windows.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

std::string GoldenFile(const char* name) { return ReadFile(std::string(ZARVO_TEST_DATA) + "/" + name); }

// What reading a packet into a writer gives: the code, or the message of
// the exception it raised.
std::string Outcome(const std::string& packet) {
  TDSWriter writer;
  TDSReader reader;
  // Only EInvalidOperation is turned into text. Any other exception leaves the function and fails
  // the test that called it, which is how an unexpected kind of error shows up.
  try {
    return std::to_string(reader.ReadPacket(&writer, BytesToPacket(packet)));
  } catch (const EInvalidOperation& e) {
    return e.Message();
  }
}

// "0" is allowed because damage can leave a packet that still reads, such as a changed byte inside
// a value or a cut that falls between two items.
bool Allowed(const std::string& outcome) {
  return outcome == "0" || outcome == "16389" || outcome == "SReadError" || outcome == "Stream read error";
}

// One column is announced whatever follows. Version 11 selects the compact form, where a length is
// one byte, or 255 followed by a four-byte length.
std::string Header(uint32_t version = 1) { return PacketBuilder(false).Header(version, 1).Bytes; }

}  // namespace

TEST(BadPackets, EveryTruncationIsRefusedOrEndsAtAnItem) {
  for (const char* name : {"golden_plain.dp", "golden_compact.dp"}) {
    const std::string packet = GoldenFile(name);
    ASSERT_GT(packet.size(), 100u);
    // A cut at 24 loses only the header text's NUL, which zero-filling supplies, so the text
    // passes and the next field is what fails to read. From 31 on the result depends on where the
    // cut falls, and only the set of results is checked.
    for (size_t n = 0; n < packet.size(); ++n) {
      const std::string cut = packet.substr(0, n);
      const std::string outcome = Outcome(cut);
      // The header text is compared after zero-filling: its NUL may be missing.
      if (n < 24)
        EXPECT_EQ(outcome, "16389") << name << " cut at " << n;
      else if (n < 31)
        EXPECT_EQ(outcome, "Stream read error") << name << " cut at " << n;
      else
        EXPECT_TRUE(Allowed(outcome)) << name << " cut at " << n << ": " << outcome;
      // The dump's result and text are not examined: it only has to return, without an exception,
      // for each prefix.
      std::string text;
      DumpPacket(cut, text);
    }
  }
}

TEST(BadPackets, BlocksRunningPastTheEnd) {
  // The byte after the header picks the item: 0 a column, 1 an attribute, 2 and the other numbers
  // here a value. A length or area field cut short gives "Stream read error", while data shorter
  // than its announced size gives "SReadError". Bit 31 of a plain length has to count: if it were
  // masked off, 0x80000001 would become 1 and the single "a" would satisfy it.
  struct Case {
    const char* what;
    std::string packet;
    std::string outcome;
  } cases[] = {
      {"column descriptor cut short", Header() + U8(0) + std::string(20, 'A'), "SReadError"},
      {"attribute name longer than the packet", Header() + U8(1) + U32(1) + U32(0) + U32(0xFFFFFFFF) + "x",
       "SReadError"},
      {"attribute value longer than the packet", Header() + U8(1) + U32(1) + U32(0) + U32(2) + Z("N") + U32(0x80000000),
       "SReadError"},
      {"attribute cut inside its area", Header() + U8(1) + U16(1), "Stream read error"},
      {"plain value longer than the packet", Header() + U8(2) + U32(0) + U32(0x7FFFFFFF) + "abc", "SReadError"},
      {"plain value with bit 31 in its stored length", Header() + U8(2) + U32(0) + U32(0x80000001) + "a", "SReadError"},
      {"plain value without its length", Header() + U8(2) + U32(0), "Stream read error"},
      {"compact long length beyond the packet", Header(11) + U8(2) + U8(255) + U32(0xFFFFFFFF) + "ab", "SReadError"},
      {"compact long length cut short", Header(11) + U8(6) + U8(255) + U16(1), "Stream read error"},
      {"compact value without its length", Header(11) + U8(8), "Stream read error"},
      {"compact short length beyond the packet", Header(11) + U8(2) + U8(10) + "abc", "SReadError"},
  };
  for (const Case& c : cases) EXPECT_EQ(Outcome(c.packet), c.outcome) << c.what;
}

TEST(BadPackets, NamesWithoutTheirNulAreRefused) {
  // An attribute name's length counts its NUL, so length 2 with "ab" ends on a letter, and length
  // 0 leaves no room for the NUL at all. A column name is a fixed field of 32 bytes, filled here
  // to the last one.
  std::string noNul = Header() + U8(1) + U32(1) + U32(0) + U32(2) + "ab" + U32(0);
  std::string empty = Header() + U8(1) + U32(1) + U32(0) + U32(0) + U32(0);
  std::string column = Header() + U8(0) + std::string(32, 'C') + U32(0x00010004) + U16(0);
  for (const std::string& p : {noNul, empty, column}) EXPECT_EQ(Outcome(p), "16389");
  // 31 characters and the NUL fit.
  std::string fits = Header() + U8(0) + std::string(31, 'C') + U8(0) + U32(0x00010004) + U16(0);
  EXPECT_EQ(Outcome(fits), "0");
}

TEST(BadPackets, GarbledPacketsGiveOnlyTheRefusals) {
  const std::string golden[] = {GoldenFile("golden_plain.dp"), GoldenFile("golden_compact.dp")};
  // The fixed seed repeats the same edits on each run, so the case number in a failure is enough
  // to find the packet again with the same build. Another compiler may differ, since the order of
  // the two rng() calls in the insert is unspecified.
  std::mt19937 rng(20240611);
  for (int i = 0; i < 3000; ++i) {
    std::string p = golden[i % 2];
    const int edits = 1 + int(rng() % 4);
    for (int e = 0; e < edits; ++e) {
      // Starting at 25 spares the header text and its NUL; damage there would end the read before
      // any item was reached. The size is taken again for each edit because earlier edits may have
      // changed it.
      const size_t at = 25 + rng() % (p.size() - 25);
      switch (rng() % 4) {
        case 0:
          p[at] = char(rng());
          break;  // a byte changed
        case 1:
          p[at] = char(0xFF);
          break;  // a length made huge
        case 2:
          p.erase(at, 1 + rng() % 8);
          break;  // bytes lost
        default:
          p.insert(at, std::string(1 + rng() % 4, char(rng())));  // bytes added
      }
    }
    const std::string outcome = Outcome(p);
    EXPECT_TRUE(Allowed(outcome)) << "case " << i << ": " << outcome;
    TPacketDumpOptions options;
    // Limits each blob to 65536 inflated bytes, so a garbled one cannot make a dump slow or large.
    options.BlobInflateLimit = 1 << 16;
    std::string text;
    DumpPacket(p, text, options);
  }
}

TEST(BadPackets, DumpRefusesWhatNoTableCouldHold) {
  // These packets are built from well-formed pieces in an order or number that makes no table,
  // except the last, which is simply cut. Column type 0x050E0000 opens a nested table's
  // description, which takes in the columns after it until CloseNested.
  struct Case {
    const char* what;
    std::string packet;
    const char* error;
  } cases[] = {
      {"rows without columns", PacketBuilder(false).Header(1, 0).Row(0).Bytes,
       "error: 16387 Datapacket contains no meta data\n"},
      {"an end of nested rows at the top",
       PacketBuilder(false).Header(1, 1).Column("A", 0x00010004).EndOfNested().Bytes,
       "error: 16389 Mismatch in datapacket: an end of nested rows outside nested rows\n"},
      {"a closing attribute at the top", PacketBuilder(false).Header(1, 0).CloseNested().Bytes,
       "error: 16389 Mismatch in datapacket: a nested table's closing attribute outside a nested table\n"},
      {"a nested description left open",
       PacketBuilder(false).Header(1, 1).Column("N", 0x050E0000).Column("A", 0x00010004).Row(0).Bytes,
       "error: 16389 Mismatch in datapacket: a nested table's description is not closed\n"},
      {"a row without its state byte", PacketBuilder(false).Header(1, 1).Column("A", 0x00010004).Null().Bytes,
       "error: 16389 Mismatch in datapacket: a row without its state byte\n"},
      {"a packet ending inside a row",
       PacketBuilder(false).Header(1, 2).Column("A", 0x00010004).Column("B", 0x00010004).Row(0).Present(I32(1)).Bytes,
       "error: 16389 Mismatch in datapacket: the packet ends inside a row\n"},
      {"a column after the rows",
       PacketBuilder(false).Header(1, 1).Column("A", 0x00010004).Row(0).Present(I32(1)).Column("B", 0).Bytes,
       "error: 16389 Mismatch in datapacket: a column description after the rows began\n"},
      {"a cut packet", Header() + U8(2), "error: Stream read error\n"},
  };
  for (const Case& c : cases) {
    std::string text;
    EXPECT_FALSE(DumpPacket(c.packet, text)) << c.what;
    // Without this check a shorter text would make the subtraction below wrap around, and substr
    // would throw instead of reporting the case.
    ASSERT_GE(text.size(), std::strlen(c.error)) << c.what;
    // The error is the last thing written, after whatever was listed before the fault was met, so
    // only the end of the text is compared.
    EXPECT_EQ(text.substr(text.size() - std::strlen(c.error)), c.error) << c.what << "\n" << text;
  }
}

TEST(BadPackets, DumpLimitsNestingDepth) {
  PacketBuilder p(false);
  p.Header(1, 1);
  // Each column opens a nested table inside the one before and none is closed, so the description
  // goes 40 levels deep. The message checked below has to be the one about depth: the one about an
  // unclosed description would mean that the whole packet was followed first.
  for (int i = 0; i < 40; ++i) p.Column("N" + std::to_string(i), 0x050E0000);
  std::string text;
  EXPECT_FALSE(DumpPacket(p.Bytes, text));
  EXPECT_NE(text.find("nested tables nested too deeply"), std::string::npos) << text;
}

TEST(BadPackets, DumpCapsBlobInflation) {
  // 1 MB of zeros deflates to about a kilobyte.
  std::string big = CompressBlob(std::string(1 << 20, '\0'));
  std::string packet = PacketBuilder(false).Header(1, 1).Column("B", 0x004B0004).Row(0).Present(big).Bytes;
  TPacketDumpOptions options;
  options.BlobInflateLimit = 4096;
  std::string text;
  // Going over the limit is a note in the text and not a failure: the blob would inflate to
  // 1048576 bytes, 256 times the limit, yet the packet itself is well formed and the dump returns
  // true.
  EXPECT_TRUE(DumpPacket(packet, text, options));
  EXPECT_NE(text.find("Blob value inflates to more than 4096 bytes"), std::string::npos) << text;
}

TEST(BadPackets, FuzzCorpusReplays) {
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(ZARVO_FUZZ_CORPUS)) {
    if (!entry.is_regular_file()) continue;
    const std::string data = ReadFile(entry.path());
    // No result is checked here; a bad input shows itself as a crash or an exception during the
    // call.
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(data.data()), data.size());
    ++files;
  }
  // An empty directory would otherwise let the test pass without having replayed anything.
  EXPECT_GT(files, 0u);
}
