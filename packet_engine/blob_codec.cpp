/*
 * Packs blob values with zlib, unpacks them under a size cap, and tells whether bytes are already
 * one whole packed value. Nothing is kept between calls.
 */
#include "packet_engine/blob_codec.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdint>

namespace {

[[noreturn]] void RaiseZlib(const z_stream& z, int code) {
  // zlib's own message wins. Z_BUF_ERROR gets its own text, because the callers meet it when the
  // input ends too early.
  std::string text = z.msg ? z.msg : code == Z_BUF_ERROR ? "unexpected end of compressed data" : zError(code);
  throw EZlibError("zlib: " + text);
}

}  // namespace

std::string CompressBlob(std::string_view data) {
  if (data.size() > UINT_MAX) throw EZlibError("zlib: value too large");
  // The bound is the worst case, so compress2 has room for any input. It then writes the real
  // length back into bound, and the resize below trims to it.
  uLongf bound = compressBound(static_cast<uLong>(data.size()));
  std::string out(bound, '\0');
  int rc = compress2(reinterpret_cast<Bytef*>(out.data()), &bound, reinterpret_cast<const Bytef*>(data.data()),
                     static_cast<uLong>(data.size()), Z_DEFAULT_COMPRESSION);
  if (rc != Z_OK) throw EZlibError(std::string("zlib: ") + zError(rc));
  out.resize(bound);
  return out;
}

std::string DecompressBlob(std::string_view data, size_t limit, std::string_view what) {
  if (data.size() > UINT_MAX) throw EZlibError("zlib: value too large");
  z_stream z{};
  int rc = inflateInit(&z);
  if (rc != Z_OK) RaiseZlib(z, rc);
  // Ends the stream on every way out, including the throws in the loop.
  struct End {
    z_stream* z;
    ~End() { inflateEnd(z); }
  } end{&z};
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  std::string out;
  char chunk[16384];
  do {
    z.next_out = reinterpret_cast<Bytef*>(chunk);
    z.avail_out = sizeof chunk;
    rc = inflate(&z, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) {
      // Z_NEED_DICT is not an error code in zlib, so it is turned into one that has a fitting
      // text.
      RaiseZlib(z, rc == Z_NEED_DICT ? Z_DATA_ERROR : rc);
    }
    const size_t produced = sizeof chunk - z.avail_out;
    // Tested before the append, so out does not grow past limit. Exactly limit bytes still pass.
    if (out.size() + produced > limit)
      throw EZlibError(std::string(what) + " inflates to more than " + std::to_string(limit) + " bytes");
    out.append(chunk, produced);
    if (rc != Z_STREAM_END && z.avail_in == 0 && produced == 0) RaiseZlib(z, Z_BUF_ERROR);
  } while (rc != Z_STREAM_END);
  return out;
}

bool IsCompressedBlob(std::string_view data, size_t limit) {
  // The two header bytes first: deflate with a window of at most 32 KB, a
  // check value that divides by 31, no preset dictionary.
  if (data.size() < 6 || data.size() > UINT_MAX) return false;
  const auto cmf = static_cast<uint8_t>(data[0]), flg = static_cast<uint8_t>(data[1]);
  // For example 78 9C passes: the method is 8, the window code 7, and 0x789C = 30876 = 31 * 996.
  if ((cmf & 0x0F) != 8 || (cmf >> 4) > 7 || ((cmf << 8) | flg) % 31 != 0 || (flg & 0x20)) return false;
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  char chunk[16384];
  size_t produced = 0;
  int rc = Z_OK;
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(chunk);
    z.avail_out = sizeof chunk;
    rc = inflate(&z, Z_NO_FLUSH);
    produced += sizeof chunk - z.avail_out;
    if (produced > limit) break;
    // A full chunk may mean that more output is waiting inside zlib, so only a partly filled one
    // ends the loop here.
    if (rc == Z_OK && z.avail_in == 0 && z.avail_out != 0) break;  // cut short
  }
  // Input left over after the end of the stream makes the answer false.
  const bool whole = rc == Z_STREAM_END && z.avail_in == 0;
  inflateEnd(&z);
  return whole;
}
