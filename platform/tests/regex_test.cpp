/*
 * Drives TPerlRegEx from pattern and subject through to the text of its matches, its errors and
 * its published properties. Match starts a walk over the subject and MatchAgain carries it on,
 * while MatchedExpression is usable only as long as the latest of these calls succeeded. Most
 * checks go through AllMatches, which gathers a whole walk into a list. ErrorOf turns a raised
 * error into text that can be compared.
 */
#include "platform/regex.h"

#include <gtest/gtest.h>

#include "platform/tests/error_of.h"
#include "platform/text.h"

namespace {

// Begins with Match, so an earlier walk on the same object has no effect on the result, and
// returns an empty list when nothing matches. The cap of 100 ends the loop even if an empty match
// were found at the same place again and again.
std::vector<std::string> AllMatches(TPerlRegEx& re) {
  std::vector<std::string> found;
  if (!re.Match()) return found;
  do found.push_back(re.MatchedExpression());
  while (re.MatchAgain() && found.size() < 100);
  return found;
}

TEST(RegEx, MatchAndMatchAgainWalkTheSubjectAndMatchedExpressionNeedsAMatch) {
  TPerlRegEx re(nullptr);
  re.SetRegEx("\\d");
  re.SetSubject("a1b2");
  EXPECT_EQ(ErrorOf([&] { re.MatchedExpression(); }),
            "REQUIRE: There must be a successful match first");
  ASSERT_TRUE(re.Match());
  EXPECT_EQ(re.MatchedExpression(), "1");
  // Offsets count from 1: the digit 1 is the second character of "a1b2".
  EXPECT_EQ(re.MatchedExpressionOffset(), 2);
  ASSERT_TRUE(re.MatchAgain());
  EXPECT_EQ(re.MatchedExpression(), "2");
  // Running out of matches also drops the current one, so MatchedExpression raises again instead
  // of returning "2".
  EXPECT_FALSE(re.MatchAgain());
  EXPECT_EQ(ErrorOf([&] { re.MatchedExpression(); }),
            "REQUIRE: There must be a successful match first");
  // A new subject starts over.
  re.SetSubject("x9");
  EXPECT_EQ(AllMatches(re), (std::vector<std::string>{"9"}));
}

TEST(RegEx, OptionsMapToTheirMeaning) {
  struct Case {
    TPerlRegExOptions options;
    const char* pattern;
    const char* subject;
    std::vector<std::string> matches;
  } cases[] = {
      {{}, "a.b", "a\nb", {}},
      {{preSingleLine}, "a.b", "a\nb", {"a\nb"}},
      {{}, "^b", "a\nb", {}},
      {{preMultiLine}, "^b", "a\nb", {"b"}},
      {{preUnGreedy}, "a+", "aaa", {"a", "a", "a"}},
      {{}, "a+", "aaa", {"aaa"}},
      {{preExtended}, "a b # comment", "ab", {"ab"}},
      {{preAnchored}, "b", "ab", {}},
      {{}, "\\q", "q", {"q"}},  // an unknown escape is the letter itself
      {{}, "x*", "abc", {"", "", "", ""}},  // empty matches end at the subject's end
      {{}, "a*", "baa", {"", "aa", ""}},
  };
  // A new object for each row keeps options from carrying over. In the last row "a*" over "baa"
  // gives an empty match before the b, then "aa", then an empty match at the end.
  for (const Case& c : cases) {
    TPerlRegEx re(nullptr);
    re.SetOptions(c.options);
    re.SetRegEx(c.pattern);
    re.SetSubject(c.subject);
    EXPECT_EQ(AllMatches(re), c.matches) << c.pattern << " over " << c.subject;
  }
}

TEST(RegEx, CaselessMatchingAndWordCharactersKnowCyrillic) {
  TPerlRegEx re(nullptr);
  re.SetOptions({preCaseLess});
  re.SetRegEx(RU("ПРИВЕТ ЁЖ"));
  re.SetSubject(RU("скажи привет ёж"));
  ASSERT_TRUE(re.Match());
  EXPECT_EQ(re.MatchedExpression(), RU("привет ёж"));
  re.SetOptions({});
  re.SetRegEx("\\w+");
  re.SetSubject(RU("Ёлка, ёжик!"));
  EXPECT_EQ(AllMatches(re), (std::vector<std::string>{RU("Ёлка"), RU("ёжик")}));
  re.SetRegEx("[[:upper:]]");
  re.SetSubject(RU("аБв"));
  EXPECT_EQ(AllMatches(re), (std::vector<std::string>{RU("Б")}));
}

TEST(RegEx, BadPatternsAndRunawaySearchesRaiseClearErrors) {
  TPerlRegEx re(nullptr);
  re.SetRegEx("a(b");
  re.SetSubject("ab");
  EXPECT_EQ(ErrorOf([&] { re.Match(); }),
            "TPerlRegEx.Compile() - Error compiling the regex at offset 3: missing closing "
            "parenthesis");
  re.SetOptions({preExtra});
  re.SetRegEx("\\q");
  EXPECT_EQ(ErrorOf([&] { re.Compile(); }),
            "TPerlRegEx.Compile() - Error compiling the regex at offset 1: unrecognized "
            "character follows \\");
  // Nested repetition over a long non-matching subject backtracks without
  // end unless the match limit stops it.
  for (bool study : {false, true}) {
    // The 40 letters can be split among the repeated groups in 2^39 ways, and the "!" makes them
    // all fail. Setting the pattern again leaves it unstudied, so Studied is true only in the
    // second pass.
    re.SetOptions({});
    re.SetRegEx("(a+)+$");
    re.SetSubject(std::string(40, 'a') + "!");
    if (study) re.Study();
    EXPECT_EQ(study, re.Studied());
    EXPECT_EQ(ErrorOf([&] { re.Match(); }),
              "TPerlRegEx.Match() - Error matching the regex: match limit exceeded");
  }
}

}  // namespace

#include "platform/rtti.h"

namespace {

TEST(RegEx, ScriptsReachThePublishedProperties) {
  TPerlRegEx re(nullptr);
  SetStrProp(&re, GetPropInfo(TPerlRegEx::StaticClass(), "RegEx"), "b+");
  const TPropInfo* options = GetPropInfo(TPerlRegEx::StaticClass(), "Options");
  ASSERT_NE(options, nullptr);
  // The set travels as a bit mask: 1 | 128 turns on bits 0 and 7.
  SetOrdProp(&re, options, 1 | 128);
  EXPECT_TRUE(re.Options().Contains(preCaseLess));
  EXPECT_TRUE(re.Options().Contains(preUnGreedy));
  EXPECT_EQ(re.RegEx(), "b+");
  ASSERT_NE(GetPropInfo(TPerlRegEx::StaticClass(), "Replacement"), nullptr);
  ASSERT_NE(GetPropInfo(TPerlRegEx::StaticClass(), "OnMatch"), nullptr);
}

}  // namespace
