#pragma once
// Integers written as text in what the session reads: the size and precision
// parts of a structure text, the port of the connection parameters, the
// server type of the session information, a "#" method key, a right's
// action, a day number or a bit-mask key shown by a field. They are decimal.
// The platform's StrToInt also reads hex after "$", "x" or "0x", which none
// of these texts ever means: here such a text is no integer, and raises the
// platform's conversion error as any other text that is no integer.
//
//   text                         DecimalToInt / TryDecimal...
//   "12", " 12", "-3", "+3"      12, 12, -3, 3 (as StrToInt)
//   "007"                        7
//   "x1", "$1", "0x1", "X1"      EConvertError "'x1' is not a valid integer value" / false
//   "", "y", "1x", "12 "         the same (as StrToInt)
//   beyond the type's range      the same (as StrToInt)
#include <cstdint>
#include <string>

#include "platform/exceptions.h"
#include "platform/number_format.h"

namespace integer_text {

// Whether text, after the blanks and sign StrToInt allows, goes on in decimal.
inline bool StartsDecimal(const std::string& text) {
  size_t i = text.find_first_not_of(' ');
  if (i == std::string::npos) return false;
  if (text[i] == '-' || text[i] == '+') ++i;
  if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
  return !(text[i] == '0' && i + 1 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X'));
}

}  // namespace integer_text

inline bool TryDecimalToInt(const std::string& text, int32_t& value) {
  return integer_text::StartsDecimal(text) && TryStrToInt(text, value);
}

inline bool TryDecimalToInt64(const std::string& text, int64_t& value) {
  return integer_text::StartsDecimal(text) && TryStrToInt64(text, value);
}

inline int32_t DecimalToInt(const std::string& text) {
  int32_t value;
  if (!TryDecimalToInt(text, value)) throw EConvertError("'" + text + "' is not a valid integer value");
  return value;
}

inline int64_t DecimalToInt64Def(const std::string& text, int64_t def) {
  int64_t value;
  return TryDecimalToInt64(text, value) ? value : def;
}
