/*
 * Agrees a secret by Diffie-Hellman in OpenSSL big numbers and runs Blowfish over payloads in
 * place, chaining whole blocks and masking a shorter tail. The agreement draws its private value
 * on construction, then turns a checked peer value into decimal text of the kind the cipher takes
 * as its key. Encrypt and Decrypt both start from FChain and leave it moved on, so the two ends
 * stay in step only if they process the same payloads in the same order. SaveChain and
 * RestoreChain step back to an earlier point in that order.
 */
#include "appserver/server_crypto.h"

// The low-level Blowfish calls are deprecated in OpenSSL 3 but are the plain
// block function the chaining mode is built from.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/blowfish.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>

#include <cstring>

#include "transport/wire_constants.h"

namespace {

// BN_clear_free wipes the digits before releasing them, which covers the private value and the
// computed secret.
struct BnDeleter {
  void operator()(BIGNUM* b) const { BN_clear_free(b); }
};
using Bn = std::unique_ptr<BIGNUM, BnDeleter>;
struct CtxDeleter {
  void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};

Bn NewBn() {
  Bn b(BN_new());
  if (!b) throw EServerCryptoError("Out of memory in key agreement");
  return b;
}

// The text has no leading zeros; this matters because key bytes are counted from its start.
std::string ToDecimal(const BIGNUM* b) {
  char* text = BN_bn2dec(b);
  if (!text) throw EServerCryptoError("Out of memory in key agreement");
  std::string out(text);
  OPENSSL_free(text);
  return out;
}

}  // namespace

struct TServerKeyAgreement::State {
  Bn p = NewBn(), g = NewBn(), x = NewBn(), pub = NewBn();
};

TServerKeyAgreement::TServerKeyAgreement() : FState(std::make_unique<State>()) {
  State& s = *FState;
  BIGNUM* p = s.p.get();
  // BN_dec2bn fills the number p already points to, so ownership stays with s.p. TOP_ONE sets the
  // private value's highest bit, fixing its length at kDhPrivateBits.
  if (!BN_dec2bn(&p, wire::kDhModulus) || !BN_set_word(s.g.get(), wire::kDhGenerator) ||
      !BN_priv_rand(s.x.get(), wire::kDhPrivateBits, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ANY))
    throw EServerCryptoError("Key agreement: cannot draw a private value");
  std::unique_ptr<BN_CTX, CtxDeleter> ctx(BN_CTX_new());
  if (!ctx || !BN_mod_exp(s.pub.get(), s.g.get(), s.x.get(), s.p.get(), ctx.get()))
    throw EServerCryptoError("Key agreement: cannot compute the public value");
}

TServerKeyAgreement::~TServerKeyAgreement() = default;

std::string TServerKeyAgreement::PublicValue() const { return ToDecimal(FState->pub.get()); }

std::string TServerKeyAgreement::SharedSecret(std::string_view peerDecimal) const {
  const State& s = *FState;
  std::string text(peerDecimal);
  // Checked before parsing: BN_dec2bn would accept a minus sign and stop quietly at the first
  // other character, reading "12x" as 12. The length limit bounds the conversion's cost.
  bool digits = !text.empty() && text.size() <= 2000;
  for (char c : text) digits = digits && c >= '0' && c <= '9';
  if (!digits) throw EServerCryptoError("Key agreement: the client's value is not a number");
  Bn peer = NewBn();
  BIGNUM* pp = peer.get();
  if (!BN_dec2bn(&pp, text.c_str()))
    throw EServerCryptoError("Key agreement: the client's value is not a number");
  Bn upper = NewBn();
  if (!BN_copy(upper.get(), s.p.get()) || !BN_sub_word(upper.get(), 2))
    throw EServerCryptoError("Out of memory in key agreement");
  // Values 0, 1 and p-1 would force the secret to 0, 1 or p-1 whatever the private value. With p =
  // 23, 2 to 21 pass and 22 is refused.
  if (BN_cmp(peer.get(), BN_value_one()) <= 0 || BN_cmp(peer.get(), upper.get()) > 0)
    throw EServerCryptoError("Key agreement: the client's value is out of range");
  std::unique_ptr<BN_CTX, CtxDeleter> ctx(BN_CTX_new());
  Bn secret = NewBn();
  if (!ctx || !BN_mod_exp(secret.get(), peer.get(), s.x.get(), s.p.get(), ctx.get()))
    throw EServerCryptoError("Key agreement: cannot compute the secret");
  return ToDecimal(secret.get());
}

struct TServerCipher::Key {
  BF_KEY bf;
};

TServerCipher::TServerCipher(std::string_view keyText) : FKey(std::make_unique<Key>()) {
  unsigned char key[56];
  // Longer text is cut at 56 bytes; a 50-byte text gets 6 filler bytes.
  size_t n = std::min(keyText.size(), sizeof key);
  std::memcpy(key, keyText.data(), n);
  std::memset(key + n, wire::kKeyFillerChar, sizeof key - n);
  BF_set_key(&FKey->bf, sizeof key, key);
  OPENSSL_cleanse(key, sizeof key);
  // No initial vector is agreed: it is the encryption of eight 0xFF bytes.
  std::memset(FChain, 0xFF, sizeof FChain);
  EncryptBlock(FChain);
}

TServerCipher::~TServerCipher() {
  OPENSSL_cleanse(&FKey->bf, sizeof FKey->bf);
  OPENSSL_cleanse(FChain, sizeof FChain);
}


// Handles the last 1 to 7 bytes. XOR undoes itself, so both directions share this; the chain
// becomes the encrypted mask, independent of the tail's bytes.
void TServerCipher::TailXor(uint8_t* data, size_t n) {
  EncryptBlock(FChain);
  for (size_t i = 0; i < n; ++i) data[i] ^= FChain[i];
}

namespace {

// A block's halves are big-endian 32-bit words, as OpenSSL's block
// functions take them; each is moved as one word (the bytes may not alias
// anything else the loop keeps).
uint32_t BigEndian(uint32_t v) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  return __builtin_bswap32(v);
#else
  return v;
#endif
}

BF_LONG LoadHalf(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return static_cast<BF_LONG>(BigEndian(v));
}

void StoreHalf(BF_LONG v, uint8_t* p) {
  const uint32_t word = BigEndian(uint32_t(v));
  std::memcpy(p, &word, sizeof word);
}

}  // namespace

void TServerCipher::EncryptBlock(uint8_t block[8]) const {
  BF_LONG halves[2] = {LoadHalf(block), LoadHalf(block + 4)};
  BF_encrypt(halves, &FKey->bf);
  StoreHalf(halves[0], block);
  StoreHalf(halves[1], block + 4);
}

// Whole blocks are plain CBC with the chain as the initial vector, run in
// place over OpenSSL's block functions; the chain is left at the last
// cipher block.
void TServerCipher::Encrypt(uint8_t* data, size_t length) {
  // For 20 bytes, whole is 16: two chained blocks, then a 4-byte tail. A length of 0 leaves the
  // chain unchanged.
  const size_t whole = length / 8 * 8;
  BF_LONG chain[2] = {LoadHalf(FChain), LoadHalf(FChain + 4)};
  for (uint8_t* p = data; p < data + whole; p += 8) {
    chain[0] ^= LoadHalf(p);
    chain[1] ^= LoadHalf(p + 4);
    BF_encrypt(chain, &FKey->bf);
    StoreHalf(chain[0], p);
    StoreHalf(chain[1], p + 4);
  }
  // Stored before the tail, since TailXor works from FChain.
  StoreHalf(chain[0], FChain);
  StoreHalf(chain[1], FChain + 4);
  if (length > whole) TailXor(data + whole, length - whole);
}

void TServerCipher::Decrypt(uint8_t* data, size_t length) {
  const size_t whole = length / 8 * 8;
  BF_LONG chain[2] = {LoadHalf(FChain), LoadHalf(FChain + 4)};
  for (uint8_t* p = data; p < data + whole; p += 8) {
    // The cipher words are kept because the plain text overwrites them in place, and they are the
    // next block's chain.
    const BF_LONG cipher[2] = {LoadHalf(p), LoadHalf(p + 4)};
    BF_LONG plain[2] = {cipher[0], cipher[1]};
    BF_decrypt(plain, &FKey->bf);
    StoreHalf(plain[0] ^ chain[0], p);
    StoreHalf(plain[1] ^ chain[1], p + 4);
    chain[0] = cipher[0];
    chain[1] = cipher[1];
  }
  StoreHalf(chain[0], FChain);
  StoreHalf(chain[1], FChain + 4);
  if (length > whole) TailXor(data + whole, length - whole);
}

TServerCipher::ChainState TServerCipher::SaveChain() const {
  ChainState s;
  std::memcpy(s.Value, FChain, 8);
  return s;
}

// The key is not part of the state, so it fits only a cipher with the same key.
void TServerCipher::RestoreChain(const ChainState& state) { std::memcpy(FChain, state.Value, 8); }
