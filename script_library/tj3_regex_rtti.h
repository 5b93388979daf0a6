#pragma once
// TJ3RegExRTTI: publishes the regular-expression class to every session's script.
#include "session/session_registries.h"

class TJ3RegExRTTI : public TJ3SessionRTTIRegistrator {
  ZARVO_CLASS(TJ3RegExRTTI, TJ3SessionRTTIRegistrator)
  using TJ3SessionRTTIRegistrator::TJ3SessionRTTIRegistrator;
  void Publish() override;
  void Register() override;
};
