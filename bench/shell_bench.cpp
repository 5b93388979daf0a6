// The shell as a user runs it, measured against the sqlite3 command-line
// tool on the same machine: start-up and exit, and the SQL mode printing a
// whole result of 10,000 and 100,000 rows into a file, with the shell's
// peak memory. scripts/bench starts the loopback server on a data file
// with the table BENCH_ROWS and passes everything through the environment.
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

#include "bench/process_run.h"

namespace {

std::string Statement(int64_t rows) {
  return "select * from BENCH_ROWS where ID <= " + std::to_string(rows) + " order by ID";
}

size_t LinesOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  size_t lines = 0;
  for (std::string line; std::getline(in, line);) ++lines;
  return lines;
}

// Runs Argv once per iteration; the time is the process's wall time.
template <class Check>
void TimeProcess(benchmark::State& state, const std::vector<std::string>& argv, const std::string& input,
                 const std::string& output, Check check) {
  long peak = 0;
  for (auto _ : state) {
    const TProcessRun run = RunProcess(argv, input, output);
    if (run.ExitCode != 0) {
      state.SkipWithError((argv[0] + " failed").c_str());
      return;
    }
    if (!check()) {
      state.SkipWithError((argv[0] + " printed less than it should").c_str());
      return;
    }
    state.SetIterationTime(run.Seconds);
    peak = std::max(peak, run.PeakKiB);
  }
  state.counters["peak_kib"] = double(peak);
}

void BM_ShellStartup(benchmark::State& state) {
  // No input: the shell starts, meets the end of input at its first
  // question and ends.
  TimeProcess(state, {RequiredEnv("ZARVO_BENCH_RIDOVAR")}, "", "/dev/null", [] { return true; });
}

void BM_SqliteStartup(benchmark::State& state) {
  TimeProcess(state, {RequiredEnv("ZARVO_BENCH_SQLITE3"), ":memory:", ".quit"}, "", "/dev/null",
              [] { return true; });
}

void BM_ShellSqlRows(benchmark::State& state) {
  const int64_t rows = state.range(0);
  const std::string output = RequiredEnv("ZARVO_BENCH_OUT") + "/shell-" + std::to_string(rows) + ".txt";
  // The answers to the questions, the statement, "A" at the first page's
  // question, then out of the SQL mode and the shell.
  const std::string input = RequiredEnv("ZARVO_BENCH_HOST") + "\n" + RequiredEnv("ZARVO_BENCH_APP") + "\n" +
                            RequiredEnv("ZARVO_BENCH_USER") + "\n" + RequiredEnv("ZARVO_BENCH_PASSWORD") +
                            "\nsql\n" + Statement(rows) + "\nA\nexit\nexit\n";
  TimeProcess(state, {RequiredEnv("ZARVO_BENCH_RIDOVAR")}, input, output,
              [&] { return LinesOf(output) >= size_t(rows); });
  state.SetItemsProcessed(state.iterations() * rows);
}

void BM_SqliteCliRows(benchmark::State& state) {
  const int64_t rows = state.range(0);
  const std::string output = RequiredEnv("ZARVO_BENCH_OUT") + "/sqlite3-" + std::to_string(rows) + ".txt";
  TimeProcess(state, {RequiredEnv("ZARVO_BENCH_SQLITE3"), RequiredEnv("ZARVO_BENCH_DATA"), Statement(rows)}, "",
              output, [&] { return LinesOf(output) >= size_t(rows); });
  state.SetItemsProcessed(state.iterations() * rows);
}

BENCHMARK(BM_ShellStartup)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteStartup)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShellSqlRows)->Arg(10000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteCliRows)->Arg(10000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
