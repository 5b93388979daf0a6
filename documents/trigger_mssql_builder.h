#pragma once
// The trigger builder of Microsoft SQL Server: one "after" trigger on the
// table whose actions are statements over the inserted and deleted row sets
// (aliases NEW and OLD), each source joined on the trigger's key column.
//
// Where the text differs from a plain paste of the definition's texts, and why:
//
//   what                    written as              why
//   ----------------------  ----------------------  -------------------------------------
//   an action's filter      "(" filter ")"          it is joined to the event and column
//                                                   conditions by "and": an "or" of its own
//                                                   would let rows of other events through
//   a merge's filter        "(" filter ")"          the same, after the action's conditions
//                                                   in the update's where-clause
//   an error action's       "'" and "%" doubled     raiserror reads its message as a format:
//   message in raiserror                            a lone "%" is taken as a placeholder
//                                                   and the text shown is not the one given
//   a line comment that     a block comment         the builder writes on after the
//   ends an expression      ("-- x" as "/* x*/")    expression on the same line (")", ";")
//                                                   and a line comment would swallow it
//                                                   (both dialects; trigger_builder.cpp)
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
