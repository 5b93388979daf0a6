#include "appserver/server_packing.h"

#include <zlib.h>

#include <cstring>
#include <vector>

#include "appserver/server_crypto.h"
#include "platform/exceptions.h"

namespace server_packing {

namespace {
constexpr int32_t kPlainError = 0x15;

void PutInt32(std::string& out, int32_t v) {
  uint32_t u = uint32_t(v);
  for (int i = 0; i < 4; ++i) out.push_back(char((u >> (8 * i)) & 0xFF));
}

int32_t GetInt32(const std::string& s) {
  uint32_t u = 0;
  for (int i = 0; i < 4; ++i) u |= uint32_t(uint8_t(s[i])) << (8 * i);
  return int32_t(u);
}
}  // namespace

bool TravelsPacked(int32_t signature, const std::string& payload) {
  return (signature & 0xFF) != kPlainError && !payload.empty();
}

std::string Pack(const std::string& payload, TServerCipher* cipher) {
  uLongf bound = compressBound(uLong(payload.size()));
  std::vector<Bytef> z(bound);
  if (compress2(z.data(), &bound, reinterpret_cast<const Bytef*>(payload.data()),
                uLong(payload.size()), Z_DEFAULT_COMPRESSION) != Z_OK)
    throw Exception("Cannot compress an answer");
  if (cipher) cipher->Encrypt(z.data(), bound);
  std::string out;
  out.reserve(4 + bound);
  PutInt32(out, int32_t(payload.size()));
  out.append(reinterpret_cast<const char*>(z.data()), bound);
  return out;
}

std::optional<std::string> Unpack(int32_t signature, const std::string& received,
                                  TServerCipher* cipher, size_t maxUnpacked) {
  if ((signature & 0xFF) == kPlainError || received.size() < 4 || GetInt32(received) == 0)
    return received;
  std::vector<uint8_t> data(received.begin() + 4, received.end());
  if (cipher) cipher->Decrypt(data.data(), data.size());
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) throw Exception("Cannot start decompression");
  zs.next_in = data.data();
  zs.avail_in = uInt(data.size());
  std::string out;
  char chunk[16384];
  int rc;
  do {
    zs.next_out = reinterpret_cast<Bytef*>(chunk);
    zs.avail_out = sizeof chunk;
    rc = inflate(&zs, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) break;
    out.append(chunk, sizeof chunk - zs.avail_out);
    if (out.size() > maxUnpacked) {
      rc = Z_DATA_ERROR;
      break;
    }
  } while (rc != Z_STREAM_END && (zs.avail_in > 0 || zs.avail_out == 0));
  inflateEnd(&zs);
  if (rc != Z_STREAM_END) return std::nullopt;
  return out;
}

}  // namespace server_packing
