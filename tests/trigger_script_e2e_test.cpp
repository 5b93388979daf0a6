// The DDL of an automatic trigger against a real zarvo-appserver: the
// definition stored in DEF_TRIGGER with its actions and fields, read as an
// "ss_trigger" document over loopback, built for the server's dialect, and
// the mode chosen by whether SQLite's catalogue holds the trigger.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "documents/documents_unit.h"
#include "documents/tests/trigger_test_support.h"
#include "packet_engine/engine_registration.h"
#include "platform/date_time.h"
#include "platform/db/dataset_registry.h"
#include "platform/tests/error_of.h"
#include "platform/text.h"
#include "server_process.h"
#include "server_users.h"
#include "session/session.h"
#include "session/session_clock.h"
#include "session/session_unit.h"

namespace {

constexpr char kPassword[] = "tr1gger-Pa55";

// The header's time stands still.
struct FixedClock : TJ3SessionClock {
  // The expected scripts format this same value with DateTimeToStr, so the header line matches
  // however dates are written.
  TDateTime Now() override { return EncodeDate(2026, 12, 19) + EncodeTime(11, 0, 0, 0); }
};

// TR_DOC_LOG on DOC: an insert into DOC_LOG (order 20; its N is filled by
// the database) and an error on delete (order 10), so the error comes first.
const char* kDefinition =
    "insert into DEF_TRIGGER(ID, OID, MODULE_OID, ENABLED, CAPTION, NAME, TABLE_NAME, KEY_NAME, VERSION)"
    " values(1, 1000050, 1000001, 1, 'Журнал документов', 'TR_DOC_LOG', 'DOC', null, 3)\r\nGO\r\n"
    "insert into DEF_TRIGGER_ACTION(ID, OID, TRIGGER_OID, ACTN_TYPE, ENABLED, COND_INSERT, COND_UPDATE, COND_DELETE,"
    " EXEC_ORDER, LOG_TABLE_NAME) values(1, 1000051, 1000050, 0, 1, 1, 0, 0, 20, 'DOC_LOG')\r\nGO\r\n"
    "insert into DEF_TRIGGER_ACTION(ID, OID, TRIGGER_OID, ACTN_TYPE, ENABLED, COND_INSERT, COND_UPDATE, COND_DELETE,"
    " EXEC_ORDER, ERR_MSG) values(2, 1000052, 1000050, 2, 1, 0, 0, 1, 10, 'Нельзя удалять')\r\nGO\r\n"
    "insert into DEF_TRIGGER_FIELD(ID, OID, ACTION_OID, FIELD_NAME, FIELD_VALUE, IS_AUTO, SEQ_NAME, USE_IN_INS,"
    " USE_IN_UPD) values(1, 1000053, 1000051, 'DOC_ID', 'NEW.ID', 0, null, 1, 0),"
    " (2, 1000054, 1000051, 'STAMP', '{$NOW}', 0, null, 1, 0), (3, 1000055, 1000051, 'N', null, 1, 'SEQ_DOC_LOG', 1, 0)";

// Puts each line through RU, as the definition is, and ends it with "\r\n", the last one included.
// An empty string gives a blank line, so a script compared with this must itself end in a line
// break.
std::string LinesOf(std::initializer_list<std::string> L) {
  std::string text;
  for (const std::string& line : L) text += RU(line) + "\r\n";
  return text;
}

// Holds a running server and one logged-in session whose database contains the trigger definition
// above. Tests change the stored rows through Session and then look at the mode and the text that
// BuildTriggerScript gives back.
class TriggerScriptE2E : public ::testing::Test {
 protected:
  // The order matters: the classes and units are registered before a session is made, the user is
  // added before the login that needs it, and the definition goes in last, when its tables are
  // there.
  void SetUp() override {
    RegisterDataSetClasses();
    InitPacketEngine();
    StartSessionUnit();
    StartDocumentsUnit();
    AddUserToServer(Server.DatabaseFile(), "admin", kPassword,
                    {"--super-admin", "--full-name", "Анна Админ", "--user-id", "U1"});
    Session = LogIn();
    Session->GetInfo("MESSAGESDISABLED");  // the service tables exist from here on
    Session->ExecSQLScript(RU(kDefinition));
  }
  // The clock belongs to the session, not to the server, so it is set on each new one. A test that
  // logs in again gets the fixed time as well.
  std::unique_ptr<TJ3Session> LogIn() {
    auto s = LogInToServer(Server.Port(), "admin", kPassword);
    s->SetClock(std::make_shared<FixedClock>());
    return s;
  }

  // Declared before Session, so it is destroyed after it: the session can still reach its server
  // while it goes.
  ServerProcess Server;
  std::unique_ptr<TJ3Session> Session;
};

TEST_F(TriggerScriptE2E, ModesFollowTheDefinitionAndTheDatabase) {
  std::string script;
  // The modes these tests expect: 2 when the database has no such trigger, 1 when it has one, 3
  // when a disabled trigger has to be dropped, 0 when there is nothing to do.
  ASSERT_EQ(Session->BuildTriggerScript("1000050", script), 2);
  // How the rows become this text: the delete action was stored second but has EXEC_ORDER 10
  // against 20, so it is action 1. The event list joins the conditions of both actions; neither
  // has COND_UPDATE, so UPDATE is missing. A delete is a row of deleted without a partner in
  // inserted, an insert the reverse. {$NOW} turns into GETDATE(), and the automatic field N is
  // left out of the column list, so the database fills it.
  EXPECT_EQ(script, LinesOf({"if object_id('TR_DOC_LOG', 'TR') is not null",
                           "    drop trigger TR_DOC_LOG;",
                           "GO",
                           "create trigger TR_DOC_LOG",
                           "on DOC",
                           "after INSERT, DELETE",
                           "/*",
                           "1000050 Журнал документов",
                           "",
                           DateTimeToStr(FixedClock().Now()) + ", Анна Админ; Версия: 3",
                           "*/",
                           "as",
                           "begin",
                           "    set nocount on;",
                           "    ",
                           "    /*Действие №1*/",
                           "    begin",
                           "        if(exists",
                           "            (",
                           "                select 1",
                           "                from",
                           "                    deleted OLD",
                           "                    left join inserted NEW on NEW.ID = OLD.ID",
                           "                where",
                           "                    NEW.ID is null",
                           "                )",
                           "            )",
                           "            raiserror ('Нельзя удалять', 18, 0);",
                           "    end;",
                           "    ",
                           "    ",
                           "    /*Действие №2*/",
                           "    begin",
                           "        insert into DOC_LOG",
                           "            (DOC_ID, STAMP)",
                           "            select NEW.ID, GETDATE()",
                           "            from",
                           "                inserted NEW",
                           "                left join deleted OLD on NEW.ID = OLD.ID",
                           "            where",
                           "                OLD.ID is null",
                           "    end;",
                           "    ",
                           "end;"}));
  // A check of the script's structure beside the comparison of its text; the flag is false for
  // this dialect and true in the Oracle test.
  EXPECT_THAT(StructureFaults(script, false), ::testing::IsEmpty());

  // A trigger of that name in the database: the text replaces it.
  Session->ExecSQLScript("create table DOC(ID integer)\r\nGO\r\n"
                         "create trigger TR_DOC_LOG after insert on DOC begin select 1; end");
  std::string again;
  // The body of the trigger just created is a mere "select 1" and differs from the definition: its
  // presence under this name is enough to turn mode 2 into 1.
  EXPECT_EQ(Session->BuildTriggerScript("1000050", again), 1);
  // The same text serves both modes, because it begins by dropping the trigger if there is one.
  EXPECT_EQ(again, script);

  // Disabled: dropped while it exists, then nothing to do.
  Session->ExecSQLScript("update DEF_TRIGGER set ENABLED = 0 where OID = 1000050");
  EXPECT_EQ(Session->BuildTriggerScript("1000050", script), 3);
  // A bare statement without line break or GO, which can be run as it stands; the next line does
  // so, and after it the mode falls to 0.
  EXPECT_EQ(script, "drop trigger TR_DOC_LOG");
  Session->ExecSQLScript("drop trigger TR_DOC_LOG");
  EXPECT_EQ(Session->BuildTriggerScript("1000050", script), 0);
  EXPECT_EQ(script, "");

  // Enabled with every action disabled builds nothing; an unknown OID finds nothing.
  Session->ExecSQLScript("update DEF_TRIGGER set ENABLED = 1\r\nGO\r\nupdate DEF_TRIGGER_ACTION set ENABLED = 2");
  // A leftover value, to show that mode 0 empties the caller's string and does not just leave it
  // alone.
  script = "old";
  // The actions now have ENABLED = 2, which counts as disabled although it is not zero. The
  // trigger itself is enabled, so the empty result comes from the actions alone.
  EXPECT_EQ(Session->BuildTriggerScript("1000050", script), 0);
  EXPECT_EQ(script, "");
  EXPECT_EQ(Session->BuildTriggerScript("1000099", script), 0);
  EXPECT_EQ(script, "");
}

TEST_F(TriggerScriptE2E, OnOracleTheRowTriggerIsBuilt) {
  Session->ExecSQLScript("insert into SS_SWITCHES values('DIALECT', '1')");
  // The dialect is checked on a new session, made after the switch was stored. The new login
  // completes before the old session is released, so for a moment both are open.
  Session = LogIn();
  ASSERT_EQ(Session->ServerType(), dstOracle);
  std::string script;
  // Mode 2, as this test creates no trigger in the database; the dialect does not change how the
  // mode is chosen.
  ASSERT_EQ(Session->BuildTriggerScript("1000050", script), 2);
  // The same rows as in the first test, written for a row trigger. "create or replace" takes the
  // place of the drop, and the predicates inserting and deleting that of the joins. NEW.ID gets
  // its colon and {$NOW} becomes SYSDATE. The field N does appear here: it is automatic and has a
  // SEQ_NAME, so its value is SEQ_DOC_LOG.NextVal.
  EXPECT_EQ(script, LinesOf({"create or replace trigger TR_DOC_LOG",
                           "    after",
                           "        insert",
                           "        or",
                           "        delete",
                           "    on DOC",
                           "    for each row",
                           "/*",
                           "1000050 Журнал документов",
                           "",
                           DateTimeToStr(FixedClock().Now()) + ", Анна Админ; Версия: 3",
                           "*/",
                           "declare",
                           "     vCnt number;",
                           "begin",
                           "    ",
                           "    /*Действие №1*/",
                           "    begin",
                           "        if(",
                           "            deleting",
                           "        ) then",
                           "            raise_application_error(-20998, 'Нельзя удалять');",
                           "        end if;",
                           "    end;",
                           "    ",
                           "    ",
                           "    /*Действие №2*/",
                           "    begin",
                           "        if (",
                           "            inserting",
                           "        ) then",
                           "            insert into DOC_LOG",
                           "                (DOC_ID, STAMP, N)",
                           "            values",
                           "                (:NEW.ID, SYSDATE, SEQ_DOC_LOG.NextVal);",
                           "        end if;",
                           "    end;",
                           "    ",
                           "end;"}));
  EXPECT_THAT(StructureFaults(script, true), ::testing::IsEmpty());
}

TEST_F(TriggerScriptE2E, ANameThatIsNoIdentifierStopsTheBuild) {
  Session->ExecSQLScript("update DEF_TRIGGER_ACTION set LOG_TABLE_NAME = 'DOC_LOG; drop table DOC' where OID = 1000051");
  // Filled beforehand so that the last check can tell an emptied string from an untouched one.
  std::string script = "old";
  // Names go into the script unquoted, so this value would add a second statement to the trigger's
  // body. The build throws instead, and the message names the attribute and quotes the value.
  EXPECT_EQ(ErrorOf([&] { Session->BuildTriggerScript("1000050", script); }),
            RU("Недопустимое имя в атрибуте LOG_TABLE_NAME триггера: \"DOC_LOG; drop table DOC\"."));
  // The string is emptied even though the call throws, so a caller that catches the error holds
  // neither old nor half-built text.
  EXPECT_EQ(script, "");
}

}  // namespace
