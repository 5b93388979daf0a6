#pragma once
// THTTPRequest: one HTTP or HTTPS request per call (GET, POST, PUT, DELETE)
// with basic authentication, a proxy and TLS settings, text or stream
// bodies; the one-call form HTTPSend; and the packing of a request's
// settings into variant arrays, so that the application server can make the
// same request (the server relay).
//
// Only the connect time-out is set (Timeout, from DefaultHTTPTimeout); there
// are no redirects; a 2xx answer is success and any other status an HTTP
// error. TLS always checks the server's certificate and host name, against
// RootCertFile when it is set.
#include <string>

#include "platform/component.h"
#include "platform/persistent.h"
#include "platform/streams.h"
#include "platform/string_list.h"
#include "platform/variant.h"

enum TSSLVersion { sslvSSLv2, sslvSSLv23, sslvSSLv3, sslvTLSv1, sslvTLSv1_1, sslvTLSv1_2 };

// The TLS settings of a request. Method is the lowest version accepted
// (SSLv23 the library's default); SSL 2 and SSL 3 are refused when sending.
class TSSLOptions : public TPersistent {
  ZARVO_CLASS(TSSLOptions, TPersistent)
  TSSLOptions() = default;

  std::string CertFile, RootCertFile, VerifyDirs, DHParamsFile, KeyFile;
  TSSLVersion Method = sslvTLSv1;
  std::string Password;  // the private key's pass phrase

  // From another TSSLOptions: everything but Password.
  void Assign(TPersistent* Source) override;
};

class THTTPRequest : public TComponent {
  ZARVO_CLASS(THTTPRequest, TComponent)
  explicit THTTPRequest(TComponent* AOwner);
  ~THTTPRequest() override;

  std::string Url;
  std::string Protocol;  // the method when a call names none
  std::string ContentType;
  std::string Charset;
  bool EncodeData = true;
  TStrings* Headers() const { return FHeaders; }
  void SetHeaders(TStrings* Value) { FHeaders->Assign(Value); }
  std::string LoginName, LoginPassword;
  std::string ProxyServer;
  Integer ProxyPort = 0;
  std::string ProxyLogin, ProxyPassword;
  Integer Timeout;  // connect time-out in ms, 0 for none
  bool UseSSL = false;
  TSSLOptions* SSLOptions() const { return FSSLOptions; }
  void SetSSLOptions(TSSLOptions* Value) { FSSLOptions->Assign(Value); }

  std::u16string Response;
  std::string ResponseData;  // the raw answer of a POST or PUT without EncodeData
  Integer ResponseCode = 0;
  std::string ResponseText;  // the status line
  TNotifyEvent OnSuccess, OnError;

  // One request by the method Protocol (the property when empty), compared
  // upper-cased. True on a 2xx answer; false on any other status, with the
  // error page in Response and OnError run. A failure to connect or talk
  // raises with the client library's text; any other method raises
  // "Unsupported protocol '<method>'".
  bool Send(const std::u16string& Data, const std::string& Protocol = "");
  bool Get(const std::u16string& Data) { return Send(Data, "GET"); }
  bool Post(const std::u16string& Data) { return Send(Data, "POST"); }
  // The same with stream bodies: POST and PUT send RequestStream from its
  // position; the answer goes into ResponseStream.
  bool SendStream(TStream* RequestStream, TStream* ResponseStream, const std::string& Protocol = "");
  virtual std::string GetSSLPassword() { return FSSLOptions->Password; }

 private:
  // The upper-cased method, with the answer fields cleared; raises for an
  // unsupported one.
  std::string Begin(const std::string& AProtocol);
  bool Run(const std::string& method, const std::string* body, const std::string& contentType,
           std::string& answer);

  TStrings* FHeaders;
  TSSLOptions* FSSLOptions;
};

// A request made with these settings, freed afterwards; ProxyPort is a text
// and counts as 0 when it is no number. Response receives the answer.
bool HTTPSend(const std::string& Url, const std::string& Protocol, const std::u16string& Data,
              std::u16string& Response, const std::string& ContentType, TStrings* Headers,
              const std::string& UserName, const std::string& Password,
              const std::string& ProxyHost, const std::string& ProxyPort,
              const std::string& ProxyUserName, const std::string& ProxyPassword);

// [1 (byte), RootCertFile, CertFile, KeyFile, DHParamsFile, Method (byte),
// Password, VerifyDirs].
Variant SSLOptionsToVariant(TSSLOptions* Options);
// [1 (byte), ContentType, Headers (each line and CR LF), LoginName,
// LoginPassword, Protocol, ProxyLogin, ProxyPassword, ProxyPort, ProxyServer,
// SSLOptionsToVariant, Timeout, Url, UseSSL, Charset]. It carries the
// passwords the server needs: send it only inside the session's encrypted
// call and never log it.
Variant HTTPRequestToVariant(THTTPRequest* Request);
