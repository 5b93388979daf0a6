#pragma once
// The object of a handle remembered by one who looks the same handle up
// over and over (a script's member link reads the same few objects on
// every pass): the remembered object stands while no handle of the table
// has been forgotten since (the table's generation has not moved).
#include <atomic>
#include <cstdint>

#include "platform/object.h"

// Moves on whenever the handle table forgets a handle (an object dies).
extern std::atomic<uint64_t> gHandleGeneration;

class TObjectMemo {
 public:
  // HandleToObject(Handle, Cls): the same object, the same errors.
  TObject* Find(int32_t Handle, TClassRef Cls) {
    if (Handle == FHandle && Cls == FClass && FGeneration == gHandleGeneration.load(std::memory_order_acquire))
      return FObject;
    return Remember(Handle, Cls);
  }

 private:
  TObject* Remember(int32_t Handle, TClassRef Cls);
  int32_t FHandle = 0;
  TClassRef FClass = nullptr;
  uint64_t FGeneration = UINT64_MAX;  // none remembered yet
  TObject* FObject = nullptr;
};
