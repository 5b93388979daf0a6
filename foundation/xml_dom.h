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

#include "platform/exceptions.h"

class TStream;
class TXmlDocument;
class TXmlElement;
class TXmlNodeHandle;
struct _xmlNode;

// A document that does not parse. The message is the one Parse documents;
// the parts of it stay apart for callers that report them their own way.
class EXmlParseError : public Exception {
  ZARVO_CLASS(EXmlParseError, Exception)
  EXmlParseError(const std::string& message, const std::string& reason, int code, int line, int column,
                 const std::u16string& sourceLine)
      : Exception(message), Reason(reason), Code(code), Line(line), Column(column), SourceLine(sourceLine) {}
  std::string Reason;  // Windows-1251
  int Code = 0;        // the parser's error number
  int Line = 0, Column = 0;
  std::u16string SourceLine;
};

// An attribute as the document holds it; namespace declarations come as
// attributes named "xmlns" or "xmlns:prefix".
struct TXmlAttr {
  std::u16string Name, Value;
};

enum class TXmlNodeKind { Element, Text, CData, Comment, ProcessingInstruction, Other };

// The W3C canonical forms an element can be written in.
enum class TXmlCanonicalMethod { Exclusive10, Inclusive10, Inclusive11 };

struct TXmlNode;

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
  // An attribute that is there (a namespace declaration here too) takes the
  // new value where it stands; a new one goes after the others.
  void SetAttribute(const std::string& name, const std::u16string& value) const;
  void RemoveAttribute(const std::string& name) const;

  // The first child element, the next sibling element, the parent element; nil when none.
  TXmlElement FirstChildElement() const;
  TXmlElement NextSiblingElement() const;
  TXmlElement ParentElement() const;
  // A new element appended as the last child.
  TXmlElement AppendElement(const std::string& name) const;
  // A new element inserted before the child before (appended when before is nil).
  TXmlElement InsertElement(const std::string& name, const TXmlElement& before) const;
  // The elements of an XML fragment, parsed with the prefixes in scope here
  // and inserted before the child before (appended when nil); a fragment
  // that does not parse raises EXmlParseError.
  std::vector<TXmlElement> InsertXml(const std::u16string& fragment, const TXmlElement& before) const;
  // Declares a namespace prefix ("" for the default) here, or changes the
  // namespace an existing declaration here names.
  void DeclareNamespace(const std::string& prefix, const std::u16string& uri) const;
  void RemoveNamespaceDeclaration(const std::string& prefix) const;
  TXmlDocument OwnerDocument() const;

  // The qualified name as the document writes it, in UTF-16.
  std::u16string WideNodeName() const;
  // Namespace declarations first (in the order written), then the
  // attributes in the order written.
  std::vector<TXmlAttr> Attributes() const;
  // Every child node in document order.
  std::vector<TXmlNode> ChildNodes() const;

  // Path queries (XPath 1.0) from this element: the elements the path
  // selects, in document order; other kinds of node are passed over. Names
  // match as the document writes them, prefix included, whatever namespaces
  // are declared: "//Signature" finds <Signature xmlns="..."> and not
  // <ds:Signature>; a prefix needs no declaration. A path that does not
  // parse raises Exception.
  // others, when given, receives the names of the selected nodes that are
  // no elements ("@name" for an attribute, "#text" and the like otherwise).
  std::vector<TXmlElement> SelectNodes(const std::string& path, std::vector<std::string>* others = nullptr) const;
  // The first of them; nil when none.
  TXmlElement SelectSingleNode(const std::string& path) const;

  // The canonical form (UTF-8) of the element and its subtree where they
  // stand in the document: the node set of a same-document reference to it,
  // as signature receivers compute it. The exclusive form declares on each
  // element the namespaces it uses and no written ancestor declares alike;
  // the inclusive ones declare all in scope on the element (and carry the
  // inherited xml: attributes). A document with a relative namespace URI
  // has no canonical form: Exception with libxml2's reason.
  std::string Canonical(TXmlCanonicalMethod method, bool withComments) const;

 private:
  friend class TXmlDocument;
  friend class TXmlNodeHandle;
  TXmlElement(std::shared_ptr<xml_detail::DocHolder> doc, _xmlNode* node);
  void Check(const char* operation) const;

  std::shared_ptr<xml_detail::DocHolder> FDoc;
  _xmlNode* FNode = nullptr;
};

// A child node: an element, or the name and text of another kind of node
// (a processing instruction's target and data; the text of a text, CDATA or
// comment node).
struct TXmlNode {
  TXmlNodeKind Kind = TXmlNodeKind::Other;
  TXmlElement Element;  // nil unless Kind is Element
  std::u16string Name, Text;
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
  friend class TXmlNodeHandle;
  explicit TXmlDocument(std::shared_ptr<xml_detail::DocHolder> doc) : FDoc(std::move(doc)) {}
  std::shared_ptr<xml_detail::DocHolder> FDoc;
};

// The DOM's node-type numbers.
enum TXmlNodeType {
  NODE_INVALID = 0,
  NODE_ELEMENT = 1,
  NODE_ATTRIBUTE = 2,
  NODE_TEXT = 3,
  NODE_CDATA_SECTION = 4,
  NODE_ENTITY_REFERENCE = 5,
  NODE_ENTITY = 6,
  NODE_PROCESSING_INSTRUCTION = 7,
  NODE_COMMENT = 8,
  NODE_DOCUMENT = 9,
  NODE_DOCUMENT_TYPE = 10,
  NODE_DOCUMENT_FRAGMENT = 11,
  NODE_NOTATION = 12
};

// Any node of a document (the document itself, an element, an attribute, a
// text, CDATA, comment or processing-instruction node) as a shared handle,
// for callers that walk and edit the tree node by node as scripts do. Like
// an element handle it keeps its document alive; a node taken out of the
// tree stays valid (and may be put back) while any handle or the document
// lives. Texts are wide strings; names of new nodes Windows-1251.
// Edits that would break the tree (a node put below itself, a second
// document element, a document or attribute as a child) raise Exception.
class TXmlNodeHandle {
 public:
  TXmlNodeHandle() = default;
  TXmlNodeHandle(const TXmlElement& element);   // nil for a nil element
  TXmlNodeHandle(const TXmlDocument& document);  // nil for a nil document
  explicit operator bool() const { return FNode != nullptr; }
  friend bool operator==(const TXmlNodeHandle& a, const TXmlNodeHandle& b) { return a.FNode == b.FNode; }

  TXmlNodeType NodeType() const;
  // The qualified name; "#document", "#text", "#cdata-section", "#comment"
  // for those kinds, the target for a processing instruction.
  std::u16string NodeName() const;
  // The name without prefix ("" for the kinds named with "#").
  std::u16string BaseName() const;
  // The value of an attribute, text, CDATA, comment or processing
  // instruction; false for other kinds (whose value is null). Setting it
  // for other kinds raises Exception.
  bool NodeValue(std::u16string& value) const;
  void SetNodeValue(const std::u16string& value) const;
  // The text of the node and its descendants; setting replaces the
  // children of an element by one text node, else sets the value.
  std::u16string Text() const;
  void SetText(const std::u16string& value) const;
  // The node's markup (the document's without declaration).
  std::u16string Xml() const;

  TXmlNodeHandle ParentNode() const;  // nil for a document, an attribute, a node out of the tree
  TXmlNodeHandle FirstChild() const;
  TXmlNodeHandle LastChild() const;
  TXmlNodeHandle PreviousSibling() const;
  TXmlNodeHandle NextSibling() const;
  std::vector<TXmlNodeHandle> ChildNodes() const;
  // The attribute nodes of an element in the order written (namespace
  // declarations are not among them); empty for other kinds.
  std::vector<TXmlNodeHandle> Attributes() const;
  TXmlDocument OwnerDocument() const;

  // The node as an element or document; nil when it is another kind.
  TXmlElement AsElement() const;
  TXmlDocument AsDocument() const;

  // Puts newChild before refChild (at the end when refChild is nil),
  // taking it out of where it was; a node of another document is copied
  // in instead. Answers the node inserted.
  TXmlNodeHandle InsertBefore(const TXmlNodeHandle& newChild, const TXmlNodeHandle& refChild) const;
  TXmlNodeHandle AppendChild(const TXmlNodeHandle& newChild) const { return InsertBefore(newChild, {}); }
  // Takes a child out of the tree and answers it.
  TXmlNodeHandle RemoveChild(const TXmlNodeHandle& child) const;
  // A copy out of the tree (of the whole subtree when deep).
  TXmlNodeHandle CloneNode(bool deep) const;

  // Path queries as TXmlElement::SelectNodes, from this node (an element or
  // the document), answering nodes of every kind.
  std::vector<TXmlNodeHandle> SelectNodes(const std::string& path) const;
  TXmlNodeHandle SelectSingleNode(const std::string& path) const;

  // New nodes of document, out of the tree until inserted.
  static TXmlNodeHandle CreateElement(const TXmlDocument& document, const std::string& name);
  static TXmlNodeHandle CreateTextNode(const TXmlDocument& document, const std::u16string& text);

 private:
  TXmlNodeHandle(std::shared_ptr<xml_detail::DocHolder> doc, _xmlNode* node);
  void Check(const char* operation) const;
  std::shared_ptr<xml_detail::DocHolder> FDoc;
  _xmlNode* FNode = nullptr;  // the document itself for a document node
};
