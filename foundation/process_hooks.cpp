/*
 * Keeps one set of three optional callbacks for the process and calls them on request, doing
 * nothing for a callback that is empty.
 */
#include "foundation/process_hooks.h"

#include <utility>

namespace {

struct Hooks {
  TProcessMessagesHook ProcessMessages;
  TTraceBeginHook TraceBegin;
  TTraceEndHook TraceEnd;
};

// Built on first use, so a hook can be set even while other global objects are still being
// constructed. No lock guards later changes.
Hooks& TheHooks() {
  static Hooks hooks;
  return hooks;
}

}  // namespace

void SetProcessMessagesHook(TProcessMessagesHook Hook) {
  TheHooks().ProcessMessages = std::move(Hook);
}

void SetTraceBeginHook(TTraceBeginHook Hook) { TheHooks().TraceBegin = std::move(Hook); }

void SetTraceEndHook(TTraceEndHook Hook) { TheHooks().TraceEnd = std::move(Hook); }

bool CallProcessMessagesHook() {
  if (!TheHooks().ProcessMessages) return false;
  TheHooks().ProcessMessages();
  return true;
}

void TraceBegin(const std::string& Name, bool Enabled, const std::string& Kind,
                const std::string& Detail) {
  if (Enabled && TheHooks().TraceBegin) TheHooks().TraceBegin(Name, Kind, Detail);
}

void TraceEnd(bool Enabled) {
  if (Enabled && TheHooks().TraceEnd) TheHooks().TraceEnd();
}
