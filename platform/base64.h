#pragma once
// Base64 of the standard alphabet with "=" padding and no line breaks.
// The decoder rejects nothing: a character outside the alphabet decodes as if
// all six of its bits were set, "=" pads only in a group's third and fourth
// place, CR and LF are skipped only where a group would begin, and a short
// final group counts as padded.
#include <cstddef>
#include <string>
#include <string_view>

std::string Base64Encode(const void* data, size_t size);
inline std::string Base64Encode(std::string_view bytes) {
  return Base64Encode(bytes.data(), bytes.size());
}

// Decodes text, appending the bytes to out.
void Base64DecodeAppend(std::string_view text, std::string& out);
inline std::string Base64Decode(std::string_view text) {
  std::string out;
  Base64DecodeAppend(text, out);
  return out;
}
