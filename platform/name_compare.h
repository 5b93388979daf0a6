#pragma once
// Names of classes, components and properties are identifiers and compare
// without ASCII letter case, as the platform's names do.
#include <string>
#include <string_view>

inline char NameUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

inline bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (NameUpper(a[i]) != NameUpper(b[i])) return false;
  return true;
}

// The key under which a name is filed in a case-insensitive table.
inline std::string NameKey(std::string_view name) {
  std::string key(name);
  for (char& c : key) c = NameUpper(c);
  return key;
}

// The platform's identifier rule: a letter or "_", then letters, digits, "_".
inline bool IsValidIdent(std::string_view ident) {
  if (ident.empty()) return false;
  auto alpha = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  if (!alpha(ident[0])) return false;
  for (char c : ident.substr(1))
    if (!alpha(c) && !(c >= '0' && c <= '9')) return false;
  return true;
}
