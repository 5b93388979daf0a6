/*
 * Checks TDCP_blowfish against fixed vectors and against OpenSSL's Blowfish, which serves as the
 * reference. A test sets a key with Init or SetKeyText, runs data through the cipher and compares
 * both the output and the chaining value left behind. That chaining value is state carried from
 * one CBC call to the next, so the order and the split of calls matter. The random inputs come
 * from generators with fixed seeds, which makes each run repeat the same bytes.
 */
#include "transport/blowfish.h"

#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/blowfish.h>

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Reads two hex digits per byte, so "4EF9" gives 0x4E, 0xF9. The text needs an even number of
// digits, or the last byte is made from a single one.
std::vector<uint8_t> Hex(const std::string& h) {
  std::vector<uint8_t> v;
  for (size_t i = 0; i < h.size(); i += 2) v.push_back(uint8_t(std::stoul(h.substr(i, 2), nullptr, 16)));
  return v;
}

// Keeps the low 8 bits of each draw. Every call advances the shared generator, so adding or
// reordering calls changes all later data in that test.
std::string Bytes(std::mt19937& rng, size_t n) {
  std::string s(n, '\0');
  for (auto& c : s) c = char(rng());
  return s;
}

}  // namespace

TEST(Blowfish, PublishedVectors) {
  struct { const char *key, *plain, *cipher; } cases[] = {
      {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
      {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
      {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
      {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
      {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
  };
  for (auto& c : cases) {
    TDCP_blowfish bf;
    auto key = Hex(c.key), plain = Hex(c.plain), cipher = Hex(c.cipher);
    // Init takes the key size in bits, 64 for these 8 bytes, whereas BF_set_key below takes it in
    // bytes.
    bf.Init(key.data(), 64, nullptr);
    uint8_t out[8], back[8];
    bf.EncryptECB(plain.data(), out);
    EXPECT_EQ(0, std::memcmp(out, cipher.data(), 8)) << c.key;
    bf.DecryptECB(out, back);
    EXPECT_EQ(0, std::memcmp(back, plain.data(), 8)) << c.key;
    // The other implementation agrees on the same vector.
    BF_KEY ref;
    BF_set_key(&ref, 8, key.data());
    uint8_t theirs[8];
    BF_ecb_encrypt(plain.data(), theirs, &ref, BF_ENCRYPT);
    EXPECT_EQ(0, std::memcmp(theirs, cipher.data(), 8)) << c.key;
  }
}

TEST(Blowfish, WholeBlocksMatchStandardCbcOfAnotherImplementation) {
  std::mt19937 rng(7);
  std::string key = Bytes(rng, 56), data = Bytes(rng, 64);
  TDCP_blowfish bf;
  bf.Init(key.data(), 448, nullptr);
  uint8_t iv[8];
  // The starting value has to be copied before EncryptCBC moves the chain on.
  std::memcpy(iv, bf.ChainingValue(), 8);
  std::string ours(data.size(), '\0');
  bf.EncryptCBC(data.data(), ours.data(), data.size());

  BF_KEY ref;
  BF_set_key(&ref, 56, reinterpret_cast<const unsigned char*>(key.data()));
  // With no IV given, the chain is expected to start at the encryption of eight 0xFF bytes under
  // the key.
  uint8_t ones[8], refIv[8];
  std::memset(ones, 0xFF, 8);
  BF_ecb_encrypt(ones, refIv, &ref, BF_ENCRYPT);
  EXPECT_EQ(0, std::memcmp(refIv, iv, 8));
  std::string theirs(data.size(), '\0');
  BF_cbc_encrypt(reinterpret_cast<const unsigned char*>(data.data()),
                 reinterpret_cast<unsigned char*>(theirs.data()), data.size(), &ref, refIv, BF_ENCRYPT);
  EXPECT_EQ(ours, theirs);
}

// Whole blocks at every offset of source and target, apart and in place,
// in runs of one to many blocks and split over calls: the same bytes as the
// other implementation's CBC both ways, and the chain left where its IV is.
TEST(Blowfish, CbcMatchesAnotherImplementationAtEveryLengthAndAlignment) {
  std::mt19937 rng(17);
  std::string key = Bytes(rng, 56);
  BF_KEY ref;
  BF_set_key(&ref, 56, reinterpret_cast<const unsigned char*>(key.data()));
  struct Case {
    size_t len, srcOffset, dstOffset;
    bool inPlace;
    size_t split;  // bytes of the first call; the rest go in a second one
  } cases[] = {
      {8, 0, 0, false, 8},    {16, 1, 0, false, 16}, {24, 0, 3, false, 24},  {40, 5, 5, true, 40},
      {128, 7, 2, false, 128}, {128, 0, 0, true, 64},  {136, 3, 6, false, 8}, {1024, 4, 4, true, 512},
      {4104, 6, 1, false, 4096}, {65536, 2, 0, true, 65536},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.len << " bytes, offsets " << c.srcOffset << "/" << c.dstOffset
                                    << (c.inPlace ? " in place" : "") << ", split at " << c.split);
    std::string plain = Bytes(rng, c.len);
    uint8_t iv[8];
    for (auto& b : iv) b = uint8_t(rng());
    std::string theirs(c.len, '\0');
    uint8_t refIv[8];
    std::memcpy(refIv, iv, 8);
    BF_cbc_encrypt(reinterpret_cast<const unsigned char*>(plain.data()),
                   reinterpret_cast<unsigned char*>(theirs.data()), long(c.len), &ref, refIv, BF_ENCRYPT);

    // The 8 spare bytes leave room for offsets up to 7.
    std::vector<uint8_t> srcBuf(c.len + 8), dstBuf(c.len + 8);
    uint8_t* src = srcBuf.data() + c.srcOffset;
    uint8_t* dst = c.inPlace ? src : dstBuf.data() + c.dstOffset;
    std::memcpy(src, plain.data(), c.len);
    TDCP_blowfish enc;
    enc.Init(key.data(), 448, iv);
    enc.EncryptCBC(src, dst, c.split);
    // Where split equals len this call has length zero and must leave the chain as it was. In the
    // 136-byte case it gets the remaining 128 bytes.
    enc.EncryptCBC(src + c.split, dst + c.split, c.len - c.split);
    ASSERT_EQ(std::string(reinterpret_cast<char*>(dst), c.len), theirs);
    // BF_cbc_encrypt has updated refIv to the last ciphertext block, which is where our chain must
    // stand too.
    EXPECT_EQ(0, std::memcmp(enc.ChainingValue(), refIv, 8));

    TDCP_blowfish dec;
    dec.Init(key.data(), 448, iv);
    uint8_t* back = c.inPlace ? dst : srcBuf.data() + c.srcOffset;
    dec.DecryptCBC(dst, back, c.split);
    dec.DecryptCBC(dst + c.split, back + c.split, c.len - c.split);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(back), c.len), plain);
    EXPECT_EQ(0, std::memcmp(dec.ChainingValue(), refIv, 8));
  }
}

TEST(Blowfish, ChainCarriesAcrossCallsAndDirections) {
  std::mt19937 rng(11);
  std::string data = Bytes(rng, 21);
  TDCP_blowfish one, split;
  one.SetKeyText("12345678901234567890");
  split.SetKeyText("12345678901234567890");
  std::string a(21, '\0'), b(21, '\0');
  one.EncryptCBC(data.data(), a.data(), 21);
  // The cut falls at 16, a block boundary, because a partial block is encrypted by a different
  // rule. The 5 bytes left form the same tail as in the single call of 21.
  split.EncryptCBC(data.data(), b.data(), 16);
  split.EncryptCBC(data.data() + 16, b.data() + 16, 5);
  EXPECT_EQ(a, b);

  // Client and server alternate: request one way, answer the other.
  TDCP_blowfish client, server;
  client.SetKeyText("secret");
  server.SetKeyText("secret");
  for (size_t len : {13u, 40u, 3u, 8u, 77u}) {
    std::string msg = Bytes(rng, len), wire(len, '\0'), back(len, '\0');
    // Odd lengths go from client to server, and 40 and 8 go back the other way. Each object
    // therefore both encrypts and decrypts on one chain.
    TDCP_blowfish& sender = len % 2 ? client : server;
    TDCP_blowfish& receiver = len % 2 ? server : client;
    sender.EncryptCBC(msg.data(), wire.data(), len);
    receiver.DecryptCBC(wire.data(), back.data(), len);
    EXPECT_EQ(back, msg);
    // The next message starts from this value in either direction, so both ends must agree after a
    // partial block as well, such as the last 5 bytes of 13.
    EXPECT_EQ(0, std::memcmp(client.ChainingValue(), server.ChainingValue(), 8));
  }
}

TEST(Blowfish, KeyTextIsCutOrPaddedTo56Bytes) {
  std::string sixty(60, 'k');
  TDCP_blowfish a, b, c, d;
  a.SetKeyText(sixty);
  b.SetKeyText(sixty.substr(0, 56));
  EXPECT_EQ(0, std::memcmp(a.ChainingValue(), b.ChainingValue(), 8));
  c.SetKeyText("0123456789");
  // 10 characters and 46 asterisks make the full 56 bytes.
  d.SetKeyText(std::string("0123456789") + std::string(46, '*'));
  EXPECT_EQ(0, std::memcmp(c.ChainingValue(), d.ChainingValue(), 8));
}

TEST(Blowfish, Errors) {
  TDCP_blowfish bf;
  uint8_t buf[8] = {};
  try {
    bf.EncryptCBC(buf, buf, 8);
    // FAIL returns from the test without throwing, so the handler below doesn't swallow it.
    FAIL();
  } catch (const EDCP_blockcipher& e) {
    EXPECT_EQ(e.Message(), "Blowfish: Not initialized");
  }
  // Zero and a negative size, 57 bytes where 56 is the longest key, and 12 bits, which isn't a
  // whole number of bytes.
  for (int bits : {0, -8, 456, 12}) {
    try {
      bf.Init(buf, bits, nullptr);
      FAIL();
    } catch (const EDCP_blockcipher& e) {
      EXPECT_EQ(e.Message(), "Blowfish: Invalid key size - " + std::to_string(bits));
    }
  }
}

TEST(Blowfish, TailRuleMatchesBlockFunctionComposedIntoTheChain) {
  std::mt19937 rng(13);
  std::string key = Bytes(rng, 56);
  BF_KEY ref;
  BF_set_key(&ref, 56, reinterpret_cast<const unsigned char*>(key.data()));
  // Declared outside the loop because bf also keeps its chain from one length to the next.
  uint8_t cv[8];
  std::memset(cv, 0xFF, 8);
  BF_ecb_encrypt(cv, cv, &ref, BF_ENCRYPT);

  TDCP_blowfish bf;
  bf.Init(key.data(), 448, nullptr);
  // These lengths cover zero, one and two whole blocks, with tails of up to 7 bytes.
  for (size_t len = 1; len <= 23; ++len) {
    std::string data = Bytes(rng, len), ours(len, '\0'), theirs(len, '\0');
    bf.EncryptCBC(data.data(), ours.data(), len);
    size_t i = 0;
    for (; i + 8 <= len; i += 8) {
      uint8_t block[8];
      for (int k = 0; k < 8; ++k) block[k] = uint8_t(data[i + k]) ^ cv[k];
      // The ciphertext block becomes the chaining value for the next one.
      BF_ecb_encrypt(block, cv, &ref, BF_ENCRYPT);
      std::memcpy(&theirs[i], cv, 8);
    }
    // A tail is XORed with the encrypted chaining value, and that whole value stays as the chain.
    // For length 13, i stops at 8 and the last 5 bytes use the first 5 of cv.
    if (i < len) {
      BF_ecb_encrypt(cv, cv, &ref, BF_ENCRYPT);
      for (size_t k = 0; i + k < len; ++k) theirs[i + k] = char(uint8_t(data[i + k]) ^ cv[k]);
    }
    ASSERT_EQ(ours, theirs) << len;
  }
}
