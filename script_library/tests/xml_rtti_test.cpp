// TJ3XmlRTTI from scripts: the constants, the DOM functions and values,
// the canonicalisation and file functions, the SAX importers, the schema
// cache and the SOAP message's texts. (Signing runs in
// cryptapi_rtti_test.cpp; the temporary-table saves against the real
// server in tests/xml_bindings_e2e_test.cpp.)
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "platform/date_time.h"
#include "platform/db/field_defs.h"
#include "platform/db/fields.h"
#include "platform/db/object_fields.h"
#include "platform/object.h"
#include "platform/rtti.h"
#include "platform/variant_array.h"
#include "script_library/security/soap_message.h"
#include "script_library/security/tsp_query.h"
#include "script_library/tests/script_library_fixture.h"
#include "session/local_datasets.h"

using namespace scriptlib;

namespace {

// The tests hold a script as a C++ string and drive it through the base class: Run calls one of
// its functions with arguments and hands back the result, Error gives the message of the exception
// raised, and Eval evaluates a single expression.
class XmlRtti : public ScriptLibraryTest {
 protected:
  // Only builds a name; the test creates and removes the file. The process id keeps test processes
  // that run side by side from sharing a file, and the stem separates tests within one process.
  std::string TempFile(const std::string& stem) {
    return testing::TempDir() + "xml_rtti_" + stem + "_" + std::to_string(getpid());
  }
  static std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
};

TEST_F(XmlRtti, ConstantsOfBothRegistrators) {
  struct {
    const char* Name;
    Variant Value;
  } table[] = {
      {"NODE_NOTATION", 12},
      {"NODE_INVALID", 0},
      {"NODE_ELEMENT", 1},
      {"dsNameSpace", "ds"},
      {"xadesNameSpace", "xades"},
      {"XmlC14nUrl", "http://www.w3.org/2001/10/xml-exc-c14n#"},
      {"XmlDsigUrl", "http://www.w3.org/2000/09/xmldsig#"},
      {"XmlGost3411DigestUrl", "http://www.w3.org/2001/04/xmldsig-more#gostr3411"},
      {"XmlXAdESUrl", "http://uri.etsi.org/01903/v1.1.1#"},
      {"XAdES_A", 6},
      {"XAdES_None", 0},
      {"speError", 4},
      {"ktSignature", 2},
      {"ktKeyExchange", 1},
      {"tsaRevocationNotification", 5},
      {"XmlGost3411CPAlgorithm", "1.2.643.2.2.9"},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.Name);
    Variant v = Eval(row.Name);
    // The type of the expected value picks the comparison: enumeration members and node types come
    // back as numbers, while namespaces, prefixes and algorithm names are compared as text.
    if (VarIsStr(row.Value))
      EXPECT_EQ(VarToStr(v), VarToStr(row.Value));
    else
      EXPECT_EQ(v.AsInteger(), row.Value.AsInteger());
  }
}

TEST_F(XmlRtti, AttributesInTextForm) {
  // Test writes one attribute per setter call. The optional last argument True leaves out a zero
  // value, which is why z and i must be missing from the result while f, also zero, is written as
  // 0. A date of 0 gives an empty attribute. Floats and Comma read attributes back.
  const std::string source =
      "function Test(When: TDateTime): Variant;\r\n"
      "var e: TXmlElement;\r\n"
      "begin\r\n"
      "  e := XmlCreateRoot('r');\r\n"
      "  XmlSetAttrFloat(e, 'f', 0);\r\n"
      "  XmlSetAttrFloat(e, 'g', 2.25);\r\n"
      "  XmlSetAttrFloat(e, 'z', 0, True);\r\n"
      "  XmlSetAttrDate(e, 'd', 0);\r\n"
      "  XmlSetAttrDateTime(e, 't', When);\r\n"
      "  XmlSetAttrTime(e, 'h', When);\r\n"
      "  XmlSetAttrInteger(e, 'i', 0, True);\r\n"
      "  XmlSetAttrBoolean(e, 'b', True);\r\n"
      "  Result := e.xml;\r\n"
      "end;\r\n"
      "function Floats: Variant;\r\n"
      "var e: TXmlElement;\r\n"
      "begin\r\n"
      "  e := XmlFromString('<r f=\"2.5\" t=\"2024-03-05T14:07:09\"/>');\r\n"
      "  Result := FloatToStr(XmlGetAttrFloat(e, 'absent', 1.5)) + ' ' + FloatToStr(XmlGetAttrFloat(e, 'f')) + ' ' +\r\n"
      "    FloatToStr(XmlGetAttrDateTime(e, 't') - XmlGetAttrDate(e, 't', 0) * 0);\r\n"
      "end;\r\n"
      "function Comma: Variant;\r\n"
      "begin\r\n"
      "  Result := XmlGetAttrFloat(XmlFromString('<r f=\"1,5\"/>'), 'f', 0);\r\n"
      "end;\r\n"
      "begin end.";
  // 2024-03-05 14:07:09.500: the milliseconds are not written.
  const TDateTime when = EncodeDate(2024, 3, 5) + EncodeTime(14, 7, 9, 500);
  EXPECT_EQ(VarToStr(Run(source, "Test", {VarFromDateTime(when)})),
            "<r f=\"0\" g=\"2.25\" d=\"\" t=\"2024-03-05T14:07:09\" h=\"14:07:09\" b=\"1\"/>");
  const TDateTime read = EncodeDate(2024, 3, 5) + EncodeTime(14, 7, 9, 0);
  // The absent attribute gives its default 1.5 and f is parsed from 2.5; FloatToStr prints both
  // with a comma. The date read is multiplied by 0, so it adds nothing, yet the call must still
  // succeed. What remains is the full date and time of t.
  EXPECT_EQ(VarToStr(Run(source, "Floats")), RU("1,5 2,5 ") + FloatToStr(read));
  // The default covers only a missing attribute. A value that is there but has a decimal comma
  // raises a conversion error, even though the call passes 0 as the default.
  EXPECT_NE(Error(source, "Comma").find("is not a valid floating point value"), std::string::npos)
      << Error(source, "Comma");
}

// Each script setter, typed or late-bound, changes an attribute that is
// there where it stands; a new one goes last.
TEST_F(XmlRtti, SettersKeepTheAttributesPlace) {
  // Each statement starts from the same element with id 7, name a and sum 1, and want is the whole
  // element afterwards, so order counts too. In the last row XmlSetAttrString with an empty text
  // and True removes id, so the following setAttribute creates it anew after sum.
  struct {
    const char* statement;
    const char* want;
  } table[] = {
      {"XmlSetAttrString(e, 'id', '8'); XmlSetAttrInteger(e, 'name', 5)", "<row id=\"8\" name=\"5\" sum=\"1\"/>"},
      {"XmlSetAttrFloat(e, 'name', 2.5)", "<row id=\"7\" name=\"2.5\" sum=\"1\"/>"},
      {"XmlSetAttrBoolean(e, 'id', False)", "<row id=\"0\" name=\"a\" sum=\"1\"/>"},
      {"XmlSetAttrDateTime(e, 'id', EncodeDate(2024, 3, 5))", "<row id=\"2024-03-05T00:00:00\" name=\"a\" sum=\"1\"/>"},
      {"XmlSetAttrDate(e, 'id', EncodeDate(2024, 3, 5))", "<row id=\"2024-03-05\" name=\"a\" sum=\"1\"/>"},
      {"XmlSetAttrTime(e, 'name', EncodeTime(14, 7, 9, 0))", "<row id=\"7\" name=\"14:07:09\" sum=\"1\"/>"},
      {"XmlSetAttrDate(e, 'id', 0)", "<row id=\"\" name=\"a\" sum=\"1\"/>"},
      {"e.setAttribute('id', '8'); e.setAttribute('name', 5)", "<row id=\"8\" name=\"5\" sum=\"1\"/>"},
      {"e.attributes.item(1).nodeValue := 'b'", "<row id=\"7\" name=\"b\" sum=\"1\"/>"},
      {"e.setAttribute('new', 'n'); XmlSetAttrString(e, 'id', '9')", "<row id=\"9\" name=\"a\" sum=\"1\" new=\"n\"/>"},
      {"XmlSetAttrString(e, 'id', '', True); e.setAttribute('id', '3')", "<row name=\"a\" sum=\"1\" id=\"3\"/>"},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.statement);
    const std::string source = std::string("function Test: Variant;\r\nvar e: Variant;\r\nbegin\r\n"
                                           "  e := XmlFromString('<row id=\"7\" name=\"a\" sum=\"1\"/>');\r\n  ") +
                               row.statement + ";\r\n  Result := e.xml;\r\nend;\r\nbegin end.";
    EXPECT_EQ(VarToStr(Run(source, "Test")), row.want);
  }
}

TEST_F(XmlRtti, PathsFilesAndCanonicalForms) {
  const std::string file = TempFile("utf8");
  // Paths checks where a path starts: from the document its first step names the root element,
  // from an element it names a child. So a\b\c from the document and b\c from the root both reach
  // c, whereas b\c from the document gives a cleared Variant. Canonical takes one element both as
  // a node and as serialised text.
  const std::string source =
      "function B(X: Boolean): string; begin if X then Result := '1' else Result := '0'; end;\r\n"
      "function Paths: Variant;\r\n"
      "var root, doc, p1, p2, p3, p4: Variant;\r\n"
      "begin\r\n"
      "  root := XmlFromString('<a><b><c/></b></a>');\r\n"
      "  doc := root.ownerDocument;\r\n"
      "  p1 := XmlPath(doc, 'a\\b\\c'); p2 := XmlPath(root, 'b\\c'); p3 := XmlPath(doc, 'b\\c'); p4 := XmlFirstChild(root);\r\n"
      "  Result := p1.nodeName + ' ' + p2.nodeName + ' ' + B(VarIsClear(p3)) + ' ' + p4.nodeName;\r\n"
      "end;\r\n"
      "procedure Write(FileName: string);\r\n"
      "begin\r\n"
      "  XmlUtf8ToFile(FileName, '<a/>', False);\r\n"
      "end;\r\n"
      "function Canonical: Variant;\r\n"
      "var e: Variant;\r\n"
      "begin\r\n"
      "  e := XmlFirstChild(XmlFromString('<r xmlns:q=\"urn:q\"><p:e xmlns:p=\"urn:p\" b=\"2\" a=\"1\">x<!--c--></p:e></r>'));\r\n"
      "  Result := XmlNodeCanonicalize(e) + '|' + XmlWideCanonicalize(e.xml);\r\n"
      "end;\r\n"
      "begin end.";
  EXPECT_EQ(VarToStr(Run(source, "Paths")), "c c 1 b");
  Run(source, "Write", {file});
  EXPECT_EQ(FileBytes(file), "<a/>");
  std::remove(file.c_str());
  const std::string canonical = VarToStr(Run(source, "Canonical"));
  const size_t bar = canonical.find('|');
  // The test must stop here if the bar is missing. With npos, bar + 1 wraps to 0, both substrings
  // become the whole text and the equality check would pass without comparing the two forms.
  ASSERT_NE(bar, std::string::npos);
  EXPECT_EQ(canonical.substr(0, bar), canonical.substr(bar + 1));
  // Attributes are sorted, the comment is dropped, and the prefix q, declared on the parent but
  // not used inside the element, is left out, as exclusive canonicalisation requires.
  EXPECT_EQ(canonical.substr(0, bar), "<p:e xmlns:p=\"urn:p\" a=\"1\" b=\"2\">x</p:e>");
}

TEST_F(XmlRtti, ScriptsWalkTheDomLateBound) {
  // The variables are Variants, so member names are looked up when the script runs. Walk relies on
  // appendChild returning the node it added, because setAttribute is called straight on that
  // result, and on selectNodes knowing the document's prefix a without a separate declaration.
  const std::string source =
      "function Walk: Variant;\r\n"
      "var root, doc, kids, items: Variant; i: Integer; s: string;\r\n"
      "begin\r\n"
      "  root := XmlFromString('<a:List xmlns:a=\"urn:x\"><a:Item n=\"1\">one</a:Item><!--c--><a:Item n=\"2\">two</a:Item></a:List>');\r\n"
      "  doc := root.ownerDocument;\r\n"
      "  kids := doc.documentElement.childNodes;\r\n"
      "  for i := 0 to kids.length - 1 do\r\n"
      "    s := s + kids.item(i).nodeName + '=' + IntToStr(kids.item(i).nodeType) + ';';\r\n"
      "  items := doc.selectNodes('//a:Item');\r\n"
      "  for i := 0 to items.length - 1 do\r\n"
      "    s := s + items.item(i).getAttribute('n') + items.item(i).text;\r\n"
      "  doc.documentElement.appendChild(doc.createElement('More')).setAttribute('k', 'v');\r\n"
      "  Result := s + ' ' + doc.documentElement.lastChild.xml;\r\n"
      "end;\r\n"
      "function Unknown: Variant;\r\n"
      "var e: Variant;\r\n"
      "begin\r\n"
      "  e := XmlCreateRoot('r');\r\n"
      "  Result := e.noSuchMember;\r\n"
      "end;\r\n"
      "function NotANode: Variant;\r\n"
      "begin\r\n"
      "  Result := XmlFirstChild(5, 'x');\r\n"
      "end;\r\n"
      "function TextAsElement: Variant;\r\n"
      "var e: Variant;\r\n"
      "begin\r\n"
      "  e := XmlFromString('<r>t</r>');\r\n"
      "  Result := XmlGetAttrString(e.firstChild, 'a');\r\n"
      "end;\r\n"
      "begin end.";
  EXPECT_EQ(VarToStr(Run(source, "Walk")), "a:Item=1;#comment=8;a:Item=1;1one2two <More k=\"v\"/>");
  // An unknown member fails with the OLE code for a member not found. Only the first 30 characters
  // are compared, which cuts the name after noSuchMemb.
  EXPECT_EQ(Error(source, "Unknown").substr(0, 30), "OLE error:80020003: noSuchMemb");
  // A plain number can't stand for a node, and in the next check a text node can't stand for an
  // element; both end in the same interface error.
  EXPECT_EQ(Error(source, "NotANode"), "Interface not supported");
  EXPECT_EQ(Error(source, "TextAsElement"), "Interface not supported");
}

// The SAX importers from scripts: OnEvent and the plain callbacks reach
// script handlers; the mapped importer's roots and mappings.
TEST_F(XmlRtti, SaxParsersReportToScriptHandlers) {
  // Handlers are assigned by name, as strings. They share the global Log, so its text records the
  // order of the calls. The empty except in Callbacks lets the function go on and return Log if
  // the second Parse raises.
  const std::string source =
      "var Log: string;\r\n"
      "procedure OnEv(EventType: TSaxParserEhEventType; const Namespace, LocalName, Text: string; const Attributes: "
      "TSXPAttributeList);\r\n"
      "begin\r\n"
      "  Log := Log + IntToStr(EventType);\r\n"
      "  if (EventType = speStartElement) and (Attributes.GetItem('id') <> nil) then\r\n"
      "    Log := Log + '[' + Attributes.GetItem('id').Value + ']';\r\n"
      "end;\r\n"
      "function Events: Variant;\r\n"
      "var p: TSAXParserEh;\r\n"
      "begin\r\n"
      "  p := TSAXParserEh.Create(nil);\r\n"
      "  p.XMLString := '<r><i id=\"7\">a</i><i ID=\"8\"/></r>';\r\n"
      "  p.OnEvent := 'OnEv';\r\n"
      "  p.Parse;\r\n"
      "  p.Free;\r\n"
      "  Result := Log;\r\n"
      "end;\r\n"
      "procedure Start(const NamespaceURI, Localname, QName: string; const Attributes: TSXPAttributeList);\r\n"
      "begin Log := Log + '<' + QName; end;\r\n"
      "procedure Stop(const NamespaceURI, Localname, QName: string); begin Log := Log + '>'; end;\r\n"
      "procedure Chars(const Chars: string); begin Log := Log + Chars; end;\r\n"
      "procedure Note(const Chars: string); begin Log := Log + '#' + Chars; end;\r\n"
      "procedure Fatal(Line, Column: Integer; const StrMsg: string); begin Log := Log + ' fatal@' + IntToStr(Line); end;\r\n"
      "function Callbacks: Variant;\r\n"
      "var p: TJ3SAXParser;\r\n"
      "begin\r\n"
      "  p := TJ3SAXParser.Create(nil);\r\n"
      "  p.OnStartElement := 'Start';\r\n"
      "  p.OnEndElement := 'Stop';\r\n"
      "  p.OnCharacters := 'Chars';\r\n"
      "  p.OnComment := 'Note';\r\n"
      "  p.OnFatalError := 'Fatal';\r\n"
      "  p.XMLString := '<a>x<!--c--><b/></a>';\r\n"
      "  p.Parse;\r\n"
      "  p.XMLString := '<a>' + #10 + '<b></a>';\r\n"
      "  try p.Parse; except end;\r\n"
      "  p.Free;\r\n"
      "  Result := Log;\r\n"
      "end;\r\n"
      "begin end.";
  // A start is 0, an end 1, characters 3, and a single 2 comes after the root has ended. The text
  // reads 0 for r, 0[7] for the first i, 3 for its text, 1, then 0[8], 1, 1 and 2. The attribute
  // written ID is found by GetItem('id'), so the lookup ignores case.
  EXPECT_EQ(VarToStr(Run(source, "Events")), "00[7]310[8]112");
  EXPECT_EQ(VarToStr(Run(source, "Callbacks")), "<ax#c<b>><a\n<b fatal@2");
}

TEST_F(XmlRtti, MappedImporterRootsMappingsAndDatasets) {
  TCDS ds(nullptr, nullptr);
  ds.FieldDefs()->Add("NO", ftString, 20);
  TFieldDef* lines = ds.FieldDefs()->Add("Lines", ftDataSet);
  lines->ChildDefs()->Add("PRICE", ftString, 20);
  // The nested definition under Lines has to be in place first, because the dataset is built from
  // the definitions.
  ds.CreateDataSet();
  // The root path picks the elements that become records; mappings below it use relative paths. An
  // empty path with the attribute name no reads that attribute from the Order element itself.
  // Items[0].Map works inside the nested dataset, so its field path and XML path extend those of
  // its parent. Count goes from 1 to 3 because it includes nested mappings, and SaveToCDS returns
  // 3 for one order and two lines.
  const std::string source =
      "function B(X: Boolean): string; begin if X then Result := '1' else Result := '0'; end;\r\n"
      "function Test(Ds: TDataSet; Cds: Variant): Variant;\r\n"
      "var p: TJ3SAXParser; root: TJ3SAXParserRoot; f: TJ3SAXParserField; s: string;\r\n"
      "begin\r\n"
      "  p := TJ3SAXParser.Create(nil);\r\n"
      "  p.ShowProgress := False;\r\n"
      "  p.XMLString := '<Doc><Order no=\"1\"><Line><Price>10</Price></Line><Line><Price>20</Price></Line></Order></Doc>';\r\n"
      "  root := p.AddRoot('Doc\\Order');\r\n"
      "  root.Map('Lines', 'Line');\r\n"
      "  s := IntToStr(root.Count) + ' ' + root.Items[0].FieldPath;\r\n"
      "  f := root.Items[0].Map('PRICE', 'Price');\r\n"
      "  root.Map('NO', '', 'no');\r\n"
      "  s := s + ' ' + f.FieldPath + ' ' + f.Path + ' ' + IntToStr(root.Count) + ' ' + IntToStr(p.RootCount);\r\n"
      "  s := s + ' ' + B(p.FindRoot('Doc\\Order') = p.Root[0]);\r\n"
      "  p.Parse;\r\n"
      "  s := s + ' ' + IntToStr(Ds.RecordCount);\r\n"
      "  s := s + ' ' + IntToStr(p.SaveToCDS(Cds));\r\n"
      "  p.Free;\r\n"
      "  Result := s;\r\n"
      "end;\r\n"
      "function Assign: Variant;\r\n"
      "var p: TJ3SAXParser;\r\n"
      "begin\r\n"
      "  p := TJ3SAXParser.Create(nil);\r\n"
      "  p.AddRoot('a').Map('X', 'b');\r\n"
      "  try\r\n"
      "    p.Root[0] := nil;\r\n"
      "  finally\r\n"
      "    p.Free;\r\n"
      "  end;\r\n"
      "end;\r\n"
      "begin end.";
  // Parse maps nothing: the dataset is still empty when SaveToCDS fills it.
  EXPECT_EQ(VarToStr(Run(source, "Test", {ObjectToVar(&ds), ObjectToVar(&ds)})), "1 Lines Lines.PRICE Line\\Price 3 1 1 0 3");
  ds.First();
  EXPECT_EQ(ds.FieldByName("NO")->AsString(), "1");
  TDataSet* nested = static_cast<TDataSetField*>(ds.FieldByName("Lines"))->NestedDataSet();
  EXPECT_EQ(nested->RecordCount(), 2);
  // AddRoot has already run, so Root[0] exists and the error comes from the assignment, not from
  // the index. The message gives the property name in capitals.
  EXPECT_EQ(Error(source, "Assign"), RU("Свойство \"ROOT\" для класса \"TJ3SAXParser\" не реализовано."));
}

TEST_F(XmlRtti, SchemaCacheAndSoapMessageTexts) {
  const std::string source =
      "function B(X: Boolean): string; begin if X then Result := '1' else Result := '0'; end;\r\n"
      "function Schema: Variant;\r\n"
      "var x: TXSDSchema; s: string;\r\n"
      "begin\r\n"
      "  x := TXSDSchema.Create;\r\n"
      "  s := '[' + x.LastError + ']';\r\n"
      "  x.AddXSDText('<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"><xs:element name=\"a\" type=\"xs:int\"/></xs:schema>');\r\n"
      "  s := s + IntToStr(x.Count) + B(x.IsXMLTextValid('<a>1</a>')) + B(x.IsXMLTextValid('<a>z</a>'));\r\n"
      "  Result := s + ' ' + x.LastError;\r\n"
      "  x.Free;\r\n"
      "end;\r\n"
      "function Utf8(Text: WideString): Variant;\r\n"
      "var m: TSoapMessage;\r\n"
      "begin\r\n"
      "  m := TSoapMessage.Create(nil);\r\n"
      "  m.Text := Text;\r\n"
      "  Result := m.AsUtf8String;\r\n"
      "  m.Free;\r\n"
      "end;\r\n"
      "function Back(Bytes: string): WideString;\r\n"
      "var m: TSoapMessage;\r\n"
      "begin\r\n"
      "  m := TSoapMessage.Create(nil);\r\n"
      "  m.AsUtf8String := Bytes;\r\n"
      "  Result := m.Text + '|' + m.IdName + IntToStr(m.XAdESProfile) + B(m.IsSigned);\r\n"
      "  m.Free;\r\n"
      "end;\r\n"
      "procedure Digest;\r\n"
      "var m: TSoapMessage;\r\n"
      "begin\r\n"
      "  m := TSoapMessage.Create(nil);\r\n"
      "  try m.DigestXml := ''; finally m.Free; end;\r\n"
      "end;\r\n"
      "begin end.";
  // The text opens with the still empty LastError in brackets, then the schema count 1, then 1 for
  // the valid document and 0 for z, which is not an xs:int. The error left by that last check
  // follows after a space.
  const std::string schema = VarToStr(Run(source, "Schema"));
  EXPECT_EQ(schema.substr(0, 5), "[]110") << schema;
  EXPECT_NE(schema.find(RU("Ошибка в строке ")), std::string::npos) << schema;
  const std::u16string cyrillic = u"<a>Привет</a>";
  const std::string bytes = VarToStr(Run(source, "Utf8", {cyrillic}));
  EXPECT_EQ(bytes, WideToUtf8(cyrillic));
  // The text survives the round trip through UTF-8 bytes. After the bar come the settings of a new
  // message: IdName is Id, the profile is 0 and IsSigned is false, written as 0.
  EXPECT_EQ(VarToWideStr(Run(source, "Back", {bytes})), cyrillic + u"|Id00");
  EXPECT_EQ(Error(source, "Digest"), RU("Свойство \"DIGESTXML\" для класса \"TSoapMessage\" не реализовано."));
}

TEST_F(XmlRtti, FileReadersTakeLocalFilesOnly) {
  const std::string file = TempFile("entity");
  {
    // The inner block closes the stream, so the text is on disk before the script reads it. The
    // file is local, but its text refers to an external entity.
    std::ofstream out(file, std::ios::binary);
    out << "<!DOCTYPE r [<!ENTITY e SYSTEM 'file:///etc/passwd'>]><r>&e;</r>";
  }
  const std::string source =
      "function FromFile(Name: string): Variant;\r\n"
      "var e: Variant;\r\n"
      "begin\r\n"
      "  e := XmlFromFile(Name);\r\n"
      "  Result := e.xml;\r\n"
      "end;\r\n"
      "function ToUtf8(Name: string): Variant;\r\n"
      "begin\r\n"
      "  Result := '[' + XmlFileToUtf8(Name) + ']';\r\n"
      "end;\r\n"
      "begin end.";
  // The local file with its external entity and the name that is a URL must give the same results.
  // XmlFromFile raises, while XmlFileToUtf8 raises nothing and returns an empty string, shown by
  // the bare brackets.
  for (const std::string& name : {file, std::string("http://127.0.0.1:1/x.xml")}) {
    SCOPED_TRACE(name);
    EXPECT_NE(Error(source, "FromFile", {name}).find(RU("Ошибка XML")), std::string::npos);
    EXPECT_EQ(VarToStr(Run(source, "ToUtf8", {name})), "[]");
  }
  std::remove(file.c_str());
}

TEST_F(XmlRtti, SoapMessageSettingsArePublished) {
  TSoapMessage m(nullptr);
  // Properties are set by name here, without a script. DataObjects is an array of pairs, and the
  // second item of a pair ends up in XQuery; a value that is not an array raises.
  SetPropValue(&m, "DataObjects", VarArrayOf({VarArrayOf({Variant("o1"), Variant("//a")})}));
  ASSERT_EQ(m.DataObjects.size(), 1u);
  EXPECT_EQ(m.DataObjects[0].XQuery, "//a");
  EXPECT_EQ(VarToStr(VarArrayGet(VarArrayGet(GetPropValue(&m, "DataObjects"), {0}), {0})), "o1");
  EXPECT_THROW(SetPropValue(&m, "DataObjects", Variant(5)), Exception);
  SetPropValue(&m, "XAdESEntityProfile", Variant("XAdES_T"));
  EXPECT_EQ(m.XAdESEntityProfile, XAdES_T);
  SetPropValue(&m, "IsIncludeKeyInfo", Variant(true));
  EXPECT_TRUE(m.IsIncludeKeyInfo);
  EXPECT_EQ(VarToStr(GetPropValue(&m, "TimeStampAlgorithm")), "1.2.643.2.2.9");
  // The property hands out the message's own TSA object, not a copy.
  EXPECT_EQ(VarToObject(GetPropValue(&m, "TSA")), m.TSA());
}

}  // namespace
