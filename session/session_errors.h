#pragma once
// The session's exception classes. EJ3Exception is the base of the
// session's own failures; EServerCallError carries what a server method
// call reported (the server's text, or the call interface's status).
#include <cstdint>

#include "platform/exceptions.h"

ZARVO_EXCEPTION(EJ3Exception, Exception)

class EServerCallError : public Exception {
  ZARVO_CLASS(EServerCallError, Exception)
  EServerCallError(std::string message, int32_t errorCode)
      : Exception(std::move(message)), ErrorCode(errorCode) {}
  int32_t ErrorCode = 0;
};
