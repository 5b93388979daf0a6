// The HTTP relay commands called as a client sends them, against a plain
// HTTP server on 127.0.0.1.
#include "appserver/http_relay.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "appserver/server_session.h"
#include "foundation/http_request.h"
#include "foundation/tests/raw_http_server.h"
#include "platform/tests/error_of.h"
#include "platform/variant_array.h"

namespace {

// Calls the registered GetInfo directly on a session made in this process, so no client connection
// to the server is needed.
class HttpRelay : public ::testing::Test {
 protected:
  HttpRelay() {
    char tmpl[] = "/tmp/zarvo-relay-XXXXXX";
    FDir = mkdtemp(tmpl);
    TAppServerOptions o;
    o.DatabaseFile = FDir + "/server.db";
    FCtx = std::make_unique<TServerContext>(o);
    // The session is built on a reference to the context, so it is made second and destroyed
    // first.
    FSession = std::make_unique<TServerSession>(*FCtx, 1);
  }
  ~HttpRelay() override {
    FSession.reset();
    FCtx.reset();
    std::filesystem::remove_all(FDir);
  }
  // Logging in here is just setting this session value; no password is involved. The relayed
  // request carries the login after "ZarvoUser/".
  void LogIn() { FSession->Values["user.login"] = Variant("ivanov"); }
  // Puts the command word first and its three parameters after it, the layout in which GetInfo
  // receives its arguments.
  Variant Info(const std::string& word, Variant p1, Variant p2, Variant p3) {
    std::vector<Variant> args{Variant(word), p1, p2, p3};
    TServerCall call{*FSession, "GetInfo", args, 1};
    return (*FCtx->Methods.Find("GetInfo"))(call);
  }

  std::string FDir;
  std::unique_ptr<TServerContext> FCtx;
  std::unique_ptr<TServerSession> FSession;
};

// The reply is the same for any request, so the tests tell requests apart by what the host
// recorded.
RawHttpServer::Answer Answer(const std::string&) {
  return {RawHttpServer::Reply("HTTP/1.1 200 OK", "from the host")};
}

TEST_F(HttpRelay, GetPostAndTheProxyFormReachTheHost) {
  RawHttpServer host(Answer);
  // This call must fail before it reaches the host: three calls are made in this test, but two
  // requests are expected below.
  EXPECT_NE(ErrorOf([&] { Info("HTTPGETPOSTSP", Variant("1"), Variant(host.Base() + "/a"), Variant("")); }),
            "(no error)");  // not logged in
  LogIn();
  // With "2" as the first parameter the request goes out as a POST, as its first line shows below.
  // The result holds the status at 0 and the body at 1.
  Variant a = Info("HTTPGETPOSTSP", Variant("2"), Variant(host.Base() + "/a"), Variant("body"));
  EXPECT_EQ(VarArrayGet(a, {0}).AsInteger(), 200);
  EXPECT_EQ(VarArrayGet(a, {1}).AsString(), "from the host");
  // Through a "proxy" (the same test server): the request names the target.
  Variant b = Info("HTTPGETPOSTSPPROXY_G", Variant("http://localhost/b"), Variant(""),
                   VarArrayOf({Variant("127.0.0.1:" + std::to_string(host.Port())), Variant("pu"),
                               Variant("pp")}));
  EXPECT_EQ(VarArrayGet(b, {0}).AsInteger(), 200);
  auto sent = host.Requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].substr(0, sent[0].find("\r\n")), "POST /a HTTP/1.1");
  EXPECT_NE(sent[0].find("ZarvoUser/ivanov;"), std::string::npos);
  EXPECT_NE(sent[0].find("\r\n\r\nbody\r\n"), std::string::npos);
  // A proxy needs the whole URL in the request line, and the default port 80 is written out
  // although the target URL names none.
  EXPECT_EQ(sent[1].substr(0, sent[1].find("\r\n")), "GET http://localhost:80/b HTTP/1.1");
  // Basic credentials are the user and password joined by a colon in Base64, here taken from
  // elements 1 and 2 of the proxy array.
  EXPECT_NE(sent[1].find("Proxy-Authorization: Basic cHU6cHA=\r\n"), std::string::npos);
}

TEST_F(HttpRelay, HTTPRequestRunsThePackedRequest) {
  RawHttpServer host(Answer);
  LogIn();
  THTTPRequest request(nullptr);
  request.Url = host.Base() + "/r";
  request.Protocol = "POST";
  request.ContentType = "text/plain";
  Variant r = Info("HTTPREQUEST", Variant(u"hi"), HTTPRequestToVariant(&request), Variant::Null());
  // The order differs from HTTPGETPOSTSP: the text comes first, then the status code and the
  // status line.
  EXPECT_EQ(VarArrayGet(r, {0}).AsWideString(), u"from the host");
  EXPECT_EQ(VarArrayGet(r, {1}).AsInteger(), 200);
  EXPECT_EQ(VarArrayGet(r, {2}).AsString(), "HTTP/1.1 200 OK");
  auto sent = host.Requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_NE(sent[0].find("\r\n\r\nhi"), std::string::npos);
  EXPECT_EQ(ErrorOf([&] { Info("HTTPREQUEST", Variant(u""), Variant("junk"), Variant::Null()); }),
            "HTTPREQUEST: the request's settings are incomplete");
}

TEST_F(HttpRelay, OnlyLoopbackHostsAreReached) {
  // Logged in first, so the errors below come from the host check and not from the missing login.
  LogIn();
  EXPECT_EQ(ErrorOf([&] {
              Info("HTTPGETPOSTSP", Variant("1"), Variant("http://example.com/x"), Variant(""));
            }),
            "HTTP relay: this server reaches loopback hosts only, not \"example.com\"");
  // The target is loopback but the proxy is not, so the proxy's address has to be checked as well.
  EXPECT_NE(ErrorOf([&] {
              Info("HTTPGETPOSTSPPROXY_P", Variant("http://127.0.0.1/x"), Variant(""),
                   VarArrayOf({Variant("10.0.0.1:3128"), Variant(""), Variant("")}));
            }).find("loopback hosts only"),
            std::string::npos);
  THTTPRequest request(nullptr);
  // The name merely begins with a loopback address; comparing prefixes would let it through.
  request.Url = "http://127.0.0.1.example.com/";
  EXPECT_NE(ErrorOf([&] {
              Info("HTTPREQUEST", Variant(u""), HTTPRequestToVariant(&request), Variant::Null());
            }).find("loopback hosts only"),
            std::string::npos);
  // Other words still reach the session's own GetInfo.
  EXPECT_EQ(Info("MESSAGESDISABLED", Variant::Null(), Variant::Null(), Variant::Null()).AsBoolean(),
            false);
}

}  // namespace
