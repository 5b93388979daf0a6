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
// first. Each entry's tag and input size are also kept side by side as one
// word (FKeys), so that a look-up reads those words and compares bytes only
// where a word matches. The two entries found last are tried first: a
// session's payloads come in turns (names request, invoke, names request,
// ...), so the one found two look-ups ago is most often the one asked for.
// One memo serves one thread (a look-up moves those two marks).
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
    std::string Input, Output;
  };
  static uint64_t Key(uint32_t tag, size_t size) { return uint64_t(tag) << 32 | uint64_t(size); }
  bool Matches(size_t at, uint64_t key, const void* input, size_t size) const;
  const std::string* Found(size_t at) const;

  std::array<uint64_t, kEntries> FKeys{};  // each entry's Key; FUsed of them are set
  std::array<TEntry, kEntries> FEntries;
  size_t FNext = 0;  // the entry replaced next
  size_t FUsed = 0;  // entries kept so far (they fill from the first)
  // The entries found by the last look-up and by the one before it (kEntries: none).
  mutable size_t FLast = kEntries, FBefore = kEntries;
};
