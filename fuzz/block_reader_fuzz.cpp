// Fuzz target for the block and variant reader: a received block image is
// loaded, unpacked and read value by value. Each value is written again and
// read back, and its bytes must then stay the same.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "transport/block_interpreter.h"
#include "transport/payload_packing.h"

namespace {

std::string PayloadBytes(IDataBlock& b) {
  return std::string(reinterpret_cast<const char*>(b.Buffer()) + b.HeaderSize(), size_t(b.PayloadSize()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TDataBlockInterpreter in(nullptr, "");
  auto block = TDataBlock::Create();
  try {
    block->LoadFrom(data, int64_t(size), false);
    TPayloadPacker packer;
    packer.UnpackPayload(*block);
  } catch (const Exception&) {
    return 0;
  }
  for (int k = 0; k < 256 && block->Remaining() > 0; ++k) {
    Variant value;
    try {
      value = in.ReadVariant(*block);
    } catch (const Exception&) {
      return 0;
    }
    // Proxies get a new object index on every write, so only values without
    // them must come back byte for byte.
    const bool plain = in.ProxyCount() == 0;
    TDataBlock once, twice;
    in.WriteVariant(value, once);
    Variant again = in.ReadVariant(once);
    in.WriteVariant(again, twice);
    if (plain && PayloadBytes(once) != PayloadBytes(twice)) __builtin_trap();
  }
  return 0;
}
