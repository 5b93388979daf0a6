/*
 * Runs a small HTTP server on a thread of its own and hands each request body to the handler. The
 * constructor is listening before the thread starts, so Url can be used at once. Connections are
 * served one after another, and the handler runs on the server's thread, so whatever it captures
 * must outlive the server.
 */
#pragma once
// A plain HTTP server on 127.0.0.1 for the tests: each request (one per
// connection) goes to a handler that gives the status and the body.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace crypto_test {

class HttpTestServer {
 public:
  using Handler = std::function<std::pair<int, std::string>(const std::string& body)>;
  explicit HttpTestServer(Handler handler) : FHandler(std::move(handler)) {
    FListen = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is still zero here, so the system picks a free one; getsockname then tells which.
    bind(FListen, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(FListen, reinterpret_cast<sockaddr*>(&a), &len);
    FPort = ntohs(a.sin_port);
    listen(FListen, 8);
    FThread = std::thread([this] { Serve(); });
  }
  // The shutdown wakes a waiting accept, which then fails and ends Serve. The join comes last, so
  // the thread is gone before the members it uses.
  ~HttpTestServer() {
    FStop = true;
    shutdown(FListen, SHUT_RDWR);
    close(FListen);
    FThread.join();
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(FPort) + "/tsa"; }
  int Requests() const { return FRequests; }

 private:
  void Serve() {
    while (!FStop) {
      int fd = accept(FListen, nullptr, nullptr);
      if (fd < 0) return;
      std::string in;
      char buf[4096];
      size_t need = std::string::npos;
      while (true) {
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        in.append(buf, size_t(n));
        size_t end = in.find("\r\n\r\n");
        if (end != std::string::npos && need == std::string::npos) {
          size_t cl = in.find("Content-Length:");
          if (cl == std::string::npos) cl = in.find("content-length:");
          // The whole request's size: a header ending at 100 with a length of 20 gives 100 + 4 +
          // 20 = 124. The 15 skips "Content-Length:".
          need = end + 4 + (cl == std::string::npos ? 0 : std::stoul(in.substr(cl + 15)));
        }
        if (need != std::string::npos && in.size() >= need) break;
      }
      // Counted before the reply is sent, so a client holding its reply finds its request in
      // Requests.
      ++FRequests;
      size_t end = in.find("\r\n\r\n");
      auto [status, body] = FHandler(end == std::string::npos ? std::string() : in.substr(end + 4));
      std::string out = "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Error") +
                        "\r\nContent-Type: application/timestamp-reply\r\nContent-Length: " +
                        std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
      // MSG_NOSIGNAL makes a client that has hung up an error here, not a signal that ends the
      // test program.
      send(fd, out.data(), out.size(), MSG_NOSIGNAL);
      close(fd);
    }
  }
  Handler FHandler;
  int FListen = -1, FPort = 0;
  std::atomic<bool> FStop{false};
  std::atomic<int> FRequests{0};
  std::thread FThread;
};

}  // namespace crypto_test
