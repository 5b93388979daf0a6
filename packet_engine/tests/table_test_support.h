/*
 * Builds small tables and moves values in and out of their records through the cursor, so that
 * tests need not compute offsets. A record is a plain byte buffer of RecordSize bytes: it is
 * initialised by the cursor, filled field by field, then inserted, and Current copies a stored one
 * back. Field numbers start at 1. Most helpers check the engine's result themselves, while Insert
 * returns it so that a test can expect an error. The free functions Load and Stream carry whole
 * tables to and from packet bytes.
 */
#pragma once
// Test support for tables and cursors: field descriptors in one line, and a
// table with a cursor whose records are filled through the interfaces.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "packet_engine/cursor.h"
#include "packet_engine/packet_variant.h"
#include "packet_engine/table_store.h"
#include "packet_engine/type_words.h"

namespace table_test {

// Members not named here stay zero. units1 is the width of a text or byte field, but the number of
// children for an array's elements or a nested table, whose child descriptors follow in the list.
// units2 comes last because few fields need it.
inline DSFLDDesc Fld(std::string_view name, int32_t type, int32_t units1 = 0, int32_t subtype = 0, int32_t attrs = 0,
                     int32_t units2 = 0) {
  DSFLDDesc d{};
  SetDescName(d.Name, name);
  d.FieldType = type;
  d.Units1 = units1;
  d.Units2 = units2;
  d.SubType = subtype;
  d.Attributes = attrs;
  return d;
}

// A table made by CreateDS, with one cursor on it.
class TTable {
 public:
  // topLevel is needed when the list also holds child descriptors: {A array, E, N} has two
  // top-level fields, not three. Zero means that every descriptor is top-level.
  explicit TTable(const std::vector<DSFLDDesc>& fields, uint32_t topLevel = 0)
      : Table(TDSBase::Create()), Cursor(std::make_shared<TDSCursor>()) {
    const uint32_t count = topLevel ? topLevel : static_cast<uint32_t>(fields.size());
    EXPECT_EQ(Table->CreateDS(count, fields.data(), "T"), 0u);
    EXPECT_EQ(Cursor->InitCursor(Table), 0u);
  }
  // Shares a table that already has its structure, such as one returned by Load, and opens a new
  // cursor on it.
  explicit TTable(std::shared_ptr<TDSBase> table) : Table(std::move(table)), Cursor(std::make_shared<TDSCursor>()) {
    EXPECT_EQ(Cursor->InitCursor(Table), 0u);
  }

  std::vector<uint8_t> NewRecord() const {
    std::vector<uint8_t> rec(Table->RecordSize());
    EXPECT_EQ(Cursor->InitRecord(rec.data()), 0u);
    return rec;
  }
  // PutField gets no size and reads as many bytes as the field's type needs, so T must match the
  // field: an int32_t literal for an int16 field is a different width.
  template <class T>
  void Put(std::vector<uint8_t>& rec, uint32_t field, T value) const {
    ASSERT_EQ(Cursor->PutField(rec.data(), field, &value), 0u);
  }
  void PutText(std::vector<uint8_t>& rec, uint32_t field, const std::string& text) const {
    ASSERT_EQ(Cursor->PutField(rec.data(), field, text.c_str()), 0u);
  }
  void PutWide(std::vector<uint8_t>& rec, uint32_t field, const std::u16string& text) const {
    // Builds the form the engine expects, a two-byte count of bytes and then the characters
    // without a NUL: "AB" becomes 4 followed by four bytes.
    std::string value(2 + text.size() * 2, '\0');
    const auto bytes = static_cast<uint16_t>(text.size() * 2);
    std::memcpy(value.data(), &bytes, 2);
    std::memcpy(value.data() + 2, text.data(), text.size() * 2);
    ASSERT_EQ(Cursor->PutField(rec.data(), field, value.data()), 0u);
  }
  // Writes from offset 0. An empty string passes length zero, which blanks the field.
  void PutBlob(std::vector<uint8_t>& rec, uint32_t field, const std::string& bytes) const {
    ASSERT_EQ(Cursor->PutBlob(rec.data(), field, 0, bytes.data(), static_cast<uint32_t>(bytes.size())), 0u);
  }
  void Null(std::vector<uint8_t>& rec, uint32_t field) const {
    ASSERT_EQ(Cursor->PutField(rec.data(), field, nullptr), 0u);
  }
  DSResult Insert(const std::vector<uint8_t>& rec) const { return Cursor->InsertRecord(rec.data()); }
  // Inserts a record holding one int32 value in field 1.
  void InsertInt(int32_t value) {
    auto rec = NewRecord();
    Put(rec, 1, value);
    ASSERT_EQ(Insert(rec), 0u);
  }

  // Returns a copy. Changes to it reach the table only through ModifyRecord or an insert.
  std::vector<uint8_t> Current() const {
    std::vector<uint8_t> rec(Table->RecordSize());
    EXPECT_EQ(Cursor->GetCurrentRecord(rec.data()), 0u);
    return rec;
  }
  template <class T>
  T Get(const std::vector<uint8_t>& rec, uint32_t field) const {
    T value{};
    uint32_t blank = 0;
    // The 8 spare bytes keep the copy below inside the buffer when T is wider than the field. The
    // indicator is dropped, so a blank field has to be checked with Indicator.
    std::vector<uint8_t> buf(static_cast<size_t>(Table->Field(field).Length) + 8);
    EXPECT_EQ(Cursor->GetField(rec.data(), field, buf.data(), blank), 0u);
    std::memcpy(&value, buf.data(), sizeof value);
    return value;
  }
  std::string GetText(const std::vector<uint8_t>& rec, uint32_t field) const {
    std::vector<uint8_t> buf(static_cast<size_t>(Table->Field(field).Length));
    uint32_t blank = 0;
    EXPECT_EQ(Cursor->GetField(rec.data(), field, buf.data(), blank), 0u);
    // Reads up to the first NUL, so this suits string fields and not byte or wide ones.
    return std::string(reinterpret_cast<const char*>(buf.data()));
  }
  std::string GetBlob(const std::vector<uint8_t>& rec, uint32_t field) const {
    // The length is asked for first to size the buffer, and then serves as the room given to
    // GetBlob.
    uint32_t len = 0;
    EXPECT_EQ(Cursor->GetBlobLen(rec.data(), field, len), 0u);
    std::string bytes(len, '\0');
    EXPECT_EQ(Cursor->GetBlob(rec.data(), field, 0, bytes.data(), len), 0u);
    bytes.resize(len);
    return bytes;
  }
  uint32_t Indicator(const std::vector<uint8_t>& rec, uint32_t field) const {
    uint32_t blank = 0;
    // Without a buffer, GetField reports only the indicator.
    EXPECT_EQ(Cursor->GetField(rec.data(), field, nullptr, blank), 0u);
    return blank;
  }
  uint32_t Count() const {
    uint32_t n = 0;
    EXPECT_EQ(Cursor->GetRecordCount(n), 0u);
    return n;
  }
  // The int32 values of field 1 in cursor order.
  std::vector<int32_t> Ints(uint32_t field = 1) const {
    // Reads the stored rows directly, in the cursor's order, and ignores indicators. The field
    // must be an int32.
    std::vector<int32_t> out;
    for (uint32_t index : Cursor->Order()) {
      const uint8_t* rec = Table->StoredRecord(index);
      int32_t v;
      std::memcpy(&v, rec + Table->Field(field).Offset, 4);
      out.push_back(v);
    }
    return out;
  }

  Variant Stream(int32_t xmlMode = 0) const {
    // The mode is a property of the table and stays set after the call.
    EXPECT_EQ(Table->SetProp(tpXMLStreamMode, static_cast<uintptr_t>(xmlMode)), 0u);
    Variant packet;
    EXPECT_EQ(Table->StreamDS(packet), 0u);
    return packet;
  }

  std::shared_ptr<TDSBase> Table;
  std::shared_ptr<TDSCursor> Cursor;
};

// A new table loaded from packet bytes.
inline std::shared_ptr<TDSBase> Load(std::string_view bytes, DSResult expected = 0) {
  // The table is returned even when an error was expected, so its state can still be examined.
  auto table = TDSBase::Create();
  EXPECT_EQ(table->AppendData(BytesToPacket(bytes), true), expected);
  return table;
}

inline std::string Stream(const std::shared_ptr<TDSBase>& table, int32_t xmlMode = 0) {
  EXPECT_EQ(table->SetProp(tpXMLStreamMode, static_cast<uintptr_t>(xmlMode)), 0u);
  Variant packet;
  EXPECT_EQ(table->StreamDS(packet), 0u);
  return PacketToBytes(packet);
}

}  // namespace table_test
