#pragma once
// A session logged in to the benchmarks' loopback server, as scripts/bench
// describes it in the environment (application, user, password).
#include <memory>

class TJ3Session;

// Logs in at 127.0.0.1:Port (the server's, or a relay's in front of it).
std::unique_ptr<TJ3Session> LogInBenchSession(int Port);
// The server's port from ZARVO_BENCH_HOST.
int BenchServerPort();
