/*
 * Runs the big-integer functions and the key agreement on decimal texts and compares their
 * results, again as decimal text, with what OpenSSL's BIGNUM gives for the same input. Random
 * operands come from generators with fixed seeds, so a failing case comes back on the next run.
 * The modular power routines are also compared with each other on moduli chosen at digit and word
 * boundaries. The key agreement tests play the peer with OpenSSL, then probe the edges of the
 * range of accepted peer values.
 */
#include "transport/big_integer.h"

#include <openssl/bn.h>
#include <openssl/err.h>

#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "platform/exceptions.h"
#include "transport/key_agreement.h"
#include "transport/wire_constants.h"

namespace {

// OpenSSL serves as the oracle for the arithmetic.
struct Bn {
  // Null matters here: BN_dec2bn allocates a number only when the pointer it is given is null. The
  // struct owns the result until its destructor.
  BIGNUM* p = nullptr;
  explicit Bn(const std::string& dec) { BN_dec2bn(&p, dec.c_str()); }
  ~Bn() { BN_free(p); }
  std::string Dec() const {
    // OpenSSL allocates this text, so it is copied into a string before OPENSSL_free releases it.
    char* s = BN_bn2dec(p);
    std::string r(s);
    OPENSSL_free(s);
    return r;
  }
};

// The first digit is 1 to 9, so the text has no leading zero, is never zero, and can be compared
// directly with the converted output.
std::string RandomDecimal(std::mt19937_64& rng, int digits) {
  std::string s(1, char('1' + rng() % 9));
  for (int i = 1; i < digits; ++i) s += char('0' + rng() % 10);
  return s;
}

}  // namespace

TEST(BigInteger, DecimalText) {
  // Leading zeros and spaces vanish on the way through, and a zero keeps no sign.
  EXPECT_EQ(BigToDecimal(DecimalToBig("0")), "0");
  EXPECT_EQ(BigToDecimal(DecimalToBig("000")), "0");
  EXPECT_EQ(BigToDecimal(DecimalToBig("  123")), "123");
  EXPECT_EQ(BigToDecimal(DecimalToBig("-0042")), "-42");
  EXPECT_EQ(BigToDecimal(DecimalToBig("-0")), "0");
  std::mt19937_64 rng(1);
  for (int i = 0; i < 20; ++i) {
    // Twenty digits mean at least 10^19, which is more than a signed 64-bit integer holds.
    std::string s = RandomDecimal(rng, 20);
    EXPECT_EQ(BigToDecimal(DecimalToBig(s)), s);
  }
  EXPECT_THROW(DecimalToBig("12a4"), EConvertError);
  // 2147483648 is 2^31, a 1 followed by 31 zeros in binary: the smallest value that no longer fits
  // in 31 bits.
  EXPECT_EQ(BigToBinaryText(DecimalToBig("2147483648")), "1" + std::string(31, '0'));
  EXPECT_EQ(BigToDecimal(BinaryTextToBig("1" + std::string(31, '0'))), "2147483648");
}

TEST(BigInteger, ArithmeticAgreesWithOracle) {
  std::mt19937_64 rng(2);
  BN_CTX* ctx = BN_CTX_new();
  for (int i = 0; i < 60; ++i) {
    std::string a = RandomDecimal(rng, 1 + int(rng() % 120)), b = RandomDecimal(rng, 1 + int(rng() % 60));
    // Only a turns negative, in a third of the rounds; b stays positive and nonzero, so the
    // divisions below are defined.
    if (i % 3 == 0) a = "-" + a;
    TFGInt x = DecimalToBig(a), y = DecimalToBig(b);
    Bn ba(a), bb(b), r("0"), q("0");
    BN_mul(r.p, ba.p, bb.p, ctx);
    EXPECT_EQ(BigToDecimal(BigMultiply(x, y)), r.Dec());
    BN_sqr(r.p, ba.p, ctx);
    EXPECT_EQ(BigToDecimal(BigSquare(x)), r.Dec());
    BN_add(r.p, ba.p, bb.p);
    EXPECT_EQ(BigToDecimal(BigAdd(x, y)), r.Dec());
    BN_sub(r.p, ba.p, bb.p);
    EXPECT_EQ(BigToDecimal(BigSubtract(x, y)), r.Dec());
    // BN_div truncates towards zero and gives the remainder the dividend's sign: -7 / 2 is -3 with
    // remainder -1. BigDivMod has to agree.
    BN_div(q.p, r.p, ba.p, bb.p, ctx);
    TFGInt tq, tr;
    BigDivMod(x, y, tq, tr);
    EXPECT_EQ(BigToDecimal(tq), q.Dec()) << a << " / " << b;
    EXPECT_EQ(BigToDecimal(tr), r.Dec()) << a << " % " << b;
    // BN_nnmod never returns a negative remainder, so -7 mod 2 is 1 here, where the division above
    // leaves -1.
    BN_nnmod(r.p, ba.p, bb.p, ctx);
    EXPECT_EQ(BigToDecimal(BigMod(x, y)), r.Dec());
  }
  BN_CTX_free(ctx);
}

TEST(BigInteger, Powers) {
  TFGInt seven(7);
  EXPECT_EQ(BigToDecimal(BigPower(seven, TFGInt(0))), "1");
  EXPECT_EQ(BigToDecimal(BigPower(seven, TFGInt(1))), "7");
  EXPECT_EQ(BigToDecimal(BigPower(TFGInt(2), TFGInt(100))), "1267650600228229401496703205376");
  // A modulus whose top digit uses all 31 bits; a base that is 0 modulo it.
  TFGInt full = DecimalToBig("4611686018427387903");  // 2^62 - 1
  // Here the plain routine is the reference: both ways of computing the power must agree.
  EXPECT_EQ(BigToDecimal(MontgomeryModPower(TFGInt(3), TFGInt(1000), full)),
            BigToDecimal(PlainModPower(TFGInt(3), TFGInt(1000), full)));
  // The base equals the modulus, so it reduces to 0 before being raised.
  EXPECT_EQ(BigToDecimal(BigModPower(full, TFGInt(5), full)), "0");
  // Moduli that fill their last 64-bit word, and one just past it.
  for (const char* m : {"18446744073709551615", "340282366920938463463374607431768211455",
                        "18446744073709551617"}) {
    // The moduli are 2^64 - 1, 2^128 - 1 and 2^64 + 1, all odd as Montgomery reduction requires.
    // The base, about 1.2 * 10^26, lies above the first and third and below the second.
    const TFGInt odd = DecimalToBig(m), base = DecimalToBig("123456789012345678901234567");
    EXPECT_EQ(BigToDecimal(MontgomeryModPower(base, TFGInt(65537), odd)),
              BigToDecimal(PlainModPower(base, TFGInt(65537), odd)))
        << m;
  }
}

// Powers of 2 (the key agreement's generator, or any base that is 2 modulo
// the modulus) take doublings for products; exponents with leading zero
// windows skip their squares of 1. Both against the oracle.
TEST(BigInteger, PowersOfTwoAndShortExponentsAgreeWithOracle) {
  std::mt19937_64 rng(7);
  BN_CTX* ctx = BN_CTX_new();
  for (int i = 0; i < 200; ++i) {
    std::string m = RandomDecimal(rng, 1 + int(rng() % 620));
    // An odd last digit makes the whole modulus odd.
    m.back() = "13579"[rng() % 5];
    // With the modulus at least 5, the bases 2 and 3 are already reduced and stay distinct.
    if (m == "1" || m == "3") m = "5";
    // Exponents 0 and 1 come up ten times each in the 200 rounds; the others have up to 100
    // digits.
    std::string e = i % 20 == 0 ? "0" : i % 20 == 1 ? "1" : RandomDecimal(rng, 1 + int(rng() % 100));
    const TFGInt tm = DecimalToBig(m), te = DecimalToBig(e);
    Bn bm(m), be(e), r("0"), two("2"), three("3");
    BN_mod_exp(r.p, two.p, be.p, bm.p, ctx);
    ASSERT_EQ(BigToDecimal(BigModPower(TFGInt(2), te, tm)), r.Dec()) << "2^" << e << " mod " << m;
    // m + 2 is 2 modulo m, so the oracle's result for base 2 still applies; with m = 5 the base
    // would be 7.
    ASSERT_EQ(BigToDecimal(BigModPower(BigAdd(tm, TFGInt(2)), te, tm)), r.Dec()) << "(m+2)^" << e << " mod " << m;
    BN_mod_exp(r.p, three.p, be.p, bm.p, ctx);
    ASSERT_EQ(BigToDecimal(BigModPower(TFGInt(3), te, tm)), r.Dec()) << "3^" << e << " mod " << m;
  }
  BN_CTX_free(ctx);
}

TEST(BigInteger, ModPowerDivisionAndInverseAgreeWithOracle) {
  std::mt19937_64 rng(3);
  BN_CTX* ctx = BN_CTX_new();
  for (int i = 0; i < 2000; ++i) {
    std::string b = RandomDecimal(rng, 1 + int(rng() % 90)), e = RandomDecimal(rng, 1 + int(rng() % 30)),
                m = RandomDecimal(rng, 1 + int(rng() % 70));
    if (i % 2) m.back() = "13579"[rng() % 5];  // odd: the Montgomery path
    else m.back() = "02468"[rng() % 5];
    // A one-digit modulus can become 0, which nothing can be divided by, or 1; both are replaced
    // by 2.
    if (m == "0" || m == "1") m = "2";
    TFGInt tb = DecimalToBig(b), te = DecimalToBig(e), tm = DecimalToBig(m);
    Bn bb(b), be(e), bm(m), r("0"), q("0");
    BN_mod_exp(r.p, bb.p, be.p, bm.p, ctx);
    ASSERT_EQ(BigToDecimal(BigModPower(tb, te, tm)), r.Dec()) << b << "^" << e << " mod " << m;
    BN_div(q.p, r.p, bb.p, bm.p, ctx);
    TFGInt tq, tr;
    BigDivMod(tb, tm, tq, tr);
    ASSERT_EQ(BigToDecimal(tq), q.Dec()) << b << " / " << m;
    ASSERT_EQ(BigToDecimal(tr), r.Dec()) << b << " % " << m;
    // Given no result number, BN_mod_inverse allocates one, or returns null when b and m share a
    // factor, as 4 and 6 do.
    BIGNUM* inv = BN_mod_inverse(nullptr, bb.p, bm.p, ctx);
    if (inv) {
      char* s = BN_bn2dec(inv);
      ASSERT_EQ(BigToDecimal(BigModInverse(tb, tm)), s) << b << " inverse mod " << m;
      OPENSSL_free(s);
      BN_free(inv);
    } else {
      // The failed inverse leaves an entry in OpenSSL's error queue; it is dropped so that it does
      // not linger into later rounds.
      ERR_clear_error();
      ASSERT_THROW(BigModInverse(tb, tm), EConvertError) << b << " mod " << m;
    }
  }
  BN_CTX_free(ctx);
}

TEST(KeyAgreement, BothSidesReachTheSameSecret) {
  TKeyAgreement client;
  // The second call replaces the first pair, so the secret below belongs to clientPublic.
  std::string first = client.MakeKeyPair();
  std::string clientPublic = client.MakeKeyPair();
  EXPECT_NE(first, clientPublic);  // a fresh private value each time

  // The server side, computed by the oracle.
  BN_CTX* ctx = BN_CTX_new();
  Bn p(wire::kDhModulus), g("2"), x("0"), pub("0"), secret("0");
  // The top bit is set, so the server's private value has exactly 300 bits.
  BN_rand(x.p, 300, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ANY);
  BN_mod_exp(pub.p, g.p, x.p, p.p, ctx);
  std::string ours = client.ComputeSharedSecret(pub.Dec());
  Bn cp(clientPublic);
  // Both sides reach the same number because (g^a)^x and (g^x)^a are equal modulo p.
  BN_mod_exp(secret.p, cp.p, x.p, p.p, ctx);
  EXPECT_EQ(ours, secret.Dec());
  BN_CTX_free(ctx);

  // The private value is gone once the secret is made.
  EXPECT_FALSE(client.HasKeyPair());
  EXPECT_THROW(client.ComputeSharedSecret(pub.Dec()), Exception);
}

TEST(KeyAgreement, RefusesPeerValuesOutsideTheGroup) {
  TKeyAgreement keys;
  Bn pMinus1(wire::kDhModulus);
  BN_sub_word(pMinus1.p, 1);
  // Below 2 and above p - 2 all is refused. The values 1 and p - 1 would pin the secret to 1 or p
  // - 1, whatever the private value.
  for (std::string bad : {std::string("0"), std::string("1"), std::string("-5"), std::string("abc"),
                          std::string(wire::kDhModulus), pMinus1.Dec(), std::string(5000, '7')}) {
    // A refused attempt may not leave a usable pair behind, and a missing pair raises Exception
    // too; a fresh one ties the failure to the peer's value.
    keys.MakeKeyPair();
    EXPECT_THROW(keys.ComputeSharedSecret(bad), Exception) << bad.substr(0, 20);
  }
  keys.MakeKeyPair();
  Bn pMinus2(wire::kDhModulus);
  BN_sub_word(pMinus2.p, 2);
  // p - 2 and 2 are the two ends of the accepted range.
  EXPECT_NO_THROW(keys.ComputeSharedSecret(pMinus2.Dec()));
  keys.MakeKeyPair();
  EXPECT_NO_THROW(keys.ComputeSharedSecret("2"));
}
