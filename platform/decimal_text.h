#pragma once
// Exact decimal text for Currency and TBcd: the scanner behind StrToCurr and
// StrToBcd, and the float formats of BcdToStrF. Both work on the value's own
// decimal digits, so no binary rounding enters either way. Internal to the
// platform's decimal code.
#include <string>

#include "platform/format_settings.h"
#include "platform/number_format.h"

// A decimal value as significant digits and the position of the decimal
// point: the value is 0.<Digits> × 10^Exponent. Digits has no leading or
// trailing zeros; an empty Digits is zero (Exponent 0, not negative).
struct TDecimalDigits {
  bool Negative = false;
  std::string Digits;
  int Exponent = 0;
};

// A number text as read: the value is Coefficient × 10^-Scale. Coefficient
// holds decimal characters without leading zeros (empty for zero); trailing
// zeros are kept, so "1.50" has scale 2.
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

// The digits form of coefficient × 10^-scale (leading zeros allowed).
TDecimalDigits MakeDecimalDigits(bool negative, const std::string& coefficient, int scale);

// Rounds to keep `count` significant digits, a half away from zero.
void RoundDecimalDigits(TDecimalDigits& d, int count);

// The platform's float formats applied to an exact value, by the rules of
// FloatToStrF: precision is the number of significant digits for ffGeneral
// and ffExponent and the limit of integer digits for the fixed formats
// (wider values take the general form); digits is the decimals of the fixed
// formats (clamped to 0..maxDigits) or the minimum exponent width (0..4).
std::string FormatDecimalDigits(TDecimalDigits d, TFloatFormat format, int precision, int digits,
                                int maxDigits, const TFormatSettings& fs);
