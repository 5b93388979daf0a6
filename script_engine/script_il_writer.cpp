/*
 * Gathers translated lines in FLines and joins them into one XML text at the end. A caller takes a
 * mark, appends lines, then wraps or truncates from it. InsertTop raises a shared counter that
 * keeps older marks right.
 */
#include "script_engine/script_il_writer.h"

#include "script_engine/script_xml.h"

void TfsILWriter::Leaf(const std::string& Name, const std::string& Text, const std::string& Pos) {
  FLines.push_back("<" + Name + " text=\"" + EscapeXMLChars(Text) + "\" pos=\"" + Pos + "\"/>");
}

void TfsILWriter::Wrap(const TMark& M, const std::string& Name, const std::string& Pos) {
  size_t at = IndexOf(M);
  // If lines were removed since the mark, the wrapper opens at the end.
  if (at > FLines.size()) at = FLines.size();
  std::string open = "<" + Name + " pos=\"" + Pos + "\">";
  // The opening line goes in front of the first line wrapped, in the same
  // slot: inserting a slot would move every line after it, once per
  // wrapper, which made long programs slow to translate.
  if (at < FLines.size())
    FLines[at].insert(0, open + "\r\n");
  else
    FLines.push_back(std::move(open));
  FLines.push_back("</" + Name + ">");
}

void TfsILWriter::Truncate(const TMark& M) {
  size_t at = IndexOf(M);
  if (at < FLines.size()) FLines.resize(at);
}

void TfsILWriter::InsertTop(const std::vector<std::string>& Lines) {
  FLines.insert(FLines.begin(), Lines.begin(), Lines.end());
  // A mark at index 5, then 3 lines on top: IndexOf gives 5 + (3 - 0) = 8.
  FTopInserted += Lines.size();
}

// Needs at least one line: back() on an empty vector is undefined.
std::string TfsILWriter::PopLast() {
  std::string line = std::move(FLines.back());
  FLines.pop_back();
  return line;
}

std::string TfsILWriter::DocumentText() const {
  // 64 covers the 44 characters of header and closing tag.
  size_t size = 64;
  for (const std::string& line : FLines) size += line.size() + 2;
  std::string text;
  text.reserve(size);
  text += "<?xml version=\"1.0\"?>\r\n<program>\r\n";
  for (const std::string& line : FLines) {
    text += line;
    text += "\r\n";
  }
  text += "</program>";
  return text;
}

void TfsILWriter::Clear() {
  FLines.clear();
  FTopInserted = 0;
}

std::string ILLineAttr(const std::string& Line, const std::string& Name) {
  // The leading space stops a match inside a longer attribute name.
  std::string key = " " + Name + "=\"";
  size_t at = Line.find(key);
  if (at == std::string::npos) return {};
  at += key.size();
  size_t end = Line.find('"', at);
  if (end == std::string::npos) return {};
  return UnescapeXMLChars(Line.substr(at, end - at));
}
