#pragma once
// The client dataset's side of the packet benchmark, in a file of its own:
// the engine's headers and the dataset's cannot share one.
#include <cstdint>

#include "platform/variant.h"

// Start-up of the dataset classes, once.
void InitClientDataSetBench();
// Opens a client dataset on the packet and reads every field of every row;
// a checksum of what was read.
int64_t LoadAndWalkClientDataSet(const Variant& Packet);
