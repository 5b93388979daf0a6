#pragma once
// ZCompressStr and ZDecompressStr of scripts: the bytes of a string as one
// zlib stream (RFC 1950) at zlib's default level, and back; the bytes are
// never converted. Inflating is capped by a setting, so that a few bytes of
// script input cannot claim unbounded memory.
#include <cstddef>
#include <string>

// 1 GiB unless set otherwise.
constexpr size_t kDefaultZDecompressLimit = size_t(1) << 30;
size_t ZDecompressLimit();
void SetZDecompressLimit(size_t Bytes);

std::string ZCompressStr(const std::string& S);
// Raises EZlibError: zlib's message ("zlib: incorrect header check") for
// data that is not one whole zlib stream, "ZDecompressStr: the data
// inflates to more than N bytes" beyond the cap; nothing is returned then.
std::string ZDecompressStr(const std::string& S);
