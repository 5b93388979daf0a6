// The client side of the provider protocol.
#include "client_dataset/provider_state.h"

namespace {
[[noreturn]] void NotYet() { DatabaseError("The provider protocol is not available yet"); }
}  // namespace

Variant TClientDataSet::FetchInitialPacket() { return Variant(); }
void TClientDataSet::SetProviderName(const std::string& Value) { FProviderName = Value; }
void TClientDataSet::SetAppServer(std::shared_ptr<IAppServer> Value) { FAppServer = std::move(Value); }
void TClientDataSet::SetPacketRecords(Integer Value) { FPacketRecords = Value; }
Integer TClientDataSet::GetNextPacket() { NotYet(); }
bool TClientDataSet::AllRecordsFetched() const { return true; }
Variant TClientDataSet::DataRequest(const Variant&) { NotYet(); }
Integer TClientDataSet::ApplyUpdates(Integer) { NotYet(); }
bool TClientDataSet::Reconcile(const Variant&) { NotYet(); }
void TClientDataSet::RefreshRecord() { NotYet(); }
void TClientDataSet::Execute() { NotYet(); }
void TClientDataSet::FetchParams() { NotYet(); }
void TClientDataSet::FetchBlobs() { NotYet(); }
void TClientDataSet::FetchDetails() { NotYet(); }
