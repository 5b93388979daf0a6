// Fuzz target for loading packets into tables (fuzz/table_load_body.h).
#include "fuzz/table_load_body.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  table_load_fuzz::Run(data, size);
  return 0;
}
