#include "transport/socket_transport.h"

#include <algorithm>
#include <cstring>

namespace {

[[noreturn]] void RaiseReadError() { throw ESocketConnectionError("Error reading from socket"); }

// A payload is read in steps that grow with what has arrived, so that a
// lying length field costs no more memory than the bytes actually sent.
constexpr int32_t kFirstReadStep = 1 << 20;

}  // namespace

TSocketTransport::TSocketTransport(std::string host, std::string address, int port)
    : FHost(std::move(host)), FAddress(std::move(address)), FPort(port) {}

TSocketTransport::~TSocketTransport() = default;

void TSocketTransport::SetConnected(bool value) {
  if (value == Connected()) return;
  if (value) {
    if (FAddress.empty() && FHost.empty())
      throw ESocketConnectionError("No address specified");
    FSocket.Connect(FAddress.empty() ? FHost : FAddress, FPort);
    FSocket.SetReadTimeout(FAnswerTimeoutMs);
  } else {
    FSocket.Close();
    FPacker.ClearKey();
  }
}

void TSocketTransport::SetKey(std::string& keyText) { FPacker.SetKey(keyText); }

intptr_t TSocketTransport::SendBlock(const std::shared_ptr<IDataBlock>& block) {
  if (!Connected()) throw ESocketConnectionError("Socket is not connected");
  if (!block->IsPacked()) FPacker.PackPayload(*block);
  FSocket.WriteAll(block->Buffer(), size_t(block->PayloadSize()) + size_t(block->HeaderSize()));
  return 0;
}

std::shared_ptr<IDataBlock> TSocketTransport::ReceiveBlock(bool wait, intptr_t) {
  if (!Connected()) throw ESocketConnectionError("Socket is not connected");
  // Waiting without a limit is the first read's own wait.
  const int limit = wait ? (FAnswerTimeoutMs > 0 ? FAnswerTimeoutMs : -1) : 0;
  if (limit >= 0 && !FSocket.WaitReadable(limit)) {
    if (wait) throw ESocketConnectionError(kAnswerTimedOutText);
    return nullptr;
  }
  int32_t signature = 0, length = 0;
  if (FSocket.ReadFully(&signature, 4) < 4) RaiseReadError();
  CheckBlockSignature(signature);
  if (FSocket.ReadFully(&length, 4) < 4) RaiseReadError();
  if (length < 0 || length > FMaxPayload || length > block::kMaxPayloadSize)
    RaiseInvalidDataPacket();
  // The block of the last answer, when the caller has let it go.
  std::shared_ptr<TDataBlock> result = TDataBlock::Reuse(FSpareAnswer);
  result->SetSignature(signature);
  int32_t have = 0;
  while (have < length) {
    int32_t step = std::min(length - have, std::max(kFirstReadStep, have));
    result->SetPayloadSize(have + step);
    uint8_t* at = result->Buffer() + result->HeaderSize() + have;
    if (FSocket.ReadFully(at, size_t(step)) < size_t(step)) RaiseReadError();
    have += step;
  }
  FPacker.UnpackPayload(*result);
  return result;
}
