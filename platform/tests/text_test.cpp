#include "platform/text.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdint>
#include <cstdlib>
#include <iterator>

#include "platform/exceptions.h"

namespace {

std::string AllBytes() {
  std::string s;
  for (int b = 0; b < 256; ++b) s += static_cast<char>(b);
  return s;
}

// An independent reference for the tables: the C library's converter.
bool SystemConvert(const char* to, const char* from, const std::string& in, std::string& out) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  std::string src = in;
  char* s = src.data();
  size_t sl = src.size();
  char buf[64];
  char* d = buf;
  size_t dl = sizeof buf;
  size_t rc = iconv(cd, &s, &sl, &d, &dl);
  iconv_close(cd);
  if (rc == static_cast<size_t>(-1)) return false;
  out.assign(buf, d - buf);
  return true;
}

// Restores the console codeset after each test.
class ConsoleText : public ::testing::Test {
 protected:
  void TearDown() override { SetConsoleCodeset(""); }
};

}  // namespace

TEST(CodePages, EveryAnsiByteRoundTrips) {
  const std::string all = AllBytes();
  std::u16string wide = AnsiToWide(all);
  ASSERT_EQ(wide.size(), 256u);
  EXPECT_EQ(wide[0x98], u'\u0098');
  EXPECT_EQ(WideToAnsi(wide), all);
  std::string utf8 = AnsiToUtf8(all);
  EXPECT_EQ(Utf8ToAnsi(utf8), all);
  std::string exact;
  EXPECT_TRUE(TryUtf8ToAnsi(utf8, exact));
  EXPECT_EQ(exact, all);
  EXPECT_EQ(Utf8ToWide(utf8), wide);
  EXPECT_EQ(WideToUtf8(wide), utf8);
}

TEST(CodePages, TablesAgreeWithSystemConverter) {
  for (int b = 0; b < 256; ++b) {
    std::string byte(1, static_cast<char>(b));
    std::string ref;
    if (b != 0x98) {
      ASSERT_TRUE(SystemConvert("UTF-8", "CP1251", byte, ref)) << b;
      EXPECT_EQ(AnsiToUtf8(byte), ref) << "1251 byte " << b;
    }
    ASSERT_TRUE(SystemConvert("UTF-8", "IBM866", byte, ref)) << b;
    EXPECT_EQ(WideToUtf8(OemToWide(byte)), ref) << "866 byte " << b;
  }
}

TEST(CodePages, LiteralHelperGivesAnsiBytes) {
  EXPECT_EQ(RU("Ёж"), "\xA8\xE6");
  EXPECT_EQ(RU("Ошибка №1 «x»"), "\xCE\xF8\xE8\xE1\xEA\xE0 \xB9" "1 \xABx\xBB");
  EXPECT_EQ(RU(""), "");
}

TEST(CodePages, OemRoundTripOfCyrillic) {
  const std::string text = RU("АБВ абв ЁЁёё Яя ЎўЄєЇї №");
  std::string oem = AnsiToOem(text);
  EXPECT_EQ(oem.substr(0, 3), "\x80\x81\x82");
  EXPECT_EQ(OemToAnsi(oem), text);
  EXPECT_EQ(WideToOem(AnsiToWide(text)), oem);
  EXPECT_EQ(WideToAnsi(OemToWide(oem)), text);
  // Box drawing has no place in 1251; the euro none in 866.
  EXPECT_EQ(OemToAnsi("\xC4\xB3"), "??");
  EXPECT_EQ(AnsiToOem("\x88"), "?");
}

TEST(CodePages, UnmappableAndInvalid) {
  struct Case {
    std::string utf8;
    std::string ansi;
  };
  const Case cases[] = {
      {"a\xE4\xB8\xADz", "a?z"},                    // CJK
      {"\xF0\x9F\x98\x80", "?"},                    // outside the BMP
      {"\xC3\xA9", "?"},                            // é is not in 1251
      {"x\xFFy", "x?y"},                            // stray byte
      {"\xC0\xAF", "??"},                           // overlong: two bad bytes
      {"\xED\xA0\x80", "???"},                      // encoded surrogate
      {"\xE2\x82", "?"},                            // truncated at the end
      {"\xE2\x82z", "?z"},                          // truncated in the middle
      {"\xF4\x90\x80\x80", "????"},                 // above U+10FFFF
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utf8ToAnsi(c.utf8), c.ansi) << c.utf8;
    std::string out;
    EXPECT_FALSE(TryUtf8ToAnsi(c.utf8, out)) << c.utf8;
    EXPECT_EQ(out, c.ansi);
  }
  EXPECT_EQ(WideToAnsi(u"a\u00E9\U0001F600b"), "a??b");
  EXPECT_EQ(WideToAnsi(std::u16string(u"x") + char16_t(0xD800) + u"y"), "x?y");
}

// The leading run of characters below 0x80 is narrowed as it is; the first
// character at or above it (a letter of the page, one it lacks, a lone or
// paired surrogate) and everything after goes through the page. Each text
// reads as its characters one by one do, in both pages, whatever the place
// where the run ends.
TEST(CodePages, WideToPageAsciiRunEndsAnywhere) {
  const std::u16string specials[] = {u"\u0416", u"\u00A0", u"\u4E00", std::u16string(1, char16_t(0xD800)),
                                     std::u16string(1, char16_t(0xDC00)), u"\U0001F600", u"\u0080"};
  const std::u16string ascii = u"GetInfo\x7F\x01 Z";
  for (auto convert : {&WideToAnsi, &WideToOem}) {
    EXPECT_EQ(convert(u""), "");
    EXPECT_EQ(convert(ascii), std::string("GetInfo\x7F\x01 Z"));
    EXPECT_EQ(convert(std::u16string(1, u'\0') + u"a"), std::string("\0a", 2));
    for (const std::u16string& special : specials) {
      const std::string byte = convert(special);  // the page's way: no run before it
      ASSERT_EQ(byte.size(), 1u);
      for (size_t at = 0; at <= ascii.size(); ++at) {
        const std::u16string text = ascii.substr(0, at) + special + ascii.substr(at);
        const std::string expected = std::string("GetInfo\x7F\x01 Z").substr(0, at) + byte +
                                     std::string("GetInfo\x7F\x01 Z").substr(at);
        EXPECT_EQ(convert(text), expected) << at;
        // A second letter of the page after the first: both through the page.
        EXPECT_EQ(convert(text + u"\u0416"), expected + convert(u"\u0416")) << at;
      }
    }
  }
  EXPECT_EQ(WideToAnsi(u"\u0416"), "\xC6");
  EXPECT_EQ(WideToOem(u"\u0416"), "\x86");
}

// Texts of every shape (ASCII runs longer and shorter than a word,
// Cyrillic, three- and four-byte characters, broken and truncated
// sequences, at the start, the end and across word boundaries) read as the
// character-by-character way reads them: each character through UTF-16,
// and exact exactly when the text comes back from the page unchanged.
TEST(CodePages, Utf8ToAnsiOfMixedTextsEqualsTheWayThroughUtf16) {
  const std::string pieces[] = {"a", "0123456789abcdef", "xyz ", "\xD0\x96", "\xD1\x8F", "\xD0\x81",
                                "\xC2\xA0", "\xC3\xA9", "\xE2\x82\xAC", "\xE2\x84\x96", "\xE4\xB8\xAD",
                                "\xF0\x9F\x98\x80", "\xC2\x98", "\xD0", "\x80", "\xFF", "\xC0\xAF",
                                "\xED\xA0\x80", "\xE2\x82", "\xF4\x90\x80\x80", "?", std::string(1, '\0')};
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 16;
  };
  for (int round = 0; round < 3000; ++round) {
    std::string utf8;
    const unsigned count = next() % 12;
    for (unsigned k = 0; k < count; ++k) utf8 += pieces[next() % std::size(pieces)];
    const std::string expected = WideToAnsi(Utf8ToWide(utf8));
    std::string out = "left over";
    const bool exact = TryUtf8ToAnsi(utf8, out);
    ASSERT_EQ(out, expected) << round;
    ASSERT_EQ(exact, AnsiToUtf8(out) == utf8) << round;
    ASSERT_EQ(Utf8ToAnsi(utf8), expected) << round;
  }
}

TEST(CodePages, Utf16AndSurrogates) {
  const std::u16string wide = u"Ж\U0001F600€";
  const std::string utf8 = "\xD0\x96\xF0\x9F\x98\x80\xE2\x82\xAC";
  EXPECT_EQ(WideToUtf8(wide), utf8);
  EXPECT_EQ(Utf8ToWide(utf8), wide);
  EXPECT_EQ(Utf8ToWide("a\xFF" "b\xE2\x82"), u"a\uFFFDb\uFFFD");
  std::u16string lone;
  lone += char16_t(0xDC00);
  lone += u'a';
  lone += char16_t(0xD800);
  EXPECT_EQ(WideToUtf8(lone), "\xEF\xBF\xBD" "a\xEF\xBF\xBD");
}

TEST_F(ConsoleText, Utf8RoundTripAndRefusal) {
  SetConsoleCodeset("UTF-8");
  const std::string text = RU("Привет, мир! Ё") + "\x98";
  std::string shown = AnsiToConsole(text);
  EXPECT_EQ(shown.substr(0, 4), "\xD0\x9F\xD1\x80");
  std::string back;
  EXPECT_TRUE(TryConsoleToAnsi(shown, back));
  EXPECT_EQ(back, text);
  EXPECT_FALSE(TryConsoleToAnsi("\xE4\xB8\xAD", back));  // not in 1251
  EXPECT_FALSE(TryConsoleToAnsi("abc\xD0", back));       // broken UTF-8
}

TEST_F(ConsoleText, OemRoundTripAndRefusal) {
  SetConsoleCodeset("CP866");
  const std::string text = RU("Ёлка, ёж и №5");
  std::string shown = AnsiToConsole(text);
  EXPECT_EQ(shown, AnsiToOem(text));
  std::string back;
  EXPECT_TRUE(TryConsoleToAnsi(shown, back));
  EXPECT_EQ(back, text);
  EXPECT_FALSE(TryConsoleToAnsi("\xB0", back));  // a shade block
  EXPECT_EQ(AnsiToConsole("\x88"), "?");           // the euro
}

TEST_F(ConsoleText, OtherCodesets) {
  const std::string text = RU("Жук ё");
  std::string back;

  SetConsoleCodeset("KOI8-R");
  std::string koi = AnsiToConsole(text);
  std::string ref;
  ASSERT_TRUE(SystemConvert("KOI8-R", "UTF-8", AnsiToUtf8(text), ref));
  EXPECT_EQ(koi, ref);
  EXPECT_TRUE(TryConsoleToAnsi(koi, back));
  EXPECT_EQ(back, text);
  EXPECT_EQ(AnsiToConsole(RU("a€b")), "a?b");
  EXPECT_FALSE(TryConsoleToAnsi("\x80", back));  // a box-drawing line

  SetConsoleCodeset("windows-1251");
  EXPECT_EQ(AnsiToConsole(text), text);
  EXPECT_TRUE(TryConsoleToAnsi(text, back));

  SetConsoleCodeset("ANSI_X3.4-1968");
  EXPECT_EQ(AnsiToConsole(RU("ab ж")), "ab ?");
  EXPECT_TRUE(TryConsoleToAnsi("plain", back));
  EXPECT_FALSE(TryConsoleToAnsi("\xC0", back));

  EXPECT_THROW(SetConsoleCodeset("NO-SUCH-CODESET"), EConvertError);
  EXPECT_EQ(ConsoleCodeset(), "ANSI_X3.4-1968");
}

TEST_F(ConsoleText, FollowsTheLocaleUnlessSet) {
  const char* saved = std::getenv("LC_ALL");
  std::string old = saved ? saved : "";
  setenv("LC_ALL", "C.UTF-8", 1);
  SetConsoleCodeset("");
  EXPECT_EQ(ConsoleCodeset(), "UTF-8");
  setenv("LC_ALL", "C", 1);
  SetConsoleCodeset("");
  EXPECT_EQ(ConsoleCodeset(), "ANSI_X3.4-1968");
  setenv("LC_ALL", "xx_NOWHERE.BOGUS", 1);  // an unusable locale acts as "C"
  SetConsoleCodeset("");
  EXPECT_EQ(ConsoleCodeset(), "ANSI_X3.4-1968");
  SetConsoleCodeset("ibm866");
  EXPECT_EQ(AnsiToConsole(RU("Я")), "\x9F");
  if (saved)
    setenv("LC_ALL", old.c_str(), 1);
  else
    unsetenv("LC_ALL");
}

TEST(SystemText, PathsAreUtf8AndRefusedWhenNotHeld) {
  const std::string name = RU("отчёт.rep");
  EXPECT_EQ(AnsiToSysPath(name), "\xD0\xBE\xD1\x82\xD1\x87\xD1\x91\xD1\x82.rep");
  std::string back;
  EXPECT_TRUE(TrySysPathToAnsi(AnsiToSysPath(name), back));
  EXPECT_EQ(back, name);
  EXPECT_FALSE(TrySysPathToAnsi("\xE6\x97\xA5.txt", back));
  EXPECT_FALSE(TrySysToAnsi("bad\xFF", back));
  EXPECT_TRUE(TrySysToAnsi(AnsiToSys(name), back));
}
