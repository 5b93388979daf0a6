#pragma once
// What the script library's tests share: the program's start-up as the
// shell does it, an unconnected session whose global script holds every
// registrator's items, and short ways to run a script text under a
// session's global script and get its result or its error. Works for a
// connected session too (tests/ logs one in to a real server):
//   RunIn(*Connected, "function Test: Variant; begin Result := J3Session.InTransaction; end; begin end.")
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "documents/documents_unit.h"
#include "packet_engine/engine_registration.h"
#include "platform/db/dataset_registry.h"
#include "platform/exceptions.h"
#include "platform/text.h"
#include "script_engine/script_lib_support.h"
#include "script_library/script_library_unit.h"
#include "script_library/script_runner.h"
#include "session/session.h"
#include "session/session_unit.h"

namespace scriptlib {

// The start-up of every layer the bindings need, in the shell's order.
inline void StartLibrary() {
  RegisterDataSetClasses();
  InitPacketEngine();
  StartScriptLibrary();
  StartDocumentsUnit();
  StartScriptLibraryUnit();
  StartSessionUnit();
}

// Source's main block, then its routine Routine ("Test" by default) with
// Args; the routine's result.
inline Variant RunIn(TJ3Session* Session, const std::string& Source, const std::string& Routine = "Test",
                     const std::vector<Variant>& Args = {}) {
  return RunScriptText(Session, Source, Routine, Args);
}
// The message of the error the run raises (a compile error included), or
// "(no error)".
inline std::string ErrorIn(TJ3Session* Session, const std::string& Source, const std::string& Routine = "Test",
                           const std::vector<Variant>& Args = {}) {
  try {
    RunScriptText(Session, Source, Routine, Args);
  } catch (const Exception& e) {
    return e.Message();
  }
  return "(no error)";
}
// "function Test: Variant; begin Result := EXPR; end; begin end." ready to run.
inline std::string ResultOf(const std::string& Expression) {
  return "function Test: Variant;\r\nbegin\r\n  Result := " + Expression + ";\r\nend;\r\nbegin\r\nend.";
}

class ScriptLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartLibrary();
    Session = std::make_unique<TJ3Session>(nullptr);
  }
  Variant Run(const std::string& Source, const std::string& Routine = "Test", const std::vector<Variant>& Args = {}) {
    return RunIn(Session.get(), Source, Routine, Args);
  }
  std::string Error(const std::string& Source, const std::string& Routine = "Test",
                    const std::vector<Variant>& Args = {}) {
    return ErrorIn(Session.get(), Source, Routine, Args);
  }
  // The value of one expression, run as ResultOf(Expression).
  Variant Eval(const std::string& Expression) { return Run(ResultOf(Expression)); }

  std::unique_ptr<TJ3Session> Session;
};

}  // namespace scriptlib
