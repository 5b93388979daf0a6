/*
 * Compiles a script text into a fresh script object and, on request, runs its main block and one
 * routine. RunScriptText builds on CompileScriptText and owns the script until the result has been
 * returned.
 */
#include "script_library/script_runner.h"

#include "platform/exceptions.h"
#include "platform/string_list.h"
#include "script_engine/script_interpreter_statements.h"
#include "script_engine/script_object.h"
#include "script_engine/script_tools.h"
#include "session/session.h"

std::unique_ptr<TJ3Script> CompileScriptText(TJ3Session* Session, const std::string& Source,
                                             const std::string& Syntax) {
  auto script = std::make_unique<TJ3Script>(nullptr);
  script->SetSession(Session);
  // Session and grammar have to be set before Compile; an empty Syntax leaves the script's own
  // setting alone.
  if (!Syntax.empty()) script->SyntaxType = Syntax;
  script->Lines()->SetText(Source);
  if (!script->Compile()) {
    const std::string unit = script->ErrorUnit.empty() ? "script" : script->ErrorUnit;
    throw Exception(unit + ": " + script->ErrorPos + ": " + script->ErrorMsg);
  }
  return script;
}

Variant RunScriptText(TJ3Session* Session, const std::string& Source, const std::string& Routine,
                      const std::vector<Variant>& Args, const std::string& Syntax) {
  std::unique_ptr<TJ3Script> script = CompileScriptText(Session, Source, Syntax);
  script->EnterExecution();
  try {
    if (TfsStatement* main = script->MainStatement()) main->Execute();
  } catch (...) {
    // Balances EnterExecution when the main block throws; the error then goes on unchanged.
    script->LeaveExecution();
    throw;
  }
  script->LeaveExecution();
  if (Routine.empty()) return Null();
  // Routine is called after the main block's execution bracket has been closed.
  return script->CallLoadedFunction("script", Routine, Args);
}
