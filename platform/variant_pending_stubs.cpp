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
// Read on each call, so a change of the setting applies from the next conversion.
char Sep() { return FormatSettings().DecimalSeparator; }
}  // namespace

std::string CurrToStr(Currency c) { return FloatToStr(c.Raw / 10000.0); }
// Raw counts ten-thousandths, so "12.34" gives 123400. Rounding comes before the cast because the
// product may fall just short of a whole number, which the cast would cut down. On failure c keeps
// its old value.
bool TryStrToCurr(const std::string& s, Currency& c) {
  double d;
  if (!TryStrToFloat(s, d)) return false;
  c.Raw = (int64_t)std::nearbyint(d * 10000);
  return true;
}

// Decimal: digits kept as text in Fraction (not the real packing).
std::string BcdToStr(const TBcd& b) {
  // Reading stops at the first zero byte or after 32 bytes.
  std::string s((const char*)b.Fraction, strnlen((const char*)b.Fraction, 32));
  for (char& c : s)
    if (c == '.') c = Sep();
  return s;
}
bool TryStrToBcd(const std::string& s, TBcd& b) {
  double d;
  // At most 31 characters, so a zero byte can still follow the text within the 32 that are read
  // back.
  if (s.size() > 31 || !TryStrToFloat(s, d)) return false;
  b = TBcd{};
  std::string t = s;
  // The point is stored whatever the setting is; BcdToStr puts the current separator back.
  for (char& c : t)
    if (c == Sep()) c = '.';
  for (size_t i = 0; i < t.size(); ++i) b.Fraction[i] = (uint8_t)t[i];
  // This is the length of the text, sign and point included: "-1.5" gives 4.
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
// Compares values, not text: "1.50" equals "1.5".
int BcdCompare(const TBcd& a, const TBcd& b) {
  double x = BcdToDouble(a), y = BcdToDouble(b);
  return x < y ? -1 : x > y ? 1 : 0;
}
bool CurrToBCD(Currency value, TBcd& out, int, int) {
  out = DoubleToBcd(value.Raw / 10000.0);
  return true;
}
bool BCDToCurr(const TBcd& value, Currency& out) {
  // Rounds to four decimals: 1.23456 becomes 12345.6, then 12346.
  out.Raw = (int64_t)std::nearbyint(BcdToDouble(value) * 10000);
  return true;
}
// The sum is complete before out is written, so out may be a or b itself.
void BcdAdd(const TBcd& a, const TBcd& b, TBcd& out) { out = DoubleToBcd(BcdToDouble(a) + BcdToDouble(b)); }
void BcdSubtract(const TBcd& a, const TBcd& b, TBcd& out) { out = DoubleToBcd(BcdToDouble(a) - BcdToDouble(b)); }
void BcdMultiply(const TBcd& a, const TBcd& b, TBcd& out) { out = DoubleToBcd(BcdToDouble(a) * BcdToDouble(b)); }
void BcdDivide(const TBcd& a, const TBcd& b, TBcd& out) { out = DoubleToBcd(BcdToDouble(a) / BcdToDouble(b)); }
