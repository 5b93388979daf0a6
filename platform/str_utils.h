#pragma once
// The runtime's text tests and edits of its string utilities: containment,
// prefix and suffix tests (the ...Text forms ignore Windows-1251 letter case,
// the ...Str forms compare bytes), left and right parts, reversal and
// stuffing. Positions and counts are 1-based and clamped as the runtime's.
#include <string>
#include <string_view>

// An empty SubText is contained nowhere but starts and ends every text.
bool ContainsText(std::string_view Text, std::string_view SubText);
bool StartsText(std::string_view SubText, std::string_view Text);
bool EndsText(std::string_view SubText, std::string_view Text);
bool ContainsStr(std::string_view Text, std::string_view SubText);
bool StartsStr(std::string_view SubText, std::string_view Text);
bool EndsStr(std::string_view SubText, std::string_view Text);

// The first or last Count characters ('' for Count <= 0, all when longer).
std::string LeftStr(std::string_view Text, int Count);
std::string RightStr(std::string_view Text, int Count);
std::string ReverseString(std::string_view Text);
// Text with Length characters from Start replaced by SubText.
std::string StuffString(std::string_view Text, unsigned Start, unsigned Length, std::string_view SubText);
