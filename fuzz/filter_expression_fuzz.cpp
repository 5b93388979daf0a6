// Fuzz target for dataset filter expressions: the first byte picks the
// filter options, the rest is the filter text, set on a small dataset in
// memory whose records are then walked. Bad text is refused with a
// database error; a text that parses is evaluated on every record.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/date_time.h"
#include "platform/db/db_types.h"
#include "platform/db/filter_expression.h"
#include "platform/db/tests/memory_dataset.h"
#include "platform/exceptions.h"

namespace {

TMemDataSet& Goods() {
  static TMemDataSet* ds = [] {
    auto* d = new TMemDataSet(nullptr);
    d->AddColumn("CODE", ftString, 10);
    d->AddColumn("NAME", ftString, 30);
    d->AddColumn("QTY", ftInteger);
    d->AddColumn("PRICE", ftFloat);
    d->AddColumn("DAY", ftDate);
    d->AddColumn("FLAG", ftBoolean);
    d->AddColumn("BIG", ftLargeint);
    d->AddColumn("SUM", ftCurrency);
    d->Open();
    d->AppendRecord({"A1", "Milk", 5, 1.5, VarFromDateTime(EncodeDate(2024, 1, 15)), true,
                     int64_t(1) << 40, 12.34});
    d->AppendRecord({"A2", "\xEC\xF3\xEA\xE0", 0, 2.25, Null(), false, -7, Null()});
    d->AppendRecord({"B1", Null(), -5, Null(), VarFromDateTime(EncodeDate(1899, 12, 30)), Null(),
                     Null(), -0.01});
    return d;
  }();
  return *ds;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  TFilterOptions options;
  if (data[0] & 1) options.Include(foCaseInsensitive);
  if (data[0] & 2) options.Include(foNoPartialCompare);
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  TMemDataSet& ds = Goods();
  try {
    std::unique_ptr<TFilterExpression> e = TFilterExpression::Parse(&ds, text, options);
    for (ds.First(); !ds.Eof(); ds.Next()) {
      try {
        (void)e->Value();
        (void)e->Evaluate();
      } catch (const Exception&) {
        // a value that does not convert for this record: refused, fine
      }
    }
  } catch (const Exception&) {
  }
  try {
    ds.SetFilterOptions(options);
    ds.SetFilter(text);
    ds.SetFiltered(true);
    int records = 0;
    for (ds.First(); !ds.Eof() && records < 10; ds.Next()) ++records;
  } catch (const Exception&) {
  }
  try {
    ds.SetFiltered(false);
    ds.SetFilter("");
  } catch (const Exception&) {
  }
  return 0;
}
