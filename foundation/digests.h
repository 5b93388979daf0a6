#pragma once
// MD5 (RFC 1321), the GOST R 34.11-94 hash with the test parameter set, and
// the CRC-16/ARC and CRC-32 checksums, over buffers, strings, files and
// streams. Pure computations: no state outlives a call, so every function may
// be called from any thread (a stream, of course, only by one at a time).
//
// The whole-stream digests (MD5OfStream, GostHashStream) read the stream from
// its start and put the position back where it was, also when a read fails.
// The stream checksums (StreamCRC16/32) read from the position to the end and
// leave the stream there. File names are Windows-1251; a file that cannot be
// opened raises EFOpenError before anything is computed.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class TStream;

using TMD5Digest = std::array<uint8_t, 16>;

// MD5 working state (RFC 1321), for callers that feed blocks. MD5Final
// clears it.
struct TMD5Context {
  uint32_t State[4];
  uint64_t Bits;
  uint8_t Buffer[64];
};
void MD5Init(TMD5Context& ctx);
void MD5Update(TMD5Context& ctx, const void* data, size_t size);
TMD5Digest MD5Final(TMD5Context& ctx);

TMD5Digest MD5OfBuffer(const void* data, uint32_t size);
TMD5Digest MD5OfString(std::string_view s);
TMD5Digest MD5OfFile(const std::string& fileName);
TMD5Digest MD5OfStream(TStream* stream);
// 32 upper-case hexadecimal digits in digest order.
std::string MD5ToHex(const TMD5Digest& digest);

// GOST R 34.11-94 working state. Every 256-bit quantity is eight 32-bit
// words, least significant first.
struct TGostContext {
  uint32_t Sum[8];
  uint32_t Hash[8];
  uint32_t Length[8];
  uint8_t Partial[32];
  uint32_t PartialCount;
};

void GostInit(TGostContext& ctx);
void GostUpdate(TGostContext& ctx, const void* data, uint32_t size);
// 64 upper-case hexadecimal digits, least significant byte first.
std::string GostFinal(TGostContext& ctx);
std::string GostHashBuffer(const void* data, uint32_t size);
std::string GostHashString(std::string_view s);
std::string GostHashFile(const std::string& fileName);
std::string GostHashStream(TStream* stream);

// CRC-16/ARC: initial 0, reflected polynomial 0xA001, no final inversion.
// A size of 0 or less touches nothing and gives 0.
uint16_t CRC16(const void* data, int32_t size);
uint16_t StringCRC16(std::string_view s);
uint16_t StreamCRC16(TStream* stream);
uint16_t FileCRC16(const std::string& fileName);
// CRC-32 (IEEE): initial 0xFFFFFFFF, reflected polynomial 0xEDB88320,
// final inversion. A size of 0 or less gives 0.
uint32_t CRC32(const void* data, int32_t size);
uint32_t StringCRC32(std::string_view s);
uint32_t StreamCRC32(TStream* stream);
uint32_t FileCRC32(const std::string& fileName);

// Running forms, for callers that feed blocks (the stream functions).
uint16_t CRC16Update(uint16_t crc, const void* data, size_t size);
uint32_t CRC32Update(uint32_t crc, const void* data, size_t size);  // crc in non-inverted form
