#pragma once
// The replay of a data packet into a writer, as a template over the
// writer's type: TDSReader replays into any IDSWriter, and a table loading a
// packet replays into its own sink, whose calls then need no dispatch and
// compile into the reading loop. Both run this one code; the rules are
// those of data_stream_reader.h.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "packet_engine/data_stream_format.h"
#include "packet_engine/engine_errors.h"
#include "packet_engine/engine_interfaces.h"
#include "packet_engine/xml_packet_reader.h"
#include "platform/exceptions.h"

namespace dsreplay {

using namespace dsstream;

// Walks the packet's memory: fixed-size fields are read straight from its
// bytes, blocks taken in place after their end is checked against the
// packet size. A fixed-size field cut short raises the stream's own read
// error, a block the block error, as reading through a stream would.
class PacketCursor {
 public:
  PacketCursor(const void* data, size_t size) : FData(static_cast<const uint8_t*>(data)), FSize(size) {}

  bool AtEnd() const { return FPos >= FSize; }
  // Asks for the bytes a little ahead to be on their way: a large packet is
  // read once, front to back, faster than the memory brings it unasked.
  void PrefetchAhead() const { __builtin_prefetch(FData + FPos + 1024); }

  template <class T>
  [[gnu::always_inline]] T Read() {
    if (FSize - FPos < sizeof(T)) CutShort("Stream read error");
    T value;
    std::memcpy(&value, FData + FPos, sizeof value);
    FPos += sizeof value;
    return value;
  }

  [[gnu::always_inline]] const uint8_t* TakeBlock(uint64_t length) {
    if (length > FSize - FPos) CutShort("SReadError");
    const uint8_t* block = FData + FPos;
    FPos += static_cast<size_t>(length);
    return block;
  }

  // A uint32 length and that many bytes.
  [[gnu::always_inline]] const uint8_t* TakeCountedBlock(uint32_t& length) {
    length = Read<uint32_t>();
    return TakeBlock(length);
  }

  // Up to size bytes from the start; the rest of out stays as it is.
  void Peek(void* out, size_t size) const {
    if (FSize) std::memcpy(out, FData, std::min(size, FSize));
  }

 private:
  [[noreturn, gnu::noinline, gnu::cold]] static void CutShort(const char* message) { throw EReadError(message); }

  const uint8_t* FData;
  size_t FSize;
  size_t FPos = 0;
};

// The cursor is taken by value: a local whose address goes nowhere keeps
// its position in a register across the writer's calls.
template <class Writer>
DSResult ReplayBinary(Writer& writer, PacketCursor in) {
  uint32_t version = in.Read<uint32_t>();
  const uint16_t fieldCount = in.Read<uint16_t>();
  const bool compact = static_cast<int32_t>(version) > static_cast<int32_t>(kCompactVersionOffset);
  if (compact) version -= kCompactVersionOffset;
  if (DSResult r = writer.Init(version, fieldCount)) return r;

  while (!in.AtEnd()) {
    in.PrefetchAhead();
    const uint8_t tag = in.Read<uint8_t>() & kTagMask;
    DSResult result = errNone;
    switch (tag) {
      case kTagColumnDesc: {
        const uint8_t* desc = in.TakeBlock(sizeof(TDSDataPacketFldDesc));
        if (!std::memchr(desc, 0, 32)) throw ETNDBError(errPacketMismatch);
        result = writer.AddColumnDesc(*reinterpret_cast<const TDSDataPacketFldDesc*>(desc));
        break;
      }
      case kTagAttribute: {
        const uint32_t area = in.Read<uint32_t>();
        const uint32_t type = in.Read<uint32_t>();
        uint32_t nameLength = 0, valueLength = 0;
        const uint8_t* name = in.TakeCountedBlock(nameLength);
        if (nameLength == 0 || name[nameLength - 1] != 0) throw ETNDBError(errPacketMismatch);
        const uint8_t* value = in.TakeCountedBlock(valueLength);
        writer.AddAttribute(area, reinterpret_cast<const char*>(name), type, valueLength, value);
        break;
      }
      case kTagEndOfNested:
        writer.EndOfNestedRows();
        break;
      case kTagValue:
      case kTagFlaggedValue:
      case kTagCompactBlank:
      case kTagCompactUnchanged:
      case kTagCompactFlaggedBlank:
      case kTagCompactFlaggedUnchanged: {
        const bool flagged =
            tag == kTagFlaggedValue || tag == kTagCompactFlaggedBlank || tag == kTagCompactFlaggedUnchanged;
        uint32_t status, length;
        const uint8_t* data;
        if (!compact) {
          if (tag != kTagValue && tag != kTagFlaggedValue) throw ETNDBError(errPacketMismatch);
          status = in.Read<uint32_t>();
          data = in.TakeCountedBlock(length);
        } else {
          status = tag == kTagCompactBlank || tag == kTagCompactFlaggedBlank           ? kStatusBlank
                   : tag == kTagCompactUnchanged || tag == kTagCompactFlaggedUnchanged ? kStatusUnchanged
                                                                                       : kStatusPresent;
          if (status == kStatusBlank) {
            length = 0;
            data = nullptr;
          } else {
            length = in.Read<uint8_t>();
            if (length == kCompactLongLength) length = in.Read<uint32_t>();
            data = in.TakeBlock(length);
          }
        }
        // Lengths are below 2 GB (the packet holds them), so bit 31 is free
        // for the flag.
        result = writer.PutField(status, flagged ? length | kLengthFlag : length, data);
        break;
      }
      default:
        throw ETNDBError(errPacketMismatch);
    }
    if (result != errNone) return result;
  }
  return errNone;
}

template <class Writer>
DSResult Replay(Writer* writer, const void* data, size_t size) {
  CheckEnginePointer(writer, "packet writer");
  if (size) CheckEnginePointer(data, "packet");
  // No packet reaches 2 GB, so every length it holds leaves bit 31 free.
  if (size > 0x7FFFFFFF) return errPacketMismatch;
  PacketCursor in(data, size);
  char header[kHeaderTextSize] = {};
  in.Peek(header, kHeaderTextSize);
  if (std::memcmp(header, kHeaderText.data(), kHeaderTextSize) != 0) {
    // Anything but the binary header is read as an XML data packet.
    return ReadXMLPacket(*writer, data, size);
  }
  in.TakeBlock(std::min<size_t>(size, kHeaderTextSize));
  return ReplayBinary<Writer>(*writer, in);
}


}  // namespace dsreplay
