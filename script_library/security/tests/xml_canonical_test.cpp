/*
 * Compares the canonicalizer with libxml2's exclusive canonical form, and spells out the expected
 * text where the two differ on purpose of the table. It also checks that an element lifted out of
 * its document by XmlElementText canonicalizes to what libxml2 gives for the same subtree in
 * place. The last test takes the XML file writers and readers through encodings, byte order marks,
 * and broken or missing files, using a directory of its own.
 */
#include "script_library/security/xml_canonical.h"

#include <gtest/gtest.h>
#include <libxml/c14n.h>
#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "platform/text.h"
#include "script_library/security/xml_errors.h"
#include "script_library/security/xml_files.h"

namespace {

// libxml2's exclusive canonical form (no comments) of the nodes a path
// selects, or of the whole document, whitespace-only text dropped.
std::string Reference(const std::string& xml, const char* path = nullptr) {
  // The length is passed explicitly and the encoding is forced to UTF-8, whatever the text
  // declares.
  xmlDocPtr doc = xmlReadMemory(xml.data(), int(xml.size()), nullptr, "UTF-8", XML_PARSE_NOBLANKS);
  if (!doc) return "(no parse)";
  xmlXPathObjectPtr nodes = nullptr;
  if (path) {
    xmlXPathContextPtr ctx = xmlXPathNewContext(doc);
    // XPath does not see the prefixes the document declares, so soap has to be registered before a
    // path can use it.
    xmlXPathRegisterNs(ctx, BAD_CAST "soap", BAD_CAST "http://schemas.xmlsoap.org/soap/envelope/");
    nodes = xmlXPathEvalExpression(BAD_CAST path, ctx);
    xmlXPathFreeContext(ctx);
  }
  xmlChar* out = nullptr;
  // A null node set means the whole document. The 0 leaves comments out, and the null before it
  // names no prefixes to be treated inclusively.
  int n = xmlC14NDocDumpMemory(doc, nodes ? nodes->nodesetval : nullptr, XML_C14N_EXCLUSIVE_1_0, nullptr, 0, &out);
  // A failure becomes a text that no canonical form equals, so the comparison fails visibly
  // instead of crashing.
  std::string s = n >= 0 ? std::string(reinterpret_cast<char*>(out), size_t(n)) : "(no c14n)";
  xmlFree(out);
  // The node set points into the document, so it is released before the document is.
  if (nodes) xmlXPathFreeObject(nodes);
  xmlFreeDoc(doc);
  return s;
}

TEST(XmlCanonical, AgainstExclusiveCanonicalisation) {
  // A row with its own text marks a difference from exclusive canonicalization: declarations of
  // unused or repeated prefixes stay, a TAB in a value becomes a space, and a carriage return in
  // text becomes a line feed where libxml2 writes character references.
  struct TCase {
    const char* What;
    std::string Xml;
    const char* Ours;  // nullptr: the same as the reference
  } cases[] = {
      {"declarations first, then attributes, each sorted; unused prefix kept",
       "<a c='1' b='2' xmlns:p='urn:p'/>", "<a xmlns:p=\"urn:p\" b=\"2\" c=\"1\"></a>"},
      {"a TAB reference in a value becomes a space", "<a x='a&#9;b'/>", "<a x=\"a b\"></a>"},
      {"a double quote in a value", "<a x='say \"hi\"'/>", nullptr},
      {"& and < in values", "<a x='a&amp;b&lt;c'/>", nullptr},
      {"an empty default under no default is dropped", "<a><b xmlns=''/></a>", nullptr},
      {"the root keeps an empty default", "<a xmlns=''/>", "<a xmlns=\"\"></a>"},
      {"an empty default under an inherited one is kept", "<a xmlns='urn:x'><c><b xmlns=''/></c></a>", nullptr},
      {"a repeated default is dropped", "<a xmlns='urn:x'><b xmlns='urn:x'/></a>", nullptr},
      {"a repeated prefix is kept", "<p:a xmlns:p='urn:p'><p:b xmlns:p='urn:p'/></p:a>",
       "<p:a xmlns:p=\"urn:p\"><p:b xmlns:p=\"urn:p\"></p:b></p:a>"},
      {"CR LF and a lone CR in text", "<a>x&#13;&#10;y&#13;z</a>", "<a>x\ny\nz</a>"},
      {"a less-than sign in text", "<a>1 &lt; 2 &gt; 0 &amp;</a>", nullptr},
      {"indentation between elements", "<a>\n  <b>t</b>\n  <c/>\n</a>", nullptr},
      {"a comment is dropped, a processing instruction kept", "<a><!--note--><?pi some data?><?bare?></a>", nullptr},
      {"CDATA is text", "<a><![CDATA[1 < 2]]></a>", nullptr},
      {"Cyrillic", "<a t='Привет'>Текст</a>", nullptr},
      {"declaration and prolog left out", "<?xml version='1.0'?><!--c--><a/><!--d-->", nullptr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    std::string expected = c.Ours ? c.Ours : Reference(c.Xml);
    EXPECT_EQ(TXmlCanonicalizer::CanonicalizeText(c.Xml), expected);
    // The wide entry point must give the same bytes after its extra conversion to UTF-8.
    EXPECT_EQ(XmlWideCanonicalize(Utf8ToWide(c.Xml)), expected);
    if (!c.Ours) {
      EXPECT_EQ(expected, Reference(c.Xml));
    }
  }
}

TEST(XmlCanonical, ABodyInheritingFourNamespaces) {
  const std::string xml =
      "<soap:Envelope xmlns:soap='http://schemas.xmlsoap.org/soap/envelope/' xmlns:wsu='urn:wsu' "
      "xmlns:ds='urn:ds' xmlns='urn:default' xmlns:unused='urn:unused'><soap:Header/>"
      "<soap:Body wsu:Id='body'><order ds:ref='1'><item>Товар</item></order></soap:Body></soap:Envelope>";
  TXmlDocument doc = TXmlDocument::Parse(Utf8ToWide(xml), false);
  TXmlElement body = doc.DocumentElement().SelectSingleNode("soap:Body");
  ASSERT_TRUE(body);
  // Body uses soap and wsu, order uses ds and the default namespace, and nothing uses the prefix
  // unused. The lifted text must declare the first two on Body, the next two on order, and the
  // last nowhere. The reference path selects elements, attributes and namespace nodes, since
  // libxml2 writes only what is in the set.
  std::u16string text = XmlElementText(body);
  EXPECT_EQ(TXmlCanonicalizer::CanonicalizeText(WideToUtf8(text)),
            Reference(xml, "(//soap:Body//. | //soap:Body//@* | //soap:Body//namespace::*)"));
  // In place, the node's own form declares only what it declares itself.
  EXPECT_EQ(XmlNodeCanonicalize(body).substr(0, 24), "<soap:Body wsu:Id=\"body\"");
}

TEST(XmlCanonical, ATextThatDoesNotParse) {
  try {
    TXmlCanonicalizer::CanonicalizeText("<a>\n<b></a>");
    ADD_FAILURE();
  } catch (const EXmlMessageError& e) {
    EXPECT_NE(e.Code, 0);
    EXPECT_NE(e.Message().find("\r\nPosition: 2:"), std::string::npos) << e.Message();
    EXPECT_NE(e.Message().find("<b></a>"), std::string::npos) << e.Message();
  }
}

// Reads without any parsing or conversion, so byte order marks and zero bytes show up in the
// comparisons.
std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(XmlFiles, WritersAndReaders) {
  // The process id keeps test runs going on at the same time out of each other's files.
  const std::string dir = "/tmp/zarvo_xmlfiles_" + std::to_string(getpid());
  ASSERT_EQ(system(("mkdir -p " + dir).c_str()), 0);
  const std::string utf8 = "<a>Текст</a>";
  XmlUtf8ToFile(dir + "/bom.xml", utf8);
  // The byte order mark is written unless the third argument is false.
  EXPECT_EQ(ReadBytes(dir + "/bom.xml"), "\xEF\xBB\xBF" + utf8);
  XmlUtf8ToFile(dir + "/plain.xml", utf8, false);
  EXPECT_EQ(ReadBytes(dir + "/plain.xml"), utf8);
  XmlWideToFile(dir + "/wide.xml", u"<a>Я</a>");
  // UTF-16 with the low byte first and no byte order mark: 8 characters make 16 bytes, and Я
  // (U+042F) is 2F 04. The explicit length keeps the zero bytes.
  EXPECT_EQ(ReadBytes(dir + "/wide.xml"), std::string("<\0a\0>\0\x2F\x04<\0/\0a\0>\0", 16));
  XmlAnsiToFile(dir + "/ansi.xml", "<?xml version=\"1.0\" encoding=\"windows-1251\"?><a>" + RU("Я") + "</a>");
  // The reader returns the text without the XML declaration that was in the file.
  EXPECT_EQ(XmlFileToAnsi(dir + "/ansi.xml"), "<a>" + RU("Я") + "</a>");
  // The byte order mark is not part of the returned text.
  EXPECT_EQ(XmlFileToUtf8(dir + "/bom.xml"), utf8);
  EXPECT_EQ(XmlFileToWide(dir + "/plain.xml"), u"<a>Текст</a>");
  // Whitespace stays.
  XmlUtf8ToFile(dir + "/ws.xml", "<a>\n <b/>\n</a>", false);
  EXPECT_EQ(XmlFileToUtf8(dir + "/ws.xml"), "<a>\n <b/>\n</a>");
  // A broken file: the wide reader says where, the others give nothing.
  XmlUtf8ToFile(dir + "/broken.xml", "<a>\n<b></a>", false);
  EXPECT_EQ(XmlFileToUtf8(dir + "/broken.xml"), "");
  // A missing file gives the same empty result as a broken one, so these readers cannot tell a
  // caller which it was; the wide reader throws in both cases.
  EXPECT_EQ(XmlFileToAnsi(dir + "/missing.xml"), "");
  try {
    XmlFileToWide(dir + "/broken.xml");
    ADD_FAILURE();
  } catch (const EXmlException& e) {
    EXPECT_NE(e.Message().find(RU("(Ошибка XML, строка 2, позиция ")), std::string::npos) << e.Message();
  }
  EXPECT_THROW(XmlFileToWide(dir + "/missing.xml"), EXmlException);
  EXPECT_THROW(XmlFileToWide("http://127.0.0.1:1/x.xml"), EXmlException);
  ASSERT_EQ(system(("rm -rf " + dir).c_str()), 0);
}

}  // namespace
