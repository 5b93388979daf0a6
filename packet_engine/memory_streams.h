#pragma once
// The engine's memory streams. TCustomMemoryStreamAdv reads over memory it
// does not own, so a packet is parsed in place; TMemoryStreamAdv owns a
// buffer that grows coarsely (at least the capacity step, rounded to 2 KB)
// for the packets the engine writes. Sizes stay below 2 GB, as a packet's.
#include <cstring>

#include "platform/streams.h"

class TCustomMemoryStreamAdv : public TStream {
  ZARVO_CLASS(TCustomMemoryStreamAdv, TStream)
  using TStream::Seek;

  // Works over Memory (Size bytes) from now on, without a copy; the memory
  // must stay live while the stream reads it.
  void SetPointer(const void* Memory, Int64 Size);
  const void* Memory() const { return FMemory; }

  // 0 for a negative position or count or when nothing is left.
  Int64 Read(void* Buffer, Int64 Count) override;
  // Not provided: 0.
  Int64 Write(const void* Buffer, Int64 Count) override;
  // The position is not limited to the data.
  Int64 Seek(Int64 Offset, TSeekOrigin Origin) override;
  Int64 Size() override { return FSize; }

 protected:
  void* FMemory = nullptr;
  Int64 FSize = 0;
  Int64 FPosition = 0;
};

class TMemoryStreamAdv : public TCustomMemoryStreamAdv {
  ZARVO_CLASS(TMemoryStreamAdv, TCustomMemoryStreamAdv)
  // The capacity grows in steps of at least CapacityKB × 1024 bytes.
  explicit TMemoryStreamAdv(Int64 CapacityKB);
  TMemoryStreamAdv(const TMemoryStreamAdv&) = delete;
  TMemoryStreamAdv& operator=(const TMemoryStreamAdv&) = delete;
  ~TMemoryStreamAdv() override;

  // The stream owns its memory; it never works over outside memory.
  void SetPointer(const void* Memory, Int64 Size) = delete;

  void Clear();
  void SetCapacity(Int64 NewCapacity);
  Int64 Capacity() const { return FCapacity; }
  // The position moves to the new end when it lay beyond it.
  void SetSize(Int64 NewSize) override;
  // Bytes between the old end and a position beyond it read as zeros.
  Int64 Write(const void* Buffer, Int64 Count) override;
  // WriteBuffer for a writer that appends (every cell of a packet comes
  // here): at the end and within the capacity the bytes are copied in
  // place, anywhere else WriteBuffer takes them.
  void Append(const void* Buffer, size_t Count) {
    if (FPosition == FSize && Count <= static_cast<size_t>(FCapacity - FSize)) {
      if (Count) std::memcpy(static_cast<char*>(FMemory) + FSize, Buffer, Count);
      FSize += static_cast<Int64>(Count);
      FPosition = FSize;
      return;
    }
    WriteBuffer(Buffer, static_cast<Int64>(Count));
  }

 protected:
  // Memory for NewCapacity bytes holding the current data (nullptr for 0);
  // may raise NewCapacity. Raises EStreamError "Out of memory while expanding
  // memory stream" when the memory cannot be had.
  virtual void* Realloc(Int64& NewCapacity);

 private:
  Int64 FCapacityStep;
  Int64 FCapacity = 0;
};
