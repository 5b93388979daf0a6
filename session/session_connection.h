#pragma once
// TJ3SocketConnection: the socket connection the session makes. It adds
// UseAntiFreeze, which only matters to a transport that runs server
// callbacks; the session always turns callbacks off, so the flag is kept
// and has no effect.
#include "transport/socket_connection.h"

class TJ3SocketConnection : public TSocketConnection {
  ZARVO_CLASS(TJ3SocketConnection, TSocketConnection)
  explicit TJ3SocketConnection(TComponent* AOwner) : TSocketConnection(AOwner) {}

  bool UseAntiFreeze() const { return FUseAntiFreeze; }
  void SetUseAntiFreeze(bool value) { FUseAntiFreeze = value; }

  // Whether the open connection encrypts its traffic with an agreed key.
  virtual bool Keyed() const;

 private:
  bool FUseAntiFreeze = false;
};
