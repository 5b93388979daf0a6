/*
 * Parses an edit mask into a list of output positions, then walks that list once to lay a value
 * over it. Separators and case switches are resolved during parsing, so the formatting loop meets
 * only data positions and fixed characters. Each call parses its mask anew and keeps no state.
 */
#include "platform/edit_mask.h"

#include <vector>

#include "platform/strfunc.h"

namespace {

struct TMaskPos {
  bool Data = false;
  char Literal = ' ';
  int Case = 0;  // 1 upper, -1 lower
};

struct TParsedMask {
  std::vector<TMaskPos> Positions;
  bool SaveLiterals = true;
  char Blank = '_';
};

bool IsDataChar(char c) {
  switch (c) {
    case '0': case '9': case '#': case 'L': case 'l': case 'A': case 'a': case 'C': case 'c': return true;
    default: return false;
  }
}

TParsedMask ParseMask(const std::string& EditMask, const TFormatSettings& fs) {
  TParsedMask m;
  // The mask proper ends at the first ';' that no '\' escapes.
  size_t end = 0;
  for (; end < EditMask.size(); ++end) {
    // Stepping over the escaped character keeps "\;" inside the mask: "0\;0;0" splits into the
    // mask "0\;0" and the save field "0".
    if (EditMask[end] == '\\' && end + 1 < EditMask.size()) {
      ++end;
      continue;
    }
    if (EditMask[end] == ';') break;
  }
  if (end < EditMask.size()) {
    const std::string rest = EditMask.substr(end + 1);
    const size_t semi = rest.find(';');
    const std::string save = rest.substr(0, semi);
    if (!save.empty()) m.SaveLiterals = save[0] != '0';
    if (semi != std::string::npos && semi + 1 < rest.size()) m.Blank = rest[semi + 1];
  }
  int caseMode = 0;
  for (size_t i = 0; i < end; ++i) {
    const char c = EditMask[i];
    TMaskPos p;
    // Tested before the single '<', which would otherwise select lower case and leave the '>' to
    // select upper case.
    if (c == '<' && i + 1 < end && EditMask[i + 1] == '>') {
      caseMode = 0;
      ++i;
      continue;
    }
    if (c == '>') {
      caseMode = 1;
      continue;
    }
    if (c == '<') {
      caseMode = -1;
      continue;
    }
    if (c == '!') continue;
    if (c == '\\') {
      if (i + 1 >= end) break;
      p.Literal = EditMask[++i];
    } else if (IsDataChar(c)) {
      p.Data = true;
      p.Case = caseMode;
    } else if (c == '/') {
      p.Literal = fs.DateSeparator;
    } else if (c == ':') {
      p.Literal = fs.TimeSeparator;
    } else if (c == '_') {
      p.Literal = ' ';
    } else {
      p.Literal = c;
    }
    m.Positions.push_back(p);
  }
  return m;
}

char Cased(char c, int mode) {
  if (mode > 0) return AnsiUpperChar(c);
  if (mode < 0) return AnsiLowerChar(c);
  return c;
}

}  // namespace

std::string FormatMaskText(const std::string& EditMask, const std::string& Value, const TFormatSettings& fs) {
  const TParsedMask m = ParseMask(EditMask, fs);
  if (m.Positions.empty()) return Value;
  std::string out;
  out.reserve(m.Positions.size());
  size_t next = 0;
  for (const TMaskPos& p : m.Positions) {
    if (!p.Data) {
      out += p.Literal;
      // A saved literal uses up one character of Value, whatever it is, though the mask's own is
      // shown. So "00-00" turns "12-34" into "12-34", and "00-00;0" gets the same from "1234".
      if (m.SaveLiterals && next < Value.size()) ++next;
      continue;
    }
    // Characters of Value left over after the last position are dropped.
    out += next < Value.size() ? Cased(Value[next++], p.Case) : m.Blank;
  }
  return out;
}

std::string FormatMaskText(const std::string& EditMask, const std::string& Value) {
  return FormatMaskText(EditMask, Value, FormatSettings());
}
