// The configuration import over loopback at 1,000, 10,000 and 100,000 rows:
// a configuration table (DEF_ENUM: a quarter of the rows each changed, held
// under another module, vanished from the file and new) and a reference
// packet (BENCH_REF: a quarter changed, a quarter vanished, a quarter new).
// Each iteration puts the server's rows back first, untimed. The counters
// are the time per file row and the server calls of one import (the
// "invoke" rows it adds to the server's journal), which should not grow with
// the rows.
//
// scripts/bench starts the server with its configuration tables and passes
// its address, a login, and its database file through the environment.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>

#include "appserver/journal_mark.h"
#include "bench/bench_session.h"
#include "bench/process_run.h"
#include "client_dataset/client_dataset.h"
#include "packet_engine/blob_codec.h"
#include "packet_engine/packet_variant.h"
#include "platform/db/field_defs.h"
#include "platform/db/fields.h"
#include "platform/variant_array.h"
#include "session/session.h"
#include "session/session_clock.h"
#include "shell/config_importer.h"
#include "shell/startup.h"

namespace {

// The session's date and time stand still (its ticks and pauses run on): a
// right it asked once stays known for the whole run, where a busy machine
// would else let it age past its minute between imports and add a call
// that comes of the time taken, not of the rows.
struct TStillClock : TJ3SessionClock {
  const TDateTime At = TJ3SessionClock::Now();
  TDateTime Now() override { return At; }
};

std::unique_ptr<TJ3Session> GSession;

TJ3Session& Session() {
  if (!GSession) {
    GSession = LogInBenchSession(BenchServerPort());
    GSession->SetClock(std::make_shared<TStillClock>());
  }
  return *GSession;
}

// The count that sql gives in the SQLite file named by the environment variable fileVariable.
int64_t CountIn(const char* fileVariable, const char* sql) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(RequiredEnv(fileVariable).c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    throw std::runtime_error(std::string("cannot read ") + fileVariable);
  }
  sqlite3_busy_timeout(db, 5000);
  sqlite3_stmt* st = nullptr;
  const bool read = sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW;
  const int64_t rows = read ? sqlite3_column_int64(st, 0) : 0;
  const std::string why = sqlite3_errmsg(db);
  sqlite3_finalize(st);
  sqlite3_close(db);
  if (!read) throw std::runtime_error(std::string("cannot count in ") + fileVariable + ": " + why);
  return rows;
}

// The server's journal (its own database file) keeps only its latest rows, so
// its row count stops growing once full: the calls of an import are the
// "invoke" rows numbered above the last number written before it. Both are
// read once the server has written every row it recorded.
int64_t JournalSeq() {
  WaitForJournal(RequiredEnv("ZARVO_BENCH_DB"));
  return CountIn("ZARVO_BENCH_DB", "select coalesce(max(seq), 0) from journal");
}
int64_t CallsAfter(int64_t seq) {
  WaitForJournal(RequiredEnv("ZARVO_BENCH_DB"));
  return CountIn("ZARVO_BENCH_DB",
                 ("select count(*) from journal where kind = 'invoke' and seq > " + std::to_string(seq)).c_str());
}
// The update log's items so far (the application's data file).
int64_t LogItems() { return CountIn("ZARVO_BENCH_DATA", "select count(*) from SS_UPDATE_LOG_ITEM"); }

void Exec(const std::string& sql) { Session().ExecSQLScript(sql); }

// A packet of the fields (name, type, size) with Rows rows filled by Fill.
template <class FillRow>
std::string PacketOf(const std::vector<std::tuple<std::string, TFieldType, int>>& Fields, int Rows, FillRow Fill) {
  TClientDataSet ds(nullptr);
  for (const auto& [name, type, size] : Fields) ds.FieldDefs()->Add(name, type, size);
  ds.CreateDataSet();
  ds.SetLogChanges(false);
  for (int i = 0; i < Rows; ++i) {
    ds.Append();
    Fill(ds, i);
    ds.Post();
  }
  return PacketToBytes(ds.Data());
}

// The exchange file's module record with one table blob.
std::unique_ptr<TClientDataSet> ModuleSet(const std::string& Table, const std::string& Packet) {
  auto set = std::make_unique<TClientDataSet>(nullptr);
  set->FieldDefs()->Add("OID", ftLargeint);
  set->FieldDefs()->Add("ID", ftInteger);
  set->FieldDefs()->Add("MODULENAME", ftString, 50);
  set->FieldDefs()->Add("VERSION", ftInteger);
  set->FieldDefs()->Add(Table, ftBlob);
  set->CreateDataSet();
  set->Append();
  set->FieldByName("OID")->SetAsLargeInt(1000001);
  set->FieldByName("ID")->SetAsInteger(1);
  set->FieldByName("MODULENAME")->SetAsString("Bench");
  set->FieldByName("VERSION")->SetAsInteger(1);
  set->FieldByName(Table)->SetAsString(CompressBlob(Packet));
  set->Post();
  return set;
}

// Imports Set once per iteration after Reset; counters per file row.
template <class ResetServer>
void TimeImport(benchmark::State& state, TClientDataSet& Set, Integer Parts, int FileRows, ResetServer Reset) {
  int64_t calls = 0, items = 0;
  double total = 0;
  // The first import of the session asks its once-only questions: untimed.
  static bool warm = false;
  if (!warm) {
    warm = true;
    Reset();
    TConfigImporter(&Session()).ImportDataSet(Set, "", nullptr, Parts, 1);
  }
  for (auto _ : state) {
    Reset();
    const int64_t before = JournalSeq(), itemsBefore = LogItems();
    const auto start = std::chrono::steady_clock::now();
    TConfigImporter importer(&Session());
    importer.ImportDataSet(Set, "", nullptr, Parts, 1);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (importer.ErrorCount() > 0) {
      state.SkipWithError("the import counted errors");
      return;
    }
    calls = CallsAfter(before);
    items = LogItems() - itemsBefore;
    total += seconds;
    state.SetIterationTime(seconds);
  }
  state.counters["round_trips"] = double(calls);
  state.counters["log_items"] = double(items);
  state.counters["us_per_row"] = total * 1e6 / (double(FileRows) * double(std::max<int64_t>(1, state.iterations())));
}

void BM_ImportConfigTable(benchmark::State& state) {
  const int n = int(state.range(0));
  const std::string packet = PacketOf({{"OID", ftLargeint, 0}, {"LABEL", ftString, 40}, {"NAME", ftString, 40},
                                       {"MODULE_OID", ftLargeint, 0}, {"VERSION", ftInteger, 0}},
                                      n, [](TClientDataSet& ds, int i) {
                                        // Kinds 0 changed, 1 other module, 2 vanished (not in the file), 3 new.
                                        const int row = i / 3 * 4 + (i % 3 == 2 ? 3 : i % 3);
                                        ds.FieldByName("OID")->SetAsLargeInt(1000000 + row);
                                        ds.FieldByName("LABEL")->SetAsString(std::string(1, 'l').append(std::to_string(row)));
                                        ds.FieldByName("NAME")->SetAsString("new");
                                        ds.FieldByName("MODULE_OID")->SetAsLargeInt(1000001);
                                        ds.FieldByName("VERSION")->SetAsInteger(5);
                                      });
  std::unique_ptr<TClientDataSet> set = ModuleSet("DEF_ENUM", packet);
  const int all = n / 3 * 4;
  TimeImport(state, *set, 2, n, [all] {
    Exec("delete from DEF_ENUM where OID >= 1000000\r\nGO\r\n"
         "insert into DEF_ENUM (OID, LABEL, NAME, MODULE_OID, VERSION) "
         "with recursive r(i) as (select 0 union all select i + 1 from r where i + 1 < " + std::to_string(all) + ") "
         "select 1000000 + i, 'l' || i, 'old', case when i % 4 = 1 then 1000002 else 1000001 end, 5 "
         "from r where i % 4 <> 3");
  });
}

void BM_ImportReferencePacket(benchmark::State& state) {
  const int n = int(state.range(0));
  const std::string rows = PacketOf({{"OID", ftLargeint, 0}, {"NAME", ftString, 40}}, n, [](TClientDataSet& ds, int i) {
    // Kinds 0 and 1 changed, 2 vanished (not in the packet), 3 new.
    const int row = i / 3 * 4 + (i % 3 == 2 ? 3 : i % 3);
    ds.FieldByName("OID")->SetAsLargeInt(1000000 + row);
    ds.FieldByName("NAME")->SetAsString("new");
  });
  const std::string packets = PacketOf({{"OID", ftLargeint, 0}, {"TABNAME", ftString, 40}, {"TABPOS", ftInteger, 0},
                                        {"APLMODE", ftInteger, 0}, {"KEYFIELD", ftString, 40}, {"TABDATA", ftBlob, 0}},
                                       1, [&rows](TClientDataSet& ds, int) {
                                         ds.FieldByName("OID")->SetAsLargeInt(1000200);
                                         ds.FieldByName("TABNAME")->SetAsString("BENCH_REF");
                                         ds.FieldByName("TABPOS")->SetAsInteger(1);
                                         ds.FieldByName("APLMODE")->SetAsInteger(1);
                                         ds.FieldByName("KEYFIELD")->SetAsString("OID");
                                         ds.FieldByName("TABDATA")->SetAsString(CompressBlob(rows));
                                       });
  std::unique_ptr<TClientDataSet> set = ModuleSet("DEF_DATA", packets);
  const int all = n / 3 * 4;
  TimeImport(state, *set, 4, n, [all] {
    Exec("create table if not exists BENCH_REF (OID bigint primary key, NAME varchar(40))\r\nGO\r\n"
         "delete from BENCH_REF\r\nGO\r\n"
         "insert into BENCH_REF (OID, NAME) "
         "with recursive r(i) as (select 0 union all select i + 1 from r where i + 1 < " + std::to_string(all) + ") "
         "select 1000000 + i, 'old' from r where i % 4 <> 3");
  });
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // As the shell starts: the update log is a document, saved by the document layer.
  StartShell();
  for (auto* b : {benchmark::RegisterBenchmark("BM_ImportConfigTable", BM_ImportConfigTable),
                  benchmark::RegisterBenchmark("BM_ImportReferencePacket", BM_ImportReferencePacket)})
    b->Arg(1000)->Arg(10000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  GSession.reset();
  EndShell();
  return 0;
}
