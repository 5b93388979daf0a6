#include "transport/payload_memo.h"

#include <cstring>

namespace {

// FNV-1a over the bytes: a quick first test before the bytes are compared.
uint64_t HashOf(uint32_t tag, const uint8_t* p, size_t n) {
  uint64_t h = 1469598103934665603ull ^ tag;
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

}  // namespace

const std::string* TPayloadMemo::Find(uint32_t tag, const void* input, size_t size) const {
  if (size > kMaxInput) return nullptr;
  const uint64_t hash = HashOf(tag, static_cast<const uint8_t*>(input), size);
  for (const TEntry& e : FEntries)
    if (e.Used && e.Hash == hash && e.Tag == tag && e.Input.size() == size &&
        std::memcmp(e.Input.data(), input, size) == 0)
      return &e.Output;
  return nullptr;
}

void TPayloadMemo::Keep(uint32_t tag, const void* input, size_t size, const void* output,
                        size_t outputSize) {
  if (size > kMaxInput || outputSize > kMaxOutput) return;
  TEntry& e = FEntries[FNext];
  FNext = (FNext + 1) % kEntries;
  e.Hash = HashOf(tag, static_cast<const uint8_t*>(input), size);
  e.Tag = tag;
  e.Used = true;
  e.Input.assign(static_cast<const char*>(input), size);
  e.Output.assign(static_cast<const char*>(output), outputSize);
}
