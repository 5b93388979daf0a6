#pragma once
// The decimal digits of a number, rounded for display as the platform
// rounds: half away from zero, on the exact value of the double. Every
// floating-point text (FloatToStrF, FormatFloat, Format) starts from here.
#include <cstdint>
#include <string>

#include "platform/currency.h"

// value = ±0.Digits × 10^Exponent. Digits holds no trailing zeros and is
// empty for zero (Exponent 0, Negative false).
struct TFloatRec {
  enum Kind : uint8_t { Finite, NaN, Infinite };
  Kind Special = Finite;
  bool Negative = false;
  int Exponent = 0;
  std::string Digits;

  bool IsZero() const { return Special == Finite && Digits.empty(); }
};

// Rounds to at most `precision` significant digits and at most `decimals`
// digits after the decimal point, whichever keeps fewer.
TFloatRec FloatToDecimal(double value, int precision, int decimals);
TFloatRec CurrToDecimal(Currency value, int precision, int decimals);
