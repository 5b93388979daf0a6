/*
 * Compares, cuts and edits byte strings. The case-blind tests go through the platform's Ansi
 * routines and the others work on raw bytes. Lengths are tested or clamped first, so that no
 * substr call starts beyond the text, which would throw.
 */
#include "platform/str_utils.h"

#include <algorithm>
#include <cstdint>

#include "platform/strfunc.h"

bool ContainsText(std::string_view Text, std::string_view SubText) {
  return ContainsStr(AnsiUpperCase(Text), AnsiUpperCase(SubText));
}

bool StartsText(std::string_view SubText, std::string_view Text) {
  return SubText.size() <= Text.size() && AnsiSameText(SubText, Text.substr(0, SubText.size()));
}

bool EndsText(std::string_view SubText, std::string_view Text) {
  // The size test must come first: without it the unsigned subtraction wraps.
  return SubText.size() <= Text.size() && AnsiSameText(SubText, Text.substr(Text.size() - SubText.size()));
}

bool ContainsStr(std::string_view Text, std::string_view SubText) {
  return !SubText.empty() && Text.find(SubText) != std::string_view::npos;
}

bool StartsStr(std::string_view SubText, std::string_view Text) { return Text.starts_with(SubText); }

bool EndsStr(std::string_view SubText, std::string_view Text) { return Text.ends_with(SubText); }

std::string LeftStr(std::string_view Text, int Count) {
  if (Count <= 0) return std::string();
  return std::string(Text.substr(0, static_cast<size_t>(Count)));
}

std::string RightStr(std::string_view Text, int Count) {
  if (Count <= 0) return std::string();
  const size_t n = std::min(Text.size(), static_cast<size_t>(Count));
  return std::string(Text.substr(Text.size() - n));
}

std::string ReverseString(std::string_view Text) { return std::string(Text.rbegin(), Text.rend()); }

std::string StuffString(std::string_view Text, unsigned Start, unsigned Length, std::string_view SubText) {
  // Both parts are copies whose 1-based index clamps to 1, as the runtime's.
  const uint64_t from = std::max<uint64_t>(uint64_t(Start) + Length, 1) - 1;
  // For "abcdef" with Start 2 and Length 3, head is 1 and from is 4, so "a" and "ef" stay around
  // SubText. Start 0 with Length 3 drops only two characters, as from is then 2. The 64-bit sum
  // above cannot wrap.
  const size_t head = std::min<size_t>(Start == 0 ? 0 : Start - 1, Text.size());
  const size_t tail = static_cast<size_t>(std::min<uint64_t>(from, Text.size()));
  std::string r(Text.substr(0, head));
  r += SubText;
  r += Text.substr(tail);
  return r;
}
