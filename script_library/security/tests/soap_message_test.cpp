/*
 * Signs XML through TSoapMessage and compares the outcome with other implementations: libxml2 for
 * canonical bytes, openssl for digests, time-stamp tokens and GOST signatures, and xmlsec1, where
 * installed, for whole signatures. A test takes a certificate from the fixture's store, sets the
 * message's properties, calls Sign or SignEntity, and then parses the resulting Text again. Sign
 * covers the elements named in SignReferences and puts its signature in the envelope's header,
 * while SignEntity puts a signature inside each node its path selects. The time-stamp tests run a
 * local HTTP server whose handler passes requests to the fixture's authority.
 */
#include "script_library/security/soap_message.h"

#include <gtest/gtest.h>
#include <libxml/c14n.h>
#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>
#include <openssl/evp.h>

#include "crypto_fixture.h"
#include "foundation/base64.h"
#include "foundation/xml_dom.h"
#include "http_test_server.h"
#include "platform/tests/error_of.h"
#include "platform/text.h"
#include "script_library/security/tsp_query.h"
#include "script_library/security/xml_canonical.h"

using namespace crypto_test;

namespace {

const char* kRsaSha1 = "http://www.w3.org/2000/09/xmldsig#rsa-sha1";
const char* kSha1 = "http://www.w3.org/2000/09/xmldsig#sha1";
const char* kRsaSha256 = "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256";
const char* kSha256 = "http://www.w3.org/2001/04/xmlenc#sha256";
// The single quotes and the white space between the elements are there to be normalised: the first
// test expects both gone after BuildFromUtf8.
const char* kRequest = "<ns:Request xmlns:ns='urn:req'>\n  <ns:Item n='1'>Товар</ns:Item>\n</ns:Request>";

class SoapMessage : public CryptoHome {
 protected:
  TCryptoProvider Rsa{"", 1};
  // Tests keep the result in a local variable, so it is released before Rsa, a member of the
  // fixture.
  std::unique_ptr<TCertificate> Alice() { return Rsa.FindCertificate("", "Alice Test", ""); }

  // Whether xmlsec1 is there to ask (the checks that need it skip without it).
  static bool HaveXmlsec() {
    // Static, so the shell is asked once per process and not before each check.
    static const bool have = !Shell("command -v xmlsec1").empty();
    return have;
  }
  // xmlsec1's verdict on a signed text.
  bool XmlsecVerifies(const std::u16string& text, const std::string& args) {
    // The file is written as UTF-8. There is no DTD to say which attribute is an identifier, so
    // callers whose references point to an Id pass --id-attr in args; otherwise xmlsec1 could not
    // resolve "#body".
    WriteFile(Dir + "/signed.xml", WideToUtf8(text));
    int rc = 1;
    std::string out = Shell("xmlsec1 --verify --pubkey-cert-pem " + Dir + "/alice.pem " + args + " " + Dir +
                                "/signed.xml 2>&1",
                            &rc);
    return rc == 0;
  }
  // xmlsec1's verdict must be want; nothing is checked where it is not installed.
  void ExpectXmlsec(bool want, const std::u16string& text, const std::string& args) {
    if (!HaveXmlsec()) return;
    EXPECT_EQ(XmlsecVerifies(text, args), want) << WideToUtf8(text);
  }
  // Parses the text afresh on each call, so it sees what a receiver would. "(none)" stands for a
  // missing element as well as a missing attribute; an attribute that is present but empty gives
  // an empty string, so the two can be told apart.
  std::u16string First(const std::u16string& text, const std::string& path, const char* attr = nullptr) {
    TXmlDocument doc = TXmlDocument::Parse(text, false);
    TXmlElement e = doc.DocumentElement().SelectSingleNode(path);
    if (!e) return u"(none)";
    if (!attr) return e.Text();
    std::u16string v;
    return e.GetAttribute(attr, v) ? v : u"(none)";
  }
};

TEST_F(SoapMessage, SignWrapsAndXmlsecVerifies) {
  auto alice = Alice();
  // Algorithm 0 leaves the choice to the certificate, which must then agree with the SHA-256
  // addresses in the same row. WithTransform false leaves SignTransforms empty, yet the checks
  // below still expect a Transform in the signature.
  struct TCase {
    const char* What;
    TCryptAlgorithm Algorithm;
    const char* SignatureMethod;
    const char* DigestMethod;
    bool WithTransform;
  } cases[] = {{"RSA-SHA1", crypt_alg::kSha1, kRsaSha1, kSha1, true},
               {"RSA-SHA256, the certificate's own", 0, kRsaSha256, kSha256, true},
               {"no transform: the canonicalisation is declared", crypt_alg::kSha1, kRsaSha1, kSha1, false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TSoapMessage m(nullptr);
    m.BuildFromUtf8(kRequest);
    EXPECT_EQ(WideToUtf8(m.Text), "<ns:Request xmlns:ns=\"urn:req\"><ns:Item n=\"1\">Товар</ns:Item></ns:Request>");
    m.IdName = "wsu:Id";
    m.SignReferences.Add("body");
    if (c.WithTransform) m.SignTransforms.Add(xml_uri::kExcC14n);
    m.SignatureMethodUrl = c.SignatureMethod;
    m.DigestMethodUrl = c.DigestMethod;
    m.Algorithm = c.Algorithm;
    m.Sign(alice.get());
    EXPECT_TRUE(m.IsSigned());
    // The request had no envelope and no Id: Sign has to wrap it and give the new Body the name
    // that SignReferences asked for.
    EXPECT_EQ(First(m.Text, "/soapenv:Envelope/soapenv:Body", "wsu:Id"), u"body");
    EXPECT_EQ(First(m.Text, "/soapenv:Envelope/soapenv:Header/Security/BinarySecurityToken", "wsu:Id"),
              u"SenderCertificate");
    EXPECT_EQ(First(m.Text, "//Reference/Transforms/Transform", "Algorithm"), AnsiToWide(xml_uri::kExcC14n));
    // SignedInfo is digested on its own, so its canonical text must carry the namespace
    // declaration that it inherits in the document.
    EXPECT_NE(m.SignatureXml().find("<SignedInfo xmlns=\"http://www.w3.org/2000/09/xmldsig#\">"), std::string::npos);
    ExpectXmlsec(true, m.Text, "--id-attr:Id Body");
  }
  // With the signature's bytes left in the system's order it fails.
  TSoapMessage m(nullptr);
  m.BuildFromUtf8(kRequest);
  m.IdName = "wsu:Id";
  m.SignReferences.Add("body");
  m.SignatureMethodUrl = kRsaSha1;
  m.DigestMethodUrl = kSha1;
  m.Algorithm = crypt_alg::kSha1;
  // XML Signature wants the RSA value with its most significant byte first. Without the reversal
  // the message is still well formed, but the value does not verify.
  m.ReverseSignature = false;
  m.Sign(alice.get());
  ExpectXmlsec(false, m.Text, "--id-attr:Id Body");
}

TEST_F(SoapMessage, FailuresLeaveTheTextAsItWas) {
  auto alice = Alice();
  TSoapMessage signedOnce(nullptr);
  // Signed here only to supply the text for the "already signed" row below.
  signedOnce.BuildFromUtf8(kRequest);
  signedOnce.IdName = "wsu:Id";
  signedOnce.SignReferences.Add("body");
  signedOnce.Sign(alice.get());
  // Each row breaks one precondition of Sign and names the code and message expected for it. A
  // null Reference leaves SignReferences empty.
  struct TCase {
    std::string Text;
    const char* Reference;
    int Code;
    const char* Message;
  } cases[] = {
      {"", "body", -13, "The xml data is not specified in the request object"},
      {"<ns:a xmlns:ns='u'/>", nullptr, -14, "The References are not defined for the request object"},
      {WideToUtf8(signedOnce.Text), "body", -2, "The message is already signed"},
      {"<Request/>", "x", -12, "Unable to obtain the namespace for the envelope node"},
      {"<ns:a xmlns:ns='u'/>", "nothere", -10, "Can not find the specified reference"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Message);
    TSoapMessage m(nullptr);
    m.AsUtf8String() = "";
    m.SetAsUtf8String(c.Text);
    m.IdName = "wsu:Id";
    if (c.Reference) m.SignReferences.Add(c.Reference);
    // Reaching ADD_FAILURE means Sign did not throw; an exception of another type escapes the
    // catch and fails the test as well.
    try {
      m.Sign(alice.get());
      ADD_FAILURE();
    } catch (const EXmlMessageError& e) {
      EXPECT_EQ(e.Code, c.Code);
      EXPECT_EQ(e.Message(), c.Message);
    }
    // Holds after each failure: a refused message keeps its text, with no half-made envelope or
    // signature left in it.
    EXPECT_EQ(m.AsUtf8String(), c.Text);
  }
  TSoapMessage empty(nullptr);
  EXPECT_FALSE(empty.IsSigned());
}

TEST_F(SoapMessage, ReferencesTransformsAndAlgorithm) {
  auto alice = Alice();
  TSoapMessage m(nullptr);
  m.BuildFromUtf8(
      "<s:Envelope xmlns:s='http://schemas.xmlsoap.org/soap/envelope/'><s:Header/><s:Body Id='b'><x Id='one'>1</x>"
      "<y Id='two'><drop/>2</y></s:Body></s:Envelope>");
  m.SignReferences.Add("one");
  m.SignReferences.Add("two");
  m.SignTransforms.Add("urn:drop-transform");
  // Counts the calls: two references with one unknown transform each must ask the handler twice.
  int called = 0;
  m.OnTransformData = [&](TObject*, const std::string& algorithm, std::u16string& xslt, bool& handled) {
    ++called;
    EXPECT_EQ(algorithm, "urn:drop-transform");
    // The first template copies every node and attribute; the second matches drop and writes
    // nothing. So <y Id='two'><drop/>2</y> comes out with only its text 2.
    xslt = u"<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
           u"<xsl:template match='@*|node()'><xsl:copy><xsl:apply-templates select='@*|node()'/></xsl:copy>"
           u"</xsl:template><xsl:template match='drop'/></xsl:stylesheet>";
    // Tells the message that the stylesheet is to be applied for this algorithm.
    handled = true;
  };
  m.Sign(alice.get());
  EXPECT_EQ(called, 2);
  EXPECT_EQ(m.DigestXml(), "<y Id=\"two\">2</y>");  // the second reference's input, transformed
  // Algorithm was not set before Sign, so it has been filled in from the certificate.
  EXPECT_EQ(m.Algorithm, alice->SignatureAlgorithmId);
  // Both transforms declared: the template's and the canonicalisation.
  TXmlDocument doc = TXmlDocument::Parse(m.Text, false);
  EXPECT_EQ(doc.DocumentElement().SelectNodes("//Reference[@URI='#two']/Transforms/Transform").size(), 2u);
  // The envelope declares what the signature uses; the header keeps its place.
  EXPECT_EQ(First(m.Text, "/s:Envelope/s:Header/Security/Signature/SignatureValue", "Id").substr(0, 15),
            u"SignatureValue_");
  // "SignatureValue_" has 15 characters and the random identifier after it 32, together 47.
  EXPECT_EQ(First(m.Text, "/s:Envelope/s:Header/Security/Signature/SignatureValue", "Id").size(), 47u);
  // Without an identifier of the template: nothing applied.
  TSoapMessage broken(nullptr);
  broken.BuildFromUtf8("<s:E xmlns:s='u'><a Id='1'/></s:E>");
  broken.SignReferences.Add("1");
  broken.SignTransforms.Add("urn:t");
  broken.OnTransformData = [](TObject*, const std::string&, std::u16string& xslt, bool& handled) {
    // Handled, but not well-formed XML: Sign has to report this as its own error type instead of
    // signing the part untransformed.
    xslt = u"<not xml";
    handled = true;
  };
  EXPECT_THROW(broken.Sign(alice.get()), EXmlMessageError);
}

TEST_F(SoapMessage, Base64LinesAndIds) {
  // Lines hold 76 characters: 80 give one full line, a line break and the remaining 4. Exactly 76
  // stay one line with no break at the end.
  EXPECT_EQ(WrapBase64Lines(std::string(80, 'A')), std::string(76, 'A') + "\r\nAAAA");
  EXPECT_EQ(WrapBase64Lines(std::string(76, 'A')), std::string(76, 'A'));
  std::string a = NewHexId(), b = NewHexId();
  // 32 upper-case hexadecimal digits, which is the length the SignatureValue check above counts
  // on.
  EXPECT_EQ(a.size(), 32u);
  EXPECT_NE(a, b);
  EXPECT_EQ(a.find_first_not_of("0123456789ABCDEF"), std::string::npos);
}

TEST_F(SoapMessage, SignEntityEnvelopedSignatures) {
  auto alice = Alice();
  TSoapMessage m(nullptr);
  m.SetAsUtf8String("<doc>\n  <part id='1'>Один</part>\n  <part id='2'>Два</part>\n</doc>");
  m.SignatureMethodUrl = kRsaSha1;
  m.DigestMethodUrl = kSha1;
  m.Algorithm = crypt_alg::kSha1;
  m.SignEntity(alice.get(), "/doc");
  // An empty URI refers to the whole document. First would give "(none)" if the attribute were
  // missing, so this also proves it is there.
  EXPECT_EQ(First(m.Text, "/doc/ds:Signature/ds:SignedInfo/ds:Reference", "URI"), u"");
  // "<doc>" is 5 characters and "<part " 6, hence 11. The line break and indent between them in
  // the input are gone.
  EXPECT_EQ(m.Text.substr(0, 11), u"<doc><part ");  // stored in canonical form
  ExpectXmlsec(true, m.Text, "");

  TSoapMessage two(nullptr);
  two.SetAsUtf8String("<doc><part id='1'>Один</part><part id='2'>Два</part></doc>");
  // One path, two nodes: each part gets a signature of its own. No element has the Id x, so
  // xmlsec1 is not asked about this text.
  two.SignEntity(alice.get(), "//part", "#x");
  TXmlDocument doc = TXmlDocument::Parse(two.Text, false);
  std::vector<TXmlElement> values = doc.DocumentElement().SelectNodes("//ds:SignatureValue");
  ASSERT_EQ(values.size(), 2u);
  std::u16string id1, id2;
  values[0].GetAttribute("Id", id1);
  values[1].GetAttribute("Id", id2);
  // Identifiers must be unique in a document, so two signatures made by one call may not share
  // theirs.
  EXPECT_NE(id1, id2);
  // Each part's digest is of the part alone.
  std::vector<TXmlElement> digests = doc.DocumentElement().SelectNodes("//ds:DigestValue");
  TCryptoProvider p("", 1);
  // The expected text is the second part alone, already without its signature and with double
  // quotes as in canonical form. Algorithm was left unset, so the digest follows the
  // certificate's.
  EXPECT_EQ(WideToAnsi(digests[1].Text()),
            EncodeBase64(p.GetTextDigestValue(TXmlCanonicalizer::CanonicalizeText("<part id=\"2\">Два</part>"),
                                              alice->SignatureAlgorithmId)));
  try {
    two.SignEntity(alice.get(), "//nothing");
    ADD_FAILURE();
  } catch (const EXmlMessageError& e) {
    // Code -17 is for a path that selects nothing; the next case, -18, is for one that selects
    // something other than elements, here attributes.
    EXPECT_EQ(e.Code, -17);
    EXPECT_EQ(e.Message(), "Can not find the specified entity");
  }
  try {
    two.SignEntity(alice.get(), "//part/@id");
    ADD_FAILURE();
  } catch (const EXmlMessageError& e) {
    EXPECT_EQ(e.Code, -18);
  }
  TSoapMessage none(nullptr);
  EXPECT_THROW(none.SignEntity(alice.get(), "/doc"), EXmlMessageError);  // an empty text does not parse
}

// libxml2's exclusive canonical form of the document without its signature
// (the enveloped transform), and of the SignedInfo.
void ReferenceForms(const std::string& xml, std::string& document, std::string& signedInfo) {
  xmlDocPtr doc = xmlReadMemory(xml.data(), int(xml.size()), nullptr, "UTF-8", 0);
  xmlXPathContextPtr ctx = xmlXPathNewContext(doc);
  xmlXPathRegisterNs(ctx, BAD_CAST "ds", BAD_CAST "http://www.w3.org/2000/09/xmldsig#");
  // Copies the bytes into a string before freeing libxml2's buffer, so the result does not depend
  // on the document, which is freed at the end.
  auto c14n = [&](const char* path) {
    xmlXPathObjectPtr nodes = xmlXPathEvalExpression(BAD_CAST path, ctx);
    xmlChar* out = nullptr;
    int n = xmlC14NDocDumpMemory(doc, nodes->nodesetval, XML_C14N_EXCLUSIVE_1_0, nullptr, 0, &out);
    std::string s(reinterpret_cast<char*>(out), size_t(n));
    xmlFree(out);
    xmlXPathFreeObject(nodes);
    return s;
  };
  // Canonicalisation writes only the nodes in the set, so attributes and namespace nodes must be
  // selected beside the elements; with the first part alone they would be missing from the output.
  document = c14n("(//. | //@* | //namespace::*)[not(ancestor-or-self::ds:Signature)]");
  // No exclusion here: SignedInfo lies inside ds:Signature, and the filter above would leave
  // nothing of it.
  signedInfo = c14n("(//ds:SignedInfo//. | //ds:SignedInfo//@* | //ds:SignedInfo//namespace::*)");
  xmlXPathFreeContext(ctx);
  xmlFreeDoc(doc);
}

// libxml2's canonical form of the element a path selects in the text, with
// every ds:Signature in it left out (the enveloped transform) unless it is
// a signature's own part.
std::string LibxmlForm(const std::string& xml, const std::string& element, int mode = XML_C14N_EXCLUSIVE_1_0) {
  xmlDocPtr doc = xmlReadMemory(xml.data(), int(xml.size()), nullptr, "UTF-8", 0);
  if (!doc) return "(no parse)";
  xmlXPathContextPtr ctx = xmlXPathNewContext(doc);
  xmlXPathRegisterNs(ctx, BAD_CAST "ds", BAD_CAST "http://www.w3.org/2000/09/xmldsig#");
  // The brackets make the filter added next apply to all three parts of the union. For //a the
  // path starts (//a//. | //a//@* and so on.
  std::string path = "(" + element + "//. | " + element + "//@* | " + element + "//namespace::*)";
  // A path that mentions ds: asks for a signature's own part, which the filter would remove
  // entirely.
  if (element.find("ds:") == std::string::npos) path += "[not(ancestor-or-self::ds:Signature)]";
  xmlXPathObjectPtr nodes = xmlXPathEvalExpression(BAD_CAST path.c_str(), ctx);
  xmlChar* out = nullptr;
  // A bad path or a failed canonicalisation ends as "(no c14n)", which equals no real form, so the
  // comparison fails with a readable text.
  int n = nodes ? xmlC14NDocDumpMemory(doc, nodes->nodesetval, mode, nullptr, 0, &out) : -1;
  std::string s = n >= 0 ? std::string(reinterpret_cast<char*>(out), size_t(n)) : "(no c14n)";
  xmlFree(out);
  if (nodes) xmlXPathFreeObject(nodes);
  xmlXPathFreeContext(ctx);
  xmlFreeDoc(doc);
  return s;
}

// Goes straight to openssl and not through the provider being tested, so the two results are
// independent. The 32 bytes of the digest become 44 characters of base64.
std::string Sha256Base64(const std::string& data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(data.data(), data.size(), md, &n, EVP_sha256(), nullptr);
  return EncodeBase64(std::string(reinterpret_cast<char*>(md), n));
}

// The shapes where the message's own canonical text departs from what
// receivers digest: attribute order, unused and repeated prefixes, a prefix
// declared above the signed part, an undone default namespace.
struct TShape {
  // Shown in the trace, so a failure names the shape it came from.
  const char* What;
  std::string Xml;
  // The attribute's name as the message wants it, prefix included; ById below ignores the prefix.
  const char* IdName;
  const char* Id;
  const char* XmlsecNode;  // [namespace:]name of the element carrying the Id
};
// Defined above kShapes because the table's initialisers use it, and variables in one source are
// initialised in order. It begins with a space so it can follow straight after a name or another
// attribute.
const std::string kWsuDecl = std::string(" xmlns:wsu='") + xml_uri::kWsu + "'";
// In canonical form attributes without a namespace come first, so zone moves ahead of wsu:Id in
// the first row. In the third row the exclusive form drops the unused u and the inclusive form
// keeps it. In the fifth the exclusive form declares q on q:x, where it is first used, and the
// inclusive one already on Item. In the last, x must carry an empty xmlns to undo urn:d.
const TShape kShapes[] = {
    {"an attribute without namespace sorts before wsu:Id",
     "<app:Plan xmlns:app='urn:app'" + kWsuDecl +
         "><app:Route wsu:Id='route' zone='north' app:kind='fast'><app:Stop n='1'/></app:Route></app:Plan>",
     "wsu:Id", "route", "urn:app:Route"},
    {"a Cyrillic element and attribute beside wsu:Id",
     "<r:Заявки xmlns:r='urn:r'" + kWsuDecl + "><Заявка номер='42' wsu:Id='pay'>Оплата</Заявка></r:Заявки>",
     "wsu:Id", "pay", "Заявка"},
    {"an unused prefix declared inside the part",
     "<p:Doc xmlns:p='urn:p'><p:Item Id='item' xmlns:u='urn:unused'><p:x xmlns:v='urn:v'/></p:Item></p:Doc>", "Id",
     "item", "urn:p:Item"},
    {"a prefix declared again inside the part",
     "<p:Doc xmlns:p='urn:p'><p:Item Id='item' xmlns:p='urn:p'><p:x xmlns:p='urn:p'/></p:Item></p:Doc>", "Id",
     "item", "urn:p:Item"},
    {"a prefix declared on the root and used only below the part's top",
     "<p:Doc xmlns:p='urn:p' xmlns:q='urn:q'><Item Id='item'><q:x q:a='1'/><y/></Item></p:Doc>", "Id", "item",
     "Item"},
    {"a default namespace undone inside the part",
     "<p:Doc xmlns:p='urn:p' xmlns='urn:d'><Item Id='item'><x xmlns=''><z/></x></Item></p:Doc>", "Id", "item",
     "urn:d:Item"},
};

// Compares the attribute's local name, so both Id and wsu:Id match. The value goes between
// apostrophes and so may not contain one.
std::string ById(const std::string& id) { return "//*[@*[local-name()='Id']='" + id + "']"; }

TEST_F(SoapMessage, SignDigestsTheDeclaredCanonicalForm) {
  auto alice = Alice();
  const std::string kInclusive = "http://www.w3.org/TR/2001/REC-xml-c14n-20010315";
  for (const TShape& shape : kShapes) {
    // Exclusive by default; the inclusive form where the signature declares it.
    for (bool inclusive : {false, true}) {
      SCOPED_TRACE(std::string(shape.What) + (inclusive ? ", inclusive" : ""));
      TSoapMessage m(nullptr);
      m.SetAsUtf8String(shape.Xml);
      m.IdName = shape.IdName;
      m.SignReferences.Add(shape.Id);
      m.SignatureMethodUrl = kRsaSha256;
      m.DigestMethodUrl = kSha256;
      if (inclusive) {
        // Both are set, because the checks below expect one mode for the signed part and for
        // SignedInfo alike.
        m.SignTransforms.Add(kInclusive);
        m.C14nUrl = kInclusive;
      }
      m.Sign(alice.get());
      std::string text = WideToUtf8(m.Text);
      int mode = inclusive ? XML_C14N_1_0 : XML_C14N_EXCLUSIVE_1_0;
      // Taken from the signed text and not from the input: the inclusive form brings in namespaces
      // declared on the ancestors, so the part must be read where it finally stands.
      std::string form = LibxmlForm(text, ById(shape.Id), mode);
      // Checks the chain link by link: the bytes that were digested, the digest written into the
      // message, and then the bytes of SignedInfo that were signed. A failure shows which link
      // broke.
      EXPECT_EQ(m.DigestXml(), form);
      EXPECT_EQ(WideToAnsi(First(m.Text, "//Reference/DigestValue")), Sha256Base64(form));
      EXPECT_EQ(m.SignatureXml(), LibxmlForm(text, "//ds:SignedInfo", mode));
      ExpectXmlsec(true, m.Text, "--id-attr:Id " + std::string(shape.XmlsecNode));
    }
  }
}

TEST_F(SoapMessage, SignEntityDigestsTheExclusiveForm) {
  auto alice = Alice();
  for (const TShape& shape : kShapes) {
    SCOPED_TRACE(shape.What);
    TSoapMessage m(nullptr);
    m.SetAsUtf8String(shape.Xml);
    m.SignatureMethodUrl = kRsaSha256;
    m.DigestMethodUrl = kSha256;
    m.SignEntity(alice.get(), "//*[@" + std::string(shape.IdName) + "='" + shape.Id + "']", "#" + std::string(shape.Id));
    std::string text = WideToUtf8(m.Text);
    EXPECT_EQ(WideToAnsi(First(m.Text, "//ds:DigestValue")), Sha256Base64(LibxmlForm(text, ById(shape.Id))));
    ExpectXmlsec(true, m.Text, "--id-attr:Id " + std::string(shape.XmlsecNode));
  }
}

TEST_F(SoapMessage, EachTimeStampCoversItsOwnSignature) {
  auto alice = Alice();
  // The handler returns the authority's genuine reply, so the tokens below can be verified by
  // openssl.
  HttpTestServer tsa([&](const std::string& body) { return std::make_pair(200, TsaReply(body)); });
  // Both parts signed by one call, and each by a call of its own.
  for (bool oneCall : {true, false}) {
    SCOPED_TRACE(oneCall ? "one call" : "a call each");
    TSoapMessage m(nullptr);
    m.SetAsUtf8String("<app:Doc xmlns:app='urn:app'" + kWsuDecl +
                      "><app:Part wsu:Id='one' zone='a'>Один</app:Part><app:Part wsu:Id='two' zone='b'>Два</app:Part>"
                      "</app:Doc>");
    m.SignatureMethodUrl = kRsaSha256;
    m.DigestMethodUrl = kSha256;
    // The profile that adds a time stamp; SignEntity asks the authority once for each signature it
    // makes.
    m.XAdESEntityProfile = XAdES_T;
    // The hash identifier sent with the request must fit the digest being stamped, which is
    // SHA-256 here.
    m.TimeStampAlgorithm = "2.16.840.1.101.3.4.2.1";
    m.TSA()->Url = tsa.Url();
    // The server lives through both rounds and its counter keeps running, so only the difference
    // tells how many stamps this round asked for.
    int before = tsa.Requests();
    if (oneCall) {
      m.SignEntity(alice.get(), "//app:Part");
    } else {
      m.SignEntity(alice.get(), "//app:Part[@wsu:Id='one']", "#one");
      m.SignEntity(alice.get(), "//app:Part[@wsu:Id='two']", "#two");
    }
    EXPECT_EQ(tsa.Requests() - before, 2);
    std::string text = WideToUtf8(m.Text);
    TXmlDocument doc = TXmlDocument::Parse(m.Text, false);
    std::vector<TXmlElement> parts = doc.DocumentElement().SelectNodes("//app:Part");
    ASSERT_EQ(parts.size(), 2u);
    std::vector<std::string> digests;
    for (size_t i = 0; i < parts.size(); ++i) {
      SCOPED_TRACE(i);
      std::string id = i == 0 ? "one" : "two";
      // The path is relative to the part, so the digest and the token below come from the same
      // signature; a search from the root would find the first signature both times.
      std::string digest = WideToAnsi(parts[i].SelectSingleNode("ds:Signature/ds:SignedInfo//ds:DigestValue").Text());
      EXPECT_EQ(digest, Sha256Base64(LibxmlForm(text, ById(id))));
      std::string token =
          DecodeBase64(WideToAnsi(parts[i].SelectSingleNode("ds:Signature//xades:EncapsulatedTimeStamp").Text()));
      // openssl wants the digest in hexadecimal, hence base64 to bytes to hexadecimal. A token
      // made for the other part's digest fails here.
      EXPECT_TRUE(TokenVerifies(token, Hex(DecodeBase64(digest))));
      digests.push_back(digest);
      // xmlsec1 is asked only in the round where each call named its part's Id. XPath counts from
      // 1, so the part with index 0 has signature 1.
      if (!oneCall)
        ExpectXmlsec(true, m.Text,
                     "--id-attr:Id urn:app:Part --node-xpath \"(//*[local-name()='Signature'])[" +
                         std::to_string(i + 1) + "]\"");
    }
    // Guards the checks above: with equal digests a token could not be matched to one part.
    EXPECT_NE(digests[0], digests[1]);
  }
}

TEST_F(SoapMessage, GostEnvelopedSignatureThroughOpenssl) {
  if (!Gost) GTEST_SKIP() << "no GOST engine";
  TCryptoProvider g("", 75);
  auto gost = g.FindCertificate("", "Gost", "");
  TSoapMessage m(nullptr);
  m.SetAsUtf8String("<doc><a:x xmlns:a='urn:a'>ГОСТ</a:x></doc>");
  m.SignatureMethodUrl = xml_uri::kGostSignature;
  m.DigestMethodUrl = xml_uri::kGostDigest;
  m.SignEntity(gost.get(), "/doc");
  // Algorithm was not set, so SignEntity has to take it from the certificate.
  EXPECT_EQ(m.Algorithm, crypt_alg::kGost94);
  std::string document, signedInfo;
  // The canonical bytes come from libxml2, so the digest and signature checks below do not rest on
  // the message's own canonical text.
  ReferenceForms(WideToUtf8(m.Text), document, signedInfo);
  WriteFile(Dir + "/g.doc", document);
  WriteFile(Dir + "/g.si", signedInfo);
  EXPECT_EQ(WideToAnsi(First(m.Text, "//ds:DigestValue")),
            EncodeBase64(Shell("openssl dgst -engine gost -md_gost94 -binary " + Dir + "/g.doc")));
  // The decoded value goes to openssl as it stands; its byte order must already be the one openssl
  // expects.
  WriteFile(Dir + "/g.sig", DecodeBase64(WideToAnsi(First(m.Text, "//ds:SignatureValue"))));
  Shell("openssl x509 -engine gost -in " + Home + "/stores/MY/gost.pem -pubkey -noout -out " + Dir + "/g.pub");
  int rc = 1;
  // Verifies over SignedInfo, not the document: the signature covers SignedInfo, and the digest in
  // it covers the document, so both checks are needed to bind the text.
  Shell("openssl dgst -engine gost -md_gost94 -verify " + Dir + "/g.pub -signature " + Dir + "/g.sig " + Dir + "/g.si",
        &rc);
  EXPECT_EQ(rc, 0);
}

TEST_F(SoapMessage, XadesProperties) {
  auto alice = Alice();
  int status = 0;
  HttpTestServer tsa([&](const std::string& body) {
    // A minimal reply built by hand: an outer sequence of 5 bytes, in it a sequence of 3, in it a
    // one-byte integer holding status. It has no token. The handler captures status by reference,
    // so the test switches the server's behaviour by assigning to it.
    if (status) return std::make_pair(200, std::string("\x30\x05\x30\x03\x02\x01", 6) + char(status));
    return std::make_pair(200, TsaReply(body));
  });
  // Makes a signed message with the given profile and hash identifier. An error from Sign passes
  // through to the caller, which the ErrorOf checks below rely on.
  auto signedMessage = [&](TXAdESProfile profile, const std::string& timeStampAlgorithm) {
    auto m = std::make_unique<TSoapMessage>(nullptr);
    m->BuildFromUtf8(kRequest);
    m->IdName = "wsu:Id";
    m->SignReferences.Add("body");
    m->SignatureMethodUrl = kRsaSha1;
    m->DigestMethodUrl = kSha1;
    m->Algorithm = crypt_alg::kSha1;
    m->XAdESProfile = profile;
    m->TimeStampAlgorithm = timeStampAlgorithm;
    m->TSA()->Url = tsa.Url();
    m->Sign(alice.get());
    return m;
  };
  auto bes = signedMessage(XAdES_BES, "1.3.14.3.2.26");
  // The BES profile must not contact the authority at all, although its address is set.
  EXPECT_EQ(tsa.Requests(), 0);
  EXPECT_NE(First(bes->Text, "//ds:Object/xades:QualifyingProperties/xades:SignedProperties"), u"(none)");
  EXPECT_EQ(First(bes->Text, "//xades:SignatureTimeStamp"), u"(none)");
  ExpectXmlsec(true, bes->Text, "--id-attr:Id Body");

  auto t = signedMessage(XAdES_T, "1.3.14.3.2.26");
  EXPECT_EQ(tsa.Requests(), 1);
  // The raw digest, 20 bytes for SHA-1, which Hex turns into 40 digits for openssl.
  std::string digest = DecodeBase64(WideToAnsi(First(t->Text, "//DigestValue")));
  EXPECT_TRUE(TokenVerifies(DecodeBase64(WideToAnsi(First(t->Text, "//xades:EncapsulatedTimeStamp"))), Hex(digest)));
  EXPECT_EQ(First(t->Text, "//xades:HashDataInfo", "uri"), u"#" + First(t->Text, "//SignatureValue", "Id"));

  status = 1;
  EXPECT_EQ(ErrorOf([&] { signedMessage(XAdES_T, "1.3.14.3.2.26"); }), "Error on TSA response (PKI status: 1)");
  // Back to genuine replies: the refusal in the next check must come from the authority, not from
  // the handmade reply.
  status = 0;
  // The GOST hash OID beside a SHA-1 digest: the authority refuses it.
  EXPECT_EQ(ErrorOf([&] { signedMessage(XAdES_T, "1.2.643.2.2.9"); }), "Error on TSA response (PKI status: 2)");
  // An authority that answers with an HTTP error, and one that is not there.
  HttpTestServer gone([](const std::string&) { return std::make_pair(404, std::string("no TSA here")); });
  // Signs against the given address and returns the error's text. It also checks that a stamp that
  // could not be had leaves the message unsigned, with its Text as before.
  auto failing = [&](const std::string& url) {
    auto m = std::make_unique<TSoapMessage>(nullptr);
    m->BuildFromUtf8(kRequest);
    m->IdName = "wsu:Id";
    m->SignReferences.Add("body");
    m->Algorithm = crypt_alg::kSha1;
    m->TimeStampAlgorithm = "1.3.14.3.2.26";
    m->XAdESProfile = XAdES_T;
    m->TSA()->Url = url;
    std::u16string before = m->Text;
    std::string error = ErrorOf([&] { m->Sign(alice.get()); });
    EXPECT_EQ(m->Text, before);
    return error;
  };
  // The message repeats the address and the status line; the test server writes "Error" as the
  // reason for any status but 200.
  EXPECT_EQ(failing(gone.Url()), "Error on TimeStamp query (" + gone.Url() + ", HTTP/1.1 404 Error)");
  // Only the presence of an error is checked, not its wording.
  EXPECT_NE(failing("http://127.0.0.1:1/tsa"), "(no error)");

  // SignEntity: the first ds:DigestValue is stamped, no HashDataInfo.
  TSoapMessage e(nullptr);
  e.SetAsUtf8String("<doc><part/></doc>");
  // SignEntity has a profile setting of its own, apart from the XAdESProfile used with Sign above.
  e.XAdESEntityProfile = XAdES_T;
  e.Algorithm = crypt_alg::kSha1;
  e.TimeStampAlgorithm = "1.3.14.3.2.26";
  e.TSA()->Url = tsa.Url();
  e.SignEntity(alice.get(), "/doc");
  EXPECT_EQ(First(e.Text, "//xades:HashDataInfo"), u"(none)");
  EXPECT_TRUE(TokenVerifies(DecodeBase64(WideToAnsi(First(e.Text, "//xades:EncapsulatedTimeStamp"))),
                            Hex(DecodeBase64(WideToAnsi(First(e.Text, "//ds:DigestValue"))))));
}

}  // namespace
