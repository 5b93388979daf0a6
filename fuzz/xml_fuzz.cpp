// Fuzz target for the XML reader and the variant XML form. Every input is
// parsed as the bytes of a file; a document that parses is walked, written
// out again, and read as a variant value. A value that reads and writes is
// read and written twice more: from the second generation on its text must
// not change.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/variant_xml.h"
#include "foundation/xml_utils.h"
#include "platform/exceptions.h"

namespace {

void Walk(const TXmlElement& e, int depth) {
  if (depth > 300) std::abort();  // the parser's depth limit must hold
  (void)XmlGetAttrInteger(e, "type", -1);
  (void)XmlGetAttrBoolean(e, "array", false);
  (void)XmlGetAttrString(e, "xmlns");
  (void)e.BaseName();
  for (TXmlElement c = XmlFirstChild(e); c; c = XmlNextSibling(c)) Walk(c, depth + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  TXmlDocument doc;
  try {
    doc = TXmlDocument::ParseBytes(bytes);
  } catch (const Exception&) {
    return 0;  // refused with a message: fine
  }
  TXmlElement root = doc.DocumentElement();
  if (!root) std::abort();  // a parsed document always has one
  Walk(root, 0);
  (void)XmlElementPath(root, "A0\\A1");
  (void)FormatXmlDocument(doc);
  // What was written reads back.
  const std::u16string text = doc.Format("UTF-8", false);
  try {
    (void)XmlFromString(text);
  } catch (const Exception&) {
    std::abort();
  }
  Variant first;
  try {
    first = ReadVariantFromXml(root);
  } catch (const Exception&) {
    return 0;  // not a value: conversion, bounds or type errors are fine
  }
  std::u16string firstText;
  try {
    firstText = VariantToXml(first, "v");
  } catch (const Exception&) {
    return 0;  // a typed array may hold what has no text (a date beyond year 9999)
  }
  try {
    Variant second = XmlToVariant(firstText);
    const std::u16string secondText = VariantToXml(second, "v");
    if (VariantToXml(XmlToVariant(secondText), "v") != secondText) std::abort();
  } catch (const Exception&) {
    std::abort();  // what was written must read and write again
  }
  return 0;
}
