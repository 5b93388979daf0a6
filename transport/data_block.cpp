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

TDataBlock::TDataBlock() { NewStream(0); }

void TDataBlock::NewStream(int32_t signature) {
  FStream = std::make_unique<TMemoryStream>();
  uint8_t header[block::kHeaderSize] = {};
  std::memcpy(header, &signature, 4);
  FStream->WriteBuffer(header, sizeof header);
  FReadPos = FWritePos = block::kHeaderSize;
  FPacked = false;
}

void TDataBlock::StoreLength() {
  int32_t length = PayloadSize();
  std::memcpy(static_cast<uint8_t*>(FStream->Memory()) + 4, &length, 4);
}

uint8_t* TDataBlock::Buffer() {
  StoreLength();
  return static_cast<uint8_t*>(FStream->Memory());
}

int32_t TDataBlock::PayloadSize() const {
  return static_cast<int32_t>(FStream->Size() - block::kHeaderSize);
}

void TDataBlock::SetPayloadSize(int32_t size) {
  if (size < 0 || size > block::kMaxPayloadSize) RaiseInvalidDataPacket();
  FStream->SetSize(int64_t(size) + block::kHeaderSize);
  if (FReadPos > FStream->Size()) FReadPos = FStream->Size();
  if (FWritePos > FStream->Size()) FWritePos = FStream->Size();
}

TMemoryStream* TDataBlock::AsStream() {
  StoreLength();
  FStream->SetPosition(0);
  return FStream.get();
}

int32_t TDataBlock::Signature() const {
  int32_t signature;
  std::memcpy(&signature, FStream->Memory(), 4);
  return signature;
}

void TDataBlock::SetSignature(int32_t signature) {
  std::memcpy(FStream->Memory(), &signature, 4);
}

void TDataBlock::Reset() {
  FStream->SetSize(block::kHeaderSize);
  FReadPos = FWritePos = block::kHeaderSize;
  FPacked = false;
}

int32_t TDataBlock::Append(const void* bytes, int32_t count) {
  if (count <= 0) return 0;
  if (FWritePos - block::kHeaderSize + count > block::kMaxPayloadSize)
    throw EInterpreterError("Data block too large");
  FStream->SetPosition(FWritePos);
  FStream->WriteBuffer(bytes, count);
  FWritePos += count;
  return count;
}

int32_t TDataBlock::Take(void* bytes, int32_t count) {
  if (count <= 0) return 0;
  int64_t n = std::min<int64_t>(count, FStream->Size() - FReadPos);
  if (n <= 0) return 0;
  std::memcpy(bytes, static_cast<const uint8_t*>(FStream->Memory()) + FReadPos, size_t(n));
  FReadPos += n;
  return static_cast<int32_t>(n);
}

int32_t TDataBlock::Remaining() const {
  return static_cast<int32_t>(std::max<int64_t>(0, FStream->Size() - FReadPos));
}

std::unique_ptr<TMemoryStream> TDataBlock::DetachStream() {
  StoreLength();
  std::unique_ptr<TMemoryStream> stream = std::move(FStream);
  NewStream(0);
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
