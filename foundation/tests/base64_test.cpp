#include "foundation/base64.h"

#include <gtest/gtest.h>

#include "platform/exceptions.h"

#include "platform/streams.h"

namespace {

// Hands out at most one byte per read, as a slow pipe would.
class TTrickleStream : public TMemoryStream {
  ZARVO_CLASS(TTrickleStream, TMemoryStream)
  Int64 Read(void* Buffer, Int64 Count) override {
    return TMemoryStream::Read(Buffer, Count > 0 ? 1 : Count);
  }
};

}  // namespace

TEST(Base64, EncodeAndDecode) {
  struct Case { std::string bytes, text; } cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
      {std::string("\0\xFF\xFE", 3), "AP/+"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EncodeBase64(c.bytes), c.text);
    EXPECT_EQ(DecodeBase64(c.text), c.bytes);
  }
  EXPECT_EQ(DecodeBase64("Zg"), "f");    // two characters: one byte
  EXPECT_EQ(DecodeBase64("Zm8"), "fo");  // three: two bytes
  std::string bytes(200, 'x'), text = EncodeBase64(bytes), wrapped;
  for (size_t i = 0; i < text.size(); i += 76) wrapped += text.substr(i, 76) + "\r\n";
  EXPECT_EQ(DecodeBase64(wrapped), bytes);
  EXPECT_NE(DecodeBase64("Zm\r\n9v"), "foo");  // a break inside a group is no break
}

TEST(Base64, Streams) {
  TMemoryStream s;
  s.WriteBuffer("foobar", 6);
  EXPECT_EQ(s.Position(), 6);
  EXPECT_EQ(EncodeStreamBase64(&s), "Zm9vYmFy");  // from the start, even at the end
  EXPECT_EQ(s.Position(), 6);

  TTrickleStream trickle;
  trickle.WriteBuffer("foobar", 6);
  EXPECT_EQ(EncodeStreamBase64(&trickle), "Zm9vYmFy");  // no padding in the middle

  TMemoryStream target;
  target.WriteBuffer("0123456789", 10);
  target.SetPosition(3);
  DecodeStreamBase64("Zm9v", &target);
  EXPECT_EQ(target.Position(), 6);
  EXPECT_EQ(std::string(static_cast<char*>(target.Memory()), 10), "012foo6789");
  EXPECT_THROW(EncodeStreamBase64(nullptr), EInvalidPointer);
  EXPECT_THROW(DecodeStreamBase64("Zg==", nullptr), EInvalidPointer);
}
