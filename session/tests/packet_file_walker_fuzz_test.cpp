// The committed corpus of the packet-file walker's fuzz target replays as
// an ordinary test.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "fuzz/packet_file_walker_body.h"

namespace {

TEST(PacketFileWalkerFuzz, CorpusReplays) {
  const std::filesystem::path dir =
      (std::filesystem::path(ZARVO_TEST_DATA) / "../../../fuzz/corpus/packet_file_walker").lexically_normal();
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::ifstream file(entry.path(), std::ios::binary);
    // Opened in binary mode and read whole, so the target gets the exact bytes, with line-end
    // bytes and zeros untouched.
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    SCOPED_TRACE(entry.path().filename().string());
    packet_file_walker_fuzz::Run(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    ++files;
  }
  // An empty or thinned-out directory would otherwise pass without running anything; the floor of
  // four inputs turns that into a failure.
  EXPECT_GE(files, 4u);
}

}  // namespace
