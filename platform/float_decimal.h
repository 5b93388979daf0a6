#pragma once
// The decimal digits of a number, rounded for display as the platform
// rounds: half away from zero, on the exact value. Every floating-point,
// Currency and TBcd text (FloatToStrF, FormatFloat, Format, BcdToStrF)
// starts from here.
#include <cstdint>
#include <string>
#include <utility>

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

// The exact value ±coefficient × 10^-scale as a record; the coefficient is
// decimal characters and may have leading and trailing zeros.
TFloatRec ExactDecimal(bool negative, const std::string& coefficient, int scale);

// Rounds to at most `precision` significant digits and at most `decimals`
// digits after the decimal point, whichever keeps fewer, a half away from
// zero.
TFloatRec RoundDecimal(const TFloatRec& exact, int precision, int decimals);
TFloatRec FloatToDecimal(double value, int precision, int decimals);
TFloatRec CurrToDecimal(Currency value, int precision, int decimals);

// A value to be shown: a double; a Currency, which is exact and keeps up to
// 19 significant digits; or an exact digit record (a TBcd's digits), which
// keeps up to `ExactLimit` significant digits and decimals.
struct TDecimalSource {
  bool IsCurrency = false;
  double Float = 0;
  Currency Curr;
  bool IsExact = false;
  TFloatRec Exact;
  int ExactLimit = 0;

  static TDecimalSource Of(double value) { return {false, value, {}, false, {}, 0}; }
  static TDecimalSource Of(Currency value) { return {true, 0, value, false, {}, 0}; }
  static TDecimalSource Of(TFloatRec exact, int limit) {
    return {false, 0, {}, true, std::move(exact), limit};
  }

  int MaxPrecision() const { return IsExact ? ExactLimit : IsCurrency ? 19 : 18; }
  // The most decimals the fixed formats show.
  int MaxDecimals() const { return IsExact ? ExactLimit : 18; }
  TFloatRec Round(int precision, int decimals) const {
    if (IsExact) return RoundDecimal(Exact, precision, decimals);
    return IsCurrency ? CurrToDecimal(Curr, precision, decimals)
                      : FloatToDecimal(Float, precision, decimals);
  }
};

// An exponent as the float texts write it after the "E": a "-" when
// negative, a "+" when asked for, and at least minDigits digits.
std::string ExponentText(int exponent, bool plusSign, int minDigits);

// The digits of the value's magnitude in positional form, without an
// exponent or trailing zeros ("0" for zero, "0,05", "1200").
std::string PlainDigits(const TFloatRec& r, char decimalSep);

// The general texts of FloatToStr and CurrToStr written straight from the
// value's digits into out (room for kGeneralTextRoom characters), without
// the rounding records: the length written, or 0 when the value needs the
// rounding path (FloatToText) instead. A double goes this way when its
// shortest digits are at most 15 (they are then exactly the digits the
// rounding keeps); a Currency always does (it is exact and never reaches
// the exponent form).
inline constexpr size_t kGeneralTextRoom = 32;
size_t ShortGeneralFloatText(double value, char decimalSep, char* out);
size_t GeneralCurrencyText(Currency value, char decimalSep, char* out);

// The platform's FloatToText: the text of a value in one of the float
// formats (see FloatToStrF for precision and digits).
std::string FloatToText(const TDecimalSource& value, TFloatFormat format, int precision, int digits,
                        const TFormatSettings& fs);
