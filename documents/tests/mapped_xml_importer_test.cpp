// The mapped XML importer into a caller's dataset (the temporary-table
// mode runs against the real server in tests/xml_import_e2e_test.cpp).
#include "documents/mapped_xml_importer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "packet_engine/engine_registration.h"
#include "platform/db/dataset_registry.h"
#include "platform/db/field_defs.h"
#include "platform/db/fields.h"
#include "platform/db/object_fields.h"
#include "platform/text.h"
#include "session/local_datasets.h"

namespace {

using ::testing::ElementsAre;

// Runs XML text through a set of path mappings and checks the rows that land in a dataset with a
// nested one. SetUp creates Ds with its Lines detail; a test then adds roots and field mappings to
// P, calls Import, and reads columns back with Column. Mappings must be in place before Import,
// and they stay on P between runs until Clear. Import returns what SaveToCDS counted.
class MappedXmlImporter : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterDataSetClasses();
    InitPacketEngine();
    P.ShowProgress = false;
    // Orders(NO, DATE, Lines(GROUP, PRICE))
    Ds.FieldDefs()->Add("NO", ftString, 20);
    Ds.FieldDefs()->Add("DATE", ftString, 20);
    // The child definitions have to be added before CreateDataSet, which builds the nested dataset
    // from them.
    TFieldDef* lines = Ds.FieldDefs()->Add("Lines", ftDataSet);
    lines->ChildDefs()->Add("GROUP", ftString, 20);
    lines->ChildDefs()->Add("PRICE", ftString, 20);
    Ds.CreateDataSet();
  }
  // The nested dataset shows the rows of the current Ds record, so place Ds on the wanted order
  // before reading it.
  TDataSet* Lines() { return static_cast<TDataSetField*>(Ds.FieldByName("Lines"))->NestedDataSet(); }
  // Walks the dataset to its end and leaves the cursor there; a caller that goes on to use the
  // current record must move it first.
  static std::vector<std::string> Column(TDataSet* ds, const std::string& name) {
    std::vector<std::string> out;
    for (ds->First(); !ds->Eof(); ds->Next()) out.push_back(ds->FieldByName(name)->AsString());
    return out;
  }
  Integer Import(const std::string& xml) {
    P.XMLString = xml;
    return P.SaveToCDS(&Ds);
  }

  TCDS Ds{nullptr, nullptr};
  TJ3SAXParser P{nullptr, nullptr};
};

const char* const kOrders =
    "<Doc date='d1'><a:Order xmlns:a='urn:x' no='1'>"
    "<Group g='G1'><Line><Price>10</Price></Line><Line><Price>20</Price></Line></Group>"
    "<Line><Price>30</Price></Line>"
    "</a:Order><Order no='2'><Line><Price>40</Price></Line></Order></Doc>";

TEST_F(MappedXmlImporter, RowsNestedRowsAndValuesCopiedFromAbove) {
  TJ3SAXParserRoot* root = P.AddRoot("Doc\\Order");
  root->Map("NO", "", "no");
  // Lines is mapped twice because its rows come from two places, Group\Line and Line. Price is
  // likewise mapped once relative to the row through lines and once from the order through root.
  TJ3SAXParserField* lines = root->Map("Lines", "Group\\Line");
  root->Map("Lines", "Line");
  lines->Map("PRICE", "Price");
  root->Map("Lines.PRICE", "Line\\Price");
  root->Map("Lines.GROUP", "Group", "g");  // above the rows: copied into each below it
  root->Map("Lines.MISSING", "Line", "x");  // unresolved: skipped
  EXPECT_EQ(Import(kOrders), 2 + 4) << "main and nested rows together";
  EXPECT_THAT(Column(&Ds, "NO"), ElementsAre("1", "2"));
  // Column has run Ds to its end, so it must return to order 1 before Lines can show that order's
  // rows.
  Ds.First();
  EXPECT_THAT(Column(Lines(), "PRICE"), ElementsAre("10", "20", "30"));
  EXPECT_THAT(Column(Lines(), "GROUP"), ElementsAre("G1", "G1", "")) << "none after the header's end";
  Ds.Next();
  EXPECT_THAT(Column(Lines(), "PRICE"), ElementsAre("40"));
}

TEST_F(MappedXmlImporter, PathsMatchAsWrittenByLocalName) {
  P.AddRoot("doc\\order")->Map("NO", "", "no");
  EXPECT_EQ(Import(kOrders), 0) << "another letter case matches nothing";
  P.Clear();
  EXPECT_EQ(P.RootCount(), 0);
  P.AddRoot("Doc\\Order")->Map("NO", "", "no");
  EXPECT_EQ(Import(kOrders), 2) << "a:Order is Order";
}

TEST_F(MappedXmlImporter, ParseOutsideARunMapsNothing) {
  P.AddRoot("Doc\\Order")->Map("NO", "", "no");
  P.XMLString = kOrders;
  P.Parse();
  EXPECT_EQ(Ds.RecordCount(), 0);
  EXPECT_EQ(Import(kOrders), 2);
  P.Parse();  // the mapping handlers stay, the dataset does not
  EXPECT_EQ(Ds.RecordCount(), 2);
}

TEST_F(MappedXmlImporter, MapAddsDefinitionsAndRefusesBadPaths) {
  // Map with a field type also creates the definition. Items and NAME are top-level and Code goes
  // under Items, hence two definitions in P but three mappings in root.
  TJ3SAXParserRoot* root = P.AddRoot("R");
  root->Map("Items", "I", "", ftDataSet);
  root->Map("Items.Code", "I", "c", ftString, 10);
  root->Map("NAME", "", "n", ftString, 5);
  ASSERT_EQ(P.FieldDefs()->Count(), 2);
  EXPECT_EQ(P.FieldDefs()->Items(0)->ChildDefs()->Items(0)->Name(), "Code");
  try {
    // The part before the dot must already be defined, and as a dataset field: Nope fails the
    // first condition, NAME.X below fails the second.
    root->Map("Nope.X", "", "", ftString, 1);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.what(), RU("Не найдено определение поля \"Nope\""));
  }
  try {
    root->Map("NAME.X", "", "", ftString, 1);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.what(), RU("Поле \"NAME\" не определяет вложенный набор данных"));
  }
  EXPECT_EQ(root->Count(), 3) << "a refused Map maps nothing";
}

}  // namespace
