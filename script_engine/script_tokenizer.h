#pragma once
// TfsParser: the tokenizer that reads script source for the grammar-driven
// parser and for declaration texts. It knows no language: comment markers,
// the string quote, the hexadecimal prefix, identifier characters, keywords
// and line handling are settings, filled from a grammar's <parser> section.
// Readers work on a current position (1-based) and leave it after what they
// read; a caller that backtracks sets it back with SetPosition.
//
// The text is held with one NUL appended, so every read can look one
// character ahead without a bounds test.
//
// Rules chosen here where the reading rules leave them open (tested as a
// table in tests/script_tokenizer_test.cpp):
//   | case                                  | behaviour                                   |
//   | "#" code above 255 in a string        | the piece fails (position back to the "#")  |
//   | "#" with a "0x" prefix                | read as hexadecimal through the prefix      |
//   | backslash before a control character  | the quoted piece fails, as a line end does  |
//   | a block comment never closed          | reading ends at the end of the text         |
//   | "\x" escape                           | takes at most two hexadecimal digits        |
//   | line comment with SkipEOL off         | ends before its line end (which stays a     |
//   |                                       | token)                                      |
//   | word-like comment marker ("rem")      | no comment when an identifier character     |
//   |                                       | follows ("remaining")                       |
#include <set>
#include <string>
#include <vector>

#include "platform/types.h"

class TfsParser {
 public:
  TfsParser();

  // Sets the text, the position and token start to 1, builds the line index.
  void LoadText(const std::string& Text);
  const std::string& Text() const { return FText; }  // with the NUL
  Integer Length() const { return FSize; }
  Integer Position() const { return FPosition; }
  Integer LastPosition() const { return FLastPosition; }  // the token start
  void SetPosition(Integer Pos);

  // Blanks, continuation characters and comments; the token start becomes
  // the position reached.
  void SkipBlanks();
  bool ReadLineEnd();
  std::string ReadWord();
  std::string ReadIdentifier();  // a word that is no keyword, else ''
  bool IsKeyword(const std::string& Word) const;
  std::string ReadChar();  // one punctuation character, no blanks skipped
  std::string ReadNumber();  // hexadecimal answered with "$"
  std::string ReadString();  // answered in single quotes
  std::string ReadBracketText();  // called just after a "<"
  // "line:column" of the current position (first character: "1:0").
  std::string PositionText() const { return PositionTextOf(FPosition); }
  std::string PositionTextOf(Integer Pos) const;

  // Settings.
  std::string CommentLine1 = "//";
  std::string CommentLine2;
  std::string CommentBlock1Open = "{", CommentBlock1Close = "}";
  std::string CommentBlock2Open = "(*", CommentBlock2Close = "*)";
  char StringQuotes = '\'';
  std::string HexSequence = "$";
  std::string SkipChar;
  bool SkipEOL = true;
  bool SkipSpace = true;
  void SetIdentifierChars(const std::string& Chars);
  // Comma texts "open,close".
  void SetBlockComment1(const std::string& Text);
  void SetBlockComment2(const std::string& Text);
  void AddKeyword(const std::string& Word);
  void ClearKeywords() { FKeywords.clear(); }

 private:
  char At(Integer Pos) const { return Pos >= 1 && Pos <= FSize ? FText[Pos - 1] : '\0'; }
  bool StartsAt(Integer Pos, const std::string& S) const;
  bool IsLineComment(Integer Pos, const std::string& Marker) const;
  bool IsIdentChar(char C) const { return FIdentChars[static_cast<unsigned char>(C)]; }
  bool ReadInteger();  // at the position, no blanks skipped
  bool ReadDigits();

  struct NoCase {
    bool operator()(const std::string& a, const std::string& b) const;
  };
  std::string FText;
  Integer FSize = 0;
  Integer FPosition = 1;
  Integer FLastPosition = 1;
  std::vector<Integer> FLines;
  bool FIdentChars[256] = {};
  std::set<std::string, NoCase> FKeywords;
};
