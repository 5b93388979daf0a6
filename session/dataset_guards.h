#pragma once
// Scopes that the session's dataset operations share: a progress operation
// stopped however the work ends, and a dataset's controls disabled for the
// length of a walk over its rows.
#include "platform/db/dataset.h"
#include "session/operation_manager.h"

class TOperationScope {
 public:
  TOperationScope(const std::string& Caption, Integer ProgressMax, bool CanCancel) {
    OperationManager().Start(Caption, ProgressMax, CanCancel, false, 0, "", "");
  }
  ~TOperationScope() {
    try {
      OperationManager().Stop(0);
    } catch (...) {
      // A front end that fails to stop must not hide the operation's own error.
    }
  }
  TOperationScope(const TOperationScope&) = delete;
  TOperationScope& operator=(const TOperationScope&) = delete;
};

class TControlsDisabled {
 public:
  explicit TControlsDisabled(TDataSet& DataSet) : FDataSet(DataSet) { FDataSet.DisableControls(); }
  ~TControlsDisabled() { FDataSet.EnableControls(); }
  TControlsDisabled(const TControlsDisabled&) = delete;
  TControlsDisabled& operator=(const TControlsDisabled&) = delete;

 private:
  TDataSet& FDataSet;
};
