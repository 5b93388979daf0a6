/*
 * Checks which elements path queries return, and in what order, by flattening result lists into
 * one line of text. The first tree covers paths, starting points and failures. The second puts one
 * local name under different prefixes of the same namespace, to prove that matching goes by the
 * prefix as written and not by the URI.
 */
#include <gtest/gtest.h>

#include "foundation/xml_dom.h"
#include "platform/exceptions.h"
#include "platform/text.h"

namespace {

// Joins "name#id" entries with blanks in list order; an empty list gives "", which is what the
// cases without a match expect.
std::string Names(const std::vector<TXmlElement>& list) {
  std::string out;
  for (const TXmlElement& e : list) {
    std::u16string id;
    e.GetAttribute("id", id);
    out += (out.empty() ? "" : " ") + e.NodeName() + "#" + WideToAnsi(id);
  }
  return out;
}

TEST(XmlPathQueries, SelectFromAnElementAsTheDocumentWritesNames) {
  TXmlDocument doc = TXmlDocument::Parse(
      u"<r xmlns:ds='urn:sig'><a id='1'><b id='2'/><ds:b id='3'/></a><a id='4'><b id='5'/></a>text</r>");
  TXmlElement root = doc.DocumentElement();
  struct TCase {
    const char* Path;
    const char* Expected;
  } cases[] = {
      {"a", "a#1 a#4"},
      {"//b", "b#2 b#5"},
      {"//ds:b", "ds:b#3"},
      {"a[@id='4']/b", "b#5"},
      {"/r/a/*", "b#2 ds:b#3 b#5"},
      {"text()", ""},
      {"//nothing", ""},
  };
  for (const TCase& c : cases) EXPECT_EQ(Names(root.SelectNodes(c.Path)), c.Expected) << c.Path;
  // Relative paths start at the element they are asked of.
  TXmlElement second = root.SelectSingleNode("a[2]");
  EXPECT_EQ(Names(second.SelectNodes("b")), "b#5");
  EXPECT_FALSE(root.SelectSingleNode("//missing"));
  EXPECT_THROW(root.SelectNodes("a[["), Exception);
  // An unknown prefix yields an empty list, while the malformed path above throws.
  EXPECT_TRUE(root.SelectNodes("//zz:b").empty());  // a prefix the document never writes
  // Names as written, whatever namespace they are in.
  TXmlDocument sig = TXmlDocument::Parse(
      u"<r xmlns:ds='urn:d'><Signature xmlns='urn:d' id='1'/><ds:Signature id='2'/><x:Signature xmlns:x='urn:d' "
      u"id='3'/><e wsu:Id='b' xmlns:wsu='urn:u' id='4'/></r>");
  // All three Signature elements are in urn:d, yet only the unprefixed one matches.
  EXPECT_EQ(Names(sig.DocumentElement().SelectNodes("//Signature")), "Signature#1");
  EXPECT_EQ(Names(sig.DocumentElement().SelectNodes("//ds:Signature")), "ds:Signature#2");
  EXPECT_EQ(Names(sig.DocumentElement().SelectNodes("//*[@wsu:Id=\"b\"]")), "e#4");
  EXPECT_TRUE(sig.DocumentElement().SelectNodes("//*[@Id]").empty());
}

}  // namespace
