/*
 * Builds a throw-away certificate store by running openssl in a per-process directory under /tmp,
 * then points the crypto code at it. SetUpTestSuite runs once per suite and fills the static Home,
 * Dir and Gost, which the tests and the two time-stamp helpers read; TearDownTestSuite resets the
 * home folder and deletes the directory. The steps depend on their order, since later openssl
 * commands read keys, certificates and configuration that earlier ones wrote.
 */
#pragma once
// A crypto home made for the tests with the openssl command (no key or
// certificate is committed): in MY an RSA certificate "alice" whose key is
// the user container "alice", a PKCS#12 "bob" with its password file, a GOST
// certificate "gost" (when the GOST engine is installed) whose key is the
// user container "gost"; a CA certificate in ROOT; an RSA container "other"
// that matches no certificate.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "script_library/security/crypto_api.h"

namespace crypto_test {

// Returns what the command prints on standard output. rc is set only when popen succeeded, so
// callers start it at 1 and a shell that could not be started reads as a failure.
inline std::string Shell(const std::string& command, int* rc = nullptr) {
  std::string out;
  FILE* p = popen((command + " 2>/dev/null").c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int status = pclose(p);
  // pclose gives a wait status, not an exit code: on Linux an exit with 1 arrives as 256, and
  // WEXITSTATUS turns it back into 1.
  if (rc) *rc = WEXITSTATUS(status);
  return out;
}

// The temporary stream is closed at the end of the statement, so the bytes are in the file before
// the next command reads it.
inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// A file that cannot be opened gives an empty string, not an error.
inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string Hex(const std::string& b) {
  static const char* d = "0123456789abcdef";
  std::string out;
  // The bytes must be unsigned: a negative char would index before the table. 0xA7 gives d[10] and
  // d[7], so "a7".
  for (unsigned char c : b) {
    out += d[c >> 4];
    out += d[c & 15];
  }
  return out;
}

inline TDataObject* NewData(const std::string& bytes) {
  auto* d = new TDataObject();
  d->SetAsString(bytes);
  return d;
}

class CryptoHome : public ::testing::Test {
 public:
  // Static because gtest calls SetUpTestSuite before any fixture object exists; the tests of a
  // suite share one store.
  static std::string Home, Dir;
  static bool Gost;

  static void SetUpTestSuite() {
    // The process id keeps test programs that run at the same time out of each other's directory.
    Dir = "/tmp/zarvo_crypto_" + std::to_string(getpid());
    Home = Dir + "/home";
    std::string my = Home + "/stores/MY", root = Home + "/stores/ROOT", user = Home + "/containers/user";
    Shell("rm -rf " + Dir + " && mkdir -p " + my + " " + root + " " + user + " " + Home + "/containers/machine");
    std::string d = Dir + "/";
    // The CA and the certificates it issues.
    Shell("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + d + "ca.key -out " + d +
        "ca.pem -days 30 -subj '/CN=Test CA/O=Zarvo Tests'");
    Shell("openssl x509 -in " + d + "ca.pem -outform DER -out " + root + "/ca.cer");
    // Makes a key, a request and a certificate signed by the CA, leaving name.key, name.csr and
    // name.pem in Dir. The extensions travel in a file of their own because "x509 -req" takes them
    // from -extfile.
    auto issue = [&](const std::string& name, const std::string& keyArgs, const std::string& subj,
                     const std::string& ext, const std::string& serial) {
      Shell("openssl genpkey " + keyArgs + " -out " + d + name + ".key");
      WriteFile(d + name + ".ext", ext);
      Shell("openssl req -new -key " + d + name + ".key -subj '" + subj + "' -out " + d + name + ".csr");
      Shell("openssl x509 -req -in " + d + name + ".csr -CA " + d + "ca.pem -CAkey " + d + "ca.key -set_serial " +
          serial + " -days 10 -extfile " + d + name + ".ext -out " + d + name + ".pem");
    };
    issue("alice", "-algorithm RSA -pkeyopt rsa_keygen_bits:2048", "/C=RU/O=Org, Inc./CN=Alice Test",
          "subjectAltName=email:alice@example.org\n", "0x8A2B");
    issue("bob", "-algorithm RSA -pkeyopt rsa_keygen_bits:2048", "/CN=Bob/emailAddress=bob@example.org",
          "extendedKeyUsage=1.3.6.1.5.5.7.3.17\n", "0x0102");
    // This certificate stays in Dir and is not put into MY; only its key goes on to a container.
    issue("other", "-algorithm RSA -pkeyopt rsa_keygen_bits:2048", "/CN=Other", "", "3");
    Shell("openssl x509 -in " + d + "alice.pem -outform DER -out " + my + "/alice.cer");
    // KeyContainer must equal the name of the key file in the user containers, here alice.key, for
    // the certificate to be tied to its key.
    WriteFile(my + "/alice.cer.props", "[Properties]\r\nKeyContainer=alice\r\n");
    Shell("openssl pkcs8 -topk8 -nocrypt -in " + d + "alice.key -out " + user + "/alice.key");
    Shell("openssl pkcs8 -topk8 -nocrypt -in " + d + "other.key -out " + user + "/other.key");
    Shell("openssl pkcs12 -export -in " + d + "bob.pem -inkey " + d + "bob.key -passout pass:bobpass -out " + my +
        "/bob.p12");
    // The same password as in -passout above; the file is then made readable by its owner only.
    WriteFile(my + "/bob.p12.pass", "bobpass\n");
    chmod((my + "/bob.p12.pass").c_str(), 0600);
    int rc = 1;
    // Generating a key doubles as the probe for the engine: any exit code but 0 leaves Gost false,
    // and the GOST files are not made.
    Shell("openssl genpkey -engine gost -algorithm gost2001 -pkeyopt paramset:A -out " + d + "gost.key", &rc);
    Gost = rc == 0;
    if (Gost) {
      Shell("openssl req -engine gost -x509 -key " + d + "gost.key -out " + my + "/gost.pem -days 10 -subj /CN=Gost "
          "-md_gost94");
      Shell("openssl pkcs8 -engine gost -topk8 -nocrypt -in " + d + "gost.key -out " + user + "/gost.key");
      WriteFile(my + "/gost.pem.props", "[Properties]\r\nKeyContainer=gost\r\n");
    }
    // A time-stamp authority for the command-line tool's "ts -reply".
    Shell("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + d + "tsa.key -out " + d +
          "tsa.pem -days 10 -subj /CN=TestTSA -addext extendedKeyUsage=critical,timeStamping");
    // A request whose hash is not listed under digests gets a refusal from the authority instead
    // of a token.
    WriteFile(d + "ts.cnf", "[tsa]\ndefault_tsa=t\n[t]\nserial=" + d + "tsa.serial\nsigner_cert=" + d +
                                "tsa.pem\nsigner_key=" + d +
                                "tsa.key\nsigner_digest=sha256\ndefault_policy=1.2.3.4.1\n"
                                "digests=sha1,sha256\ness_cert_id_alg=sha1\n");
    WriteFile(d + "tsa.serial", "01\n");
    SetCryptoHomeFolder(Home);
  }

  // The authority's reply to a DER request.
  static std::string TsaReply(const std::string& request) {
    // Numbers the files, so the first call uses q1.tsq and r1.tsr and a later call cannot read an
    // earlier reply.
    static int n = 0;
    std::string q = Dir + "/q" + std::to_string(++n) + ".tsq", r = Dir + "/r" + std::to_string(n) + ".tsr";
    WriteFile(q, request);
    Shell("openssl ts -reply -config " + Dir + "/ts.cnf -queryfile " + q + " -out " + r);
    return ReadFile(r);
  }
  // Whether openssl takes the token (a SignedData) as a time stamp of the
  // digest given in hexadecimal.
  static bool TokenVerifies(const std::string& token, const std::string& hexDigest) {
    // Wrapped as a ContentInfo of type signedData.
    std::string oid("\x06\x09\x2A\x86\x48\x86\xF7\x0D\x01\x07\x02", 11);
    // DER tag and length. Below 0x80 the length is one byte; above, a count byte comes first, then
    // the length with its high byte in front: 300 is 0x012C and gives 82 01 2C.
    auto header = [](char tag, size_t len) {
      std::string h(1, tag);
      if (len < 0x80) return h + char(len);
      std::string b;
      for (size_t v = len; v; v >>= 8) b.insert(b.begin(), char(v & 0xFF));
      return h + char(0x80 | b.size()) + b;
    };
    // Wrapped from the inside out, because each header needs the finished size of what it
    // encloses.
    std::string explicit0 = header(char(0xA0), token.size()) + token;
    std::string info = header(0x30, oid.size() + explicit0.size()) + oid + explicit0;
    WriteFile(Dir + "/token.der", info);
    int rc = 1;
    // -token_in says the file is a bare token, not a whole reply. The authority's certificate is
    // self-signed, so it serves both as the trust anchor and as the signer's certificate.
    std::string out = Shell("openssl ts -verify -digest " + hexDigest + " -in " + Dir + "/token.der -token_in -CAfile " +
                                Dir + "/tsa.pem -untrusted " + Dir + "/tsa.pem 2>&1",
                            &rc);
    return rc == 0 && out.find("Verification: OK") != std::string::npos;
  }
  static void TearDownTestSuite() {
    SetCryptoHomeFolder("");
    Shell("rm -rf " + Dir);
  }
};

// Inline, so that several test sources can include this header without defining the variables
// twice.
inline std::string CryptoHome::Home, CryptoHome::Dir;
inline bool CryptoHome::Gost = false;

}  // namespace crypto_test
