// zarvo-appserver --listen 127.0.0.1:PORT --db FILE [--name-mode] [--unencrypted]
//                 [--max-payload BYTES] [--max-connections N] [--block-timeout MS]
//                 [--journal-rows N] [--login-delay MS] [--fault FAULT]...
//                 [--balance HOST:PORT] [--stop-on-eof]
//                 [--config-tables]  (makes the configuration tables, config_tables.h)
// (the settings are described at TAppServerOptions)
// zarvo-appserver --db FILE --add-user LOGIN ... (see user_command.h)
// Prints "zarvo-appserver listening on HOST:PORT" as its first line, then
// serves until SIGINT or SIGTERM (or, with --stop-on-eof, until its standard
// input closes, so a test that dies takes its server with it).
#include <signal.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "appserver/app_server.h"
#include "appserver/config_tables.h"
#include "appserver/data_connection.h"
#include "appserver/user_command.h"
#include "platform/number_format.h"

namespace {

int Usage(const char* why) {
  std::fprintf(stderr,
               "zarvo-appserver: %s\n"
               "usage: zarvo-appserver --listen 127.0.0.1:PORT --db FILE [--name-mode]\n"
               "       [--unencrypted] [--max-payload BYTES] [--max-connections N]\n"
               "       [--block-timeout MS] [--journal-rows N] [--login-delay MS]\n"
               "       [--fault FAULT]... [--balance HOST:PORT] [--stop-on-eof] [--config-tables]\n"
               "       zarvo-appserver --db FILE --add-user LOGIN [--user-id ID] [--full-name TEXT]\n"
               "       [--super-admin] [--super-user] [--auditor] [--read-only] [--rights N]  (password on stdin)\n"
               "faults: drop:N  damage:N[:COUNT[:BYTE]]  resend:N[:COUNT]  delay:N:MS\n",
               why);
  return 2;
}

// A whole decimal number from min to max, or EConvertError naming the option.
int32_t Number(const std::string& option, const std::string& v, int32_t min, int32_t max) {
  int32_t n = 0;
  if (!TryReadDecimal(v, n) || n < min || n > max)
    throw EConvertError("invalid " + option + " " + v);
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  // Nothing here reads SQLite's memory statistics: without them its
  // allocations take no lock of the whole process (the journal's writer and
  // the connections' data files allocate at once). Set before SQLite starts.
  sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  if (IsUserCommand(argc, argv)) return RunUserCommand(argc, argv);
  TAppServerOptions options;
  std::vector<TFault> faults;
  bool haveListen = false, stopOnEof = false, configTables = false;
  try {
    for (int i = 1; i < argc; ++i) {
      std::string a = argv[i];
      auto value = [&]() -> std::string {
        if (i + 1 >= argc) throw EConvertError("missing value after " + a);
        return argv[++i];
      };
      if (a == "--listen") {
        ParseListenAddress(value(), options.Host, options.Port);
        haveListen = true;
      } else if (a == "--db") {
        options.DatabaseFile = value();
      } else if (a == "--name-mode") {
        options.NameMode = true;
      } else if (a == "--unencrypted") {
        options.Unencrypted = true;
      } else if (a == "--max-payload") {
        options.MaxPayload = Number(a, value(), 16, INT32_MAX);
      } else if (a == "--max-connections") {
        options.MaxConnections = Number(a, value(), 1, 100000);
      } else if (a == "--block-timeout") {
        options.BlockTimeoutMs = Number(a, value(), 1, 86400000);
      } else if (a == "--journal-rows") {
        options.JournalMaxRows = Number(a, value(), 0, INT32_MAX);
      } else if (a == "--login-delay") {
        options.LoginDelayMs = Number(a, value(), 0, 60000);
        options.LoginDelayMaxMs = std::max(options.LoginDelayMaxMs, options.LoginDelayMs);
      } else if (a == "--fault") {
        faults.push_back(ParseFault(value()));
      } else if (a == "--balance") {
        std::string host;
        int port = 0;
        options.BalanceTo = value();
        ParseListenAddress(options.BalanceTo, host, port);  // refused here when malformed
      } else if (a == "--stop-on-eof") {
        stopOnEof = true;
      } else if (a == "--config-tables") {
        configTables = true;
      } else {
        throw EConvertError("unknown argument " + a);
      }
    }
  } catch (const Exception& e) {
    return Usage(e.Message().c_str());
  }
  if (!haveListen) return Usage("--listen is required");
  if (options.DatabaseFile.empty()) return Usage("--db is required");
  // Refused before the database file is touched.
  if (!IsLoopbackHost(options.Host)) return Usage("the server listens on loopback addresses only");

  // SIGINT and SIGTERM are taken by a thread of their own; a client that
  // hangs up makes writes fail, never raise SIGPIPE.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  signal(SIGPIPE, SIG_IGN);

  try {
    if (configTables) {
      TDataConnection data(DataFileName(options.DatabaseFile));
      EnsureConfigTables(data);
    }
    TAppServer server(options);
    for (const TFault& f : faults) server.Context().Faults.Add(f);
    server.Start();
    std::printf("zarvo-appserver listening on %s:%d\n", options.Host.c_str(), server.Port());
    std::fflush(stdout);
    server.RunInBackground();
    if (stopOnEof) {
      std::thread([&server] {
        char buf[256];
        while (read(STDIN_FILENO, buf, sizeof buf) > 0) {
        }
        kill(getpid(), SIGTERM);
      }).detach();
    }
    int sig = 0;
    sigwait(&set, &sig);
    server.Stop();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zarvo-appserver: %s\n", e.what());
    return 1;
  }
  return 0;
}
