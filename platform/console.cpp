#include "platform/console.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <memory>

#include "platform/exceptions.h"
#include "platform/text.h"

namespace {

// The terminal state to put back if a signal ends the password entry. Plain
// data: a signal handler may read it.
struct EchoRestore {
  int Fd;
  struct termios Saved;
  volatile sig_atomic_t Active;
};
EchoRestore gEcho;

const int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
struct sigaction gPrevious[sizeof kSignals / sizeof kSignals[0]];

void EchoOffNow() {
  struct termios t = gEcho.Saved;
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
  tcsetattr(gEcho.Fd, TCSANOW, &t);
}

// Puts the terminal back, lets the signal do what it did before (usually end
// the process) and, if the process lives on, turns echo off again.
void OnSignalDuringPassword(int sig) {
  const int savedErrno = errno;
  for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) {
    if (kSignals[i] != sig) continue;
    if (gEcho.Active) tcsetattr(gEcho.Fd, TCSANOW, &gEcho.Saved);
    struct sigaction ours;
    sigaction(sig, &gPrevious[i], &ours);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
    sigaction(sig, &ours, nullptr);
    if (gEcho.Active) EchoOffNow();
  }
  errno = savedErrno;
}

// Echo off for its lifetime; the destructor restores the terminal on every
// path out of the password entry.
class EchoOff {
 public:
  explicit EchoOff(int fd) {
    if (tcgetattr(fd, &gEcho.Saved) != 0) return;
    gEcho.Fd = fd;
    struct sigaction sa = {};
    sa.sa_handler = OnSignalDuringPassword;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i)
      sigaction(kSignals[i], &sa, &gPrevious[i]);
    gEcho.Active = 1;
    EchoOffNow();
    FActive = true;
  }
  ~EchoOff() {
    if (!FActive) return;
    tcsetattr(gEcho.Fd, TCSANOW, &gEcho.Saved);
    gEcho.Active = 0;
    for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i)
      sigaction(kSignals[i], &gPrevious[i], nullptr);
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  bool FActive = false;
};

TConsole*& Installed() {
  static TConsole* console = nullptr;
  return console;
}

}  // namespace

TConsole::TConsole(std::istream& in, std::ostream& out, int inFd, int outFd)
    : FIn(in), FOut(out), FInFd(inFd), FOutFd(outFd) {}

namespace {

// The terminal's form of a text (and of its line end) is made in one buffer
// per thread, kept between calls, and leaves in one write: the lines of a
// long listing cost no allocation each.
std::string& LineBuffer() {
  thread_local std::string buffer;
  buffer.clear();
  return buffer;
}

}  // namespace

void TConsole::Write(std::string_view text) {
  std::string& out = LineBuffer();
  AppendAnsiToConsole(out, text);
  FOut.write(out.data(), static_cast<std::streamsize>(out.size()));
}

void TConsole::WriteLn(std::string_view text) {
  std::string& out = LineBuffer();
  AppendAnsiToConsole(out, text);
  out += '\n';
  FOut.write(out.data(), static_cast<std::streamsize>(out.size()));
}

void TConsole::Flush() { FOut.flush(); }

bool TConsole::ReadRawLine(std::string& raw, bool& tooLong) {
  raw.clear();
  tooLong = false;
  if (FIn.eof() && !FIn.bad() && InputIsTerminal()) {
    // The end-of-input key ends one answer at a terminal, not the terminal:
    // the next read waits for typing again (stdio's end-of-file mark, which
    // the standard streams share, included).
    FIn.clear();
    if (FInFd == STDIN_FILENO) clearerr(stdin);
  }
  std::streambuf* buf = FIn.rdbuf();
  if (!buf || !FIn.good()) return false;
  bool any = false;
  for (;;) {
    int c;
    try {
      c = buf->sbumpc();
    } catch (...) {
      FIn.setstate(std::ios::badbit);
      return false;
    }
    if (c == std::char_traits<char>::eof()) {
      FIn.setstate(std::ios::eofbit);
      break;
    }
    any = true;
    if (c == '\n') break;
    // Past the limit the rest of the line is read and dropped.
    if (raw.size() < MaxLineLength) raw.push_back(static_cast<char>(c));
    else tooLong = true;
  }
  if (!any) return false;
  if (!raw.empty() && raw.back() == '\r') raw.pop_back();
  return true;
}

bool TConsole::ConvertLine(const std::string& raw, bool tooLong, std::string& line) {
  line.clear();
  if (tooLong) throw EConvertError(RU("Введённая строка слишком длинная"));
  std::string ansi;
  if (!TryConsoleToAnsi(raw, ansi))
    throw EConvertError(RU(
        "Введённый текст содержит символы, которых нет в кодовой странице Windows-1251"));
  line = std::move(ansi);
  return true;
}

bool TConsole::ReadLn(std::string& line) {
  Flush();
  std::string raw;
  bool tooLong;
  if (!ReadRawLine(raw, tooLong)) {
    line.clear();
    return false;
  }
  return ConvertLine(raw, tooLong, line);
}

bool TConsole::ReadPassword(std::string& line) { return ReadPassword(line, {}); }

bool TConsole::ReadPassword(std::string& line, std::string_view prompt) {
  Flush();
  std::string raw;
  bool tooLong;
  bool got;
  {
    // Only a terminal has an echo to turn off.
    std::unique_ptr<EchoOff> echo;
    if (InputIsTerminal()) echo = std::make_unique<EchoOff>(FInFd);
    if (!prompt.empty()) {
      Write(prompt);
      Flush();
    }
    got = ReadRawLine(raw, tooLong);
  }
  if (!got) {
    line.clear();
    return false;
  }
  return ConvertLine(raw, tooLong, line);
}

void TConsole::SetTitle(std::string_view title) {
  if (!OutputIsTerminal()) return;
  // Control characters could end the sequence early or start another one.
  std::string clean;
  for (char c : title) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u != 0x7F && u != 0x98) clean.push_back(c);
  }
  FOut << "\x1b]0;" << AnsiToConsole(clean) << '\a';
  FOut.flush();
}

bool TConsole::InputIsTerminal() const { return FInFd >= 0 && isatty(FInFd) == 1; }

bool TConsole::OutputIsTerminal() const { return FOutFd >= 0 && isatty(FOutFd) == 1; }

TConsole& Console() {
  if (TConsole* console = Installed()) return *console;
  static TConsole standard(std::cin, std::cout, STDIN_FILENO, STDOUT_FILENO);
  return standard;
}

TConsole* SetConsole(TConsole* console) {
  TConsole* previous = &Console();
  Installed() = console;
  return previous;
}
