/*
 * Packs and unpacks script strings through the blob codec; the inflate limit is one process-wide
 * atomic, read afresh by each decompression.
 */
#include "script_library/zlib_strings.h"

#include <atomic>

#include "packet_engine/blob_codec.h"

namespace {
std::atomic<size_t> gLimit{kDefaultZDecompressLimit};
}  // namespace

size_t ZDecompressLimit() { return gLimit; }
void SetZDecompressLimit(size_t Bytes) { gLimit = Bytes; }

std::string ZCompressStr(const std::string& S) { return CompressBlob(S); }

std::string ZDecompressStr(const std::string& S) {
  return DecompressBlob(S, gLimit, "ZDecompressStr: the data");
}
