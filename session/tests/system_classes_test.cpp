// The system class catalogue and the built-in configuration classes that
// the definition cache takes from its finder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "session/builtin_classes.h"
#include "session/doc_def.h"
#include "session/session_caches.h"
#include "session/session_unit.h"
#include "session/sys_class_defs.h"
#include "session_fixture.h"

namespace {

using ::testing::ElementsAre;

TEST(SysClassDefs, TablesLabelsAndSlots) {
  const TJ3SysClassDefs& c = SysClassDefs();
  // The ASSERT guards the next line, which reads through the pointer.
  ASSERT_NE(c.FindByTableName("def_doc"), nullptr);
  EXPECT_EQ(c.FindByTableName("def_doc")->ClassIndex, 2);
  EXPECT_EQ(c.FindByTableName("DEF_RESOURCE")->ClassIndex, 38) << "the folder class comes first";
  EXPECT_EQ(c.FindByTableName("DEF_METADATA")->ClassIndex, 20);
  EXPECT_EQ(c.FindByTableName("DEF_NOTHING"), nullptr);
  // An unused slot is null, which differs from slot 0: that one exists but has an empty name. Code
  // that walks the slots by number has to check for null.
  EXPECT_EQ(c.Slot(15), nullptr);
  EXPECT_EQ(c.Slot(44), nullptr);
  ASSERT_NE(c.Slot(0), nullptr);
  EXPECT_EQ(c.Slot(0)->Name, "");
  EXPECT_EQ(c.Slot(0)->Rod, 0);
  EXPECT_EQ(c.List().size(), 41u);
  const TJ3SysClassDef& trigger = *c.Slot(40);
  EXPECT_EQ(trigger.Name, "ss_trigger");
  EXPECT_EQ(trigger.Caption, RU("Автоматические триггеры"));
  EXPECT_TRUE(trigger.IsRoot);
  EXPECT_TRUE(trigger.HasVersions);
  EXPECT_TRUE(trigger.ChildClasses.test(41));
  EXPECT_EQ(c.Slot(25)->Caption, RU("\"Окружение\" документа"));
  EXPECT_FALSE(c.Slot(19)->HasVersions);
  EXPECT_TRUE(c.Slot(19)->IsRoot);
  EXPECT_EQ(SysClassIndexByLabel("ss_trigger"), 40);
  // 255 means that no index was found. Labels in upper case get it too, while the table names
  // above are found in either case.
  EXPECT_EQ(SysClassIndexByLabel("ss_attr_group"), 255);
  EXPECT_EQ(SysClassIndexByLabel("SS_MODULES"), 255);
}

// Logs in against a scripted server whose answers depend on the members rights, dialect and
// versioning. The handlers capture this and read the members at the time of the request, so a test
// sets them before LogInAs. To change them later it disconnects and logs in again, then fetches
// the definitions anew.
struct BuiltinClasses : SessionFixture {
  Integer rights = 0;
  std::string dialect = "0", versioning = "0";
  BuiltinClasses() {
    StartSessionUnit();
    Server().OnInfo("SPFULLINFO", [this](const std::vector<Variant>&) {
      return Variant(dialect + "|" + versioning + "|U1|User One|SQLite|APP|admin");
    });
    Server().OnInfo("ACCOUNTADMOPTIONS", [this](const std::vector<Variant>&) { return Variant(rights); });
    // Only the log gets the narrower "1000"; the log test reads this text back as EmbeddedRights
    // and through HasRight.
    Server().OnInfo("EMBEDDEDCLASSACCESS", [](const std::vector<Variant>& a) {
      return Variant(VarToStr(a[1]) == "ss_log" ? "1000" : "1111");
    });
    Server().On("Login", [](std::vector<Variant>&) {
      return VarArrayOf({Variant(1), Variant(0), Variant(0), Variant(0), Variant(0)});
    });
  }
  // The application code goes into params before Connect, and the two login steps must follow in
  // this order. Calling it again after Disconnect starts a session with the current member values.
  void LogInAs(const std::string& appCode) {
    params.AppCode = appCode;
    Connect();
    session->PreLoginStep(Variant("admin"), Variant("pc"), Variant(appCode), false, "");
    session->LoginStep(Variant("admin"), Variant("r"), Variant("pc"), Variant("1"), false);
  }
  // Returns the labels in their stored order, so ElementsAre checks the order as well as the
  // presence of entries.
  std::vector<std::string> Entries(const TDocDef& d) {
    std::vector<std::string> out;
    for (Integer i = 0; i < d.EnvironmentCount(); ++i) out.push_back(d.Environment(i)->Label);
    return out;
  }
};

TEST_F(BuiltinClasses, TheLogHasTwoReadOnlyStatesAndItsManagementViewWithMask16384) {
  LogInAs("APP");
  auto log = session->GetDocDef("ss_log");
  // An empty call list proves that the definition did not come from the server's GetDOCdef.
  EXPECT_EQ(Server().CallsOf("GetDOCdef").size(), 0u) << "built here";
  EXPECT_EQ(log->EmbeddedRights, "1000");
  EXPECT_EQ(log->StateCount(), 2);
  for (Integer s : {0, 1}) {
    EXPECT_TRUE(log->GetStateDef(s)->ReadOnly);
    EXPECT_EQ(log->GetStateDef(s)->EditForm, "ss_log");
  }
  EXPECT_EQ(log->TimeField, "EV_DD");
  EXPECT_EQ(log->DefaultTimePeriod, 1);
  EXPECT_EQ(log->DocsARC, "-12");
  EXPECT_EQ(log->GetDisplayName(), RU("Журнал"));
  EXPECT_EQ(log->EnvironmentCount(), 8);
  // The server answered "1000" for this class: right 1 is granted and right 2 is not.
  EXPECT_TRUE(log->HasRight(1));
  EXPECT_FALSE(log->HasRight(2));

  // 16384 is bit 14 of the administrative rights. With it the environment grows from 8 entries to
  // 9, and the new one is last: index 8, SortOrd 8, OID 9.
  rights = 16384;
  session->Disconnect();
  LogInAs("APP");
  log = session->GetDocDef("ss_log");
  // This must stop the test on a wrong count, because the lines below read entry 8 without a null
  // check.
  ASSERT_EQ(log->EnvironmentCount(), 9);
  EXPECT_EQ(log->Environment(8)->Name, RU("Управление журналом"));
  EXPECT_EQ(log->Environment(8)->RelType, 11);
  EXPECT_EQ(log->Environment(8)->SortOrd, 8);
  EXPECT_EQ(log->Environment(8)->OID, 9);
  EXPECT_NE(session->GetDocDef("ss_log_config"), nullptr);
}

// The rights stay 0 here, so asking for the class raises an error. The cache must stay empty
// afterwards, or a later request could be given a definition that was refused.
TEST_F(BuiltinClasses, TheLogManagementClassNeedsItsRight) {
  LogInAs("APP");
  EXPECT_EQ(ErrorOf([&] { session->GetDocDef("ss_log_config"); }),
            RU("#EНедостаточно административных прав."));
  EXPECT_TRUE(session->Caches().DocDefs.empty());
  TDocDef def(nullptr, session.get());
  // A label that is not built in returns false, and the definition passed in keeps its empty
  // label.
  EXPECT_FALSE(FindBuiltinDocDef(session.get(), "ss_something", &def));
  EXPECT_EQ(def.DocLabelOID(), "");
}

TEST_F(BuiltinClasses, SavingTo1COComesFirstInTheHistoryWithMask4096) {
  LogInAs("APP");
  EXPECT_THAT(Entries(*session->GetDocDef("ss_reports")),
              ElementsAre("ss_execute", "ss_create_wp_link", "ss_show_versions", "ss_show_update_log"));
  // 4096 is bit 12. The extra entry goes in at index 2, ahead of the two history entries, so their
  // indexes move from 2 and 3 to 3 and 4.
  rights = 4096;
  session->Disconnect();
  LogInAs("APP");
  auto reports = session->GetDocDef("ss_reports");
  EXPECT_THAT(Entries(*reports), ElementsAre("ss_execute", "ss_create_wp_link", "ss_save_1co",
                                             "ss_show_versions", "ss_show_update_log"));
  EXPECT_EQ(reports->Environment(2)->Name, RU("Сохранить в 1CO"));
}

// Versioning and rights are the same for both logins; only the application code differs.
// PRODUCTION lists seven entries, and APP lists five, without "ss_make_version" and
// "ss_make_stable".
TEST_F(BuiltinClasses, ModulesOfferVersionsByApplicationMode) {
  versioning = "1";
  rights = 16;
  LogInAs("PRODUCTION");
  EXPECT_THAT(Entries(*session->GetDocDef("ss_modules")),
              ElementsAre("ss_create_wp_link", "ss_make_version", "ss_make_stable",
                          "ss_check_version", "ss_show_versions", "ss_config_diff",
                          "ss_source_search"));
  EXPECT_EQ(session->GetDocDef("ss_modules")->Environment(1)->ViewName, RU("Версии"));
  session->Disconnect();
  LogInAs("APP");
  EXPECT_THAT(Entries(*session->GetDocDef("ss_modules")),
              ElementsAre("ss_create_wp_link", "ss_check_version", "ss_show_versions",
                          "ss_config_diff", "ss_source_search"));
  // This definition belongs to the APP login, with versioning still "1"; state 8 and its "ss_vers"
  // method are expected because of that.
  auto units = session->GetDocDef("ss_units");
  EXPECT_EQ(units->Environment(1)->ShortCut, 0x4078);
  EXPECT_EQ(units->Environment(1)->ImageIndex, 73);
  EXPECT_NE(units->FindStateDef(8), nullptr) << "version states with versioning on";
  EXPECT_EQ(units->GetMethodDef("ss_vers", 8)->OID, 10);
}

TEST_F(BuiltinClasses, TheDatabaseClassListsViewsByDialect) {
  LogInAs("APP");
  EXPECT_THAT(Entries(*session->GetDocDef("ss_db")),
              ElementsAre("s_dbms", "ss_locks", "ss_mssql_index_fragmentation", "ss_mssql_stats"));
  EXPECT_FALSE(session->GetDocDef("ss_db")->LockOnEdit);
  // The dialect is the first field of the SPFULLINFO answer. With "0" the two "ss_mssql" views are
  // listed, and with "1" only the first two entries remain.
  dialect = "1";
  session->Disconnect();
  LogInAs("APP");
  EXPECT_THAT(Entries(*session->GetDocDef("ss_db")), ElementsAre("s_dbms", "ss_locks"));
}

}  // namespace
