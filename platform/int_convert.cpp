// Integer texts: IntToStr, IntToHex and the StrToInt family.
#include <string_view>

#include "platform/exceptions.h"
#include "platform/number_format.h"

namespace {

std::string HexDigits(uint64_t v, int digits) {
  char buf[16];
  int n = 0;
  do {
    buf[n++] = "0123456789ABCDEF"[v & 0xF];
    v >>= 4;
  } while (v != 0);
  std::string out;
  if (digits > n) out.assign(static_cast<size_t>(digits - n), '0');
  while (n > 0) out += buf[--n];
  return out;
}

// The platform's integer reader: blanks (only the space) before a sign,
// then "$", "x", "X", "0x" or "0X" for hex. Decimal input must fit the
// signed range of `bits`; hex may fill all the bits (and then wraps, so
// "$FFFFFFFF" is -1 in 32 bits).
bool ParseInteger(std::string_view s, int bits, uint64_t& out) {
  size_t i = 0;
  const size_t n = s.size();
  while (i < n && s[i] == ' ') ++i;
  bool negative = false;
  if (i < n && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
  bool hex = false;
  if (i < n && (s[i] == '$' || s[i] == 'x' || s[i] == 'X')) {
    hex = true;
    ++i;
  } else if (i + 1 < n && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  if (i == n) return false;
  const uint64_t hexMax = bits == 64 ? UINT64_MAX : (uint64_t{1} << bits) - 1;
  const uint64_t decMax = (uint64_t{1} << (bits - 1)) - (negative ? 0 : 1);
  uint64_t acc = 0;
  for (; i < n; ++i) {
    const char c = s[i];
    unsigned d;
    if (c >= '0' && c <= '9')
      d = static_cast<unsigned>(c - '0');
    else if (hex && c >= 'A' && c <= 'F')
      d = static_cast<unsigned>(c - 'A' + 10);
    else if (hex && c >= 'a' && c <= 'f')
      d = static_cast<unsigned>(c - 'a' + 10);
    else
      return false;  // trailing blanks and anything else after the digits
    if (hex) {
      if (acc > (hexMax >> 4)) return false;
      acc = (acc << 4) | d;
    } else {
      if (acc > (decMax - d) / 10) return false;
      acc = acc * 10 + d;
    }
  }
  out = negative ? uint64_t{0} - acc : acc;  // wraps as the two's complement
  return true;
}

[[noreturn]] void RaiseInvalidInteger(const std::string& s) {
  throw EConvertError("'" + s + "' is not a valid integer value");
}

}  // namespace

std::string IntToStr(int64_t value) {
  // Work on the magnitude as unsigned so that INT64_MIN needs no care.
  uint64_t m =
      value < 0 ? uint64_t{0} - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  char buf[24];
  int n = 0;
  do {
    buf[n++] = static_cast<char>('0' + m % 10);
    m /= 10;
  } while (m != 0);
  std::string out;
  if (value < 0) out += '-';
  while (n > 0) out += buf[--n];
  return out;
}

std::string IntToHex(int32_t value, int digits) {
  return HexDigits(static_cast<uint32_t>(value), digits);
}
std::string IntToHex(uint32_t value, int digits) { return HexDigits(value, digits); }
std::string IntToHex(int64_t value, int digits) {
  return HexDigits(static_cast<uint64_t>(value), digits);
}
std::string IntToHex(uint64_t value, int digits) { return HexDigits(value, digits); }

bool TryStrToInt(const std::string& s, int32_t& value) {
  uint64_t v;
  if (!ParseInteger(s, 32, v)) return false;
  value = static_cast<int32_t>(static_cast<uint32_t>(v));
  return true;
}

bool TryStrToInt64(const std::string& s, int64_t& value) {
  uint64_t v;
  if (!ParseInteger(s, 64, v)) return false;
  value = static_cast<int64_t>(v);
  return true;
}

int32_t StrToInt(const std::string& s) {
  int32_t v;
  if (!TryStrToInt(s, v)) RaiseInvalidInteger(s);
  return v;
}

int64_t StrToInt64(const std::string& s) {
  int64_t v;
  if (!TryStrToInt64(s, v)) RaiseInvalidInteger(s);
  return v;
}

int32_t StrToIntDef(const std::string& s, int32_t def) {
  int32_t v;
  return TryStrToInt(s, v) ? v : def;
}

int64_t StrToInt64Def(const std::string& s, int64_t def) {
  int64_t v;
  return TryStrToInt64(s, v) ? v : def;
}
