// The server's packing keeps one zlib stream of each kind per thread, and a
// memo of small payloads: every answer must still be a stream of its own,
// byte for byte what a new stream makes (the second round meets the memo),
// and a request that does not unpack must not spoil the next one.
#include "appserver/server_packing.h"

#include <zlib.h>

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Fresh(const std::string& payload) {
  uLongf size = compressBound(uLong(payload.size()));
  std::string z(size, '\0');
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(z.data()), &size, reinterpret_cast<const Bytef*>(payload.data()),
                      uLong(payload.size()), server_packing::kAnswerLevel),
            Z_OK);
  z.resize(size);
  const uint32_t n = uint32_t(payload.size());
  return std::string{char(n & 0xFF), char((n >> 8) & 0xFF), char((n >> 16) & 0xFF), char(n >> 24)} + z;
}

}  // namespace

TEST(ServerPacking, StreamsKeptAcrossAnswersGiveTheBytesOfNewOnes) {
  std::string big;
  for (int i = 0; i < 40000; ++i) big += std::to_string(i * 7919 % 100003) + ";";
  const std::string payloads[] = {big, "a", std::string(70000, 'z'), big.substr(0, 333)};
  for (int round = 0; round < 2; ++round) {
    for (const std::string& payload : payloads) {
      const std::string packed = server_packing::Pack(payload, nullptr);
      EXPECT_EQ(packed, Fresh(payload)) << payload.size();
      EXPECT_EQ(server_packing::Unpack(0xDA02, packed, nullptr, 1 << 20), std::optional<std::string>(payload));
    }
    std::string hurt = Fresh(big);
    hurt[hurt.size() / 2] ^= 0x5A;
    EXPECT_FALSE(server_packing::Unpack(0xDA02, hurt, nullptr, 1 << 20).has_value());
    // A request unpacked before is held to the limit all the same.
    EXPECT_FALSE(server_packing::Unpack(0xDA02, Fresh(payloads[3]), nullptr, 100).has_value());
  }
}
