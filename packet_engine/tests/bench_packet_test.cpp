// The benchmark's packet, loaded and walked, gives the committed text: the
// same values, blank flags and blobs, however the load is made fast; and
// the loaded table writes the packet back byte for byte.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "bench/packet_corpus.h"
#include "packet_engine/load_blocks.h"
#include "packet_engine/packet_variant.h"
#include "packet_engine/tests/table_test_support.h"

namespace {

std::string ReadData(const std::string& name) {
  std::ifstream file(std::string(ZARVO_TEST_DATA) + "/" + name, std::ios::binary);
  EXPECT_TRUE(file) << name;
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

TEST(BenchPacket, LoadingAndWalkingGiveTheCommittedText) {
  const std::string packet = packet_corpus::MakePacket(10000, 3);
  auto table = table_test::Load(packet);
  ASSERT_EQ(table->RecordCount(), 10000u);
  // What the table writes, as its size and digest.
  const std::string written = table_test::Stream(table);
  uint64_t digest = 1469598103934665603ull;
  for (unsigned char c : written) digest = (digest ^ c) * 1099511628211ull;
  char line[64];
  std::snprintf(line, sizeof line, "written %zu bytes, digest %016llX\n", written.size(),
                static_cast<unsigned long long>(digest));
  const std::string text = packet_corpus::WalkText(table, 40) + line;
  EXPECT_EQ(text, ReadData("bench_walk.txt"));
}

TEST(BenchPacket, ATableInMemoryAnotherGaveBackWalksTheSame) {
  // The first table's records and blobs are left in the blocks it gives
  // back; the second load is made in them and gives the same table.
  {
    auto first = table_test::Load(packet_corpus::MakePacket(10000, 11));
    ASSERT_EQ(first->RecordCount(), 10000u);
  }
  ASSERT_GT(KeptLoadBlockBytes(), 0u);
  auto table = table_test::Load(packet_corpus::MakePacket(10000, 3));
  const std::string text = packet_corpus::WalkText(table, 40);
  EXPECT_EQ(text, ReadData("bench_walk.txt").substr(0, text.size()));
}

}  // namespace
