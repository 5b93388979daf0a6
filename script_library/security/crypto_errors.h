#pragma once
// The failures of the crypto layer, raised as EOSError with the code a
// caller of the system's crypto functions would see, in signed decimal:
// "System Error.  Code: -2146893816." CR LF "Invalid algorithm specified".
//
// | code        | name                    | text                                                      |
// |-------------|-------------------------|-----------------------------------------------------------|
// | 0x80090003  | NTE_BAD_KEY             | Bad Key                                                   |
// | 0x80090006  | NTE_BAD_SIGNATURE       | Invalid Signature                                         |
// | 0x80090008  | NTE_BAD_ALGID           | Invalid algorithm specified                               |
// | 0x80090009  | NTE_BAD_FLAGS           | Invalid flags specified                                   |
// | 0x8009000D  | NTE_NO_KEY              | Key does not exist                                        |
// | 0x80090010  | NTE_PERM                | Access denied                                             |
// | 0x80090016  | NTE_BAD_KEYSET          | Keyset does not exist                                     |
// | 0x80090017  | NTE_PROV_TYPE_NOT_DEF   | Provider type not defined                                 |
// | 0x80090019  | NTE_KEYSET_NOT_DEF      | The keyset is not defined                                 |
// | 0x80091001  | CRYPT_E_MSG_ERROR       | An error occurred while performing an operation on a cryptographic message |
// | 0x80091004  | CRYPT_E_INVALID_MSG_TYPE| Invalid cryptographic message type                        |
// | 0x80092004  | CRYPT_E_NOT_FOUND       | Cannot find object or property                            |
// | 0x8009200C  | CRYPT_E_NO_DECRYPT_CERT | Cannot find the certificate and private key to use for decryption |
// | 0x8009310B  | CRYPT_E_ASN1_BADTAG     | ASN1 bad tag value met                                    |
// | 2           | ERROR_FILE_NOT_FOUND    | The system cannot find the file specified                 |
// | 5           | ERROR_ACCESS_DENIED     | Access is denied                                          |
#include <cstdint>
#include <string>

namespace crypt_error {
inline constexpr uint32_t kBadKey = 0x80090003, kBadSignature = 0x80090006, kBadAlgId = 0x80090008,
                          kBadFlags = 0x80090009, kNoKey = 0x8009000D, kPerm = 0x80090010,
                          kBadKeyset = 0x80090016, kProvTypeNotDef = 0x80090017, kKeysetNotDef = 0x80090019,
                          kMsgError = 0x80091001, kInvalidMsgType = 0x80091004, kNotFound = 0x80092004,
                          kNoDecryptCert = 0x8009200C, kAsn1BadTag = 0x8009310B, kFileNotFound = 2,
                          kAccessDenied = 5;
}

// The text of a code of the table; "Unknown error" otherwise.
std::string CryptErrorText(uint32_t code);
// Raises EOSError for the code.
[[noreturn]] void RaiseCryptError(uint32_t code);
