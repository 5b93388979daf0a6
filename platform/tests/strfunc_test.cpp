/*
 * Pins down the string functions for two kinds of text: one-byte strings in the Windows-1251 page,
 * built here with RU(), and UTF-16 strings. UpperCase, LowerCase and CompareText fold ASCII
 * letters only, while the Ansi and Wide forms also know Cyrillic. Where an independent answer
 * exists the tests lean on it: ICU's case mapping for the page's case tables, and the wide
 * comparison for the one-byte one. Positions in strings count from 1, and a search returns 0 for
 * "not found". The tests share no state, so they can run in any order.
 */
#include "platform/strfunc.h"

#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <random>
#include <vector>

#include "platform/text.h"

TEST(Case, AsciiFormsLeaveCyrillicAlone) {
  EXPECT_EQ(UpperCase(RU("ёж abz_")), RU("ёж ABZ_"));
  // '@' is 0x40, one below 'A', so a range check that is off by one would turn it into 0x60.
  EXPECT_EQ(LowerCase(RU("ЁЖ ABZ@")), RU("ЁЖ abz@"));
}

TEST(Case, AnsiFormsKnowEveryLetterOfThePage) {
  const std::string upper = RU("ABCXYZАБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯЂЃЉЊЌЋЏЎЈҐЄЇІЅ");
  const std::string lower = RU("abcxyzабвгдеёжзийклмнопрстуфхцчшщъыьэюяђѓљњќћџўјґєїіѕ");
  // RU() gives one byte per letter, so equal sizes mean the two alphabets pair up by position. No
  // fixed offset links the cases in this page: А/а are 0xC0/0xE0, Ё/ё 0xA8/0xB8 and Ў/ў 0xA1/0xA2,
  // which is why each pair is listed.
  ASSERT_EQ(upper.size(), lower.size());
  EXPECT_EQ(AnsiUpperCase(lower), upper);
  EXPECT_EQ(AnsiLowerCase(upper), lower);
  EXPECT_EQ(AnsiUpperCase(RU("ёж")), RU("ЁЖ"));
  // Not letters, or letters whose other case the page lacks.
  const std::string other = RU("0123 №«»—µ€§") + "\x98";
  // µ is one of these letters: its Unicode upper case is the Greek U+039C, for which the page has
  // no byte, so it must map to itself.
  EXPECT_EQ(AnsiUpperCase(other), other);
  EXPECT_EQ(AnsiLowerCase(other), other);
  EXPECT_EQ(AnsiUpperChar(RU("я")[0]), RU("Я")[0]);
}

// The page's case tables are the Unicode simple case of each byte's
// character, where the page holds the other case.
TEST(Case, AnsiTablesAreTheUnicodeCaseOfEveryByte) {
  for (int b = 0; b < 256; ++b) {
    // The count-and-character constructor makes a one-byte string for b = 0 too; a C string would
    // be empty there.
    const std::string byte(1, static_cast<char>(b));
    const char16_t cp = AnsiToWide(byte)[0];
    // Gives the byte expected for the other-case character. The byte itself is the answer when the
    // case does not change or lies above 0xFFFF, where the cast to char16_t would cut it.
    // Otherwise the character goes to the page and back: if it does not return as itself, the page
    // lacks it and the byte stays. For µ, U+039C fails that round trip.
    auto expected = [&](UChar32 to) {
      if (to == cp || to > 0xFFFF) return byte[0];
      const std::string back = WideToAnsi(std::u16string(1, static_cast<char16_t>(to)));
      return AnsiToWide(back)[0] == to ? back[0] : byte[0];
    };
    EXPECT_EQ(AnsiUpperChar(byte[0]), expected(u_toupper(cp))) << b;
    EXPECT_EQ(AnsiLowerChar(byte[0]), expected(u_tolower(cp))) << b;
  }
}

TEST(Case, WideFormsKeepLength) {
  // Simple case maps one character to one: ß stays, since its full upper case "SS" would make the
  // string longer.
  EXPECT_EQ(WideUpperCase(u"ёж straße ǆ"), u"ЁЖ STRAßE Ǆ");
  // U+10400 takes two UTF-16 units, D801 DC00, and its lower case is D801 DC28. The pair has to be
  // read as one character, because neither half has a case of its own.
  EXPECT_EQ(WideLowerCase(u"ЁЖ ABC \U00010400"), u"ёж abc \U00010428");
}

TEST(Compare, OrdinalForms) {
  EXPECT_LT(CompareStr("abc", "abd"), 0);
  EXPECT_LT(CompareStr("ab", "abc"), 0);
  // я is byte 0xFF and 'z' is 0x7A, so bytes must compare as unsigned; as a signed char я would be
  // -1 and come first.
  EXPECT_GT(CompareStr(RU("я"), "z"), 0);  // bytes, not letters
  EXPECT_EQ(CompareStr("", ""), 0);
  EXPECT_EQ(CompareText("Hello", "hELLO"), 0);
  // 'A' is 0x41, '_' 0x5F and 'a' 0x61: folding to lower case instead would reverse this result.
  EXPECT_LT(CompareText("a", "_"), 0);  // upper-cased first: 'A' < '_'
  EXPECT_NE(CompareText(RU("ё"), RU("Ё")), 0);
  EXPECT_TRUE(SameText("Key", "KEY"));
  EXPECT_FALSE(SameText(RU("ключ"), RU("КЛЮЧ")));
  EXPECT_TRUE(AnsiSameText(RU("ключ Ёж"), RU("КЛЮЧ ёЖ")));
  // Case-blind equality still tells Е from Ё, although the two share a rank in the collation
  // order.
  EXPECT_FALSE(AnsiSameText(RU("еж"), RU("ёж")));
  EXPECT_FALSE(AnsiSameStr("a", "A"));
  // The case-blind comparison lowers ASCII without the code page's table:
  // the table agrees.
  for (int c = 0; c < 0x80; ++c) {
    const char lower = c >= 'A' && c <= 'Z' ? char(c + 32) : char(c);
    EXPECT_EQ(AnsiLowerChar(char(c)), lower) << c;
    EXPECT_TRUE(AnsiSameText(std::string(1, char(c)), std::string(1, lower))) << c;
  }
}

// The expected order: digits before letters, compared digit by digit; Latin
// before Cyrillic; the Russian alphabet; Е and Ё equal in rank, so "ёж" falls
// between "еж" and "ежа"; of two words differing only in case, lower case
// first. Accent (Ё) outweighs case (Еж < ёж).
TEST(Compare, RussianCollationOrder) {
  // Serves as both the input and the answer. No two entries compare equal, so any shuffle has just
  // this one sorted form.
  const std::vector<std::string> expected = {
      "10",      "2",       "apple",   "Apple",   "apples",  "zebra",    "Zebra",  RU("еж"),
      RU("Еж"),  RU("ёж"),  RU("Ёж"),  RU("ежа"), RU("жук"), RU("Жук"),  RU("щи"), RU("яблоко"),
  };
  std::vector<std::string> words = expected;
  // A fixed seed gives the engine the same sequence on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  for (int round = 0; round < 5; ++round) {
    std::shuffle(words.begin(), words.end(), rng);
    std::sort(words.begin(), words.end(),
              [](const std::string& a, const std::string& b) { return AnsiCompareStr(a, b) < 0; });
    EXPECT_EQ(words, expected);
  }
  std::vector<std::u16string> wide;
  for (const auto& w : expected) wide.push_back(AnsiToWide(w));
  // is_sorted fails only when an item is less than the one before it, so this shows that the wide
  // form never reverses a neighbouring pair, not that it separates them.
  EXPECT_TRUE(std::is_sorted(wide.begin(), wide.end(), [](const auto& a, const auto& b) {
    return WideCompareStr(a, b) < 0;
  }));

  // Ignoring case, case pairs tie and the rest keep the same order.
  for (size_t i = 0; i + 1 < expected.size(); ++i) {
    const std::string& a = expected[i];
    const std::string& b = expected[i + 1];
    // Only neighbours are compared. "apple" and "Apple" give 0, "Apple" and "apples" give -1, and
    // "Еж" and "ёж" also give -1, because the accent counts even when case does not.
    int want = AnsiSameText(a, b) ? 0 : -1;
    EXPECT_EQ(AnsiCompareText(a, b), want) << i;
    EXPECT_EQ(AnsiCompareText(b, a), -want) << i;
    EXPECT_EQ(WideCompareText(AnsiToWide(a), AnsiToWide(b)), want) << i;
  }
  EXPECT_EQ(AnsiCompareText(RU("ЁЖИК"), RU("ёжик")), 0);
  EXPECT_EQ(AnsiCompareStr(RU("ёжик"), RU("ёжик")), 0);
}

TEST(Compare, CollatorTiesAreBrokenDeterministically) {
  // The collator ignores control codes and the soft hyphen; the result must
  // still be a strict order so that sorted lists are stable across runs.
  const std::string a = "ab", b = "a\x98" "b", c = "a\xAD" "b", d = "a\x01" "b";
  for (const auto& [x, y] : {std::pair{a, b}, {a, c}, {b, c}, {a, d}, {c, d}}) {
    // A result of 0 would call two different strings equal, and a sort could then leave them in
    // either order.
    EXPECT_NE(AnsiCompareStr(x, y), 0);
    EXPECT_EQ(AnsiCompareStr(x, y), -AnsiCompareStr(y, x));
    EXPECT_NE(AnsiCompareText(x, y), 0);
    EXPECT_EQ(AnsiCompareText(x, y), -AnsiCompareText(y, x));
  }
  // The tie-break has to ignore case as well, or this pair would differ. The literals are split
  // because a hex escape takes in all hex digits that follow, and 'B' and 'b' are such digits.
  EXPECT_EQ(AnsiCompareText("A\x98" "B", "a\x98" "b"), 0);
}

TEST(Compare, NamesOfLettersDigitsAndUnderscoresOrderAsTheCollatorDoes) {
  // Such names take a short way past the collator; the wide form still goes
  // through it, so the two must agree on every pair.
  const std::string alphabet = "_09aAzZbY1m";
  std::mt19937 rng(11);
  std::vector<std::string> names = {"", "_", "a_b", "ab", "a1", "a_", "A", "a", "_a", "1", "Z9", "z_"};
  for (int i = 0; i < 400; ++i) {
    // Lengths run from 0 to 4, short enough that prefixes, repeats and pairs differing only in
    // case turn up often.
    std::string s(rng() % 5, ' ');
    for (char& c : s) c = alphabet[rng() % alphabet.size()];
    names.push_back(s);
  }
  // Pairs i with each j that has the same remainder modulo 7, so the 412 names give 24250 pairs
  // instead of 169744. If (i, j) is tried, so is (j, i), and each name also meets itself.
  for (size_t i = 0; i < names.size(); ++i)
    for (size_t j = i % 7; j < names.size(); j += 7)
      ASSERT_EQ(AnsiCompareText(names[i], names[j]),
                WideCompareText(AnsiToWide(names[i]), AnsiToWide(names[j])))
          << '"' << names[i] << "\" \"" << names[j] << '"';
}

TEST(Trim, ControlsAndSpacesOnly) {
  const std::string s = "\t \x01" + RU("  ёж ") + "\xA0\r\n ";
  EXPECT_EQ(Trim(s), RU("ёж ") + "\xA0");  // the no-break space (0xA0) stays
  EXPECT_EQ(TrimLeft(" \tx "), "x ");
  // The explicit length 4 brings the zero byte into the view; it counts as a control code and is
  // trimmed with the tab.
  EXPECT_EQ(TrimRight(std::string_view(" x\t\0", 4)), " x");
  EXPECT_EQ(Trim(""), "");
  EXPECT_EQ(WideTrim(u"\t ж \u00A0\n"), u"ж \u00A0");
  EXPECT_EQ(WideTrimLeft(u"  a "), u"a ");
  EXPECT_EQ(WideTrimRight(u" a  "), u" a");
  EXPECT_TRUE(IsBlank(std::string_view(" \t\r\n\x1F")));
  EXPECT_TRUE(IsBlank(std::string_view()));
  // 0xA0 is negative as a signed char, so a signed "not above space" check would wrongly take it
  // for a blank.
  EXPECT_FALSE(IsBlank(std::string_view(" \xA0")));
  EXPECT_TRUE(IsBlank(std::u16string_view(u" \t")));
}

TEST(Search, PositionsAreOneBased) {
  EXPECT_EQ(Pos("b", "abcb"), 2);
  EXPECT_EQ(Pos("x", "abc"), 0);
  // An empty search string is never found, unlike std::string::find, which would match it at the
  // start.
  EXPECT_EQ(Pos("", "abc"), 0);
  EXPECT_EQ(Pos("abcd", "abc"), 0);
  EXPECT_EQ(AnsiPos(RU("ж"), RU("ёжж")), 2);
  EXPECT_EQ(Pos(u"ж", u"ёж"), 2);
  // The result counts from the start of the string, not from the start index: the search begins at
  // the third character and finds the fourth.
  EXPECT_EQ(PosEx("b", "abcb", 3), 4);
  EXPECT_EQ(PosEx("b", "abcb", 4), 4);
  EXPECT_EQ(PosEx("b", "abcb", 5), 0);
  EXPECT_EQ(PosEx("b", "abcb", 0), 0);
  EXPECT_EQ(PosEx("b", "abcb", -3), 0);
}

TEST(Edit, CopyDeleteInsertClamp) {
  struct CopyCase {
    int index, count;
    const char* want;
  };
  // An index below 1 is moved to 1 and the count is kept, so {0, 2} gives "ab" and not "a". The
  // last row would overflow an int if the end were computed as index + count.
  for (const CopyCase& c : std::initializer_list<CopyCase>{{1, 2, "ab"},
                                                            {2, 100, "bcd"},
                                                            {0, 2, "ab"},
                                                            {-5, 1, "a"},
                                                            {4, 1, "d"},
                                                            {5, 1, ""},
                                                            {2, 0, ""},
                                                            {2, -1, ""},
                                                            {1, 0x7FFFFFFF, "abcd"}}) {
    EXPECT_EQ(Copy("abcd", c.index, c.count), c.want) << c.index << "," << c.count;
  }
  EXPECT_EQ(Copy(u"жук", 2, 5), u"ук");

  struct DeleteCase {
    int index, count;
    const char* want;
  };
  // Unlike Copy, Delete does not move a low index up to 1: index 0 removes nothing. Only a count
  // that is too large is cut to the end of the string.
  for (const DeleteCase& c : std::initializer_list<DeleteCase>{
           {2, 2, "ad"}, {3, 100, "ab"}, {0, 2, "abcd"}, {5, 1, "abcd"}, {1, 0, "abcd"}, {1, -2, "abcd"}}) {
    std::string s = "abcd";
    Delete(s, c.index, c.count);
    EXPECT_EQ(s, c.want) << c.index << "," << c.count;
  }

  struct InsertCase {
    int index;
    const char* want;
  };
  // Insert puts text for any index: below 1 it goes to the front, past the end it is appended.
  for (const InsertCase& c :
       std::initializer_list<InsertCase>{{1, "XYab"}, {2, "aXYb"}, {3, "abXY"}, {9, "abXY"}, {0, "XYab"}, {-1, "XYab"}}) {
    std::string s = "ab";
    Insert("XY", s, c.index);
    EXPECT_EQ(s, c.want) << c.index;
  }
  std::u16string w = u"аб";
  Insert(u"в", w, 2);
  // "аб" has become "авб"; removing its first character leaves "вб".
  Delete(w, 1, 1);
  EXPECT_EQ(w, u"вб");

  EXPECT_EQ(StringOfChar('-', 3), "---");
  EXPECT_EQ(StringOfChar('-', -1), "");
  EXPECT_EQ(StringOfChar(u'ж', 2), u"жж");
}

TEST(Edit, StringReplace) {
  struct Case {
    std::string s, from, to;
    TReplaceFlags flags;
    std::string want;
  };
  // With case ignored, "AB" matches "Ab" at 2 and "ab" at 4, giving "x--"; without rfReplaceAll
  // the work stops after the first match, and the rest is copied as it stood.
  const Case cases[] = {
      {"a.b.c", ".", "::", {}, "a::b.c"},
      {"a.b.c", ".", "::", {rfReplaceAll}, "a::b::c"},
      {"aaa", "aa", "b", {rfReplaceAll}, "ba"},  // left to right, no overlap
      {"abc", "", "x", {rfReplaceAll}, "abc"},
      {"abc", "b", "", {}, "ac"},
      {"xAbab", "AB", "-", {rfReplaceAll}, "xAbab"},
      {"xAbab", "AB", "-", {rfReplaceAll, rfIgnoreCase}, "x--"},
      {"xAbab", "AB", "-", {rfIgnoreCase}, "x-ab"},
      {RU("Ёлка ёлка"), RU("ЁЛКА"), RU("ель"), {rfReplaceAll, rfIgnoreCase}, RU("ель ель")},
      {RU("Ёлка"), RU("елка"), "x", {rfIgnoreCase}, RU("Ёлка")},  // Ё is not Е
  };
  for (const Case& c : cases) EXPECT_EQ(StringReplace(c.s, c.from, c.to, c.flags), c.want) << c.s;
}

TEST(Quoting, QuoteExtractDequote) {
  EXPECT_EQ(QuotedStr("It's"), "'It''s'");
  EXPECT_EQ(QuotedStr(""), "''");
  EXPECT_EQ(AnsiQuotedStr("a\"b", '"'), "\"a\"\"b\"");

  std::string_view src = "'It''s' rest";
  // The function moves the caller's view past what it has read: the doubled quote becomes one, the
  // closing quote is consumed and " rest" remains.
  EXPECT_EQ(AnsiExtractQuotedStr(src, '\''), "It's");
  EXPECT_EQ(src, " rest");
  src = "plain";
  EXPECT_EQ(AnsiExtractQuotedStr(src, '\''), "");
  EXPECT_EQ(src, "plain");
  src = "'unterminated";
  // A missing closing quote is no error here: everything up to the end is taken and the view is
  // left empty.
  EXPECT_EQ(AnsiExtractQuotedStr(src, '\''), "unterminated");
  EXPECT_EQ(src, "");

  struct Case {
    const char* s;
    const char* want;
  };
  // Quotes come off only when the whole string is one well-formed literal; otherwise it returns
  // unchanged. In the last row the two final quotes read as a doubled one, so the literal never
  // closes.
  for (const Case& c : std::initializer_list<Case>{{"\"a\"\"b\"", "a\"b"},
                                                    {"\"\"", ""},
                                                    {"abc", "abc"},
                                                    {"\"", "\""},
                                                    {"\"ab", "\"ab"},
                                                    {"\"a\"b\"", "\"a\"b\""},
                                                    {"\"a\"\"", "\"a\"\""}}) {
    EXPECT_EQ(AnsiDequotedStr(c.s, '"'), c.want) << c.s;
  }
}

TEST(Lines, AdjustLineBreaks) {
  // CR LF is one break, but LF CR is two, so "d\n\re" gains an empty line.
  EXPECT_EQ(AdjustLineBreaks("a\nb\rc\r\nd\n\re"), "a\r\nb\r\nc\r\nd\r\n\r\ne");
  EXPECT_EQ(AdjustLineBreaks("a\r\n\r\nb\r"), "a\r\n\r\nb\r\n");
  EXPECT_EQ(AdjustLineBreaks("a\r\nb\rc", tlbsLF), "a\nb\nc");
}

TEST(Lines, Delimiters) {
  // The '.' at 12 wins over the backslash at 7: the last position of any listed character counts.
  EXPECT_EQ(LastDelimiter("\\.", "C:\\dir\\file.txt"), 12);
  EXPECT_EQ(LastDelimiter("/", "file"), 0);
  EXPECT_EQ(LastDelimiter("", "file"), 0);
  EXPECT_TRUE(IsDelimiter(",;", "a;b", 2));
  EXPECT_FALSE(IsDelimiter(",;", "a;b", 1));
  EXPECT_FALSE(IsDelimiter(",;", "a;b", 0));
  EXPECT_FALSE(IsDelimiter(",;", "a;b", 4));
}

TEST(Lines, WrapText) {
  // The break goes after the space, and that space counts towards the width: "aaaa bbbb " is 10
  // characters, too many for 9 but just right for the 10 of the next case.
  EXPECT_EQ(WrapText("aaaa bbbb cccc", "\r\n", " ", 9), "aaaa \r\nbbbb cccc");
  EXPECT_EQ(WrapText("aaaa bbbb cccc dd", "|", " ", 10), "aaaa bbbb |cccc dd");
  EXPECT_EQ(WrapText("short", "|", " ", 10), "short");
  // A word longer than the width is not cut; the line runs on to the next place where a break is
  // allowed.
  EXPECT_EQ(WrapText("averyveryverylongword x", "|", " ", 5), "averyveryverylongword |x");
  // No break inside quotes; existing line ends reset the column.
  EXPECT_EQ(WrapText("ab 'c d e f' g", "|", " ", 6), "ab |'c d e f' |g");
  EXPECT_EQ(WrapText("abc def\nabc def", "|", " ", 7), "abc def\nabc def");
}
