/*
 * Checks web service calls along two routes. On the server route a call becomes an information
 * command for the session host, here a fake that records the command and returns a prepared
 * Variant. On the client's own route the request goes over HTTP to a small local server whose
 * received text the tests inspect. The downloads use the second route and also check progress
 * reports, the calling thread and what is left on disk after a failure.
 */
#include "foundation/web_services.h"

#include <gtest/gtest.h>

#include "foundation/tests/raw_http_server.h"
#include "platform/os.h"
#include "platform/tests/error_of.h"
#include "platform/tests/scratch_folder.h"
#include "platform/threads.h"
#include "platform/variant_array.h"

namespace {

struct Call {
  std::string Command;
  Variant P1, P2, P3;
};

// Stands in for the session: records the information commands and answers
// with Answer.
class FakeHost : public IWebServiceHost {
 public:
  std::vector<Call> Calls;
  Variant Answer;
  Variant GetInfo(TObject*, const std::string& Command, const Variant& P1, const Variant& P2,
                  const Variant& P3) override {
    Calls.push_back({Command, P1, P2, P3});
    return Answer;
  }
  std::string AppCode(TObject*) override { return "APP"; }
  std::string LoginName(TObject*) override { return "demo"; }
};

class WebServices : public ::testing::Test {
 protected:
  // The host is a global setting, so TearDown has to remove it or it would carry over into later
  // tests.
  void SetUp() override { SetWebServiceHost(FHost); }
  void TearDown() override { SetWebServiceHost(nullptr); }
  std::shared_ptr<FakeHost> FHost = std::make_shared<FakeHost>();
  FakeHost& Host() { return *FHost; }
};

std::string Text(const Variant& v) { return VarToStr(v); }

TEST_F(WebServices, TheServerRelaySendsTheCommandsAndReadsTheAnswer) {
  std::string result = "unchanged";
  // The relay commands answer with the status code first and the text second.
  Host().Answer = VarArrayOf({Variant(int32_t(201)), Variant("created")});
  EXPECT_EQ(WebServiceHTTPGetSP(nullptr, "http://h/a", result), 201);
  EXPECT_EQ(result, "created");
  EXPECT_EQ(WebServiceHTTPPostSP(nullptr, "http://h/b", "data", result, "proxy:3128", "pu", "pp"),
            201);
  EXPECT_EQ(WebServiceHTTPGetSP(nullptr, "http://h/c", result, "proxy", "u", "p"), 201);
  EXPECT_EQ(WebServiceHTTPPostSP(nullptr, "http://h/d", "x", result), 201);
  ASSERT_EQ(Host().Calls.size(), 4u);
  // References into Calls hold only until the vector grows, so they are taken after all four
  // requests.
  const Call& get = Host().Calls[0];
  EXPECT_EQ(get.Command, "HTTPGETPOSTSP");
  // Without a proxy, P1 tells the methods apart: 1 for GET and 2 for POST, as the last call shows.
  EXPECT_EQ(Text(get.P1), "1");
  EXPECT_EQ(Text(get.P2), "http://h/a");
  // The unused body is sent as an empty string, not as Null or Empty.
  EXPECT_EQ(get.P3.VarType(), varString);
  EXPECT_EQ(Text(get.P3), "");
  const Call& post = Host().Calls[1];
  // With a proxy the suffix of the command names the method, P1 moves on to the address and P3
  // holds the proxy, its user and its password in that order.
  EXPECT_EQ(post.Command, "HTTPGETPOSTSPPROXY_P");
  EXPECT_EQ(Text(post.P1), "http://h/b");
  EXPECT_EQ(Text(post.P2), "data");
  ASSERT_EQ(VarArrayHighBound(post.P3, 1), 2);
  EXPECT_EQ(Text(VarArrayGet(post.P3, {0})), "proxy:3128");
  EXPECT_EQ(Text(VarArrayGet(post.P3, {1})), "pu");
  EXPECT_EQ(Text(VarArrayGet(post.P3, {2})), "pp");
  EXPECT_EQ(Host().Calls[2].Command, "HTTPGETPOSTSPPROXY_G");
  EXPECT_EQ(Text(Host().Calls[2].P2), "");
  EXPECT_EQ(Text(Host().Calls[3].P1), "2");

  // Anything but [code, text] gives 500 and leaves the result alone.
  for (const Variant& answer : {Variant::Null(), Variant("text"), VarArrayOf({Variant(int32_t(1))}),
                                VarArrayOf({Variant("x"), Variant("y")})}) {
    Host().Answer = answer;
    // Set again on each pass so that a write by the previous answer could not hide one by this
    // answer.
    result = "unchanged";
    EXPECT_EQ(WebServiceHTTPGetSP(nullptr, "http://h/", result), 500);
    EXPECT_EQ(result, "unchanged");
  }
}

TEST_F(WebServices, HTTPRequestOnTheServer) {
  THTTPRequest request(nullptr);
  request.Url = "http://h/";
  request.LoginPassword = "secret";
  request.ResponseText = "before";
  // This command answers in another order than the relay: response, code, status text.
  Host().Answer = VarArrayOf({Variant(u"answer"), Variant(int32_t(200)), Variant("OK")});
  EXPECT_TRUE(HTTPRequest(&request, u"payload", nullptr, true));
  EXPECT_EQ(request.Response, u"answer");
  EXPECT_EQ(request.ResponseCode, 200);
  EXPECT_EQ(request.ResponseText, "OK");
  const Call& call = Host().Calls.back();
  EXPECT_EQ(call.Command, "HTTPREQUEST");
  EXPECT_EQ(call.P1.AsWideString(), u"payload");
  EXPECT_EQ(Text(VarArrayGet(call.P2, {4})), "secret");
  EXPECT_TRUE(VarIsNull(call.P3));

  // A Null answer resets the code to 0 but keeps the earlier status text, hence the OK below.
  Host().Answer = Variant::Null();
  EXPECT_FALSE(HTTPRequest(&request, u"", nullptr, true));
  EXPECT_EQ(request.ResponseCode, 0);
  EXPECT_EQ(request.ResponseText, "OK");
  // A plain string in place of the array is taken as the reason for the failure.
  Host().Answer = Variant("Host not allowed");
  EXPECT_FALSE(HTTPRequest(&request, u"", nullptr, true));
  EXPECT_EQ(request.ResponseText, "Host not allowed");

  SetWebServiceHost(nullptr);
  EXPECT_EQ(ErrorOf([&] { HTTPRequest(&request, u"", nullptr, true); }),
            "No session is available for web-service calls");
}

TEST_F(WebServices, TheClientsOwnCallsCarryTheSessionsNames) {
  RawHttpServer server([](const std::string&) {
    return RawHttpServer::Answer{RawHttpServer::Reply("HTTP/1.1 200 OK", "fine")};
  });
  std::string result;
  EXPECT_EQ(WebServiceHTTPPost(nullptr, server.Base() + "/ws", "q", result), 200);
  EXPECT_EQ(result, "fine");
  auto sent = server.Requests();
  ASSERT_EQ(sent.size(), 1u);
  // The login name and the application code come from the fake host, even though the request
  // itself does not pass through it.
  EXPECT_NE(sent[0].find(") ZarvoUser/demo; Appl/APP;\r\n"), std::string::npos);
  // The body follows the blank line that ends the headers, with a line break sent after it.
  EXPECT_NE(sent[0].find("\r\n\r\nq\r\n"), std::string::npos);
}

TEST_F(WebServices, DownloadsReportProgressOnTheCallingThreadAndKeepOldFilesOnFailure) {
  const std::string body(2500, 'd');
  RawHttpServer server([&](const std::string& request) {
    if (request.find(" /gone ") != std::string::npos)
      return RawHttpServer::Answer{RawHttpServer::Reply("HTTP/1.1 404 Not Found", "error page")};
    return RawHttpServer::Answer{RawHttpServer::Reply("HTTP/1.1 200 OK", body)};
  });
  ScratchFolder dir;
  const std::string target = FromSysPath(dir.Path()) + "file.bin";
  std::vector<Integer> seen;
  bool allOnMain = true;
  auto onProgress = [&](TObject* sender) {
    // Remembers any call on another thread. The vector needs no lock as long as this stays true.
    allOnMain = allOnMain && IsMainThread();
    seen.push_back(static_cast<TFileDownloader*>(sender)->BytesRead());
  };
  EXPECT_TRUE(GetInetFile(server.Base() + "/file", target, onProgress));
  // The body arrives in blocks of 1024 bytes: 1024, 2048, then 2500 with the last 452. The second
  // 2500 is a closing report.
  EXPECT_EQ(seen, (std::vector<Integer>{1024, 2048, 2500, 2500}));
  EXPECT_TRUE(allOnMain);
  EXPECT_EQ(dir.Get("file.bin"), body);

  TFileDownloader downloader(server.Base() + "/file", target);
  downloader.Start();
  // The results are read only after the thread has ended.
  downloader.WaitFor();
  EXPECT_TRUE(downloader.Success());
  EXPECT_EQ(downloader.ReturnValue(), 1);
  EXPECT_EQ(downloader.BytesRead(), 2500);
  EXPECT_EQ(downloader.ContentLength(), 2500);

  // A 404, a refused connection and a bad address leave the old file.
  seen.clear();
  EXPECT_FALSE(GetInetFile(server.Base() + "/gone", target, onProgress));
  // The address is on this machine, so the refusal needs no outside network.
  EXPECT_FALSE(GetInetFile("http://127.0.0.1:1/x", target, onProgress));
  EXPECT_FALSE(GetInetFile("not a url", target, onProgress));
  // None of the failures reported any progress, not even the 404, which does have a body.
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(dir.Get("file.bin"), body);
  // A folder that does not exist: nothing to write into, no hang.
  EXPECT_FALSE(GetInetFile(server.Base() + "/file", FromSysPath(dir.Path()) + "no/dir/f"));
  // No temporary file stays behind.
  int entries = 0;
  // Each existing entry adds 1, so the sum counts the files; only file.bin may remain.
  for (auto& e : std::filesystem::directory_iterator(dir.Path())) entries += e.exists();
  EXPECT_EQ(entries, 1);
}

}  // namespace
