#pragma once
// TStreamedConnection: the common base of the connections that carry data
// blocks to the application server. It owns the block interpreter, opens
// and closes a transport, and is the ISendDataBlock through which every call
// travels (send, wait for the answer on the calling thread, resend
// exchange). When a call fails in the transport (the socket breaks, the
// link keeps damaging blocks, the answer times out) the connection closes,
// so that the next connect starts afresh with a new key.
//
// Server callbacks need a transport thread, which this system does not
// have: a connection with SupportCallbacks set refuses to open.
#include <functional>
#include <memory>
#include <string>

#include "platform/component.h"
#include "platform/variant.h"
#include "transport/block_interpreter.h"
#include "transport/block_sender.h"
#include "transport/transport.h"

class TStreamedConnection : public TComponent, public ISendDataBlock {
  ZARVO_CLASS(TStreamedConnection, TComponent)
  explicit TStreamedConnection(TComponent* AOwner);
  ~TStreamedConnection() override;

  // The remote application-server class: its GUID text, or else its name.
  const std::string& ServerGUID() const { return FServerGUID; }
  void SetServerGUID(const std::string& value) { FServerGUID = value; }
  const std::string& ServerName() const { return FServerName; }
  void SetServerName(const std::string& value) { FServerName = value; }

  bool SupportCallbacks() const { return FSupportCallbacks; }
  void SetSupportCallbacks(bool value) { FSupportCallbacks = value; }
  // The payload interceptor class. Interceptors are COM classes, which do
  // not exist here: the name is kept, and no interceptor is ever made.
  const std::string& InterceptGUID() const { return FInterceptGUID; }
  void SetInterceptGUID(const std::string& value) { FInterceptGUID = value; }
  const std::string& InterceptName() const { return FInterceptName; }
  void SetInterceptName(const std::string& value) { FInterceptName = value; }
  // The object broker is a platform component this system does not have;
  // any non-empty name makes connecting fail with ENotSupportedException.
  const std::string& ObjectBroker() const { return FObjectBroker; }
  void SetObjectBroker(const std::string& value) { FObjectBroker = value; }

  bool Connected() const { return FConnected; }
  void SetConnected(bool value);
  void Open() { SetConnected(true); }
  void Close() { SetConnected(false); }
  // The remote object (the proxy the create call returned); Empty when closed.
  const Variant& AppServer() const { return FAppServer; }

  // Told "Network connection established" and "Remote data module created"
  // while connecting.
  std::function<void(const std::string&)> OnConnectionEvent;

  std::shared_ptr<IDataBlock> SendWithResend(const std::shared_ptr<IDataBlock>& block,
                                             bool wait) override;

  // The registered server classes, opening the transport for the call when
  // the connection is closed.
  Variant GetServerList();

  TDataBlockInterpreter& Interpreter();

 protected:
  // Connects: the transport, the create call (with the key agreement where
  // the connection keys its traffic). A failure closes the transport.
  virtual void DoConnect();
  virtual void DoDisconnect();
  // A new transport for one open; the base has none.
  virtual std::shared_ptr<ITransport> MakeTransport() { return nullptr; }
  // The check key of the interpreter: "Sockets" or "Web".
  virtual std::string CheckKey() const;
  // Called with the server's key value after the create call.
  virtual void KeyTransport(std::string&) {}
  void OpenTransport();
  void CloseTransport();
  void Notify(const std::string& text);
  ITransport* Transport() const { return FTransport.get(); }
  // Closes after a transport failure in the middle of a call: nothing more
  // is sent, and the remote object is let go at the next open.
  void FailConnection();
  // Only where no call of the interpreter can be on the stack.
  void DropInterpreter();

 private:
  std::string FServerGUID, FServerName, FInterceptGUID, FInterceptName, FObjectBroker;
  bool FSupportCallbacks = true;
  bool FConnected = false;
  Variant FAppServer;
  std::shared_ptr<ITransport> FTransport;
  TTransportSender FSender;
  // The remote object of a connection that failed during a call: the call
  // may still be using it.
  Variant FFailedAppServer;
  // A fresh interpreter for every open: proxies of an earlier connection
  // are detached by it and can never reach objects of the next one.
  std::unique_ptr<TDataBlockInterpreter> FInterpreter;
};

// The message of a resend exchange that gave up.
inline constexpr const char* kResendGaveUpText =
    "CRC repeatedly error. Unable to send packet. Check network.";
