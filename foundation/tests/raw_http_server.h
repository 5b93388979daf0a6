#pragma once
// A plain HTTP server on 127.0.0.1 for the HTTP clients' tests: it records
// each request's bytes as they came and answers with the bytes a handler
// returns, then closes the connection. A handler may hold the answer back
// (HoldMs) to let a client's idle limit expire.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

class RawHttpServer {
 public:
  struct Answer {
    std::string Bytes;
    int HoldMs = 0;
  };
  using Handler = std::function<Answer(const std::string& request)>;

  explicit RawHttpServer(Handler handler) : FHandler(std::move(handler)) {
    FListen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (FListen < 0 || bind(FListen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        listen(FListen, 16) != 0 || getsockname(FListen, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      throw std::runtime_error("cannot listen");
    FPort = ntohs(a.sin_port);
    FThread = std::thread([this] { Serve(); });
  }
  ~RawHttpServer() {
    FStop = true;
    FThread.join();
    close(FListen);
  }
  int Port() const { return FPort; }
  std::string Base() const { return "http://127.0.0.1:" + std::to_string(FPort); }
  std::vector<std::string> Requests() {
    std::lock_guard<std::mutex> guard(FLock);
    return FRequests;
  }
  // An answer with a status line, headers that close the connection, and a body.
  static std::string Reply(const std::string& statusLine, const std::string& body) {
    return statusLine + "\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
  }

 private:
  void Serve() {
    while (!FStop) {
      pollfd p{FListen, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      int fd = accept(FListen, nullptr, nullptr);
      if (fd < 0) continue;
      std::string request = ReadRequest(fd);
      {
        std::lock_guard<std::mutex> guard(FLock);
        FRequests.push_back(request);
      }
      Answer answer = FHandler(request);
      auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(answer.HoldMs);
      while (!FStop && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      size_t off = 0;
      while (off < answer.Bytes.size()) {
        ssize_t n = send(fd, answer.Bytes.data() + off, answer.Bytes.size() - off, MSG_NOSIGNAL);
        if (n <= 0) break;
        off += static_cast<size_t>(n);
      }
      shutdown(fd, SHUT_WR);
      close(fd);
    }
  }
  // The head, and as many body bytes as Content-Length says.
  static std::string ReadRequest(int fd) {
    std::string data;
    char buffer[4096];
    size_t want = std::string::npos;
    for (;;) {
      size_t head = data.find("\r\n\r\n");
      if (head != std::string::npos && want == std::string::npos) {
        want = head + 4;
        std::string lower;
        for (char c : data.substr(0, head)) lower += static_cast<char>(std::tolower(c));
        size_t cl = lower.find("\r\ncontent-length:");
        if (cl != std::string::npos) want += std::stoul(lower.substr(cl + 17));
      }
      if (want != std::string::npos && data.size() >= want) break;
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 2000) <= 0) break;
      ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      data.append(buffer, static_cast<size_t>(n));
    }
    return data;
  }

  Handler FHandler;
  int FListen = -1;
  int FPort = 0;
  std::atomic<bool> FStop{false};
  std::mutex FLock;
  std::vector<std::string> FRequests;
  std::thread FThread;
};
