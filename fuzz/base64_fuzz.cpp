// Fuzz target for Base64: any text decodes, and what decodes encodes to a
// text that decodes to the same bytes; any bytes encode and come back.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string decoded = Base64Decode(input);
  if (decoded.size() > size) std::abort();  // four characters give at most three bytes
  if (Base64Decode(Base64Encode(decoded)) != decoded) std::abort();
  const std::string encoded = Base64Encode(input);
  if (encoded.size() != (size + 2) / 3 * 4) std::abort();
  if (Base64Decode(encoded) != input) std::abort();
  return 0;
}
