/*
 * Holds the one registered implementation of the trigger services for the whole process and checks
 * names that are to be pasted into DDL. Registering again replaces the earlier implementation, and
 * registering null makes RequireTriggerServices raise.
 */
#include "session/trigger_services.h"

#include "platform/exceptions.h"
#include "platform/text.h"

namespace {

std::shared_ptr<IJ3TriggerServices>& Registered() {
  // Created at the first call, so registration works even from another file's static
  // initialisation.
  static std::shared_ptr<IJ3TriggerServices> services;
  return services;
}

bool IdentifierChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '$' || c == '#';
}

bool IsIdentifier(const std::string& s) {
  if (s.empty() || (s[0] >= '0' && s[0] <= '9')) return false;
  for (char c : s)
    if (!IdentifierChar(c)) return false;
  return true;
}

}  // namespace

void RegisterTriggerServices(std::shared_ptr<IJ3TriggerServices> Services) {
  Registered() = std::move(Services);
}

// The pointer does not own the services; it must not be kept across a new registration.
IJ3TriggerServices* TriggerServices() { return Registered().get(); }

IJ3TriggerServices& RequireTriggerServices() {
  if (IJ3TriggerServices* services = TriggerServices()) return *services;
  throw Exception(RU("Построители триггеров недоступны: в этой сборке не зарегистрирован слой документов."));
}

bool IsSqlName(const std::string& Name, bool Dotted) {
  // Only the first dot splits the name. "a.b.c" leaves "b.c", whose dot is no identifier
  // character, so it fails; "a." fails on its empty second part.
  const size_t dot = Name.find('.');
  if (dot == std::string::npos) return IsIdentifier(Name);
  return Dotted && IsIdentifier(Name.substr(0, dot)) && IsIdentifier(Name.substr(dot + 1));
}
