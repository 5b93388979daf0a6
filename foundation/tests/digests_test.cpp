/*
 * Checks MD5, the GOST hash and the CRC-16 and CRC-32 checksums against known answers, against
 * OpenSSL and against each other. A table of messages drives the text, buffer and stream forms of
 * each family, which must agree on the same bytes; the file forms are later compared with the text
 * forms. Stream handling differs by family: the two hashes read the whole stream and put the
 * position back, while the checksums read on from the position and stay at the end.
 */
#include "foundation/digests.h"

#include <gtest/gtest.h>

#include "platform/exceptions.h"
#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "foundation/hash_text.h"
#include "platform/streams.h"
#include "platform/text.h"

namespace {

// Pads to four upper-case digits, so small values keep their leading zeros: 0 gives "0000". The
// digits and the closing zero take 5 of the 8 bytes.
std::string Crc16Hex(uint16_t v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04X", v);
  return buf;
}

// Eight digits and the closing zero take 9 of the 12 bytes.
std::string Crc32Hex(uint32_t v) {
  char buf[12];
  std::snprintf(buf, sizeof buf, "%08X", v);
  return buf;
}

// A stream that fails on its second read.
class TFailingStream : public TMemoryStream {
  ZARVO_CLASS(TFailingStream, TMemoryStream)
  Int64 Read(void* Buffer, Int64 Count) override {
    // The first read succeeds, so a digest fails halfway, after the position has moved. That shows
    // whether the position is put back on an error as well.
    if (++reads == 2) throw EReadError("Stream read error");
    return TMemoryStream::Read(Buffer, Count);
  }
  // Counts over the object's whole life, so one object raises the error once and later reads work
  // again.
  int reads = 0;
};

}  // namespace

TEST(Digests, KnownAnswers) {
  const std::string digits = "123456789";
  // The GOST answers hold for GOST R 34.11-94 with its test parameter set; other substitution
  // tables would change them all. The CRC answers for 123456789 are the customary check values.
  struct Case { const char* family; std::string message; std::string digest; } cases[] = {
      {"MD5", "", "D41D8CD98F00B204E9800998ECF8427E"},
      {"MD5", "abc", "900150983CD24FB0D6963F7D28E17F72"},
      {"MD5", "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57EDF4A22BE3C955AC49DA2E2107B67A"},
      {"GOST", "", "CE85B99CC46752FFFEE35CAB9A7B0278ABB4C2D2055CFF685AF4912C49490F8D"},
      {"GOST", "abc", "F3134348C44FB1B2A277729E2285EBB5CB5E0F29C975BC753B70497C06A4D51D"},
      {"GOST", "This is message, length=32 bytes",
       "B1C466D37519B82E8319819FF32595E047A28CB6F83EFF1C6916A815A637FFFA"},
      {"GOST", "Suppose the original message has length = 50 bytes",
       "471ABA57A60A770D3A76130635C1FBEA4EF14DE51F78B4AE57DD893B62F55208"},
      {"CRC16", digits, "BB3D"},
      {"CRC16", "", "0000"},
      {"CRC32", digits, "CBF43926"},
      {"CRC32", "", "00000000"},
  };
  for (const Case& c : cases) {
    // A family name that none of the branches knows leaves got empty, and the comparison fails.
    std::string family = c.family, got;
    if (family == "MD5") got = MD5ToHex(MD5OfString(c.message));
    if (family == "GOST") got = GostHashString(c.message);
    if (family == "CRC16") got = Crc16Hex(StringCRC16(c.message));
    if (family == "CRC32") got = Crc32Hex(StringCRC32(c.message));
    EXPECT_EQ(got, c.digest) << family << " of \"" << c.message << "\"";
    // Every form of a family agrees on the same bytes.
    TMemoryStream s;
    s.WriteBuffer(c.message.data(), static_cast<Int64>(c.message.size()));
    // Writing leaves the position at the end, and the checksums start at the position. Without the
    // rewind they would cover no bytes and return 0.
    s.SetPosition(0);
    if (family == "MD5") {
      EXPECT_EQ(MD5ToHex(MD5OfBuffer(c.message.data(), uint32_t(c.message.size()))), c.digest);
      EXPECT_EQ(MD5ToHex(MD5OfStream(&s)), c.digest);
      EXPECT_EQ(HashString(haMD5, c.message), c.digest);
    }
    if (family == "GOST") {
      EXPECT_EQ(GostHashBuffer(c.message.data(), uint32_t(c.message.size())), c.digest);
      EXPECT_EQ(GostHashStream(&s), c.digest);
      EXPECT_EQ(HashString(haGOSTa, c.message), c.digest);
    }
    if (family == "CRC16") {
      EXPECT_EQ(Crc16Hex(CRC16(c.message.data(), Integer(c.message.size()))), c.digest);
      // This leaves the stream at its end, which disturbs nothing: each case makes a stream of its
      // own.
      EXPECT_EQ(Crc16Hex(StreamCRC16(&s)), c.digest);
    }
    if (family == "CRC32") {
      EXPECT_EQ(Crc32Hex(CRC32(c.message.data(), Integer(c.message.size()))), c.digest);
      EXPECT_EQ(Crc32Hex(StreamCRC32(&s)), c.digest);
    }
  }
  // A negative length counts as no bytes at all, so the result is that of the empty message even
  // though the pointer leads to text.
  EXPECT_EQ(CRC32("abc", -1), 0u);
  EXPECT_EQ(CRC16("abc", 0), 0);
}

TEST(Digests, StringDigestIsOverWindows1251Bytes) {
  // The login's password digest depends on the bytes, not on UTF-8.
  const std::string password = RU("Пароль");
  // One byte a letter gives six bytes; UTF-8 would take twelve. The test stops here if they
  // differ, as the digests below would then describe other bytes.
  ASSERT_EQ(password, "\xCF\xE0\xF0\xEE\xEB\xFC");
  EXPECT_EQ(MD5ToHex(MD5OfString(password)),
            MD5ToHex(MD5OfBuffer("\xCF\xE0\xF0\xEE\xEB\xFC", 6)));
  EXPECT_NE(MD5ToHex(MD5OfString(password)), MD5ToHex(MD5OfString("\xD0\x9F\xD0\xB0")));
}

TEST(Digests, MD5MatchesOpenSSLOnRandomBuffers) {
  // The fixed seed gives the same buffers on each run, so a failing size can be repeated.
  std::mt19937 rng(20240305);
  for (int round = 0; round < 200; ++round) {
    // The first 130 rounds take each length from 0 to 129. That crosses the borders of the 64-byte
    // MD5 block, and the lengths 56 and 120 from which the padding needs one more block. The other
    // 70 rounds draw lengths from 0 to 4999.
    const size_t size = round < 130 ? static_cast<size_t>(round) : rng() % 5000;
    std::string buffer(size, '\0');
    for (char& c : buffer) c = static_cast<char>(rng());
    unsigned char want[EVP_MAX_MD_SIZE];
    unsigned int wantSize = 0;
    // EVP_Digest returns 1 on success. On failure the expected digest would be unset, so the test
    // stops.
    ASSERT_EQ(EVP_Digest(buffer.data(), buffer.size(), want, &wantSize, EVP_md5(), nullptr), 1);
    ASSERT_EQ(wantSize, 16u);
    TMD5Digest got = MD5OfString(buffer);
    EXPECT_EQ(std::memcmp(got.data(), want, 16), 0) << "size " << size;
    // Fed in uneven pieces, the running form gives the same.
    TMD5Context ctx;
    MD5Init(ctx);
    for (size_t pos = 0; pos < size;) {
      // A piece can be 0 bytes long, so MD5Update must accept an empty one; pos then stays and the
      // loop draws again. The minimum keeps the last piece inside the buffer. For size 0 the loop
      // never runs and MD5Final directly follows MD5Init.
      size_t piece = std::min<size_t>(rng() % 100, size - pos);
      MD5Update(ctx, buffer.data() + pos, piece);
      pos += piece;
    }
    EXPECT_EQ(MD5Final(ctx), got);
  }
}

TEST(Digests, GostBlocksFedInPiecesMatchOneCall) {
  std::string msg(33, 'q');  // one full block plus 8 bits
  TGostContext ctx;
  GostInit(ctx);
  // Fed one byte at a time, the context has to collect 32 bytes before it can process a block, and
  // holds one byte over for GostFinal.
  for (char c : msg) GostUpdate(ctx, &c, 1);
  EXPECT_EQ(GostFinal(ctx), GostHashString(msg));
  std::string ff(64, '\xFF');  // the control sum carries through every word
  // The context has been finished, so it must be initialised again before the next message.
  GostInit(ctx);
  GostUpdate(ctx, ff.data(), 10);
  // The first piece leaves 10 bytes waiting. This one must fill them up with 22 and still have
  // exactly one whole 32-byte block left.
  GostUpdate(ctx, ff.data() + 10, 54);
  EXPECT_EQ(GostFinal(ctx), GostHashString(ff));
  EXPECT_NE(GostHashString(std::string(32, 'q')), GostHashString(msg));
}

TEST(Digests, StreamPositions) {
  std::string data(10000, '\0');
  // Steps of 7 run through all 256 byte values before they repeat, so zero and high bytes both
  // occur.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
  TMemoryStream s;
  s.WriteBuffer(data.data(), static_cast<Int64>(data.size()));
  // A position in the middle tells a digest of the whole stream from one of the remainder.
  s.SetPosition(4321);
  // The whole stream, position kept.
  EXPECT_EQ(MD5OfStream(&s), MD5OfString(data));
  EXPECT_EQ(s.Position(), 4321);
  EXPECT_EQ(GostHashStream(&s), GostHashString(data));
  EXPECT_EQ(s.Position(), 4321);
  EXPECT_EQ(HashStream(haMD5, &s), MD5ToHex(MD5OfString(data)));
  EXPECT_EQ(s.Position(), 4321);
  // From the position to the end, left there.
  EXPECT_EQ(StreamCRC16(&s), StringCRC16(data.substr(4321)));
  EXPECT_EQ(s.Position(), 10000);
  // The CRC-16 call left the stream at its end, so the position has to be set again for the same
  // remainder.
  s.SetPosition(4321);
  EXPECT_EQ(StreamCRC32(&s), StringCRC32(data.substr(4321)));
  EXPECT_EQ(s.Position(), 10000);
  EXPECT_EQ(StreamCRC32(&s), 0u);  // nothing left

  TFailingStream failing;
  failing.WriteBuffer(data.data(), static_cast<Int64>(data.size()));
  failing.SetPosition(17);
  EXPECT_THROW(MD5OfStream(&failing), EReadError);
  // The position returns to 17 although the exception passed through the digest call.
  EXPECT_EQ(failing.Position(), 17);
  EXPECT_THROW(MD5OfStream(nullptr), EInvalidPointer);
  EXPECT_THROW(StreamCRC16(nullptr), EInvalidPointer);
}

TEST(Digests, Files) {
  auto path = (std::filesystem::temp_directory_path() / "zarvo_digest_test.bin").string();
  const std::string data = "Suppose the original message has length = 50 bytes";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before it is read below.
  std::ofstream(path, std::ios::binary) << data;
  EXPECT_EQ(MD5OfFile(path), MD5OfString(data));
  EXPECT_EQ(GostHashFile(path), GostHashString(data));
  EXPECT_EQ(FileCRC16(path), StringCRC16(data));
  EXPECT_EQ(FileCRC32(path), StringCRC32(data));
  EXPECT_EQ(HashFile(haGOSTa, path), "471ABA57A60A770D3A76130635C1FBEA4EF14DE51F78B4AE57DD893B62F55208");
  // An algorithm value with no implementation gives an empty text, even for a file that can be
  // read.
  EXPECT_EQ(HashFile(static_cast<THashAlgorithm>(2), path), "");
  // Removed first, so that the calls below meet a path that cannot be opened; each must raise the
  // error and not return the digest of an empty input.
  std::filesystem::remove(path);
  EXPECT_THROW(MD5OfFile(path), EFOpenError);
  EXPECT_THROW(GostHashFile(path), EFOpenError);
  EXPECT_THROW(FileCRC16(path), EFOpenError);
  EXPECT_THROW(FileCRC32(path), EFOpenError);
  EXPECT_THROW(HashFile(haMD5, path), EFOpenError);
}

TEST(HashText, Algorithms) {
  EXPECT_EQ(HashString(haMD5, "abc"), "900150983CD24FB0D6963F7D28E17F72");
  EXPECT_EQ(HashString(haGOSTa, "abc"),
            "F3134348C44FB1B2A277729E2285EBB5CB5E0F29C975BC753B70497C06A4D51D");
  EXPECT_EQ(HashString(static_cast<THashAlgorithm>(-1), "abc"), "");
  TMemoryStream s;
  // Text, stream and file forms treat an unknown algorithm alike: an empty result and no
  // exception.
  EXPECT_EQ(HashStream(static_cast<THashAlgorithm>(9), &s), "");
}
