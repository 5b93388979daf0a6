#pragma once
// Blob values are held zlib-compressed inside the engine and travel that way
// in every packet (the zlib format of RFC 1950). Inflating outside data is
// capped, so that a small packet cannot claim unbounded memory.
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/exceptions.h"

// Data that is not zlib data, is cut short, or inflates beyond the cap.
ZARVO_EXCEPTION(EZlibError, Exception)

constexpr size_t kDefaultBlobInflateLimit = size_t(256) << 20;  // 256 MB

// The zlib form of data at the default compression level.
std::string CompressBlob(std::string_view data);
// The inflated value; raises EZlibError with zlib's message for data that is
// not one complete zlib stream, and "<what> inflates to more than N bytes"
// beyond limit.
std::string DecompressBlob(std::string_view data, size_t limit = kDefaultBlobInflateLimit,
                           std::string_view what = "Blob value");
// Whether data is one complete zlib stream and nothing after it (what the
// engine holds for a blob value), inflating at most limit bytes to tell.
bool IsCompressedBlob(std::string_view data, size_t limit = kDefaultBlobInflateLimit);
