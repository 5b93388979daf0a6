#pragma once
// Large blocks for the records and blob bytes of loaded packets. A table
// gives its blocks back here when it goes; the next load takes them again
// instead of asking the system for fresh pages. Without this, a run of small
// packets (each loaded into a table that is soon freed) paid the kernel for
// unmapping and faulting the same few hundred kilobytes on every packet.
//
// Each thread keeps its own few blocks (TakeLoadBlock and GiveLoadBlock need
// no lock), at most kLoadBlockCacheBytes in all; a block given back beyond
// that is freed. A block is plain malloc'ed memory of the size it was made
// with; TLoadBlock owns one and gives it back when it goes.
#include <cstddef>
#include <cstdint>
#include <memory>

constexpr size_t kLoadBlockCacheBytes = size_t(16) << 20;

// A block of at least size bytes (a kept block at most twice as large, else
// a fresh one); zeroed when asked. *actual receives its real size. Null when
// the memory cannot be had.
void* TakeLoadBlock(size_t size, bool zeroed, size_t* actual);
// Keeps a block from TakeLoadBlock for the next load, or frees it.
void GiveLoadBlock(void* block, size_t size) noexcept;
// Frees every block this thread keeps.
void ReleaseLoadBlocks() noexcept;
// The bytes this thread keeps now.
size_t KeptLoadBlockBytes() noexcept;

struct TLoadBlockFree {
  size_t Size = 0;
  void operator()(void* p) const noexcept { GiveLoadBlock(p, Size); }
};
template <class T>
using TLoadBlock = std::unique_ptr<T, TLoadBlockFree>;
