#pragma once
// TfsILWriter: the output of a translation, the intermediate form as flat
// text lines appended in source order. A matched grammar element wraps what
// it wrote by inserting one opening line at the index it remembered and
// appending the closing line, so no tree exists until the translation ends
// and the lines are read as one XML document.
//
// Line forms (the builder's vocabulary):
//   leaf     <NAME text="ESCAPED" pos="L:C"/>
//   wrapper  <NAME pos="L:C"> ... </NAME>
// Texts go through EscapeXMLChars; nothing else is escaped.
//
// A slot may hold several lines: an opening line shares the slot of the
// first line it wraps (Count counts slots).
//
// Lines inserted at the top (used units) shift every remembered index:
// Mark() gives an index that stays right across such insertions.
#include <string>
#include <vector>

#include "platform/types.h"

class TfsILWriter {
 public:
  struct TMark {
    size_t Index;
    size_t TopAtMark;
  };
  TfsILWriter() { FLines.reserve(512); }
  TMark Mark() const { return {FLines.size(), FTopInserted}; }
  size_t IndexOf(const TMark& M) const { return M.Index + (FTopInserted - M.TopAtMark); }
  size_t Count() const { return FLines.size(); }
  const std::string& Line(size_t Index) const { return FLines[Index]; }

  void Leaf(const std::string& Name, const std::string& Text, const std::string& Pos);
  // Wraps the lines from M on in <Name pos="Pos"> ... </Name>.
  void Wrap(const TMark& M, const std::string& Name, const std::string& Pos);
  // Drops the lines from M on.
  void Truncate(const TMark& M);
  void Append(std::string Line) { FLines.push_back(std::move(Line)); }
  // Inserts lines at the top (a used unit); marks taken before stay right.
  void InsertTop(const std::vector<std::string>& Lines);
  std::string PopLast();
  // The whole document: header, <program>, the lines, </program>.
  std::string DocumentText() const;
  void Clear();

 private:
  std::vector<std::string> FLines;
  size_t FTopInserted = 0;
};

// The value of attribute Name in one leaf line ('' when absent), unescaped.
std::string ILLineAttr(const std::string& Line, const std::string& Name);
