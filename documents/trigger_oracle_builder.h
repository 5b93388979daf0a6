#pragma once
// The trigger builder of Oracle: one row trigger ("for each row") whose
// header carries what all enabled actions share (events, update columns,
// filter); each action's body tests only what differs from the header,
// with the row values :NEW and :OLD and the event predicates. A filter
// joined to an event test is "(filter)", "and", "(events)": each side in its
// own brackets, so that the filter guards every event of the test.
#include <string>

#include "documents/trigger_builder.h"

class TTriggerOracleBuilder : public TTriggerBuilder {
  ZARVO_CLASS(TTriggerOracleBuilder, TTriggerBuilder)
  TTriggerOracleBuilder() = default;

  std::string KeywordToSql(const std::string& Keyword) override;
  // A database-filled column takes its sequence's next value.
  std::string FieldValueSql(TTriggerLogField* Field) override;
  // Name@Link with a link (no schema), else Schema.Name or Name.
  std::string LogTableName(TTriggerLogAction* Action) override;
  std::string NewRowName() override { return NewName; }
  std::string OldRowName() override { return OldName; }

  // "NEW"/"OLD" in the header's when-clause, ":NEW"/":OLD" in the body.
  std::string NewName = "NEW", OldName = "OLD";
  std::string CommonFilter;
  TTriggerEvents CommonEvents = 0;
  std::string CommonUpdateColumns;

 protected:
  bool BuildTrigger(TTrigger* Trigger, const std::string& Header) override;
  bool WriteActionCondition(TTriggerAction* Action) override;
  void WriteErrorAction(TTriggerErrorAction* Action) override;
  void WriteLogInsert(TTriggerLogAction* Action) override;
  void WriteLogMerge(TTriggerLogMergeAction* Action) override;

 private:
  // The insert statement; false, writing nothing, when no field qualifies.
  bool WriteInsertStatement(TTriggerLogAction* Action);
  void WriteUpdateStatement(TTriggerLogMergeAction* Action);
};
