#include "transport/streamed_connection.h"

#include "transport/tcp_socket.h"

TStreamedConnection::TStreamedConnection(TComponent* AOwner) : TComponent(AOwner) {}

TStreamedConnection::~TStreamedConnection() {
  try {
    SetConnected(false);
  } catch (...) {
    // A destructor must not fail; the transport is gone either way.
  }
  CloseTransport();
  FFailedAppServer = Variant();
  FAppServer = Variant();
}

std::string TStreamedConnection::CheckKey() const { return "Sockets"; }

TDataBlockInterpreter& TStreamedConnection::Interpreter() {
  if (!FInterpreter) {
    FInterpreter = std::make_unique<TDataBlockInterpreter>(this, CheckKey());
    FSender.SetInterpreter(FInterpreter.get());
  }
  return *FInterpreter;
}

void TStreamedConnection::Notify(const std::string& text) {
  if (OnConnectionEvent) OnConnectionEvent(text);
}

void TStreamedConnection::SetConnected(bool value) {
  if (value == FConnected) return;
  if (value) {
    DoConnect();
    FConnected = true;
  } else {
    FConnected = false;
    DoDisconnect();
  }
}

void TStreamedConnection::OpenTransport() {
  if (FSupportCallbacks)
    throw ENotSupportedException(
        "Server callbacks are not supported: set SupportCallbacks to false to connect");
  CloseTransport();
  std::shared_ptr<ITransport> transport = MakeTransport();
  // What is left of the last connection goes now, when no call of it can be
  // on the stack any more; with no transport, nothing is sent.
  FFailedAppServer = Variant();
  DropInterpreter();
  Interpreter();
  if (transport) transport->SetConnected(true);
  FTransport = std::move(transport);
  FSender.SetTransport(FTransport.get());
}

void TStreamedConnection::CloseTransport() {
  FSender.SetTransport(nullptr);
  if (FTransport) {
    std::shared_ptr<ITransport> t = std::move(FTransport);
    FTransport.reset();
    try {
      t->SetConnected(false);
    } catch (...) {
      // Closing a broken transport has nothing left to report.
    }
  }
}

void TStreamedConnection::DoConnect() {
  const std::string name = !FServerGUID.empty() ? FServerGUID : FServerName;
  if (name.empty())
    throw EInvalidOperation("Cannot connect, " + Name() +
                            " must contain a valid ServerName or ServerGUID");
  if (!FObjectBroker.empty())
    throw ENotSupportedException("Connecting through an object broker is not supported");
  try {
    OpenTransport();
    Notify("Network connection established");
    std::string serverKey;
    FAppServer = Interpreter().CreateObjectWithKeyExchange(name, serverKey);
    Notify("Remote data module created");
    KeyTransport(serverKey);
  } catch (...) {
    CloseTransport();
    FAppServer = Variant();
    DropInterpreter();
    throw;
  }
}

void TStreamedConnection::DropInterpreter() {
  // Its key pair goes with it, and proxies still held elsewhere are detached.
  FSender.SetInterpreter(nullptr);
  FInterpreter.reset();
}

void TStreamedConnection::DoDisconnect() {
  // Dropping the proxy frees the remote object while the transport is open.
  // It leaves FAppServer first: a free that the transport fails on fails
  // the connection (FailConnection), which must find no proxy there that is
  // being destroyed.
  Variant appServer = std::move(FAppServer);
  try {
    appServer = Variant();
  } catch (...) {
    CloseTransport();
    DropInterpreter();
    throw;
  }
  CloseTransport();
  DropInterpreter();
}

std::shared_ptr<IDataBlock> TStreamedConnection::SendWithResend(
    const std::shared_ptr<IDataBlock>& block, bool wait) {
  if (!FTransport) return nullptr;
  try {
    return FSender.SendWithResend(block, wait);
  } catch (const ESocketConnectionError&) {
    FailConnection();
    throw;
  } catch (const EInterpreterError&) {
    // A block that cannot be read leaves the stream out of step.
    FailConnection();
    throw;
  } catch (const Exception& e) {
    if (e.Message() == kResendGaveUpText) FailConnection();
    throw;
  }
}

void TStreamedConnection::FailConnection() {
  CloseTransport();
  FConnected = false;
  FFailedAppServer = std::move(FAppServer);
  FAppServer = Variant();
}

Variant TStreamedConnection::GetServerList() {
  bool wasOpen = FTransport != nullptr;
  if (!wasOpen) OpenTransport();
  try {
    Variant list = Interpreter().SendGetServerList();
    if (!wasOpen) CloseTransport();
    return list;
  } catch (...) {
    if (!wasOpen) CloseTransport();
    throw;
  }
}
