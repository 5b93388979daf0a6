/*
 * Replaces SQLite's upper, lower and LIKE on one connection and adds a collation, all working on
 * Unicode code points instead of bytes. The SQL functions decode their UTF-8 arguments into
 * arrays, map or fold each element, and then encode the result or run the matcher. The collation
 * decodes both texts step by step and compares weights, without building arrays. Nothing is shared
 * between calls, and registration has to be repeated for each connection.
 */
#include "appserver/sqlite_collation.h"

#include <sqlite3.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <string>
#include <vector>

#include "appserver/sqlite_types.h"

namespace {

// Code points of UTF-8 text; an invalid sequence counts as U+FFFD.
std::vector<UChar32> CodePoints(const unsigned char* s, int32_t n) {
  std::vector<UChar32> out;
  out.reserve(size_t(n));
  for (int32_t i = 0; i < n;) {
    UChar32 c;
    // U8_NEXT moves i past at least one byte even for a broken sequence, which it reports as a
    // negative value, so the loop ends on any input.
    U8_NEXT(s, i, n, c);
    out.push_back(c < 0 ? 0xFFFD : c);
  }
  return out;
}

std::string Utf8Of(const std::vector<UChar32>& cps) {
  std::string out;
  out.reserve(cps.size() * 2);
  for (UChar32 c : cps) {
    uint8_t buf[U8_MAX_LENGTH];
    int32_t n = 0;
    // The unchecked macro relies on valid code points. The input comes from CodePoints, which has
    // replaced broken sequences, and from one-to-one case maps.
    U8_APPEND_UNSAFE(buf, n, c);
    out.append(reinterpret_cast<const char*>(buf), size_t(n));
  }
  return out;
}

UChar32 Fold(UChar32 c) { return u_foldCase(c, U_FOLD_CASE_DEFAULT); }

void MapCase(sqlite3_context* ctx, int, sqlite3_value** argv, UChar32 (*map)(UChar32)) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
    sqlite3_result_null(ctx);
    return;
  }
  // The text is asked for before its length, because the conversion to UTF-8 can change the byte
  // count.
  const unsigned char* s = sqlite3_value_text(argv[0]);
  int n = sqlite3_value_bytes(argv[0]);
  if (!s) {
    sqlite3_result_error_nomem(ctx);
    return;
  }
  std::vector<UChar32> cps = CodePoints(s, n);
  for (UChar32& c : cps) c = map(c);
  std::string out = Utf8Of(cps);
  sqlite3_result_text64(ctx, out.data(), out.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

void Upper(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  MapCase(ctx, argc, argv, [](UChar32 c) { return u_toupper(c); });
}

void Lower(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  MapCase(ctx, argc, argv, [](UChar32 c) { return u_tolower(c); });
}

// LIKE over folded code points: "%" any run, "_" one character, the escape
// character takes the next one literally. The classic two-pointer walk that
// backtracks only to the last "%", so no pattern takes more than
// pattern x text steps.
bool LikeMatch(const std::vector<UChar32>& p, const std::vector<UChar32>& s, UChar32 esc) {
  size_t pi = 0, si = 0;
  // SIZE_MAX means that no "%" has been met. Pattern "%b" over "abb": "a" fails, so the run grows
  // to one character; the first "b" matches but text is left over, so the run grows to two; the
  // last "b" then ends both, and the result is true.
  size_t starP = SIZE_MAX, starS = 0;
  while (si < s.size()) {
    if (pi < p.size()) {
      UChar32 c = p[pi];
      if (c == esc && pi + 1 < p.size()) {
        if (p[pi + 1] == s[si]) {
          pi += 2;
          ++si;
          continue;
        }
      } else if (c == '%' && c != esc) {
        starP = pi++;
        starS = si;
        continue;
      } else if ((c == '_' && c != esc) || c == s[si]) {
        ++pi;
        ++si;
        continue;
      }
    }
    if (starP == SIZE_MAX) return false;
    pi = starP + 1;
    si = ++starS;
  }
  while (pi < p.size() && p[pi] == '%' && p[pi] != esc) ++pi;
  // The text is used up here, so the match holds only if nothing but "%" was left in the pattern.
  return pi == p.size();
}

// SQLite turns X LIKE Y into like(Y, X), which is why the pattern is the first argument. A NULL in
// any argument gives NULL.
void Like(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  for (int i = 0; i < argc; ++i)
    if (sqlite3_value_type(argv[i]) == SQLITE_NULL) {
      sqlite3_result_null(ctx);
      return;
    }
  const unsigned char* pat = sqlite3_value_text(argv[0]);
  int patLen = sqlite3_value_bytes(argv[0]);
  const unsigned char* str = sqlite3_value_text(argv[1]);
  int strLen = sqlite3_value_bytes(argv[1]);
  if (!pat || !str) {
    sqlite3_result_error_nomem(ctx);
    return;
  }
  // Passing -1 reads the connection's limit without changing it; the limit counts bytes.
  if (patLen > sqlite3_limit(sqlite3_context_db_handle(ctx), SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1)) {
    sqlite3_result_error(ctx, "LIKE or GLOB pattern too complex", -1);
    return;
  }
  // CodePoints yields no negative value, so -1 equals no pattern character when there is no
  // ESCAPE.
  UChar32 esc = -1;
  if (argc == 3) {
    const unsigned char* e = sqlite3_value_text(argv[2]);
    std::vector<UChar32> ecp = CodePoints(e ? e : reinterpret_cast<const unsigned char*>(""),
                                          sqlite3_value_bytes(argv[2]));
    if (ecp.size() != 1) {
      sqlite3_result_error(ctx, "ESCAPE expression must be a single character", -1);
      return;
    }
    // The pattern is folded before matching, so the escape has to be folded too or a capital
    // letter would not be found in it.
    esc = Fold(ecp[0]);
  }
  std::vector<UChar32> p = CodePoints(pat, patLen), s = CodePoints(str, strLen);
  for (UChar32& c : p) c = Fold(c);
  for (UChar32& c : s) c = Fold(c);
  sqlite3_result_int(ctx, LikeMatch(p, s, esc) ? 1 : 0);
}

// Ё sorts right after Е: weights are twice the folded code point, ё's one more than е's.
int64_t Weight(UChar32 c) {
  // With these weights е is 2154, ё 2155 and ж 2156, so ё falls between its neighbours without
  // moving another letter.
  c = Fold(c);
  if (c == 0x0451) return 2 * 0x0435 + 1;
  return 2 * int64_t(c);
}

int CompareRussian(void*, int n1, const void* s1, int n2, const void* s2) {
  auto* a = static_cast<const unsigned char*>(s1);
  auto* b = static_cast<const unsigned char*>(s2);
  int32_t i = 0, j = 0;
  while (i < n1 && j < n2) {
    UChar32 c1, c2;
    U8_NEXT(a, i, n1, c1);
    U8_NEXT(b, j, n2, c2);
    int64_t w1 = Weight(c1 < 0 ? 0xFFFD : c1), w2 = Weight(c2 < 0 ? 0xFFFD : c2);
    if (w1 != w2) return w1 < w2 ? -1 : 1;
  }
  // All compared characters were equal, so the text with bytes left is the longer one and sorts
  // after its prefix.
  if (i < n1) return 1;
  if (j < n2) return -1;
  return 0;
}

void Check(sqlite3* db, int rc, const char* what) {
  if (rc != SQLITE_OK)
    throw EServerDataError(std::string("Cannot register ") + what + ": " + sqlite3_errmsg(db));
}

}  // namespace

void RegisterCyrillicFunctions(sqlite3* db) {
  const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
  Check(db, sqlite3_create_function_v2(db, "upper", 1, flags, nullptr, Upper, nullptr, nullptr, nullptr),
        "upper()");
  Check(db, sqlite3_create_function_v2(db, "lower", 1, flags, nullptr, Lower, nullptr, nullptr, nullptr),
        "lower()");
  // SQLite keeps the two-argument and three-argument forms apart. Registering only one would leave
  // LIKE with ESCAPE on the built-in ASCII rules.
  Check(db, sqlite3_create_function_v2(db, "like", 2, flags, nullptr, Like, nullptr, nullptr, nullptr),
        "like()");
  Check(db, sqlite3_create_function_v2(db, "like", 3, flags, nullptr, Like, nullptr, nullptr, nullptr),
        "like()");
  Check(db, sqlite3_create_collation_v2(db, kRussianCollation, SQLITE_UTF8, nullptr, CompareRussian, nullptr),
        kRussianCollation);
}
