/*
 * Drives THTTPRequest and HTTPSend against a local server that records raw requests, then checks
 * both sides: the response fields after a call and the bytes that arrived. One request object
 * serves several calls, so Url, EncodeData, Charset and the like stay as last set, and an
 * expectation depends on the assignments above it. The tests of refused addresses and of packed
 * settings start no server.
 */
#include "foundation/http_request.h"

#include <gtest/gtest.h>

#include "foundation/http_defaults.h"
#include "foundation/tests/raw_http_server.h"
#include "platform/streams.h"
#include "platform/tests/error_of.h"
#include "platform/variant_array.h"

namespace {

// Answers "/missing" with a 404 page, everything else with the body "done é".
RawHttpServer::Answer Serve(const std::string& request) {
  // The blanks on both sides match the path as a whole word of the request line, so "/missing2"
  // would get the ordinary answer.
  if (request.find(" /missing ") != std::string::npos)
    return {RawHttpServer::Reply("HTTP/1.1 404 Not Found", "no such page")};
  return {RawHttpServer::Reply("HTTP/1.1 200 OK", "done \xC3\xA9")};
}

// Expects a complete head: the 4 skips the CRLF pair that ends it. A request without a body gives
// an empty string.
std::string BodyOf(const std::string& request) {
  return request.substr(request.find("\r\n\r\n") + 4);
}
std::string RequestLine(const std::string& request) { return request.substr(0, request.find("\r\n")); }

TEST(HTTPRequest, MethodsBodiesAndAnswers) {
  RawHttpServer server(Serve);
  THTTPRequest request(nullptr);
  int successes = 0, errors = 0;
  request.OnSuccess = [&](TObject*) { ++successes; };
  request.OnError = [&](TObject*) { ++errors; };
  request.Url = server.Base() + "/api";
  request.ContentType = "text/plain";

  // "post" in lower case from the property posts; the text goes as UTF-8.
  request.Protocol = "post";
  // The single UTF-16 unit leaves as the two bytes C3 A9, and the UTF-8 answer comes back decoded
  // into Response.
  EXPECT_TRUE(request.Send(u"\u00e9"));
  EXPECT_EQ(request.Response, u"done \u00e9");
  EXPECT_EQ(request.ResponseCode, 200);
  EXPECT_EQ(request.ResponseText, "HTTP/1.1 200 OK");
  // Raw: the UTF-16 code units as they are, the answer's bytes in ResponseData.
  request.EncodeData = false;
  // With EncodeData off, Charset only labels the text in the Content-Type header; the body is sent
  // as the units lie in memory.
  request.Charset = "utf-16le";
  EXPECT_TRUE(request.Send(u"ab", "PUT"));
  EXPECT_EQ(request.ResponseData, "done \xC3\xA9");
  EXPECT_EQ(request.Response, u"");
  request.EncodeData = true;
  // DELETE drops the text it is given: the recorded request has neither a body nor a
  // Content-Length.
  EXPECT_TRUE(request.Send(u"ignored", "DELETE"));
  EXPECT_TRUE(request.Get(u""));
  request.Url = server.Base() + "/missing";
  // A 404 makes the call return false and raises OnError instead of OnSuccess, but the code, the
  // status line and the page are filled in as for a success.
  EXPECT_FALSE(request.Get(u""));
  EXPECT_EQ(request.ResponseCode, 404);
  EXPECT_EQ(request.ResponseText, "HTTP/1.1 404 Not Found");
  EXPECT_EQ(request.Response, u"no such page");
  EXPECT_EQ(successes, 4);
  EXPECT_EQ(errors, 1);
  // The method name is checked before anything is sent and quoted as it was written, whether it
  // came as an argument or from Protocol. The server therefore still holds five requests: four
  // successes and the 404.
  EXPECT_EQ(ErrorOf([&] { request.Send(u"", "patch"); }), "Unsupported protocol 'patch'");
  request.Protocol = "PATCH";
  EXPECT_EQ(ErrorOf([&] { request.Send(u""); }), "Unsupported protocol 'PATCH'");

  auto sent = server.Requests();
  ASSERT_EQ(sent.size(), 5u);
  EXPECT_EQ(RequestLine(sent[0]), "POST /api HTTP/1.1");
  EXPECT_NE(sent[0].find("Content-Type: text/plain; charset=utf-8\r\n"), std::string::npos);
  EXPECT_NE(sent[0].find("User-Agent: Mozilla/3.0 (compatible; KalvornZarvo);\r\n"), std::string::npos);
  EXPECT_EQ(BodyOf(sent[0]), "\xC3\xA9");
  EXPECT_EQ(RequestLine(sent[1]), "PUT /api HTTP/1.1");
  EXPECT_NE(sent[1].find("Content-Type: text/plain; charset=utf-16le\r\n"), std::string::npos);
  // The explicit length is needed because the text contains zero bytes; without it the string
  // would end after "a".
  EXPECT_EQ(BodyOf(sent[1]), std::string("a\0b\0", 4));
  EXPECT_EQ(RequestLine(sent[2]), "DELETE /api HTTP/1.1");
  EXPECT_EQ(BodyOf(sent[2]), "");
  EXPECT_EQ(sent[2].find("Content-Length"), std::string::npos);
  EXPECT_EQ(RequestLine(sent[3]), "GET /api HTTP/1.1");
}

TEST(HTTPRequest, StreamsAuthenticationHeadersAndProxy) {
  RawHttpServer server(Serve);
  THTTPRequest request(nullptr);
  request.Url = server.Base() + "/s";
  request.LoginName = "demo";
  request.LoginPassword = "pw";
  TStringList headers;
  headers.Add("X-One: 1");
  headers.Add("X-Two: two");
  request.SetHeaders(&headers);
  request.ContentType = "application/octet-stream";
  // Two leading bytes plus the 7 of "payload" make 9. Sending starts at the stream's current
  // position, so after SetPosition(2) only "payload" goes out.
  TStringStream in(std::string("\x01\x02payload", 9));
  in.SetPosition(2);
  TStringStream out("");
  EXPECT_TRUE(request.SendStream(&in, &out, "POST"));
  EXPECT_EQ(out.DataString(), "done \xC3\xA9");
  TStringStream got("");
  EXPECT_TRUE(request.SendStream(nullptr, &got, "GET"));
  EXPECT_EQ(got.DataString(), "done \xC3\xA9");

  auto sent = server.Requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(BodyOf(sent[0]), "payload");
  EXPECT_NE(sent[0].find("Authorization: Basic ZGVtbzpwdw==\r\n"), std::string::npos);
  EXPECT_NE(sent[0].find("X-One: 1\r\nX-Two: two\r\n"), std::string::npos);
  EXPECT_NE(sent[0].find("Content-Type: application/octet-stream\r\n"), std::string::npos);

  // HTTPSend through a proxy whose port text is no number: the proxy's own
  // address names the port.
  RawHttpServer proxy(Serve);
  std::u16string response;
  // The host name is never contacted directly, as the connection goes to the proxy. Unlike
  // HTTPGetPost, the request line keeps the URL as given, without an added ":80".
  EXPECT_TRUE(HTTPSend("http://example.test/p", "GET", u"", response, "", nullptr, "", "",
                       "127.0.0.1:" + std::to_string(proxy.Port()), "x", "pu", "pp"));
  EXPECT_EQ(response, u"done \u00e9");
  auto viaProxy = proxy.Requests();
  ASSERT_EQ(viaProxy.size(), 1u);
  EXPECT_EQ(RequestLine(viaProxy[0]), "GET http://example.test/p HTTP/1.1");
  EXPECT_NE(viaProxy[0].find("Proxy-Authorization: Basic cHU6cHA=\r\n"), std::string::npos);
}

TEST(HTTPRequest, RefusedAddressesAndOldProtocols) {
  THTTPRequest request(nullptr);
  for (const char* url : {"ftp://127.0.0.1/x", "file:///etc/passwd", "gopher://h/"}) {
    request.Url = url;
    EXPECT_NE(ErrorOf([&] { request.Get(u""); }), "(no error)") << url;
    // Stays 0 because no answer was received.
    EXPECT_EQ(request.ResponseCode, 0);
  }
  // Nothing has to listen on port 1: the exact message below shows that the protocol version is
  // checked before a failed connection could be reported.
  request.Url = "https://127.0.0.1:1/";
  request.UseSSL = true;
  for (TSSLVersion v : {sslvSSLv2, sslvSSLv3}) {
    request.SSLOptions()->Method = v;
    EXPECT_EQ(ErrorOf([&] { request.Get(u""); }), "SSL 2 and SSL 3 are not supported: choose TLS");
  }
}

TEST(HTTPRequest, SettingsPackIntoVariantsAndOptionsKeepTheirPassword) {
  // The constructor takes over the default timeout, so setting it back to 0 right afterwards
  // leaves this request at 1234, as element 11 shows.
  DefaultHTTPTimeout = 1234;
  THTTPRequest request(nullptr);
  DefaultHTTPTimeout = 0;
  Variant v = HTTPRequestToVariant(&request);
  ASSERT_EQ(VarArrayHighBound(v, 1), 14);
  EXPECT_EQ(VarArrayGet(v, {0}).VarType(), varByte);
  EXPECT_EQ(VarArrayGet(v, {8}).AsInteger(), 0);
  EXPECT_EQ(VarArrayGet(v, {11}).AsInteger(), 1234);
  EXPECT_EQ(VarArrayGet(v, {13}).AsBoolean(), false);
  // Element 10 is an array of its own with the 8 SSL settings; Method is at index 5 and Password
  // at 6. Code that unpacks the variant depends on these positions.
  EXPECT_EQ(VarArrayHighBound(VarArrayGet(v, {10}), 1), 7);
  EXPECT_EQ(VarArrayGet(VarArrayGet(v, {10}), {5}).AsInteger(), sslvTLSv1);
  request.Headers()->Add("A: 1");
  request.Headers()->Add("B: 2");
  request.ProxyPort = 8080;
  request.SSLOptions()->Password = "key pass";
  v = HTTPRequestToVariant(&request);
  // Every header line ends with CRLF, the last one included.
  EXPECT_EQ(VarArrayGet(v, {2}).AsString(), "A: 1\r\nB: 2\r\n");
  EXPECT_EQ(VarArrayGet(v, {8}).AsInteger(), 8080);
  EXPECT_EQ(VarArrayGet(VarArrayGet(v, {10}), {6}).AsString(), "key pass");

  TSSLOptions a, b;
  a.RootCertFile = "ca.pem";
  a.Method = sslvTLSv1_2;
  a.Password = "from a";
  b.Password = "kept";
  // Assign copies the certificate file and the method but leaves the target's password alone,
  // whereas HTTPRequestToVariant does carry the password.
  b.Assign(&a);
  EXPECT_EQ(b.RootCertFile, "ca.pem");
  EXPECT_EQ(b.Method, sslvTLSv1_2);
  EXPECT_EQ(b.Password, "kept");
}

}  // namespace
