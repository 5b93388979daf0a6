#pragma once
// TDCP_blowfish: Blowfish (64-bit blocks, 16 rounds, keys up to 448 bits,
// halves taken big-endian) with the transport's chaining mode. The chaining
// value carries from call to call and across both directions, so calls must
// come in the order in which the bytes travel.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/exceptions.h"
#include "platform/streams.h"

ZARVO_EXCEPTION(EDCP_blockcipher, Exception)

class TDCP_blowfish : public TObject {
  ZARVO_CLASS(TDCP_blowfish, TObject)
  TDCP_blowfish();
  ~TDCP_blowfish() override;
  TDCP_blowfish(const TDCP_blowfish&) = delete;
  TDCP_blowfish& operator=(const TDCP_blowfish&) = delete;

  static constexpr int MaxKeySize = 448;

  // The first 56 bytes of the text, padded with the shared filler character.
  void SetKeyText(std::string_view text);
  // iv: 8 bytes, or nullptr for the encryption of eight 0xFF bytes.
  void Init(const void* key, int sizeInBits, const void* iv);
  void Burn();
  bool Initialized() const { return FInitialized; }

  void EncryptECB(const uint8_t in[8], uint8_t out[8]) const;
  void DecryptECB(const uint8_t in[8], uint8_t out[8]) const;
  void EncryptCBC(const void* in, void* out, size_t len);
  void DecryptCBC(const void* in, void* out, size_t len);

  // Count bytes from source's position, in chunks of 8192 bytes, encrypted
  // (decrypted) with the chaining mode into target. A short source ends the
  // run early. Returns the bytes processed.
  Int64 EncryptStreamCBC(TStream& source, TStream& target, Int64 count);
  Int64 DecryptStreamCBC(TStream& source, TStream& target, Int64 count);

  // The chaining value: set by Init, moved on by every block processed and
  // never put back.
  const uint8_t* ChainingValue() const { return FCV; }

 private:
  void CheckInit() const;
  void Crypt(uint32_t& l, uint32_t& r) const;
  void ChainCBC(const void* in, void* out, size_t len, bool decrypt);
  template <class Step>
  Int64 StreamCBC(TStream& source, TStream& target, Int64 count, Step step);
  void TailXor(const uint8_t* in, uint8_t* out, size_t n);

  bool FInitialized = false;
  uint32_t FP[18];
  uint32_t FS[4][256];
  uint8_t FIV[8];
  uint8_t FCV[8];
};
