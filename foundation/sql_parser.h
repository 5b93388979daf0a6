#pragma once
// TSqlParser cuts SQL text into tokens one call at a time, keeping each
// token's exact source text and the blanks before it, so callers can rewrite
// selected tokens and copy everything else through unchanged.
#include <bitset>
#include <string>

#include "platform/object.h"

enum TSqlTokenKind : uint8_t {
  stkIdentifier = 0,  // plain, "quoted" or [bracketed] name
  stkString = 1,      // 'literal'
  stkNumber = 2,
  stkSymbol = 3,
  stkDirective = 4,   // {$...}
  stkComment = 5,     // -- to line end, or /* ... */
};

class TSqlParser : public TObject {
  ZARVO_CLASS(TSqlParser, TObject)
  TSqlParser();

  void SetSource(const std::string& text);
  bool Eof() const { return FPosition > FText.size(); }
  void NextChar();
  // Reads the next token and returns its value.
  virtual std::string NextToken();

  size_t Position() const { return FPosition; }  // 1-based
  size_t TokenStart() const { return FTokenStart; }
  TSqlTokenKind TokenKind() const { return FTokenKind; }
  const std::string& Token() const { return FToken; }
  const std::string& TokenSource() const { return FTokenSource; }
  const std::string& LeadingSpace() const { return FLeadingSpace; }

 protected:
  virtual std::string ReadSymbol();
  virtual std::string ReadNumber();
  virtual std::string ReadIdentifier();
  virtual std::string ReadLineComment();
  virtual std::string ReadBlockComment();
  virtual std::string ReadDelimited(char closing);
  virtual std::string ReadString(char quote);
  virtual bool SkipBlanks();

  // The character at the position, or at the position plus ahead; 0 past the end.
  char Current(size_t ahead = 0) const;

  std::bitset<256> FIdentStart;
  std::bitset<256> FIdentChars;

 private:
  std::string FText;
  size_t FPosition = 1;
  char FLastChar = 0;
  size_t FTokenStart = 1;
  TSqlTokenKind FTokenKind = stkIdentifier;
  std::string FToken;
  std::string FTokenSource;
  std::string FLeadingSpace;
};

// The Microsoft SQL Server dialect; it tokenizes as the base does.
class TMSSqlParser : public TSqlParser {
  ZARVO_CLASS(TMSSqlParser, TSqlParser)
};
