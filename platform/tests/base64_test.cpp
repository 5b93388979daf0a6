#include "platform/base64.h"

#include <gtest/gtest.h>

TEST(Base64, EncodesGroupsWithPadding) {
  struct { std::string in, out; } cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {std::string("\0\xff\x10", 3), "AP8Q"},
  };
  for (auto& c : cases) {
    EXPECT_EQ(Base64Encode(c.in), c.out);
    EXPECT_EQ(Base64Decode(c.out), c.in);
  }
}

TEST(Base64, DecoderRulesForOddInput) {
  // Line breaks are skipped between groups only.
  std::string bytes(100, 'x');
  std::string text = Base64Encode(bytes);
  std::string wrapped;
  for (size_t i = 0; i < text.size(); i += 76) wrapped += text.substr(i, 76) + "\r\n";
  EXPECT_EQ(Base64Decode(wrapped), bytes);
  EXPECT_NE(Base64Decode("Zm\r\n9v"), "foo");
  // Short final groups count as padded.
  EXPECT_EQ(Base64Decode("Zg"), "f");
  EXPECT_EQ(Base64Decode("Zm8"), "fo");
  // A character outside the alphabet acts like "/" (all bits set).
  EXPECT_EQ(Base64Decode("!!!!"), Base64Decode("////"));
  EXPECT_EQ(Base64Decode(std::string("\xC0\xC0\xC0\xC0")), Base64Decode("////"));
  // "=" in the first places contributes zero bits.
  EXPECT_EQ(Base64Decode("=A=="), std::string(1, '\0'));
}
