/*
 * Looks up and stores small outputs by tag and input in a fixed ring of entries. Find tries the
 * two marked entries before the rest. Keep overwrites the entry at FNext, so a pointer from Find
 * serves only until a later Keep reaches that entry.
 */
#include "transport/payload_memo.h"

#include <algorithm>
#include <cstring>

bool TPayloadMemo::Matches(size_t at, uint64_t key, const void* input, size_t size) const {
  // The first test also turns away the kEntries mark. Equal keys mean equal sizes, so the compare
  // stays within the kept input.
  return at < FUsed && FKeys[at] == key && std::memcmp(FEntries[at].Input.data(), input, size) == 0;
}

const std::string* TPayloadMemo::Found(size_t at) const {
  // With A and B asked for in turn, each look-up hits FBefore and swaps the marks.
  if (at != FLast) {
    FBefore = FLast;
    FLast = at;
  }
  return &FEntries[at].Output;
}

const std::string* TPayloadMemo::Find(uint32_t tag, const void* input, size_t size) const {
  if (size > kMaxInput) return nullptr;
  const uint64_t key = Key(tag, size);
  // The bytes are compared outright: for inputs this small a compare that
  // stops at the first difference costs less than hashing them all.
  if (Matches(FBefore, key, input, size)) return Found(FBefore);
  if (Matches(FLast, key, input, size)) return Found(FLast);
  for (size_t at = 0; at < FUsed; ++at)
    if (at != FBefore && at != FLast && Matches(at, key, input, size)) return Found(at);
  return nullptr;
}

void TPayloadMemo::Keep(uint32_t tag, const void* input, size_t size, const void* output,
                        size_t outputSize) {
  if (size > kMaxInput || outputSize > kMaxOutput) return;
  const size_t at = FNext;
  FNext = (FNext + 1) % kEntries;
  FUsed = std::max(FUsed, FNext == 0 ? kEntries : FNext);
  TEntry& e = FEntries[at];
  FKeys[at] = Key(tag, size);
  e.Input.assign(static_cast<const char*>(input), size);
  e.Output.assign(static_cast<const char*>(output), outputSize);
}
