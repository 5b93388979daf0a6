// Fuzz target for the key-value store's file: any bytes are read as the
// store, every key and value under the current user is read, and a store
// that reads is written (by a change) and read again with the same content.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_files.h"
#include "platform/registry.h"

namespace {

// Keys and values below path, depth first; a damaged file raises.
void Walk(TRegistry& reg, const std::string& path, int depth, std::vector<std::string>& out) {
  if (depth > 40 || out.size() > 4000) return;
  if (!reg.OpenKeyReadOnly(path.empty() ? "\\" : path)) return;
  for (const std::string& name : reg.ValueNames()) {
    std::string value = "?";
    switch (reg.GetDataType(name)) {
      case rdString:
      case rdExpandString: value = reg.ReadString(name); break;
      case rdInteger: value = std::to_string(reg.ReadInteger(name)); break;
      case rdBinary: {
        const int n = reg.GetDataSize(name);
        std::string bytes(size_t(n > 0 ? n : 0), '\0');
        reg.ReadBinaryData(name, bytes.data(), n);
        value = bytes;
        break;
      }
      default: break;
    }
    out.push_back(path + "|" + name + "=" + value);
  }
  const std::vector<std::string> keys = reg.KeyNames();
  for (const std::string& key : keys) {
    out.push_back(path + "\\" + key);
    Walk(reg, path + "\\" + key, depth + 1, out);
  }
}

std::vector<std::string> Contents() {
  TRegistry reg;
  std::vector<std::string> out;
  Walk(reg, "", 0, out);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The store is found through the environment; a replay inside a test
  // program puts the old setting back.
  const char* old = std::getenv("ZARVO_CONFIG_DIR");
  const std::string saved = old ? old : "";
  setenv("ZARVO_CONFIG_DIR", FuzzScratchDir().c_str(), 1);
  WriteFuzzFile(FuzzScratchDir() + "/registry.ini", data, size);
  try {
    std::vector<std::string> first;
    bool read = true;
    try {
      first = Contents();
    } catch (const ERegistryException&) {
      read = false;  // refused, naming the file and the line: fine
    }
    constexpr char kProbe[] = "\\Fuzz Probe";
    if (read && !TRegistry().KeyExists(kProbe)) {
      {
        TRegistry reg;
        if (!reg.OpenKey(std::string(kProbe) + "\\Written", true)) std::abort();
        reg.WriteString("Mark", "1");
        if (!reg.DeleteKey(kProbe)) std::abort();
      }
      if (Contents() != first) std::abort();
    }
  } catch (...) {
    if (old) setenv("ZARVO_CONFIG_DIR", saved.c_str(), 1); else unsetenv("ZARVO_CONFIG_DIR");
    throw;
  }
  if (old) setenv("ZARVO_CONFIG_DIR", saved.c_str(), 1); else unsetenv("ZARVO_CONFIG_DIR");
  return 0;
}
