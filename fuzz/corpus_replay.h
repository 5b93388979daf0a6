#pragma once
// Replays the committed corpus of a fuzz target (fuzz/corpus/NAME) through
// the target's body inside a test program (zarvo_fuzz_replay in
// cmake/Zarvo.cmake compiles the body in); a finding fails the test the way
// it stops the fuzzer. Returns how many inputs it replayed.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

inline size_t ReplayFuzzCorpus(const std::string& name, int (*body)(const uint8_t*, size_t)) {
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(std::string(ZARVO_FUZZ_CORPORA) + "/" + name)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream f(entry.path(), std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    SCOPED_TRACE(name + "/" + entry.path().filename().string());
    EXPECT_EQ(body(reinterpret_cast<const uint8_t*>(data.data()), data.size()), 0);
    ++files;
  }
  return files;
}
