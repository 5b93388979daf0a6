/*
 * Cuts a script text into words, numbers, strings and single characters, guided by settings
 * instead of fixed language rules. The readers share one 1-based position: SkipBlanks moves it
 * past blanks and comments and records the token start, then a reader advances it over what it
 * accepts. ReadChar and ReadBracketText skip no blanks themselves. ReadNumber and ReadString give
 * an empty string when they find nothing and leave the position at the token start, so a caller
 * can try one after the other. LoadText also indexes the line ends, from which PositionTextOf
 * works out line and column.
 */
#include "script_engine/script_tokenizer.h"

#include <algorithm>

#include "platform/number_format.h"
#include "platform/strfunc.h"

namespace {

bool IsDecimal(char C) { return C >= '0' && C <= '9'; }
bool IsHex(char C) { return IsDecimal(C) || (C >= 'A' && C <= 'F') || (C >= 'a' && C <= 'f'); }
int HexValue(char C) {
  if (IsDecimal(C)) return C - '0';
  return (C | 0x20) - 'a' + 10;
}

// Without a comma Open gets the whole text and Close stays empty, which SkipBlanks takes as a
// comment running to the end of the text.
void SplitPair(const std::string& Text, std::string& Open, std::string& Close) {
  size_t comma = Text.find(',');
  Open = Trim(Text.substr(0, comma));
  Close = comma == std::string::npos ? std::string() : Trim(Text.substr(comma + 1));
}

}  // namespace

bool TfsParser::NoCase::operator()(const std::string& a, const std::string& b) const {
  return CompareText(a, b) < 0;
}

TfsParser::TfsParser() {
  SetIdentifierChars("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz");
  // Even an empty load matters: it puts the NUL into FText and the first entries into FLines,
  // which PositionTextOf indexes unchecked.
  LoadText("");
}

void TfsParser::SetIdentifierChars(const std::string& Chars) {
  std::fill(std::begin(FIdentChars), std::end(FIdentChars), false);
  for (char c : Chars) FIdentChars[static_cast<unsigned char>(c)] = true;
}

void TfsParser::SetBlockComment1(const std::string& Text) { SplitPair(Text, CommentBlock1Open, CommentBlock1Close); }
void TfsParser::SetBlockComment2(const std::string& Text) { SplitPair(Text, CommentBlock2Open, CommentBlock2Close); }

void TfsParser::AddKeyword(const std::string& Word) { FKeywords.insert(Word); }

bool TfsParser::IsKeyword(const std::string& Word) const { return FKeywords.count(Word) != 0; }

void TfsParser::LoadText(const std::string& Text) {
  FText = Text;
  FText += '\0';
  FSize = static_cast<Integer>(Text.size());
  FPosition = FLastPosition = 1;
  FLines.clear();
  // FLines holds 0, the 1-based position of each '\r' and lastly FSize + 1. For "ab\r\ncd" that is
  // 0, 3, 7; a '\n' alone starts no line.
  FLines.push_back(0);
  for (Integer i = 0; i < FSize; ++i)
    if (Text[i] == '\r') FLines.push_back(i + 1);
  FLines.push_back(FSize + 1);
}

void TfsParser::SetPosition(Integer Pos) {
  FPosition = std::clamp<Integer>(Pos, 1, FSize + 1);
  FLastPosition = FPosition;
}

bool TfsParser::StartsAt(Integer Pos, const std::string& S) const {
  // An empty setting matches nowhere, so an unset comment marker has no effect. The length test
  // keeps the appended NUL out of the match.
  if (S.empty() || Pos < 1 || Pos + static_cast<Integer>(S.size()) - 1 > FSize) return false;
  return FText.compare(Pos - 1, S.size(), S) == 0;
}

bool TfsParser::IsLineComment(Integer Pos, const std::string& Marker) const {
  if (!StartsAt(Pos, Marker)) return false;
  // A marker that is a word ("rem") starts no comment inside a longer word.
  return !IsIdentChar(Marker.back()) || !IsIdentChar(At(Pos + static_cast<Integer>(Marker.size())));
}

void TfsParser::SkipBlanks() {
  for (;;) {
    while (FPosition <= FSize) {
      unsigned char c = static_cast<unsigned char>(FText[FPosition - 1]);
      // With SkipEOL off only '\r' stops the skipping; a '\n' is still passed as a blank.
      if (c > ' ' || (c == '\r' && !SkipEOL)) break;
      ++FPosition;
    }
    if (!SkipChar.empty() && StartsAt(FPosition, SkipChar)) {
      FPosition += static_cast<Integer>(SkipChar.size());
      // The line end after a continuation mark is consumed here, so with SkipEOL off the statement
      // goes on in the next line. ReadLineEnd calls SkipBlanks again, which also passes blanks
      // between the mark and the line end.
      ReadLineEnd();
      continue;
    }
    if (FPosition < FSize) {
      const std::string* line = nullptr;
      if (IsLineComment(FPosition, CommentLine1))
        line = &CommentLine1;
      else if (IsLineComment(FPosition, CommentLine2))
        line = &CommentLine2;
      if (line) {
        // Where line ends are tokens the comment leaves its line end.
        while (FPosition <= FSize && FText[FPosition - 1] != '\n' && (SkipEOL || FText[FPosition - 1] != '\r'))
          ++FPosition;
        continue;
      }
      const std::string* close = nullptr;
      if (StartsAt(FPosition, CommentBlock1Open)) {
        FPosition += static_cast<Integer>(CommentBlock1Open.size());
        close = &CommentBlock1Close;
      } else if (StartsAt(FPosition, CommentBlock2Open)) {
        FPosition += static_cast<Integer>(CommentBlock2Open.size());
        close = &CommentBlock2Close;
      }
      if (close) {
        // The search starts after the opening mark, and its result is 0-based. In "{a}b" it is 2,
        // so the position becomes 2 + 1 + 1 = 4, the "b".
        size_t at = close->empty() ? std::string::npos
                                   : FText.find(*close, static_cast<size_t>(FPosition - 1));
        if (at == std::string::npos || static_cast<Integer>(at) >= FSize)
          FPosition = FSize + 1;
        else
          FPosition = std::min<Integer>(static_cast<Integer>(at + close->size()) + 1, FSize + 1);
        continue;
      }
    }
    break;
  }
  FLastPosition = FPosition;
}

bool TfsParser::ReadLineEnd() {
  SkipBlanks();
  char c = At(FPosition);
  // With SkipEOL on, SkipBlanks has already passed the line ends, so the answer is false.
  // Otherwise a run such as "\r\n\r\n" counts as one line end.
  if (c != '\r' && c != '\n') return false;
  while (FPosition <= FSize && (At(FPosition) == '\r' || At(FPosition) == '\n')) ++FPosition;
  return true;
}

std::string TfsParser::ReadWord() {
  if (SkipSpace) SkipBlanks();
  char c = At(FPosition);
  if (FPosition <= FSize && IsIdentChar(c) && !IsDecimal(c)) {
    ++FPosition;
    while (FPosition <= FSize && IsIdentChar(At(FPosition))) ++FPosition;
  }
  // The word is cut from the token start, so with SkipSpace off FLastPosition must already stand
  // at the word, as SetPosition leaves it.
  return FText.substr(FLastPosition - 1, FPosition - FLastPosition);
}

std::string TfsParser::ReadIdentifier() {
  std::string word = ReadWord();
  // A keyword is consumed even though the answer is empty; a caller that wants to read it
  // otherwise goes back to LastPosition.
  return IsKeyword(word) ? std::string() : word;
}

std::string TfsParser::ReadChar() {
  char c = At(FPosition);
  if (FPosition > FSize) return {};
  if ((c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') || (c >= '{' && c <= '~')) {
    ++FPosition;
    return std::string(1, c);
  }
  return {};
}

bool TfsParser::ReadDigits() {
  Integer start = FPosition;
  while (FPosition <= FSize && IsDecimal(At(FPosition))) ++FPosition;
  return FPosition > start;
}

bool TfsParser::ReadInteger() {
  Integer start = FPosition;
  if (StartsAt(FPosition, HexSequence)) {
    FPosition += static_cast<Integer>(HexSequence.size());
    Integer digits = FPosition;
    while (FPosition <= FSize && IsHex(At(FPosition))) ++FPosition;
    if (FPosition > digits) return true;
    // A prefix without digits is no hexadecimal number. With the prefix "0x", the text "0xg" goes
    // back to the start and gives the decimal 0.
    FPosition = start;
  }
  return ReadDigits();
}

std::string TfsParser::ReadNumber() {
  SkipBlanks();
  Integer start = FPosition;
  bool ok = false;
  // A float first: integer, optional "." digits, optional exponent.
  if (ReadInteger()) {
    ok = true;
    if (At(FPosition) == '.') {
      if (IsDecimal(At(FPosition + 1))) {
        ++FPosition;
        ReadDigits();
      } else {
        ok = false;  // "1." or "1..": the float fails as a whole
      }
    }
    if (ok && (At(FPosition) == 'e' || At(FPosition) == 'E')) {
      // The exponent is taken only when a digit follows: "2e5" is one number, while "2e" gives "2"
      // and leaves the "e".
      Integer e = FPosition + 1;
      if (At(e) == '+' || At(e) == '-') ++e;
      if (e <= FSize && IsDecimal(At(e))) {
        FPosition = e;
        ReadDigits();
      }
    }
    if (!ok) {
      // "1..5" lands here: the integer is read again alone, and both dots stay for the next token.
      FPosition = start;
      ok = ReadInteger();
    }
  }
  if (!ok) {
    FPosition = start;
    return {};
  }
  std::string result = FText.substr(start - 1, FPosition - start);
  if (HexSequence != "$" && !HexSequence.empty()) {
    std::string out;
    for (size_t i = 0; i < result.size();) {
      if (result.compare(i, HexSequence.size(), HexSequence) == 0) {
        out += '$';
        i += HexSequence.size();
      } else {
        out += result[i++];
      }
    }
    result = out;
  }
  return result;
}

std::string TfsParser::ReadString() {
  SkipBlanks();
  const bool escapes = StringQuotes == '"';
  std::string text;
  bool any = false;
  for (;;) {
    Integer pieceStart = FPosition;
    if (FPosition <= FSize && At(FPosition) == StringQuotes) {
      std::string piece;
      ++FPosition;
      bool closed = false;
      while (FPosition <= FSize) {
        char c = At(FPosition);
        if (c == StringQuotes) {
          // Only without escapes does a doubled quote stand for one quote. With double quotes as
          // the setting, "a""b" is two pieces that join to ab.
          if (!escapes && At(FPosition + 1) == StringQuotes) {
            piece += c;
            FPosition += 2;
            continue;
          }
          ++FPosition;
          closed = true;
          break;
        }
        if (static_cast<unsigned char>(c) < 32) break;
        if (escapes && c == '\\') {
          char n = At(FPosition + 1);
          if (static_cast<unsigned char>(n) < 32) break;
          FPosition += 2;
          if (n == 'n' || n == 'N') {
            piece += '\n';
          } else if (n == 'r' || n == 'R') {
            piece += '\r';
          } else if (n == 'x' || n == 'X') {
            int code = 0, digits = 0;
            while (FPosition <= FSize && IsHex(At(FPosition)) && digits < 2) {
              code = code * 16 + HexValue(At(FPosition));
              ++FPosition;
              ++digits;
            }
            if (digits > 0) piece += static_cast<char>(code);
          } else {
            piece += n;
          }
          continue;
        }
        piece += c;
        ++FPosition;
      }
      if (!closed) {
        // Pieces already joined are kept; the position goes back only to the start of the failed
        // one.
        FPosition = pieceStart;
        break;
      }
      text += piece;
      any = true;
      continue;
    }
    if (FPosition <= FSize && At(FPosition) == '#') {
      ++FPosition;
      Integer numStart = FPosition;
      if (!ReadInteger()) {
        FPosition = pieceStart;
        break;
      }
      std::string num = FText.substr(numStart - 1, FPosition - numStart);
      if (!HexSequence.empty() && num.compare(0, HexSequence.size(), HexSequence) == 0)
        num = "$" + num.substr(HexSequence.size());
      int64_t code;
      if (!TryStrToInt64(num, code) || code < 0 || code > 255) {
        FPosition = pieceStart;
        break;
      }
      text += static_cast<char>(code);
      any = true;
      continue;
    }
    break;
  }
  // Inner quotes are not doubled again, so only the first and last characters are delimiters. The
  // flag tells an empty literal, answered as two quotes, from no string at all.
  return any ? "'" + text + "'" : std::string();
}

// From "a<b>c>d" this gives "a<b>c" and leaves the position on the closing ">". Brackets inside
// quotes do not count. A line end gives an empty string and restores the position, while the end
// of the text returns what was read so far.
std::string TfsParser::ReadBracketText() {
  Integer start = FPosition;
  int depth = 1;
  bool single = false, dbl = false;
  while (FPosition <= FSize) {
    char c = At(FPosition);
    if (c == '\r' || c == '\n') {
      FPosition = start;
      return {};
    }
    if (c == '\'' && !dbl) {
      single = !single;
    } else if (c == '"' && !single) {
      dbl = !dbl;
    } else if (!single && !dbl) {
      if (c == '<') {
        ++depth;
      } else if (c == '>') {
        if (--depth == 0) break;
      }
    }
    ++FPosition;
  }
  return FText.substr(start - 1, FPosition - start);
}

std::string TfsParser::PositionTextOf(Integer P) const {
  const auto& L = FLines;
  const Integer k1 = static_cast<Integer>(L.size()) - 1;  // k + 1
  if (P > L[k1]) return IntToStr(k1) + ":" + IntToStr(L[k1] - L[k1 - 1]);
  // The first line m (1..k+1) with L[m] >= P.
  Integer m = static_cast<Integer>(std::lower_bound(L.begin() + 1, L.end(), P) - L.begin());
  if (L[m] == P) return IntToStr(m + 1) + ":0";
  if (L[m - 1] == P) return IntToStr(m) + ":0";
  // In "ab\r\ncd" the "c" is position 5: m is 2, as 7 is the first entry not below 5, and 5 - 3 -
  // 1 gives "2:1". The '\n' after the '\r' takes column 0.
  return IntToStr(m) + ":" + IntToStr(P - L[m - 1] - 1);
}
