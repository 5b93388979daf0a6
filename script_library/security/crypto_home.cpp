/*
 * Finds the crypto home folder and reads private keys and certificates from the files under it.
 * OpenKeyContainer and FindStoreFolder first refuse names that are not plain, then match the name
 * against a sorted directory listing without regard to case. ReadStore takes the folder
 * FindStoreFolder gives and parses its files; both it and OpenKeyContainer get passwords through
 * ReadPasswordFile and hand PKCS#12 files to ReadPkcs12. The folder override is shared by the
 * whole process and is consulted at each lookup.
 */
#include "script_library/security/crypto_home.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string_view>

#include "platform/os.h"
#include "platform/strfunc.h"
#include "platform/text.h"
#include "script_library/security/crypto_algorithms.h"
#include "script_library/security/crypto_errors.h"

namespace fs = std::filesystem;

namespace {

std::string& HomeOverride() {
  static std::string home;
  return home;
}

// Keeps a name from leaving its parent folder once it is joined to a path: "../x" fails on the
// slash and ".." by itself, while "a..b" passes.
bool PlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\\') == std::string::npos;
}

// False only when the file cannot be opened; an empty file succeeds with empty bytes.
bool ReadFile(const std::string& path, std::string& bytes) {
  std::ifstream in(AnsiToSysPath(path), std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// Takes over one reference to the certificate, so the caller must own one to give away.
std::shared_ptr<X509> Shared(X509* cert) { return std::shared_ptr<X509>(cert, X509_free); }

// PKCS#12 bytes into key and certificate; false when they are no PKCS#12 or
// the password does not open them.
bool ReadPkcs12(const std::string& bytes, const std::string& password, TKeyMaterial& out) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
  // d2i moves the pointer it is given, hence the separate p.
  PKCS12* p12 = d2i_PKCS12(nullptr, &p, long(bytes.size()));
  if (!p12) return false;
  // Key and certificate come out with references of their own, so p12 can be freed next. Success
  // does not promise both: a file may hold only one of them, and callers check for null.
  bool ok = PKCS12_parse(p12, password.c_str(), &out.Key, &out.Certificate, nullptr) == 1;
  PKCS12_free(p12);
  return ok;
}

// Tries PEM, then encrypted PKCS#8 in DER, then unencrypted DER; null when none fits. The caller
// owns the key.
EVP_PKEY* ReadPrivateKey(const std::string& bytes, const std::string& password) {
  BIO* bio = BIO_new_mem_buf(bytes.data(), int(bytes.size()));
  // With a null callback OpenSSL takes the last argument as the passphrase, a zero-terminated
  // string, and does not prompt on the terminal.
  EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, const_cast<char*>(password.c_str()));
  if (!key) {
    BIO_free(bio);
    // The PEM attempt has consumed the first BIO, so the next one starts again from the first
    // byte.
    bio = BIO_new_mem_buf(bytes.data(), int(bytes.size()));
    key = d2i_PKCS8PrivateKey_bio(bio, nullptr, nullptr, const_cast<char*>(password.c_str()));
  }
  if (!key) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
    key = d2i_AutoPrivateKey(nullptr, &p, long(bytes.size()));
  }
  BIO_free(bio);
  return key;
}

bool IsPkcs12Name(const std::string& file) {
  std::string ext = LowerCase(ExtractFileExt(file));
  return ext == ".p12" || ext == ".pfx";
}

// The order is a priority: with both "a.key" and "a.pfx" present, OpenKeyContainer uses "a.key".
constexpr const char* kKeyExtensions[] = {".key", ".pem", ".p8", ".der", ".p12", ".pfx"};

// The names of the folders (or the files) in folder, in name order. A name
// the code page cannot hold is left out: no store or container has it.
std::vector<std::string> EntryNames(const std::string& folder, bool folders) {
  std::vector<std::string> names;
  std::error_code ec;
  // With ec given, a missing or unreadable folder yields an empty list instead of an exception.
  for (const auto& entry : fs::directory_iterator(AnsiToSysPath(folder), ec)) {
    std::string name;
    const bool kind = folders ? entry.is_directory(ec) : entry.is_regular_file(ec);
    if (kind && TrySysPathToAnsi(entry.path().filename().string(), name)) names.push_back(name);
  }
  // Directory order is unspecified; FindName and ReadStore rely on name order for a repeatable
  // result.
  std::sort(names.begin(), names.end());
  return names;
}

// Store and container names are the system's: the same name in another
// letter case (Cyrillic and Ё/ё included) is the same store or container.
// The entry written exactly so wins over one that differs in case only.
const std::string* FindName(const std::vector<std::string>& names, const std::string& name) {
  // The result points into names, which must outlive it. Given "MY" and "My", asking for "My"
  // returns the second and asking for "my" returns the first.
  const std::string* caseless = nullptr;
  for (const std::string& n : names) {
    if (n == name) return &n;
    if (!caseless && AnsiSameText(n, name)) caseless = &n;
  }
  return caseless;
}

// The name the container's files carry: name, or name in another case.
std::string ContainerStem(const std::string& dir, const std::string& name) {
  std::vector<std::string> stems;
  for (const std::string& file : EntryNames(dir, false))
    for (std::string_view ext : kKeyExtensions)
      if (file.size() > ext.size() && std::string_view(file).ends_with(ext))
        stems.push_back(file.substr(0, file.size() - ext.size()));
  const std::string* found = FindName(stems, name);
  // With no match the name goes back unchanged; OpenKeyContainer then finds no file and raises
  // kBadKeyset.
  return found ? *found : name;
}

}  // namespace

TKeyMaterial::~TKeyMaterial() {
  EVP_PKEY_free(Key);
  X509_free(Certificate);
}

// Worked out anew on each call. The result may lack a trailing delimiter, so callers add one
// before appending.
std::string CryptoHomeFolder() {
  if (!HomeOverride().empty()) return HomeOverride();
  std::string env = GetEnvironmentVariable("ZARVO_CRYPTO_HOME");
  if (!env.empty()) return env;
  return IncludeTrailingPathDelimiter(GetEnvironmentVariable("HOME")) + ".zarvo/crypto";
}

void SetCryptoHomeFolder(const std::string& folder) { HomeOverride() = folder; }

std::string ReadPasswordFile(const std::string& passFile) {
  struct stat st;
  if (stat(AnsiToSysPath(passFile).c_str(), &st) != 0) return {};
  // One group or other permission bit is enough to refuse: mode 0640 leaves 0040 after the mask,
  // 0600 leaves 0.
  if (st.st_mode & (S_IRWXG | S_IRWXO)) RaiseCryptError(crypt_error::kPerm);
  std::string bytes;
  if (!ReadFile(passFile, bytes)) RaiseCryptError(crypt_error::kPerm);
  // Only the first line counts, so the line end an editor adds is not part of the password.
  size_t end = bytes.find_first_of("\r\n");
  return end == std::string::npos ? bytes : bytes.substr(0, end);
}

std::shared_ptr<TKeyMaterial> OpenKeyContainer(const std::string& name, bool local) {
  LoadCryptoLibrary();
  if (!PlainName(name)) RaiseCryptError(crypt_error::kBadKeyset);
  const std::string dir =
      IncludeTrailingPathDelimiter(CryptoHomeFolder()) + "containers/" + (local ? "user" : "machine");
  const std::string base = dir + "/" + ContainerStem(dir, name);
  for (const char* ext : kKeyExtensions) {
    std::string file = base + ext;
    std::string bytes;
    // An absent or unreadable file passes the turn to the next extension; a file that was read
    // settles the outcome.
    if (!FileExists(file) || !ReadFile(file, bytes)) continue;
    // The password file goes by the container name without the key's extension: "a.pass" for
    // "a.p12". In a store it is "a.p12.pass".
    std::string password = ReadPasswordFile(base + ".pass");
    auto key = std::make_shared<TKeyMaterial>();
    bool ok = false;
    if (IsPkcs12Name(file)) {
      ok = ReadPkcs12(bytes, password, *key);
    } else {
      key->Key = ReadPrivateKey(bytes, password);
      ok = key->Key != nullptr;
    }
    // Failed format attempts leave entries in OpenSSL's per-thread error queue, where later calls
    // could find them.
    ERR_clear_error();
    if (!ok || !key->Key) RaiseCryptError(crypt_error::kBadKey);
    return key;
  }
  RaiseCryptError(crypt_error::kBadKeyset);
}

bool FindStoreFolder(const std::string& storeName, std::string& folder) {
  if (!PlainName(storeName)) return false;
  std::string stores = IncludeTrailingPathDelimiter(CryptoHomeFolder()) + "stores";
  const std::vector<std::string> names = EntryNames(stores, true);
  if (const std::string* found = FindName(names, storeName)) {
    folder = stores + "/" + *found;
    return true;
  }
  // A well-known store opens even without a folder: "my" gives stores/MY, which ReadStore then
  // lists as empty. On a false return folder is left untouched.
  for (const char* known : {"MY", "ROOT", "CA", "AddressBook"}) {
    if (AnsiSameText(storeName, known)) {
      folder = stores + "/" + known;
      return true;
    }
  }
  return false;
}

std::vector<TStoreEntry> ReadStore(const std::string& folder) {
  LoadCryptoLibrary();
  std::vector<std::string> files;
  for (const std::string& name : EntryNames(folder, false)) {
    std::string ext = LowerCase(ExtractFileExt(name));
    if (ext != ".props" && ext != ".pass") files.push_back(name);
  }
  std::vector<TStoreEntry> out;
  for (const std::string& name : files) {
    std::string path = folder + "/" + name;
    std::string bytes;
    if (!ReadFile(path, bytes)) continue;
    std::vector<TStoreEntry> found;
    if (IsPkcs12Name(name)) {
      auto key = std::make_shared<TKeyMaterial>();
      std::string password;
      try {
        password = ReadPasswordFile(path + ".pass");
      } catch (...) {
        continue;  // a password others may read opens nothing
      }
      if (ReadPkcs12(bytes, password, *key) && key->Certificate) {
        // Two owners release this certificate, the shared pointer and the TKeyMaterial destructor,
        // so it needs a second reference.
        X509_up_ref(key->Certificate);
        found.push_back({Shared(key->Certificate), key, "", ""});
      }
    } else {
      BIO* bio = BIO_new_mem_buf(bytes.data(), int(bytes.size()));
      while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) found.push_back({Shared(cert), nullptr, "", ""});
      BIO_free(bio);
      // DER is tried only when no PEM certificate was found, and yields one certificate at most.
      if (found.empty()) {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
        if (X509* cert = d2i_X509(nullptr, &p, long(bytes.size()))) found.push_back({Shared(cert), nullptr, "", ""});
      }
    }
    ERR_clear_error();
    // The certificates of one file share its .props file and differ by section: the first of
    // "ca.pem" uses [Properties] in "ca.pem.props", the second [Properties.1].
    for (size_t i = 0; i < found.size(); ++i) {
      found[i].PropsFile = path + ".props";
      found[i].PropsSection = i == 0 ? "Properties" : "Properties." + std::to_string(i);
      out.push_back(std::move(found[i]));
    }
  }
  return out;
}
