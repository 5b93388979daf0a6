#include "transport/payload_memo.h"

#include <algorithm>
#include <cstring>

const std::string* TPayloadMemo::Find(uint32_t tag, const void* input, size_t size) const {
  if (size > kMaxInput) return nullptr;
  // The bytes are compared outright: for inputs this small a compare that
  // stops at the first difference costs less than hashing them all.
  for (size_t at = 0; at < FUsed; ++at) {
    const TEntry& e = FEntries[at];
    if (e.Tag == tag && e.Input.size() == size && std::memcmp(e.Input.data(), input, size) == 0)
      return &e.Output;
  }
  return nullptr;
}

void TPayloadMemo::Keep(uint32_t tag, const void* input, size_t size, const void* output,
                        size_t outputSize) {
  if (size > kMaxInput || outputSize > kMaxOutput) return;
  TEntry& e = FEntries[FNext];
  FNext = (FNext + 1) % kEntries;
  FUsed = std::max(FUsed, FNext == 0 ? kEntries : FNext);
  e.Tag = tag;
  e.Input.assign(static_cast<const char*>(input), size);
  e.Output.assign(static_cast<const char*>(output), outputSize);
}
