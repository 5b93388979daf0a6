/*
 * Checks a broad set of text helpers: padding and character filters, number formats, word and
 * message extraction, colours, delimited lists, script splitting, object list clearing and
 * template tags. Nearly all expectations are exact results for short inputs, chosen around empty,
 * missing or odd values. Msg turns an exception into its text, and Items turns a string list into
 * a vector, so that both can be compared directly.
 */
#include "foundation/text_utils.h"

#include <gtest/gtest.h>

#include "platform/exceptions.h"
#include "platform/format_settings.h"
#include "platform/lists.h"
#include "platform/string_list.h"
#include "platform/text.h"

namespace {

// Only exceptions derived from Exception are turned into text; others pass through and fail the
// test. The fixed answer at the end makes a missing exception show up as an ordinary mismatch.
std::string Msg(const std::function<void()>& f) {
  try {
    f();
  } catch (const Exception& e) {
    return e.Message();
  }
  return "(no exception)";
}

std::vector<std::string> Items(const TStrings& s) {
  std::vector<std::string> out;
  for (Integer i = 0; i < s.Count(); ++i) out.push_back(s[i]);
  return out;
}

}  // namespace

TEST(TextUtils, CharactersAndPadding) {
  const TSysCharSet digits = CharSet("0123456789");
  EXPECT_EQ(CharCount('a', "banana"), 3);
  EXPECT_TRUE(HasCharInSet("ab1", digits));
  EXPECT_FALSE(HasCharInSet("", digits));
  EXPECT_EQ(DeleteChars("a1b2", digits), "ab");
  EXPECT_EQ(DeleteSpaces(" a b\tc "), "ab\tc");
  EXPECT_EQ(CopyUntilChars("abc1d", digits), "abc");
  EXPECT_EQ(CopyUntilChars("abc", digits), "abc");
  EXPECT_EQ(StrRight("abcdef", 2), "ef");
  // A count beyond the length gives the whole text, and a negative one gives nothing.
  EXPECT_EQ(StrRight("ab", 5), "ab");
  EXPECT_EQ(StrRight("ab", -1), "");
  // The first set is trimmed from the left and the second from the right. An empty set leaves its
  // side alone, so "x00" keeps its zeros below.
  EXPECT_EQ(TrimSetChars("00120", CharSet("0"), CharSet("0")), "12");
  EXPECT_EQ(TrimSetChars("0000", CharSet("0"), CharSet("")), "");
  EXPECT_EQ(TrimSetChars("x00", CharSet("x"), CharSet("")), "00");

  EXPECT_EQ(PadLeft("7", 3, "0"), "007");
  // The text is trimmed to "7" first, which leaves 2 places, and the fill is then repeated twice.
  // The result has five characters, so the width is exact only with a fill of one character.
  EXPECT_EQ(PadLeft(" 7 ", 3, "ab"), "abab7");  // the fill text repeats whole
  EXPECT_EQ(PadLeft(" 12345 ", 3, "0"), "12345");  // only trimmed, never cut
  EXPECT_EQ(PadRight("7", 3, "-"), "7--");
  // Three places are missing and 3 / 2 = 1 goes on each side, giving four characters, not five.
  // With one place missing, as below, nothing is added.
  EXPECT_EQ(PadCenter("ab", 5, "*"), "*ab*");
  EXPECT_EQ(PadCenter("ab", 3, "*"), "ab");
  EXPECT_EQ(DupeString("ab", 3), "ababab");
  EXPECT_EQ(DupeString("ab", 0), "");
  EXPECT_EQ(DupeString("ab", -2), "");

  // The literal is split because b is a hex digit: "\x01b" would be a single character.
  EXPECT_EQ(CutCharsNotInRange("a\x01" "b\xE0", 32, 127), "ab");
  EXPECT_EQ(CutCharsInRange("a\x01" "b\xE0", 0, 31), "ab\xE0");
  EXPECT_EQ(Ansi2Oem(RU("Привет")), "\x8F\xE0\xA8\xA2\xA5\xE2");
  EXPECT_EQ(Oem2Ansi(Ansi2Oem(RU("Ёлка"))), RU("Ёлка"));
  EXPECT_EQ(BoolToInt(true), 1);
}

TEST(TextUtils, FormatFloatEhChangesSeparatorsForOneCall) {
  // Read at run time, as the decimal separator depends on the settings in force. The last check
  // needs it too: the settings are shared, so a change left behind would affect later formatting.
  const char before = FormatSettings().DecimalSeparator;
  // The decimal separator comes first, then the thousands separator. Only strings of exactly one
  // character are used.
  EXPECT_EQ(FormatFloatEh("#,##0.00", ".", "'", 1234567.891), "1'234'567.89");
  EXPECT_EQ(FormatFloatEh("0.00", "", "xx", 1.5), std::string("1") + before + "50");  // other lengths keep the current ones
  EXPECT_EQ(FormatSettings().DecimalSeparator, before);
}

TEST(TextUtils, XmlEscapesWordsAndServerMessages) {
  // Markup characters, double quotes and line breaks become numeric references, while the
  // apostrophe stays as it is.
  EXPECT_EQ(StrToXML("a<b>&\"\r\n'"), "a&#60;b&#62;&#38;&#34;&#13;&#10;'");

  // Positions count from 1, so in the first text 8 is "a", 9 the dot and 10 the start of "name". A
  // position past the end gives the last word. In "a  b" position 3 is a blank with another blank
  // before it, so there is no word.
  struct { std::string text; int pos; std::string want; } words[] = {
      {"select a.name from t", 10, "name"}, {"select a.name from t", 9, "a"},  // at a delimiter: the word before it
      {"select a.name from t", 1, "select"}, {"select a.name from t", 20, "t"},
      {"select a.name from t", 25, "t"},    {"x", 0, ""}, {"a  b", 3, ""},
      {"[L=lbl]", 4, "lbl"},                {"f(x|y)", 3, "x"},
  };
  for (auto& w : words) EXPECT_EQ(GetWordAtPos(w.text, w.pos), w.want) << w.text << " @" << w.pos;

  // A leading code is dropped with its colon and blank, and the text stops at the next "ORA-". The
  // blank before that point stays.
  EXPECT_EQ(ExtractOraMessage("ORA-20001: Value too large ORA-06512: at line 5"), "Value too large ");
  EXPECT_EQ(ExtractOraMessage("ORA-20001: Plain"), "Plain");
  EXPECT_EQ(ExtractOraMessage("No code"), "No code");
  EXPECT_EQ(ExtractOraMessage("Failed ORA-1"), "Failed ");

  // Colours keep red in the lowest byte, so pure red is 0x0000FF. Names are matched regardless of
  // case, and $ starts a hex number.
  EXPECT_EQ(StrToColorDef("clRed", 1), 0x0000FF);
  // The system colour has its top bit set and does not fit a signed 32-bit value as written, hence
  // the cast.
  EXPECT_EQ(StrToColorDef("CLBTNFACE", 1), static_cast<TColor>(0x8000000F));
  EXPECT_EQ(StrToColorDef("$FF00", 1), 0xFF00);
  EXPECT_EQ(StrToColorDef(" 255 ", 1), 255);
  EXPECT_EQ(StrToColorDef("  ", 7), 7);
  EXPECT_EQ(StrToColorDef("clNoSuch", 7), 7);
}

TEST(TextUtils, DelimitedListsAndScripts) {
  TStringList list;
  list.Add("a");
  list.Add("b");
  // The separator follows every item, the last included. TextToStrings below expects that form, so
  // "b" in "a|b" has no end mark and is not added.
  EXPECT_EQ(StringsToText(&list), "a|b|");
  EXPECT_EQ(StringsToText(&list, ", "), "a, b, ");

  TextToStrings("a|b", &list);
  EXPECT_EQ(Items(list), (std::vector<std::string>{"a"}));
  // The last argument keeps the present contents, so "a" from the call before is still first.
  TextToStrings("||c|", &list, "|", true);
  EXPECT_EQ(Items(list), (std::vector<std::string>{"a", "", "", "c"}));
  TextToStrings("x::y::", &list, "::");
  EXPECT_EQ(Items(list), (std::vector<std::string>{"x", "y"}));
  // With an empty separator nothing can be split, but the old items are still removed.
  TextToStrings("x|", &list, "");
  EXPECT_EQ(list.Count(), 0);

  // Only blank lines at the end go, also those made of spaces or tabs; the one after "a" stays.
  // Single line feeds come out as \r\n.
  EXPECT_EQ(DeleteTrailingBlankLines("a\r\n\r\nb\n  \n\t\n"), "a\r\n\r\nb\r\n");
  EXPECT_EQ(DeleteTrailingBlankLines(" \r\n"), "");

  // A line counts as GO after trimming and regardless of case, so "gone" and "ago" do not split.
  // Each GO closes a block even if it is empty: in the third text the second one adds "". A blank
  // remainder after the last GO adds nothing, and blank lines at the start of a block are dropped.
  struct { std::string text; std::vector<std::string> want; } scripts[] = {
      {"select 1\r\ngo\r\n\r\nselect 2", {"select 1", "select 2"}},
      {"go\r\nselect 1", {"", "select 1"}},
      {"a\r\n\r\nb\r\n GO \r\nGo\r\n  \r\n", {"a\r\n\r\nb", ""}},  // blank lines inside a block stay
      {"\r\n\r\ncreate\r\n  x\nGO", {"create\r\n  x"}},
      {"gone\r\nago", {"gone\r\nago"}},
      {"", {}},
  };
  for (auto& s : scripts) {
    TStringList blocks;
    SplitScriptOnGO(s.text, &blocks);
    EXPECT_EQ(Items(blocks), s.want) << s.text;
  }
  TStringList blocks;
  SplitTextAtSeparatorLines("a\n/\nb", "/", &blocks);
  EXPECT_EQ(Items(blocks), (std::vector<std::string>{"a", "b"}));

  EXPECT_EQ(GetTickDiff(4294967290u, 5), 10u);
  EXPECT_EQ(GetTickDiff(100, 250), 150u);
}

TEST(TextUtils, ClearObjectListFreesEachObjectOnce) {
  // Both modes must give the same result. Only the count is asserted, so freeing an object twice
  // would show up as a crash or a memory checker report.
  for (bool careful : {false, true}) {
    TList plain;
    auto* a = new TStringList;
    plain.Add(a);
    plain.Add(nullptr);
    plain.Add(new TStringList);
    plain.Add(a);  // listed twice, freed once
    ClearObjectList(&plain, careful);
    EXPECT_EQ(plain.Count(), 0);

    // An owning list does not free them again; a component list is not
    // confused by components leaving it as they die.
    TObjectList owning(true);
    owning.Add(new TStringList);
    owning.Add(new TStringList);
    ClearObjectList(&owning, careful);
    EXPECT_EQ(owning.Count(), 0);
    // This list does not own its components, so the call itself has to free them.
    TComponentList components(false);
    components.Add(new TComponent(nullptr));
    components.Add(new TComponent(nullptr));
    ClearObjectList(&components, careful);
    EXPECT_EQ(components.Count(), 0);
  }
  // A null list is accepted and does nothing.
  ClearObjectList(nullptr, true);
}

TEST(TextUtils, TemplateTags) {
  // Returning false reports an unknown tag. The added brackets show which name was looked up, so
  // "<>" giving "[]" proves that an empty name is looked up too.
  auto lookup = [](const std::string& name, std::string& value) {
    if (name == "missing") return false;
    value = "[" + name + "]";
    return true;
  };
  EXPECT_EQ(ReplaceTemplateTags("no tags > here", lookup), "no tags > here");  // no "<" at all: as it is
  EXPECT_EQ(ReplaceTemplateTags("Dear <name>, <a b><>!", lookup), "Dear [name], [a b][]!");
  // A tag still open when the text ends is dropped without an exception, whereas a second "<"
  // inside a tag raises one, as tested below.
  EXPECT_EQ(ReplaceTemplateTags("a<x", lookup), "a");
  // The first ">" closes the tag and the second has nothing to close. Such a stray mark is an
  // error only in text that contains a "<".
  EXPECT_EQ(Msg([&] { ReplaceTemplateTags("<a>b>", lookup); }), RU("Не открытая вставка в строке \"<a>b>\"."));
  EXPECT_EQ(Msg([&] { ReplaceTemplateTags("<a<b>", lookup); }), RU("Не закрытая вставка в строке \"<a<b>\"."));
  EXPECT_EQ(Msg([&] { ReplaceTemplateTags("x<missing>", lookup); }),
            RU("Не найдено значение вставки \"missing\" при обработке строки \"x<missing>\"."));
}
