/*
 * Answers a login challenge with one number per character of a text, which is either the secret or
 * its digest. The challenge's digits yield a number, from which come a starting key and two steps.
 * Each character is masked with the key and the result feeds the next key, so an element depends
 * on the characters before it and the order matters.
 */
#include "transport/login_response.h"

#include <cmath>
#include <cstdint>

#include "foundation/digests.h"
#include "platform/exceptions.h"
#include "platform/text.h"
#include "platform/variant_array.h"
#include "transport/wire_constants.h"

std::string LoginPasswordDigest(const std::string& Password) {
  return MD5ToHex(MD5OfString(Password));
}

namespace {

// The number made of the challenge's digits at the shared positions.
int32_t ChallengeNumber(const std::string& Challenge) {
  std::string digits;
  for (int pos : wire::kLoginDigitPositions) {
    // The positions are ours, the challenge is the server's: never read past it.
    if (pos < 1 || size_t(pos) > Challenge.size())
      throw EConvertError(RU("Неверный код запроса на вход: слишком короткий (") +
                          std::to_string(Challenge.size()) + ")");
    digits += Challenge[size_t(pos) - 1];
  }
  int32_t n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') throw EConvertError("'" + digits + "' is not a valid integer value");
    // Digits 4, 0, 7 give 4, then 40, then 407.
    n = n * 10 + (c - '0');
  }
  return n;
}

// Truncation toward zero; the constants keep every term far inside 32 bits.
uint32_t Term(double value) {
  return static_cast<uint32_t>(static_cast<int32_t>(std::trunc(value)));
}

}  // namespace

Variant MakeLoginResponse(const std::string& Challenge, const std::string& Secret,
                          bool UseRawText) {
  const std::string text = UseRawText ? Secret : LoginPasswordDigest(Secret);
  const double n = ChallengeNumber(Challenge);
  // The division is done in doubles, so its fraction counts until Term cuts it off.
  uint32_t key = Term(n / double(wire::kLoginKeyDivisor) * double(wire::kLoginKeyFactor));
  const uint32_t stepA = Term(n / double(wire::kLoginStepDivisor) * double(wire::kLoginStepFactor));
  const uint32_t stepB =
      Term(n / double(wire::kLoginStepDivisor) + 2.0 * n / double(wire::kLoginStepSpread));

  Variant result = VarArrayCreate({1, static_cast<int32_t>(text.size())}, varVariant);
  for (size_t i = 0; i < text.size(); ++i) {
    // The cast through uint8_t keeps bytes above 127 from going negative. With key 0x1234, 'A'
    // (0x41) gives 0x41 ^ 0x12 = 0x53, and that 83 is then added to the key.
    const int32_t element = int32_t(static_cast<uint8_t>(text[i])) ^ static_cast<int32_t>(key >> 8);
    VarArrayPut(result, Variant(element), {static_cast<int32_t>(i + 1)});
    key = key + (static_cast<uint32_t>(element) & 255u) - stepA + stepB;  // wraps at 32 bits
  }
  return result;
}
