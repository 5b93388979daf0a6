// TJ3XmlRTTI's classes: the SAX attribute objects, the two SAX importers
// with the mapping classes, the XSD schema cache and the SOAP message
// signer, and the class information of the components scripts create.
#include "script_library/tj3_xml_rtti.h"

#include <mutex>

#include "documents/mapped_xml_importer.h"
#include "documents/script_binding.h"
#include "documents/sax_parser.h"
#include "documents/xml_dataset_importer.h"
#include "documents/xsd_schema.h"
#include "foundation/xml_dom_dispatch.h"
#include "platform/class_registry.h"
#include "platform/rtti_publish.h"
#include "platform/string_list.h"
#include "platform/variant_array.h"
#include "script_library/security/crypto_api.h"
#include "script_library/security/soap_message.h"
#include "script_library/security/tsp_query.h"
#include "session/local_datasets.h"

namespace {

// Both profile properties below share this one table, and the static keeps its address valid for
// the whole run. The names stand in the order of the numbers that RegisterXmlFunctions gives to
// scripts: XAdES_None is first here and 0 there, XAdES_A is seventh here and 6 there. Change the
// two lists together.
const TEnumType* XAdESProfileType() {
  static const TEnumType type{"TXAdESProfile",
                              {"XAdES_None", "XAdES_BES", "XAdES_T", "XAdES_C", "XAdES_X", "XAdES_X_L", "XAdES_A"}};
  return &type;
}

// DataObjects as a script sees it: an array of [ObjectId, XQuery] pairs.
Variant DataObjectsValue(const TSoapMessage& m) {
  // An empty list is answered as Null, because the bounds below would otherwise come out as 0 to
  // -1. SetDataObjects takes Null back as an empty list, so a script can copy the value from one
  // message to another.
  if (m.DataObjects.empty()) return Null();
  // Both bounds are inclusive, hence the minus one: three objects give an array from 0 to 2, and
  // each slot holds a two-element array of its own.
  Variant list = VarArrayCreate({0, static_cast<Integer>(m.DataObjects.size()) - 1}, varVariant);
  for (size_t i = 0; i < m.DataObjects.size(); ++i)
    VarArrayPut(list, VarArrayOf({Variant(m.DataObjects[i].ObjectId), Variant(m.DataObjects[i].XQuery)}),
                {static_cast<Integer>(i)});
  return list;
}

// An assignment replaces the whole list and never appends to it. The old entries go before the
// value is looked at, so after an error the list holds just the pairs that came before the
// rejected one.
void SetDataObjects(TSoapMessage& m, const Variant& value) {
  m.DataObjects.clear();
  if (!VarIsArray(value)) {
    // A cleared or Null value is the way to empty the list. Another value that is not an array,
    // such as a plain text, raises.
    if (!VarIsClear(value) && !VarIsNull(value)) throw EVariantError("DataObjects: an array of [ObjectId, XQuery] is expected");
    return;
  }
  // The bounds are taken from the array itself, so a script may start its array at 0, 1 or
  // elsewhere. If the high bound is below the low one the loop does not run and the list stays
  // empty.
  for (Integer i = VarArrayLowBound(value, 1); i <= VarArrayHighBound(value, 1); ++i) {
    Variant pair = VarArrayGet(value, {i});
    // A difference of 1 between the bounds means exactly two elements: 0 to 1 and 1 to 2 pass,
    // while 0 to 2 gives a difference of 2 and raises. The array test comes first, since a plain
    // value has no bounds to read.
    if (!VarIsArray(pair) || VarArrayHighBound(pair, 1) - VarArrayLowBound(pair, 1) != 1)
      throw EVariantError("DataObjects: an array of [ObjectId, XQuery] is expected");
    // The object id sits at the low bound and the query right after it, wherever the pair starts:
    // with bounds 1 to 2 they are read from 1 and 2.
    const Integer low = VarArrayLowBound(pair, 1);
    m.DataObjects.push_back({VarToStr(VarArrayGet(pair, {low})), VarToStr(VarArrayGet(pair, {low + 1}))});
  }
}

// The macro argument is used both as the published text and as the member, so the two names cannot
// drift apart. It is written after a dot: .ZARVO_SOAP_STRING(Actor) becomes .String("Actor", ...)
// with a getter and a setter for m.Actor. A setting with another script name needs its own entry
// written out.
#define ZARVO_SOAP_STRING(Name) \
  String(#Name, [](TSoapMessage& m) { return m.Name; }, [](TSoapMessage& m, std::string v) { m.Name = std::move(v); })
// The same pattern for flags, where the value is passed by copy as it is only a bool.
#define ZARVO_SOAP_BOOLEAN(Name) \
  Boolean(#Name, [](TSoapMessage& m) { return m.Name; }, [](TSoapMessage& m, bool v) { m.Name = v; })

// Each entry of the chain pairs a published name with small functions that take the message as an
// argument, so nothing here depends on a particular message and one run serves them all.
void PublishSoapMessage() {
  // For the two string lists the getter hands out the address of the message's own list and the
  // setter copies with Assign. The message therefore keeps its lists for life, and a list assigned
  // by a script stays with the script. TSA is filed by its member alone, without a setter.
  // DataObjects goes through the two conversion functions above, as its C++ form is not a Variant.
  Publish<TSoapMessage>()
      .ZARVO_SOAP_STRING(Actor)
      .Integer(
          "Algorithm", [](TSoapMessage& m) { return m.Algorithm; },
          [](TSoapMessage& m, TCryptAlgorithm v) { m.Algorithm = v; }, "TCryptAlgorithm")
      .ZARVO_SOAP_STRING(C14nUrl)
      .ZARVO_SOAP_BOOLEAN(CanonicalizeDigest)
      .ZARVO_SOAP_STRING(DigestMethodUrl)
      .ZARVO_SOAP_STRING(DsigUrl)
      .ZARVO_SOAP_STRING(IdName)
      .ZARVO_SOAP_BOOLEAN(IsIncludeCertificate)
      .ZARVO_SOAP_BOOLEAN(ReverseSignature)
      .ZARVO_SOAP_STRING(SignatureMethodUrl)
      .Class<TStrings>(
          "SignReferences", [](TSoapMessage& m) { return &m.SignReferences; },
          [](TSoapMessage& m, TStrings* v) { m.SignReferences.Assign(v); })
      .Class<TStrings>(
          "SignTransforms", [](TSoapMessage& m) { return &m.SignTransforms; },
          [](TSoapMessage& m, TStrings* v) { m.SignTransforms.Assign(v); })
      .ZARVO_SOAP_STRING(SoapEnvUrl)
      .ZARVO_SOAP_STRING(TokenEncodingUrl)
      .ZARVO_SOAP_STRING(TokenValueUrl)
      .ZARVO_SOAP_STRING(WsseUrl)
      .ZARVO_SOAP_STRING(WsuUrl)
      .Enumeration(
          "XAdESProfile", XAdESProfileType(), [](TSoapMessage& m) { return m.XAdESProfile; },
          [](TSoapMessage& m, TXAdESProfile v) { m.XAdESProfile = v; })
      .Class<TTSPQuery>("TSA", &TSoapMessage::TSA)
      .ZARVO_SOAP_STRING(TimeStampAlgorithm)
      .Enumeration(
          "XAdESEntityProfile", XAdESProfileType(), [](TSoapMessage& m) { return m.XAdESEntityProfile; },
          [](TSoapMessage& m, TXAdESProfile v) { m.XAdESEntityProfile = v; })
      .ZARVO_SOAP_BOOLEAN(IsIncludeKeyInfo)
      .Variant("DataObjects", &DataObjectsValue, &SetDataObjects);
}

#undef ZARVO_SOAP_STRING
#undef ZARVO_SOAP_BOOLEAN

}  // namespace

// Reads and assignments of an indexed property arrive at the same handler and differ only in the
// call's name, so the name is checked before the object is touched.
Variant ReadOnlyIndexed(const TJ3Call& c, const std::function<Variant()>& read) {
  const size_t dot = c.Name.rfind('.');
  // The text from the last dot to the end must be exactly ".SET" in capitals. For "ITEMS.SET" the
  // dot is at 5, the suffix matches, and the error names the property as ITEMS. A name without a
  // dot, or with another suffix, counts as a read.
  if (dot != std::string::npos && c.Name.compare(dot, std::string::npos, ".SET") == 0)
    RaisePropertyNotImplemented(c.Name.substr(0, dot), c.ClassType ? c.ClassType->Name : "");
  // Reached for reads alone, so a refused assignment never runs the caller's getter.
  return read();
}

// Each session's registrator comes through here, but the class information belongs to the whole
// process. The flag lets one caller do the work while others that arrive meanwhile wait for it. If
// the body throws, the flag stays unset and the next call tries again.
void PublishXmlSecurityClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    // PublishSoapMessage is passed by address and not called here, which leaves the moment it runs
    // to PublishBeforeFirstLookup.
    PublishBeforeFirstLookup(&PublishSoapMessage);
    RegisterClass<TSoapMessage>();
    RegisterClass<TCryptoAPI>();
    RegisterClass<TTSPQuery>();
  });
}

// The inherited classes are published first, then the ones this library adds.
void TJ3XmlRTTI::Publish() {
  TJ3SessionRTTIRegistrator::Publish();
  PublishXmlSecurityClasses();
}

// The inherited registrations go in first, so the base names used below, such as TComponent and
// TPersistent, are left to them. Within this method a class comes after the classes its
// declarations build on where that is possible; TJ3SAXParserField has to name TJ3SAXParserRoot
// ahead of its registration.
void TJ3XmlRTTI::Register() {
  TJ3SessionRTTIRegistrator::Register();
  // The session must have its script by now, because the result is dereferenced at once.
  // Everything below is registered through this one binding.
  TJ3Binding b(*ScriptOf(Session()));
  b.Enum("TSaxParserEhEventType", "speStartElement,speEndElement,speEndDocument,speCharacters,speError");

  // Turns a pointer to a string member into a getter, so the five properties need no handler of
  // their own. The member pointer is captured by value because the getter is called long after
  // this method has returned. No setter is passed, so the attributes are bound for reading.
  auto attributeText = [](std::string TSXPAttribute::*member) {
    return [member](const TJ3Call& c) { return StrResult(c.Self<TSXPAttribute>().*member); };
  };
  b.Class(TSXPAttribute::StaticClass(), "TObject", "Xml")
      .Property("URI", "string", attributeText(&TSXPAttribute::URI))
      .Property("LocalName", "string", attributeText(&TSXPAttribute::LocalName))
      .Property("QName", "string", attributeText(&TSXPAttribute::QName))
      .Property("Value", "string", attributeText(&TSXPAttribute::Value))
      .Property("AttType", "string", attributeText(&TSXPAttribute::AttType));

  b.Class(TSXPAttributeList::StaticClass(), "TList", "Xml")
      .Method("function GetItem(const AttrName: string): TSXPAttribute",
              [](const TJ3Call& c) { return ObjResult(c.Self<TSXPAttributeList>().GetItem(c.Str(0))); });

  b.Class(TSAXParserEh::StaticClass(), "TComponent", "Xml")
      .Constructor("constructor Create(AOwner: TComponent)",
                   [this](const TJ3Call& c) {
                     // The handler captures this to reach Session() when a script creates a
                     // parser, which happens after Register has returned. The registrator must
                     // therefore live as long as the script can call it. The methods below work on
                     // c.Self and capture nothing.
                     return ObjResult(new TSAXParserEh(c.Obj<TComponent>(0), Session()));
                   })
      .Method("procedure Parse",
              [](const TJ3Call& c) {
                c.Self<TSAXParserEh>().Parse();
                // A handler has to return a Variant, so one for a procedure gives back an empty
                // one. The other procedures in this method do the same.
                return Variant();
              })
      .Method("function SaveToTempTable(const aTempTableName:string):Integer",
              [](const TJ3Call& c) { return IntResult(c.Self<TSAXParserEh>().SaveToTempTable(c.Str(0))); })
      .Method("function SaveToCDS(aCDS: TCDS): Integer",
              [](const TJ3Call& c) { return IntResult(c.Self<TSAXParserEh>().SaveToCDS(c.Obj<TCDS>(0))); })
      .Method("procedure AddAlias(const aXMLname,aDBname:string)",
              [](const TJ3Call& c) {
                c.Self<TSAXParserEh>().AddAlias(c.Str(0), c.Str(1));
                return Variant();
              })
      .Method("procedure AddAliasAttr(const XMLname, DBname: string)",
              [](const TJ3Call& c) {
                c.Self<TSAXParserEh>().AddAliasAttr(c.Str(0), c.Str(1));
                return Variant();
              })
      .Method("procedure Clear", [](const TJ3Call& c) {
        c.Self<TSAXParserEh>().Clear();
        return Variant();
      });

  // A mapping belongs to its root and a root to its parser, so the two
  // constructors make them through their owners.
  auto map = [](TJ3SAXParserField* (*call)(const TJ3Call&)) {
    // The parameter is a plain function pointer, so only lambdas without captures can be passed
    // in. They return the bare field pointer, and ObjResult is applied here in one place.
    return [call](const TJ3Call& c) { return ObjResult(call(c)); };
  };
  b.Class(TJ3SAXParserField::StaticClass(), "TPersistent", "Xml")
      .Constructor("constructor Create(ARoot: TJ3SAXParserRoot; const AFieldPath, APath, AAttributeName: string)",
                   map([](const TJ3Call& c) {
                     TJ3SAXParserRoot* root = c.Obj<TJ3SAXParserRoot>(0);
                     // A nil root is refused here, before the call through it on the next line.
                     if (!root) throw EInvalidPointer("Invalid pointer operation");
                     // The root fills argument 0 of the constructor, so the three texts are 1 to
                     // 3. In the Map methods the object is c.Self instead and the same texts are 0
                     // to 2. The constructor has no arguments for field type, size or Required.
                     return root->Map(c.Str(1), c.Str(2), c.Str(3));
                   }))
      .Method("function  Map(const RelativeFieldPath: string; const RelativePath: string; const AttributeName: "
              "string = ''; FieldType: TFieldType = ftUnknown; Size: Integer = 0; Required: Boolean = False): "
              "TJ3SAXParserField",
              map([](const TJ3Call& c) {
                // All six arguments are read by position, whether or not the script wrote them;
                // the defaults are stated in the declaration text alone. The field type arrives as
                // a number and is cast back to TFieldType.
                return c.Self<TJ3SAXParserField>().Map(c.Str(0), c.Str(1), c.Str(2), TFieldType(c.Int(3)), c.Int(4),
                                                       c.Bool(5));
              }));

  b.Class(TJ3SAXParserRoot::StaticClass(), "TPersistent", "Xml")
      .Constructor("constructor Create(AParser: TJ3SAXParser; const APath: string)",
                   [](const TJ3Call& c) {
                     TJ3SAXParser* parser = c.Obj<TJ3SAXParser>(0);
                     if (!parser) throw EInvalidPointer("Invalid pointer operation");
                     // The path is argument 1 because the parser takes argument 0. The parser's
                     // own AddRoot method further down makes the same call with the path at 0.
                     return ObjResult(parser->AddRoot(c.Str(1)));
                   })
      .Method("function  Map(const FieldPath: string; const Path: string; const AttributeName: string = ''; "
              "FieldType: TFieldType = ftUnknown; Size: Integer = 0; Required: Boolean = False): TJ3SAXParserField",
              map([](const TJ3Call& c) {
                return c.Self<TJ3SAXParserRoot>().Map(c.Str(0), c.Str(1), c.Str(2), TFieldType(c.Int(3)), c.Int(4),
                                                      c.Bool(5));
              }))
      .Property("Count", "Integer", [](const TJ3Call& c) { return IntResult(c.Self<TJ3SAXParserRoot>().Count()); })
      .IndexProperty("Items", "Integer", "TJ3SAXParserField", [](const TJ3Call& c) {
        // The inner lambda may hold c by reference, since ReadOnlyIndexed calls it before
        // returning or not at all. The other indexed properties rely on this too.
        return ReadOnlyIndexed(c, [&] { return ObjResult(c.Self<TJ3SAXParserRoot>().Items(c.Int(0))); });
      });

  b.Class(TJ3SAXParser::StaticClass(), "TComponent", "Xml")
      .Constructor("constructor Create(AOwner: TComponent)",
                   [this](const TJ3Call& c) {
                     // As with TSAXParserEh, the session is fetched when the script creates the
                     // parser, through the captured registrator.
                     return ObjResult(new TJ3SAXParser(c.Obj<TComponent>(0), Session()));
                   })
      .Method("procedure AddAlias(const XmlName, DbName: string)",
              [](const TJ3Call& c) {
                c.Self<TJ3SAXParser>().AddAlias(c.Str(0), c.Str(1));
                return Variant();
              })
      .Method("function  AddRoot(const Path: string): TJ3SAXParserRoot",
              [](const TJ3Call& c) { return ObjResult(c.Self<TJ3SAXParser>().AddRoot(c.Str(0))); })
      .Method("procedure Clear",
              [](const TJ3Call& c) {
                c.Self<TJ3SAXParser>().Clear();
                return Variant();
              })
      .Method("function  FindRoot(const Path: string): TJ3SAXParserRoot",
              [](const TJ3Call& c) { return ObjResult(c.Self<TJ3SAXParser>().FindRoot(c.Str(0))); })
      .Method("procedure Parse",
              [](const TJ3Call& c) {
                // The plain parse: no mapping is attached outside the two saves.
                c.Self<TJ3SAXParser>().TSAXParser::Parse();
                return Variant();
              })
      .Method("function  SaveToTempTable(const TableName: string): Integer",
              [](const TJ3Call& c) { return IntResult(c.Self<TJ3SAXParser>().SaveToTempTable(c.Str(0))); })
      .Method("function  SaveToCDS(Dataset: TCDS): Integer",
              [](const TJ3Call& c) { return IntResult(c.Self<TJ3SAXParser>().SaveToCDS(c.Obj<TCDS>(0))); })
      .Property("RootCount", "Integer",
                [](const TJ3Call& c) { return IntResult(c.Self<TJ3SAXParser>().RootCount()); })
      .IndexProperty("Root", "Integer", "TJ3SAXParserRoot", [](const TJ3Call& c) {
        return ReadOnlyIndexed(c, [&] { return ObjResult(c.Self<TJ3SAXParser>().Root(c.Int(0))); });
      });

  // This class is registered without a base, so it inherits no Free and no owner that would
  // release it. That is why Free is bound explicitly, and why a script that creates a schema cache
  // has to call it.
  b.Class(TXSDSchema::StaticClass(), "", "Xml")
      .Constructor("constructor Create", [](const TJ3Call&) { return ObjResult(new TXSDSchema()); })
      .Method("procedure Free",
              [](const TJ3Call& c) {
                // This destroys the C++ object behind the script's reference. The reference must
                // not be used afterwards, nor Free called a second time.
                delete &c.Self<TXSDSchema>();
                return Variant();
              })
      .Property("Count", "Integer", [](const TJ3Call& c) { return IntResult(c.Self<TXSDSchema>().Count()); })
      .IndexProperty("NamespaceURI", "Integer", "WideString",
                     [](const TJ3Call& c) {
                       return ReadOnlyIndexed(c, [&] { return WideResult(c.Self<TXSDSchema>().NamespaceURI(c.Int(0))); });
                     })
      .IndexProperty("SchemaText", "Integer", "WideString",
                     [](const TJ3Call& c) {
                       return ReadOnlyIndexed(c, [&] { return WideResult(c.Self<TXSDSchema>().SchemaText(c.Int(0))); });
                     })
      .Property("LastError", "string", [](const TJ3Call& c) { return StrResult(c.Self<TXSDSchema>().LastError()); })
      .Method("procedure AddXSDText(const  XSDText: WideString)",
              [](const TJ3Call& c) {
                // Schema and document texts are read with c.Wide and file names with c.Str,
                // following the declared parameter types. A changed declaration needs the matching
                // accessor here.
                c.Self<TXSDSchema>().AddXSDText(c.Wide(0));
                return Variant();
              })
      .Method("procedure AddXSDFile(const  FileName: string)",
              [](const TJ3Call& c) {
                c.Self<TXSDSchema>().AddXSDFile(c.Str(0));
                return Variant();
              })
      .Method("procedure AddXSDDirectory(const DirName: string)",
              [](const TJ3Call& c) {
                c.Self<TXSDSchema>().AddXSDDirectory(c.Str(0));
                return Variant();
              })
      .Method("procedure RemoveXSD(Index: Integer)",
              [](const TJ3Call& c) {
                c.Self<TXSDSchema>().RemoveXSD(c.Int(0));
                return Variant();
              })
      .Method("function IsXMLTextValid(const  XML: WideString): Boolean",
              [](const TJ3Call& c) { return BoolResult(c.Self<TXSDSchema>().IsXMLTextValid(c.Wide(0))); })
      .Method("function IsXMLFileValid(const  FileName: string): Boolean",
              [](const TJ3Call& c) { return BoolResult(c.Self<TXSDSchema>().IsXMLFileValid(c.Str(0))); });

  // The same binding is handed on, so the global functions land in the same script as the classes
  // above.
  RegisterXmlFunctions(b);

  // The settings the class publishes reach scripts through its class
  // information; these are the members it does not publish.
  auto text = [](const TJ3Call& c) { return WideResult(c.Self<TSoapMessage>().Text); };
  // Text and AsWideString are both bound to this pair, so they are two names for one member. An
  // assigned value is taken from c.Value(), not from the argument list.
  auto setText = [](const TJ3Call& c) { c.Self<TSoapMessage>().Text = VarToWideStr(c.Value()); };
  // No constructor is bound, as the class is made known by RegisterClass in
  // PublishXmlSecurityClasses. DigestXml has a setter whose only effect is the not-implemented
  // error, while IsSigned and SignatureXml are bound without one.
  b.Class(TSoapMessage::StaticClass(), "TComponent", "Xml")
      .Method("procedure BuildFromAnsi(const AEnvelope: AnsiString)",
              [](const TJ3Call& c) {
                // The ANSI and the UTF-8 envelope both arrive through c.Str as plain bytes, so the
                // method that is called decides how they are decoded. Nothing is converted on the
                // way.
                c.Self<TSoapMessage>().BuildFromAnsi(c.Str(0));
                return Variant();
              })
      .Method("procedure BuildFromWide(const AEnvelope: WideString)",
              [](const TJ3Call& c) {
                c.Self<TSoapMessage>().BuildFromWide(c.Wide(0));
                return Variant();
              })
      .Method("procedure BuildFromUtf8(const AEnvelope: Utf8String)",
              [](const TJ3Call& c) {
                c.Self<TSoapMessage>().BuildFromUtf8(c.Str(0));
                return Variant();
              })
      .Method("procedure BuildFromDOM(Envelope: Variant)",
              [](const TJ3Call& c) {
                TXmlDocument envelope = VariantToXmlDocument(c.Var(0));
                // A value that yields no document raises here, before the message is touched, so
                // its earlier content stays as it was.
                if (!envelope) throw EIntfCastError("Interface not supported");
                c.Self<TSoapMessage>().BuildFromDOM(envelope);
                return Variant();
              })
      .Method("procedure Sign(Certificate: TCertificate)",
              [](const TJ3Call& c) {
                c.Self<TSoapMessage>().Sign(c.Obj<TCertificate>(0));
                return Variant();
              })
      .Method("procedure SignEntity(Certificate: TCertificate; const XPath: string; const ReferenceURI: string = '')",
              [](const TJ3Call& c) {
                c.Self<TSoapMessage>().SignEntity(c.Obj<TCertificate>(0), c.Str(1), c.Str(2));
                return Variant();
              })
      .Property(
          "AsAnsiString", "AnsiString", [](const TJ3Call& c) { return StrResult(c.Self<TSoapMessage>().AsAnsiString()); },
          [](const TJ3Call& c) { c.Self<TSoapMessage>().SetAsAnsiString(VarToStr(c.Value())); })
      .Property(
          "AsUtf8String", "Utf8String", [](const TJ3Call& c) { return StrResult(c.Self<TSoapMessage>().AsUtf8String()); },
          [](const TJ3Call& c) { c.Self<TSoapMessage>().SetAsUtf8String(VarToStr(c.Value())); })
      .Property("AsWideString", "WideString", text, setText)
      .Property(
          "DigestXml", "Utf8String", [](const TJ3Call& c) { return StrResult(c.Self<TSoapMessage>().DigestXml()); },
          [](const TJ3Call& c) { RaisePropertyNotImplemented(c.Name, "TSoapMessage"); })
      .Property("IsSigned", "Boolean", [](const TJ3Call& c) { return BoolResult(c.Self<TSoapMessage>().IsSigned()); })
      .Property("SignatureXml", "Utf8String",
                [](const TJ3Call& c) { return StrResult(c.Self<TSoapMessage>().SignatureXml()); })
      .Property("Text", "WideString", text, setText);
}
