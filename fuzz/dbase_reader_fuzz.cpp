// Fuzz target for the dBase table reader (fuzz/dbase_reader_body.h).
#include "fuzz/dbase_reader_body.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  dbase_reader_fuzz::Run(data, size);
  return 0;
}
