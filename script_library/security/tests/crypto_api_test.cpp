/*
 * Checks providers, certificates, stores and messages against the openssl command-line tool and
 * against the stores and key containers laid out under Home. A provider opens a store and finds
 * certificates in it; a certificate then signs, encrypts, decrypts and verifies with a key held in
 * a container. Results are either compared with the tool's bytes or handed to the tool to verify,
 * and the tool's own messages are fed back the other way. Tests that add a store, a provider list,
 * a password file or certificate properties under Home take them out again at their end. GOST
 * checks run only when the fixture's Gost flag is set.
 */
#include "script_library/security/crypto_api.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <algorithm>
#include <ctime>

#include "crypto_fixture.h"
#include "platform/date_time.h"
#include "platform/exceptions.h"
#include "platform/tests/error_of.h"
#include "platform/os.h"
#include "platform/strfunc.h"
#include "platform/text.h"
#include "script_library/security/crypto_errors.h"

using namespace crypto_test;

namespace {

// Signatures come out of the API in the opposite byte order to openssl's, so one side must be
// turned round before they are compared or verified. The argument is a copy, and zero bytes inside
// it are kept.
std::string Reversed(std::string s) {
  std::reverse(s.begin(), s.end());
  return s;
}

// Base for the tests below: one provider of type 1 with no name given, and a shortcut for lookups
// in the MY store.
class CryptoApi : public CryptoHome {
 protected:
  TCryptoProvider Rsa{"", 1};
  // Empty search values match anything, so only issuedTo narrows the search. The result is null
  // when nothing matches, and the caller owns it.
  std::unique_ptr<TCertificate> Find(const std::string& issuedTo) {
    return Rsa.FindCertificate("", issuedTo, "", "MY");
  }
};

TEST_F(CryptoApi, ProvidersByNameWhateverTheCase) {
  TCryptoAPI api(nullptr);
  ASSERT_GE(api.ProviderCount(), 1);
  TCryptoProvider* p = api.Provider("rsa CRYPTOGRAPHIC provider");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->ProviderType, 1);
  EXPECT_EQ(api.Provider("no such provider"), nullptr);
  EXPECT_EQ(api.ProviderCount(), Gost ? 4 : 1);
  // Strictly less, not less or equal: the list must be sorted without regard to case and must hold
  // no two names that differ in case only.
  for (int i = 1; i < api.ProviderCount(); ++i) EXPECT_LT(CompareText(api.Providers(i - 1)->Name, api.Providers(i)->Name), 0);
  // A list file names the providers instead.
  WriteFile(Home + "/providers.list", "Second,1\nfirst,75\n");
  // The file was written after api had built its list, so the new names show up only once it is
  // read again.
  api.Refresh();
  EXPECT_EQ(api.ProviderCount(), 2);
  // "first" is second in the file but sorts before "Second" when case is ignored. A plain byte
  // comparison would put "S" (0x53) before "f" (0x66) and fail here.
  EXPECT_EQ(api.Providers(0)->Name, "first");
  std::remove((Home + "/providers.list").c_str());
}

TEST_F(CryptoApi, CertificateFields) {
  std::unique_ptr<TCertificateList> list = Rsa.GetCertificates("my");
  // The items are dereferenced by index below, so a wrong count must stop the test at once. The
  // order is Alice, Bob and then, with GOST, the GOST certificate.
  ASSERT_EQ(list->Count(), Gost ? 3 : 2);
  TCertificate* alice = list->Items(0);
  TCertificate* bob = list->Items(1);
  // Each row holds text on both sides so that one loop can compare them all; numeric ids go
  // through to_string, so 0x800C is compared as "32780". The serial 008A2B needs its zero byte
  // because 8A has the top bit set and would otherwise read as negative in DER.
  struct TCase {
    const char* What;
    std::string Got, Expected;
  } cases[] = {
      {"IssuedTo", alice->IssuedTo, "Alice Test"},
      {"IssuedBy", alice->IssuedBy, "Test CA"},
      {"Subject, quoted where needed", alice->Subject, "C=RU, O=\"Org, Inc.\", CN=Alice Test"},
      {"Email from the alternative name", alice->Email, "alice@example.org"},
      {"Email from the subject", bob->Email, "bob@example.org"},
      {"SerialNumber keeps its leading zero byte", alice->SerialNumber, "008A2B"},
      {"SerialNumber", bob->SerialNumber, "0102"},
      {"PrivateKey from the properties", alice->PrivateKey, "alice"},
      {"no Usage", alice->Usage(), ""},
      {"Usage from the extension", bob->Usage(), "1.3.6.1.5.5.7.3.17"},
      {"SignatureAlgorithm", alice->SignatureAlgorithm, "1.2.840.113549.1.1.11"},
      {"SignatureAlgorithmName", alice->SignatureAlgorithmName, "sha256RSA"},
      {"SignatureAlgorithmId", std::to_string(alice->SignatureAlgorithmId), std::to_string(0x800C)},
      {"PublicKeyAlgorithm", alice->PublicKeyAlgorithm, "1.2.840.113549.1.1.1"},
      {"PublicKeyAlgorithmName", alice->PublicKeyAlgorithmName, "RSA"},
      {"PublicKeyAlgorithmId", std::to_string(alice->PublicKeyAlgorithmId), std::to_string(0xA400)},
  };
  for (const TCase& c : cases) EXPECT_EQ(c.Got, c.Expected) << c.What;
  // Empty usage allows everything; "...3.17" is not "...3.1".
  EXPECT_TRUE(alice->IsServerAuthentication() && alice->IsClientAuthentication() && alice->IsCodeSigning() &&
              alice->IsSecureEmail());
  EXPECT_FALSE(bob->IsServerAuthentication() || bob->IsClientAuthentication() || bob->IsCodeSigning() ||
               bob->IsSecureEmail());
  // The GOST signature id is that of the hash alone, while the name covers both the hash and the
  // key algorithm.
  if (Gost) {
    TCertificate* gost = list->Items(2);
    EXPECT_EQ(gost->SignatureAlgorithmName, "GOST R 34.11/34.10-2001");
    EXPECT_EQ(gost->SignatureAlgorithmId, crypt_alg::kGost94);
    EXPECT_EQ(gost->PublicKeyAlgorithmName, "GOST R 34.10-2001");
  }
  // A certificate outlives the list and the store it came from.
  auto kept = std::make_unique<TCertificate>(&Rsa, alice->Context());
  // alice and bob came from this list and must not be used after it is gone; only kept, built on
  // Alice's context, is read from here on.
  list.reset();
  EXPECT_EQ(kept->IssuedTo, "Alice Test");
}

TEST_F(CryptoApi, ValidityInLocalTime) {
  // The value is copied because the setenv below may invalidate the pointer from getenv.
  // Afterwards oldTz serves only to tell "was unset" from "was set".
  const char* oldTz = getenv("TZ");
  std::string saved = oldTz ? oldTz : "";
  // POSIX counts zone offsets westward, so "MSK-3" means three hours ahead of UTC. The certificate
  // is looked up only after tzset, with the new zone already in force.
  setenv("TZ", "MSK-3", 1);
  tzset();
  std::unique_ptr<TCertificate> alice = Find("Alice Test");
  FILE* f = fopen((Dir + "/alice.pem").c_str(), "r");
  X509* x = PEM_read_X509(f, nullptr, nullptr, nullptr);
  fclose(f);
  struct tm tm = {};
  // The expected time is read from the PEM file by OpenSSL, independently of the API, and is in
  // UTC. The notBefore pointer still belongs to x, so it must be converted before X509_free.
  ASN1_TIME_to_tm(X509_get0_notBefore(x), &tm);
  X509_free(x);
  // struct tm counts years from 1900 and months from 0, hence the two additions.
  TDateTime utc = EncodeDate(Word(tm.tm_year + 1900), Word(tm.tm_mon + 1), Word(tm.tm_mday)) +
                  EncodeTime(Word(tm.tm_hour), Word(tm.tm_min), Word(tm.tm_sec), 0);
  // TDateTime counts in days, so three hours are 3.0 / 24 = 0.125. The tolerance of 1e-6 day is a
  // little under a tenth of a second.
  EXPECT_NEAR(alice->ValidFrom, utc + 3.0 / 24, 1e-6);
  // The zone offset cancels out in the difference, so this holds only if ValidTo was shifted by
  // the same amount as ValidFrom.
  EXPECT_NEAR(alice->ValidTo - alice->ValidFrom, 10, 1e-6);
  // The zone belongs to the whole process and would leak into later tests. A variable that was not
  // set is removed again rather than left empty.
  if (oldTz) setenv("TZ", saved.c_str(), 1); else unsetenv("TZ");
  tzset();
}

// The inner block destroys the first certificate object, so the second lookup can see only what
// was stored outside it.
TEST_F(CryptoApi, FriendlyNameAndUsageSurviveAReopen) {
  {
    std::unique_ptr<TCertificate> alice = Find("Alice Test");
    alice->SetFriendlyName("My key");
    alice->SetUsage("1.3.6.1.5.5.7.3.4;1.3.6.1.5.5.7.3.2");
    EXPECT_EQ(alice->Usage(), "1.3.6.1.5.5.7.3.4;1.3.6.1.5.5.7.3.2");
    EXPECT_TRUE(alice->IsSecureEmail());
    EXPECT_FALSE(alice->IsServerAuthentication());
    // A new value replaces the old list instead of adding to it: secure email, allowed a moment
    // ago, is refused again.
    alice->SetUsage("1.3.6.1.5.5.7.3.1");
    EXPECT_TRUE(alice->IsServerAuthentication());
    EXPECT_FALSE(alice->IsClientAuthentication() || alice->IsCodeSigning() || alice->IsSecureEmail());
    // Puts the two-item list back, as it is the last value set that the reopened certificate must
    // show.
    alice->SetUsage("1.3.6.1.5.5.7.3.4;1.3.6.1.5.5.7.3.2");
  }
  std::unique_ptr<TCertificate> again = Find("Alice Test");
  EXPECT_EQ(again->FriendlyName(), "My key");
  // The object that was given the list returns it with semicolons as written, but after a reopen
  // the items are joined with commas.
  EXPECT_EQ(again->Usage(), "1.3.6.1.5.5.7.3.4,1.3.6.1.5.5.7.3.2");
  EXPECT_EQ(again->PrivateKey, "alice");  // the other properties stay
  // Clears both properties, since CertificateFields expects Alice to have an empty usage.
  again->SetUsage("");
  again->SetFriendlyName("");
}

TEST_F(CryptoApi, FindingAndOpeningStores) {
  // With no search values and no store name, the first certificate of MY is returned.
  std::unique_ptr<TCertificate> first = Rsa.FindCertificate("", "", "");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->IssuedTo, "Alice Test");
  // The arguments are serial number, subject name and issuer name, and all of them must match.
  // Names are compared without regard to case.
  EXPECT_EQ(Rsa.FindCertificate("0102", "bob", "test ca")->IssuedTo, "Bob");
  // The serial is Bob's and the name Alice's. A search without a match gives null, whereas a store
  // that does not open throws, as the loop below shows.
  EXPECT_FALSE(Rsa.FindCertificate("0102", "Alice Test", ""));
  EXPECT_EQ(Rsa.GetCertificates("Root")->Items(0)->IssuedTo, "Test CA");
  EXPECT_EQ(Rsa.GetCertificates("CA")->Count(), 0);  // a known store without a folder is empty
  // "../stores/MY" would lead to a real folder if it were simply joined to the path, so it must be
  // refused as a name. OpenStore reports failure as 0; the two calls built on it throw.
  for (const char* bad : {"NoSuchStore", "../stores/MY", ""}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(Rsa.OpenStore(bad), 0);
    EXPECT_EQ(ErrorOf([&] { Rsa.GetCertificates(bad); }),
              "System Error.  Code: 2.\r\nThe system cannot find the file specified");
    EXPECT_THROW(Rsa.FindCertificate("", "", "", bad), EOSError);
  }
  TCertificateStoreHandle h = Rsa.OpenStore("MY");
  EXPECT_GT(h, 0);
  Rsa.CloseStore(h);
  Rsa.CloseStore(h);  // a second close is ignored
}

// Store and container names in another letter case, Cyrillic and Ё/ё
// included, name the same store or container; a folder written exactly as
// asked wins over one that differs in case only (else the first by name).
TEST_F(CryptoApi, StoreAndContainerNamesWhateverTheCase) {
  const std::string stores = Home + "/stores/";
  // The folder on disk gets its name through RU and then AnsiToSysPath, while the API is later
  // given the RU form alone and must do the path conversion itself. An existing folder is reused.
  auto store = [&](const std::string& name, const std::string& certificate) {
    const std::string folder = stores + AnsiToSysPath(RU(name.c_str()));
    Shell("mkdir -p '" + folder + "' && cp " + certificate + " '" + folder + "/'");
  };
  store("Личное", Home + "/stores/ROOT/ca.cer");
  store("Ёлка", Home + "/stores/ROOT/ca.cer");
  // The two folders differ in case only but hold different certificates, so the first certificate
  // found tells which folder was opened.
  store("Пара", Home + "/stores/MY/alice.cer");
  store("ПАРА", Home + "/stores/ROOT/ca.cer");
  Shell("cp " + Home + "/containers/user/other.key '" + Home + "/containers/user/" + AnsiToSysPath(RU("Ключ")) + ".key'");
  // "Пара" and "ПАРА" each open their exact folder. "пара" matches neither exactly, so the first
  // by name, "ПАРА" with Test CA, is taken. "ЕЛКА" fails because Е and Ё are different letters,
  // and "Личн" because part of a name is not enough.
  struct {
    const char* name;
    const char* firstIssuedTo;  // nullptr: the store does not open
  } table[] = {
      {"ЛИЧНОЕ", "Test CA"}, {"личное", "Test CA"}, {"Личное", "Test CA"}, {"ёЛКА", "Test CA"},
      {"ЁЛКА", "Test CA"},   {"my", "Alice Test"},  {"ПАРА", "Test CA"},   {"Пара", "Alice Test"},
      {"пара", "Test CA"},   {"ЕЛКА", nullptr},     {"Личн", nullptr},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.name);
    const std::string name = RU(row.name);
    TCertificateStoreHandle h = Rsa.OpenStore(name);
    // Closed before the checks so that no path out of the loop body leaves it open; below, h is
    // only compared as a number. For the rows that do not open, this also closes a handle of 0.
    Rsa.CloseStore(h);
    if (!row.firstIssuedTo) {
      EXPECT_EQ(h, 0);
      EXPECT_THROW(Rsa.FindCertificate("", "", "", name), EOSError);
      continue;
    }
    EXPECT_GT(h, 0);
    EXPECT_EQ(Rsa.GetCertificates(name)->Items(0)->IssuedTo, row.firstIssuedTo);
    EXPECT_TRUE(Rsa.FindCertificate("", row.firstIssuedTo, "", name));
  }
  for (const char* container : {"КЛЮЧ", "ключ", "Ключ"}) {
    SCOPED_TRACE(container);
    // A fresh provider for each spelling, so that each name is really looked up instead of meeting
    // a context that is already held.
    TCryptoProvider p("", 1);
    EXPECT_NO_THROW(p.AcquireContext(RU(container), true));
    p.ReleaseContext();
  }
  // Removes the added stores and the copied key, leaving Home as the test found it.
  Shell("rm -rf '" + stores + AnsiToSysPath(RU("Личное")) + "' '" + stores + AnsiToSysPath(RU("Ёлка")) + "' '" + stores +
        AnsiToSysPath(RU("Пара")) + "' '" + stores + AnsiToSysPath(RU("ПАРА")) + "' '" + Home + "/containers/user/" +
        AnsiToSysPath(RU("Ключ")) + ".key'");
}

// Follows the count: two equal acquires make 2, the two refused ones leave it at 2, and the
// releases bring it to 1 and then 0. A context can be acquired again only with the same container
// and the same user or machine choice.
TEST_F(CryptoApi, ContextsAreCountedAndContainersNeverMade) {
  TCryptoProvider p("", 1);
  p.AcquireContext("alice", true);
  p.AcquireContext("alice", true);
  EXPECT_EQ(ErrorOf([&] { p.AcquireContext("other", true); }), "Context already acquired");
  EXPECT_EQ(ErrorOf([&] { p.AcquireContext("alice", false); }), "Context already acquired");
  p.ReleaseContext();
  EXPECT_TRUE(p.ContextAcquired());
  p.ReleaseContext();
  EXPECT_FALSE(p.ContextAcquired());
  p.ReleaseContext();  // nothing held: nothing happens
  // Written out as try and catch because both the message and ErrorCode are checked; ADD_FAILURE
  // covers the case where nothing is thrown.
  try {
    p.AcquireContext("missing", true);
    ADD_FAILURE();
  } catch (const EOSError& e) {
    EXPECT_EQ(e.Message(), "System Error.  Code: -2146893802.\r\nKeyset does not exist");
    // The Windows code 0x80090016 read as a signed 32-bit number, which is why it is negative here
    // and in the message.
    EXPECT_EQ(e.ErrorCode, -2146893802);
  }
  // A failed acquire must not leave a new key file behind.
  EXPECT_FALSE(FileExists(Home + "/containers/user/missing.key"));
  EXPECT_THROW(p.AcquireContext("alice", false), EOSError);  // not in the machine's key set
  // The path leads back to a container that exists, yet it is refused because a container name may
  // not climb out of its folder.
  EXPECT_THROW(p.AcquireContext("../user/alice", true), EOSError);
  // A password file others may read is refused.
  WriteFile(Home + "/containers/user/other.pass", "x");
  // Sets the mode outright, since the one a new file gets may depend on the umask. 0644 lets group
  // and others read.
  chmod((Home + "/containers/user/other.pass").c_str(), 0644);
  EXPECT_EQ(ErrorOf([&] { p.AcquireContext("other", true); }), "System Error.  Code: -2146893808.\r\nAccess denied");
  // The other container must be usable again, as the signature test signs with it.
  std::remove((Home + "/containers/user/other.pass").c_str());
  // An unknown name or type does no harm at construction; the error comes with AcquireContext.
  TCryptoProvider unknown("Nobody's Provider", 1);
  EXPECT_THROW(unknown.AcquireContext(), EOSError);
  TCryptoProvider badType("", 99);
  EXPECT_EQ(ErrorOf([&] { badType.AcquireContext(); }), "System Error.  Code: -2146893801.\r\nProvider type not defined");
}

TEST_F(CryptoApi, DigestsEqualTheCommandLineTool) {
  std::string text = "Zarvo \x01\x00 digest";
  // A one-character string is used to get a real zero byte into the text. A digest that stopped at
  // the first zero would miss "end" and differ from the tool's.
  text += std::string(1, '\0') + "end";
  WriteFile(Dir + "/digest.in", text);
  struct TCase {
    TCryptAlgorithm Alg;
    const char* Name;
    int ProviderType;
  } cases[] = {{crypt_alg::kMd5, "md5", 1},     {crypt_alg::kSha1, "sha1", 1},
               {crypt_alg::kSha256, "sha256", 1}, {crypt_alg::kSha512, "sha512", 1},
               {crypt_alg::kGost94, "md_gost94", 75}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    if (c.ProviderType != 1 && !Gost) continue;
    TCryptoProvider p("", c.ProviderType);
    // -binary makes the tool print the raw digest instead of hex, so it can be compared directly.
    // The text and data object variants must both equal it.
    std::string expected = Shell("openssl dgst " + std::string(c.ProviderType != 1 ? "-engine gost " : "") + "-" +
                               c.Name + " -binary " + Dir + "/digest.in");
    EXPECT_EQ(p.GetTextDigestValue(text, c.Alg), expected);
    std::unique_ptr<TDataObject> data(NewData(text));
    EXPECT_EQ(p.GetDataDigestValue(data.get(), c.Alg), expected);
  }
  // The algorithm is a known one, but a provider of type 1 does not offer it. The next check uses
  // an id that none of the cases above has.
  EXPECT_EQ(ErrorOf([&] { Rsa.GetTextDigestValue("x", crypt_alg::kGost94); }),
            "System Error.  Code: -2146893816.\r\nInvalid algorithm specified");
  EXPECT_THROW(Rsa.GetTextDigestValue("x", 0x1234), EOSError);
}

TEST_F(CryptoApi, HashSignaturesAreReversedAndUseTheRightKey) {
  std::string text = "sign me";
  WriteFile(Dir + "/sign.in", text);
  // RSA signatures with openssl's default padding are deterministic, so the same key and text give
  // the same bytes and an exact comparison is possible.
  std::string expected = Reversed(Shell("openssl dgst -sha1 -sign " + Dir + "/alice.key " + Dir + "/sign.in"));
  // 256 bytes is the signature length of a 2048-bit key. The check also stops the test if the tool
  // failed and printed something else.
  ASSERT_EQ(expected.size(), 256u);
  std::unique_ptr<TCertificate> alice = Find("Alice Test");
  // The certificate's own container signs...
  EXPECT_EQ(alice->GetTextSignatureValue(text, crypt_alg::kSha1), expected);
  std::unique_ptr<TDataObject> data(NewData(text));
  EXPECT_EQ(alice->GetDataSignatureValue(data.get(), crypt_alg::kSha1), expected);
  // ...or DefaultContainer's key when set, which must match the certificate.
  TCryptoProvider p("", 1);
  p.DefaultContainer = "alice";
  EXPECT_EQ(p.GetTextSignatureValue(text, crypt_alg::kSha1, alice.get()), expected);
  p.DefaultContainer = "other";
  // The container opens and has a key, but not the one in Alice's certificate, so signing is
  // refused instead of yielding a signature that her certificate could not verify.
  EXPECT_EQ(ErrorOf([&] { p.GetTextSignatureValue(text, crypt_alg::kSha1, alice.get()); }),
            "System Error.  Code: -2146893821.\r\nBad Key");
  // Without a certificate, the container's key signs whatever it is.
  std::string other = Reversed(Shell("openssl dgst -sha256 -sign " + Dir + "/other.key " + Dir + "/sign.in"));
  EXPECT_EQ(p.GetTextSignatureValue(text, crypt_alg::kSha256, nullptr), other);
  // Signing acquires the container by itself and must release it again, or a later acquire with
  // another name would be refused.
  EXPECT_FALSE(p.ContextAcquired());
  // Alg 0: the hash of the certificate's own signature (SHA-256).
  EXPECT_EQ(alice->GetTextSignatureValue(text),
            Reversed(Shell("openssl dgst -sha256 -sign " + Dir + "/alice.key " + Dir + "/sign.in")));
  // The PKCS#12 certificate brings its key.
  std::unique_ptr<TCertificate> bob = Find("Bob");
  EXPECT_EQ(bob->GetTextSignatureValue(text, crypt_alg::kSha1),
            Reversed(Shell("openssl dgst -sha1 -sign " + Dir + "/bob.key " + Dir + "/sign.in")));
  // A certificate without a key cannot sign.
  std::unique_ptr<TCertificate> ca = Rsa.FindCertificate("", "", "", "ROOT");
  EXPECT_EQ(ErrorOf([&] { ca->GetTextSignatureValue(text, crypt_alg::kSha1); }),
            "System Error.  Code: -2146893811.\r\nKey does not exist");
}

// GOST signatures contain a random part and differ each time, so they cannot be compared with the
// tool's output as the RSA ones are. The tool verifies the signature instead, with the public key
// taken from the certificate.
TEST_F(CryptoApi, GostSignaturesVerifyReversed) {
  if (!Gost) GTEST_SKIP() << "no GOST engine";
  TCryptoProvider g("", 75);
  std::unique_ptr<TCertificate> cert = g.FindCertificate("", "Gost", "");
  ASSERT_TRUE(cert);
  std::string text = "ГОСТ";
  std::string sig = cert->GetTextSignatureValue(text, crypt_alg::kGost94);
  WriteFile(Dir + "/g.in", text);
  WriteFile(Dir + "/g.sig", Reversed(sig));
  Shell("openssl x509 -engine gost -in " + Home + "/stores/MY/gost.pem -pubkey -noout -out " + Dir + "/g.pub");
  // Starts as a failure, so the final check cannot pass unless Shell stores a zero.
  int rc = 1;
  std::string out = Shell("openssl dgst -engine gost -md_gost94 -verify " + Dir + "/g.pub -signature " + Dir +
                            "/g.sig " + Dir + "/g.in",
                        &rc);
  EXPECT_EQ(rc, 0) << out;
}

class CryptoMessages : public CryptoApi {
 protected:
  // Runs openssl cms on input and returns what it prints. Each call overwrites the same input
  // file, and args come last so that they can end with recipient certificate files. Pass rc when
  // the exit status matters.
  std::string Cms(const std::string& args, const std::string& input, int* rc = nullptr) {
    WriteFile(Dir + "/cms.in", input);
    return Shell("openssl cms -in " + Dir + "/cms.in " + args, rc);
  }
};

TEST_F(CryptoMessages, SignedMessagesBothWays) {
  std::unique_ptr<TCertificate> alice = Find("Alice Test");
  std::unique_ptr<TCertificate> bob = Find("Bob");
  // The length is given because the text holds a zero byte: 6 + 1 + 2 + 7 = 16 characters, and the
  // 17th is the literal's own closing zero. The zero and the CR LF would expose any handling as
  // text.
  std::unique_ptr<TDataObject> content(NewData(std::string("binary\0\r\ncontent", 17)));
  const std::string a = Dir + "/alice.pem";
  for (bool detached : {false, true}) {
    for (bool include : {false, true}) {
      SCOPED_TRACE(std::string(detached ? "detached" : "attached") + (include ? ", with certificates" : ""));
      // bob stays owned by his unique_ptr, so the list is created with false and must not delete
      // him.
      TCertificateList extra(false);
      extra.Add(bob.get());
      std::unique_ptr<TDataObject> msg = alice->Sign(content.get(), detached, include, &extra);
      WriteFile(Dir + "/content", std::string(reinterpret_cast<char*>(content->Data()), 17));
      std::string contentArg = detached ? " -content " + Dir + "/content" : "";
      int rc = 1;
      std::string out = Cms("-verify -binary -noverify -inform DER" + contentArg,
                            std::string(reinterpret_cast<char*>(msg->Data()), size_t(msg->Size())), &rc);
      // Without certificates the message names its signer only.
      EXPECT_EQ(rc == 0, include);
      out = Cms("-verify -binary -noverify -inform DER -certfile " + a + contentArg,
                std::string(reinterpret_cast<char*>(msg->Data()), size_t(msg->Size())), &rc);
      EXPECT_EQ(rc, 0);
      if (!detached) {
        EXPECT_EQ(out, std::string("binary\0\r\ncontent", 17));
      }
      if (detached) {
        // Nothing is returned to compare: a bad signature throws, as the checks at the end show,
        // so coming back at all is the success.
        alice->VerifyDetached(content.get(), msg.get());
      } else {
        EXPECT_EQ(alice->VerifyEnveloped(msg.get())->Size(), 17);
      }
    }
  }
  // The command-line tool's messages into ours.
  std::string attached = Cms("-sign -noattr -md sha1 -binary -outform DER -nodetach -signer " + a + " -inkey " + Dir +
                             "/alice.key", "from openssl");
  std::unique_ptr<TDataObject> msg(NewData(attached));
  EXPECT_EQ(alice->VerifyEnveloped(msg.get())->AsString(), "from openssl");
  std::string detachedSig =
      Cms("-sign -noattr -md sha1 -binary -outform DER -signer " + a + " -inkey " + Dir + "/alice.key", "detached");
  std::unique_ptr<TDataObject> sig(NewData(detachedSig));
  std::unique_ptr<TDataObject> data(NewData("detached"));
  alice->VerifyDetached(data.get(), sig.get());
  // A changed byte, another signer, no message at all.
  std::unique_ptr<TDataObject> other(NewData("detacheD"));
  // Only the case of the last letter differs, which is enough to change the hash.
  EXPECT_THROW(alice->VerifyDetached(other.get(), sig.get()), EOSError);
  EXPECT_THROW(bob->VerifyEnveloped(msg.get()), EOSError);
  std::unique_ptr<TDataObject> junk(NewData("not a message"));
  EXPECT_THROW(alice->VerifyEnveloped(junk.get()), EOSError);
}

TEST_F(CryptoMessages, EnvelopedMessagesBothWays) {
  std::unique_ptr<TCertificate> alice = Find("Alice Test");
  std::unique_ptr<TDataObject> content(NewData("secret"));
  std::unique_ptr<TDataObject> msg = alice->Encrypt(content.get());
  std::string bytes(reinterpret_cast<char*>(msg->Data()), size_t(msg->Size()));
  EXPECT_EQ(Cms("-decrypt -inform DER -recip " + Dir + "/alice.pem -inkey " + Dir + "/alice.key", bytes), "secret");
  // Prints the message structure to see which cipher Encrypt chose; decrypting alone would not
  // tell.
  EXPECT_NE(Cms("-cmsout -print -inform DER", bytes).find("aes-256-cbc"), std::string::npos);
  EXPECT_EQ(alice->Decrypt(msg.get())->AsString(), "secret");
  for (const char* cipher : {"-aes256", "-rc2", "-des3"}) {
    SCOPED_TRACE(cipher);
    // OpenSSL 3 keeps RC2 in its legacy provider. Naming a provider turns off the automatic
    // loading of the default one, so both are listed.
    std::string enc = Cms(std::string("-provider legacy -provider default -encrypt -binary -outform DER ") + cipher + " " + Dir + "/alice.pem", "legacy");
    // An empty result means the tool failed; stopping here keeps that from looking like a Decrypt
    // error.
    ASSERT_FALSE(enc.empty());
    std::unique_ptr<TDataObject> in(NewData(enc));
    EXPECT_EQ(alice->Decrypt(in.get())->AsString(), "legacy");
  }
  std::unique_ptr<TCertificate> bob = Find("Bob");
  EXPECT_THROW(bob->Decrypt(msg.get()), EOSError);  // not a recipient
  std::unique_ptr<TCertificate> ca = Rsa.FindCertificate("", "", "", "ROOT");
  EXPECT_THROW(ca->Decrypt(msg.get()), EOSError);  // no key
  // Several recipients, each able to read it.
  TCertificateList both(false);
  both.Add(alice.get());
  both.Add(bob.get());
  std::unique_ptr<TDataObject> shared = TCertificate::EncryptFor(&both, content.get());
  // Bob is second in the list, so his reading it shows that recipients after the first get the
  // content key too.
  EXPECT_EQ(bob->Decrypt(shared.get())->AsString(), "secret");
  if (Gost) {
    TCryptoProvider g("", 75);
    std::unique_ptr<TCertificate> gost = g.FindCertificate("", "Gost", "");
    std::unique_ptr<TDataObject> gmsg = gost->Encrypt(content.get());
    std::string gbytes(reinterpret_cast<char*>(gmsg->Data()), size_t(gmsg->Size()));
    // The object identifier of the GOST 28147-89 cipher must appear in the printed structure.
    EXPECT_NE(Cms("-engine gost -cmsout -print -inform DER", gbytes).find("1.2.643.2.2.21"), std::string::npos);
    EXPECT_EQ(gost->Decrypt(gmsg.get())->AsString(), "secret");
    std::string enc = Cms("-engine gost -encrypt -gost89 -binary -outform DER " + Home + "/stores/MY/gost.pem", "g");
    ASSERT_FALSE(enc.empty());
    std::unique_ptr<TDataObject> in(NewData(enc));
    EXPECT_EQ(gost->Decrypt(in.get())->AsString(), "g");
  }
}

TEST_F(CryptoMessages, GostSignedMessages) {
  if (!Gost) GTEST_SKIP() << "no GOST engine";
  TCryptoProvider g("", 75);
  std::unique_ptr<TCertificate> gost = g.FindCertificate("", "Gost", "");
  std::unique_ptr<TDataObject> content(NewData("gost content"));
  // Attached and with certificates included, so the tool can verify it below without a -certfile.
  std::unique_ptr<TDataObject> msg = gost->Sign(content.get(), false, true);
  std::string bytes(reinterpret_cast<char*>(msg->Data()), size_t(msg->Size()));
  int rc = 1;
  EXPECT_EQ(Cms("-engine gost -verify -binary -noverify -inform DER", bytes, &rc), "gost content");
  EXPECT_EQ(rc, 0);
  // Looks for the identifier of the GOST R 34.11-94 hash, to show that Sign took the hash that
  // goes with the certificate.
  EXPECT_NE(Cms("-engine gost -cmsout -print -inform DER", bytes).find("1.2.643.2.2.9"), std::string::npos);
  EXPECT_EQ(gost->VerifyEnveloped(msg.get())->AsString(), "gost content");
}

}  // namespace
