#include "foundation/xml_utils.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>

#include "foundation/variant_xml.h"
#include "platform/exceptions.h"
#include "platform/streams.h"
#include "platform/text.h"

namespace {

std::string Msg(const std::function<void()>& f) {
  try {
    f();
  } catch (const Exception& e) {
    return e.Message();
  }
  return "(no exception)";
}

std::string TempName(const std::string& stem) {
  return testing::TempDir() + "xml_" + stem + "_" + std::to_string(getpid());
}

std::string ReadFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const std::string& name, const std::string& bytes) {
  std::ofstream(name, std::ios::binary) << bytes;
}

}  // namespace

TEST(XmlLoad, FromStringFileAndStream) {
  TXmlElement e = XmlFromString(u"<?xml version=\"1.0\" encoding=\"windows-1251\"?><a x=\"1\">Привет</a>");
  // A wide string is already decoded: its declaration's encoding does not apply.
  EXPECT_EQ(e.NodeName(), "a");
  EXPECT_EQ(e.Text(), u"Привет");

  // A file is decoded by its declaration.
  std::string name = TempName("load");
  WriteFile(name, "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n<a>" + RU("Привет") + "</a>");
  EXPECT_EQ(XmlFromFile(name).Text(), u"Привет");
  std::remove(name.c_str());

  // A stream is read from its position.
  TStringStream s("garbage<r><i/></r>");
  s.SetPosition(7);
  EXPECT_EQ(XmlFirstChild(XmlFromStream(&s)).NodeName(), "i");
}

TEST(XmlLoad, ErrorsNameReasonAndSourceLine) {
  std::string m = Msg([] { XmlFromString(u"<a>\n<b x='1'></a>"); });
  EXPECT_EQ(m, RU("Ошибка XML") + "\r\nOpening and ending tag mismatch: b line 2 and a\r\nXML: \"<b x='1'></a>\"");
  EXPECT_EQ(Msg([] { XmlFromString(u""); }), RU("Ошибка XML") + "\r\nDocument is empty\r\nXML: \"\"");
  // A long line is shown around the error, not whole.
  std::u16string longLine = u"<a>" + std::u16string(5000, u'x') + u"&bad;</a>";
  m = Msg([&] { XmlFromString(longLine); });
  EXPECT_NE(m.find("Entity 'bad' not defined"), std::string::npos) << m;
  EXPECT_LT(m.size(), 400u);

  m = Msg([] { XmlFromFile(TempName("missing")); });
  EXPECT_EQ(m.rfind(RU("Ошибка XML") + "\r\nCannot open file", 0), 0u) << m;
}

// Nothing outside the text is ever read, and nothing in it may multiply.
TEST(XmlLoad, HostileDocumentsAreRefusedQuickly) {
  std::string secret = TempName("secret");
  WriteFile(secret, "TOP SECRET");
  const std::u16string external = u"<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY x SYSTEM \"file://" +
                                  AnsiToWide(secret) + u"\">]><a>&x;</a>";
  const std::u16string laughs =
      u"<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">"
      u"<!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">"
      u"<!ENTITY lol2 \"&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;\">"
      u"<!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">"
      u"<!ENTITY lol9 \"&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;\">]><lolz>&lol9;</lolz>";
  const std::u16string parameter =
      u"<!DOCTYPE a [<!ENTITY % p SYSTEM \"http://127.0.0.1:1/x.dtd\"> %p;]><a/>";
  for (const std::u16string& doc : {external, laughs, parameter}) {
    std::string m = Msg([&] { XmlFromString(doc); });
    EXPECT_EQ(m.rfind(RU("Ошибка XML") + "\r\nEntity declarations are not allowed\r\n", 0), 0u) << m;
    EXPECT_EQ(m.find("TOP SECRET"), std::string::npos);
  }
  // An external DTD is never fetched, so what it might declare stays empty.
  EXPECT_EQ(XmlFromString(u"<!DOCTYPE a SYSTEM \"http://127.0.0.1:1/a.dtd\"><a>x&e;y</a>").Text(), u"xy");
  // Nesting beyond the parser's limit fails instead of exhausting the stack.
  std::u16string deep;
  for (int i = 0; i < 100000; ++i) deep += u"<a>";
  EXPECT_EQ(Msg([&] { XmlFromString(deep); }).rfind(RU("Ошибка XML"), 0), 0u);
  std::remove(secret.c_str());
}

TEST(XmlWalk, FirstChildNextSiblingAndPaths) {
  TXmlElement root = XmlFromString(
      u"<r xmlns:p='urn:p'><!-- c --><p:a n='1'/>text<b><c/><d><e/></d></b><a n='2'/><x:a n='3'/></r>");
  EXPECT_EQ(XmlGetAttrString(XmlFirstChild(root), "n"), "1");  // comments and text skipped
  EXPECT_EQ(XmlFirstChild(root, "a").NodeName(), "p:a");        // by base name
  EXPECT_EQ(XmlFirstChild(root, "p:a").NodeName(), "p:a");      // by qualified name
  EXPECT_FALSE(XmlFirstChild(root, "A"));                       // case matters
  // The sibling test is by base name only; an undeclared prefix still has a base name.
  TXmlElement a2 = XmlNextSibling(XmlFirstChild(root), "a");
  EXPECT_EQ(XmlGetAttrString(a2, "n"), "2");
  EXPECT_EQ(XmlGetAttrString(XmlNextSibling(a2, "a"), "n"), "3");
  EXPECT_FALSE(XmlNextSibling(a2, "x:a"));
  EXPECT_EQ(XmlNextSibling(XmlFirstChild(root)).NodeName(), "b");

  TXmlDocument doc = root.OwnerDocument();
  struct { std::string path; bool fromDoc; std::string want; } cases[] = {
      {"b\\d\\e", false, "e"},    {"\\ \tb\\d\\", false, "d"},  // leading blanks and backslashes, trailing backslash
      {"", false, "p:a"},         {"b\\\\e", false, ""},         // empty segment: the first child (c)
      {"b\\\\", false, "c"},      {"b\\x", false, ""},
      {"r\\b\\c", true, "c"},     {"r", true, "r"},
      {"", true, ""},             {"b\\c", true, ""},            // the first segment names the root
  };
  for (auto& c : cases) {
    TXmlElement got = c.fromDoc ? XmlDocumentPath(doc, c.path) : XmlElementPath(root, c.path);
    EXPECT_EQ(got ? got.NodeName() : "", c.want) << c.path;
  }
  EXPECT_EQ(XmlPath(doc, "r\\b").NodeName(), "b");
  EXPECT_EQ(XmlPath(root, "b\\d").NodeName(), "d");
  EXPECT_NE(Msg([] { XmlFirstChild(TXmlElement()); }).find("nil"), std::string::npos);
}

TEST(XmlAttributes, TypedReadsAndRemoval) {
  TXmlElement e = XmlCreateRoot("e");
  struct { std::string text; bool dflt, want; } booleans[] = {
      {" yes ", false, true}, {"-1", false, true}, {"True", false, true}, {"1", false, true},
      {"no", true, false},    {"0", true, false},  {"FALSE", true, false}, {"2", true, true},
      {"2", false, false},    {"", true, true},
  };
  for (auto& b : booleans) {
    XmlSetAttrString(e, "b", b.text);
    EXPECT_EQ(XmlGetAttrBoolean(e, "b", b.dflt), b.want) << b.text;
  }
  EXPECT_TRUE(XmlGetAttrBoolean(e, "absent", true));

  XmlSetAttrString(e, "i", "12x");
  EXPECT_EQ(XmlGetAttrInteger(e, "i", 7), 7);
  XmlSetAttrInteger(e, "i", -42);
  EXPECT_EQ(XmlGetAttrString(e, "i"), "-42");
  EXPECT_EQ(XmlGetAttrInteger(e, "i", 7), -42);
  XmlSetAttrInteger(e, "i", 0, true);
  EXPECT_EQ(XmlGetAttrString(e, "i", "gone"), "gone");

  XmlSetAttrBoolean(e, "f", true);
  EXPECT_EQ(XmlGetAttrString(e, "f"), "1");
  XmlSetAttrBoolean(e, "f", false);
  EXPECT_EQ(XmlGetAttrString(e, "f"), "0");
  XmlSetAttrBoolean(e, "f", false, true);
  EXPECT_EQ(XmlGetAttrString(e, "f", "gone"), "gone");

  // An empty value is still a value unless asked otherwise; texts keep every character.
  const std::string text = RU("при\"вет <&>\r\n\t");
  XmlSetAttrString(e, "s", "");
  EXPECT_EQ(XmlGetAttrString(e, "s", "dflt"), "");
  XmlSetAttrString(e, "s", "", true);
  EXPECT_EQ(XmlGetAttrString(e, "s", "dflt"), "dflt");
  XmlSetAttrString(e, "s", text);
  EXPECT_EQ(XmlGetAttrString(XmlFromString(e.Xml()), "s"), text);
  // Namespace declarations read as attributes.
  EXPECT_EQ(XmlGetAttrString(XmlFromString(u"<a xmlns:q='urn:q' q:v='x'/>"), "xmlns:q"), "urn:q");
  EXPECT_EQ(XmlGetAttrString(XmlFromString(u"<a xmlns:q='urn:q' q:v='x'/>"), "q:v"), "x");
}

// Every way of setting an attribute: one that is there takes its new value
// where it stands, a new one goes last, so an edited file keeps its order.
TEST(XmlAttributes, SettingKeepsTheAttributesPlace) {
  const std::u16string row = u"<row id=\"7\" name=\"a\" sum=\"1\"/>";
  const std::u16string spaced = u"<p:row xmlns:p=\"urn:p\" xmlns=\"urn:d\" p:id=\"7\" name=\"a\"/>";
  struct {
    const char* what;
    const std::u16string& start;
    std::function<void(const TXmlElement&)> set;
    std::u16string want;
  } table[] = {
      {"string and integer", row, [](const TXmlElement& e) { XmlSetAttrString(e, "id", "8"); XmlSetAttrInteger(e, "name", 5); },
       u"<row id=\"8\" name=\"5\" sum=\"1\"/>"},
      {"boolean", row, [](const TXmlElement& e) { XmlSetAttrBoolean(e, "id", true); }, u"<row id=\"1\" name=\"a\" sum=\"1\"/>"},
      {"empty kept", row, [](const TXmlElement& e) { XmlSetAttrString(e, "id", ""); }, u"<row id=\"\" name=\"a\" sum=\"1\"/>"},
      {"the same value", row, [](const TXmlElement& e) { XmlSetAttrString(e, "id", "7"); }, row},
      {"new goes last", row, [](const TXmlElement& e) { XmlSetAttrString(e, "new", "n"); XmlSetAttrString(e, "id", "9"); },
       u"<row id=\"9\" name=\"a\" sum=\"1\" new=\"n\"/>"},
      {"removed then set", row, [](const TXmlElement& e) { XmlSetAttrInteger(e, "id", 0, true); XmlSetAttrInteger(e, "id", 3); },
       u"<row name=\"a\" sum=\"1\" id=\"3\"/>"},
      {"wide value", row, [](const TXmlElement& e) { e.SetAttribute("name", u"\u4e2d"); }, u"<row id=\"7\" name=\"\u4e2d\" sum=\"1\"/>"},
      {"prefixed", spaced, [](const TXmlElement& e) { XmlSetAttrString(e, "p:id", "8"); },
       u"<p:row xmlns:p=\"urn:p\" xmlns=\"urn:d\" p:id=\"8\" name=\"a\"/>"},
      {"declarations", spaced, [](const TXmlElement& e) { XmlSetAttrString(e, "xmlns:p", "urn:q"); XmlSetAttrString(e, "xmlns", "urn:e"); },
       u"<p:row xmlns:p=\"urn:q\" xmlns=\"urn:e\" p:id=\"7\" name=\"a\"/>"},
      {"variant form", u"<v type=\"8\" x=\"1\"/>", [](const TXmlElement& e) { WriteVariantToXml(Variant(int32_t(4)), e); },
       u"<v type=\"3\" x=\"1\">4</v>"},
  };
  for (const auto& r : table) {
    SCOPED_TRACE(r.what);
    TXmlElement e = XmlFromString(r.start);
    r.set(e);
    EXPECT_EQ(WideToUtf8(e.Xml()), WideToUtf8(r.want));
  }
}

TEST(XmlCreate, ElementsOutliveTheirDocumentHandle) {
  TXmlElement child;
  {
    TXmlElement root = XmlCreateRoot("root");
    child = XmlCreateElement(root, "child");
    XmlCreateElement(child, "leaf").SetText(u"x");
  }
  EXPECT_EQ(child.ParentElement().NodeName(), "root");
  EXPECT_EQ(child.OwnerDocument().DocumentElement().Xml(), u"<root><child><leaf>x</leaf></child></root>");
  // A nil parent makes a new root; replaced nodes stay valid for their handles.
  TXmlElement alone = XmlCreateElement(TXmlElement(), "alone");
  EXPECT_EQ(alone.OwnerDocument().DocumentElement(), alone);
  TXmlElement leaf = XmlFirstChild(child);
  child.SetText(u"new");
  EXPECT_EQ(leaf.NodeName(), "leaf");
  EXPECT_EQ(child.Xml(), u"<child>new</child>");

  // What XML cannot hold is refused when written, not when read back.
  EXPECT_EQ(Msg([&] { child.SetText(u"a\x01"); }), "Character #1 cannot be written to XML");
  EXPECT_EQ(Msg([&] { XmlCreateElement(child, "1bad"); }), "Invalid XML element name \"1bad\"");
  EXPECT_EQ(Msg([&] { XmlSetAttrString(child, "a b", "x"); }), "Invalid XML attribute name \"a b\"");
}

TEST(XmlFormat, IndentsAndSaves) {
  EXPECT_EQ(FormatXmlString(u"<a> <b>x</b>  <c><d/></c></a>"), u"<a>\n  <b>x</b>\n  <c>\n    <d/>\n  </c>\n</a>");
  TXmlElement root = XmlFromString(u"<a><b><c/></b></a>");
  EXPECT_EQ(FormatXmlDocument(XmlFirstChild(root)), u"<b>\n  <c/>\n</b>");
  EXPECT_EQ(FormatXmlDocument(root.OwnerDocument(), "windows-1251"), u"<a>\n  <b>\n    <c/>\n  </b>\n</a>");
  EXPECT_EQ(Msg([&] { FormatXmlDocument(root, "no-such-encoding"); }),
            "Unknown XML encoding \"no-such-encoding\"");

  std::string name = TempName("save");
  XmlSetAttrString(root, "t", RU("я"));
  XmlSave(name, XmlFirstChild(root), "windows-1251");  // any element saves its whole document
  EXPECT_EQ(ReadFile(name), "<?xml version=\"1.0\" encoding=\"windows-1251\" standalone=\"yes\"?>\n<a t=\"" +
                                RU("я") + "\"><b><c/></b></a>\n");
  // A character the encoding lacks is written as a reference and reads back.
  root.SetText(u"\u4E2D");
  XmlSave(name, root, "windows-1251");
  EXPECT_EQ(XmlFromFile(name).Text(), u"\u4E2D");
  // A bad encoding leaves the existing file alone.
  EXPECT_EQ(Msg([&] { XmlSave(name, root, "bogus"); }), "Unknown XML encoding \"bogus\"");
  EXPECT_EQ(XmlFromFile(name).Text(), u"\u4E2D");
  XmlSave(name, root, "UTF-16");
  EXPECT_EQ(ReadFile(name).substr(0, 2), "\xFF\xFE");
  EXPECT_EQ(XmlFromFile(name).Text(), u"\u4E2D");
  std::remove(name.c_str());
}
