/*
 * Supplies the TCP side of a streamed connection. On each open the base calls MakeTransport,
 * connects the result, creates the remote object and then calls KeyTransport, so the settings kept
 * here take effect at the next open.
 */
#include "transport/socket_connection.h"

#include "transport/wire_constants.h"

TSocketConnection::TSocketConnection(TComponent* AOwner)
    : TStreamedConnection(AOwner), FPort(wire::kDefaultPort),
      FMaxPayloadSize(block::kMaxPayloadSize) {}

TSocketConnection::~TSocketConnection() {
  try {
    // After this the base destructor finds FConnected already false and does not disconnect again.
    SetConnected(false);
  } catch (...) {
    // The socket is closed by the base either way.
  }
}

void TSocketConnection::SetAddress(const std::string& value) {
  FAddress = value;
  if (!value.empty()) FHost.clear();
}

void TSocketConnection::SetHost(const std::string& value) {
  FHost = value;
  if (!value.empty()) FAddress.clear();
}

TSocketTransport* TSocketConnection::SocketTransport() const {
  return static_cast<TSocketTransport*>(Transport());
}

std::shared_ptr<ITransport> TSocketConnection::MakeTransport() {
  if (FAddress.empty() && FHost.empty()) throw ESocketConnectionError("No address specified");
  auto t = std::make_shared<TSocketTransport>(FHost, FAddress, FPort);
  t->SetAnswerTimeout(FAnswerTimeout);
  t->SetMaxPayloadSize(FMaxPayloadSize);
  return t;
}

void TSocketConnection::KeyTransport(std::string& serverKey) {
  std::string secret = Interpreter().AgreeTransportKey(serverKey, FAllowUnencrypted);
  // An empty secret leaves the transport without a cipher, so its payloads are only compressed.
  if (!secret.empty()) SocketTransport()->SetKey(secret);
  WipeText(secret);
}
