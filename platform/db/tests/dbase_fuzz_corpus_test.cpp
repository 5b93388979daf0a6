// The committed corpus of the dBase reader's fuzz target replays as an
// ordinary test.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "fuzz/dbase_reader_body.h"

namespace {

TEST(DbaseReaderFuzz, CorpusReplays) {
  const std::filesystem::path dir =
      (std::filesystem::path(ZARVO_TEST_DATA) / "../../../../fuzz/corpus/dbase_reader").lexically_normal();
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::ifstream file(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    SCOPED_TRACE(entry.path().filename().string());
    dbase_reader_fuzz::Run(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    ++files;
  }
  // An empty or misplaced corpus would otherwise pass without running anything; Run's own outcome
  // is not asserted here.
  EXPECT_GE(files, 4u);
}

}  // namespace
