/*
 * Passes the provider calls of a client dataset on to the session one for one, with the arguments
 * in the same order and the result handed straight back. Nothing is stored or caught here, so an
 * exception raised by the session goes on to the code that made the call.
 */
#include "session/session_app_server.h"

#include "platform/text.h"
#include "session/session.h"

Variant TJ3SessionAppServer::AS_ApplyUpdates(const std::string& ProviderName, const Variant& Delta,
                                             int32_t MaxErrors, int32_t& ErrorCount, Variant& OwnerData) {
  return FSession.ApplyUpdates(ProviderName, Delta, MaxErrors, ErrorCount, OwnerData);
}

Variant TJ3SessionAppServer::AS_GetRecords(const std::string& ProviderName, int32_t& Count, int32_t& RecsOut,
                                           int32_t& Options, const std::string& CommandText, Variant& Params,
                                           Variant& OwnerData) {
  // The provider name and the command text are widened for this call alone; the other five methods
  // hand their strings on as they are. Keep both conversions in step with the session's
  // GetRecords.
  return FSession.GetRecords(AnsiToWide(ProviderName), Count, RecsOut, Options, AnsiToWide(CommandText), Params,
                             OwnerData);
}

Variant TJ3SessionAppServer::AS_DataRequest(const std::string& ProviderName, const Variant& Data) {
  return FSession.DataRequest(ProviderName, Data);
}

Variant TJ3SessionAppServer::AS_GetParams(const std::string& ProviderName, Variant& OwnerData) {
  return FSession.GetParams(ProviderName, OwnerData);
}

Variant TJ3SessionAppServer::AS_RowRequest(const std::string& ProviderName, const Variant& Row,
                                           int32_t RequestType, Variant& OwnerData) {
  return FSession.RowRequest(ProviderName, Row, RequestType, OwnerData);
}

void TJ3SessionAppServer::AS_Execute(const std::string& ProviderName, const std::string& CommandText,
                                     Variant& Params, Variant& OwnerData) {
  FSession.Execute(ProviderName, CommandText, Params, OwnerData);
}
