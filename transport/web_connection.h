#pragma once
// TWebConnection: the connection that carries data blocks as HTTPS POST
// requests, one request per block, the answer block in the response body.
// Blocks travel as they are (no packing, no key: the TLS layer protects
// them). Only https:// URLs are accepted and the server's certificate is
// always checked, against the system's authorities or a file set with
// SetCAFile. The HTTP library is loaded when the first connection opens
// (foundation/curl_library.h); when it cannot be loaded, opening raises
// "Cannot load the HTTP library ...".
//
// Rules chosen here (tested in transport/tests/web_connection_test.cpp):
//   case                         | behaviour
//   the default Agent            | "Zarvo", the system's own name
#include <string>

#include "transport/streamed_connection.h"

class TWebConnection : public TStreamedConnection {
  ZARVO_CLASS(TWebConnection, TStreamedConnection)
  explicit TWebConnection(TComponent* AOwner);
  ~TWebConnection() override;

  // Disconnects first. An empty URL clears it; one that is not https://
  // raises EInvalidOperation.
  void SetURL(const std::string& value);
  const std::string& URL() const { return FURL; }
  // The parts of the URL ("" / 0 when none is set).
  const std::string& URLHost() const { return FURLHost; }
  int URLPort() const { return FURLPort; }
  const std::string& URLPath() const { return FURLPath; }

  const std::string& Agent() const { return FAgent; }
  void SetAgent(const std::string& value) { FAgent = value; }
  const std::string& UserName() const { return FUserName; }
  void SetUserName(const std::string& value) { FUserName = value; }
  const std::string& Password() const { return FPassword; }
  void SetPassword(const std::string& value) { FPassword = value; }
  // "host:port" of an HTTP proxy, and the hosts reached without it.
  const std::string& Proxy() const { return FProxy; }
  void SetProxy(const std::string& value) { FProxy = value; }
  const std::string& ProxyByPass() const { return FProxyByPass; }
  void SetProxyByPass(const std::string& value) { FProxyByPass = value; }
  // PEM file of the authorities trusted for the server's certificate, in
  // place of the system's (UTF-8 path).
  const std::string& CAFile() const { return FCAFile; }
  void SetCAFile(const std::string& value) { FCAFile = value; }
  // The largest answer accepted (bytes of block).
  int32_t MaxPayloadSize() const { return FMaxPayloadSize; }
  void SetMaxPayloadSize(int32_t bytes) { FMaxPayloadSize = bytes; }

 protected:
  std::shared_ptr<ITransport> MakeTransport() override;
  std::string CheckKey() const override { return "Web"; }
  // The server's key value is ignored: this connection never keys its blocks.
  void KeyTransport(std::string& serverKey) override;

 private:
  std::string FURL, FURLHost, FURLPath;
  int FURLPort = 0;
  std::string FAgent, FUserName, FPassword, FProxy, FProxyByPass, FCAFile;
  int32_t FMaxPayloadSize;
};

// DCOM connections need the system's distributed object model, which this
// system does not have: opening one raises ENotSupportedException.
class TDCOMConnection : public TStreamedConnection {
  ZARVO_CLASS(TDCOMConnection, TStreamedConnection)
  explicit TDCOMConnection(TComponent* AOwner) : TStreamedConnection(AOwner) {}
  const std::string& ComputerName() const { return FComputerName; }
  void SetComputerName(const std::string& value) { FComputerName = value; }

 protected:
  void DoConnect() override;

 private:
  std::string FComputerName;
};
