#include "appserver/server_session.h"

#include "appserver/providers.h"

TServerContext::TServerContext(TAppServerOptions options)
    : Options(std::move(options)), Db(Options.DatabaseFile) {
  RegisterCoreMethods(Methods);
  // Last: its GetInfo hands the command words it does not serve to the one before.
  RegisterProviderMethods(Methods);
}
