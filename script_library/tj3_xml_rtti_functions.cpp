// TJ3XmlRTTI's global part: the namespace prefixes and URIs of signed
// messages, the XAdES profiles, the canonicalisation, formatting, file and
// transform functions, the DOM type names and node types, and the DOM
// functions over the late-bound DOM values.
#include "documents/script_binding.h"
#include "documents/xsd_schema.h"
#include "foundation/invariant_format.h"
#include "foundation/xml_dom_dispatch.h"
#include "foundation/xml_utils.h"
#include "platform/streams.h"
#include "platform/text.h"
#include "script_engine/script_object.h"
#include "script_library/security/soap_message.h"
#include "script_library/security/xml_canonical.h"
#include "script_library/security/xml_files.h"
#include "script_library/tj3_xml_rtti.h"

namespace {

// Float, date-time, date and time attributes are texts in the invariant
// forms, read and written through the string routines only: an absent
// attribute gives the default after its way to text and back, a text that
// does not convert raises, and a zero date is written as an empty text.
template <class ToText, class FromText>
double GetAttrAsText(const TXmlElement& e, const std::string& name, double defaultValue, ToText toText,
                     FromText fromText) {
  // The default is turned into text on each call, even when the attribute is present, because it
  // is an argument of the string routine. It therefore comes back only as exactly as its text form
  // can hold it. The two converters must be a matching pair.
  return fromText(XmlGetAttrString(e, name, toText(defaultValue)));
}

// With removeZero set, a zero goes in as an empty text together with the flag that removes empty
// attributes, so the attribute disappears. Without it, zero is written as a number like other
// values.
void SetFloatAttr(const TXmlElement& e, const std::string& name, double value, bool removeZero) {
  if (value == 0 && removeZero)
    XmlSetAttrString(e, name, "", true);
  else
    XmlSetAttrString(e, name, ISOFloatToStr(value), removeZero);
}

template <class ToText>
void SetDateAttr(const TXmlElement& e, const std::string& name, TDateTime value, bool removeZero, ToText toText) {
  // Unlike a float, a zero here gives an empty text whatever the flag says; removeZero only
  // decides whether the empty attribute is kept or dropped. For a time attribute zero is also
  // midnight, which is therefore written as an empty text.
  XmlSetAttrString(e, name, value == 0 ? std::string() : toText(value), removeZero);
}

// The result of each handler below that stands for a procedure, as the binding expects a Variant
// from every handler.
Variant Procedure() { return Variant(); }

// The conversion runs when the script makes the call, because the script's own type check sees
// only a Variant. A wrong kind of value raises before the DOM routine is entered.
TXmlElement Element(const TJ3Call& c, int index) { return VariantToXmlElement(c.Var(index)); }

// The way back from Element: scripts hold late-bound objects and never a TXmlElement, so each
// element returned to them passes through here.
Variant ElementResult(const TXmlElement& e) { return XmlElementToVariant(e); }

// The element a node stands for in canonicalisation: itself, or a
// document's document element.
TXmlElement CanonicalElement(const Variant& value) {
  // The value is taken as a general node first, since both a document and an element are accepted
  // and a direct conversion to either would refuse the other.
  TXmlNodeHandle node = VariantToXmlNode(value);
  if (TXmlDocument doc = node.AsDocument()) return doc.DocumentElement();
  TXmlElement e = node.AsElement();
  // Node kinds that are neither document nor element, such as a text or an attribute, end up here.
  if (!e) throw EIntfCastError("Interface not supported");
  return e;
}

}  // namespace

// The order matters in one place: the DOM type names are added before the functions whose
// declarations use them. The functions ahead of that point declare only Variant, string and
// Boolean types.
void TJ3XmlRTTI::RegisterXmlFunctions(TJ3Binding& b) {
  b.Const("dsNameSpace", "string", "ds");
  b.Const("wsseNameSpace", "string", "wsse");
  b.Const("wsuNameSpace", "string", "wsu");
  b.Const("xadesNameSpace", "string", "xades");

  // The URIs come from the xml_uri constants instead of being typed again, so a change there
  // reaches the scripts as well. The prefixes above are literals and have to be kept in step by
  // hand.
  b.Const("XmlSoapEnvUrl", "string", xml_uri::kSoapEnv);
  b.Const("XmlWsseUrl", "string", xml_uri::kWsse);
  b.Const("XmlWsuUrl", "string", xml_uri::kWsu);
  b.Const("XmlDsigUrl", "string", xml_uri::kDsig);
  b.Const("XmlTokenValueUrl", "string", xml_uri::kX509v3);
  b.Const("XmlTokenEncodingUrl", "string", xml_uri::kBase64Binary);
  b.Const("XmlC14nUrl", "string", xml_uri::kExcC14n);
  b.Const("XmlGost3411SignatureUrl", "string", xml_uri::kGostSignature);
  b.Const("XmlGost3411DigestUrl", "string", xml_uri::kGostDigest);
  b.Const("XmlXAdESUrl", "string", xml_uri::kXades);

  // The numbers are written out, so the order of this text does not decide them. They have to
  // agree with the C++ enumeration, because the published profile properties exchange these
  // values.
  b.Enum("TXAdESProfile", "XAdES_None = 0, XAdES_BES = 1, XAdES_T = 2, XAdES_C = 3, XAdES_X = 4, XAdES_X_L = 5, "
                          "XAdES_A = 6");

  // A whole document and its document element give the same result here, because CanonicalElement
  // reduces the first to the second.
  b.Function("function XmlNodeCanonicalize(Node: Variant): Utf8String",
             [](const TJ3Call& c) { return StrResult(XmlNodeCanonicalize(CanonicalElement(c.Var(0)))); });
  b.Function("function XmlWideCanonicalize(const Xml: WideString): Utf8String",
             [](const TJ3Call& c) { return StrResult(XmlWideCanonicalize(c.Wide(0))); });
  // The text variants differ in the input they expect, and each returns UTF-8. This one passes its
  // bytes on unchanged, while the ANSI one below converts to UTF-8 first and then uses the same
  // canonicaliser.
  b.Function("function XmlUtf8Canonicalize(const Xml: Utf8String): Utf8String",
             [](const TJ3Call& c) { return StrResult(TXmlCanonicalizer::CanonicalizeText(c.Str(0))); });
  // The parameter carries ANSI text despite its declared type.
  b.Function("function XmlAnsiCanonicalize(const Xml: Utf8String): Utf8String",
             [](const TJ3Call& c) { return StrResult(TXmlCanonicalizer::CanonicalizeText(AnsiToUtf8(c.Str(0)))); });
  // This is FormatXmlString with both options fixed to the values that function declares as its
  // defaults, so FormatXml(x) and FormatXmlString(x) give the same text.
  b.Function("function FormatXml(const Xml: WideString): WideString",
             [](const TJ3Call& c) { return WideResult(FormatXmlString(c.Wide(0), "UTF-8", true)); });
  b.Function("function XmlFileToUtf8(const AFileName: string): Utf8String",
             [](const TJ3Call& c) { return StrResult(XmlFileToUtf8(c.Str(0))); });
  b.Function("function XmlFileToAnsi(const AFileName: string): AnsiString",
             [](const TJ3Call& c) { return StrResult(XmlFileToAnsi(c.Str(0))); });
  b.Function("function XmlFileToWide(const AFileName: string): WideString",
             [](const TJ3Call& c) { return WideResult(XmlFileToWide(c.Str(0))); });
  b.Function("procedure XmlUtf8ToFile(const AFileName: string; const Xml: Utf8String; WithBOM: Boolean = True)",
             [](const TJ3Call& c) {
               // Only the UTF-8 writer lets the script choose the byte order mark; the wide and
               // ANSI writers below take no such argument.
               XmlUtf8ToFile(c.Str(0), c.Str(1), c.Bool(2));
               return Procedure();
             });
  b.Function("procedure XmlWideToFile(const AFileName: string; const Xml: WideString)", [](const TJ3Call& c) {
    XmlWideToFile(c.Str(0), c.Wide(1));
    return Procedure();
  });
  b.Function("procedure XmlAnsiToFile(const AFileName: string; const Xml: AnsiString)", [](const TJ3Call& c) {
    XmlAnsiToFile(c.Str(0), c.Str(1));
    return Procedure();
  });
  b.Function("function TransformXMLText(const XML, XSLT: WideString): WideString",
             [](const TJ3Call& c) { return WideResult(TransformXMLText(c.Wide(0), c.Wide(1))); });
  b.Function("function TransformXMLFile(const XMLFile, XSLTFile: string): WideString",
             [](const TJ3Call& c) { return WideResult(TransformXMLFile(c.Str(0), c.Str(1))); });

  // All five names are the same Variant to the script, so it will accept an attribute where an
  // element is declared. The difference is checked at run time by the conversions in the handlers.
  for (const char* type : {"TXmlNode", "TXmlElement", "TXmlElements", "TXmlDocument", "TXmlAttribute"})
    b.Script().AddType(type, fvtVariant);

  // The position in this list is the value of the constant, and the values are the DOM's own
  // nodeType numbers: NODE_ELEMENT is 1, NODE_TEXT 3 and NODE_DOCUMENT 9. Inserting or moving a
  // name would shift the ones after it.
  const char* nodeTypes[] = {"NODE_INVALID",
                             "NODE_ELEMENT",
                             "NODE_ATTRIBUTE",
                             "NODE_TEXT",
                             "NODE_CDATA_SECTION",
                             "NODE_ENTITY_REFERENCE",
                             "NODE_ENTITY",
                             "NODE_PROCESSING_INSTRUCTION",
                             "NODE_COMMENT",
                             "NODE_DOCUMENT",
                             "NODE_DOCUMENT_TYPE",
                             "NODE_DOCUMENT_FRAGMENT",
                             "NODE_NOTATION"};
  // Thirteen names give the values 0 to 12, which fit the byte-sized counter.
  for (uint8_t i = 0; i < std::size(nodeTypes); ++i) b.Const(nodeTypes[i], "Integer", Variant(i));

  b.Function(
      "function  FormatXmlDocument(Doc: TXmlDocument; Encoding: WideString = 'UTF-8'; Standalone: Boolean = True): "
      "WideString",
      [](const TJ3Call& c) {
        // The encoding is declared as WideString but read as narrow text, which is the form the
        // formatter is given. The document is converted here, while FormatXmlString below takes
        // the XML as text.
        return WideResult(FormatXmlDocument(VariantToXmlDocument(c.Var(0)), c.Str(1), c.Bool(2)));
      });
  b.Function(
      "function  FormatXmlString(const Xml: WideString; Encoding: WideString = 'UTF-8'; Standalone: Boolean = True): "
      "WideString",
      [](const TJ3Call& c) { return WideResult(FormatXmlString(c.Wide(0), c.Str(1), c.Bool(2))); });
  // Local files only, with the DOM's parse rules (no network, no entities).
  b.Function("function  XmlFromFile(const FileName: string): TXmlElement",
             [](const TJ3Call& c) { return ElementResult(XmlFromFile(c.Str(0))); });
  b.Function("function  XmlFromStream(Stream: TStream): TXmlElement",
             [](const TJ3Call& c) { return ElementResult(XmlFromStream(c.Obj<TStream>(0))); });
  b.Function("procedure XmlSave(const FileName: string; Root: TXmlElement; const Encoding: string = 'UTF-8')",
             [](const TJ3Call& c) {
               // The element is argument 1, after the file name, unlike in the attribute functions
               // below, where it comes first.
               XmlSave(c.Str(0), Element(c, 1), c.Str(2));
               return Procedure();
             });
  b.Function("function  XmlFromString(const Xml: WideString): TXmlElement",
             [](const TJ3Call& c) { return ElementResult(XmlFromString(c.Wide(0))); });
  b.Function("function  XmlCreateRoot(const RootName: string): TXmlElement",
             [](const TJ3Call& c) { return ElementResult(XmlCreateRoot(c.Str(0))); });
  b.Function("function  XmlCreateElement(Parent: TXmlElement; const Name: string): TXmlElement",
             [](const TJ3Call& c) { return ElementResult(XmlCreateElement(Element(c, 0), c.Str(1))); });
  b.Function("function  XmlFirstChild(Element: TXmlElement; const Name: string = ''): TXmlElement",
             [](const TJ3Call& c) { return ElementResult(XmlFirstChild(Element(c, 0), c.Str(1))); });
  b.Function("function  XmlNextSibling(Element: TXmlElement; const Name: string = ''): TXmlElement",
             [](const TJ3Call& c) { return ElementResult(XmlNextSibling(Element(c, 0), c.Str(1))); });
  b.Function("function  XmlPath(DocumentOrElement: Variant; const Path: string): TXmlElement", [](const TJ3Call& c) {
    // The document test has to come first, because Element would raise for a document. A value
    // that is neither falls through to Element and raises there.
    if (VariantIsXmlDocument(c.Var(0))) return ElementResult(XmlDocumentPath(VariantToXmlDocument(c.Var(0)), c.Str(1)));
    return ElementResult(XmlElementPath(Element(c, 0), c.Str(1)));
  });
  // The float and date functions below are built on this string routine and its setter, so their
  // handling of missing attributes is decided there.
  b.Function(
      "function  XmlGetAttrString(Element: TXmlElement; const Name: string; const Default: string = ''): string",
      [](const TJ3Call& c) { return StrResult(XmlGetAttrString(Element(c, 0), c.Str(1), c.Str(2))); });
  b.Function(
      "procedure XmlSetAttrString(Element: TXmlElement; const Name: string; Value: string; RemoveEmpty: Boolean = "
      "False)",
      [](const TJ3Call& c) {
        XmlSetAttrString(Element(c, 0), c.Str(1), c.Str(2), c.Bool(3));
        return Procedure();
      });
  // Integers and Booleans have routines of their own in the XML utilities, so they do not pass
  // through the text helpers at the top.
  b.Function(
      "function  XmlGetAttrInteger(Element: TXmlElement; const Name: string; const Default: Integer = 0): Integer",
      [](const TJ3Call& c) { return IntResult(XmlGetAttrInteger(Element(c, 0), c.Str(1), c.Int(2))); });
  b.Function(
      "procedure XmlSetAttrInteger(Element: TXmlElement; const Name: string; Value: Integer; RemoveZero: Boolean = "
      "False)",
      [](const TJ3Call& c) {
        XmlSetAttrInteger(Element(c, 0), c.Str(1), c.Int(2), c.Bool(3));
        return Procedure();
      });
  b.Function(
      "function  XmlGetAttrFloat(Element: TXmlElement; const Name: string; const Default: Double = 0): Double",
      [](const TJ3Call& c) {
        // Argument 2 is the default as a number; the helper sends it through the same two
        // converters as the attribute's text.
        return FloatResult(GetAttrAsText(Element(c, 0), c.Str(1), c.Float(2), ISOFloatToStr, ISOStrToFloat));
      });
  b.Function(
      "procedure XmlSetAttrFloat(Element: TXmlElement; const Name: string; Value: Double; RemoveZero: Boolean = "
      "False)",
      [](const TJ3Call& c) {
        SetFloatAttr(Element(c, 0), c.Str(1), c.Float(2), c.Bool(3));
        return Procedure();
      });
  b.Function(
      "function  XmlGetAttrBoolean(Element: TXmlElement; const Name: string; const Default: Boolean = False): Boolean",
      [](const TJ3Call& c) { return BoolResult(XmlGetAttrBoolean(Element(c, 0), c.Str(1), c.Bool(2))); });
  b.Function(
      "procedure XmlSetAttrBoolean(Element: TXmlElement; const Name: string; Value: Boolean; RemoveFalse: Boolean = "
      "False)",
      [](const TJ3Call& c) {
        XmlSetAttrBoolean(Element(c, 0), c.Str(1), c.Bool(2), c.Bool(3));
        return Procedure();
      });
  // One row describes one kind of date attribute: the two script declarations and the converters
  // to and from text. Another kind needs a new row and no new handler.
  struct TDateKind {
    const char *Get, *Set;
    std::string (*ToText)(TDateTime);
    // FromText has to read what ToText writes, because the default value passes through both on
    // its way back to the script.
    TDateTime (*FromText)(const std::string&);
  };
  const TDateKind kinds[] = {
      {"function  XmlGetAttrDateTime(Element: TXmlElement; const Name: string; const Default: TDateTime = 0): "
       "TDateTime",
       "procedure XmlSetAttrDateTime(Element: TXmlElement; const Name: string; Value: TDateTime; RemoveZero: "
       "Boolean = False)",
       ISODateTimeToStr, ISOStrToDateTime},
      {"function  XmlGetAttrDate(Element: TXmlElement; const Name: string; const Default: TDateTime = 0): TDateTime",
       "procedure XmlSetAttrDate(Element: TXmlElement; const Name: string; Value: TDateTime; RemoveZero: Boolean = "
       "False)",
       ISODateToStr, ISOStrToDate},
      {"function  XmlGetAttrTime(Element: TXmlElement; const Name: string; const Default: TDateTime = 0): TDateTime",
       "procedure XmlSetAttrTime(Element: TXmlElement; const Name: string; Value: TDateTime; RemoveZero: Boolean = "
       "False)",
       ISOTimeToStr, ISOStrToTime},
  };
  for (const TDateKind& k : kinds) {
    // The row is captured by value, since the kinds array is gone once this method returns and the
    // handlers run later. The declaration pointers in the copy stay valid because they refer to
    // string literals.
    b.Function(k.Get, [k](const TJ3Call& c) {
      // A TDateTime is a floating-point number of days, so it is read with c.Float and returned
      // with FloatResult, though the script declares a date type. A day and a half is 1.5 on both
      // sides.
      return FloatResult(GetAttrAsText(Element(c, 0), c.Str(1), c.Float(2), k.ToText, k.FromText));
    });
    b.Function(k.Set, [k](const TJ3Call& c) {
      // The row's reader is not needed for writing; the zero rule of SetDateAttr applies to all
      // three kinds alike.
      SetDateAttr(Element(c, 0), c.Str(1), c.Float(2), c.Bool(3), k.ToText);
      return Procedure();
    });
  }
}
