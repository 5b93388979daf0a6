/*
 * Checks the time-stamp client from both ends. Request bytes from MakeRequest are compared with
 * known DER and read back by the openssl command-line tool, while replies reach Parse either
 * through a local HTTP server or from a hand-filled stream. Several tests reuse one TTSPQuery
 * across calls, so they also show which results a later call clears and which it keeps. Replies
 * and hashes are raw byte strings, and those holding zero bytes are built with an explicit length
 * because a plain literal would end at the first zero.
 */
#include "script_library/security/tsp_query.h"

#include <gtest/gtest.h>

#include "crypto_fixture.h"
#include "http_test_server.h"
#include "platform/streams.h"
#include "platform/text.h"

using namespace crypto_test;

namespace {

// Writing leaves the position at the end of the stream, so it must go back to 0 before the bytes
// are read out.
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
  // 32 hash bytes, 6 OID content bytes (2A 85 03 02 02 09) and 16 bytes of headers and fixed
  // fields make 54. The outer length is therefore 52, the 34 in the hex below, and the imprint's
  // is 44, the 2c.
  ASSERT_EQ(req.size(), 54u);
  EXPECT_EQ(Hex(req.substr(0, 11)), "3034020101302c30080606");
  // The last three bytes are the BOOLEAN that asks for the authority's certificate, here false.
  EXPECT_EQ(Hex(req.substr(51)), "010100");
  // The command-line tool reads it, and a request with long lengths too.
  WriteFile(Dir + "/req.tsq", Request(std::string(20, '\x22'), "1.3.14.3.2.26", true));
  std::string text = Shell("openssl ts -query -in " + Dir + "/req.tsq -text");
  EXPECT_NE(text.find("Hash Algorithm: sha1"), std::string::npos) << text;
  EXPECT_NE(text.find("Certificate required: yes"), std::string::npos) << text;
  // The OID takes 54 content bytes, so the imprint holds 58 + 66 = 124 and keeps a short length,
  // while the whole request holds 3 + 126 + 3 = 132. Only the outer header needs the long form, 81
  // 84.
  std::string big = Request(std::string(64, '\x33'), "2.16.840.1.101.3.4.2.3.1.2.3.4.5.6.7.8.9.10.11.12.13.14.15.16.17.18.19.20."
                                                    "21.22.23.24.25.26.27.28.29.30.31.32.33.34.35.36.37.38.39.40.41.42.43.44.45",
                            false);
  EXPECT_EQ(uint8_t(big[1]), 0x81);
  WriteFile(Dir + "/big.tsq", big);
  EXPECT_NE(Shell("openssl ts -query -in " + Dir + "/big.tsq -text").find("Version: 1"), std::string::npos);
}

TEST_F(TspQuery, AgainstTheAuthority) {
  std::string reply;
  // The lambda reads reply by reference at each request: while it is empty the authority answers
  // the real request, and once it is set those exact bytes are sent instead.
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
  // Parse returns as soon as the status is not tsaGranted, so no token is looked for and no
  // imprint compared, and the call still counts as a success. The token of the call before must be
  // gone by then.
  ASSERT_TRUE(q.GetTimeStamp(hash, "2.16.840.1.101.3.4.2.1"));
  EXPECT_EQ(q.TSAStatus(), tsaRejection);
  EXPECT_TRUE(q.EncapsulatedTimeStamp().empty());
  EXPECT_EQ(q.Asn1Response(), reply);

  // Granted without a token.
  reply = std::string("\x30\x05\x30\x03\x02\x01\x00", 7);
  try {
    q.GetTimeStamp(hash, "2.16.840.1.101.3.4.2.1");
    // Reached only when no exception came, which would otherwise let the test pass unnoticed.
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Parse error TSA response: can't find TSA TimeStamp (OID=1.2.840.113549.1.7.2)");
  }
  // Parse stores the XML even when it throws, so a caller can look at the reply that was refused.
  EXPECT_NE(q.Asn1ResponseXml().find(u"Integer"), std::u16string::npos);
  reply = std::string("\x30\x00", 2);
  EXPECT_THROW(q.GetTimeStamp(hash, "2.16.840.1.101.3.4.2.1"), Exception);

  // A token for another hash is refused.
  reply.clear();
  // The authority answers a request for a different hash, which gives a well-formed token whose
  // only flaw is its imprint. Parse accepts it, and the comparison in GetTimeStamp is what throws.
  std::string other = TsaReply(Request(std::string(32, '\x44'), "2.16.840.1.101.3.4.2.1", false));
  reply = other;
  EXPECT_THROW(q.GetTimeStamp(hash, "2.16.840.1.101.3.4.2.1"), Exception);
}

// Replies built byte by byte: a status that is no 32-bit PKI status number,
// or a reply cut short, is an error of the client; a number that is one is
// the caller's to judge.
TEST_F(TspQuery, StatusesThatAreNoStatus) {
  const std::string noStatus = "Parse error TSA response: PkiStatus is no status number (";
  const std::string cut = "Parse error TSA response: the reply is cut short";
  // The rows separate the checks of StatusOf and CutShort. Nine content bytes are refused by their
  // count, even where the hex text would read as decimal 5. A status declaring 4 bytes but holding
  // 1 still shows the value 0, so only the length comparison stops it from passing as granted. An
  // outer length of 82 01 00 promises 256 bytes where 5 follow, which is a cut reply.
  const struct {
    const char* Name;
    std::string Reply;
    std::string Error;  // "" when the status is read
    int Status;
  } cases[] = {
      {"nine bytes, hex text of digits only", std::string("\x30\x0D\x30\x0B\x02\x09\0\0\0\0\0\0\0\0\x05", 15),
       noStatus + "000000000000000005)", 0},
      {"hex text starting with a digit", std::string("\x30\x0D\x30\x0B\x02\x09\x4A\x0B\0\0\0\0\0\0\x01", 15),
       noStatus + "4A0B00000000000001)", 0},
      {"2^31 + 1", std::string("\x30\x09\x30\x07\x02\x05\x00\x80\x00\x00\x01", 11), noStatus + "2147483649)", 0},
      {"negative", std::string("\x30\x05\x30\x03\x02\x01\xFF", 7), noStatus + "-1)", 0},
      {"negative, 8 bytes", std::string("\x30\x0C\x30\x0A\x02\x08\x80\0\0\0\0\0\0\0", 14),
       noStatus + "-9223372036854775808)", 0},
      {"empty integer", std::string("\x30\x04\x30\x02\x02\x00", 6), noStatus + "0)", 0},
      {"constructed integer", std::string("\x30\x07\x30\x05\x22\x03\x02\x01\x00", 9), noStatus + "no value)", 0},
      {"status of another type", std::string("\x30\x05\x30\x03\x04\x01\x00", 7),
       "Parse error TSA response: can't find PkiStatus", 0},
      {"reply cut in the status", std::string("\x30\x0A\x30\x08\x02\x01", 6), cut, 0},
      {"reply cut after the status", std::string("\x30\x82\x01\x00\x30\x03\x02\x01\x02", 9), cut, 0},
      {"status cut inside a whole reply", std::string("\x30\x05\x30\x03\x02\x04\x00", 7), noStatus + "0)", 0},
      {"token cut inside a whole reply",
       std::string("\x30\x14\x30\x03\x02\x01\x00\x30\x0D\x06\x09\x2A\x86\x48\x86\xF7\x0D\x01\x07\x02\xA0\x05", 22), cut,
       0},
      {"header cut", std::string("\x30\x03\x30\x81", 4), "Header cut at offset 2", 0},
      {"largest 32-bit status", std::string("\x30\x08\x30\x06\x02\x04\x7F\xFF\xFF\xFF", 10), "", 2147483647},
      {"status outside the enumeration", std::string("\x30\x05\x30\x03\x02\x01\x07", 7), "", 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // A new object for each row, so no status or token of an earlier row can satisfy a check.
    TTSPQuery q(nullptr);
    TMemoryStream reply;
    // The stream is left at its end on purpose of no setup: Parse goes back to position 0 itself.
    reply.WriteBuffer(c.Reply.data(), Int64(c.Reply.size()));
    std::string error;
    try {
      q.Parse(&reply);
    } catch (const Exception& e) {
      error = e.Message();
    }
    EXPECT_EQ(error, c.Error);
    // The raw bytes are stored before parsing starts, so they match in the failing rows too.
    EXPECT_EQ(q.Asn1Response(), c.Reply);
    if (c.Error.empty()) {
      EXPECT_EQ(q.TSAStatus(), c.Status);
      // Neither accepted status here is 0, so Parse stops before it looks for a token.
      EXPECT_TRUE(q.EncapsulatedTimeStamp().empty());
    }
    EXPECT_NE(q.Asn1ResponseXml().find(u"<Asn1>"), std::u16string::npos);
  }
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
  // SendStream reports the failure and GetTimeStamp returns before Parse, the place where the old
  // results are cleared. ResponseCode does change, so it tells the caller why the token is still
  // the earlier one.
  EXPECT_FALSE(q.GetTimeStamp(hash, "1.3.14.3.2.26"));
  EXPECT_EQ(q.ResponseCode, 500);
  EXPECT_EQ(q.EncapsulatedTimeStamp(), token);
}

}  // namespace
