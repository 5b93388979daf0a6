// Table parameters (the optional parameters of a client dataset) survive a
// save and a load in the binary form and in both XML forms, on the top
// table and on a nested one, with their types, values and delta flags.
#include <gtest/gtest.h>

#include "packet_engine/attributes.h"
#include "packet_engine/tests/table_test_support.h"
#include "packet_engine/xml_packet_format.h"
#include "platform/text.h"

using namespace table_test;

namespace {

// Stores a Variant as a parameter the way the client dataset does: the
// engine adds the length prefixes of texts and byte values itself.
void AddParam(TDSBase& table, const std::string& name, const Variant& value, bool inDelta = false) {
  TAttrInfos converted;
  AddAttrFromVariant(converted, 0, name, false, inDelta, value);
  const TAttrInfo& item = converted.front();
  std::string bytes = item.Value;
  if (KindOfTypeWord(item.Type) == pkString) bytes = bytes.substr(2, bytes.size() - 3);
  ASSERT_EQ(table.AddOptParameter(0, name.c_str(), item.Type, static_cast<uint32_t>(bytes.size()), bytes.data()), 0u);
}

Variant IntArray(std::initializer_list<int32_t> values) {
  Variant a = VarArrayCreate({0, static_cast<int32_t>(values.size()) - 1}, varInteger);
  int32_t i = 0;
  for (int32_t v : values) VarArrayPut(a, Variant(v), {i++});
  return a;
}

TAttrInfos TableParams(const TDSBase& table) {
  TAttrInfos out;
  for (const TAttrInfo& item : table.Attributes())
    if (item.Owner == 0) out.push_back(item);
  return out;
}

void ExpectSameParams(const TAttrInfos& expected, const TAttrInfos& actual, const std::string& where) {
  ASSERT_EQ(expected.size(), actual.size()) << where;
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(expected[i].Name, actual[i].Name) << where;
    EXPECT_EQ(expected[i].Type, actual[i].Type) << where << " " << expected[i].Name;
    EXPECT_EQ(expected[i].Value, actual[i].Value) << where << " " << expected[i].Name;
  }
}

}  // namespace

TEST(TableParams, EveryKindSurvivesEveryForm) {
  TTable t({Fld("ID", fcInt32), Fld("LINES", fcNestedTable, 1), Fld("N", fcInt32)}, 2);
  TDSBase& top = *t.Table;
  AddParam(top, "Aliases", Variant(std::string("NAME=DB_NAME\r\nID=DB_ID\r\n")));
  AddParam(top, "EntityName", Variant(RU("Договор \"№1\" & <другие>")), true);
  AddParam(top, "Empty", Variant(std::string()));
  AddParam(top, "Small", Variant(int16_t(-7)));
  AddParam(top, "Count", Variant(int32_t(-123456789)), true);
  AddParam(top, "Byte", Variant(uint8_t(200)));
  AddParam(top, "Ratio", Variant(0.1 + 0.2));
  AddParam(top, "Single", Variant(1.5f));
  AddParam(top, "Money", Variant(Currency::FromRaw(-123456789)));
  AddParam(top, "When", VarFromDateTime(45000.123456789));
  AddParam(top, "Flag", Variant(true));
  AddParam(top, "Off", Variant(false));
  AddParam(top, "Ids", IntArray({1, -2, 3}));
  AddParam(top, RU("Имя с пробелом"), Variant(std::string("x")));
  AddParam(top, "Name.type", Variant(std::string("not a type")));
  TDSBase& lines = *top.NestedTableOfField(2);
  AddParam(lines, "LineKind", Variant(int32_t(5)));
  AddParam(lines, "LineNote", Variant(std::string("nested")));
  t.InsertInt(1);

  for (int32_t mode : {0, 1, 1 | xmlpacket::kModeUTF8}) {
    const std::string where = "mode " + std::to_string(mode);
    auto loaded = Load(Stream(t.Table, mode));
    ExpectSameParams(TableParams(top), TableParams(*loaded), where);
    ExpectSameParams(TableParams(lines), TableParams(*loaded->NestedTableOfField(2)), where + " nested");
    // And once more through the other forms.
    auto again = Load(Stream(loaded, mode == 0 ? 1 : 0));
    ExpectSameParams(TableParams(top), TableParams(*again), where + " again");
  }
}
// Texts where they convert back to the same bytes, the stored bytes where
// they do not; a name the reader would take for a type keeps its "." encoded.
TEST(TableParams, TheirFormInTheDocument) {
  TTable t({Fld("ID", fcInt32)});
  AddParam(*t.Table, "Aliases", Variant(std::string("A=B")), true);
  AddParam(*t.Table, "Money", Variant(Currency::FromRaw(10000)));
  AddParam(*t.Table, "X.type", Variant(int16_t(3)));
  const std::string doc = Stream(t.Table, 1);
  EXPECT_NE(doc.find("<PARAMS LCID=\"1024\" Aliases=\"A=B\" Aliases.type=\"80490002\" Money=\"ECcAAAAAAAA=\" "
                     "Money.type=\"00050008 bytes\" X_x002E_type=\"3\" X_x002E_type.type=\"00010002\"/>"),
            std::string::npos)
      << doc;
}

TEST(TableParams, BadTypesAreRefused) {
  for (const char* params : {"A=\"1\" A.type=\"0001000\"", "A=\"1\" A.type=\"0001000G\"",
                             "A=\"x\" A.type=\"00010004\"", "A=\"1\" A.type=\"00010004 other\"",
                             "A=\"1\" A.type=\"00800004\""}) {
    const std::string doc = std::string("<?xml version=\"1.0\" standalone=\"yes\"?><DATAPACKET Version=\"2.0\">") +
                            "<METADATA><FIELDS><FIELD attrname=\"ID\" fieldtype=\"i4\"/></FIELDS><PARAMS " +
                            params + "/></METADATA><ROWDATA/></DATAPACKET>";
    Load(doc, errPacketMismatch);
  }
}

// A document that gives a parameter no type (not one of ours) keeps it as text.
TEST(TableParams, UntypedParamsAreTexts) {
  const std::string doc =
      "<?xml version=\"1.0\" standalone=\"yes\"?><DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
      "<FIELD attrname=\"ID\" fieldtype=\"i4\"/></FIELDS><PARAMS LCID=\"1049\" EntityName=\"A &amp; B\" "
      "Empty=\"\" Name_x0020_2=\"x\"/></METADATA><ROWDATA/></DATAPACKET>";
  auto table = Load(doc);
  const TAttrInfos params = TableParams(*table);
  ASSERT_EQ(params.size(), 2u);
  EXPECT_EQ(params[0].Name, "EntityName");
  EXPECT_EQ(AttrValueToVariant(params[0].Type, static_cast<uint32_t>(params[0].Value.size()), params[0].Value.data())
                .AsString(),
            "A & B");
  EXPECT_EQ(params[1].Name, "Name 2");
}
