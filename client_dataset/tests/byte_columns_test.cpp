// Byte columns ("bin.hex", engine type 3) of packets written by hand, XML
// and binary, read through a client dataset by the rule of field_mapping.h:
// blob values inflated whole whatever the column's WIDTH, the program's own
// varying bytes as they are.
#include "cds_fixture.h"
#include "packet_engine/blob_codec.h"
#include "packet_engine/packet_variant.h"
#include "packet_engine/tests/packet_test_support.h"
#include "platform/base64.h"
#include "platform/db/blob_fields.h"

using namespace packet_test;

namespace {

// A value longer than every width below, that compresses to more than it.
std::string Original(int seed) {
  std::string s;
  uint32_t x = 2463534242u + static_cast<uint32_t>(seed);
  for (int i = 0; i < 400; ++i) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    s += static_cast<char>(x & 0xFF);
  }
  return s;
}

struct TColumn {
  const char* Name;
  const char* SubType;  // empty: none
  int Width;            // 0: none
  std::string Stored;   // the value as the packet carries it
};

std::string XmlPacket(const std::vector<TColumn>& Columns) {
  std::string fields, row;
  for (const TColumn& c : Columns) {
    fields += std::string("<FIELD attrname=\"") + c.Name + "\" fieldtype=\"bin.hex\"";
    if (*c.SubType) fields += std::string(" SUBTYPE=\"") + c.SubType + "\"";
    if (c.Width) fields += " WIDTH=\"" + std::to_string(c.Width) + "\"";
    fields += "/>";
    row += std::string(" ") + c.Name + "=\"" + Base64Encode(c.Stored) + "\"";
  }
  return "<?xml version=\"1.0\" standalone=\"yes\"?>\n<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>" + fields +
         "</FIELDS><PARAMS/></METADATA><ROWDATA><ROW" + row + "/></ROWDATA></DATAPACKET>\n";
}

std::string BinaryPacket(const std::vector<TColumn>& Columns) {
  constexpr uint32_t kBytes = 0x004B0004;  // kind 11, varying, 4-byte length
  PacketBuilder p(false);
  p.Header(1, static_cast<uint16_t>(Columns.size()));
  for (const TColumn& c : Columns) {
    p.Column(c.Name, kBytes);
    if (c.Width) p.Attr(0, 0x80010004, "WIDTH", I32(c.Width));
    if (*c.SubType) {
      const std::string text(c.SubType);
      p.Attr(0, 0x80490002, "SUBTYPE", U16(static_cast<uint16_t>(text.size() + 1)) + Z(text));
    }
  }
  p.Row(0);
  for (const TColumn& c : Columns) p.Present(c.Stored);
  return p.Bytes;
}

void Load(TClientDataSet& ds, const std::vector<TColumn>& Columns, bool Xml) {
  if (Xml) ds.SetXMLData(XmlPacket(Columns));
  else ds.SetData(BytesToPacket(BinaryPacket(Columns)));
  if (!ds.Active()) ds.Open();
}

}  // namespace

TEST_F(CdsTest, BlobColumnsWithAWidthShowTheirValuesWhole) {
  const std::vector<TColumn> columns = {
      {"BIN", "Binary", 100, CompressBlob(Original(1))},
      {"TXT", "Text", 100, CompressBlob(Original(2))},
      {"BARE", "", 100, CompressBlob(Original(3))},
      {"PLAIN", "", 0, CompressBlob(Original(4))},
  };
  for (const TColumn& c : columns) ASSERT_GT(c.Stored.size(), 100u) << c.Name;
  for (bool xml : {true, false}) {
    SCOPED_TRACE(xml ? "XML" : "binary");
    TClientDataSet ds(nullptr);
    Load(ds, columns, xml);
    for (int i = 0; i < 4; ++i) {
      TField* f = ds.FieldByName(columns[i].Name);
      EXPECT_TRUE(f->IsBlob()) << f->FieldName();
      EXPECT_EQ(f->AsString(), Original(i + 1)) << f->FieldName();
    }
    EXPECT_EQ(ds.FieldByName("TXT")->DataType(), ftMemo);
    EXPECT_EQ(ds.FieldByName("BARE")->DataType(), ftBlob);
    // A value written back is held compressed again and reads whole.
    ds.Edit();
    ds.FieldByName("BARE")->SetAsString(Original(9));
    ds.Post();
    EXPECT_EQ(ds.FieldByName("BARE")->AsString(), Original(9));
  }
}

// Without a subtype and with a width, bytes that are no compressed value
// are this program's varying bytes: shown as stored, at most WIDTH of them.
TEST_F(CdsTest, UncompressedBytesWithAWidthStayVaryingBytes) {
  const std::string raw("\x00\xFF\x10\x78\x9C", 5);  // starts like zlib data, is none
  for (bool xml : {true, false}) {
    SCOPED_TRACE(xml ? "XML" : "binary");
    TClientDataSet ds(nullptr);
    Load(ds, {{"VB", "", 8, raw}, {"CUT", "", 3, raw}}, xml);
    EXPECT_EQ(ds.FieldByName("VB")->DataType(), ftVarBytes);
    EXPECT_EQ(ds.FieldByName("VB")->AsString(), raw);
    EXPECT_EQ(ds.FieldByName("CUT")->AsString(), raw.substr(0, 3));
  }
}

TEST(BlobCodec, IsCompressedBlobTakesOnlyOneWholeStream) {
  const std::string packed = CompressBlob("some value some value some value");
  struct {
    std::string Data;
    bool Whole;
  } cases[] = {
      {packed, true},
      {CompressBlob(""), true},
      {packed.substr(0, packed.size() - 1), false},  // cut short
      {packed + "x", false},                         // something after it
      {std::string("\x78\x9C") + std::string(20, '\0'), false},
      {"plain text that is no zlib data", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsCompressedBlob(c.Data), c.Whole) << c.Data.size();
}
