/*
 * Runs the SQL tokenizer over short snippets, random text and realistic scripts, and checks the
 * token kinds, their values and that no character gets lost. The Tokens helper carries the table
 * tests and the random loop: it sets the source, steps with NextToken until Eof, and reads the
 * kind, the value, the leading blanks and the raw source after each step. These reads describe the
 * current token, so they have to come before the next NextToken call. Joining blanks and raw
 * source in order must give the input back.
 */
#include "foundation/sql_parser.h"

#include <gtest/gtest.h>

#include "platform/exceptions.h"

#include <random>
#include <vector>

namespace {

// In the tables below kind 0 is a name, 1 a string, 2 a number, 3 a single symbol, 4 a {$...}
// directive and 5 a comment. The rows are written as {kind, token, source}, so the order of the
// fields matters.
struct Tok {
  int kind;
  std::string token, source;
  // Compares all three fields, so a token with the right value but the wrong raw text still fails.
  bool operator==(const Tok&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// Tok. Without it a failed comparison would print raw bytes.
void PrintTo(const Tok& t, std::ostream* os) { *os << t.kind << ":" << t.token << "|" << t.source; }

std::vector<Tok> Tokens(const std::string& text, std::string* rebuilt = nullptr) {
  TMSSqlParser p;
  p.SetSource(text);
  std::vector<Tok> out;
  std::string again;
  while (!p.Eof()) {
    p.NextToken();
    // Added before the empty-token check below, because blanks at the end of the text arrive as
    // the leading space of a token with no source. For "a  \r\n" one Tok is returned, yet all five
    // characters are rebuilt.
    again += p.LeadingSpace() + p.TokenSource();
    if (!p.TokenSource().empty()) out.push_back({p.TokenKind(), p.Token(), p.TokenSource()});
  }
  if (rebuilt) *rebuilt = again;
  return out;
}

}  // namespace

TEST(SqlParser, TokenTable) {
  // A delimited name keeps its opening mark and loses the closing one, so [t x] gives "[t x",
  // while a string loses both quotes and folds '' into one. A minus is a symbol of its own, but
  // two start a comment. A brace opens a directive only when $ follows. Constructs left open run
  // to the end of the text.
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
    // The seed is fixed and the generator's output is set by the C++ standard, so a failing text
    // comes up again on every run. Lengths go from 0 to 39.
    for (int n = rng() % 40; n > 0; --n) text += alphabet[rng() % alphabet.size()];
    std::string rebuilt;
    Tokens(text, &rebuilt);
    EXPECT_EQ(rebuilt, text);
  }
}

// Real statements of both dialects come back exactly from LeadingSpace and
// TokenSource, and their strings, quoted names, directives and comments are
// single tokens.
TEST(SqlParser, DialectRoundTripTable) {
  // Some rows pin down close calls: {$not} within quotes stays part of the string, the q before
  // '[a]' is not part of the string token, and "odd""name" gives two names, since doubled double
  // quotes are not folded the way doubled single quotes are.
  struct {
    std::string text;
    std::vector<Tok> special;  // the tokens of kinds 1, 4 and 5 and the delimited names, in order
  } cases[] = {
      {"CREATE PROCEDURE [dbo].[ss_load] @p1 INT = 0 AS\r\n"
       "BEGIN -- load it\r\n"
       "  SELECT [Name x], \"Caption\" FROM [DEF_TABLES] WHERE [Label] = N'it''s' /* keep\r\n  this */\r\n"
       "END\r\nGO\r\n",
       {{0, "[dbo", "[dbo]"}, {0, "[ss_load", "[ss_load]"}, {5, " load it", "-- load it"},
        {0, "[Name x", "[Name x]"}, {0, "\"Caption", "\"Caption\""}, {0, "[DEF_TABLES", "[DEF_TABLES]"},
        {0, "[Label", "[Label]"}, {1, "it's", "'it''s'"}, {5, " keep\r\n  this ", "/* keep\r\n  this */"}}},
      {"select isnull(a.x,'')+'''' from t a where a.d >= {$DATE_BEGIN} and a.s = '{$not}'\n",
       {{1, "", "''"}, {1, "'", "''''"}, {4, "DATE_BEGIN", "{$DATE_BEGIN}"}, {1, "{$not}", "'{$not}'"}}},
      {"CREATE OR REPLACE TRIGGER \"TR_DOC\"\n  BEFORE INSERT ON \"DOC\" FOR EACH ROW\n"
       "DECLARE\n  v_name VARCHAR2(100) := 'O''Brien'; -- default\n"
       "BEGIN\n  :NEW.\"ID\" := seq_doc.NEXTVAL; {$IF ORACLE}/* dialect */{$ENDIF}\n"
       "  RAISE_APPLICATION_ERROR(-20001, 'Value ''x'' too large');\nEND;\n/\n",
       {{0, "\"TR_DOC", "\"TR_DOC\""}, {0, "\"DOC", "\"DOC\""}, {1, "O'Brien", "'O''Brien'"},
        {5, " default", "-- default"}, {0, "\"ID", "\"ID\""}, {4, "IF ORACLE", "{$IF ORACLE}"},
        {5, " dialect ", "/* dialect */"}, {4, "ENDIF", "{$ENDIF}"}, {1, "Value 'x' too large", "'Value ''x'' too large'"}}},
      {"SELECT q'[a]' || 'b', x/*c*/-1, 'tab\there' FROM dual\t\t",
       {{1, "[a]", "'[a]'"}, {1, "b", "'b'"}, {5, "c", "/*c*/"}, {1, "tab\there", "'tab\there'"}}},
      {"update t set c = '" + std::string("\xCF\xF0\xE8\xE2\xE5\xF2") + "' -- unterminated 'quote\r\n where \"odd\"\"name\" = 1",
       {{1, "\xCF\xF0\xE8\xE2\xE5\xF2", "'\xCF\xF0\xE8\xE2\xE5\xF2'"}, {5, " unterminated 'quote", "-- unterminated 'quote"},
        {0, "\"odd", "\"odd\""}, {0, "\"name", "\"name\""}}},
  };
  for (auto& c : cases) {
    std::string rebuilt;
    std::vector<Tok> special;
    // Tokens runs once, before the first pass, so rebuilt is complete by the comparison below.
    // Reading source[0] relies on Tokens leaving out tokens with an empty source.
    for (const Tok& t : Tokens(c.text, &rebuilt))
      if (t.kind == 1 || t.kind == 4 || t.kind == 5 || (t.kind == 0 && (t.source[0] == '[' || t.source[0] == '"')))
        special.push_back(t);
    EXPECT_EQ(rebuilt, c.text);
    EXPECT_EQ(special, c.special) << c.text;
  }
}
