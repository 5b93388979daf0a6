/*
 * Runs a TCP listener bound to loopback, with one thread for accepting and one for each served
 * connection. Start opens the socket, Run polls it and hands each accepted descriptor to a new
 * Worker, and Stop ends the connections and joins their threads. The worker list is shared by the
 * accepting and the stopping thread and is touched under FLock, while FStopping is atomic and can
 * be read without it. Run and RunInBackground call Start themselves when nothing listens yet.
 */
#include "appserver/app_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "appserver/server_connection.h"
#include "platform/number_format.h"
#include "transport/tcp_socket.h"

bool IsLoopbackHost(const std::string& host) {
  if (host == "localhost" || host == "::1") return true;
  in_addr a4{};
  if (inet_pton(AF_INET, host.c_str(), &a4) == 1) return (ntohl(a4.s_addr) >> 24) == 127;
  return false;
}

// The last colon separates the port, so "[::1]:8080" gives host "::1" and port 8080. An empty host
// or an empty port is refused, while port 0 is accepted.
void ParseListenAddress(const std::string& text, std::string& host, int& port) {
  size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.size())
    throw EConvertError("Invalid listen address \"" + text + "\": expected HOST:PORT");
  host = text.substr(0, colon);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  std::string p = text.substr(colon + 1);
  if (!TryReadDecimal(p, port) || port < 0 || port > 65535)
    throw EConvertError("Invalid port in listen address \"" + text + "\"");
}

TAppServer::TAppServer(TAppServerOptions options) : FContext(std::move(options)) {}

TAppServer::~TAppServer() {
  // Stop joins the background accept thread first, so the descriptor is not closed while that
  // thread polls it.
  Stop();
  if (FListenFd >= 0) ::close(FListenFd);
}

void TAppServer::Start() {
  const TAppServerOptions& o = FContext.Options;
  if (!IsLoopbackHost(o.Host))
    throw ESocketConnectionError("The server listens on loopback addresses only, not \"" +
                                 o.Host + "\"");
  bool v6 = o.Host == "::1";
  int fd = socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw ESocketConnectionError(SocketErrorText(errno));
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_storage ss{};
  socklen_t len;
  if (v6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
    a->sin6_family = AF_INET6;
    a->sin6_port = htons(uint16_t(o.Port));
    a->sin6_addr = in6addr_loopback;
    len = sizeof *a;
  } else {
    auto* a = reinterpret_cast<sockaddr_in*>(&ss);
    a->sin_family = AF_INET;
    a->sin_port = htons(uint16_t(o.Port));
    inet_pton(AF_INET, o.Host == "localhost" ? "127.0.0.1" : o.Host.c_str(), &a->sin_addr);
    len = sizeof *a;
  }
  if (bind(fd, reinterpret_cast<sockaddr*>(&ss), len) < 0 || listen(fd, 64) < 0) {
    // errno is kept before close, which may overwrite it.
    int e = errno;
    ::close(fd);
    throw ESocketConnectionError("Cannot listen on " + o.Host + ":" + std::to_string(o.Port) +
                                 ": " + SocketErrorText(e));
  }
  // With port 0 the system picks a free port, so the number is read back from the socket rather
  // than taken from the options.
  len = sizeof ss;
  getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len);
  FPort = ntohs(v6 ? reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port
                   : reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
  FListenFd = fd;
}

void TAppServer::ReapFinished() {
  std::lock_guard<std::mutex> guard(FLock);
  for (auto it = FWorkers.begin(); it != FWorkers.end();) {
    // Done is the last thing a worker's thread sets, so this join waits only for the thread's
    // exit, even though FLock is held.
    if (it->Done) {
      it->Thread.join();
      it = FWorkers.erase(it);
    } else {
      ++it;
    }
  }
}

void TAppServer::Run() {
  if (FListenFd < 0) Start();
  while (!FStopping) {
    // Poll with a short step, so Stop is seen without closing the
    // descriptor under a blocked accept.
    pollfd p{FListenFd, POLLIN, 0};
    int r = poll(&p, 1, 100);
    if (r <= 0) continue;
    int fd = accept4(FListenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      // Out of descriptors or a connection gone before accept: breathe, go on.
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    ReapFinished();
    std::lock_guard<std::mutex> guard(FLock);
    // Stop sets the flag before it takes FLock. A connection accepted meanwhile is therefore
    // either in the list when Stop walks it, or dropped here.
    if (FStopping) {
      ::close(fd);
      break;
    }
    if (FWorkers.size() >= size_t(FContext.Options.MaxConnections)) {
      // Above the cap: closed at once, before a byte of it is read.
      const int64_t id = FNextId++;
      ::shutdown(fd, SHUT_RDWR);
      ::close(fd);
      FContext.Journal.Record(id, "refused", "", "more than " +
                                  std::to_string(FContext.Options.MaxConnections) + " connections");
      continue;
    }
    // The thread keeps a reference to its list node. List nodes do not move, neither when others
    // are erased nor when Stop splices them into its own list.
    Worker& w = FWorkers.emplace_back();
    w.Connection = std::make_shared<TServerConnection>(FContext, fd, FNextId++);
    w.Thread = std::thread([&w] {
      w.Connection->Run();
      w.Done = true;
    });
  }
}

void TAppServer::RunInBackground() {
  if (FListenFd < 0) Start();
  FAcceptThread = std::thread([this] { Run(); });
}

void TAppServer::Stop() {
  FStopping = true;
  // A thread cannot join itself, so a Stop called on the accept thread skips this.
  if (FAcceptThread.joinable() && FAcceptThread.get_id() != std::this_thread::get_id())
    FAcceptThread.join();
  std::list<Worker> workers;
  {
    std::lock_guard<std::mutex> guard(FLock);
    for (Worker& w : FWorkers) w.Connection->Stop();
    // The workers are moved out under the lock and joined after it is released, so a slow
    // connection does not hold FLock. A second Stop finds the list empty.
    workers.splice(workers.end(), FWorkers);
  }
  for (Worker& w : workers)
    if (w.Thread.joinable()) w.Thread.join();
}
