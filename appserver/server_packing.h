#pragma once
// The server's packing of payloads, the mirror of the client's: an int32
// unpacked length, then the payload compressed as one zlib stream and,
// once a key is agreed, encrypted with the connection's chained cipher.
// Empty payloads and plain error blocks travel as they are. Each thread
// keeps its zlib streams, a memo of the small payloads it packed and
// unpacked lately (transport/payload_memo.h) and, once it packs a long
// answer, a thread that deflates the second half of the long ones.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class TServerCipher;

namespace server_packing {

// The deflate level of the server's answers. Any level makes a stream the
// client inflates alike; the fastest one keeps a long result's packets from
// costing the server more in compression than in reading the rows.
constexpr int kAnswerLevel = 1;
// From this length on an answer is deflated in two halves at once, on the
// connection's thread and on one of its own: the first half's blocks, ended
// on a byte by a flush, then the second half's as a raw stream of its own
// (no match reaches back into the first), then the Adler-32 of the whole.
// The client inflates one stream as ever; a long result's packet costs the
// answer half the time.
constexpr size_t kHalvedFrom = 64 * 1024;

// Whether a block with this signature and payload is packed on the wire.
bool TravelsPacked(int32_t signature, std::string_view payload);

// The packed form of payload (cipher may be null: compression only), after
// headroom zero bytes left for the caller (a block's header).
std::string Pack(std::string_view payload, TServerCipher* cipher, size_t headroom = 0);
// The same into out (its memory taken again), replacing what it held.
void PackInto(std::string_view payload, TServerCipher* cipher, size_t headroom, std::string& out);

// The unpacked form of a received payload, or nothing when it does not
// decompress (the caller asks for it again). A payload that travels unpacked
// comes back as it is. More than maxUnpacked bytes counts as not unpacking.
std::optional<std::string> Unpack(int32_t signature, const std::string& received,
                                  TServerCipher* cipher, size_t maxUnpacked);
// The same, decrypting received where it lies.
std::optional<std::string> Unpack(int32_t signature, std::string&& received,
                                  TServerCipher* cipher, size_t maxUnpacked);
// The same into out (its memory taken again), received decrypted where it
// lies; false when it does not unpack. A payload that travels unpacked
// changes places with out.
bool UnpackInto(int32_t signature, std::string& received, TServerCipher* cipher, size_t maxUnpacked,
                std::string& out);

}  // namespace server_packing
