// The XML importers against a real zarvo-appserver over loopback: rows
// sent to a temporary table in packets (the XML-to-dataset importer) or in
// one packet at the end (the mapped importer), read back in the same
// session; the server's journal shows each packet.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "documents/documents_unit.h"
#include "documents/mapped_xml_importer.h"
#include "documents/xml_dataset_importer.h"
#include "logged_in_session.h"
#include "platform/db/field_defs.h"
#include "platform/db/fields.h"
#include "session/session_datasets.h"
#include "session/session_unit.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

class XmlImportE2E : public LoggedInSession {
 protected:
  void SetUp() override {
    StartSessionUnit();
    StartDocumentsUnit();
    LoggedInSession::SetUp();
  }
  static std::string Rows(int count, int badAt = -1) {
    std::string xml = "<?xml version='1.0' encoding='UTF-8'?><Doc>";
    for (int i = 1; i <= count; ++i)
      xml += "<Row><ID>" + std::string(i == badAt ? "x" : std::to_string(i)) + "</ID><Name>n" + std::to_string(i) +
             "</Name></Row>\n";
    return xml + "</Doc>";
  }
  // The journal rows of the packets stored in table.
  std::vector<std::string> Packets(const std::string& table) {
    std::vector<std::string> out;
    for (const JournalRow& row : Server.Journal("temp", table)) out.push_back(row.Detail);
    return out;
  }
  std::string Query(const std::string& sql, const std::string& field) {
    TJ3ClientDataset ds(nullptr, Session.get());
    ds.RunQuery(sql);
    return ds.FieldByName(field)->AsString();
  }
};

TEST_F(XmlImportE2E, TheDatasetImporterSendsPacketsOf300) {
  TSAXParserEh p(nullptr, Session.get());
  p.ShowProgress = false;
  p.RootNames = "Row";
  p.FieldDefs()->Add("ID", ftInteger);
  p.FieldDefs()->Add("NAME", ftString, 20);
  p.AddAlias("Name", "NAME");
  p.XMLString = Rows(650);
  EXPECT_EQ(p.SaveToTempTable("xml_rows"), 650);
  EXPECT_THAT(Packets("xml_rows"), ElementsAre("recreate=true rows=300 Aliases=Name=NAME",
                                               "recreate=false rows=300 Aliases=Name=NAME",
                                               "recreate=false rows=50 Aliases=Name=NAME"));
  EXPECT_EQ(Query("select count(*) as n, sum(ID) as s, max(NAME) as m from temp.xml_rows", "n"), "650");
  EXPECT_EQ(Query("select sum(ID) as s from temp.xml_rows", "s"), std::to_string(650 * 651 / 2));

  // A multiple of 300 ends with an empty packet; the next run re-creates.
  p.XMLString = Rows(600);
  EXPECT_EQ(p.SaveToTempTable("xml_rows"), 600);
  EXPECT_EQ(Packets("xml_rows").size(), 6u);
  EXPECT_EQ(Packets("xml_rows").back(), "recreate=false rows=0 Aliases=Name=NAME");
  EXPECT_EQ(Query("select count(*) as n from temp.xml_rows", "n"), "600");

  // A failure stops the run with its message; the packets sent stay.
  p.XMLString = Rows(320, 310);
  try {
    p.SaveToTempTable("xml_rows");
    FAIL();
  } catch (const Exception& e) {
    EXPECT_THAT(e.what(), HasSubstr("Error <80004005> parsing string"));
    EXPECT_THAT(e.what(), HasSubstr("'x'"));
  }
  EXPECT_EQ(Query("select count(*) as n from temp.xml_rows", "n"), "300");
}

TEST_F(XmlImportE2E, TheMappedImporterSendsOnceAtTheEnd) {
  TJ3SAXParser p(nullptr, Session.get());
  p.ShowProgress = false;
  TJ3SAXParserRoot* root = p.AddRoot("Doc\\Row");
  root->Map("ID", "ID", "", ftInteger);
  root->Map("NAME", "Name", "", ftString, 20);
  p.AddAlias("Name", "NAME");
  p.XMLString = Rows(450);
  EXPECT_EQ(p.SaveToTempTable("mapped"), 450);
  EXPECT_THAT(Packets("mapped"), ElementsAre("recreate=true rows=450 Aliases=Name=NAME"));
  EXPECT_EQ(Query("select count(*) as n from temp.mapped", "n"), "450");
  EXPECT_EQ(Query("select NAME from temp.mapped where ID = 7", "NAME"), "n7");

  // A run that fails sends nothing: the table keeps what it held.
  p.XMLString = Rows(20, 5);
  EXPECT_THROW(p.SaveToTempTable("mapped"), Exception);
  EXPECT_EQ(Packets("mapped").size(), 1u);
  EXPECT_EQ(Query("select count(*) as n from temp.mapped", "n"), "450");
}

}  // namespace
