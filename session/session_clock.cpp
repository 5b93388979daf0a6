/*
 * Forwards the session clock's calls to the platform; the global scope prefix prevents endless
 * recursion.
 */
#include "session/session_clock.h"

#include "platform/date_time.h"
#include "platform/os.h"

TDateTime TJ3SessionClock::Now() { return ::Now(); }

Cardinal TJ3SessionClock::TickCount() { return GetTickCount(); }

void TJ3SessionClock::Sleep(Cardinal Milliseconds) { ::Sleep(static_cast<int>(Milliseconds)); }
