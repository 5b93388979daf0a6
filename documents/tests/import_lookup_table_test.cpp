// The import lookup table over local datasets: lookups by key in any letter
// case, the one-entry cache, refills, twins, and the names FillByDB takes.
#include <gtest/gtest.h>

#include "client_dataset/client_dataset.h"
#include "documents/import_lookup_table.h"
#include "foundation/server_dialect.h"
#include "packet_engine/engine_registration.h"
#include "platform/db/dataset_registry.h"
#include "platform/db/field_defs.h"
#include "platform/db/fields.h"
#include "platform/tests/error_of.h"
#include "platform/text.h"

namespace {

// Loads key and value pairs into a local dataset, hands it to a lookup table and asks the table
// for keys, including after a refill or a failed fill. Fill is the path for that: it opens the
// dataset if needed, replaces its rows and calls FillByDS with KOD as key and NAME as value. Both
// members are new for each test, so no rows or cached answer pass between tests. The identifier
// test at the end needs no dataset and checks how names are passed, quoted or refused.
struct ImportLookupTable : ::testing::Test {
  void SetUp() override {
    RegisterDataSetClasses();
    InitPacketEngine();
  }
  TClientDataSet ds{nullptr};
  TImportLookupTable table{nullptr, nullptr};

  void Fill(const std::vector<std::pair<std::string, std::string>>& rows) {
    // The fields are defined only while the dataset is closed, so a second Fill in the same test
    // reuses them and merely swaps the rows.
    if (!ds.Active()) {
      ds.FieldDefs()->Add("KOD", ftString, 20);
      ds.FieldDefs()->Add("NAME", ftString, 40);
      ds.CreateDataSet();
    }
    ds.EmptyDataSet();
    for (const auto& [k, v] : rows) {
      ds.Append();
      ds.FieldByName("KOD")->SetAsString(k);
      ds.FieldByName("NAME")->SetAsString(v);
      ds.Post();
    }
    table.FillByDS(&ds, "KOD", "NAME");
  }
};

TEST_F(ImportLookupTable, KeysInAnyLetterCaseTheCacheAndAbsentKeys) {
  Fill({{RU("Ящик"), "box"}, {"abc", "letters"}, {RU("ёлка"), "tree"}, {"k1", "first"}, {"K1", "second"}});
  std::string v = "before";
  EXPECT_FALSE(table.FindValue("none", v));
  EXPECT_EQ(v, "before") << "an absent key leaves Value as it was";
  EXPECT_FALSE(table.FindValue("~1~!~!~", v)) << "the empty cache is no key";
  EXPECT_EQ(v, "before");
  EXPECT_TRUE(table.FindValue(RU("ЯЩИК"), v));
  EXPECT_EQ(v, "box");
  EXPECT_TRUE(table.FindValue(RU("ЁЛКА"), v));
  EXPECT_EQ(v, "tree");
  EXPECT_TRUE(table.FindValue("ABC", v));
  EXPECT_EQ(v, "letters");
  EXPECT_TRUE(table.FindValue("k1", v));
  EXPECT_EQ(v, "first") << "a key held twice answers its first row's value";

  // The cache answers the same spelling even when the rows have moved on.
  ds.First();
  ds.Edit();
  ds.FieldByName("NAME")->SetAsString("changed");
  ds.Post();
  EXPECT_TRUE(table.FindValue("k1", v));
  EXPECT_EQ(v, "first");

  Fill({{"z", "last"}});
  EXPECT_EQ(table.Count(), 1);
  EXPECT_FALSE(table.FindValue("k1", v)) << "a refill replaces all and empties the cache";
  EXPECT_TRUE(table.FindValue("Z", v));
  EXPECT_EQ(v, "last");
  EXPECT_FALSE(table.FindValue("~1~!~!~", v));
}

TEST_F(ImportLookupTable, MissingFieldsAndNoDataset) {
  Fill({{"a", "1"}});
  // FillByDS gives up on the missing value field only after it has dropped the old contents, so a
  // caller that catches the error holds an empty table, not the previous one.
  EXPECT_NE(ErrorOf([&] { table.FillByDS(&ds, "KOD", "NOPE"); }), "");
  std::string v;
  EXPECT_FALSE(table.FindValue("a", v)) << "the failed fill has cleared the table";
  EXPECT_NE(ErrorOf([&] { table.FillByDS(nullptr, "KOD", "NAME"); }), "");
}

TEST(ImportSqlIdentifier, PlainAndDottedNamesPassOthersAreRefused) {
  // Quoting depends on the dialect: a Cyrillic name gets square brackets for dstMSSQL, but double
  // quotes and upper case for dstOracle. A leading digit also brings brackets, so 1T becomes [1T],
  // while a dotted name fails if a part is empty, as in "a..b" or "a.".
  struct Case {
    std::string Name;
    int Dialect;
    std::string Sql;  // empty: refused
  } cases[] = {
      {"T_1", dstMSSQL, "T_1"},
      {"dbo.Goods", dstMSSQL, "dbo.Goods"},
      {RU("Товары"), dstMSSQL, "[" + RU("Товары") + "]"},
      {RU("Товары"), dstOracle, "\"" + RU("ТОВАРЫ") + "\""},
      {"1T", dstMSSQL, "[1T]"},
      {"T; drop table X", dstMSSQL, ""},
      {"T'", dstMSSQL, ""},
      {"a\"b", dstMSSQL, ""},
      {"[T]", dstMSSQL, ""},
      {"", dstMSSQL, ""},
      {"a..b", dstMSSQL, ""},
      {"a.", dstMSSQL, ""},
      {"a b", dstMSSQL, ""},
  };
  for (const Case& c : cases) {
    if (c.Sql.empty())
      EXPECT_EQ(ErrorOf([&] { ImportSqlIdentifier(c.Name, c.Dialect); }),
                RU("Недопустимое имя объекта базы данных: \"") + c.Name + "\"")
          << c.Name;
    else
      EXPECT_EQ(ImportSqlIdentifier(c.Name, c.Dialect), c.Sql) << c.Name;
  }
  // There is no session here, yet the error is the one about the name V', so the names are checked
  // before a session is needed.
  TImportLookupTable noSession(nullptr, nullptr);
  EXPECT_NE(ErrorOf([&] { noSession.FillByDB("T", "K", "V'"); }).find(RU("Недопустимое")), std::string::npos);
}

}  // namespace
