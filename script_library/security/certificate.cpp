/*
 * Turns an X.509 certificate into the plain text, date and algorithm fields of TCertificate, and
 * keeps the lists that hold such certificates. The constructor decodes everything once through the
 * helpers above it, then lays the values of the entry's properties file over them, so later reads
 * touch only fields. The setters write a changed property to that file before they change the
 * field. Signing goes to the provider, which gets the certificate itself and can ask it for its
 * key through OwnKey.
 */
#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <ctime>
#include <vector>

#include "foundation/object_values.h"
#include "platform/exceptions.h"
#include "platform/ini_files.h"
#include "platform/os.h"
#include "platform/strfunc.h"
#include "platform/text.h"
#include "script_library/security/crypto_api.h"
#include "script_library/security/crypto_errors.h"

namespace {

// The last argument asks for dotted numbers, never OpenSSL's names. OBJ_obj2txt returns the length
// the full text needs, so an OID of 128 characters or more gives "" instead of a cut one that
// could pass for another OID.
std::string ObjText(const ASN1_OBJECT* obj) {
  char buf[128];
  int n = OBJ_obj2txt(buf, sizeof buf, obj, 1);
  return n > 0 && n < int(sizeof buf) ? std::string(buf, size_t(n)) : std::string();
}

// OpenSSL allocates the UTF-8 buffer, so it is freed here after the copy; on a negative result
// there is no buffer to free.
std::string StringValue(const ASN1_STRING* s) {
  unsigned char* utf8 = nullptr;
  int n = ASN1_STRING_to_UTF8(&utf8, s);
  if (n < 0) return {};
  std::string out = Utf8ToAnsi(std::string(reinterpret_cast<char*>(utf8), size_t(n)));
  OPENSSL_free(utf8);
  return out;
}

// The keys of the X.500 string form.
const char* AttributeKey(const std::string& oid) {
  static const struct {
    const char* Oid;
    const char* Key;
  } keys[] = {{"2.5.4.3", "CN"},       {"2.5.4.4", "SN"},  {"2.5.4.5", "SERIALNUMBER"}, {"2.5.4.6", "C"},
              {"2.5.4.7", "L"},        {"2.5.4.8", "S"},   {"2.5.4.9", "STREET"},       {"2.5.4.10", "O"},
              {"2.5.4.11", "OU"},      {"2.5.4.12", "T"},  {"2.5.4.42", "G"},           {"2.5.4.43", "I"},
              {"1.2.840.113549.1.9.1", "E"}, {"0.9.2342.19200300.100.1.25", "DC"}, {"2.5.4.17", "PostalCode"},
              {"2.5.4.13", "Description"}};
  for (const auto& k : keys)
    if (oid == k.Oid) return k.Key;
  return nullptr;
}

// A value with a separator, a quote, a line break or an outer blank is put in quotes, with inner
// quotes doubled: A "B" becomes "A ""B""".
std::string QuoteValue(const std::string& v) {
  // The empty test must come first, because front() and back() are undefined on an empty string.
  bool quote = v.empty() ? false
                         : v.find_first_of(",+=\"\r\n<>#;") != std::string::npos || v.front() == ' ' ||
                               v.back() == ' ';
  if (!quote) return v;
  std::string out = "\"";
  for (char c : v) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

// The name in X.500 string form, in the order of the encoding; the
// attributes of one multi-valued part are joined by a blank.
std::string NameToX500(const X509_NAME* name) {
  std::string out;
  int lastSet = -1;
  for (int i = 0; i < X509_NAME_entry_count(name); ++i) {
    const X509_NAME_ENTRY* e = X509_NAME_get_entry(name, i);
    std::string oid = ObjText(X509_NAME_ENTRY_get_object(e));
    const char* key = AttributeKey(oid);
    std::string part = (key ? std::string(key) : "OID." + oid) + "=" + QuoteValue(StringValue(X509_NAME_ENTRY_get_data(e)));
    int set = X509_NAME_ENTRY_set(e);
    // Entries of one multi-valued part share a set number: O=A in set 0, then CN=B and OU=C in set
    // 1, give "O=A, CN=B OU=C".
    if (!out.empty()) out += set == lastSet ? " " : ", ";
    out += part;
    lastSet = set;
  }
  return out;
}

std::string FirstAttribute(const X509_NAME* name, int nid) {
  int i = X509_NAME_get_index_by_NID(name, nid, -1);
  return i < 0 ? std::string() : StringValue(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, i)));
}

std::string SanEmail(X509* cert) {
  // The result is a decoded copy that must be freed, or null when the extension is absent or
  // unreadable; the loop condition and GENERAL_NAMES_free both accept null.
  auto* names = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
  std::string out;
  for (int i = 0; names && i < sk_GENERAL_NAME_num(names); ++i) {
    const GENERAL_NAME* n = sk_GENERAL_NAME_value(names, i);
    if (n->type == GEN_EMAIL) {
      out = StringValue(n->d.rfc822Name);
      break;
    }
  }
  GENERAL_NAMES_free(names);
  return out;
}

// The simple display name: the common name, else the organisational unit,
// the organisation, the e-mail address, the first attribute.
std::string SimpleDisplayName(const X509_NAME* name, const std::string& email) {
  // An attribute that is present but empty counts as missing, so an empty CN with OU "Sales" gives
  // "Sales".
  for (int nid : {NID_commonName, NID_organizationalUnitName, NID_organizationName}) {
    std::string v = FirstAttribute(name, nid);
    if (!v.empty()) return v;
  }
  if (!email.empty()) return email;
  if (X509_NAME_entry_count(name) > 0) return StringValue(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, 0)));
  return {};
}

TDateTime TimeToLocal(const ASN1_TIME* t) {
  struct tm tm = {};
  if (!t || ASN1_TIME_to_tm(t, &tm) != 1) return 0;
  // timegm reads the fields as UTC; mktime would shift them by the local zone. The next line moves
  // the start from 1970 to 1601 and counts in 100 ns steps, so second 0 becomes
  // 116444736000000000.
  time_t secs = timegm(&tm);
  return FileTimeToDateTime(UInt64((int64_t(secs) + 11644473600LL) * 10000000LL));
}

std::string SerialText(const ASN1_INTEGER* serial) {
  // The content octets of the INTEGER, leading zero bytes kept.
  unsigned char* der = nullptr;
  int n = i2d_ASN1_INTEGER(serial, &der);
  std::string out;
  // Two bytes are the least a header takes, so a longer encoding is needed for any content.
  // ASN1_get_object moves p past the header, which is why der is kept apart for the free. The
  // encoding 02 02 00 8F gives "008F".
  if (n > 2) {
    const unsigned char* p = der;
    long len = 0;
    int tag = 0, cls = 0;
    if (!(ASN1_get_object(&p, &len, &tag, &cls, n) & 0x80)) {
      static const char* digits = "0123456789ABCDEF";
      for (long i = 0; i < len; ++i) {
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
      }
    }
  }
  OPENSSL_free(der);
  return out;
}

std::string ExtensionUsage(X509* cert) {
  auto* eku = static_cast<EXTENDED_KEY_USAGE*>(X509_get_ext_d2i(cert, NID_ext_key_usage, nullptr, nullptr));
  std::string out;
  for (int i = 0; eku && i < sk_ASN1_OBJECT_num(eku); ++i)
    out += (i ? "," : "") + ObjText(sk_ASN1_OBJECT_value(eku, i));
  EXTENDED_KEY_USAGE_free(eku);
  return out;
}

}  // namespace

// The order matters: Email is settled before IssuedTo, which may fall back on it, and the
// extension's usage is read before the properties may replace it. The names, times and algorithm
// objects taken from cert are borrowed from it and must not be freed.
TCertificate::TCertificate(TCryptoProvider* provider, const TStoreEntry& context)
    : Provider(provider), FContext(context) {
  X509* cert = FContext.Certificate.get();
  const X509_NAME* subject = X509_get_subject_name(cert);
  const X509_NAME* issuer = X509_get_issuer_name(cert);
  Email = FirstAttribute(subject, NID_pkcs9_emailAddress);
  // The subject's own e-mail attribute wins; the alternative name is only the fallback.
  if (Email.empty()) Email = SanEmail(cert);
  IssuedTo = SimpleDisplayName(subject, Email);
  IssuedBy = SimpleDisplayName(issuer, FirstAttribute(issuer, NID_pkcs9_emailAddress));
  Subject = NameToX500(subject);
  SerialNumber = SerialText(X509_get0_serialNumber(cert));
  ValidFrom = TimeToLocal(X509_get0_notBefore(cert));
  ValidTo = TimeToLocal(X509_get0_notAfter(cert));
  const X509_ALGOR* sigAlg = X509_get0_tbs_sigalg(cert);
  const ASN1_OBJECT* obj = nullptr;
  X509_ALGOR_get0(&obj, nullptr, nullptr, sigAlg);
  SignatureAlgorithm = ObjText(obj);
  SignatureAlgorithmName = OidName(SignatureAlgorithm);
  SignatureAlgorithmId = CertOIDToAlgId(SignatureAlgorithm);
  ASN1_OBJECT* keyObj = nullptr;
  if (X509_PUBKEY_get0_param(&keyObj, nullptr, nullptr, nullptr, X509_get_X509_PUBKEY(cert)) == 1)
    PublicKeyAlgorithm = ObjText(keyObj);
  PublicKeyAlgorithmName = OidName(PublicKeyAlgorithm);
  PublicKeyAlgorithmId = CertOIDToAlgId(PublicKeyAlgorithm);
  FUsage = ExtensionUsage(cert);
  if (!FContext.PropsFile.empty() && FileExists(FContext.PropsFile)) {
    TMemIniFile props(FContext.PropsFile);
    const std::string& s = FContext.PropsSection;
    FFriendlyName = props.ReadString(s, "FriendlyName", "");
    // ValueExists tells an empty EKU entry from a missing one: an empty entry replaces the
    // extension's list, and HasUsage then accepts every OID.
    if (props.ValueExists(s, "EKU")) FUsage = props.ReadString(s, "EKU", "");
    PrivateKey = props.ReadString(s, "KeyContainer", "");
    PrivateKeyLocal = props.ReadString(s, "KeyLocal", "1") != "0";
  }
  // Failed lookups above may leave entries in the thread's OpenSSL error queue, where a later
  // operation could take them for its own.
  ERR_clear_error();
}

namespace {

// The items of a usage text, split at ",", ";" and line breaks.
std::vector<std::string> UsageItems(const std::string& usage) {
  std::vector<std::string> items;
  std::string item;
  // The loop runs one step past the end and treats that step as a comma, which flushes the last
  // item. Empty items are dropped, blanks are kept: "1.2;;1.3" gives "1.2" and "1.3".
  for (size_t i = 0; i <= usage.size(); ++i) {
    char c = i < usage.size() ? usage[i] : ',';
    if (c == ',' || c == ';' || c == '\r' || c == '\n') {
      if (!item.empty()) items.push_back(item);
      item.clear();
    } else {
      item += c;
    }
  }
  return items;
}

}  // namespace

bool TCertificate::HasUsage(const std::string& oid) const {
  if (FUsage.empty()) return true;
  for (const std::string& item : UsageItems(FUsage))
    if (item == oid) return true;
  return false;
}

void TCertificate::WriteProperty(const std::string& ident, const std::string& value) {
  if (FContext.PropsFile.empty()) return;  // a certificate of no file keeps it in memory
  try {
    TMemIniFile props(FContext.PropsFile);
    props.WriteString(FContext.PropsSection, ident, value);
    props.UpdateFile();
  } catch (const Exception&) {
    // Whatever Exception the file raises reaches the caller as one crypto error.
    RaiseCryptError(crypt_error::kAccessDenied);
  }
}

void TCertificate::SetFriendlyName(const std::string& value) {
  if (value == FFriendlyName) return;
  // Written first, so that a failed write raises and leaves the field at its old value.
  WriteProperty("FriendlyName", value);
  FFriendlyName = value;
}

void TCertificate::SetUsage(const std::string& value) {
  if (value == FUsage) return;
  std::string items;
  // The file gets the items joined by commas, while the field keeps the caller's text: "1.2;1.3"
  // is stored as "1.2,1.3".
  for (const std::string& item : UsageItems(value)) items += (items.empty() ? "" : ",") + item;
  WriteProperty("EKU", items);
  FUsage = value;
}

std::shared_ptr<TKeyMaterial> TCertificate::OwnKey() const {
  // A key that came with the store entry goes before a named container, so PrivateKey is not
  // looked at in that case.
  if (FContext.Key) return FContext.Key;
  if (PrivateKey.empty()) RaiseCryptError(crypt_error::kNoKey);
  return OpenKeyContainer(PrivateKey, PrivateKeyLocal);
}

std::string TCertificate::GetTextSignatureValue(const std::string& s, TCryptAlgorithm alg,
                                                TCertificateKeyType keyType) {
  // Alg 0 picks the hash of the certificate's own signature: sha256RSA gives 0x800C. Provider is a
  // plain pointer, so it must still exist when this is called.
  return Provider->GetTextSignatureValue(s, alg ? alg : SignatureAlgorithmId, this, keyType, false);
}

std::string TCertificate::GetDataSignatureValue(const TDataObject* data, TCryptAlgorithm alg,
                                                TCertificateKeyType keyType) {
  return Provider->GetDataSignatureValue(data, alg ? alg : SignatureAlgorithmId, this, keyType, false);
}

// ---- TCertificateList -------------------------------------------------------

TCertificateList::TCertificateList(bool ownsObjects) : FOwnsObjects(ownsObjects) {}
TCertificateList::~TCertificateList() { Clear(); }

// An owning list deletes each pointer it holds, so the same certificate must not be added to it
// twice.
void TCertificateList::Add(TCertificate* certificate) { FItems.push_back(certificate); }

void TCertificateList::Clear() {
  if (FOwnsObjects)
    for (TCertificate* c : FItems) delete c;
  // Emptying the list also keeps the destructor's Clear from deleting the same objects again.
  FItems.clear();
}

TCertificate* TCertificateList::Items(int index) const {
  // The check comes before the cast, which would turn a negative index into a huge one.
  if (index < 0 || index >= Count()) throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  return FItems[size_t(index)];
}
