#include "foundation/sql_parser.h"

#include <gtest/gtest.h>

#include "platform/exceptions.h"

#include <random>
#include <vector>

namespace {

struct Tok {
  int kind;
  std::string token, source;
  bool operator==(const Tok&) const = default;
};

std::vector<Tok> Tokens(const std::string& text, std::string* rebuilt = nullptr) {
  TMSSqlParser p;
  p.SetSource(text);
  std::vector<Tok> out;
  std::string again;
  while (!p.Eof()) {
    p.NextToken();
    again += p.LeadingSpace() + p.TokenSource();
    if (!p.TokenSource().empty()) out.push_back({p.TokenKind(), p.Token(), p.TokenSource()});
  }
  if (rebuilt) *rebuilt = again;
  return out;
}

}  // namespace

TEST(SqlParser, TokenTable) {
  struct { std::string text; std::vector<Tok> want; } cases[] = {
      {"select a.b from [t x] where c='it''s'",
       {{0, "select", "select"}, {0, "a", "a"}, {3, ".", "."}, {0, "b", "b"}, {0, "from", "from"},
        {0, "[t x", "[t x]"}, {0, "where", "where"}, {0, "c", "c"}, {3, "=", "="}, {1, "it's", "'it''s'"}}},
      {"x-1", {{0, "x", "x"}, {3, "-", "-"}, {2, "1", "1"}}},
      {"x--1", {{0, "x", "x"}, {5, "1", "--1"}}},
      {"{$IF DEF}", {{4, "IF DEF", "{$IF DEF}"}}},
      {"{x}", {{3, "{", "{"}, {0, "x", "x"}, {3, "}", "}"}}},
      {"12.5)", {{2, "12.5", "12.5"}, {3, ")", ")"}}},
      {"1.2.3", {{2, "1.2.3", "1.2.3"}}},
      {"N'abc'", {{0, "N", "N"}, {1, "abc", "'abc'"}}},
      {"@p1 $x", {{0, "@p1", "@p1"}, {3, "$", "$"}, {0, "x", "x"}}},
      {"\"q name\" /* c */", {{0, "\"q name", "\"q name\""}, {5, " c ", "/* c */"}}},
      {"'open", {{1, "open", "'open"}}},
      {"/* open", {{5, " open", "/* open"}}},
      {"[open", {{0, "[open", "[open"}}},
  };
  for (auto& c : cases) EXPECT_EQ(Tokens(c.text), c.want) << c.text;
}

TEST(SqlParser, TrailingBlanksAndExactRebuild) {
  TSqlParser p;
  p.SetSource("a  \r\n");
  EXPECT_EQ(p.NextToken(), "a");
  EXPECT_EQ(p.NextToken(), "");
  EXPECT_EQ(p.LeadingSpace(), "  \r\n");
  EXPECT_EQ(p.TokenSource(), "");
  EXPECT_TRUE(p.Eof());

  // Any text, however odd, comes back exactly.
  std::mt19937 rng(5);
  const std::string alphabet = "ab1.'\"[]{}$-/*@#_ \t\r\n=()\xC0\xFF";
  for (int i = 0; i < 300; ++i) {
    std::string text;
    for (int n = rng() % 40; n > 0; --n) text += alphabet[rng() % alphabet.size()];
    std::string rebuilt;
    Tokens(text, &rebuilt);
    EXPECT_EQ(rebuilt, text);
  }
}
