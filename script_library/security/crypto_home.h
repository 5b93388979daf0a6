#pragma once
// The crypto home folder: where the certificate stores, the key containers
// and the provider list live in place of the system's stores and key sets.
//
//   <home>/stores/<NAME>/            one folder per store (MY, ROOT, CA,
//                                    AddressBook, ...; the name in any case)
//     <file>.cer|.crt|.der|.pem      certificates, DER or PEM
//     <file>.p12|.pfx                PKCS#12: certificate and its key
//     <file>.props                   INI: [Properties] FriendlyName, EKU,
//                                    KeyContainer, KeyLocal (1 user, 0 machine)
//     <file>.pass                    the password of a PKCS#12 file
//   <home>/containers/user/<name>.*     the current user's key containers
//   <home>/containers/machine/<name>.*  the machine's ("Local" False)
//     <name>.key|.pem|.p8|.der|.p12|.pfx  PKCS#8 (PEM or DER) or PKCS#12
//     <name>.pass                   its password, readable by its owner only
//   <home>/providers.list            lines "name,type"; without it an RSA
//                                    provider (type 1) and, with the GOST
//                                    engine, GOST providers (75, 80, 81)
//
// The home is the setting CryptoHomeFolder: ZARVO_CRYPTO_HOME, else
// $HOME/.zarvo/crypto. A store or container name that is not a plain file
// name ("", ".", "..", anything with "/") names nothing. Store and container
// names are compared without regard to case, Cyrillic letters and Ё/ё
// included ("ЛИЧНОЕ" opens the folder "Личное"); a folder or file written
// exactly as asked wins over those that differ in case only, and of those
// the first in name order. A password is never
// logged or shown; a password file that others may read is refused (NTE_PERM).
#include <memory>
#include <string>
#include <vector>

typedef struct evp_pkey_st EVP_PKEY;
typedef struct x509_st X509;

std::string CryptoHomeFolder();
// Overrides the setting; "" restores it.
void SetCryptoHomeFolder(const std::string& folder);

// A private key, with the certificate that came with it from a PKCS#12 file.
struct TKeyMaterial {
  TKeyMaterial() = default;
  TKeyMaterial(const TKeyMaterial&) = delete;
  TKeyMaterial& operator=(const TKeyMaterial&) = delete;
  ~TKeyMaterial();
  EVP_PKEY* Key = nullptr;
  X509* Certificate = nullptr;
};

// The key of a container; raises NTE_BAD_KEYSET ("Keyset does not exist")
// when there is no such container, NTE_BAD_KEY when its file cannot be read.
std::shared_ptr<TKeyMaterial> OpenKeyContainer(const std::string& name, bool local);

// One certificate of a store file, with what its file says of it.
struct TStoreEntry {
  std::shared_ptr<X509> Certificate;
  std::shared_ptr<TKeyMaterial> Key;  // from a PKCS#12 file
  std::string PropsFile;              // "" when the entry has no file of its own
  std::string PropsSection;
};

// The folder of a store ("" when it cannot be opened). The stores MY, ROOT,
// CA and AddressBook always open (empty when their folder is missing);
// others only when their folder exists.
bool FindStoreFolder(const std::string& storeName, std::string& folder);
// The certificates of the folder's files, in file-name order; files that
// hold no certificate are passed over.
std::vector<TStoreEntry> ReadStore(const std::string& folder);

// The password in a "<file>.pass" beside it ("" when there is none).
std::string ReadPasswordFile(const std::string& passFile);
