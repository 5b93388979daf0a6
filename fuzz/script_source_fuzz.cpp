// Fuzz target for script source: the first byte picks one of the four
// grammars, the rest is the program text. Compiling must end in success or
// a clear error; a compiled program's intermediate form must load again.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/exceptions.h"
#include "platform/streams.h"
#include "script_engine/script_object.h"
#include "script_engine/script_xml.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const char* const kSyntax[] = {"PascalScript", "C++Script", "BasicScript", "JScript"};
  StartScriptEngine();
  TfsScript script(nullptr);
  script.Parent = GetGlobalScript();
  script.SyntaxType = kSyntax[data[0] % 4];
  script.Lines()->SetText(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
  TfsXMLDocument il;
  try {
    if (script.Compile(data[0] & 4, &il)) {
      TfsScript again(nullptr);
      again.Parent = GetGlobalScript();
      TStringStream stream(il.SaveToString());
      again.SetILCode(&stream);
    }
  } catch (const Exception&) {
    // a clear error is an answer
  }
  return 0;
}
