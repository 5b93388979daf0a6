// XML data packets: a golden document written by hand, the value texts
// and their edge cases, names, escaping, encodings and bad documents.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <limits>

#include "packet_engine/data_stream_reader.h"
#include "packet_engine/data_stream_writer.h"
#include "packet_engine/packet_dump.h"
#include "packet_engine/tests/packet_test_support.h"
#include "packet_engine/tests/table_test_support.h"
#include "packet_engine/xml_packet_format.h"
#include "packet_engine/xml_packet_reader.h"
#include "platform/bcd.h"
#include "platform/text.h"

using namespace table_test;

namespace {

// Lines joined as the writer ends them.
std::string Doc(std::initializer_list<std::string> lines) {
  // The CRLF goes in front of a line, and only once there is text, so the result has no trailing
  // line end. A closing empty string adds one: Doc({"a", "b", ""}) gives "a\r\nb\r\n". An empty
  // string at the front leaves no trace.
  std::string out;
  for (const std::string& line : lines) {
    if (!out.empty()) out += "\r\n";
    out += line;
  }
  return out;
}

// It names no encoding, so the bytes of a document that starts with it are read in the ANSI code
// page and not as UTF-8. Utf8Documents shows the difference the encoding makes.
const std::string kDeclaration = "<?xml version=\"1.0\" standalone=\"yes\"?>";

// Two rows that cover the column kinds between them. The first has a value in each column and two
// nested rows. The second has a RowState, an empty NAME and an empty LINES element, and the
// columns it does not mention are blank. The order of attributes, the indentation and the missing
// final line end all matter, because the writer's output is compared with this text byte for byte.
std::string Golden() {
  return Doc({
      kDeclaration,
      "<DATAPACKET Version=\"2.0\">",
      "  <METADATA>",
      "    <FIELDS>",
      "      <FIELD attrname=\"ID\" fieldtype=\"i4\"/>",
      "      <FIELD attrname=\"NAME\" fieldtype=\"string\" WIDTH=\"20\"/>",
      "      <FIELD attrname=\"FLAG\" fieldtype=\"boolean\"/>",
      "      <FIELD attrname=\"AMOUNT\" fieldtype=\"r8\"/>",
      "      <FIELD attrname=\"PRICE\" fieldtype=\"fixed\" DECIMALS=\"2\" WIDTH=\"10\"/>",
      "      <FIELD attrname=\"BORN\" fieldtype=\"date\"/>",
      "      <FIELD attrname=\"AT\" fieldtype=\"time\"/>",
      "      <FIELD attrname=\"STAMP\" fieldtype=\"dateTime\"/>",
      "      <FIELD attrname=\"SMALL\" fieldtype=\"i2\"/>",
      "      <FIELD attrname=\"WIDE\" fieldtype=\"string.uni\" WIDTH=\"20\"/>",
      "      <FIELD attrname=\"DATA\" fieldtype=\"bin.hex\" SUBTYPE=\"Binary\"/>",
      "      <FIELD attrname=\"LINES\" fieldtype=\"nested\">",
      "        <FIELDS>",
      "          <FIELD attrname=\"N\" fieldtype=\"i4\"/>",
      "        </FIELDS>",
      "        <PARAMS LCID=\"1024\"/>",
      "      </FIELD>",
      "    </FIELDS>",
      "    <PARAMS LCID=\"1024\"/>",
      "  </METADATA>",
      "  <ROWDATA>",
      "    <ROW ID=\"1\" NAME=\"a &quot;b&quot; &amp; &lt;c&gt;\" FLAG=\"TRUE\" AMOUNT=\"1,5\" PRICE=\"12,34\" "
      "BORN=\"20010203\" AT=\"04:05:06007\" STAMP=\"20010203T04:05:06007\" SMALL=\"-2\" WIDE=\"" +
          RU("Привет") + "\" DATA=\"AQID\">",
      "      <LINES>",
      "        <ROW N=\"1\"/>",
      "        <ROW N=\"2\"/>",
      "      </LINES>",
      "    </ROW>",
      "    <ROW RowState=\"4\" ID=\"2\" NAME=\"\">",
      "      <LINES/>",
      "    </ROW>",
      "  </ROWDATA>",
      "</DATAPACKET>",
  });
}

// Binary mode keeps the CRLF line ends as they are on disk, which the byte comparison with
// Golden() depends on. A file that does not open is reported by name, but the function still
// returns, with an empty string.
std::string ReadData(const std::string& name) {
  std::ifstream file(std::string(ZARVO_TEST_DATA) + "/" + name, std::ios::binary);
  EXPECT_TRUE(file) << name;
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// Reads the document, checks the stored values one by one, then writes the table again and expects
// the same bytes. Column numbers start at 1, so PRICE is 5, DATA is 11 and LINES is 12.
TEST(XmlPacket, AGoldenDocumentLoadsAndIsWrittenBackTheSame) {
  const std::string golden = Golden();
  // The committed copy, which dptool's test converts.
  EXPECT_EQ(ReadData("golden.xml"), golden);
  auto table = Load(golden);
  ASSERT_EQ(table->Fields().size(), 12u);
  // The fieldtype "fixed" loads as fcBCD; "decimal", used in NumbersAndTheirKinds, stands for the
  // other exact type, so the two must not be swapped.
  EXPECT_EQ(table->Field(5).FieldType, fcBCD);
  EXPECT_EQ(table->Field(11).SubType, stBinary);
  EXPECT_EQ(table->Field(10).FieldType, fcWideString);
  ASSERT_EQ(table->RecordCount(), 2u);
  TTable t(table);
  auto row = t.Current();
  EXPECT_EQ(t.GetText(row, 2), "a \"b\" & <c>");
  // TRUE is stored as a 16-bit -1, all bits set, and not as 1.
  EXPECT_EQ(t.Get<int16_t>(row, 3), -1);
  EXPECT_EQ(t.Get<double>(row, 4), 1.5);
  EXPECT_EQ(BcdToStr(t.Get<TBcd>(row, 5), '.'), "12.34");
  EXPECT_EQ(t.Get<int32_t>(row, 6), 730519);  // 2001-02-03
  // 04:05:06007 is 4 * 3600000 + 5 * 60000 + 6007 = 14706007 milliseconds since midnight; the last
  // five digits are seconds and milliseconds run together.
  EXPECT_EQ(t.Get<uint32_t>(row, 7), 14706007u);
  // A dateTime is held as one double of milliseconds: the day number times 86400000, plus the
  // milliseconds of that day.
  EXPECT_EQ(t.Get<double>(row, 8), 730519.0 * 86400000 + 14706007);
  // The text AQID is base64 for the three bytes 1, 2, 3, although the column's fieldtype reads
  // bin.hex.
  EXPECT_EQ(t.GetBlob(row, 11), "\x01\x02\x03");
  // The nested table holds the detail rows of the whole parent table. Both come from the first row
  // here, as the second has an empty LINES element.
  EXPECT_EQ(table->NestedTableOfField(12)->RecordCount(), 2u);
  ASSERT_EQ(t.Cursor->MoveToSeqNo(2), 0u);
  row = t.Current();
  // The first byte of a record holds the row's state, here taken from RowState="4". A row without
  // that attribute has 0 there.
  EXPECT_EQ(row[0], 4);
  EXPECT_EQ(t.Indicator(row, 2), 0u);  // an empty text, not a blank
  EXPECT_EQ(t.GetText(row, 2), "");
  // FLAG has no attribute on the second row, and that is how a blank value is read: the indicator
  // is 1, against 0 for the empty NAME above.
  EXPECT_EQ(t.Indicator(row, 3), 1u);
  // Mode 1 asks for the XML form. Equal bytes also prove that the blank columns were left out
  // again and that the empty NAME was kept as NAME="".
  EXPECT_EQ(Stream(table, 1), golden);
  // And through the binary form and back.
  EXPECT_EQ(Stream(Load(Stream(table)), 1), golden);
}

// With no rows, ROWDATA is written as a single closed tag, and the table that reads it back still
// has its column.
TEST(XmlPacket, AnEmptyTable) {
  TTable t({Fld("ID", fcInt32)});
  const std::string doc = PacketToBytes(t.Stream(1));
  EXPECT_EQ(doc, Doc({kDeclaration, "<DATAPACKET Version=\"2.0\">", "  <METADATA>", "    <FIELDS>",
                      "      <FIELD attrname=\"ID\" fieldtype=\"i4\"/>", "    </FIELDS>", "    <PARAMS LCID=\"1024\"/>",
                      "  </METADATA>", "  <ROWDATA/>", "</DATAPACKET>"}));
  auto back = Load(doc);
  EXPECT_EQ(back->Fields().size(), 1u);
  EXPECT_EQ(back->RecordCount(), 0u);
}

// A FIELD carries attrname, fieldtype and of the column attributes only
// DECIMALS, WIDTH, SUBTYPE and READ_ONLY; the calculated mark (SERVER_CALC)
// and the required, read-only and hidden flags are not written.
TEST(XmlPacket, FieldsCarryOnlyTheColumnAttributesOfTheLayout) {
  // C has both the read-only flag and the calculated mark. Neither reaches the FIELD line; the
  // READ_ONLY="TRUE" expected there comes from the optional parameter added to column 3 below.
  DSFLDDesc calc = Fld("C", fcInt32, 0, 0, fldAttrReadOnly);
  calc.Calculated = -1;
  // The columns of a nested table follow it in the same flat list. The 1 on N says that one
  // column, Q, belongs to it, and the 6 passed after the list counts the columns of the outer
  // table alone.
  TTable t({Fld("S", fcString, 10, stFixedChar, fldAttrRequired), Fld("P", fcBCD, 10, 0, 0, 2), calc,
            Fld("H", fcInt32, 0, 0, 1), Fld("M", fcBlob, 0, stMemo), Fld("N", fcNestedTable, 1),
            Fld("Q", fcFloat, 0, 0, fldAttrRequired)},
           6);
  const uint8_t yes = 1;
  ASSERT_EQ(t.Table->AddOptParameter(3, "READ_ONLY", 0x00030001, 1, &yes), 0u);
  ASSERT_EQ(t.Table->AddOptParameter(4, "ORIGIN", 0x00490002, 2, "x"), 0u);  // not a column attribute of the layout
  const std::string doc = PacketToBytes(t.Stream(1));
  // The nested table has a FIELDS line too, and its deeper indentation contains the same text, but
  // find returns the first match, which is the outer one. The slice runs up to the closing
  // METADATA tag.
  const size_t from = doc.find("    <FIELDS>"), to = doc.find("  </METADATA>");
  ASSERT_NE(to, std::string::npos);
  // The slice ends just before the indentation of the closing METADATA tag and so includes the
  // CRLF of the line before it; the empty last string of the expected text supplies that line end.
  EXPECT_EQ(doc.substr(from, to - from),
            Doc({"    <FIELDS>",
                 "      <FIELD attrname=\"S\" fieldtype=\"string\" WIDTH=\"10\" SUBTYPE=\"FixedChar\"/>",
                 "      <FIELD attrname=\"P\" fieldtype=\"fixed\" DECIMALS=\"2\" WIDTH=\"10\"/>",
                 "      <FIELD attrname=\"C\" fieldtype=\"i4\" READ_ONLY=\"TRUE\"/>",
                 "      <FIELD attrname=\"H\" fieldtype=\"i4\"/>",
                 "      <FIELD attrname=\"M\" fieldtype=\"bin.hex\" SUBTYPE=\"Text\"/>",
                 "      <FIELD attrname=\"N\" fieldtype=\"nested\">",
                 "        <FIELDS>",
                 "          <FIELD attrname=\"Q\" fieldtype=\"r8\"/>",
                 "        </FIELDS>",
                 "        <PARAMS LCID=\"1024\"/>",
                 "      </FIELD>",
                 "    </FIELDS>",
                 "    <PARAMS LCID=\"1024\"/>",
                 ""}));
}

// A column attribute of the layout whose value a reader could not take back
// from its text is left off the FIELD, so that what is written loads again.
TEST(XmlPacket, ColumnAttributesGoOnTheFieldOnlyInAFormTheyAreReadIn) {
  const uint8_t yes = 1, two = 2;
  const int32_t four = 4;
  // 0x80000000 is 2147483648, one more than the largest int32_t, so as a WIDTH it is left off the
  // FIELD.
  const uint32_t big = 0x80000000u;
  const double half = 0.5;
  // On a little-endian machine these two units are the bytes 04 00 00 00, the same as the integer
  // four. The type word alone decides that one is written as DECIMALS="4" and the other is left
  // off.
  const char16_t wide[2] = {u'\x04', u'\0'};
  // One optional parameter put on column A: its name, type word, length and bytes. The expected
  // line runs to the closing "/>", so an attribute that should have been dropped makes the search
  // fail.
  struct Case {
    const char* name;
    uint32_t type;
    uint32_t len;
    const void* value;
    const char* field;  // the FIELD line written
  } cases[] = {
      {"DECIMALS", 0x00010004, 4, &four, "<FIELD attrname=\"A\" fieldtype=\"i4\" DECIMALS=\"4\"/>"},
      {"DECIMALS", 0x000A0004, 4, wide, "<FIELD attrname=\"A\" fieldtype=\"i4\"/>"},
      {"DECIMALS", 0x00040008, 8, &half, "<FIELD attrname=\"A\" fieldtype=\"i4\"/>"},
      {"WIDTH", 0x00020004, 4, &big, "<FIELD attrname=\"A\" fieldtype=\"i4\"/>"},
      {"WIDTH", 0x00490002, 2, "x", "<FIELD attrname=\"A\" fieldtype=\"i4\"/>"},
      {"READ_ONLY", 0x00030001, 1, &yes, "<FIELD attrname=\"A\" fieldtype=\"i4\" READ_ONLY=\"TRUE\"/>"},
      {"READ_ONLY", 0x00020001, 1, &two, "<FIELD attrname=\"A\" fieldtype=\"i4\"/>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " of type " + std::to_string(c.type));
    TTable t({Fld("A", fcInt32)});
    ASSERT_EQ(t.Table->AddOptParameter(1, c.name, c.type, c.len, c.value), 0u);
    const std::string doc = PacketToBytes(t.Stream(1));
    EXPECT_NE(doc.find(c.field), std::string::npos) << doc;
    auto back = TDSBase::Create();
    // Loads into a fresh table and checks the result code, because a FIELD line that looks right
    // is not enough: the reader has to accept it.
    EXPECT_EQ(back->AppendData(BytesToPacket(doc), true), 0u);
  }
}

// One row of a table with these fields, each value set by set(rec), as XML.
template <class Set>
std::string OneRow(const std::vector<DSFLDDesc>& fields, Set set, int32_t mode = 1) {
  // The caller's set function fills the record before it is inserted. Mode 1 gives XML in the ANSI
  // code page, and 1 | 8 gives XML in UTF-8.
  TTable t(fields);
  auto rec = t.NewRecord();
  set(t, rec);
  EXPECT_EQ(t.Insert(rec), 0u);
  // The change log is turned off after the insert and before the table is streamed; the ROW lines
  // that the tests expect from here have no RowState attribute.
  EXPECT_EQ(t.Table->SetProp(tpLogChanges, 0), 0u);
  return PacketToBytes(t.Stream(mode));
}

// The ROW line of a one-row document.
std::string RowLine(const std::string& doc) {
  // The space after ROW keeps the search from stopping at <ROWDATA>. It also means that a row with
  // no attributes, <ROW/>, is not found and gives an empty string. Stopping at the first ">" is
  // enough because the writer turns that character inside a value into &gt;.
  const size_t start = doc.find("<ROW ");
  return start == std::string::npos ? std::string() : doc.substr(start, doc.find('>', start) + 1 - start);
}

// Writes each value, compares the ROW line, then reads it back and expects the same number. The
// days include the first and last that the four-digit year can express, and the days around
// 1899-12-30, where a dateTime changes between its short and full texts.
TEST(XmlPacket, DatesAndTimesOfEveryDayAreWritten) {
  struct Case {
    int32_t type;
    double value;  // day number, milliseconds, or milliseconds on the day scale
    const char* text;
  } cases[] = {
      {fcTime, 0, "00:00:00000"},  // midnight
      {fcTime, 86399999, "23:59:59999"},
      {fcDate, 693594, "18991230"},  // the day before day 1 of the other scale
      {fcDate, 1, "00010101"},
      {fcDate, 3652059, "99991231"},
      {fcTimestamp, 693594.0 * 86400000, "18991230"},
      {fcTimestamp, 693593.5 * 86400000, "18991229T12:00:00000"},
      {fcTimestamp, 730519.0 * 86400000 + 14706007, "20010203T04:05:06007"},
      {fcTimestamp, 693594.0 * 86400000 + 3600000, "01:00:00000"},  // a time alone is on 1899-12-30
  };
  for (const Case& c : cases) {
    const std::string doc = OneRow({Fld("V", c.type)}, [&](TTable& t, std::vector<uint8_t>& rec) {
      // A dateTime column takes the value as a double, while date and time columns take a 32-bit
      // integer, so the table of cases can keep all of them in one double.
      if (c.type == fcTimestamp)
        t.Put(rec, 1, c.value);
      else
        t.Put(rec, 1, static_cast<int32_t>(c.value));
    });
    EXPECT_EQ(RowLine(doc), std::string("<ROW V=\"") + c.text + "\"/>") << c.text;
    TTable back(Load(doc));
    const auto row = back.Current();
    // Exact comparison of doubles is sound here: the values are whole milliseconds, at most about
    // 3.2e14, far below 2^53, where a double still holds each integer exactly.
    if (c.type == fcTimestamp)
      EXPECT_EQ(back.Get<double>(row, 1), c.value) << c.text;
    else
      EXPECT_EQ(back.Get<int32_t>(row, 1), static_cast<int32_t>(c.value)) << c.text;
  }
}

// Calls the text parser directly. Spaces around the text and a small t are accepted; a day that
// the month lacks, a date of seven digits, hour 24 and minute 60 are refused. The last group is
// one number of milliseconds: in "04:05:06" it is 6, not 6000, which gives 14400000 + 300000 + 6 =
// 14700006.
TEST(XmlPacket, DateTimeTextsRead) {
  struct Case {
    const char* text;
    bool ok;
    int64_t day, ms;
  } cases[] = {{"20010203T04:05:06007", true, 730519, 14706007},
               {" 20010203t04:05:06007 ", true, 730519, 14706007},
               {"04:05:06", true, 693594, 14700006},
               {"20010203", true, 730519, 0},
               {"20010230", false, 0, 0},
               {"2001023", false, 0, 0},
               {"24:00:00000", false, 0, 0},
               {"12:60:00000", false, 0, 0},
               {"x", false, 0, 0},
               {"", false, 0, 0}};
  for (const Case& c : cases) {
    // Neither -1 is an expected result, so a parser that reports success without setting its
    // outputs fails the comparisons below. For refused texts the outputs are not looked at.
    int64_t day = -1, ms = -1;
    EXPECT_EQ(xmlpacket::ParseDateTimeText(c.text, day, ms), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(day, c.day) << c.text;
      EXPECT_EQ(ms, c.ms) << c.text;
    }
  }
}

// Each text in a date, a time and a dateTime column: the text's date-time
// value (days since 1899-12-30, the time as the fraction) taken as each
// column holds it; the numbers are worked out by hand.
TEST(XmlPacket, DateTimeTextsInEachKindOfColumn) {
  // A text with only a time falls on day 693594, 1899-12-30, and a text with only a date has time
  // 0. A date column drops the time and a time column drops the day: "18991229T12:00:00000" gives
  // 693593 in the one and 43200000 in the other.
  struct Case {
    const char* text;
    int32_t day;     // date column: day number, day 1 is 0001-01-01
    uint32_t time;   // time column: milliseconds since midnight
    double stamp;    // dateTime column: day number * 86400000 + time
  } cases[] = {
      {"12:00:00000", 693594, 43200000, 59926564800000.0},  // 1899-12-30 12:00
      {"00:00:00000", 693594, 0, 59926521600000.0},         // 1899-12-30 midnight
      {"23:59:59999", 693594, 86399999, 59926607999999.0},
      {"20010203", 730519, 0, 63116841600000.0},
      {"20010203T12:00:00000", 730519, 43200000, 63116884800000.0},
      {"18991230", 693594, 0, 59926521600000.0},
      {"18991229T12:00:00000", 693593, 43200000, 59926478400000.0},  // before 1899-12-30
      {"00010101", 1, 0, 86400000.0},
      {"99991231T23:59:59999", 3652059, 86399999, 315537983999999.0},
  };
  for (const Case& c : cases) {
    // Built by hand so that one text can stand in all three columns, which the writer would not
    // produce. The METADATA has no PARAMS element, and the reader accepts that.
    const std::string doc = Doc({kDeclaration, "<DATAPACKET Version=\"2.0\">", "  <METADATA>", "    <FIELDS>",
                                 "      <FIELD attrname=\"D\" fieldtype=\"date\"/>",
                                 "      <FIELD attrname=\"T\" fieldtype=\"time\"/>",
                                 "      <FIELD attrname=\"TS\" fieldtype=\"dateTime\"/>", "    </FIELDS>",
                                 "  </METADATA>", "  <ROWDATA>",
                                 std::string("    <ROW D=\"") + c.text + "\" T=\"" + c.text + "\" TS=\"" + c.text + "\"/>",
                                 "  </ROWDATA>", "</DATAPACKET>"});
    TTable back(Load(doc));
    const auto row = back.Current();
    EXPECT_EQ(back.Get<int32_t>(row, 1), c.day) << c.text;
    EXPECT_EQ(back.Get<uint32_t>(row, 2), c.time) << c.text;
    EXPECT_EQ(back.Get<double>(row, 3), c.stamp) << c.text;
  }
  // The writer gives a time alone to exactly the values on 1899-12-30 with
  // a time; a value before day 1 has no text and is not written.
  struct Written {
    double stamp;
    const char* text;  // nullptr: not written
  } written[] = {{59926564800000.0, "12:00:00000"},
                 {59926521600000.0, "18991230"},
                 {63116884800000.0, "20010203T12:00:00000"},
                 {59926478400000.0, "18991229T12:00:00000"},
                 {43200000.0, nullptr},
                 {0.0, nullptr}};
  for (const Written& w : written) {
    const std::string doc =
        OneRow({Fld("TS", fcTimestamp)}, [&](TTable& t, std::vector<uint8_t>& rec) { t.Put(rec, 1, w.stamp); });
    // The whole document is searched, as RowLine does not find a row without attributes.
    const std::string row = w.text ? std::string("<ROW TS=\"") + w.text + "\"/>" : std::string("<ROW/>");
    EXPECT_NE(doc.find(row), std::string::npos) << w.stamp;
  }
}

// NaN and the infinities in a float column and a float parameter come back
// as themselves, binary to XML to binary, byte for byte.
TEST(XmlPacket, NaNAndInfinitiesTravel) {
  const double values[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity()};
  TTable t({Fld("F", fcFloat)});
  for (double v : values) {
    auto rec = t.NewRecord();
    t.Put(rec, 1, v);
    EXPECT_EQ(t.Insert(rec), 0u);
  }
  EXPECT_EQ(t.Table->SetProp(tpLogChanges, 0), 0u);
  const double param = std::numeric_limits<double>::infinity();
  // Column number 0 attaches the parameter to the table itself, where the numbers from 1 up name a
  // column.
  EXPECT_EQ(t.Table->AddOptParameter(0, "LIMIT", MakeTypeWord(pkFloat, 8), 8, &param), 0u);
  const std::string binary = PacketToBytes(t.Stream());
  const std::string xml = Stream(Load(binary), 1);
  EXPECT_NE(xml.find("<ROW F=\"NAN\"/>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<ROW F=\"INF\"/>"), std::string::npos);
  EXPECT_NE(xml.find("<ROW F=\"-INF\"/>"), std::string::npos);
  EXPECT_NE(xml.find("LIMIT=\"INF\""), std::string::npos);
  // Compares packets and not values, because a NaN is unequal even to itself. The equality covers
  // the three rows and the LIMIT parameter together.
  EXPECT_EQ(Stream(Load(xml)), binary);
}

// Column names that differ but are one XML name (the empty name is written
// "_") are refused on writing, never written twice on a ROW.
TEST(XmlPacket, ColumnNamesThatEncodeAlikeAreRefused) {
  TTable t({Fld("", fcInt32), Fld("_", fcInt32)});
  // The mode is set as a property and StreamDS is called directly, so that the test can see the
  // result code of a write that is refused.
  EXPECT_EQ(t.Table->SetProp(tpXMLStreamMode, 1), 0u);
  Variant packet;
  EXPECT_EQ(t.Table->StreamDS(packet), errNameNotUnique);
  // Each alone is written and read back with its value.
  for (const char* name : {"", "_"}) {
    // The second column holds a different number, so a value that lands in the wrong column shows
    // up. The name must come back as "" or "_" exactly, though the ROW attribute is spelled "_"
    // for both: attrname in METADATA keeps them apart.
    const std::string doc =
        OneRow({Fld(name, fcInt32), Fld("X", fcInt32)}, [](TTable& one, std::vector<uint8_t>& rec) {
          one.Put(rec, 1, int32_t(7));
          one.Put(rec, 2, int32_t(8));
        });
    TTable back(Load(doc));
    EXPECT_EQ(DescName(back.Table->Field(1).Name), name);
    EXPECT_EQ(back.Get<int32_t>(back.Current(), 1), 7) << name;
  }
}

// A value goes through escaping and back. Line feeds, carriage returns and tabs become numeric
// references, which matters for reading as well: BadDocuments shows that a raw line feed inside a
// value is refused.
TEST(XmlPacket, TextValues) {
  struct Case {
    std::string value;
    std::string written;
  } cases[] = {
      {"a\"b&c", "a&quot;b&amp;c"},
      {"<x>", "&lt;x&gt;"},
      {"line 1\nline 2\r\tend", "line 1&#10;line 2&#13;&#9;end"},  // a value stays on its line
      {"", ""},
      {RU("Ёлка"), RU("Ёлка")},
  };
  for (const Case& c : cases) {
    const std::string doc =
        OneRow({Fld("S", fcString, 40)}, [&](TTable& t, std::vector<uint8_t>& rec) { t.PutText(rec, 1, c.value); });
    EXPECT_EQ(RowLine(doc), "<ROW S=\"" + c.written + "\"/>");
    TTable back(Load(doc));
    const auto row = back.Current();
    // The empty text is among the cases, and its attribute is written as S="", so it comes back as
    // a value with indicator 0 and not as a blank.
    EXPECT_EQ(back.Indicator(row, 1), 0u);
    EXPECT_EQ(back.GetText(row, 1), c.value);
  }
  // A blank text has no attribute and reads back blank.
  const std::string blank =
      OneRow({Fld("S", fcString, 4), Fld("I", fcInt32)}, [](TTable& t, std::vector<uint8_t>& rec) {
        t.Null(rec, 1);
        t.Put(rec, 2, int32_t(1));
      });
  EXPECT_EQ(RowLine(blank), "<ROW I=\"1\"/>");
  TTable back(Load(blank));
  EXPECT_EQ(back.Indicator(back.Current(), 1), 1u);
}

TEST(XmlPacket, ReadingUnescapes) {
  // The reader knows amp, quot, lt, gt and numeric references, decimal or hexadecimal. For what it
  // does not know, it drops the ampersand and keeps the rest, so "it&apos;s" becomes "itapos;s"
  // and a lone "&" becomes an empty text.
  struct Case {
    const char* attribute;
    std::string value;
  } cases[] = {{"a&amp;b", "a&b"},    {"&quot;&lt;&gt;", "\"<>"}, {"it&apos;s", "itapos;s"},
               {"&#65;&#x42;", "AB"}, {"&#1025;", RU("Ё")},       {"&", ""},
               {"&#;", "#;"}};
  for (const Case& c : cases) {
    // Several elements share a line and nothing is indented: the reader does not depend on the
    // line layout that the writer uses.
    const std::string doc = Doc({kDeclaration, "<DATAPACKET Version=\"2.0\">", "<METADATA><FIELDS>",
                                 "<FIELD attrname=\"S\" fieldtype=\"string\" WIDTH=\"9\"/></FIELDS></METADATA>",
                                 std::string("<ROWDATA><ROW S=\"") + c.attribute + "\"/></ROWDATA></DATAPACKET>"});
    TTable back(Load(doc));
    EXPECT_EQ(back.GetText(back.Current(), 1), c.value) << c.attribute;
  }
}

// Takes integers at or near the ends of their ranges, exact decimals and a leap-day timestamp
// through XML and back. The 64-bit values lie beyond 2^53, so a path through a double could lose
// digits.
TEST(XmlPacket, NumbersAndTheirKinds) {
  const std::vector<DSFLDDesc> fields = {
      Fld("I8", fcInt64),           Fld("U4", fcUInt32),         Fld("U2", fcUInt16),
      Fld("U8", fcUInt64),          Fld("F", fcFloat),           Fld("D", fcDecimal, 20, 0, 0, 6),
      Fld("B", fcBCD, 18, 0, 0, 4), Fld("TS", fcSecondTimestamp)};
  TSQLTimeStamp ts{2024, 2, 29, 23, 59, 58, 123};
  // The two texts are parsed with different decimal separators, but the document writes both
  // values with a comma.
  TBcd decimal = StrToBcd("-12345678901234.123456", '.'), bcd = StrToBcd("99999999999999,9999", ',');
  const std::string doc = OneRow(fields, [&](TTable& t, std::vector<uint8_t>& rec) {
    t.Put(rec, 1, int64_t(-9000000000000000000));
    t.Put(rec, 2, uint32_t(4000000000u));
    t.Put(rec, 3, uint16_t(65535));
    t.Put(rec, 4, uint64_t(18446744073709551615ull));
    // The sum is not the double nearest to 0.3. It takes 17 significant digits,
    // 0,30000000000000004, to read back the identical number, and the test below compares with ==.
    t.Put(rec, 5, 0.1 + 0.2);
    t.Put(rec, 6, decimal);
    t.Put(rec, 7, bcd);
    t.Put(rec, 8, ts);
  });
  EXPECT_NE(doc.find("fieldtype=\"i8\""), std::string::npos);
  EXPECT_NE(doc.find("attrname=\"U4\" fieldtype=\"ui4\""), std::string::npos);
  EXPECT_NE(doc.find("fieldtype=\"ui2\""), std::string::npos);
  EXPECT_NE(doc.find("fieldtype=\"ui8\""), std::string::npos);
  EXPECT_NE(doc.find("fieldtype=\"decimal\" DECIMALS=\"6\" WIDTH=\"20\""), std::string::npos);
  EXPECT_NE(doc.find("fieldtype=\"timestamp\""), std::string::npos);
  EXPECT_EQ(RowLine(doc),
            "<ROW I8=\"-9000000000000000000\" U4=\"4000000000\" U2=\"65535\" U8=\"18446744073709551615\" "
            "F=\"0,30000000000000004\" D=\"-12345678901234,123456\" B=\"99999999999999,9999\" "
            "TS=\"20240229T23:59:58123\"/>");
  TTable back(Load(doc));
  const auto row = back.Current();
  EXPECT_EQ(back.Table->Field(2).FieldType, fcUInt32);
  EXPECT_EQ(back.Get<int64_t>(row, 1), -9000000000000000000);
  EXPECT_EQ(back.Get<uint32_t>(row, 2), 4000000000u);
  EXPECT_EQ(back.Get<uint16_t>(row, 3), 65535);
  EXPECT_EQ(back.Get<uint64_t>(row, 4), 18446744073709551615ull);
  EXPECT_EQ(back.Get<double>(row, 5), 0.1 + 0.2);
  // BcdCompare looks at the numeric value, so the precision and scale of the stored number may
  // differ from those of the parsed one.
  EXPECT_EQ(BcdCompare(back.Get<TBcd>(row, 6), decimal), 0);
  EXPECT_EQ(back.Get<TBcd>(row, 7).Precision, 18);  // the column's precision and scale
  EXPECT_EQ(BcdCompare(back.Get<TBcd>(row, 7), bcd), 0);
  const auto readTs = back.Get<TSQLTimeStamp>(row, 8);
  EXPECT_EQ(std::memcmp(&readTs, &ts, sizeof ts), 0);
}

TEST(XmlPacket, ColumnNamesAreEscaped) {
  // Each name breaks a different rule for the attribute names on a ROW. Characters that are not
  // allowed, and the Cyrillic letters, become _xHHHH_ with their UTF-16 code. A leading digit is
  // encoded too. RowState has its R encoded so that it is not taken for the row's own state. In
  // a_x0041_b the underscore is encoded as _x005F_, since the name would otherwise decode to aAb.
  const std::vector<DSFLDDesc> fields = {Fld(RU("Имя поля"), fcInt32), Fld("RowState", fcInt32), Fld("1st", fcInt32),
                                         Fld("a_x0041_b", fcInt32), Fld("a\"b", fcInt32)};
  const std::string doc = OneRow(fields, [](TTable& t, std::vector<uint8_t>& rec) {
    for (uint32_t f = 1; f <= 5; ++f) t.Put(rec, f, static_cast<int32_t>(f));
  });
  // In METADATA the name is an attribute value, so it needs only the entity escapes and none of
  // the _xHHHH_ forms.
  EXPECT_NE(doc.find("attrname=\"a&quot;b\""), std::string::npos);
  EXPECT_EQ(RowLine(doc),
            "<ROW _x0418__x043C__x044F__x0020__x043F__x043E__x043B__x044F_=\"1\" _x0052_owState=\"2\" _x0031_st=\"3\" "
            "a_x005F_x0041_b=\"4\" a_x0022_b=\"5\"/>");
  TTable back(Load(doc));
  const auto row = back.Current();
  EXPECT_EQ(DescName(back.Table->Field(1).Name), RU("Имя поля"));
  for (uint32_t f = 1; f <= 5; ++f) EXPECT_EQ(back.Get<int32_t>(row, f), static_cast<int32_t>(f)) << f;
  // The column named RowState holds 2, yet the state byte stays 0, so the two were not mixed up on
  // reading.
  EXPECT_EQ(row[0], 0);
}

// Characters that the ANSI code page has are written as its single bytes, C6 and 88 for the first
// two; the others become decimal references. The emoji is two UTF-16 units in the record but one
// reference, 128512, in the text.
TEST(XmlPacket, WideTextKeepsEveryCharacter) {
  const std::u16string text = u"Ж€中😀<";
  const std::string doc =
      OneRow({Fld("W", fcWideString, 40)}, [&](TTable& t, std::vector<uint8_t>& rec) { t.PutWide(rec, 1, text); });
  EXPECT_EQ(RowLine(doc), "<ROW W=\"\xC6\x88&#20013;&#128512;&lt;\"/>");
  TTable back(Load(doc));
  const auto row = back.Current();
  const DSFLDDesc& f = back.Table->Field(1);
  uint16_t bytes;
  // A wide text is stored as a 16-bit length in bytes followed by its UTF-16 units, hence the
  // offset of 2 and the division by 2. This text has 6 units, as the emoji takes two, so the
  // length is 12.
  std::memcpy(&bytes, row.data() + f.Offset, 2);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(row.data() + f.Offset + 2), bytes / 2), text);
}

// Mode 1 | 8 writes names and values as UTF-8 and says so in the declaration; reading turns them
// back into ANSI for the string column and the column names.
TEST(XmlPacket, Utf8Documents) {
  const std::string doc = OneRow(
      {Fld(RU("Поле"), fcString, 10), Fld("W", fcWideString, 20)},
      [](TTable& t, std::vector<uint8_t>& rec) {
        t.PutText(rec, 1, RU("Да"));
        t.PutWide(rec, 2, u"Нет");
      },
      1 | 8);
  const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>";
  EXPECT_EQ(doc.substr(0, declaration.size()), declaration);
  EXPECT_NE(doc.find("attrname=\"Поле\""), std::string::npos);
  // The search starts at the equals sign, so it does not depend on how the Cyrillic column name is
  // spelled on the ROW.
  EXPECT_NE(doc.find("=\"Да\" W=\"Нет\""), std::string::npos);
  TTable back(Load(doc));
  EXPECT_EQ(DescName(back.Table->Field(1).Name), RU("Поле"));
  EXPECT_EQ(back.GetText(back.Current(), 1), RU("Да"));
  // Only the encoding named right after the version counts.
  std::string late = doc;
  // Only the order in the declaration changes; the body keeps its UTF-8 bytes. They are then read
  // as ANSI, so the three letters of the wide value come back as six characters, one for each
  // byte.
  late.replace(0, declaration.size(), "<?xml version=\"1.0\" standalone=\"yes\" encoding=\"UTF-8\"?>");
  TTable misread(Load(late));
  const auto row = misread.Current();
  const DSFLDDesc& w = misread.Table->Field(2);
  uint16_t bytes;
  std::memcpy(&bytes, row.data() + w.Offset, 2);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(row.data() + w.Offset + 2), bytes / 2),
            AnsiToWide("\xD0\x9D\xD0\xB5\xD1\x82"));
}

TEST(XmlPacket, RowsFindTheirColumnsInAnyCaseAndOrder) {
  // The ROW names its columns in another order and case than METADATA. ID is given twice, first as
  // id="7" and then as ID="8".
  const std::string doc = Doc({kDeclaration, "<DATAPACKET Version=\"2.0\">", "<METADATA><FIELDS>",
                               "<FIELD attrname=\"ID\" fieldtype=\"i4\"/><FIELD attrname=\"Name\" fieldtype=\"string\" "
                               "WIDTH=\"5\"/></FIELDS></METADATA>",
                               "<ROWDATA><ROW NAME=\"x\" id=\"7\" ID=\"8\"/></ROWDATA></DATAPACKET>"});
  TTable back(Load(doc));
  const auto row = back.Current();
  EXPECT_EQ(back.Get<int32_t>(row, 1), 8);  // a later pair replaces an earlier one
  EXPECT_EQ(back.GetText(row, 2), "x");
}

TEST(XmlPacket, NestedRowsAtEveryLevel) {
  // Three levels of rows. A nested row may be tagged ROW or ROW followed by its column's name, as
  // ROWB and ROWC are here, and both forms may stand side by side in one element.
  const std::string doc = Doc(
      {kDeclaration, "<DATAPACKET Version=\"2.0\">", "<METADATA><FIELDS>", "<FIELD attrname=\"A\" fieldtype=\"i4\"/>",
       "<FIELD attrname=\"B\" fieldtype=\"nested\"><FIELDS><FIELD attrname=\"X\" fieldtype=\"i4\"/>",
       "<FIELD attrname=\"C\" fieldtype=\"nested\"><FIELDS><FIELD attrname=\"Y\" fieldtype=\"i4\"/>",
       "</FIELDS></FIELD></FIELDS></FIELD></FIELDS></METADATA>", "<ROWDATA>",
       "<ROW A=\"1\"><B><ROW X=\"10\"><C><ROW Y=\"100\"/><ROWC Y=\"101\"/></C></ROW>", "<ROWB X=\"11\"/></B></ROW>",
       "<ROW A=\"2\"><B><ROW X=\"20\"><C><ROW Y=\"200\"/></C></ROW></B></ROW>", "</ROWDATA></DATAPACKET>"});
  auto table = Load(doc);
  ASSERT_EQ(table->RecordCount(), 2u);
  TDSBase* b = table->NestedTableOfField(2);
  // Rows of one nested column share a single table whatever parent they came from: X is 10, 11 and
  // 20 in B, and Y is 100, 101 and 200 in C.
  ASSERT_EQ(b->RecordCount(), 3u);
  TDSBase* c = b->NestedTableOfField(2);
  ASSERT_EQ(c->RecordCount(), 3u);
  // Reads the hidden link column of a nested row, which holds the index, counted from 0, of its
  // parent record in the table one level up. The row with Y = 200 belongs to X = 20, the third row
  // of B, so its link is 2.
  auto link = [](TDSBase* t, uint32_t i) {
    uint32_t v;
    std::memcpy(&v, t->StoredRecord(i) + t->Field(static_cast<uint32_t>(t->LinkFieldNo())).Offset, 4);
    return v;
  };
  EXPECT_EQ(link(b, 0), 0u);
  EXPECT_EQ(link(b, 1), 0u);
  EXPECT_EQ(link(b, 2), 1u);
  EXPECT_EQ(link(c, 0), 0u);
  EXPECT_EQ(link(c, 1), 0u);
  EXPECT_EQ(link(c, 2), 2u);
}

TEST(XmlPacket, ANestedColumnAmongTheOthers) {
  // Values after a nested column still stand on their row's start tag; a
  // blank nested value and one whose rows were not fetched keep their kind.
  TTable t({Fld("ID", fcInt32), Fld("D", fcNestedTable, 1), Fld("X", fcInt32), Fld("NAME", fcString, 5)}, 3);
  TDSBase* nested = t.Table->NestedTableOfField(2);
  auto detail = std::make_shared<TDSCursor>();
  ASSERT_EQ(detail->InitCursor(nested->shared_from_this()), 0u);
  // Linking the detail cursor to the master's cursor on column 2 ties each detail row to the
  // master row that is current at its insertion.
  ASSERT_EQ(t.Cursor->LinkCursors(0, nullptr, nullptr, detail), 0u);
  auto master = [&](int32_t id, const char* name) {
    auto rec = t.NewRecord();
    t.Put(rec, 1, id);
    t.PutText(rec, 3, name);
    ASSERT_EQ(t.Insert(rec), 0u);
  };
  master(1, "a");
  std::vector<uint8_t> rec(nested->RecordSize());
  ASSERT_EQ(detail->InitRecord(rec.data()), 0u);
  const int32_t x = 10;
  ASSERT_EQ(detail->PutField(rec.data(), 1, &x), 0u);
  // Must come before the next master row is inserted: the detail row goes to the current master,
  // and that is still the one with ID 1.
  ASSERT_EQ(detail->InsertRecord(rec.data()), 0u);
  master(2, "b");
  master(3, "c");
  ASSERT_EQ(t.Table->SetProp(tpLogChanges, 0), 0u);
  // Marks column 2 of the record at index 1 as blank, which is the row with ID 2. It is written as
  // D="", unlike a blank in an ordinary column, which has no attribute.
  ASSERT_EQ(t.Table->PutBlank(nullptr, 1, 2, 1), 0u);
  const int32_t notFetched = -2;
  // Overwrites the four stored bytes of D in the third record with -2, the mark for detail rows
  // that were not fetched. The document shows it as D="-2", so it stays distinct from the blank
  // above.
  std::memcpy(t.Table->StoredRecord(2) + t.Table->Field(2).Offset, &notFetched, 4);
  const std::string doc = PacketToBytes(t.Stream(1));
  EXPECT_NE(
      doc.find(Doc({"    <ROW ID=\"1\" NAME=\"a\">", "      <D>", "        <ROW X=\"10\"/>", "      </D>", "    </ROW>",
                    "    <ROW ID=\"2\" D=\"\" NAME=\"b\"/>", "    <ROW ID=\"3\" D=\"-2\" NAME=\"c\"/>"})),
      std::string::npos)
      << doc;
  // Mode 0 gives the binary form. Equality after the trip through XML shows that the blank, the -2
  // and the link of the detail row all survived.
  const std::string binary = PacketToBytes(t.Stream(0));
  EXPECT_EQ(Stream(Load(doc)), binary);
}

TEST(XmlPacket, BadDocuments) {
  // A valid METADATA element, shared by the cases whose mistake lies elsewhere. Most documents
  // here leave out the Version attribute, which the reader does not require, as the last load of
  // this test shows.
  const std::string fields =
      "<METADATA><FIELDS><FIELD attrname=\"S\" fieldtype=\"string\" WIDTH=\"5\"/></FIELDS>"
      "</METADATA>";
  // Nearly all mistakes give errPacketMismatch; a string column without WIDTH gives
  // errOptParamMissing. The number 70000 fails because an i2 column ends at 32767.
  struct Case {
    const char* what;
    std::string doc;
    DSResult result;
  } cases[] = {
      {"no declaration", "<DATAPACKET Version=\"2.0\">" + fields + "<ROWDATA/></DATAPACKET>", errPacketMismatch},
      {"a raw line feed in a value",
       kDeclaration + "<DATAPACKET>" + fields + "<ROWDATA><ROW S=\"a\nb\"/></ROWDATA></DATAPACKET>", errPacketMismatch},
      {"an unknown type", kDeclaration + "<DATAPACKET><METADATA><FIELDS><FIELD attrname=\"S\" fieldtype=\"x\"/>",
       errPacketMismatch},
      {"a field without a name", kDeclaration + "<DATAPACKET><METADATA><FIELDS><FIELD fieldtype=\"i4\"/>",
       errPacketMismatch},
      {"a bad number",
       kDeclaration + "<DATAPACKET><METADATA><FIELDS><FIELD attrname=\"I\" fieldtype=\"i2\"/></FIELDS></METADATA>"
                      "<ROWDATA><ROW I=\"70000\"/></ROWDATA></DATAPACKET>",
       errPacketMismatch},
      {"a bad boolean",
       kDeclaration + "<DATAPACKET><METADATA><FIELDS><FIELD attrname=\"B\" fieldtype=\"boolean\"/></FIELDS>"
                      "</METADATA><ROWDATA><ROW B=\"yes\"/></ROWDATA></DATAPACKET>",
       errPacketMismatch},
      {"another element", kDeclaration + "<DATAPACKET>" + fields + "<ROWDATA><ITEM S=\"a\"/></ROWDATA></DATAPACKET>",
       errPacketMismatch},
      {"cut short", kDeclaration + "<DATAPACKET>" + fields + "<ROWDATA><ROW S=\"a", errPacketMismatch},
      {"a string without WIDTH",
       kDeclaration + "<DATAPACKET><METADATA><FIELDS><FIELD attrname=\"S\" fieldtype=\"string\"/></FIELDS>"
                      "</METADATA><ROWDATA/></DATAPACKET>",
       errOptParamMissing},
      {"single quotes", kDeclaration + "<DATAPACKET>" + fields + "<ROWDATA><ROW S='a'/></ROWDATA></DATAPACKET>",
       errPacketMismatch},
  };
  for (const Case& c : cases) {
    // A new table for each case, so that the check for no records is about this document alone and
    // nothing remains from the one before.
    auto table = TDSBase::Create();
    EXPECT_EQ(table->AppendData(BytesToPacket(c.doc), true), c.result) << c.what;
    EXPECT_EQ(table->RecordCount(), 0u) << c.what;
  }
  // Whatever follows the document is not read.
  auto table = Load(kDeclaration + "<DATAPACKET>" + fields + "<ROWDATA/></DATAPACKET> trailing <garbage");
  EXPECT_EQ(table->Fields().size(), 1u);
}

TEST(XmlPacket, ColumnsTheFormCannotHold) {
  // Types that have no XML form are refused as soon as the column is described, with a code that
  // depends on the kind. The last case, a plain 32-bit integer, shows that the same calls succeed
  // for an ordinary column.
  struct Case {
    uint32_t type;
    DSResult result;
  } cases[] = {{MakeTypeWord(pkADT, 1, twComposite), errNotInXML},
               {MakeTypeWord(pkArray, 2, twComposite | twCompositeArray), errNotInXML},
               {MakeTypeWord(pkReference, 1, twComposite | twCompositeNested), errNotImplemented},
               {MakeTypeWord(pkUnknown, 4), errNotCapable},
               {MakeTypeWord(30, 4), errNotCapable},
               {MakeTypeWord(pkInt, 4), 0}};
  for (const Case& c : cases) {
    TDSWriter w;
    // The mode is set before Init and the column is added after it; the refusals expected below
    // belong to XML mode.
    w.SetXMLMode(1);
    ASSERT_EQ(w.Init(1, 1), 0u);
    TDSDataPacketFldDesc column{};
    SetDescName(column.Name, "C");
    column.TypeWord = c.type;
    EXPECT_EQ(w.AddColumnDesc(column), c.result) << std::hex << c.type;
  }
  // Two columns of one name in one table; in a nested table the name is free.
  TTable t({Fld("A", fcInt32), Fld("D", fcNestedTable, 1), Fld("A", fcInt32), Fld("a", fcInt32)}, 3);
  EXPECT_EQ(t.Table->SetProp(tpXMLStreamMode, 1), 0u);
  Variant packet;
  // Accepted, because A and a differ in case and the second A belongs to the nested table D.
  EXPECT_EQ(t.Table->StreamDS(packet), 0u);
  TTable twice({Fld("A", fcInt32), Fld("A", fcString, 4)});
  EXPECT_EQ(twice.Table->SetProp(tpXMLStreamMode, 1), 0u);
  // The types differ, but the name alone decides.
  EXPECT_EQ(twice.Table->StreamDS(packet), errNameNotUnique);
}

TEST(XmlPacket, Tokens) {
  // Covers the rules for tokens: white space, line feeds and tabs included, only separates; a name
  // may contain "?", "@", digits and dots; a string keeps its quotes in the token text. The string
  // that is not closed gives one tkInvalid with empty text, and then the input is at its end.
  TXMLParser p("<?xml a=\"b c\" / =\n\t>@x.1 \"open");
  const std::pair<TXMLParser::TToken, std::string> expected[] = {{TXMLParser::tkOpen, "<"},
                                                                 {TXMLParser::tkName, "?xml"},
                                                                 {TXMLParser::tkName, "a"},
                                                                 {TXMLParser::tkEquals, "="},
                                                                 {TXMLParser::tkString, "\"b c\""},
                                                                 {TXMLParser::tkSlash, "/"},
                                                                 {TXMLParser::tkEquals, "="},
                                                                 {TXMLParser::tkClose, ">"},
                                                                 {TXMLParser::tkName, "@x.1"},
                                                                 {TXMLParser::tkInvalid, ""},
                                                                 {TXMLParser::tkEnd, ""}};
  for (const auto& [kind, text] : expected) {
    EXPECT_EQ(p.NextToken(), kind) << text;
    // TokenText belongs to the token that NextToken returned last, so the two calls have to stay
    // in this order.
    EXPECT_EQ(p.TokenText(), text);
  }
  TXMLParser q("a b > c");
  // SkipTo consumes the token it was asked for, so the next one is the name after ">" and not ">"
  // itself.
  EXPECT_EQ(q.SkipTo(TXMLParser::tkClose), TXMLParser::tkClose);
  EXPECT_EQ(q.NextToken(), TXMLParser::tkName);
}

// The dump takes the XML document straight from its text. STAMP is printed with its last five
// digits split, so 06007 appears as 06.007.
TEST(XmlPacket, TheDumpReadsXml) {
  std::string text;
  ASSERT_TRUE(DumpPacket(Golden(), text)) << text;
  EXPECT_EQ(text.substr(0, 46), "data packet: XML data packet, version 2, 0 fie");
  EXPECT_NE(text.find("STAMP = 2001-02-03 04:05:06.007"), std::string::npos) << text;
}

}  // namespace
