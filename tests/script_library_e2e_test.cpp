// Scripts using the core bindings against a real zarvo-appserver over
// loopback: the session's methods, TCDS, the dataset events, the session's
// automation object, and scripts run by fsrun with --session.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>

#include "client_dataset/client_dataset.h"
#include "logged_in_session.h"
#include "platform/tests/error_of.h"
#include "platform/tests/scratch_folder.h"
#include "platform/text.h"
#include "script_library/script_runner.h"
#include "script_library/tests/script_library_fixture.h"
#include "session/local_datasets.h"
#include "session/session_datasets.h"

using ::testing::ElementsAre;
using namespace scriptlib;

namespace {

// Runs script source under a logged-in session over known data: people with seven rows, an empty
// saved table and three stored queries. Tests judge a script by its result and also by what
// reached the server, read back through DataValue or the journal.
class ScriptLibraryE2E : public LoggedInSession {
 protected:
  // The base SetUp has to come before the SQL, because NewAdminProvider is called on the Session
  // it supplies.
  void SetUp() override {
    StartLibrary();
    LoggedInSession::SetUp();
    adm = Session->NewAdminProvider().AsString();
    ExecSql(adm, "create table people(id integer primary key, name varchar(20))");
    ExecSql(adm,
            "insert into people values(1, 'Ann'), (2, 'Bob'), (3, 'Cid'), (4, 'Dan'), (5, 'Eve'), (6, 'Fay'),"
            " (7, 'Gus')");
    ExecSql(adm, "create table saved(id integer, name varchar(20), status integer)");
    // ut_save binds by parameter name: :ID and :NAME are fields the scripts fill, and
    // :S_UPDATESTATUS puts the kind of change into saved.status, 2 for an inserted row. ut_double
    // returns two columns, so a test can tell a plain result (R) from a parameter written back
    // (A).
    ExecSql(adm,
            "insert into ss_query(LABEL, SQLTEXT) values('ut_people', 'select * from people order by id'),"
            " ('ut_save', 'insert into saved values(:ID, :NAME, :S_UPDATESTATUS)'),"
            " ('ut_double', 'select ''done'' as R, :A * 2 as A')");
  }
  Variant Run(const std::string& Source) { return RunIn(Session.get(), Source); }
  // Gives the text of the error the script raised; "(no error)" stands for a script that ran
  // through, so a test that only needs a failure compares against that.
  std::string Error(const std::string& Source) { return ErrorIn(Session.get(), Source); }
  // A script function Test with variables Vars and the statements Body.
  static std::string Fn(const std::string& Vars, const std::string& Body) {
    // With empty Vars the var keyword must go too, as a bare "var ;" would not compile. Callers
    // leave off the last semicolon of Vars, which is added here. The closing begin and end are the
    // script's own main block, apart from Test.
    return "function Test: Variant;\r\n" + (Vars.empty() ? "" : "var " + Vars + ";\r\n") + "begin\r\n" + Body +
           "\r\nend;\r\nbegin\r\nend.";
  }
  // Organisation switches in the order the server journalled them, each as name and detail, for
  // example "O2 context=1".
  std::vector<std::string> Orgs() {
    std::vector<std::string> out;
    for (const JournalRow& r : Server.Journal("org")) out.push_back(r.Name + " " + r.Detail);
    return out;
  }

  std::string adm;
};

// OrgName is read inside the context and OrgId after it, so "Вторая/O1" shows both the switch and
// the return. The third journal row shows that EndContext sends O1 to the server again and does
// not just reset the client.
TEST_F(ScriptLibraryE2E, ContextSwitchesAndComesBack) {
  ExecSql(adm, "create table SS_ORGS(ID varchar(40) primary key, NAME varchar(200))");
  ExecSql(adm, RU("insert into SS_ORGS values('O1', 'Первая'), ('O2', 'Вторая')"));
  EXPECT_EQ(VarToStr(Run(Fn("",
                            "J3Session.SetOrg('O1'); J3Session.BeginContext('O2');"
                            " Result := J3Session.OrgName; J3Session.EndContext;"
                            " Result := Result + '/' + J3Session.OrgId;"))),
            RU("Вторая/O1"));
  EXPECT_THAT(Orgs(), ElementsAre("O1 context=0", "O2 context=1", "O1 context=0"));
  EXPECT_NE(Error(Fn("", "J3Session.SetOrg('nowhere');")).find("Unknown organisation: nowhere"), std::string::npos);
}

// p is an array holding one [name, value] pair. With A = 21 the query gives R = 'done', which
// becomes the call's result, and A = 42, which is written into p. The pair is therefore read from
// p[0] again after the call.
TEST_F(ScriptLibraryE2E, QORCallWritesParamsBack) {
  EXPECT_EQ(VarToStr(Run(Fn("p, r, q: Variant",
                            "q := ['A', 21]; p := [q]; r := J3Session.QORCall('ut_double', p);"
                            " q := p[0]; Result := VarToStr(q[1]) + ' ' + r;"))),
            "42 done");
}

// t keeps InTransaction as it was after BeginTrans, so ' rolled back' is added only if the flag
// went from true to false. The leading 1 is the number of rows SaveToQuery reports.
TEST_F(ScriptLibraryE2E, RollbackLeavesNoRowAndDefinitionsLoad) {
  EXPECT_EQ(VarToStr(Run(Fn("c: TCDS; t: Boolean",
                            "J3Session.BeginTrans; t := J3Session.InTransaction;"
                            " c := TCDS.Create(nil); c.CreateStructure('[ID|N|10][NAME|S|20]'); c.Append;"
                            " c.FieldByName('ID').AsInteger := 9; c.FieldByName('NAME').AsString := 'Zed'; c.Post;"
                            " Result := IntToStr(c.SaveToQuery('ut_save', Null, [usInserted], Null, Null)); c.Free;"
                            " J3Session.Rollback;"
                            " if t and not J3Session.InTransaction then Result := Result + ' rolled back';"))),
            "1 rolled back");
  // The script reported one saved row, so a count of 0 comes from the rollback and not from a save
  // that wrote nothing.
  EXPECT_EQ(DataValue("select count(*) from saved"), "0");

  Call("GetUnitSource", {Variant("none"), Variant(0)});  // the class tables exist from here on
  Session->ExecSQLScript(
      "insert into DEF_DOC(OID, LABEL, NAME, DATAOBJECT) values (100, 'ut_inv', 'Invoices', 'people')");
  EXPECT_EQ(VarToStr(Run(Fn("d: TDocDef",
                            "d := J3Session.GetDocDef('ut_inv');"
                            " Result := d.DocLabel + ' ' + d.DocOID + ' ' + d.DocName;"))),
            "ut_inv 100 Invoices");
}

// Both variants see the transaction begun through J3Session, so they stand for the same session.
// Setting them to 0 drops their references; the Rollback after that and the two checks below would
// fail if releasing either one closed the session.
TEST_F(ScriptLibraryE2E, SessionAutomationObjectsDoNotOwnTheSession) {
  EXPECT_EQ(VarToStr(Run(Fn("a, b: Variant",
                            "a := J3SessionComObject; b := J3SessionComObject; J3Session.BeginTrans;"
                            " if a.InTransaction and b.InTransaction then Result := b.LoginName;"
                            " a := 0; b := 0; J3Session.Rollback;"))),
            "admin");
  EXPECT_TRUE(Session->IsConnected());
  EXPECT_FALSE(Session->InTransaction());
}

TEST_F(ScriptLibraryE2E, TCDSLoadsLocksSortsAndSavesByStatus) {
  // LoadFromQuery, then the lock counter: cleared by the first lock,
  // restored by the last unlock; Sort leaves no index behind.
  EXPECT_EQ(VarToStr(Run(Fn("c: TCDS; s: string",
                            "c := TCDS.Create(nil); c.LoadFromQuery('ut_people', Null, Null);"
                            " s := IntToStr(c.RecordCount); c.IndexFieldNames := 'NAME';"
                            " c.LockIndex; s := s + ' [' + c.IndexFieldNames + ']'; c.LockIndex; c.UnlockIndex;"
                            " s := s + ' [' + c.IndexFieldNames + ']'; c.UnlockIndex;"
                            " s := s + ' [' + c.IndexFieldNames + ']'; c.Sort('ID');"
                            " Result := s + ' [' + c.IndexFieldNames + ']'; c.Free;"))),
            "7 [] [] [NAME] []");
  // Each matching journal row adds 1. The count is taken here because the blocks below load
  // ut_people again.
  int loads = 0;
  for (const JournalRow& r : Server.Journal("provider")) loads += r.Detail == "new stored query ut_people";
  EXPECT_EQ(loads, 1);

  // [2, 7]: the inserted row only (7 is no status); 2 alone (no array): nothing.
  EXPECT_EQ(VarToStr(Run(Fn("c: TCDS; n1, n2: Integer; w: Variant",
                            "c := TCDS.Create(nil); c.LoadFromQuery('ut_people', Null, Null);"
                            " c.Edit; c.FieldByName('NAME').AsString := 'Ann2'; c.Post;"
                            " c.Append; c.FieldByName('ID').AsInteger := 8; c.FieldByName('NAME').AsString := 'Hal';"
                            " c.Post; n1 := c.SaveToQuery('ut_save', Null, [2, 7], Null, Null);"
                            " w := 2; n2 := c.SaveToQuery('ut_save', Null, w, Null, Null);"
                            " Result := IntToStr(n1) + ' ' + IntToStr(n2) + ' ' + IntToStr(c.ChangeCount); c.Free;"))),
            "1 0 2");
  // The edit of Ann was pending as well, but status 2 let only the inserted Hal through.
  // ChangeCount is still 2 in the script's result, one edit and one insert, so SaveToQuery does
  // not clear the change log.
  EXPECT_EQ(DataValue("select id || ' ' || name || ' ' || status from saved"), "8 Hal 2");
  EXPECT_EQ(DataValue("select count(*) from saved"), "1");

  // ChangeCount is read-only; a TCDS never applies its changes.
  EXPECT_NE(Error(Fn("c: TCDS", "c := TCDS.Create(nil); c.ChangeCount := 1;")), "(no error)");
  // The script returns the dataset without freeing it, and the result carries its object handle.
  // The Delete leaves a pending change, so ApplyUpdates below has something it could send.
  const Variant handle = Run(Fn("c: TCDS",
                                "c := TCDS.Create(nil); c.LoadFromQuery('ut_people', Null, Null);"
                                " c.Delete; Result := c;"));
  // Nothing in the script frees the dataset, so the unique_ptr takes over ownership.
  std::unique_ptr<TCDS> cds(HandleToObjectAs<TCDS>(handle.AsInteger()));
  EXPECT_EQ(cds->Session(), Session.get());
  // The refusal comes before any server call, which the empty journal query after it confirms.
  EXPECT_EQ(ErrorOf([&] { cds->ApplyUpdates(-1); }), "TCDS: ApplyUpdates not allowed");
  EXPECT_TRUE(Server.Journal("invoke", "AS_ApplyUpdates").empty());
}

TEST_F(ScriptLibraryE2E, FetchProgressStopsWhenTheHandlerCancels) {
  // Log and Stop are script globals because the handler's signature is fixed: Test sets Stop for
  // Progress, and Progress leaves its trace in Log for Test.
  const std::string handlers =
      "var Log: string; Stop: Boolean;\r\n"
      "procedure Progress(Sender: TObject; Count: Integer; EOF: Boolean; var Cancel: Boolean);\r\nbegin\r\n"
      "  Log := Log + IntToStr(Count);\r\n  if EOF then Log := Log + '.' else Log := Log + ' ';\r\n"
      "  if Stop then Cancel := True;\r\nend;\r\n";
  auto run = [&](bool stop) {
    return VarToStr(Run(handlers +
                        "function Test: Variant;\r\nvar c: TCDS;\r\nbegin\r\n  Stop := " + (stop ? "True" : "False") +
                        ";\r\n  c := TCDS.Create(nil);\r\n  c.PacketRecords := 3;\r\n"
                        "  c.OnFetchProgress := @Progress;\r\n  c.LoadFromQuery('ut_people', Null, Null);\r\n"
                        "  c.Last;\r\n  Result := Log + ' ' + IntToStr(c.RecordCount);\r\n  c.Free;\r\nend;\r\n"
                        "begin\r\nend."));
  };
  // There are two spaces because Progress adds one after a count without EOF and Test adds another
  // before RecordCount.
  EXPECT_EQ(run(true), "3  3");  // one packet kept
  // Seven rows in packets of 3 give running totals of 3, 6 and 7, not packet sizes; the dot marks
  // the call with EOF set.
  EXPECT_EQ(run(false), "3 6 7. 7");
}

TEST_F(ScriptLibraryE2E, ReconcileHandlersGiveTheirAction) {
  // Kept alive for the whole test, since OnRefused runs inside this script long after Attach has
  // returned.
  std::unique_ptr<TJ3Script> script =
      CompileScriptText(Session.get(),
                        "var Answer: TReconcileAction;\r\n"
                        "procedure OnRefused(Dataset: TClientDataSet; E: TObject; UpdateKind: TUpdateKind;"
                        " var Action: TReconcileAction);\r\nbegin\r\n  Action := Answer;\r\nend;\r\n"
                        "procedure Attach(D: TClientDataSet; A: Integer);\r\nbegin\r\n  Answer := A;\r\n"
                        "  D.OnReconcileError := @OnRefused;\r\nend;\r\nbegin\r\nend.");
  // The first and last actions, raSkip and raRefresh. Neither equals the raAbort preset below, so
  // a handler that left Action alone would be noticed.
  for (int answer : {0, 5}) {
    TJ3ClientDataset ds(nullptr, Session.get());
    ds.LoadFromEntity("people", Date(), "", "");
    script->CallLoadedFunction("script", "Attach", {ObjectToVar(&ds), Variant(int32_t(answer))});
    // Copied before the event is replaced, so that the wrapper can still call the script's handler
    // and record the action it chose.
    TReconcileErrorEvent scriptHandler = ds.OnReconcileError;
    std::vector<int> seen;
    ds.OnReconcileError = [&](TClientDataSet* d, EReconcileError& e, TUpdateKind k, TReconcileAction& a) {
      a = raAbort;
      scriptHandler(d, e, k, a);
      seen.push_back(a);
    };
    ds.Append();
    ds.FieldByName("id")->SetAsInteger(1);  // the server refuses the duplicate key
    ds.FieldByName("name")->SetAsString("dup");
    ds.Post();
    try {
      ds.ApplyUpdates(-1);
    } catch (const Exception&) {
      // raRefresh may refresh the row from the server; what matters is the action.
    }
    // Also requires exactly one call of the handler for the one refused row.
    EXPECT_THAT(seen, ElementsAre(answer));
  }
}

TEST_F(ScriptLibraryE2E, FsrunRunsScriptsUnderASession) {
  ScratchFolder dir;
  const std::string file = dir.Path() + "probe.pas";
  {
    // The inner block closes the file, and so flushes it, before fsrun opens it.
    std::ofstream f(file, std::ios::binary);
    // The value is stored under 'K' and read under 'k', so the expected output also relies on
    // Create(False) ignoring case in keys.
    f << "function Probe: Variant;\r\nvar d: TStringDictionary;\r\nbegin\r\n"
         "  d := TStringDictionary.Create(False);\r\n  d['K'] := J3Session.LoginName;\r\n"
         "  Result := d.ClassName + ' ' + d['k'] + ' ' + IntToStr(ACCESS_VIEW);\r\n  d.Free;\r\nend;\r\n"
         "function NoBranch: Variant;\r\nbegin\r\n  Result := J3Session.InTransaction;\r\nend;\r\n"
         "begin\r\nend.";
  }
  // Feeds input to fsrun's stdin and returns its stdout and stderr together. The input serves as
  // printf's format inside single quotes, so a backslash and n become a line end, while a percent
  // sign or quote would not arrive as written.
  auto fsrun = [&](const std::string& args, const std::string& input, int& code) {
    const std::string cmd = "printf '" + input + "' | " ZARVO_FSRUN " " + args + " 2>&1";
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    char buf[512];
    while (p && fgets(buf, sizeof buf, p)) out += buf;
    // A pipeline's status is that of its last command, here fsrun. If popen fails, -1 does not
    // count as a normal exit, and code becomes -1 too.
    const int status = p ? pclose(p) : -1;
    code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
  };
  int code = -1;
  const std::string session = "--session 127.0.0.1:" + std::to_string(Server.Port()) + " --app DEMO --user admin ";
  EXPECT_EQ(fsrun(session + file + " Probe", std::string(kPassword) + "\\n", code), "TStringDictionary admin -5\n");
  EXPECT_EQ(code, 0);
  // Without --session the script runs under an unconnected session.
  EXPECT_EQ(fsrun(file + " Probe", "", code), "TStringDictionary  -5\n");
  EXPECT_EQ(code, 0);
  // Reading InTransaction fails without a connection, and a script that fails gives exit code 2,
  // apart from the 3 used for connection and usage errors.
  EXPECT_NE(fsrun(file + " NoBranch", "", code), "");
  EXPECT_EQ(code, 2);
  // A wrong password: the connection error, exit code 3.
  EXPECT_NE(fsrun(session + file + " Probe", "wrong\\n", code).find("fsrun: cannot connect"), std::string::npos);
  EXPECT_EQ(code, 3);
  // --session without --app and --user is answered with the usage text.
  EXPECT_NE(fsrun("--session 127.0.0.1:1 " + file, "", code).find("usage"), std::string::npos);
  EXPECT_EQ(code, 3);
}

}  // namespace
