#pragma once
// TJ3DbfRTTI: publishes the dBase table additions to every session's script.
#include "session/session_registries.h"

class TJ3DbfRTTI : public TJ3SessionRTTIRegistrator {
  ZARVO_CLASS(TJ3DbfRTTI, TJ3SessionRTTIRegistrator)
  using TJ3SessionRTTIRegistrator::TJ3SessionRTTIRegistrator;
  void Publish() override;
  void Register() override;
};
