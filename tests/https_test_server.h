#pragma once
// A small HTTPS server on 127.0.0.1 for the tests, with a certificate made
// for the run and signed by a test authority whose certificate lies in a
// PEM file the client can be told to trust. Each request is handed to a
// function that returns the status, reason and body.
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct HttpRequest {
  std::string Method, Path, ContentType, Body;
};

struct HttpResponse {
  int Status = 200;
  std::string Reason = "OK";
  std::string Body;
};

class HttpsTestServer {
 public:
  using Handler = std::function<HttpResponse(const HttpRequest&)>;
  // folder: where the authority's certificate file is written.
  HttpsTestServer(const std::string& folder, Handler handler);
  ~HttpsTestServer();

  int Port() const { return FPort; }
  const std::string& CAFile() const { return FCAFile; }
  std::vector<HttpRequest> Requests();

 private:
  void Serve();
  void ServeOne(int fd);

  Handler FHandler;
  std::string FCAFile;
  void* FCtx = nullptr;  // SSL_CTX
  int FListen = -1;
  int FPort = 0;
  std::atomic<bool> FStop{false};
  std::mutex FLock;
  std::vector<HttpRequest> FRequests;
  std::thread FThread;
};
