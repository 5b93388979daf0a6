#pragma once
// What the session needs of the document layer to write trigger DDL: a
// trigger definition read from an "ss_trigger" document and the builder of
// the server's dialect. The document layer registers one implementation at
// start-up; until it has, BuildTriggerScript says the builders are missing.
//
// The name check lives here, below both users: the session applies it to the
// trigger name before "drop trigger", the builders to every name they paste.
#include <memory>
#include <string>

#include "session/document_services.h"
#include "session/server_dialect.h"

class IJ3TriggerServices {
 public:
  virtual ~IJ3TriggerServices() = default;
  virtual std::unique_ptr<IJ3Trigger> CreateTrigger() = 0;
  // The builder of the dialect; null for a dialect without one.
  virtual std::unique_ptr<IJ3TriggerBuilder> CreateTriggerBuilder(TDraskServerType Dialect) = 0;
};

// Registers the services for every session (null takes them away).
void RegisterTriggerServices(std::shared_ptr<IJ3TriggerServices> Services);
IJ3TriggerServices* TriggerServices();
// The registered services; raises "not available" when none are.
IJ3TriggerServices& RequireTriggerServices();

// True when Name may stand in DDL as written: letters, digits, "_", "$" and
// "#", not starting with a digit; with Dotted also owner.name (one dot).
bool IsSqlName(const std::string& Name, bool Dotted);
