#pragma once
// TBcd: the platform's 34-byte packed decimal, the form decimal values take
// in Variants (the "Decimal" type of scripts) and in data-packet records.
//
// Layout: Precision (1..64) is the number of digits held; SignSpecialPlaces
// has bit 7 set for a negative value, bit 6 for a special (blank) value and
// the scale, the number of fraction digits, in bits 0..5. Fraction holds
// Precision digits, two per byte, high nibble first, starting at byte 0; the
// last `scale` of them are the fraction. Unused nibbles are zero. NullBcd
// (all bytes zero) reads as zero.
//
// Values this code makes are exact: text and integers convert without loss,
// sums, differences and products are exact while they fit in 64 digits,
// and only digits beyond 64 (or beyond scale 63) are rounded, a half away
// from zero. An integer part wider than 64 digits raises
// EBcdOverflowException ("BCD overflow"). A record with a bad precision,
// scale or digit, or with the special bit, raises EBcdException.
#include <cstdint>
#include <string>

#include "platform/currency.h"
#include "platform/format_settings.h"
#include "platform/number_format.h"

struct TBcd {
  uint8_t Precision = 0;          // 1..64 digits
  uint8_t SignSpecialPlaces = 0;  // bit 7 sign, bit 6 special, bits 0..5 scale
  uint8_t Fraction[32] = {};      // packed digits, two per byte, high nibble first
};
static_assert(sizeof(TBcd) == 34);

inline constexpr int MaxFMTBcdDigits = 64;
inline constexpr int MaxFMTBcdScale = 63;
inline constexpr TBcd NullBcd{};

// Text. The result keeps the text's scale ("1.50" has scale 2) and has no
// leading zeros; a value below 1 has no integer digit ("0.05" has precision
// 2). Blanks around the number, a sign and an exponent ("1,5E3") are
// accepted; anything else raises EBcdException "%s is not a valid BCD value".
// Without a separator argument the global FormatSettings() one is used.
TBcd StrToBcd(const std::string& s);
TBcd StrToBcd(const std::string& s, const TFormatSettings& fs);
TBcd StrToBcd(const std::string& s, char decimalSeparator);
bool TryStrToBcd(const std::string& s, TBcd& bcd);
bool TryStrToBcd(const std::string& s, TBcd& bcd, const TFormatSettings& fs);
bool TryStrToBcd(const std::string& s, TBcd& bcd, char decimalSeparator);

// The value's text: no leading zeros (but "0" before the separator of a
// value below 1), no trailing fraction zeros, "-" for negatives, no grouping.
std::string BcdToStr(const TBcd& bcd);
std::string BcdToStr(const TBcd& bcd, const TFormatSettings& fs);
std::string BcdToStr(const TBcd& bcd, char decimalSeparator);
// The float formats of FloatToStrF applied to the exact value, a half
// rounded away from zero: precision 1..64 significant digits; digits are the
// decimals of ffFixed, ffNumber and ffCurrency (up to 64) or the minimum
// exponent width (0..4).
std::string BcdToStrF(const TBcd& bcd, TFloatFormat format, int precision, int digits);
std::string BcdToStrF(const TBcd& bcd, TFloatFormat format, int precision, int digits,
                      const TFormatSettings& fs);

// Numbers. DoubleToBcd takes the double's 15 significant digits, as
// FloatToStr shows it (0.1 gives 0.1); NaN and infinities raise
// EBcdException. BcdToDouble gives the nearest double.
TBcd DoubleToBcd(double value);
double BcdToDouble(const TBcd& bcd);
TBcd IntegerToBcd(int64_t value);
// Rounds a half away from zero, or truncates; out of range raises
// EBcdOverflowException.
int32_t BcdToInteger(const TBcd& bcd, bool truncate = false);
int64_t BcdToInt64(const TBcd& bcd, bool truncate = false);
// The currency as a BCD of exactly `precision` digits and `decimals` scale
// (fewer decimals round a half away from zero). True when no digit was lost;
// an integer part wider than precision - decimals raises.
bool CurrToBCD(Currency curr, TBcd& bcd, int precision = 32, int decimals = 4);
// Exact; digits beyond the fourth decimal round a half to even, as currency
// assignments do. A value outside the currency range raises
// EBcdOverflowException.
bool BCDToCurr(const TBcd& bcd, Currency& curr);

// Arithmetic. -1, 0 or 1 by value, whatever the precisions and scales.
int BcdCompare(const TBcd& a, const TBcd& b);
// Results may be the same object as an argument. A sum or difference has
// the larger scale, a product the sum of the scales. A quotient is exact
// when it ends within scale 63 and 64 digits, otherwise rounded there; its
// trailing fraction zeros are dropped. Division by zero raises EZeroDivide.
void BcdAdd(const TBcd& a, const TBcd& b, TBcd& result);
void BcdSubtract(const TBcd& a, const TBcd& b, TBcd& result);
void BcdMultiply(const TBcd& a, const TBcd& b, TBcd& result);
void BcdDivide(const TBcd& dividend, const TBcd& divisor, TBcd& result);
// The value with exactly `precision` digits and `places` scale, fraction
// digits rounded a half away from zero. True when no digit was lost; an
// integer part wider than precision - places raises EBcdOverflowException,
// a precision outside 1..64 or places outside 0..min(precision, 63) raises
// EBcdException.
bool NormalizeBcd(const TBcd& in, TBcd& out, int precision, int places);
// Rounds to `places` fraction digits (negative: to tens, hundreds, ...), a
// half away from zero; a value with fewer fraction digits is unchanged.
TBcd BcdRound(const TBcd& value, int places);

// The number of significant digits: integer digits without leading zeros
// plus the scale (at least 1).
int BcdPrecision(const TBcd& bcd);
int BcdScale(const TBcd& bcd);
// True for a value below zero (a zero with the sign bit is not negative).
bool IsBcdNegative(const TBcd& bcd);
