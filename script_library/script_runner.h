#pragma once
// Runs a script text the way the script host runs a server unit: in a
// fresh TJ3Script whose parent is a session's global script, so that it
// sees everything the session's registrators published. Used by the
// developers' script runner and by tests.
#include <memory>
#include <string>
#include <vector>

#include "documents/script_host.h"
#include "platform/variant.h"

class TJ3Session;

// A fresh script under Session's global script (the engine's global script
// when Session is null or has none) built from Source in the grammar Syntax
// ("" : a "#language" first line, else PascalScript). A compile error
// raises Exception "UNIT: POS: MESSAGE" (UNIT "script" when the error names
// none).
std::unique_ptr<TJ3Script> CompileScriptText(TJ3Session* Session, const std::string& Source,
                                             const std::string& Syntax = "");

// Compiles Source, runs its main block, then, when Routine is not empty,
// Routine with Args (one per parameter; missing ones empty); its result, or
// Null. Script errors propagate (EFSError with the location).
Variant RunScriptText(TJ3Session* Session, const std::string& Source, const std::string& Routine = "",
                      const std::vector<Variant>& Args = {}, const std::string& Syntax = "");
