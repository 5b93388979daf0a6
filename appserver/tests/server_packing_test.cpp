// The server's packing keeps one zlib stream of each kind per thread, and a
// memo of small payloads: every answer must still be a stream of its own,
// byte for byte what a new stream makes (the second round meets the memo),
// and a request that does not unpack must not spoil the next one. A long
// answer is two halves deflated at once: byte for byte what new streams
// make of its halves, and one stream that zlib's own inflate reads whole.
#include "appserver/server_packing.h"

#include <zlib.h>

#include <gtest/gtest.h>

#include <string>

namespace {

std::string LengthOf(const std::string& payload) {
  const uint32_t n = uint32_t(payload.size());
  return std::string{char(n & 0xFF), char((n >> 8) & 0xFF), char((n >> 16) & 0xFF), char(n >> 24)};
}

// What new streams make of it: one stream, or below kHalvedFrom's length
// none but, from it on, the first half's zlib stream up to a flush, the
// second half's raw stream and the Adler-32 of the whole.
std::string Fresh(const std::string& payload) {
  const auto* in = reinterpret_cast<const Bytef*>(payload.data());
  if (payload.size() < server_packing::kHalvedFrom) {
    uLongf size = compressBound(uLong(payload.size()));
    std::string z(size, '\0');
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(z.data()), &size, in, uLong(payload.size()),
                        server_packing::kAnswerLevel),
              Z_OK);
    z.resize(size);
    return LengthOf(payload) + z;
  }
  const size_t first = payload.size() / 2;
  auto deflated = [&](size_t from, size_t size, int windowBits, int flush) {
    z_stream zs{};
    EXPECT_EQ(deflateInit2(&zs, server_packing::kAnswerLevel, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string z(deflateBound(&zs, uLong(size)) + 64, '\0');
    zs.next_in = const_cast<Bytef*>(in + from);
    zs.avail_in = uInt(size);
    zs.next_out = reinterpret_cast<Bytef*>(z.data());
    zs.avail_out = uInt(z.size());
    EXPECT_EQ(deflate(&zs, flush), flush == Z_FINISH ? Z_STREAM_END : Z_OK);
    z.resize(z.size() - zs.avail_out);
    deflateEnd(&zs);
    return z;
  };
  std::string z = deflated(0, first, MAX_WBITS, Z_SYNC_FLUSH) +
                  deflated(first, payload.size() - first, -MAX_WBITS, Z_FINISH);
  const uLong adler = adler32(adler32(0, nullptr, 0), in, uInt(payload.size()));
  for (int shift = 24; shift >= 0; shift -= 8) z.push_back(char((adler >> shift) & 0xFF));
  return LengthOf(payload) + z;
}

// The payload as zlib's own one-call inflate reads the packed bytes.
std::string Inflated(const std::string& packed, size_t size) {
  std::string out(size, '\0');
  uLongf got = uLongf(size);
  EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(out.data()), &got, reinterpret_cast<const Bytef*>(packed.data() + 4),
                       uLong(packed.size() - 4)),
            Z_OK);
  out.resize(got);
  return out;
}

}  // namespace

TEST(ServerPacking, StreamsKeptAcrossAnswersGiveTheBytesOfNewOnes) {
  std::string big;
  for (int i = 0; i < 40000; ++i) big += std::to_string(i * 7919 % 100003) + ";";
  // Around the length from which an answer is halved, an odd length among
  // them (the second half the longer).
  const size_t halved = server_packing::kHalvedFrom;
  const std::string payloads[] = {big, "a", std::string(70000, 'z'), big.substr(0, 333), big.substr(0, halved - 1),
                                  big.substr(0, halved), big.substr(0, halved + 1)};
  for (int round = 0; round < 2; ++round) {
    for (const std::string& payload : payloads) {
      const std::string packed = server_packing::Pack(payload, nullptr);
      EXPECT_EQ(packed, Fresh(payload)) << payload.size();
      EXPECT_EQ(Inflated(packed, payload.size()), payload) << payload.size();
      EXPECT_EQ(server_packing::Unpack(0xDA02, packed, nullptr, 1 << 20), std::optional<std::string>(payload));
    }
    std::string hurt = Fresh(big);
    hurt[hurt.size() / 2] ^= 0x5A;
    EXPECT_FALSE(server_packing::Unpack(0xDA02, hurt, nullptr, 1 << 20).has_value());
    // A request unpacked before is held to the limit all the same.
    EXPECT_FALSE(server_packing::Unpack(0xDA02, Fresh(payloads[3]), nullptr, 100).has_value());
  }
}

// The server packs an error block like any other answer, and reads a
// request's length prefix only to tell packed (any length but 0) from
// unpacked (0): what the stream holds is the payload.
TEST(ServerPacking, ErrorBlocksArePackedAndThePrefixIsOnlyTestedForZero) {
  EXPECT_TRUE(server_packing::TravelsPacked(0xDB01, "x"));
  EXPECT_FALSE(server_packing::TravelsPacked(0xDB15, "x"));
  EXPECT_FALSE(server_packing::TravelsPacked(0xDB01, ""));
  const std::string payload = "0123456789";
  const std::string packed = server_packing::Pack(payload, nullptr);
  for (int32_t prefix : {0, 5, 10, 1000}) {
    SCOPED_TRACE(prefix);
    std::string received = packed;
    received.replace(0, 4, LengthOf(std::string(size_t(prefix), '\0')));
    auto got = server_packing::Unpack(0xDA02, received, nullptr, 1 << 20);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, prefix == 0 ? received : payload);
  }
}
