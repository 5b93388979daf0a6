/*
 * Fills the trigger model from dataset rows. TTrigger::Load reads the trigger's own columns, then
 * walks the nested action rows, creates an object by type code and calls its virtual Load; a log
 * action walks its nested field rows in the same way. New actions and fields register with their
 * owner in the constructor, which is why the loops never store or delete them. Each Load reads the
 * current row, so the cursor must not move until it returns.
 */
#include "documents/trigger_definitions.h"

#include <algorithm>

#include "foundation/core_classes.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"
#include "platform/db/object_fields.h"
#include "platform/number_format.h"
#include "platform/string_list.h"
#include "platform/text.h"

namespace {

std::string Text(TDataSet* DataSet, const char* Name) { return DataSet->FieldByName(Name)->AsString(); }

// Null reads as 0, so an action without EXEC_ORDER sorts together with those of order 0.
Integer Int(TDataSet* DataSet, const char* Name) {
  TField* f = DataSet->FieldByName(Name);
  return f->IsNull() ? 0 : f->AsInteger();
}

// Flags are set exactly by the value 1; 0, 2 and Null all mean "no".
bool IsOne(TDataSet* DataSet, const char* Name) { return Int(DataSet, Name) == 1; }

// The detail rows of a nested table part of the current row.
TDataSet* NestedRows(TDataSet* DataSet, const char* Name) {
  // A column of another kind makes the cast give null and ends in the error below, not in a crash.
  auto* field = dynamic_cast<TDataSetField*>(DataSet->FieldByName(Name));
  TDataSet* nested = field ? field->NestedDataSet() : nullptr;
  if (!nested) throw EZarvoError(Format(RU("Поле \"%s\" не является табличной частью."), {std::string(Name)}));
  return nested;
}

// Keeps a dataset's controls off while its rows are walked.
class TControlsOff {
 public:
  // The destructor switches the controls back on even when reading a row throws. Copying is barred
  // because a second object would call EnableControls twice for one DisableControls.
  explicit TControlsOff(TDataSet* DataSet) : FDataSet(DataSet) { FDataSet->DisableControls(); }
  ~TControlsOff() { FDataSet->EnableControls(); }
  TControlsOff(const TControlsOff&) = delete;
  TControlsOff& operator=(const TControlsOff&) = delete;

 private:
  // Not owned; the dataset must outlive this object.
  TDataSet* FDataSet;
};

}  // namespace

// The trigger's list takes ownership through a unique_ptr, so an action must be created with new,
// for a non-null trigger, and never deleted by hand.
TTriggerAction::TTriggerAction(TTrigger* ATrigger) : Trigger(ATrigger) {
  Trigger->FActions.emplace_back(this);
}

void TTriggerAction::Load(TDataSet* DataSet) {
  // Cleared first because the bits are only added below. Insert and delete set to 1 give 1 | 4 =
  // 5.
  Events = 0;
  if (IsOne(DataSet, "COND_INSERT")) Events |= teInsert;
  if (IsOne(DataSet, "COND_UPDATE")) Events |= teUpdate;
  if (IsOne(DataSet, "COND_DELETE")) Events |= teDelete;
  Enabled = IsOne(DataSet, "ENABLED");
  ExecOrder = Int(DataSet, "EXEC_ORDER");
  Filter = Text(DataSet, "COND_FILTER");
  TStringList columns;
  columns.SetCommaText(Text(DataSet, "COND_UPDATE_COLS"));
  UpdateColumns.clear();
  for (Integer i = 0; i < columns.Count(); ++i) UpdateColumns.push_back(columns[i]);
}

// From "A", "" and "B" an action on update yields "A" and "B"; without the update event the stored
// columns are ignored.
std::vector<std::string> TTriggerAction::UpdatedColumns() const {
  std::vector<std::string> columns;
  if (Events & teUpdate)
    for (const std::string& c : UpdateColumns)
      if (!c.empty()) columns.push_back(c);
  return columns;
}

std::string TTriggerAction::GetUpdateColumnsText() const {
  std::string text;
  for (const std::string& c : UpdatedColumns()) text += (text.empty() ? "" : ", ") + c;
  return text;
}

// The same rule as for actions: create with new and leave deletion to the owner.
TTriggerLogField::TTriggerLogField(TTriggerLogAction* AAction) : Action(AAction) {
  Action->FFields.emplace_back(this);
}

void TTriggerLogAction::Load(TDataSet* DataSet) {
  TTriggerAction::Load(DataSet);
  LogTableSchema = Text(DataSet, "LOG_TABLE_SCHEMA");
  LogTableName = Text(DataSet, "LOG_TABLE_NAME");
  LogTableLink = Text(DataSet, "LOG_TABLE_LINK");
  // Destroys the fields of an earlier load, so pointers obtained from Fields before it are no
  // longer valid.
  FFields.clear();
  // These rows belong to the action row that is current in DataSet.
  TDataSet* rows = NestedRows(DataSet, "ss_trigger_field");
  TControlsOff off(rows);
  for (rows->First(); !rows->Eof(); rows->Next()) {
    auto* field = new TTriggerLogField(this);
    field->FieldName = Text(rows, "FIELD_NAME");
    field->FieldValue = Text(rows, "FIELD_VALUE");
    field->IsAuto = IsOne(rows, "IS_AUTO");
    field->SeqName = Text(rows, "SEQ_NAME");
    field->UseInInsert = IsOne(rows, "USE_IN_INS");
    field->UseInUpdate = IsOne(rows, "USE_IN_UPD");
  }
}

// The base call reads the common columns, the log table and the fields; only the two merge texts
// remain.
void TTriggerLogMergeAction::Load(TDataSet* DataSet) {
  TTriggerLogAction::Load(DataSet);
  MergeFilter = Text(DataSet, "LOG_MERGE_FILTER");
  MergeJoin = Text(DataSet, "LOG_MERGE_JOIN");
}

void TTriggerErrorAction::Load(TDataSet* DataSet) {
  TTriggerAction::Load(DataSet);
  ErrorMessage = Text(DataSet, "ERR_MSG");
}

void TTrigger::Load(TDataSet* DataSet) {
  ID = Text(DataSet, "ID");
  OID = Text(DataSet, "OID");
  Enabled = IsOne(DataSet, "ENABLED");
  Caption = Text(DataSet, "CAPTION");
  Name = Text(DataSet, "NAME");
  TableName = Text(DataSet, "TABLE_NAME");
  KeyName = Text(DataSet, "KEY_NAME");
  // Without this a second Load would add its actions to the old ones.
  FActions.clear();
  TDataSet* rows = NestedRows(DataSet, "ss_trigger_action");
  for (rows->First(); !rows->Eof(); rows->Next()) {
    TTriggerAction* action;
    switch (uint8_t(Int(rows, "ACTN_TYPE"))) {
      case 0: action = new TTriggerLogInsertAction(this); break;
      case 1: action = new TTriggerLogMergeAction(this); break;
      case 2: action = new TTriggerErrorAction(this); break;
      // Here continue applies to the loop, not the switch: a row of unknown type adds no action
      // and the walk goes on.
      default: continue;
    }
    action->Load(rows);
  }
  // Puts the cursor back on the first row after the walk.
  rows->First();
  // A stable sort keeps row order among equal values: rows a, b, c with orders 2, 1, 1 end as b,
  // c, a. The action numbers in the script follow this order.
  std::stable_sort(FActions.begin(), FActions.end(),
                   [](const auto& a, const auto& b) { return a->ExecOrder < b->ExecOrder; });
}

TTriggerEvents TTrigger::EventsOfAllActions() const {
  TTriggerEvents events = 0;
  // An action on insert and a disabled one on delete together give 1 | 4 = 5.
  for (const auto& action : FActions) events |= action->Events;
  return events;
}
