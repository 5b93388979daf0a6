#pragma once
// The number scanner behind StrToFloat, StrToCurr and StrToBcd: it keeps
// the text's own decimal digits, so no binary rounding enters. Internal to
// the platform's number code.
#include <string>

// A number text as read: the value is Coefficient × 10^-Scale. Coefficient
// holds decimal characters without leading zeros (empty for zero); trailing
// zeros are kept, so "1.50" has scale 2. Negative is the sign as written,
// also on a zero ("-0" is a negative zero for a double).
struct TDecimalText {
  bool Negative = false;
  std::string Coefficient;
  int Scale = 0;
};

// Reads [blanks][sign]digits[sep digits][E[sign]digits][blanks] with at
// least one mantissa digit; false on anything else (and on texts beyond
// 100 million characters). Exponents are saturated far beyond any
// representable value, so huge ones cannot overflow.
bool ScanDecimalText(const std::string& s, char decimalSeparator, TDecimalText& out);

