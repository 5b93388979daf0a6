#include "transport/blowfish.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <cpuid.h>
#endif

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "transport/blowfish_tables.h"
#include "transport/wire_constants.h"

namespace {

// The halves travel big-endian whatever the host's byte order: one load (or
// store) and one byte swap each.
inline uint32_t LoadBE(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap32(v);
  return v;
}
inline void StoreBE(uint32_t v, uint8_t* p) {
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap32(v);
  std::memcpy(p, &v, 4);
}

using SBoxes = uint32_t[4][256];

// F takes the four bytes of a half, high to low, as indexes into the four
// S-boxes. The path from one round to the next runs through the slowest of
// them: the second-highest byte, a shift and a zero extension in plain code.
// On x86-64 processors with the bit-field extract instruction that byte
// comes out in one instruction; which form runs is settled at the first run.
struct ShiftAndMask {
  static uint32_t Byte2(uint32_t x) { return (x >> 16) & 0xFF; }
};

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
struct BitFieldExtract {
  [[gnu::always_inline]] static uint32_t Byte2(uint32_t x) {
    uint32_t byte;
    // Start bit 16, length 8.
    asm("bextr %2, %1, %0" : "=r"(byte) : "r"(x), "r"(0x0810u));
    return byte;
  }
};
// Asked of the processor at the first run rather than at start-up: the
// compiler's own feature probe would run at every start of every program
// linked with the cipher, asking the processor far more than this one bit
// (slow under a hypervisor, where each question leaves the guest).
bool HasBitFieldExtract() {
  static const bool has = [] {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    // Leaf 7, subleaf 0: EBX bit 3 is BMI1, which brings BEXTR.
    return __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) && (ebx & bit_BMI) != 0;
  }();
  return has;
}
#endif

template <class Bytes>
[[gnu::always_inline]] inline uint32_t F(const SBoxes& s, uint32_t x) {
  return ((s[0][x >> 24] + s[1][Bytes::Byte2(x)]) ^ s[2][(x >> 8) & 0xFF]) + s[3][x & 0xFF];
}

// The sixteen rounds, unrolled, with the halves in registers. Each round's
// P word is XORed into the half before F's result is, so that only F lies on
// the path from one round to the next.
template <class Bytes>
[[gnu::always_inline]] inline void EncryptBlock(const uint32_t* p, const SBoxes& s, uint32_t& l,
                                                uint32_t& r) {
  l ^= p[0];
#pragma GCC unroll 8
  for (int i = 1; i < 17; i += 2) {
    r = (r ^ p[i]) ^ F<Bytes>(s, l);
    l = (l ^ p[i + 1]) ^ F<Bytes>(s, r);
  }
  const uint32_t t = l;
  l = r ^ p[17];
  r = t;
}

template <class Bytes>
[[gnu::always_inline]] inline void DecryptBlock(const uint32_t* p, const SBoxes& s, uint32_t& l,
                                                uint32_t& r) {
  l ^= p[17];
#pragma GCC unroll 8
  for (int i = 16; i > 0; i -= 2) {
    r = (r ^ p[i]) ^ F<Bytes>(s, l);
    l = (l ^ p[i - 1]) ^ F<Bytes>(s, r);
  }
  const uint32_t t = l;
  l = r ^ p[0];
  r = t;
}

// Two blocks decrypted side by side: their rounds do not depend on each
// other, so the second fills the waits of the first.
template <class Bytes>
[[gnu::always_inline]] inline void DecryptBlocks2(const uint32_t* p, const SBoxes& s, uint32_t& l0,
                                                  uint32_t& r0, uint32_t& l1, uint32_t& r1) {
  l0 ^= p[17];
  l1 ^= p[17];
#pragma GCC unroll 8
  for (int i = 16; i > 0; i -= 2) {
    r0 = (r0 ^ p[i]) ^ F<Bytes>(s, l0);
    r1 = (r1 ^ p[i]) ^ F<Bytes>(s, l1);
    l0 = (l0 ^ p[i - 1]) ^ F<Bytes>(s, r0);
    l1 = (l1 ^ p[i - 1]) ^ F<Bytes>(s, r1);
  }
  uint32_t t = l0;
  l0 = r0 ^ p[0];
  r0 = t;
  t = l1;
  l1 = r1 ^ p[0];
  r1 = t;
}

// The chaining runs over whole blocks. The chaining value cv stays in
// registers for the whole run and goes back to memory once at the end.
template <class Bytes>
void EncryptBlocks(const uint32_t* p, const SBoxes& s, uint8_t cv[8], const uint8_t* src, uint8_t* dst,
                   size_t blocks) {
  uint32_t l = LoadBE(cv), r = LoadBE(cv + 4);
  for (; blocks; --blocks, src += 8, dst += 8) {
    l ^= LoadBE(src);
    r ^= LoadBE(src + 4);
    EncryptBlock<Bytes>(p, s, l, r);
    StoreBE(l, dst);
    StoreBE(r, dst + 4);
  }
  StoreBE(l, cv);
  StoreBE(r, cv + 4);
}

// Each block's cipher text is read before its plain text is written, so src
// and dst may be the same buffer.
template <class Bytes>
void DecryptBlocks(const uint32_t* p, const SBoxes& s, uint8_t cv[8], const uint8_t* src, uint8_t* dst,
                   size_t blocks) {
  uint32_t cl = LoadBE(cv), cr = LoadBE(cv + 4);
  for (; blocks >= 2; blocks -= 2, src += 16, dst += 16) {
    const uint32_t c0l = LoadBE(src), c0r = LoadBE(src + 4);
    const uint32_t c1l = LoadBE(src + 8), c1r = LoadBE(src + 12);
    uint32_t l0 = c0l, r0 = c0r, l1 = c1l, r1 = c1r;
    DecryptBlocks2<Bytes>(p, s, l0, r0, l1, r1);
    StoreBE(l0 ^ cl, dst);
    StoreBE(r0 ^ cr, dst + 4);
    StoreBE(l1 ^ c0l, dst + 8);
    StoreBE(r1 ^ c0r, dst + 12);
    cl = c1l;
    cr = c1r;
  }
  if (blocks) {
    const uint32_t c0l = LoadBE(src), c0r = LoadBE(src + 4);
    uint32_t l = c0l, r = c0r;
    DecryptBlock<Bytes>(p, s, l, r);
    StoreBE(l ^ cl, dst);
    StoreBE(r ^ cr, dst + 4);
    cl = c0l;
    cr = c0r;
  }
  StoreBE(cl, cv);
  StoreBE(cr, cv + 4);
}

}  // namespace

TDCP_blowfish::TDCP_blowfish() { Burn(); }

TDCP_blowfish::~TDCP_blowfish() {
  if (FInitialized) Burn();
}

void TDCP_blowfish::Burn() {
  std::memset(FP, 0xFF, sizeof FP);
  std::memset(FS, 0xFF, sizeof FS);
  std::memset(FIV, 0xFF, sizeof FIV);
  std::memset(FCV, 0xFF, sizeof FCV);
  FInitialized = false;
}

void TDCP_blowfish::SetKeyText(std::string_view text) {
  std::string key(text.substr(0, 56));
  key.resize(56, wire::kKeyFillerChar);
  Init(key.data(), MaxKeySize, nullptr);
}

// One block on its own (the key schedule, a message's tail) takes the faster
// form too where there is one.
void TDCP_blowfish::Crypt(uint32_t& l, uint32_t& r) const {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  if (HasBitFieldExtract()) {
    EncryptBlock<BitFieldExtract>(FP, FS, l, r);
    return;
  }
#endif
  EncryptBlock<ShiftAndMask>(FP, FS, l, r);
}

void TDCP_blowfish::Init(const void* key, int sizeInBits, const void* iv) {
  if (FInitialized) Burn();
  if (sizeInBits <= 0 || sizeInBits > MaxKeySize || sizeInBits % 8 != 0)
    throw EDCP_blockcipher("Blowfish: Invalid key size - " + std::to_string(sizeInBits));
  const auto* k = static_cast<const uint8_t*>(key);
  const int len = sizeInBits / 8;
  std::memcpy(FS, blowfish_tables::kInitS, sizeof FS);
  for (int i = 0, pos = 0; i < 18; ++i) {
    uint32_t w = 0;
    for (int b = 0; b < 4; ++b, pos = (pos + 1) % len) w = (w << 8) | k[pos];
    FP[i] = blowfish_tables::kInitP[i] ^ w;
  }
  uint32_t l = 0, r = 0;
  for (int i = 0; i < 18; i += 2) {
    Crypt(l, r);
    FP[i] = l;
    FP[i + 1] = r;
  }
  for (auto& box : FS)
    for (int i = 0; i < 256; i += 2) {
      Crypt(l, r);
      box[i] = l;
      box[i + 1] = r;
    }
  FInitialized = true;
  if (iv) {
    std::memcpy(FIV, iv, 8);
  } else {
    uint8_t ones[8];
    std::memset(ones, 0xFF, 8);
    EncryptECB(ones, FIV);
  }
  std::memcpy(FCV, FIV, 8);
}

void TDCP_blowfish::CheckInit() const {
  if (!FInitialized) throw EDCP_blockcipher("Blowfish: Not initialized");
}

void TDCP_blowfish::EncryptECB(const uint8_t in[8], uint8_t out[8]) const {
  CheckInit();
  uint32_t l = LoadBE(in), r = LoadBE(in + 4);
  Crypt(l, r);
  StoreBE(l, out);
  StoreBE(r, out + 4);
}

void TDCP_blowfish::DecryptECB(const uint8_t in[8], uint8_t out[8]) const {
  CheckInit();
  uint32_t l = LoadBE(in), r = LoadBE(in + 4);
  DecryptBlock<ShiftAndMask>(FP, FS, l, r);
  StoreBE(l, out);
  StoreBE(r, out + 4);
}

// A tail of 1 to 7 bytes is XORed with the encrypted chaining value, in both
// directions.
void TDCP_blowfish::TailXor(const uint8_t* in, uint8_t* out, size_t n) {
  uint8_t next[8];
  EncryptECB(FCV, next);
  std::memcpy(FCV, next, 8);
  for (size_t i = 0; i < n; ++i) out[i] = in[i] ^ FCV[i];
}

void TDCP_blowfish::EncryptCBC(const void* in, void* out, size_t len) { ChainCBC(in, out, len, false); }

void TDCP_blowfish::DecryptCBC(const void* in, void* out, size_t len) { ChainCBC(in, out, len, true); }

void TDCP_blowfish::ChainCBC(const void* in, void* out, size_t len, bool decrypt) {
  CheckInit();
  const auto* src = static_cast<const uint8_t*>(in);
  auto* dst = static_cast<uint8_t*>(out);
  const size_t whole = len & ~size_t(7);
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  if (HasBitFieldExtract()) {
    auto run = decrypt ? DecryptBlocks<BitFieldExtract> : EncryptBlocks<BitFieldExtract>;
    run(FP, FS, FCV, src, dst, whole / 8);
  } else
#endif
  {
    auto run = decrypt ? DecryptBlocks<ShiftAndMask> : EncryptBlocks<ShiftAndMask>;
    run(FP, FS, FCV, src, dst, whole / 8);
  }
  if (len > whole) TailXor(src + whole, dst + whole, len - whole);
}

template <class Step>
Int64 TDCP_blowfish::StreamCBC(TStream& source, TStream& target, Int64 count, Step step) {
  constexpr Int64 kChunk = 8192;  // a multiple of 8, so chunking does not change the bytes
  if (count <= 0) return 0;
  std::vector<uint8_t> in(size_t(std::min(count, kChunk))), out(in.size());
  Int64 done = 0;
  while (done < count) {
    Int64 want = std::min(kChunk, count - done);
    Int64 got = source.Read(in.data(), want);
    if (got <= 0) break;
    (this->*step)(in.data(), out.data(), size_t(got));
    target.WriteBuffer(out.data(), got);
    done += got;
    if (got < want) break;
  }
  return done;
}

Int64 TDCP_blowfish::EncryptStreamCBC(TStream& source, TStream& target, Int64 count) {
  CheckInit();
  return StreamCBC(source, target, count, &TDCP_blowfish::EncryptCBC);
}

Int64 TDCP_blowfish::DecryptStreamCBC(TStream& source, TStream& target, Int64 count) {
  CheckInit();
  return StreamCBC(source, target, count, &TDCP_blowfish::DecryptCBC);
}
