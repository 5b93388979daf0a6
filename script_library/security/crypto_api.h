#pragma once
// The crypto layer that scripts and the XML signature writer use: providers
// with their key containers (TCryptoProvider, listed by TCryptoAPI),
// certificates from the stores of the crypto home (TCertificate,
// TCertificateList), hashes and hash signatures, and PKCS#7 signed and
// enveloped messages. It stands on OpenSSL; stores, containers and
// providers are laid out as crypto_home.h says.
//
// Ownership: TCryptoAPI owns its providers (a reference is invalid after
// Refresh); a TCertificate shares its certificate context with the store
// entry it came from, so it outlives the store and the list that held it; a
// TCertificateList owns its certificates when made so; every TDataObject,
// TCertificate and TCertificateList an operation returns is the caller's.
//
// Rules chosen where the system's behaviour cannot be had or was unsound:
// | case                                      | here                                             |
// |-------------------------------------------|--------------------------------------------------|
// | AcquireContext of a missing container     | NTE_BAD_KEYSET; no container is ever created      |
// | empty container name                      | a context without a key, for digests             |
// | hash signature's key                      | DefaultContainer's when set, else the             |
// |                                           | certificate's own (KeyContainer or its PKCS#12);  |
// |                                           | a key that does not match the certificate: NTE_BAD_KEY |
// | certificate's signature with Alg 0        | the hash of the certificate's own signature      |
// | byte order of hash signatures             | reversed (little-endian), at full length          |
// | Usage                                     | the EKU property when set, else the extension    |
// | IsServerAuthentication and the others     | Usage empty, or one of its items is the OID      |
// |                                           | (whole OIDs: "...3.17" is not "...3.1")          |
// | Sign's hash                               | SHA-1 for RSA keys, the key's GOST R 34.11 for   |
// |                                           | GOST keys                                         |
// | EncryptFor's content cipher               | AES-256-CBC; GOST 28147-89 when a recipient's key |
// |                                           | is GOST (Decrypt still reads RC2)                 |
// | VerifyEnveloped / VerifyDetached signer   | this certificate, whatever the message names      |
// | GOST algorithm without the GOST engine    | NTE_BAD_ALGID                                     |
// | store, container and provider names       | the same in any letter case, Cyrillic and Ё/ё     |
// |                                           | included; a store or container folder or file    |
// |                                           | written exactly as asked wins                     |
#include <memory>
#include <string>
#include <vector>

#include "foundation/data_object.h"
#include "platform/component.h"
#include "platform/date_time.h"
#include "platform/persistent.h"
#include "script_library/security/crypto_algorithms.h"
#include "script_library/security/crypto_home.h"

class TCertificate;
class TCertificateList;

using TCryptoProviderType = int;
using TCertificateStoreHandle = int;

enum TCertificateKeyType { ktKeyExchange = 1, ktSignature = 2 };

class TCryptoProvider : public TObject {
  ZARVO_CLASS(TCryptoProvider, TObject)
  TCryptoProvider(const std::string& name, TCryptoProviderType providerType);
  ~TCryptoProvider() override;

  std::string Name;
  TCryptoProviderType ProviderType;
  std::string DefaultContainer;
  bool DefaultLocal = true;

  void AcquireContext(const std::string& container = "", bool local = false);
  void ReleaseContext();
  bool ContextAcquired() const { return FRefCount > 0; }
  const std::string& ContextContainer() const { return FContextContainer; }
  bool ContextLocal() const { return FContextLocal; }
  int ContextHandle() const { return FContextHandle; }

  // A handle of the store, 0 when it cannot be opened.
  TCertificateStoreHandle OpenStore(const std::string& name);
  void CloseStore(TCertificateStoreHandle handle);
  std::unique_ptr<TCertificateList> GetCertificates(const std::string& storeName);
  std::unique_ptr<TCertificate> FindCertificate(const std::string& serialNumber, const std::string& issuedTo,
                                                const std::string& issuedBy, const std::string& storeName = "MY");

  std::string GetTextDigestValue(const std::string& s, TCryptAlgorithm alg);
  std::string GetDataDigestValue(const TDataObject* data, TCryptAlgorithm alg);
  std::string GetTextSignatureValue(const std::string& s, TCryptAlgorithm alg, TCertificate* certificate,
                                    TCertificateKeyType keyType = ktKeyExchange, bool silent = false);
  std::string GetDataSignatureValue(const TDataObject* data, TCryptAlgorithm alg, TCertificate* certificate,
                                    TCertificateKeyType keyType = ktKeyExchange, bool silent = false);

 private:
  std::string Digest(const std::string& bytes, TCryptAlgorithm alg);
  std::string Signature(const std::string& bytes, TCryptAlgorithm alg, TCertificate* certificate,
                        TCertificateKeyType keyType);
  int FRefCount = 0;
  std::string FContextContainer;
  bool FContextLocal = false;
  int FContextHandle = 0;
  std::shared_ptr<TKeyMaterial> FKey;  // the held context's key, none for an empty container
};

class TCryptoAPI : public TComponent {
  ZARVO_CLASS(TCryptoAPI, TComponent)
  explicit TCryptoAPI(TComponent* owner);
  ~TCryptoAPI() override;

  // Compared without case; nil when none.
  TCryptoProvider* Provider(const std::string& name);
  TCryptoProvider* Providers(int index);  // in name order
  int ProviderCount();
  void Refresh();

 private:
  void Fill();
  std::unique_ptr<std::vector<std::unique_ptr<TCryptoProvider>>> FList;
};

class TCertificate : public TPersistent {
  ZARVO_CLASS(TCertificate, TPersistent)
  TCertificate(TCryptoProvider* provider, const TStoreEntry& context);

  const TStoreEntry& Context() const { return FContext; }
  TCryptoProvider* Provider;
  std::string IssuedTo, IssuedBy, Subject, Email, SerialNumber;
  TDateTime ValidFrom = 0, ValidTo = 0;
  std::string PrivateKey;  // the key container's name, "" when none is named
  bool PrivateKeyLocal = true;
  std::string SignatureAlgorithm, SignatureAlgorithmName;
  TCryptAlgorithm SignatureAlgorithmId = 0;
  std::string PublicKeyAlgorithm, PublicKeyAlgorithmName;
  TCryptAlgorithm PublicKeyAlgorithmId = 0;

  const std::string& FriendlyName() const { return FFriendlyName; }
  void SetFriendlyName(const std::string& value);
  const std::string& Usage() const { return FUsage; }
  void SetUsage(const std::string& value);
  bool IsServerAuthentication() const { return HasUsage("1.3.6.1.5.5.7.3.1"); }
  bool IsClientAuthentication() const { return HasUsage("1.3.6.1.5.5.7.3.2"); }
  bool IsCodeSigning() const { return HasUsage("1.3.6.1.5.5.7.3.3"); }
  bool IsSecureEmail() const { return HasUsage("1.3.6.1.5.5.7.3.4"); }

  std::string GetTextSignatureValue(const std::string& s, TCryptAlgorithm alg = 0,
                                    TCertificateKeyType keyType = ktKeyExchange);
  std::string GetDataSignatureValue(const TDataObject* data, TCryptAlgorithm alg = 0,
                                    TCertificateKeyType keyType = ktKeyExchange);

  // PKCS#7 messages.
  std::unique_ptr<TDataObject> Sign(const TDataObject* data, bool detachedSignature, bool includeCertificate,
                                    TCertificateList* certificates = nullptr);
  std::unique_ptr<TDataObject> VerifyEnveloped(const TDataObject* data);
  void VerifyDetached(const TDataObject* data, const TDataObject* signature);
  std::unique_ptr<TDataObject> Encrypt(const TDataObject* data);
  std::unique_ptr<TDataObject> Decrypt(const TDataObject* data);
  static std::unique_ptr<TDataObject> EncryptFor(TCertificateList* certificates, const TDataObject* data);

  // The certificate's own key (its key container or its PKCS#12 file);
  // NTE_NO_KEY when it has none.
  std::shared_ptr<TKeyMaterial> OwnKey() const;

 private:
  bool HasUsage(const std::string& oid) const;
  void WriteProperty(const std::string& ident, const std::string& value);
  TStoreEntry FContext;
  std::string FFriendlyName, FUsage;
};

class TCertificateList : public TPersistent {
  ZARVO_CLASS(TCertificateList, TPersistent)
  explicit TCertificateList(bool ownsObjects);
  ~TCertificateList() override;
  TCertificateList(const TCertificateList&) = delete;
  TCertificateList& operator=(const TCertificateList&) = delete;

  bool OwnsObjects() const { return FOwnsObjects; }
  void Add(TCertificate* certificate);  // taken over when the list owns its certificates
  void Clear();
  int Count() const { return int(FItems.size()); }
  TCertificate* Items(int index) const;

 private:
  bool FOwnsObjects;
  std::vector<TCertificate*> FItems;
};
