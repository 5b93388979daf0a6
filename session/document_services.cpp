/*
 * Holds two process-wide registrations, the document services and the script error reader, each in
 * a function-local static. Registering replaces the previous pointer, and the getters answer null
 * until something is registered.
 */
#include "session/document_services.h"

#include "platform/exceptions.h"
#include "platform/text.h"
#include "session/script_errors.h"

namespace {

std::shared_ptr<IJ3DocumentServices>& Registered() {
  static std::shared_ptr<IJ3DocumentServices> services;
  return services;
}

}  // namespace

void RegisterDocumentServices(std::shared_ptr<IJ3DocumentServices> Services) {
  Registered() = std::move(Services);
}

IJ3DocumentServices* DocumentServices() { return Registered().get(); }

// The returned copy shares ownership, so the services outlive a later replacement while the caller
// keeps it.
std::shared_ptr<IJ3DocumentServices> SharedDocumentServices() { return Registered(); }

IJ3DocumentServices& RequireDocumentServices() {
  if (IJ3DocumentServices* services = DocumentServices()) return *services;
  throw Exception(RU("Документы недоступны: в этой сборке не зарегистрирован слой документов."));
}

namespace {

std::shared_ptr<IJ3ScriptErrors>& RegisteredScriptErrors() {
  static std::shared_ptr<IJ3ScriptErrors> reader;
  return reader;
}

}  // namespace

void RegisterScriptErrors(std::shared_ptr<IJ3ScriptErrors> Reader) {
  RegisteredScriptErrors() = std::move(Reader);
}

IJ3ScriptErrors* ScriptErrors() { return RegisteredScriptErrors().get(); }
