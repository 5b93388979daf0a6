#pragma once
// The tokens of an SQL text without its comments, names in lower case: what
// the tests' structure checks of generated SQL walk.
#include <string>
#include <utility>
#include <vector>

#include "foundation/sql_parser.h"
#include "platform/strfunc.h"

inline std::vector<std::pair<TSqlTokenKind, std::string>> SqlTokens(const std::string& Text) {
  std::vector<std::pair<TSqlTokenKind, std::string>> tokens;
  TSqlParser parser;
  parser.SetSource(Text);
  while (!parser.Eof()) {
    parser.NextToken();
    if (parser.TokenSource().empty() || parser.TokenKind() == stkComment) continue;
    tokens.emplace_back(parser.TokenKind(), parser.TokenKind() == stkIdentifier ? LowerCase(parser.Token())
                                                                                  : parser.Token());
  }
  return tokens;
}
