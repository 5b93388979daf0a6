#pragma once
// The platform's basic string routines. Single-byte strings are Windows-1251
// bytes; positions are 1-based and out-of-range arguments are clamped as the
// platform does, never undefined.
//
// Case and comparison come in three families:
//  - UpperCase, LowerCase, CompareStr, CompareText, SameText: ASCII only,
//    ordinal; the result is the difference of the first differing bytes (or
//    of the lengths).
//  - Ansi...: Windows-1251 letters, Cyrillic and Ё/ё included; comparison
//    in Russian collation order.
//  - Wide...: the same on UTF-16.
//
// Collation is ICU's Russian collator on the UTF-16 form, with Latin letters
// before Cyrillic as in the platform's Russian order (the collator's own
// tailoring would put Cyrillic first). The results are -1, 0 or 1:
//  - AnsiCompareStr/WideCompareStr: case-sensitive (lower case before upper
//    case of the same letter); strings that the collator cannot tell apart
//    (ignorable characters such as control codes or the soft hyphen) are
//    ordered by their code units, so only identical strings give 0.
//  - AnsiCompareText/WideCompareText: case-insensitive; 0 exactly when the
//    strings differ only in letter case, other collator ties ordered by the
//    code units of the lower-case forms. Both orders are total, so sorting
//    is deterministic.
// Е and Ё are different letters of equal rank: "еж" < "ёж" < "ежа".
#include <initializer_list>
#include <string>
#include <string_view>

// ---- case -------------------------------------------------------------------
std::string UpperCase(std::string_view s);  // a..z only
std::string LowerCase(std::string_view s);
std::string AnsiUpperCase(std::string_view s);
std::string AnsiLowerCase(std::string_view s);
char AnsiUpperChar(char c);
char AnsiLowerChar(char c);
std::u16string WideUpperCase(std::u16string_view s);  // one unit for one unit
std::u16string WideLowerCase(std::u16string_view s);

// ---- comparison ---------------------------------------------------------------
int CompareStr(std::string_view a, std::string_view b);
int CompareText(std::string_view a, std::string_view b);
bool SameStr(std::string_view a, std::string_view b);
bool SameText(std::string_view a, std::string_view b);
int AnsiCompareStr(std::string_view a, std::string_view b);
int AnsiCompareText(std::string_view a, std::string_view b);
bool AnsiSameStr(std::string_view a, std::string_view b);
bool AnsiSameText(std::string_view a, std::string_view b);
int WideCompareStr(std::u16string_view a, std::u16string_view b);
int WideCompareText(std::u16string_view a, std::u16string_view b);
bool WideSameStr(std::u16string_view a, std::u16string_view b);
bool WideSameText(std::u16string_view a, std::u16string_view b);

// ---- trimming -----------------------------------------------------------------
// Remove leading/trailing characters up to and including ' ' (controls too).
std::string Trim(std::string_view s);
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);
std::u16string WideTrim(std::u16string_view s);
std::u16string WideTrimLeft(std::u16string_view s);
std::u16string WideTrimRight(std::u16string_view s);
// True when the string trims to empty.
bool IsBlank(std::string_view s);
bool IsBlank(std::u16string_view s);

// ---- search and edit ------------------------------------------------------------
// 1-based position of the first occurrence, 0 if none (or if sub is empty).
int Pos(std::string_view sub, std::string_view s);
// As Pos, starting at 1-based offset; 0 when offset is outside 1..Length(s).
int PosEx(std::string_view sub, std::string_view s, int offset = 1);
int AnsiPos(std::string_view sub, std::string_view s);
int Pos(std::u16string_view sub, std::u16string_view s);

// Up to count characters from 1-based index; index below 1 counts as 1.
std::string Copy(std::string_view s, int index, int count);
std::u16string Copy(std::u16string_view s, int index, int count);
// Removes up to count characters from index; nothing if index is outside s.
void Delete(std::string& s, int index, int count);
void Delete(std::u16string& s, int index, int count);
// Inserts source before index; index is clamped to 1..Length(s)+1.
void Insert(std::string_view source, std::string& s, int index);
void Insert(std::u16string_view source, std::u16string& s, int index);
std::string StringOfChar(char c, int count);
std::u16string StringOfChar(char16_t c, int count);

enum TReplaceFlag { rfReplaceAll = 1, rfIgnoreCase = 2 };
// A set of TReplaceFlag: TReplaceFlags{rfReplaceAll, rfIgnoreCase}.
class TReplaceFlags {
 public:
  constexpr TReplaceFlags() = default;
  constexpr TReplaceFlags(std::initializer_list<TReplaceFlag> flags) {
    for (TReplaceFlag f : flags) bits_ |= f;
  }
  constexpr bool Contains(TReplaceFlag f) const { return (bits_ & f) != 0; }

 private:
  unsigned bits_ = 0;
};
// Replaces the first (or, with rfReplaceAll, every) occurrence of oldPattern,
// scanning left to right; rfIgnoreCase matches as AnsiSameText letter by
// letter (Windows-1251 case). An empty oldPattern changes nothing.
std::string StringReplace(std::string_view s, std::string_view oldPattern,
                          std::string_view newPattern, TReplaceFlags flags = {});

// 'It''s' style quoting and its inverse.
std::string QuotedStr(std::string_view s);
std::string AnsiQuotedStr(std::string_view s, char quote);
// Reads a quoted string at the front of src and advances src past the closing
// quote (to the end if there is none); doubled quotes stand for one. Returns
// "" and leaves src alone when src does not begin with quote.
std::string AnsiExtractQuotedStr(std::string_view& src, char quote);
// The dequoted text when s is exactly one quoted string; otherwise s unchanged.
std::string AnsiDequotedStr(std::string_view s, char quote);

enum TTextLineBreakStyle { tlbsLF, tlbsCRLF };
// Makes every CR, LF and CR LF a line break of the given style.
std::string AdjustLineBreaks(std::string_view s, TTextLineBreakStyle style = tlbsCRLF);

// Whether the character at 1-based index is one of delimiters.
bool IsDelimiter(std::string_view delimiters, std::string_view s, int index);
// 1-based index of the last character of s found in delimiters, 0 if none.
int LastDelimiter(std::string_view delimiters, std::string_view s);

// Breaks lines longer than maxCol after the last break character before the
// limit (never inside '...' or "..." quotes); existing CR/LF line ends reset
// the column. A line with no break point stays long.
std::string WrapText(std::string_view line, std::string_view breakStr = "\r\n",
                     std::string_view breakChars = " -\t", int maxCol = 45);
