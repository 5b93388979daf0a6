#include "transport/payload_packing.h"

#include <zlib.h>

#include <cstring>
#include <vector>

#include "transport/key_agreement.h"
#include "transport/payload_memo.h"

// One deflate and one inflate stream for the packer's life, reset between
// payloads: setting a stream up allocates and clears some 256 KiB, which
// would cost more than packing a small payload. A reset stream makes the
// same bytes as a new one.
struct TPayloadPacker::TZStreams {
  z_stream Deflate{}, Inflate{};
  bool DeflateReady = false, InflateReady = false;
  // Small payloads packed and unpacked lately, and what they became.
  TPayloadMemo Deflated, Inflated;
  // Room for a payload on its way, kept between payloads up to kKeptRoom.
  std::vector<uint8_t> Packed, Plain;
  static constexpr size_t kKeptRoom = 256 * 1024;
  void Trim() {
    for (std::vector<uint8_t>* v : {&Packed, &Plain})
      if (v->capacity() > kKeptRoom) std::vector<uint8_t>().swap(*v);
  }
  ~TZStreams() {
    if (DeflateReady) deflateEnd(&Deflate);
    if (InflateReady) inflateEnd(&Inflate);
  }
};

namespace {

// Compresses at zlib's default level into one RFC 1950 stream.
void Compress(z_stream& zs, bool& ready, const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
  int rc = ready ? deflateReset(&zs) : deflateInit(&zs, Z_DEFAULT_COMPRESSION);
  if (rc == Z_MEM_ERROR) throw EOutOfMemory("Out of memory");
  if (rc != Z_OK) throw EInterpreterError("Compression failed");
  ready = true;
  out.resize(deflateBound(&zs, uLong(size)));
  zs.next_in = const_cast<Bytef*>(data);
  zs.avail_in = uInt(size);
  zs.next_out = out.data();
  zs.avail_out = uInt(out.size());
  rc = deflate(&zs, Z_FINISH);
  if (rc != Z_STREAM_END) throw EInterpreterError("Compression failed");
  out.resize(out.size() - zs.avail_out);
}

// Inflates the whole stream, at most limit bytes. False when the stream is
// damaged, ends early, runs past limit or has bytes after its end: all signs
// of a payload hurt in transit, which a resend can mend. The stream alone
// says where the payload ends; the length the sender announced (hint) only
// sizes the first room, so an honest one costs a single step.
bool Decompress(z_stream& zs, bool& ready, const uint8_t* data, size_t size, size_t hint, size_t limit,
                std::vector<uint8_t>& out) {
  if ((ready ? inflateReset(&zs) : inflateInit(&zs)) != Z_OK) throw EOutOfMemory("Out of memory");
  ready = true;
  out.clear();
  constexpr size_t kStep = 64 * 1024;  // grow as data arrives
  size_t step = hint > 0 && hint < kStep ? hint : kStep;
  zs.next_in = const_cast<Bytef*>(data);
  zs.avail_in = uInt(size);
  int rc = Z_OK;
  while (rc == Z_OK) {
    size_t have = out.size();
    if (have == limit) {
      // Room for one more byte tells a stream that runs long from one that ends here.
      uint8_t probe;
      zs.next_out = &probe;
      zs.avail_out = 1;
      rc = inflate(&zs, Z_NO_FLUSH);
      if (zs.avail_out == 0) rc = Z_DATA_ERROR;
      break;
    }
    size_t grow = std::min(step, limit - have);
    step = kStep;
    out.resize(have + grow);
    zs.next_out = out.data() + have;
    zs.avail_out = uInt(grow);
    rc = inflate(&zs, Z_NO_FLUSH);
    out.resize(out.size() - zs.avail_out);
    if (rc == Z_BUF_ERROR && zs.avail_in == 0) break;  // input ran out before the end
  }
  bool ok = rc == Z_STREAM_END && zs.avail_in == 0;
  if (rc == Z_MEM_ERROR) throw EOutOfMemory("Out of memory");
  return ok;
}

bool TravelsUnpacked(const IDataBlock& block) {
  return block::Action(block.Signature()) == block::kActionPlainError;
}

}  // namespace

TPayloadPacker::TPayloadPacker() : FZ(std::make_unique<TZStreams>()) {}

TPayloadPacker::~TPayloadPacker() { ClearKey(); }

void TPayloadPacker::SetKey(std::string& keyText) {
  ClearKey();
  FCipher = std::make_unique<TDCP_blowfish>();
  FCipher->SetKeyText(keyText);
  WipeText(keyText);
}

void TPayloadPacker::ClearKey() {
  if (FCipher) FCipher->Burn();
  FCipher.reset();
}

void TPayloadPacker::PackPayload(IDataBlock& block) {
  if (TravelsUnpacked(block)) return;
  const int32_t size = block.PayloadSize();
  if (size == 0) return;
  std::vector<uint8_t>& packed = FZ->Packed;
  const uint8_t* plain = block.Buffer() + block.HeaderSize();
  if (const std::string* kept = FZ->Deflated.Find(0, plain, size_t(size))) {
    // Straight from the memo into the block, encrypted there.
    if (kept->size() + 4 > size_t(block::kMaxPayloadSize)) throw EInterpreterError("Data block too large");
    block.Reset();
    AppendInt32(block, size);
    block.Append(kept->data(), static_cast<int32_t>(kept->size()));
    if (FCipher) {
      uint8_t* at = block.Buffer() + block.HeaderSize() + 4;
      FCipher->EncryptCBC(at, at, kept->size());
    }
    block.SetPacked(true);
    FZ->Trim();
    return;
  }
  Compress(FZ->Deflate, FZ->DeflateReady, plain, size_t(size), packed);
  FZ->Deflated.Keep(0, plain, size_t(size), packed.data(), packed.size());
  if (packed.size() + 4 > size_t(block::kMaxPayloadSize)) throw EInterpreterError("Data block too large");
  if (FCipher) FCipher->EncryptCBC(packed.data(), packed.data(), packed.size());
  block.Reset();
  AppendInt32(block, size);
  block.Append(packed.data(), static_cast<int32_t>(packed.size()));
  block.SetPacked(true);
  FZ->Trim();
}

void TPayloadPacker::UnpackPayload(IDataBlock& block) {
  if (TravelsUnpacked(block)) return;
  const int32_t size = block.PayloadSize();
  if (size < 4) return;
  const uint8_t* payload = block.Buffer() + block.HeaderSize();
  int32_t unpacked;
  std::memcpy(&unpacked, payload, 4);
  if (unpacked == 0) return;  // sent unpacked

  // Decrypted beside the block, which keeps its bytes when they do not unpack.
  std::vector<uint8_t>& compressed = FZ->Packed;
  compressed.assign(payload + 4, payload + size);
  // Every received payload moves the chain on, a damaged one too: the
  // peer's chain has moved over the bytes it sent.
  if (FCipher) FCipher->DecryptCBC(compressed.data(), compressed.data(), compressed.size());
  // The prefix only tells a packed payload from an unpacked one: what the
  // stream holds is the payload, whatever length it announced.
  if (const std::string* kept = FZ->Inflated.Find(0, compressed.data(), compressed.size())) {
    block.Reset();
    block.Append(kept->data(), static_cast<int32_t>(kept->size()));
    return;
  }
  std::vector<uint8_t>& plain = FZ->Plain;
  if (!Decompress(FZ->Inflate, FZ->InflateReady, compressed.data(), compressed.size(),
                  size_t(uint32_t(unpacked)), size_t(block::kMaxPayloadSize), plain)) {
    block.SetSignature(block::kResultSignature | block::kActionUnpackFailed);
    FZ->Trim();
    return;
  }
  FZ->Inflated.Keep(0, compressed.data(), compressed.size(), plain.data(), plain.size());
  block.Reset();
  block.Append(plain.data(), static_cast<int32_t>(plain.size()));
  FZ->Trim();
}
