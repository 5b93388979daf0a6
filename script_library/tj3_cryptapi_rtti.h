#pragma once
// TJ3CryptAPIRTTI: publishes the CryptoAPI classes and the time-stamp query to
// every session's script.
#include "session/session_registries.h"

class TJ3CryptAPIRTTI : public TJ3SessionRTTIRegistrator {
  ZARVO_CLASS(TJ3CryptAPIRTTI, TJ3SessionRTTIRegistrator)
  using TJ3SessionRTTIRegistrator::TJ3SessionRTTIRegistrator;
  void Register() override;
};
