// Fuzz target for the packet-file walker (fuzz/packet_file_walker_body.h).
#include "fuzz/packet_file_walker_body.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  packet_file_walker_fuzz::Run(data, size);
  return 0;
}
