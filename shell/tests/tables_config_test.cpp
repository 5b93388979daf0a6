/*
 * Checks the registry of configuration tables that the import works through: how many entries Fill
 * creates, the order in which they are restored, the lookup by name, and the captions in two
 * languages. The tests fill a local registry or the shared one from TablesConfig and read it
 * through Find or through an enumerator, which is an ordered snapshot. The shared registry
 * outlives a test, so the test that uses it clears it before and after.
 */
#include "shell/tables_config.h"

#include <gtest/gtest.h>

#include "foundation/language_dictionary.h"
#include "platform/text.h"

TEST(TablesConfig, RestoreOrderAndLookups) {
  TTablesConfig reg;
  reg.Fill();
  ASSERT_EQ(reg.Count(), 52);
  auto en = reg.GetEnumerator();
  ASSERT_EQ(en->Count(), 52);
  int zeros = 0;
  while (zeros < en->Count() && en->Items(zeros)->RestoreOrder == 0) ++zeros;
  EXPECT_EQ(zeros, 12);  // the tables that are not restored come first
  std::vector<std::string> next;
  for (int i = zeros; i < zeros + 3; ++i) next.push_back(en->Items(i)->XcTableName);
  EXPECT_EQ(next, (std::vector<std::string>{"DEF_MODULES", "DEF_ENUM", "DEF_ENUM_V"}));
  // Used orders start at 1, so order 15 is found 14 places after the first restored table.
  EXPECT_EQ(en->Items(zeros + 14)->XcTableName, "DEF_STAGES");  // order 15, registered later
  EXPECT_EQ(en->Items(zeros + 15)->XcTableName, "DEF_AUTONUM");
  EXPECT_EQ(en->Items(51)->XcTableName, "F_DEF_DATA_T");
  for (int i = zeros + 1; i < 52; ++i)  // every used order occurs once
    EXPECT_LT(en->Items(i - 1)->RestoreOrder, en->Items(i)->RestoreOrder);

  TTableConfig* data = reg.Find("DEF_DATA");
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->XcTableName, "F_DEF_DATA");
  EXPECT_TRUE(data->IsVCSTable);
  // Find takes the database name, not the name in the exchange file, and it distinguishes upper
  // and lower case, as the next check shows.
  EXPECT_EQ(reg.Find("F_DEF_DATA"), nullptr);
  EXPECT_EQ(reg.Find("def_doc"), nullptr);

  TTableConfig* values = reg.Find("DEF_ENUM_V");
  EXPECT_EQ(values->Parent, reg.Find("DEF_ENUM"));
  EXPECT_EQ(values->ParentField, "ENUM_OID");
  EXPECT_EQ(values->ModuleJoinQuery, "SELECT B.MODULE_OID FROM DEF_ENUM B WHERE B.OID = A.ENUM_OID");
  EXPECT_EQ(reg.Find("DEF_MODULES")->ModuleJoinQuery, "OID");
  EXPECT_EQ(reg.Find("DEF_DATA_T")->ModuleJoinQuery,
            "SELECT B.MODULE_OID FROM DEF_DATA B WHERE B.OID = A.DATA_OID");
  EXPECT_EQ(reg.Find("DEF_TRIGGER_FIELD")->ModuleJoinTable, "!!!");
  EXPECT_EQ(reg.Find("DEF_AUTONUMR")->UpdateType, 2);
  EXPECT_FALSE(reg.Find("DEF_ACCESS")->Transfer);
  EXPECT_EQ(reg.Find("DEF_DOC")->Caption, RU("документы"));
  EXPECT_EQ(reg.Find("DEF_DOC_ENV")->Caption, RU("\"окружение\" документов"));

  // A snapshot outlives a refill of the registry.
  reg.Clear();
  reg.Fill();
  EXPECT_EQ(en->Items(51)->XcTableName, "F_DEF_DATA_T");
  EXPECT_THROW(en->Items(52), EListError);
}

TEST(TablesConfig, CaptionsFollowTheDictionaryLanguage) {
  LanguageDictionary().Load(nullptr, "EN");
  TTablesConfig reg;
  reg.Fill();
  EXPECT_EQ(reg.Find("DEF_DOC")->Caption, "documents");
  EXPECT_EQ(reg.Find("DEF_HELP_SEEALSO")->Caption, "\"See also\"");
}

// Start-up asks for the program's registry filled; the filling waits for
// the first use and is done once.
TEST(TablesConfig, TheProgramsRegistryIsFilledAtItsFirstUse) {
  TablesConfig().Clear();
  FillTablesConfigAtFirstUse();
  EXPECT_EQ(TablesConfig().Count(), 52);
  // The filling at first use has been spent by now, so an explicit Clear leaves the registry
  // empty.
  TablesConfig().Clear();
  EXPECT_EQ(TablesConfig().Count(), 0);
}
