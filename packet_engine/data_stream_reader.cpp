#include "packet_engine/data_stream_reader.h"

#include <cstring>

#include "packet_engine/data_stream_format.h"
#include "packet_engine/memory_streams.h"

using namespace dsstream;

namespace {

// Walks the packet's memory; blocks are taken in place after their end is
// checked against the packet size.
class PacketCursor {
 public:
  PacketCursor(const void* data, size_t size) : FData(static_cast<const uint8_t*>(data)) {
    FStream.SetPointer(data, static_cast<Int64>(size));
  }

  bool AtEnd() { return FStream.Position() >= FStream.Size(); }

  template <class T>
  T Read() {
    T value;
    FStream.ReadBuffer(&value, sizeof value);
    return value;
  }

  const uint8_t* TakeBlock(uint64_t length) {
    const uint64_t position = static_cast<uint64_t>(FStream.Position());
    if (position + length > static_cast<uint64_t>(FStream.Size())) throw EReadError("SReadError");
    FStream.Seek(static_cast<Int64>(length), soCurrent);
    return FData + position;
  }

  // A uint32 length and that many bytes.
  const uint8_t* TakeCountedBlock(uint32_t& length) {
    length = Read<uint32_t>();
    return TakeBlock(length);
  }

  TCustomMemoryStreamAdv& Stream() { return FStream; }

 private:
  TCustomMemoryStreamAdv FStream;
  const uint8_t* FData;
};

DSResult ReplayBinary(IDSWriter& writer, PacketCursor& in) {
  uint32_t version = in.Read<uint32_t>();
  const uint16_t fieldCount = in.Read<uint16_t>();
  const bool compact = static_cast<int32_t>(version) > static_cast<int32_t>(kCompactVersionOffset);
  if (compact) version -= kCompactVersionOffset;
  if (DSResult r = writer.Init(version, fieldCount)) return r;

  while (!in.AtEnd()) {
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

DSResult Replay(IDSWriter* writer, const void* data, size_t size) {
  CheckEnginePointer(writer, "packet writer");
  if (size) CheckEnginePointer(data, "packet");
  // No packet reaches 2 GB, so every length it holds leaves bit 31 free.
  if (size > 0x7FFFFFFF) return errPacketMismatch;
  PacketCursor in(data, size);
  char header[kHeaderTextSize] = {};
  in.Stream().Read(header, kHeaderTextSize);
  if (std::memcmp(header, kHeaderText.data(), kHeaderTextSize) != 0) {
    // Anything but the binary header is read as an XML data packet, whose
    // reader is not part of this build yet: it is refused as no packet.
    return errPacketMismatch;
  }
  return ReplayBinary(*writer, in);
}

// Holds the packet's array locked while it is read in place.
class ArrayLock {
 public:
  explicit ArrayLock(const Variant& array) : FArray(const_cast<Variant&>(array)), FData(VarArrayLock(FArray)) {}
  ~ArrayLock() { VarArrayUnlock(FArray); }
  ArrayLock(const ArrayLock&) = delete;
  ArrayLock& operator=(const ArrayLock&) = delete;
  const void* Data() const { return FData; }

 private:
  Variant& FArray;
  const void* FData;
};

}  // namespace

DSResult TDSReader::ReadPacket(IDSWriter* Writer, const Variant& Packet) {
  return EngineCall([&] {
    Variant referenced;
    const Variant* packet = &Packet;
    if (VarIsByRef(Packet)) packet = &(referenced = VarDeref(Packet));
    if (packet->VarType() != (varArray | varByte) || VarArrayDimCount(*packet) != 1) return errPacketMismatch;
    const int64_t count = int64_t(VarArrayHighBound(*packet, 1)) - VarArrayLowBound(*packet, 1) + 1;
    ArrayLock lock(*packet);
    return Replay(Writer, lock.Data(), static_cast<size_t>(count));
  });
}

DSResult TDSReader::ReadPacketBytes(IDSWriter* Writer, const void* Data, size_t Size) {
  return EngineCall([&] { return Replay(Writer, Data, Size); });
}
