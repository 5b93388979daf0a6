#include "foundation/digests.h"

#include <gtest/gtest.h>

TEST(Digests, MD5KnownAnswers) {
  EXPECT_EQ(MD5ToHex(MD5OfString("")), "D41D8CD98F00B204E9800998ECF8427E");
  EXPECT_EQ(MD5ToHex(MD5OfString("abc")), "900150983CD24FB0D6963F7D28E17F72");
  EXPECT_EQ(MD5ToHex(MD5OfString("12345678901234567890123456789012345678901234567890123456789012345678901234567890")),
            "57EDF4A22BE3C955AC49DA2E2107B67A");
}

TEST(Digests, GostKnownAnswers) {
  EXPECT_EQ(GostHashString(""), "CE85B99CC46752FFFEE35CAB9A7B0278ABB4C2D2055CFF685AF4912C49490F8D");
  EXPECT_EQ(GostHashString("abc"), "F3134348C44FB1B2A277729E2285EBB5CB5E0F29C975BC753B70497C06A4D51D");
  EXPECT_EQ(GostHashString("This is message, length=32 bytes"),
            "B1C466D37519B82E8319819FF32595E047A28CB6F83EFF1C6916A815A637FFFA");
  EXPECT_EQ(GostHashString("Suppose the original message has length = 50 bytes"),
            "471ABA57A60A770D3A76130635C1FBEA4EF14DE51F78B4AE57DD893B62F55208");
}

TEST(Digests, GostBlocksFedInPiecesMatchOneCall) {
  std::string msg(33, 'q');  // one full block plus 8 bits
  TGostContext ctx;
  GostInit(ctx);
  for (char c : msg) GostUpdate(ctx, &c, 1);
  EXPECT_EQ(GostFinal(ctx), GostHashString(msg));
  std::string ff(64, '\xFF');  // the control sum carries through every word
  GostInit(ctx);
  GostUpdate(ctx, ff.data(), 10);
  GostUpdate(ctx, ff.data() + 10, 54);
  EXPECT_EQ(GostFinal(ctx), GostHashString(ff));
}

TEST(Digests, Crc) {
  EXPECT_EQ(StringCRC16("123456789"), 0xBB3D);
  EXPECT_EQ(StringCRC32("123456789"), 0xCBF43926u);
  EXPECT_EQ(StringCRC16(""), 0);
  EXPECT_EQ(StringCRC32(""), 0u);
  EXPECT_EQ(CRC32("abc", -1), 0u);
  EXPECT_EQ(CRC16("abc", 0), 0);
}
