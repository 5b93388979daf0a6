#pragma once
// The in-memory model of a declarative trigger, read from the rows of an
// "ss_trigger" document: the trigger on one table, its actions (log rows
// inserted or merged into a log table, or an error raised) and the log
// fields of each log action. The builders (trigger_builder.h) turn it into
// DDL. A trigger owns its actions and a log action its fields; the whole
// model lives for one build.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/object.h"
#include "platform/types.h"

class TDataSet;
class TTrigger;

// The events of an action, a set of bits.
enum TTriggerEvent : uint8_t { teInsert = 1, teUpdate = 2, teDelete = 4 };
using TTriggerEvents = uint8_t;

class TTriggerAction : public TObject {
  ZARVO_CLASS(TTriggerAction, TObject)
  // Adds itself to ATrigger's actions, which own it.
  explicit TTriggerAction(TTrigger* ATrigger);

  TTrigger* Trigger;
  bool Enabled = true;
  TTriggerEvents Events = 0;
  Integer ExecOrder = 0;
  std::string Filter;                      // trigger expression; empty: none
  std::vector<std::string> UpdateColumns;  // comma text, empty items kept

  // Reads the action from the current row of the action dataset.
  virtual void Load(TDataSet* DataSet);
  // The update columns joined by ", " (empty items dropped), when the
  // events hold update; otherwise empty.
  std::string GetUpdateColumnsText() const;
  // The non-empty update columns when the events hold update; else none.
  std::vector<std::string> UpdatedColumns() const;
};

class TTriggerLogAction;

class TTriggerLogField : public TObject {
  ZARVO_CLASS(TTriggerLogField, TObject)
  // Adds itself to AAction's fields, which own it.
  explicit TTriggerLogField(TTriggerLogAction* AAction);

  TTriggerLogAction* Action;
  std::string FieldName;
  std::string FieldValue;  // trigger expression
  bool IsAuto = false;     // filled by the database (identity, or a sequence)
  std::string SeqName;
  bool UseInInsert = false;
  bool UseInUpdate = false;
};

// Writes rows into a log table.
class TTriggerLogAction : public TTriggerAction {
  ZARVO_CLASS(TTriggerLogAction, TTriggerAction)
  using TTriggerAction::TTriggerAction;

  std::string LogTableSchema;
  std::string LogTableName;
  std::string LogTableLink;  // linked server or database link; may be empty

  void Load(TDataSet* DataSet) override;
  Integer FieldCount() const { return Integer(FFields.size()); }
  TTriggerLogField* Fields(Integer Index) const { return FFields.at(size_t(Index)).get(); }

 private:
  friend class TTriggerLogField;
  std::vector<std::unique_ptr<TTriggerLogField>> FFields;
};

// Type 0: inserts a log row.
class TTriggerLogInsertAction : public TTriggerLogAction {
  ZARVO_CLASS(TTriggerLogInsertAction, TTriggerLogAction)
  using TTriggerLogAction::TTriggerLogAction;
};

// Type 1: updates the matching log rows and inserts the missing ones.
class TTriggerLogMergeAction : public TTriggerLogAction {
  ZARVO_CLASS(TTriggerLogMergeAction, TTriggerLogAction)
  using TTriggerLogAction::TTriggerLogAction;

  std::string MergeFilter;  // condition of the update
  std::string MergeJoin;    // matches the log row, alias A, with the changed row

  void Load(TDataSet* DataSet) override;
};

// Type 2: raises an error.
class TTriggerErrorAction : public TTriggerAction {
  ZARVO_CLASS(TTriggerErrorAction, TTriggerAction)
  using TTriggerAction::TTriggerAction;

  std::string ErrorMessage;

  void Load(TDataSet* DataSet) override;
};

class TTrigger : public TObject {
  ZARVO_CLASS(TTrigger, TObject)
  TTrigger() = default;

  std::string ID;
  std::string OID;
  bool Enabled = false;
  std::string Caption;
  std::string Name;
  std::string TableName;
  std::string KeyName;

  // Reads the trigger from the current row of DataSet and its actions from
  // the nested dataset "ss_trigger_action", sorted by ExecOrder.
  void Load(TDataSet* DataSet);
  Integer ActionCount() const { return Integer(FActions.size()); }
  TTriggerAction* Actions(Integer Index) const { return FActions.at(size_t(Index)).get(); }
  // The events of all actions, enabled or not.
  TTriggerEvents EventsOfAllActions() const;
  // KeyName, or "ID" when it is empty.
  std::string GetKeyName() const { return KeyName.empty() ? std::string("ID") : KeyName; }

 private:
  friend class TTriggerAction;
  std::vector<std::unique_ptr<TTriggerAction>> FActions;
};
