/*
 * Keeps header and payload in one string whose size is the memory held, while FSize marks the part
 * in use. Both positions count from the buffer's start, so an empty payload has them at
 * kHeaderSize. Appending leaves the header's length field alone; StoreLength fills it in when the
 * bytes are handed out through Buffer, AsStream or DetachStream. A received image comes in through
 * LoadFrom, which appends its payload like any other write.
 */
#include "transport/data_block.h"

#include <algorithm>
#include <bit>
#include <cstring>

// Integers travel little-endian and are copied as they lie in memory.
static_assert(std::endian::native == std::endian::little);

namespace {

// Most values moved in and out are 4-byte words (type words, integers,
// lengths): those are copied inline, the rest through memcpy.
inline void CopySmall(void* to, const void* from, size_t count) {
  if (count == 4)
    std::memcpy(to, from, 4);
  else
    std::memcpy(to, from, count);
}

}  // namespace

void RaiseInvalidDataPacket() { throw EInterpreterError("Invalid data packet"); }

void CheckBlockSignature(int32_t signature) {
  if (!block::IsValidSignature(signature)) RaiseInvalidDataPacket();
}

TDataBlock::TDataBlock() { FBytes.assign(kFirstCapacity, '\0'); }

std::shared_ptr<TDataBlock> TDataBlock::Reuse(std::shared_ptr<TDataBlock>& kept) {
  // With a use count of 1 there is no other owner to see the block emptied. The size tested is
  // memory, not payload: a block that once grew past 65536 bytes is given up even if it now holds
  // little.
  if (kept && kept.use_count() == 1 && kept->FBytes.size() <= kReusedCapacity) {
    kept->Reset();
    return kept;
  }
  kept = Create();
  return kept;
}

void TDataBlock::StoreLength() {
  const int32_t length = PayloadSize();
  std::memcpy(FBytes.data() + 4, &length, 4);
}

uint8_t* TDataBlock::Buffer() {
  StoreLength();
  return reinterpret_cast<uint8_t*>(FBytes.data());
}

int32_t TDataBlock::PayloadSize() const { return static_cast<int32_t>(FSize - block::kHeaderSize); }

void TDataBlock::Grow(size_t size) {
  // Doubling keeps a run of small appends from copying the buffer each time: from 256 bytes, a
  // need for 300 gives 512 and a need for 1000 gives 1000. Growing can move the bytes, so pointers
  // handed out earlier no longer hold.
  if (size > FBytes.size()) FBytes.resize(std::max(size, 2 * FBytes.size()));
}

void TDataBlock::SetPayloadSize(int32_t size) {
  if (size < 0 || size > block::kMaxPayloadSize) RaiseInvalidDataPacket();
  const size_t end = size_t(size) + block::kHeaderSize;
  if (end > FSize) {
    Grow(end);
    // Memory past FSize may still hold bytes of an earlier, longer payload, since Reset and
    // shrinking only move the marks.
    std::memset(FBytes.data() + FSize, 0, end - FSize);  // new bytes are zeros
  }
  FSize = end;
  const auto last = int64_t(FSize);
  if (FReadPos > last) FReadPos = last;
  if (FWritePos > last) FWritePos = last;
}

TMemoryStream* TDataBlock::AsStream() {
  StoreLength();
  if (!FView) FView = std::make_unique<TMemoryStream>();
  // Set again on each call, because FBytes may have moved or changed size since; callers share the
  // one stream object.
  FView->SetPointer(FBytes.data(), int64_t(FSize));
  return FView.get();
}

int32_t TDataBlock::Signature() const {
  int32_t signature;
  std::memcpy(&signature, FBytes.data(), 4);
  return signature;
}

void TDataBlock::SetSignature(int32_t signature) { std::memcpy(FBytes.data(), &signature, 4); }

void TDataBlock::Reset() {
  FSize = block::kHeaderSize;
  FReadPos = FWritePos = block::kHeaderSize;
  FPacked = false;
}

int32_t TDataBlock::Append(const void* bytes, int32_t count) {
  // The common case, kept apart from the rest: at the end, within bounds
  // and within the memory there is.
  const size_t at = size_t(FWritePos);
  if (count > 0 && at == FSize && at + size_t(count) <= FBytes.size() &&
      FWritePos - block::kHeaderSize + count <= block::kMaxPayloadSize) {
    CopySmall(FBytes.data() + at, bytes, size_t(count));
    FSize = at + size_t(count);
    FWritePos = int64_t(FSize);
    return count;
  }
  return AppendElsewhere(bytes, count);
}

// Also serves writes before the end, as after SetPayloadSize has grown the payload: the write
// position stays where it was, and new values replace the zeros.
int32_t TDataBlock::AppendElsewhere(const void* bytes, int32_t count) {
  if (count <= 0) return 0;
  // Positions are 64-bit, so the sum cannot overflow, and the check comes before any change to the
  // block.
  if (FWritePos - block::kHeaderSize + count > block::kMaxPayloadSize)
    throw EInterpreterError("Data block too large");
  const auto* p = static_cast<const char*>(bytes);
  const auto at = size_t(FWritePos);
  const size_t end = at + size_t(count);
  if (end > FBytes.size()) {
    // The source may lie in the memory that grows.
    const std::string copy(p, size_t(count));
    Grow(end);
    std::memcpy(FBytes.data() + at, copy.data(), copy.size());
  } else {
    // Over bytes already there, or at the end (the source may be among them).
    std::memmove(FBytes.data() + at, p, size_t(count));
  }
  FSize = std::max(FSize, end);
  FWritePos += count;
  return count;
}

int32_t TDataBlock::Take(void* bytes, int32_t count) {
  if (count <= 0) return 0;
  const int64_t n = std::min<int64_t>(count, int64_t(FSize) - FReadPos);
  if (n <= 0) return 0;
  CopySmall(bytes, FBytes.data() + FReadPos, size_t(n));
  FReadPos += n;
  return static_cast<int32_t>(n);
}

const uint8_t* TDataBlock::Peek(int32_t count) {
  if (count < 0 || int64_t(FSize) - FReadPos < count) return nullptr;
  return reinterpret_cast<const uint8_t*>(FBytes.data()) + FReadPos;
}

void TDataBlock::Skip(int32_t count) {
  if (count > 0) FReadPos = std::min<int64_t>(FReadPos + count, int64_t(FSize));
}

int32_t TDataBlock::Remaining() const {
  return static_cast<int32_t>(std::max<int64_t>(0, int64_t(FSize) - FReadPos));
}

std::unique_ptr<TMemoryStream> TDataBlock::DetachStream() {
  StoreLength();
  auto stream = std::make_unique<TMemoryStream>();
  stream->WriteBuffer(FBytes.data(), int64_t(FSize));
  // Unlike Reset, this clears the signature too.
  std::memset(FBytes.data(), 0, block::kHeaderSize);
  FSize = block::kHeaderSize;
  FReadPos = FWritePos = block::kHeaderSize;
  FPacked = false;
  return stream;
}

int32_t TDataBlock::LoadFrom(const void* image, int64_t length, bool checkLength) {
  if (!image || length < block::kHeaderSize) RaiseInvalidDataPacket();
  const auto* bytes = static_cast<const uint8_t*>(image);
  int32_t signature, declared;
  std::memcpy(&signature, bytes, 4);
  std::memcpy(&declared, bytes + 4, 4);
  CheckBlockSignature(signature);
  int64_t size = length - block::kHeaderSize;
  if (checkLength && declared != size) RaiseInvalidDataPacket();
  if (size > block::kMaxPayloadSize) RaiseInvalidDataPacket();
  // The checks are done by now, so a refused image leaves the block as it was. Without
  // checkLength, 10 payload bytes declared as 12 load as 10, and 12 is returned.
  Reset();
  SetSignature(signature);
  Append(bytes + block::kHeaderSize, static_cast<int32_t>(size));
  return declared;
}

void TakeExactly(IDataBlock& block, void* bytes, int32_t count) {
  // A short Take has still moved the read position over the bytes it got.
  if (block.Take(bytes, count) != count) RaiseInvalidDataPacket();
}

int32_t TakeInt32(IDataBlock& block) {
  int32_t v;
  TakeExactly(block, &v, 4);
  return v;
}

void AppendInt32(IDataBlock& block, int32_t value) { block.Append(&value, 4); }
