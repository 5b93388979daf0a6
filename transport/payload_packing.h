#pragma once
// TPayloadPacker: the packing of block payloads on the socket transport. A
// packed payload is the unpacked length (int32) followed by one zlib stream
// of the payload, encrypted with the Blowfish chaining mode once a key is
// set. Error blocks of action 0x15 and empty payloads travel as they are.
// A received payload that does not unpack is marked 0xDB21 for the resend
// exchange instead of failing.
//
// One packer serves one transport in both directions: the cipher's chaining
// value runs on across requests and answers, as the peer's does, and is
// never put back. A payload sent again unchanged does not move it; every
// payload received does, a damaged one too. Cipher block chaining mends
// itself: after a damaged answer the chain is the peer's again unless the
// damage hit the last whole cipher block, and one answer later in any case.
// It keeps one compression and one decompression stream, reset for every
// payload; a memo of the small payloads packed and unpacked lately, which
// skip the streams when they come again (payload_memo.h); and the room a
// payload is packed (unpacked) in, given back after a payload over 256 KiB.
// The cipher runs in place there. A payload too large to send is refused
// before it is encrypted: the chain moves only over bytes that travel.
//
// Rules chosen here (tested in transport/tests/payload_packing_test.cpp):
//   received payload                        | taken as
//   length prefix 0, or under 4 bytes       | sent unpacked: its bytes as they are
//   any other prefix (5, 1000, -1, ...)     | packed: what the stream holds, of any
//                                           |   length; the prefix only sizes the room
//   a stream cut short, with bytes after    | damaged: marked 0xDB21, asked for again
//     its end, or inflating past the        |
//     payload limit                         |
#include <memory>
#include <string>

#include "transport/blowfish.h"
#include "transport/data_block.h"

class TPayloadPacker {
 public:
  TPayloadPacker();
  ~TPayloadPacker();  // burns the key
  TPayloadPacker(const TPayloadPacker&) = delete;
  TPayloadPacker& operator=(const TPayloadPacker&) = delete;

  // Keys the cipher from the shared-secret text, which is wiped.
  void SetKey(std::string& keyText);
  bool HasCipher() const { return FCipher != nullptr; }
  // Burns and drops the key: payloads are compressed only from here on.
  void ClearKey();

  // Packs in place and marks the block packed (an empty payload and action
  // 0x15 stay as they are, unmarked).
  void PackPayload(IDataBlock& block);
  // Unpacks in place, or marks the block 0xDB21 and keeps its bytes when the
  // zlib stream is damaged or holds more than the payload limit. The length
  // prefix only tells packed from unpacked (0): what the stream holds is the
  // payload, whatever length it announced.
  void UnpackPayload(IDataBlock& block);

 private:
  struct TZStreams;
  std::unique_ptr<TDCP_blowfish> FCipher;
  std::unique_ptr<TZStreams> FZ;  // the zlib streams, reset between payloads
};
