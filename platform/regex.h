#pragma once
// TPerlRegEx: the platform's regular-expression component, over PCRE2's
// 8-bit library on Windows-1251 bytes (no UTF). Its character tables are
// the code page's, so caseless matching, \w, \d-free classes and [[:alpha:]]
// know Cyrillic letters, Ё and ё included.
//
// Set RegEx and Options, then Subject; Match searches from the subject's
// start and MatchAgain after the previous match. A search that stops at
// PCRE2's match or depth limit raises an error instead of running on.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/component.h"
#include "platform/sets.h"

enum TPerlRegExOption {
  preCaseLess,       // 1
  preMultiLine,      // 2: ^ and $ at every line
  preSingleLine,     // 4: . matches line breaks too
  preExtended,       // 8: blanks and # comments in the pattern
  preAnchored,       // 16
  preDollarEndOnly,  // 32
  preExtra,          // 64: an unknown escape is an error, not the letter
  preUnGreedy        // 128
};
using TPerlRegExOptions = TSet<TPerlRegExOption>;

struct TEnumType;
// The option names in order, for the published Options property.
const TEnumType* PerlRegExOptionType();

class TPerlRegEx : public TComponent {
  ZARVO_CLASS(TPerlRegEx, TComponent)
  explicit TPerlRegEx(TComponent* AOwner);
  ~TPerlRegEx() override;

  // Changing the pattern or the options drops the compiled form.
  const std::string& RegEx() const { return FRegEx; }
  void SetRegEx(const std::string& Value);
  TPerlRegExOptions Options() const { return FOptions; }
  void SetOptions(TPerlRegExOptions Value);
  // Setting the subject restarts matching at its start.
  const std::string& Subject() const { return FSubject; }
  void SetSubject(const std::string& Value);
  // Kept for scripts; matching does not read it.
  const std::string& Replacement() const { return FReplacement; }
  void SetReplacement(const std::string& Value) { FReplacement = Value; }

  // Compiles RegEx with Options; a bad pattern raises "TPerlRegEx.Compile() -
  // Error compiling the regex at offset %d: " and PCRE2's message.
  void Compile();
  bool Compiled() const;
  // Compiles when needed, then JIT-compiles where the machine has a JIT;
  // a failure raises "TPerlRegEx.Study() - Error studying the regex: " and
  // PCRE2's message.
  void Study();
  bool Studied() const { return FStudied; }

  // Compiles when needed and searches Subject from its start.
  bool Match();
  // Searches after the end of the previous match. After an empty match the
  // same place is tried again refusing an empty match, else one character
  // on, so a loop over MatchAgain always ends.
  bool MatchAgain();
  bool FoundMatch() const { return FFound; }
  // The text of the last match; "REQUIRE: There must be a successful match
  // first" without one.
  std::string MatchedExpression() const;
  // 1-based offset and length of the last match (0 without one).
  int MatchedExpressionOffset() const;
  int MatchedExpressionLength() const;

  // Runs after every successful Match and MatchAgain.
  TNotifyEvent OnMatch;

 private:
  struct TCompiled;
  bool Search(size_t start, bool notEmptyAtStart);
  void CleanUp();

  std::string FRegEx;
  TPerlRegExOptions FOptions;
  std::string FSubject;
  std::string FReplacement;
  std::unique_ptr<TCompiled> FCompiled;
  bool FStudied = false;
  bool FFound = false;
  size_t FStart = 0, FStop = 0;  // the last match, as byte offsets
};

// The compile and match limits, for tests and callers with large subjects.
constexpr uint32_t RegExMatchLimit = 10'000'000;
constexpr uint32_t RegExDepthLimit = 10'000;
