// The cryptographic library (libcrypto of OpenSSL 3) is not linked: it is
// loaded at the first call of one of these functions (platform/shared_library.h),
// so that a run that signs, encrypts or checks nothing never loads it.
#define OPENSSL_SUPPRESS_DEPRECATED  // the engine functions are listed too
#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/crypto.h>
#include <openssl/engine.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/opensslv.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "platform/shared_library.h"

// Every function of the library this program calls.
#define CRYPTO_FUNCTIONS(F) \
  F(int, ASN1_STRING_to_UTF8, (unsigned char **a0, const ASN1_STRING *a1), (a0, a1)) \
  F(int, ASN1_TIME_to_tm, (const ASN1_TIME *a0, struct tm *a1), (a0, a1)) \
  F(int, ASN1_get_object, (const unsigned char **a0, long int *a1, int *a2, int *a3, long int a4), (a0, a1, a2, a3, a4)) \
  F(long int, BIO_ctrl, (BIO *a0, int a1, long int a2, void *a3), (a0, a1, a2, a3)) \
  F(int, BIO_free, (BIO *a0), (a0)) \
  F(BIO *, BIO_new, (const BIO_METHOD *a0), (a0)) \
  F(BIO *, BIO_new_mem_buf, (const void *a0, int a1), (a0, a1)) \
  F(const BIO_METHOD *, BIO_s_mem, (), ()) \
  F(void, CMS_ContentInfo_free, (CMS_ContentInfo *a0), (a0)) \
  F(int, CMS_add1_cert, (CMS_ContentInfo *a0, X509 *a1), (a0, a1)) \
  F(CMS_RecipientInfo *, CMS_add1_recipient_cert, (CMS_ContentInfo *a0, X509 *a1, unsigned int a2), (a0, a1, a2)) \
  F(CMS_SignerInfo *, CMS_add1_signer, (CMS_ContentInfo *a0, X509 *a1, EVP_PKEY *a2, const EVP_MD *a3, unsigned int a4), (a0, a1, a2, a3, a4)) \
  F(int, CMS_decrypt, (CMS_ContentInfo *a0, EVP_PKEY *a1, X509 *a2, BIO *a3, BIO *a4, unsigned int a5), (a0, a1, a2, a3, a4, a5)) \
  F(CMS_ContentInfo *, CMS_encrypt, (struct stack_st_X509 *a0, BIO *a1, const EVP_CIPHER *a2, unsigned int a3), (a0, a1, a2, a3)) \
  F(int, CMS_final, (CMS_ContentInfo *a0, BIO *a1, BIO *a2, unsigned int a3), (a0, a1, a2, a3)) \
  F(CMS_ContentInfo *, CMS_sign, (X509 *a0, EVP_PKEY *a1, struct stack_st_X509 *a2, BIO *a3, unsigned int a4), (a0, a1, a2, a3, a4)) \
  F(int, CMS_verify, (CMS_ContentInfo *a0, struct stack_st_X509 *a1, X509_STORE *a2, BIO *a3, BIO *a4, unsigned int a5), (a0, a1, a2, a3, a4, a5)) \
  F(void, CRYPTO_free, (void *a0, const char *a1, int a2), (a0, a1, a2)) \
  F(ENGINE *, ENGINE_by_id, (const char *a0), (a0)) \
  F(int, ENGINE_finish, (ENGINE *a0), (a0)) \
  F(int, ENGINE_free, (ENGINE *a0), (a0)) \
  F(int, ENGINE_init, (ENGINE *a0), (a0)) \
  F(void, ENGINE_load_builtin_engines, (), ()) \
  F(int, ENGINE_set_default, (ENGINE *a0, unsigned int a1), (a0, a1)) \
  F(void, ERR_clear_error, (), ()) \
  F(int, EVP_Digest, (const void *a0, size_t a1, unsigned char *a2, unsigned int *a3, const EVP_MD *a4, ENGINE *a5), (a0, a1, a2, a3, a4, a5)) \
  F(int, EVP_DigestSign, (EVP_MD_CTX *a0, unsigned char *a1, size_t *a2, const unsigned char *a3, size_t a4), (a0, a1, a2, a3, a4)) \
  F(int, EVP_DigestSignInit, (EVP_MD_CTX *a0, EVP_PKEY_CTX **a1, const EVP_MD *a2, ENGINE *a3, EVP_PKEY *a4), (a0, a1, a2, a3, a4)) \
  F(void, EVP_MD_CTX_free, (EVP_MD_CTX *a0), (a0)) \
  F(EVP_MD_CTX *, EVP_MD_CTX_new, (), ()) \
  F(int, EVP_PKEY_eq, (const EVP_PKEY *a0, const EVP_PKEY *a1), (a0, a1)) \
  F(void, EVP_PKEY_free, (EVP_PKEY *a0), (a0)) \
  F(int, EVP_PKEY_get_base_id, (const EVP_PKEY *a0), (a0)) \
  F(const EVP_CIPHER *, EVP_aes_256_cbc, (), ()) \
  F(const EVP_CIPHER *, EVP_get_cipherbyname, (const char *a0), (a0)) \
  F(const EVP_MD *, EVP_get_digestbyname, (const char *a0), (a0)) \
  F(const EVP_MD *, EVP_sha1, (), ()) \
  F(void, EXTENDED_KEY_USAGE_free, (EXTENDED_KEY_USAGE *a0), (a0)) \
  F(void, GENERAL_NAMES_free, (GENERAL_NAMES *a0), (a0)) \
  F(int, OBJ_obj2txt, (char *a0, int a1, const ASN1_OBJECT *a2, int a3), (a0, a1, a2, a3)) \
  F(void, OPENSSL_sk_free, (OPENSSL_STACK *a0), (a0)) \
  F(OPENSSL_STACK *, OPENSSL_sk_new_null, (), ()) \
  F(int, OPENSSL_sk_num, (const OPENSSL_STACK *a0), (a0)) \
  F(int, OPENSSL_sk_push, (OPENSSL_STACK *a0, const void *a1), (a0, a1)) \
  F(void *, OPENSSL_sk_value, (const OPENSSL_STACK *a0, int a1), (a0, a1)) \
  F(OSSL_PROVIDER *, OSSL_PROVIDER_load, (OSSL_LIB_CTX *a0, const char *a1), (a0, a1)) \
  F(int, OSSL_PROVIDER_unload, (OSSL_PROVIDER *a0), (a0)) \
  F(EVP_PKEY *, PEM_read_bio_PrivateKey, (BIO *a0, EVP_PKEY **a1, pem_password_cb (*a2), void *a3), (a0, a1, a2, a3)) \
  F(X509 *, PEM_read_bio_X509, (BIO *a0, X509 **a1, pem_password_cb (*a2), void *a3), (a0, a1, a2, a3)) \
  F(void, PKCS12_free, (PKCS12 *a0), (a0)) \
  F(int, PKCS12_parse, (PKCS12 *a0, const char *a1, EVP_PKEY **a2, X509 **a3, struct stack_st_X509 **a4), (a0, a1, a2, a3, a4)) \
  F(int, RAND_bytes, (unsigned char *a0, int a1), (a0, a1)) \
  F(void, X509_ALGOR_get0, (const ASN1_OBJECT **a0, int *a1, const void **a2, const X509_ALGOR *a3), (a0, a1, a2, a3)) \
  F(ASN1_STRING *, X509_NAME_ENTRY_get_data, (const X509_NAME_ENTRY *a0), (a0)) \
  F(ASN1_OBJECT *, X509_NAME_ENTRY_get_object, (const X509_NAME_ENTRY *a0), (a0)) \
  F(int, X509_NAME_ENTRY_set, (const X509_NAME_ENTRY *a0), (a0)) \
  F(int, X509_NAME_entry_count, (const X509_NAME *a0), (a0)) \
  F(X509_NAME_ENTRY *, X509_NAME_get_entry, (const X509_NAME *a0, int a1), (a0, a1)) \
  F(int, X509_NAME_get_index_by_NID, (const X509_NAME *a0, int a1, int a2), (a0, a1, a2)) \
  F(int, X509_PUBKEY_get0_param, (ASN1_OBJECT **a0, const unsigned char **a1, int *a2, X509_ALGOR **a3, const X509_PUBKEY *a4), (a0, a1, a2, a3, a4)) \
  F(void, X509_free, (X509 *a0), (a0)) \
  F(const ASN1_TIME *, X509_get0_notAfter, (const X509 *a0), (a0)) \
  F(const ASN1_TIME *, X509_get0_notBefore, (const X509 *a0), (a0)) \
  F(EVP_PKEY *, X509_get0_pubkey, (const X509 *a0), (a0)) \
  F(const ASN1_INTEGER *, X509_get0_serialNumber, (const X509 *a0), (a0)) \
  F(const X509_ALGOR *, X509_get0_tbs_sigalg, (const X509 *a0), (a0)) \
  F(X509_PUBKEY *, X509_get_X509_PUBKEY, (const X509 *a0), (a0)) \
  F(void *, X509_get_ext_d2i, (const X509 *a0, int a1, int *a2, int *a3), (a0, a1, a2, a3)) \
  F(X509_NAME *, X509_get_issuer_name, (const X509 *a0), (a0)) \
  F(X509_NAME *, X509_get_subject_name, (const X509 *a0), (a0)) \
  F(int, X509_up_ref, (X509 *a0), (a0)) \
  F(EVP_PKEY *, d2i_AutoPrivateKey, (EVP_PKEY **a0, const unsigned char **a1, long int a2), (a0, a1, a2)) \
  F(CMS_ContentInfo *, d2i_CMS_bio, (BIO *a0, CMS_ContentInfo **a1), (a0, a1)) \
  F(PKCS12 *, d2i_PKCS12, (PKCS12 **a0, const unsigned char **a1, long int a2), (a0, a1, a2)) \
  F(EVP_PKEY *, d2i_PKCS8PrivateKey_bio, (BIO *a0, EVP_PKEY **a1, pem_password_cb (*a2), void *a3), (a0, a1, a2, a3)) \
  F(X509 *, d2i_X509, (X509 **a0, const unsigned char **a1, long int a2), (a0, a1, a2)) \
  F(int, i2d_ASN1_INTEGER, (const ASN1_INTEGER *a0, unsigned char **a1), (a0, a1)) \
  F(int, i2d_CMS_bio, (BIO *a0, CMS_ContentInfo *a1), (a0, a1)) \
  F(int, i2d_X509, (const X509 *a0, unsigned char **a1), (a0, a1))

// CRYPTO_FUNCTIONS is expanded twice, here and by CRYPTO_FORWARDER below, and the tag Crypto ties
// the two together. An entry gives the result type, name, parameter list and the arguments to pass
// on, which must repeat the parameters in order. The soname takes its major number from the
// headers compiled against, so version 3 headers give "libcrypto.so.3", and the signatures match
// the library loaded. Since nothing is linked, a newly called function needs an entry. That
// includes functions reached through header macros and inline wrappers: OPENSSL_free calls
// CRYPTO_free, and the typed sk_ helpers call OPENSSL_sk_ functions.
ZARVO_SHARED_LIBRARY(Crypto, "the cryptographic library", "libcrypto.so." ZARVO_SHARED_STR(OPENSSL_VERSION_MAJOR),
                     CRYPTO_FUNCTIONS)

#define CRYPTO_FORWARDER(R, N, P, A) ZARVO_SHARED_FORWARDER(Crypto, R, N, P, A)
CRYPTO_FUNCTIONS(CRYPTO_FORWARDER)
