#pragma once
// Runs a program under a pseudo-terminal, as a user at a terminal would:
// what it writes is read back (with the terminal's echo of typed lines), and
// lines are typed into it. Every wait is bounded.
#include <string>
#include <vector>

class PtyProcess {
 public:
  // argv[0] is the program's path. The child gets LC_ALL=C.UTF-8.
  explicit PtyProcess(const std::vector<std::string>& argv);
  ~PtyProcess();
  PtyProcess(const PtyProcess&) = delete;
  PtyProcess& operator=(const PtyProcess&) = delete;

  // Reads until the output since the last match holds Text; returns the
  // output read up to and including it. Throws when the program ends or the
  // wait runs out first.
  std::string Expect(const std::string& Text, int TimeoutMs = 20000);
  // Everything read so far.
  const std::string& Output() const { return FOutput; }
  // Types Line and Enter.
  void SendLine(const std::string& Line);
  // Types the end-of-input key at the start of a line.
  void SendEof();
  // Reads what is left and waits for the end; the exit code (128 + signal
  // for a killed one).
  int Wait(int TimeoutMs = 20000);
  // The program's process id.
  int Pid() const { return FPid; }

 private:
  bool ReadSome(int TimeoutMs);
  int FMaster = -1;
  int FPid = -1;
  size_t FMatched = 0;
  std::string FOutput;
};
