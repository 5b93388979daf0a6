#pragma once
// Stages: actions the configuration attaches to a document's flow methods,
// saves and states. A stage is a scenario script (a unit whose entry
// procedure runs with the document as "ContextDoc") or a document template,
// valid between two dates and bound to a phase (1 before the event, 2
// after it).
//
//   TStage          one server row (ten columns) and, once prepared, its
//                   script (owned)
//   TStagesDef      the stages of one key (kind, object OID, sub-key); the
//                   session's stage cache keeps these and hands out copies
//   TStagesProcess  the definitions one document fetched, kept for its life
//                   so that each scenario is prepared once
//
// Kinds of event: 1 a flow method (sub-key: the method's OID), 2 every save
// (sub-key "0"), 3 a save in a state (sub-key: the state number).
#include <memory>
#include <string>
#include <vector>

#include "platform/component.h"
#include "platform/types.h"
#include "platform/variant.h"
#include "session/document_services.h"

class TDocument;
class TJ3Script;
class TJ3Session;
class TStagesDef;

class TStage : public TPersistent {
  ZARVO_CLASS(TStage, TPersistent)
  TStage() = default;
  ~TStage() override;
  // Copies the row's fields; the copy starts unprepared, without script.
  void Assign(TPersistent* Source) override;
  // Kind 1: a script bound to the definition's session with the unit
  // "#" + OID loaded; kind 2: nothing to load. Other kinds stay unprepared.
  // A failed preparation frees its script and leaves the stage unprepared.
  void Prepare(TStagesDef& Def);
  // Prepares when needed, then runs the entry procedure (kind 1) or the
  // template (kind 2) for Def's document.
  void Execute(TStagesDef& Def);

  std::string Field0, Field1;
  std::string Name;
  Byte Kind = 0;
  std::string OID;
  Byte Phase = 0;
  Integer Field6 = 0;
  Variant DateFrom, DateTo;  // Null: open on that side
  std::string EntryProcedure;
  TJ3Script* Script = nullptr;  // owned
  bool Prepared = false;
};

class TStagesDef : public TJ3StagesDefBase {
  ZARVO_CLASS(TStagesDef, TJ3StagesDefBase)
  TStagesDef(TComponent* AOwner, TJ3Session* ASession);
  ~TStagesDef() override;

  void Clear();
  // Key and stages (not Session or Document) from another definition.
  void Assign(TPersistent* Source) override;
  // Sets the key and appends a stage per row of Rows when it is an array;
  // a row that is not an array of ten values raises.
  void Load(Integer AKind, const std::string& AObjectOID, const Variant& Rows, const std::string& ASubKey) override;
  Integer Kind() const override { return FKind; }
  std::string ObjectOID() const override { return FObjectOID; }
  std::string SubKey() const override { return FSubKey; }
  const std::vector<std::unique_ptr<TStage>>& Stages() const { return FStages; }

  TJ3Session* Session = nullptr;
  TDocument* Document = nullptr;  // not owned

 private:
  Byte FKind = 0;
  std::string FObjectOID, FSubKey;
  std::vector<std::unique_ptr<TStage>> FStages;
};

class TStagesProcess : public TComponent {
  ZARVO_CLASS(TStagesProcess, TComponent)
  // Document is the owner.
  TStagesProcess(TComponent* ADocument, TJ3Session* ASession);
  ~TStagesProcess() override;

  // The definition fetched before, else the session's copy (kept); null for
  // a key without definition (asked again next time).
  TStagesDef* GetStagesDef(Byte Kind, const std::string& ObjectOID, const std::string& SubKey);
  // Executes, in row order, the stages of the key whose phase is Phase and
  // whose dates enclose Date. An error stops the rest and propagates.
  void Run(Byte Kind, const std::string& ObjectOID, TDocument* Document, Byte Phase, const std::string& SubKey,
           TDateTime Date);

  TJ3Session* Session = nullptr;
  const std::vector<TStagesDef*>& Definitions() const { return FDefinitions; }

 private:
  std::vector<TStagesDef*> FDefinitions;  // owned, oldest first
};
