#pragma once
// The automation object that J3SessionComObject gives scripts: late-bound
// calls by name on a session, without owning it. It answers the session's
// published properties (read; writable ones also written) and its eleven
// script methods (RunScript, SetOrg, BeginContext, EndContext, QORCall,
// GetResourceText, InTransaction, BeginTrans, Commit, Rollback, GetDocDef).
// It holds the session's handle, not its address: a call after the session
// went fails with the handle table's error.
#include <memory>

#include "platform/dispatch.h"

class TJ3Session;

std::shared_ptr<IVarDispatch> NewSessionComObject(TJ3Session* Session);
