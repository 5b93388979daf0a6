/*
 * Asks the transport about encryption only while connected; no transport means false.
 */
#include "session/session_connection.h"

bool TJ3SocketConnection::Keyed() const {
  TSocketTransport* transport = Connected() ? SocketTransport() : nullptr;
  return transport && transport->Encrypted();
}
