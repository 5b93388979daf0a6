/*
 * Replays the files of a corpus directory through the fuzz entry point, whose result is ignored,
 * so only a crash or a failure raised inside it counts.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>

extern "C" int XmlFuzzTestOneInput(const uint8_t* data, size_t size);

TEST(XmlFuzz, CorpusReplays) {
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(ZARVO_XML_FUZZ_CORPUS)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream f(entry.path(), std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    SCOPED_TRACE(entry.path().filename().string());
    XmlFuzzTestOneInput(reinterpret_cast<const uint8_t*>(data.data()), data.size());
    ++files;
  }
  // Fewer than six files fails, so an empty corpus cannot pass.
  EXPECT_GT(files, 5u);
}
