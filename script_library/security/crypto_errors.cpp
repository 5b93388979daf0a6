/*
 * Turns a numeric crypto failure code into a message and raises it as EOSError. RaiseCryptError
 * joins the signed code with the text that CryptErrorText looks up, and hands the signed code to
 * the exception as well.
 */
#include "script_library/security/crypto_errors.h"

#include "platform/exceptions.h"

std::string CryptErrorText(uint32_t code) {
  using namespace crypt_error;
  switch (code) {
    case kBadKey: return "Bad Key";
    case kBadSignature: return "Invalid Signature";
    case kBadAlgId: return "Invalid algorithm specified";
    case kBadFlags: return "Invalid flags specified";
    case kNoKey: return "Key does not exist";
    case kPerm: return "Access denied";
    case kBadKeyset: return "Keyset does not exist";
    case kProvTypeNotDef: return "Provider type not defined";
    case kKeysetNotDef: return "The keyset is not defined";
    case kMsgError: return "An error occurred while performing an operation on a cryptographic message";
    case kInvalidMsgType: return "Invalid cryptographic message type";
    case kNotFound: return "Cannot find object or property";
    case kNoDecryptCert: return "Cannot find the certificate and private key to use for decryption";
    case kAsn1BadTag: return "ASN1 bad tag value met";
    case kFileNotFound: return "The system cannot find the file specified";
    case kAccessDenied: return "Access is denied";
  }
  // An unlisted code still raises, with its number in the message and this text after it.
  return "Unknown error";
}

void RaiseCryptError(uint32_t code) {
  // The same 32 bits read as signed: 0x80090016 is 2148073494 unsigned and becomes -2146893802,
  // while 2 stays 2.
  int32_t signedCode = static_cast<int32_t>(code);
  throw EOSError("System Error.  Code: " + std::to_string(signedCode) + ".\r\n" + CryptErrorText(code), signedCode);
}
