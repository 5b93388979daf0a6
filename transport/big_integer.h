#pragma once
// TFGInt: arbitrary-precision integers for the key agreement. A sign and
// digits in base 2^31, least significant first; normalised (no top zero
// digits; zero is one digit 0 and never negative).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct TFGInt {
  bool Negative = false;
  std::vector<uint32_t> Digits{0};

  TFGInt() = default;
  explicit TFGInt(int64_t v);
  bool IsZero() const { return Digits.size() == 1 && Digits[0] == 0; }
  void Normalize();
};

enum class TCompareMagnitude { Larger, Smaller, Equal };

// Decimal text in and out ("-" for negative). Leading characters before the
// first "-" or digit are skipped; a group that is not a number raises
// EConvertError.
TFGInt DecimalToBig(std::string_view text);
std::string BigToDecimal(const TFGInt& a);
// Bit text, most significant first, 31 bits per digit.
std::string BigToBinaryText(const TFGInt& a);
TFGInt BinaryTextToBig(std::string_view bits);

TFGInt BigAbs(const TFGInt& a);
TFGInt BigNegate(const TFGInt& a);
TCompareMagnitude BigCompareMagnitude(const TFGInt& a, const TFGInt& b);
TFGInt BigAdd(const TFGInt& a, const TFGInt& b);
TFGInt BigSubtract(const TFGInt& a, const TFGInt& b);
// a := |a| - |b|, with |a| not smaller than |b|.
void BigSubtractInPlace(TFGInt& a, const TFGInt& b);
TFGInt BigMultiplyBySmall(const TFGInt& a, uint32_t b);
// a := a div b; returns the remainder. b must be 1 .. 2^31 - 1.
uint32_t BigDivideBySmall(TFGInt& a, uint32_t b);
// Divides a number held in base-10000 cells (most significant first) by a
// small integer in place; returns the remainder.
uint32_t DecimalGroupsDivide(std::vector<uint32_t>& groups, uint32_t divisor);
TFGInt BigMultiply(const TFGInt& a, const TFGInt& b);
TFGInt BigSquare(const TFGInt& a);
TFGInt BigShiftDigitsLeft(const TFGInt& a);
TFGInt BigShiftDigitsRight(const TFGInt& a);
// Truncating division; a zero divisor raises EDivByZero.
void BigDivMod(const TFGInt& a, const TFGInt& b, TFGInt& quotient, TFGInt& remainder);
// Result from 0 to below |m|, also for a negative a.
TFGInt BigMod(const TFGInt& a, const TFGInt& m);
TFGInt BigSquareMod(const TFGInt& a, const TFGInt& m);
TFGInt BigMultiplyMod(const TFGInt& a, const TFGInt& b, const TFGInt& m);
// The value modulo 2^bits.
TFGInt BigLowDigits(const TFGInt& a, int bits);
TFGInt BigMultiplyLow(const TFGInt& a, const TFGInt& b, int bits);
TFGInt BigGcd(const TFGInt& a, const TFGInt& b);
// a^-1 mod m, non-negative; raises EConvertError when none exists.
TFGInt BigModInverse(const TFGInt& a, const TFGInt& m);
int BigBitLength(const TFGInt& a);

TFGInt BigPower(const TFGInt& a, const TFGInt& b);
// Montgomery multiplication for an odd modulus, square-and-multiply otherwise.
TFGInt BigModPower(const TFGInt& base, const TFGInt& exponent, const TFGInt& modulus);
TFGInt MontgomeryModPower(const TFGInt& base, const TFGInt& exponent, const TFGInt& modulus);
TFGInt PlainModPower(const TFGInt& base, const TFGInt& exponent, const TFGInt& modulus);
