#pragma once
// Currency: a fixed-point number held as an int64 scaled by 10000, with the
// platform's arithmetic and its exact text forms.
//
// Arithmetic: sums, differences and integer products are exact; products
// and quotients of currencies and mixing with doubles round to the nearest
// 0.0001, a tie to the even neighbour (the platform computes them on the
// FPU, which rounds so). A result outside the range raises EInvalidOp
// ("Invalid floating point operation"), a division by zero EZeroDivide.
#include <concepts>
#include <cstdint>
#include <string>

#include "platform/format_settings.h"

struct Currency {
  int64_t Raw = 0;  // value × 10000

  static constexpr int64_t Scale = 10000;
  static constexpr Currency FromRaw(int64_t raw) { return Currency{raw}; }
  // The whole number as a currency; out of range raises EInvalidOp.
  static Currency FromInt64(int64_t value);
  friend constexpr bool operator==(Currency a, Currency b) { return a.Raw == b.Raw; }
  friend constexpr auto operator<=>(Currency a, Currency b) { return a.Raw <=> b.Raw; }
};

inline constexpr Currency MaxCurrency{INT64_MAX};  // 922337203685477.5807
inline constexpr Currency MinCurrency{INT64_MIN};  // -922337203685477.5808

Currency operator-(Currency a);
Currency operator+(Currency a, Currency b);
Currency operator-(Currency a, Currency b);
Currency operator*(Currency a, Currency b);
Currency operator/(Currency a, Currency b);
Currency CurrMulInt(Currency a, int64_t b);
Currency CurrDivInt(Currency a, int64_t b);
Currency CurrMulFloat(Currency a, double b);
Currency CurrDivFloat(Currency a, double b);

// Whole numbers and doubles mix in as the platform's implicit conversions do.
template <class T>
concept CurrencyInteger = std::integral<T> && !std::same_as<T, bool> && (std::signed_integral<T> || sizeof(T) < 8);

template <CurrencyInteger T>
Currency operator+(Currency a, T b) { return a + Currency::FromInt64(b); }
template <CurrencyInteger T>
Currency operator+(T a, Currency b) { return Currency::FromInt64(a) + b; }
template <CurrencyInteger T>
Currency operator-(Currency a, T b) { return a - Currency::FromInt64(b); }
template <CurrencyInteger T>
Currency operator-(T a, Currency b) { return Currency::FromInt64(a) - b; }
template <CurrencyInteger T>
Currency operator*(Currency a, T b) { return CurrMulInt(a, b); }
template <CurrencyInteger T>
Currency operator*(T a, Currency b) { return CurrMulInt(b, a); }
template <CurrencyInteger T>
Currency operator/(Currency a, T b) { return CurrDivInt(a, b); }
template <std::floating_point T>
Currency operator*(Currency a, T b) { return CurrMulFloat(a, static_cast<double>(b)); }
template <std::floating_point T>
Currency operator*(T a, Currency b) { return CurrMulFloat(b, static_cast<double>(a)); }
template <std::floating_point T>
Currency operator/(Currency a, T b) { return CurrDivFloat(a, static_cast<double>(b)); }

template <class T>
Currency& operator+=(Currency& a, T b) { return a = a + b; }
template <class T>
Currency& operator-=(Currency& a, T b) { return a = a - b; }
template <class T>
Currency& operator*=(Currency& a, T b) { return a = a * b; }
template <class T>
Currency& operator/=(Currency& a, T b) { return a = a / b; }

// Exact text of the scaled integer: no trailing zeros, no grouping, the
// settings' decimal separator ("1,5", "-0,0001").
std::string CurrToStr(Currency value);
std::string CurrToStr(Currency value, const TFormatSettings& fs);
// Exact, from text: blanks around the number, a sign, the settings' decimal
// separator and an exponent are accepted; digits beyond the fourth decimal
// round a half to even. Bad or out-of-range text raises EConvertError
// "'%s' is not a valid floating point value".
Currency StrToCurr(const std::string& s);
Currency StrToCurr(const std::string& s, const TFormatSettings& fs);
bool TryStrToCurr(const std::string& s, Currency& value);
bool TryStrToCurr(const std::string& s, Currency& value, const TFormatSettings& fs);

// The nearest currency (a tie to even); a value outside the range, NaN or
// an infinity raises EConvertError "'%g' is not a valid currency value".
Currency FloatToCurr(double value);
bool TryFloatToCurr(double value, Currency& result);
double CurrToFloat(Currency value);
