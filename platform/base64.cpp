/*
 * Converts bytes to Base64 text and back, using one alphabet string and a decoding table built
 * from it at compile time, so that both directions agree.
 */
#include "platform/base64.h"

#include <array>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr uint8_t kPad = 64;

constexpr std::array<uint8_t, 256> MakeDecodeTable() {
  std::array<uint8_t, 256> t{};
  for (auto& v : t) v = 255;
  for (int i = 0; i < 64; ++i) t[static_cast<uint8_t>(kAlphabet[i])] = static_cast<uint8_t>(i);
  // Padding gets 64, one above the largest six-bit value, so it cannot be mistaken for data, and
  // its low six bits are zero.
  t['='] = kPad;
  return t;
}
constexpr std::array<uint8_t, 256> kDecode = MakeDecodeTable();

}  // namespace

std::string Base64Encode(const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  std::string out;
  out.reserve((size + 2) / 3 * 4);
  for (size_t i = 0; i < size; i += 3) {
    size_t n = size - i < 3 ? size - i : 3;
    // Three bytes fill 24 bits and are cut into four groups of six: "Man" gives "TWFu", while "M"
    // alone gives "TQ==".
    uint32_t v = uint32_t(p[i]) << 16;
    if (n > 1) v |= uint32_t(p[i + 1]) << 8;
    if (n > 2) v |= p[i + 2];
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += n > 1 ? kAlphabet[(v >> 6) & 63] : '=';
    out += n > 2 ? kAlphabet[v & 63] : '=';
  }
  return out;
}

void Base64DecodeAppend(std::string_view text, std::string& out) {
  size_t i = 0;
  const size_t len = text.size();
  while (i < len) {
    char ch = text[i];
    if (ch == '\r' || ch == '\n') {
      ++i;
      continue;
    }
    uint8_t q[4];
    // Places past the end count as padding, so "TQ" decodes like "TQ==" to one byte.
    for (int k = 0; k < 4; ++k)
      q[k] = i + k < len ? kDecode[static_cast<uint8_t>(text[i + k])] : kPad;
    // Only the bits a place uses are taken, so 255 acts as all six bits set
    // and "=" in the first two places contributes zero bits.
    out += static_cast<char>(((q[0] & 63) << 2) | ((q[1] & 0x30) >> 4));
    if (q[2] != kPad) {
      out += static_cast<char>(((q[1] & 0x0F) << 4) | ((q[2] & 0x3C) >> 2));
      if (q[3] != kPad) out += static_cast<char>(((q[2] & 0x03) << 6) | (q[3] & 63));
    }
    i += 4;
  }
}
