#include "appserver/server_packing.h"

#include <zlib.h>

#include <cstring>
#include <utility>

#include "appserver/server_crypto.h"
#include "platform/exceptions.h"
#include "transport/payload_memo.h"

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

// Each connection's thread keeps one deflate and one inflate stream, reset
// for every payload: setting one up allocates and clears some 256 KiB, more
// than packing a small answer costs. A reset stream makes the same bytes.
struct TThreadStreams {
  z_stream Deflate{}, Inflate{};
  bool DeflateReady = false, InflateReady = false;
  // Small payloads packed and unpacked lately, and what they became: names
  // lookups and their answers come again and again.
  TPayloadMemo Deflated, Inflated;
  ~TThreadStreams() {
    if (DeflateReady) deflateEnd(&Deflate);
    if (InflateReady) inflateEnd(&Inflate);
  }
};

TThreadStreams& Streams() {
  thread_local TThreadStreams streams;
  return streams;
}
}  // namespace

bool TravelsPacked(int32_t signature, std::string_view payload) {
  return (signature & 0xFF) != kPlainError && !payload.empty();
}

std::string Pack(std::string_view payload, TServerCipher* cipher, size_t headroom) {
  std::string out;
  PackInto(payload, cipher, headroom, out);
  return out;
}

void PackInto(std::string_view payload, TServerCipher* cipher, size_t headroom, std::string& out) {
  TThreadStreams& streams = Streams();
  out.assign(headroom, '\0');
  if (const std::string* kept = streams.Deflated.Find(0, payload.data(), payload.size())) {
    out.reserve(headroom + 4 + kept->size());
    PutInt32(out, int32_t(payload.size()));
    out += *kept;
    if (cipher) cipher->Encrypt(reinterpret_cast<uint8_t*>(out.data() + headroom + 4), kept->size());
    return;
  }
  z_stream& zs = streams.Deflate;
  const int started = streams.DeflateReady ? deflateReset(&zs) : deflateInit(&zs, kAnswerLevel);
  if (started != Z_OK) throw Exception("Cannot compress an answer");
  streams.DeflateReady = true;
  // The length, then the stream deflated and encrypted in place behind it.
  PutInt32(out, int32_t(payload.size()));
  const size_t start = headroom + 4;
  out.resize(start + deflateBound(&zs, uLong(payload.size())));
  auto* z = reinterpret_cast<Bytef*>(out.data() + start);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(payload.data()));
  zs.avail_in = uInt(payload.size());
  zs.next_out = z;
  zs.avail_out = uInt(out.size() - start);
  if (deflate(&zs, Z_FINISH) != Z_STREAM_END) throw Exception("Cannot compress an answer");
  const size_t packed = out.size() - start - zs.avail_out;
  streams.Deflated.Keep(0, payload.data(), payload.size(), z, packed);
  if (cipher) cipher->Encrypt(z, packed);
  out.resize(start + packed);
}

std::optional<std::string> Unpack(int32_t signature, const std::string& received,
                                  TServerCipher* cipher, size_t maxUnpacked) {
  return Unpack(signature, std::string(received), cipher, maxUnpacked);
}

std::optional<std::string> Unpack(int32_t signature, std::string&& received,
                                  TServerCipher* cipher, size_t maxUnpacked) {
  std::string out;
  if (!UnpackInto(signature, received, cipher, maxUnpacked, out)) return std::nullopt;
  return out;
}

bool UnpackInto(int32_t signature, std::string& received, TServerCipher* cipher, size_t maxUnpacked,
                std::string& out) {
  if ((signature & 0xFF) == kPlainError || received.size() < 4 || GetInt32(received) == 0) {
    out.swap(received);
    return true;
  }
  auto* data = reinterpret_cast<uint8_t*>(received.data() + 4);
  const size_t size = received.size() - 4;
  if (cipher) cipher->Decrypt(data, size);
  TThreadStreams& streams = Streams();
  if (const std::string* kept = streams.Inflated.Find(0, data, size)) {
    if (kept->size() > maxUnpacked) return false;
    out.assign(*kept);
    return true;
  }
  z_stream& zs = streams.Inflate;
  if ((streams.InflateReady ? inflateReset(&zs) : inflateInit(&zs)) != Z_OK)
    throw Exception("Cannot start decompression");
  streams.InflateReady = true;
  zs.next_in = data;
  zs.avail_in = uInt(size);
  out.clear();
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
  if (rc != Z_STREAM_END) return false;
  streams.Inflated.Keep(0, data, size, out.data(), out.size());
  return true;
}

}  // namespace server_packing
