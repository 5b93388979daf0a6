#pragma once
// TJ3XmlRTTI: publishes the SAX, XSD and SOAP signing classes and the XML
// functions to every session's script, in this order: the enumeration
// TSaxParserEhEventType; the classes TSXPAttribute, TSXPAttributeList,
// TSAXParserEh, TJ3SAXParserField, TJ3SAXParserRoot, TJ3SAXParser,
// TXSDSchema (tj3_xml_rtti.cpp); the constants, types and functions of the
// XML side (tj3_xml_rtti_functions.cpp); last TSoapMessage.
//
// DOM values are the late-bound objects of foundation/xml_dom_dispatch.h;
// a parameter that must be a node, element or document and holds something
// else raises "Interface not supported". XmlFromFile, the XML file
// functions and a document's load read local files only, with the DOM's
// parse rules (no network, no entities).
//
// The published properties and events of the SAX parsers come from the
// documents layer's class information; those of TSoapMessage (its settings,
// TSA, TimeStampAlgorithm, XAdESEntityProfile, IsIncludeKeyInfo,
// DataObjects) are filed here, once, before the first session registers.
#include <functional>

#include "platform/variant.h"
#include "session/session_registries.h"

class TJ3Binding;
class TJ3Call;

class TJ3XmlRTTI : public TJ3SessionRTTIRegistrator {
  ZARVO_CLASS(TJ3XmlRTTI, TJ3SessionRTTIRegistrator)
  using TJ3SessionRTTIRegistrator::TJ3SessionRTTIRegistrator;
  void Publish() override;
  void Register() override;

  // The constants, types and global functions, between the classes and
  // TSoapMessage.
  void RegisterXmlFunctions(TJ3Binding& B);
};

// Files the class information of TSoapMessage and makes the script-made
// components (TSoapMessage, TCryptoAPI, TTSPQuery) known by class; may be
// called again.
void PublishXmlSecurityClasses();

// The branch of an indexed property that answers reads only: an
// assignment ("NAME.SET") raises the not-implemented property error.
Variant ReadOnlyIndexed(const TJ3Call& Call, const std::function<Variant()>& Read);
