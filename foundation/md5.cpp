// MD5 exactly as RFC 1321 gives it.
#include <cstring>

#include "foundation/digests.h"

namespace {

constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
constexpr int kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                            5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                            4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                            6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

// n must stay within 1 to 31, since shifting a 32-bit value by 32 is undefined; kShift holds 4 to
// 23.
inline uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Folds one 64-byte block into the four state words, in 64 steps over working copies.
void Transform(uint32_t state[4], const uint8_t block[64]) {
  uint32_t x[16];
  // Words are assembled low byte first, whatever the host's byte order or the block's alignment:
  // bytes 01 02 03 04 give 0x04030201.
  for (int i = 0; i < 16; ++i)
    x[i] = uint32_t(block[i * 4]) | uint32_t(block[i * 4 + 1]) << 8 |
           uint32_t(block[i * 4 + 2]) << 16 | uint32_t(block[i * 4 + 3]) << 24;
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (int i = 0; i < 64; ++i) {
    uint32_t f;
    int g;
    if (i < 16) {
      f = (b & c) | (~b & d);
      g = i;
    } else if (i < 32) {
      f = (d & b) | (~d & c);
      // The mask wraps the word index to 0..15: i = 16 picks word 1, i = 17 word 6.
      g = (5 * i + 1) & 15;
    } else if (i < 48) {
      f = b ^ c ^ d;
      g = (3 * i + 5) & 15;
    } else {
      f = c ^ (b | ~d);
      g = (7 * i) & 15;
    }
    // The old d must be saved before the words shift along, because it becomes the next a.
    uint32_t t = d;
    d = c;
    c = b;
    b = b + Rotl(a + f + kSine[i] + x[g], kShift[i]);
    a = t;
  }
  // The block's result is added to the previous state, not stored over it, so every earlier block
  // still counts.
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

}  // namespace

void MD5Init(TMD5Context& ctx) {
  ctx.State[0] = 0x67452301;
  ctx.State[1] = 0xEFCDAB89;
  ctx.State[2] = 0x98BADCFE;
  ctx.State[3] = 0x10325476;
  ctx.Bits = 0;
}

void MD5Update(TMD5Context& ctx, const void* data, size_t n) {
  const auto* p = static_cast<const uint8_t*>(data);
  // Bits counts all input so far, so its byte count modulo 64 is the fill of Buffer: after 70
  // bytes, 6 are waiting.
  size_t used = (ctx.Bits >> 3) & 63;
  ctx.Bits += uint64_t(n) << 3;
  if (used) {
    size_t take = 64 - used < n ? 64 - used : n;
    std::memcpy(ctx.Buffer + used, p, take);
    p += take;
    n -= take;
    // The block is still incomplete; its bytes wait in Buffer for the next call.
    if (used + take < 64) return;
    Transform(ctx.State, ctx.Buffer);
  }
  for (; n >= 64; p += 64, n -= 64) Transform(ctx.State, p);
  // Buffer is empty by now and n is below 64, so the remainder starts at its front.
  if (n) std::memcpy(ctx.Buffer, p, n);
}

TMD5Digest MD5Final(TMD5Context& ctx) {
  // The length is saved first because the padding calls below also advance Bits.
  uint64_t bits = ctx.Bits;
  uint8_t pad[72] = {0x80};
  size_t used = (bits >> 3) & 63;
  // Pads to 56 bytes modulo 64, leaving room for the 8-byte length, and by at least one byte for
  // the 0x80 mark: 3 used bytes take 53, 56 take 64.
  size_t padLen = used < 56 ? 56 - used : 120 - used;
  MD5Update(ctx, pad, padLen);
  uint8_t len[8];
  for (int i = 0; i < 8; ++i) len[i] = uint8_t(bits >> (8 * i));
  // These 8 bytes complete the block, so this call runs the last Transform and leaves nothing
  // buffered.
  MD5Update(ctx, len, 8);
  TMD5Digest out;
  for (int i = 0; i < 16; ++i) out[i] = uint8_t(ctx.State[i / 4] >> (8 * (i % 4)));
  // The context is zeroed, so it needs MD5Init before another digest.
  std::memset(&ctx, 0, sizeof ctx);
  return out;
}

TMD5Digest MD5OfBuffer(const void* data, uint32_t size) {
  TMD5Context ctx;
  MD5Init(ctx);
  MD5Update(ctx, data, size);
  return MD5Final(ctx);
}

TMD5Digest MD5OfString(std::string_view s) {
  return MD5OfBuffer(s.data(), static_cast<uint32_t>(s.size()));
}

std::string MD5ToHex(const TMD5Digest& digest) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (uint8_t b : digest) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}
