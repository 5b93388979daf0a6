#include "appserver/server_packing.h"

#include <zlib.h>

#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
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

// The second half of a long answer, deflated as a raw stream of its own on a
// thread of its own while the connection's thread deflates the first half.
// Each connection's thread that packs a long answer keeps one.
class THalfDeflater {
 public:
  THalfDeflater() = default;
  THalfDeflater(const THalfDeflater&) = delete;
  THalfDeflater& operator=(const THalfDeflater&) = delete;
  ~THalfDeflater() {
    {
      std::lock_guard<std::mutex> lock(FLock);
      FStop = true;
    }
    FChanged.notify_all();
    if (FThread.joinable()) FThread.join();
    if (FReady) deflateEnd(&FStream);
  }
  // False when no thread can be had for it: the caller deflates it all.
  bool Start(std::string_view half) {
    if (!FThread.joinable()) {
      try {
        FThread = std::thread([this] { Run(); });
      } catch (const std::system_error&) {
        return false;
      }
    }
    {
      std::lock_guard<std::mutex> lock(FLock);
      FHalf = half;
      FHas = true;
      FDone = false;
    }
    FChanged.notify_all();
    return true;
  }
  // The raw stream of the half (its last block final) and the half's
  // Adler-32; false when zlib failed.
  bool Wait(const std::string*& raw, uLong& adler) {
    std::unique_lock<std::mutex> lock(FLock);
    FChanged.wait(lock, [this] { return FDone; });
    raw = &FOut;
    adler = FAdler;
    return FOk;
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(FLock);
    for (;;) {
      FChanged.wait(lock, [this] { return FStop || FHas; });
      if (FStop) return;
      FHas = false;
      const std::string_view half = FHalf;
      lock.unlock();
      const bool ok = Deflate(half);
      lock.lock();
      FOk = ok;
      FDone = true;
      FChanged.notify_all();
    }
  }
  bool Deflate(std::string_view half) {
    const int started = FReady ? deflateReset(&FStream)
                               : deflateInit2(&FStream, kAnswerLevel, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    if (started != Z_OK) return false;
    FReady = true;
    FOut.resize(deflateBound(&FStream, uLong(half.size())));
    FStream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(half.data()));
    FStream.avail_in = uInt(half.size());
    FStream.next_out = reinterpret_cast<Bytef*>(FOut.data());
    FStream.avail_out = uInt(FOut.size());
    if (deflate(&FStream, Z_FINISH) != Z_STREAM_END) return false;
    FOut.resize(FOut.size() - FStream.avail_out);
    FAdler = adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(half.data()), uInt(half.size()));
    return true;
  }

  std::mutex FLock;  // guards what follows it
  std::condition_variable FChanged;
  std::string_view FHalf;
  bool FHas = false, FDone = false, FOk = false, FStop = false;
  uLong FAdler = 0;
  std::string FOut;
  // The thread's own (touched by it alone while it deflates).
  z_stream FStream{};
  bool FReady = false;
  std::thread FThread;
};

// Each connection's thread keeps one deflate and one inflate stream, reset
// for every payload: setting one up allocates and clears some 256 KiB, more
// than packing a small answer costs. A reset stream makes the same bytes.
struct TThreadStreams {
  z_stream Deflate{}, Inflate{};
  bool DeflateReady = false, InflateReady = false;
  // Small payloads packed and unpacked lately, and what they became: names
  // lookups and their answers come again and again.
  TPayloadMemo Deflated, Inflated;
  std::unique_ptr<THalfDeflater> Halves;
  ~TThreadStreams() {
    Halves.reset();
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
  // A long answer's second half is deflated meanwhile on the other thread:
  // the first half's blocks end on a byte with a flush, the second's raw
  // stream follows them and the Adler-32 of both closes the stream.
  size_t first = payload.size();
  if (payload.size() >= kHalvedFrom) {
    if (!streams.Halves) streams.Halves = std::make_unique<THalfDeflater>();
    if (streams.Halves->Start(payload.substr(payload.size() / 2))) first = payload.size() / 2;
  }
  const bool halved = first < payload.size();
  out.resize(start + deflateBound(&zs, uLong(first)) + (halved ? 64 : 0));
  auto* z = reinterpret_cast<Bytef*>(out.data() + start);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(payload.data()));
  zs.avail_in = uInt(first);
  zs.next_out = z;
  zs.avail_out = uInt(out.size() - start);
  const int flushed = deflate(&zs, halved ? Z_SYNC_FLUSH : Z_FINISH);
  size_t packed = out.size() - start - zs.avail_out;
  if (halved) {
    const std::string* raw = nullptr;
    uLong adler = 0;
    const bool ok = streams.Halves->Wait(raw, adler);
    if (flushed != Z_OK || zs.avail_in != 0 || zs.avail_out == 0 || !ok) throw Exception("Cannot compress an answer");
    const uLong whole = adler32_combine(zs.adler, adler, z_off_t(payload.size() - first));
    out.resize(start + packed);
    out += *raw;
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(char((whole >> shift) & 0xFF));
    z = reinterpret_cast<Bytef*>(out.data() + start);
    packed = out.size() - start;
  } else {
    if (flushed != Z_STREAM_END) throw Exception("Cannot compress an answer");
    streams.Deflated.Keep(0, payload.data(), payload.size(), z, packed);
  }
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
