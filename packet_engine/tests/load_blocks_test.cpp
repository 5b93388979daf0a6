#include "packet_engine/load_blocks.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(LoadBlocks, AGivenBlockIsTakenAgainZeroedWhenAskedAndWithinBounds) {
  ReleaseLoadBlocks();
  size_t size = 0;
  void* block = TakeLoadBlock(1000, false, &size);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(size, 1000u);
  std::memset(block, 0xAB, size);
  GiveLoadBlock(block, size);
  EXPECT_EQ(KeptLoadBlockBytes(), 1000u);

  // Too large for the request (more than twice): a fresh block, the kept one stays.
  void* small = TakeLoadBlock(400, false, &size);
  EXPECT_NE(small, block);
  EXPECT_EQ(size, 400u);
  GiveLoadBlock(small, size);

  // The smallest that fits, zeroed as far as asked.
  void* again = TakeLoadBlock(800, true, &size);
  EXPECT_EQ(again, block);
  EXPECT_EQ(size, 1000u);
  const auto* bytes = static_cast<const unsigned char*>(again);
  for (size_t i = 0; i < 800; ++i) ASSERT_EQ(bytes[i], 0) << i;
  EXPECT_EQ(KeptLoadBlockBytes(), 400u);
  GiveLoadBlock(again, size);

  // A block beyond what a thread keeps is freed at once.
  void* huge = TakeLoadBlock(kLoadBlockCacheBytes, false, &size);
  ASSERT_NE(huge, nullptr);
  GiveLoadBlock(huge, size);
  EXPECT_EQ(KeptLoadBlockBytes(), 1400u);
  ReleaseLoadBlocks();
  EXPECT_EQ(KeptLoadBlockBytes(), 0u);
}

}  // namespace
