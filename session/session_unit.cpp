#include "session/session_unit.h"

#include "session/connection_params.h"
#include "session/document_services.h"
#include "session/server_procedures.h"
#include "session/session.h"
#include "session/session_registries.h"

void StartSessionUnit() {
  InitServerProcedures();
  PublishConnectionParams();
  PublishSession();
}

void EndSessionUnit() {
  DoneServerProcedures();
  ClearDefFinders();
  ClearSessionRTTI();
  RegisterDocumentServices(nullptr);
}
