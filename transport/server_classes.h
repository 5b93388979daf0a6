#pragma once
// The classes that a serving interpreter may create for a peer, registered by
// class identifier and programmatic identifier in one process-wide table (in
// place of the system's class registry). Registration is explicit, at start-up
// or in a test; nothing registers itself.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/dispatch.h"

struct TServerClass {
  std::string ClassID;  // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", compared without case
  std::string ProgID;   // compared without case
  // The check keys ("Sockets", "Web") under which remote creation is allowed.
  std::vector<std::string> CheckKeys;
  std::function<std::shared_ptr<IVarDispatch>()> Create;
};

// A class with the same identifier replaces the earlier one.
void RegisterServerClass(TServerClass cls);
void UnregisterServerClass(const std::string& classId);
const TServerClass* FindServerClassByID(const std::string& classId);
const TServerClass* FindServerClassByProgID(const std::string& progId);
bool ServerClassAllows(const TServerClass& cls, const std::string& checkKey);
// The programmatic identifiers of the classes allowed under checkKey (every
// class for an empty key), in registration order.
std::vector<std::string> ServerClassProgIDs(const std::string& checkKey);
