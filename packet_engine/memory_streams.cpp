#include "packet_engine/memory_streams.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/exceptions.h"

namespace {

constexpr Int64 kMaxStreamSize = 0x7FFFFFFF;
const char* const SMemoryStreamError = "Out of memory while expanding memory stream";

}  // namespace

void TCustomMemoryStreamAdv::SetPointer(const void* Memory, Int64 Size) {
  if (Size < 0 || (!Memory && Size > 0)) throw EInvalidPointer("Invalid pointer operation");
  FMemory = const_cast<void*>(Memory);
  FSize = Size;
}

Int64 TCustomMemoryStreamAdv::Read(void* Buffer, Int64 Count) {
  if (FPosition < 0 || Count < 0 || FPosition >= FSize) return 0;
  Int64 n = std::min(Count, FSize - FPosition);
  if (n > 0) {
    std::memcpy(Buffer, static_cast<const char*>(FMemory) + FPosition, static_cast<size_t>(n));
    FPosition += n;
  }
  return n;
}

Int64 TCustomMemoryStreamAdv::Write(const void*, Int64) { return 0; }

Int64 TCustomMemoryStreamAdv::Seek(Int64 Offset, TSeekOrigin Origin) {
  Int64 base = 0;
  switch (Origin) {
    case soBeginning:
      base = 0;
      break;
    case soCurrent:
      base = FPosition;
      break;
    case soEnd:
      base = FSize;
      break;
    default:
      throw EStreamError("Stream seek error");
  }
  Int64 target;
  if (__builtin_add_overflow(base, Offset, &target)) throw EStreamError("Stream seek error");
  FPosition = target;
  return FPosition;
}

TMemoryStreamAdv::TMemoryStreamAdv(Int64 CapacityKB) : FCapacityStep(CapacityKB * 1024) {}

TMemoryStreamAdv::~TMemoryStreamAdv() { Clear(); }

void TMemoryStreamAdv::Clear() {
  SetCapacity(0);
  FSize = 0;
  FPosition = 0;
}

void TMemoryStreamAdv::SetCapacity(Int64 NewCapacity) {
  void* memory = Realloc(NewCapacity);
  FMemory = memory;
  FCapacity = NewCapacity;
}

void TMemoryStreamAdv::SetSize(Int64 NewSize) {
  Int64 oldSize = FSize;
  SetCapacity(NewSize);
  FSize = NewSize;
  if (NewSize > oldSize) std::memset(static_cast<char*>(FMemory) + oldSize, 0, size_t(NewSize - oldSize));
  if (FPosition > NewSize) FPosition = NewSize;
}

Int64 TMemoryStreamAdv::Write(const void* Buffer, Int64 Count) {
  if (FPosition < 0 || Count < 0) return 0;
  Int64 end;
  if (__builtin_add_overflow(FPosition, Count, &end) || end > kMaxStreamSize) throw EStreamError(SMemoryStreamError);
  if (end <= 0) return 0;
  if (end > FSize) {
    if (end > FCapacity) SetCapacity(end);
    if (FPosition > FSize) std::memset(static_cast<char*>(FMemory) + FSize, 0, size_t(FPosition - FSize));
    FSize = end;
  }
  std::memcpy(static_cast<char*>(FMemory) + FPosition, Buffer, static_cast<size_t>(Count));
  FPosition = end;
  return Count;
}

void* TMemoryStreamAdv::Realloc(Int64& NewCapacity) {
  Int64& c = NewCapacity;
  if (c < 0 || c > kMaxStreamSize) throw EStreamError(SMemoryStreamError);
  if (c > 0 && c < FCapacity) {  // never shrinks, except to 0
    c = FCapacity;
    return FMemory;
  }
  const Int64 requested = c;
  const Int64 step = FCapacityStep;
  if (c > 0 && c != FSize) {
    if (FCapacity == 0 && step >= c) {
      c = step;
    } else {
      Int64 grow = c <= 524287 ? c : c <= 10485759 ? c / 2 : c / 3;
      c = (c + std::max(step, grow)) / 2048 * 2048 + 2048;
    }
    // Growth stops at the largest packet.
    c = std::max(requested, std::min(c, kMaxStreamSize));
  }
  if (c == FCapacity) return FMemory;
  if (c == 0) {
    std::free(FMemory);
    return nullptr;
  }
  void* memory = std::realloc(FMemory, static_cast<size_t>(c));
  if (!memory) throw EStreamError(SMemoryStreamError);
  return memory;
}
