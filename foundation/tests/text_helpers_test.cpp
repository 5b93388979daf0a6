/*
 * Checks small helpers for blanks, character sets, tokens, lists, JSON text and stream writes, and
 * the conversion of UTF-8 files to the single-byte code page. Most tests compare exact results for
 * short inputs, edge cases included. The file tests share a fixture that makes a directory for
 * each test, writes the input there, converts it and reads the output back as bytes.
 */
#include "foundation/text_helpers.h"

#include <gtest/gtest.h>

#include "platform/exceptions.h"

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "platform/streams.h"
#include "platform/string_list.h"
#include "platform/text.h"

TEST(TextHelpers, BlankAndCharacterTests) {
  // Only the space character counts as blank: tabs and line breaks do not, which is why
  // DefaultIfBlank keeps "\t" further down.
  EXPECT_TRUE(IsEmptyOrSpaces(""));
  EXPECT_TRUE(IsEmptyOrSpaces("   "));
  EXPECT_FALSE(IsEmptyOrSpaces("\t"));
  EXPECT_FALSE(IsEmptyOrSpaces(" \r\n"));
  EXPECT_FALSE(IsEmptyOrSpaces(" x "));
  EXPECT_EQ(DefaultIfBlank("  ", "d"), "d");
  EXPECT_EQ(DefaultIfBlank("\t", "d"), "\t");
  EXPECT_EQ(IfThenStr(true, "y", "n"), "y");
  EXPECT_EQ(IfThenStr(false, "y", "n"), "n");

  const TSysCharSet digits = CharSet("0123456789");
  // Empty text passes, since it holds no character outside the set.
  EXPECT_TRUE(ConsistsOfChars("", digits));
  EXPECT_TRUE(ConsistsOfChars("0123", digits));
  EXPECT_FALSE(ConsistsOfChars("12a", digits));
  EXPECT_TRUE(ConsistsOfChars(RU("ёЁ"), CharSet(RU("Ёё"))));
  EXPECT_EQ(ReplaceChar("a.b.c", '.', '/'), "a/b/c");
  EXPECT_EQ(ReplaceCharsInSet("a-b_c", CharSet("-_"), ' '), "a b c");

  // Null is replaced by the default, but an unassigned variant is a different state and stays
  // empty.
  EXPECT_EQ(NullToDefault(Variant::Null(), 5).AsInteger(), 5);
  EXPECT_TRUE(VarIsEmpty(NullToDefault(Variant(), 5)));
  EXPECT_EQ(NullToDefault(Variant("x"), 5).AsString(), "x");
}

TEST(TextHelpers, ExtractToken) {
  // Indexes start at 0, and one past the last token gives an empty string, the same answer as an
  // empty token. A leading separator makes token 0 empty, so in "[x[ D [" index 1 is "x" and index
  // 2 is " D ". Passing '\0' as the quote turns quoting off.
  struct Case { Integer index; const char* text; char sep, quote; const char* token; } cases[] = {
      {1, "a;b;c", ';', '"', "b"},
      {0, "a;b;c", ';', '"', "a"},
      {2, "a;b;c", ';', '"', "c"},
      {3, "a;b;c", ';', '"', ""},
      {-5, "a;b;c", ';', '"', "a"},          // a negative index is 0
      {1, "x;\"p;q\";y", ';', '"', "\"p;q\""},  // quotes stay in the token
      {2, "x;\"p;q\";y", ';', '"', "y"},
      {2, "x;\"p;q\";y", ';', '\0', "q\""},  // without quoting the separator splits
      {2, "a;;b", ';', '"', "b"},
      {1, "a;;b", ';', '"', ""},
      {1, "a;", ';', '"', ""},
      {0, "", ';', '"', ""},
      {0, ";a", ';', '"', ""},
      {1, "a\"b;c\"d;e", ';', '"', "e"},      // a quote inside a token also flips the state
      {2, "[x[ D [", '[', '\0', " D "},
      {4, "[a[b[c[Ref^Cls", '[', '|', "Ref^Cls"},
      {1, "a|b[c|d", '[', '|', ""},            // the separator inside |...| does not count
      {1, " a ; b ", ';', '\0', " b "},        // nothing is trimmed
  };
  for (const Case& c : cases)
    EXPECT_EQ(ExtractToken(c.index, c.text, c.sep, c.quote), c.token)
        << c.index << " of " << c.text;
}

TEST(TextHelpers, SplitToStrings) {
  // A separator ends an item instead of starting the next, so "a;" gives one item, ";;" two empty
  // ones and empty text none.
  struct Case { const char* text; std::vector<std::string> items; } cases[] = {
      {"a;;b", {"a", "", "b"}}, {"a;", {"a"}},     {";", {""}},
      {"", {}},                 {" a ; b", {" a ", " b"}}, {";;", {"", ""}},
      {"abc", {"abc"}},
  };
  for (const Case& c : cases) {
    TStringList list;
    // The old entry shows what the last argument does: true replaces the contents, while false
    // appends, giving 1 + 2 = 3 items further down.
    list.Add("old");
    SplitToStrings(&list, c.text, ';', true);
    std::vector<std::string> got;
    for (Integer i = 0; i < list.Count(); ++i) got.push_back(list[i]);
    EXPECT_EQ(got, c.items) << c.text;
  }
  TStringList list;
  list.Add("old");
  SplitToStrings(&list, "x,y", ',', false);
  EXPECT_EQ(list.Count(), 3);
  int changes = 0;
  // Set after the earlier calls, so the counter sees just the one below, in which one item per
  // number is added after the old ones are cleared.
  list.OnChange = [&](TObject*) { ++changes; };
  SplitToStrings(&list, "1,2,3", ',', true);
  EXPECT_EQ(changes, 1);  // one update for the whole call
}

TEST(TextHelpers, JSONEncode) {
  EXPECT_EQ(JSONEncode(u"a\"b"), u"a\\\"b");
  EXPECT_EQ(JSONEncode(u"\\"), u"\\\\");
  EXPECT_EQ(JSONEncode(u"\n\t\u0416"), u"\n\t\u0416");  // nothing else changes
  std::u16string mixed = u"\"\\x\"\\";
  // Five characters, of which two quotes and two backslashes each gain a backslash: 5 + 4 = 9.
  EXPECT_EQ(JSONEncode(mixed).size(), mixed.size() + 4);
}

TEST(TextHelpers, StreamWriteString) {
  TMemoryStream s;
  EXPECT_EQ(StreamWriteString(&s, "abc"), 3);
  EXPECT_EQ(StreamWriteString(&s, ""), 0);
  // The stream stays behind the three bytes of the first write, as the empty text adds nothing.
  EXPECT_EQ(s.Position(), 3);
  EXPECT_THROW(StreamWriteString(nullptr, "x"), EInvalidPointer);
}

class FileUtf8ToAnsiTest : public testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's files.
    dir_ = std::filesystem::temp_directory_path() /
           ("zarvo_utf8_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  // GoogleTest also calls this after a failed expectation, so no files are left behind.
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Convert(const std::string& utf8) {
    std::string in = (dir_ / "in.txt").string(), out = (dir_ / "out.txt").string();
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the conversion opens it. Binary mode keeps line ends as given.
    std::ofstream(in, std::ios::binary) << utf8;
    FileUtf8ToAnsi(in, out);
    std::ifstream f(out, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  std::filesystem::path dir_;
};

TEST_F(FileUtf8ToAnsiTest, ConvertsLineByLine) {
  EXPECT_EQ(Convert("\xD0\x9F\xD1\x80\xD0\xB8"), RU("При"));  // no line feed at all
  EXPECT_EQ(Convert("a\r\n\xD0\xB6\nb"), RU("a\r\nж\nb"));
  EXPECT_EQ(Convert("\xEF\xBB\xBFx"), "x");  // the mark is dropped
  EXPECT_EQ(Convert("\xE4\xB8\xAD"), "?");
  EXPECT_EQ(Convert(""), "");
  // Characters across block boundaries, with and without line feeds.
  std::string longLines, expected;
  // Each line is 999 two-byte letters and a line feed, 1999 bytes. The odd length makes letters
  // start at even offsets in one line and at odd ones in the next, so a block edge can fall inside
  // a letter.
  for (int i = 0; i < 9000; ++i) {
    longLines += i % 1000 == 999 ? "\n" : "\xD0\xB6";
    expected += i % 1000 == 999 ? "\n" : RU("ж");
  }
  EXPECT_EQ(Convert(longLines), expected);
  std::string noBreaks, noBreaksAnsi;
  // No line feed in about 371 KB. One "a" and six two-byte letters make a group of 13 bytes, which
  // again shifts the letters between even and odd offsets.
  for (int i = 0; i < 200000; ++i) {
    noBreaks += i % 7 ? "\xD0\xB6" : "a";
    noBreaksAnsi += i % 7 ? RU("ж") : "a";
  }
  EXPECT_EQ(Convert(noBreaks), noBreaksAnsi);
}

TEST_F(FileUtf8ToAnsiTest, MissingInputCreatesNothing) {
  std::string out = (dir_ / "never.txt").string();
  // The input has to be opened before the output is created, or a failed call would leave an empty
  // file behind.
  EXPECT_THROW(FileUtf8ToAnsi((dir_ / "missing.txt").string(), out), EFOpenError);
  EXPECT_FALSE(std::filesystem::exists(out));
}
