#pragma once
// The time the session's caches and job waits go by: the date and time of
// the access checks (60 s), the millisecond tick count of the server
// variables and the resource text (5000 ms), and the pause between job
// polls (50 ms). One object per session; tests put in one that moves only
// when they say so, and whose pauses take no time.
#include "platform/types.h"

class TJ3SessionClock {
 public:
  virtual ~TJ3SessionClock() = default;
  virtual TDateTime Now();
  virtual Cardinal TickCount();
  virtual void Sleep(Cardinal Milliseconds);
};
