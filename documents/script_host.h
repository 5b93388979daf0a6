#pragma once
// The script host: every application script runs in a TJ3Script, a script
// engine object bound to a session. It loads a unit from the server (by
// "#" + OID or by label) through the session's unit cache, expands its
// insert tags, builds it from the intermediate XML form and calls "main" or
// a named routine. Also here: the one-call functions behind the scripts'
// RunUnit* and Evaluate, the "Debug" procedures and the "Application" object
// every script sees and the stack text the session's error report appends.
//
// Owners: a TJ3Script owns Application (freed first, with every component
// a script created under it); the one-call functions own their script for
// the length of one call and free it in every case.
#include <functional>
#include <string>
#include <vector>

#include "platform/component.h"
#include "documents/script_binding.h"  // the not-implemented errors
#include "platform/variant.h"
#include "script_engine/script_object.h"

class TJ3Session;

class TJ3Script : public TfsScript {
  ZARVO_CLASS(TJ3Script, TfsScript)
  explicit TJ3Script(TComponent* AOwner);
  ~TJ3Script() override;

  // Parent := the session's global script, or the engine's global script
  // when this is the session's global script itself (or Session is null).
  void SetSession(TJ3Session* ASession);
  // The own session, else the first one found up the parent chain.
  TJ3Session* GetSession() const;
  // The five context constants, each only where no item of the name is
  // visible yet.
  void SetContext(TObject* ContextDoc, TObject* ContextView, TObject* ContextEMF);

  void LoadUnit(const std::string& OIDLabel);
  void ExpandInserts(std::string& Text);
  void CompileUnitText(const std::string& Text);
  std::string GetCompileErrorText() const;

  Variant RunMain(const std::string& OIDLabel);
  Variant RunMainParams(const std::string& OIDLabel, const Variant& Params);
  Variant RunFunctionParams(const std::string& OIDLabel, const std::string& FunctionName, const Variant& Params);
  Variant RunFunction(const std::string& OIDLabel, const std::string& FunctionName,
                      const std::vector<Variant>& Values);
  // RunFunction's call on the unit already loaded: the own routine only,
  // one array element per parameter (missing values empty, surplus ones
  // dropped); OIDLabel names the unit in the error.
  Variant CallLoadedFunction(const std::string& OIDLabel, const std::string& FunctionName,
                             const std::vector<Variant>& Values);

  bool DoError(const Exception& Error, const std::string& UnitName, const std::string& SourcePos, bool IsForm,
               TfsStatement* ActiveStmt, TStrings* ErrorStack) override;
  std::string GetUnitName() override { return Label; }
  bool GetIsForm() override { return IsForm; }
  // What an except block finds in ExceptionInfo: the session's full error
  // report; the message alone without a session.
  std::string GetSourcePos(const Exception& Error) override;

  TJ3Session* Session = nullptr;
  std::string OID;
  std::string Label;
  bool IsForm = false;
  TComponent* Application = nullptr;  // owned
};

// Process-wide hooks through which an embedding program could watch
// scripts; the shell assigns none.
using TJ3ScriptRunLineHook = std::function<void(TJ3Script*, const std::string& UnitName,
                                                const std::string& SourcePos, bool IsForm, TfsStatement*)>;
using TJ3ScriptUnitHook = std::function<void(TJ3Script*, const std::string& UnitName, bool IsForm)>;
using TJ3ScriptErrorHook =
    std::function<bool(TJ3Script*, const Exception&, const std::string& UnitName, const std::string& SourcePos,
                       bool IsForm, TfsStatement*, TStrings* ErrorStack)>;
using TJ3ScriptAssertHook = std::function<void(TJ3Script*, const std::string& Message)>;
using TJ3ScriptConsoleHook = std::function<void(TJ3Script*, const std::string& Message,
                                                const std::string& UnitName, bool IsForm,
                                                const std::string& SourcePos)>;
extern TJ3ScriptRunLineHook ScriptRunLineHook;
extern TJ3ScriptUnitHook ScriptBeforeExecuteHook;
extern TJ3ScriptUnitHook ScriptAfterExecuteHook;
extern TJ3ScriptErrorHook ScriptErrorHook;
extern TJ3ScriptAssertHook ScriptAssertHook;
extern TJ3ScriptConsoleHook ScriptDebugConsoleHook;
extern TJ3ScriptConsoleHook ScriptDebugConsoleErrorHook;
extern TJ3ScriptConsoleHook ScriptDebugConsoleWarningHook;

// Replaces every insert tag <file text="Name"/> of Text by a uses element
// holding the unit's text (its XML declaration removed), inserts inside
// inserted units included. A unit met again on its own insert path, or a
// path deeper than the cap, raises an error naming the unit.
void ExpandInserts(std::string& Text, const std::function<std::string(const std::string& Name)>& GetUnitText);

// One-call runs: a fresh script bound to Session, the context set, freed in
// every case; the called routine's result.
Variant RunUnit(TJ3Session* Session, const std::string& OIDLabel, TObject* ContextDoc, TObject* ContextView);
Variant RunUnitParams(TJ3Session* Session, const std::string& OIDLabel, const Variant& AParams,
                      TObject* ContextDoc, TObject* ContextView);
Variant RunUnitFunctionParams(TJ3Session* Session, const std::string& OIDLabel, const std::string& FunctionName,
                              const Variant& AParams, TObject* ContextDoc, TObject* ContextView);
// Native procedures first (system-object names and the three pseudo-OIDs),
// else the unit runs as a script.
Variant RunUnitFunction(TJ3Session* Session, const std::string& OIDLabel, const std::string& FunctionName,
                        const std::vector<Variant>& Values, TObject* ContextDoc, TObject* ContextView);
Variant Evaluate(TJ3Session* Session, const std::string& ScriptText);

// The stack text of a script or document error, else empty (no call-stack tracking runs
// in this program).
std::string GetExceptionStackText(const std::exception& E);
