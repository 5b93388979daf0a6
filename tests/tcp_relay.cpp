/*
 * Forwards bytes between one client and a server on loopback, keeps a copy of each direction, and
 * cuts such a copy into blocks. The constructor listens before it starts the thread, so a client
 * may connect as soon as it returns. Pump runs on that thread and appends to FUp and FDown under
 * FLock, which the two getters also take. The destructor sets FStop and joins before it closes the
 * listening socket that Pump uses.
 */
#include "tcp_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <vector>

TcpRelay::TcpRelay(int serverPort) : FServerPort(serverPort) {
  FListen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (bind(FListen, reinterpret_cast<sockaddr*>(&a), len) != 0 || listen(FListen, 4) != 0)
    throw std::runtime_error("relay cannot listen");
  // The bind asked for port 0, so the system chose a free one; it is read back here.
  getsockname(FListen, reinterpret_cast<sockaddr*>(&a), &len);
  FPort = ntohs(a.sin_port);
  FThread = std::thread([this] { Pump(); });
}

TcpRelay::~TcpRelay() {
  FStop = true;
  FThread.join();
  close(FListen);
}

std::string TcpRelay::ClientToServer() {
  std::lock_guard<std::mutex> g(FLock);
  return FUp;
}

std::string TcpRelay::ServerToClient() {
  std::lock_guard<std::mutex> g(FLock);
  return FDown;
}

// Each poll waits at most 50 ms, so that FStop is noticed soon on an idle link.
void TcpRelay::Pump() {
  int client = -1;
  while (!FStop && client < 0) {
    pollfd p{FListen, POLLIN, 0};
    if (poll(&p, 1, 50) > 0) client = accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
  }
  if (client < 0) return;
  int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(uint16_t(FServerPort));
  if (connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(client);
    close(server);
    return;
  }
  pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
  char buf[65536];
  while (!FStop) {
    if (poll(p, 2, 50) <= 0) continue;
    bool done = false;
    for (int i = 0; i < 2; ++i) {
      if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = recv(p[i].fd, buf, sizeof buf, 0);
      if (n <= 0) {
        done = true;
        break;
      }
      {
        // Recorded before it is sent on, so a client that has an answer finds it in the capture.
        std::lock_guard<std::mutex> g(FLock);
        (i == 0 ? FUp : FDown).append(buf, size_t(n));
      }
      send(p[1 - i].fd, buf, size_t(n), MSG_NOSIGNAL);
    }
    if (done) break;
  }
  close(client);
  close(server);
}

// A block is a 4-byte signature, a 4-byte length and the payload: length 5 takes 13 bytes. A
// cut-off tail or a negative length ends the list.
std::vector<CapturedBlock> SplitBlocks(const std::string& s) {
  std::vector<CapturedBlock> out;
  size_t at = 0;
  while (at + 8 <= s.size()) {
    int32_t sig, len;
    std::memcpy(&sig, s.data() + at, 4);
    std::memcpy(&len, s.data() + at + 4, 4);
    if (len < 0 || at + 8 + size_t(len) > s.size()) break;
    out.push_back({sig, s.substr(at + 8, size_t(len))});
    at += 8 + size_t(len);
  }
  return out;
}
