// Fuzz target for the intermediate form a host loads (SetILCode): any bytes
// end in a built program or a clear error.
#include <cstdint>
#include <string>

#include "platform/exceptions.h"
#include "platform/streams.h"
#include "script_engine/script_object.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  StartScriptEngine();
  TfsScript script(nullptr);
  script.Parent = GetGlobalScript();
  TStringStream stream(std::string(reinterpret_cast<const char*>(data), size));
  try {
    script.SetILCode(&stream);
  } catch (const Exception&) {
    // a clear error is an answer
  }
  return 0;
}
