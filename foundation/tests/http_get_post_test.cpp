/*
 * Runs HTTPGetPost against a RawHttpServer on the loopback address and compares the recorded
 * request bytes, the returned status and the response text with exact expectations. Each test
 * starts its own server, makes its calls one after another and reads Requests() afterwards, so the
 * recorded order is the order of the calls. The idle limit is set outside the call and stays in
 * force, so the test that shortens it also raises it again.
 */
#include "foundation/http_get_post.h"

#include <gtest/gtest.h>

#include "foundation/tests/raw_http_server.h"
#include "platform/tests/error_of.h"

namespace {

RawHttpServer::Answer Ok(const std::string&) {
  return {RawHttpServer::Reply("HTTP/1.1 200 OK", "hello")};
}

TEST(HTTPGetPost, GetAndPostGoOutByteForByte) {
  RawHttpServer server(Ok);
  std::string response;
  const std::string port = std::to_string(server.Port());
  EXPECT_EQ(HTTPGetPost(false, "http://127.0.0.1:" + port + "/svc/x?a=1", "", response, "1.0.0.1",
                        "demo", "APP", "", "", ""),
            200);
  EXPECT_EQ(response, "hello");
  // Without scheme and path: the path is "/", the port the URL's.
  EXPECT_EQ(HTTPGetPost(true, "127.0.0.1:" + port, "body", response, "1.0.0.1", "demo", "APP", "",
                        "", ""),
            200);
  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  const std::string agent =
      "User-Agent: Mozilla/3.0 (compatible; KalvornZarvo/1.0.0.1) ZarvoUser/demo; Appl/APP;\r\n";
  EXPECT_EQ(requests[0], "GET /svc/x?a=1 HTTP/1.1\r\nHost: 127.0.0.1:" + port +
                             "\r\nContent-Type: text/html\r\nAccept: text/html, */*\r\n" + agent +
                             "Connection: Close\r\n\r\n");
  // The length covers the CRLF sent after the body: 4 bytes of "body" plus 2 make 6. The second
  // Content-Type comes in addition to the text/html one, not in its place.
  EXPECT_EQ(requests[1], "POST / HTTP/1.1\r\nHost: 127.0.0.1:" + port +
                             "\r\nContent-Type: text/html\r\nAccept: text/html, */*\r\n" + agent +
                             "Content-Type: text/binary\r\nContent-Length: 6\r\n"
                             "Connection: Close\r\n\r\nbody\r\n");
}

TEST(HTTPGetPost, TheProxyFormNamesTheHostAndAuthenticates) {
  RawHttpServer proxy(Ok);
  std::string response;
  EXPECT_EQ(HTTPGetPost(false, "http://example.test/page", "", response, "2", "u", "A",
                        "127.0.0.1:" + std::to_string(proxy.Port()), "puser", "ppass"),
            200);
  auto requests = proxy.Requests();
  ASSERT_EQ(requests.size(), 1u);
  // Through a proxy the request line holds the whole URL, with ":80" filled in although the URL
  // names no port, while Host stays without it. The last two arguments of the call become the
  // Basic credentials.
  EXPECT_EQ(requests[0],
            "GET http://example.test:80/page HTTP/1.1\r\nHost: example.test\r\n"
            "Content-Type: text/html\r\nAccept: text/html, */*\r\n"
            "User-Agent: Mozilla/3.0 (compatible; KalvornZarvo/2) ZarvoUser/u; Appl/A;\r\n"
            "Cache-Control: no-cache\r\nProxy-Authorization: Basic cHVzZXI6cHBhc3M=\r\n"
            "Proxy-Connection: Keep-Alive\r\n\r\n");
}

TEST(HTTPGetPost, StatusLinesAndAnswersThatCannotBeRead) {
  // A status line without a reason or with a status that is no number counts as 500, yet the text
  // after the blank line is still handed over. Without a blank line there is no body.
  struct {
    std::string answer;
    int status;
    std::string body;
  } cases[] = {
      {"HTTP/1.1 404 Not Found\r\n\r\nmissing", 404, "missing"},
      {"HTTP/1.1 200\r\n\r\nno reason", 500, "no reason"},
      {"HTTP/1.1 abc def\r\n\r\nx", 500, "x"},
      {"garbage without a blank line", 500, ""},
      {"", 500, ""},
  };
  for (auto& c : cases) {
    RawHttpServer server([&](const std::string&) { return RawHttpServer::Answer{c.answer}; });
    // Starts non-empty so that the cases expecting "" prove the old text is cleared even when
    // nothing could be read.
    std::string response = "old";
    EXPECT_EQ(HTTPGetPost(false, server.Base() + "/", "", response, "", "", "", "", "", ""), c.status)
        << c.answer;
    EXPECT_EQ(response, c.body) << c.answer;
  }
}

TEST(HTTPGetPost, IdleServersAndUnsafeInputAreRefused) {
  RawHttpServer server([](const std::string&) {
    return RawHttpServer::Answer{RawHttpServer::Reply("HTTP/1.1 200 OK", "late"), 400};
  });
  // The server holds its answer for 400 ms, so a limit of 150 runs out first.
  SetHTTPGetPostIdleLimit(150);
  std::string response;
  EXPECT_EQ(ErrorOf([&] {
              HTTPGetPost(false, server.Base() + "/", "", response, "", "", "", "", "", "");
            }),
            "HTTPGetPost Timeout expired");
  SetHTTPGetPostIdleLimit(30000);
  const std::string base = server.Base();
  // The third URL carries a line break that would end the request line and add a header of its
  // own. Any error will do here, but the call must throw before it sends.
  for (const std::string& url : {std::string("https://127.0.0.1/x"), std::string("ftp://h/x"),
                                 base + "/x HTTP/1.1\r\nX-Evil: 1"}) {
    EXPECT_NE(ErrorOf([&] { HTTPGetPost(false, url, "", response, "", "", "", "", "", ""); }),
              "(no error)")
        << url;
  }
  EXPECT_NE(ErrorOf([&] {
              HTTPGetPost(false, base + "/", "", response, "", "me\r\nX: y", "", "", "", "");
            }),
            "(no error)");
  EXPECT_NE(ErrorOf([&] {
              HTTPGetPost(false, base + "/", "", response, "", "", "A\nB", "", "", "");
            }),
            "(no error)");
  EXPECT_EQ(server.Requests().size(), 1u);  // only the idle one reached the server
}

}  // namespace
