// GOST R 34.11-94 over GOST 28147-89 in simple substitution mode, with the
// test parameter set. The round substitution and rotation are one lookup per
// byte of the round input.
#include <array>
#include <cstring>

#include "foundation/digests.h"

namespace {

constexpr uint8_t kSBox[8][16] = {
    {4, 10, 9, 2, 13, 8, 0, 14, 6, 11, 1, 12, 7, 15, 5, 3},
    {14, 11, 4, 12, 6, 13, 15, 10, 2, 3, 8, 1, 0, 7, 5, 9},
    {5, 8, 1, 13, 10, 3, 4, 2, 14, 15, 12, 7, 6, 0, 9, 11},
    {7, 13, 10, 1, 0, 8, 9, 15, 14, 4, 6, 12, 11, 2, 5, 3},
    {6, 12, 7, 1, 5, 15, 13, 8, 4, 10, 9, 14, 0, 3, 11, 2},
    {4, 11, 10, 0, 7, 2, 1, 13, 3, 6, 8, 5, 9, 12, 15, 14},
    {13, 11, 4, 1, 3, 15, 5, 9, 0, 10, 14, 7, 6, 8, 2, 12},
    {1, 15, 13, 0, 5, 7, 10, 4, 9, 2, 3, 14, 6, 11, 8, 12}};

constexpr uint32_t Rotl11(uint32_t x) { return (x << 11) | (x >> 21); }

// Table k holds, for each value of byte k of the round input, the two S-box
// outputs of that byte in place and already rotated.
using RoundTables = std::array<std::array<uint32_t, 256>, 4>;
constexpr RoundTables MakeRoundTables() {
  RoundTables t{};
  for (int k = 0; k < 4; ++k)
    for (unsigned v = 0; v < 256; ++v) {
      uint32_t lo = kSBox[2 * k][v & 15], hi = kSBox[2 * k + 1][v >> 4];
      t[k][v] = Rotl11((lo | hi << 4) << (8 * k));
    }
  return t;
}
constexpr RoundTables kRound = MakeRoundTables();

inline uint32_t F(uint32_t x) {
  return kRound[0][x & 0xFF] ^ kRound[1][(x >> 8) & 0xFF] ^ kRound[2][(x >> 16) & 0xFF] ^
         kRound[3][x >> 24];
}

// Encrypts one 64-bit block (two words, low first) under an eight-word key.
void Encrypt(const uint32_t key[8], const uint32_t in[2], uint32_t out[2]) {
  uint32_t n1 = in[0], n2 = in[1];
  for (int j = 0; j < 32; ++j) {
    uint32_t k = key[j < 24 ? j % 8 : 7 - j % 8];
    uint32_t t = n2 ^ F(n1 + k);
    n2 = n1;
    n1 = t;
  }
  out[0] = n2;
  out[1] = n1;
}

using Block = std::array<uint8_t, 32>;  // least significant byte first

Block ToBytes(const uint32_t w[8]) {
  Block b;
  for (int i = 0; i < 32; ++i) b[i] = uint8_t(w[i / 4] >> (8 * (i % 4)));
  return b;
}

void ToWords(const Block& b, uint32_t w[8]) {
  for (int i = 0; i < 8; ++i)
    w[i] = uint32_t(b[4 * i]) | uint32_t(b[4 * i + 1]) << 8 | uint32_t(b[4 * i + 2]) << 16 |
           uint32_t(b[4 * i + 3]) << 24;
}

Block Xor(const Block& a, const Block& b) {
  Block r;
  for (int i = 0; i < 32; ++i) r[i] = a[i] ^ b[i];
  return r;
}

// A: (y4 || y3 || y2 || y1) -> ((y1 ^ y2) || y4 || y3 || y2), 64-bit parts.
Block A(const Block& y) {
  Block r;
  std::memcpy(r.data(), y.data() + 8, 24);
  for (int i = 0; i < 8; ++i) r[24 + i] = y[i] ^ y[8 + i];
  return r;
}

// P: byte i + 4k of the result is byte 8i + k of the input (0-based).
Block P(const Block& y) {
  Block r;
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 8; ++k) r[i + 4 * k] = y[8 * i + k];
  return r;
}

// psi: the linear feedback on sixteen 16-bit words.
void Psi(Block& y) {
  uint16_t w[16];
  for (int i = 0; i < 16; ++i) w[i] = uint16_t(y[2 * i] | y[2 * i + 1] << 8);
  uint16_t fb = w[0] ^ w[1] ^ w[2] ^ w[3] ^ w[12] ^ w[15];
  for (int i = 0; i < 15; ++i) w[i] = w[i + 1];
  w[15] = fb;
  for (int i = 0; i < 16; ++i) {
    y[2 * i] = uint8_t(w[i]);
    y[2 * i + 1] = uint8_t(w[i] >> 8);
  }
}

void PsiN(Block& y, int n) {
  while (n-- > 0) Psi(y);
}

constexpr uint32_t kC3[8] = {0xFF00FF00, 0xFF00FF00, 0x00FF00FF, 0x00FF00FF,
                             0x00FFFF00, 0xFF0000FF, 0x000000FF, 0xFF00FFFF};

void Step(uint32_t hash[8], const uint32_t msg[8]) {
  Block h = ToBytes(hash), m = ToBytes(msg);
  Block c3 = ToBytes(kC3);
  Block keys[4];
  Block u = h, v = m;
  keys[0] = P(Xor(u, v));
  for (int j = 1; j < 4; ++j) {
    u = A(u);
    if (j == 2) u = Xor(u, c3);
    v = A(A(v));
    keys[j] = P(Xor(u, v));
  }
  uint32_t hw[8], s[8];
  ToWords(h, hw);
  for (int j = 0; j < 4; ++j) {
    uint32_t kw[8];
    ToWords(keys[j], kw);
    Encrypt(kw, hw + 2 * j, s + 2 * j);
  }
  Block x = ToBytes(s);
  PsiN(x, 12);
  x = Xor(x, m);
  Psi(x);
  x = Xor(x, h);
  PsiN(x, 61);
  ToWords(x, hash);
}

// a := a + b (mod 2^256); every carry moves on, also one made by the carry in.
void Add256(uint32_t a[8], const uint32_t b[8]) {
  uint64_t carry = 0;
  for (int i = 0; i < 8; ++i) {
    uint64_t s = uint64_t(a[i]) + b[i] + carry;
    a[i] = uint32_t(s);
    carry = s >> 32;
  }
}

void ProcessBlock(TGostContext& ctx, const uint8_t* block, uint32_t bits) {
  Block b;
  std::memcpy(b.data(), block, 32);
  uint32_t m[8];
  ToWords(b, m);
  Add256(ctx.Sum, m);
  Step(ctx.Hash, m);
  uint32_t len[8] = {bits};
  Add256(ctx.Length, len);
}

std::string Hex(const uint32_t w[8]) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (uint8_t b : ToBytes(w)) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

}  // namespace

void GostInit(TGostContext& ctx) { std::memset(&ctx, 0, sizeof ctx); }

void GostUpdate(TGostContext& ctx, const void* data, uint32_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  if (ctx.PartialCount) {
    uint32_t take = 32 - ctx.PartialCount < size ? 32 - ctx.PartialCount : size;
    std::memcpy(ctx.Partial + ctx.PartialCount, p, take);
    ctx.PartialCount += take;
    p += take;
    size -= take;
    if (ctx.PartialCount < 32) return;
    ProcessBlock(ctx, ctx.Partial, 256);
    ctx.PartialCount = 0;
  }
  for (; size > 32; p += 32, size -= 32) ProcessBlock(ctx, p, 256);
  if (size) std::memcpy(ctx.Partial, p, size);
  ctx.PartialCount = size;
}

std::string GostFinal(TGostContext& ctx) {
  if (ctx.PartialCount) {
    std::memset(ctx.Partial + ctx.PartialCount, 0, 32 - ctx.PartialCount);
    ProcessBlock(ctx, ctx.Partial, 8 * ctx.PartialCount);
  }
  Step(ctx.Hash, ctx.Length);
  Step(ctx.Hash, ctx.Sum);
  std::string out = Hex(ctx.Hash);
  GostInit(ctx);
  return out;
}

std::string GostHashBuffer(const void* data, uint32_t size) {
  TGostContext ctx;
  GostInit(ctx);
  GostUpdate(ctx, data, size);
  return GostFinal(ctx);
}

std::string GostHashString(std::string_view s) {
  return GostHashBuffer(s.data(), static_cast<uint32_t>(s.size()));
}
