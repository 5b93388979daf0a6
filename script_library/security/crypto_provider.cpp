/*
 * Serves cryptographic providers: key contexts, certificate stores, digests, signatures and the
 * list of installed providers. AcquireContext and ReleaseContext count references to one context,
 * and the container key in FKey lives while that count is above zero. Digest and Signature run
 * inside TDefaultContext, which acquires the default container and releases it on every exit.
 * GetCertificates and FindCertificate work on a store opened and closed by TStoreScope. TCryptoAPI
 * builds its sorted provider list from InstalledProviders on first use.
 */
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <algorithm>
#include <atomic>
#include <fstream>

#include "platform/exceptions.h"
#include "platform/object.h"
#include "platform/os.h"
#include "platform/number_format.h"
#include "platform/strfunc.h"
#include "platform/text.h"
#include "script_library/security/crypto_api.h"
#include "script_library/security/crypto_errors.h"

namespace {

// An open store: its entries, read when it was opened.
class TCertStore : public TObject {
  // Later changes to the store's files do not show here until the store is opened again.
  ZARVO_CLASS(TCertStore, TObject)
  std::vector<TStoreEntry> Entries;
};

int NextContextHandle() {
  // The first handle is 1, which leaves 0 for the released state that ReleaseContext sets.
  static std::atomic<int> next{0};
  return ++next;
}

// Name is borrowed: it points to a literal or into the names vector passed to InstalledProviders,
// which must outlive the result.
struct TProviderName {
  const char* Name;
  int Type;
};
const TProviderName kDefaultProviders[] = {
    {"RSA Cryptographic Provider", crypt_prov::kRsaFull},
    {"GOST R 34.10-2001 Cryptographic Provider", crypt_prov::kGost2001},
    {"GOST R 34.10-2012 (256) Cryptographic Provider", crypt_prov::kGost2012_256},
    {"GOST R 34.10-2012 (512) Cryptographic Provider", crypt_prov::kGost2012_512},
};

// The providers installed: the list file, else the built-in ones this
// machine can serve.
std::vector<TProviderName> InstalledProviders(std::vector<std::string>& names) {
  std::vector<TProviderName> out;
  std::ifstream in(AnsiToSysPath(IncludeTrailingPathDelimiter(CryptoHomeFolder()) + "providers.list"));
  // A list file that opens replaces the built-in providers entirely, even when it has no usable
  // line.
  if (in) {
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // Splitting at the last comma lets a name contain commas: "A, B,75" gives the name "A, B"
      // and type 75.
      size_t comma = line.rfind(',');
      if (comma == std::string::npos) continue;
      // Text that is no number becomes -1, and the line is then skipped.
      int type = int(StrToIntDef(Trim(line.substr(comma + 1)), -1));
      std::string name = Trim(line.substr(0, comma));
      if (name.empty() || type < 0) continue;
      names.push_back(name);
      out.push_back({nullptr, type});
    }
    // Pointers are taken only after the last push_back, since a growing vector moves its strings
    // and would invalidate earlier ones.
    for (size_t i = 0; i < out.size(); ++i) out[i].Name = names[i].c_str();
    return out;
  }
  bool gost = GostAvailable();
  for (const TProviderName& p : kDefaultProviders)
    if (p.Type == crypt_prov::kRsaFull || gost) out.push_back(p);
  return out;
}

bool ProviderTypeServed(int type) {
  return type == crypt_prov::kRsaFull || (crypt_prov::IsGost(type) && GostAvailable());
}

std::string Reversed(std::string s) {
  std::reverse(s.begin(), s.end());
  return s;
}

// A null or empty object becomes an empty string, so callers need no check of their own.
std::string Bytes(const TDataObject* data) {
  return data && data->Size() ? std::string(reinterpret_cast<const char*>(data->Data()), size_t(data->Size()))
                              : std::string();
}

}  // namespace

// ---- TCryptoProvider --------------------------------------------------------

TCryptoProvider::TCryptoProvider(const std::string& name, TCryptoProviderType providerType)
    : Name(name), ProviderType(providerType) {}

TCryptoProvider::~TCryptoProvider() {
  if (ContextAcquired()) {
    // Drops nested acquisitions at once: with a count of 3, a single ReleaseContext now reaches
    // zero and frees the key.
    FRefCount = 1;
    try {
      ReleaseContext();
    } catch (...) {
    }
  }
}

void TCryptoProvider::AcquireContext(const std::string& container, bool local) {
  // Acquiring the same container again only raises the count, and each acquisition needs its own
  // release. Another container, or the other local flag, is refused until the count is back to
  // zero.
  if (ContextAcquired()) {
    if (container != FContextContainer || local != FContextLocal) throw Exception("Context already acquired");
    ++FRefCount;
    return;
  }
  LoadCryptoLibrary();
  if (!ProviderTypeServed(ProviderType)) RaiseCryptError(crypt_error::kProvTypeNotDef);
  // A provider without a name is checked by type alone; a named one must match an installed entry
  // in both type and name.
  if (!Name.empty()) {
    std::vector<std::string> names;
    std::vector<TProviderName> installed = InstalledProviders(names);
    bool known = std::any_of(installed.begin(), installed.end(), [&](const TProviderName& p) {
      return p.Type == ProviderType && AnsiSameText(p.Name, Name);
    });
    if (!known) RaiseCryptError(crypt_error::kKeysetNotDef);
  }
  // A missing container is refused, never made.
  std::shared_ptr<TKeyMaterial> key = container.empty() ? nullptr : OpenKeyContainer(container, local);
  // State changes only after everything above has succeeded, so a failed acquire leaves the
  // provider without a context. With an empty container FKey is null, and Signature turns to the
  // certificate's key.
  FKey = key;
  FContextContainer = container;
  FContextLocal = local;
  FContextHandle = NextContextHandle();
  FRefCount = 1;
}

void TCryptoProvider::ReleaseContext() {
  if (!ContextAcquired()) return;
  // Only the release that brings the count to zero drops the key; without a context the call does
  // nothing.
  if (--FRefCount == 0) {
    FKey.reset();
    FContextHandle = 0;
  }
}

// Returns 0 when the store cannot be opened. Otherwise the caller must pass the handle to
// CloseStore, which deletes the entries.
TCertificateStoreHandle TCryptoProvider::OpenStore(const std::string& name) {
  std::string folder;
  if (!FindStoreFolder(name, folder)) return 0;
  auto* store = new TCertStore;
  store->Entries = ReadStore(folder);
  return ObjectToHandle(store);
}

void TCryptoProvider::CloseStore(TCertificateStoreHandle handle) {
  try {
    delete HandleToObjectAs<TCertStore>(handle);
  } catch (const Exception&) {
    // closing reports nothing
  }
}

namespace {

// Opens the store for a whole operation; EOSError when it cannot be opened.
class TStoreScope {
 public:
  TStoreScope(TCryptoProvider* provider, const std::string& name) : FProvider(provider) {
    FHandle = provider->OpenStore(name);
    // Raising from the constructor means the destructor does not run, so CloseStore is never
    // called with a zero handle.
    if (!FHandle) RaiseCryptError(crypt_error::kFileNotFound);
  }
  ~TStoreScope() { FProvider->CloseStore(FHandle); }
  // The reference points into the open store and ends with this scope.
  const std::vector<TStoreEntry>& Entries() const { return HandleToObjectAs<TCertStore>(FHandle)->Entries; }

 private:
  TCryptoProvider* FProvider;
  TCertificateStoreHandle FHandle;
};

}  // namespace

std::unique_ptr<TCertificateList> TCryptoProvider::GetCertificates(const std::string& storeName) {
  TStoreScope store(this, storeName);
  auto list = std::make_unique<TCertificateList>(true);
  for (const TStoreEntry& entry : store.Entries()) list->Add(new TCertificate(this, entry));
  return list;
}

// Returns the first match in file-name order, or null. Criteria ignore case and an empty one
// matches anything, so three empty criteria return the first certificate of the store.
std::unique_ptr<TCertificate> TCryptoProvider::FindCertificate(const std::string& serialNumber,
                                                               const std::string& issuedTo,
                                                               const std::string& issuedBy,
                                                               const std::string& storeName) {
  TStoreScope store(this, storeName);
  auto matches = [](const std::string& value, const std::string& criterion) {
    return criterion.empty() || AnsiCompareText(value, criterion) == 0;
  };
  for (const TStoreEntry& entry : store.Entries()) {
    auto cert = std::make_unique<TCertificate>(this, entry);
    if (matches(cert->SerialNumber, serialNumber) && matches(cert->IssuedTo, issuedTo) &&
        matches(cert->IssuedBy, issuedBy))
      return cert;
  }
  return nullptr;
}

namespace {

// The default container's context for the length of one operation.
class TDefaultContext {
 public:
  // If the caller already holds the default container, this only moves the count from 1 to 2 and
  // back. If the caller holds another one, AcquireContext throws, and no release follows because
  // the object was never built.
  explicit TDefaultContext(TCryptoProvider* p) : P(p) { P->AcquireContext(P->DefaultContainer, P->DefaultLocal); }
  ~TDefaultContext() { P->ReleaseContext(); }
  // A copy would release the same acquisition twice.
  TDefaultContext(const TDefaultContext&) = delete;
  TDefaultContext& operator=(const TDefaultContext&) = delete;

 private:
  TCryptoProvider* P;
};

}  // namespace

std::string TCryptoProvider::Digest(const std::string& bytes, TCryptAlgorithm alg) {
  // A digest needs no key, yet a default container that cannot be opened makes it fail here.
  TDefaultContext context(this);
  const EVP_MD* md = DigestOf(alg, ProviderType);
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), out, &size, md, nullptr) != 1) {
    ERR_clear_error();
    RaiseCryptError(crypt_error::kBadAlgId);
  }
  // Raw bytes, not hexadecimal text: a SHA-1 digest is 20 characters long and may contain zeros.
  return std::string(reinterpret_cast<char*>(out), size);
}

std::string TCryptoProvider::GetTextDigestValue(const std::string& s, TCryptAlgorithm alg) { return Digest(s, alg); }

std::string TCryptoProvider::GetDataDigestValue(const TDataObject* data, TCryptAlgorithm alg) {
  return Digest(Bytes(data), alg);
}

std::string TCryptoProvider::Signature(const std::string& bytes, TCryptAlgorithm alg, TCertificate* certificate,
                                       TCertificateKeyType keyType) {
  if (keyType != ktKeyExchange && keyType != ktSignature) RaiseCryptError(crypt_error::kBadFlags);
  TDefaultContext context(this);
  const EVP_MD* md = DigestOf(alg, ProviderType);
  // The container's key comes first; the certificate's own key is used only when the default
  // container is empty. The local pointer keeps the key alive during signing.
  std::shared_ptr<TKeyMaterial> key = FKey;
  if (!key) {
    if (!certificate) RaiseCryptError(crypt_error::kNoKey);
    key = certificate->OwnKey();
  }
  // Holds for either key source: a certificate passed in must carry the public half of the signing
  // key.
  if (certificate && EVP_PKEY_eq(X509_get0_pubkey(certificate->Context().Certificate.get()), key->Key) != 1)
    RaiseCryptError(crypt_error::kBadKey);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  size_t size = 0;
  std::string sig;
  // With a null buffer EVP_DigestSign only reports the largest size the signature may take.
  bool ok = EVP_DigestSignInit(ctx, nullptr, md, nullptr, key->Key) == 1 &&
            EVP_DigestSign(ctx, nullptr, &size, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) ==
                1;
  if (ok) {
    sig.resize(size);
    ok = EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(sig.data()), &size,
                        reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) == 1;
    // The second call stores the actual length in size, which may be smaller than the buffer.
    sig.resize(size);
  }
  EVP_MD_CTX_free(ctx);
  ERR_clear_error();
  if (!ok) RaiseCryptError(crypt_error::kBadAlgId);
  // The system's hash signatures are little-endian.
  return Reversed(sig);
}

std::string TCryptoProvider::GetTextSignatureValue(const std::string& s, TCryptAlgorithm alg,
                                                   TCertificate* certificate, TCertificateKeyType keyType, bool) {
  return Signature(s, alg, certificate, keyType);
}

std::string TCryptoProvider::GetDataSignatureValue(const TDataObject* data, TCryptAlgorithm alg,
                                                   TCertificate* certificate, TCertificateKeyType keyType, bool) {
  return Signature(Bytes(data), alg, certificate, keyType);
}

// ---- TCryptoAPI -------------------------------------------------------------

TCryptoAPI::TCryptoAPI(TComponent* owner) : TComponent(owner) {}
TCryptoAPI::~TCryptoAPI() = default;

void TCryptoAPI::Fill() {
  // Replacing the list deletes the previous providers, so pointers obtained from Provider or
  // Providers do not survive a Refresh.
  FList = std::make_unique<std::vector<std::unique_ptr<TCryptoProvider>>>();
  std::vector<std::string> names;
  for (const TProviderName& p : InstalledProviders(names))
    FList->push_back(std::make_unique<TCryptoProvider>(p.Name, p.Type));
  // Stable, so providers whose names compare equal keep the order of the list file, and Provider
  // returns the first of them.
  std::stable_sort(FList->begin(), FList->end(),
                   [](const auto& a, const auto& b) { return CompareText(a->Name, b->Name) < 0; });
}

TCryptoProvider* TCryptoAPI::Provider(const std::string& name) {
  if (!FList) Fill();
  for (const auto& p : *FList)
    if (AnsiSameText(p->Name, name)) return p.get();
  return nullptr;
}

TCryptoProvider* TCryptoAPI::Providers(int index) {
  if (!FList) Fill();
  // Checked while still signed: -1 would turn into a huge position in the cast below.
  if (index < 0 || index >= int(FList->size())) throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  return (*FList)[size_t(index)].get();
}

int TCryptoAPI::ProviderCount() {
  if (!FList) Fill();
  return int(FList->size());
}

void TCryptoAPI::Refresh() {
  // A list not yet built stays unbuilt; the next access fills it with current data.
  if (FList) Fill();
}
