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
  // The bytes from the position on, and moving past some of them.
  const uint8_t* Here() const { return FData + FPos; }
  size_t Left() const { return FSize - FPos; }
  void Skip(size_t size) { FPos += size; }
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

inline uint32_t LoadU32(const uint8_t* p) {
  uint32_t value;
  std::memcpy(&value, p, 4);
  return value;
}

// The rest of a value item whose tag (a value tag, masked) was read: its
// status, its length (bit 31 set for a flagged value) and its bytes.
[[gnu::always_inline]] inline void ReadValue(PacketCursor& in, uint8_t tag, bool compact, uint32_t& status,
                                             uint32_t& length, const uint8_t*& data) {
  const bool flagged =
      tag == kTagFlaggedValue || tag == kTagCompactFlaggedBlank || tag == kTagCompactFlaggedUnchanged;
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
  // Lengths are below 2 GB (the packet holds them), so bit 31 is free for
  // the flag.
  if (flagged) length |= kLengthFlag;
}

// The next item when it is a value that lies whole in the packet, read as
// ReadValue reads it, the cursor moved past it; false, the cursor where it
// was, for any other item and for a value cut short (the usual way then
// reads it, and refuses what it refuses).
template <bool Compact>
[[gnu::always_inline]] inline bool TryReadValue(PacketCursor& in, uint32_t& status, uint32_t& length,
                                                const uint8_t*& data) {
  const uint8_t* p = in.Here();
  const size_t left = in.Left();
  if constexpr (!Compact) {
    if (left < 9) return false;
    const uint8_t tag = p[0] & kTagMask;
    if (tag != kTagValue && tag != kTagFlaggedValue) return false;
    const uint32_t size = LoadU32(p + 5);
    if (size > left - 9) return false;
    status = LoadU32(p + 1);
    length = tag == kTagFlaggedValue ? size | kLengthFlag : size;
    data = p + 9;
    in.Skip(9 + size_t(size));
    return true;
  } else {
    if (left < 1) return false;
    const uint8_t tag = p[0] & kTagMask;
    const uint32_t flag = tag == kTagFlaggedValue || tag == kTagCompactFlaggedBlank ||
                                  tag == kTagCompactFlaggedUnchanged
                              ? kLengthFlag
                              : 0;
    if (tag == kTagCompactBlank || tag == kTagCompactFlaggedBlank) {
      status = kStatusBlank;
      length = flag;
      data = nullptr;
      in.Skip(1);
      return true;
    }
    if (tag == kTagValue || tag == kTagFlaggedValue) {
      status = kStatusPresent;
    } else if (tag == kTagCompactUnchanged || tag == kTagCompactFlaggedUnchanged) {
      status = kStatusUnchanged;
    } else {
      return false;
    }
    if (left < 2) return false;
    uint32_t size = p[1];
    size_t head = 2;
    if (size == kCompactLongLength) {
      if (left < 6) return false;
      size = LoadU32(p + 2);
      head = 6;
    }
    if (size > left - head) return false;
    length = size | flag;
    data = p + head;
    in.Skip(head + size);
    return true;
  }
}

// A writer may take a run of values at once (PutValueRun(cursor, compact)):
// called after each value it was given, it reads on from the cursor, item
// by item as the loop below would, the values it can store with no call
// per value, and stops before the first item it does not take (that item
// then goes its usual way), or at the packet's end. A non-zero result ends
// the replay as PutField's would.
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
        uint32_t status, length;
        const uint8_t* data;
        ReadValue(in, tag, compact, status, length, data);
        result = writer.PutField(status, length, data);
        if constexpr (requires(PacketCursor& run) { writer.PutValueRun(run, compact); }) {
          // The values after it, as many as the writer takes in one run. The
          // run moves a copy, so that this cursor's address goes nowhere.
          if (result == errNone) {
            PacketCursor run = in;
            result = writer.PutValueRun(run, compact);
            in = run;
          }
        }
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
