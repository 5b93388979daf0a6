#pragma once
// TJ3FileSystemRTTI: publishes files, processes, compression, Base64, the HTTP
// functions and the serial port to every session's script.
#include "session/session_registries.h"

class TJ3FileSystemRTTI : public TJ3SessionRTTIRegistrator {
  ZARVO_CLASS(TJ3FileSystemRTTI, TJ3SessionRTTIRegistrator)
  using TJ3SessionRTTIRegistrator::TJ3SessionRTTIRegistrator;
  void Publish() override;
  void Register() override;
};
