#include "transport/data_block.h"

#include <algorithm>
#include <bit>
#include <cstring>

// Integers travel little-endian and are copied as they lie in memory.
static_assert(std::endian::native == std::endian::little);

void RaiseInvalidDataPacket() { throw EInterpreterError("Invalid data packet"); }

void CheckBlockSignature(int32_t signature) {
  if (!block::IsValidSignature(signature)) RaiseInvalidDataPacket();
}

TDataBlock::TDataBlock() {
  FBytes.reserve(kFirstCapacity);
  FBytes.assign(block::kHeaderSize, '\0');
}

std::shared_ptr<TDataBlock> TDataBlock::Reuse(std::shared_ptr<TDataBlock>& kept) {
  if (kept && kept.use_count() == 1 && kept->FBytes.capacity() <= kReusedCapacity) {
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

int32_t TDataBlock::PayloadSize() const { return static_cast<int32_t>(FBytes.size() - block::kHeaderSize); }

void TDataBlock::SetPayloadSize(int32_t size) {
  if (size < 0 || size > block::kMaxPayloadSize) RaiseInvalidDataPacket();
  FBytes.resize(size_t(size) + block::kHeaderSize);  // new bytes are zeros
  const auto end = int64_t(FBytes.size());
  if (FReadPos > end) FReadPos = end;
  if (FWritePos > end) FWritePos = end;
}

TMemoryStream* TDataBlock::AsStream() {
  StoreLength();
  if (!FView) FView = std::make_unique<TMemoryStream>();
  FView->SetPointer(FBytes.data(), int64_t(FBytes.size()));
  return FView.get();
}

int32_t TDataBlock::Signature() const {
  int32_t signature;
  std::memcpy(&signature, FBytes.data(), 4);
  return signature;
}

void TDataBlock::SetSignature(int32_t signature) { std::memcpy(FBytes.data(), &signature, 4); }

void TDataBlock::Reset() {
  FBytes.resize(block::kHeaderSize);
  FReadPos = FWritePos = block::kHeaderSize;
  FPacked = false;
}

int32_t TDataBlock::Append(const void* bytes, int32_t count) {
  // The common case, kept apart from the rest: at the end, within bounds.
  if (count > 0 && size_t(FWritePos) == FBytes.size() &&
      FWritePos - block::kHeaderSize + count <= block::kMaxPayloadSize) {
    FBytes.append(static_cast<const char*>(bytes), size_t(count));
    FWritePos += count;
    return count;
  }
  return AppendElsewhere(bytes, count);
}

int32_t TDataBlock::AppendElsewhere(const void* bytes, int32_t count) {
  if (count <= 0) return 0;
  if (FWritePos - block::kHeaderSize + count > block::kMaxPayloadSize)
    throw EInterpreterError("Data block too large");
  const auto* p = static_cast<const char*>(bytes);
  const auto at = size_t(FWritePos);
  if (at == FBytes.size()) {
    FBytes.append(p, size_t(count));
  } else {
    // Over bytes already there (the source may be among them), growing the
    // buffer when the write runs past its end.
    const size_t end = at + size_t(count);
    if (end > FBytes.size()) {
      const std::string copy(p, size_t(count));
      FBytes.resize(end);
      std::memcpy(FBytes.data() + at, copy.data(), copy.size());
    } else {
      std::memmove(FBytes.data() + at, p, size_t(count));
    }
  }
  FWritePos += count;
  return count;
}

int32_t TDataBlock::Take(void* bytes, int32_t count) {
  if (count <= 0) return 0;
  const int64_t n = std::min<int64_t>(count, int64_t(FBytes.size()) - FReadPos);
  if (n <= 0) return 0;
  std::memcpy(bytes, FBytes.data() + FReadPos, size_t(n));
  FReadPos += n;
  return static_cast<int32_t>(n);
}

int32_t TDataBlock::Remaining() const {
  return static_cast<int32_t>(std::max<int64_t>(0, int64_t(FBytes.size()) - FReadPos));
}

std::unique_ptr<TMemoryStream> TDataBlock::DetachStream() {
  StoreLength();
  auto stream = std::make_unique<TMemoryStream>();
  stream->WriteBuffer(FBytes.data(), int64_t(FBytes.size()));
  FBytes.assign(block::kHeaderSize, '\0');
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
  Reset();
  SetSignature(signature);
  Append(bytes + block::kHeaderSize, static_cast<int32_t>(size));
  return declared;
}

void TakeExactly(IDataBlock& block, void* bytes, int32_t count) {
  if (block.Take(bytes, count) != count) RaiseInvalidDataPacket();
}

int32_t TakeInt32(IDataBlock& block) {
  int32_t v;
  TakeExactly(block, &v, 4);
  return v;
}

void AppendInt32(IDataBlock& block, int32_t value) { block.Append(&value, 4); }
