#pragma once
// A loopback relay between one client and a server that keeps a copy of
// the bytes going each way, so a test can look at what travelled.
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class TcpRelay {
 public:
  // Listens on 127.0.0.1 (a free port) and forwards to 127.0.0.1:serverPort.
  explicit TcpRelay(int serverPort);
  ~TcpRelay();
  int Port() const { return FPort; }
  std::string ClientToServer();
  std::string ServerToClient();

 private:
  void Pump();
  int FListen = -1;
  int FPort = 0;
  int FServerPort;
  std::atomic<bool> FStop{false};
  std::mutex FLock;
  std::string FUp, FDown;
  std::thread FThread;
};

// The blocks of a captured stream: signature and payload bytes.
struct CapturedBlock {
  int32_t Signature;
  std::string Payload;
};
std::vector<CapturedBlock> SplitBlocks(const std::string& stream);
