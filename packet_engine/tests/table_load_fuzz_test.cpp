// The committed corpus of the table-loading fuzz target replays as an
// ordinary test.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "fuzz/table_load_body.h"

namespace {

TEST(TableLoadFuzz, CorpusReplays) {
  const std::filesystem::path dir = std::filesystem::path(ZARVO_TEST_DATA) / "../../../fuzz/corpus/table_load";
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    // Binary mode hands Run the exact bytes on disk, with no newline translation on Windows.
    std::ifstream file(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Lives for one iteration, so a failed assertion inside Run is reported with this entry's
    // name.
    SCOPED_TRACE(entry.path().filename().string());
    table_load_fuzz::Run(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    ++files;
  }
  // An empty directory would skip the loop and pass unnoticed; this floor makes it fail.
  EXPECT_GE(files, 4u);
}

}  // namespace
