#pragma once
// TBcd: the platform's 34-byte packed decimal.
#include <cstdint>

struct TBcd {
  uint8_t Precision = 0;          // 1..64 digits
  uint8_t SignSpecialPlaces = 0;  // bit 7 sign, bit 6 special, bits 0..5 scale
  uint8_t Fraction[32] = {};      // packed digits, two per byte, high nibble first
};
static_assert(sizeof(TBcd) == 34);
