// Packet engine speed: loading packets into tables and walking every value
// of every row, measured against zlib's own inflate of the same bytes (the
// natural anchor: every packet from the server arrives deflated), and at
// ten times the rows to show the cost grows linearly.
//
// The summary at the end prints the ratio of loading and walking to
// inflating, and of 10x the rows to 10x the time of the smaller run. The
// same load is measured through the client dataset (open the packet, read
// every field of every row) and shown as a ratio to the engine alone.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <malloc.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/client_dataset_walk.h"
#include "bench/packet_corpus.h"
#include "packet_engine/cursor.h"
#include "packet_engine/data_stream_writer.h"
#include "packet_engine/packet_variant.h"
#include "packet_engine/table_store.h"
#include "packet_engine/type_words.h"
#include "platform/bcd.h"
#include "platform/text.h"

using namespace packet_corpus;

namespace {

// Each iteration of the corpus benchmarks goes through this many packets, so their item counts
// multiply the rows by it: 100 packets of 1000 rows are 100,000 items.
constexpr int kPackets = 100;

// The three vectors run in parallel: index i is the same packet as the engine loads it, deflated,
// and its length before deflating, which inflating needs to size its output.
struct TCorpus {
  std::vector<Variant> Packets;
  std::vector<std::string> Deflated;
  std::vector<size_t> Sizes;
};

// Builds the corpus on the first call for a row count and keeps it for the whole process.
// References into a std::map stay valid when other sizes are added, so handing one out is fine.
// Benchmarks call this before Timed, which keeps building the packets out of the measured time.
const TCorpus& Corpus(int rows) {
  static std::map<int, TCorpus> corpora;
  TCorpus& c = corpora[rows];
  if (c.Packets.empty()) {
    for (int i = 0; i < kPackets; ++i) {
      const std::string packet = MakePacket(rows, i);
      c.Packets.push_back(BytesToPacket(packet));
      // compressBound gives the worst-case length. compress2 reads size as the room it has and
      // overwrites it with the length it used, so the string is cut to that afterwards.
      uLongf size = compressBound(static_cast<uLong>(packet.size()));
      std::string deflated(size, '\0');
      compress2(reinterpret_cast<Bytef*>(deflated.data()), &size, reinterpret_cast<const Bytef*>(packet.data()),
                static_cast<uLong>(packet.size()), Z_DEFAULT_COMPRESSION);
      deflated.resize(size);
      c.Deflated.push_back(std::move(deflated));
      c.Sizes.push_back(packet.size());
    }
  }
  return c;
}

// Seconds per iteration of each run, for the summary.
std::map<std::string, double>& Seconds() {
  // Keys join a benchmark's prefix and its size, as in "load1000", and the summaries build the
  // same strings to look them up. A key changed on one side only makes its line vanish from the
  // summary without an error. The "peak" keys hold a memory ratio, not a time.
  static std::map<std::string, double> seconds;
  return seconds;
}

// Runs body once per iteration of the library's loop and files the mean under key. The library may
// call a benchmark several times while it settles on an iteration count; each call overwrites the
// entry, so the last one stands.
template <class Body>
void Timed(benchmark::State& state, const std::string& key, Body body) {
  int64_t iterations = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    body();
    ++iterations;
  }
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  // With no iterations the key stays absent, which avoids dividing by zero and lets the summaries
  // leave the figure out by testing count.
  if (iterations) Seconds()[key] = elapsed.count() / double(iterations);
}

// Loads a packet into a new table and reads every value of every row.
int64_t LoadAndWalk(benchmark::State& state, const Variant& packet, size_t columns) {
  int64_t checksum = 0;
  auto table = TDSBase::Create();
  // The engine's calls return nonzero on failure, here and in the benchmarks below.
  if (table->AppendData(packet, true)) state.SkipWithError("the packet did not load");
  TDSCursor cursor;
  cursor.InitCursor(table);
  std::vector<uint8_t> rec(table->RecordSize());
  // One buffer serves every column but the last, so it must hold the widest of their values.
  std::vector<uint8_t> value(128);
  // The cursor starts before the first row, so the first MoveRelative(1) lands on row one. The
  // loop ends at the first move that returns nonzero.
  cursor.MoveToBOF();
  while (cursor.MoveRelative(1) == 0) {
    cursor.GetCurrentRecord(rec.data());
    for (uint32_t f = 1; f <= columns; ++f) {
      uint32_t blank = 0;
      // Fields are numbered from 1, so f == columns is the last one. It is a blob, and only its
      // length is asked for; its bytes are not read.
      if (f == columns) {
        uint32_t len = 0;
        cursor.GetBlobLen(rec.data(), f, len);
        checksum += len;
        continue;
      }
      cursor.GetField(rec.data(), f, value.data(), blank);
      // The sum means nothing by itself. It makes the result depend on each read, so that the
      // compiler cannot drop the walk.
      checksum += value[0] + blank;
    }
  }
  return checksum;
}

void BM_LoadAndWalk(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const TCorpus& corpus = Corpus(rows);
  const size_t columns = Columns().size();
  int64_t checksum = 0;
  // The corpus is captured by reference and already built, so the time covers only creating,
  // loading and walking the 100 tables.
  Timed(state, "load" + std::to_string(rows), [&] {
    for (const Variant& packet : corpus.Packets) checksum += LoadAndWalk(state, packet, columns);
    benchmark::DoNotOptimize(checksum);
  });
  state.SetItemsProcessed(state.iterations() * kPackets * rows);
}

// One packet of 10,000 to 1,000,000 rows: the load grows linearly with the
// rows, and its peak memory above the packet is reported as a multiple of
// the packet's size (peak_over_packet).
struct TOnePacket {
  Variant Packet;
  std::string Deflated;
  // Length before deflating; OnePacket takes 0 to mean that the entry is not built yet.
  size_t Size = 0;
};

// The one-packet counterpart of Corpus, cached per row count in the same way. The seed given to
// MakePacket is fixed, so the load and inflate benchmarks of one size share identical bytes.
const TOnePacket& OnePacket(int rows) {
  static std::map<int, TOnePacket> packets;
  TOnePacket& p = packets[rows];
  if (p.Size == 0) {
    const std::string bytes = MakePacket(rows, 7);
    p.Packet = BytesToPacket(bytes);
    p.Size = bytes.size();
    uLongf size = compressBound(static_cast<uLong>(bytes.size()));
    p.Deflated.assign(size, '\0');
    compress2(reinterpret_cast<Bytef*>(p.Deflated.data()), &size, reinterpret_cast<const Bytef*>(bytes.data()),
              static_cast<uLong>(bytes.size()), Z_DEFAULT_COMPRESSION);
    p.Deflated.resize(size);
  }
  return p;
}

// A line of /proc/self/status in bytes (VmRSS, VmHWM); 0 when unknown.
double StatusBytes(const char* key) {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return 0;
  char line[256];
  double kb = 0;
  const size_t n = std::strlen(key);
  // The colon test keeps a key from matching a longer name that begins with it. For "VmHWM:  5120
  // kB" n is 5, atof starts after the colon, skips the blanks and stops at the unit, giving 5120,
  // and the function returns 5,242,880.
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, key, n) == 0 && line[n] == ':') kb = std::atof(line + n + 1);
  std::fclose(f);
  return kb * 1024;
}

// The process's peak memory while body runs, above what it held before.
template <class Body>
double PeakAbove(Body body) {
  // Hands free heap pages back to the system first. Otherwise memory left over from earlier runs
  // would count as held before, and body could reuse it without the growth showing.
  malloc_trim(0);
  if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {  // the peak starts again from here
    std::fputs("5", f);
    std::fclose(f);
  }
  // Read after the trim and the reset, so that the starting point and the new peak refer to the
  // same state. If clear_refs could not be opened, VmHWM still holds the highest peak of the
  // process so far.
  const double before = StatusBytes("VmRSS");
  body();
  return StatusBytes("VmHWM") - before;
}

// Times the load first, then repeats it once outside Timed for the memory figure, so that trimming
// the heap and reading /proc do not slow the measured iterations.
void BM_LoadAndWalkRows(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const TOnePacket& p = OnePacket(rows);
  const size_t columns = Columns().size();
  int64_t checksum = 0;
  Timed(state, "onepacket" + std::to_string(rows), [&] { checksum += LoadAndWalk(state, p.Packet, columns); });
  benchmark::DoNotOptimize(checksum);
  const double peak = PeakAbove([&] { checksum += LoadAndWalk(state, p.Packet, columns); });
  state.counters["peak_over_packet"] = peak / static_cast<double>(p.Size);
  // Stored as a multiple of the packet's size: 30 MB of growth for a 10 MB packet gives 3.0.
  Seconds()["peak" + std::to_string(rows)] = peak / static_cast<double>(p.Size);
  state.SetItemsProcessed(state.iterations() * rows);
}

// Inflates the same packet that BM_LoadAndWalkRows loads, which is what lets the summary divide
// one time by the other.
void BM_ZlibInflateRows(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const TOnePacket& p = OnePacket(rows);
  std::string out;
  Timed(state, "oneinflate" + std::to_string(rows), [&] {
    out.resize(p.Size);
    // uncompress takes size as the room in out and replaces it with the length written, so it is
    // set again in every iteration.
    uLongf size = static_cast<uLongf>(out.size());
    uncompress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(p.Deflated.data()),
               static_cast<uLong>(p.Deflated.size()));
    benchmark::DoNotOptimize(out.data());
  });
  state.SetItemsProcessed(state.iterations() * rows);
}

void PrintOnePacketSummary() {
  auto& s = Seconds();
  // The run of 10,000 rows is the base for every line below, so nothing is printed when a filter
  // left it out.
  if (!s.count("onepacket10000")) return;
  for (int rows : {10000, 100000, 1000000}) {
    const std::string n = std::to_string(rows);
    if (!s.count("onepacket" + n)) continue;
    std::printf("one packet of %d rows: %.1f ms", rows, s["onepacket" + n] * 1000);
    if (s.count("oneinflate" + n)) std::printf(", %.1fx inflate", s["onepacket" + n] / s["oneinflate" + n]);
    // Time per row against the base: 20 ms for 10,000 rows and 220 ms for 100,000 are 2.0 and 2.2
    // microseconds a row, printed as 1.10x.
    std::printf(", %.2fx per row of 10000 rows", s["onepacket" + n] / rows / (s["onepacket10000"] / 10000));
    if (s.count("peak" + n)) std::printf(", peak memory %.2fx the packet above it", s["peak" + n]);
    std::printf("\n");
  }
}

void BM_ClientDataSetLoadAndWalk(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const TCorpus& corpus = Corpus(rows);
  // Done ahead of Timed so that the setup is not measured. The corpus is the one BM_LoadAndWalk
  // uses, so the ratio of the two compares the same packets.
  InitClientDataSetBench();
  int64_t checksum = 0;
  Timed(state, "dataset" + std::to_string(rows), [&] {
    for (const Variant& packet : corpus.Packets) checksum += LoadAndWalkClientDataSet(packet);
    benchmark::DoNotOptimize(checksum);
  });
  state.SetItemsProcessed(state.iterations() * kPackets * rows);
}

void BM_ZlibInflate(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const TCorpus& corpus = Corpus(rows);
  std::string out;
  Timed(state, "inflate" + std::to_string(rows), [&] {
    for (size_t i = 0; i < corpus.Deflated.size(); ++i) {
      // The string is reused for all packets. Once it has grown to the largest of them, resizing
      // allocates nothing more, and the time is nearly all zlib's.
      out.resize(corpus.Sizes[i]);
      uLongf size = static_cast<uLongf>(out.size());
      uncompress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(corpus.Deflated[i].data()),
                 static_cast<uLong>(corpus.Deflated[i].size()));
      benchmark::DoNotOptimize(out.data());
    }
  });
  state.SetItemsProcessed(state.iterations() * kPackets * rows);
}

// The importer's pattern on one table of loaded rows: modify 10%, delete
// 5%, insert 5%, then take the delta and accept the changes.
void BM_ImportChanges(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const Variant packet = BytesToPacket(MakePacket(rows, 0));
  int64_t checksum = 0;
  // Unlike the cursor benchmarks below, this one counts loading the table in its time.
  Timed(state, "import" + std::to_string(rows), [&] {
    auto table = TDSBase::Create();
    if (table->AppendData(packet, true)) state.SkipWithError("the packet did not load");
    const DSFLDDesc& amount = table->Field(3);
    // The three loops touch separate rows: multiples of 10 are modified, 5, 25, 45 and so on
    // deleted, and 7, 27, 47 and so on copied. No row is therefore changed after its deletion or
    // used as a source once deleted.
    for (int r = 0; r < rows; r += 10) {
      TRecordBuffer buffer = table->NewRecordBuffer();
      // The stored row is copied to a buffer of its own, changed there and handed back whole.
      table->CopyRecord(*table, table->StoredRecord(static_cast<size_t>(r)), buffer.get());
      const double value = r * 2.5 + 1;
      // The value goes straight to the field's offset in the record, as the eight bytes of a
      // double; row 30 gets 76. Field 3 must stay a double for this to hold.
      std::memcpy(buffer.get() + amount.Offset, &value, sizeof value);
      table->ModifyRecordBuffer(static_cast<uint32_t>(r), buffer.get());
      table->FreeRecordBuffer(std::move(buffer));
    }
    for (int r = 5; r < rows; r += 20) table->DeleteStoredRecord(static_cast<uint32_t>(r));
    for (int r = 7; r < rows; r += 20) {
      TRecordBuffer buffer = table->NewRecordBuffer();
      table->CopyRecord(*table, table->StoredRecord(static_cast<size_t>(r)), buffer.get());
      table->InsertRecordBuffer(buffer.get(), false);
      table->FreeRecordBuffer(std::move(buffer));
    }
    std::shared_ptr<IDSBase> delta;
    // The delta is taken before accepting, and the || leaves accepting out when taking it failed.
    if (table->GetDelta(delta) || table->AcceptChanges()) state.SkipWithError("delta or accept failed");
    checksum += static_cast<int64_t>(TDSBase::Of(delta)->RecordCount() + table->RecordCount());
    benchmark::DoNotOptimize(checksum);
  });
  state.SetItemsProcessed(state.iterations() * rows);
}

// The importer's pattern through cursors, as a client dataset makes the
// changes: modify 10%, delete 5%, insert 5% through a cursor in the default
// order while a second cursor ordered by name follows every change, then
// the delta and accepting (second argument 0), rolling every change back
// (1), or reverting every changed record at once, as cancelling them after
// a reconcile does (2). Loading the table is not counted.
void BM_CursorImportChanges(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const int64_t ending = state.range(1);
  const Variant packet = BytesToPacket(MakePacket(rows, 0));
  int64_t checksum = 0;
  // Seconds by phase, summed over all iterations and divided by runs at the end.
  std::map<std::string, double> phases;
  int64_t runs = 0;
  // Timed is not used because each iteration needs a freshly loaded table. The phase clock starts
  // after loading, so the summary's figures leave the load out, while the time the library itself
  // reports takes in the whole loop body.
  for (auto _ : state) {
    auto table = TDSBase::Create();
    if (table->AppendData(packet, true)) state.SkipWithError("the packet did not load");
    TDSCursor cursor, byName;
    const uint32_t nameField[] = {2};
    if (cursor.InitCursor(table) || byName.InitCursor(table) || byName.SortOnFields(1, nameField, nullptr, nullptr))
      state.SkipWithError("the cursors did not open");
    std::vector<uint8_t> rec(table->RecordSize());
    bool failed = false;
    auto last = std::chrono::steady_clock::now();
    // Charges the time since the previous call to the named phase and restarts the clock. It has
    // to be called right after the step it names, or that step's time goes to the next phase.
    auto phase = [&](const char* name) {
      const auto now = std::chrono::steady_clock::now();
      phases[name] += std::chrono::duration<double>(now - last).count();
      last = now;
    };
    for (int r = 0; r < rows; r += 10) {
      const double value = r * 2.5 + 1;
      // Sequence numbers start at 1, so row r stands at r + 1. The whole record is read before one
      // field is changed, since ModifyRecord takes the complete record. The chain stops at the
      // first call that returns nonzero.
      failed |= cursor.MoveToSeqNo(static_cast<uint32_t>(r + 1)) || cursor.GetCurrentRecord(rec.data()) ||
                cursor.PutField(rec.data(), 3, &value) || cursor.ModifyRecord(rec.data());
    }
    phase("modify");
    // Every deletion takes one place out before the later ones.
    int deleted = 0;
    // Row 25 began at place 26; with row 5 already gone, deleted is 1 and the row is found at
    // place 25.
    for (int r = 5; r < rows; r += 20, ++deleted)
      failed |= cursor.MoveToSeqNo(static_cast<uint32_t>(r - deleted + 1)) || cursor.DeleteRecord();
    phase("delete");
    for (int r = 7; r < rows; r += 20) {
      const int32_t id = rows + r;
      const std::string name = "new " + std::to_string(r);
      // InitRecord prepares the reused buffer for a new row, so nothing of the previous record is
      // carried over into the fields not set here.
      failed |= cursor.InitRecord(rec.data()) || cursor.PutField(rec.data(), 1, &id) ||
                cursor.PutField(rec.data(), 2, name.c_str()) || cursor.InsertRecord(rec.data());
    }
    phase("insert");
    std::shared_ptr<IDSBase> delta;
    if (ending == 1) {
      failed |= table->RollBack(0) != 0;
      phase("rollback");
    } else if (ending == 2) {
      // The changed positions are copied out first, so the walk over the log's entries has ended
      // before reverting alters the log.
      std::vector<uint32_t> changed;
      for (const auto& e : table->OwnEntries()) changed.push_back(e->B);
      table->RevertStoredRecords(changed);
      phase("revert");
      // Reverting every changed record must leave the log empty. The check comes after the phase
      // call and so is not timed.
      failed |= table->ChangeLogLength() != 0;
    } else {
      failed |= table->GetDelta(delta) != 0;
      phase("delta");
      failed |= table->AcceptChanges() != 0;
      phase("accept");
      // Only this ending fills delta; in the other two it stays null and must not be read.
      checksum += static_cast<int64_t>(TDSBase::Of(delta)->RecordCount());
    }
    if (failed) state.SkipWithError("a change through the cursor failed");
    ++runs;
    checksum += static_cast<int64_t>(table->RecordCount() + cursor.OrderCount() + byName.OrderCount());
    benchmark::DoNotOptimize(checksum);
  }
  if (!runs) return;
  // The ending picks the prefix, giving keys such as "cursor-modify10000" or "undo-rollback10000".
  // The sum of the phases goes under the prefix and size alone, as "cursor10000".
  const std::string prefix = ending == 1 ? "undo" : ending == 2 ? "cancel" : "cursor", suffix = std::to_string(rows);
  double total = 0;
  for (auto& [name, seconds] : phases) {
    Seconds()[prefix + "-" + name + suffix] = seconds / double(runs);
    total += seconds / double(runs);
  }
  Seconds()[prefix + suffix] = total;
  state.SetItemsProcessed(state.iterations() * rows);
}

// The importer's pattern on masters with two details each: a master cursor
// walks every master with its detail cursor following it, a detail of
// every tenth master is modified and every twentieth gets one more, then
// the delta and accepting. Making the table is not counted.
void BM_DetailImportChanges(benchmark::State& state) {
  const int masters = static_cast<int>(state.range(0));
  // Value-initialising the descriptor zeroes every member that is not set here.
  auto field = [](const char* name, int32_t type, int32_t units1 = 0) {
    DSFLDDesc d{};
    SetDescName(d.Name, name);
    d.FieldType = type;
    d.Units1 = units1;
    return d;
  };
  // Three descriptors for a table of two fields: LINES is a nested table whose Units1 of 1 says
  // that one descriptor after it, QTY, belongs to the nested table. CreateDS is therefore told 2,
  // and QTY is field 1 of a line.
  const std::vector<DSFLDDesc> fields = {field("ID", fcInt32), field("LINES", fcNestedTable, 1), field("QTY", fcInt32)};
  double changing = 0;
  int64_t runs = 0, checksum = 0;
  for (auto _ : state) {
    auto table = TDSBase::Create();
    bool failed = table->CreateDS(2, fields.data(), "ORDERS") != 0;
    auto master = std::make_shared<TDSCursor>(), detail = std::make_shared<TDSCursor>();
    TDSBase* lines = table->NestedTableOfField(2);
    // The null test comes first because the later operands use lines. Linking makes the detail
    // cursor follow the master's current row.
    failed |= !lines || master->InitCursor(table) || detail->InitCursor(lines->shared_from_this()) ||
              master->LinkCursors(0, nullptr, nullptr, detail);
    if (failed) {
      state.SkipWithError("the table did not open");
      // Leaves before the buffers below are sized, as lines may be null here.
      break;
    }
    std::vector<uint8_t> rec(table->RecordSize()), line(lines->RecordSize());
    // Takes no master argument: the line goes under whichever master the linked cursor stands on,
    // so the master has to be placed first.
    auto addLine = [&](int32_t qty) {
      return detail->InitRecord(line.data()) || detail->PutField(line.data(), 1, &qty) ||
             detail->InsertRecord(line.data());
    };
    for (int32_t m = 0; m < masters; ++m)
      failed |= master->InitRecord(rec.data()) || master->PutField(rec.data(), 1, &m) ||
                master->InsertRecord(rec.data()) || addLine(1) || addLine(2);
    // Accepts the rows just made, so that the delta taken later holds only the changes being
    // measured.
    failed |= table->AcceptChanges() != 0;
    const auto start = std::chrono::steady_clock::now();
    failed |= master->MoveToBOF() != 0;
    for (int32_t m = 0; m < masters; ++m) {
      failed |= master->MoveRelative(1) != 0;
      // Place 1 is the first detail of the current master. Multiples of 20 are multiples of 10
      // too, so those masters get both changes: 10,000 masters make 1000 modified and 500 added
      // lines.
      if (m % 10 == 0) {
        const int32_t qty = m + 3;
        failed |= detail->MoveToSeqNo(1) || detail->GetCurrentRecord(line.data()) ||
                  detail->PutField(line.data(), 1, &qty) || detail->ModifyRecord(line.data());
      }
      if (m % 20 == 0) failed |= addLine(m);
    }
    std::shared_ptr<IDSBase> delta;
    failed |= table->GetDelta(delta) || table->AcceptChanges();
    // The measured span covers the walk, the changes, the delta and accepting; building the table
    // lies before it.
    changing += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (failed) state.SkipWithError("a change through the cursors failed");
    ++runs;
    checksum += static_cast<int64_t>(lines->RecordCount() + TDSBase::Of(delta)->RecordCount());
    benchmark::DoNotOptimize(checksum);
  }
  if (runs) Seconds()["detail" + std::to_string(masters)] = changing / double(runs);
  state.SetItemsProcessed(state.iterations() * masters);
}

// Deleting every other row through a cursor in the default order with the
// change log off, while a second cursor ordered by name follows every
// deletion. Loading the table is not counted.
void BM_DeleteHalfLogOff(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const Variant packet = BytesToPacket(MakePacket(rows, 0));
  double seconds = 0;
  int64_t runs = 0, checksum = 0;
  for (auto _ : state) {
    auto table = TDSBase::Create();
    // Logging is switched off after the load and before any deletion.
    if (table->AppendData(packet, true) || table->SetProp(tpLogChanges, 0))
      state.SkipWithError("the packet did not load");
    TDSCursor cursor, byName;
    const uint32_t nameField[] = {2};
    if (cursor.InitCursor(table) || byName.InitCursor(table) || byName.SortOnFields(1, nameField, nullptr, nullptr))
      state.SkipWithError("the cursors did not open");
    const auto start = std::chrono::steady_clock::now();
    bool failed = false;
    // After each deletion the next row moves into its place.
    for (int r = 0; r < rows / 2; ++r)
      failed |= cursor.MoveToSeqNo(static_cast<uint32_t>(r + 1)) || cursor.DeleteRecord();
    uint32_t count = 0;
    // Subtracting rows / 2 rather than halving keeps the expected count right for an odd number of
    // rows as well.
    failed |= cursor.GetRecordCount(count) != 0 || count != static_cast<uint32_t>(rows - rows / 2);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (failed) state.SkipWithError("a deletion failed");
    ++runs;
    checksum += static_cast<int64_t>(table->RecordCount() + byName.OrderCount());
    benchmark::DoNotOptimize(checksum);
  }
  if (runs) Seconds()["deletelogoff" + std::to_string(rows)] = seconds / double(runs);
  state.SetItemsProcessed(state.iterations() * rows / 2);
}

void PrintDeleteSummary() {
  auto& s = Seconds();
  // Here the smallest size, and so the base, is 50,000 rows.
  if (!s.count("deletelogoff50000")) return;
  std::printf("delete 50%% of the rows, change log off:");
  for (int rows : {50000, 100000})
    if (s.count("deletelogoff" + std::to_string(rows)))
      std::printf(" %d rows %.1f ms (%.2fx per row)", rows, s["deletelogoff" + std::to_string(rows)] * 1000,
                  s["deletelogoff" + std::to_string(rows)] / rows / (s["deletelogoff50000"] / 50000));
  std::printf("\n");
}

// The growth of the cursor pattern: time per row at each size against the
// smallest run (1.0 is linear), in all and by phase.
void PrintCursorImportSummary() {
  auto& s = Seconds();
  // The undo and cancel runs repeat the modify, delete and insert phases, so only the phase that
  // sets each apart is listed.
  for (const char* name : {"cursor", "cursor-modify", "cursor-delete", "cursor-insert", "cursor-delta",
                           "cursor-accept", "undo-rollback", "cancel-revert"}) {
    const std::string key = name;
    if (!s.count(key + "10000")) continue;
    const double base = s[key + "10000"] / 10000;
    // The part after the dash names the phase in the heading: "cursor-modify" prints ", modify",
    // while plain "cursor" stands for the total and prints nothing more.
    const char* dash = std::strchr(name, '-');
    std::printf("importer's changes through cursors%s%s:", dash ? ", " : "", dash ? dash + 1 : "");
    for (int rows : {10000, 100000, 200000}) {
      const std::string sized = key + std::to_string(rows);
      if (s.count(sized))
        std::printf(" %d rows %.1f ms (%.2fx per row)", rows, s[sized] * 1000, s[sized] / rows / base);
    }
    std::printf("\n");
  }
  if (s.count("detail10000")) {
    std::printf("importer's changes in details:");
    for (int masters : {10000, 100000, 200000}) {
      const std::string key = "detail" + std::to_string(masters);
      if (s.count(key))
        std::printf(" %d masters %.1f ms (%.2fx per master)", masters, s[key] * 1000,
                    s[key] / masters / (s["detail10000"] / 10000));
    }
    std::printf("\n");
  }
}

// Packets with many attributes: table parameters and one row's attributes
// in XML, table attributes in a binary packet. Each lookup is by name, so
// the load time grows linearly with their number.
std::string ManyAttributesPacket(const std::string& kind, int count) {
  if (kind == "binary") {
    TDSWriter writer;
    writer.Init(1, 1);
    TDSDataPacketFldDesc column{};
    SetDescName(column.Name, "ID");
    column.TypeWord = MakeTypeWord(pkInt, 4);
    writer.AddColumnDesc(column);
    for (int i = 0; i < count; ++i) {
      const int32_t value = i;
      // The names A0, A1 and so on are all different, so each attribute is a new entry and none
      // replaces an earlier one.
      writer.AddAttribute(1, ("A" + std::to_string(i)).c_str(), MakeTypeWord(pkInt, 4), 4, &value);
    }
    // The single row follows the column and the attributes: one state byte, then the four bytes of
    // the ID.
    const uint8_t state = 0;
    const int32_t id = 1;
    writer.PutField(0, 1, &state);
    writer.PutField(0, 4, &id);
    return std::string(writer.Bytes());
  }
  std::string attributes;
  // Two attributes give A0="0" A1="1", each with a blank before it, so the text can be joined
  // directly to an element name or to ID="1".
  for (int i = 0; i < count; ++i) attributes += " A" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
  // Any kind other than "params" and "binary" puts the attributes on the row.
  const bool params = kind == "params";
  return "<?xml version=\"1.0\" standalone=\"yes\"?>\r\n<DATAPACKET Version=\"2.0\">\r\n  <METADATA>\r\n"
         "    <FIELDS>\r\n      <FIELD attrname=\"ID\" fieldtype=\"i4\"/>\r\n    </FIELDS>\r\n    <PARAMS" +
         (params ? attributes : std::string()) + "/>\r\n  </METADATA>\r\n  <ROWDATA>\r\n    <ROW ID=\"1\"" +
         (params ? std::string() : attributes) + "/>\r\n  </ROWDATA>\r\n</DATAPACKET>";
}

// The kind does double duty: it selects the packet's layout and begins the summary key, so it must
// match the names in PrintAttributesSummary.
void ManyAttributes(benchmark::State& state, const std::string& kind) {
  const int count = static_cast<int>(state.range(0));
  const Variant packet = BytesToPacket(ManyAttributesPacket(kind, count));
  Timed(state, kind + std::to_string(count), [&] {
    auto table = TDSBase::Create();
    if (table->AppendData(packet, true)) state.SkipWithError("the packet did not load");
    benchmark::DoNotOptimize(table->RecordCount());
  });
  state.SetItemsProcessed(state.iterations() * count);
}

void BM_XmlParams(benchmark::State& state) { ManyAttributes(state, "params"); }
void BM_XmlRowAttributes(benchmark::State& state) { ManyAttributes(state, "rowattrs"); }
void BM_BinaryTableAttributes(benchmark::State& state) { ManyAttributes(state, "binary"); }

// Time per attribute at each count against the smallest (1.0 is linear).
void PrintAttributesSummary() {
  auto& s = Seconds();
  for (const char* kind : {"params", "rowattrs", "binary"}) {
    const std::string key = kind;
    if (!s.count(key + "10000")) continue;
    std::printf("%s:", key == "params"     ? "XML table parameters"
                       : key == "rowattrs" ? "XML row attributes"
                                           : "binary table attributes");
    for (int count : {10000, 20000, 40000})
      if (s.count(key + std::to_string(count)))
        std::printf(" %d in %.1f ms (%.2fx per item)", count, s[key + std::to_string(count)] * 1000,
                    s[key + std::to_string(count)] / count / (s[key + "10000"] / 10000));
    std::printf("\n");
  }
}

// The sizes registered here and below must include those the summaries look up; without its
// smallest size a growth line has no base and is not printed.
BENCHMARK(BM_XmlParams)->Arg(10000)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XmlRowAttributes)->Arg(10000)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BinaryTableAttributes)->Arg(10000)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportChanges)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
// Every size is paired with every ending, which makes nine runs.
BENCHMARK(BM_CursorImportChanges)
    ->ArgsProduct({{10000, 100000, 200000}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DetailImportChanges)->Arg(10000)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeleteHalfLogOff)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadAndWalk)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClientDataSetLoadAndWalk)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibInflate)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadAndWalkRows)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibInflateRows)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace

// The summary needs a main of its own, because its ratios can be worked out only after all
// benchmarks have run and filled Seconds.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Initialize takes the flags it knows out of argv; anything left over ends the program with code
  // 1 before a benchmark starts.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  auto& s = Seconds();
  for (int rows : {1000, 10000}) {
    const std::string load = "load" + std::to_string(rows), inflate = "inflate" + std::to_string(rows);
    // Both sides must have run: a filter on the command line can leave either out, and indexing
    // the map would then insert a zero.
    if (s.count(load) && s.count(inflate))
      std::printf("%d packets of %d rows: load and walk / zlib inflate = %.1f\n", kPackets, rows, s[load] / s[inflate]);
  }
  for (int rows : {1000, 10000}) {
    const std::string load = "load" + std::to_string(rows), dataset = "dataset" + std::to_string(rows);
    if (s.count(load) && s.count(dataset))
      std::printf("%d packets of %d rows: through the client dataset / engine alone = %.1f\n", kPackets, rows,
                  s[dataset] / s[load]);
  }
  // 0.02 s for the smaller run and 0.21 s for the larger print 10.50x.
  if (s.count("load1000") && s.count("load10000"))
    std::printf("10x the rows: %.2fx the time of the smaller run (10 is linear)\n", s["load10000"] / s["load1000"]);
  if (s.count("import10000") && s.count("import100000"))
    std::printf("importer's changes, 10x the rows: %.2fx the time of the smaller run (10 is linear)\n",
                s["import100000"] / s["import10000"]);
  PrintCursorImportSummary();
  PrintDeleteSummary();
  PrintAttributesSummary();
  PrintOnePacketSummary();
  return 0;
}
