#pragma once
// TJ3SessionAppServer: the provider side of the session's client datasets.
// Each call goes through the session's wrapper of the server's method, so
// it always reaches the session's current connection: a reconnect leaves
// the datasets working.
#include "client_dataset/app_server.h"

class TJ3Session;

class TJ3SessionAppServer : public IAppServer {
 public:
  // Session must remain live while this object is in use.
  explicit TJ3SessionAppServer(TJ3Session& Session) : FSession(Session) {}

  TJ3Session& Session() const { return FSession; }

  Variant AS_ApplyUpdates(const std::string& ProviderName, const Variant& Delta, int32_t MaxErrors,
                          int32_t& ErrorCount, Variant& OwnerData) override;
  Variant AS_GetRecords(const std::string& ProviderName, int32_t& Count, int32_t& RecsOut, int32_t& Options,
                        const std::string& CommandText, Variant& Params, Variant& OwnerData) override;
  Variant AS_DataRequest(const std::string& ProviderName, const Variant& Data) override;
  Variant AS_GetParams(const std::string& ProviderName, Variant& OwnerData) override;
  Variant AS_RowRequest(const std::string& ProviderName, const Variant& Row, int32_t RequestType,
                        Variant& OwnerData) override;
  void AS_Execute(const std::string& ProviderName, const std::string& CommandText, Variant& Params,
                  Variant& OwnerData) override;

 private:
  TJ3Session& FSession;
};
