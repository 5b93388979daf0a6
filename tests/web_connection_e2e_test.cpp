// The HTTPS connection against a small server of the test's own, whose
// certificate comes from a test authority the connection is told to trust.
// The server side answers with the serving half of the block interpreter.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "https_test_server.h"
#include "late_call.h"
#include "server_process.h"
#include "transport/block_interpreter.h"
#include "transport/server_classes.h"
#include "transport/web_connection.h"

namespace {

using ::testing::HasSubstr;

constexpr const char* kTestGuid = "{0B4E7A31-5C2D-4F9E-8A61-3D7C2E9B1F04}";

// An object with one method, "Twice", that doubles its argument.
class Doubler : public IVarDispatch {
 public:
  int32_t GetIDsOfNames(const std::vector<std::u16string>& names,
                        std::vector<TDispId>& ids) override {
    ids.assign(names.size(), DISPID_UNKNOWN);
    if (names.size() != 1 || names[0] != u"Twice") return DISP_E_UNKNOWNNAME;
    ids[0] = 7;
    return S_OK;
  }
  int32_t Invoke(TDispId id, uint16_t, std::vector<Variant>& args, const std::vector<TDispId>&,
                 Variant* result, TDispExcepInfo*) override {
    if (id != 7 || args.size() != 1) return DISP_E_MEMBERNOTFOUND;
    if (result) *result = Variant(int32_t(args[0].AsInteger() * 2));
    return S_OK;
  }
};

// Serves each posted block with a serving interpreter; the answer block is
// the response body.
class BlockServer : public ISendDataBlock {
 public:
  BlockServer() : FInterpreter(this, "Web") {}
  std::shared_ptr<IDataBlock> SendWithResend(const std::shared_ptr<IDataBlock>& block,
                                             bool) override {
    FAnswer.assign(reinterpret_cast<const char*>(block->Buffer()),
                   size_t(block->PayloadSize() + block->HeaderSize()));
    return nullptr;
  }
  HttpResponse Serve(const HttpRequest& req) {
    auto block = TDataBlock::Create();
    block->LoadFrom(req.Body.data(), int64_t(req.Body.size()), true);
    FAnswer.clear();
    FInterpreter.HandleIncomingBlock(block);
    return {200, "OK", FAnswer};
  }

 private:
  TDataBlockInterpreter FInterpreter;
  std::string FAnswer;
};

class WebConnectionE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterServerClass({kTestGuid, "Zarvo.TestDoubler", {"Web"},
                         [] { return std::make_shared<Doubler>(); }});
  }
  void TearDown() override { UnregisterServerClass(kTestGuid); }

  std::unique_ptr<TWebConnection> Connection(int port, const std::string& caFile) {
    auto c = std::make_unique<TWebConnection>(nullptr);
    c->SetURL("https://127.0.0.1:" + std::to_string(port) + "/zarvo/blocks");
    c->SetCAFile(caFile);
    c->SetServerGUID(kTestGuid);
    return c;
  }

  ScratchDir FDir;
};

std::string ExpectThrow(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const Exception& e) {
    return e.Message();
  }
  ADD_FAILURE() << "no exception";
  return {};
}

TEST_F(WebConnectionE2E, PostsBlocksToATrustedServerAndReadsTheAnswers) {
  BlockServer blocks;
  HttpsTestServer server(FDir.Path(), [&](const HttpRequest& r) { return blocks.Serve(r); });
  auto c = Connection(server.Port(), server.CAFile());
  c->Open();
  EXPECT_EQ(CallRemote(c->AppServer(), "Twice", {Variant(int32_t(21))}).AsInteger(), 42);
  c->Close();
  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 4u);  // create, names, invoke, free
  for (auto& r : requests) {
    EXPECT_EQ(r.Method, "POST");
    EXPECT_EQ(r.Path, "/zarvo/blocks");
    EXPECT_EQ(r.ContentType, "application/octet-stream");
  }
  // Blocks travel as they are: the create's payload starts with the name's
  // type word (a string), not with a packed length.
  ASSERT_GE(requests[0].Body.size(), 12u);
  EXPECT_EQ(uint8_t(requests[0].Body[0]), 0x04);
  EXPECT_EQ(uint8_t(requests[0].Body[1]), 0xDA);
  EXPECT_EQ(uint8_t(requests[0].Body[8]), 0x08);
}

TEST_F(WebConnectionE2E, StatusOf300OrMoreRaisesTheStatusTextAndCode) {
  HttpsTestServer server(FDir.Path(), [](const HttpRequest&) {
    return HttpResponse{500, "Internal Server Error", "boom"};
  });
  auto c = Connection(server.Port(), server.CAFile());
  EXPECT_EQ(ExpectThrow([&] { c->Open(); }), "Internal Server Error (500)");
  EXPECT_FALSE(c->Connected());
}

TEST_F(WebConnectionE2E, ShortOrMismatchedAnswersAreInvalid) {
  for (std::string body : {std::string("\x04\xDB\x00"), std::string("\x04\xDB\x00\x00\x05\x00\x00\x00", 8)}) {
    HttpsTestServer server(FDir.Path(), [&](const HttpRequest&) {
      return HttpResponse{200, "OK", body};
    });
    auto c = Connection(server.Port(), server.CAFile());
    EXPECT_EQ(ExpectThrow([&] { c->Open(); }), "Invalid data packet");
  }
}

// An invoke answered by a block without a payload reads Empty (status 0, an
// Empty result); one answered by an error block raises exactly its text.
TEST_F(WebConnectionE2E, AnEmptyAnswerReadsEmptyAndAnErrorAnswerRaisesItsText) {
  BlockServer blocks;
  std::string invokeAnswer;
  HttpsTestServer server(FDir.Path(), [&](const HttpRequest& r) {
    if (r.Body.size() >= 2 && uint8_t(r.Body[0]) == 0x02 && uint8_t(r.Body[1]) == 0xDA)
      return HttpResponse{200, "OK", invokeAnswer};
    return blocks.Serve(r);
  });
  auto c = Connection(server.Port(), server.CAFile());
  c->Open();
  invokeAnswer = std::string("\x02\xDB\x00\x00\x00\x00\x00\x00", 8);
  EXPECT_TRUE(VarIsEmpty(CallRemote(c->AppServer(), "Twice", {Variant(int32_t(21))})));
  const std::string text = "Server is stopping";
  invokeAnswer = std::string("\x01\xDB\x00\x00", 4);
  const int32_t length = int32_t(8 + 2 * text.size());
  invokeAnswer.append(reinterpret_cast<const char*>(&length), 4);
  const int32_t typeWord = 8, count = int32_t(text.size());
  invokeAnswer.append(reinterpret_cast<const char*>(&typeWord), 4).append(reinterpret_cast<const char*>(&count), 4);
  for (char ch : text) invokeAnswer.append({ch, '\0'});
  EXPECT_EQ(ExpectThrow([&] { CallRemote(c->AppServer(), "Twice", {Variant(int32_t(21))}); }), text);
  EXPECT_TRUE(c->Connected());
}

TEST_F(WebConnectionE2E, AServerTheConnectionDoesNotTrustIsRefused) {
  HttpsTestServer server(FDir.Path(), [](const HttpRequest&) { return HttpResponse{}; });
  auto c = Connection(server.Port(), "");  // the system's authorities only
  EXPECT_THAT(ExpectThrow([&] { c->Open(); }), HasSubstr("certificate"));
  EXPECT_TRUE(server.Requests().empty());
}

TEST(WebConnectionSettings, OnlyHttpsUrlsAreAccepted) {
  TWebConnection c(nullptr);
  EXPECT_THAT(ExpectThrow([&] { c.SetURL("http://127.0.0.1/zarvo"); }), HasSubstr("https://"));
  EXPECT_THAT(ExpectThrow([&] { c.SetURL("ftp://host/x"); }), HasSubstr("https://host"));
  EXPECT_EQ(c.URL(), "");
  c.SetURL("https://example.test:8443/a/b");
  EXPECT_EQ(c.URLHost(), "example.test");
  EXPECT_EQ(c.URLPort(), 8443);
  EXPECT_EQ(c.URLPath(), "/a/b");
  c.SetURL("HTTPS://example.test");
  EXPECT_EQ(c.URLPort(), 443);
  EXPECT_EQ(c.URLPath(), "/");
  c.SetURL("");
  c.SetServerGUID(kTestGuid);
  EXPECT_EQ(ExpectThrow([&] { c.Open(); }), "URL required");
}

TEST(DCOMConnection, IsNotSupported) {
  TDCOMConnection c(nullptr);
  c.SetServerGUID(kTestGuid);
  EXPECT_THROW(c.Open(), ENotSupportedException);
}

}  // namespace
