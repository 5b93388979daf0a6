/*
 * Converts packets between byte strings and one-dimensional Variant byte arrays, copying in both
 * directions so that the result does not depend on its source.
 */
#include "packet_engine/packet_variant.h"

#include <cstring>

#include "platform/exceptions.h"

namespace {

[[noreturn]] void InvalidDataPacket() { throw Exception("Invalid data packet"); }

}  // namespace

Variant DataPacketToSafeArray(const Variant& value) {
  Variant v = VarDeref(value);
  if (VarIsNull(v)) return Variant();
  if (!VarIsArray(v) || VarArrayHighBound(v, 1) <= 20) InvalidDataPacket();
  return v;
}

int64_t SafeArrayElementCount(const Variant& array) { return int64_t(VarArrayHighBound(array, 1)) + 1; }

Variant BytesToPacket(std::string_view bytes) {
  if (bytes.size() > 0x7FFFFFFF) InvalidDataPacket();
  // No bytes give the bounds 0 to -1, an array without elements, which is then not locked.
  Variant packet = VarArrayCreate({0, static_cast<int32_t>(bytes.size()) - 1}, varByte);
  if (!bytes.empty()) {
    std::memcpy(VarArrayLock(packet), bytes.data(), bytes.size());
    VarArrayUnlock(packet);
  }
  return packet;
}

std::string PacketToBytes(const Variant& packet) {
  Variant v = VarDeref(packet);
  if (v.VarType() != (varArray | varByte) || VarArrayDimCount(v) != 1) InvalidDataPacket();
  // In 64 bits: bounds 0 to 0x7FFFFFFF make 2^31 elements, more than an int32 holds.
  const int64_t count = int64_t(VarArrayHighBound(v, 1)) - VarArrayLowBound(v, 1) + 1;
  std::string bytes;
  if (count > 0) {
    bytes.assign(static_cast<const char*>(VarArrayLock(v)), static_cast<size_t>(count));
    VarArrayUnlock(v);
  }
  return bytes;
}
