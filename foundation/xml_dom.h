#pragma once
// A small DOM over libxml2: documents and their elements as shared handles.
// An element handle keeps its whole document alive, so elements may outlive
// the document handle they came from. A default-made handle is nil.
// Handles are like pointers: a const handle still lets the node change.
//
// Names and attribute values cross as Windows-1251 byte strings (the form
// the rest of the program uses), texts and markup also as wide strings.
// Every parse runs with network access, DTD loading and entity substitution
// off; a document that declares entities is refused (no external entities,
// no expansion bombs), and nesting deeper than the parser's limit fails.
#include <memory>
#include <string>
#include <vector>

class TStream;
class TXmlDocument;
struct _xmlNode;

namespace xml_detail {
struct DocHolder;
}

class TXmlElement {
 public:
  TXmlElement() = default;
  explicit operator bool() const { return FNode != nullptr; }
  friend bool operator==(const TXmlElement& a, const TXmlElement& b) { return a.FNode == b.FNode; }

  // The qualified name ("p:item") and the name without prefix ("item").
  std::string NodeName() const;
  std::string BaseName() const;
  // The text of all descendant text nodes; setting replaces the children by one text.
  std::u16string Text() const;
  void SetText(const std::u16string& value) const;
  // The element's own markup, without declaration; Format indents it.
  // encoding only has to be one libxml2 knows (else Exception).
  std::u16string Xml() const;
  std::u16string Format(const std::string& encoding, bool indent) const;

  // False when the attribute is absent.
  bool GetAttribute(const std::string& name, std::u16string& value) const;
  void SetAttribute(const std::string& name, const std::u16string& value) const;
  void RemoveAttribute(const std::string& name) const;

  // The first child element, the next sibling element, the parent element; nil when none.
  TXmlElement FirstChildElement() const;
  TXmlElement NextSiblingElement() const;
  TXmlElement ParentElement() const;
  // A new element appended as the last child.
  TXmlElement AppendElement(const std::string& name) const;
  TXmlDocument OwnerDocument() const;

  // Path queries (XPath 1.0) from this element: the elements the path
  // selects, in document order; other kinds of node are passed over. A
  // prefix in the path means the namespace the document binds it to (the
  // first declaration of that prefix in document order), so names match as
  // the document writes them. A path that does not parse raises Exception.
  std::vector<TXmlElement> SelectNodes(const std::string& path) const;
  // The first of them; nil when none.
  TXmlElement SelectSingleNode(const std::string& path) const;

 private:
  friend class TXmlDocument;
  TXmlElement(std::shared_ptr<xml_detail::DocHolder> doc, _xmlNode* node);
  void Check(const char* operation) const;

  std::shared_ptr<xml_detail::DocHolder> FDoc;
  _xmlNode* FNode = nullptr;
};

class TXmlDocument {
 public:
  TXmlDocument() = default;
  explicit operator bool() const { return FDoc != nullptr; }

  // An empty document.
  static TXmlDocument Create();
  // Parsing raises Exception "Ошибка XML" CR LF reason CR LF "XML: \"" source line "\"".
  // Text given as a wide string ignores any encoding its declaration names.
  static TXmlDocument Parse(const std::u16string& xml, bool preserveWhiteSpace = true);
  // Bytes as a file holds them: the encoding comes from the byte-order mark
  // or the declaration (UTF-8 by default).
  static TXmlDocument ParseBytes(const std::string& bytes, bool preserveWhiteSpace = true);

  // The document element; nil when the document has none.
  TXmlElement DocumentElement() const;
  // Makes a new element of that name the document element (the old one is dropped).
  TXmlElement CreateDocumentElement(const std::string& name);

  // The document as text, indented or not, without the XML declaration.
  // encoding only has to be one libxml2 knows (else Exception).
  std::u16string Format(const std::string& encoding, bool indent) const;
  // The document as bytes in the named encoding, with the declaration
  // (naming the encoding; standalone="yes" when asked).
  std::string Bytes(const std::string& encoding, bool standalone, bool indent) const;

 private:
  friend class TXmlElement;
  explicit TXmlDocument(std::shared_ptr<xml_detail::DocHolder> doc) : FDoc(std::move(doc)) {}
  std::shared_ptr<xml_detail::DocHolder> FDoc;
};
