#include "platform/decimal_text.h"

#include <algorithm>
#include <utility>

namespace {

// Far beyond the 64 digits a TBcd holds and the 19 of a Currency, and far
// from int overflow when added to digit counts.
constexpr int kExponentLimit = 100000;
constexpr size_t kTextLimit = 100000000;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool ScanDecimalText(const std::string& s, char decimalSeparator, TDecimalText& out) {
  // Keeps digit counts and scales far from int overflow; no number text is
  // anywhere near this long.
  if (s.size() > kTextLimit) return false;
  size_t i = 0, n = s.size();
  while (i < n && s[i] == ' ') ++i;
  while (n > i && s[n - 1] == ' ') --n;
  TDecimalText t;
  if (i < n && (s[i] == '+' || s[i] == '-')) t.Negative = s[i++] == '-';
  size_t mantissaDigits = 0, fracDigits = 0;
  for (; i < n && IsDigit(s[i]); ++i, ++mantissaDigits) t.Coefficient += s[i];
  if (i < n && s[i] == decimalSeparator) {
    for (++i; i < n && IsDigit(s[i]); ++i, ++mantissaDigits, ++fracDigits) t.Coefficient += s[i];
  }
  if (mantissaDigits == 0) return false;
  long exponent = 0;
  if (i < n && (s[i] == 'E' || s[i] == 'e')) {
    ++i;
    bool negExp = false;
    if (i < n && (s[i] == '+' || s[i] == '-')) negExp = s[i++] == '-';
    if (i >= n || !IsDigit(s[i])) return false;
    for (; i < n && IsDigit(s[i]); ++i)
      exponent = std::min<long>(exponent * 10 + (s[i] - '0'), kExponentLimit);
    if (negExp) exponent = -exponent;
  }
  if (i != n) return false;
  t.Scale = static_cast<int>(fracDigits) - static_cast<int>(exponent);
  t.Coefficient.erase(0, std::min(t.Coefficient.find_first_not_of('0'), t.Coefficient.size()));
  out = std::move(t);
  return true;
}
