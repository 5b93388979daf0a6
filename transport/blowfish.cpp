#include "transport/blowfish.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "transport/blowfish_tables.h"
#include "transport/wire_constants.h"

namespace {

inline uint32_t LoadBE(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
inline void StoreBE(uint32_t v, uint8_t* p) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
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

void TDCP_blowfish::Crypt(uint32_t& l, uint32_t& r) const {
  auto f = [this](uint32_t x) {
    return ((FS[0][x >> 24] + FS[1][(x >> 16) & 0xFF]) ^ FS[2][(x >> 8) & 0xFF]) + FS[3][x & 0xFF];
  };
  for (int i = 0; i < 16; i += 2) {
    l ^= FP[i];
    r ^= f(l);
    r ^= FP[i + 1];
    l ^= f(r);
  }
  l ^= FP[16];
  r ^= FP[17];
  std::swap(l, r);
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
  auto f = [this](uint32_t x) {
    return ((FS[0][x >> 24] + FS[1][(x >> 16) & 0xFF]) ^ FS[2][(x >> 8) & 0xFF]) + FS[3][x & 0xFF];
  };
  for (int i = 16; i > 0; i -= 2) {
    l ^= FP[i + 1];
    r ^= f(l);
    r ^= FP[i];
    l ^= f(r);
  }
  l ^= FP[1];
  r ^= FP[0];
  StoreBE(r, out);
  StoreBE(l, out + 4);
}

// A tail of 1 to 7 bytes is XORed with the encrypted chaining value, in both
// directions.
void TDCP_blowfish::TailXor(const uint8_t* in, uint8_t* out, size_t n) {
  uint8_t next[8];
  EncryptECB(FCV, next);
  std::memcpy(FCV, next, 8);
  for (size_t i = 0; i < n; ++i) out[i] = in[i] ^ FCV[i];
}

void TDCP_blowfish::EncryptCBC(const void* in, void* out, size_t len) {
  CheckInit();
  const auto* src = static_cast<const uint8_t*>(in);
  auto* dst = static_cast<uint8_t*>(out);
  for (; len >= 8; len -= 8, src += 8, dst += 8) {
    uint8_t block[8];
    for (int i = 0; i < 8; ++i) block[i] = src[i] ^ FCV[i];
    EncryptECB(block, dst);
    std::memcpy(FCV, dst, 8);
  }
  if (len) TailXor(src, dst, len);
}

void TDCP_blowfish::DecryptCBC(const void* in, void* out, size_t len) {
  CheckInit();
  const auto* src = static_cast<const uint8_t*>(in);
  auto* dst = static_cast<uint8_t*>(out);
  for (; len >= 8; len -= 8, src += 8, dst += 8) {
    uint8_t cipher[8], plain[8];
    std::memcpy(cipher, src, 8);  // src and dst may be the same buffer
    DecryptECB(cipher, plain);
    for (int i = 0; i < 8; ++i) dst[i] = plain[i] ^ FCV[i];
    std::memcpy(FCV, cipher, 8);
  }
  if (len) TailXor(src, dst, len);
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
