#pragma once
// A server job that a session starts and waits for (RunAsyncQuery): the
// argument of every job notification, made for one call and freed at its
// end.
#include <string>

#include "platform/persistent.h"

class TJ3Session;

class TJ3AsyncOperation : public TPersistent {
  ZARVO_CLASS(TJ3AsyncOperation, TPersistent)
  // Session must outlive the operation.
  explicit TJ3AsyncOperation(TJ3Session* ASession) : Session(ASession) {}

  TJ3Session* Session;
  std::string JobId;  // as the server returned it; empty until started
};
