// The table store: record layout, field values and blanks, blob slots,
// defaults, automatic numbers, attributes and properties.
#include <gtest/gtest.h>

#include "packet_engine/data_stream_writer.h"
#include "packet_engine/tests/table_test_support.h"
#include "platform/bcd.h"
#include "platform/date_time.h"
#include "platform/text.h"

using namespace table_test;

namespace {

// string width 10, int32, blob: 5 + 12 + 5 + 18.
TEST(TableStore, RecordLayout) {
  // Each field takes one indicator byte followed by its data, after a 5-byte record header. The
  // string needs 11 data bytes for 10 characters and a NUL, so its indicator is at 5, its data at
  // 6..16, and the next indicator at 17. The blob's 17 bytes are a slot that refers to the value,
  // not the value itself.
  TTable t({Fld("S", fcString, 10), Fld("I", fcInt32), Fld("B", fcBlob)});
  EXPECT_EQ(t.Table->RecordSize(), 40u);
  struct Case {
    uint32_t field;
    int32_t indicator, data, length;
  } cases[] = {{1, 5, 6, 11}, {2, 17, 18, 4}, {3, 22, 23, 17}};
  for (const Case& c : cases) {
    const DSFLDDesc& f = t.Table->Field(c.field);
    EXPECT_EQ(f.NullOffset, c.indicator) << c.field;
    EXPECT_EQ(f.Offset, c.data) << c.field;
    EXPECT_EQ(f.Length, c.length) << c.field;
    EXPECT_EQ(f.FieldID, c.field);
  }
  TDSTableProps props;
  ASSERT_EQ(t.Table->GetProps(props), 0u);
  EXPECT_EQ(int32_t{props.RecordSize}, 40);
  EXPECT_EQ(int32_t{props.FieldCount}, 3);
  EXPECT_EQ(int32_t{props.BookmarkSize}, 20);
  // No index was created here; a new table already counts its two built-in ones.
  EXPECT_EQ(int32_t{props.IndexCount}, 2);
  EXPECT_EQ(int32_t{props.LCID}, 1024);
  EXPECT_STREQ(props.Name, "T");
}

// Units1 adds to the length only for types with a width. A string of 20 takes 21 bytes, because of
// its NUL. A wide string of 20 takes 22, because its width is already in bytes and a two-byte
// count precedes the text. Byte fields take exactly their width, and both decimal types take the
// 34 bytes of a TBcd whatever precision is given.
TEST(TableStore, LengthsByTypeCode) {
  struct Case {
    int32_t type, units1, length;
  } cases[] = {{fcString, 20, 21},     {fcDate, 0, 4},       {fcBlob, 0, 17},
               {fcBool, 0, 2},         {fcInt16, 0, 2},      {fcInt32, 0, 4},
               {fcFloat, 0, 8},        {fcBCD, 32, 34},      {fcBytes, 7, 7},
               {fcTime, 0, 4},         {fcTimestamp, 0, 8},  {fcUInt16, 0, 2},
               {fcUInt32, 0, 4},       {fcVarBytes, 9, 9},   {fcInt64, 0, 8},
               {fcUInt64, 0, 8},       {fcDecimal, 20, 34},  {fcSecondTimestamp, 0, 16},
               {fcWideString, 20, 22}, {fcNestedTable, 0, 4}};
  for (const Case& c : cases) {
    TTable t({Fld("F", c.type, c.units1)});
    EXPECT_EQ(t.Table->Field(1).Length, c.length) << c.type;
  }
  // A code the table cannot hold fails and leaves no structure behind.
  auto table = TDSBase::Create();
  // The valid field comes first on purpose: a CreateDS that kept the fields accepted before the
  // failure would leave "A" in the table. The record size of 5 checked below is the bare header.
  const DSFLDDesc bad[] = {Fld("A", fcInt32), Fld("X", fcLockInfo)};
  EXPECT_EQ(table->CreateDS(2, bad, nullptr), errNotCapable);
  EXPECT_TRUE(table->Fields().empty());
  EXPECT_EQ(table->RecordSize(), 5u);
  EXPECT_EQ(table->AddField(Fld("X", 17)), errNotCapable);
  EXPECT_TRUE(table->Fields().empty());
}

TEST(TableStore, FreshRecordAndBlanks) {
  TTable t({Fld("S", fcString, 10), Fld("I", fcInt32), Fld("B", fcBlob)});
  auto rec = t.NewRecord();
  EXPECT_EQ(rec[0], 0);
  // Indicator 2 marks a field that was not assigned since InitRecord. It differs from 1, which an
  // explicit null leaves, so code that tests for a missing value must accept both.
  for (uint32_t f = 1; f <= 3; ++f) EXPECT_EQ(t.Indicator(rec, f), 2u) << f;
  t.Null(rec, 2);
  EXPECT_EQ(t.Indicator(rec, 2), 1u);
  t.Put(rec, 2, int32_t(5));
  EXPECT_EQ(t.Indicator(rec, 2), 0u);
  EXPECT_EQ(t.Get<int32_t>(rec, 2), 5);
  // A blob is written through its own operation only.
  EXPECT_EQ(t.Cursor->PutField(rec.data(), 3, "x"), errInvalidModify);
  // Field numbers start at 1, and a number past the last field is refused with an error code
  // before any data is touched.
  EXPECT_EQ(t.Cursor->PutField(rec.data(), 9, "x"), errInvalidFieldType);
  EXPECT_EQ(t.Table->PutBlank(nullptr, 0, 1, 1), errRecordNotFound);
}

TEST(TableStore, TextValuesStayInsideTheirSlots) {
  // A wide string of 4 bytes holds two characters; the value never reaches
  // the field after it.
  TTable t({Fld("S", fcString, 3), Fld("W", fcWideString, 4), Fld("I", fcInt32)});
  auto rec = t.NewRecord();
  // The integer goes in first, so that an overlong text written afterwards would damage it. S
  // occupies bytes 6..9, W 11..16, the integer's indicator is byte 17 and its data starts at 18;
  // an unclipped "ABCDEFGHIJ" would run over both.
  t.Put(rec, 3, int32_t(0x11223344));
  t.PutText(rec, 1, "abcdef");
  t.PutWide(rec, 2, u"ABCDEFGHIJ");
  EXPECT_EQ(t.GetText(rec, 1), "abc");
  const DSFLDDesc& w = t.Table->Field(2);
  uint16_t bytes;
  // The prefix counts bytes, not characters: two characters of two bytes give 4. It must hold the
  // clipped length, or a reader would go past the slot.
  std::memcpy(&bytes, rec.data() + w.Offset, 2);
  EXPECT_EQ(bytes, 4);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(rec.data() + w.Offset + 2), 2), u"AB");
  EXPECT_EQ(t.Indicator(rec, 3), 0u);
  EXPECT_EQ(t.Get<int32_t>(rec, 3), 0x11223344);
}

TEST(TableStore, ArrayElementsAreStoredPerElementAndDescribedOnce) {
  const std::vector<DSFLDDesc> descs = {Fld("A", fcArray, 3), Fld("E", fcInt32), Fld("N", fcInt16)};
  // Only A and N are top-level, so the count is 2 although three descriptors are passed; E
  // describes the elements of A. The table expands it into one field per element: A is 1, its
  // elements are 2, 3 and 4, and N becomes 5.
  TTable t(descs, 2);
  ASSERT_EQ(t.Table->Fields().size(), 5u);
  for (uint32_t f = 2; f <= 4; ++f) EXPECT_EQ(t.Table->Field(f).ParentID, 1) << f;
  DSFLDDescList out;
  // The way back folds the three elements into one descriptor, so the list has the shape CreateDS
  // takes. FieldID keeps the expanded number, which is why N reports 5 while standing third.
  ASSERT_EQ(t.Table->GetFieldDescs(out), 0u);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(DescName(out[1].Name), "E");
  EXPECT_EQ(DescName(out[2].Name), "N");
  EXPECT_EQ(out[2].FieldID, 5);
  // The array is blank exactly when all of its elements are.
  auto rec = t.NewRecord();
  // Field 3 is the second element. Giving it a value also marks the array itself as present, and
  // setting the array to null below reaches down to all three elements.
  t.Put(rec, 3, int32_t(1));
  EXPECT_EQ(t.Indicator(rec, 1), 0u);
  t.Null(rec, 1);
  for (uint32_t f = 1; f <= 4; ++f) EXPECT_EQ(t.Indicator(rec, f), 1u) << f;
}

TEST(TableStore, BlobReadsAndWrites) {
  TTable t({Fld("I", fcInt32), Fld("B", fcBlob), Fld("R", fcBlob, 0, 0, fldAttrReadOnly)});
  auto rec = t.NewRecord();
  t.Put(rec, 1, int32_t(1));
  t.PutBlob(rec, 2, "0123456789");
  // The read-only refusal comes from PutBlob itself, before the record is inserted, so the field
  // stays without a value and the insert that follows succeeds.
  EXPECT_EQ(t.Cursor->PutBlob(rec.data(), 3, 0, "x", 1), errFieldReadOnly);
  ASSERT_EQ(t.Insert(rec), 0u);
  auto stored = t.Current();
  char buf[100] = {};
  // The length is passed in as the room in the buffer and comes back as the bytes copied. Reading
  // from offset 3 of ten bytes gives 7, and it must be set again before the next call.
  uint32_t len = 100;
  ASSERT_EQ(t.Cursor->GetBlob(stored.data(), 2, 3, buf, len), 0u);
  EXPECT_EQ(len, 7u);
  EXPECT_EQ(std::string(buf, len), "3456789");
  len = 100;
  // An offset past the end of the value is no error: the call succeeds and reports zero bytes.
  ASSERT_EQ(t.Cursor->GetBlob(stored.data(), 2, 12, buf, len), 0u);
  EXPECT_EQ(len, 0u);
  // Writing the same length again reuses the pending value; a zero length
  // makes the field blank.
  t.PutBlob(stored, 2, "abcdefghij");
  // The second write has the same ten bytes of length as the first, and the new text must replace
  // the old one completely. The value is still pending here; ModifyRecord makes it part of the
  // stored record.
  t.PutBlob(stored, 2, "ABCDEFGHIJ");
  EXPECT_EQ(t.GetBlob(stored, 2), "ABCDEFGHIJ");
  ASSERT_EQ(t.Cursor->ModifyRecord(stored.data()), 0u);
  EXPECT_EQ(t.GetBlob(t.Current(), 2), "ABCDEFGHIJ");
  t.PutBlob(stored, 2, "");
  EXPECT_EQ(t.Indicator(stored, 2), 1u);
  // A value flagged as not fetched cannot be read or replaced.
  auto other = t.NewRecord();
  // The special length is itself the flag, so no data pointer goes with it. While the value is
  // pending, GetBlobLen hands the flag back as the length instead of failing.
  ASSERT_EQ(t.Cursor->PutBlob(other.data(), 2, 0, nullptr, kBlobNotFetched), 0u);
  uint32_t pending = 0;
  ASSERT_EQ(t.Cursor->GetBlobLen(other.data(), 2, pending), 0u);
  EXPECT_EQ(pending, kBlobNotFetched);
  TBlobSlot slot;
  // The slot is copied out, changed and copied back, because its offset in the record need not be
  // aligned for a TBlobSlot. Moving the flag to the committed length and clearing HasPending
  // imitates a stored value that was left out of a packet; from then on length, read and write are
  // all refused.
  std::memcpy(&slot, other.data() + t.Table->Field(2).Offset, sizeof slot);
  slot.CommittedLen = static_cast<int32_t>(kBlobNotFetched);
  slot.HasPending = 0;
  std::memcpy(other.data() + t.Table->Field(2).Offset, &slot, sizeof slot);
  EXPECT_EQ(t.Cursor->GetBlobLen(other.data(), 2, pending), errBlobNotFetched);
  EXPECT_EQ(t.Cursor->GetBlob(other.data(), 2, 0, buf, len), errBlobNotFetched);
  EXPECT_EQ(t.Cursor->PutBlob(other.data(), 2, 0, "x", 1), errBlobNotFetched);
  EXPECT_EQ(t.Table->ReleaseBlobs(0), 0u);
}

TEST(TableStore, ABlobHandleThatNamesNothingIsRefused) {
  TTable t({Fld("I", fcInt32), Fld("B", fcBlob)});
  auto rec = t.NewRecord();
  t.PutBlob(rec, 2, "value");
  ASSERT_EQ(t.Insert(rec), 0u);
  // This copy is taken while the record still exists, so its slot keeps a handle to the value that
  // the deletion below frees.
  auto copy = t.Current();
  // With logging on, a delete is kept as a change and the old value stays reachable. Logging has
  // to be off for the blob to be released at once.
  ASSERT_EQ(t.Table->SetProp(tpLogChanges, 0), 0u);
  ASSERT_EQ(t.Cursor->DeleteRecord(), 0u);  // the record and its blob value are gone
  uint32_t len = 5;
  char buf[8];
  EXPECT_EQ(t.Cursor->GetBlob(copy.data(), 2, 0, buf, len), errInvalidBlock);
  // A handle made up by the caller is refused the same way.
  TBlobSlot forged{5, 0x7777, 0, 0, 0};
  std::memcpy(copy.data() + t.Table->Field(2).Offset, &forged, sizeof forged);
  EXPECT_EQ(t.Cursor->GetBlob(copy.data(), 2, 0, buf, len), errInvalidBlock);
}

// A table with AUTOINCVALUE 10, loaded from a packet without rows.
std::shared_ptr<TDSBase> AutoIncTable() {
  // The packet is built by hand because the counter's starting value comes in as an attribute. The
  // order matters: ColumnDescOfField fills attrs for one column, and these must be written right
  // after that column and before the next one is described.
  TDSWriter w;
  w.Init(1, 2);
  TAttrInfos attrs;
  const DSFLDDesc id = Fld("ID", fcInt32, 4, stAutoinc), name = Fld("NAME", fcString, 10);
  w.AddColumnDesc(TDSBase::ColumnDescOfField(id, 1, attrs));
  WriteAttrInfos(w, attrs, 1);
  w.AddColumnDesc(TDSBase::ColumnDescOfField(name, 2, attrs));
  WriteAttrInfos(w, attrs, 2);
  const int32_t ten = 10;
  // The counter is the last number used, not the next one, so the first record of a table loaded
  // from this packet gets 11.
  w.AddAttribute(1, "AUTOINCVALUE", 0x10004, 4, &ten);
  return Load(w.Bytes());
}

TEST(TableStore, AutomaticNumbersFollowTheLargestGiven) {
  TTable t(AutoIncTable());
  EXPECT_EQ(t.Table->Field(1).SubType, stAutoinc);
  for (int i = 0; i < 2; ++i) {
    auto rec = t.NewRecord();
    t.PutText(rec, 2, "x");
    ASSERT_EQ(t.Insert(rec), 0u);
  }
  EXPECT_EQ(t.Ints(), (std::vector<int32_t>{11, 12}));
  EXPECT_EQ(t.Table->AutoIncValue(), 12);
  // A number given once is not given again after its record is deleted.
  ASSERT_EQ(t.Cursor->MoveToEOF(), 0u);
  // MoveToEOF stops behind the last record, so one step back is needed to stand on the record
  // numbered 12.
  ASSERT_EQ(t.Cursor->MoveRelative(-1), 0u);
  ASSERT_EQ(t.Cursor->DeleteRecord(), 0u);
  auto rec = t.NewRecord();
  ASSERT_EQ(t.Insert(rec), 0u);
  // The counter stays at 12 after the delete, which gives 13 here. Taking the largest number
  // present plus one would hand out 12 again.
  EXPECT_EQ(t.Ints(), (std::vector<int32_t>{11, 13}));
  // A value given by the caller is kept, and numbering goes on after it.
  rec = t.NewRecord();
  // A given 40 raises the counter to 40, so the next record gets 41 and the numbers between 13 and
  // 40 are skipped.
  t.Put(rec, 1, int32_t(40));
  ASSERT_EQ(t.Insert(rec), 0u);
  rec = t.NewRecord();
  ASSERT_EQ(t.Insert(rec), 0u);
  EXPECT_EQ(t.Ints(), (std::vector<int32_t>{11, 13, 40, 41}));
  // With numbering off the field stays blank.
  ASSERT_EQ(t.Table->SetProp(tpAutoIncDisabled, 1), 0u);
  rec = t.NewRecord();
  ASSERT_EQ(t.Insert(rec), 0u);
  EXPECT_EQ(t.Indicator(t.Current(), 1), 2u);
}

// A refused insert leaves the table empty and the caller's buffer usable, so the same record can
// be inserted again once the callback supplies the missing value.
TEST(TableStore, RequiredFieldsAndTheCalculationCallback) {
  TTable t({Fld("I", fcInt32, 0, 0, fldAttrRequired), Fld("J", fcInt32)});
  auto rec = t.NewRecord();
  EXPECT_EQ(t.Insert(rec), errFieldRequired);
  EXPECT_EQ(t.Table->RecordCount(), 0u);
  // The callback runs before the check and may fill the field.
  static int calls = 0;
  // The 7 is the caller's own datum, passed through to the callback unchanged. The counter above
  // is static so that the lambda needs no capture and can still convert to a plain function
  // pointer.
  t.Table->SetFieldCalculation(7, [](uintptr_t data, uint8_t* buffer) -> DSResult {
    ++calls;
    EXPECT_EQ(data, 7u);
    // Offsets are those of the record layout: after the 5-byte header comes the indicator of field
    // 1 at 5 and its value at 6. Both must be written, since the required check looks for a
    // present field.
    buffer[5] = 0;  // field 1 present
    const int32_t v = 99;
    std::memcpy(buffer + 6, &v, 4);
    return 0;
  });
  ASSERT_EQ(t.Insert(rec), 0u);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(t.Ints(), std::vector<int32_t>{99});
}

// Stores the text under the attribute name InitRecord looks for. The length includes the closing
// NUL. The field number is 1-based, and 0 would attach the text to the table instead.
void AddDefault(TDSBase& table, uint32_t field, const std::string& text) {
  ASSERT_EQ(
      table.AddOptParameter(field, "NFDEFAULT_X2", 0x00490002, static_cast<uint32_t>(text.size() + 1), text.c_str()),
      0u);
}

TEST(TableStore, DefaultValues) {
  TTable t({Fld("S", fcString, 10), Fld("W", fcWideString, 20), Fld("I", fcInt16), Fld("U", fcUInt32), Fld("B", fcBool),
            Fld("F", fcFloat), Fld("D", fcDate), Fld("T", fcTime), Fld("C", fcBCD, 10, 0, 0, 2), Fld("X", fcInt32),
            Fld("L", fcInt64)});
  AddDefault(*t.Table, 1, "'abc'");
  AddDefault(*t.Table, 2, RU("'Ёж'"));
  AddDefault(*t.Table, 3, "-12");
  AddDefault(*t.Table, 4, "3000000000");
  AddDefault(*t.Table, 5, "True");
  AddDefault(*t.Table, 6, "1,5");
  AddDefault(*t.Table, 7, "2");    // 1900-01-01
  AddDefault(*t.Table, 8, "0,5");  // noon
  AddDefault(*t.Table, 9, "12,25");
  AddDefault(*t.Table, 11, "5000000000");
  ASSERT_EQ(t.Table->AddOptParameter(0, "NFDEFAULT_X2", 0x00490002, 2, "1"), 0u);  // the table's own: ignored
  // InitRecord, called by NewRecord, converts the texts anew for each record, so defaults added
  // after the table was created still take effect.
  auto rec = t.NewRecord();
  EXPECT_EQ(t.GetText(rec, 1), "abc");
  const DSFLDDesc& w = t.Table->Field(2);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(rec.data() + w.Offset + 2), 2), u"Ёж");
  EXPECT_EQ(t.Get<int16_t>(rec, 3), -12);
  EXPECT_EQ(t.Get<uint32_t>(rec, 4), 3000000000u);
  // True is stored as -1, all bits set, and not as 1.
  EXPECT_EQ(t.Get<int16_t>(rec, 5), -1);
  EXPECT_EQ(t.Get<double>(rec, 6), 1.5);
  // Dates count days with 0001-01-01 as day 1. The default 2 is a date-time value whose day 0 is
  // 1899-12-30, so 693594 is added: 693594 + 2 = 693596.
  EXPECT_EQ(t.Get<int32_t>(rec, 7), 693596);
  // Times are milliseconds since midnight: half of 86400000 is 43200000.
  EXPECT_EQ(t.Get<int32_t>(rec, 8), 43200000);
  EXPECT_EQ(BcdToStr(t.Get<TBcd>(rec, 9), '.'), "12.25");
  EXPECT_EQ(t.Indicator(rec, 10), 2u);
  EXPECT_EQ(t.Get<int64_t>(rec, 11), 5000000000);
  // A default that does not convert leaves InitRecord as an exception.
  AddDefault(*t.Table, 10, "x");
  // The conversion error is thrown rather than returned as a DSResult, so a caller that only
  // checks the result code would not catch it.
  EXPECT_THROW(t.Cursor->InitRecord(rec.data()), EInvalidOperation);
}

// The bytes of a value, for comparing with a field's record bytes.
template <class T>
std::string Raw(T v) {
  // Gives the bytes in the machine's own order, the same order in which the record holds them.
  return std::string(reinterpret_cast<const char*>(&v), sizeof v);
}

// Every field type with a default text that converts and one that does not
// (a text field takes any text; blob and byte fields become blank). A
// Boolean reads as the platform reads text: True/False in any case, or a
// number, 0 false and any other true.
TEST(TableStore, DefaultTextOfEveryType) {
  TBcd bcd;
  ASSERT_TRUE(TryStrToBcd("12,25", bcd));
  // A timestamp field holds milliseconds as a double, built from the day number and the time:
  // 693596 * 86400000 + 43200000 for the value 2.5.
  const double stampMs = TimeStampToMSecs(DateTimeToTimeStamp(2.5));
  struct Case {
    DSFLDDesc field;
    std::string text;
    std::string bytes;  // the start of the field's data; "" with ok false: a conversion error
    bool ok = true;
  } cases[] = {
      {Fld("S", fcString, 10), "'abc'", std::string("abc\0", 4)},
      {Fld("S", fcString, 10), "x y", std::string("x y\0", 4)},
      {Fld("W", fcWideString, 10), "'ab'", Raw<uint16_t>(4) + std::string("a\0b\0", 4)},
      {Fld("I", fcInt16), "-12", Raw<int16_t>(-12)},
      {Fld("I", fcInt16), "40000", "", false},
      {Fld("U", fcUInt16), "65535", Raw<uint16_t>(65535)},
      {Fld("U", fcUInt16), "-1", "", false},
      {Fld("I", fcInt32), "-5", Raw<int32_t>(-5)},
      {Fld("I", fcInt32), "1x", "", false},
      {Fld("U", fcUInt32), "3000000000", Raw<uint32_t>(3000000000u)},
      {Fld("U", fcUInt32), "-1", "", false},
      {Fld("L", fcInt64), "-5000000000", Raw<int64_t>(-5000000000)},
      {Fld("L", fcInt64), "five", "", false},
      {Fld("L", fcUInt64), "7", Raw<int64_t>(7)},
      {Fld("L", fcUInt64), "", "", false},
      {Fld("B", fcBool), "1", Raw<int16_t>(-1)},
      {Fld("B", fcBool), "0", Raw<int16_t>(0)},
      {Fld("B", fcBool), "-1", Raw<int16_t>(-1)},
      {Fld("B", fcBool), "2", Raw<int16_t>(-1)},
      {Fld("B", fcBool), "true", Raw<int16_t>(-1)},
      {Fld("B", fcBool), " FALSE ", Raw<int16_t>(0)},
      {Fld("B", fcBool), "yes", "", false},
      {Fld("B", fcBool), "", "", false},
      {Fld("F", fcFloat), "1,5", Raw<double>(1.5)},
      {Fld("F", fcFloat), "1.5", Raw<double>(1.5)},
      {Fld("F", fcFloat), "one", "", false},
      {Fld("D", fcDate), "2", Raw<int32_t>(693596)},
      {Fld("D", fcDate), "x", "", false},
      {Fld("T", fcTime), "0,5", Raw<int32_t>(43200000)},
      {Fld("T", fcTime), "x", "", false},
      {Fld("TS", fcTimestamp), "2,5", Raw<double>(stampMs)},
      {Fld("TS", fcTimestamp), "x", "", false},
      {Fld("C", fcBCD, 10, 0, 0, 2), "12,25", Raw<TBcd>(bcd)},
      {Fld("C", fcBCD, 10, 0, 0, 2), "x", "", false},
      {Fld("C", fcDecimal, 10, 0, 0, 2), "12,25", Raw<TBcd>(bcd)},
      {Fld("C", fcDecimal, 10, 0, 0, 2), "1..2", "", false},
  };
  // Each case gets its own table of one field, so a default that fails cannot disturb the next
  // case.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(DescName(c.field.Name)) + " " + std::to_string(c.field.FieldType) + " '" + c.text + "'");
    TTable t({c.field});
    AddDefault(*t.Table, 1, c.text);
    // The buffer is made here and not by NewRecord, because that helper initialises the record
    // itself and the expected exception would escape from it.
    std::vector<uint8_t> rec(t.Table->RecordSize());
    if (!c.ok) {
      // The conversion's error leaves InitRecord as an exception.
      EXPECT_THROW(t.Cursor->InitRecord(rec.data()), EInvalidOperation);
      continue;
    }
    ASSERT_EQ(t.Cursor->InitRecord(rec.data()), 0u);
    const DSFLDDesc& f = t.Table->Field(1);
    EXPECT_EQ(rec[f.NullOffset], niPresent);
    // Only as many bytes as the case lists are compared, so what follows a short text in its slot
    // does not matter. The text cases give an explicit length of 4 to keep the NUL in the
    // comparison.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(rec.data() + f.Offset), c.bytes.size()), c.bytes);
    // The record then inserts.
    EXPECT_EQ(t.Insert(rec), 0u);
  }
  // A default on these types is skipped without an error, unlike a text that fails to convert. The
  // byte field needs a width of 4 to be a usable field at all.
  for (int32_t type : {fcBlob, fcBytes}) {
    TTable t({Fld("X", type, type == fcBytes ? 4 : 0)});
    AddDefault(*t.Table, 1, "1");
    auto rec = t.NewRecord();
    EXPECT_EQ(t.Indicator(rec, 1), niBlank) << type;
  }
}

TEST(TableStore, Attributes) {
  TTable t({Fld("I", fcInt32)});
  ASSERT_EQ(t.Table->AddOptParameter(1, "ORIGIN", 0x00490002, 4, "abc"), 0u);
  const uint8_t bytes[] = {1, 2, 3};
  ASSERT_EQ(t.Table->AddOptParameter(0, "RAW", 0x004B0001, 3, bytes), 0u);
  const char* name = "ORIGIN";
  uint32_t type = 0, len = 0;
  const void* value = nullptr;
  // Position 0 means a lookup by field and name. A position from 1 on, as used below, walks the
  // attributes of the whole table and returns the name as well.
  ASSERT_EQ(t.Table->GetOptParameter(0, 1, name, type, len, value), 0u);
  EXPECT_EQ(len, 4u);
  EXPECT_STREQ(static_cast<const char*>(value), "abc");
  ASSERT_EQ(t.Table->GetOptParameter(2, 0, name, type, len, value), 0u);
  EXPECT_STREQ(name, "RAW");
  EXPECT_EQ(len, 7u);  // a uint32 length, then the bytes
  EXPECT_EQ(t.Table->GetOptParameter(3, 0, name, type, len, value), errBadOptParam);
  ASSERT_EQ(t.Table->DropOptParameter(1, "ORIGIN"), 0u);
  // The lookup by position pointed name at "RAW", so it has to be set again before searching by
  // name.
  name = "ORIGIN";
  EXPECT_EQ(t.Table->GetOptParameter(0, 1, name, type, len, value), errBadOptParam);
}

TEST(TableStore, Properties) {
  TTable t({Fld("I", fcInt32)});
  // A recognisable value in the cell shows whether GetProp wrote to it, since the result is 0 in
  // either case.
  uint32_t cell = 0xDEADBEEF;
  // Properties without a meaning leave the cell alone.
  for (int32_t prop : {11, 13, 16, 17, 99}) {
    EXPECT_EQ(t.Table->GetProp(prop, &cell), 0u) << prop;
    EXPECT_EQ(cell, 0xDEADBEEFu) << prop;
  }
  struct Set {
    int32_t prop;
    DSResult result;
  } sets[] = {{2, errNotCapable},
              {5, errNotCapable},
              {10, errNotCapable},
              {17, errNotCapable},
              {13, errNotImplemented},
              {18, errNotImplemented},
              {11, 0},
              {16, 0}};
  for (const Set& s : sets) EXPECT_EQ(t.Table->SetProp(s.prop, 1), s.result) << s.prop;
  ASSERT_EQ(t.Table->GetProp(tpLogChanges, &cell), 0u);
  // Logging is on in a new table, and a true property reads as -1, all bits set.
  EXPECT_EQ(cell, 0xFFFFFFFFu);
  t.InsertInt(1);
  t.InsertInt(2);
  ASSERT_EQ(t.Table->GetProp(tpChangeCount, &cell), 0u);
  EXPECT_EQ(cell, 2u);
  // Switching logging off merges the changes.
  ASSERT_EQ(t.Table->SetProp(tpLogChanges, 0), 0u);
  ASSERT_EQ(t.Table->GetProp(tpChangeCount, &cell), 0u);
  EXPECT_EQ(cell, 0u);
  // Merging drops the log but keeps the records: two inserts leave no changes and two stored rows.
  ASSERT_EQ(t.Table->GetProp(tpStoredRecords, &cell), 0u);
  EXPECT_EQ(cell, 2u);
  ASSERT_EQ(t.Table->SetProp(tpReadOnly, 1), 0u);
  TDSTableProps props;
  ASSERT_EQ(t.Table->GetProps(props), 0u);
  EXPECT_EQ(int32_t{props.ReadOnly}, -1);
  EXPECT_EQ(t.Insert(t.NewRecord()), errTableReadOnly);
  TDSBase* self = nullptr;
  // This property writes a whole pointer, so the cell must be pointer-sized and not the uint32_t
  // used for the others.
  ASSERT_EQ(t.Table->GetProp(tpTableObject, &self), 0u);
  EXPECT_EQ(self, t.Table.get());
  // The text starts as "x" to show that a code without a message clears it rather than leaving the
  // old one.
  std::string text = "x";
  ASSERT_EQ(t.Table->GetErrorString(errConstraintFailed, text), 0u);
  EXPECT_EQ(text, "");
  ASSERT_EQ(t.Table->GetErrorString(errRecordNotFound, text), 0u);
  EXPECT_EQ(text, "Record was not found");
  EXPECT_EQ(t.Table->Reserved1(nullptr), 0u);
  EXPECT_EQ(t.Table->MakeEmbedded(nullptr, 0, 0, nullptr), errNotImplemented);
}

TEST(TableStore, NestedTables) {
  const std::vector<DSFLDDesc> descs = {Fld("ID", fcInt32), Fld("D", fcNestedTable, 1), Fld("X", fcInt32),
                                        Fld("N", fcString, 5)};
  // Three of the four descriptors are top-level. D announces one child, so X belongs to the nested
  // table and the top table gets ID, D and N.
  TTable t(descs, 3);
  ASSERT_EQ(t.Table->Fields().size(), 3u);
  TDSBase* nested = t.Table->NestedTableOfField(2);
  ASSERT_NE(nested, nullptr);
  ASSERT_EQ(nested->Fields().size(), 2u);
  // The nested table adds a link field after its own fields, which ties each row to its master
  // record. It counts as a field, so one described column gives two.
  EXPECT_EQ(DescName(nested->Fields()[1].Name), "LINK_FIELD");
  EXPECT_EQ(nested->LinkFieldNo(), 2);
  EXPECT_EQ(t.Table->Field(2).Units1, 2);  // its descriptors, the link field included
  std::shared_ptr<IDSBase> ds;
  ASSERT_EQ(t.Table->GetEmbeddedDS(2, ds), 0u);
  EXPECT_EQ(ds.get(), static_cast<IDSBase*>(nested));
  // Number 0, the plain fields 1 and 3, and the missing 9 all succeed with a null table. At the
  // first pass ds still holds the nested table, so a call that left its output alone would be
  // noticed.
  for (uint32_t id : {0u, 1u, 3u, 9u}) {
    ASSERT_EQ(t.Table->GetEmbeddedDS(id, ds), 0u);
    EXPECT_EQ(ds, nullptr) << id;
  }
}

}  // namespace
