// The GOST algorithms come from an engine, which OpenSSL 3 still loads only
// through its engine interface.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "script_library/security/crypto_algorithms.h"

#include <openssl/engine.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <cstdlib>

#include "platform/strfunc.h"
#include "script_library/security/crypto_errors.h"

namespace {

// One row serves the name, the ALG_ID and the digest lookups. Digest is set only in the rows of
// plain hashes; that sets sha1 apart from sha1RSA, as both carry 0x8004.
struct TOidInfo {
  const char* Oid;
  const char* Name;
  TCryptAlgorithm AlgId;
  const char* Digest;  // the digest of a hash identifier
};

const TOidInfo kOids[] = {
    {"1.2.840.113549.2.5", "md5", crypt_alg::kMd5, "md5"},
    {"1.3.14.3.2.26", "sha1", crypt_alg::kSha1, "sha1"},
    {"2.16.840.1.101.3.4.2.1", "sha256", crypt_alg::kSha256, "sha256"},
    {"2.16.840.1.101.3.4.2.2", "sha384", crypt_alg::kSha384, "sha384"},
    {"2.16.840.1.101.3.4.2.3", "sha512", crypt_alg::kSha512, "sha512"},
    {"1.2.643.2.2.9", "GOST R 34.11-94", crypt_alg::kGost94, "md_gost94"},
    {"1.2.643.7.1.1.2.2", "GOST R 34.11-2012 256 bit", crypt_alg::kGost12_256, "md_gost12_256"},
    {"1.2.643.7.1.1.2.3", "GOST R 34.11-2012 512 bit", crypt_alg::kGost12_512, "md_gost12_512"},
    {"1.2.840.113549.1.1.1", "RSA", 0xA400, nullptr},
    {"1.2.840.113549.1.1.4", "md5RSA", crypt_alg::kMd5, nullptr},
    {"1.2.840.113549.1.1.5", "sha1RSA", crypt_alg::kSha1, nullptr},
    {"1.2.840.113549.1.1.11", "sha256RSA", crypt_alg::kSha256, nullptr},
    {"1.2.840.113549.1.1.12", "sha384RSA", crypt_alg::kSha384, nullptr},
    {"1.2.840.113549.1.1.13", "sha512RSA", crypt_alg::kSha512, nullptr},
    {"1.2.643.2.2.19", "GOST R 34.10-2001", 0x2E23, nullptr},
    {"1.2.643.2.2.3", "GOST R 34.11/34.10-2001", crypt_alg::kGost94, nullptr},
    {"1.2.643.7.1.1.1.1", "GOST R 34.10-2012 256 bit", 0x2E49, nullptr},
    {"1.2.643.7.1.1.1.2", "GOST R 34.10-2012 512 bit", 0x2E3D, nullptr},
    {"1.2.643.7.1.1.3.2", "GOST R 34.11-2012/34.10-2012 256 bit", crypt_alg::kGost12_256, nullptr},
    {"1.2.643.7.1.1.3.3", "GOST R 34.11-2012/34.10-2012 512 bit", crypt_alg::kGost12_512, nullptr},
    {"1.3.6.1.5.5.7.3.1", "Server Authentication", 0, nullptr},
    {"1.3.6.1.5.5.7.3.2", "Client Authentication", 0, nullptr},
    {"1.3.6.1.5.5.7.3.3", "Code Signing", 0, nullptr},
    {"1.3.6.1.5.5.7.3.4", "Secure Email", 0, nullptr},
    {"1.3.6.1.5.5.7.3.8", "Time Stamping", 0, nullptr},
    {"1.2.840.113549.1.9.1", "E", 0, nullptr},
};

// A linear search with exact text comparison; the first matching row wins, so an OID should appear
// once.
const TOidInfo* FindOid(const std::string& oid) {
  for (const TOidInfo& info : kOids)
    if (oid == info.Oid) return &info;
  return nullptr;
}

bool IsGostAlg(TCryptAlgorithm alg) {
  return alg == crypt_alg::kGost94 || alg == crypt_alg::kGost12_256 || alg == crypt_alg::kGost12_512;
}

}  // namespace

// What LoadCryptoLibrary loaded, given back when the process ends.
struct TLoaded {
  OSSL_PROVIDER* Default = nullptr;
  OSSL_PROVIDER* Legacy = nullptr;
  ENGINE* Gost = nullptr;
};
TLoaded& Loaded() {
  static TLoaded loaded;
  return loaded;
}

// ENGINE_finish gives back the reference from ENGINE_init, ENGINE_free the one from ENGINE_by_id.
// Resetting the record makes a second call do nothing.
void Unload() {
  TLoaded& l = Loaded();
  if (l.Gost) {
    ENGINE_finish(l.Gost);
    ENGINE_free(l.Gost);
  }
  if (l.Legacy) OSSL_PROVIDER_unload(l.Legacy);
  if (l.Default) OSSL_PROVIDER_unload(l.Default);
  l = TLoaded();
}

bool LoadCryptoLibrary() {
  // The static's initializer runs once, even with several threads calling, and its result is kept:
  // an engine installed later is noticed only by a new process.
  static const bool gost = [] {
    TLoaded& l = Loaded();
    // Loading any provider explicitly stops OpenSSL from loading the default one by itself, so it
    // is named here beside the legacy one.
    l.Default = OSSL_PROVIDER_load(nullptr, "default");
    // Messages encrypted with RC2 by older peers are still read.
    l.Legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    // Exit handlers run in reverse order, so Unload runs before those the provider loads above
    // have registered.
    std::atexit(Unload);
    ENGINE_load_builtin_engines();
    ENGINE* e = ENGINE_by_id("gost");
    bool ok = e && ENGINE_init(e);
    if (ok) {
      l.Gost = e;
      // Even if this fails, l.Gost keeps the engine, and Unload releases it.
      ok = ENGINE_set_default(e, ENGINE_METHOD_ALL);
    } else if (e) {
      // Without a successful ENGINE_init only the lookup's reference is held, so ENGINE_finish
      // must not be called.
      ENGINE_free(e);
    }
    ERR_clear_error();
    return ok;
  }();
  return gost;
}

bool GostAvailable() { return LoadCryptoLibrary(); }

std::string OidName(const std::string& oid) {
  const TOidInfo* info = FindOid(oid);
  return info ? info->Name : oid;
}

// The result is 0 both for an unknown OID and for a listed one without an algorithm, such as Code
// Signing.
TCryptAlgorithm CertOIDToAlgId(const std::string& oid) {
  const TOidInfo* info = FindOid(oid);
  return info ? info->AlgId : 0;
}

const EVP_MD* DigestOf(TCryptAlgorithm alg, int providerType) {
  bool gost = LoadCryptoLibrary();
  // Hash and provider must be of the same family: SHA-256 with type 75 raises, and so does GOST 94
  // with type 1. GOST 94 with type 75 passes only when the engine is loaded.
  if (IsGostAlg(alg) != crypt_prov::IsGost(providerType) || (IsGostAlg(alg) && !gost))
    RaiseCryptError(crypt_error::kBadAlgId);
  for (const TOidInfo& info : kOids) {
    // Rows without a digest are skipped, so 0xA400 (RSA) or 0 finds nothing and ends in the error
    // below.
    if (info.Digest && info.AlgId == alg) {
      const EVP_MD* md = EVP_get_digestbyname(info.Digest);
      if (md) return md;
      break;
    }
  }
  RaiseCryptError(crypt_error::kBadAlgId);
}
