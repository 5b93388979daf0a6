/*
 * Makes a Diffie-Hellman public value and later combines the peer's value with the kept private
 * one. MakeKeyPair leaves the private value in static state, where ComputeSharedSecret finds it.
 * Computing a secret does not clear it; the next MakeKeyPair replaces it.
 */
#include "session/key_agreement.h"

#include <sys/random.h>

#include <cerrno>
#include <memory>

#include "platform/exceptions.h"
#include "session/big_integer.h"
#include "session/wire_constants.h"

namespace {

struct KeyState {
  TFGInt generator{wire::kDhGenerator};
  TFGInt modulus = DecimalToBig(wire::kDhModulus);
  std::unique_ptr<TFGInt> privateValue;
};

KeyState& State() {
  static KeyState state;
  return state;
}

// A random value of exactly kDhPrivateBits bits from the kernel's source.
TFGInt RandomPrivateValue() {
  constexpr int kBytes = (wire::kDhPrivateBits + 7) / 8;
  unsigned char buf[kBytes];
  // getrandom may deliver fewer bytes than asked for, so the loop goes on from got; a call
  // interrupted by a signal is repeated.
  for (size_t got = 0; got < sizeof buf;) {
    ssize_t n = getrandom(buf + got, sizeof buf - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      RaiseLastOSError();
    }
    got += size_t(n);
  }
  buf[0] |= 0x80;  // full length, so the value never falls short of the bits asked for
  std::string bits;
  // The highest bit comes first, so the bit forced above leads the number.
  for (unsigned char b : buf)
    for (int i = 7; i >= 0; --i) bits += (b >> i) & 1 ? '1' : '0';
  return BinaryTextToBig(bits);
}

}  // namespace

std::string MakeKeyPair() {
  KeyState& s = State();
  s.privateValue = std::make_unique<TFGInt>(RandomPrivateValue());
  return BigToDecimal(BigModPower(s.generator, *s.privateValue, s.modulus));
}

std::string ComputeSharedSecret(std::string_view peerPublic) {
  KeyState& s = State();
  if (!s.privateValue) throw Exception("Key agreement: no key pair has been made");
  TFGInt peer;
  try {
    peer = DecimalToBig(peerPublic);
  } catch (const EConvertError&) {
    throw Exception("Key agreement: the peer's public value is not a number");
  }
  // With 0, 1 or p-1 as the peer value the secret could only be 0, 1 or p-1, whatever the private
  // value.
  TFGInt upper = BigSubtract(s.modulus, TFGInt(2));
  if (peer.Negative || BigCompareMagnitude(peer, TFGInt(2)) == TCompareMagnitude::Smaller ||
      BigCompareMagnitude(peer, upper) == TCompareMagnitude::Larger)
    throw Exception("Key agreement: the peer's public value is out of range");
  return BigToDecimal(BigModPower(peer, *s.privateValue, s.modulus));
}
