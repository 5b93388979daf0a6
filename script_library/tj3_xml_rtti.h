#pragma once
// TJ3XmlRTTI: publishes the SAX, XSD and SOAP signing classes and the XML
// functions to every session's script.
#include "session/session_registries.h"

class TJ3XmlRTTI : public TJ3SessionRTTIRegistrator {
  ZARVO_CLASS(TJ3XmlRTTI, TJ3SessionRTTIRegistrator)
  using TJ3SessionRTTIRegistrator::TJ3SessionRTTIRegistrator;
  void Register() override;
};
