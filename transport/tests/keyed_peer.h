#pragma once
// A one-connection loopback peer that agrees a key with the client and then
// answers each call from a script. Payloads are packed and unpacked here by
// hand (zlib's own calls, then the chained cipher once keyed), so a test can
// send what a peer would send: an error block like any other answer, or a
// length prefix of its choosing. Waits are bounded.
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "scripted_server.h"
#include "transport/blowfish.h"
#include "transport/key_agreement.h"
#include "wire_bytes.h"

class KeyedPeer : public LoopbackListener {
 public:
  // A call as it came (signature and unpacked payload) to the reply's image;
  // Pack and PackWithPrefix build those images.
  using Responder = std::function<std::string(KeyedPeer&, int32_t signature, const std::string& payload)>;

  // keyed: answer the create call with a key value and encrypt from then on.
  KeyedPeer(Responder responder, bool keyed = true) : FResponder(std::move(responder)), FKeyed(keyed) {
    FThread = std::thread([this] { Run(); });
  }
  ~KeyedPeer() {
    FStop = true;
    FThread.join();
  }
  // Called by the responder: the peer hangs up once this reply is sent.
  void HangUpAfterReply() { FHangUpAfterReply = true; }
  // Waits (boundedly) until the peer has hung up.
  bool WaitHungUp() {
    for (int i = 0; i < 5000 && !FHungUp; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return FHungUp;
  }
  // The signatures of every block the client sent, in order.
  std::vector<int32_t> Signatures() {
    std::lock_guard<std::mutex> guard(FLock);
    return FSignatures;
  }

  // A reply packed as a peer packs it: the unpacked length, then the zlib
  // stream, encrypted once keyed.
  std::string Pack(uint32_t signature, const std::string& payload) {
    return PackWithPrefix(signature, payload, int32_t(payload.size()));
  }
  // The same with a length prefix of the caller's choice.
  std::string PackWithPrefix(uint32_t signature, const std::string& payload, int32_t prefix) {
    if (payload.empty()) return wb::Block(signature, "");
    uLongf size = compressBound(uLong(payload.size()));
    std::string z(size, '\0');
    compress2(reinterpret_cast<Bytef*>(z.data()), &size, reinterpret_cast<const Bytef*>(payload.data()),
              uLong(payload.size()), Z_DEFAULT_COMPRESSION);
    z.resize(size);
    if (FCipher) FCipher->EncryptCBC(z.data(), z.data(), z.size());
    return wb::Block(signature, wb::I32(prefix) + z);
  }

 private:
  std::string Unpack(int32_t signature, std::string payload) {
    if ((signature & 0xFF) == 0x15 || payload.size() < 4) return payload;
    int32_t prefix;
    std::memcpy(&prefix, payload.data(), 4);
    if (prefix == 0) return payload;
    std::string z = payload.substr(4);
    if (FCipher) FCipher->DecryptCBC(z.data(), z.data(), z.size());
    std::string out(size_t(prefix), '\0');
    uLongf n = uLongf(out.size());
    if (uncompress(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(z.data()),
                   uLong(z.size())) != Z_OK)
      throw std::runtime_error("the client's payload does not unpack");
    out.resize(n);
    return out;
  }
  // The client's key value: the second string of the create call.
  static std::string ClientKey(const std::string& payload) {
    size_t at = 0;
    std::string text;
    for (int k = 0; k < 2; ++k) {
      int32_t count;
      std::memcpy(&count, payload.data() + at + 4, 4);
      text.clear();
      for (int32_t i = 0; i < count; ++i) text += payload[at + 8 + 2 * size_t(i)];
      at += 8 + 2 * size_t(count);
    }
    return text;
  }
  void Run() {
    int fd = Accept();
    if (fd < 0) return;
    try {
      char header[8];
      while (ReadExactly(fd, header, 8)) {
        int32_t signature, len;
        std::memcpy(&signature, header, 4);
        std::memcpy(&len, header + 4, 4);
        std::string payload(size_t(len), '\0');
        if (!ReadExactly(fd, payload.data(), payload.size())) break;
        {
          std::lock_guard<std::mutex> guard(FLock);
          FSignatures.push_back(signature);
        }
        payload = Unpack(signature, std::move(payload));
        std::string reply;
        if ((signature & 0xFF) == 0x04) {
          // The object, then our key value; the answer goes out unencrypted.
          std::string key;
          if (FKeyed) {
            TKeyAgreement mine;
            std::string ours = mine.MakeKeyPair();
            key = mine.ComputeSharedSecret(ClientKey(payload));
            reply = Pack(0xDB04, wb::Dispatch(0) + wb::Str(std::u16string(ours.begin(), ours.end())));
            FCipher = std::make_unique<TDCP_blowfish>();
            FCipher->SetKeyText(key);
          } else {
            reply = Pack(0xDB04, wb::Dispatch(0) + wb::Str(u""));
          }
        } else if ((signature & 0xFF) == 0x05) {
          continue;  // a free request has no answer
        } else {
          reply = FResponder(*this, signature, payload);
        }
        send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
        if (FHangUpAfterReply) break;
      }
    } catch (...) {
      // The test sees what the client raised; the peer just hangs up.
    }
    close(fd);
    FHungUp = true;
  }

  Responder FResponder;
  bool FKeyed;
  std::mutex FLock;
  std::vector<int32_t> FSignatures;
  bool FHangUpAfterReply = false;  // the peer's thread alone
  std::atomic<bool> FHungUp{false};
  std::unique_ptr<TDCP_blowfish> FCipher;
  std::thread FThread;
};
