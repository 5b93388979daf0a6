#include "platform/text.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "platform/exceptions.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Windows-1251, bytes 0x80..0xFF. 0x98 is undefined in the page and kept as
// U+0098 so that it survives a round trip.
constexpr char16_t kCp1251High[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // B8
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,  // C0
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,  // C8
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,  // D0
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,  // D8
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,  // E0
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,  // E8
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,  // F0
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,  // F8
};

// CP866, bytes 0x80..0xFF.
constexpr char16_t kCp866High[128] = {
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,  // 80
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,  // 88
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,  // 90
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,  // 98
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,  // A0
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,  // E0
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,  // E8
    0x0401, 0x0451, 0x0404, 0x0454, 0x0407, 0x0457, 0x040E, 0x045E,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x2116, 0x00A4, 0x25A0, 0x00A0,  // F8
};

constexpr char32_t kReplacement = 0xFFFD;

// A single-byte page: bytes 0..0x7F are ASCII, the upper half from a table.
// The way back from a character goes through the 256-character blocks the
// upper half touches (a Cyrillic page touches four or five), each a table
// of bytes; the way out to UTF-8 keeps each upper byte's encoding ready.
// Both are small and built in place: making a page allocates nothing.
constexpr int kPageBlocks = 8;

// The number of 256-character blocks a page's upper half touches.
constexpr int BlocksOf(const char16_t (&high)[128]) {
  bool seen[256] = {};
  int count = 0;
  for (char16_t cp : high)
    if (!seen[cp >> 8]) {
      seen[cp >> 8] = true;
      ++count;
    }
  return count;
}
static_assert(BlocksOf(kCp1251High) <= kPageBlocks && BlocksOf(kCp866High) <= kPageBlocks);

class SingleBytePage {
 public:
  explicit SingleBytePage(const char16_t (&high)[128]) : high_(high) {
    int used = 0;
    for (int b = 0; b < 128; ++b) {
      const char16_t cp = high[b];
      unsigned char& block = blockOf_[cp >> 8];
      if (block == 0) block = static_cast<unsigned char>(++used);
      reverse_[block - 1][cp & 0xFF] = static_cast<unsigned char>(0x80 + b);
      if (cp >= 0x80 && cp < 0x800) twoByte_[cp] = static_cast<unsigned char>(0x80 + b);
      char bytes[4] = {};
      if (cp < 0x80) {
        bytes[0] = static_cast<char>(cp);
        utf8Length_[b] = 1;
      } else if (cp < 0x800) {
        bytes[0] = static_cast<char>(0xC0 | (cp >> 6));
        bytes[1] = static_cast<char>(0x80 | (cp & 0x3F));
        utf8Length_[b] = 2;
      } else {
        bytes[0] = static_cast<char>(0xE0 | (cp >> 12));
        bytes[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        bytes[2] = static_cast<char>(0x80 | (cp & 0x3F));
        utf8Length_[b] = 3;
      }
      std::memcpy(&utf8_[b], bytes, 4);
    }
  }
  char32_t ToCode(unsigned char b) const { return b < 0x80 ? b : high_[b - 0x80]; }
  // -1 when the page has no byte for the character.
  int FromCode(char32_t cp) const {
    if (cp < 0x80) return static_cast<int>(cp);
    if (cp > 0xFFFF) return -1;
    const unsigned char block = blockOf_[cp >> 8];
    if (block == 0) return -1;
    const unsigned char b = reverse_[block - 1][cp & 0xFF];
    return b == 0 ? -1 : b;
  }
  // FromCode of a character of a two-byte UTF-8 sequence (U+0080 to
  // U+07FF) in one look-up; 0 when the page has no byte for it.
  unsigned char FromTwoByteCode(char32_t cp) const { return twoByte_[cp]; }
  // Writes the UTF-8 form of an upper-half byte: four bytes are stored
  // (room for them is the caller's), the count that belong is returned.
  size_t PutUtf8(unsigned char b, char* d) const {
    std::memcpy(d, &utf8_[b - 0x80], 4);
    return utf8Length_[b - 0x80];
  }

 private:
  const char16_t (&high_)[128];
  unsigned char blockOf_[256] = {};  // 1 + the block's index; 0: none
  unsigned char reverse_[kPageBlocks][256] = {};
  uint32_t utf8_[128] = {};
  unsigned char utf8Length_[128] = {};
  unsigned char twoByte_[0x800] = {};
};

const SingleBytePage& Cp1251() {
  static const SingleBytePage page(kCp1251High);
  return page;
}

const SingleBytePage& Cp866() {
  static const SingleBytePage page(kCp866High);
  return page;
}

// Decodes one UTF-8 character at s[i] and advances i. An invalid sequence
// yields false and skips its maximal valid prefix (at least one byte), so each
// broken sequence stands for one replacement character.
bool DecodeUtf8(std::string_view s, size_t& i, char32_t& cp) {
  auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    cp = b0;
    ++i;
    return true;
  }
  int need;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;  // overlong
    if (b0 == 0xED) hi = 0x9F;  // surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;  // overlong
    if (b0 == 0xF4) hi = 0x8F;  // above U+10FFFF
  } else {
    ++i;
    return false;
  }
  for (int k = 1; k <= need; ++k) {
    if (i + k >= s.size()) {
      i += k;
      return false;
    }
    auto b = static_cast<unsigned char>(s[i + k]);
    if (b < lo || b > hi) {
      i += k;
      return false;
    }
    lo = 0x80;
    hi = 0xBF;
    cp = (cp << 6) | (b & 0x3F);
  }
  i += need + 1;
  return true;
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

void AppendUtf16(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out += static_cast<char16_t>(cp);
  } else {
    cp -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (cp >> 10));
    out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  }
}

// Decodes one UTF-16 character at s[i] and advances i; an unpaired
// surrogate yields false.
bool DecodeUtf16(std::u16string_view s, size_t& i, char32_t& cp) {
  char16_t c = s[i++];
  if (c < 0xD800 || c > 0xDFFF) {
    cp = c;
    return true;
  }
  if (c <= 0xDBFF && i < s.size() && s[i] >= 0xDC00 && s[i] <= 0xDFFF) {
    cp = 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (s[i] - 0xDC00);
    ++i;
    return true;
  }
  cp = kReplacement;
  return false;
}

std::u16string PageToWide(const SingleBytePage& page, std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  for (char c : bytes) out += static_cast<char16_t>(page.ToCode(static_cast<unsigned char>(c)));
  return out;
}

std::string WideToPage(const SingleBytePage& page, std::u16string_view wide) {
  // Below 0x80 every page's byte is the character itself: the leading run of
  // such characters (often the whole text) is narrowed as it is, the rest
  // goes through the page.
  size_t i = 0;
  while (i < wide.size() && wide[i] < 0x80) ++i;
  std::string out(i, '\0');
  for (size_t k = 0; k < i; ++k) out[k] = static_cast<char>(wide[k]);
  if (i == wide.size()) return out;
  out.reserve(wide.size());
  while (i < wide.size()) {
    char32_t cp;
    int b = DecodeUtf16(wide, i, cp) ? page.FromCode(cp) : -1;
    out += b < 0 ? '?' : static_cast<char>(b);
  }
  return out;
}

// Re-encodes between two single-byte pages; false if anything was lost.
bool PageToPage(const SingleBytePage& from, const SingleBytePage& to, std::string_view in,
                std::string& out) {
  out.clear();
  out.reserve(in.size());
  bool exact = true;
  for (char c : in) {
    int b = to.FromCode(from.ToCode(static_cast<unsigned char>(c)));
    if (b < 0) exact = false;
    out += b < 0 ? '?' : static_cast<char>(b);
  }
  return exact;
}

// Every character, and every broken sequence, takes at least one byte of
// the UTF-8 and gives one byte: the text is written in place into room of
// the input's length. Runs of ASCII go eight bytes at a time and two-byte
// sequences (Cyrillic) are decoded inline; the rest takes DecodeUtf8 (the
// server reads every text cell of a listing through here).
bool Utf8ToPage(const SingleBytePage& page, std::string_view utf8, std::string& out) {
  out.resize(utf8.size());
  char* const start = out.data();
  char* d = start;
  const char* const s = utf8.data();
  const size_t n = utf8.size();
  bool exact = true;
  size_t i = 0;
  while (i < n) {
    while (i + 8 <= n) {
      uint64_t word;
      std::memcpy(&word, s + i, 8);
      if (word & 0x8080808080808080ull) break;
      std::memcpy(d, &word, 8);
      d += 8;
      i += 8;
    }
    if (i == n) break;
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
      *d++ = static_cast<char>(b0);
      ++i;
      continue;
    }
    // A run of two-byte sequences (a Cyrillic word) in one loop.
    auto twoByteAt = [&](size_t at) {
      const auto lead = static_cast<unsigned char>(s[at]);
      return lead >= 0xC2 && lead <= 0xDF && at + 1 < n && (static_cast<unsigned char>(s[at + 1]) & 0xC0) == 0x80;
    };
    if (twoByteAt(i)) {
      do {
        const unsigned char b = page.FromTwoByteCode((char32_t(static_cast<unsigned char>(s[i]) & 0x1F) << 6) |
                                                     (static_cast<unsigned char>(s[i + 1]) & 0x3F));
        if (b == 0) exact = false;
        *d++ = b == 0 ? '?' : static_cast<char>(b);
        i += 2;
      } while (i < n && twoByteAt(i));
      continue;
    }
    char32_t cp;
    const int b = DecodeUtf8(utf8, i, cp) ? page.FromCode(cp) : -1;
    if (b < 0) exact = false;
    *d++ = b < 0 ? '?' : static_cast<char>(b);
  }
  out.resize(static_cast<size_t>(d - start));
  return exact;
}

// Appends the UTF-8 form of bytes to out. A page's characters are all
// below U+10000: three bytes at most each, written in place (every line of
// a long listing comes through here).
void AppendPageUtf8(const SingleBytePage& page, std::string_view bytes, std::string& out) {
  const size_t at = out.size();
  out.resize(at + bytes.size() * 3 + 1);  // one more for the last PutUtf8
  char* d = out.data() + at;
  const char* s = bytes.data();
  const char* const end = s + bytes.size();
  while (s < end) {
    // Blocks of plain ASCII (most of a listing's line: spaces and digits)
    // are copied sixteen bytes at a time, the other blocks byte by byte.
    // There is room: three output bytes for every input byte left.
#if defined(__SSE2__)
    while (end - s >= 16) {
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
      if (_mm_movemask_epi8(block) == 0) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), block);
        s += 16;
        d += 16;
        continue;
      }
      for (const char* const stop = s + 16; s < stop; ++s) {
        const auto b = static_cast<unsigned char>(*s);
        if (b < 0x80)
          *d++ = static_cast<char>(b);
        else
          d += page.PutUtf8(b, d);
      }
    }
#endif
    while (end - s >= 8) {
      uint64_t word;
      std::memcpy(&word, s, 8);
      if (word & 0x8080808080808080ull) break;
      std::memcpy(d, s, 8);
      d += 8;
      s += 8;
    }
    if (s == end) break;
    const auto b = static_cast<unsigned char>(*s++);
    if (b < 0x80)
      *d++ = static_cast<char>(b);
    else
      d += page.PutUtf8(b, d);
  }
  out.resize(static_cast<size_t>(d - out.data()));
}

std::string PageToUtf8(const SingleBytePage& page, std::string_view bytes) {
  std::string out;
  AppendPageUtf8(page, bytes, out);
  return out;
}

// ---- console ---------------------------------------------------------------

enum class ConsoleKind { Utf8, Ansi, Oem, Ascii, Iconv };

struct ConsoleCharset {
  ConsoleKind kind = ConsoleKind::Ascii;
  std::string name;  // as given, for iconv and for ConsoleCodeset()
};

std::string NormalizedCodesetName(const std::string& name) {
  std::string n;
  for (char c : name) {
    if (c == '-' || c == '_' || c == ' ') continue;
    n += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  }
  return n;
}

class Iconv {
 public:
  Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Iconv() {
    if (ok()) iconv_close(cd_);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

bool IconvUsable(const std::string& codeset) {
  return Iconv(codeset.c_str(), "UTF-8").ok() && Iconv("UTF-8", codeset.c_str()).ok();
}

// Classifies a codeset name; false if neither built in nor known to iconv.
bool ResolveCodeset(const std::string& name, ConsoleCharset& cs) {
  std::string n = NormalizedCodesetName(name);
  cs.name = name;
  if (n == "UTF8") {
    cs.kind = ConsoleKind::Utf8;
  } else if (n == "CP1251" || n == "WINDOWS1251" || n == "MSCYRL") {
    cs.kind = ConsoleKind::Ansi;
  } else if (n == "CP866" || n == "IBM866" || n == "866") {
    cs.kind = ConsoleKind::Oem;
  } else if (n == "ANSIX3.41968" || n == "ASCII" || n == "USASCII" || n == "646") {
    cs.kind = ConsoleKind::Ascii;
  } else if (IconvUsable(name)) {
    cs.kind = ConsoleKind::Iconv;
  } else {
    return false;
  }
  return true;
}

// The codeset of the user's locale, as setlocale(LC_ALL, "") would give it,
// read without touching the process locale. Only the character category
// names a codeset, so only it is loaded; the C locale loads nothing.
std::string LocaleCodeset() {
  const char* name = nullptr;
  for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* v = std::getenv(var);
    if (v && *v) {
      name = v;
      break;
    }
  }
  if (!name || std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0) return "ANSI_X3.4-1968";
  locale_t loc = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
  if (loc == static_cast<locale_t>(0)) return "ANSI_X3.4-1968";
  std::string codeset = nl_langinfo_l(CODESET, loc);
  freelocale(loc);
  return codeset;
}

// The set last given: when it came before the console's first use, the
// console starts with it and the locale is never read (a program that
// chooses its console's set at start-up loads no locale).
std::optional<ConsoleCharset>& SetBeforeFirstUse() {
  static std::optional<ConsoleCharset> cs;
  return cs;
}

ConsoleCharset& CurrentConsole() {
  static ConsoleCharset cs = [] {
    if (const auto& given = SetBeforeFirstUse()) return *given;
    ConsoleCharset c;
    if (!ResolveCodeset(LocaleCodeset(), c)) ResolveCodeset("ANSI_X3.4-1968", c);
    return c;
  }();
  return cs;
}

// Converts with iconv; in 'lossy' mode characters the target lacks become '?'
// and conversion goes on, otherwise any failure stops it with false.
bool IconvConvert(const std::string& to, const std::string& from, std::string_view in,
                  std::string& out, bool lossy) {
  out.clear();
  Iconv cd(to.c_str(), from.c_str());
  if (!cd.ok()) return false;
  std::string buf(in);
  char* src = buf.data();
  size_t srcLeft = buf.size();
  char chunk[256];
  bool exact = true;
  while (true) {
    char* dst = chunk;
    size_t dstLeft = sizeof chunk;
    size_t rc = iconv(cd.get(), srcLeft ? &src : nullptr, &srcLeft, &dst, &dstLeft);
    out.append(chunk, dst - chunk);
    if (rc != static_cast<size_t>(-1)) {
      if (srcLeft == 0) {
        // Flush any shift state.
        dst = chunk;
        dstLeft = sizeof chunk;
        iconv(cd.get(), nullptr, nullptr, &dst, &dstLeft);
        out.append(chunk, dst - chunk);
        return exact;
      }
      continue;
    }
    if (errno == E2BIG) continue;
    if (!lossy) return false;
    // The source here is valid UTF-8 of our own making: skip one character.
    exact = false;
    out += '?';
    size_t len = 1;
    auto b0 = static_cast<unsigned char>(*src);
    if (b0 >= 0xF0) len = 4;
    else if (b0 >= 0xE0) len = 3;
    else if (b0 >= 0xC0) len = 2;
    if (len > srcLeft) len = srcLeft;
    src += len;
    srcLeft -= len;
    if (srcLeft == 0) return exact;
  }
}

}  // namespace

std::u16string AnsiToWide(std::string_view ansi) { return PageToWide(Cp1251(), ansi); }

std::string WideToAnsi(std::u16string_view wide) { return WideToPage(Cp1251(), wide); }

std::string AnsiToUtf8(std::string_view ansi) { return PageToUtf8(Cp1251(), ansi); }

std::string Utf8ToAnsi(std::string_view utf8) {
  std::string out;
  Utf8ToPage(Cp1251(), utf8, out);
  return out;
}

bool TryUtf8ToAnsi(std::string_view utf8, std::string& out) {
  return Utf8ToPage(Cp1251(), utf8, out);
}

std::string WideToUtf8(std::u16string_view wide) {
  std::string out;
  out.reserve(wide.size() * 3);
  for (size_t i = 0; i < wide.size();) {
    char32_t cp;
    DecodeUtf16(wide, i, cp);
    AppendUtf8(out, cp);
  }
  return out;
}

std::u16string Utf8ToWide(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    char32_t cp;
    if (!DecodeUtf8(utf8, i, cp)) cp = kReplacement;
    AppendUtf16(out, cp);
  }
  return out;
}

std::string AnsiToOem(std::string_view ansi) {
  std::string out;
  PageToPage(Cp1251(), Cp866(), ansi, out);
  return out;
}

std::string OemToAnsi(std::string_view oem) {
  std::string out;
  PageToPage(Cp866(), Cp1251(), oem, out);
  return out;
}

std::u16string OemToWide(std::string_view oem) { return PageToWide(Cp866(), oem); }

std::string WideToOem(std::u16string_view wide) { return WideToPage(Cp866(), wide); }

std::string RU(std::string_view utf8) { return Utf8ToAnsi(utf8); }

std::string ConsoleCodeset() { return CurrentConsole().name; }

void SetConsoleCodeset(const std::string& codeset) {
  ConsoleCharset cs;
  bool ok = codeset.empty() ? ResolveCodeset(LocaleCodeset(), cs) : ResolveCodeset(codeset, cs);
  if (!ok && codeset.empty()) ok = ResolveCodeset("ANSI_X3.4-1968", cs);
  if (!ok) throw EConvertError("Unsupported console character set: " + codeset);
  SetBeforeFirstUse() = cs;
  CurrentConsole() = cs;
}

void AppendAnsiToConsole(std::string& out, std::string_view ansi) {
  const ConsoleCharset& cs = CurrentConsole();
  switch (cs.kind) {
    case ConsoleKind::Utf8:
      AppendPageUtf8(Cp1251(), ansi, out);
      return;
    case ConsoleKind::Ansi:
      out += ansi;
      return;
    case ConsoleKind::Oem:
      out += AnsiToOem(ansi);
      return;
    case ConsoleKind::Ascii: {
      const size_t at = out.size();
      out += ansi;
      for (size_t i = at; i < out.size(); ++i)
        if (static_cast<unsigned char>(out[i]) >= 0x80) out[i] = '?';
      return;
    }
    case ConsoleKind::Iconv:
      break;
  }
  std::string converted;
  IconvConvert(cs.name, "UTF-8", AnsiToUtf8(ansi), converted, true);
  out += converted;
}

std::string AnsiToConsole(std::string_view ansi) {
  std::string out;
  AppendAnsiToConsole(out, ansi);
  return out;
}

bool TryConsoleToAnsi(std::string_view input, std::string& out) {
  const ConsoleCharset& cs = CurrentConsole();
  switch (cs.kind) {
    case ConsoleKind::Utf8:
      return TryUtf8ToAnsi(input, out);
    case ConsoleKind::Ansi:
      out.assign(input);
      return true;
    case ConsoleKind::Oem:
      return PageToPage(Cp866(), Cp1251(), input, out);
    case ConsoleKind::Ascii: {
      out.assign(input);
      bool exact = true;
      for (char& c : out) {
        if (static_cast<unsigned char>(c) >= 0x80) {
          c = '?';
          exact = false;
        }
      }
      return exact;
    }
    case ConsoleKind::Iconv:
      break;
  }
  std::string utf8;
  if (!IconvConvert("UTF-8", cs.name, input, utf8, false)) {
    out.clear();
    return false;
  }
  return TryUtf8ToAnsi(utf8, out);
}

std::string AnsiToSysPath(std::string_view ansi) { return AnsiToUtf8(ansi); }

bool TrySysPathToAnsi(std::string_view sys, std::string& out) { return TryUtf8ToAnsi(sys, out); }

std::string AnsiToSys(std::string_view ansi) { return AnsiToUtf8(ansi); }

bool TrySysToAnsi(std::string_view sys, std::string& out) { return TryUtf8ToAnsi(sys, out); }
