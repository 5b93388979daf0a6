#pragma once
// TJ3HttpRTTI: publishes the HTTP request class to every session's script.
#include "session/session_registries.h"

class TJ3HttpRTTI : public TJ3SessionRTTIRegistrator {
  ZARVO_CLASS(TJ3HttpRTTI, TJ3SessionRTTIRegistrator)
  using TJ3SessionRTTIRegistrator::TJ3SessionRTTIRegistrator;
  void Publish() override;
  void Register() override;
};
