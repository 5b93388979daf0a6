#pragma once
// The DOM as late-bound objects: scripts hold documents, nodes, node lists
// and attributes as dispatch Variants and call their members by name
// (script_engine/script_late_calls.h). Each value wraps a TXmlNodeHandle
// (xml_dom.h), so it keeps its document alive; two values of one node are
// two objects over the same node.
//
// Members, names matched without regard to case ("r" read-only property,
// "rw" property, "m" method; arguments in brackets, [x] optional):
//
// | member                          | kind | document | node | attribute | list | parse error |
// |---------------------------------|------|:--------:|:----:|:---------:|:----:|:-----------:|
// | nodeName, baseName, nodeType    | r    | x        | x    | x         |      |             |
// | nodeValue, text                 | rw   | x        | x    | x         |      |             |
// | xml                             | r    | x        | x    | x         |      |             |
// | parentNode, firstChild,         | r    | x        | x    | x         |      |             |
// |  lastChild, previousSibling,    |      |          |      |           |      |             |
// |  nextSibling, childNodes,       |      |          |      |           |      |             |
// |  attributes, ownerDocument      |      |          |      |           |      |             |
// | appendChild(new)                | m    | x        | x    | x         |      |             |
// | insertBefore(new, [ref])        | m    | x        | x    | x         |      |             |
// | removeChild(child)              | m    | x        | x    | x         |      |             |
// | cloneNode(deep)                 | m    | x        | x    | x         |      |             |
// | selectNodes(path),              | m    | x        | x    | x         |      |             |
// |  selectSingleNode(path)         |      |          |      |           |      |             |
// | getAttribute(name),             | m    |          | elements only    |      |             |
// |  setAttribute(name, value),     |      |          |      |           |      |             |
// |  removeAttribute(name)          |      |          |      |           |      |             |
// | documentElement                 | r    | x        |      |           |      |             |
// | createElement(name),            | m    | x        |      |           |      |             |
// |  createTextNode(text)           |      |          |      |           |      |             |
// | loadXML(text), load(file)       | m    | x        |      |           |      |             |
// | save(file)                      | m    | x        |      |           |      |             |
// | parseError                      | r    | x        |      |           |      |             |
// | length, item(index)             | r, m |          |      |           | x    |             |
// | errorCode, reason, line,        | r    |          |      |           |      | x           |
// |  linepos, srcText               |      |          |      |           |      |             |
//
// Values: nodes as dispatch values (a missing node as a nil dispatch),
// texts as wide strings, nodeValue of an element or document Null,
// getAttribute of an absent attribute Null, item outside the list nil.
// Path queries match names as written, prefix included (xml_dom.h).
//
// loadXML and load answer false for a document that does not parse (or a
// file that cannot be read) and leave the document empty, with the reason
// in parseError (errorCode 0 after a good load). load reads a local file
// only, with the DOM's parse rules: no network, no entities. save writes
// the document as UTF-8 with a declaration.
//
// Failures: an unknown name gives DISP_E_UNKNOWNNAME, a member the object
// lacks DISP_E_MEMBERNOTFOUND, a write to a read-only one
// DISP_E_MEMBERNOTFOUND, a wrong argument count DISP_E_BADPARAMCOUNT, a
// node argument that is no node DISP_E_TYPEMISMATCH, any other failure
// DISP_E_EXCEPTION with the message as the description.
#include <string>

#include "foundation/xml_dom.h"
#include "platform/exceptions.h"
#include "platform/variant.h"

// A value that does not hold the DOM object that is asked for.
ZARVO_EXCEPTION(EIntfCastError, Exception)

// The node as a dispatch value of its kind (document, attribute, other
// node); a nil dispatch for a nil node.
Variant XmlNodeToVariant(const TXmlNodeHandle& Node);
Variant XmlElementToVariant(const TXmlElement& Element);
Variant XmlDocumentToVariant(const TXmlDocument& Document);

// Back from a Variant. Empty, Null and a nil dispatch give nil; a value
// that holds no DOM node (or, for the element and document forms, a node of
// another kind) raises EIntfCastError "Interface not supported".
TXmlNodeHandle VariantToXmlNode(const Variant& Value);
TXmlElement VariantToXmlElement(const Variant& Value);
TXmlDocument VariantToXmlDocument(const Variant& Value);
// True when the value holds a DOM document.
bool VariantIsXmlDocument(const Variant& Value);
