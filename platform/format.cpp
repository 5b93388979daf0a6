// Format: the platform's directives over an "array of const".
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/exceptions.h"
#include "platform/float_decimal.h"
#include "platform/number_format.h"
#include "platform/text.h"
#include "platform/variant.h"

namespace {

// Widths and precisions beyond this are refused rather than filling memory.
constexpr int64_t kMaxField = 1 << 20;

// The text being made: in a room of its own while it is short (no call per
// piece), in a string once it outgrows the room.
class TOut {
 public:
  // Once the text has moved to FText, FSize is no longer updated, so the length has to come from
  // the string.
  size_t size() const { return FLong ? FText.size() : FSize; }
  [[gnu::always_inline]] void append(const char* p, size_t n) {
    // FSize does not exceed kRoom, so the subtraction cannot wrap, and writing the test this way
    // also avoids overflow in FSize + n. A piece that exactly fills the room still stays in it.
    if (!FLong && n <= kRoom - FSize) {
      char* to = FRoom + FSize;
      FSize += n;
      if (n > 16) {
        std::memcpy(to, p, n);
        return;
      }
      while (n--) *to++ = *p++;  // pieces are short: no call for them
      return;
    }
    Long().append(p, n);
  }
  void append(std::string_view s) { append(s.data(), s.size()); }
  void append(size_t n, char c) {
    if (!FLong && n <= kRoom - FSize) {
      std::memset(FRoom + FSize, c, n);
      FSize += n;
      return;
    }
    Long().append(n, c);
  }
  TOut& operator+=(char c) {
    append(&c, 1);
    return *this;
  }
  TOut& operator+=(const std::string& s) {
    append(s.data(), s.size());
    return *this;
  }
  void insert(size_t at, size_t n, char c) {
    if (!FLong && n <= kRoom - FSize) {
      // The tail moves before the gap is filled, and by memmove because the two ranges can
      // overlap. Inserting 2 spaces at 3 in "ab 42" shifts "42" to position 5 and gives "ab   42".
      std::memmove(FRoom + at + n, FRoom + at, FSize - at);
      std::memset(FRoom + at, c, n);
      FSize += n;
      return;
    }
    Long().insert(at, n, c);
  }
  // Moves the long text out, so this is the last call on the object.
  std::string Take() { return FLong ? std::move(FText) : std::string(FRoom, FSize); }

 private:
  // Copies the room into FText on the first call and hands out the string from then on. The switch
  // is one way: after it, every append and insert lands in FText and the room is ignored.
  std::string& Long() {
    if (!FLong) {
      FText.assign(FRoom, FSize);
      FLong = true;
    }
    return FText;
  }
  static constexpr size_t kRoom = 240;
  // Left uninitialised; just the first FSize bytes hold text, and only while FLong is false.
  char FRoom[kRoom];
  size_t FSize = 0;
  bool FLong = false;
  std::string FText;
};

// Makes one text in a single pass: pos_ walks the format, next_ walks the arguments, and out_
// collects the result. An object serves one Run, since neither cursor is reset. It keeps
// references to the format and the settings and a bare pointer to the arguments, so all three must
// outlive it.
class Formatter {
 public:
  Formatter(const std::string& fmt, const TVarRec* args, size_t count, const TFormatSettings& fs)
      : fmt_(fmt), args_(args), count_(count), fs_(fs) {}

  // Copies literal stretches whole and hands over to Directive with pos_ just past the "%".
  // Directive leaves pos_ after the type letter, where the search resumes.
  std::string Run() {
    const size_t n = fmt_.size();
    while (pos_ < n) {
      const size_t pct = fmt_.find('%', pos_);
      if (pct == std::string::npos) {
        out_.append(fmt_.data() + pos_, n - pos_);
        break;
      }
      if (pct > pos_) out_.append(fmt_.data() + pos_, pct - pos_);
      pos_ = pct + 1;
      // A "%" that ends the format makes Peek return '\0', so it goes on to Directive, which
      // raises the error.
      if (Peek() == '%') {
        out_ += '%';
        ++pos_;
        continue;
      }
      Directive();
    }
    return out_.Take();
  }

 private:
  // Being noreturn, it can close a switch whose other branches return or set a value, as in
  // Decimal, where magnitude would otherwise be left unset.
  [[noreturn]] void Fail() const {
    throw EConvertError("Format '" + fmt_ + "' invalid or incompatible with argument");
  }

  // The '\0' at the end matches none of the characters the parser looks for, so callers can test
  // it without checking bounds first. A '\0' inside the format looks the same, so Directive also
  // compares pos_ with the size.
  char Peek() const { return pos_ < fmt_.size() ? fmt_[pos_] : '\0'; }

  // An index beyond the list raises here, when the argument is fetched, not where the index is
  // read.
  const TVarRec& NextArg() {
    if (next_ >= count_) Fail();
    return args_[next_++];
  }

  // A number written in the format, or "*" for the next argument, which
  // must be an integer. False when neither is there.
  bool ReadNumber(int64_t& value) {
    // The star uses up an argument, so in "%*.*f" the width, the precision and the value are taken
    // in that order: 8, 2 and 3.14159 give "3.14" after four spaces.
    if (Peek() == '*') {
      ++pos_;
      const TVarRec& a = NextArg();
      if (a.VType == TVarRec::vtInteger)
        value = a.VInteger;
      else if (a.VType == TVarRec::vtInt64 && a.VInt64 >= INT32_MIN && a.VInt64 <= INT32_MAX)
        value = a.VInt64;
      else
        Fail();
      // Only the upper bound is checked here. Negative values pass, and Directive decides what
      // they mean for an index, a width or a precision.
      if (value > kMaxField) Fail();
      return true;
    }
    if (Peek() < '0' || Peek() > '9') return false;
    value = 0;
    while (Peek() >= '0' && Peek() <= '9') {
      value = value * 10 + (fmt_[pos_++] - '0');
      // Checked after every digit, so value is at most 1048576 before the next multiplication and
      // a long run of digits cannot overflow.
      if (value > kMaxField) Fail();
    }
    return true;
  }

  void Directive() {
    const char first = Peek();
    if (pos_ < fmt_.size() && first != '*' && first != '-' && first != '.' && (first < '0' || first > '9')) {
      // The type alone: what the steps below give without index, width or precision.
      ++pos_;
      // Clearing bit 0x20 turns a lower-case letter into its capital: 'd' (0x64) becomes 'D'
      // (0x44).
      const char type = static_cast<char>(first & ~0x20);
      const TVarRec& a = NextArg();
      // Convert's steps for the commonest pairs.
      if (type == 'D' && a.VType == TVarRec::vtInteger) {
        const bool negative = a.VInteger < 0;
        AppendDigits(negative ? uint64_t{0} - static_cast<uint64_t>(int64_t{a.VInteger})
                              : static_cast<uint64_t>(a.VInteger),
                     negative, -1);
      } else if (type == 'S' && a.VType == TVarRec::vtAnsiString) {
        out_.append(*a.VAnsiString);
      } else {
        Convert(type, a, -1);
      }
      return;
    }
    int64_t number = 0;
    // The first number is ambiguous until the next character is seen: in "%1:5d" the 1 is an
    // index, in "%5d" the 5 is already the width.
    bool has = ReadNumber(number);
    if (has && Peek() == ':') {
      ++pos_;
      if (number < 0) Fail();
      // Moves the argument cursor for good: after "%1:s" a plain "%s" takes argument 2, and "%0:s
      // %0:s" shows the first argument twice.
      next_ = static_cast<size_t>(number);
      has = false;
    }
    bool left = false;
    if (!has) {
      if (Peek() == '-') {
        left = true;
        ++pos_;
      }
      has = ReadNumber(number);
    }
    // The test of has matters because number still holds the index after "%1:d". A negative width
    // from "*" is never greater than the length, so it adds no padding.
    const int64_t width = has ? number : 0;
    int64_t precision = -1;  // not given
    if (Peek() == '.') {
      ++pos_;
      // A point with no number after it means precision 0, while a negative one from "*" counts as
      // not given.
      if (!ReadNumber(precision)) precision = 0;
      if (precision < 0) precision = -1;
    }
    // A format that stops before its type letter, such as "%5", is an error.
    if (pos_ >= fmt_.size()) Fail();
    const char type = static_cast<char>(fmt_[pos_++] & ~0x20);  // either case
    // The text goes to the output in place, padded there to the width.
    const size_t start = out_.size();
    // The value is fetched last, after any "*" arguments. Convert appends to out_, so the growth
    // in size is the length of this piece alone.
    Convert(type, NextArg(), static_cast<int>(precision));
    const size_t length = out_.size() - start;
    if (width > static_cast<int64_t>(length)) {
      const size_t pad = static_cast<size_t>(width) - length;
      if (left)
        out_.append(pad, ' ');
      else
        out_.insert(start, pad, ' ');
    }
  }

  // Expects the type already in upper case. A precision of -1 means none was given, and each kind
  // of conversion applies its own default.
  void Convert(char type, const TVarRec& a, int precision) {
    switch (type) {
      case 'D':
      case 'U':
        return Decimal(a, type == 'U', precision);
      case 'X':
        out_ += Hex(a, precision);
        return;
      case 'E':
      case 'F':
      case 'G':
      case 'N':
      case 'M':
        out_ += Float(type, a, precision);
        return;
      case 'S':
        return String(a, precision);
      case 'P':
        if (a.VType != TVarRec::vtPointer && a.VType != TVarRec::vtPChar) Fail();
        out_ += IntToHex(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(a.VPointer)),
                         static_cast<int>(sizeof(void*) * 2));
        return;
      default:
        Fail();
    }
  }

  // A Variant argument takes part as the plain value it converts to; its
  // conversion errors pass through unchanged.
  static TVarRec VariantAsInteger(const Variant& v) {
    const TVarType t = v.VarType() & varTypeMask;
    // These two may hold values above 2147483647, which a 32-bit Integer cannot represent, so they
    // go through 64 bits.
    if (t == varInt64 || t == varLongWord) return TVarRec(v.AsInt64());
    return TVarRec(v.AsInteger());
  }

  // The sign, then the digits, zero-padded to the minimum count.
  void AppendDigits(uint64_t magnitude, bool negative, int precision) {
    // Twenty places hold the largest 64-bit value, 18446744073709551615. The digits are filled in
    // from the end, and the do loop makes zero come out as one "0".
    char buffer[20];
    char* const end = buffer + sizeof(buffer);
    char* p = end;
    do {
      *--p = static_cast<char>('0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude);
    const size_t digits = static_cast<size_t>(end - p);
    if (negative) out_ += '-';
    // The sign does not count towards the precision: -42 with precision 5 gives "-00042". With
    // precision -1 nothing is added.
    if (precision > static_cast<int>(digits)) out_.append(static_cast<size_t>(precision) - digits, '0');
    out_.append(p, digits);
  }

  void Decimal(const TVarRec& a, bool asUnsigned, int precision) {
    uint64_t magnitude;
    bool negative = false;
    switch (a.VType) {
      case TVarRec::vtInteger:
        negative = !asUnsigned && a.VInteger < 0;
        // As unsigned, a 32-bit value keeps its own width, so -1 shows as 4294967295, not as a
        // 64-bit number. The signed case negates in unsigned arithmetic, which also holds for the
        // lowest value, -2147483648.
        magnitude = asUnsigned
                        ? static_cast<uint32_t>(a.VInteger)
                        : (negative ? uint64_t{0} - static_cast<uint64_t>(int64_t{a.VInteger})
                                    : static_cast<uint64_t>(a.VInteger));
        break;
      case TVarRec::vtInt64:
        negative = !asUnsigned && a.VInt64 < 0;
        // When asUnsigned is set, negative stays false and the bits are taken as they are: -1
        // becomes 18446744073709551615.
        magnitude = negative ? uint64_t{0} - static_cast<uint64_t>(a.VInt64)
                             : static_cast<uint64_t>(a.VInt64);
        break;
      case TVarRec::vtUInt64:
        magnitude = a.VUInt64;
        break;
      case TVarRec::vtVariant:
        return Decimal(VariantAsInteger(*a.VVariant), asUnsigned, precision);
      default:
        Fail();
    }
    AppendDigits(magnitude, negative, precision);
  }

  std::string Hex(const TVarRec& a, int precision) {
    switch (a.VType) {
      case TVarRec::vtInteger:
        return IntToHex(a.VInteger, precision);
      case TVarRec::vtInt64:
        return IntToHex(a.VInt64, precision);
      case TVarRec::vtUInt64:
        return IntToHex(a.VUInt64, precision);
      case TVarRec::vtVariant:
        return Hex(VariantAsInteger(*a.VVariant), precision);
      default:
        Fail();
    }
  }

  std::string Float(char type, const TVarRec& a, int precision) {
    // Integer arguments are not widened to floating point: "%f" with an Integer raises the
    // conversion error.
    TDecimalSource value;
    if (a.VType == TVarRec::vtExtended) {
      value.Float = a.VExtended;
    } else if (a.VType == TVarRec::vtCurrency) {
      value.IsCurrency = true;
      value.Curr = Currency::FromRaw(a.VCurrency);
    } else if (a.VType == TVarRec::vtVariant) {
      const Variant& v = *a.VVariant;
      // A Currency inside a Variant stays a Currency, so its digits are taken exactly instead of
      // through a double.
      value.IsCurrency = (v.VarType() & varTypeMask) == varCurrency;
      if (value.IsCurrency)
        value.Curr = v.AsCurrency();
      else
        value.Float = v.AsDouble();
    } else {
      Fail();
    }
    // For E and G the precision replaces the 15 significant digits; for F, N and M it replaces the
    // number of decimals, so "%.3f" asks for 3 and "%f" for 2.
    const bool given = precision >= 0;
    switch (type) {
      case 'E':
        return FloatToText(value, ffExponent, given ? precision : 15, 3, fs_);
      case 'G':
        return FloatToText(value, ffGeneral, given ? precision : 15, 3, fs_);
      case 'F':
        return FloatToText(value, ffFixed, 19, given ? precision : 2, fs_);
      case 'N':
        return FloatToText(value, ffNumber, 19, given ? precision : 2, fs_);
      default:
        return FloatToText(value, ffCurrency, 19, given ? precision : fs_.CurrencyDecimals, fs_);
    }
  }

  void String(const TVarRec& a, int precision) {
    // Owns the text when a conversion makes a new one. It is declared outside the switch because s
    // only views it and is read after the switch ends.
    std::string converted;
    std::string_view s;
    switch (a.VType) {
      case TVarRec::vtChar:
        s = std::string_view(&a.VChar, 1);
        break;
      case TVarRec::vtWideChar:
        converted = WideToAnsi(std::u16string(1, a.VWideChar));
        s = converted;
        break;
      case TVarRec::vtPChar:
        // A null pointer shows as empty text.
        if (a.VPChar) s = a.VPChar;
        break;
      case TVarRec::vtAnsiString:
        s = *a.VAnsiString;
        break;
      case TVarRec::vtWideString:
        converted = WideToAnsi(*a.VWideString);
        s = converted;
        break;
      case TVarRec::vtVariant:
        if (const std::string* kept = a.VVariant->PlainString()) {
          s = *kept;
        } else {
          converted = VarToStr(*a.VVariant);
          s = converted;
        }
        break;
      default:
        Fail();
    }
    // For text the precision is a maximum, counted in chars after any conversion: "%.3s" of
    // "abcdef" gives "abc".
    if (precision >= 0 && static_cast<size_t>(precision) < s.size()) s = s.substr(0, static_cast<size_t>(precision));
    out_.append(s);
  }

  const std::string& fmt_;
  const TVarRec* args_;
  size_t count_;
  const TFormatSettings& fs_;
  size_t pos_ = 0;
  size_t next_ = 0;
  TOut out_;
};

// The formats whose directives are all plain "%d" of an Integer, "%s" of
// a text held as a string or "%%": made in one pass on the stack, as the
// Formatter makes them. False for anything else (the Formatter then makes
// the text from the start: this pass has no effect of its own).
bool QuickFormat(const std::string& fmt, const TVarRec* args, size_t count, std::string& out) {
  char room[256];
  size_t n = 0;
  size_t next = 0;
  const char* p = fmt.data();
  const char* const end = p + fmt.size();
  while (p < end) {
    char c = *p++;
    if (c == '%') {
      // Every case that would raise an error returns false here, so the exception comes from the
      // Formatter alone.
      if (p == end) return false;
      c = *p++;
      if (c != '%') {
        if (next >= count) return false;
        const TVarRec& a = args[next++];
        const char type = static_cast<char>(c & ~0x20);
        if (type == 'D' && a.VType == TVarRec::vtInteger) {
          // The longest text, "-2147483648", takes 11 places.
          char digits[12];
          char* d = digits + sizeof(digits);
          const bool negative = a.VInteger < 0;
          uint32_t magnitude = negative ? 0u - static_cast<uint32_t>(a.VInteger) : static_cast<uint32_t>(a.VInteger);
          do {
            *--d = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
          } while (magnitude);
          if (negative) *--d = '-';
          const size_t length = static_cast<size_t>(digits + sizeof(digits) - d);
          if (length > sizeof(room) - n) return false;
          std::memcpy(room + n, d, length);
          n += length;
        } else if (type == 'S' && a.VType == TVarRec::vtAnsiString) {
          const std::string& text = *a.VAnsiString;
          if (text.size() > sizeof(room) - n) return false;
          std::memcpy(room + n, text.data(), text.size());
          n += text.size();
        } else {
          return false;
        }
        continue;
      }
    }
    // Reached by literal characters and by the second "%" of "%%", which is stored as a plain
    // character.
    if (n == sizeof(room)) return false;
    room[n++] = c;
  }
  // out is written only on success, so a false return leaves it untouched.
  out.assign(room, n);
  return true;
}

std::string FormatWith(const std::string& fmt, const TVarRec* args, size_t count, const TFormatSettings* fs) {
  std::string out;
  // The quick pass needs no settings, because neither "%d" nor "%s" depends on them.
  if (QuickFormat(fmt, args, count, out)) return out;
  // The Formatter lives and runs within this one expression, so even a temporary settings object
  // would last until Run returns.
  return Formatter(fmt, args, count, fs ? *fs : FormatSettings()).Run();
}

}  // namespace

std::string Format(const std::string& fmt, std::initializer_list<TVarRec> args) {
  return FormatWith(fmt, args.begin(), args.size(), nullptr);
}

std::string Format(const std::string& fmt, std::initializer_list<TVarRec> args,
                   const TFormatSettings& fs) {
  return FormatWith(fmt, args.begin(), args.size(), &fs);
}

std::string Format(const std::string& fmt, const std::vector<TVarRec>& args) {
  // An empty vector may give a null pointer here; with a count of 0 it is not read.
  return FormatWith(fmt, args.data(), args.size(), nullptr);
}

std::string Format(const std::string& fmt, const std::vector<TVarRec>& args,
                   const TFormatSettings& fs) {
  return FormatWith(fmt, args.data(), args.size(), &fs);
}

std::string Format(const std::string& fmt, const TVarRec* args, size_t count) {
  return FormatWith(fmt, args, count, nullptr);
}
