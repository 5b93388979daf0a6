/*
 * Checks how TfsParser cuts a text into numbers, strings, words and single characters, and how it
 * reports positions. The table test gives each row a parser of its own, applies the row's
 * settings, loads the text and compares the list that Tokens collects. The other tests call the
 * readers directly, because line ends, keywords and bracket texts do not show in that list.
 * Settings are changed before the LoadText whose text they should affect.
 */
#include "script_engine/script_tokenizer.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

// Reads tokens until nothing more is read, each as kind:text.
std::vector<std::string> Tokens(TfsParser& p) {
  std::vector<std::string> out;
  // The limit turns a reader that returns text without moving on into a failed comparison instead
  // of an endless loop.
  for (int guard = 0; guard < 100; ++guard) {
    std::string t;
    // An empty result means that this reader did not match, and the next one tries from the same
    // place. ReadChar has to come last because it also takes characters that start a longer token.
    if (!(t = p.ReadNumber()).empty())
      out.push_back("n:" + t);
    else if (!(t = p.ReadString()).empty())
      out.push_back("s:" + t);
    else if (!(t = p.ReadWord()).empty())
      out.push_back("w:" + t);
    else if (!(t = p.ReadChar()).empty())
      out.push_back("c:" + t);
    else
      break;
  }
  return out;
}

struct Case {
  const char* Name;
  std::string Text;
  std::function<void(TfsParser&)> Setup;
  std::vector<std::string> Expected;
};

TEST(ScriptTokenizerTest, TokenTable) {
  auto dq = [](TfsParser& p) { p.StringQuotes = '"'; };
  auto hex0x = [](TfsParser& p) { p.HexSequence = "0x"; };
  // In "1.5e+" the exponent has no digits, so the number ends at 1.5 and the e and + are read
  // again as a word and a character.
  const Case cases[] = {
      {"brace comment between words", "x {c} y", nullptr, {"w:x", "w:y"}},
      {"unclosed brace ends the text", "x {c y", nullptr, {"w:x"}},
      {"paren-star comment", "a (* b *) c", nullptr, {"w:a", "w:c"}},
      {"line comment", "a // b\nc", nullptr, {"w:a", "w:c"}},
      {"two quotes inside a string", "'it''s'", nullptr, {"s:'it's'"}},
      {"codes between quoted pieces", "'a'#13#10'b'", nullptr, {"s:'a\r\nb'"}},
      {"hex character code", "#$41", nullptr, {"s:'A'"}},
      {"code above a byte fails the piece", "#300", nullptr, {"c:#", "n:300"}},
      {"string broken by a line end", "'ab\ncd'", nullptr, {"c:'", "w:ab", "w:cd", "c:'"}},
      {"escaped quote with double quotes", "\"a\\\"b\"", dq, {"s:'a\"b'"}},
      {"hex escape with double quotes", "\"\\x41\\n\"", dq, {"s:'A\n'"}},
      {"range", "1..5", nullptr, {"n:1", "c:.", "c:.", "n:5"}},
      {"exponent", "1.5e+3", nullptr, {"n:1.5e+3"}},
      {"broken exponent", "1.5e+", nullptr, {"n:1.5", "w:e", "c:+"}},
      {"hex prefix 0x answered with $", "0x1F", hex0x, {"n:$1F"}},
      {"dollar hex", "$ff", nullptr, {"n:$ff"}},
      {"word may not start with a digit", "1abc", nullptr, {"n:1", "w:abc"}},
      {"digits inside a word", "a1b2", nullptr, {"w:a1b2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TfsParser p;
    if (c.Setup) c.Setup(p);
    p.LoadText(c.Text);
    EXPECT_EQ(Tokens(p), c.Expected);
  }
}

TEST(ScriptTokenizerTest, PositionText) {
  TfsParser p;
  p.LoadText("ab\r\ncd");
  EXPECT_EQ(p.PositionText(), "1:0");  // the first character
  EXPECT_EQ(p.PositionTextOf(2), "1:1");
  EXPECT_EQ(p.PositionTextOf(3), "2:0");  // on the carriage return
  EXPECT_EQ(p.PositionTextOf(4), "2:0");  // the line feed
  EXPECT_EQ(p.PositionTextOf(5), "2:1");  // first character after CR LF
  EXPECT_EQ(p.PositionTextOf(6), "2:2");
  EXPECT_EQ(p.PositionTextOf(50), "2:4");  // beyond the end
  p.ReadWord();
  EXPECT_EQ(p.ReadWord(), "cd");
  EXPECT_EQ(p.PositionTextOf(p.LastPosition()), "2:1");
}

TEST(ScriptTokenizerTest, LineEndsCountWhenNotBlanks) {
  TfsParser p;
  p.SkipEOL = false;
  p.LoadText("a\r\nb // note\r\nc");
  EXPECT_EQ(p.ReadWord(), "a");
  EXPECT_TRUE(p.ReadLineEnd());
  EXPECT_EQ(p.ReadWord(), "b");
  // The comment leaves its line end, which stays a token.
  EXPECT_TRUE(p.ReadLineEnd());
  EXPECT_EQ(p.ReadWord(), "c");
  EXPECT_FALSE(p.ReadLineEnd());
}

TEST(ScriptTokenizerTest, KeywordsSettingsAndBrackets) {
  TfsParser p;
  p.AddKeyword("begin");
  p.LoadText("BEGIN x");
  // An empty result does not mean that nothing was consumed here: BEGIN fills positions 1 to 5.
  // The keyword was added in small letters, so the match ignores case.
  EXPECT_EQ(p.ReadIdentifier(), "");
  EXPECT_EQ(p.Position(), 6);  // stays after the keyword
  EXPECT_EQ(p.ReadIdentifier(), "x");

  p.SetIdentifierChars("ab");
  p.SetBlockComment1("/*,*/");
  p.CommentLine2 = "#";
  p.LoadText("ab /* c */ ba # z\ncab");
  EXPECT_EQ(p.ReadWord(), "ab");
  EXPECT_EQ(p.ReadWord(), "ba");
  EXPECT_EQ(p.ReadWord(), "");  // "c" is no identifier character now
  EXPECT_EQ(p.ReadChar(), "");

  TfsParser s;
  s.SkipChar = "_";
  s.LoadText("a _\r\n b");
  EXPECT_EQ(s.ReadWord(), "a");
  EXPECT_EQ(s.ReadWord(), "b");

  TfsParser b;
  b.LoadText("<x<y>'>'\">\"> rest");
  // Reading starts behind the opening bracket. The inner pair is counted, a bracket within either
  // kind of quotes is not, and the closing one is left for ReadChar.
  b.SetPosition(2);
  EXPECT_EQ(b.ReadBracketText(), "x<y>'>'\">\"");
  EXPECT_EQ(b.ReadChar(), ">");
  b.LoadText("<x\r\n>");
  b.SetPosition(2);
  EXPECT_EQ(b.ReadBracketText(), "");  // a line end first: back to the start
  EXPECT_EQ(b.Position(), 2);
}

}  // namespace
