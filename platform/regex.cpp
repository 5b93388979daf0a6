/*
 * Runs a Perl-style regular expression over a Windows-1251 subject through PCRE2. Changing the
 * pattern or options drops the compiled form, and the next Match, MatchAgain or Study builds it
 * again. Match searches from the start and MatchAgain goes on from the last match; both go through
 * Search, which records the result as zero-based byte offsets FStart and FStop, valid only while
 * FFound is true. The MatchedExpression methods read that state and the subject.
 */
#include "platform/regex.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstring>
#include <mutex>

#include "platform/exceptions.h"
#include "platform/rtti.h"
#include "platform/strfunc.h"
#include "platform/sysutils.h"

namespace {

std::string PcreMessage(int code) {
  PCRE2_UCHAR buffer[256];
  int n = pcre2_get_error_message(code, buffer, sizeof buffer);
  if (n < 0) return "error " + std::to_string(code);
  return std::string(reinterpret_cast<const char*>(buffer), static_cast<size_t>(n));
}

// PCRE2's tables for Windows-1251. The library's own tables for the "C"
// locale give the ASCII half and tell which bits mean letter, lower-case
// letter and word character; the upper half is then filled from the
// platform's own case mapping, so the regex and AnsiUpperCase agree.
const uint8_t* Cp1251Tables() {
  // Static because a compiled pattern keeps a pointer to these tables instead of a copy, so they
  // must outlive every pattern.
  static uint8_t tables[1088];  // lower-case, flip-case, class bits, ctypes
  static std::once_flag once;
  std::call_once(once, [] {
    const uint8_t* c = pcre2_maketables(nullptr);
    std::memcpy(tables, c, sizeof tables);
    pcre2_maketables_free(nullptr, c);
    uint8_t* lcc = tables;
    uint8_t* fcc = tables + 256;
    uint8_t* cbits = tables + 512;  // 10 bitmaps of 32 bytes
    uint8_t* ctypes = tables + 832;
    auto bit = [&](int map, int ch) -> bool { return cbits[map * 32 + ch / 8] & (1 << (ch % 8)); };
    auto setBit = [&](int map, int ch, bool on) {
      uint8_t mask = static_cast<uint8_t>(1 << (ch % 8));
      if (on)
        cbits[map * 32 + ch / 8] |= mask;
      else
        cbits[map * 32 + ch / 8] &= static_cast<uint8_t>(~mask);
    };
    for (int ch = 128; ch < 256; ++ch) {
      char b = static_cast<char>(ch);
      uint8_t up = static_cast<uint8_t>(AnsiUpperChar(b));
      uint8_t low = static_cast<uint8_t>(AnsiLowerChar(b));
      bool letter = up != low;
      // A character whose two cases differ takes its class bits from 'a' or 'A'; any other
      // upper-half character gets none. For example 0xC0 has the lower case 0xE0, so it is classed
      // like 'A' and both case tables give 0xE0, while 0xE0 is classed like 'a' and flips back to
      // 0xC0.
      int like = !letter ? -1 : (ch == low ? 'a' : 'A');
      lcc[ch] = low;
      fcc[ch] = static_cast<uint8_t>(ch == low ? up : low);
      ctypes[ch] = like < 0 ? 0 : ctypes[like];
      for (int map = 0; map < 10; ++map) setBit(map, ch, like >= 0 && bit(map, like));
    }
  });
  return tables;
}

}  // namespace

const TEnumType* PerlRegExOptionType() {
  static const TEnumType type{"TPerlRegExOption",
                              {"preCaseLess", "preMultiLine", "preSingleLine", "preExtended",
                               "preAnchored", "preDollarEndOnly", "preExtra", "preUnGreedy"}};
  return &type;
}

struct TPerlRegEx::TCompiled {
  pcre2_code* Code = nullptr;
  pcre2_match_data* Data = nullptr;
  pcre2_match_context* Context = nullptr;
  // The PCRE2 free functions accept null, so a partly filled object can be destroyed too.
  ~TCompiled() {
    pcre2_match_context_free(Context);
    pcre2_match_data_free(Data);
    pcre2_code_free(Code);
  }
};

TPerlRegEx::TPerlRegEx(TComponent* AOwner) : TComponent(AOwner) {}

// Defaulted here, where TCompiled is complete, so that destroying FCompiled can run its
// destructor.
TPerlRegEx::~TPerlRegEx() = default;

void TPerlRegEx::CleanUp() {
  FCompiled.reset();
  FStudied = false;
  FFound = false;
}

void TPerlRegEx::SetRegEx(const std::string& Value) {
  if (Value == FRegEx) return;
  FRegEx = Value;
  CleanUp();
}

void TPerlRegEx::SetOptions(TPerlRegExOptions Value) {
  if (Value.Bits() == FOptions.Bits()) return;
  FOptions = Value;
  CleanUp();
}

// The compiled pattern does not depend on the subject and is kept; only the old match is
// forgotten, as its offsets refer to the old text.
void TPerlRegEx::SetSubject(const std::string& Value) {
  FSubject = Value;
  FFound = false;
  FStart = FStop = 0;
}

bool TPerlRegEx::Compiled() const { return FCompiled != nullptr; }

void TPerlRegEx::Compile() {
  // Done first, so a pattern that fails to compile leaves no older one in use.
  CleanUp();
  uint32_t options = 0;
  if (FOptions.Contains(preCaseLess)) options |= PCRE2_CASELESS;
  if (FOptions.Contains(preMultiLine)) options |= PCRE2_MULTILINE;
  if (FOptions.Contains(preSingleLine)) options |= PCRE2_DOTALL;
  if (FOptions.Contains(preExtended)) options |= PCRE2_EXTENDED;
  if (FOptions.Contains(preAnchored)) options |= PCRE2_ANCHORED;
  if (FOptions.Contains(preDollarEndOnly)) options |= PCRE2_DOLLAR_ENDONLY;
  if (FOptions.Contains(preUnGreedy)) options |= PCRE2_UNGREEDY;
  pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
  pcre2_set_character_tables(context, Cp1251Tables());
  // PCRE2 rejects unknown escapes by default. Without preExtra they stand for the letter itself,
  // so "\j" matches "j"; with preExtra it is a compile error.
  if (!FOptions.Contains(preExtra))
    pcre2_set_compile_extra_options(context, PCRE2_EXTRA_BAD_ESCAPE_IS_LITERAL);
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(FRegEx.data()), FRegEx.size(),
                                   options, &error, &offset, context);
  pcre2_compile_context_free(context);
  if (!code)
    throw Exception("TPerlRegEx.Compile() - Error compiling the regex at offset " +
                    std::to_string(offset) + ": " + PcreMessage(error));
  // Owns the code from the next line on, so the out-of-memory throw below releases it. FCompiled
  // is set last and thus holds only a complete object.
  auto compiled = std::make_unique<TCompiled>();
  compiled->Code = code;
  compiled->Data = pcre2_match_data_create_from_pattern(code, nullptr);
  compiled->Context = pcre2_match_context_create(nullptr);
  if (!compiled->Data || !compiled->Context) throw EOutOfMemory("Out of memory");
  pcre2_set_match_limit(compiled->Context, RegExMatchLimit);
  pcre2_set_depth_limit(compiled->Context, RegExDepthLimit);
  FCompiled = std::move(compiled);
}

void TPerlRegEx::Study() {
  if (!FCompiled) Compile();
  if (FStudied) return;
  int rc = pcre2_jit_compile(FCompiled->Code, PCRE2_JIT_COMPLETE);
  // Without a JIT on this machine the interpreter serves; that is no error.
  if (rc != 0 && rc != PCRE2_ERROR_JIT_BADOPTION)
    throw Exception("TPerlRegEx.Study() - Error studying the regex: " + PcreMessage(rc));
  // Also set when there is no JIT, so the attempt is not repeated until CleanUp clears the flag.
  FStudied = true;
}

bool TPerlRegEx::Search(size_t start, bool notEmptyAtStart) {
  FFound = false;
  // A start equal to the size is allowed, because an empty match can lie at the very end.
  if (start > FSubject.size()) return false;
  // With notEmptyAtStart the match must begin exactly at start and must not be empty there.
  uint32_t options = notEmptyAtStart ? (PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED) : 0;
  int rc = pcre2_match(FCompiled->Code, reinterpret_cast<PCRE2_SPTR>(FSubject.data()),
                       FSubject.size(), start, options, FCompiled->Data, FCompiled->Context);
  if (rc == PCRE2_ERROR_NOMATCH) return false;
  if (rc < 0) throw Exception("TPerlRegEx.Match() - Error matching the regex: " + PcreMessage(rc));
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(FCompiled->Data);
  FStart = ovector[0];
  FStop = ovector[1];
  // \K in a lookahead can put the end before the start; keep the text sane.
  if (FStop < FStart) FStop = FStart;
  FFound = true;
  // Called after the match state is set, so the handler can already read MatchedExpression.
  if (OnMatch) OnMatch(this);
  return true;
}

bool TPerlRegEx::Match() {
  if (!FCompiled) Compile();
  return Search(0, false);
}

bool TPerlRegEx::MatchAgain() {
  if (!FCompiled) Compile();
  // After a failed search this stays false until Match succeeds again.
  if (!FFound) return false;
  size_t start = FStop;
  // After an empty match, a plain search from the same place would find it again forever. So a
  // non-empty match is tried there first, then the search moves on one byte. With "a*" on "baa",
  // Match gives an empty match at 0; MatchAgain fails at "b", retries from 1 and finds "aa" (1 to
  // 3), then the empty match at 3, and then stops because 4 is past the end.
  if (FStop == FStart) {
    if (Search(start, true)) return true;
    return Search(start + 1, false);
  }
  return Search(start, false);
}

std::string TPerlRegEx::MatchedExpression() const {
  if (!FFound) throw EAssertionFailed("REQUIRE: There must be a successful match first");
  return FSubject.substr(FStart, FStop - FStart);
}

// Counts from 1, so 0 can mean no match: FStart 1 and FStop 3 give offset 2 and length 2.
int TPerlRegEx::MatchedExpressionOffset() const {
  return FFound ? static_cast<int>(FStart) + 1 : 0;
}

int TPerlRegEx::MatchedExpressionLength() const {
  return FFound ? static_cast<int>(FStop - FStart) : 0;
}
