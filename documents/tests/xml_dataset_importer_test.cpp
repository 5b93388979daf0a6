// The XML-to-dataset importer into a caller's dataset and in the events
// mode (the temporary-table mode runs against the real server in
// tests/xml_import_e2e_test.cpp).
#include "documents/xml_dataset_importer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "documents/mapped_xml_importer.h"
#include "packet_engine/engine_registration.h"
#include "platform/date_time.h"
#include "platform/db/dataset_registry.h"
#include "platform/db/field_defs.h"
#include "platform/db/fields.h"
#include "platform/db/object_fields.h"
#include "platform/text.h"
#include "session/local_datasets.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Feeds small XML strings to the importer and reads the rows back from a local dataset. Make comes
// first, as it defines and opens the dataset to be filled; Import then hands over the text and
// answers the number of rows, and Column collects one field over them. RootNames decides which
// elements become rows. The events mode needs no dataset, and the last test checks that both
// importers refuse a missing one.
class XmlDatasetImporter : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterDataSetClasses();
    InitPacketEngine();
  }
  // A dataset of string fields (D a date, DT a date-and-time field), opened.
  void Make(const std::vector<std::string>& fields, const std::vector<std::string>& nested = {},
            const std::string& nestedName = "Item") {
    for (const std::string& f : fields) {
      const bool date = f == "D" || f == "DT";
      Ds.FieldDefs()->Add(f, date ? (f == "DT" ? ftDateTime : ftDate) : ftString, date ? 0 : 40);
    }
    // Nested definitions must be complete before CreateDataSet, which builds the fields from them.
    if (!nested.empty()) {
      TFieldDef* n = Ds.FieldDefs()->Add(nestedName, ftDataSet);
      for (const std::string& f : nested) n->ChildDefs()->Add(f, ftString, 40);
    }
    Ds.CreateDataSet();
  }
  Integer Import(const std::string& xml) {
    P.XMLString = xml;
    return P.SaveToCDS(&Ds);
  }
  // Leaves the dataset at its end, so a test that reads single values afterwards has to call First
  // again.
  std::vector<std::string> Column(const std::string& name, TDataSet* ds = nullptr) {
    if (!ds) ds = &Ds;
    std::vector<std::string> out;
    for (ds->First(); !ds->Eof(); ds->Next()) out.push_back(ds->FieldByName(name)->AsString());
    return out;
  }

  TCDS Ds{nullptr, nullptr};
  // Declared after the dataset and so destroyed before it.
  TSAXParserEh P{nullptr, nullptr};
};

TEST_F(XmlDatasetImporter, ElementsBecomeRows) {
  Make({"Row", "Name", "Sub.Code", "id"});
  P.ShowProgress = false;
  P.RootNames = "Row";
  // Row matches at any depth. Its own text goes to the field named Row, its attribute to id, and a
  // child's attribute to Sub.Code. The texts of repeated elements are joined, A and B giving AB,
  // and what is absent reads as an empty string.
  EXPECT_EQ(Import("<Doc><Row id='1'>own<Name>A</Name><Name>B</Name><Sub Code='x'/></Row>"
                   "<Other><Row id='2'><Name>C</Name></Row></Other></Doc>"),
            2);
  EXPECT_THAT(Column("Name"), ElementsAre("AB", "C"));
  EXPECT_THAT(Column("Row"), ElementsAre("own", ""));
  EXPECT_THAT(Column("id"), ElementsAre("1", "2"));
  EXPECT_THAT(Column("Sub.Code"), ElementsAre("x", ""));
}

TEST_F(XmlDatasetImporter, OnFindRootRefusesAnElementAndTheSearchGoesOnInside) {
  Make({"Name"});
  P.ShowProgress = false;
  P.RootNames = "Row";
  int seen = 0;
  // Asked about the outer, the inner and the last Row, the handler refuses the first alone. The
  // text "outer" therefore goes nowhere, and two rows remain.
  P.OnFindRoot = [&](TObject*) {
    if (++seen == 1) P.SetFindRoot(false);
  };
  EXPECT_EQ(Import("<D><Row><Name>outer</Name><Row><Name>inner</Name></Row></Row><Row><Name>next</Name></Row></D>"),
            2);
  EXPECT_THAT(Column("Name"), ElementsAre("inner", "next"));
}

TEST_F(XmlDatasetImporter, AliasesAndTheAttributeMarker) {
  Make({"DBNAME"}, {"A", "B", "C"});
  P.ShowProgress = false;
  P.RootNames = "Row";
  P.AddAlias("xmlname", "DBNAME");
  // The two names differ only in case, so XML names are compared without regard to it.
  EXPECT_THROW(P.AddAlias("XMLNAME", "other"), EStringListError) << "one XML name, one alias";
  P.AddAliasAttr("Item", "Item");
  // The value of f names the nested column. The first three items fill A, B and C of one nested
  // row; the fourth brings A again and lands in a second row, whose B and C stay empty.
  EXPECT_EQ(Import("<D><Row><xmlname>v</xmlname><Item f='A'>1</Item><Item f='B'>2</Item><Item f='C'>3</Item>"
                   "<Item f='A'>4</Item></Row></D>"),
            1);
  EXPECT_THAT(Column("DBNAME"), ElementsAre("v"));
  Ds.First();
  TDataSet* items = static_cast<TDataSetField*>(Ds.FieldByName("Item"))->NestedDataSet();
  EXPECT_THAT(Column("A", items), ElementsAre("1", "4"));
  EXPECT_THAT(Column("B", items), ElementsAre("2", ""));
  EXPECT_THAT(Column("C", items), ElementsAre("3", ""));
}

TEST_F(XmlDatasetImporter, DatesAndTheirErrors) {
  Make({"D", "DT"});
  P.ShowProgress = false;
  P.RootNames = "R";
  P.Formats.DateFormat = "yyyymmdd";
  P.Formats.TimeFormat = "hh:nn";
  // The second DT has no time part and is read as midnight.
  EXPECT_EQ(Import("<x><R><D>20240131</D><DT>20240201 10:30</DT></R><R><DT>20240202</DT></R></x>"), 2);
  Ds.First();
  EXPECT_EQ(Ds.FieldByName("D")->AsDateTime(), EncodeDate(2024, 1, 31));
  EXPECT_EQ(Ds.FieldByName("DT")->AsDateTime(), EncodeDate(2024, 2, 1) + EncodeTime(10, 30, 0, 0));
  Ds.Next();
  EXPECT_EQ(Ds.FieldByName("DT")->AsDateTime(), EncodeDate(2024, 2, 2));

  P.Formats.DateFormat = "dd.mm.yyyy";
  P.Formats.DateSeparator = ".";
  Ds.EmptyDataSet();
  EXPECT_EQ(Import("<x><R><D>05.03.2024</D><DT>06.03.2024 7:05</DT></R></x>"), 1);
  EXPECT_EQ(Ds.FieldByName("DT")->AsDateTime(), EncodeDate(2024, 3, 6) + EncodeTime(7, 5, 0, 0));

  // A bad date after a recoverable error: the run stops with the parse
  // failure, the date's own message and the reported error; rows made
  // before stay.
  P.Formats.DateFormat = "yyyymmdd";
  Ds.EmptyDataSet();
  try {
    // The undeclared prefix u is the error the parser can go on from; the bad date after it ends
    // the run.
    Import("<x><R><D>20240101</D></R><R><u:a/><D>2024xx01</D></R></x>");
    FAIL();
  } catch (const Exception& e) {
    EXPECT_THAT(e.what(), StartsWith("Error <80004005> parsing string"));
    EXPECT_THAT(e.what(), HasSubstr("Invalid Datetime \"2024xx01\""));
    EXPECT_THAT(e.what(), HasSubstr("\r\nError Line:1 Column:"));
  }
  // Gives up a row the stopped run may have left in edit, so that only finished rows are counted.
  Ds.Cancel();
  ASSERT_EQ(Ds.RecordCount(), 1) << "the row made before stays";
  Ds.First();
  EXPECT_EQ(Ds.FieldByName("D")->AsDateTime(), EncodeDate(2024, 1, 1));
}

TEST_F(XmlDatasetImporter, TheEventsMode) {
  P.ShowProgress = false;
  std::vector<std::string> log;
  P.OnEvent = [&](TSaxParserEhEventType t, const std::string& ns, const std::string& local, const std::string& text,
                  TSXPAttributeList* a) {
    log.push_back(std::to_string(int(t)) + ns + "|" + local + "|" + text + (a ? "|" + std::to_string(a->Count()) : ""));
  };
  P.XMLString = "<p:a xmlns:p='u' x='1'>t</p:a>";
  P.Parse();
  // The start event counts one attribute although the tag has two: the namespace declaration is
  // left out.
  EXPECT_THAT(log, ElementsAre("0u|a|p:a|1", "3||t", "1u|a|p:a", "2||"));
}

}  // namespace

namespace {

// Both importers, as a script could call them with nil.
TEST(XmlImporterTarget, NoDatasetIsRefused) {
  TSAXParserEh plain{nullptr, nullptr};
  TJ3SAXParser mapped{nullptr, nullptr};
  // The XML is well formed, which leaves the missing dataset as the cause of the exception.
  plain.XMLString = mapped.XMLString = "<Doc/>";
  EXPECT_THROW(plain.SaveToCDS(nullptr), Exception);
  EXPECT_THROW(mapped.SaveToCDS(nullptr), Exception);
}

}  // namespace
