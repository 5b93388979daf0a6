/*
 * forkpty starts the program on a new terminal, and the parent keeps the master end for reading
 * and typing. Output gathers in FOutput, and Expect moves FMatched past each match, so successive
 * calls consume it in order. Expect and Wait turn their timeout into one deadline and share
 * ReadSome, which tells a quiet terminal from a closed one.
 */
#include "pty_process.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <stdexcept>

namespace {

using Clock = std::chrono::steady_clock;

int MsLeft(Clock::time_point deadline) {
  return int(
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
}

}  // namespace

PtyProcess::PtyProcess(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  // execv wants writable char pointers, so they point into this copy, which must not change after
  // they are taken.
  std::vector<std::string> copy = argv;
  for (auto& a : copy) args.push_back(a.data());
  args.push_back(nullptr);
  winsize size{};
  size.ws_row = 50;
  size.ws_col = 200;
  FPid = forkpty(&FMaster, nullptr, nullptr, &size);
  if (FPid < 0) throw std::runtime_error("forkpty failed");
  if (FPid == 0) {
    setenv("LC_ALL", "C.UTF-8", 1);
    execv(args[0], args.data());
    // Reached only if execv fails; _exit keeps the child from running the parent's exit handlers.
    _exit(127);
  }
}

PtyProcess::~PtyProcess() {
  if (FPid > 0) {
    // waitpid follows the kill so that no zombie is left.
    kill(FPid, SIGKILL);
    waitpid(FPid, nullptr, 0);
  }
  if (FMaster >= 0) close(FMaster);
}

bool PtyProcess::ReadSome(int TimeoutMs) {
  pollfd p{FMaster, POLLIN, 0};
  int r = poll(&p, 1, TimeoutMs);
  if (r <= 0) return true;  // nothing yet
  char buf[4096];
  ssize_t n = read(FMaster, buf, sizeof buf);
  if (n <= 0) return false;  // the terminal's other side is gone (EIO)
  FOutput.append(buf, size_t(n));
  return true;
}

std::string PtyProcess::Expect(const std::string& Text, int TimeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(TimeoutMs);
  for (;;) {
    // Text that arrived in pieces is still found, because each search covers everything since the
    // last match.
    const auto at = FOutput.find(Text, FMatched);
    if (at != std::string::npos) {
      const size_t from = FMatched;
      FMatched = at + Text.size();
      return FOutput.substr(from, FMatched - from);
    }
    const int left = MsLeft(deadline);
    if (left <= 0) throw std::runtime_error("no \"" + Text + "\" in time; output:\n" + FOutput);
    if (!ReadSome(left))
      throw std::runtime_error("the program ended before \"" + Text + "\"; output:\n" + FOutput);
  }
}

void PtyProcess::SendLine(const std::string& Line) {
  const std::string text = Line + "\r";
  if (write(FMaster, text.data(), text.size()) != ssize_t(text.size()))
    throw std::runtime_error("cannot type into the terminal");
}

void PtyProcess::SendEof() {
  const char eof = 4;  // Ctrl+D
  if (write(FMaster, &eof, 1) != 1) throw std::runtime_error("cannot type into the terminal");
}

int PtyProcess::Wait(int TimeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(TimeoutMs);
  bool open = true;
  for (;;) {
    int status = 0;
    if (waitpid(FPid, &status, WNOHANG) == FPid) {
      // A reaped process id may be reused, so the destructor must not signal it.
      FPid = -1;
      while (open) {  // what it wrote before it ended
        pollfd p{FMaster, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0) break;
        open = ReadSome(0);
      }
      // A program ended by SIGKILL gives 128 + 9 = 137.
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    const int left = MsLeft(deadline);
    if (left <= 0) throw std::runtime_error("the program did not end in time; output:\n" + FOutput);
    // Short waits return often to waitpid, and reading keeps the program from blocking on a full
    // terminal buffer.
    if (open)
      open = ReadSome(std::min(left, 50));
    else
      poll(nullptr, 0, std::min(left, 10));
  }
}
