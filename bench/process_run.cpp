/*
 * Starts a program with posix_spawn, feeds its input through a pipe and measures it until wait4
 * has reaped it. Standard error is discarded. All input is written before waiting, which works
 * because the output goes to a file and not to a pipe that could fill up.
 */
#include "bench/process_run.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>

extern char** environ;

TProcessRun RunProcess(const std::vector<std::string>& Argv, const std::string& Input,
                       const std::string& OutputFile) {
  std::vector<std::string> args = Argv;
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int in[2];
  // Without O_CLOEXEC the child would inherit the write end and never see its input end. The copy
  // made on descriptor 0 does not carry the flag.
  if (pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_addopen(&fa, 1, OutputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  // A pipe the child leaves early must not end the benchmark.
  signal(SIGPIPE, SIG_IGN);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  close(in[0]);
  if (rc != 0) {
    close(in[1]);
    throw std::runtime_error("cannot start " + Argv[0]);
  }
  for (size_t done = 0; done < Input.size();) {
    const ssize_t n = write(in[1], Input.data() + done, Input.size() - done);
    if (n <= 0) break;
    done += size_t(n);
  }
  // Ends the child's input; it must come before wait4, or a child reading to the end would never
  // exit.
  close(in[1]);
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  TProcessRun run;
  run.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.PeakKiB = usage.ru_maxrss;
  // A child killed by signal 9 gives 137, as in a shell.
  run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

std::string RequiredEnv(const char* Name) {
  const char* value = std::getenv(Name);
  if (!value || !*value) throw std::runtime_error(std::string(Name) + " is not set (scripts/bench sets it)");
  return value;
}
