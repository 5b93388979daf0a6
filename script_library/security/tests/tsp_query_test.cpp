#include "script_library/security/tsp_query.h"

#include <gtest/gtest.h>

#include "crypto_fixture.h"
#include "http_test_server.h"
#include "platform/streams.h"
#include "platform/text.h"

using namespace crypto_test;

namespace {

std::string Request(const std::string& hash, const std::string& oid, bool cert) {
  TMemoryStream s;
  TTSPQuery::MakeRequest(&s, hash, oid, cert);
  std::string out(size_t(s.Size()), '\0');
  s.SetPosition(0);
  s.ReadBuffer(out.data(), s.Size());
  return out;
}

class TspQuery : public CryptoHome {};

TEST_F(TspQuery, RequestBytes) {
  std::string req = Request(std::string(32, '\x11'), "1.2.643.2.2.9", false);
  ASSERT_EQ(req.size(), 54u);
  EXPECT_EQ(Hex(req.substr(0, 11)), "3034020101302c30080606");
  EXPECT_EQ(Hex(req.substr(51)), "010100");
  // The command-line tool reads it, and a request with long lengths too.
  WriteFile(Dir + "/req.tsq", Request(std::string(20, '\x22'), "1.3.14.3.2.26", true));
  std::string text = Shell("openssl ts -query -in " + Dir + "/req.tsq -text");
  EXPECT_NE(text.find("Hash Algorithm: sha1"), std::string::npos) << text;
  EXPECT_NE(text.find("Certificate required: yes"), std::string::npos) << text;
  std::string big = Request(std::string(64, '\x33'), "2.16.840.1.101.3.4.2.3.1.2.3.4.5.6.7.8.9.10.11.12.13.14.15.16.17.18.19.20."
                                                    "21.22.23.24.25.26.27.28.29.30.31.32.33.34.35.36.37.38.39.40.41.42.43.44.45",
                            false);
  EXPECT_EQ(uint8_t(big[1]), 0x81);
  WriteFile(Dir + "/big.tsq", big);
  EXPECT_NE(Shell("openssl ts -query -in " + Dir + "/big.tsq -text").find("Version: 1"), std::string::npos);
}

TEST_F(TspQuery, AgainstTheAuthority) {
  std::string reply;
  HttpTestServer tsa([&](const std::string& body) { return std::make_pair(200, reply.empty() ? TsaReply(body) : reply); });
  TTSPQuery q(nullptr);
  q.Url = tsa.Url();
  std::string hash = Shell("printf hello | openssl dgst -sha256 -binary");
  ASSERT_TRUE(q.GetTimeStamp(hash, "2.16.840.1.101.3.4.2.1"));
  EXPECT_EQ(q.TSAStatus(), tsaGranted);
  ASSERT_FALSE(q.EncapsulatedTimeStamp().empty());
  EXPECT_TRUE(TokenVerifies(q.EncapsulatedTimeStamp(), Hex(hash)));
  EXPECT_NE(q.Asn1ResponseXml().find(u"<Asn1>"), std::u16string::npos);
  const std::string token = q.EncapsulatedTimeStamp();

  // A rejection: status 2, no token, no error.
  reply = std::string("\x30\x05\x30\x03\x02\x01\x02", 7);
  ASSERT_TRUE(q.GetTimeStamp(hash, "2.16.840.1.101.3.4.2.1"));
  EXPECT_EQ(q.TSAStatus(), tsaRejection);
  EXPECT_TRUE(q.EncapsulatedTimeStamp().empty());
  EXPECT_EQ(q.Asn1Response(), reply);

  // Granted without a token.
  reply = std::string("\x30\x05\x30\x03\x02\x01\x00", 7);
  try {
    q.GetTimeStamp(hash, "2.16.840.1.101.3.4.2.1");
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Parse error TSA response: can't find TSA TimeStamp (OID=1.2.840.113549.1.7.2)");
  }
  EXPECT_NE(q.Asn1ResponseXml().find(u"Integer"), std::u16string::npos);
  reply = std::string("\x30\x00", 2);
  EXPECT_THROW(q.GetTimeStamp(hash, "2.16.840.1.101.3.4.2.1"), Exception);

  // A token for another hash is refused.
  reply.clear();
  std::string other = TsaReply(Request(std::string(32, '\x44'), "2.16.840.1.101.3.4.2.1", false));
  reply = other;
  EXPECT_THROW(q.GetTimeStamp(hash, "2.16.840.1.101.3.4.2.1"), Exception);
}

TEST_F(TspQuery, AnHttpErrorKeepsTheOldResults) {
  HttpTestServer tsa([&](const std::string& body) { return std::make_pair(200, TsaReply(body)); });
  HttpTestServer broken([](const std::string&) { return std::make_pair(500, std::string("down")); });
  TTSPQuery q(nullptr);
  q.Url = tsa.Url();
  std::string hash(20, '\x55');
  ASSERT_TRUE(q.GetTimeStamp(hash, "1.3.14.3.2.26"));
  std::string token = q.EncapsulatedTimeStamp();
  q.Url = broken.Url();
  EXPECT_FALSE(q.GetTimeStamp(hash, "1.3.14.3.2.26"));
  EXPECT_EQ(q.ResponseCode, 500);
  EXPECT_EQ(q.EncapsulatedTimeStamp(), token);
}

}  // namespace
