#pragma once
// What a client dataset keeps of its provider conversation between calls
// (provider_client.cpp). The dataset drops it whenever its table is
// replaced; no state means every record is there, so a table that did not
// come from the provider never asks it for more.
#include <cstdint>
#include <exception>

#include "client_dataset/client_dataset.h"

struct TClientProviderState {
  // The provider has rows for this table still to send.
  bool MoreRecords = false;
  // The provider has sent this dataset packets before: the next first
  // packet asks it to start again.
  bool Fetched = false;

  // The reconcile of one error packet, handed through the engine as its
  // client data: a failure of the handler stops the reconcile and is
  // raised again once the engine is out of the way.
  struct TReconcileRun {
    TClientDataSet* DataSet = nullptr;
    std::exception_ptr Failure;
    bool Refused = false;  // an error row reached the handler
  };
  static int32_t ReconcileCallback(uintptr_t ClientData, int32_t PrevAction, int32_t UpdateKind, int32_t ErrorResponse,
                                   int32_t ErrorCode, const char* ErrorMessage, const char* ErrorContext,
                                   uint8_t* UpdateRow, uint8_t* OldRow, uint8_t* ConflictRow, int32_t Levels,
                                   const uint32_t* FieldIDs);
  // The change log's delta reconciled with Results; true when every change
  // was accepted.
  static bool ReconcileDelta(TClientDataSet& DataSet, const Variant& DeltaPacket, const Variant& Results);
  // AS_RowRequest for the current record, its answer refreshing it.
  static void RowRequest(TClientDataSet& DataSet, int32_t RequestType);
  // The provider call needs a provider.
  static void CheckProvider(const TClientDataSet& DataSet);
};
