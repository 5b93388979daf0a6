/*
 * Splits SQL text into tokens with a single forward position. NextToken skips blanks, picks a
 * reader from the next one or two characters, and the reader moves the position past the token.
 * The source text is then cut from between the start and the new position, so delimiters dropped
 * from the value are still kept there.
 */
#include "foundation/sql_parser.h"

namespace {

bool IsBlank(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

}  // namespace

// Digits and $ may continue a name but not start one. Bytes above 127 are in neither set, so
// outside quotes they come out as single symbols.
TSqlParser::TSqlParser() {
  for (char c : std::string("#@_")) FIdentStart.set(uint8_t(c));
  for (char c = 'A'; c <= 'Z'; ++c) FIdentStart.set(uint8_t(c));
  for (char c = 'a'; c <= 'z'; ++c) FIdentStart.set(uint8_t(c));
  FIdentChars = FIdentStart;
  FIdentChars.set(uint8_t('$'));
  for (char c = '0'; c <= '9'; ++c) FIdentChars.set(uint8_t(c));
}

void TSqlParser::SetSource(const std::string& text) {
  FText = text;
  FPosition = 1;
}

char TSqlParser::Current(size_t ahead) const {
  size_t i = FPosition - 1 + ahead;
  return i < FText.size() ? FText[i] : '\0';
}

void TSqlParser::NextChar() {
  if (Eof()) return;
  FLastChar = FText[FPosition - 1];
  ++FPosition;
}

std::string TSqlParser::NextToken() {
  size_t blanksFrom = FPosition;
  SkipBlanks();
  FLeadingSpace = FText.substr(blanksFrom - 1, FPosition - blanksFrom);
  FTokenStart = FPosition;
  // At the end the kind keeps its previous value and the leading space holds the trailing blanks.
  // An empty source marks this state; an empty value alone does not, as the literal '' has one
  // too.
  if (Eof()) {
    FToken.clear();
    FTokenSource.clear();
    return FToken;
  }
  char c = Current(), next = Current(1);
  std::string value;
  TSqlTokenKind kind;
  if (c == '"') {
    value = ReadDelimited('"'), kind = stkIdentifier;
  } else if (c == '\'') {
    value = ReadString('\''), kind = stkString;
  } else if (c == '-' && next == '-') {
    value = ReadLineComment(), kind = stkComment;
  } else if (c == '/' && next == '*') {
    value = ReadBlockComment(), kind = stkComment;
  } else if (c >= '0' && c <= '9') {
    value = ReadNumber(), kind = stkNumber;
  } else if (c == '[') {
    value = ReadDelimited(']'), kind = stkIdentifier;
  } else if (c == '{' && next == '$') {
    // ReadDelimited keeps the character it starts on. With { passed first, {$IF} is read as "$IF",
    // and dropping the $ leaves "IF".
    NextChar();
    value = ReadDelimited('}').substr(1), kind = stkDirective;
  } else if (FIdentStart.test(uint8_t(c))) {
    value = ReadIdentifier(), kind = stkIdentifier;
  } else {
    value = ReadSymbol(), kind = stkSymbol;
  }
  FTokenKind = kind;
  FToken = std::move(value);
  FTokenSource = FText.substr(FTokenStart - 1, FPosition - FTokenStart);
  return FToken;
}

std::string TSqlParser::ReadSymbol() {
  std::string s(1, Current());
  NextChar();
  return s;
}

// Takes digits and dots only: -1.5 is a symbol and then a number, and 1e5 is the number 1 and then
// the name e5.
std::string TSqlParser::ReadNumber() {
  size_t from = FPosition;
  while (!Eof() && ((Current() >= '0' && Current() <= '9') || Current() == '.')) NextChar();
  return FText.substr(from - 1, FPosition - from);
}

std::string TSqlParser::ReadIdentifier() {
  size_t from = FPosition;
  while (!Eof() && FIdentChars.test(uint8_t(Current()))) NextChar();
  return FText.substr(from - 1, FPosition - from);
}

std::string TSqlParser::ReadLineComment() {
  NextChar();
  NextChar();
  size_t from = FPosition;
  while (!Eof() && Current() != '\r' && Current() != '\n') NextChar();
  return FText.substr(from - 1, FPosition - from);
}

std::string TSqlParser::ReadBlockComment() {
  NextChar();
  NextChar();
  size_t from = FPosition;
  while (!Eof() && !(Current() == '*' && Current(1) == '/')) NextChar();
  std::string value = FText.substr(from - 1, FPosition - from);
  // An unclosed comment runs to the end of the text, where there is no closing pair to skip.
  if (!Eof()) {
    NextChar();
    NextChar();
  }
  return value;
}

std::string TSqlParser::ReadDelimited(char closing) {
  size_t from = FPosition;
  NextChar();
  while (!Eof() && Current() != closing) NextChar();
  std::string value = FText.substr(from - 1, FPosition - from);
  if (!Eof()) NextChar();
  return value;
}

std::string TSqlParser::ReadString(char quote) {
  NextChar();
  std::string value;
  while (!Eof()) {
    char c = Current();
    if (c == quote) {
      // A doubled quote stands for one: 'it''s' has the value it's.
      if (Current(1) == quote) {
        value += quote;
        NextChar();
        NextChar();
        continue;
      }
      NextChar();
      break;
    }
    value += c;
    NextChar();
  }
  return value;
}

bool TSqlParser::SkipBlanks() {
  size_t from = FPosition;
  while (!Eof() && IsBlank(Current())) NextChar();
  return FPosition != from;
}
