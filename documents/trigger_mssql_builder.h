#pragma once
// The trigger builder of Microsoft SQL Server: one "after" trigger on the
// table whose actions are statements over the inserted and deleted row sets
// (aliases NEW and OLD), each source joined on the trigger's key column.
#include <string>

#include "documents/trigger_builder.h"

class TTriggerMSSqlBuilder : public TTriggerBuilder {
  ZARVO_CLASS(TTriggerMSSqlBuilder, TTriggerBuilder)
  TTriggerMSSqlBuilder() = default;

  std::string KeywordToSql(const std::string& Keyword) override;

 protected:
  // Drop, "GO", create, events, comment, then the action bodies.
  bool BuildTrigger(TTrigger* Trigger, const std::string& Header) override;
  bool WriteActionCondition(TTriggerAction* Action) override;
  void WriteErrorAction(TTriggerErrorAction* Action) override;
  void WriteLogInsert(TTriggerLogAction* Action) override;
  void WriteLogMerge(TTriggerLogMergeAction* Action) override;
  // The row source after "from" and its where-clause, with UpdateCondition
  // and ExtraJoin when not empty. Answers whether a where-clause was written.
  bool WriteSource(TTriggerAction* Action, const std::string& UpdateCondition, const std::string& ExtraJoin);

 private:
  bool FInsertWritten = false;   // the last WriteLogInsert wrote a statement
  bool FInsertHadWhere = false;  // ... and its source a where-clause
};
