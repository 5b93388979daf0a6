#pragma once
// TSocketConnection: the connection to the application server over TCP
// (port 211 by default). Opening it connects the socket, creates the remote
// object and agrees a key with the server on the way, so that every later
// payload in both directions is compressed and encrypted. Each open makes a
// new transport and so a new key.
#include <string>

#include "transport/socket_transport.h"
#include "transport/streamed_connection.h"

class TSocketConnection : public TStreamedConnection {
  ZARVO_CLASS(TSocketConnection, TStreamedConnection)
  explicit TSocketConnection(TComponent* AOwner);
  ~TSocketConnection() override;

  // A dotted address or a host name; setting either to a non-empty text
  // clears the other.
  const std::string& Address() const { return FAddress; }
  void SetAddress(const std::string& value);
  const std::string& Host() const { return FHost; }
  void SetHost(const std::string& value);
  int Port() const { return FPort; }
  void SetPort(int value) { FPort = value; }

  // Milliseconds to wait for an answer; 0 (the default) waits as long as
  // the socket lives. A time-out closes the connection.
  int AnswerTimeout() const { return FAnswerTimeout; }
  void SetAnswerTimeout(int ms) { FAnswerTimeout = ms; }
  // The largest payload accepted from the server.
  int32_t MaxPayloadSize() const { return FMaxPayloadSize; }
  void SetMaxPayloadSize(int32_t bytes) { FMaxPayloadSize = bytes; }
  // Whether a server that sends no key value may be talked to unencrypted.
  bool AllowUnencrypted() const { return FAllowUnencrypted; }
  void SetAllowUnencrypted(bool value) { FAllowUnencrypted = value; }

  // The transport of the current open (null when closed).
  TSocketTransport* SocketTransport() const;

 protected:
  std::shared_ptr<ITransport> MakeTransport() override;
  void KeyTransport(std::string& serverKey) override;

 private:
  std::string FAddress, FHost;
  int FPort;
  int FAnswerTimeout = 0;
  int32_t FMaxPayloadSize;
  bool FAllowUnencrypted = false;
};
