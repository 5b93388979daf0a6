#pragma once
// The canonical text of XML that scripts ask for (XmlNodeCanonicalize,
// XmlWideCanonicalize, XmlUtf8Canonicalize, XmlAnsiCanonicalize) and that
// a signed message is stored in (TSoapMessage's BuildFrom... and
// SignEntity): UTF-8, after exclusive canonicalisation (without comments),
// with these rules of its own:
//
// | node or value                         | written                                          |
// |---------------------------------------|--------------------------------------------------|
// | text, CDATA                           | "&", "<", ">" as entity references; CR LF and a  |
// |                                       | lone CR as LF                                    |
// | element                               | "<" name, declarations, attributes, ">", children, |
// |                                       | "</" name ">" (an empty one too)                 |
// | namespace declarations                | first, sorted by name ordinally; every prefixed  |
// |                                       | one kept, used or not                            |
// | xmlns="..." (the default)             | dropped under an element whose default in scope  |
// |                                       | is the same (none counting as ""); kept on the root |
// | xmlns="" undoing a default in scope   | kept (as exclusive canonicalisation writes it)   |
// | attributes                            | after them, sorted by qualified name ordinally   |
// |                                       | (prefix included, not by namespace and local name) |
// | attribute value                       | "&" as &amp;, "<" as &lt;, '"' as &quot;, then TAB, |
// |                                       | CR LF, CR and LF each as one space               |
// | comment                               | dropped                                          |
// | processing instruction                | "<?" target, " " data when there is data, "?>"   |
//
// A text that is parsed first loses the whitespace-only text between its
// elements, and everything outside its document element.
//
// What a signature digests and signs is not this text but the W3C form the
// signature declares, which receivers recompute (CanonicalizeInDocument):
// the two differ in attribute order and in the declarations kept.
#include <string>

#include "foundation/xml_dom.h"

class TXmlCanonicalizer {
 public:
  // The canonical form of the element.
  static std::string CanonicalizeNode(const TXmlElement& node);
  // Parses the UTF-8 text and canonicalises its document element; a text
  // that does not parse raises EXmlMessageError with the parser's code and
  // reason CR LF "Position: " line ":" column CR LF the failing line.
  static std::string CanonicalizeText(const std::string& utf8Xml);
};

std::string XmlNodeCanonicalize(const TXmlElement& node);
// The element's XML text with the namespaces it inherits and that it or its
// descendants use (in element and attribute names) declared on the first
// element of it that uses each, so that the text parses alone: an element
// lifted out of its document (a bare message wrapped into an envelope, the
// plain text digested when no canonicalisation is asked for).
std::u16string XmlElementText(const TXmlElement& element);
std::string XmlWideCanonicalize(const std::u16string& xml);

// Whether the URI names a W3C canonicalisation (Exclusive 1.0, Inclusive
// 1.0 or 1.1, each with or without comments), and which.
bool CanonicalizationMethodOf(const std::string& uri, TXmlCanonicalMethod& method, bool& withComments);
// What the signer digests and signs: the element's canonical form where it
// stands in its document, by the method the URI names, as receivers
// compute it (libxml2's canonicaliser); a URI that names none gives the
// exclusive form without comments, the form signatures declare by default.
std::string CanonicalizeInDocument(const TXmlElement& element, const std::string& methodUri);
