#pragma once
// TSocketTransport: carries data blocks over one TCP connection. Every
// payload is packed on the way out and unpacked on the way in (compressed,
// and encrypted once SetKey has been called after the key agreement). A
// block is read whole: the header, then the payload however many reads it
// takes; a header that announces more than the configured cap is refused
// before anything is allocated.
#include <cstdint>
#include <memory>
#include <string>

#include "transport/payload_packing.h"
#include "transport/tcp_socket.h"
#include "transport/transport.h"

class TSocketTransport : public ITransport {
 public:
  // Connects to address when it is not empty, else to host.
  TSocketTransport(std::string host, std::string address, int port);
  ~TSocketTransport() override;

  bool Connected() override { return FSocket.IsOpen(); }
  // true opens the socket ("No address specified" without address and
  // host); false closes it.
  void SetConnected(bool value) override;
  // With wait false only a block whose first bytes are already there; with
  // wait true up to the answer time-out (none by default).
  std::shared_ptr<IDataBlock> ReceiveBlock(bool wait, intptr_t context) override;
  intptr_t SendBlock(const std::shared_ptr<IDataBlock>& block) override;

  // Keys the cipher from the shared-secret text (which is wiped); from here
  // on every payload in both directions is encrypted.
  void SetKey(std::string& keyText);
  bool Encrypted() const { return FPacker.HasCipher(); }

  // Milliseconds to wait for an answer and for each part of it; 0 = no limit.
  void SetAnswerTimeout(int ms) { FAnswerTimeoutMs = ms > 0 ? ms : 0; }
  // The largest payload accepted from the server (bytes, on the wire).
  void SetMaxPayloadSize(int32_t bytes) { FMaxPayload = bytes; }

 private:
  std::string FHost, FAddress;
  int FPort;
  TTcpSocket FSocket;
  TPayloadPacker FPacker;
  int FAnswerTimeoutMs = 0;
  int32_t FMaxPayload = block::kMaxPayloadSize;
  std::shared_ptr<TDataBlock> FSpareAnswer;  // ReceiveBlock's
};
