#pragma once
// The script engine's own small XML documents: grammars and the intermediate
// form of compiled units travel in them. The model is thin on purpose: an
// item has a name, its attribute text exactly as it stood in the tag
// (unparsed) and child items; text between tags is not kept. Texts are
// Windows-1251 bytes, read and written as they are.
//
// Ownership: a TfsXMLItem owns its children and frees them with itself; an
// item belongs to at most one parent, and freeing it takes it out of that
// parent's list first. A TfsXMLDocument owns its Root.
//
// Rules chosen here where the format leaves them open (tested as a table in
// tests/script_xml_test.cpp):
//   | case                                        | behaviour                                      |
//   | "&" in EscapeXMLChars                       | written as "&#38;", so a literal "&#13;" in a   |
//   |                                             | value survives the round trip                   |
//   | "&#" with no ";" before the value's end     | left as it stands; nothing past the value read  |
//   | "&#" digits ";" with a code above 255       | EConvertError "Invalid character code &#N;"     |
//   | input ending inside an open element         | "Invalid file format" (no truncated tree)       |
//   | an end tag where the root element should be | "Invalid file format"                           |
//   | elements nested deeper than kMaxXMLDepth    | "Invalid file format: elements nested too deep" |
//   | Attr(Name)                                  | parses name="value" pairs; the name must match  |
//   |                                             | a whole attribute name exactly (Prop keeps the  |
//   |                                             | first-occurrence rule for scripts)              |
#include <cstdint>
#include <string>
#include <vector>

#include "platform/object.h"
#include "platform/types.h"

class TStream;

// Writes LF, CR, '"', '<', '>' and '&' as "&#" code ";"; leaves the rest.
std::string EscapeXMLChars(const std::string& S);
// Replaces every "&#" digits ";" by the byte of that code; nothing else.
std::string UnescapeXMLChars(const std::string& S);

// Also the limit of the script parser's output (script_parser_grammar.h), so
// the intermediate form of every program it takes loads again.
constexpr int kMaxXMLDepth = 512;

class TfsXMLItem : public TObject {
  ZARVO_CLASS(TfsXMLItem, TObject)
  TfsXMLItem() = default;
  ~TfsXMLItem() override;
  TfsXMLItem(const TfsXMLItem&) = delete;
  TfsXMLItem& operator=(const TfsXMLItem&) = delete;

  // A new child, appended; owned by this item.
  TfsXMLItem* Add();
  // Appends Item, taking it out of its former parent's list.
  void AddItem(TfsXMLItem* Item);
  // Takes Item out of its former parent and inserts it at Index.
  void InsertItem(Integer Index, TfsXMLItem* Item);
  // Index of the last child named Name (ASCII case ignored), -1 when none.
  Integer Find(const std::string& Name) const;
  // That child; a new child of that name when there is none.
  TfsXMLItem* FindItem(const std::string& Name);
  // The value after the first occurrence of Name in Text (the scripts' rule:
  // a later occurrence is not looked for; see the table above).
  std::string Prop(const std::string& Name) const;
  // The value of the attribute named exactly Name, parsing name="value"
  // pairs; '' when absent. The builder and the grammar reader use this.
  std::string Attr(const std::string& Name) const;
  // Whether an attribute named exactly Name is present.
  bool HasAttr(const std::string& Name) const;
  TfsXMLItem* Root();
  void CopyFrom(const TfsXMLItem* Source);
  // Detaches and frees every child.
  void Clear();
  Integer Count() const { return static_cast<Integer>(FItems.size()); }
  // Child by index; EListError on a bad index.
  TfsXMLItem* Items(Integer Index) const;

  std::string Name;
  std::string Text;
  intptr_t Data = 0;
  TfsXMLItem* Parent() const { return FParent; }

 private:
  void Detach();  // out of the parent's list
  std::vector<TfsXMLItem*> FItems;
  TfsXMLItem* FParent = nullptr;
};

class TfsXMLDocument : public TObject {
  ZARVO_CLASS(TfsXMLDocument, TObject)
  TfsXMLDocument();
  ~TfsXMLDocument() override;
  TfsXMLDocument(const TfsXMLDocument&) = delete;
  TfsXMLDocument& operator=(const TfsXMLDocument&) = delete;

  TfsXMLItem* Root() const { return FRoot; }
  bool IndentOutput = false;

  // Clears Root and reads the header and the root element into it; the
  // stream is left just after the last character read. Bad input raises
  // Exception "Invalid file format".
  void LoadFromStream(TStream* Stream);
  void SaveToStream(TStream* Stream) const;
  void LoadFromFile(const std::string& FileName);
  void SaveToFile(const std::string& FileName) const;
  // The same over a text (what the streams carry).
  void LoadFromString(const std::string& Text);
  std::string SaveToString() const;

 private:
  TfsXMLItem* FRoot;
};

// Reads a document from a stream, buffered in blocks of 4096 bytes.
// *Stream must remain live while this reader is in use.
class TfsXMLReader {
 public:
  explicit TfsXMLReader(TStream* Stream);
  ~TfsXMLReader();
  TfsXMLReader(const TfsXMLReader&) = delete;
  TfsXMLReader& operator=(const TfsXMLReader&) = delete;
  void ReadHeader();
  // Reads the root element into Root.
  void ReadRootItem(TfsXMLItem* Root);

 private:
  bool ReadChar(char& C);
  void ReadTag(std::string& Name, std::string& Text);
  bool ReadItem(TfsXMLItem* Item, int Depth);  // true: it was an end tag
  TStream* FStream;
  std::string FBuffer;
  size_t FBufPos = 0;
};

// Writes a document to a stream. *Stream must remain live while in use.
class TfsXMLWriter {
 public:
  explicit TfsXMLWriter(TStream* Stream) : FStream(Stream) {}
  ~TfsXMLWriter();
  TfsXMLWriter(const TfsXMLWriter&) = delete;
  TfsXMLWriter& operator=(const TfsXMLWriter&) = delete;
  bool IndentOutput = false;
  void WriteHeader();
  void WriteRootItem(const TfsXMLItem* Root);
  void Flush();

 private:
  void WriteLine(const std::string& S);
  void WriteItem(const TfsXMLItem* Item, int Level);
  TStream* FStream;
  std::string FBuffer;
};
