#pragma once
// Packets as they travel outside the engine: one-dimensional Variant arrays
// of bytes with lower bound 0.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/variant.h"

// Empty for Null; the array itself for an array whose first dimension's
// upper bound is above 20 (no packet is shorter); anything else raises
// Exception "Invalid data packet".
Variant DataPacketToSafeArray(const Variant& value);
// The upper bound of the first dimension plus 1.
int64_t SafeArrayElementCount(const Variant& array);

// A packet holding a copy of bytes.
Variant BytesToPacket(std::string_view bytes);
// The bytes of a one-dimensional byte array; anything else raises
// Exception "Invalid data packet".
std::string PacketToBytes(const Variant& packet);
