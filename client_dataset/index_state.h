#pragma once
// A client dataset's order, key buffers and range (index_ops.cpp).
#include <string>

#include "client_dataset/client_dataset.h"

struct TClientIndexState {
  enum TKeyIndex { kiLookup, kiRangeStart, kiRangeEnd, kiCount };
  std::string FieldNames;  // IndexFieldNames
  std::string IndexName;
  // One record buffer per key; a key is used once it was set.
  TRecordBuffer Keys[kiCount] = {};
  bool KeySet[kiCount] = {};
  Integer KeyFields[kiCount] = {};  // 0: every field of the order
  bool Exclusive[kiCount] = {};
  int Current = kiLookup;
  bool RangeActive = false;
  TDataSetState SavedState = dsBrowse;
  // The key fields of the current order (engine field numbers).
  std::vector<uint32_t> OrderFields;
  // A dataset whose cursor starts as a clone of another's.
  TClientDataSet* CloneSource = nullptr;
  bool CloneReset = false;
};
