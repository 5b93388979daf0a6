// The web-service calls of scripts for real: relayed through the session to
// the loopback application server, which makes the request against a small
// HTTP server of the test's own; and the request component over HTTPS
// against a server whose certificate the client must be told to trust.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "foundation/tests/raw_http_server.h"
#include "foundation/web_services.h"
#include "https_test_server.h"
#include "logged_in_session.h"
#include "platform/tests/error_of.h"
#include "platform/tests/scratch_folder.h"
#include "session/session_unit.h"

namespace {

using ::testing::HasSubstr;

class WebServicesE2E : public LoggedInSession {
 protected:
  void SetUp() override {
    StartSessionUnit();
    LoggedInSession::SetUp();
  }
};

TEST_F(WebServicesE2E, TheServerMakesRelayedRequestsOnTheClientsBehalf) {
  RawHttpServer host([](const std::string& request) {
    std::string path = request.substr(0, request.find("\r\n"));
    return RawHttpServer::Answer{RawHttpServer::Reply("HTTP/1.1 200 OK", "seen " + path)};
  });
  std::string result;
  EXPECT_EQ(WebServiceHTTPGetSP(Session.get(), host.Base() + "/get", result), 200);
  EXPECT_EQ(result, "seen GET /get HTTP/1.1");
  EXPECT_EQ(WebServiceHTTPPostSP(Session.get(), "http://localhost/post", "body", result,
                                 "127.0.0.1:" + std::to_string(host.Port()), "pu", "prx-secret"),
            200);
  EXPECT_EQ(result, "seen POST http://localhost:80/post HTTP/1.1");
  auto sent = host.Requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_THAT(sent[0], HasSubstr("ZarvoUser/admin; Appl/DEMO;\r\n"));
  EXPECT_THAT(sent[1], HasSubstr("Proxy-Authorization: Basic cHU6cHJ4LXNlY3JldA==\r\n"));
  EXPECT_THAT(sent[1], HasSubstr("\r\n\r\nbody\r\n"));

  THTTPRequest request(nullptr);
  request.Url = host.Base() + "/component";
  request.Protocol = "GET";
  request.LoginName = "web";
  request.LoginPassword = "secret-of-the-web";
  EXPECT_TRUE(HTTPRequest(&request, u"", Session.get(), true));
  EXPECT_EQ(request.Response, u"seen GET /component HTTP/1.1");
  EXPECT_EQ(request.ResponseCode, 200);
  // The server refuses hosts beyond loopback with its own message.
  EXPECT_THAT(ErrorOf([&] { WebServiceHTTPGetSP(Session.get(), "http://example.com/", result); }),
              HasSubstr("loopback hosts only"));

  // The passwords travelled inside the encrypted call and the journal keeps
  // only the kinds of the arguments.
  Session->Disconnect();
  Server.Stop();
  for (const JournalRow& row : Server.Journal()) {
    EXPECT_THAT(row.Detail, ::testing::Not(HasSubstr("secret-of-the-web")));
    EXPECT_THAT(row.Detail, ::testing::Not(HasSubstr("prx-secret")));
  }
}

TEST_F(WebServicesE2E, HttpsIsTrustedThroughTheRootCertificateOnly) {
  ScratchFolder dir;
  HttpsTestServer server(dir.Path(), [](const HttpRequest&) {
    HttpResponse r;
    r.Body = "secure";
    return r;
  });
  THTTPRequest request(nullptr);
  request.Url = "https://127.0.0.1:" + std::to_string(server.Port()) + "/x";
  request.UseSSL = true;
  EXPECT_THAT(ErrorOf([&] { request.Get(u""); }), HasSubstr("certificate"));
  EXPECT_EQ(request.ResponseCode, 0);
  request.SSLOptions()->RootCertFile = server.CAFile();
  EXPECT_TRUE(request.Get(u""));
  EXPECT_EQ(request.Response, u"secure");
}

}  // namespace
