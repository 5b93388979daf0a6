#pragma once
// The body of the table-loading fuzz target, shared with the test that
// replays its corpus: a packet (either form) is appended to a table, every
// value of every record is read through a cursor, and the table is written
// in both forms; what it writes must load again and be written the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "packet_engine/cursor.h"
#include "packet_engine/packet_variant.h"
#include "packet_engine/table_store.h"
#include "packet_engine/type_words.h"

namespace table_load_fuzz {

inline std::string Write(TDSBase& table, int32_t mode) {
  Variant packet;
  if (table.SetProp(tpXMLStreamMode, static_cast<uintptr_t>(mode)) || table.StreamDS(packet)) std::abort();
  return PacketToBytes(packet);
}

inline void Walk(TDSBase& table) {
  for (size_t i = 0; i < table.RecordCount(); ++i) {
    const uint8_t* rec = table.StoredRecord(i);
    for (uint32_t f = 1; f <= table.Fields().size(); ++f) {
      std::vector<uint8_t> value(static_cast<size_t>(table.Field(f).Length) + 1);
      uint32_t blank = 0, len = 0;
      table.GetField(rec, f, value.data(), blank);
      if (table.Field(f).FieldType == fcBlob && table.GetBlobLen(rec, f, len) == 0) {
        std::string bytes(len & 0x7FFFFFFF, '\0');
        table.GetBlob(rec, f, 0, bytes.data(), len);
      }
    }
  }
  for (uint32_t f = 1; f <= table.Fields().size(); ++f)
    if (TDSBase* nested = table.NestedTableOfField(f)) Walk(*nested);
}

inline void Run(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto table = TDSBase::Create();
  try {
    if (table->AppendData(BytesToPacket(bytes), true) != 0) return;
  } catch (const EInvalidOperation& e) {
    // A packet cut short is refused with the stream's read error.
    if (e.Message() != "SReadError" && e.Message() != "Stream read error") std::abort();
    return;
  }
  Walk(*table);
  auto cursor = std::make_shared<TDSCursor>();
  cursor->InitCursor(table);
  uint32_t count = 0;
  cursor->GetRecordCount(count);
  for (int32_t mode : {0, 1, 1 | 8}) {
    // Types the XML form cannot hold are refused, not written wrongly.
    Variant packet;
    if (table->SetProp(tpXMLStreamMode, static_cast<uintptr_t>(mode)) || table->StreamDS(packet)) continue;
    // One trip may put things in the engine's own order (attributes, the
    // column's precision of a decimal); after it the form is a fixed point.
    auto again = TDSBase::Create();
    if (again->AppendData(packet, true) != 0) std::abort();
    const std::string second = Write(*again, mode);
    auto third = TDSBase::Create();
    if (third->AppendData(BytesToPacket(second), true) != 0) std::abort();
    if (Write(*third, mode) != second) std::abort();
  }
}

}  // namespace table_load_fuzz
