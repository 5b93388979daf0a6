// The transport's cipher against OpenSSL's Blowfish in CBC mode, both
// encrypting the same buffer with the same 448-bit key in place: 64 KiB, and
// 128 bytes, the few blocks of a small call's payload, where the cost of a
// call counts beside that of the blocks. (The transport's chaining differs
// from plain CBC in its tail only; the work per block is the same.)
#include <benchmark/benchmark.h>
// The low-level Blowfish calls are the plainest form of OpenSSL's cipher.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/blowfish.h>

#include <cstring>
#include <vector>

#include "transport/blowfish.h"

namespace {

std::vector<uint8_t> Key() {
  std::vector<uint8_t> key(56);
  for (size_t i = 0; i < key.size(); ++i) key[i] = uint8_t(i * 37 + 11);
  return key;
}

std::vector<uint8_t> Buffer(size_t size) {
  std::vector<uint8_t> buffer(size);
  for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = uint8_t(i * 131 + 7);
  return buffer;
}

void BM_TransportCipherCBC(benchmark::State& state) {
  const auto key = Key();
  auto buffer = Buffer(size_t(state.range(0)));
  const uint8_t iv[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  TDCP_blowfish cipher;
  cipher.Init(key.data(), int(key.size() * 8), iv);
  for (auto _ : state) {
    cipher.EncryptCBC(buffer.data(), buffer.data(), buffer.size());
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(buffer.size()));
}

void BM_OpenSslBlowfishCBC(benchmark::State& state) {
  const auto key = Key();
  auto buffer = Buffer(size_t(state.range(0)));
  BF_KEY bf;
  BF_set_key(&bf, int(key.size()), key.data());
  unsigned char iv[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  for (auto _ : state) {
    BF_cbc_encrypt(buffer.data(), buffer.data(), long(buffer.size()), &bf, iv, BF_ENCRYPT);
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(buffer.size()));
}

BENCHMARK(BM_TransportCipherCBC)->Arg(64 * 1024)->Arg(128)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenSslBlowfishCBC)->Arg(64 * 1024)->Arg(128)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
