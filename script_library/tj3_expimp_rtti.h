#pragma once
// TJ3ExpImpRTTI: publishes the document import classes to every session's script.
#include "session/session_registries.h"

class TJ3ExpImpRTTI : public TJ3SessionRTTIRegistrator {
  ZARVO_CLASS(TJ3ExpImpRTTI, TJ3SessionRTTIRegistrator)
  using TJ3SessionRTTIRegistrator::TJ3SessionRTTIRegistrator;
  void Publish() override;
  void Register() override;
};
