// Packets with nested tables as the server reads and writes them: the
// tree comes back as written, and a damaged packet is refused with words,
// whatever byte it ends at.
#include <gtest/gtest.h>

#include <cstring>

#include "appserver/packet_content.h"
#include "packet_engine/data_stream_format.h"
#include "packet_engine/packet_variant.h"
#include "packet_engine/type_words.h"

namespace {

// Numbers the columns from 1: the size is read before the push, so the first name gets 1 and the
// second 2. Plain columns have to be in place before AddNested is called, because Row puts the
// plain values first.
TPacketContent Table(const std::vector<std::string>& names) {
  TPacketContent t;
  for (const std::string& n : names)
    t.Columns.push_back(FieldDescToColumnDesc(FieldDescOf(n, TColumnType{TColumnKind::Int32}), int32_t(t.Columns.size()) + 1,
                                              t.Attributes));
  return t;
}

// The column and its child table are appended together, so the k-th nested column belongs to
// Nested[k]; pushing one without the other would shift every later pair. The child is moved in,
// and later changes to it go through t.Nested.
void AddNested(TPacketContent& t, const std::string& name, TPacketContent child) {
  DSFLDDesc d{};
  SetDescName(d.Name, name);
  d.FieldType = fcNestedTable;
  d.Units1 = int32_t(child.Columns.size()) + 1;
  t.Columns.push_back(FieldDescToColumnDesc(d, int32_t(t.Columns.size()) + 1, t.Attributes));
  t.Nested.push_back(std::move(child));
}

// Fields has one entry per column: four raw bytes for each value, then a blank one for each nested
// column. Row(4, {11}, 1) gives two fields and one empty child list.
TPacketRow Row(uint8_t state, std::vector<int32_t> values, size_t nested) {
  TPacketRow r;
  r.State = state;
  for (int32_t v : values) r.Fields.push_back({0, std::string(reinterpret_cast<const char*>(&v), 4)});
  for (size_t k = 0; k < nested; ++k) r.Fields.push_back({});
  r.Children.resize(nested);
  return r;
}

// The field must hold at least four bytes, as nothing checks the length before the copy.
int32_t Int(const TPacketField& f) {
  int32_t v = 0;
  std::memcpy(&v, f.Bytes.data(), 4);
  return v;
}

// Documents 1 and 2; document 1 has lines 10 and 11, line 11 has note 100.
TPacketContent Documents() {
  // Built from the innermost table outwards, since AddNested takes over the finished child.
  TPacketContent notes = Table({"NOTE_ID"});
  notes.Rows.push_back(Row(4, {100}, 0));
  TPacketContent lines = Table({"LINE_ID"});
  AddNested(lines, "notes", std::move(notes));
  lines.Rows.push_back(Row(0, {10}, 1));
  lines.Rows.push_back(Row(4, {11}, 1));
  lines.Rows[1].Children[0] = {0};
  TPacketContent docs = Table({"ID"});
  AddNested(docs, "lines", std::move(lines));
  AddAttrFromVariant(docs.Nested[0].Attributes, 0, "DetailField", true, false, Variant("DOC_ID"));
  docs.Rows.push_back(Row(0, {1}, 1));
  docs.Rows.push_back(Row(8, {2}, 1));
  docs.Rows[0].Children[0] = {0, 1};
  return docs;
}

TEST(NestedPackets, TheTreeReadsBackAsWrittenAndOnlyWhenAskedFor) {
  const Variant packet = WritePacketContent(Documents());
  EXPECT_THROW(ReadPacketContent(packet), EServerDataError) << "flat readers refuse nested columns";
  const TPacketContent c = ReadPacketContent(packet, true);
  ASSERT_EQ(c.Rows.size(), 2u);
  ASSERT_EQ(c.Nested.size(), 1u);
  // The argument is a column position: column 1 is the first nested one, so 0, and the plain ID
  // column gives -1.
  EXPECT_EQ(c.NestedIndexOf(1), 0);
  EXPECT_EQ(c.NestedIndexOf(0), -1);
  EXPECT_EQ(c.Rows[1].State, 8);
  EXPECT_EQ(c.Rows[0].Children[0], (std::vector<size_t>{0, 1}));
  EXPECT_TRUE(c.Rows[1].Children[0].empty());
  const TPacketContent& lines = c.Nested[0];
  EXPECT_EQ(VarToStr(GetAttrVariant(lines.Attributes, "DetailField", 0, false)), "DOC_ID");
  ASSERT_EQ(lines.Rows.size(), 2u);
  EXPECT_EQ(Int(lines.Rows[1].Fields[0]), 11);
  ASSERT_EQ(lines.Rows[1].Children[0].size(), 1u);
  EXPECT_EQ(Int(lines.Nested[0].Rows[lines.Rows[1].Children[0][0]].Fields[0]), 100);
  EXPECT_EQ(lines.Nested[0].Rows[0].State, 4);
}

TEST(NestedPackets, EveryCutOfAPacketIsRefusedWithWordsOrReadsWhole) {
  const std::string bytes = PacketToBytes(WritePacketContent(Documents()));
  // Runs over every proper prefix, the empty one included. Only EServerDataError is caught, so
  // another exception fails the test.
  for (size_t n = 0; n < bytes.size(); ++n) {
    SCOPED_TRACE(n);
    try {
      const TPacketContent c = ReadPacketContent(BytesToPacket(bytes.substr(0, n)), true);
      // A cut between rows is a packet with fewer rows, never one with a row cut short.
      for (const TPacketRow& r : c.Rows) EXPECT_EQ(r.Fields.size(), c.Columns.size());
    } catch (const EServerDataError& e) {
      EXPECT_FALSE(e.Message().empty());
    }
  }
}

TEST(NestedPackets, NestingBeyondTheLimitIsRefused) {
  TPacketContent t = Table({"ID"});
  // One round more than the limit allows: the loop adds kMaxPacketNesting + 1 nested columns
  // around the innermost table.
  for (int depth = 0; depth <= kMaxPacketNesting; ++depth) {
    TPacketContent up = Table({"ID"});
    AddNested(up, "n" + std::to_string(depth), std::move(t));
    t = std::move(up);
  }
  try {
    ReadPacketContent(WritePacketContent(t), true);
    FAIL() << "read";
  } catch (const EServerDataError& e) {
    EXPECT_NE(e.Message().find("deeper than"), std::string::npos) << e.Message();
  }
}

}  // namespace
