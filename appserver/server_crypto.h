#pragma once
// The server's own key agreement and cipher, on OpenSSL, so that a fault in
// the client's big-integer or Blowfish code shows instead of cancelling out.
// Both follow the transport's rules: Diffie-Hellman over the shared group,
// Blowfish keyed from the first 56 bytes of the secret's decimal text and
// chained across every payload of the connection, in both directions.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/exceptions.h"

ZARVO_EXCEPTION(EServerCryptoError, Exception)

// One connection's key pair. The private value is wiped with the object.
class TServerKeyAgreement {
 public:
  TServerKeyAgreement();
  ~TServerKeyAgreement();
  TServerKeyAgreement(const TServerKeyAgreement&) = delete;
  TServerKeyAgreement& operator=(const TServerKeyAgreement&) = delete;

  // Our public value in decimal.
  std::string PublicValue() const;
  // The shared secret in decimal from the peer's public value; a value that
  // is not a number or lies outside 2 .. p-2 raises EServerCryptoError.
  std::string SharedSecret(std::string_view peerDecimal) const;

 private:
  struct State;
  std::unique_ptr<State> FState;
};

// Blowfish with the transport's chaining mode. The chaining value can be
// saved and put back, so a request that fails to unpack can be taken again.
class TServerCipher {
 public:
  explicit TServerCipher(std::string_view keyText);
  ~TServerCipher();
  TServerCipher(const TServerCipher&) = delete;
  TServerCipher& operator=(const TServerCipher&) = delete;

  void Encrypt(uint8_t* data, size_t length);
  void Decrypt(uint8_t* data, size_t length);

  struct ChainState {
    uint8_t Value[8];
  };
  ChainState SaveChain() const;
  void RestoreChain(const ChainState& state);

 private:
  void EncryptBlock(uint8_t block[8]) const;
  void TailXor(uint8_t* data, size_t n);

  struct Key;
  std::unique_ptr<Key> FKey;
  uint8_t FChain[8];
};
