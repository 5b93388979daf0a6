#include "appserver/server_session.h"

#include "appserver/session_methods.h"

TServerContext::TServerContext(TAppServerOptions options)
    : Options(std::move(options)), Db(Options.DatabaseFile) {
  RegisterCoreMethods(Methods);
  RegisterSessionMethods(*this);
}
