#pragma once
// The packets of the packet engine's benchmark, and the text of loading and
// walking one: a test compares that text with the committed one, so that a
// faster load is known to give the same table.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "packet_engine/cursor.h"
#include "packet_engine/data_stream_writer.h"
#include "packet_engine/table_store.h"
#include "packet_engine/type_words.h"
#include "platform/bcd.h"
#include "platform/text.h"

namespace packet_corpus {

// Ten mixed columns as the server sends them: numbers, texts, dates, a
// decimal, a flag and a small blob.
inline std::vector<DSFLDDesc> Columns() {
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

inline std::string MakePacket(int rows, int seed) {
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

// Every value of every row as the cursor gives it (the field's bytes and
// its blank flag, a blob's bytes): the first fullRows rows in hex, then a
// 64-bit FNV-1a digest of all rows.
inline std::string WalkText(const std::shared_ptr<TDSBase>& table, size_t fullRows) {
  TDSCursor cursor;
  cursor.InitCursor(table);
  std::vector<uint8_t> rec(table->RecordSize());
  std::string out;
  uint64_t digest = 1469598103934665603ull;
  auto add = [&](const void* data, size_t size, bool shown) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) {
      digest = (digest ^ p[i]) * 1099511628211ull;
      if (shown) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02X", p[i]);
        out += hex;
      }
    }
  };
  size_t row = 0;
  cursor.MoveToBOF();
  while (cursor.MoveRelative(1) == 0) {
    const bool shown = row < fullRows;
    cursor.GetCurrentRecord(rec.data());
    for (uint32_t f = 1; f <= table->Fields().size(); ++f) {
      const DSFLDDesc& field = table->Field(f);
      uint32_t blank = 0;
      if (field.FieldType == fcBlob) {
        uint32_t len = 0;
        cursor.GetBlobLen(rec.data(), f, len);
        std::vector<uint8_t> bytes(len);
        uint32_t got = len;
        if (len) cursor.GetBlob(rec.data(), f, 0, bytes.data(), got);
        add(&len, sizeof len, shown);
        add(bytes.data(), bytes.size(), shown);
      } else {
        std::vector<uint8_t> value(static_cast<size_t>(field.Length) + 8, 0);
        cursor.GetField(rec.data(), f, value.data(), blank);
        add(&blank, sizeof blank, shown);
        add(value.data(), static_cast<size_t>(field.Length), shown);
      }
      if (shown) out += f < table->Fields().size() ? " " : "\n";
    }
    ++row;
  }
  char tail[64];
  std::snprintf(tail, sizeof tail, "%zu rows, digest %016llX\n", row, static_cast<unsigned long long>(digest));
  return out + tail;
}

}  // namespace packet_corpus
