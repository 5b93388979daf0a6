// Packing of payloads (zlib, then Blowfish once keyed) and the resend
// exchange, against answers whose zlib streams are built by hand.
#include "transport/payload_packing.h"

#include <zlib.h>

#include <gtest/gtest.h>

#include <random>

#include "transport/block_interpreter.h"
#include "transport/block_sender.h"
#include "transport/blowfish.h"
#include "fake_transport.h"
#include "wire_bytes.h"

using namespace wb;

namespace {

std::shared_ptr<TDataBlock> BlockOf(uint32_t signature, const std::string& payload) {
  auto b = TDataBlock::Create();
  b->SetSignature(int32_t(signature));
  b->Append(payload.data(), int32_t(payload.size()));
  return b;
}

std::string Image(IDataBlock& b) {
  return std::string(reinterpret_cast<const char*>(b.Buffer()), size_t(b.PayloadSize() + 8));
}

std::string Inflate(const std::string& z, size_t size) {
  std::string out(size, '\0');
  uLongf n = uLongf(size);
  EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(out.data()), &n,
                       reinterpret_cast<const Bytef*>(z.data()), uLong(z.size())),
            Z_OK);
  out.resize(n);
  return out;
}

std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = char(rng());
  return s;
}

}  // namespace

TEST(PayloadPacking, WhatIsPackedAndWhatIsNot) {
  TPayloadPacker packer;
  auto b = BlockOf(0xDA02, "0123456789");
  packer.PackPayload(*b);
  EXPECT_TRUE(b->IsPacked());
  std::string payload = Payload(Image(*b));
  EXPECT_EQ(payload.substr(0, 4), I32(10));
  EXPECT_EQ(uint8_t(payload[4]), 0x78);  // a zlib header
  EXPECT_EQ(Inflate(payload.substr(4), 10), "0123456789");
  packer.UnpackPayload(*b);
  EXPECT_EQ(Image(*b), Block(0xDA02, "0123456789"));

  // Empty payloads and 0x15 errors travel as they are, both ways.
  auto empty = BlockOf(0xDB02, "");
  packer.PackPayload(*empty);
  EXPECT_FALSE(empty->IsPacked());
  EXPECT_EQ(Image(*empty), Block(0xDB02, ""));
  std::string message = Str(u"no");
  auto plain = BlockOf(0xDB15, message);
  packer.PackPayload(*plain);
  EXPECT_EQ(Image(*plain), Block(0xDB15, message));
  packer.UnpackPayload(*plain);
  EXPECT_EQ(Image(*plain), Block(0xDB15, message));

  // Short payloads and a zero prefix are taken as unpacked.
  for (std::string raw : {std::string("a"), std::string("ab"), std::string("abc"), I32(0) + "xyz"}) {
    auto r = BlockOf(0xDB02, raw);
    packer.UnpackPayload(*r);
    EXPECT_EQ(Image(*r), Block(0xDB02, raw));
  }
}

TEST(PayloadPacking, HandMadeStreamsAndDamage) {
  TPayloadPacker packer;
  std::string body = Int(0) + Str(u"answer");
  auto good = BlockOf(0xDB02, Packed(body));
  packer.UnpackPayload(*good);
  EXPECT_EQ(Image(*good), Block(0xDB02, body));

  std::string stream = StoredZlib(body);
  std::string badAdler = stream;
  badAdler.back() ^= 1;
  std::string badType = stream;
  badType[2] = char(0x07);  // block type 3 does not exist
  struct {
    const char* what;
    std::string payload;
  } damaged[] = {
      {"checksum", I32(int64_t(body.size())) + badAdler},
      {"block type", I32(int64_t(body.size())) + badType},
      {"cut short", I32(int64_t(body.size())) + stream.substr(0, stream.size() - 6)},
      {"bytes after the end", I32(int64_t(body.size())) + stream + "x"},
      {"not zlib at all", I32(5) + "hello"},
  };
  for (auto& d : damaged) {
    auto b = BlockOf(0xDB02, d.payload);
    packer.UnpackPayload(*b);
    EXPECT_EQ(Image(*b), Block(0xDB21, d.payload)) << d.what;  // marked, bytes kept
  }
}

// The length prefix tells a packed payload (any length but 0) from one sent
// unpacked (0); it is not compared with what the stream holds, so a peer's
// prefix never makes a sound stream unreadable. With and without a key.
TEST(PayloadPacking, TheLengthPrefixIsOnlyTestedForZero) {
  const std::string body = I32(2) + I16(0) + I32(1);  // 10 bytes: status 0, a Null
  ASSERT_EQ(body.size(), 10u);
  const std::string big = RandomBytes(100000, 9);  // more than one step of room
  struct {
    int32_t prefix;
    const std::string* plain;
    bool unpacked;  // false: taken as sent unpacked, bytes kept
  } cases[] = {
      {0, &body, false},   {5, &body, true},    {10, &body, true},
      {1000, &body, true}, {-1, &body, true},   {block::kMaxPayloadSize + 1, &body, true},
      {1, &big, true},     {100000, &big, true}, {1 << 20, &big, true},
  };
  for (bool keyed : {false, true})
    for (auto& c : cases) {
      SCOPED_TRACE(std::string(keyed ? "keyed, prefix " : "prefix ") + std::to_string(c.prefix) + ", " +
                   std::to_string(c.plain->size()) + " bytes");
      TPayloadPacker sender, receiver;
      if (keyed) {
        std::string k1 = "shared", k2 = "shared";
        sender.SetKey(k1);
        receiver.SetKey(k2);
      }
      auto b = BlockOf(0xDB02, *c.plain);
      sender.PackPayload(*b);
      std::string image = Image(*b);
      image.replace(8, 4, I32(c.prefix));
      auto received = TDataBlock::Create();
      received->LoadFrom(image.data(), int64_t(image.size()), true);
      receiver.UnpackPayload(*received);
      EXPECT_EQ(Image(*received), c.unpacked ? Block(0xDB02, *c.plain) : image);
    }
}

// The packer keeps its zlib streams from payload to payload, and a memo of
// small ones: every payload must still come out as a stream of its own,
// byte for byte what a new stream makes (the second round meets the memo),
// and a damaged payload must not spoil the next one.
TEST(PayloadPacking, StreamsKeptAcrossPayloadsGiveTheBytesOfNewOnes) {
  TPayloadPacker packer, peer;
  const std::string payloads[] = {RandomBytes(200000, 3) + std::string(100000, 'x'), "a",
                                  std::string(70000, 'z'), Int(0) + Str(u"answer"), RandomBytes(17, 4)};
  for (int round = 0; round < 2; ++round) {
    for (const std::string& body : payloads) {
      uLongf size = compressBound(uLong(body.size()));
      std::string fresh(size, '\0');
      ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(fresh.data()), &size,
                          reinterpret_cast<const Bytef*>(body.data()), uLong(body.size()), Z_DEFAULT_COMPRESSION),
                Z_OK);
      fresh.resize(size);
      auto b = BlockOf(0xDA02, body);
      packer.PackPayload(*b);
      EXPECT_EQ(Payload(Image(*b)), I32(int64_t(body.size())) + fresh) << body.size();
      peer.UnpackPayload(*b);
      EXPECT_EQ(Image(*b), Block(0xDA02, body)) << body.size();
    }
    // A damaged stream leaves the decompression stream mid-way; the next
    // payload unpacks all the same.
    std::string stream = StoredZlib(Int(0));
    stream.back() ^= 1;
    auto hurt = BlockOf(0xDB02, I32(4) + stream);
    peer.UnpackPayload(*hurt);
    EXPECT_EQ(hurt->Signature(), int32_t(0xDB21));
    // A stream unpacked before, under another length, is the same payload.
    auto small = BlockOf(0xDA02, "a");
    packer.PackPayload(*small);
    auto other = BlockOf(0xDB02, I32(2) + Payload(Image(*small)).substr(4));
    peer.UnpackPayload(*other);
    EXPECT_EQ(Image(*other), Block(0xDB02, "a"));
  }
}

TEST(PayloadPacking, EncryptionOnceKeyed) {
  std::string body = RandomBytes(300, 1) + std::string(3000, 'a');
  TPayloadPacker plainPacker, keyed, peer;
  std::string k1 = "123456789", k2 = "123456789";
  keyed.SetKey(k1);
  peer.SetKey(k2);
  EXPECT_TRUE(k1.empty());  // the secret text is wiped once used

  auto a = BlockOf(0xDA02, body), b = BlockOf(0xDA02, body);
  plainPacker.PackPayload(*a);
  keyed.PackPayload(*b);
  std::string pa = Payload(Image(*a)), pb = Payload(Image(*b));
  EXPECT_EQ(pa.size(), pb.size());
  EXPECT_EQ(pa.substr(0, 4), pb.substr(0, 4));  // the prefix is not encrypted
  EXPECT_NE(pa, pb);
  peer.UnpackPayload(*b);
  EXPECT_EQ(Image(*b), Block(0xDA02, body));

  // The chain runs on: the same payload packs differently the second time.
  auto c = BlockOf(0xDA02, body);
  keyed.PackPayload(*c);
  EXPECT_NE(Payload(Image(*c)), pb);
  EXPECT_EQ(Payload(Image(*c)).size(), pb.size());
  peer.UnpackPayload(*c);
  EXPECT_EQ(Image(*c), Block(0xDA02, body));
}

// A payload met again is packed from the memo, straight into the block: its
// bytes are those of compressing it anew and encrypting on the running chain,
// whether the memo has it or not (new, repeated, too big for the memo, empty).
TEST(PayloadPacking, KeyedPayloadsFromTheMemoAreThoseOfTheSlowPath) {
  const std::string small = Int(0) + Str(u"GetInfo"), other = Int(1) + Str(u"SPVERSION"),
                    big = RandomBytes(600, 7), odd = "abc";
  const std::string sequence[] = {small, small, other, small, big, big, odd, "", odd, other, small};
  TPayloadPacker packer, peer;
  std::string k1 = "key text", k2 = "key text";
  packer.SetKey(k1);
  peer.SetKey(k2);
  TDCP_blowfish chain;
  chain.SetKeyText("key text");
  int n = 0;
  for (const std::string& body : sequence) {
    ++n;
    std::string expected;
    if (!body.empty()) {
      uLongf size = compressBound(uLong(body.size()));
      std::string z(size, '\0');
      ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(z.data()), &size, reinterpret_cast<const Bytef*>(body.data()),
                          uLong(body.size()), Z_DEFAULT_COMPRESSION),
                Z_OK);
      z.resize(size);
      chain.EncryptCBC(z.data(), z.data(), z.size());
      expected = I32(int64_t(body.size())) + z;
    }
    auto b = BlockOf(0xDA02, body);
    packer.PackPayload(*b);
    EXPECT_EQ(Payload(Image(*b)), expected) << "payload " << n;
    EXPECT_EQ(b->IsPacked(), !body.empty()) << "payload " << n;
    peer.UnpackPayload(*b);
    EXPECT_EQ(Image(*b), Block(0xDA02, body)) << "payload " << n;
  }
}

// The chain is never put back: the receiver of a damaged answer moves on
// over the bytes as they came, the sender packs the answer anew on its own
// chain. Chaining mends itself: a damage outside the last whole cipher block
// leaves both chains alike, so the first answer sent again reads; one in it
// costs one more answer.
TEST(PayloadPacking, AfterADamagedAnswerTheChainsAgreeAgain) {
  const std::string body = Int(0) + Str(u"an answer of a few cipher blocks");
  TPayloadPacker probe;
  auto sized = BlockOf(0xDB02, body);
  probe.PackPayload(*sized);
  const size_t cipherBytes = size_t(sized->PayloadSize()) - 4;
  ASSERT_GT(cipherBytes % 8, 0u);  // a tail after the whole blocks
  const size_t lastBlock = 4 + (cipherBytes / 8 - 1) * 8;
  struct {
    const char* what;
    size_t at;
    int answersLost;  // answers sent again that still do not read
  } cases[] = {
      {"first cipher block", 4, 0},
      {"middle", 4 + cipherBytes / 2, 0}, {"last whole block", lastBlock + 3, 1},
      {"tail", 4 + cipherBytes - 1, 0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    TPayloadPacker client, server;
    std::string k1 = "shared", k2 = "shared";
    client.SetKey(k1);
    server.SetKey(k2);
    auto answer = BlockOf(0xDB02, body);
    server.PackPayload(*answer);
    std::string hurt = Image(*answer);
    hurt[8 + c.at] ^= 0x5A;
    auto received = TDataBlock::Create();
    received->LoadFrom(hurt.data(), int64_t(hurt.size()), true);
    client.UnpackPayload(*received);
    EXPECT_EQ(received->Signature(), int32_t(0xDB21));
    for (int lost = 0;; ++lost) {
      auto again = BlockOf(0xDB02, body);
      server.PackPayload(*again);
      client.UnpackPayload(*again);
      if (again->Signature() == int32_t(0xDB02)) {
        EXPECT_EQ(Image(*again), Block(0xDB02, body));
        EXPECT_EQ(lost, c.answersLost);
        break;
      }
      ASSERT_LT(lost, 3);
    }
    // Both chains agree: the next request reads at the server.
    auto request = BlockOf(0xDA02, Int(7));
    client.PackPayload(*request);
    server.UnpackPayload(*request);
    EXPECT_EQ(Image(*request), Block(0xDA02, Int(7)));
  }
}

TEST(BlowfishStreams, ChunkedHelpersEqualOneCall) {
  std::string data = RandomBytes(8192 * 2 + 13, 5);
  TDCP_blowfish one, streamed, back;
  one.SetKeyText("k");
  streamed.SetKeyText("k");
  back.SetKeyText("k");
  std::string whole(data.size(), '\0');
  one.EncryptCBC(data.data(), whole.data(), data.size());
  TStringStream src(data), dst;
  src.SetPosition(0);
  EXPECT_EQ(streamed.EncryptStreamCBC(src, dst, Int64(data.size())), Int64(data.size()));
  EXPECT_EQ(dst.DataString(), whole);
  TStringStream enc(whole), dec;
  EXPECT_EQ(back.DecryptStreamCBC(enc, dec, Int64(whole.size()) + 100), Int64(whole.size()));
  EXPECT_EQ(dec.DataString(), data);
  TDCP_blowfish unkeyed;
  EXPECT_THROW(unkeyed.EncryptStreamCBC(src, dst, 1), EDCP_blockcipher);
}

// The resend exchange as the client runs it, over a transport that packs.
struct Resend : ::testing::Test {
  TPayloadPacker packer;
  FakeTransport transport;
  TTransportSender sender{&transport};
  TDataBlockInterpreter in{&sender, "Sockets"};
  std::shared_ptr<IVarDispatch> proxy = std::make_shared<TDataDispatch>(&in, 0);
  std::string damaged;

  Resend() {
    transport.Packer = &packer;
    sender.SetInterpreter(&in);
    std::string body = Int(0);
    std::string stream = StoredZlib(body);
    stream.back() ^= 1;
    damaged = Block(0xDB02, I32(int64_t(body.size())) + stream);
  }
  std::string Good(const std::string& body) { return Block(0xDB02, Packed(body)); }
  int32_t Call(Variant* result = nullptr) {
    std::vector<Variant> none;
    return proxy->Invoke(1, DISPATCH_METHOD, none, {}, result, nullptr);
  }
  ~Resend() override { proxy.reset(); }
};

TEST_F(Resend, ServerAsksForTheRequestAgain) {
  transport.Answer(Block(0xDB22, ""));
  transport.Answer(Block(0xDB22, ""));
  transport.Answer(Good(Int(0) + Str(u"done")));
  Variant result;
  EXPECT_EQ(Call(&result), S_OK);
  EXPECT_EQ(result.AsWideString(), u"done");
  ASSERT_EQ(transport.Sent.size(), 3u);
  // The same packed bytes go out each time.
  EXPECT_EQ(transport.Sent[1], transport.Sent[0]);
  EXPECT_EQ(transport.Sent[2], transport.Sent[0]);
  EXPECT_EQ(transport.Sent[0].substr(0, 4), I32(0xDA02));
}

TEST_F(Resend, ClientAsksForTheAnswerAgain) {
  transport.Answer(damaged);
  transport.Answer(damaged);
  transport.Answer(Good(Int(0) + Str(u"done")));
  Variant result;
  EXPECT_EQ(Call(&result), S_OK);
  EXPECT_EQ(result.AsWideString(), u"done");
  ASSERT_EQ(transport.Sent.size(), 3u);
  // Two answers failed in a row: two resend requests, with the request's payload unchanged.
  for (size_t k : {1u, 2u}) {
    EXPECT_EQ(transport.Sent[k].substr(0, 4), I32(0xDA22));
    EXPECT_EQ(transport.Sent[k].substr(4), transport.Sent[0].substr(4));
  }
}

TEST_F(Resend, BothFailuresInOnePass) {
  transport.Answer(Block(0xDB22, ""));
  transport.Answer(damaged);
  transport.Answer(Good(Int(0)));
  EXPECT_EQ(Call(), S_OK);
  ASSERT_EQ(transport.Sent.size(), 3u);
  EXPECT_EQ(transport.Sent[1], transport.Sent[0]);
  EXPECT_EQ(transport.Sent[2].substr(0, 4), I32(0xDA22));
}

TEST_F(Resend, GivesUpAfterTwentyOnePasses) {
  for (int k = 0; k < 30; ++k) transport.Answer(damaged);
  try {
    Call();
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "CRC repeatedly error. Unable to send packet. Check network.");
  }
  ASSERT_EQ(transport.Sent.size(), 22u);  // the request and 21 resend requests
  for (size_t k = 1; k < transport.Sent.size(); ++k)
    EXPECT_EQ(transport.Sent[k].substr(0, 4), I32(0xDA22)) << k;

  transport.Sent.clear();
  transport.Script.clear();
  for (int k = 0; k < 30; ++k) transport.Answer(Block(0xDB22, ""));
  EXPECT_THROW(Call(), Exception);
  EXPECT_EQ(transport.Sent.size(), 22u);
}

TEST_F(Resend, AnErrorAfterAResend) {
  transport.Answer(damaged);
  transport.Answer(Block(0xDB15, Str(u"Server is stopping")));
  try {
    Call();
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Server is stopping");
  }
}
