/*
 * Keeps an HTTPS server on a loopback port for the life of one object. The constructor makes an
 * authority and a server certificate signed by it, writes the authority to a PEM file, opens the
 * listening socket and then starts the thread. That thread takes one connection at a time, does
 * the TLS handshake, reads requests in a loop, records them under a mutex and writes back what the
 * handler returns. The destructor raises the stop flag and joins the thread before it frees the
 * socket and TLS context the thread uses.
 */
#include "https_test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

namespace {

EVP_PKEY* NewKey() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  if (!key) throw std::runtime_error("cannot make a key");
  return key;
}

void AddExt(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  // The values used here need no configuration database. The context does need the certificate
  // itself: "hash" is computed from its public key, so NewCert sets the key before it adds
  // extensions.
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) throw std::runtime_error("bad extension");
  // -1 appends at the end. The certificate takes its own copy, so ext is freed here.
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// With a null issuer the certificate is self-signed: it takes its own subject as issuer name and
// signs with its own key. The caller owns the result.
X509* NewCert(EVP_PKEY* key, const char* cn, X509* issuer, EVP_PKEY* issuerKey, long serial,
              bool ca) {
  X509* cert = X509_new();
  // The version field counts from zero, so 2 means X.509 v3, which extensions require.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn),
                             -1, -1, 0);
  X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
  X509* iss = issuer ? issuer : cert;
  if (ca) {
    AddExt(cert, iss, NID_basic_constraints, "critical,CA:TRUE");
    AddExt(cert, iss, NID_key_usage, "critical,keyCertSign,cRLSign");
    AddExt(cert, iss, NID_subject_key_identifier, "hash");
  } else {
    AddExt(cert, iss, NID_basic_constraints, "CA:FALSE");
    // A client that connects by address checks it against the IP entry here, not against the
    // common name.
    AddExt(cert, iss, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    AddExt(cert, iss, NID_ext_key_usage, "serverAuth");
  }
  // Signing comes last because the signature covers all the fields set above.
  if (!X509_sign(cert, issuerKey ? issuerKey : key, EVP_sha256()))
    throw std::runtime_error("cannot sign");
  return cert;
}

}  // namespace

HttpsTestServer::HttpsTestServer(const std::string& folder, Handler handler)
    : FHandler(std::move(handler)) {
  EVP_PKEY* caKey = NewKey();
  X509* ca = NewCert(caKey, "Zarvo Test CA", nullptr, nullptr, 1, true);
  EVP_PKEY* key = NewKey();
  X509* cert = NewCert(key, "127.0.0.1", ca, caKey, 2, false);
  FCAFile = folder + "/test-ca.pem";
  FILE* f = std::fopen(FCAFile.c_str(), "w");
  if (!f) throw std::runtime_error("cannot write the CA file");
  PEM_write_X509(f, ca);
  std::fclose(f);

  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  SSL_CTX_use_certificate(ctx, cert);
  SSL_CTX_use_PrivateKey(ctx, key);
  FCtx = ctx;
  // The context holds its own references to the certificate and key, so these can go.
  X509_free(cert);
  X509_free(ca);
  EVP_PKEY_free(key);
  EVP_PKEY_free(caKey);

  FListen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (bind(FListen, reinterpret_cast<sockaddr*>(&a), len) != 0 || listen(FListen, 8) != 0)
    throw std::runtime_error("cannot listen");
  // The port was left at zero in bind, so the system chose a free one; this reads it back.
  getsockname(FListen, reinterpret_cast<sockaddr*>(&a), &len);
  FPort = ntohs(a.sin_port);
  FThread = std::thread([this] { Serve(); });
}

HttpsTestServer::~HttpsTestServer() {
  FStop = true;
  FThread.join();
  close(FListen);
  SSL_CTX_free(static_cast<SSL_CTX*>(FCtx));
}

std::vector<HttpRequest> HttpsTestServer::Requests() {
  // The copy is made under the lock, so a test may call this while the thread is still adding
  // requests.
  std::lock_guard<std::mutex> g(FLock);
  return FRequests;
}

void HttpsTestServer::Serve() {
  while (!FStop) {
    pollfd p{FListen, POLLIN, 0};
    // The 50 ms limit lets the loop look at FStop again even when no client comes.
    if (poll(&p, 1, 50) <= 0) continue;
    int fd = accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    timeval tv{5, 0};  // a client that stalls cannot hold the test
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ServeOne(fd);
    close(fd);
  }
}

void HttpsTestServer::ServeOne(int fd) {
  SSL* ssl = SSL_new(static_cast<SSL_CTX*>(FCtx));
  SSL_set_fd(ssl, fd);
  if (SSL_accept(ssl) != 1) {
    SSL_free(ssl);
    return;  // e.g. a client that does not trust us
  }
  for (;;) {  // requests on a kept-alive connection
    std::string data;
    char buf[16384];
    size_t headerEnd;
    while ((headerEnd = data.find("\r\n\r\n")) == std::string::npos) {
      int n = SSL_read(ssl, buf, sizeof buf);
      if (n <= 0) {
        SSL_free(ssl);
        return;
      }
      data.append(buf, size_t(n));
    }
    HttpRequest req;
    std::string head = data.substr(0, headerEnd);
    size_t sp1 = head.find(' '), sp2 = head.find(' ', sp1 + 1);
    req.Method = head.substr(0, sp1);
    // For "GET /a HTTP/1.1" sp1 is 3 and sp2 is 6, so two characters from position 4 give "/a".
    req.Path = head.substr(sp1 + 1, sp2 - sp1 - 1);
    size_t length = 0;
    size_t at = 0;
    while ((at = head.find("\r\n", at)) != std::string::npos) {
      at += 2;
      std::string line = head.substr(at, head.find("\r\n", at) - at);
      std::string lower;
      for (char c : line) lower += char(tolower(c));
      if (lower.rfind("content-length:", 0) == 0) length = std::stoul(line.substr(15));
      if (lower.rfind("content-type:", 0) == 0) {
        req.ContentType = line.substr(13);
        while (!req.ContentType.empty() && req.ContentType[0] == ' ') req.ContentType.erase(0, 1);
      }
    }
    // Reads may have gone past the blank line, so the body starts with what is left over.
    req.Body = data.substr(headerEnd + 4);
    while (req.Body.size() < length) {
      int n = SSL_read(ssl, buf, sizeof buf);
      if (n <= 0) break;
      req.Body.append(buf, size_t(n));
    }
    {
      // Recorded before the answer is sent, so a client that has its answer finds the request in
      // Requests(). The lock is released before the handler runs.
      std::lock_guard<std::mutex> g(FLock);
      FRequests.push_back(req);
    }
    HttpResponse res = FHandler(req);
    std::string out = "HTTP/1.1 " + std::to_string(res.Status) + " " + res.Reason +
                      "\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                      std::to_string(res.Body.size()) + "\r\n\r\n" + res.Body;
    if (SSL_write(ssl, out.data(), int(out.size())) <= 0) break;
  }
  SSL_free(ssl);
}
