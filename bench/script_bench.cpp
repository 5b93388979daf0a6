// The script engine against Python 3 and Lua 5.4: seven loops in
// PascalScript, each timed with and without an (empty) OnRunLine handler,
// beside their twins in script_twins/ (run as programs that time their own
// loop, so interpreter start-up is not counted). Every run checks its
// result; a differing one fails the benchmark.
//   ZARVO_BENCH_PYTHON3, ZARVO_BENCH_LUA   the interpreters' paths
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <unistd.h>

#include "bench/process_run.h"
#include "client_dataset/client_dataset.h"
#include "packet_engine/engine_registration.h"
#include "platform/db/dataset_registry.h"
#include "script_engine/script_object.h"
#include "script_engine/script_lib_support.h"
#include "script_engine/script_tools.h"

namespace {

// A host class the Counter loop calls: Add counts its calls.
class TBenchCounter : public TObject {
  // Calls is a running total and is not cleared by the script; BM_Script sets it back to 0 before
  // each timed call.
  ZARVO_CLASS(TBenchCounter, TObject)
  int64_t Calls = 0;
};

const char* const kProgram = R"(
var a: array[1000000] of Integer;

function LoopSum: Integer;
var i, s: Integer;
begin
  s := 0;
  for i := 1 to 2000000 do s := s + (i mod 7) * 3;
  Result := s;
end;

function LoopChars: Integer;
var i, n: Integer;
    t: String;
begin
  t := '';
  for i := 1 to 20000 do
    if i mod 10 = 7 then t := t + '7' else t := t + '-';
  n := 0;
  for i := 1 to 20000 do
    if t[i] = '7' then n := n + 1;
  Result := n;
end;

function Fib(n: Integer): Integer;
begin
  if n < 2 then Result := n else Result := Fib(n - 1) + Fib(n - 2);
end;

function LoopFib: Integer;
begin
  Result := Fib(25);
end;

function LoopArray: Integer;
var i, s: Integer;
begin
  for i := 0 to 999999 do a[i] := i mod 1000;
  s := 0;
  for i := 0 to 999999 do s := s + a[i];
  Result := s;
end;

function LoopCounter: Integer;
var i, r: Integer;
begin
  for i := 1 to 1000000 do r := Counter.Add(i mod 3);
  Result := r;
end;

function LoopFormat: Integer;
var i, n: Integer;
    t: String;
begin
  n := 0;
  for i := 1 to 200000 do
  begin
    t := Format('%d-%s', [i mod 1000, 'ab']);
    n := n + Length(t);
  end;
  Result := n;
end;

function LoopFields: Integer;
var i, s: Integer;
begin
  s := 0;
  for i := 1 to 100 do
  begin
    DS.First;
    while not DS.Eof do
    begin
      s := s + DS.FieldByName('N').AsInteger + Length(DS.FieldByName('S').AsString);
      DS.Next;
    end;
  end;
  Result := s;
end;

begin
end.
)";

// One loop in its two forms. Function is the script function to call, Twin is both the argument
// given to the twin program and the end of the benchmark's name, and Expected is the result that
// both forms must give.
struct TLoop {
  const char* Function;
  const char* Twin;
  int64_t Expected;
};
// The expected values follow from the loops. For LoopSum, 2,000,000 is 285,714 full cycles of 7
// plus 2: each cycle adds 21 * 3 = 63, giving 17,999,982, and the last two steps add 3 + 6, giving
// 17,999,991. For LoopFormat, 1,000 numbers have 10 + 180 + 2,700 = 2,890 digits and '-ab' adds
// 3,000, so 200 rounds give 1,178,000.
const TLoop kLoops[] = {{"LoopSum", "sum", 17999991},
                        {"LoopChars", "chars", 2000},
                        {"LoopFib", "fib", 75025},
                        {"LoopArray", "array", 499500000},
                        {"LoopCounter", "counter", 1000000},
                        {"LoopFormat", "format", 1178000},
                        {"LoopFields", "fields", 5250000}};

struct TBenchScript {
  TBenchScript() : Script(nullptr) {
    // The whole library: Format and the database classes are part of it.
    RegisterDataSetClasses();
    InitPacketEngine();
    StartScriptLibrary();
    Script.Parent = GetGlobalScript();
    TfsClassVariable* cls = Script.AddClass(TBenchCounter::StaticClass(), "TObject");
    // Add ignores x and returns the number of calls so far, so LoopCounter's last call returns
    // 1,000,000 when counting starts at 0.
    cls->AddMethod("function Add(x: Integer): Integer",
                   [](TObject* Instance, TClassRef, const std::string&, TfsMethodHelper*) -> Variant {
                     auto* counter = static_cast<TBenchCounter*>(Instance);
                     return Variant(static_cast<int32_t>(++counter->Calls));
                   });
    Script.AddObject("Counter", &Counter);
    // The fields loop walks 1,000 rows: N is the row's number mod 100, S the text 'row'.
    Rows.FieldDefs()->Add("N", ftInteger);
    Rows.FieldDefs()->Add("S", ftString, 10);
    Rows.CreateDataSet();
    // N takes each value 0 to 99 ten times, which sums to 49,500, and 'row' adds 3 per row. One
    // walk therefore gives 52,500, and the 100 walks of LoopFields give 5,250,000.
    for (int32_t i = 0; i < 1000; ++i) Rows.AppendRecord({Variant(int32_t{i % 100}), Variant(std::string("row"))});
    Script.AddConst("DS", "TDataSet", ObjectToVariant(&Rows));
    Script.Lines()->SetText(kProgram);
    if (!Script.Compile()) throw std::runtime_error("script: " + Script.ErrorPos + ": " + Script.ErrorMsg);
  }
  // Counter and Rows are declared before Script, so they are destroyed after it: the script holds
  // their addresses as Counter and DS.
  TBenchCounter Counter;
  TClientDataSet Rows{nullptr};
  TfsScript Script;
};

// Built at the first call, so compiling the script and filling the rows stay outside the timed
// loops. All script benchmarks share this one instance.
TBenchScript& Bench() {
  static TBenchScript bench;
  return bench;
}

void BM_Script(benchmark::State& State, const TLoop& Loop) {
  TBenchScript& bench = Bench();
  TfsScript& script = bench.Script;
  // Argument 1 installs an empty handler and 0 removes it, so the difference between the two
  // timings is the cost of calling the handler.
  if (State.range(0)) {
    script.OnRunLine = [](TfsScript*, const std::string&, const std::string&, bool, TfsStatement*) {};
  } else {
    script.OnRunLine = nullptr;
  }
  for (auto _ : State) {
    bench.Counter.Calls = 0;
    Variant result = script.CallFunction(Loop.Function, Null());
    if (result.AsInt64() != Loop.Expected) {
      State.SkipWithError("the script's result differs");
      break;
    }
  }
  script.OnRunLine = nullptr;
}

void BM_Twin(benchmark::State& State, const TLoop& Loop, const char* Interpreter, const char* Ext) {
  const std::string program = RequiredEnv(Interpreter);
  const std::string twin = std::string(ZARVO_BENCH_TWINS) + "/loops." + Ext;
  // Extension, loop name and process id make the file name distinct, so two benchmark processes do
  // not read each other's results.
  const std::string out = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/zarvo_twin_" +
                          Ext + "_" + Loop.Twin + "_" + std::to_string(getpid()) + ".out";
  for (auto _ : State) {
    TProcessRun run = RunProcess({program, twin, Loop.Twin}, "", out);
    std::ifstream f(out);
    int64_t result = 0;
    double seconds = 0;
    // The twin prints its result first and its own seconds second; the read must follow that
    // order.
    if (run.ExitCode != 0 || !(f >> result >> seconds) || result != Loop.Expected) {
      State.SkipWithError("the twin's result differs or it failed");
      break;
    }
    // The iteration counts the seconds the twin reported, which is why these benchmarks are
    // registered with UseManualTime.
    State.SetIterationTime(seconds);
  }
  std::remove(out.c_str());
}

// The initializer of this constant registers the benchmarks before main runs. Each loop gives
// four: the script with arguments 0 and 1, Python and Lua.
const int kRegistered = [] {
  for (const TLoop& loop : kLoops) {
    std::string name = std::string(loop.Twin);
    benchmark::RegisterBenchmark(("BM_Script_" + name).c_str(), BM_Script, loop)
        ->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_Python_" + name).c_str(), BM_Twin, loop, "ZARVO_BENCH_PYTHON3", "py")
        ->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_Lua_" + name).c_str(), BM_Twin, loop, "ZARVO_BENCH_LUA", "lua")
        ->UseManualTime()->Unit(benchmark::kMillisecond);
  }
  return 0;
}();

}  // namespace

BENCHMARK_MAIN();
