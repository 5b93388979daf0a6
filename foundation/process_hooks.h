#pragma once
// Process-wide hooks through which a host may let long waits process its
// messages and trace document operations. None is assigned at start and the
// program assigns none, so by default every call does nothing.
#include <functional>
#include <string>

using TProcessMessagesHook = std::function<void()>;
using TTraceBeginHook =
    std::function<void(const std::string& Name, const std::string& Kind, const std::string& Detail)>;
using TTraceEndHook = std::function<void()>;

// An empty function unassigns the hook.
void SetProcessMessagesHook(TProcessMessagesHook Hook);
void SetTraceBeginHook(TTraceBeginHook Hook);
void SetTraceEndHook(TTraceEndHook Hook);

// Calls the hook when assigned and says whether it was.
bool CallProcessMessagesHook();
// Call the trace hooks when Enabled and assigned; callers pair them in a
// protected block around each document operation.
void TraceBegin(const std::string& Name, bool Enabled, const std::string& Kind,
                const std::string& Detail);
void TraceEnd(bool Enabled);
