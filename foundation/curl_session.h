#pragma once
// The one set-up of libcurl for the foundation's HTTP clients: the library
// started once, a handle that is always cleaned up, plain HTTP or HTTPS only,
// no redirects, and TLS that always checks the peer's certificate and host
// name. Users add their own options after Prepare.
#include <curl/curl.h>

#include <string>

class TCurlHandle {
 public:
  // Starts the library on first use; EOutOfResources when no handle can be had.
  TCurlHandle();
  ~TCurlHandle();
  TCurlHandle(const TCurlHandle&) = delete;
  TCurlHandle& operator=(const TCurlHandle&) = delete;

  CURL* Get() const { return FCurl; }
  // URL, the protocols, no redirects, peer checks and the error buffer.
  void Prepare(const std::string& Url);
  // Runs the transfer; a failure raises Exception with curl's text.
  void Perform();
  long ResponseCode() const;

 private:
  CURL* FCurl;
  char FError[CURL_ERROR_SIZE] = {};
};
