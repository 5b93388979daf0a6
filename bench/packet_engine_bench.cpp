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

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/client_dataset_walk.h"
#include "packet_engine/cursor.h"
#include "packet_engine/data_stream_writer.h"
#include "packet_engine/packet_variant.h"
#include "packet_engine/table_store.h"
#include "packet_engine/type_words.h"
#include "platform/bcd.h"
#include "platform/text.h"

namespace {

constexpr int kPackets = 100;

// Ten mixed columns as the server sends them: numbers, texts, dates, a
// decimal, a flag and a small blob.
std::vector<DSFLDDesc> Columns() {
  auto field = [](const char* name, int32_t type, int32_t units1 = 0, int32_t units2 = 0) {
    DSFLDDesc d{};
    SetDescName(d.Name, name);
    d.FieldType = type;
    d.Units1 = units1;
    d.Units2 = units2;
    return d;
  };
  return {field("ID", fcInt32),         field("NAME", fcString, 40), field("AMOUNT", fcFloat),
          field("BORN", fcDate),        field("STAMP", fcTimestamp), field("FLAG", fcBool),
          field("PRICE", fcBCD, 18, 4), field("BIG", fcInt64),       field("TITLE", fcWideString, 60),
          field("DATA", fcBlob)};
}

std::string MakePacket(int rows, int seed) {
  const auto columns = Columns();
  TDSWriter writer;
  writer.Init(1, static_cast<uint16_t>(columns.size()));
  for (size_t i = 0; i < columns.size(); ++i) {
    TAttrInfos attrs;
    writer.AddColumnDesc(TDSBase::ColumnDescOfField(columns[i], static_cast<int32_t>(i + 1), attrs));
    WriteAttrInfos(writer, attrs, static_cast<int32_t>(i + 1));
  }
  TBcd price;
  NormalizeBcd(StrToBcd("1234,5", ','), price, 18, 4);
  const std::string name = RU("Покупатель номер ");
  const std::u16string title = u"Заказ на поставку";
  const std::string blob(24, '\x5A');
  for (int r = 0; r < rows; ++r) {
    const uint8_t state = 0;
    const int32_t id = seed * rows + r;
    const std::string text = name + std::to_string(r);
    const double amount = r * 1.25;
    const int32_t day = 730000 + r % 3000;
    const double stamp = day * 86400000.0 + r % 86400000;
    const int16_t flag = r % 2 ? -1 : 0;
    const int64_t big = int64_t(r) << 33;
    writer.PutField(0, 1, &state);
    writer.PutField(0, 4, &id);
    writer.PutField(0, static_cast<uint32_t>(text.size() + 1), text.c_str());
    writer.PutField(0, 8, &amount);
    writer.PutField(0, 4, &day);
    writer.PutField(0, 8, &stamp);
    writer.PutField(0, 2, &flag);
    writer.PutField(0, sizeof price, &price);
    writer.PutField(0, 8, &big);
    if (r % 7 == 0)
      writer.PutField(1, 0, nullptr);
    else
      writer.PutField(0, static_cast<uint32_t>(title.size() * 2), title.data());
    writer.PutField(0, static_cast<uint32_t>(blob.size()), blob.data());
  }
  return std::string(writer.Bytes());
}

struct TCorpus {
  std::vector<Variant> Packets;
  std::vector<std::string> Deflated;
  std::vector<size_t> Sizes;
};

const TCorpus& Corpus(int rows) {
  static std::map<int, TCorpus> corpora;
  TCorpus& c = corpora[rows];
  if (c.Packets.empty()) {
    for (int i = 0; i < kPackets; ++i) {
      const std::string packet = MakePacket(rows, i);
      c.Packets.push_back(BytesToPacket(packet));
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
  static std::map<std::string, double> seconds;
  return seconds;
}

template <class Body>
void Timed(benchmark::State& state, const std::string& key, Body body) {
  int64_t iterations = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    body();
    ++iterations;
  }
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  if (iterations) Seconds()[key] = elapsed.count() / double(iterations);
}

void BM_LoadAndWalk(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const TCorpus& corpus = Corpus(rows);
  const auto columns = Columns();
  int64_t checksum = 0;
  Timed(state, "load" + std::to_string(rows), [&] {
    for (const Variant& packet : corpus.Packets) {
      auto table = TDSBase::Create();
      if (table->AppendData(packet, true)) state.SkipWithError("the packet did not load");
      TDSCursor cursor;
      cursor.InitCursor(table);
      std::vector<uint8_t> rec(table->RecordSize());
      std::vector<uint8_t> value(128);
      cursor.MoveToBOF();
      while (cursor.MoveRelative(1) == 0) {
        cursor.GetCurrentRecord(rec.data());
        for (uint32_t f = 1; f <= columns.size(); ++f) {
          uint32_t blank = 0;
          if (f == columns.size()) {
            uint32_t len = 0;
            cursor.GetBlobLen(rec.data(), f, len);
            checksum += len;
            continue;
          }
          cursor.GetField(rec.data(), f, value.data(), blank);
          checksum += value[0] + blank;
        }
      }
    }
    benchmark::DoNotOptimize(checksum);
  });
  state.SetItemsProcessed(state.iterations() * kPackets * rows);
}

void BM_ClientDataSetLoadAndWalk(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const TCorpus& corpus = Corpus(rows);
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
  Timed(state, "import" + std::to_string(rows), [&] {
    auto table = TDSBase::Create();
    if (table->AppendData(packet, true)) state.SkipWithError("the packet did not load");
    const DSFLDDesc& amount = table->Field(3);
    for (int r = 0; r < rows; r += 10) {
      TRecordBuffer buffer = table->NewRecordBuffer();
      table->CopyRecord(*table, table->StoredRecord(static_cast<size_t>(r)), buffer.get());
      const double value = r * 2.5 + 1;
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
    if (table->GetDelta(delta) || table->AcceptChanges()) state.SkipWithError("delta or accept failed");
    checksum += static_cast<int64_t>(TDSBase::Of(delta)->RecordCount() + table->RecordCount());
    benchmark::DoNotOptimize(checksum);
  });
  state.SetItemsProcessed(state.iterations() * rows);
}

BENCHMARK(BM_ImportChanges)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadAndWalk)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClientDataSetLoadAndWalk)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibInflate)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  auto& s = Seconds();
  for (int rows : {1000, 10000}) {
    const std::string load = "load" + std::to_string(rows), inflate = "inflate" + std::to_string(rows);
    if (s.count(load) && s.count(inflate))
      std::printf("%d packets of %d rows: load and walk / zlib inflate = %.1f\n", kPackets, rows, s[load] / s[inflate]);
  }
  for (int rows : {1000, 10000}) {
    const std::string load = "load" + std::to_string(rows), dataset = "dataset" + std::to_string(rows);
    if (s.count(load) && s.count(dataset))
      std::printf("%d packets of %d rows: through the client dataset / engine alone = %.1f\n", kPackets, rows,
                  s[dataset] / s[load]);
  }
  if (s.count("load1000") && s.count("load10000"))
    std::printf("10x the rows: %.2fx the time of the smaller run (10 is linear)\n", s["load10000"] / s["load1000"]);
  if (s.count("import10000") && s.count("import100000"))
    std::printf("importer's changes, 10x the rows: %.2fx the time of the smaller run (10 is linear)\n",
                s["import100000"] / s["import10000"]);
  return 0;
}
