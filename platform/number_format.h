#pragma once
// Integer and floating-point conversions and the Format/FormatFloat functions.
// Functions without a settings argument use the global FormatSettings().
// Failures raise EConvertError with the platform's texts.
//
// Floating-point texts round half away from zero on the exact decimal value
// of the double (2.675 is 2.67499999..., so it gives "2,67" to two places;
// 0.125 gives "0,13").
#include <charconv>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/currency.h"
#include "platform/format_settings.h"

class Variant;

// ---- Integers ------------------------------------------------------------

std::string IntToStr(int64_t value);
// Upper-case hex, at least `digits` digits. A negative 32-bit value shows its
// 8-digit two's complement, a negative 64-bit value its 16-digit one.
std::string IntToHex(int32_t value, int digits);
std::string IntToHex(uint32_t value, int digits);
std::string IntToHex(int64_t value, int digits);
std::string IntToHex(uint64_t value, int digits);

// Leading blanks, a sign, then decimal digits or hex after "$", "x" or "0x".
// Nothing may follow the digits. Hex takes up to the full width of the type
// ("$FFFFFFFF" is -1); decimal must be in range.
int32_t StrToInt(const std::string& s);
int64_t StrToInt64(const std::string& s);
int32_t StrToIntDef(const std::string& s, int32_t def);
int64_t StrToInt64Def(const std::string& s, int64_t def);
bool TryStrToInt(const std::string& s, int32_t& value);
bool TryStrToInt64(const std::string& s, int64_t& value);

// Numbers carried by outside data (files, packets, replies, labels): the
// whole text is the number, in the base given, with nothing around it.
// These never throw; a reader turns false into its own error.
//   text            TryReadDecimal                  TryReadHex
//   "", " 1", "1 "  false                           false
//   "+1", "0x1"     false                           false
//   "-1"            signed types: -1; else false    false
//   "007"           7                               7
//   beyond T        false                           false
//   "1A", "4A0B"    false (no reading of a prefix)  26, 18955
template <std::integral T>
bool TryReadDecimal(std::string_view text, T& value) {
  T v{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, 10);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return false;
  value = v;
  return true;
}
template <std::integral T>
bool TryReadHex(std::string_view text, T& value) {
  T v{};
  if (text.empty() || text[0] == '-') return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, 16);
  if (ec != std::errc() || end != text.data() + text.size()) return false;
  value = v;
  return true;
}

// ---- Floating point ------------------------------------------------------

enum TFloatFormat { ffGeneral, ffExponent, ffFixed, ffNumber, ffCurrency };

// General format, 15 significant digits: "0,3", "1E20", "1E-5", "NAN", "INF".
std::string FloatToStr(double value);
std::string FloatToStr(double value, const TFormatSettings& fs);
// precision: significant digits (1..18); digits: decimals for the fixed kinds
// (0..18), minimum exponent digits for ffGeneral/ffExponent (0..4).
std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits);
std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits,
                        const TFormatSettings& fs);
// The same for Currency, which is exact; up to 19 significant digits.
std::string CurrToStrF(Currency value, TFloatFormat format, int digits);
std::string CurrToStrF(Currency value, TFloatFormat format, int digits, const TFormatSettings& fs);

// Blanks around, a sign, digits with the settings' DecimalSeparator, an
// optional exponent ("E", "e", sign, digits). No grouping, no "NAN"/"INF".
// Values beyond the double range fail; values too small for it give 0.
double StrToFloat(const std::string& s);
double StrToFloat(const std::string& s, const TFormatSettings& fs);
double StrToFloatDef(const std::string& s, double def);
double StrToFloatDef(const std::string& s, double def, const TFormatSettings& fs);
bool TryStrToFloat(const std::string& s, double& value);
bool TryStrToFloat(const std::string& s, double& value, const TFormatSettings& fs);

// Picture formats: up to three sections "positive;negative;zero", digit
// places "0" and "#", "." for the decimal separator, "," for grouping,
// "E+" "E-" "e+" "e-" with up to four "0" for scientific form, and literals
// in '...' or "...". An empty format gives FloatToStr.
std::string FormatFloat(const std::string& format, double value);
std::string FormatFloat(const std::string& format, double value, const TFormatSettings& fs);
std::string FormatCurr(const std::string& format, Currency value);
std::string FormatCurr(const std::string& format, Currency value, const TFormatSettings& fs);

// ---- Format --------------------------------------------------------------

// One argument of Format, as the platform's "array of const" carries it.
// String and Variant arguments are held by reference: they must outlive the
// Format call (temporaries in the argument list do).
struct TVarRec {
  enum Type : uint8_t {
    vtInteger = 0,
    vtBoolean = 1,
    vtChar = 2,
    vtExtended = 3,
    vtPointer = 5,
    vtPChar = 6,
    vtWideChar = 9,
    vtAnsiString = 11,
    vtCurrency = 12,
    vtVariant = 13,
    vtWideString = 15,
    vtInt64 = 16,
    vtUInt64 = 64,  // ours: 64-bit values above the signed range
  };

  TVarRec(int32_t v) : VType(vtInteger), VInteger(v) {}
  TVarRec(int64_t v) : VType(vtInt64), VInt64(v) {}
  // Other integer types: those that fit 32 signed bits travel as vtInteger,
  // the others as vtInt64, or vtUInt64 for unsigned 64-bit values.
  template <std::integral T>
  TVarRec(T v) {
    if constexpr (std::is_signed_v<T> ? sizeof(T) <= 4 : sizeof(T) < 4) {
      VType = vtInteger;
      VInteger = static_cast<int32_t>(v);
    } else if constexpr (std::is_signed_v<T> || sizeof(T) < 8) {
      VType = vtInt64;
      VInt64 = static_cast<int64_t>(v);
    } else {
      VType = vtUInt64;
      VUInt64 = static_cast<uint64_t>(v);
    }
  }
  TVarRec(bool v) : VType(vtBoolean), VBoolean(v) {}
  TVarRec(char v) : VType(vtChar), VChar(v) {}
  TVarRec(char16_t v) : VType(vtWideChar), VWideChar(v) {}
  TVarRec(double v) : VType(vtExtended), VExtended(v) {}
  TVarRec(const char* v) : VType(vtPChar), VPChar(v) {}
  TVarRec(const std::string& v) : VType(vtAnsiString), VAnsiString(&v) {}
  TVarRec(const std::u16string& v) : VType(vtWideString), VWideString(&v) {}
  TVarRec(Currency v) : VType(vtCurrency), VCurrency(v.Raw) {}
  TVarRec(const void* v) : VType(vtPointer), VPointer(v) {}
  TVarRec(std::nullptr_t) : VType(vtPointer), VPointer(nullptr) {}
  TVarRec(const Variant& v) : VType(vtVariant), VVariant(&v) {}

  Type VType;
  union {
    int32_t VInteger;
    bool VBoolean;
    char VChar;
    char16_t VWideChar;
    double VExtended;
    const char* VPChar;
    const std::string* VAnsiString;
    const std::u16string* VWideString;
    int64_t VCurrency;  // Currency raw value, × 10000
    const void* VPointer;
    const Variant* VVariant;
    int64_t VInt64;
    uint64_t VUInt64;
  };
};

// "%" [index ":"] ["-"] [width] ["." precision] type, where index, width and
// precision may be "*" (the next argument, an integer). Types: d u x (integers,
// precision = minimum digits), e f g n m (floating point and Currency), s
// (strings, precision = maximum length), p (pointers); "%%" is "%". A Variant
// serves any of them through its own conversion (whose errors pass through).
// A bad directive or an argument of the wrong kind raises EConvertError
// "Format '...' invalid or incompatible with argument".
std::string Format(const std::string& fmt, std::initializer_list<TVarRec> args);
std::string Format(const std::string& fmt, std::initializer_list<TVarRec> args,
                   const TFormatSettings& fs);
std::string Format(const std::string& fmt, const std::vector<TVarRec>& args);
std::string Format(const std::string& fmt, const std::vector<TVarRec>& args,
                   const TFormatSettings& fs);
std::string Format(const std::string& fmt, const TVarRec* args, size_t count);  // count entries at args
