/*
 * Connects the session layer to the process-wide services around it at start-up and disconnects it
 * at the end. Starting registers datasets, procedures, property publishers, finders and hooks;
 * ending clears lists and sets hooks to null, so that none of them keeps pointing into the session
 * layer.
 */
#include "session/session_unit.h"

#include "foundation/language_dictionary.h"
#include "foundation/web_services.h"
#include "packet_engine/engine_registration.h"
#include "platform/db/dataset_registry.h"
#include "platform/rtti.h"
#include "session/builtin_classes.h"
#include "session/connection_params.h"
#include "session/dataset_factory.h"
#include "session/document_services.h"
#include "session/server_procedures.h"
#include "session/session.h"
#include "session/session_datasets.h"
#include "session/script_errors.h"
#include "session/session_registries.h"
#include "session/web_service_host.h"

void StartSessionUnit() {
  // The session's datasets stand on the packet engine.
  RegisterDataSetClasses();
  InitPacketEngine();
  InitServerProcedures();
  // The tables are built when a property is first looked up.
  PublishBeforeFirstLookup(&PublishConnectionParams);
  PublishBeforeFirstLookup(&PublishSession);
  RegisterSessionDictionaryLoader();
  RegisterBuiltinClassFinders();
  RegisterSessionWebServiceHost();
  RegisterSessionDataSetClasses();
}

void EndSessionUnit() {
  DoneServerProcedures();
  ClearDefFinders();
  ClearSessionRTTI();
  // StartSessionUnit does not itself make this registration or the next, so starting again does
  // not bring them back.
  RegisterDocumentServices(nullptr);
  RegisterScriptErrors(nullptr);
  SetDictionaryServerLoader(nullptr);
  SetWebServiceHost(nullptr);
}
