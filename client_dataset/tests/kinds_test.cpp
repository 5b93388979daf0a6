// A dataset of every field kind, a blob and a nested table, through
// editing, Delta, binary and XML files and back.
#include <cstdio>
#include <filesystem>

#include "cds_fixture.h"
#include "packet_engine/packet_dump.h"
#include "packet_engine/packet_variant.h"
#include "platform/bcd.h"
#include "platform/db/blob_fields.h"
#include "platform/date_time.h"
#include "platform/db/object_fields.h"
#include "platform/streams.h"

namespace {

// FillRow and ExpectRow reach these columns by name, so a column added here needs a value in the
// one and a check in the other.
void DefineAllKinds(TClientDataSet& ds) {
  TFieldDefs* d = ds.FieldDefs();
  d->Add("S", ftString, 30);
  d->Add("W", ftWideString, 20);
  d->Add("SI", ftSmallint);
  d->Add("I", ftInteger);
  d->Add("WD", ftWord);
  d->Add("L", ftLargeint);
  d->Add("AI", ftAutoInc);
  d->Add("B", ftBoolean);
  d->Add("F", ftFloat);
  d->Add("C", ftCurrency);
  // For the decimal kinds the size is the number of decimals: 2 here and 4 for FN, matching the
  // values 1234,56 and -98765,4321 that FillRow stores.
  TFieldDef* bcd = d->Add("N", ftBCD, 2);
  bcd->SetPrecision(12);
  TFieldDef* fmt = d->Add("FN", ftFMTBcd, 4);
  fmt->SetPrecision(18);
  d->Add("D", ftDate);
  d->Add("T", ftTime);
  d->Add("DT", ftDateTime);
  d->Add("TS", ftTimeStamp);
  d->Add("BY", ftBytes, 4);
  d->Add("VB", ftVarBytes, 8);
  d->Add("BL", ftBlob);
  d->Add("M", ftMemo);
  d->Add("G", ftGraphic);
  d->Add("FX", ftFixedChar, 5);
  d->Add("GU", ftGuid, 38);
  // The child definitions become the columns of the nested table held by each row.
  TFieldDef* nested = d->Add("LINES", ftDataSet);
  nested->ChildDefs()->Add("QTY", ftInteger);
  nested->ChildDefs()->Add("TEXT", ftString, 20);
}

// The text with its braces is 38 characters long, the size given to the GU column.
const std::string kGuid = "{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}";

void FillRow(TClientDataSet& ds, int n) {
  ds.Append();
  ds.FieldByName("S")->SetAsString(RU("Привет, мир ") + std::to_string(n));
  ds.FieldByName("W")->SetAsWideString(u"Широкий");
  ds.FieldByName("SI")->SetAsInteger(-12);
  ds.FieldByName("I")->SetAsInteger(100000 + n);
  // 65000 is above the signed 16-bit maximum of 32767, so a column read as signed would show a
  // different number.
  ds.FieldByName("WD")->SetAsInteger(65000);
  // Bit 40 lies beyond 32 bits, so a value cut to an integer would come back as 0.
  ds.FieldByName("L")->SetAsVariant(Variant(int64_t(1) << 40));
  ds.FieldByName("B")->SetAsBoolean(true);
  ds.FieldByName("F")->SetAsFloat(3.25);
  ds.FieldByName("C")->SetAsFloat(12.3456);
  // The text form of a decimal uses a comma here, both on the way in and in ExpectRow.
  ds.FieldByName("N")->SetAsString("1234,56");
  ds.FieldByName("FN")->SetAsString("-98765,4321");
  ds.FieldByName("D")->SetAsDateTime(EncodeDate(2024, 2, 29));
  ds.FieldByName("T")->SetAsDateTime(EncodeTime(13, 45, 30, 500));
  ds.FieldByName("DT")->SetAsDateTime(EncodeDate(1999, 12, 31) + EncodeTime(23, 59, 58, 0));
  ds.FieldByName("TS")->SetAsDateTime(EncodeDate(2001, 1, 2) + EncodeTime(3, 4, 5, 0));
  ds.FieldByName("BY")->SetAsString(std::string("\x01\x02\x03\x04", 4));
  // The length is given explicitly because the value starts with a zero byte, where a plain C
  // string would already end. The blob below ends in a zero and a one for a similar reason: bytes
  // after a zero must survive.
  ds.FieldByName("VB")->SetAsString(std::string("\x00\xFF\x10", 3));
  ds.FieldByName("BL")->SetAsString(std::string(3000, 'x') + std::string("\x00\x01", 2));
  ds.FieldByName("M")->SetAsString(RU("Длинный текст памятки"));
  ds.FieldByName("FX")->SetAsString("AB");
  ds.FieldByName("GU")->SetAsString(kGuid);
  // The master row is posted before its nested rows are added.
  ds.Post();
  TDataSet* lines = static_cast<TDataSetField*>(ds.FieldByName("LINES"))->NestedDataSet();
  lines->AppendRecord({n, RU("Строка ") + std::to_string(n)});
  lines->AppendRecord({n * 10, "second"});
  // Ends an edit that the nested appends may have left open, so the next row starts from browse
  // state.
  ds.CheckBrowseMode();
}

// What every field shows of row n (after the edits of the test).
void ExpectRow(TClientDataSet& ds, int n) {
  SCOPED_TRACE("row " + std::to_string(n));
  EXPECT_EQ(ds.FieldByName("S")->AsString(), RU("Привет, мир ") + std::to_string(n));
  EXPECT_EQ(ds.FieldByName("W")->AsWideString(), u"Широкий");
  EXPECT_EQ(ds.FieldByName("SI")->AsInteger(), -12);
  EXPECT_EQ(ds.FieldByName("I")->AsInteger(), 100000 + n);
  EXPECT_EQ(ds.FieldByName("WD")->AsInteger(), 65000);
  EXPECT_EQ(ds.FieldByName("L")->AsVariant().AsInt64(), int64_t(1) << 40);
  EXPECT_FALSE(ds.FieldByName("AI")->IsNull());
  EXPECT_TRUE(ds.FieldByName("B")->AsBoolean());
  EXPECT_DOUBLE_EQ(ds.FieldByName("F")->AsFloat(), 3.25);
  EXPECT_DOUBLE_EQ(ds.FieldByName("C")->AsFloat(), 12.3456);
  EXPECT_EQ(ds.FieldByName("N")->AsString(), "1234,56");
  EXPECT_EQ(ds.FieldByName("FN")->AsString(), "-98765,4321");
  EXPECT_EQ(ds.FieldByName("D")->AsDateTime(), EncodeDate(2024, 2, 29));
  // Date-times count in days with the time as a fraction, so a time may differ in its last digits
  // after conversion. The tolerance of 1e-9 day is about 0.09 milliseconds. D is a whole number of
  // days and is compared exactly.
  EXPECT_NEAR(ds.FieldByName("T")->AsDateTime(), EncodeTime(13, 45, 30, 500), 1e-9);
  EXPECT_NEAR(ds.FieldByName("DT")->AsDateTime(), EncodeDate(1999, 12, 31) + EncodeTime(23, 59, 58, 0), 1e-9);
  EXPECT_NEAR(ds.FieldByName("TS")->AsDateTime(), EncodeDate(2001, 1, 2) + EncodeTime(3, 4, 5, 0), 1e-9);
  EXPECT_EQ(ds.FieldByName("BY")->AsString(), std::string("\x01\x02\x03\x04", 4));
  EXPECT_EQ(ds.FieldByName("VB")->AsString(), std::string("\x00\xFF\x10", 3));
  EXPECT_EQ(ds.FieldByName("BL")->AsString(), std::string(3000, 'x') + std::string("\x00\x01", 2));
  EXPECT_EQ(ds.FieldByName("M")->AsString(), RU("Длинный текст памятки"));
  EXPECT_TRUE(ds.FieldByName("G")->IsNull());
  // FX is five characters wide but reads back as the two that were stored, without padding.
  EXPECT_EQ(ds.FieldByName("FX")->AsString(), "AB");
  EXPECT_EQ(ds.FieldByName("GU")->AsString(), kGuid);
  TDataSet* lines = static_cast<TDataSetField*>(ds.FieldByName("LINES"))->NestedDataSet();
  // Two lines are right for row 3 as well, since the test removes one of its lines and adds
  // another. Only the first line is checked here because the test leaves that one alone.
  ASSERT_EQ(lines->RecordCount(), 2);
  lines->First();
  EXPECT_EQ(lines->FieldByName("QTY")->AsInteger(), n);
  EXPECT_EQ(lines->FieldByName("TEXT")->AsString(), RU("Строка ") + std::to_string(n));
}

std::string TempFile(const std::string& name) {
  // The process id keeps test processes running at the same time from writing to each other's
  // files.
  return (std::filesystem::temp_directory_path() / ("cds_" + std::to_string(::getpid()) + "_" + name)).string();
}

}  // namespace

TEST_F(CdsTest, EveryKindSurvivesEditingDeltaAndFiles) {
  TClientDataSet ds(nullptr);
  DefineAllKinds(ds);
  ds.CreateDataSet();
  for (int n = 1; n <= 3; ++n) FillRow(ds, n);
  // An edit, a deletion and a nested edit, all in the change log.
  ASSERT_TRUE(ds.Locate("I", 100002, {}));
  ds.Delete();
  ASSERT_TRUE(ds.Locate("I", 100003, {}));
  TDataSet* lines = static_cast<TDataSetField*>(ds.FieldByName("LINES"))->NestedDataSet();
  // Row 3 starts with nested quantities 3 and 30. Deleting the last and appending 7 leaves 3 and
  // 7, which is what both files must give back.
  lines->Last();
  lines->Delete();
  lines->Append();
  lines->FieldByName("QTY")->SetAsInteger(7);
  lines->Post();
  // Closes any edit still open on the master, so that Delta and the saved files include the nested
  // changes.
  ds.CheckBrowseMode();
  EXPECT_FALSE(VarIsNull(ds.Delta()));

  const std::string bin = TempFile("all.cds"), xml = TempFile("all.xml");
  ds.SaveToFile(bin);
  ds.SaveToFile(xml, dfXML);
  for (const std::string& file : {bin, xml}) {
    SCOPED_TRACE(file);
    TClientDataSet back(nullptr);
    back.LoadFromFile(file);
    // Three rows were filled and one deleted. The deletion still travels in the log, which is why
    // ChangeCount is compared too.
    ASSERT_EQ(back.RecordCount(), 2);
    ASSERT_TRUE(back.Locate("I", 100001, {}));
    ExpectRow(back, 1);
    ASSERT_TRUE(back.Locate("I", 100003, {}));
    TDataSet* backLines = static_cast<TDataSetField*>(back.FieldByName("LINES"))->NestedDataSet();
    EXPECT_EQ(Column(*backLines, "QTY"), (std::vector<std::string>{"3", "7"}));
    EXPECT_EQ(back.ChangeCount(), ds.ChangeCount());
  }
  // The dump of either file shows the same values.
  for (const std::string& file : {bin, xml}) {
    SCOPED_TRACE(file);
    TFileStream in(file, fmOpenRead);
    // The dump works on the raw bytes of the file, not on a dataset, so it checks the written form
    // independently of LoadFromFile.
    std::string bytes(static_cast<size_t>(in.Size()), '\0');
    in.ReadBuffer(bytes.data(), static_cast<Int64>(bytes.size()));
    std::string dump;
    ASSERT_TRUE(DumpPacket(bytes, dump)) << dump;
    for (const char* text : {"I = 100001", "I = 100003", "SI = -12", "WD = 65000", "QTY = 7", "QTY = 3",
                             "S = \"\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, \xD0\xBC\xD0\xB8\xD1\x80 1\"",
                             "GU = \"{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}\""})
      EXPECT_NE(dump.find(text), std::string::npos) << text << "\n" << dump;
  }
  std::remove(bin.c_str());
  std::remove(xml.c_str());
}

TEST_F(CdsTest, StreamsWithoutAPacketRaise) {
  // Three kinds of bad input: nothing at all, plain text, and a 22-character line with two bytes
  // after it. The explicit length of 24 covers both parts. Each load must raise and leave the
  // dataset closed.
  for (const std::string& bytes : {std::string(), std::string("not a packet at all, neither binary nor xml"),
                                   std::string("Zarvo Data Stream 0002\x01\x02", 24)}) {
    TClientDataSet ds(nullptr);
    TStringStream s(bytes);
    EXPECT_ANY_THROW(ds.LoadFromStream(&s));
    EXPECT_FALSE(ds.Active());
  }
}

TEST_F(CdsTest, XMLFormsAndStreamsLoadBack) {
  auto ds = People();
  for (TDataPacketFormat format : {dfBinary, dfXML, dfXMLUTF8}) {
    TStringStream s;
    s.WriteString("prefix");
    ds->SaveToStream(&s, format);
    // The six bytes of "prefix" come before the packet, so loading has to start at the stream's
    // current position and not at its beginning.
    s.SetPosition(6);
    TClientDataSet back(nullptr);
    back.LoadFromStream(&s);
    EXPECT_EQ(Column(back, "NAME"), Column(*ds, "NAME"));
  }
  TClientDataSet fromXml(nullptr);
  // The same XML passed as a string, with no stream in between.
  fromXml.SetXMLData(ds->XMLData());
  EXPECT_EQ(fromXml.RecordCount(), 3);
  EXPECT_GT(ds->DataSize(), 0);
}
