#include "platform/exceptions.h"

#include <cerrno>
#include <cstring>

[[noreturn]] void RaiseLastOSError() { RaiseLastOSError(errno); }

[[noreturn]] void RaiseLastOSError(int errorCode) {
  if (errorCode == 0) throw EOSError("A call to an OS function failed", 0);
  // The system's own text is English here; it holds only ASCII.
  throw EOSError("System Error.  Code: " + std::to_string(errorCode) + ".\r\n" +
                     std::strerror(errorCode),
                 errorCode);
}

[[noreturn]] void Abort() { throw EAbort("Operation aborted"); }
