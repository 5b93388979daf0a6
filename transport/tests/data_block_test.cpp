#include "transport/data_block.h"

#include <gtest/gtest.h>

#include <cstring>

#include "wire_bytes.h"

namespace {

std::string Image(TDataBlock& b) {
  return std::string(reinterpret_cast<const char*>(b.Buffer()), size_t(b.PayloadSize() + 8));
}

void ExpectInvalid(const std::function<void()>& fn) {
  try {
    fn();
    FAIL() << "no exception";
  } catch (const EInterpreterError& e) {
    EXPECT_EQ(e.Message(), "Invalid data packet");
  }
}

}  // namespace

TEST(DataBlock, FreshBlockAndReset) {
  TDataBlock b;
  EXPECT_EQ(b.Signature(), 0);
  EXPECT_EQ(b.PayloadSize(), 0);
  EXPECT_FALSE(b.IsPacked());
  EXPECT_EQ(Image(b), wb::I32(0) + wb::I32(0));

  b.SetSignature(0xDA02);
  EXPECT_EQ(b.Append("abcdef", 6), 6);
  b.SetPacked(true);
  // The length field follows the buffer whenever it is handed out.
  EXPECT_EQ(Image(b), wb::Block(0xDA02, "abcdef"));
  TMemoryStream* s = b.AsStream();
  EXPECT_EQ(s->Position(), 0);
  EXPECT_EQ(s->Size(), 14);

  char buf[4];
  EXPECT_EQ(b.Take(buf, 4), 4);
  EXPECT_EQ(std::string(buf, 4), "abcd");
  EXPECT_EQ(b.Remaining(), 2);
  EXPECT_EQ(b.Take(buf, 4), 2);
  EXPECT_EQ(b.Take(buf, 4), 0);

  b.Reset();
  EXPECT_EQ(b.Signature(), 0xDA02);
  EXPECT_EQ(b.PayloadSize(), 0);
  EXPECT_FALSE(b.IsPacked());
  b.Append("xy", 2);
  EXPECT_EQ(Image(b), wb::Block(0xDA02, "xy"));
}

// Peek shows the bytes a Take would give without taking them, and only
// when that many are left; Skip takes them, never past the end.
TEST(DataBlock, PeekAndSkip) {
  TDataBlock b;
  b.Append("abcdef", 6);
  char buf[2];
  b.Take(buf, 2);
  const uint8_t* p = b.Peek(4);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p), 4), "cdef");
  EXPECT_EQ(b.Remaining(), 4);
  EXPECT_EQ(b.Peek(5), nullptr);
  EXPECT_EQ(b.Peek(-1), nullptr);
  b.Skip(3);
  EXPECT_EQ(b.Take(buf, 2), 1);
  EXPECT_EQ(buf[0], 'f');
  b.Skip(4);
  EXPECT_EQ(b.Remaining(), 0);
  EXPECT_NE(b.Peek(0), nullptr);
  EXPECT_EQ(b.Peek(1), nullptr);
}

// A kept block is taken again only when nobody else holds it and it has
// not grown large; taken again, it starts empty.
TEST(DataBlock, ReuseTakesAKeptBlockOnlyWhenItIsFree) {
  std::shared_ptr<TDataBlock> kept;
  std::shared_ptr<TDataBlock> first = TDataBlock::Reuse(kept);
  EXPECT_EQ(first, kept);
  first->SetSignature(0xDA02);
  first->Append("abcdef", 6);
  char c;
  first->Take(&c, 1);
  first->SetPacked(true);

  // Still held: a new block, the held one untouched.
  std::shared_ptr<TDataBlock> second = TDataBlock::Reuse(kept);
  EXPECT_NE(second, first);
  EXPECT_EQ(kept, second);
  EXPECT_EQ(Image(*first), wb::Block(0xDA02, "abcdef"));
  EXPECT_EQ(first->Remaining(), 5);

  // Let go: the same block, empty, both positions at the payload's start.
  second->Append("xy", 2);
  TDataBlock* const same = second.get();
  second.reset();
  std::shared_ptr<TDataBlock> third = TDataBlock::Reuse(kept);
  EXPECT_EQ(third.get(), same);
  EXPECT_EQ(third->PayloadSize(), 0);
  EXPECT_FALSE(third->IsPacked());
  EXPECT_EQ(third->Remaining(), 0);
  third->Append("q", 1);
  EXPECT_EQ(third->Take(&c, 1), 1);
  EXPECT_EQ(c, 'q');

  // Grown large: not kept for reuse.
  const std::string big(100000, 'b');
  third->Append(big.data(), int32_t(big.size()));
  third.reset();
  EXPECT_NE(TDataBlock::Reuse(kept).get(), same);
}

TEST(DataBlock, PayloadSizeAndDetach) {
  TDataBlock b;
  b.SetPayloadSize(5);
  EXPECT_EQ(Image(b), wb::Block(0, std::string(5, '\0')));
  b.SetSignature(0xDB03);
  auto stream = b.DetachStream();
  EXPECT_EQ(stream->Size(), 13);
  EXPECT_EQ(b.PayloadSize(), 0);
  EXPECT_EQ(b.Signature(), 0);
  ExpectInvalid([&] { b.SetPayloadSize(-1); });
}

// The memory of bytes written before a reset or a shrink is used again, yet
// grown bytes read as zeros, and a block grows past its first memory.
TEST(DataBlock, GrownBytesAreZerosAfterAResetOrAShrink) {
  TDataBlock b;
  b.Append("abcdef", 6);
  b.Reset();
  b.SetPayloadSize(4);
  EXPECT_EQ(Image(b), wb::Block(0, std::string(4, '\0')));
  b.Append("xy", 2);  // over the zeros, at the payload's start
  b.SetPayloadSize(1);
  b.SetPayloadSize(3);
  EXPECT_EQ(Image(b), wb::Block(0, std::string("x\0\0", 3)));

  std::string big;
  for (int i = 0; i < 1000; ++i) big += char('a' + i % 26);
  TDataBlock g;
  for (size_t at = 0; at < big.size(); at += 100) g.Append(big.data() + at, 100);
  EXPECT_EQ(Image(g), wb::Block(0, big));
  // A block appended from its own bytes while it grows.
  g.Append(g.Buffer() + 8, 1000);
  EXPECT_EQ(Image(g), wb::Block(0, big + big));
}

TEST(DataBlock, Signatures) {
  struct { uint32_t sig; bool valid; } cases[] = {
      {0xDA02, true}, {0xDB01, true}, {0xDB22, true}, {0x7FFFDA00, true}, {0x12DA05, true},
      {0x1201, false}, {0, false}, {0xDC02, false}, {0xD902, false},
  };
  for (auto& c : cases) {
    if (c.valid)
      EXPECT_NO_THROW(CheckBlockSignature(int32_t(c.sig))) << std::hex << c.sig;
    else
      ExpectInvalid([&] { CheckBlockSignature(int32_t(c.sig)); });
  }
}

TEST(DataBlock, LoadFrom) {
  TDataBlock b;
  std::string image = wb::Block(0xDB02, "12345");
  EXPECT_EQ(b.LoadFrom(image.data(), int64_t(image.size()), true), 5);
  EXPECT_EQ(Image(b), image);
  char c;
  EXPECT_EQ(b.Take(&c, 1), 1);
  EXPECT_EQ(c, '1');

  // Without the length check the image decides; the declared length is returned.
  std::string lying = wb::I32(0xDB02) + wb::I32(100) + "abc";
  EXPECT_EQ(b.LoadFrom(lying.data(), int64_t(lying.size()), false), 100);
  EXPECT_EQ(b.PayloadSize(), 3);

  ExpectInvalid([&] { b.LoadFrom(lying.data(), int64_t(lying.size()), true); });
  ExpectInvalid([&] { b.LoadFrom(image.data(), 7, false); });
  std::string bad = wb::Block(0x1201, "");
  ExpectInvalid([&] { b.LoadFrom(bad.data(), int64_t(bad.size()), false); });
}
