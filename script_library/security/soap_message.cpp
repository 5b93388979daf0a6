/*
 * Turns the message in Text into a signed one. Sign and SignEntity both parse Text into a
 * document, digest the chosen elements, insert signature markup with an empty SignatureValue, and
 * then sign SignedInfo where it stands in that document. A XAdES object may follow, and the
 * document is written back to Text as the last step. An exception on the way therefore leaves Text
 * as it was, though Algorithm, FDigestXml and FSignatureXml may already hold new values.
 */
#include "script_library/security/soap_message.h"

#include <openssl/rand.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstdio>

#include "foundation/base64.h"
#include "foundation/xml_dom.h"
#include "foundation/xml_transform.h"
#include "platform/text.h"
#include "script_library/security/tsp_query.h"
#include "script_library/security/xml_canonical.h"

namespace {

std::u16string W(const std::string& ascii) { return AnsiToWide(ascii); }

// An attribute as markup; an empty value leaves the attribute out.
std::u16string Attr(const std::string& name, const std::string& value) {
  // Lets callers pass optional properties such as Actor without testing them first. Markup where
  // an empty value carries meaning, like the URI of a Reference in SignEntity, can't be built with
  // this.
  if (value.empty()) return {};
  std::u16string v;
  // The value ends up between double quotes, so the quote is escaped along with the ampersand and
  // the less-than sign; an apostrophe or a greater-than sign is legal there and passes through.
  for (char16_t c : W(value)) {
    switch (c) {
      case u'&': v += u"&amp;"; break;
      case u'<': v += u"&lt;"; break;
      case u'"': v += u"&quot;"; break;
      default: v += c;
    }
  }
  return u" " + W(name) + u"=\"" + v + u"\"";
}

[[noreturn]] void Fail(int code, const char* message) { throw EXmlMessageError(message, code); }

std::string Reversed(std::string s) {
  std::reverse(s.begin(), s.end());
  return s;
}

std::string CertificateDer(TCertificate* certificate) {
  unsigned char* der = nullptr;
  // Given a null pointer, i2d_X509 allocates the buffer itself, which is why it is freed below
  // once the bytes are copied. A failed encoding gives an empty string, not an exception.
  int n = i2d_X509(certificate->Context().Certificate.get(), &der);
  std::string out = n > 0 ? std::string(reinterpret_cast<char*>(der), size_t(n)) : std::string();
  OPENSSL_free(der);
  return out;
}

bool IsCanonicalization(const std::string& uri) {
  TXmlCanonicalMethod method;
  bool withComments;
  return CanonicalizationMethodOf(uri, method, withComments);
}

// Signs SignedInfo where it stands, in the form its CanonicalizationMethod
// names, and writes the value into the signature's SignatureValue.
std::string SignSignedInfo(const TXmlElement& signature, const std::string& ds, const std::string& c14nUrl,
                           const std::function<std::string(const std::string&)>& valueText) {
  // The canonical form can depend on namespaces declared on ancestors, so the signature must
  // already be inserted in its final place. SignatureValue lies outside SignedInfo, so filling it
  // in leaves the signed bytes unchanged.
  std::string canonical = CanonicalizeInDocument(signature.SelectSingleNode(ds + "SignedInfo"), c14nUrl);
  signature.SelectSingleNode(ds + "SignatureValue").SetText(W(valueText(canonical)));
  return canonical;
}

TXmlDocument ParseMessage(const std::u16string& text) {
  try {
    return TXmlDocument::Parse(text, false);
  } catch (const EXmlParseError& e) {
    throw EXmlMessageError(e.Reason + "\r\nPosition: " + std::to_string(e.Line) + ":" + std::to_string(e.Column),
                           e.Code);
  }
}

std::u16string DocumentText(const TXmlDocument& doc) { return doc.Format("UTF-8", false); }

}  // namespace

std::string NewHexId() {
  unsigned char g[16];
  if (RAND_bytes(g, sizeof g) != 1) throw Exception("No random bytes for an identifier");
  g[6] = uint8_t((g[6] & 0x0F) | 0x40);  // a version 4 GUID
  // Sets the top two bits to 10, the variant of the standard GUID layout: 0xFF becomes 0xBF and
  // 0x05 becomes 0x85.
  g[8] = uint8_t((g[8] & 0x3F) | 0x80);
  char buf[33];
  // Each call writes two digits and a terminating zero, which the next call overwrites. The last
  // zero falls on buf[32], hence the 33 bytes.
  for (int i = 0; i < 16; ++i) std::snprintf(buf + 2 * i, 3, "%02X", g[i]);
  return std::string(buf, 32);
}

std::string WrapBase64Lines(const std::string& base64) {
  std::string out;
  // 100 characters give a line of 76, CR LF and a line of 24. The break goes before every line but
  // the first, so the result never ends in one, and empty input stays empty.
  for (size_t i = 0; i < base64.size(); i += 76) {
    if (i) out += "\r\n";
    out += base64.substr(i, 76);
  }
  return out;
}

TSoapMessage::TSoapMessage(TComponent* owner) : TComponent(owner), FTSA(std::make_unique<TTSPQuery>(nullptr)) {}
// Defined here and not in the header because the header only forward-declares TTSPQuery, and
// unique_ptr needs the complete type to delete it.
TSoapMessage::~TSoapMessage() = default;

std::string TSoapMessage::AsUtf8String() const { return WideToUtf8(Text); }
void TSoapMessage::SetAsUtf8String(const std::string& v) { Text = Utf8ToWide(v); }
std::string TSoapMessage::AsAnsiString() const { return WideToAnsi(Text); }
void TSoapMessage::SetAsAnsiString(const std::string& v) { Text = AnsiToWide(v); }

// The other BuildFrom methods convert to UTF-8 and end here, so all of them store canonical text.
// Assigning Text directly or through the SetAs methods skips that step.
void TSoapMessage::BuildFromUtf8(const std::string& envelope) {
  Text = Utf8ToWide(TXmlCanonicalizer::CanonicalizeText(envelope));
}
void TSoapMessage::BuildFromAnsi(const std::string& envelope) { BuildFromUtf8(AnsiToUtf8(envelope)); }
void TSoapMessage::BuildFromWide(const std::u16string& envelope) { BuildFromUtf8(WideToUtf8(envelope)); }
void TSoapMessage::BuildFromDOM(const TXmlDocument& envelope) {
  BuildFromUtf8(WideToUtf8(envelope.Format("UTF-8", false)));
}

bool TSoapMessage::IsSigned() const {
  if (Text.empty()) return false;
  try {
    TXmlDocument doc = TXmlDocument::Parse(Text, false);
    return doc.DocumentElement() && doc.DocumentElement().SelectSingleNode("//Signature");
  } catch (const Exception&) {
    // Text that can't be parsed counts as unsigned. Sign relies on this: it goes on to
    // ParseMessage, which reports the parse error with its position.
    return false;
  }
}

// Gives the owner a chance to supply an XSLT template for the algorithm. Without a handler, or
// when it leaves handled False, the element comes back unchanged, still in its own document;
// otherwise the result is the root of a new document.
TXmlElement TSoapMessage::ApplyTransform(const TXmlElement& element, const std::string& algorithm) {
  std::u16string xslt;
  bool handled = false;
  if (OnTransformData) OnTransformData(this, algorithm, xslt, handled);
  if (!handled) return element;
  TXmlDocument style;
  try {
    style = TXmlDocument::Parse(xslt, false);
  } catch (const EXmlParseError& e) {
    throw EXmlMessageError(WideToAnsi(e.SourceLine) + "\r\n" + e.Reason, e.Code);
  }
  TXmlDocument out;
  try {
    out = XmlTransform(element, style);
  } catch (const EXmlParseError& e) {
    throw EXmlMessageError(WideToAnsi(e.SourceLine) + "\r\n" + e.Reason, e.Code);
  }
  // A stylesheet may yield only text or nothing at all, and then there is no element left to
  // digest.
  if (!out.DocumentElement()) throw EXmlMessageError("\r\nThe transformation gave no XML", 0);
  return out.DocumentElement();
}

// Returns the exact text to digest and appends the matching Transform elements to transforms. The
// two must agree, since a receiver repeats the declared steps to check the digest.
std::string TSoapMessage::DigestOf(const TXmlElement& element, std::string& transforms) {
  TXmlElement node = element;
  std::string method;  // the last canonicalisation declared: the form receivers digest
  // The transforms are chained, each working on the result of the one before. Canonicalisation
  // algorithms are offered to OnTransformData too, but the canonical text itself is made once,
  // after the loop, with the last one named.
  for (int i = 0; i < SignTransforms.Count(); ++i) {
    std::string uri = SignTransforms.Strings(i);
    transforms += WideToUtf8(u"<Transform" + Attr("Algorithm", uri) + u"></Transform>");
    if (IsCanonicalization(uri)) method = uri;
    node = ApplyTransform(node, uri);
  }
  // What is digested is the canonical form: say so, or receivers digest
  // another text.
  if (CanonicalizeDigest && method.empty()) {
    // With an empty SignTransforms and CanonicalizeDigest True, the Reference thus gets one
    // Transform, kExcC14n, and the element is digested in that form.
    method = xml_uri::kExcC14n;
    transforms += WideToUtf8(u"<Transform" + Attr("Algorithm", method) + u"></Transform>");
  }
  std::string input = method.empty() ? WideToUtf8(XmlElementText(node)) : CanonicalizeInDocument(node, method);
  // Overwritten on each call, so after Sign with several references it holds the input of the last
  // one.
  FDigestXml = input;
  return input;
}

std::string TSoapMessage::SignatureValueText(TCertificate* certificate, const std::string& canonical) const {
  // The signature bytes are reversed before the base64 step, if at all; reversing the encoded text
  // would give something else entirely.
  std::string sig = certificate->GetTextSignatureValue(canonical, Algorithm, ktKeyExchange);
  if (ReverseSignature) sig = Reversed(sig);
  return WrapBase64Lines(EncodeBase64(sig));
}

void TSoapMessage::Sign(TCertificate* certificate) {
  using namespace xml_sign_error;
  if (Text.empty()) Fail(kNoData, "The xml data is not specified in the request object");
  if (SignReferences.Count() == 0) Fail(kNoReferences, "The References are not defined for the request object");
  // Sign puts in a single signature and refuses a message that IsSigned recognises. SignEntity
  // makes no such check.
  if (IsSigned()) Fail(kAlreadySigned, "The message is already signed");
  // The choice is stored in the property, so later calls keep using this algorithm, even with
  // another certificate, until it is set to 0 again.
  if (Algorithm == 0) Algorithm = certificate->SignatureAlgorithmId;

  TXmlDocument doc = ParseMessage(Text);
  std::string rootName = doc.DocumentElement().NodeName();
  size_t colon = rootName.find(':');
  // A root without a prefix is refused here, before any wrapping is tried.
  if (colon == std::string::npos)
    Fail(kNoEnvelopeNamespace, "Unable to obtain the namespace for the envelope node");
  std::string p = rootName.substr(0, colon);
  // The envelope is looked for under the root's own prefix. For a root soap:Envelope, p is "soap"
  // and the root is found; for a root a:Order, no a:Envelope exists, so the document gets wrapped
  // and p becomes "soapenv".
  TXmlElement envelope = doc.DocumentElement().SelectSingleNode("//" + p + ":Envelope");
  if (!envelope) {
    p = "soapenv";
    std::u16string wrapped = u"<soapenv:Envelope" + Attr("xmlns:soapenv", xml_uri::kSoapEnv) +
                             Attr("xmlns:wsu", WsuUrl) + u"><soapenv:Body" + Attr("wsu:Id", "body") + u">" +
                             XmlElementText(doc.DocumentElement()) + u"</soapenv:Body></soapenv:Envelope>";
    try {
      doc = TXmlDocument::Parse(wrapped, false);
    } catch (const EXmlParseError& e) {
      throw Exception(e.Reason);
    }
    envelope = doc.DocumentElement().SelectSingleNode("//soapenv:Envelope");
  }
  // These declarations have to be settled before the digests are taken, because inclusive
  // canonicalisation writes the namespaces inherited from the envelope into the digested text. The
  // ds and wsse prefixes are also needed by markup inserted later.
  for (auto [prefix, uri] : {std::pair<const char*, std::string>{"inc", xml_uri::kXop}, {"wsse", WsseUrl},
                             {"wsu", WsuUrl}, {"ds", DsigUrl}}) {
    if (uri.empty())
      envelope.RemoveNamespaceDeclaration(prefix);
    else
      envelope.DeclareNamespace(prefix, W(uri));
  }
  TXmlElement header = doc.DocumentElement().SelectSingleNode("//" + p + ":Header");
  // A new Header goes in front of the envelope's first child, since SOAP 1.1 requires it to come
  // before the Body.
  if (!header) header = envelope.InsertElement(p + ":Header", envelope.FirstChildElement());

  // SignedInfo, digesting the document as it stands now.
  std::string references;
  for (int i = 0; i < SignReferences.Count(); ++i) {
    std::string r = SignReferences.Strings(i);
    TXmlElement element = doc.DocumentElement().SelectSingleNode("//*[@" + IdName + "=\"" + r + "\"]");
    // One missing reference ends the whole operation; nothing is signed in part. The names are
    // matched against the attribute called IdName.
    if (!element) Fail(kNoReference, "Can not find the specified reference");
    std::string transforms;
    std::string input = DigestOf(element, transforms);
    std::string digest = EncodeBase64(certificate->Provider->GetTextDigestValue(input, Algorithm));
    references += WideToUtf8(u"<Reference" + Attr("URI", "#" + r) + u"><Transforms>") + transforms +
                  WideToUtf8(u"</Transforms><DigestMethod" + Attr("Algorithm", DigestMethodUrl) +
                             u"></DigestMethod><DigestValue>") +
                  digest + "</DigestValue></Reference>";
  }
  std::string signedInfoBody = WideToUtf8(u"<CanonicalizationMethod" + Attr("Algorithm", C14nUrl) +
                                          u"></CanonicalizationMethod><SignatureMethod" +
                                          Attr("Algorithm", SignatureMethodUrl) + u"></SignatureMethod>") +
                               references;
  // A random part keeps the Id unique within the document, and the leading word keeps it from
  // starting with a digit, which an XML ID may not do.
  std::string valueId = "SignatureValue_" + NewHexId();
  std::string signature = WideToUtf8(u"<Signature" + Attr("xmlns", DsigUrl) + u">") + "<SignedInfo>" +
                          signedInfoBody + "</SignedInfo>" +
                          WideToUtf8(u"<SignatureValue" + Attr("Id", valueId) + u">") + "</SignatureValue>";
  std::string token;
  if (IsIncludeCertificate) {
    // The token's Id and the "#SenderCertificate" URI in KeyInfo below must stay the same, as that
    // link is how a receiver finds the certificate.
    token = WideToUtf8(u"<BinarySecurityToken" + Attr("xmlns:wsu", WsuUrl) + Attr("EncodingType", TokenEncodingUrl) +
                       Attr("ValueType", TokenValueUrl) + Attr(IdName, "SenderCertificate") + u">") +
            WrapBase64Lines(EncodeBase64(CertificateDer(certificate))) + "</BinarySecurityToken>";
    signature += WideToUtf8(u"<KeyInfo><wsse:SecurityTokenReference><wsse:Reference" +
                            Attr("URI", "#SenderCertificate") + Attr("ValueType", TokenValueUrl) +
                            u"></wsse:Reference></wsse:SecurityTokenReference></KeyInfo>");
  }
  signature += "</Signature>";
  // Security makes WsseUrl the default namespace, which the token inherits, while Signature
  // switches to DsigUrl. The actor attribute belongs to SOAP and so takes the envelope's prefix.
  std::u16string security = u"<Security" + Attr("xmlns", WsseUrl) + Attr(p + ":actor", Actor) + u">" +
                            Utf8ToWide(token + signature) + u"</Security>";
  std::vector<TXmlElement> inserted = header.InsertXml(security, header.FirstChildElement());
  TXmlElement signatureElement = inserted.front().SelectSingleNode("Signature");
  FSignatureXml = SignSignedInfo(signatureElement, "", C14nUrl,
                                 [&](const std::string& canonical) { return SignatureValueText(certificate, canonical); });
  // Done after signing: the object becomes a sibling of SignedInfo, so the signed bytes stay the
  // same, and the time stamp can read the finished DigestValue.
  if (IsIncludeCertificate && XAdESProfile != XAdES_None)
    AppendXAdESObject(certificate, signatureElement, XAdESProfile, "ds");
  Text = DocumentText(doc);
}

void TSoapMessage::SignEntity(TCertificate* certificate, const std::string& xpath, const std::string& referenceUri) {
  using namespace xml_sign_error;
  if (Algorithm == 0) Algorithm = certificate->SignatureAlgorithmId;
  TXmlDocument doc = TXmlDocument::Parse(Utf8ToWide(TXmlCanonicalizer::CanonicalizeText(WideToUtf8(Text))), false);
  std::vector<std::string> others;
  std::vector<TXmlElement> entities = doc.DocumentElement().SelectNodes(xpath, &others);
  // Checked before the empty case, so a path that selects only attributes reports kNotAnElement
  // and not kNoEntity.
  if (!others.empty())
    Fail(kNotAnElement, ("The selected node " + others.front() + " is not an element and cannot be signed").c_str());
  if (entities.empty()) Fail(kNoEntity, "Can not find the specified entity");
  for (const TXmlElement& entity : entities) {
    // Digested before the signature is appended, which the enveloped transform takes out again.
    std::string digest = EncodeBase64(
        certificate->Provider->GetTextDigestValue(CanonicalizeInDocument(entity, xml_uri::kExcC14n), Algorithm));
    std::u16string signedInfo =
        u"<ds:SignedInfo><ds:CanonicalizationMethod" + Attr("Algorithm", C14nUrl) +
        u"></ds:CanonicalizationMethod><ds:SignatureMethod" + Attr("Algorithm", SignatureMethodUrl) +
        u"></ds:SignatureMethod><ds:Reference URI=\"" + W(referenceUri) + u"\"><ds:Transforms><ds:Transform" +
        Attr("Algorithm", xml_uri::kEnvelopedSignature) + u"></ds:Transform><ds:Transform" +
        Attr("Algorithm", xml_uri::kExcC14n) + u"></ds:Transform></ds:Transforms><ds:DigestMethod" +
        Attr("Algorithm", DigestMethodUrl) + u"></ds:DigestMethod><ds:DigestValue>" + W(digest) +
        u"</ds:DigestValue></ds:Reference></ds:SignedInfo>";
    std::u16string signature = u"<ds:Signature" + Attr("xmlns:ds", DsigUrl) + u">" + signedInfo +
                               u"<ds:SignatureValue" + Attr("Id", "SignatureValue_" + NewHexId()) + u">" +
                               u"</ds:SignatureValue><ds:KeyInfo><ds:X509Data><ds:X509Certificate>" +
                               W(WrapBase64Lines(EncodeBase64(CertificateDer(certificate)))) +
                               u"</ds:X509Certificate></ds:X509Data></ds:KeyInfo></ds:Signature>";
    // The empty reference element means no sibling to insert before, so the signature becomes the
    // entity's last child.
    std::vector<TXmlElement> inserted = entity.InsertXml(signature, TXmlElement());
    SignSignedInfo(inserted.front(), "ds:", C14nUrl,
                   [&](const std::string& canonical) { return SignatureValueText(certificate, canonical); });
    if (XAdESEntityProfile != XAdES_None) AppendXAdESObject(certificate, inserted.front(), XAdESEntityProfile, "ds");
  }
  Text = Utf8ToWide(TXmlCanonicalizer::CanonicalizeText(WideToUtf8(DocumentText(doc))));
}

void TSoapMessage::AppendXAdESObject(TCertificate*, const TXmlElement& signature, TXAdESProfile profile,
                                     const std::string& ds) {
  std::u16string stamp;
  // Relies on the order of TXAdESProfile: XAdES_T and the values after it get a stamp, while
  // XAdES_BES gets the object with stamp left empty.
  if (profile >= XAdES_T) {
    // The stamp covers this signature's own first digest.
    TXmlElement digest = signature.SelectSingleNode(".//DigestValue");
    // Sign writes its signature elements without a prefix and SignEntity writes them with ds, so
    // both names are tried.
    if (!digest) digest = signature.SelectSingleNode(".//ds:DigestValue");
    if (digest) {
      // DigestValue holds base64, and the time-stamp query takes the raw hash bytes.
      std::string hash = DecodeBase64(WideToAnsi(digest.Text()));
      if (!FTSA->GetTimeStamp(hash, TimeStampAlgorithm, false))
        throw Exception("Error on TimeStamp query (" + FTSA->Url + ", " + FTSA->ResponseText + ")");
      // Only status 0, granted, is accepted. In the time-stamp protocol 1 means granted with
      // modifications, and that is refused as well.
      if (FTSA->TSAStatus() != 0)
        throw Exception("Error on TSA response (PKI status: " + std::to_string(FTSA->TSAStatus()) + ")");
      stamp = u"<xades:SignatureTimeStamp>";
      TXmlElement value = signature.SelectSingleNode("SignatureValue");
      std::u16string id;
      if (value && value.GetAttribute("Id", id)) stamp += u"<xades:HashDataInfo uri=\"#" + id + u"\"></xades:HashDataInfo>";
      stamp += u"<xades:EncapsulatedTimeStamp>" + W(WrapBase64Lines(EncodeBase64(FTSA->EncapsulatedTimeStamp()))) +
               u"</xades:EncapsulatedTimeStamp></xades:SignatureTimeStamp>";
    }
  }
  std::u16string d = W(ds);
  signature.InsertXml(u"<" + d + u":Object><xades:QualifyingProperties" + Attr("xmlns:xades", xml_uri::kXades) +
                          u"><xades:SignedProperties><xades:SignedSignatureProperties>"
                          u"</xades:SignedSignatureProperties><xades:SignedDataObjectProperties>"
                          u"</xades:SignedDataObjectProperties></xades:SignedProperties><xades:UnsignedProperties>"
                          u"<xades:UnsignedSignatureProperties>" +
                          stamp +
                          u"</xades:UnsignedSignatureProperties></xades:UnsignedProperties>"
                          u"</xades:QualifyingProperties></" +
                          d + u":Object>",
                      TXmlElement());
}
