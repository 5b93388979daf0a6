// The file and stream forms of the digests: one fixed local buffer per call,
// no allocation per block.
#include <cstring>

#include "foundation/digests.h"
#include "platform/streams.h"

namespace {

constexpr Int64 kDigestBlock = 4096;
constexpr Int64 kCrcBlock = 16384;

// Feeds the whole stream, from its start, to feed(data, count); the position
// is put back also when a read fails.
template <class Feed>
void ReadWholeStream(TStream* stream, Feed feed) {
  CheckStreamArgument(stream);
  const Int64 size = stream->Size();
  const Int64 saved = stream->Position();
  try {
    stream->SetPosition(0);
    uint8_t buffer[kDigestBlock];
    Int64 total = 0;
    while (total != size) {
      Int64 n = stream->Read(buffer, kDigestBlock);
      if (n <= 0) break;
      feed(buffer, static_cast<uint32_t>(n));
      total += n;
    }
  } catch (...) {
    stream->SetPosition(saved);
    throw;
  }
  stream->SetPosition(saved);
}

// Feeds the stream from its position to its end.
template <class Feed>
void ReadRestOfStream(TStream* stream, Feed feed) {
  CheckStreamArgument(stream);
  uint8_t buffer[kCrcBlock];
  for (;;) {
    Int64 n = stream->Read(buffer, kCrcBlock);
    if (n <= 0) break;
    feed(buffer, static_cast<size_t>(n));
  }
}

}  // namespace

TMD5Digest MD5OfStream(TStream* stream) {
  TMD5Context ctx;
  MD5Init(ctx);
  ReadWholeStream(stream, [&](const uint8_t* p, uint32_t n) { MD5Update(ctx, p, n); });
  return MD5Final(ctx);
}

TMD5Digest MD5OfFile(const std::string& fileName) {
  TFileStream file(fileName, fmOpenRead);
  return MD5OfStream(&file);
}

std::string GostHashStream(TStream* stream) {
  TGostContext ctx;
  GostInit(ctx);
  ReadWholeStream(stream, [&](const uint8_t* p, uint32_t n) { GostUpdate(ctx, p, n); });
  return GostFinal(ctx);
}

std::string GostHashFile(const std::string& fileName) {
  TFileStream file(fileName, fmOpenRead);
  return GostHashStream(&file);
}

uint16_t StreamCRC16(TStream* stream) {
  uint16_t crc = 0;
  ReadRestOfStream(stream, [&](const uint8_t* p, size_t n) { crc = CRC16Update(crc, p, n); });
  return crc;
}

uint16_t FileCRC16(const std::string& fileName) {
  TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
  return StreamCRC16(&file);
}

uint32_t StreamCRC32(TStream* stream) {
  uint32_t crc = 0xFFFFFFFFu;
  ReadRestOfStream(stream, [&](const uint8_t* p, size_t n) { crc = CRC32Update(crc, p, n); });
  return ~crc;
}

uint32_t FileCRC32(const std::string& fileName) {
  TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
  return StreamCRC32(&file);
}
