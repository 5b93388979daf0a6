// TEMPORARY stand-ins for number, currency and decimal functions that other
// branches provide; removed once they land.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/exceptions.h"
#include "platform/number_format.h"
#include "platform/variant_pending.h"

namespace {
char Sep() { return FormatSettings().DecimalSeparator; }
}  // namespace

std::string IntToStr(int64_t v) { return std::to_string(v); }
std::string FloatToStr(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15g", v);
  std::string s = buf;
  for (char& c : s)
    if (c == '.') c = Sep();
  return s;
}
bool TryStrToFloat(const std::string& s, double& v) {
  if (s.empty() || s[0] == ' ') return false;
  std::string t = s;
  for (char& c : t) {
    if (c == '.') return false;
    if (c == Sep()) c = '.';
  }
  char* end = nullptr;
  v = std::strtod(t.c_str(), &end);
  return end && *end == 0 && std::isfinite(v);
}
bool TryStrToInt64(const std::string& s, int64_t& v) {
  if (s.empty()) return false;
  size_t i = 0;
  bool neg = false;
  if (s[0] == '-' || s[0] == '+') { neg = s[0] == '-'; i = 1; }
  int base = 10;
  if (i < s.size() && s[i] == '$') { base = 16; ++i; }
  if (i >= s.size()) return false;
  unsigned __int128 acc = 0;
  for (; i < s.size(); ++i) {
    int d;
    char c = s[i];
    if (c >= '0' && c <= '9') d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return false;
    acc = acc * base + d;
    if (acc > (unsigned __int128)INT64_MAX + 1) return false;
  }
  if (!neg && acc > (unsigned __int128)INT64_MAX) return false;
  v = neg ? (int64_t)(-(__int128)acc) : (int64_t)acc;
  return true;
}
int32_t StrToInt(const std::string& s) {
  int64_t v;
  if (!TryStrToInt64(s, v) || v < INT32_MIN || v > INT32_MAX)
    throw EConvertError("'" + s + "' is not a valid integer value");
  return (int32_t)v;
}
int64_t StrToInt64(const std::string& s) {
  int64_t v;
  if (!TryStrToInt64(s, v)) throw EConvertError("'" + s + "' is not a valid integer value");
  return v;
}
std::string CurrToStr(Currency c) { return FloatToStr(c.Raw / 10000.0); }
bool TryStrToCurr(const std::string& s, Currency& c) {
  double d;
  if (!TryStrToFloat(s, d)) return false;
  c.Raw = (int64_t)std::nearbyint(d * 10000);
  return true;
}

// Decimal: digits kept as text in Fraction (not the real packing).
std::string BcdToStr(const TBcd& b) {
  std::string s((const char*)b.Fraction, strnlen((const char*)b.Fraction, 32));
  for (char& c : s)
    if (c == '.') c = Sep();
  return s;
}
bool TryStrToBcd(const std::string& s, TBcd& b) {
  double d;
  if (s.size() > 31 || !TryStrToFloat(s, d)) return false;
  b = TBcd{};
  std::string t = s;
  for (char& c : t)
    if (c == Sep()) c = '.';
  for (size_t i = 0; i < t.size(); ++i) b.Fraction[i] = (uint8_t)t[i];
  b.Precision = (uint8_t)t.size();
  if (t[0] == '-') b.SignSpecialPlaces = 0x80;
  return true;
}
double BcdToDouble(const TBcd& b) {
  std::string s((const char*)b.Fraction, strnlen((const char*)b.Fraction, 32));
  return std::strtod(s.c_str(), nullptr);
}
TBcd DoubleToBcd(double v) {
  TBcd b;
  TryStrToBcd(FloatToStr(v), b);
  return b;
}
int BcdCompare(const TBcd& a, const TBcd& b) {
  double x = BcdToDouble(a), y = BcdToDouble(b);
  return x < y ? -1 : x > y ? 1 : 0;
}
bool CurrToBCD(Currency value, TBcd& out, int, int) {
  out = DoubleToBcd(value.Raw / 10000.0);
  return true;
}
bool BCDToCurr(const TBcd& value, Currency& out) {
  out.Raw = (int64_t)std::nearbyint(BcdToDouble(value) * 10000);
  return true;
}
void BcdAdd(const TBcd& a, const TBcd& b, TBcd& out) { out = DoubleToBcd(BcdToDouble(a) + BcdToDouble(b)); }
void BcdSubtract(const TBcd& a, const TBcd& b, TBcd& out) { out = DoubleToBcd(BcdToDouble(a) - BcdToDouble(b)); }
void BcdMultiply(const TBcd& a, const TBcd& b, TBcd& out) { out = DoubleToBcd(BcdToDouble(a) * BcdToDouble(b)); }
void BcdDivide(const TBcd& a, const TBcd& b, TBcd& out) { out = DoubleToBcd(BcdToDouble(a) / BcdToDouble(b)); }
