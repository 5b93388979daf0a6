// A small server call against the network alone: GetInfo("SPVERSION") of a
// logged-in session at the loopback server, and a raw TCP echo pair on
// loopback that sends and answers the same bytes in the same number of
// round trips (measured first through a counting relay between the session
// and the server). The ratio of the two is the cost of the protocol's own
// work per round trip. The server's and the client's CPU time per call are
// counters: they show where the time goes.
//
// scripts/bench starts the server and passes its address, a login and the
// server's process id through the environment.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "bench/bench_session.h"
#include "bench/process_run.h"
#include "packet_engine/engine_registration.h"
#include "platform/db/dataset_registry.h"
#include "platform/variant_array.h"
#include "platform/version.h"
#include "session/session.h"
#include "session/session_unit.h"
#include "transport/login_response.h"
#include "transport/wire_constants.h"

namespace {

int Listener(int& port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 4) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    throw std::runtime_error("cannot listen on loopback");
  port = ntohs(a.sin_port);
  return fd;
}

void NoDelay(int fd) {
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

int ConnectTo(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(uint16_t(port));
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
    throw std::runtime_error("cannot connect on loopback");
  NoDelay(fd);
  return fd;
}

bool ReadAll(int fd, char* p, size_t n) {
  while (n) {
    const ssize_t got = recv(fd, p, n, 0);
    if (got <= 0) return false;
    p += got;
    n -= size_t(got);
  }
  return true;
}

bool WriteAll(int fd, const char* p, size_t n) {
  while (n) {
    const ssize_t put = send(fd, p, n, MSG_NOSIGNAL);
    if (put <= 0) return false;
    p += put;
    n -= size_t(put);
  }
  return true;
}

// Forwards one connection to the server and counts the bytes each way and
// the round trips (a burst to the server followed by one back).
class TCountingRelay {
 public:
  explicit TCountingRelay(int serverPort) : FServerPort(serverPort) {
    FListen = Listener(FPort);
    FThread = std::thread([this] { Run(); });
  }
  ~TCountingRelay() {
    FStop = true;
    FThread.join();
    close(FListen);
  }
  int Port() const { return FPort; }
  std::atomic<int64_t> Up{0}, Down{0}, Trips{0};

 private:
  void Run() {
    pollfd wait{FListen, POLLIN, 0};
    while (!FStop && poll(&wait, 1, 50) <= 0) {
    }
    if (FStop) return;
    const int client = accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
    NoDelay(client);
    const int server = ConnectTo(FServerPort);
    bool lastUp = false;
    char buf[65536];
    while (!FStop) {
      pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
      if (poll(fds, 2, 50) <= 0) continue;
      for (int i = 0; i < 2; ++i) {
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        const ssize_t n = recv(fds[i].fd, buf, sizeof buf, 0);
        if (n <= 0) {
          FStop = true;
          break;
        }
        // Counted before they are passed on: the client that has its answer
        // must find it counted, or the last trip of a measure goes missing.
        if (i == 0) {
          Up += n;
          lastUp = true;
        } else {
          Down += n;
          if (lastUp) ++Trips;
          lastUp = false;
        }
        if (!WriteAll(i == 0 ? server : client, buf, size_t(n))) {
          FStop = true;
          break;
        }
      }
    }
    close(client);
    close(server);
  }

  int FServerPort, FListen = -1, FPort = 0;
  std::atomic<bool> FStop{false};
  std::thread FThread;
};

// CPU seconds the server process has used.
double ServerCpuSeconds() {
  std::ifstream stat("/proc/" + RequiredEnv("ZARVO_BENCH_SERVER_PID") + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  // The fields after the command's closing parenthesis; utime and stime are
  // the 12th and 13th of them.
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  double ticks = 0;
  for (int i = 1; i <= 13 && fields >> field; ++i)
    if (i >= 12) ticks += std::stod(field);
  return ticks / double(sysconf(_SC_CLK_TCK));
}

double ThreadCpuSeconds() {
  struct rusage u {};
  getrusage(RUSAGE_THREAD, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct TCallShape {
  int64_t Up = 0, Down = 0, Trips = 1;  // per call
};

TCallShape MeasureShape() {
  TCountingRelay relay(BenchServerPort());
  auto session = LogInBenchSession(relay.Port());
  constexpr int kCalls = 20;
  const int64_t up = relay.Up, down = relay.Down, trips = relay.Trips;
  for (int i = 0; i < kCalls; ++i) session->GetInfo("SPVERSION");
  TCallShape shape;
  shape.Up = (relay.Up - up) / kCalls;
  shape.Down = (relay.Down - down) / kCalls;
  shape.Trips = std::max<int64_t>(1, (relay.Trips - trips + kCalls / 2) / kCalls);
  session.reset();
  return shape;
}

void BM_GetInfoCall(benchmark::State& state) {
  auto session = LogInBenchSession(BenchServerPort());
  const double server = ServerCpuSeconds(), client = ThreadCpuSeconds();
  for (auto _ : state) benchmark::DoNotOptimize(session->GetInfo("SPVERSION"));
  const double calls = double(state.iterations());
  state.counters["server_cpu_us"] = (ServerCpuSeconds() - server) / calls * 1e6;
  state.counters["client_cpu_us"] = (ThreadCpuSeconds() - client) / calls * 1e6;
}

// Trips exchanges per iteration: Up/Trips bytes there, Down/Trips back.
void BM_TcpEcho(benchmark::State& state, TCallShape shape) {
  int port = 0;
  const int listener = Listener(port);
  const size_t up = size_t(std::max<int64_t>(1, shape.Up / shape.Trips));
  const size_t down = size_t(std::max<int64_t>(1, shape.Down / shape.Trips));
  std::thread echo([&] {
    const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    NoDelay(fd);
    std::string in(up, '\0'), out(down, 'a');
    while (ReadAll(fd, in.data(), up) && WriteAll(fd, out.data(), down)) {
    }
    close(fd);
  });
  const int fd = ConnectTo(port);
  std::string out(up, 'q'), in(down, '\0');
  for (auto _ : state)
    for (int64_t t = 0; t < shape.Trips; ++t)
      if (!WriteAll(fd, out.data(), up) || !ReadAll(fd, in.data(), down)) state.SkipWithError("the echo broke");
  shutdown(fd, SHUT_RDWR);
  close(fd);
  echo.join();
  close(listener);
  state.counters["up_bytes"] = double(shape.Up);
  state.counters["down_bytes"] = double(shape.Down);
  state.counters["round_trips"] = double(shape.Trips);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RegisterDataSetClasses();
  InitPacketEngine();
  StartSessionUnit();
  const TCallShape shape = MeasureShape();
  std::fprintf(stderr, "GetInfo: %lld bytes up, %lld down, %lld round trip(s) per call\n",
               static_cast<long long>(shape.Up), static_cast<long long>(shape.Down),
               static_cast<long long>(shape.Trips));
  benchmark::RegisterBenchmark("BM_GetInfoCall", BM_GetInfoCall)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("BM_TcpEcho", BM_TcpEcho, shape)->Unit(benchmark::kMicrosecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  EndSessionUnit();
  return 0;
}
