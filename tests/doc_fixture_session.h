#pragma once
// A logged-in session on a loopback server whose data file holds the
// document fixture classes (zarvo-doc-fixture), with the session, script
// library and documents units started; statements and units go in through
// the server's administrative provider, and template stages run for a
// document.
#include <string>

#include "documents/documents_unit.h"
#include "documents/script_host.h"
#include "documents/stages.h"
#include "documents/tests/script_il.h"
#include "platform/strfunc.h"
#include "logged_in_session.h"
#include "script_engine/script_lib_support.h"
#include "script_engine/script_xml.h"
#include "session/session_unit.h"

class DocFixtureSession : public LoggedInSession {
 protected:
  void SetUp() override {
    StartSessionUnit();
    StartScriptLibrary();
    StartDocumentsUnit();
    LoggedInSession::SetUp();
    RunDocFixture(Server.DatabaseFile() + ".data");
  }

  // The statements of sql, on a provider of their own; a failure fails the test.
  void Sql(const std::string& sql) {
    const std::string adm = Call("_NewProvider").AsString();
    const Variant r = ExecSql(adm, sql);
    Call("FreeProvider", {Variant(AnsiToWide(adm))});
    ASSERT_EQ(VarArrayGet(r, {0}).AsInteger(), 0) << VarToStr(VarArrayGet(r, {3}));
  }
  // The unit #oid, its source compiled to the form the server keeps.
  void Unit(int oid, const std::string& source) { StoreUnit(oid, IL(source)); }
  // The unit #oid compiled under this session's script, which knows the
  // document class and the global script's functions.
  void SessionUnit(int64_t oid, const std::string& source) {
    TJ3Script script(nullptr);
    script.SetSession(Session.get());
    script.SetContext(nullptr, nullptr, nullptr);
    script.Lines()->SetText(source);
    TfsXMLDocument il;
    ASSERT_TRUE(script.Compile(false, &il)) << script.ErrorMsg << " at " << script.ErrorPos;
    StoreUnit(oid, il.SaveToString());
  }
  // A template stage (kind 2) of the template OID, run for Doc.
  void RunTemplateStage(TDocument& Doc, const std::string& OID) {
    TStagesDef def(nullptr, Session.get());
    def.Document = &Doc;
    TStage stage;
    stage.Name = "make";
    stage.Kind = 2;
    stage.OID = OID;
    stage.Execute(def);
  }

 private:
  void StoreUnit(int64_t oid, const std::string& text) {
    Sql("insert or replace into DEF_UNITS(OID, LABEL, UNITTEXT, VERSION) values(" + std::to_string(oid) +
        ", 'unit_" + std::to_string(oid) + "', " + QuotedStr(text) + ", '1')");
  }
};
