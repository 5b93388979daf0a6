#pragma once
// Runs a program to its end for the process benchmarks: its standard input
// a given text, its standard output a file (or /dev/null), and what it cost:
// the wall time and its peak resident memory.
#include <string>
#include <vector>

struct TProcessRun {
  double Seconds = 0;
  long PeakKiB = 0;  // the child's largest resident set
  int ExitCode = -1;
};

// Throws std::runtime_error when the program cannot be started.
TProcessRun RunProcess(const std::vector<std::string>& Argv, const std::string& Input,
                       const std::string& OutputFile = "/dev/null");

// An environment value the benchmark needs; throws when it is not set.
std::string RequiredEnv(const char* Name);
