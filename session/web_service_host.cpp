/*
 * Passes the foundation's web-service calls on to the session given with each call. The host keeps
 * no state of its own, so one registered object serves every session.
 */
#include "session/web_service_host.h"

#include "foundation/web_services.h"
#include "session/session.h"

namespace {

class TSessionWebServiceHost : public IWebServiceHost {
 public:
  Variant GetInfo(TObject* Session, const std::string& Command, const Variant& P1,
                  const Variant& P2, const Variant& P3) override {
    return Of(Session).GetInfo(Command, P1, P2, P3);
  }
  std::string AppCode(TObject* Session) override { return Of(Session).AppCode(); }
  std::string LoginName(TObject* Session) override { return Of(Session).LoginName(); }

 private:
  static TJ3Session& Of(TObject* Session) {
    // The cast gives null both for a null pointer and for an object of another class, so both
    // raise here before the session is used.
    auto* session = dynamic_cast<TJ3Session*>(Session);
    if (!session) throw Exception("The web-service calls need a session");
    return *session;
  }
};

}  // namespace

void RegisterSessionWebServiceHost() {
  SetWebServiceHost(std::make_shared<TSessionWebServiceHost>());
}
