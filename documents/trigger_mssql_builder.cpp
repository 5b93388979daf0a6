/*
 * Writes the SQL Server script of a trigger through the shared Writer: drop, create header, then
 * statements that work on whole row sets. BuildTrigger writes the frame and leaves the body to the
 * base class, for which the other overrides supply the text of the action kinds. Their statements
 * take their rows from WriteSource, which joins inserted and deleted on the key and adds the
 * where-clause, with WriteActionCondition giving the action's own part of it. WriteLogInsert
 * leaves two flags behind, and WriteLogMerge reads them straight after the call to continue that
 * same statement.
 */
#include "documents/trigger_mssql_builder.h"

#include "foundation/core_classes.h"
#include "platform/text.h"

namespace {

// raiserror reads its message as a format: "%" is doubled as well as "'".
std::string RaiserrorText(const std::string& Message) {
  std::string text;
  // Quotes are handled first and percent signs after, on the quoted text: "50% o'k" becomes "50%%
  // o''k". The enclosing quotes are added by WriteErrorAction.
  for (char c : QuotedSqlText(Message)) {
    text += c;
    if (c == '%') text += c;
  }
  return text;
}

}  // namespace

std::string TTriggerMSSqlBuilder::KeywordToSql(const std::string& Keyword) {
  return TriggerKeywordSql(Keyword, false);
}

bool TTriggerMSSqlBuilder::BuildTrigger(TTrigger* Trigger, const std::string& Header) {
  const std::string& name = Trigger->Name;
  // The 'TR' type restricts the lookup to triggers, and the "if" governs just the drop that
  // follows, so the script also runs where the trigger does not exist yet.
  Writer->AddLine("if object_id('" + name + "', 'TR') is not null");
  Writer->AddLine("drop trigger " + name + ";", true);
  // SQL Server demands that "create trigger" be the first statement of its batch, so the drop has
  // to be closed off in a batch of its own.
  Writer->AddLine("GO");
  Writer->AddLine("create trigger " + name);
  Writer->AddLine("on " + Trigger->TableName);
  Writer->AddLine("after " + EventListText(Trigger->EventsOfAllActions(), ", "));
  WriteComment(Trigger, Header);
  Writer->AddLine("as");
  Writer->AddLine("begin");
  Writer->Indent();
  // Keeps the row counts of the trigger's own statements from reaching the client next to the
  // count of the statement that fired it.
  Writer->AddLine("set nocount on;");
  const bool built = TTriggerBuilder::BuildTrigger(Trigger, Header);
  Writer->Outdent();
  Writer->AddLine("end;");
  return built;
}

// Writes the update-column test and the filter, and answers whether anything was written so that
// the caller can settle its joining word. Without update columns the events are not tested here:
// the join and fixed condition of WriteSource already select them.
bool TTriggerMSSqlBuilder::WriteActionCondition(TTriggerAction* Action) {
  const std::string key = Action->Trigger->GetKeyName();
  const TTriggerEvents events = Action->Events;
  const std::vector<std::string> columns = Action->UpdatedColumns();
  bool wrote = false;
  if (!columns.empty()) {
    // With further events in play the column test becomes one branch of an "or" list. The outer
    // brackets hold that list together against the "and" before it in WriteSource and the filter
    // after it.
    const bool onlyUpdate = events == teUpdate;
    if (!onlyUpdate) {
      Writer->AddLine("(");
      Writer->Indent();
    }
    Writer->AddLine(RU("/*Фильтр на UPDATE*/"));
    Writer->AddLine("(");
    Writer->Indent();
    // A key present on both sides marks an updated row. Without this test an inserted row with a
    // non-null column would pass as a change from null.
    Writer->AddLine("(NEW." + key + " is not null and OLD." + key + " is not null)");
    Writer->AddLine("and");
    const bool several = columns.size() > 1;
    if (several) {
      Writer->AddLine("(");
      Writer->Indent();
    }
    for (size_t i = 0; i < columns.size(); ++i) {
      const std::string& c = columns[i];
      if (i > 0) Writer->AddLine("or");
      // "<>" yields unknown when a side is null, so changes from and to null need tests of their
      // own. OLD 5 and NEW null passes by the last test; null on both sides passes none and counts
      // as unchanged.
      Writer->AddLine("((NEW." + c + " <> OLD." + c + ") or (NEW." + c + " is null and OLD." + c +
                      " is not null) or (NEW." + c + " is not null and OLD." + c + " is null))");
    }
    if (several) {
      Writer->Outdent();
      Writer->AddLine(")");
    }
    Writer->Outdent();
    Writer->AddLine(")");
    // Inserted and deleted rows have no column change to test, so they are let through by their
    // key pattern alone.
    if (events & teInsert) {
      Writer->AddLine("or");
      Writer->AddLine(RU("/*Фильтр на INSERT*/"));
      Writer->AddLine("(NEW." + key + " is not null and OLD." + key + " is null)");
    }
    if (events & teDelete) {
      Writer->AddLine("or");
      Writer->AddLine(RU("/*Фильтр на DELETE*/"));
      // NEW is missing here just for deleted rows: the sources that include deletes pair each row
      // with at least one side, so OLD need not be tested.
      Writer->AddLine("(NEW." + key + " is null)");
    }
    if (!onlyUpdate) {
      Writer->Outdent();
      Writer->AddLine(")");
    }
    wrote = true;
  }
  if (!Action->Filter.empty()) {
    if (wrote) Writer->AddLine("and");
    // Bracketed: the filter is always joined to other conditions by "and",
    // and an "or" of its own must not escape the event restriction.
    Writer->AddLine("(" + TranslateExpression(Action->Filter) + ")");
    wrote = true;
  }
  return wrote;
}

// The join type and the fixed condition together pick the events. If key 7 was updated, 8 inserted
// and 9 deleted, then 7 has both sides, 8 has OLD null and 9 has NEW null. Both aliases are
// present in every variant, so filters and field values may name either one.
bool TTriggerMSSqlBuilder::WriteSource(TTriggerAction* Action, const std::string& UpdateCondition,
                                       const std::string& ExtraJoin) {
  const std::string k = Action->Trigger->GetKeyName();
  const std::string on = " on NEW." + k + " = OLD." + k;
  std::string first = "inserted NEW", second, fixed;
  switch (Action->Events) {
    case teInsert:
      second = "left join deleted OLD" + on;
      fixed = "OLD." + k + " is null";
      break;
    case teUpdate:
      second = "inner join deleted OLD" + on;
      break;
    case teDelete:
      first = "deleted OLD";
      second = "left join inserted NEW" + on;
      fixed = "NEW." + k + " is null";
      break;
    case teInsert | teUpdate:
      second = "left join deleted OLD" + on;
      fixed = "NEW." + k + " is not null";
      break;
    // The full join also brings in updated rows, which have both keys, so the condition demands
    // that exactly one side is missing.
    case teInsert | teDelete:
      second = "full join deleted OLD" + on;
      fixed = "((NEW." + k + " is not null and OLD." + k + " is null) or (NEW." + k + " is null and OLD." + k +
              " is not null))";
      break;
    // Starting from deleted leaves inserted rows out by itself, and updated and deleted rows are
    // both wanted, so no fixed condition is needed.
    case teUpdate | teDelete:
      first = "deleted OLD";
      second = "left join inserted NEW" + on;
      break;
    default:  // all three, or none
      second = "full join deleted OLD" + on;
      break;
  }
  Writer->Indent();
  Writer->AddLine(first);
  Writer->AddLine(second);
  // The extra join must stand before "where" is written, as it still belongs to the from-clause.
  // Its condition can refer to NEW and OLD, which are joined above it.
  if (!ExtraJoin.empty()) Writer->AddLine(ExtraJoin);
  const bool hasFixed = !fixed.empty();
  if (hasFixed) {
    Writer->Outdent();
    Writer->AddLine("where");
    Writer->Indent();
    Writer->AddLine(fixed);
  }
  // The tail: the action's own conditions and the update condition.
  Writer->PushMark(hasFixed ? "and" : "where");
  bool tail = WriteActionCondition(Action);
  if (!UpdateCondition.empty()) {
    if (tail) Writer->AddLine("and");
    Writer->AddLine(RU("/*Условие на Update*/"));
    Writer->AddLine(UpdateCondition);
    tail = true;
  }
  // The mark is settled by whether a tail followed it. A pending "where" belongs one level further
  // out than a pending "and", hence the step out and back around it.
  if (hasFixed) {
    Writer->PopMark(tail);
  } else {
    Writer->Outdent();
    Writer->PopMark(tail);
    Writer->Indent();
  }
  Writer->Outdent();
  return hasFixed || tail;
}

void TTriggerMSSqlBuilder::WriteLogInsert(TTriggerLogAction* Action) {
  std::string columns, values;
  for (Integer i = 0; i < Action->FieldCount(); ++i) {
    TTriggerLogField* f = Action->Fields(i);
    // Automatic columns are left out of the insert altogether, so the database fills them; columns
    // and values grow in step to keep their positions matched.
    if (!f->UseInInsert || f->IsAuto) continue;
    columns += (columns.empty() ? "" : ", ") + f->FieldName;
    values += (values.empty() ? "" : ", ") + FieldValueSql(f);
  }
  // Both flags are set anew on each call, before the early return, so WriteLogMerge never sees
  // those of an earlier action.
  FInsertWritten = !columns.empty();
  FInsertHadWhere = false;
  if (!FInsertWritten) return;
  Writer->AddLine("insert into " + LogTableName(Action));
  Writer->Indent();
  Writer->AddLine("(" + columns + ")");
  Writer->AddLine("select " + values);
  Writer->AddLine("from");
  FInsertHadWhere = WriteSource(Action, "", "");
  Writer->Outdent();
}

// The error is raised once per firing statement if at least one of its rows meets the action's
// conditions, however many do.
void TTriggerMSSqlBuilder::WriteErrorAction(TTriggerErrorAction* Action) {
  Writer->AddLine("if(exists");
  Writer->Indent();
  Writer->AddLine("(");
  Writer->Indent();
  Writer->AddLine("select 1");
  Writer->AddLine("from");
  WriteSource(Action, "", "");
  Writer->AddLine(")");
  Writer->Outdent();
  Writer->AddLine(")");
  Writer->AddLine("raiserror ('" + RaiserrorText(Action->ErrorMessage) + "', 18, 0);");
  Writer->Outdent();
}

// The update goes before the insert; the other way round, rows just added would match the join and
// be updated as well.
void TTriggerMSSqlBuilder::WriteLogMerge(TTriggerLogMergeAction* Action) {
  if (Action->MergeJoin.empty()) throw EZarvoError(RU("Не указана связь таблиц для обновления"));
  const std::string table = LogTableName(Action);
  const std::string join = "inner join " + table + " A on " + TranslateExpression(Action->MergeJoin);
  Writer->AddLine(RU("/*Обновление имеющихся записей*/"));
  Writer->AddLine("update " + table + " set");
  Writer->Indent();
  bool any = false;
  for (Integer i = 0; i < Action->FieldCount(); ++i) {
    TTriggerLogField* f = Action->Fields(i);
    if (!f->UseInUpdate || f->IsAuto) continue;
    // The comma goes onto the end of the line already written, and only once another field
    // follows, so the last assignment has none.
    if (any) Writer->Append(",");
    Writer->AddLine(f->FieldName + " = " + FieldValueSql(f));
    any = true;
  }
  if (!any) throw EZarvoError(RU("Не указано ни одного поля для обновления"));
  Writer->Outdent();
  Writer->AddLine("from");
  // The merge filter narrows the update alone. The join is passed on its own to the existence
  // check below, so a row that matches the join but fails the filter still counts as existing.
  WriteSource(Action, Action->MergeFilter.empty() ? "" : "(" + TranslateExpression(Action->MergeFilter) + ")", join);
  Writer->Append(";");
  Writer->AddLine();
  Writer->AddLine(RU("/*Добавление новых*/"));
  WriteLogInsert(Action);
  // Without an insert there is nothing to guard.
  if (!FInsertWritten) return;
  // WriteLogInsert has returned to the outer level. Two steps in bring the text back to the depth
  // of its where-clause, one for the insert and one for its source.
  Writer->Indent();
  Writer->Indent();
  Writer->AddLine(RU("/*Проверка на существующие записи*/"));
  if (FInsertHadWhere) {
    Writer->AddLine("and");
  } else {
    // The insert's source has no where-clause of its own to continue.
    Writer->Outdent();
    Writer->AddLine("where");
    Writer->Indent();
  }
  Writer->AddLine("not exists (");
  Writer->Indent();
  Writer->AddLine("select 1 from");
  WriteSource(Action, "", join);
  Writer->Outdent();
  Writer->AddLine(");");
  Writer->Outdent();
  Writer->Outdent();
}
