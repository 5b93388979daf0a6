#pragma once
// The loopback application server: listens on a loopback address only and
// serves every accepted connection on a thread of its own, so that a client
// holding two sessions (or following a redirect) can never deadlock it. At
// most MaxConnections are served at once; one more is closed on accept.
#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "appserver/server_session.h"

class TServerConnection;

class TAppServer {
 public:
  // Opens the database. Nothing listens before Start.
  explicit TAppServer(TAppServerOptions options);
  ~TAppServer();
  TAppServer(const TAppServer&) = delete;
  TAppServer& operator=(const TAppServer&) = delete;

  // Binds and listens; a host that is not a loopback address is refused.
  // Afterwards Port() tells the port actually bound.
  void Start();
  int Port() const { return FPort; }
  // Accepts connections until Stop; runs on the caller's thread.
  void Run();
  // Starts Run on a thread of its own (for tests in one process).
  void RunInBackground();
  // Stops accepting, ends every connection and waits for their threads.
  // Safe from any thread and more than once.
  void Stop();

  TServerContext& Context() { return FContext; }

 private:
  struct Worker {
    std::shared_ptr<TServerConnection> Connection;
    std::thread Thread;
    std::atomic<bool> Done{false};
  };
  void ReapFinished();

  TServerContext FContext;
  int FListenFd = -1;
  int FPort = 0;
  std::atomic<bool> FStopping{false};
  int64_t FNextId = 1;
  std::mutex FLock;
  std::list<Worker> FWorkers;
  std::thread FAcceptThread;
};

// True for 127.0.0.0/8, ::1 and "localhost".
bool IsLoopbackHost(const std::string& host);
// Splits "HOST:PORT" (an IPv6 host in brackets); EConvertError when malformed.
void ParseListenAddress(const std::string& text, std::string& host, int& port);
