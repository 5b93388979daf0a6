#include "shell/startup.h"

#include "packet_engine/engine_registration.h"
#include "platform/db/dataset_registry.h"
#include "script_engine/script_object.h"
#include "session/session_datasets.h"
#include "session/session_unit.h"
#include "shell/tables_config.h"

void StartShell() {
  RegisterDataSetClasses();
  InitPacketEngine();
  StartScriptEngine();
  StartSessionUnit();
  RegisterSessionDictionaryLoader();
  TablesConfig().Fill();
}

void EndShell() {
  EndSessionUnit();
  EndScriptEngine();
}
