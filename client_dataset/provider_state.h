#pragma once
// What a client dataset keeps of its provider conversation between calls
// (provider_client.cpp).
#include "client_dataset/client_dataset.h"

struct TClientProviderState {
};
