/*
 * Compares the canonical text of an element with the exact bytes expected, for the exclusive and
 * the inclusive method. The element is taken from inside a document, so namespaces and attributes
 * of its parent can affect the result. Elements without a canonical form must raise an exception.
 */
#include <gtest/gtest.h>

#include "foundation/xml_dom.h"
#include "platform/exceptions.h"
#include "platform/text.h"

namespace {

TEST(XmlDomCanonical, AnElementWhereItStands) {
  TXmlDocument doc = TXmlDocument::Parse(
      u"<r xmlns:a='urn:a' xmlns:b='urn:b' xmlns:u='urn:unused' xml:lang='ru'>"
      u"<a:x b:k='1' z='2' xmlns:a='urn:a'><!--note--><y t='&#9;'>1 &lt; 2&#13;</y></a:x></r>",
      false);
  // Takes the inner a:x, whose prefix b is declared only on the parent r.
  TXmlElement x = doc.DocumentElement().FirstChildElement();
  struct TCase {
    const char* What;
    TXmlCanonicalMethod Method;
    bool Comments;
    const char* Form;
  } cases[] = {
      {"exclusive: the used namespaces only, attributes by namespace and name", TXmlCanonicalMethod::Exclusive10, false,
       "<a:x xmlns:a=\"urn:a\" xmlns:b=\"urn:b\" z=\"2\" b:k=\"1\"><y t=\"&#x9;\">1 &lt; 2&#xD;</y></a:x>"},
      {"exclusive with comments", TXmlCanonicalMethod::Exclusive10, true,
       "<a:x xmlns:a=\"urn:a\" xmlns:b=\"urn:b\" z=\"2\" b:k=\"1\"><!--note--><y t=\"&#x9;\">1 &lt; 2&#xD;</y></a:x>"},
      {"inclusive: every namespace in scope and the inherited xml:lang", TXmlCanonicalMethod::Inclusive10, false,
       "<a:x xmlns:a=\"urn:a\" xmlns:b=\"urn:b\" xmlns:u=\"urn:unused\" z=\"2\" xml:lang=\"ru\" b:k=\"1\">"
       "<y t=\"&#x9;\">1 &lt; 2&#xD;</y></a:x>"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    // Attributes sort by namespace before name: z has none and comes first, and xml:lang precedes
    // b:k. Character references come out in hexadecimal, so &#9; becomes &#x9;.
    EXPECT_EQ(x.Canonical(c.Method, c.Comments), c.Form);
  }
  // The whole document element, Cyrillic as UTF-8.
  TXmlDocument ru = TXmlDocument::Parse(u"<Заявка номер='42'>Текст</Заявка>", false);
  EXPECT_EQ(ru.DocumentElement().Canonical(TXmlCanonicalMethod::Exclusive10, false),
            WideToUtf8(u"<Заявка номер=\"42\">Текст</Заявка>"));
}

TEST(XmlDomCanonical, ARelativeNamespaceHasNoCanonicalForm) {
  TXmlDocument doc = TXmlDocument::Parse(u"<r xmlns:p='relative'><x/></r>", false);
  try {
    // The relative namespace is declared on r and x does not use its prefix, yet being in scope is
    // enough for a refusal.
    doc.DocumentElement().FirstChildElement().Canonical(TXmlCanonicalMethod::Exclusive10, false);
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message().rfind("Cannot canonicalise the XML element x: ", 0), 0u) << e.Message();
  }
  // An element that refers to no node raises as well.
  EXPECT_THROW(TXmlElement().Canonical(TXmlCanonicalMethod::Exclusive10, false), Exception);
}

}  // namespace
