#include "appserver/server_session.h"

#include "appserver/config_tables.h"
#include "appserver/document_provider.h"
#include "appserver/http_relay.h"
#include "appserver/providers.h"
#include "appserver/session_methods.h"
#include "appserver/meta_script.h"
#include "appserver/read_meta.h"
#include "appserver/structure_queries.h"

TServerContext::TServerContext(TAppServerOptions options)
    : Options(std::move(options)), Db(Options.DatabaseFile) {
  RegisterCoreMethods(Methods);
  RegisterSessionMethods(*this);
  // Last: its methods take the place of the unserved ones, and its GetInfo
  // hands the command words it does not serve to the one before.
  RegisterProviderMethods(Methods);
  RegisterDocumentMethods(Methods);
  RegisterStructureQueries(Methods);
  RegisterReadMetaOne(Methods);
  RegisterMetaScriptCommands(Methods);
  RegisterConfigTableCommands(Methods);
  RegisterHttpRelayCommands(Methods);
}
