// CRC-16/ARC and CRC-32 by the usual reflected table rule.
#include <array>

#include "foundation/digests.h"

namespace {

// Built at compile time. Entry i is what byte i becomes after eight shifts, low bit first, with
// Poly mixed in whenever a 1 falls out. For i = 128 seven shifts leave 1 and the eighth yields
// Poly itself, so entry 128 is 0xA001 in the 16-bit table.
template <class T, T Poly>
constexpr std::array<T, 256> MakeTable() {
  std::array<T, 256> t{};
  for (unsigned i = 0; i < 256; ++i) {
    T c = static_cast<T>(i);
    for (int k = 0; k < 8; ++k) c = (c & 1) ? static_cast<T>((c >> 1) ^ Poly) : static_cast<T>(c >> 1);
    t[i] = c;
  }
  return t;
}

constexpr auto kCrc16 = MakeTable<uint16_t, 0xA001>();
constexpr auto kCrc32 = MakeTable<uint32_t, 0xEDB88320u>();

}  // namespace

// Takes and returns the running value, so data fed in pieces gives the same result as in one call.
uint16_t CRC16Update(uint16_t crc, const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < size; ++i) crc = kCrc16[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return crc;
}

// Works on the raw register: start with 0xFFFFFFFF, pass the result on unchanged between pieces,
// and complement it only after the last.
uint32_t CRC32Update(uint32_t crc, const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < size; ++i) crc = kCrc32[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return crc;
}

uint16_t CRC16(const void* data, int32_t size) {
  return size <= 0 ? 0 : CRC16Update(0, data, static_cast<size_t>(size));
}

uint16_t StringCRC16(std::string_view s) { return CRC16Update(0, s.data(), s.size()); }

// The size test keeps a negative size from turning into a huge size_t.
uint32_t CRC32(const void* data, int32_t size) {
  return size <= 0 ? 0 : ~CRC32Update(0xFFFFFFFFu, data, static_cast<size_t>(size));
}

uint32_t StringCRC32(std::string_view s) {
  return s.empty() ? 0 : ~CRC32Update(0xFFFFFFFFu, s.data(), s.size());
}
