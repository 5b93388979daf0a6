#pragma once
// General text helpers: characters and padding, lists joined and split by
// delimiters, "<name>" templates, SQL scripts split at "GO" lines, server
// message cleanup. Texts are Windows-1251 byte strings; positions are 1-based.
// Scripts see these under the same names.
#include <bitset>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/types.h"

class TList;
class TStrings;

// A set of byte characters.
using TSysCharSet = std::bitset<256>;
TSysCharSet CharSet(std::string_view chars);

// ---- characters and padding ---------------------------------------------------
int CharCount(char C, std::string_view S);
bool HasCharInSet(std::string_view S, const TSysCharSet& Chars);
std::string DeleteChars(std::string_view S, const TSysCharSet& Chars);
std::string DeleteSpaces(std::string_view S);  // blanks (32) only
// The part before the first character of the set; all of S when none occurs.
std::string CopyUntilChars(std::string_view S, const TSysCharSet& Chars);
// The last Count characters; all of S when it is shorter.
std::string StrRight(std::string_view S, int Count);
std::string TrimSetChars(std::string_view S, const TSysCharSet& Left, const TSysCharSet& Right);
// Text trimmed, then FillChar (any text) repeated Len - length times before
// it, after it, or (Len - length) div 2 times on each side. Never cut.
std::string PadLeft(std::string_view Text, int Len, std::string_view FillChar);
std::string PadRight(std::string_view Text, int Len, std::string_view FillChar);
std::string PadCenter(std::string_view Text, int Len, std::string_view FillChar);
std::string DupeString(std::string_view Text, int Count);  // '' for Count <= 0
// Keeps the characters whose code lies inside (outside) the range.
std::string CutCharsNotInRange(std::string_view S, int AllowedStart, int AllowedEnd);
std::string CutCharsInRange(std::string_view S, int RangeStart, int RangeEnd);
// Between the ANSI page and the console's old OEM page; same length.
std::string Ansi2Oem(std::string_view Value);
std::string Oem2Ansi(std::string_view Value);
// FormatFloat with a one-character separator argument in place of the
// current one for this call; other lengths keep the current separator.
std::string FormatFloatEh(const std::string& Format, const std::string& DecimalSeparator,
                          const std::string& ThousandSeparator, double Value);
// LF, CR, '"', '&', '<', '>' as "&#" code ";". Ampersand has no effect.
std::string StrToXML(std::string_view S, bool Ampersand = true);
// The word around Position: rightwards from it and leftwards from Position - 1
// up to a delimiter (#0, LF, CR, blank and "%'()*+,-./:;<=>[\]{|}).
std::string GetWordAtPos(std::string_view Text, int Position);
// "ORA-20001: text ORA-06512: ..." gives "text ": the first code dropped, the
// stack of further codes cut off.
std::string ExtractOraMessage(std::string_view S);
inline int BoolToInt(bool Value) { return Value ? 1 : 0; }

// Colours as the platform's colour type: 0x00BBGGRR, system colours
// 0x80000000 + index, clNone 0x1FFFFFFF, clDefault 0x20000000.
using TColor = int32_t;
// A colour name ("clRed", case ignored) or number ("255", "$FF"); Default
// for a blank text or one that is neither.
TColor StrToColorDef(const std::string& S, TColor Default);

// ---- lists and texts ----------------------------------------------------------
// Every line followed by Delim, the last one too.
std::string StringsToText(const TStrings* Strings, const std::string& Delim = "|");
// Adds every piece of Text that a Delimiter follows (text after the last one
// is not added; an empty Delimiter adds nothing); clears Strings first unless Append.
void TextToStrings(const std::string& Text, TStrings* Strings, const std::string& Delimiter = "|",
                   bool Append = false);
// Trailing lines that are empty or blank dropped; CR LF after every line.
std::string DeleteTrailingBlankLines(const std::string& S);
// Blocks of lines between separator lines (trimmed, case ignored): every
// separator adds the block before it, even an empty one; the last block is
// added when not blank. A block's leading blank lines are dropped, its lines
// joined with CR LF.
void SplitTextAtSeparatorLines(const std::string& Text, const std::string& Separator, TStrings* List);
void SplitScriptOnGO(const std::string& Text, TStrings* List);
// Frees every object of the list (each one once, also when it is listed
// twice or the list owns it) and clears the list; Careful frees from the
// last item down. Nothing for a nil list.
void ClearObjectList(TList* List, bool Careful = false);
// Milliseconds between two tick counts, across the 32-bit wrap as
// (2^32 - 1 - Start) + Finish.
Cardinal GetTickDiff(Cardinal Start, Cardinal Finish);

// ---- templates ----------------------------------------------------------------
// Finds the value of a tag name; false when there is none.
using TTemplateLookup = std::function<bool(const std::string& Name, std::string& Value)>;
// Text with every "<name>" replaced by its looked-up value. Raises Exception
// for "<" inside a tag ("Не закрытая вставка в строке "%s"."), ">" outside one
// ("Не открытая вставка в строке "%s".") and a failed lookup ("Не найдено
// значение вставки "%s" при обработке строки "%s"."). A tag still open at the
// end is dropped.
std::string ReplaceTemplateTags(const std::string& Text, const TTemplateLookup& Lookup);
