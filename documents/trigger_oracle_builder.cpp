/*
 * Writes an Oracle row trigger in which the header does as much of the selection as the actions
 * have in common. BuildTrigger first compares the enabled actions and stores the shared filter,
 * events and update columns in the Common fields, then writes the header from them. The body
 * methods rely on those fields: WriteActionCondition compares an action with them and writes just
 * the difference, and the callers drop the surrounding "if" when there is none. NewName and
 * OldName are switched between header and body, so expressions must be translated at the point
 * where they are written.
 */
#include "documents/trigger_oracle_builder.h"

#include "foundation/core_classes.h"
#include "platform/text.h"

namespace {

// updating('A') or updating('B') over the action's update columns.
std::string UpdatingTest(TTriggerAction* Action) {
  std::string test;
  for (const std::string& c : Action->UpdatedColumns()) test += (test.empty() ? "" : " or ") + ("updating('" + c + "')");
  return test;
}

// Shared by the look-ahead checks and the insert statement itself, so that they cannot disagree on
// whether there is anything to insert. Automatic fields count too, since FieldValueSql gives them
// a sequence value.
bool QualifiesForInsert(TTriggerLogField* Field) { return Field->UseInInsert; }

}  // namespace

std::string TTriggerOracleBuilder::KeywordToSql(const std::string& Keyword) {
  return TriggerKeywordSql(Keyword, true);
}

std::string TTriggerOracleBuilder::FieldValueSql(TTriggerLogField* Field) {
  if (!Field->IsAuto) return TranslateExpression(Field->FieldValue);
  // The sequence name goes into the statement as it stands, so it is put through CheckName first.
  CheckName(Field->SeqName, "SEQ_NAME", true);
  return Field->SeqName + ".NextVal";
}

std::string TTriggerOracleBuilder::LogTableName(TTriggerLogAction* Action) {
  if (!Action->LogTableLink.empty()) return Action->LogTableName + "@" + Action->LogTableLink;
  if (!Action->LogTableSchema.empty()) return Action->LogTableSchema + "." + Action->LogTableName;
  return Action->LogTableName;
}

// Returns false before writing anything when no action is enabled. Otherwise the Common fields are
// rebuilt from scratch, as the builder may have served another trigger before.
bool TTriggerOracleBuilder::BuildTrigger(TTrigger* Trigger, const std::string& Header) {
  CommonFilter.clear();
  CommonEvents = 0;
  CommonUpdateColumns.clear();
  bool any = false;
  for (Integer i = 0; i < Trigger->ActionCount(); ++i) {
    TTriggerAction* action = Trigger->Actions(i);
    // Disabled actions take no part in the comparison, so one with a different filter does not
    // cost the others their shared header.
    if (!action->Enabled) continue;
    if (!any) {
      any = true;
      CommonFilter = action->Filter;
      CommonEvents = action->Events;
      CommonUpdateColumns = action->GetUpdateColumnsText();
    } else if (action->Filter != CommonFilter || action->Events != CommonEvents ||
               action->GetUpdateColumnsText() != CommonUpdateColumns) {
      // One difference in any of the three gives up all of them: a filter or column list left in
      // the header would stop the trigger from firing for the other actions. With one action on
      // insert and another on update of PRICE, the header becomes a plain "insert or update" and
      // each body tests its own event. Nothing later can narrow it again, hence the break.
      CommonFilter.clear();
      CommonUpdateColumns.clear();
      CommonEvents = Trigger->EventsOfAllActions();
      break;
    }
  }
  if (!any) return false;

  // The when-clause of a row trigger names the rows without a colon, the body with one. The names
  // must be set before the common filter is translated.
  NewName = "NEW";
  OldName = "OLD";
  Writer->AddLine("create or replace trigger " + Trigger->Name);
  Writer->Indent();
  Writer->AddLine("after");
  Writer->Indent();
  if (CommonEvents & teInsert) Writer->AddLine("insert");
  if (CommonEvents & teUpdate) {
    if (CommonEvents & teInsert) Writer->AddLine("or");
    // Without a column list the trigger fires on an update of any column.
    Writer->AddLine(CommonUpdateColumns.empty() ? std::string("update") : "update of " + CommonUpdateColumns);
  }
  if (CommonEvents & teDelete) {
    if (CommonEvents & (teInsert | teUpdate)) Writer->AddLine("or");
    Writer->AddLine("delete");
  }
  Writer->Outdent();
  Writer->AddLine("on " + Trigger->TableName);
  Writer->AddLine(CommonFilter.empty() ? std::string("for each row")
                                       : "for each row when (" + TranslateExpression(CommonFilter) + ")");
  Writer->Outdent();
  WriteComment(Trigger, Header);
  Writer->AddLine("declare");
  // Receives the row count in the block written by WriteLogMerge; it is declared whether or not
  // such an action exists.
  Writer->AddLine(" vCnt number;", true);
  Writer->AddLine("begin");
  // From here on translated expressions belong to the PL/SQL block. The switch has to come before
  // the base class writes the actions.
  NewName = ":NEW";
  OldName = ":OLD";
  Writer->Indent();
  TTriggerBuilder::BuildTrigger(Trigger, Header);
  Writer->Outdent();
  Writer->AddLine("end;");
  return true;
}

// Answers whether a test was written, which decides if the caller needs an "if" at all. An action
// equal to the header in filter, events and columns writes nothing, because the header has already
// tested everything.
bool TTriggerOracleBuilder::WriteActionCondition(TTriggerAction* Action) {
  const std::string columns = Action->GetUpdateColumnsText();
  const bool filterDiffers = !Action->Filter.empty() && Action->Filter != CommonFilter;
  const bool eventsDiffer = Action->Events != CommonEvents;
  const bool columnsDiffer = (Action->Events & teUpdate) && !columns.empty() && columns != CommonUpdateColumns;
  if (filterDiffers) {
    // A filter that stands alone needs no brackets here, as the caller's "if (" and ") then"
    // enclose it.
    if (eventsDiffer || columnsDiffer) {
      Writer->AddLine("(" + TranslateExpression(Action->Filter) + ")");
      Writer->AddLine("and");
    } else {
      Writer->AddLine(TranslateExpression(Action->Filter));
    }
  }
  if (eventsDiffer) {
    std::string test;
    if (Action->Events & teInsert) test = "inserting";
    // The event test covers the columns as well: for insert and update of A and B it reads
    // "inserting or updating('A') or updating('B')".
    if (Action->Events & teUpdate) test += (test.empty() ? "" : " or ") + (columns.empty() ? "updating" : UpdatingTest(Action));
    if (Action->Events & teDelete) test += test.empty() ? "deleting" : " or deleting";
    // Joined to a filter, the test keeps its own brackets: "and" binds
    // tighter than "or", and the filter must guard every event.
    Writer->AddLine(filterDiffers ? "(" + test + ")" : test);
  } else if (columnsDiffer) {
    // The events match the header, so only the columns remain to be tested. If the header also has
    // inserts or deletes, "not updating" lets those through, since updating('A') is false for
    // them; under a pure update header it could never be true and is left out.
    Writer->AddLine(CommonEvents == teUpdate ? "(" + UpdatingTest(Action) + ")"
                                             : "(not updating or " + UpdatingTest(Action) + ")");
  }
  return filterDiffers || eventsDiffer || columnsDiffer;
}

// Columns and values are collected in one pass, so the nth value belongs to the nth column.
bool TTriggerOracleBuilder::WriteInsertStatement(TTriggerLogAction* Action) {
  std::string columns, values;
  for (Integer i = 0; i < Action->FieldCount(); ++i) {
    TTriggerLogField* f = Action->Fields(i);
    if (!QualifiesForInsert(f)) continue;
    columns += (columns.empty() ? "" : ", ") + f->FieldName;
    values += (values.empty() ? "" : ", ") + FieldValueSql(f);
  }
  if (columns.empty()) return false;
  Writer->AddLine("insert into " + LogTableName(Action));
  Writer->AddLine("(" + columns + ")", true);
  Writer->AddLine("values");
  Writer->AddLine("(" + values + ");", true);
  return true;
}

void TTriggerOracleBuilder::WriteLogInsert(TTriggerLogAction* Action) {
  bool any = false;
  // Looks ahead, because the condition is written before the statement and the fields would
  // otherwise be examined too late.
  for (Integer i = 0; i < Action->FieldCount() && !any; ++i) any = QualifiesForInsert(Action->Fields(i));
  // Nothing to insert: no statement, and no empty "if" around it either.
  if (!any) return;
  Writer->PushMark("if (");
  Writer->Indent();
  const bool condition = WriteActionCondition(Action);
  Writer->Outdent();
  // With no condition the mark is closed with an empty ending, and the insert stands unguarded at
  // the outer level.
  Writer->PopMark(condition, condition ? ") then" : "");
  if (condition) Writer->Indent();
  WriteInsertStatement(Action);
  if (condition) {
    Writer->Outdent();
    Writer->AddLine("end if;");
  }
}

// Expects a join and at least one field marked for update; WriteLogMerge checks both before it
// calls.
void TTriggerOracleBuilder::WriteUpdateStatement(TTriggerLogMergeAction* Action) {
  Writer->AddLine("update " + LogTableName(Action) + " A set");
  Writer->Indent();
  bool first = true;
  for (Integer i = 0; i < Action->FieldCount(); ++i) {
    TTriggerLogField* f = Action->Fields(i);
    if (!f->UseInUpdate) continue;
    if (!first) Writer->Append(",");
    Writer->AddLine(f->FieldName + " = " + TranslateExpression(f->FieldValue));
    first = false;
  }
  Writer->Outdent();
  Writer->AddLine("where");
  Writer->Indent();
  // Join and filter are bracketed separately, so that an "or" inside one cannot take in the other.
  const std::string join = TranslateExpression(Action->MergeJoin);
  if (!Action->MergeFilter.empty()) {
    Writer->AddLine("(" + join + ")");
    Writer->AddLine("and");
    Writer->AddLine("(" + TranslateExpression(Action->MergeFilter) + ");");
  } else {
    Writer->AddLine("(" + join + ");");
  }
  Writer->Outdent();
}

void TTriggerOracleBuilder::WriteLogMerge(TTriggerLogMergeAction* Action) {
  // Refused as the other dialect refuses them: the text would not compile.
  if (Action->MergeJoin.empty()) throw EZarvoError(RU("Не указана связь таблиц для обновления"));
  // Checked before the first line is written, so a refused action leaves no half-finished block
  // behind.
  bool anyUpdate = false;
  for (Integer i = 0; i < Action->FieldCount(); ++i) anyUpdate = anyUpdate || Action->Fields(i)->UseInUpdate;
  if (!anyUpdate) throw EZarvoError(RU("Не указано ни одного поля для обновления"));

  Writer->PushMark("if (");
  Writer->Indent();
  const bool condition = WriteActionCondition(Action);
  Writer->Outdent();
  if (condition) {
    Writer->PopMark(true, ") then");
    Writer->Indent();
  } else {
    Writer->PopMark(false);
  }
  // A count returns one row even when nothing matches, whereas selecting a column into vCnt would
  // raise an error. The merge filter is not part of this test: if the join finds a row that the
  // filter rejects, vCnt is 1, the update changes nothing and no insert follows.
  Writer->AddLine("select count(1) into vCnt from " + LogTableName(Action) + " A where " +
                  TranslateExpression(Action->MergeJoin) + ";");
  Writer->AddLine("if vCnt > 0 then");
  Writer->Indent();
  WriteUpdateStatement(Action);
  Writer->Outdent();
  // An "else" with no statement would not compile.
  bool anyInsert = false;
  for (Integer i = 0; i < Action->FieldCount(); ++i) anyInsert = anyInsert || QualifiesForInsert(Action->Fields(i));
  if (anyInsert) {
    Writer->AddLine("else");
    Writer->Indent();
    WriteInsertStatement(Action);
    Writer->Outdent();
  }
  Writer->AddLine("end if;");
  if (condition) {
    Writer->Outdent();
    Writer->AddLine("end if;");
  }
}

void TTriggerOracleBuilder::WriteErrorAction(TTriggerErrorAction* Action) {
  // The trigger runs per row, so the first row that meets the condition raises the error and makes
  // the whole statement fail.
  Writer->PushMark("if(");
  Writer->Indent();
  const bool condition = WriteActionCondition(Action);
  Writer->Outdent();
  Writer->PopMark(condition, condition ? ") then" : "");
  // Only quotes need doubling here: unlike raiserror, this call does not read the message as a
  // format, so "%" stays single.
  const std::string raise = "raise_application_error(-20998, '" + QuotedSqlText(Action->ErrorMessage) + "');";
  if (condition) {
    Writer->AddLine(raise, true);
    Writer->AddLine("end if;");
  } else {
    Writer->AddLine(raise);
  }
}
