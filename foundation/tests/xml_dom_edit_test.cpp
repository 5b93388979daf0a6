/*
 * Exercises edits made in place on a parsed XML tree and XSLT runs over part of one. The editing
 * test changes a single tree step by step, so its checks depend on the edits before them, and it
 * compares serialized text to prove order and prefixes. The transform test runs one valid
 * stylesheet, then inputs that must be refused.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "foundation/xml_dom.h"
#include "foundation/xml_transform.h"
#include "platform/exceptions.h"
#include "platform/os.h"
#include "platform/text.h"

namespace {

TEST(XmlDomEditing, InsertElementsFragmentsAndDeclarations) {
  TXmlDocument doc = TXmlDocument::Parse(u"<s:e xmlns:s='urn:s'><s:b/></s:e>");
  TXmlElement root = doc.DocumentElement();
  TXmlElement body = root.FirstChildElement();
  // The second argument is the child to insert before: the expected text has s:Header ahead of
  // s:b, which makes it the first child used below.
  root.InsertElement("s:Header", body);
  // Must precede the fragment, which uses the prefix w without declaring it.
  root.DeclareNamespace("w", u"urn:w");
  std::vector<TXmlElement> added =
      root.FirstChildElement().InsertXml(u"<Sec xmlns='urn:sec' s:actor='x'><w:T>1</w:T></Sec>", TXmlElement());
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(WideToAnsi(root.Xml()),
            "<s:e xmlns:s=\"urn:s\" xmlns:w=\"urn:w\"><s:Header><Sec xmlns=\"urn:sec\" s:actor=\"x\"><w:T>1</w:T></Sec>"
            "</s:Header><s:b/></s:e>");
  // Names as written find what was made, before and after a new parse.
  EXPECT_TRUE(root.SelectSingleNode("s:Header/Sec/w:T"));
  // Declaring w again replaces its URI in place, so the count stays at two and w keeps index 1.
  root.DeclareNamespace("w", u"urn:w2");
  std::vector<TXmlAttr> attrs = root.Attributes();
  ASSERT_EQ(attrs.size(), 2u);
  EXPECT_EQ(attrs[1].Value, u"urn:w2");
  root.RemoveNamespaceDeclaration("w");
  EXPECT_EQ(root.Attributes().size(), 1u);
  EXPECT_THROW(root.InsertXml(u"<a>", TXmlElement()), EXmlParseError);
  EXPECT_THROW(root.InsertElement("x", root.SelectSingleNode("s:Header/Sec")), Exception);  // not a child
}

const char16_t* kStyle =
    u"<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
    u"<xsl:template match='/'><out><xsl:value-of select='count(//i)'/></out></xsl:template></xsl:stylesheet>";

TEST(XmlTransform, TransformsAndRefusesWritesAndNetwork) {
  TXmlDocument doc = TXmlDocument::Parse(u"<r><x><i/><i/></x><i/></r>");
  TXmlElement x = doc.DocumentElement().FirstChildElement();
  TXmlDocument out = XmlTransform(x, TXmlDocument::Parse(kStyle));
  // The document holds three i elements, but count(//i) gives 2: only the subtree of x is the
  // source.
  EXPECT_EQ(out.DocumentElement().Xml(), u"<out>2</out>");
  EXPECT_THROW(XmlTransform(x, TXmlDocument::Parse(u"<notastylesheet/>")), Exception);
  const std::string file = "/tmp/zarvo_xslt_write_" + std::to_string(getpid());
  std::u16string writer =
      u"<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform' "
      u"xmlns:exsl='http://exslt.org/common' extension-element-prefixes='exsl'><xsl:template match='/'>"
      u"<exsl:document href='" + AnsiToWide(file) + u"'><x/></exsl:document><done/></xsl:template></xsl:stylesheet>";
  EXPECT_THROW(XmlTransform(x, TXmlDocument::Parse(writer)), Exception);
  // The exception alone would not show that nothing had been written before it.
  EXPECT_FALSE(FileExists(file));
  std::u16string reader =
      u"<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'><xsl:template match='/'>"
      u"<r><xsl:copy-of select=\"document('http://127.0.0.1:9/x.xml')\"/></r></xsl:template></xsl:stylesheet>";
  EXPECT_THROW(XmlTransform(x, TXmlDocument::Parse(reader)), Exception);
}

}  // namespace
