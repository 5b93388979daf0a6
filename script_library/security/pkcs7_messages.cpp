// PKCS#7 signed and enveloped messages of a certificate, in DER.
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstring>
#include <memory>

#include "script_library/security/crypto_api.h"
#include "script_library/security/crypto_errors.h"

namespace {

// Frees its BIO on every way out, including the exceptions Fail raises. A null pointer is allowed.
struct TBio {
  BIO* B;
  explicit TBio(BIO* b) : B(b) {}
  ~TBio() { BIO_free(B); }
};
struct TCms {
  CMS_ContentInfo* C;
  explicit TCms(CMS_ContentInfo* c) : C(c) {}
  ~TCms() { CMS_ContentInfo_free(C); }
};
// Only the stack itself is freed. Certificates are pushed without taking a reference, so their
// owners must outlive it.
struct TCerts {
  STACK_OF(X509)* S = sk_X509_new_null();
  ~TCerts() { sk_X509_free(S); }  // the certificates belong to their contexts
};

BIO* InputOf(const TDataObject* data) {
  static const char empty = 0;
  // BIO_new_mem_buf refuses a null pointer even for length 0, hence the static byte for empty
  // input. The BIO reads the object's memory in place, so data must outlive it.
  return data && data->Size() ? BIO_new_mem_buf(data->Data(), data->Size()) : BIO_new_mem_buf(&empty, 0);
}

std::unique_ptr<TDataObject> DataOf(BIO* mem) {
  char* p = nullptr;
  // p points into the BIO's own buffer, so the bytes are copied before the BIO is freed.
  long n = BIO_get_mem_data(mem, &p);
  auto out = std::make_unique<TDataObject>();
  out->SetSize(Integer(n));
  if (n > 0) std::memcpy(out->Data(), p, size_t(n));
  return out;
}

[[noreturn]] void Fail(uint32_t code) {
  ERR_clear_error();
  RaiseCryptError(code);
}

// The caller owns the result. Input that does not parse as DER raises kAsn1BadTag.
CMS_ContentInfo* ReadMessage(const TDataObject* data) {
  TBio in(InputOf(data));
  CMS_ContentInfo* cms = d2i_CMS_bio(in.B, nullptr);
  if (!cms) Fail(crypt_error::kAsn1BadTag);
  return cms;
}

bool IsGostKey(const EVP_PKEY* key) {
  int id = EVP_PKEY_get_base_id(key);
  return id == NID_id_GostR3410_2001 || id == NID_id_GostR3410_2012_256 || id == NID_id_GostR3410_2012_512;
}

// RSA keys sign with SHA-1, GOST keys with their own hash.
const EVP_MD* SigningDigest(const EVP_PKEY* key) {
  switch (EVP_PKEY_get_base_id(key)) {
    // The lookup by name returns null when the GOST digest is not registered; Sign checks for
    // that.
    case NID_id_GostR3410_2001: return EVP_get_digestbyname("md_gost94");
    case NID_id_GostR3410_2012_256: return EVP_get_digestbyname("md_gost12_256");
    case NID_id_GostR3410_2012_512: return EVP_get_digestbyname("md_gost12_512");
  }
  return EVP_sha1();
}

}  // namespace

std::unique_ptr<TDataObject> TCertificate::Sign(const TDataObject* data, bool detachedSignature,
                                                bool includeCertificate, TCertificateList* certificates) {
  LoadCryptoLibrary();
  std::shared_ptr<TKeyMaterial> key = OwnKey();
  X509* cert = FContext.Certificate.get();
  // A key that does not belong to the certificate would produce a signature that the certificate
  // cannot verify.
  if (EVP_PKEY_eq(X509_get0_pubkey(cert), key->Key) != 1) Fail(crypt_error::kBadKey);
  const EVP_MD* md = SigningDigest(key->Key);
  if (!md) Fail(crypt_error::kBadAlgId);
  // CMS_BINARY keeps line ends as they are, CMS_NOATTR signs the content without signed
  // attributes, and CMS_PARTIAL leaves the message open for the signer and certificates added
  // below. CMS_DETACHED leaves the content out of the message.
  unsigned flags = CMS_BINARY | CMS_NOATTR | CMS_PARTIAL | CMS_NOSMIMECAP | (detachedSignature ? CMS_DETACHED : 0);
  TBio in(InputOf(data));
  TCms cms(CMS_sign(nullptr, nullptr, nullptr, nullptr, flags));
  if (!cms.C) Fail(crypt_error::kMsgError);
  // CMS_NOCERTS keeps this call from embedding the certificate, so includeCertificate alone
  // decides that.
  if (!CMS_add1_signer(cms.C, cert, key->Key, md, flags | CMS_NOCERTS)) Fail(crypt_error::kBadAlgId);
  // The additional certificates also depend on this flag: without it the list is ignored.
  if (includeCertificate) {
    if (!CMS_add1_cert(cms.C, cert)) Fail(crypt_error::kMsgError);
    for (int i = 0; certificates && i < certificates->Count(); ++i)
      if (!CMS_add1_cert(cms.C, certificates->Items(i)->Context().Certificate.get())) Fail(crypt_error::kMsgError);
  }
  // The content is read and signed here, so everything that belongs in the message must be added
  // before.
  if (!CMS_final(cms.C, in.B, nullptr, flags)) Fail(crypt_error::kMsgError);
  TBio out(BIO_new(BIO_s_mem()));
  if (!i2d_CMS_bio(out.B, cms.C)) Fail(crypt_error::kMsgError);
  return DataOf(out.B);
}

// Returns the content carried in the message. CMS_NOINTERN ignores embedded certificates when
// looking for the signer, and CMS_NO_SIGNER_CERT_VERIFY skips the chain check, so success proves a
// match with this certificate's key but not that the certificate is valid.
std::unique_ptr<TDataObject> TCertificate::VerifyEnveloped(const TDataObject* data) {
  LoadCryptoLibrary();
  TCms cms(ReadMessage(data));
  TCerts signer;
  sk_X509_push(signer.S, FContext.Certificate.get());
  TBio out(BIO_new(BIO_s_mem()));
  // The signer is this certificate, whatever the message carries.
  if (CMS_verify(cms.C, signer.S, nullptr, nullptr, out.B,
                 CMS_BINARY | CMS_NOINTERN | CMS_NO_SIGNER_CERT_VERIFY) != 1)
    Fail(crypt_error::kBadSignature);
  return DataOf(out.B);
}

// Returning normally means the signature matches. A signature that cannot be parsed raises
// kAsn1BadTag, one that does not match raises kBadSignature.
void TCertificate::VerifyDetached(const TDataObject* data, const TDataObject* signature) {
  LoadCryptoLibrary();
  TCms cms(ReadMessage(signature));
  TCerts signer;
  sk_X509_push(signer.S, FContext.Certificate.get());
  TBio content(InputOf(data));
  if (CMS_verify(cms.C, signer.S, nullptr, content.B, nullptr,
                 CMS_BINARY | CMS_NOINTERN | CMS_NO_SIGNER_CERT_VERIFY | CMS_DETACHED) != 1)
    Fail(crypt_error::kBadSignature);
}

std::unique_ptr<TDataObject> TCertificate::EncryptFor(TCertificateList* certificates, const TDataObject* data) {
  bool gost = LoadCryptoLibrary();
  TCerts recipients;
  bool anyGost = false;
  for (int i = 0; certificates && i < certificates->Count(); ++i) {
    X509* cert = certificates->Items(i)->Context().Certificate.get();
    // One cipher encrypts the content for all recipients, so a single GOST key switches the whole
    // message: RSA and GOST together get gost89, RSA alone gets AES-256.
    anyGost = anyGost || IsGostKey(X509_get0_pubkey(cert));
    sk_X509_push(recipients.S, cert);
  }
  // A null list and an empty one both end here.
  if (sk_X509_num(recipients.S) == 0) Fail(crypt_error::kMsgError);
  const EVP_CIPHER* cipher = anyGost ? (gost ? EVP_get_cipherbyname("gost89") : nullptr) : EVP_aes_256_cbc();
  // Reached with null when a recipient has a GOST key and the cipher is unavailable.
  if (!cipher) Fail(crypt_error::kBadAlgId);
  TBio in(InputOf(data));
  // No recipients yet: CMS_PARTIAL postpones encryption until CMS_final, after the loop has added
  // them.
  TCms cms(CMS_encrypt(nullptr, in.B, cipher, CMS_BINARY | CMS_PARTIAL));
  if (!cms.C) Fail(crypt_error::kMsgError);
  for (int i = 0; i < sk_X509_num(recipients.S); ++i)
    if (!CMS_add1_recipient_cert(cms.C, sk_X509_value(recipients.S, i), CMS_BINARY | CMS_KEY_PARAM))
      Fail(crypt_error::kMsgError);
  if (!CMS_final(cms.C, in.B, nullptr, CMS_BINARY)) Fail(crypt_error::kMsgError);
  TBio out(BIO_new(BIO_s_mem()));
  if (!i2d_CMS_bio(out.B, cms.C)) Fail(crypt_error::kMsgError);
  return DataOf(out.B);
}

std::unique_ptr<TDataObject> TCertificate::Encrypt(const TDataObject* data) {
  TCertificateList one(false);
  one.Add(this);
  return EncryptFor(&one, data);
}

std::unique_ptr<TDataObject> TCertificate::Decrypt(const TDataObject* data) {
  LoadCryptoLibrary();
  // Parsed before the key is looked up, so malformed input raises kAsn1BadTag even when there is
  // no key.
  TCms cms(ReadMessage(data));
  std::shared_ptr<TKeyMaterial> key;
  try {
    key = OwnKey();
  } catch (const EOSError&) {
    // A missing or unreadable key is reported in the same way as a message not meant for this
    // certificate.
    Fail(crypt_error::kNoDecryptCert);
  }
  TBio out(BIO_new(BIO_s_mem()));
  // The certificate picks out the recipient entry that the key is tried on.
  if (CMS_decrypt(cms.C, key->Key, FContext.Certificate.get(), nullptr, out.B, CMS_BINARY) != 1)
    Fail(crypt_error::kNoDecryptCert);
  return DataOf(out.B);
}
