#pragma once
// TPayloadMemo: the last few small payloads a codec took and what it made of
// them, so that a payload seen again skips the codec. A session sends the
// same small payloads over and over (the names request before every invoke,
// and its answer, above all), and a zlib stream reset for every payload
// makes the same bytes for the same input: what the memo gives back is what
// the codec would make.
//
// An entry is an input of at most kMaxInput bytes under a tag (what else the
// output depends on, such as the length a stream must inflate to) and its
// output of at most kMaxOutput bytes; kEntries are kept, the oldest replaced
// first. One memo serves one thread.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

class TPayloadMemo {
 public:
  static constexpr size_t kMaxInput = 512;
  static constexpr size_t kMaxOutput = 64 * 1024;
  static constexpr size_t kEntries = 16;

  // The output kept for input under tag, or nullptr.
  const std::string* Find(uint32_t tag, const void* input, size_t size) const;
  // Keeps output for input under tag (not when either is above its bound).
  void Keep(uint32_t tag, const void* input, size_t size, const void* output, size_t outputSize);

 private:
  struct TEntry {
    uint32_t Tag = 0;
    std::string Input, Output;
  };
  std::array<TEntry, kEntries> FEntries;
  size_t FNext = 0;  // the entry replaced next
  size_t FUsed = 0;  // entries kept so far (they fill from the first)
};
