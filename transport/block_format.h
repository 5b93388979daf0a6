#pragma once
// The constants of the data-block format shared by the client and the
// application server: an 8-byte header (signature, payload length, both
// little-endian int32) followed by the payload.
#include <cstdint>

namespace block {

inline constexpr int kHeaderSize = 8;

// Bits 8..15 of a signature: the direction.
inline constexpr int32_t kCallSignature = 0xDA00;
inline constexpr int32_t kResultSignature = 0xDB00;
inline constexpr int32_t kDirectionMask = 0xFF00;
inline constexpr int32_t kActionMask = 0x00FF;

// Bits 0..7: the action.
inline constexpr int32_t kActionError = 0x01;
inline constexpr int32_t kActionInvoke = 0x02;
inline constexpr int32_t kActionGetIDsOfNames = 0x03;
inline constexpr int32_t kActionCreateObject = 0x04;
inline constexpr int32_t kActionFreeObject = 0x05;
inline constexpr int32_t kActionGetServerList = 0x10;
inline constexpr int32_t kActionGetAppServerList = 0x12;
inline constexpr int32_t kActionPlainError = 0x15;     // an error block that is never packed
inline constexpr int32_t kActionUnpackFailed = 0x21;   // set locally on an answer that did not unpack
inline constexpr int32_t kActionResend = 0x22;

// Flags of a variant type word.
inline constexpr int32_t kTypeArray = 0x2000;
inline constexpr int32_t kTypeByRef = 0x4000;
inline constexpr int32_t kTypeCodeMask = 0x0FFF;

// Limits for what a peer may make us allocate. A payload (packed or
// unpacked) is at most this long; the length field is an int32 anyway.
inline constexpr int32_t kMaxPayloadSize = 512 * 1024 * 1024;
// Arrays nested in variant arrays and by-reference variants inside each
// other, counted together.
inline constexpr int kMaxValueDepth = 32;
inline constexpr int kMaxArrayDims = 64;

inline constexpr int32_t Action(int32_t signature) { return signature & kActionMask; }
inline constexpr bool IsResult(int32_t signature) {
  return (signature & kResultSignature) == kResultSignature;
}
// Bits 16..31 do not take part.
inline constexpr bool IsValidSignature(int32_t signature) {
  return (signature & kDirectionMask) == kCallSignature ||
         (signature & kDirectionMask) == kResultSignature;
}

}  // namespace block
