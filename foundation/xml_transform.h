#pragma once
// XSLT over the DOM (libxslt), set up once for the process: a stylesheet may
// read local files through document(), but never write a file, create a
// folder or touch the network; such a stylesheet fails with Exception.
#include "foundation/xml_dom.h"

// Transforms the element (as the root of a document of its own) with the
// stylesheet; the output as a new document. A document that is no
// stylesheet raises Exception "Invalid stylesheet".
TXmlDocument XmlTransform(const TXmlElement& source, const TXmlDocument& stylesheet);

// Transforms the whole document with the stylesheet; the output as the
// stylesheet's output method writes it (markup, HTML or plain text).
// Failures raise Exception as above.
std::u16string XmlTransformText(const TXmlDocument& source, const TXmlDocument& stylesheet);
