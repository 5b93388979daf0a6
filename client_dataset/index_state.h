#pragma once
// A client dataset's order, key buffers and range (index_ops.cpp).
#include "client_dataset/client_dataset.h"

struct TClientIndexState {
};
