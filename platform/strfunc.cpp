#include "platform/strfunc.h"

#include <unicode/uchar.h>
#include <unicode/ucol.h>

#include <algorithm>
#include <array>
#include <memory>

#include "platform/exceptions.h"
#include "platform/text.h"

namespace {

// ---- case tables ------------------------------------------------------------

// The Unicode simple case of each Windows-1251 byte, where the page has
// the other case; a letter whose other case the page lacks (µ) stays as it
// is. Written out rather than derived from the Unicode tables at the first
// use, which costs more than a whole login (a test derives them and
// compares).
constexpr unsigned char kAnsiUpper[256] = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,
    0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F,
    0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F,
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F,
    0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F,
    0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F,
    0x60, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F,
    0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F,
    0x80, 0x81, 0x82, 0x81, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x8B, 0x8C, 0x8D, 0x8E, 0x8F,
    0x80, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x8A, 0x9B, 0x8C, 0x8D, 0x8E, 0x8F,
    0xA0, 0xA1, 0xA1, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF,
    0xB0, 0xB1, 0xB2, 0xB2, 0xA5, 0xB5, 0xB6, 0xB7, 0xA8, 0xB9, 0xAA, 0xBB, 0xA3, 0xBD, 0xBD, 0xAF,
    0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF,
    0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF,
    0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF,
    0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF,
};
constexpr unsigned char kAnsiLower[256] = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,
    0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F,
    0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F,
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F,
    0x40, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F,
    0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F,
    0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F,
    0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F,
    0x90, 0x83, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x9A, 0x8B, 0x9C, 0x9D, 0x9E, 0x9F,
    0x90, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9A, 0x9B, 0x9C, 0x9D, 0x9E, 0x9F,
    0xA0, 0xA2, 0xA2, 0xBC, 0xA4, 0xB4, 0xA6, 0xA7, 0xB8, 0xA9, 0xBA, 0xAB, 0xAC, 0xAD, 0xAE, 0xBF,
    0xB0, 0xB1, 0xB3, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xBB, 0xBC, 0xBE, 0xBE, 0xBF,
    0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xEB, 0xEC, 0xED, 0xEE, 0xEF,
    0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF,
    0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xEB, 0xEC, 0xED, 0xEE, 0xEF,
    0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF,
};

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

template <typename F>
std::string MapBytes(std::string_view s, F f) {
  std::string out(s);
  for (char& c : out) c = f(c);
  return out;
}

// Simple (one-to-one) case mapping keeps the length, as the platform does.
template <typename F>
std::u16string MapWide(std::u16string_view s, F f) {
  std::u16string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char16_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      UChar32 cp = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      UChar32 m = f(cp);
      if (m < 0x10000) m = cp;  // would change the length: keep as is
      m -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (m >> 10));
      out += static_cast<char16_t>(0xDC00 + (m & 0x3FF));
      ++i;
    } else {
      UChar32 m = f(c);
      out += m < 0x10000 ? static_cast<char16_t>(m) : c;
    }
  }
  return out;
}

// ---- collation ----------------------------------------------------------------

struct CollatorCloser {
  void operator()(UCollator* c) const { ucol_close(c); }
};
using CollatorPtr = std::unique_ptr<UCollator, CollatorCloser>;

CollatorPtr OpenRussian(UColAttributeValue strength) {
  UErrorCode err = U_ZERO_ERROR;
  CollatorPtr c(ucol_open("ru", &err));
  if (U_FAILURE(err)) throw Exception(std::string("Russian collation is not available: ") + u_errorName(err));
  // Latin before Cyrillic, as the platform orders Russian text.
  const int32_t none[] = {UCOL_REORDER_CODE_NONE};
  ucol_setReorderCodes(c.get(), none, 1, &err);
  ucol_setStrength(c.get(), strength);
  if (U_FAILURE(err)) throw Exception(std::string("Russian collation is not available: ") + u_errorName(err));
  return c;
}

const UCollator* CaseSensitiveCollator() {
  static const CollatorPtr c = OpenRussian(UCOL_TERTIARY);
  return c.get();
}

const UCollator* CaseInsensitiveCollator() {
  static const CollatorPtr c = OpenRussian(UCOL_SECONDARY);
  return c.get();
}

int Sign(int v) { return (v > 0) - (v < 0); }

int Collate(const UCollator* c, std::u16string_view a, std::u16string_view b) {
  UCollationResult r = ucol_strcoll(c, reinterpret_cast<const UChar*>(a.data()), static_cast<int32_t>(a.size()),
                                    reinterpret_cast<const UChar*>(b.data()), static_cast<int32_t>(b.size()));
  return r == UCOL_LESS ? -1 : r == UCOL_GREATER ? 1 : 0;
}

template <typename S>
int Ordinal(const S& a, const S& b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    auto x = static_cast<std::make_unsigned_t<typename S::value_type>>(a[i]);
    auto y = static_cast<std::make_unsigned_t<typename S::value_type>>(b[i]);
    if (x != y) return static_cast<int>(x) - static_cast<int>(y);
  }
  return static_cast<int>(a.size()) - static_cast<int>(b.size());
}

// ---- search helpers -------------------------------------------------------------

template <typename C>
int PosFrom(std::basic_string_view<C> sub, std::basic_string_view<C> s, size_t from) {
  if (sub.empty() || from >= s.size()) return 0;
  size_t p = s.find(sub, from);
  return p == std::basic_string_view<C>::npos ? 0 : static_cast<int>(p) + 1;
}

template <typename C>
std::basic_string<C> CopyImpl(std::basic_string_view<C> s, int index, int count) {
  if (index < 1) index = 1;
  if (count <= 0 || static_cast<size_t>(index) > s.size()) return {};
  return std::basic_string<C>(s.substr(index - 1, count));
}

template <typename C>
void DeleteImpl(std::basic_string<C>& s, int index, int count) {
  if (index < 1 || static_cast<size_t>(index) > s.size() || count <= 0) return;
  s.erase(index - 1, static_cast<size_t>(count));
}

template <typename C>
void InsertImpl(std::basic_string_view<C> source, std::basic_string<C>& s, int index) {
  size_t at = index < 1 ? 0 : std::min(static_cast<size_t>(index - 1), s.size());
  s.insert(at, source.data(), source.size());
}

template <typename C>
bool Blank(C c) {
  return static_cast<std::make_unsigned_t<C>>(c) <= ' ';
}

template <typename C>
std::basic_string_view<C> TrimView(std::basic_string_view<C> s, bool left, bool right) {
  size_t b = 0, e = s.size();
  if (left)
    while (b < e && Blank(s[b])) ++b;
  if (right)
    while (e > b && Blank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

bool IsBreak(char c) { return c == '\r' || c == '\n'; }

}  // namespace

// ---- case -------------------------------------------------------------------

std::string UpperCase(std::string_view s) { return MapBytes(s, AsciiUpper); }
std::string LowerCase(std::string_view s) { return MapBytes(s, AsciiLower); }

char AnsiUpperChar(char c) { return static_cast<char>(kAnsiUpper[static_cast<unsigned char>(c)]); }
char AnsiLowerChar(char c) { return static_cast<char>(kAnsiLower[static_cast<unsigned char>(c)]); }

std::string AnsiUpperCase(std::string_view s) {
  return MapBytes(s, AnsiUpperChar);
}

std::string AnsiLowerCase(std::string_view s) {
  return MapBytes(s, AnsiLowerChar);
}

std::u16string WideUpperCase(std::u16string_view s) { return MapWide(s, u_toupper); }
std::u16string WideLowerCase(std::u16string_view s) { return MapWide(s, u_tolower); }

// ---- comparison ---------------------------------------------------------------

int CompareStr(std::string_view a, std::string_view b) { return Ordinal(a, b); }

int CompareText(std::string_view a, std::string_view b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    int x = static_cast<unsigned char>(AsciiUpper(a[i]));
    int y = static_cast<unsigned char>(AsciiUpper(b[i]));
    if (x != y) return x - y;
  }
  return static_cast<int>(a.size()) - static_cast<int>(b.size());
}

bool SameStr(std::string_view a, std::string_view b) { return a == b; }
bool SameText(std::string_view a, std::string_view b) { return a.size() == b.size() && CompareText(a, b) == 0; }

int AnsiCompareStr(std::string_view a, std::string_view b) {
  if (a == b) return 0;
  int r = Collate(CaseSensitiveCollator(), AnsiToWide(a), AnsiToWide(b));
  return r != 0 ? r : Sign(Ordinal(a, b));
}

namespace {
// Ordinal comparison of the lower-case forms, without building them. ASCII
// lowers as the table does, without it: names that are all ASCII never make
// the table (nor load the Unicode library).
int LowerOrdinal(std::string_view a, std::string_view b) {
  auto lower = [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x80 ? static_cast<unsigned char>(AsciiLower(c)) : kAnsiLower[u];
  };
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    int x = lower(a[i]);
    int y = lower(b[i]);
    if (x != y) return x - y;
  }
  return static_cast<int>(a.size()) - static_cast<int>(b.size());
}

// Names of identifiers, fields and classes are mostly ASCII letters, digits
// and "_": in the collation's order "_" comes before the digits and the
// digits before the letters, and each is a primary weight of its own, so
// the first differing character decides, as in the lower-case bytes with
// "_" put below "0". Sorted name lists compare such names all the time.
bool PlainName(std::string_view s) {
  for (char c : s)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

int PlainNameOrder(std::string_view a, std::string_view b) {
  auto rank = [](char c) { return c == '_' ? 0 : c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : int(c); };
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    int x = rank(a[i]), y = rank(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return Sign(static_cast<int>(a.size()) - static_cast<int>(b.size()));
}
}  // namespace

int AnsiCompareText(std::string_view a, std::string_view b) {
  int lower = LowerOrdinal(a, b);
  if (lower == 0) return 0;
  if (PlainName(a) && PlainName(b)) return PlainNameOrder(a, b);
  int r = Collate(CaseInsensitiveCollator(), AnsiToWide(a), AnsiToWide(b));
  return r != 0 ? r : Sign(lower);
}

bool AnsiSameStr(std::string_view a, std::string_view b) { return a == b; }
// Lowering keeps the length, so texts of two lengths differ.
bool AnsiSameText(std::string_view a, std::string_view b) { return a.size() == b.size() && LowerOrdinal(a, b) == 0; }

int WideCompareStr(std::u16string_view a, std::u16string_view b) {
  if (a == b) return 0;
  int r = Collate(CaseSensitiveCollator(), a, b);
  return r != 0 ? r : Sign(Ordinal(a, b));
}

int WideCompareText(std::u16string_view a, std::u16string_view b) {
  std::u16string la = WideLowerCase(a), lb = WideLowerCase(b);
  if (la == lb) return 0;
  int r = Collate(CaseInsensitiveCollator(), a, b);
  return r != 0 ? r : Sign(Ordinal(la, lb));
}

bool WideSameStr(std::u16string_view a, std::u16string_view b) { return a == b; }
bool WideSameText(std::u16string_view a, std::u16string_view b) { return WideLowerCase(a) == WideLowerCase(b); }

// ---- trimming -----------------------------------------------------------------

std::string Trim(std::string_view s) { return std::string(TrimView(s, true, true)); }
std::string TrimLeft(std::string_view s) { return std::string(TrimView(s, true, false)); }
std::string TrimRight(std::string_view s) { return std::string(TrimView(s, false, true)); }
std::u16string WideTrim(std::u16string_view s) { return std::u16string(TrimView(s, true, true)); }
std::u16string WideTrimLeft(std::u16string_view s) { return std::u16string(TrimView(s, true, false)); }
std::u16string WideTrimRight(std::u16string_view s) { return std::u16string(TrimView(s, false, true)); }
bool IsBlank(std::string_view s) { return TrimView(s, true, false).empty(); }
bool IsBlank(std::u16string_view s) { return TrimView(s, true, false).empty(); }

// ---- search and edit ------------------------------------------------------------

int Pos(std::string_view sub, std::string_view s) { return PosFrom(sub, s, 0); }
int Pos(std::u16string_view sub, std::u16string_view s) { return PosFrom(sub, s, 0); }

int PosEx(std::string_view sub, std::string_view s, int offset) {
  if (offset < 1) return 0;
  return PosFrom(sub, s, static_cast<size_t>(offset - 1));
}

// Windows-1251 has one byte per character, so the byte search is exact.
int AnsiPos(std::string_view sub, std::string_view s) { return Pos(sub, s); }

std::string Copy(std::string_view s, int index, int count) { return CopyImpl(s, index, count); }
std::u16string Copy(std::u16string_view s, int index, int count) { return CopyImpl(s, index, count); }
void Delete(std::string& s, int index, int count) { DeleteImpl(s, index, count); }
void Delete(std::u16string& s, int index, int count) { DeleteImpl(s, index, count); }
void Insert(std::string_view source, std::string& s, int index) { InsertImpl(source, s, index); }
void Insert(std::u16string_view source, std::u16string& s, int index) { InsertImpl(source, s, index); }

std::string StringOfChar(char c, int count) { return count > 0 ? std::string(count, c) : std::string(); }
std::u16string StringOfChar(char16_t c, int count) {
  return count > 0 ? std::u16string(count, c) : std::u16string();
}

std::string StringReplace(std::string_view s, std::string_view oldPattern, std::string_view newPattern,
                          TReplaceFlags flags) {
  if (oldPattern.empty()) return std::string(s);
  const bool all = flags.Contains(rfReplaceAll);
  std::string hay, needle;
  std::string_view h = s, n = oldPattern;
  if (flags.Contains(rfIgnoreCase)) {
    hay = AnsiUpperCase(s);
    needle = AnsiUpperCase(oldPattern);
    h = hay;
    n = needle;
  }
  std::string out;
  size_t from = 0;
  while (true) {
    size_t p = h.find(n, from);
    if (p == std::string_view::npos) break;
    out.append(s.substr(from, p - from));
    out.append(newPattern);
    from = p + n.size();
    if (!all) break;
  }
  out.append(s.substr(from));
  return out;
}

std::string QuotedStr(std::string_view s) { return AnsiQuotedStr(s, '\''); }

std::string AnsiQuotedStr(std::string_view s, char quote) {
  std::string out;
  out.reserve(s.size() + 2);
  out += quote;
  for (char c : s) {
    out += c;
    if (c == quote) out += quote;
  }
  out += quote;
  return out;
}

std::string AnsiExtractQuotedStr(std::string_view& src, char quote) {
  if (src.empty() || src[0] != quote) return {};
  std::string out;
  size_t i = 1;
  while (i < src.size()) {
    if (src[i] == quote) {
      if (i + 1 < src.size() && src[i + 1] == quote) {
        out += quote;
        i += 2;
        continue;
      }
      ++i;  // the closing quote
      break;
    }
    out += src[i++];
  }
  src.remove_prefix(i);
  return out;
}

std::string AnsiDequotedStr(std::string_view s, char quote) {
  if (s.size() < 2 || s.front() != quote || s.back() != quote) return std::string(s);
  std::string_view rest = s;
  std::string text = AnsiExtractQuotedStr(rest, quote);
  // Text after the closing quote, or no closing quote at all: not one quoted string.
  if (!rest.empty() || AnsiQuotedStr(text, quote).size() != s.size()) return std::string(s);
  return text;
}

std::string AdjustLineBreaks(std::string_view s, TTextLineBreakStyle style) {
  const std::string_view eol = style == tlbsCRLF ? "\r\n" : "\n";
  std::string out;
  out.reserve(s.size() + s.size() / 16);
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '\r') {
      if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
      out.append(eol);
    } else if (c == '\n') {
      out.append(eol);
    } else {
      out += c;
    }
  }
  return out;
}

bool IsDelimiter(std::string_view delimiters, std::string_view s, int index) {
  if (index < 1 || static_cast<size_t>(index) > s.size()) return false;
  return delimiters.find(s[index - 1]) != std::string_view::npos;
}

int LastDelimiter(std::string_view delimiters, std::string_view s) {
  size_t p = s.find_last_of(delimiters);
  return p == std::string_view::npos ? 0 : static_cast<int>(p) + 1;
}

std::string WrapText(std::string_view line, std::string_view breakStr, std::string_view breakChars, int maxCol) {
  std::string out;
  out.reserve(line.size() + line.size() / 8);
  int col = 0;
  size_t lastBreak = std::string::npos;  // where in out a break may go
  char quote = 0;
  for (char c : line) {
    out += c;
    if (IsBreak(c)) {
      col = 0;
      lastBreak = std::string::npos;
      quote = 0;
      continue;
    }
    ++col;
    if (col > maxCol && lastBreak != std::string::npos) {
      out.insert(lastBreak, breakStr);
      col = static_cast<int>(out.size() - lastBreak - breakStr.size());
      lastBreak = std::string::npos;
    }
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (breakChars.find(c) != std::string_view::npos) {
      lastBreak = out.size();
    }
  }
  return out;
}
