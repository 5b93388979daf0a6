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

struct CaseTables {
  std::array<char, 256> upper;
  std::array<char, 256> lower;
};

// Derived once from the Unicode case of each Windows-1251 character; a
// letter whose other case the page lacks (µ) stays as it is.
const CaseTables& AnsiCase() {
  static const CaseTables tables = [] {
    CaseTables t;
    for (int b = 0; b < 256; ++b) {
      char c = static_cast<char>(b);
      char32_t cp = AnsiToWide(std::string_view(&c, 1))[0];
      auto map = [&](char32_t to) {
        if (to == cp || to > 0xFFFF) return c;
        std::string back = WideToAnsi(std::u16string(1, static_cast<char16_t>(to)));
        return AnsiToWide(back)[0] == to ? back[0] : c;
      };
      t.upper[b] = map(static_cast<char32_t>(u_toupper(static_cast<UChar32>(cp))));
      t.lower[b] = map(static_cast<char32_t>(u_tolower(static_cast<UChar32>(cp))));
    }
    return t;
  }();
  return tables;
}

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

char AnsiUpperChar(char c) { return AnsiCase().upper[static_cast<unsigned char>(c)]; }
char AnsiLowerChar(char c) { return AnsiCase().lower[static_cast<unsigned char>(c)]; }

std::string AnsiUpperCase(std::string_view s) {
  const auto& t = AnsiCase().upper;
  return MapBytes(s, [&](char c) { return t[static_cast<unsigned char>(c)]; });
}

std::string AnsiLowerCase(std::string_view s) {
  const auto& t = AnsiCase().lower;
  return MapBytes(s, [&](char c) { return t[static_cast<unsigned char>(c)]; });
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
    return u < 0x80 ? static_cast<unsigned char>(AsciiLower(c)) : static_cast<unsigned char>(AnsiCase().lower[u]);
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
