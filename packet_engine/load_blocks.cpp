#include "packet_engine/load_blocks.h"

#include <cstdlib>
#include <cstring>

namespace {

struct TKept {
  void* Block;
  size_t Size;
};

// Plain thread-local data, so that a table freed while the thread ends
// (after the guard below has run) still finds it and frees its blocks.
constexpr size_t kMaxKept = 16;
thread_local TKept tKept[kMaxKept];
thread_local size_t tCount = 0;
thread_local size_t tBytes = 0;
thread_local bool tClosed = false;

// Frees the thread's blocks when it ends; after that nothing is kept.
struct TGuard {
  bool Armed = false;
  ~TGuard() {
    ReleaseLoadBlocks();
    tClosed = true;
  }
};
thread_local TGuard tGuard;

}  // namespace

void* TakeLoadBlock(size_t size, bool zeroed, size_t* actual) {
  if (size == 0) size = 1;
  // The smallest kept block that fits, unless it would waste more than the
  // request itself.
  size_t best = tCount;
  for (size_t i = 0; i < tCount; ++i) {
    const size_t s = tKept[i].Size;
    if (s >= size && s / 2 <= size && (best == tCount || s < tKept[best].Size)) best = i;
  }
  if (best < tCount) {
    const TKept k = tKept[best];
    tKept[best] = tKept[--tCount];
    tBytes -= k.Size;
    if (zeroed) std::memset(k.Block, 0, size);
    *actual = k.Size;
    return k.Block;
  }
  void* block = zeroed ? std::calloc(1, size) : std::malloc(size);
  *actual = block ? size : 0;
  return block;
}

void GiveLoadBlock(void* block, size_t size) noexcept {
  if (!block) return;
  if (tClosed || tCount == kMaxKept || size > kLoadBlockCacheBytes - tBytes) {
    std::free(block);
    return;
  }
  tGuard.Armed = true;  // its destructor runs at the thread's end
  tKept[tCount++] = {block, size};
  tBytes += size;
}

void ReleaseLoadBlocks() noexcept {
  for (size_t i = 0; i < tCount; ++i) std::free(tKept[i].Block);
  tCount = 0;
  tBytes = 0;
}

size_t KeptLoadBlockBytes() noexcept { return tBytes; }
