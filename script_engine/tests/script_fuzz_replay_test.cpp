/*
 * Runs the stored corpus files through the two fuzz entry points inside an ordinary test run, so
 * inputs kept there are tried again without a fuzzer.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

extern "C" int script_source_TestOneInput(const uint8_t* data, size_t size);
extern "C" int script_il_TestOneInput(const uint8_t* data, size_t size);

namespace {

// Returns the number of regular files replayed, which lets the caller notice an empty folder.
size_t Replay(const std::string& Dir, int (*Body)(const uint8_t*, size_t)) {
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(Dir)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream f(entry.path(), std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // Names the corpus file in the message of a check that fails inside Body.
    SCOPED_TRACE(entry.path().filename().string());
    Body(reinterpret_cast<const uint8_t*>(data.data()), data.size());
    ++files;
  }
  return files;
}

}  // namespace

TEST(ScriptFuzz, CorporaReplay) {
  EXPECT_GT(Replay(ZARVO_SCRIPT_FUZZ_CORPUS "/script_source", script_source_TestOneInput), 3u);
  EXPECT_GT(Replay(ZARVO_SCRIPT_FUZZ_CORPUS "/script_il", script_il_TestOneInput), 3u);
}
