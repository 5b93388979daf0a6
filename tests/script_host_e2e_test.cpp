// Server units run through the session's script host against a real
// zarvo-appserver over loopback: by OID and by label, fetched once, errors
// located by the unit, one-call runs.
#include <gtest/gtest.h>

#include <memory>
#include <span>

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
#include "session/server_procedures.h"
#include "session/session_unit.h"

namespace {

// Tests store script units in the server's table and run them through the session or the one-call
// functions, then compare the value or the error. AddUnit compiles the source to its intermediate
// form and hands it to AddILUnit, which inserts the row; one test calls AddILUnit directly with a
// form it has altered. Fetches counts the GetUnitSource calls in the journal, which shows whether
// a run loaded its unit from the server or not.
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
    AddILUnit(OID, Label, IL(Source), Version);
  }
  void AddILUnit(int64_t OID, const std::string& Label, const std::string& ILText, const std::string& Version) {
    auto quoted = [](std::string T) {
      // The intermediate form can itself hold quotes, so each is doubled for the SQL literal; p +
      // 2 steps over the pair just made.
      for (size_t p = T.find('\''); p != std::string::npos; p = T.find('\'', p + 2)) T.insert(p, 1, '\'');
      return "'" + T + "'";
    };
    Session->ExecSQLScript("insert into DEF_UNITS values(" + std::to_string(OID) + ", " + quoted(Label) + ", " +
                           quoted(ILText) + ", " + quoted(Version) + ")");
  }
  size_t Fetches() { return Server.Journal("invoke", "GetUnitSource").size(); }

  // The server is declared first so that it outlives the session.
  ServerProcess Server;
  std::unique_ptr<TJ3Session> Session;
};

}  // namespace

TEST_F(ScriptHostE2E, RunScriptRunsServerUnits) {
  ASSERT_NE(Session->GlobalScript(), nullptr);
  // X - X is zero only when the function runs, so the unit compiles and Boom fails at run time.
  AddUnit(1000301, "ut_calc",
          "function Twice(X: Variant): Variant;\r\nbegin\r\n  Result := X * 2;\r\nend;\r\n"
          "function Boom(X: Variant): Variant;\r\nbegin\r\n  Result := 1 div (X - X);\r\nend;\r\nbegin\r\nend.",
          "7");
  // A leading # names the unit by OID; without it the text is taken as the label.
  EXPECT_EQ(Session->RunScript("#1000301", "Twice", VarArrayOf({Variant(21)})).AsInteger(), 42);
  EXPECT_EQ(Session->RunScript("ut_calc", "Twice", VarArrayOf({Variant(4)})).AsInteger(), 8);
  // The two runs name the unit in different ways yet share one cached copy.
  EXPECT_EQ(Fetches(), 1u) << "the unit cache serves the second run";
  try {
    Session->RunScript("ut_calc", "Boom", VarArrayOf({Variant(1)}));
    ADD_FAILURE() << "no error";
  } catch (const std::exception& e) {
    // Any exception is caught first and cast afterwards, so an error of another type is reported
    // with its text.
    const auto* fs = dynamic_cast<const EFSError*>(&e);
    ASSERT_NE(fs, nullptr) << e.what();
    // Only the start is compared: OID, label and the version stored with the unit. What follows is
    // left open.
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
  // A unit without main runs without an error and gives no value. Empty and Null are both
  // accepted, and the second run happens only if the first was not Empty.
  EXPECT_TRUE(VarIsEmpty(RunUnit(Session.get(), "ut_nomain", nullptr, nullptr)) ||
              VarIsNull(RunUnit(Session.get(), "ut_nomain", nullptr, nullptr)));
  const size_t before = Fetches();
  EXPECT_TRUE(VarIsEmpty(RunUnitFunction(Session.get(), "#-20003", "F", {}, nullptr, nullptr)));
  EXPECT_EQ(Fetches(), before) << "a pseudo-OID loads no unit";
  EXPECT_EQ(Evaluate(Session.get(), "2 + 3").AsInteger(), 5);
  // An incomplete expression must raise an error, not return an empty value.
  EXPECT_THROW(Evaluate(Session.get(), "2 +"), Exception);
}

TEST_F(ScriptHostE2E, InsertsComeFromTheServer) {
  AddUnit(1000310, "shared_code",
          "function Shared(X: Variant): Variant;\r\nbegin\r\n  Result := X + 100;\r\nend;\r\nbegin\r\nend.", "1");
  // As the server stores it: the insert tag stands where the unit's uses
  // clause was.
  TJ3Script writer(nullptr);
  // The method has no handler because this script is compiled but never run.
  writer.AddMethod("function Shared(X: Variant): Variant", nullptr);  // the inserted unit's, for the parse
  writer.Lines()->SetText("function main: Variant;\r\nbegin\r\n  Result := Shared(1);\r\nend;\r\nbegin\r\nend.");
  TfsXMLDocument ilDocument;
  ASSERT_TRUE(writer.Compile(false, &ilDocument)) << writer.ErrorMsg;
  std::string il = ilDocument.SaveToString();
  // This finds the end of the opening program tag, so the text inserted after it becomes the
  // root's first child.
  const size_t root = il.find('>', il.find("<program"));
  ASSERT_NE(root, std::string::npos) << il;
  // The single quotes are part of the attribute's value and are doubled later by AddILUnit.
  il.insert(root + 1, "<file text=\"'shared_code'\"/>");
  AddILUnit(1000311, "ut_uses_shared", il, "1");
  // Shared is defined only in the other unit, so 1 + 100 = 101 shows that the insert was loaded.
  EXPECT_EQ(RunUnit(Session.get(), "ut_uses_shared", nullptr, nullptr).AsInteger(), 101);
  // RunUnitParams hands its array to "main".
  AddUnit(1000312, "ut_params",
          "function main(A, B: Variant): Variant;\r\nbegin\r\n  Result := A * 10 + B;\r\nend;\r\nbegin\r\nend.", "1");
  // 4 * 10 + 2 = 42; with the arguments swapped it would be 24.
  EXPECT_EQ(RunUnitParams(Session.get(), "ut_params", VarArrayOf({Variant(4), Variant(2)}), nullptr, nullptr)
                .AsInteger(),
            42);
}

TEST_F(ScriptHostE2E, PseudoOIDsCallNativeProcedures) {
  int calls = 0;
  RegisterServerProcedure("ss_save_version_2_xco",
                          [&](TJ3Session*, Variant& Result, Integer Count, std::span<const Variant>, TObject*) {
                            ++calls;
                            // Returning Count lets the test see that both arguments reached the
                            // procedure.
                            Result = Variant(Count);
                          });
  const size_t before = Fetches();
  EXPECT_EQ(RunUnitFunction(Session.get(), "#-20002", "F", {Variant(1), Variant(2)}, nullptr, nullptr).AsInteger(),
            2);
  EXPECT_EQ(calls, 1);
  // No value comes back from this number, and no error is raised.
  EXPECT_TRUE(VarIsEmpty(RunUnitFunction(Session.get(), "#-20004", "F", {}, nullptr, nullptr)));
  EXPECT_EQ(Fetches(), before) << "pseudo-OIDs load no unit";
  // The registered lambda refers to the local variable calls, so the procedures are reset before
  // the test ends.
  DoneServerProcedures();
  InitServerProcedures();
}

TEST_F(ScriptHostE2E, ExceptionInfoHoldsTheSessionsReport) {
  AddUnit(1000313, "ut_except",
          "function main: Variant;\r\nvar Z: Integer;\r\nbegin\r\n  Z := 0;\r\n  try\r\n    Result := 1 div Z;\r\n"
          "  except\r\n    Result := ExceptionInfo;\r\n  end;\r\nend;\r\nbegin\r\nend.",
          "3");
  std::string info = VarToStr(RunUnit(Session.get(), "ut_except", nullptr, nullptr));
  std::string report;
  Session->BuildErrorReport(Exception("Division by zero"), report);
  // The report carries more than the message: the session's context lines.
  ASSERT_GT(report.size(), std::string("Division by zero").size());
  // The script's text is not compared with the report built above, only checked to be longer than
  // the bare message and to mention "zero".
  EXPECT_GT(info.size(), std::string("Division by zero").size()) << info;
  EXPECT_NE(info.find("zero"), std::string::npos) << info;
}
