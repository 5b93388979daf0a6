#pragma once
// TSoapMessage: signs one XML message with a certificate of the crypto
// layer, in two ways.
//   Sign: an XML-DSig signature of the referenced elements of a SOAP 1.1
//     envelope, in a WS-Security Security header at the top of the envelope's
//     Header, with the certificate as a binary security token (a document
//     that is no envelope is first wrapped in soapenv:Envelope/soapenv:Body);
//   SignEntity: an enveloped signature appended to each element a path
//     selects, the message then stored in canonical form.
// Both may add XAdES 1.1.1 qualifying properties, with a signature time
// stamp from the TSA for the T form and above.
//
// The message (Text) is replaced only when an operation succeeds. Element
// queries match names as written, prefix included. A digest is taken over
// the element where it stands in its document, and SignedInfo is signed
// where it stands in the signature, each in the W3C canonical form the
// signature declares for it (libxml2's canonicaliser, as receivers
// compute it); the stored text (for SignEntity the canonical text of
// xml_canonical.h) holds the same nodes.
//
// Rules of our own, where the system's own would sign what receivers
// cannot verify:
// | case                                          | here                                        |
// |-----------------------------------------------|---------------------------------------------|
// | digest of a referenced or selected element    | the W3C form its Reference declares (the    |
// |                                               | last canonicalisation among SignTransforms; |
// |                                               | Exclusive 1.0 for SignEntity), not the text |
// |                                               | of xml_canonical.h, which sorts attributes  |
// |                                               | by written name and keeps unused prefixes   |
// | CanonicalizeDigest and no canonicalisation    | the Reference ends with the exclusive       |
// | among SignTransforms                          | canonicalisation Transform, which is what   |
// |                                               | was digested                                |
// | CanonicalizeDigest False and a                | the declared form is digested; with none    |
// | canonicalisation among SignTransforms         | declared, the element's text as written     |
// | SignedInfo's signed form                      | canonicalised in place by C14nUrl           |
// |                                               | (Exclusive 1.0 when it names none), in the  |
// |                                               | namespace Signature declares (DsigUrl)      |
// | XAdES T and above                             | each time stamp covers the first DigestValue|
// |                                               | of its own signature (Sign: of the message  |
// |                                               | being signed); HashDataInfo names that      |
// |                                               | signature's own SignatureValue              |
// | a document with a relative namespace URI      | Exception: it has no canonical form         |
// | a selected node that is no element            | EXmlMessageError -18 naming it              |
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/component.h"
#include "platform/string_list.h"
#include "script_library/security/crypto_api.h"
#include "script_library/security/xml_errors.h"

class TTSPQuery;

enum TXAdESProfile { XAdES_None = 0, XAdES_BES, XAdES_T, XAdES_C, XAdES_X, XAdES_X_L, XAdES_A };

struct TXmlDataQuery {
  std::string ObjectId, XQuery;
};

// Lets the owner give the XSLT template of a transform algorithm.
using TXmlTransformDataEvent =
    std::function<void(TObject* Sender, const std::string& Algorithm, std::u16string& ATemplate, bool& Handled)>;

namespace xml_uri {
inline constexpr const char* kSoapEnv = "http://schemas.xmlsoap.org/soap/envelope/";
inline constexpr const char* kWsse =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd";
inline constexpr const char* kWsu =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd";
inline constexpr const char* kX509v3 =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-x509-token-profile-1.0#X509v3";
inline constexpr const char* kBase64Binary =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-soap-message-security-1.0#Base64Binary";
inline constexpr const char* kDsig = "http://www.w3.org/2000/09/xmldsig#";
inline constexpr const char* kEnvelopedSignature = "http://www.w3.org/2000/09/xmldsig#enveloped-signature";
inline constexpr const char* kExcC14n = "http://www.w3.org/2001/10/xml-exc-c14n#";
inline constexpr const char* kGostSignature = "http://www.w3.org/2001/04/xmldsig-more#gostr34102001-gostr3411";
inline constexpr const char* kGostDigest = "http://www.w3.org/2001/04/xmldsig-more#gostr3411";
inline constexpr const char* kXades = "http://uri.etsi.org/01903/v1.1.1#";
inline constexpr const char* kXop = "http://www.w3.org/2004/08/xop/include";
}  // namespace xml_uri

// Error codes of the signing operations.
namespace xml_sign_error {
inline constexpr int kAlreadySigned = -2, kNoReference = -10, kNoEnvelopeNamespace = -12, kNoData = -13,
                     kNoReferences = -14, kNoEntity = -17, kNotAnElement = -18;
}

class TSoapMessage : public TComponent {
  ZARVO_CLASS(TSoapMessage, TComponent)
  explicit TSoapMessage(TComponent* owner);
  ~TSoapMessage() override;

  std::u16string Text;
  const std::u16string& AsWideString() const { return Text; }
  void SetAsWideString(const std::u16string& v) { Text = v; }
  std::string AsUtf8String() const;
  void SetAsUtf8String(const std::string& v);
  std::string AsAnsiString() const;
  void SetAsAnsiString(const std::string& v);

  std::string Actor;
  TCryptAlgorithm Algorithm = 0;
  std::string C14nUrl = xml_uri::kExcC14n;
  bool CanonicalizeDigest = true;
  std::string DigestMethodUrl;
  std::string DsigUrl = xml_uri::kDsig;
  std::string IdName = "Id";
  bool IsIncludeCertificate = true;
  bool ReverseSignature = true;
  std::string SignatureMethodUrl;
  TStringList SignReferences;
  TStringList SignTransforms;
  std::string SoapEnvUrl = xml_uri::kSoapEnv;
  std::string TokenEncodingUrl = xml_uri::kBase64Binary;
  std::string TokenValueUrl = xml_uri::kX509v3;
  std::string WsseUrl = xml_uri::kWsse;
  std::string WsuUrl = xml_uri::kWsu;
  TXAdESProfile XAdESProfile = XAdES_None;
  TXAdESProfile XAdESEntityProfile = XAdES_None;
  std::string TimeStampAlgorithm = "1.2.643.2.2.9";
  std::vector<TXmlDataQuery> DataObjects;
  bool IsIncludeKeyInfo = false;
  TXmlTransformDataEvent OnTransformData;

  TTSPQuery* TSA() const { return FTSA.get(); }
  const std::string& DigestXml() const { return FDigestXml; }
  const std::string& SignatureXml() const { return FSignatureXml; }

  // Text becomes the canonical form of the XML given.
  void BuildFromUtf8(const std::string& envelope);
  void BuildFromAnsi(const std::string& envelope);
  void BuildFromWide(const std::u16string& envelope);
  void BuildFromDOM(const class TXmlDocument& envelope);

  bool IsSigned() const;
  void Sign(TCertificate* certificate);
  void SignEntity(TCertificate* certificate, const std::string& xpath, const std::string& referenceUri = "");

 private:
  std::string DigestOf(const class TXmlElement& element, std::string& transforms);
  TXmlElement ApplyTransform(const TXmlElement& element, const std::string& algorithm);
  std::string SignatureValueText(TCertificate* certificate, const std::string& canonical) const;
  void AppendXAdESObject(TCertificate* certificate, const TXmlElement& signature, TXAdESProfile profile,
                         const std::string& dsPrefix);

  std::unique_ptr<TTSPQuery> FTSA;
  std::string FDigestXml, FSignatureXml;
};

// A new GUID as 32 upper-case hexadecimal digits.
std::string NewHexId();
// Base64 in lines of 76 characters joined by CR LF.
std::string WrapBase64Lines(const std::string& base64);
