#pragma once
// The decimal digits of a number, rounded for display as the platform
// rounds: half away from zero, on the exact value of the double. Every
// floating-point text (FloatToStrF, FormatFloat, Format) starts from here.
#include <cstdint>
#include <string>

#include "platform/currency.h"
#include "platform/format_settings.h"
#include "platform/number_format.h"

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

// A value to be shown: a double, or a Currency, which is exact and keeps up
// to 19 significant digits.
struct TDecimalSource {
  bool IsCurrency = false;
  double Float = 0;
  Currency Curr;

  int MaxPrecision() const { return IsCurrency ? 19 : 18; }
  TFloatRec Round(int precision, int decimals) const {
    return IsCurrency ? CurrToDecimal(Curr, precision, decimals)
                      : FloatToDecimal(Float, precision, decimals);
  }
};

// The platform's FloatToText: the text of a value in one of the float
// formats (see FloatToStrF for precision and digits).
std::string FloatToText(const TDecimalSource& value, TFloatFormat format, int precision, int digits,
                        const TFormatSettings& fs);
