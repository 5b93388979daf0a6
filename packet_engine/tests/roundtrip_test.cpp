// Binary -> table -> XML -> table -> binary keeps every value of a table
// with every type the XML form holds, Cyrillic text, blobs, two levels of
// nested tables and pending changes (and no column flags, which the XML
// form does not hold). The packet of the fixture is committed
// (tests/data/every_type.dp, with its dump every_type.txt), so that
// dptool's own round trip is checked on it too.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "packet_engine/blob_codec.h"
#include "packet_engine/packet_dump.h"
#include "packet_engine/tests/table_test_support.h"
#include "platform/bcd.h"
#include "platform/text.h"

using namespace table_test;

namespace {

// A table of many field types, three levels deep and with pending changes, is streamed to XML and
// back, and the packets are compared byte for byte. TEveryType builds the table in its constructor
// through linked cursors, and Packet streams it as binary. One test runs two XML modes and looks
// for chosen values in the dump; the other compares packet and dump with files on disk, read in
// binary mode so that no line end is altered.
std::string ReadData(const std::string& name) {
  std::ifstream file(std::string(ZARVO_TEST_DATA) + "/" + name, std::ios::binary);
  EXPECT_TRUE(file) << name;
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

std::string Dump(std::string_view packet) {
  std::string text;
  EXPECT_TRUE(DumpPacket(packet, text)) << text;
  return text;
}

// A decimal as a field of that precision and scale holds it.
TBcd Bcd(const std::string& text, int precision, int scale) {
  // The comma is the decimal separator. At precision 10 and scale 2, 12345678,9 fills the field:
  // eight digits before the comma and two after.
  TBcd out;
  EXPECT_TRUE(NormalizeBcd(StrToBcd(text, ','), out, precision, scale));
  return out;
}

// The order of the constructor's calls shapes the packet, which is compared with a stored file. A
// changed field, value or order therefore needs both every_type files rewritten.
class TEveryType {
 public:
  TEveryType()
      : Top({Fld("ID", fcInt32),
             Fld("NAME", fcString, 20),
             Fld("FLAG", fcBool),
             Fld("SMALL", fcInt16),
             Fld("BIG", fcInt64),
             Fld("AMOUNT", fcFloat),
             Fld("PRICE", fcBCD, 10, 0, 0, 2),
             Fld("BORN", fcDate),
             Fld("AT", fcTime),
             Fld("STAMP", fcTimestamp),
             Fld("U16", fcUInt16),
             Fld("U32", fcUInt32),
             Fld("U64", fcUInt64),
             Fld("DEC", fcDecimal, 20, 0, 0, 4),
             Fld("SQLTS", fcSecondTimestamp),
             Fld("WIDE", fcWideString, 40),
             Fld("MEMO", fcBlob, 0, stMemo),
             Fld("RO", fcInt32),
             Fld(RU("ПОЗИЦИИ"), fcNestedTable, 3),
             Fld("N", fcInt32),
             Fld("TEXT", fcString, 10),
             Fld("PARTS", fcNestedTable, 2),
             Fld("Q", fcInt32),
             Fld("W", fcWideString, 10)},
            19) {
    // Field numbers count within one table: 19 is the last top-level field, and PARTS is field 3
    // of the lines, after N and TEXT.
    Lines = Top.Table->NestedTableOfField(19);
    Parts = Lines->NestedTableOfField(3);
    LineCursor = Link(*Top.Cursor, Lines);
    PartCursor = Link(*LineCursor, Parts);

    Master(1, RU("Иван Петров"), [&](std::vector<uint8_t>& rec) {
      Top.Put(rec, 3, int16_t(-1));
      Top.Put(rec, 4, int16_t(-32768));
      // This is -(2^53 + 1), which no double holds exactly, so a detour through floating point
      // would show.
      Top.Put(rec, 5, int64_t(-9007199254740993));
      Top.Put(rec, 6, 0.1 + 0.2);
      Top.Put(rec, 7, Bcd("12345678,9", 10, 2));
      Top.Put(rec, 8, int32_t(730519));
      Top.Put(rec, 9, int32_t(14706007));
      // Milliseconds: the day number times 86400000 plus the time of day, where 14706007 is
      // 04:05:06.007.
      Top.Put(rec, 10, 730519.0 * 86400000 + 14706007);
      Top.Put(rec, 11, uint16_t(65535));
      Top.Put(rec, 12, uint32_t(3000000000u));
      Top.Put(rec, 13, uint64_t(18446744073709551615ull));
      Top.Put(rec, 14, Bcd("-12345,6789", 20, 4));
      Top.Put(rec, 15, TSQLTimeStamp{2024, 2, 29, 23, 59, 58, 123});
      Top.PutWide(rec, 16, u"Ёжик 中 \"€\"");
      Top.PutBlob(rec, 17, CompressBlob(RU("Текст заметки\r\nвторая строка")));
      Top.Put(rec, 18, int32_t(7));
    });
    Line(10, RU("первая"));
    Part(100, u"деталь");
    Part(101, u"");
    Line(11, "");
    Master(2, "", [&](std::vector<uint8_t>& rec) {
      Top.Put(rec, 8, int32_t(693593));  // 1899-12-29
      Top.Put(rec, 9, int32_t(0));       // midnight
      Top.Put(rec, 10, 693594.0 * 86400000 + 43200000);  // 1899-12-30 12:00, a time alone in XML
      // Negative zero compares equal to zero as a number; the byte comparison is what notices a
      // lost sign.
      Top.Put(rec, 6, -0.0);
    });
    Line(20, "x");
    // Switching the log off and on again separates the base rows above from the pending changes
    // below.
    EXPECT_EQ(Top.Table->SetProp(tpLogChanges, 0), 0u);
    EXPECT_EQ(Top.Table->SetProp(tpLogChanges, 1), 0u);

    // Pending changes at every level.
    Master(3, RU("Новый"), [](std::vector<uint8_t>&) {});
    Line(30, RU("новая"));
    Part(300, u"новая деталь");
    EXPECT_EQ(Top.Cursor->MoveToSeqNo(1), 0u);
    auto rec = Top.Current();
    Top.PutText(rec, 2, RU("Иван Сидоров"));
    EXPECT_EQ(Top.Cursor->ModifyRecord(rec.data()), 0u);
    EXPECT_EQ(Top.Cursor->MoveToSeqNo(2), 0u);
    EXPECT_EQ(LineCursor->MoveToSeqNo(1), 0u);
    EXPECT_EQ(LineCursor->DeleteRecord(), 0u);
  }

  std::string Packet() { return Stream(Top.Table); }

  TTable Top;
  TDSBase* Lines;
  TDSBase* Parts;
  std::shared_ptr<TDSCursor> LineCursor, PartCursor;

 private:
  // No link fields are passed, since the nesting itself ties details to their master.
  // shared_from_this requires the nested table to be owned by a shared_ptr already.
  static std::shared_ptr<TDSCursor> Link(TDSCursor& master, TDSBase* nested) {
    auto detail = std::make_shared<TDSCursor>();
    EXPECT_EQ(detail->InitCursor(nested->shared_from_this()), 0u);
    EXPECT_EQ(master.LinkCursors(0, nullptr, nullptr, detail), 0u);
    return detail;
  }

  // Fields 2 to 18 are blanked first, the memo in field 17 with an empty blob. The set callback
  // runs last, so its values are not overwritten by the blanks.
  template <class Set>
  void Master(int32_t id, const std::string& name, Set set) {
    auto rec = Top.NewRecord();
    // A field never set is blank, not "not changed".
    for (uint32_t f = 2; f <= 18; ++f) f == 17 ? Top.PutBlob(rec, f, "") : Top.Null(rec, f);
    Top.Put(rec, 1, id);
    Top.PutText(rec, 2, name);
    set(rec);
    ASSERT_EQ(Top.Insert(rec), 0u);
  }

  void Line(int32_t n, const std::string& text) {
    std::vector<uint8_t> rec(Lines->RecordSize());
    ASSERT_EQ(LineCursor->InitRecord(rec.data()), 0u);
    ASSERT_EQ(LineCursor->PutField(rec.data(), 1, &n), 0u);
    ASSERT_EQ(LineCursor->PutField(rec.data(), 2, text.c_str()), 0u);
    ASSERT_EQ(LineCursor->InsertRecord(rec.data()), 0u);
  }

  // A wide value is a two-byte length, counted in bytes, and then the UTF-16 units without a
  // terminator: "деталь" has 6 units, so the prefix is 12 and the buffer 14 bytes.
  void Part(int32_t q, const std::u16string& w) {
    std::vector<uint8_t> rec(Parts->RecordSize());
    ASSERT_EQ(PartCursor->InitRecord(rec.data()), 0u);
    ASSERT_EQ(PartCursor->PutField(rec.data(), 1, &q), 0u);
    std::string value(2 + w.size() * 2, '\0');
    const auto bytes = static_cast<uint16_t>(w.size() * 2);
    std::memcpy(value.data(), &bytes, 2);
    std::memcpy(value.data() + 2, w.data(), w.size() * 2);
    ASSERT_EQ(PartCursor->PutField(rec.data(), 2, value.data()), 0u);
    ASSERT_EQ(PartCursor->InsertRecord(rec.data()), 0u);
  }
};

TEST(RoundTrip, BinaryTableXmlTableBinaryKeepsEveryValue) {
  TEveryType fixture;
  const std::string binary = fixture.Packet();
  auto first = Load(binary);
  for (int32_t mode : {1, 1 | 8}) {
    const std::string xml = Stream(first, mode);
    auto second = Load(xml);
    const std::string again = Stream(second);
    EXPECT_EQ(Dump(again), Dump(binary)) << mode;
    EXPECT_EQ(again, binary) << mode;
    // The XML form is a fixed point too.
    EXPECT_EQ(Stream(second, mode), xml) << mode;
  }
  // Two equal packets could both lack a value, so the dump is also searched for values the fixture
  // put in.
  const std::string dump = Dump(binary);
  for (const char* value :
       {"3000000000", "18446744073709551615", "-9007199254740993", "0.30000000000000004", "Иван Сидоров", "Ёжик 中",
        "Текст заметки", "1899-12-29", "00:00:00.000", "state 4", "state 2", "CHANGE_LOG"})
    EXPECT_NE(dump.find(value), std::string::npos) << value;
}

// The variable counts as set whatever its value, even when empty. The files are then written
// before they are read, so such a run compares the packet with what it has just stored.
TEST(RoundTrip, TheCommittedPacketIsTheFixturesPacket) {
  TEveryType fixture;
  const std::string binary = fixture.Packet();
  // ZARVO_UPDATE_GOLDEN=1 rewrites both files.
  if (std::getenv("ZARVO_UPDATE_GOLDEN")) {
    std::ofstream(std::string(ZARVO_TEST_DATA) + "/every_type.dp", std::ios::binary) << binary;
    std::ofstream(std::string(ZARVO_TEST_DATA) + "/every_type.txt", std::ios::binary) << Dump(binary);
  }
  EXPECT_EQ(binary, ReadData("every_type.dp"));
  EXPECT_EQ(Dump(binary), ReadData("every_type.txt"));
}

}  // namespace
