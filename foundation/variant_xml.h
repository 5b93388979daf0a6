#pragma once
// The variant XML form: one element holding any scalar Variant or a nested
// one-dimensional array, as the session sends server-call parameters and
// reads answers in text.
//
//   <name type="3">5</name>
//   <name type="8204" array="1" l-bound="0" h-bound="1"><A0 type="3">1</A0><A1 type="256">a</A1></name>
//
// "type" is the Variant type code (array flag included). Texts: numbers with
// "." and no grouping, Currency and decimals exactly, dates as
// YYYY-MM-DDTHH:NN:SS (no fraction of a second), Booleans "1"/"0", Empty and
// Null none. Reading gives back by type code:
//   absent      error "Error parsing value" CR LF the element's XML
//   0, 1        Empty, Null
//   2 3 16..19  Integer (a LongWord above the Integer range: Int64)
//   20          Int64
//   4, 5        Double
//   6           Currency (exact)
//   7           Date
//   11          Boolean: "1" or "true" (any case) is true, anything else false
//   9, 13       error "Передача параметров типа "COM Object" не поддерживается"
//   any other   String: the text in Windows-1251 (wide strings, decimals and
//               strings alike)
// An array's children A<i> fill the indices i >= 0 that they name; the
// declared bounds may not claim more elements than the array holds children.
// Bad number or date text raises EConvertError.
#include <string>

#include "foundation/xml_dom.h"
#include "platform/variant.h"

// The markup of one element named RootName holding Value.
std::u16string VariantToXml(const Variant& Value, const std::string& RootName);
// Writes Value into Element: its attributes, and its text or its children.
void WriteVariantToXml(const Variant& Value, const TXmlElement& Element);
// Parses Xml (as XmlFromString) and reads the value of its document element.
Variant XmlToVariant(const std::u16string& Xml);
Variant ReadVariantFromXml(const TXmlElement& Element);
