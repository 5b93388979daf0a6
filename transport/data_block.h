#pragma once
// The in-memory data block that the interpreter, the packing layer and the
// transports share: header and payload in one growable buffer, with a read
// and a write position for streaming values. Blocks are shared through
// std::shared_ptr<IDataBlock>. TDataBlock keeps its bytes in a string that
// starts with room for a small call, so that building one takes a single
// small allocation and each value appended is a copy at the end.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/exceptions.h"
#include "platform/streams.h"
#include "transport/block_format.h"

// Protocol faults: bad blocks and values, refused kinds and actions.
ZARVO_EXCEPTION(EInterpreterError, Exception)

// Raises EInterpreterError "Invalid data packet".
[[noreturn]] void RaiseInvalidDataPacket();
// Raises "Invalid data packet" for a signature that is neither a call nor a result.
void CheckBlockSignature(int32_t signature);

class IDataBlock {
 public:
  virtual ~IDataBlock() = default;

  virtual int HeaderSize() const = 0;
  // The start of header and payload; the length field is refreshed first.
  virtual uint8_t* Buffer() = 0;
  virtual int32_t PayloadSize() const = 0;
  // New bytes read as zeros. Above the payload limit: "Invalid data packet".
  virtual void SetPayloadSize(int32_t size) = 0;
  // The whole buffer at position 0, its length field refreshed. Writes
  // within its size reach the block; it serves until the block changes.
  virtual TMemoryStream* AsStream() = 0;
  virtual int32_t Signature() const = 0;
  virtual void SetSignature(int32_t signature) = 0;
  virtual bool IsPacked() const = 0;
  virtual void SetPacked(bool packed) = 0;
  // Payload emptied (the signature kept), both positions back to the
  // payload's start, the packed flag cleared.
  virtual void Reset() = 0;
  // Write at the write position, read at the read position; both return the
  // byte count moved (Take: 0 at the end).
  virtual int32_t Append(const void* bytes, int32_t count) = 0;
  virtual int32_t Take(void* bytes, int32_t count) = 0;
  // The next count bytes at the read position, where they lie, without
  // taking them: nullptr when fewer are left. The pointer serves until the
  // block changes; Skip then takes bytes looked at (at most Remaining()).
  virtual const uint8_t* Peek(int32_t count) = 0;
  virtual void Skip(int32_t count) = 0;
  // Payload bytes not yet taken.
  virtual int32_t Remaining() const = 0;
  // Hands the buffer to the caller; the block goes on with a fresh empty one.
  virtual std::unique_ptr<TMemoryStream> DetachStream() = 0;
  // Fills the block from a received image of header and payload; with
  // checkLength the image must be exactly as long as its header says.
  // Returns the payload length the header declares.
  virtual int32_t LoadFrom(const void* image, int64_t length, bool checkLength) = 0;
};

class TDataBlock : public IDataBlock {
 public:
  TDataBlock();
  static std::shared_ptr<TDataBlock> Create() { return std::make_shared<TDataBlock>(); }
  // The block kept in `kept`, emptied (Reset), when nothing else holds it
  // and its memory is small; else a new one, which `kept` then holds. A
  // side that builds a block per message takes its memory again this way.
  static std::shared_ptr<TDataBlock> Reuse(std::shared_ptr<TDataBlock>& kept);

  int HeaderSize() const override { return block::kHeaderSize; }
  uint8_t* Buffer() override;
  int32_t PayloadSize() const override;
  void SetPayloadSize(int32_t size) override;
  TMemoryStream* AsStream() override;
  int32_t Signature() const override;
  void SetSignature(int32_t signature) override;
  bool IsPacked() const override { return FPacked; }
  void SetPacked(bool packed) override { FPacked = packed; }
  void Reset() override;
  int32_t Append(const void* bytes, int32_t count) override;
  int32_t Take(void* bytes, int32_t count) override;
  const uint8_t* Peek(int32_t count) override;
  void Skip(int32_t count) override;
  int32_t Remaining() const override;
  std::unique_ptr<TMemoryStream> DetachStream() override;
  int32_t LoadFrom(const void* image, int64_t length, bool checkLength) override;

 private:
  static constexpr size_t kFirstCapacity = 256;
  // Reuse takes a block again up to this much memory.
  static constexpr size_t kReusedCapacity = 64 * 1024;
  void StoreLength();
  int32_t AppendElsewhere(const void* bytes, int32_t count);  // Append's other cases
  void Grow(size_t size);  // memory for at least size bytes

  // Header and payload in FBytes' first FSize bytes; the rest is memory
  // for the bytes to come.
  std::string FBytes;
  size_t FSize = block::kHeaderSize;
  std::unique_ptr<TMemoryStream> FView;  // AsStream's, over FBytes
  int64_t FReadPos = block::kHeaderSize;
  int64_t FWritePos = block::kHeaderSize;
  bool FPacked = false;
};

// Convenience for fixed-size fields: all bytes or EInterpreterError
// "Invalid data packet".
void TakeExactly(IDataBlock& block, void* bytes, int32_t count);
int32_t TakeInt32(IDataBlock& block);
void AppendInt32(IDataBlock& block, int32_t value);
