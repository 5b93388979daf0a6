#pragma once
// The process-wide table of native procedures that stand in for named
// server procedures. Names ignore letter case; a leading "#" is dropped.
// The table is made at start-up and freed at the end; nothing registers a
// procedure by default, so every lookup misses.
#include <functional>
#include <span>
#include <string>

#include "platform/object.h"
#include "platform/types.h"
#include "platform/variant.h"

class TJ3Session;

// Context is the document the call is made for (may be null).
using TJ3ServerProcedure =
    std::function<void(TJ3Session* Session, Variant& Result, Integer ParamCount,
                       std::span<const Variant> Params, TObject* Context)>;

void InitServerProcedures();
void DoneServerProcedures();
// Files Proc under Name (a leading "#" dropped), replacing one of the same
// name; makes the table when there is none yet.
void RegisterServerProcedure(const std::string& Name, TJ3ServerProcedure Proc);

// The procedure registered for Name; null when none (or no table).
const TJ3ServerProcedure* FindServerProcedure(const std::string& Name);

// Calls the procedure found for Name with (Session, Result, ParamCount,
// Params, Context); true when one was registered, false (nothing done)
// otherwise. The session's CallServerProcedure and TryCallServerProcedure
// come down to this.
bool TryCallServerProcedure(TJ3Session* Session, const std::string& Name, Variant& Result,
                            std::span<const Variant> Params, TObject* Context, Integer ParamCount);
