// The Microsoft SQL Server trigger text, line by line, and the checks that
// refuse a definition before anything is built.
#include "documents/trigger_mssql_builder.h"

#include <gmock/gmock.h>

#include <functional>

#include "platform/tests/error_of.h"
#include "trigger_test_support.h"

using ::testing::HasSubstr;
using ::testing::Not;

using MSSqlTrigger = TriggerFixture<TTriggerMSSqlBuilder, false>;

// Compares the full text, so the order of the parts, the indentation and the lines holding just
// four spaces all count. A lone action is written without a begin/end pair of its own.
TEST_F(MSSqlTrigger, WritesTheWholeTrigger) {
  T.OID = "1000001";
  T.Caption = RU("Журнал документов");
  T.TableName = "dbo.DOC";
  // Four fields are defined but two reach the column list: ID is filled by the database and NOTE
  // is switched off for inserts. Names and values are filtered together, so DOC_ID still meets
  // NEW.ID and STAMP meets GETDATE().
  auto* a = AddAction<TTriggerLogInsertAction>(T, teInsert, "DOC_LOG");
  AddField(a, "DOC_ID", "NEW.ID");
  AddField(a, "ID", "", true)->IsAuto = true;  // an identity column is left to the database
  AddField(a, "STAMP", "{$NOW}");
  AddField(a, "NOTE", "'x'", false);
  EXPECT_EQ(Build(RU("19.12.2026 11:00:00, Иван Петров; Версия: 3")),
            Lines({"if object_id('TR_LOG', 'TR') is not null",
                   "    drop trigger TR_LOG;",
                   "GO",
                   "create trigger TR_LOG",
                   "on dbo.DOC",
                   "after INSERT",
                   "/*",
                   "1000001 Журнал документов",
                   "",
                   "19.12.2026 11:00:00, Иван Петров; Версия: 3",
                   "*/",
                   "as",
                   "begin",
                   "    set nocount on;",
                   "    ",
                   "    /*Действие №1*/",
                   "    insert into DOC_LOG",
                   "        (DOC_ID, STAMP)",
                   "        select NEW.ID, GETDATE()",
                   "        from",
                   "            inserted NEW",
                   "            left join deleted OLD on NEW.ID = OLD.ID",
                   "        where",
                   "            OLD.ID is null",
                   "    ",
                   "end;"}));
  // Without a header the comment holds OID and caption alone.
  EXPECT_THAT(Build(), HasSubstr(Lines({"/*", "1000001 Журнал документов", "*/", "as"})));
}

// Numbers are given to enabled actions alone: the third action becomes №2 because the second is
// skipped. With several actions in the trigger each written one is wrapped in begin/end and moves
// one level to the right.
TEST_F(MSSqlTrigger, PairsActionsAndNumbersTheEnabledOnes) {
  AddAction<TTriggerErrorAction>(T, teInsert)->ErrorMessage = "A";
  AddAction<TTriggerErrorAction>(T, teUpdate)->Enabled = false;
  AddAction<TTriggerErrorAction>(T, teDelete)->ErrorMessage = "B";
  const std::string text = Build();
  // The disabled action's event still stands in the after-list.
  EXPECT_THAT(text, HasSubstr("after INSERT, UPDATE, DELETE\r\n"));
  // Body leaves out the text before the first action. An error action raises its message if a row
  // matches: for an insert the search starts from inserted and wants no old row, for a delete it
  // starts from deleted and wants no new row.
  EXPECT_EQ(Body(text), Lines({"    /*Действие №1*/",
                               "    begin",
                               "        if(exists",
                               "            (",
                               "                select 1",
                               "                from",
                               "                    inserted NEW",
                               "                    left join deleted OLD on NEW.ID = OLD.ID",
                               "                where",
                               "                    OLD.ID is null",
                               "                )",
                               "            )",
                               "            raiserror ('A', 18, 0);",
                               "    end;",
                               "    ",
                               "    ",
                               "    /*Действие №2*/",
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
                               "            raiserror ('B', 18, 0);",
                               "    end;",
                               "    ",
                               "end;"}));

  // One enabled action among two still gets its pair; none enabled, no text.
  T.Actions(2)->Enabled = false;
  EXPECT_THAT(Build(), HasSubstr(Lines({"    /*Действие №1*/", "    begin"})));
  T.Actions(0)->Enabled = false;
  // The old content shows that Build empties the result when no action is enabled. The header "H"
  // is passed and still nothing is written, not even the drop statement.
  std::string text2 = "old";
  B.Build(&T, "H", text2);
  EXPECT_EQ(text2, "");
}

// The message passes through two readers. The SQL literal needs its quotes doubled, and raiserror
// takes the message as a format string, so a percent sign must be doubled to come out as itself:
// 100% is written as 100%%.
TEST_F(MSSqlTrigger, ErrorMessagesKeepQuotesAndPercentLiteral) {
  AddAction<TTriggerErrorAction>(T, teInsert)->ErrorMessage = RU("Нельзя 'так': 100%");
  EXPECT_EQ(Body(Build()), Lines({"    /*Действие №1*/",
                                  "    if(exists",
                                  "        (",
                                  "            select 1",
                                  "            from",
                                  "                inserted NEW",
                                  "                left join deleted OLD on NEW.ID = OLD.ID",
                                  "            where",
                                  "                OLD.ID is null",
                                  "            )",
                                  "        )",
                                  "        raiserror ('Нельзя ''так'': 100%%', 18, 0);",
                                  "    ",
                                  "end;"}));
}

// The header's table of texts written otherwise than pasted, row by row.
TEST_F(MSSqlTrigger, TextsWrittenOtherwiseThanPasted) {
  // Define fills a fresh trigger, and Line is one whole line that must appear in the text built
  // from it.
  struct Case {
    const char* Name;
    std::function<void(TTrigger&)> Define;
    const char* Line;
  };
  // The returned lambda outlives this call, so it copies the pointer; the messages are string
  // literals and stay valid. Its parameter T hides the fixture's own trigger, so the action goes
  // to the trigger of the case.
  auto error = [](const char* Message) {
    return [Message](TTrigger& T) { AddAction<TTriggerErrorAction>(T, teInsert)->ErrorMessage = RU(Message); };
  };
  // Insert with update and a column list puts other conditions in front of the filter. Without
  // brackets, "... and NEW.X = 1 or NEW.Y = 2" would hold for a row with NEW.Y = 2 whatever the
  // other conditions say.
  auto filtered = [](const char* Filter) {
    return [Filter](TTrigger& T) {
      auto* a = AddAction<TTriggerLogInsertAction>(T, teInsert | teUpdate);
      a->UpdateColumns = {"NAME"};
      a->Filter = Filter;
      AddField(a, "DOC_ID", "NEW.ID");
    };
  };
  auto merged = [](const char* Filter) {
    return [Filter](TTrigger& T) {
      auto* a = AddAction<TTriggerLogMergeAction>(T, teUpdate);
      a->MergeJoin = "A.DOC_ID = NEW.ID";
      a->MergeFilter = Filter;
      AddField(a, "NAME", "NEW.NAME", true, true);
    };
  };
  const Case cases[] = {
      {"action filter with or", filtered("NEW.X = 1 or NEW.Y = 2"), "            (NEW.X = 1 or NEW.Y = 2)"},
      {"action filter ending in a line comment", filtered("NEW.X = 1 -- why"), "            (NEW.X = 1 /* why*/)"},
      {"merge filter with or", merged("A.CLOSED = 0 or A.CLOSED is null"),
       "        (A.CLOSED = 0 or A.CLOSED is null);"},
      {"merge filter ending in a line comment", merged("A.CLOSED = 0 -- open"), "        (A.CLOSED = 0 /* open*/);"},
      {"message with percent signs", error("100% of %d"), "        raiserror ('100%% of %%d', 18, 0);"},
      {"message with quotes and percent", error("'%s'%"), "        raiserror ('''%%s''%%', 18, 0);"},
      {"message without either", error("Нельзя"), "        raiserror ('Нельзя', 18, 0);"},
  };
  for (const Case& c : cases) {
    // The trace names the failing row of the table. Trigger and builder are new in each round, so
    // no action is carried from one case to the next.
    SCOPED_TRACE(c.Name);
    TTrigger t;
    InitTrigger(t);
    c.Define(t);
    TTriggerMSSqlBuilder b;
    // The leading line break and the one that Lines adds at the end pin the match to a complete
    // line, so wrong indentation or extra text after it fails.
    EXPECT_THAT(BuildChecked(b, t, false), HasSubstr("\r\n" + Lines({c.Line})));
  }
}

// Checks which of inserted and deleted leads the join, the kind of join and the where clause for
// each set of events. The builder B is shared by the cases, so a build must not depend on the one
// before it.
TEST_F(MSSqlTrigger, SourceAndWhereClauseFollowTheEvents) {
  struct Case {
    TTriggerEvents Events;
    const char* Filter;
    std::string Source;  // the lines after "from"
  };
  const std::string on = " on NEW.ID = OLD.ID";
  // An inserted row stands in inserted alone, a deleted row in deleted alone, an updated one in
  // both. Insert with update therefore needs the rows of inserted with or without an old partner,
  // hence the left join; insert with delete needs a full join and then a condition that drops the
  // pairs. An action without events gets the same source as one with all three.
  const Case cases[] = {
      {teInsert, "", Lines({"            inserted NEW", "            left join deleted OLD on NEW.ID = OLD.ID",
                            "        where", "            OLD.ID is null", "    "})},
      {teUpdate, "", Lines({"            inserted NEW", "            inner join deleted OLD on NEW.ID = OLD.ID", "    "})},
      {teDelete, "", Lines({"            deleted OLD", "            left join inserted NEW on NEW.ID = OLD.ID",
                            "        where", "            NEW.ID is null", "    "})},
      {teInsert | teUpdate, "",
       Lines({"            inserted NEW", "            left join deleted OLD on NEW.ID = OLD.ID", "        where",
              "            NEW.ID is not null", "    "})},
      {teInsert | teDelete, "",
       Lines({"            inserted NEW", "            full join deleted OLD on NEW.ID = OLD.ID", "        where",
              "            ((NEW.ID is not null and OLD.ID is null) or (NEW.ID is null and OLD.ID is not null))",
              "    "})},
      {teUpdate | teDelete, "",
       Lines({"            deleted OLD", "            left join inserted NEW on NEW.ID = OLD.ID", "    "})},
      {teInsert | teUpdate | teDelete, "",
       Lines({"            inserted NEW", "            full join deleted OLD on NEW.ID = OLD.ID", "    "})},
      {0, "", Lines({"            inserted NEW", "            full join deleted OLD on NEW.ID = OLD.ID", "    "})},
      // The tail: joined by "and" after a fixed condition, else led by "where".
      // The filter is bracketed, so that its "or" stays inside.
      {teInsert, "NEW.X = 1 or NEW.Y = 2 -- why",
       Lines({"            inserted NEW", "            left join deleted OLD on NEW.ID = OLD.ID", "        where",
              "            OLD.ID is null", "            and", "            (NEW.X = 1 or NEW.Y = 2 /* why*/)", "    "})},
      {teUpdate, "NEW.X = 1",
       Lines({"            inserted NEW", "            inner join deleted OLD on NEW.ID = OLD.ID", "        where",
              "            (NEW.X = 1)", "    "})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.Events));
    SCOPED_TRACE(c.Filter);
    TTrigger t;
    InitTrigger(t);
    auto* a = AddAction<TTriggerLogInsertAction>(t, c.Events);
    a->Filter = c.Filter;
    AddField(a, "A", "1");
    const std::string text = BuildChecked(B, t, false);
    // The text searched for is 14 characters long: 8 spaces, "from" and the line break. What
    // follows it must equal Source and the closing end, so a stray condition after the expected
    // ones is caught too.
    const size_t from = text.find("        from\r\n");
    // Has to stop the test here: on a miss, npos + 14 would wrap round to 13 and the comparison
    // would run on an unrelated tail.
    ASSERT_NE(from, std::string::npos) << text;
    EXPECT_EQ(text.substr(from + 14), c.Source + "end;\r\n");
  }
}

// With KeyName set, NUM takes the place of ID in the join and in the null tests. The column test
// applies to updates alone, so inserts get a branch of their own, joined by "or"; without it a new
// row would have to pass a test that demands an old one.
TEST_F(MSSqlTrigger, UpdatedColumnsInsertAndFilterMakeTheCondition) {
  T.KeyName = "NUM";
  auto* a = AddAction<TTriggerLogInsertAction>(T, teInsert | teUpdate);
  a->UpdateColumns = {"NAME", "SUMMA"};
  a->Filter = "new.X > 0";
  AddField(a, "A", "NEW.A");
  // Three parts are needed because <> gives neither true nor false when one side is null. A NAME
  // going from null to 'x' fails the first part and is caught by the third.
  const char* name =
      "((NEW.NAME <> OLD.NAME) or (NEW.NAME is null and OLD.NAME is not null) or (NEW.NAME is not null and OLD.NAME "
      "is null))";
  const char* summa =
      "((NEW.SUMMA <> OLD.SUMMA) or (NEW.SUMMA is null and OLD.SUMMA is not null) or (NEW.SUMMA is not null and "
      "OLD.SUMMA is null))";
  // The conditions come in a fixed order: the one that belongs to the events, the block for
  // columns and inserts, then the action's filter. Two columns are joined by "or" inside their own
  // brackets, so that the "and" before them covers both; the filter's "new.X" comes out as NEW.X.
  EXPECT_EQ(Body(Build()), Lines({"    /*Действие №1*/",
                                  "    insert into LOG",
                                  "        (A)",
                                  "        select NEW.A",
                                  "        from",
                                  "            inserted NEW",
                                  "            left join deleted OLD on NEW.NUM = OLD.NUM",
                                  "        where",
                                  "            NEW.NUM is not null",
                                  "            and",
                                  "            (",
                                  "                /*Фильтр на UPDATE*/",
                                  "                (",
                                  "                    (NEW.NUM is not null and OLD.NUM is not null)",
                                  "                    and",
                                  "                    (",
                                  (std::string("                        ") + name).c_str(),
                                  "                        or",
                                  (std::string("                        ") + summa).c_str(),
                                  "                    )",
                                  "                )",
                                  "                or",
                                  "                /*Фильтр на INSERT*/",
                                  "                (NEW.NUM is not null and OLD.NUM is null)",
                                  "            )",
                                  "            and",
                                  "            (NEW.X > 0)",
                                  "    ",
                                  "end;"}));

  // Update and delete with one column: the delete test joins in, the column
  // test has no parentheses of its own.
  a->Events = teUpdate | teDelete;
  // For these events the source is deleted with a left join to inserted and brings no fixed
  // condition, so the block follows "where" directly. A deleted row has no new partner, which is
  // what NEW.NUM is null tests.
  a->UpdateColumns = {"NAME"};
  a->Filter.clear();
  EXPECT_THAT(Build(), HasSubstr(Lines({"        where",
                                        "            (",
                                        "                /*Фильтр на UPDATE*/",
                                        "                (",
                                        "                    (NEW.NUM is not null and OLD.NUM is not null)",
                                        "                    and",
                                        (std::string("                    ") + name).c_str(),
                                        "                )",
                                        "                or",
                                        "                /*Фильтр на DELETE*/",
                                        "                (NEW.NUM is null)",
                                        "            )",
                                        "    "})));
}

// The update comes before the insert. The other way round, rows just added to the log would match
// the join and could be updated again by the same trigger run.
TEST_F(MSSqlTrigger, MergeUpdatesThenInsertsTheMissingRows) {
  auto* a = AddAction<TTriggerLogMergeAction>(T, teUpdate);
  a->LogTableSchema = "dbo";
  a->UpdateColumns = {"NAME"};
  a->MergeJoin = "A.DOC_ID = new.ID";
  a->MergeFilter = "A.CLOSED = 0";
  // The four fields differ in use: DOC_ID is inserted but not updated, NAME and SUMMA are both,
  // and N is left out of both lists because the database fills it, although its two flags are set.
  AddField(a, "DOC_ID", "NEW.ID");
  AddField(a, "NAME", "NEW.NAME", true, true);
  AddField(a, "SUMMA", "NEW.SUMMA", true, true);
  AddField(a, "N", "", true, true)->IsAuto = true;
  const std::string name =
      "((NEW.NAME <> OLD.NAME) or (NEW.NAME is null and OLD.NAME is not null) or (NEW.NAME is not null and OLD.NAME "
      "is null))";
  // The same column condition appears at three depths, so the helper indents it by four spaces a
  // level: level 3 gives 12 spaces, level 6 gives 24.
  auto at = [&](int Level, const std::string& Text) { return std::string(size_t(Level) * 4, ' ') + Text; };
  // The merge filter limits the update alone and is not repeated in the existence test. A log row
  // with CLOSED = 1 is thus left unchanged and still counts as existing. The join "A.DOC_ID =
  // new.ID" is translated in both places where it is used.
  std::vector<std::string> expected = {
      "    /*Действие №1*/",
      "    /*Обновление имеющихся записей*/",
      "    update dbo.LOG set",
      "        NAME = NEW.NAME,",
      "        SUMMA = NEW.SUMMA",
      "    from",
      "        inserted NEW",
      "        inner join deleted OLD on NEW.ID = OLD.ID",
      "        inner join dbo.LOG A on A.DOC_ID = NEW.ID",
      "    where",
      "        /*Фильтр на UPDATE*/",
      "        (",
      "            (NEW.ID is not null and OLD.ID is not null)",
      "            and",
      at(3, name),
      "        )",
      "        and",
      "        /*Условие на Update*/",
      "        (A.CLOSED = 0);",
      "    ",
      "    /*Добавление новых*/",
      "    insert into dbo.LOG",
      "        (DOC_ID, NAME, SUMMA)",
      "        select NEW.ID, NEW.NAME, NEW.SUMMA",
      "        from",
      "            inserted NEW",
      "            inner join deleted OLD on NEW.ID = OLD.ID",
      "        where",
      "            /*Фильтр на UPDATE*/",
      "            (",
      "                (NEW.ID is not null and OLD.ID is not null)",
      "                and",
      at(4, name),
      "            )",
      "            /*Проверка на существующие записи*/",
      "            and",
      "            not exists (",
      "                select 1 from",
      "                    inserted NEW",
      "                    inner join deleted OLD on NEW.ID = OLD.ID",
      "                    inner join dbo.LOG A on A.DOC_ID = NEW.ID",
      "                where",
      "                    /*Фильтр на UPDATE*/",
      "                    (",
      "                        (NEW.ID is not null and OLD.ID is not null)",
      "                        and",
      at(6, name),
      "                    )",
      "            );",
      "    ",
      "end;"};
  // Joined by hand because some of the lines are strings put together at run time; line ends and
  // conversion have to match what Lines does for literals.
  std::string text;
  for (const std::string& l : expected) text += RU(l) + "\r\n";
  EXPECT_EQ(Body(Build()), text);
}

// An update without columns or filter leaves the insert with no condition, so the existence test
// must open with "where" itself. In the test above a condition is already there and the same test
// is joined by "and".
TEST_F(MSSqlTrigger, MergeWhoseInsertHasNoWhereClauseStartsOne) {
  auto* a = AddAction<TTriggerLogMergeAction>(T, teUpdate);
  a->MergeJoin = "A.DOC_ID = NEW.ID";
  AddField(a, "NAME", "NEW.NAME", true, true);
  EXPECT_THAT(Body(Build()), HasSubstr(Lines({"    insert into LOG",
                                              "        (NAME)",
                                              "        select NEW.NAME",
                                              "        from",
                                              "            inserted NEW",
                                              "            inner join deleted OLD on NEW.ID = OLD.ID",
                                              "            /*Проверка на существующие записи*/",
                                              "        where",
                                              "            not exists (",
                                              "                select 1 from"})));
  // Nothing to insert: no insert and no existence test hanging in the air.
  a->Fields(0)->UseInInsert = false;
  // The field still takes part in the update, so the merge remains valid and just its second
  // statement disappears.
  const std::string text = Build();
  EXPECT_THAT(text, Not(HasSubstr("not exists")));
  EXPECT_THAT(text, Not(HasSubstr("insert into")));
}

// Both checks stop the build with an exception: first for a merge without a join between the
// tables, then for one without a field to update. The join is set before the second check so that
// the first no longer hides it.
TEST_F(MSSqlTrigger, MergeWithoutJoinOrUpdateFieldIsRefused) {
  auto* a = AddAction<TTriggerLogMergeAction>(T, teUpdate);
  AddField(a, "NAME", "NEW.NAME", true, true);
  std::string text = "old";
  EXPECT_EQ(ErrorOf([&] { B.Build(&T, "", text); }), RU("Не указана связь таблиц для обновления"));
  a->MergeJoin = "A.ID = NEW.ID";
  a->Fields(0)->UseInUpdate = false;
  AddField(a, "N", "1", true, true)->IsAuto = true;  // a database-filled column does not count
  EXPECT_EQ(ErrorOf([&] { B.Build(&T, "", text); }), RU("Не указано ни одного поля для обновления"));
  // A refused definition leaves the caller's text as it was, unlike a trigger without enabled
  // actions, which empties it.
  EXPECT_EQ(text, "old");
}

// The inner join already limits the rows to updated ones, so no condition is left to write and the
// blank line follows the join directly.
TEST_F(MSSqlTrigger, UpdateOnlyWithoutColumnsOrFilterHasNoWhere) {
  AddField(AddAction<TTriggerLogInsertAction>(T, teUpdate), "A", "NEW.A");
  EXPECT_EQ(Body(Build()), Lines({"    /*Действие №1*/",
                                  "    insert into LOG",
                                  "        (A)",
                                  "        select NEW.A",
                                  "        from",
                                  "            inserted NEW",
                                  "            inner join deleted OLD on NEW.ID = OLD.ID",
                                  "    ",
                                  "end;"}));
}

// Directives are matched without regard to case or inner spaces, and an unknown one becomes a call
// of dbo.S_GET_CONTEXT. NEW and OLD are rewritten as whole words with a dot right behind them, so
// XNEW.X, NEW_ID and "new .X" stay as they are, as does what stands in literals and comments. A
// line comment that ends in a line break is kept, since the break closes it.
TEST_F(MSSqlTrigger, TranslatesRowReferencesAndDirectives) {
  const std::pair<const char*, const char*> cases[] = {
      {"{$VAR}('LIMIT')", "dbo.S_GETVAR('LIMIT')"},
      {"{$ now }", "GETDATE()"},
      {"{$NO_SUCH}('K')", "dbo.S_GET_CONTEXT('K')"},
      {"{$S_ORG} + {$WORKDATE}", "dbo.S_GET_ORG() + dbo.S_WORKDATE()"},
      {"{$nvl}(new.X, old.Y)", "ISNULL(NEW.X, OLD.Y)"},
      {"XNEW.X + NEWS.ID + NEW_ID + A.NEW", "XNEW.X + NEWS.ID + NEW_ID + A.NEW"},
      {"new .X", "new .X"},
      {"'new.X' /* old.X */ -- new.Y\r\n", "'new.X' /* old.X */ -- new.Y\r\n"},
      // A closing line comment becomes a block comment: text may follow it.
      {"NEW.X = 1 -- new.Y */", "NEW.X = 1 /* new.Y * /*/"},
      {"  NEW.X\r\n  and [NEW].Y ", "  NEW.X\r\n  and [NEW].Y "},
      {"", ""},
  };
  for (auto [in, out] : cases) EXPECT_EQ(B.TranslateExpression(in), out) << in;
}

// The parts are put in front one at a time. Without a link an empty schema vanishes together with
// its dot; with a link its place is kept, so clearing the schema turns L.dbo.LOG into L..LOG and
// not L.LOG.
TEST_F(MSSqlTrigger, NamesTheLogTableWithSchemaAndLinkedServer) {
  TTriggerLogInsertAction& a = *new TTriggerLogInsertAction(&T);  // owned by T
  a.LogTableName = "LOG";
  EXPECT_EQ(B.LogTableName(&a), "LOG");
  a.LogTableSchema = "dbo";
  EXPECT_EQ(B.LogTableName(&a), "dbo.LOG");
  a.LogTableLink = "L";
  EXPECT_EQ(B.LogTableName(&a), "L.dbo.LOG");
  a.LogTableSchema.clear();
  EXPECT_EQ(B.LogTableName(&a), "L..LOG");
}

TEST_F(MSSqlTrigger, CommentTextCannotCloseOrOpenTheComment) {
  T.OID = "1*/2";
  T.Caption = "drop/*x*/";
  AddAction<TTriggerErrorAction>(T, teInsert)->ErrorMessage = "E";
  EXPECT_THAT(Build(RU("19.12.2026, Иван */ Петров")),
              HasSubstr(Lines({"/*", "1* /2 drop/ *x* /", "", "19.12.2026, Иван * / Петров", "*/", "as"})));
}
