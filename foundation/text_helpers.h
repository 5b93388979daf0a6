#pragma once
// Free helpers of the core that every other part calls: blank and character
// tests, tokens of separated texts, splitting into lists, a JSON string
// escaper and the conversion of UTF-8 text files to the ANSI code page.
// Scripts see most of them under the same names.
#include <string>
#include <string_view>

#include "foundation/text_utils.h"  // TSysCharSet
#include "platform/types.h"
#include "platform/variant.h"

class TStream;
class TStrings;

std::string IfThenStr(bool Condition, const std::string& TrueText, const std::string& FalseText);
// Empty, or blanks (character 32) only; tabs, CR and LF are content.
bool IsEmptyOrSpaces(std::string_view S);
// Every character in Chars; true for an empty text.
bool ConsistsOfChars(std::string_view S, const TSysCharSet& Chars);
// Default when S IsEmptyOrSpaces, else S.
std::string DefaultIfBlank(const std::string& S, const std::string& Default);
// Default when Value is Null; anything else, Unassigned included, unchanged.
Variant NullToDefault(const Variant& Value, const Variant& Default);
std::string ReplaceChar(std::string_view S, char OldChar, char NewChar);
std::string ReplaceCharsInSet(std::string_view S, const TSysCharSet& Chars, char NewChar);

// Token number Index (0-based; negative counts as 0) of S split at Sep.
// Separators between two Quote characters do not split; quotes stay in the
// token, nothing is trimmed; Quote 0 means no quoting. '' when S is empty or
// the token does not exist.
std::string ExtractToken(Integer Index, std::string_view S, char Sep, char Quote = '\0');
// Appends the pieces of S split at Sep to Strings (cleared first when Clear):
// "a;;b" gives a, '', b; "a;" gives a; ";" gives one empty item; '' nothing.
void SplitToStrings(TStrings* Strings, std::string_view S, char Sep, bool Clear);

// Every double quote and backslash preceded by a backslash; nothing else
// changes and no quotes are added.
std::u16string JSONEncode(std::u16string_view Value);

// Writes the bytes of S at the stream's position; the number written.
Integer StreamWriteString(TStream* Stream, std::string_view S);
// Converts a UTF-8 text file into a file in the ANSI code page, a line at a
// time. Line breaks pass unchanged, a leading byte-order mark is dropped,
// characters the code page lacks become '?'. The input is opened first: a
// missing input creates no output.
void FileUtf8ToAnsi(const std::string& InFileName, const std::string& OutFileName);
