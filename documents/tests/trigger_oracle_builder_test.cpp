// The Oracle trigger text: the shared header, the per-action tests of what
// differs from it, and the checks both builders make before building.
#include "documents/trigger_oracle_builder.h"

#include <gmock/gmock.h>

#include "documents/trigger_mssql_builder.h"
#include "platform/number_format.h"
#include "platform/tests/error_of.h"
#include "trigger_test_support.h"

using ::testing::HasSubstr;

using OracleTrigger = TriggerFixture<TTriggerOracleBuilder, true>;

// Defines triggers in code, has them written as Oracle text and compares whole bodies or runs of
// lines with the expected ones. The tests pair actions that agree or differ: events, update
// columns and a filter that the actions share stand once in the header, and what differs becomes a
// condition inside the action. The fixture's Build also runs the structure check, while tests of
// refusals, empty results or broken input call the builder directly. Later tests run the SQL
// Server builder beside the Oracle one. A definition may be changed and built again, and several
// tests rely on that.
TEST_F(OracleTrigger, SharedRestrictionsGoIntoTheHeader) {
  // Both actions get the same events, columns and filter, which lets the header carry all three:
  // neither body below has an "if".
  for (const char* table : {"LOG", "LOG2"}) {
    auto* a = AddAction<TTriggerLogInsertAction>(T, teUpdate, table);
    a->UpdateColumns = {"NAME", "SUMMA"};
    // Oracle's "when" clause names the row without a colon, while the body needs one. So new.S_S
    // becomes NEW.S_S in the header and new.A becomes :NEW.A in the insert.
    a->Filter = "new.S_S > 0";
    AddField(a, "A", "new.A");
  }
  // Different field values alone do not move the shared condition out of the header.
  static_cast<TTriggerLogAction*>(T.Actions(1))->Fields(0)->FieldValue = "OLD.B";
  EXPECT_EQ(Build(RU("19.12.2026 11:00:00, Иван Петров; Версия: 3")),
            Lines({"create or replace trigger TR_LOG",
                   "    after",
                   "        update of NAME, SUMMA",
                   "    on DOC",
                   "    for each row when (NEW.S_S > 0)",
                   "/*",
                   "1000001 Журнал",
                   "",
                   "19.12.2026 11:00:00, Иван Петров; Версия: 3",
                   "*/",
                   "declare",
                   "     vCnt number;",
                   "begin",
                   "    ",
                   "    /*Действие №1*/",
                   "    begin",
                   "        insert into LOG",
                   "            (A)",
                   "        values",
                   "            (:NEW.A);",
                   "    end;",
                   "    ",
                   "    ",
                   "    /*Действие №2*/",
                   "    begin",
                   "        insert into LOG2",
                   "            (A)",
                   "        values",
                   "            (:OLD.B);",
                   "    end;",
                   "    ",
                   "end;"}));
}

// The header has to fire for the events of all actions together, so each body must find out which
// event it was called for. An insert runs action 1 and skips action 2; an update of NAME does the
// reverse. The columns leave the header as well: it says plain "update", and they are tested one
// by one in the body.
TEST_F(OracleTrigger, DifferingEventsAreTestedInEachAction) {
  AddField(AddAction<TTriggerLogInsertAction>(T, teInsert), "A", "NEW.A");
  auto* u = AddAction<TTriggerLogInsertAction>(T, teUpdate);
  u->UpdateColumns = {"NAME", "SUMMA"};
  AddField(u, "A", "OLD.A");
  AddAction<TTriggerErrorAction>(T, teDelete)->Enabled = false;  // its event joins the header
  const std::string text = Build();
  // The comment opener right after "for each row" proves that no "when" clause was written.
  EXPECT_THAT(text, HasSubstr(Lines({"create or replace trigger TR_LOG", "    after", "        insert", "        or",
                                     "        update", "        or", "        delete", "    on DOC",
                                     "    for each row", "/*"})));
  // The disabled action gets no text here, although its delete stands in the header.
  EXPECT_EQ(Body(text), Lines({"    /*Действие №1*/",
                               "    begin",
                               "        if (",
                               "            inserting",
                               "        ) then",
                               "            insert into LOG",
                               "                (A)",
                               "            values",
                               "                (:NEW.A);",
                               "        end if;",
                               "    end;",
                               "    ",
                               "    ",
                               "    /*Действие №2*/",
                               "    begin",
                               "        if (",
                               "            updating('NAME') or updating('SUMMA')",
                               "        ) then",
                               "            insert into LOG",
                               "                (A)",
                               "            values",
                               "                (:OLD.A);",
                               "        end if;",
                               "    end;",
                               "    ",
                               "end;"}));
}

// The events agree but the columns do not, so the header cannot say "update of". The action for A
// asks "not updating or updating('A')": on an insert the first half is true and it runs; on an
// update of B alone both halves are false and it is skipped.
TEST_F(OracleTrigger, DifferingColumnsAreTestedBesideTheOtherEvents) {
  for (const char* column : {"A", "B"}) {
    auto* a = AddAction<TTriggerLogInsertAction>(T, teInsert | teUpdate);
    a->UpdateColumns = {column};
    AddField(a, "X", "1");
  }
  std::string text = Build();
  EXPECT_THAT(text, HasSubstr(Lines({"        insert", "        or", "        update", "    on DOC"})));
  EXPECT_THAT(text, HasSubstr(Lines({"        if (", "            (not updating or updating('A'))", "        ) then"})));
  EXPECT_THAT(text, HasSubstr(Lines({"        if (", "            (not updating or updating('B'))", "        ) then"})));
  // On update alone the other events need no excuse.
  T.Actions(0)->Events = T.Actions(1)->Events = teUpdate;
  EXPECT_THAT(Build(), HasSubstr(Lines({"        if (", "            (updating('B'))", "        ) then"})));
}

// The second action has no filter, so the first one's cannot stand in the header and guards its
// own body instead. There the row values need their colon, and {$NOW} becomes SYSDATE. Both
// actions fire on insert alone, so at first no "inserting" test is written.
TEST_F(OracleTrigger, FiltersOfTheBodyUseTheRowValues) {
  auto* a = AddAction<TTriggerErrorAction>(T, teInsert);
  a->Filter = "NEW.S_S = {$NOW} and old.S_S is null";
  a->ErrorMessage = "A";
  AddAction<TTriggerErrorAction>(T, teInsert)->ErrorMessage = "B";
  EXPECT_THAT(Body(Build()), HasSubstr(Lines({"    begin",
                                              "        if(",
                                              "            :NEW.S_S = SYSDATE and :OLD.S_S is null",
                                              "        ) then",
                                              "            raise_application_error(-20998, 'A');",
                                              "        end if;",
                                              "    end;"})));
  // With the events differing too, the filter and the event test are each
  // bracketed and joined.
  T.Actions(1)->Events = teDelete;
  EXPECT_THAT(Body(Build()), HasSubstr(Lines({"        if(",
                                              "            (:NEW.S_S = SYSDATE and :OLD.S_S is null)",
                                              "            and",
                                              "            (inserting)",
                                              "        ) then"})));
  // Without a filter there is nothing to join, so the event test stands alone and without
  // brackets.
  EXPECT_THAT(Body(Build()), HasSubstr(Lines({"        if(", "            deleting", "        ) then",
                                              "            raise_application_error(-20998, 'B');", "        end if;"})));
}

// An action's filter joined to its event test guards every event of the
// test, in both dialects: the lines Oracle writes for the action's
// condition, and (through the structure check) no condition of either text
// that joins "and" and "or" at one level.
TEST(TriggerConditions, AFilterGuardsEveryEventOfTheAction) {
  // In each case the events or the columns of the two actions differ, which forces the first
  // action to test its event in the body.
  const struct Case {
    const char* what;
    TTriggerEvents events;
    std::vector<std::string> columns;
    TTriggerEvents otherEvents;  // of a second action without a filter
    std::vector<std::string> otherColumns;
    const char* condition;  // the Oracle line after "and"
  } cases[] = {
      {"insert or update of a column", teInsert | teUpdate, {"NAME"}, teDelete, {},
       "(inserting or updating('NAME'))"},
      {"update of two columns or delete", teUpdate | teDelete, {"A", "B"}, teInsert, {},
       "(updating('A') or updating('B') or deleting)"},
      {"insert or delete", teInsert | teDelete, {}, teUpdate, {}, "(inserting or deleting)"},
      {"one event", teDelete, {}, teInsert, {}, "(deleting)"},
      {"the same events, other columns", teInsert | teUpdate, {"A"}, teInsert | teUpdate, {"B"},
       "(not updating or updating('A'))"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto define = [&](TTrigger& t) {
      auto* a = AddAction<TTriggerLogInsertAction>(t, c.events);
      a->UpdateColumns = c.columns;
      // The filter has an "or" of its own because "and" binds tighter in SQL. Without brackets, "X
      // = 1 or Y = 2 and (deleting)" would hold for any event as soon as X is 1, and the action
      // would run on events it was not defined for.
      a->Filter = "NEW.X = 1 or NEW.Y = 2";
      AddField(a, "A", "1");
      auto* b = AddAction<TTriggerLogInsertAction>(t, c.otherEvents);
      b->UpdateColumns = c.otherColumns;
      AddField(b, "A", "2");
    };
    TTrigger ora, ms;
    InitTrigger(ora);
    InitTrigger(ms);
    define(ora);
    define(ms);
    TTriggerOracleBuilder oracle;
    // Lines ends its own entries with CR LF, so the condition taken from the case has to bring its
    // line end along.
    EXPECT_THAT(BuildChecked(oracle, ora, true),
                HasSubstr(Lines({"        if (", "            (:NEW.X = 1 or :NEW.Y = 2)", "            and"}) +
                          "            " + c.condition + "\r\n" + Lines({"        ) then"})));
    TTriggerMSSqlBuilder mssql;
    // The returned text is not compared: BuildChecked itself fails the test if "and" and "or"
    // share a bracket level.
    BuildChecked(mssql, ms, false);
  }
}

// A single action shares its events with the header, so neither an event test nor a begin/end
// block surrounds the call. Quotes in the message are doubled to stay inside the SQL literal, and
// the percent sign passes through unchanged.
TEST_F(OracleTrigger, ErrorWithoutConditionIsOneLine) {
  AddAction<TTriggerErrorAction>(T, teInsert | teDelete)->ErrorMessage = RU("Нельзя 'так': 100%");
  const std::string text = Build();
  EXPECT_THAT(text, HasSubstr(Lines({"        insert", "        or", "        delete"})));
  EXPECT_EQ(Body(text), Lines({"    /*Действие №1*/", "    raise_application_error(-20998, 'Нельзя ''так'': 100%');",
                               "    ", "end;"}));
}

// A merge counts the matching rows into vCnt, then updates if there are some and inserts
// otherwise. The count uses the join alone, and the merge filter narrows only the update. With one
// joined row whose CLOSED is 1, vCnt is 1, the update touches nothing and the insert branch is not
// taken.
TEST_F(OracleTrigger, MergeCountsThenUpdatesOrInserts) {
  auto* a = AddAction<TTriggerLogMergeAction>(T, teUpdate);
  a->LogTableSchema = "S";
  a->MergeJoin = "A.DOC_ID = new.ID";
  a->MergeFilter = "A.CLOSED = 0";
  // The last two arguments put the field into the insert and into the update. An automatic field
  // takes the next sequence value on insert but its own value on update, hence SEQ_LOG.NextVal and
  // :NEW.N for the same column.
  TTriggerLogField* n = AddField(a, "N", "NEW.N", true, true);
  n->IsAuto = true;
  n->SeqName = "SEQ_LOG";
  AddField(a, "NAME", "NEW.NAME", true, true);
  AddField(a, "DOC_ID", "NEW.ID", true, false);
  EXPECT_EQ(Body(Build()), Lines({"    /*Действие №1*/",
                                  "    select count(1) into vCnt from S.LOG A where A.DOC_ID = :NEW.ID;",
                                  "    if vCnt > 0 then",
                                  "        update S.LOG A set",
                                  "            N = :NEW.N,",
                                  "            NAME = :NEW.NAME",
                                  "        where",
                                  "            (A.DOC_ID = :NEW.ID)",
                                  "            and",
                                  "            (A.CLOSED = 0);",
                                  "    else",
                                  "        insert into S.LOG",
                                  "            (N, NAME, DOC_ID)",
                                  "        values",
                                  "            (SEQ_LOG.NextVal, :NEW.NAME, :NEW.ID);",
                                  "    end if;",
                                  "    ",
                                  "end;"}));

  // With a condition of its own the merge is wrapped; without a merge filter
  // the join alone ends the update; nothing to insert leaves out "else".
  a->MergeFilter.clear();
  for (Integer i = 0; i < a->FieldCount(); ++i) a->Fields(i)->UseInInsert = false;
  // This action is there to make the events differ, which gives the merge its "updating" test and
  // the deeper indent.
  AddField(AddAction<TTriggerLogInsertAction>(T, teInsert), "A", "1");
  EXPECT_EQ(Body(Build()), Lines({"    /*Действие №1*/",
                                  "    begin",
                                  "        if (",
                                  "            updating",
                                  "        ) then",
                                  "            select count(1) into vCnt from S.LOG A where A.DOC_ID = :NEW.ID;",
                                  "            if vCnt > 0 then",
                                  "                update S.LOG A set",
                                  "                    N = :NEW.N,",
                                  "                    NAME = :NEW.NAME",
                                  "                where",
                                  "                    (A.DOC_ID = :NEW.ID);",
                                  "            end if;",
                                  "        end if;",
                                  "    end;",
                                  "    ",
                                  "    ",
                                  "    /*Действие №2*/",
                                  "    begin",
                                  "        if (",
                                  "            inserting",
                                  "        ) then",
                                  "            insert into LOG",
                                  "                (A)",
                                  "            values",
                                  "                (1);",
                                  "        end if;",
                                  "    end;",
                                  "    ",
                                  "end;"}));
}

// Each refusal has a single cause: first the join is missing while NAME can be updated, then the
// join is there but no field is left to update.
TEST_F(OracleTrigger, MergeWithoutJoinOrUpdateFieldIsRefused) {
  auto* a = AddAction<TTriggerLogMergeAction>(T, teUpdate);
  AddField(a, "NAME", "NEW.NAME", true, true);
  std::string text = "old";
  EXPECT_EQ(ErrorOf([&] { B.Build(&T, "", text); }), RU("Не указана связь таблиц для обновления"));
  a->MergeJoin = "A.ID = NEW.ID";
  a->Fields(0)->UseInUpdate = false;
  EXPECT_EQ(ErrorOf([&] { B.Build(&T, "", text); }), RU("Не указано ни одного поля для обновления"));
  // A refused build leaves the caller's text as it was.
  EXPECT_EQ(text, "old");
}

// The schema goes before the table name, but a database link takes precedence: with schema S and
// link L both set, the name is LOG@L and the schema is left out.
TEST_F(OracleTrigger, NamesTheLogTableWithSchemaOrDatabaseLink) {
  TTriggerLogInsertAction& a = *new TTriggerLogInsertAction(&T);  // owned by T
  a.LogTableName = "LOG";
  EXPECT_EQ(B.LogTableName(&a), "LOG");
  a.LogTableSchema = "S";
  EXPECT_EQ(B.LogTableName(&a), "S.LOG");
  a.LogTableLink = "L";
  EXPECT_EQ(B.LogTableName(&a), "LOG@L");
  // Only the marker in braces is replaced. An argument list after it stays as typed, so
  // {$ISNULL}(1, 2) becomes NVL(1, 2).
  EXPECT_EQ(B.TranslateExpression("{$NOW} + {$VAR}('X') + {$S_ORG} + {$ISNULL}(1, 2) + {$ANY}('K')"),
            "SYSDATE + S_GETVAR('X') + sys_context('zarvo', 's_org') + NVL(1, 2) + S_GET_CONTEXT('K')");
}

// Having nothing to write is not an error: the old text gives way to an empty one, and even the
// header argument is dropped.
TEST_F(OracleTrigger, NoActionEnabledBuildsNothing) {
  AddAction<TTriggerErrorAction>(T, teInsert)->Enabled = false;
  std::string text = "old";
  B.Build(&T, "H", text);
  EXPECT_EQ(text, "");
}

// Every name pasted into the text is checked by both builders before any
// line is written; the error names the attribute.
TEST(TriggerNames, EveryPastedNameMustBeAnIdentifier) {
  // Set spoils one name in a valid definition; Attribute and Value are what the message must
  // quote. For a column list Value is the one bad entry, B--, not the whole list.
  struct Case {
    const char* Attribute;
    const char* Value;
    std::function<void(TTrigger&, TTriggerLogMergeAction&, TTriggerLogField&)> Set;
    // True when the Oracle builder alone refuses the value; the SQL Server builder then has to
    // accept it.
    bool OracleOnly = false;
  };
  // Whether a dot is allowed depends on the attribute. The valid definition below has dbo.DOC as
  // the table, L.WORLD as the link and S.SEQ_A as the sequence, but dbo.ID is refused as the key
  // and S.LOG as the log table, whose schema has an attribute of its own.
  const Case cases[] = {
      {"NAME", "TR; drop table DOC", [](auto& t, auto&, auto&) { t.Name = "TR; drop table DOC"; }},
      {"NAME", "", [](auto& t, auto&, auto&) { t.Name = ""; }},
      {"TABLE_NAME", "DOC where 1=1", [](auto& t, auto&, auto&) { t.TableName = "DOC where 1=1"; }},
      {"KEY_NAME", "ID)", [](auto& t, auto&, auto&) { t.KeyName = "ID)"; }},
      {"KEY_NAME", "dbo.ID", [](auto& t, auto&, auto&) { t.KeyName = "dbo.ID"; }},
      {"COND_UPDATE_COLS", "B--", [](auto&, auto& a, auto&) { a.UpdateColumns = {"A", "B--"}; }},
      {"LOG_TABLE_SCHEMA", "dbo]", [](auto&, auto& a, auto&) { a.LogTableSchema = "dbo]"; }},
      {"LOG_TABLE_NAME", "", [](auto&, auto& a, auto&) { a.LogTableName = ""; }},
      {"LOG_TABLE_NAME", "S.LOG", [](auto&, auto& a, auto&) { a.LogTableName = "S.LOG"; }},
      {"LOG_TABLE_LINK", "L'", [](auto&, auto& a, auto&) { a.LogTableLink = "L'"; }},
      {"FIELD_NAME", "A=1", [](auto&, auto&, auto& f) { f.FieldName = "A=1"; }},
      {"SEQ_NAME", "S.NEXTVAL,x", [](auto&, auto&, auto& f) { f.SeqName = "S.NEXTVAL,x"; }},
      {"SEQ_NAME", "", [](auto&, auto&, auto& f) { f.SeqName = ""; }, true},
  };
  for (bool oracle : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.Attribute) + (oracle ? " oracle" : " mssql"));
      TTrigger t;
      InitTrigger(t);
      t.TableName = "dbo.DOC";
      auto* a = AddAction<TTriggerLogMergeAction>(t, teInsert | teUpdate);
      a->UpdateColumns = {"A"};
      a->MergeJoin = "A.ID = NEW.ID";
      a->LogTableLink = "L.WORLD";
      TTriggerLogField* f = AddField(a, "A", "NEW.A", true, true);
      // Needed for the empty SEQ_NAME case: Oracle's insert takes an automatic field's value from
      // the sequence, so it cannot be written without a name.
      f->IsAuto = true;
      f->SeqName = "S.SEQ_A";
      AddField(a, "B", "NEW.B", true, true);
      TTriggerMSSqlBuilder mssql;
      TTriggerOracleBuilder ora;
      // The cast gives both branches of the conditional a common type; the two builder classes
      // could not be mixed without it.
      TTriggerBuilder& b = oracle ? static_cast<TTriggerBuilder&>(ora) : mssql;
      std::string text;
      // Building the unspoiled definition first shows that a later refusal comes from the change
      // Set makes.
      BuildChecked(b, t, oracle);  // the valid definition builds
      c.Set(t, *a, *f);
      text = "old";
      const std::string error = ErrorOf([&] { b.Build(&t, "", text); });
      if (c.OracleOnly && !oracle) {
        EXPECT_EQ(error, "(no error)");
        // This build succeeded and wrote its text, so the checks of a refusal below do not apply.
        continue;
      }
      EXPECT_EQ(error, Format(RU("Недопустимое имя в атрибуте %s триггера: \"%s\"."),
                              {std::string(c.Attribute), std::string(c.Value)}));
      EXPECT_EQ(text, "old");
      // A disabled action is not written, so its names are not looked at.
      if (std::string(c.Attribute).rfind("NAME", 0) != 0 && std::string(c.Attribute) != "TABLE_NAME" &&
          std::string(c.Attribute) != "KEY_NAME") {
        // Another enabled action is needed: with the merge disabled and nothing else to write,
        // Build would answer an empty text, and the absence of an error would prove little.
        AddAction<TTriggerErrorAction>(t, teInsert)->ErrorMessage = "E";
        a->Enabled = false;
        EXPECT_EQ(ErrorOf([&] { b.Build(&t, "", text); }), "(no error)");
      }
    }
  }
}

// Expressions come from the server as they were typed: broken ones are
// passed on (the database judges them), never read past their end.
TEST(TriggerExpressions, BrokenTextPassesThroughUnharmed) {
  // Entries break off where a scanner looks for more: a closing quote, the end of a comment, a
  // brace, a bracket, or the name after a dot. The empty string has no first character to look at.
  const char* broken[] = {"'open", "/* open", "{$", "{$VAR", "[NEW", "\"NEW", "NEW.", "new", "--", "\x01\xFF{$}", ".", ""};
  TTriggerMSSqlBuilder mssql;
  TTriggerOracleBuilder ora;
  for (const char* e : broken) {
    SCOPED_TRACE(e);
    EXPECT_NO_THROW(mssql.TranslateExpression(e));
    EXPECT_NO_THROW(ora.TranslateExpression(e));
    // The same text also goes through a whole build, as filter and as field value. BuildChecked
    // would not do here, since an unclosed quote or comment swallows what follows and upsets the
    // structure check.
    TTrigger t;
    InitTrigger(t);
    auto* a = AddAction<TTriggerLogInsertAction>(t, teInsert | teUpdate);
    a->Filter = e;
    AddField(a, "A", e);
    std::string text;
    EXPECT_NO_THROW(mssql.Build(&t, "", text));
    EXPECT_NO_THROW(ora.Build(&t, "", text));
    EXPECT_FALSE(text.empty());
  }
  // The open quote makes the rest a literal, so new.X inside it is not taken for a row value.
  EXPECT_EQ(mssql.TranslateExpression("'open new.X"), "'open new.X");
  // A bracketed NEW is an ordinary identifier and stays as typed.
  EXPECT_EQ(mssql.TranslateExpression("[NEW].X"), "[NEW].X");
}
