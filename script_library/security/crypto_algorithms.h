#pragma once
// Algorithm identifiers (the platform's 32-bit ALG_ID) and object
// identifiers of the crypto layer, in one table: the OID names, the
// OID-to-ALG_ID mapping and the digest each hash identifier stands for.
// GOST algorithms need the GOST engine, which LoadCryptoLibrary loads when it
// is installed; without it they are unknown (NTE_BAD_ALGID).
//
// | OID                     | name                              | ALG_ID | digest          |
// |-------------------------|-----------------------------------|--------|-----------------|
// | 1.2.840.113549.2.5      | md5                               | 0x8003 | md5             |
// | 1.3.14.3.2.26           | sha1                              | 0x8004 | sha1            |
// | 2.16.840.1.101.3.4.2.1  | sha256                            | 0x800C | sha256          |
// | 2.16.840.1.101.3.4.2.2  | sha384                            | 0x800D | sha384          |
// | 2.16.840.1.101.3.4.2.3  | sha512                            | 0x800E | sha512          |
// | 1.2.643.2.2.9           | GOST R 34.11-94                   | 0x801E | md_gost94       |
// | 1.2.643.7.1.1.2.2       | GOST R 34.11-2012 256 bit         | 0x8021 | md_gost12_256   |
// | 1.2.643.7.1.1.2.3       | GOST R 34.11-2012 512 bit         | 0x8022 | md_gost12_512   |
// | 1.2.840.113549.1.1.1    | RSA                               | 0xA400 |                 |
// | 1.2.840.113549.1.1.4    | md5RSA                            | 0x8003 |                 |
// | 1.2.840.113549.1.1.5    | sha1RSA                           | 0x8004 |                 |
// | 1.2.840.113549.1.1.11   | sha256RSA                         | 0x800C |                 |
// | 1.2.840.113549.1.1.12   | sha384RSA                         | 0x800D |                 |
// | 1.2.840.113549.1.1.13   | sha512RSA                         | 0x800E |                 |
// | 1.2.643.2.2.19          | GOST R 34.10-2001                 | 0x2E23 |                 |
// | 1.2.643.2.2.3           | GOST R 34.11/34.10-2001           | 0x801E |                 |
// | 1.2.643.7.1.1.1.1       | GOST R 34.10-2012 256 bit         | 0x2E49 |                 |
// | 1.2.643.7.1.1.1.2       | GOST R 34.10-2012 512 bit         | 0x2E3D |                 |
// | 1.2.643.7.1.1.3.2       | GOST R 34.11-2012/34.10-2012 256 bit | 0x8021 |              |
// | 1.2.643.7.1.1.3.3       | GOST R 34.11-2012/34.10-2012 512 bit | 0x8022 |              |
// | 1.3.6.1.5.5.7.3.1 ... .8| Server/Client Authentication, Code Signing, Secure Email, Time Stamping | 0 | |
// | 1.2.840.113549.1.9.1    | E                                 | 0      |                 |
#include <cstdint>
#include <string>

typedef struct evp_md_st EVP_MD;

using TCryptAlgorithm = uint32_t;

namespace crypt_alg {
inline constexpr TCryptAlgorithm kMd5 = 0x8003, kSha1 = 0x8004, kSha256 = 0x800C, kSha384 = 0x800D,
                                  kSha512 = 0x800E, kGost94 = 0x801E, kGost12_256 = 0x8021,
                                  kGost12_512 = 0x8022;
}

// Provider types: RSA, and the three GOST ones.
namespace crypt_prov {
inline constexpr int kRsaFull = 1, kGost2001 = 75, kGost2012_256 = 80, kGost2012_512 = 81;
inline bool IsGost(int type) { return type == kGost2001 || type == kGost2012_256 || type == kGost2012_512; }
}  // namespace crypt_prov

// Starts OpenSSL's default and legacy providers and, when installed, the
// GOST engine; once per process. True when GOST algorithms are available.
bool LoadCryptoLibrary();
bool GostAvailable();

// The registered name of the OID, or the OID itself.
std::string OidName(const std::string& oid);
// The ALG_ID of the OID, 0 when none.
TCryptAlgorithm CertOIDToAlgId(const std::string& oid);
// The digest of a hash identifier that a provider of that type computes;
// raises NTE_BAD_ALGID for any other.
const EVP_MD* DigestOf(TCryptAlgorithm alg, int providerType);
