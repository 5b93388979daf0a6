/*
 * Makes certificates, certificate lists, crypto providers, the object that lists those providers
 * and time-stamp queries usable from scripts. Register pairs script declarations with small
 * lambdas: a lambda reads its arguments by position, calls the C++ object behind c.Self and wraps
 * the result for the script. From TCryptoAPI a script reaches a TCryptoProvider by name or number,
 * from there a TCertificate, and with that it signs, encrypts or verifies. Integer types,
 * enumerations and constants are registered before the classes whose declarations use them.
 */
#include "script_library/tj3_cryptapi_rtti.h"

#include <memory>

#include "documents/script_binding.h"
#include "platform/streams.h"
#include "script_engine/script_object.h"
#include "script_library/security/crypto_api.h"
#include "script_library/security/tsp_query.h"
#include "script_library/tj3_xml_rtti.h"

namespace {

// For calls that return a unique_ptr. After release the C++ side no longer deletes the object, so
// its lifetime passes to whoever holds the result. Getters that return a plain pointer use
// ObjResult directly and transfer nothing.
template <class T>
Variant Owned(std::unique_ptr<T> object) {
  return ObjResult(object.release());
}

// The signature algorithm of a certificate's hash signature: 0 means the
// certificate's own.
TCryptAlgorithm CertificateAlgorithm(const TJ3Call& c, int index) {
  // Read as 64 bits before the cast, so an unsigned 32-bit identifier above 2147483647 does not
  // turn negative on the way.
  auto alg = static_cast<TCryptAlgorithm>(c.Var(index).AsInt64());
  return alg ? alg : c.Self<TCertificate>().SignatureAlgorithmId;
}

// Unlike CertificateAlgorithm this has no fallback: a 0 is passed on as 0. The provider's
// declarations therefore give Alg no default value.
TCryptAlgorithm Algorithm(const TJ3Call& c, int index) { return static_cast<TCryptAlgorithm>(c.Var(index).AsInt64()); }

TCertificateKeyType KeyType(const TJ3Call& c, int index) { return TCertificateKeyType(c.Int(index)); }

}  // namespace

// Needs no script of its own, unlike Register, which works on the script of the session.
void TJ3CryptAPIRTTI::Publish() {
  TJ3SessionRTTIRegistrator::Publish();
  PublishXmlSecurityClasses();
}

// A class declaration may name a class that is bound further down: Sign takes a TCertificateList
// and Provider returns a TCryptoProvider, and both follow TCertificate.
void TJ3CryptAPIRTTI::Register() {
  TJ3Binding b(*ScriptOf(Session()));
  // Scripts see handles and algorithm identifiers as plain integers, which is why the accessors
  // below convert them with IntResult, CardinalResult and AsInt64.
  for (const char* type :
       {"TCryptoProviderType", "TCryptoProviderHandle", "TCertificateStoreHandle", "TCertificateContext", "TCryptAlgorithm"})
    b.Script().AddType(type, fvtInt);
  // The numbers must stay equal to those of the C++ enumeration, because KeyType casts the
  // script's integer straight to it.
  b.Enum("TCertificateKeyType", "ktKeyExchange = 1, ktSignature = 2");
  b.Const("XmlGost3411CPAlgorithm", "string", "1.2.643.2.2.9");

  // Builds a getter for a string field of TCertificate from a pointer to that field. The pointer
  // is captured by value because the getter outlives this call. FriendlyName and Usage are methods
  // with setters, so they can't use it and are written out.
  auto text = [](std::string TCertificate::*member) {
    return [member](const TJ3Call& c) { return StrResult(c.Self<TCertificate>().*member); };
  };
  // The number in c.Str(n), c.Obj(n) and the like is the parameter's position in the declaration
  // text, and the C++ compiler does not check the two against each other. Adding or moving a
  // parameter means changing both. Default values also stand only in the declaration text.
  b.Class(TCertificate::StaticClass(), "TPersistent", "CryptoAPI")
      .Method("function Decrypt(const Data: TDataObject): TDataObject",
              [](const TJ3Call& c) { return Owned(c.Self<TCertificate>().Decrypt(c.Obj<TDataObject>(0))); })
      .Method("function Encrypt(const Data: TDataObject): TDataObject",
              [](const TJ3Call& c) { return Owned(c.Self<TCertificate>().Encrypt(c.Obj<TDataObject>(0))); })
      .Method("function GetTextSignatureValue(const S: AnsiString; Alg: TCryptAlgorithm = 0; KeyType: "
              "TCertificateKeyType = ktKeyExchange): AnsiString",
              [](const TJ3Call& c) {
                // A script that passes just S gets Alg 0, which becomes the certificate's
                // SignatureAlgorithmId, and key type 1, ktKeyExchange.
                TCryptAlgorithm alg = CertificateAlgorithm(c, 1);
                return StrResult(c.Self<TCertificate>().GetTextSignatureValue(c.Str(0), alg, KeyType(c, 2)));
              })
      .Method("function GetDataSignatureValue(Data: TDataObject; Alg: TCryptAlgorithm = 0; KeyType: "
              "TCertificateKeyType= ktKeyExchange): AnsiString",
              [](const TJ3Call& c) {
                TCryptAlgorithm alg = CertificateAlgorithm(c, 1);
                return StrResult(
                    c.Self<TCertificate>().GetDataSignatureValue(c.Obj<TDataObject>(0), alg, KeyType(c, 2)));
              })
      .Method("function Sign(const Data: TDataObject; ADetachedSignature, AIncludeCertificate: Boolean; "
              "ACertificates: TCertificateList = nil): TDataObject",
              [](const TJ3Call& c) {
                // Positions 1 and 2 are both Boolean, detached first and then include certificate,
                // so swapping them would still compile.
                return Owned(c.Self<TCertificate>().Sign(c.Obj<TDataObject>(0), c.Bool(1), c.Bool(2),
                                                         c.Obj<TCertificateList>(3)));
              })
      .Method("function VerifyEnveloped(const Data: TDataObject): TDataObject",
              [](const TJ3Call& c) { return Owned(c.Self<TCertificate>().VerifyEnveloped(c.Obj<TDataObject>(0))); })
      .Method("procedure VerifyDetached(const Data, ASignature: TDataObject)",
              [](const TJ3Call& c) {
                // Being a procedure, it gives the script no Boolean to test; the empty Variant
                // only stands for no result.
                c.Self<TCertificate>().VerifyDetached(c.Obj<TDataObject>(0), c.Obj<TDataObject>(1));
                return Variant();
              })
      .Property("Context", "TCertificateContext",
                [](const TJ3Call& c) { return IntResult(ObjectToHandle(&c.Self<TCertificate>())); })
      .Property("Email", "string", text(&TCertificate::Email))
      .Property(
          "FriendlyName", "string", [](const TJ3Call& c) { return StrResult(c.Self<TCertificate>().FriendlyName()); },
          [](const TJ3Call& c) { c.Self<TCertificate>().SetFriendlyName(VarToStr(c.Value())); })
      .Property("IsClientAuthentication", "Boolean",
                [](const TJ3Call& c) { return BoolResult(c.Self<TCertificate>().IsClientAuthentication()); })
      .Property("IsCodeSigning", "Boolean",
                [](const TJ3Call& c) { return BoolResult(c.Self<TCertificate>().IsCodeSigning()); })
      .Property("IsSecureEmail", "Boolean",
                [](const TJ3Call& c) { return BoolResult(c.Self<TCertificate>().IsSecureEmail()); })
      .Property("IsServerAuthentication", "Boolean",
                [](const TJ3Call& c) { return BoolResult(c.Self<TCertificate>().IsServerAuthentication()); })
      .Property("IssuedBy", "string", text(&TCertificate::IssuedBy))
      .Property("IssuedTo", "string", text(&TCertificate::IssuedTo))
      .Property("PrivateKey", "string", text(&TCertificate::PrivateKey))
      .Property("Provider", "TCryptoProvider",
                [](const TJ3Call& c) { return ObjResult(c.Self<TCertificate>().Provider); })
      .Property("PublicKeyAlgorithm", "string", text(&TCertificate::PublicKeyAlgorithm))
      .Property("PublicKeyAlgorithmId", "TCryptAlgorithm",
                [](const TJ3Call& c) { return CardinalResult(c.Self<TCertificate>().PublicKeyAlgorithmId); })
      .Property("PublicKeyAlgorithmName", "string", text(&TCertificate::PublicKeyAlgorithmName))
      .Property("SerialNumber", "string", text(&TCertificate::SerialNumber))
      .Property("SignatureAlgorithm", "string", text(&TCertificate::SignatureAlgorithm))
      .Property("SignatureAlgorithmName", "string", text(&TCertificate::SignatureAlgorithmName))
      .Property("SignatureAlgorithmId", "TCryptAlgorithm",
                [](const TJ3Call& c) { return CardinalResult(c.Self<TCertificate>().SignatureAlgorithmId); })
      .Property("Subject", "string", text(&TCertificate::Subject))
      .Property(
          "Usage", "string", [](const TJ3Call& c) { return StrResult(c.Self<TCertificate>().Usage()); },
          [](const TJ3Call& c) { c.Self<TCertificate>().SetUsage(VarToStr(c.Value())); })
      .Property("ValidFrom", "TDateTime", [](const TJ3Call& c) { return FloatResult(c.Self<TCertificate>().ValidFrom); })
      .Property("ValidTo", "TDateTime", [](const TJ3Call& c) { return FloatResult(c.Self<TCertificate>().ValidTo); });

  b.Class(TCertificateList::StaticClass(), "TPersistent", "CryptoAPI")
      .DefaultProperty("Items", "Integer", "TCertificate",
                       [](const TJ3Call& c) {
                         // The read is passed as a callable instead of being run first, so
                         // ReadOnlyIndexed can look at the call before Items is touched. It
                         // captures c by reference and so must be used before this accessor
                         // returns.
                         return ReadOnlyIndexed(c, [&] { return ObjResult(c.Self<TCertificateList>().Items(c.Int(0))); });
                       })
      .Property("Count", "Integer", [](const TJ3Call& c) { return IntResult(c.Self<TCertificateList>().Count()); });

  // The constructor hands a newly created object to the script with no owner on the C++ side.
  b.Class(TCryptoProvider::StaticClass(), "TPersistent", "CryptoAPI")
      .Constructor("constructor Create(const Name: string; ProviderType: TCryptoProviderType)",
                   [](const TJ3Call& c) { return ObjResult(new TCryptoProvider(c.Str(0), c.Int(1))); })
      .Method("procedure AcquireContext(const Container: string = ''; Local: Boolean = False)",
              [](const TJ3Call& c) {
                c.Self<TCryptoProvider>().AcquireContext(c.Str(0), c.Bool(1));
                return Variant();
              })
      .Method("procedure ReleaseContext",
              [](const TJ3Call& c) {
                c.Self<TCryptoProvider>().ReleaseContext();
                return Variant();
              })
      .Method("function OpenStore(const Name: string): TCertificateStoreHandle",
              [](const TJ3Call& c) { return IntResult(c.Self<TCryptoProvider>().OpenStore(c.Str(0))); })
      .Method("procedure CloseStore(CertStore: TCertificateStoreHandle)",
              [](const TJ3Call& c) {
                // A Null handle is passed on as 0 instead of being converted, so a script may call
                // this with a variable that holds Null.
                Variant handle = c.Var(0);
                c.Self<TCryptoProvider>().CloseStore(VarIsNull(handle) ? 0 : handle.AsInteger());
                return Variant();
              })
      .Method("function GetTextDigestValue(const S: AnsiString; Alg: TCryptAlgorithm): AnsiString",
              [](const TJ3Call& c) {
                return StrResult(c.Self<TCryptoProvider>().GetTextDigestValue(c.Str(0), Algorithm(c, 1)));
              })
      .Method("function GetDataDigestValue(Data: TDataObject; Alg: TCryptAlgorithm): AnsiString",
              [](const TJ3Call& c) {
                return StrResult(
                    c.Self<TCryptoProvider>().GetDataDigestValue(c.Obj<TDataObject>(0), Algorithm(c, 1)));
              })
      .Method("function GetTextSignatureValue(const S: AnsiString; Alg: TCryptAlgorithm; Certificate: TCertificate; "
              "KeyType: TCertificateKeyType = ktKeyExchange; Silent: Boolean = False): AnsiString",
              [](const TJ3Call& c) {
                // The certificate is an argument here, at position 2, which moves the key type to
                // 3 and Silent to 4. A 0 for Alg is not replaced by the certificate's algorithm,
                // as it is in TCertificate's method of the same name.
                return StrResult(c.Self<TCryptoProvider>().GetTextSignatureValue(
                    c.Str(0), Algorithm(c, 1), c.Obj<TCertificate>(2), KeyType(c, 3), c.Bool(4)));
              })
      .Method("function GetDataSignatureValue(Data: TDataObject; Alg: TCryptAlgorithm; Certificate: TCertificate; "
              "KeyType: TCertificateKeyType= ktKeyExchange; Silent: Boolean = False): AnsiString",
              [](const TJ3Call& c) {
                return StrResult(c.Self<TCryptoProvider>().GetDataSignatureValue(
                    c.Obj<TDataObject>(0), Algorithm(c, 1), c.Obj<TCertificate>(2), KeyType(c, 3), c.Bool(4)));
              })
      .Method("function GetCertificates(const StoreName: string): TCertificateList",
              [](const TJ3Call& c) { return Owned(c.Self<TCryptoProvider>().GetCertificates(c.Str(0))); })
      .Method("function FindCertificate(const SerialNumber, IssuedTo, IssuedBy: string; const StoreName: string = "
              "'MY'): TCertificate",
              [](const TJ3Call& c) {
                // Three neighbouring strings come in the order serial number, issued to, issued
                // by; the store is MY when left out.
                return Owned(c.Self<TCryptoProvider>().FindCertificate(c.Str(0), c.Str(1), c.Str(2), c.Str(3)));
              })
      .Property("ContextAcquired", "Boolean",
                [](const TJ3Call& c) { return BoolResult(c.Self<TCryptoProvider>().ContextAcquired()); })
      .Property("ContextContainer", "string",
                [](const TJ3Call& c) { return StrResult(c.Self<TCryptoProvider>().ContextContainer()); })
      .Property("ContextLocal", "Boolean",
                [](const TJ3Call& c) { return BoolResult(c.Self<TCryptoProvider>().ContextLocal()); })
      .Property("Name", "string", [](const TJ3Call& c) { return StrResult(c.Self<TCryptoProvider>().Name); })
      .Property(
          "ProviderType", "TCryptoProviderType",
          [](const TJ3Call& c) {
            // Goes out as an unsigned 32-bit number and comes back through AsInt64, so a large
            // value survives reading and assigning it again.
            return CardinalResult(static_cast<uint32_t>(c.Self<TCryptoProvider>().ProviderType));
          },
          [](const TJ3Call& c) {
            // Sets the field only; no context is acquired or released here.
            c.Self<TCryptoProvider>().ProviderType = static_cast<TCryptoProviderType>(c.Value().AsInt64());
          })
      .Property(
          "DefaultContainer", "string",
          [](const TJ3Call& c) { return StrResult(c.Self<TCryptoProvider>().DefaultContainer); },
          [](const TJ3Call& c) { c.Self<TCryptoProvider>().DefaultContainer = VarToStr(c.Value()); })
      .Property(
          "DefaultLocal", "Boolean", [](const TJ3Call& c) { return BoolResult(c.Self<TCryptoProvider>().DefaultLocal); },
          [](const TJ3Call& c) { c.Self<TCryptoProvider>().DefaultLocal = c.Value().AsBoolean(); });

  b.Class(TCryptoAPI::StaticClass(), "TComponent", "CryptoAPI")
      .Method("procedure Refresh",
              [](const TJ3Call& c) {
                c.Self<TCryptoAPI>().Refresh();
                return Variant();
              })
      .DefaultProperty("Provider", "string", "TCryptoProvider",
                       [](const TJ3Call& c) {
                         // The default property is keyed by the provider's name, so the index is
                         // read as a string. Providers takes a number instead and goes with
                         // ProviderCount for loops.
                         return ReadOnlyIndexed(c, [&] { return ObjResult(c.Self<TCryptoAPI>().Provider(c.Str(0))); });
                       })
      .IndexProperty("Providers", "Integer", "TCryptoProvider",
                     [](const TJ3Call& c) {
                       return ReadOnlyIndexed(c, [&] { return ObjResult(c.Self<TCryptoAPI>().Providers(c.Int(0))); });
                     })
      .Property("ProviderCount", "Integer",
                [](const TJ3Call& c) { return IntResult(c.Self<TCryptoAPI>().ProviderCount()); });

  // These are the PKIStatus codes of the time-stamp protocol, RFC 3161. TSAStatus is returned as a
  // bare integer, so the numbers here give it its meaning in scripts.
  b.Enum("TTSAResponsePkiStatus",
         "tsaGranted = 0, tsaGrantedWithMods = 1, tsaRejection = 2, tsaWaiting = 3, tsaRevocationWarning = 4, "
         "tsaRevocationNotification = 5");

  // GetTimeStamp returns a Boolean from one call. MakeRequest and Parse work on streams instead,
  // so a script can build a request and read a response as separate steps.
  b.Class(TTSPQuery::StaticClass(), "THttpRequest")
      .Method("function  GetTimeStamp(const Hash, AlgorithmOID: RawByteString; RequestTsaCertificate: Boolean = "
              "False): Boolean",
              [](const TJ3Call& c) {
                return BoolResult(c.Self<TTSPQuery>().GetTimeStamp(c.Str(0), c.Str(1), c.Bool(2)));
              })
      .Method("procedure MakeRequest(Request: TStream; const Hash, AlgorithmOID: RawByteString; "
              "RequestTsaCertificate: Boolean = False)",
              [](const TJ3Call& c) {
                c.Self<TTSPQuery>();  // an instance is needed, as for any method
                // The call is static and writes to the stream given as the first argument, so the
                // query object itself is not changed.
                TTSPQuery::MakeRequest(c.Obj<TStream>(0), c.Str(1), c.Str(2), c.Bool(3));
                return Variant();
              })
      .Method("procedure Parse(Response: TStream)",
              [](const TJ3Call& c) {
                // Unlike MakeRequest this runs on the instance, whose status, time stamp and
                // response are read through the properties below.
                c.Self<TTSPQuery>().Parse(c.Obj<TStream>(0));
                return Variant();
              })
      .Property("TSAStatus", "TTSAResponsePkiStatus",
                [](const TJ3Call& c) { return IntResult(c.Self<TTSPQuery>().TSAStatus()); })
      .Property("EncapsulatedTimeStamp", "RawByteString",
                [](const TJ3Call& c) { return StrResult(c.Self<TTSPQuery>().EncapsulatedTimeStamp()); })
      .Property("Asn1Response", "RawByteString",
                [](const TJ3Call& c) { return StrResult(c.Self<TTSPQuery>().Asn1Response()); })
      .Property("Asn1ResponseXml", "UnicodeString",
                [](const TJ3Call& c) { return WideResult(c.Self<TTSPQuery>().Asn1ResponseXml()); });
}
