#pragma once
// TKeyAgreement: the Diffie-Hellman exchange of one connection over the
// shared group. It keeps the private value of its last key pair until the
// shared secret has been computed, and wipes it then and when destroyed, so
// key material never outlives the connection that made it.
#include <memory>
#include <string>
#include <string_view>

#include "transport/big_integer.h"

class TKeyAgreement {
 public:
  TKeyAgreement();
  ~TKeyAgreement();
  TKeyAgreement(const TKeyAgreement&) = delete;
  TKeyAgreement& operator=(const TKeyAgreement&) = delete;

  // Draws a fresh private value (replacing any earlier one) and returns the
  // public value in decimal.
  std::string MakeKeyPair();
  // The shared secret, in decimal, from the peer's public value; the private
  // value is wiped afterwards. A peer value outside 2 .. p-2, or a call
  // without a key pair, raises an error.
  std::string ComputeSharedSecret(std::string_view peerPublic);
  bool HasKeyPair() const { return FPrivate != nullptr; }
  void Wipe();

 private:
  std::unique_ptr<TFGInt> FPrivate;
};

// Overwrites the digits before they are released.
void WipeBig(TFGInt& value);
// Overwrites the characters of a secret text and empties it.
void WipeText(std::string& text);
