#pragma once
// Test helpers that spell block and value bytes out by hand, field by field,
// as the wire format describes them. They never call the code under test.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace wb {

inline std::string I32(int64_t v) {
  uint32_t u = static_cast<uint32_t>(v);
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = char((u >> (8 * i)) & 0xFF);
  return s;
}
inline std::string I16(int v) {
  uint16_t u = static_cast<uint16_t>(v);
  return std::string{char(u & 0xFF), char(u >> 8)};
}
inline std::string Units(const std::u16string& text) {
  std::string s;
  for (char16_t c : text) s += I16(c);
  return s;
}
// Values with their type words.
inline std::string Int(int64_t v) { return I32(3) + I32(v); }
inline std::string Bool(bool b) { return I32(11) + I16(b ? -1 : 0); }
inline std::string Str(const std::u16string& text) {
  return I32(8) + I32(int64_t(text.size())) + Units(text);
}
inline std::string Dispatch(int32_t index) { return I32(9) + I32(index); }
// A whole block: signature, payload length, payload.
inline std::string Block(uint32_t signature, const std::string& payload) {
  return I32(signature) + I32(int64_t(payload.size())) + payload;
}
inline std::string Payload(const std::string& image) { return image.substr(8); }

inline std::string Hex(const char* hex) {
  std::string s;
  for (const char* p = hex; *p;) {
    if (*p == ' ') {
      ++p;
      continue;
    }
    s += char(std::stoi(std::string(p, 2), nullptr, 16));
    p += 2;
  }
  return s;
}

inline uint32_t Adler32(const std::string& data) {
  uint32_t a = 1, b = 0;
  for (unsigned char c : data) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  return b << 16 | a;
}

// A zlib stream (RFC 1950) holding data in stored deflate blocks (RFC 1951),
// built without zlib.
inline std::string StoredZlib(const std::string& data) {
  std::string s{char(0x78), char(0x01)};
  size_t pos = 0;
  do {
    size_t n = std::min<size_t>(65535, data.size() - pos);
    bool last = pos + n == data.size();
    s += char(last ? 1 : 0);
    s += I16(int(n));
    s += I16(int(~n & 0xFFFF));
    s += data.substr(pos, n);
    pos += n;
  } while (pos < data.size());
  uint32_t adler = Adler32(data);
  for (int i = 3; i >= 0; --i) s += char((adler >> (8 * i)) & 0xFF);  // big-endian
  return s;
}

// A packed payload: unpacked length, then the stream.
inline std::string Packed(const std::string& payload) {
  return I32(int64_t(payload.size())) + StoredZlib(payload);
}

}  // namespace wb
