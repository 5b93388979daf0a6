#include "appserver/server_session.h"

TServerContext::TServerContext(TAppServerOptions options)
    : Options(std::move(options)), Db(Options.DatabaseFile) {
  RegisterCoreMethods(Methods);
}
