#pragma once
// What the session needs of the document layer, which sits above it: the
// script host (the session's global script and unit functions), stage
// definitions, documents, and the details of script and document errors for
// the error report. The trigger definition and builder interfaces are declared
// here; session/trigger_services.h serves them. The document
// layer registers one implementation at start-up; until it has, the session
// works without a global script and every other service is unavailable.
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/component.h"
#include "platform/types.h"
#include "platform/variant.h"
#include "session/server_dialect.h"

class TDataSet;
class TJ3Session;

// A function published to a script: it takes the call's arguments.
using TJ3ScriptFunction = std::function<Variant(std::vector<Variant>& Args)>;

// A stage definition (the document layer's TStagesDef) as the session's
// stage cache keeps it: its key, filled by Load, and a deep copy.
class TJ3StagesDefBase : public TComponent {
  ZARVO_CLASS(TJ3StagesDefBase, TComponent)
  explicit TJ3StagesDefBase(TComponent* AOwner) : TComponent(AOwner) {}
  // The key (event kind, object OID, sub-key) and one stage per row of
  // Reply, the 10-column rows of the server method IStages.
  virtual void Load(Integer Kind, const std::string& ObjectOID, const Variant& Reply,
                    const std::string& SubKey) = 0;
  virtual Integer Kind() const = 0;
  virtual std::string ObjectOID() const = 0;
  virtual std::string SubKey() const = 0;
  // Assign (from TPersistent) copies key, flags and stages.
};

// A document of the class "ss_trigger" as the session reads it.
class IJ3Document {
 public:
  virtual ~IJ3Document() = default;
  // Opens the rows whose attribute AttrName equals AttrValues; the row count.
  virtual Integer OpenBy(const std::string& AttrName, const Variant& AttrValues) = 0;
  virtual bool IsEmpty() const = 0;
  virtual Variant A(const std::string& AttrName) const = 0;  // attribute of the current row
  virtual std::string ShortName() const = 0;
  virtual std::string DocID() const = 0;
  virtual std::string DocLabel() const = 0;
  // The client dataset that holds the rows; owned by the document.
  virtual TDataSet* MainDataSet() const = 0;
};

// A trigger definition read from the rows of an "ss_trigger" document.
class IJ3Trigger {
 public:
  virtual ~IJ3Trigger() = default;
  virtual void Load(TDataSet* DataSet) = 0;
  virtual bool Enabled() const = 0;
  virtual std::string Name() const = 0;
};

// Builds a trigger's DDL for one dialect.
class IJ3TriggerBuilder {
 public:
  virtual ~IJ3TriggerBuilder() = default;
  // The DDL text with Header in its comment; empty when nothing was built.
  virtual void Build(IJ3Trigger& Trigger, const std::string& Header, std::string& Text) = 0;
};

// What the error report reads of a document error.
struct TJ3DocErrorInfo {
  std::string ClassCaption;
  std::string ClassOID;
  std::string DocID;
  std::string DocShortName;
  std::string StackText;
};

class IJ3DocumentServices {
 public:
  virtual ~IJ3DocumentServices() = default;

  // --- Script host
  // A new script of the script host owned by Owner and bound to Session:
  // the session's global script (its parent is the engine's global script).
  virtual TComponent* CreateGlobalScript(TComponent* Owner, TJ3Session* Session) = 0;
  // Publish into a script made by CreateGlobalScript.
  virtual void AddScriptObject(TComponent* Script, const std::string& Name, TObject* Object) = 0;
  virtual void AddScriptFunction(TComponent* Script, const std::string& Declaration,
                                 TJ3ScriptFunction Function) = 0;
  // Loads the unit named by OID ("#" + OID) or label into a fresh script
  // bound to Session, runs FunctionName with the one parameter Params and
  // answers its result; failures propagate.
  virtual Variant RunUnitFunctionParams(TJ3Session* Session, const std::string& UnitOIDLabel,
                                        const std::string& FunctionName, const Variant& Params) = 0;

  // --- Stages, documents, triggers
  // An empty stage definition owned by Owner.
  virtual TJ3StagesDefBase* CreateStagesDef(TComponent* Owner, TJ3Session* Session) = 0;
  // A document of the class OIDLabel on the whole day of OnDate, without
  // owner and parent.
  virtual std::unique_ptr<IJ3Document> CreateDocument(const std::string& OIDLabel, TDateTime OnDate,
                                                      TJ3Session* Session) = 0;

  // --- Errors
  // The stack text carried by a script or document error; else the last
  // exception's call-stack text (empty in this system).
  virtual std::string GetExceptionStackText(const std::exception& E) = 0;
  // True, with Info filled, when E is a document error.
  virtual bool GetDocErrorInfo(const std::exception& E, TJ3DocErrorInfo& Info) = 0;
};

// Registers the document layer's services for every session made from now
// on (null takes them away). Called at start-up, before any session exists.
void RegisterDocumentServices(std::shared_ptr<IJ3DocumentServices> Services);
// The registered services; null when none are registered.
IJ3DocumentServices* DocumentServices();
// The same, shared: kept by a session that uses them later.
std::shared_ptr<IJ3DocumentServices> SharedDocumentServices();
// The registered services; raises "not available" when none are.
IJ3DocumentServices& RequireDocumentServices();
