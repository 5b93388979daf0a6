#include "session/document_services.h"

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
