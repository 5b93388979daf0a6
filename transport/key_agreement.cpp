#include "transport/key_agreement.h"

#include <string.h>
#include <sys/random.h>

#include <cerrno>

#include "platform/exceptions.h"
#include "transport/wire_constants.h"

namespace {

struct Group {
  TFGInt generator{wire::kDhGenerator};
  TFGInt modulus = DecimalToBig(wire::kDhModulus);
  TFGInt upper = BigSubtract(modulus, TFGInt(2));  // the largest acceptable peer value
};

const Group& DhGroup() {
  static const Group group;
  return group;
}

// A random value of exactly kDhPrivateBits bits from the kernel's source.
TFGInt RandomPrivateValue() {
  constexpr int kBytes = (wire::kDhPrivateBits + 7) / 8;
  unsigned char buf[kBytes];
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
  bits.reserve(kBytes * 8);
  for (unsigned char b : buf)
    for (int i = 7; i >= 0; --i) bits += (b >> i) & 1 ? '1' : '0';
  TFGInt value = BinaryTextToBig(bits);
  explicit_bzero(buf, sizeof buf);
  WipeText(bits);
  return value;
}

}  // namespace

void WipeBig(TFGInt& value) {
  if (!value.Digits.empty()) explicit_bzero(value.Digits.data(), value.Digits.size() * sizeof(uint32_t));
  value.Digits.assign(1, 0);
  value.Negative = false;
}

void WipeText(std::string& text) {
  if (!text.empty()) explicit_bzero(text.data(), text.size());
  text.clear();
}

TKeyAgreement::TKeyAgreement() = default;

TKeyAgreement::~TKeyAgreement() { Wipe(); }

void TKeyAgreement::Wipe() {
  if (FPrivate) WipeBig(*FPrivate);
  FPrivate.reset();
}

std::string TKeyAgreement::MakeKeyPair() {
  const Group& g = DhGroup();
  Wipe();
  FPrivate = std::make_unique<TFGInt>(RandomPrivateValue());
  return BigToDecimal(BigModPower(g.generator, *FPrivate, g.modulus));
}

std::string TKeyAgreement::ComputeSharedSecret(std::string_view peerPublic) {
  const Group& g = DhGroup();
  if (!FPrivate) throw Exception("Key agreement: no key pair has been made");
  // A value below p has at most as many digits as p; a longer text is refused
  // before it is parsed, so a hostile peer cannot make the parse run long.
  if (peerPublic.size() > std::string_view(wire::kDhModulus).size() + 16)
    throw Exception("Key agreement: the peer's public value is out of range");
  TFGInt peer;
  try {
    peer = DecimalToBig(peerPublic);
  } catch (const EConvertError&) {
    throw Exception("Key agreement: the peer's public value is not a number");
  }
  if (peer.Negative || BigCompareMagnitude(peer, TFGInt(2)) == TCompareMagnitude::Smaller ||
      BigCompareMagnitude(peer, g.upper) == TCompareMagnitude::Larger)
    throw Exception("Key agreement: the peer's public value is out of range");
  TFGInt secret = BigModPower(peer, *FPrivate, g.modulus);
  Wipe();
  std::string text = BigToDecimal(secret);
  WipeBig(secret);
  return text;
}
