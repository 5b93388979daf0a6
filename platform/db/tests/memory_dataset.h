#pragma once
// The in-memory dataset now lives in the library (the dBase table stands on
// it); the tests keep including it by this name.
#include "platform/db/memory_dataset.h"
