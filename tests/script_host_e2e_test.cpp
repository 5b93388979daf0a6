// Server units run through the session's script host against a real
// zarvo-appserver over loopback: by OID and by label, fetched once, errors
// located by the unit, one-call runs.
#include <gtest/gtest.h>

#include <memory>

#include "documents/documents_unit.h"
#include "documents/script_host.h"
#include "documents/tests/script_il.h"
#include "platform/exceptions.h"
#include "platform/text.h"
#include "platform/variant_array.h"
#include "script_engine/script_interpreter_statements.h"
#include "script_engine/script_lib_support.h"
#include "server_process.h"
#include "server_users.h"
#include "session/session.h"
#include "session/session_unit.h"

namespace {

constexpr char kPassword[] = "h0st-Pa55word";

class ScriptHostE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    StartSessionUnit();
    StartScriptLibrary();
    StartDocumentsUnit();
    AddUserToServer(Server.DatabaseFile(), "admin", kPassword, {"--super-admin"});
    Session = LogInToServer(Server.Port(), "admin", kPassword, "DEMO");
    Session->GetInfo("MESSAGESDISABLED");  // the service tables exist from here on
  }
  // A unit in the server's units table, its text the intermediate form of Source.
  void AddUnit(int64_t OID, const std::string& Label, const std::string& Source, const std::string& Version) {
    auto quoted = [](std::string T) {
      for (size_t p = T.find('\''); p != std::string::npos; p = T.find('\'', p + 2)) T.insert(p, 1, '\'');
      return "'" + T + "'";
    };
    Session->ExecSQLScript("insert into DEF_UNITS values(" + std::to_string(OID) + ", " + quoted(Label) + ", " +
                           quoted(IL(Source)) + ", " + quoted(Version) + ")");
  }
  size_t Fetches() { return Server.Journal("invoke", "GetUnitSource").size(); }

  ServerProcess Server;
  std::unique_ptr<TJ3Session> Session;
};

}  // namespace

TEST_F(ScriptHostE2E, RunScriptRunsServerUnits) {
  ASSERT_NE(Session->GlobalScript(), nullptr);
  AddUnit(1000301, "ut_calc",
          "function Twice(X: Variant): Variant;\r\nbegin\r\n  Result := X * 2;\r\nend;\r\n"
          "function Boom(X: Variant): Variant;\r\nbegin\r\n  Result := 1 div (X - X);\r\nend;\r\nbegin\r\nend.",
          "7");
  EXPECT_EQ(Session->RunScript("#1000301", "Twice", VarArrayOf({Variant(21)})).AsInteger(), 42);
  EXPECT_EQ(Session->RunScript("ut_calc", "Twice", VarArrayOf({Variant(4)})).AsInteger(), 8);
  EXPECT_EQ(Fetches(), 1u) << "the unit cache serves the second run";
  try {
    Session->RunScript("ut_calc", "Boom", VarArrayOf({Variant(1)}));
    ADD_FAILURE() << "no error";
  } catch (const std::exception& e) {
    const auto* fs = dynamic_cast<const EFSError*>(&e);
    ASSERT_NE(fs, nullptr) << e.what();
    EXPECT_EQ(fs->Location.rfind("u:1000301(ut_calc)v7", 0), 0u) << fs->Location;
  }
  try {
    Session->RunScript("ut_missing", "Twice", Variant(1));
    ADD_FAILURE() << "no error";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()), RU("Описание юнита \"ut_missing\" не найдено"));
  }
}

TEST_F(ScriptHostE2E, OneCallRuns) {
  AddUnit(1000302, "ss_some_unit", "function main: Variant;\r\nbegin\r\n  Result := 'sys';\r\nend;\r\nbegin\r\nend.",
          "1");
  AddUnit(1000303, "ut_nomain", "begin\r\nend.", "1");
  EXPECT_EQ(VarToStr(RunUnit(Session.get(), "ss_some_unit", nullptr, nullptr)), "sys");
  EXPECT_EQ(VarToStr(RunUnitFunction(Session.get(), "ss_some_unit", "main", {}, nullptr, nullptr)), "sys");
  EXPECT_TRUE(VarIsEmpty(RunUnit(Session.get(), "ut_nomain", nullptr, nullptr)) ||
              VarIsNull(RunUnit(Session.get(), "ut_nomain", nullptr, nullptr)));
  const size_t before = Fetches();
  EXPECT_TRUE(VarIsEmpty(RunUnitFunction(Session.get(), "#-20003", "F", {}, nullptr, nullptr)));
  EXPECT_EQ(Fetches(), before) << "a pseudo-OID loads no unit";
  EXPECT_EQ(Evaluate(Session.get(), "2 + 3").AsInteger(), 5);
  EXPECT_THROW(Evaluate(Session.get(), "2 +"), Exception);
}
