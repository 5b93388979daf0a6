#pragma once
// A one-connection loopback server for transport tests: it reads the
// client's first block whole, writes the scripted bytes, then hangs up or
// holds the connection open until it is destroyed. Waits are bounded. The
// listener under it serves the other loopback peers of the tests too.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

// What the loopback peers of the tests share: a listening socket on a free
// loopback port, and bounded waits that give up once FStop is set. A peer
// runs its own thread and stops and joins it in its destructor.
class LoopbackListener {
 public:
  int Port() const { return FPort; }

 protected:
  LoopbackListener() {
    FListen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(FListen, reinterpret_cast<sockaddr*>(&a), len) != 0 || listen(FListen, 1) != 0)
      throw std::runtime_error("cannot listen");
    getsockname(FListen, reinterpret_cast<sockaddr*>(&a), &len);
    FPort = ntohs(a.sin_port);
  }
  ~LoopbackListener() { close(FListen); }
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  bool WaitFor(int fd) {
    while (!FStop) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 20) > 0) return true;
    }
    return false;
  }
  bool ReadExactly(int fd, char* buf, size_t n) {
    for (size_t got = 0; got < n;) {
      if (!WaitFor(fd)) return false;
      ssize_t r = recv(fd, buf + got, n - got, 0);
      if (r <= 0) return false;
      got += size_t(r);
    }
    return true;
  }
  // The one connection, or -1 when the peer stops first.
  int Accept() {
    if (!WaitFor(FListen)) return -1;
    return accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
  }

  std::atomic<bool> FStop{false};

 private:
  int FListen = -1;
  int FPort = 0;
};

class ScriptedServer : public LoopbackListener {
 public:
  ScriptedServer(std::string reply, bool hangUp) : FReply(std::move(reply)), FHangUp(hangUp) {
    FThread = std::thread([this] { Run(); });
  }
  ~ScriptedServer() {
    FStop = true;
    FThread.join();
  }
  // The first block the client sent (header and payload).
  std::string Received() const { return FReceived; }

 private:
  void Run() {
    int fd = Accept();
    if (fd < 0) return;
    char header[8];
    if (ReadExactly(fd, header, 8)) {
      int32_t len;
      std::memcpy(&len, header + 4, 4);
      std::string payload(size_t(len > 0 && len < (1 << 24) ? len : 0), '\0');
      if (ReadExactly(fd, payload.data(), payload.size())) {
        FReceived = std::string(header, 8) + payload;
        send(fd, FReply.data(), FReply.size(), MSG_NOSIGNAL);
      }
    }
    if (!FHangUp) WaitFor(-1);  // hold until the test ends
    close(fd);
  }

  std::string FReply;
  bool FHangUp;
  std::string FReceived;
  std::thread FThread;
};
