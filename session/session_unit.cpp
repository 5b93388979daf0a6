#include "session/session_unit.h"

#include "session/connection_params.h"
#include "session/server_procedures.h"
#include "session/session_registries.h"

void StartSessionUnit() {
  InitServerProcedures();
  PublishConnectionParams();
}

void EndSessionUnit() {
  DoneServerProcedures();
  ClearDefFinders();
  ClearSessionRTTI();
}
