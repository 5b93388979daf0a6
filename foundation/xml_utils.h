#pragma once
// Helpers over the XML DOM: loading, creating, walking by name and path,
// typed attributes, formatting and saving. Scripts see them under the same
// names. Names are compared exactly (case-sensitive); an element "matches" a
// name by its base name (XmlFirstChild also by its qualified name). A path
// is a text of names separated by backslashes.
//
// A nil element where an element is needed raises Exception.
#include <string>

#include "foundation/xml_dom.h"

class TStream;

// ---- loading and creating ---------------------------------------------------
// The document element of the parsed text; a document that does not parse
// raises Exception "Ошибка XML" CR LF reason CR LF "XML: \"" source line "\"".
TXmlElement XmlFromString(const std::u16string& Xml);
// A local file (no URLs: the network is never used). Its encoding comes
// from its byte-order mark or declaration.
TXmlElement XmlFromFile(const std::string& FileName);
// From the stream's position to its end.
TXmlElement XmlFromStream(TStream* Stream);
// A new document with one element of that name; returns the element.
TXmlElement XmlCreateRoot(const std::string& RootName);
// A new last child of Parent; with a nil Parent, XmlCreateRoot(Name).
TXmlElement XmlCreateElement(const TXmlElement& Parent, const std::string& Name);

// ---- formatting and saving --------------------------------------------------
// Indented text without the XML declaration. Encoding must be a known name;
// Standalone only matters for a declaration, which is never written here.
std::u16string FormatXmlDocument(const TXmlDocument& Doc, const std::string& Encoding = "UTF-8",
                                 bool Standalone = true);
std::u16string FormatXmlDocument(const TXmlElement& Node, const std::string& Encoding = "UTF-8",
                                 bool Standalone = true);
// Parses Xml dropping white space between elements, then formats it.
std::u16string FormatXmlString(const std::u16string& Xml, const std::string& Encoding = "UTF-8",
                               bool Standalone = true);
// Writes the whole document that owns Root, unindented, in Encoding, with a
// declaration saying standalone="yes". The file is created or truncated only
// once the text is ready.
void XmlSave(const std::string& FileName, const TXmlElement& Root, const std::string& Encoding = "UTF-8");

// ---- walking ----------------------------------------------------------------
// The first child element (with a Name: whose base name or node name is Name).
TXmlElement XmlFirstChild(const TXmlElement& Element, const std::string& Name = "");
// The next sibling element (with a Name: whose base name is Name).
TXmlElement XmlNextSibling(const TXmlElement& Element, const std::string& Name = "");
// Walks Path from Start: with MatchRoot the first segment must name Start
// itself, every other segment selects XmlFirstChild of that name (an empty
// segment the first child element). Leading blanks, tabs, CR, LF and
// backslashes are skipped, a trailing backslash is ignored; nil when a step fails.
TXmlElement XmlWalkPath(const TXmlElement& Start, const std::string& Path, bool MatchRoot);
// From the document element, the first segment naming the root; an empty path gives nil.
TXmlElement XmlDocumentPath(const TXmlDocument& Document, const std::string& Path);
// From Element, every segment naming a child; an empty path gives the first child element.
TXmlElement XmlElementPath(const TXmlElement& Element, const std::string& Path);
inline TXmlElement XmlPath(const TXmlDocument& Document, const std::string& Path) {
  return XmlDocumentPath(Document, Path);
}
inline TXmlElement XmlPath(const TXmlElement& Element, const std::string& Path) {
  return XmlElementPath(Element, Path);
}

// ---- attributes -------------------------------------------------------------
// Getters give Default for an absent attribute (and for text that is no valid
// value); the Remove... flags remove the attribute instead of writing an
// empty text, a 0 or a false.
std::string XmlGetAttrString(const TXmlElement& Element, const std::string& Name,
                             const std::string& Default = "");
void XmlSetAttrString(const TXmlElement& Element, const std::string& Name, const std::string& Value,
                      bool RemoveEmpty = false);
int32_t XmlGetAttrInteger(const TXmlElement& Element, const std::string& Name, int32_t Default = 0);
void XmlSetAttrInteger(const TXmlElement& Element, const std::string& Name, int32_t Value,
                       bool RemoveZero = false);
// Trimmed and upper-cased: "-1", "1", "YES", "TRUE" are true; "0", "NO", "FALSE" false.
bool XmlGetAttrBoolean(const TXmlElement& Element, const std::string& Name, bool Default = false);
// Writes "1" or "0".
void XmlSetAttrBoolean(const TXmlElement& Element, const std::string& Name, bool Value,
                       bool RemoveFalse = false);
